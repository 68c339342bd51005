/*
 * Tests how the editor settles its language and hints flags: from the POSIX locale variables, from
 * a settings file under the XDG config folder, and from caches that hold the first values read for
 * the rest of the process. The SettingsTest fixture gives each case a fresh temporary home and
 * calls forgetCaches where a case needs the next query to read again. It reads the file on disk
 * directly to check what each setter wrote. Free tests cover the bilingual text splitter, the
 * channel tags and the fallback when the settings file cannot be parsed.
 */
#include <gtest/gtest.h>

#include "ScopedTestHome.h"
#include "editor/LanguageText.h"
#include "editor/UserSettings.h"
#include "platform/SettingsFolder.h"
#include "platform/UserLanguage.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace
{
    /** Each case starts as a fresh process would: an empty temporary home, an
        English locale and no cached flags. */
    class SettingsTest : public ::testing::Test
    {
    protected:
        juce::File home;

        void SetUp() override
        {
            // Held in an optional so that each case builds its own home here and TearDown can
            // destroy it before the fixture ends.
            testHome.emplace();
            home = testHome->home;
            ASSERT_TRUE (home.isDirectory());
        }

        void TearDown() override
        {
            testHome.reset();
        }

        static void forgetCaches()
        {
            // Both caches go back to -1, the state a fresh process starts in per the fixture's
            // comment, so the next query reads the settings again.
            languageFlagCache.store (-1);
            hintsFlagCache.store (-1);
        }

        juce::File settingsFile() const
        {
            // Tests compare against this fixed path under the temporary home instead of asking the
            // code under test where the file is.
            return home.getChildFile ("config/Vevizoruduza/Zovez.settings");
        }

        /** The value of a key as the file on disk holds it, read without the caches. */
        juce::String storedValue (const juce::String& key) const
        {
            // parseXML gives nullptr for a missing or unparsable file; that case reports a
            // readable marker instead of failing inside the loop.
            const auto xml = juce::parseXML (settingsFile());
            if (xml == nullptr)
                return "<no file>";

            // JUCE property files store each entry as a VALUE element with name and val
            // attributes; the first matching name is returned.
            for (auto* e : xml->getChildWithTagNameIterator ("VALUE"))
                if (e->getStringAttribute ("name") == key)
                    return e->getStringAttribute ("val");

            return "<absent>";
        }

        // Goes through openSettingsFile and not the setters, so the caches stay untouched, as when
        // another process edits the file.
        void writeFileDirectly (const juce::String& key, const juce::String& value) const
        {
            auto file = openSettingsFile();
            file->setValue (key, value);
            // An ASSERT in a void helper only leaves the helper, so a failed save still lets the
            // calling test go on.
            ASSERT_TRUE (file->save());
        }

    private:
        std::optional<ScopedTestHome> testHome;
    };
}

TEST (UserLanguage, LocaleVariablesFollowPosixPrecedence)
{
    struct Case { const char* lcAll; const char* lcMessages; const char* lang; bool spanish; };
    // LC_ALL wins over LC_MESSAGES, which wins over LANG, and empty values are skipped. For
    // example, the row with LC_ALL set to en_US ignores the Spanish LC_MESSAGES and LANG.
    const Case cases[] = {
        { "", "", "es_ES.UTF-8", true },
        { "", "", "es_MX", true },
        { "", "", "en_US.UTF-8", false },
        { "", "", "de_DE.UTF-8", false },
        { "", "", "", false },
        { "", "", "C", false },
        { "", "", "POSIX", false },
        { "", "", "C.UTF-8", false },
        { "", "es_AR.UTF-8", "en_US", true },
        { "en_US", "es_AR.UTF-8", "es_ES", false },
        { "es_ES", "", "en_US", true },
        { "ES_es", "", "", false }, // case-sensitive
    };

    for (const auto& c : cases)
    {
        const auto name = languageNameFromLocaleVariables (c.lcAll, c.lcMessages, c.lang);
        EXPECT_EQ (isSpanishLanguageName (name), c.spanish)
            << "LC_ALL=" << c.lcAll << " LC_MESSAGES=" << c.lcMessages << " LANG=" << c.lang << " -> " << name;
    }

    // No locale, or the POSIX one, falls back to the name "en".
    EXPECT_EQ (languageNameFromLocaleVariables ("", "", ""), "en");
    EXPECT_EQ (languageNameFromLocaleVariables ("", "", "POSIX"), "en");
}

TEST (SettingsFolder, FollowsXdgConfigHomeElseDotConfig)
{
    // An absolute XDG_CONFIG_HOME is used as given; an empty or relative one falls back to .config
    // in the home folder.
    EXPECT_EQ (settingsFolderFromXdgVariables ("/x/cfg", "/home/u"), juce::File ("/x/cfg"));
    EXPECT_EQ (settingsFolderFromXdgVariables ("", "/home/u"), juce::File ("/home/u/.config"));
    EXPECT_EQ (settingsFolderFromXdgVariables ("relative/cfg", "/home/u"), juce::File ("/home/u/.config"));
}

TEST_F (SettingsTest, SpanishLocaleStartsInSpanishAndFirstSwitchIsWrittenAtOnce)
{
    setenv ("LANG", "es_ES.UTF-8", 1);

    // With nothing stored, the Spanish locale decides, and only reading must leave the disk as it
    // was.
    EXPECT_FALSE (isEnglish());
    EXPECT_FALSE (settingsFile().exists()) << "reading must not create the file";

    setEnglish (true);
    EXPECT_TRUE (isEnglish());
    EXPECT_EQ (storedValue ("lang"), "1");
}

TEST_F (SettingsTest, OtherLocalesStartInEnglishAndFirstSwitchIsWrittenAtOnce)
{
    for (const char* locale : { "en_US.UTF-8", "de_DE.UTF-8", "C" })
    {
        SCOPED_TRACE (locale);
        // Each locale needs fresh caches and no file, or the previous pass's stored "0" would
        // decide.
        forgetCaches();
        settingsFile().deleteFile();
        setenv ("LANG", locale, 1);

        EXPECT_TRUE (isEnglish());
        setEnglish (false);
        EXPECT_FALSE (isEnglish());
        EXPECT_EQ (storedValue ("lang"), "0");
    }
}

TEST_F (SettingsTest, StoredLanguageWinsOverTheLocale)
{
    setenv ("LANG", "es_ES.UTF-8", 1);
    // A stored "1" means English, and it overrides the Spanish LANG.
    writeFileDirectly ("lang", "1");
    EXPECT_TRUE (isEnglish());
}

TEST_F (SettingsTest, EachWriteKeepsTheOtherKey)
{
    setEnglish (false);
    setHintsEnabled (false);
    EXPECT_EQ (storedValue ("lang"), "0");
    EXPECT_EQ (storedValue ("tips"), "0");

    setEnglish (true);
    EXPECT_EQ (storedValue ("lang"), "1");
    EXPECT_EQ (storedValue ("tips"), "0");
}

TEST_F (SettingsTest, FileIsReadOnlyOncePerProcess)
{
    // The first queries here fill both caches from the file.
    writeFileDirectly ("lang", "0");
    writeFileDirectly ("tips", "0");
    EXPECT_FALSE (isEnglish());
    EXPECT_FALSE (hintsEnabled());

    // Another process changes the file; this one keeps what it read.
    writeFileDirectly ("lang", "1");
    writeFileDirectly ("tips", "1");
    // The file now says "1" for both keys, but the cached values from the earlier reads still
    // hold.
    EXPECT_FALSE (isEnglish());
    EXPECT_FALSE (hintsEnabled());

    // Removing the file does not bring the defaults back either.
    settingsFile().deleteFile();
    EXPECT_FALSE (hintsEnabled());
}

TEST_F (SettingsTest, HintsDefaultToOnAndGarbageReadsAsOff)
{
    // A missing tips key means hints are on.
    EXPECT_TRUE (hintsEnabled());

    forgetCaches();
    writeFileDirectly ("tips", "yes please");
    // An unparsable value reads as off, not as the default.
    EXPECT_FALSE (hintsEnabled());
}

TEST_F (SettingsTest, UnwritableFolderStillSwitchesForThisProcess)
{
    // A plain file where the settings folder should be: the save fails silently.
    ASSERT_TRUE (home.getChildFile ("config").replaceWithText ("not a folder"));

    // The save fails because "config" is a plain file, yet the cached flag still changes.
    EXPECT_TRUE (hintsEnabled());
    setHintsEnabled (false);
    EXPECT_FALSE (hintsEnabled());
}

TEST_F (SettingsTest, PickLanguageTextFollowsTheSwitch)
{
    setEnglish (true);
    EXPECT_EQ (pickLanguageText ("Cortar", "Cut"), "Cut");
    setEnglish (false);
    EXPECT_EQ (pickLanguageText ("Cortar", "Cut"), "Cortar");
    // A null Spanish text gives an empty string and not the English one.
    EXPECT_EQ (pickLanguageText (nullptr, "Cut"), "");
    EXPECT_EQ (pickLanguageText ("Graves \xc3\xb1", "Cut"), juce::String (juce::CharPointer_UTF8 ("Graves \xc3\xb1")));
}

//==============================================================================
TEST (BilingualText, SplitsAtTheFirstSeparator)
{
    const juce::String sep = juce::String::charToString (bilingualSeparator);

    struct Case { juce::String text; juce::String spanish; juce::String english; };
    // Only the first separator splits. With no separator, both halves are the whole text; later
    // separators stay in the English half.
    const Case cases[] = {
        { makeBilingualText ("Enciende o apaga estas ayudas.", "Turn these hints on or off."),
          "Enciende o apaga estas ayudas.", "Turn these hints on or off." },
        { "No separator", "No separator", "No separator" },
        { sep + "Only English", "", "Only English" },
        { "Solo castellano" + sep, "Solo castellano", "" },
        { "a" + sep + "b" + sep + "c", "a", "b" + sep + "c" },
        { {}, {}, {} },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (pickBilingualHalf (c.text, false), c.spanish) << c.text;
        EXPECT_EQ (pickBilingualHalf (c.text, true), c.english) << c.text;
    }

    // A null half becomes empty on its side of the separator.
    EXPECT_EQ (makeBilingualText (nullptr, "x"), sep + "x");
    EXPECT_EQ (makeBilingualText ("\xc2\xbfS\xc3\xad?", nullptr),
               juce::String (juce::CharPointer_UTF8 ("\xc2\xbfS\xc3\xad?")) + sep);
}

TEST (BilingualText, ChannelTags)
{
    // Only channels 1 to 4 get a tag; zero, five and above, and negatives give an empty string.
    const std::pair<int, const char*> table[] = { { 0, "" }, { 1, "M" }, { 2, "S" }, { 3, "L" }, { 4, "R" }, { 5, "" }, { 7, "" }, { -1, "" } };
    for (const auto& [channel, tag] : table)
        EXPECT_STREQ (channelTag (channel), tag) << channel;
}

TEST_F (SettingsTest, AFileTheParserCannotComeThroughIsSetAsideAndTheDefaultsHold)
{
    juce::String deep ("<?xml version=\"1.0\"?>\n<PROPERTIES>");
    // 100000 unclosed nested elements.
    for (int i = 0; i < 100000; ++i)
        deep << "<a>";

    const juce::String cases[] = {
        deep,                                                                      // overflows the parser's stack
        "<PROPERTIES><?x?>text<VALUE name=\"lang\" val=\"0\"/></PROPERTIES>",      // loops for ever
        "<!DOCTYPE d [<!ENTITY a \"&a;&a;\">]><PROPERTIES>&a;</PROPERTIES>",       // expands without bound
    };

    // Wherever this system keeps the file, and whatever its locale says.
    const auto file = openSettingsFile()->getFile();
    // The unparsable file is expected to be moved to this sibling name.
    const auto aside = file.getSiblingFile ("Zovez.settings.unreadable");
    file.deleteFile();
    forgetCaches();
    // Baseline defaults with no file at all, whatever the locale gives.
    const bool englishWithoutFile = isEnglish();
    const bool hintsWithoutFile = hintsEnabled();

    for (const auto& text : cases)
    {
        SCOPED_TRACE (text.substring (0, 40).toStdString());
        forgetCaches();
        // Removes the previous case's copy, so the check below sees this case's file.
        aside.deleteFile();
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        // Written raw, without a byte-order mark and with plain newlines, so the set-aside copy
        // can be compared byte for byte.
        ASSERT_TRUE (file.replaceWithText (text, false, false, "\n"));

        EXPECT_EQ (isEnglish(), englishWithoutFile);
        EXPECT_EQ (hintsEnabled(), hintsWithoutFile);
        EXPECT_TRUE (aside.loadFileAsString() == text) << "the file set aside is not the one found";

        // The next switch writes a file of its own.
        setEnglish (! englishWithoutFile);
        forgetCaches();
        EXPECT_EQ (isEnglish(), ! englishWithoutFile);
    }
}
