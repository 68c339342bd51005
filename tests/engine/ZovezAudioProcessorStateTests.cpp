/*
 * Tests how the processor saves and restores its state. This covers host blobs from
 * getStateInformation read back by setStateInformation, preset files written by savePresetFile and
 * read by loadPresetFile, the undo history around loads and Init, the two A/B slots, the clamped
 * readers for editor properties, and the presets folder lookup. Helpers at the top build blobs by
 * hand in the same header layout the processor writes. Tests can then feed it damaged or extreme
 * input and compare every parameter and tree property against a snapshot taken before. StateTest
 * gives each case a fresh processor and a private temporary folder that is deleted afterwards.
 */
#include <gtest/gtest.h>

#include "engine/ParameterLayout.h"
#include "engine/ZovezAudioProcessor.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#if ! defined (_WIN32)
 #include <csignal>
 #include <sys/resource.h>
#endif

namespace
{
    using Processor = ZovezAudioProcessor;

    // Looks a parameter up by ID; an unknown ID is reported as a test failure that names the ID.
    juce::RangedAudioParameter& param (Processor& p, const juce::String& id)
    {
        auto* r = p.apvts.getParameter (id);
        EXPECT_NE (r, nullptr) << id;
        return *r;
    }

    // Reads the parameter's current value in its own units, as the audio side sees it, rather than
    // the 0 to 1 position the host works with.
    float real (Processor& p, const juce::String& id)
    {
        return p.apvts.getRawParameterValue (id)->load();
    }

    // Sets a parameter by a value in real units: the parameter's range converts it to the
    // normalised position the host call expects.
    void setReal (Processor& p, const juce::String& id, float value)
    {
        auto& r = param (p, id);
        r.setValueNotifyingHost (r.convertTo0to1 (value));
    }

    /** Every parameter's real value, in host order. */
    std::vector<float> allValues (Processor& p)
    {
        // Parameters that are not ranged are skipped, so index i means the same parameter only
        // between processors with the same layout, which expectSameValues relies on.
        std::vector<float> values;

        for (auto* a : p.getParameters())
            if (auto* r = dynamic_cast<juce::RangedAudioParameter*> (a))
                values.push_back (real (p, r->paramID));

        return values;
    }

    /** Moves every parameter away from its default to a value of its own. */
    void scatterAllParameters (Processor& p, double seed = 0.137)
    {
        // Each parameter gets its own value from a simple sequence. With the default seed 0.137,
        // the first gets 0.187, the second 0.324, and the eighth wraps from 1.146 to 0.146.
        int i = 0;

        for (auto* a : p.getParameters())
            a->setValueNotifyingHost ((float) std::fmod (seed * ++i + 0.05, 1.0));
    }

    // Compares two value lists index by index, with a tolerance that grows with the value's size.
    void expectSameValues (const std::vector<float>& expected, const std::vector<float>& actual)
    {
        ASSERT_EQ (expected.size(), actual.size());

        // The tolerance is relative with a floor: for an expected 1000 it is 0.1001, for an
        // expected 0 it is 0.0001.
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_NEAR (actual[i], expected[i], 1e-4f * (1.0f + std::abs (expected[i]))) << "parameter index " << i;
    }

    // Returns exactly the bytes a host would store for this processor.
    juce::MemoryBlock stateOf (Processor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    // Builds a host blob by hand: a four-byte magic, the text's byte count as a little-endian int,
    // the UTF-8 text and a zero byte. For 10 bytes of text the blob is 4 + 4 + 10 + 1 = 19 bytes,
    // which is why the round-trip test expects the length field to equal the size minus 9.
    juce::MemoryBlock blobOf (const juce::String& xmlText)
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        out.writeInt (0x21324356);
        out.writeInt ((int) xmlText.getNumBytesAsUTF8());
        out.write (xmlText.toRawUTF8(), xmlText.getNumBytesAsUTF8());
        // The terminating zero follows the text but is not counted in the length field.
        out.writeByte (0);
        out.flush();
        return block;
    }

    // Same header, but the bytes go in unchanged with no zero after them, so the length field
    // reaches the very last byte of the blob and a broken byte sequence at the end sits right at
    // the edge of the buffer.
    juce::MemoryBlock rawBlobOf (const std::string& bytes)
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        out.writeInt (0x21324356);
        out.writeInt ((int) bytes.size());
        out.write (bytes.data(), bytes.size());
        out.flush();
        return block;
    }

    // Feeds the blob through the same entry point a host uses to restore a session.
    void loadBlob (Processor& p, const juce::MemoryBlock& blob)
    {
        p.setStateInformation (blob.getData(), (int) blob.getSize());
    }

    /** Some 30 000 levels of nesting under a STATE root (about 200 KB). */
    juce::String deeplyNestedState()
    {
        juce::String s;
        // The text is 7 + 30 000 × 3 + 30 000 × 4 + 8 = 210 015 bytes, so 220 000 preallocated
        // bytes cover it without regrowth in the loops.
        s.preallocateBytes (220000);
        s << "<STATE>";
        // Every level is closed again, so the document is well formed and only its depth is
        // extreme.
        for (int i = 0; i < 30000; ++i) s << "<a>";
        for (int i = 0; i < 30000; ++i) s << "</a>";
        s << "</STATE>";
        return s;
    }

    // Serialises the whole tree on one line; copyState flushes pending parameter values first, so
    // two of these strings differ whenever any parameter or property changed.
    juce::String everyProperty (Processor& p)
    {
        return p.apvts.copyState().createXml()->toString (juce::XmlElement::TextFormat().singleLine());
    }

    /** A preset document with the given parameters as PARAM children. */
    juce::String presetText (std::initializer_list<std::pair<const char*, const char*>> params,
                             const juce::String& rootAttributes = {})
    {
        // For the pair { "b01_gain", "3" } this adds the line <PARAM id="b01_gain" value="3"/>
        // indented by two spaces; rootAttributes is pasted into the root tag as given.
        juce::String s ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<STATE " + rootAttributes + ">\n");
        for (auto& [id, value] : params)
            s << "  <PARAM id=\"" << id << "\" value=\"" << value << "\"/>\n";
        return s + "</STATE>\n";
    }

    /** A temporary folder, gone at the end of the test. */
    struct TempFolder
    {
        // The folder's lifetime follows the object's: created on construction, removed with
        // everything a test left in it on destruction.
        TempFolder() { folder.createDirectory(); }
        ~TempFolder() { folder.deleteRecursively(); }

        juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getChildFile ("zovez-state-test-" + juce::Uuid().toString());   // CTest runs cases in parallel
    };

    // Each test gets its own processor and folder; members are built in declaration order, the
    // processor before the folder, and destroyed in reverse.
    class StateTest : public ::testing::Test
    {
    protected:
        Processor processor;
        TempFolder temp;

        // Writes text through JUCE's text writer, replacing any earlier file of the same name.
        juce::File writePreset (const juce::String& name, const juce::String& text)
        {
            auto f = temp.folder.getChildFile (name);
            f.replaceWithText (text);
            return f;
        }

        // Writes bytes exactly as given, so byte order marks and broken sequences reach the loader
        // untouched.
        juce::File writePresetBytes (const juce::String& name, const std::string& bytes)
        {
            auto f = temp.folder.getChildFile (name);
            f.replaceWithData (bytes.data(), bytes.size());
            return f;
        }
    };
}

//==============================================================================
TEST_F (StateTest, HostStateRoundTripRestoresEveryParameterPropertyAndTheMode)
{
    // Every parameter moves off its default, so a restore that dropped any of them would show in
    // the comparison below.
    scatterAllParameters (processor);
    processor.setMode (2);

    // Editor properties live on the tree's root beside the parameters; each one set here is
    // checked again after the restore.
    auto& s = processor.apvts.state;
    s.setProperty ("uiScale", 1.5, nullptr);
    s.setProperty ("graphRange", 30.0, nullptr);
    s.setProperty ("selected", 7, nullptr);
    s.setProperty ("analyser", false, nullptr);
    s.setProperty ("analyserWindow", 4, nullptr);
    s.setProperty ("analyserResolution", 3, nullptr);
    s.setProperty ("analyserSpeed", 1, nullptr);
    s.setProperty ("analyserTilt", 2, nullptr);
    s.setProperty ("analyserRange", 0, nullptr);
    s.setProperty ("presetName", "Vocal take", nullptr);

    const auto blob = stateOf (processor);
    EXPECT_FALSE (processor.apvts.state.hasProperty ("stateVersion")) << "saving must not touch the live state";

    // The blob's own layout: magic, text length, one line of XML, a zero byte.
    const auto* bytes = static_cast<const char*> (blob.getData());
    // At least the 8 header bytes plus one zero byte, so reading the last byte and the text from
    // offset 8 stays inside the blob.
    ASSERT_GT (blob.getSize(), 9u);
    // The first four bytes are the magic that blobOf writes as an int.
    EXPECT_EQ (juce::String (bytes, 4), "VC2!");
    // The length field counts only the XML text: the total size minus 4 magic bytes, 4 length
    // bytes and the final zero.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) blob.getSize() - 9);
    EXPECT_EQ (bytes[blob.getSize() - 1], 0);
    // Reading from offset 8 stops at the trailing zero, so text holds exactly the XML.
    const juce::String text (juce::CharPointer_UTF8 (bytes + 8));
    // In a host blob the declaration and root share one line, separated by a single space, unlike
    // the CR LF layout of preset files.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <STATE ")) << text.substring (0, 80);
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));
    EXPECT_TRUE (text.contains ("stateVersion=\"1\""));

    // A fresh processor shows that every restored value comes from the blob and not from what was
    // already there.
    Processor restored;
    loadBlob (restored, blob);

    expectSameValues (allValues (processor), allValues (restored));
    EXPECT_EQ (restored.mode.load(), 2);
    EXPECT_EQ (restored.getUiScaleProperty(), 1.5);
    EXPECT_EQ (restored.getGraphRangeProperty(), 30.0);
    EXPECT_EQ (restored.getSelectedProperty(), 7);
    EXPECT_FALSE (restored.getAnalyserProperty());
    EXPECT_EQ (restored.getAnalyserWindowProperty(), 4);
    EXPECT_EQ (restored.getAnalyserResolutionProperty(), 3);
    EXPECT_EQ (restored.getAnalyserSpeedProperty(), 1);
    EXPECT_EQ (restored.getAnalyserTiltProperty(), 2);
    EXPECT_EQ (restored.getAnalyserRangeProperty(), 0);
    EXPECT_EQ (restored.getPresetName(), "Vocal take");
    // The restored live tree carries stateVersion, unlike the source tree it was saved from.
    EXPECT_EQ ((int) restored.apvts.state["stateVersion"], 1);

    // A second save gives the same document, with nothing lost or added on the way.
    const auto again = stateOf (restored);
    // Only the first 60 characters are compared, which covers the declaration and the start of the
    // root.
    EXPECT_EQ (juce::String (juce::CharPointer_UTF8 (static_cast<const char*> (again.getData()) + 8)).substring (0, 60), text.substring (0, 60));
    // One child element per parameter, and no other children.
    EXPECT_EQ (juce::parseXML (juce::String (juce::CharPointer_UTF8 (static_cast<const char*> (again.getData()) + 8)))->getNumChildElements(), numParameters);
}

TEST_F (StateTest, ForeignDamagedOrHostileBlobsChangeNothing)
{
    scatterAllParameters (processor);
    processor.setMode (1);
    processor.apvts.state.setProperty ("presetName", "keep", nullptr);
    // copyState flushes the scattered values into the tree before the transaction begins, so the
    // gain change below becomes an undo step of its own.
    processor.apvts.copyState();
    processor.undoManager.beginNewTransaction();
    setReal (processor, "b02_gain", 4.0f);
    // Flushes the gain edit so the undo manager records it; canUndo then proves there is history
    // that a wrongly accepted load would clear.
    processor.apvts.copyState();
    ASSERT_TRUE (processor.undoManager.canUndo());

    // Snapshots taken after all edits; every rejected blob must leave the tree exactly like this.
    const auto before = everyProperty (processor);
    const auto good = stateOf (processor);

    // Half the bytes, while the length field still claims the full text.
    juce::MemoryBlock truncated (good.getData(), good.getSize() / 2);
    juce::MemoryBlock random (4096);
    // A fixed seed makes the random bytes the same on every run.
    juce::Random rng (7);
    for (size_t i = 0; i < random.getSize(); ++i)
        random[i] = (char) rng.nextInt (256);
    juce::MemoryBlock randomWithMagic (random);
    // Puts the processor's magic in front of random bytes, so the header check alone cannot reject
    // them.
    randomWithMagic[0] = 'V'; randomWithMagic[1] = 'C'; randomWithMagic[2] = '2'; randomWithMagic[3] = '!';
    juce::MemoryBlock zeroLength (good);
    // A valid blob whose length field says 0.
    zeroLength[4] = zeroLength[5] = zeroLength[6] = zeroLength[7] = 0;
    juce::MemoryBlock wrongMagic (good);
    wrongMagic[0] = 'X';

    // Each entry must be rejected whole. The Latin-1 case is a complete STATE with a mode and a
    // parameter whose only fault is one byte that is not valid UTF-8, and it must still change
    // nothing.
    const struct { const char* what; juce::MemoryBlock blob; } cases[] = {
        { "another plug-in's state", blobOf ("<?xml version=\"1.0\"?> <OTHER a=\"1\"><PARAM id=\"b01_on\" value=\"1\"/></OTHER>") },
        { "truncated blob", truncated },
        { "random bytes", random },
        { "random bytes behind the magic", randomWithMagic },
        { "six bytes", juce::MemoryBlock ("VC2!\x01\x00", 6) },
        { "length field of 0", zeroLength },
        { "wrong magic", wrongMagic },
        { "deeply nested STATE", blobOf (deeplyNestedState()) },
        { "DOCTYPE with entities", blobOf ("<!DOCTYPE STATE [<!ENTITY a \"&a;\">]><STATE x=\"&a;\"/>") },
        { "entity that opens elements", blobOf ("<STATE>&<a><a><a>;</STATE>") },
        { "unterminated hex reference", blobOf ("<STATE>&#x41") },
        { "processing instruction before text", blobOf ("<STATE><?pi x?>text</STATE>") },
        { "malformed UTF-8 at the end", rawBlobOf ("<STATE a=\"1\"><B>\xff\xff") },
        { "a whole state with a Latin-1 name", rawBlobOf ("<STATE mode=\"2\" presetName=\"Caf\xe9\"><PARAM id=\"b01_on\" value=\"1\"/></STATE>") },
        { "byte order mark only", rawBlobOf ("\xef\xbb\xbf") },
        { "one lead byte", rawBlobOf ("\xe2") },
    };

    for (const auto& c : cases)
    {
        loadBlob (processor, c.blob);
        EXPECT_EQ (everyProperty (processor), before) << c.what;
        EXPECT_EQ (processor.mode.load(), 1) << c.what;
        // The history surviving shows that a rejected blob stops before the point where an
        // accepted load clears it, as the next test shows.
        EXPECT_TRUE (processor.undoManager.canUndo()) << c.what;
    }

    // A null pointer with size 0 is ignored as well.
    processor.setStateInformation (nullptr, 0);
    EXPECT_EQ (everyProperty (processor), before);
}

TEST_F (StateTest, LoadingAStateTakesTheModeClampedAndClearsTheUndoHistory)
{
    // Mode comes from the root attribute and is clamped to 0..2: 5 becomes 2, -3 becomes 0, and a
    // missing attribute or nan gives 0.
    const struct { const char* root; int expectedMode; } cases[] = {
        { "<STATE/>", 0 },
        { "<STATE mode=\"5\"/>", 2 },
        { "<STATE mode=\"-3\"/>", 0 },
        { "<STATE mode=\"1\"/>", 1 },
        { "<STATE mode=\"nan\"/>", 0 },
        { "<state mode=\"2\"/>", 2 }, // the root's tag is compared ignoring case
    };

    for (const auto& c : cases)
    {
        // Each pass starts from mode 1 and a fresh undoable edit, so every case shows both the
        // mode being replaced and the history being cleared.
        processor.setMode (1);
        processor.undoManager.beginNewTransaction();
        setReal (processor, "b01_gain", 3.0f);
        processor.apvts.copyState();
        ASSERT_TRUE (processor.undoManager.canUndo());

        loadBlob (processor, blobOf (c.root));
        EXPECT_EQ (processor.mode.load(), c.expectedMode) << c.root;
        EXPECT_FALSE (processor.undoManager.canUndo()) << c.root;
        // stateVersion is stamped on the live tree even when the loaded root carried none.
        EXPECT_EQ ((int) processor.apvts.state["stateVersion"], 1) << c.root;
    }
}

TEST_F (StateTest, NonFiniteOrOutOfRangeValuesInAStateNeverReachAParameter)
{
    // A mix of non-finite, overflowing, negative, non-numeric, out-of-range and padded values,
    // each checked against the value it must become.
    const auto text = presetText ({ { "b01_freq", "nan" }, { "b01_gain", "inf" }, { "b01_q", "-inf" },
                                    { "b02_freq", "-5" }, { "b02_gain", "1e39" }, { "b02_q", "abc" },
                                    { "output", "NaN" }, { "b03_type", "9" }, { "b05_gain", "1e3988888888" },
                                    { "b05_freq", " +440.5Hz" } });
    loadBlob (processor, blobOf (text));

    // Whatever the text said, every parameter holds a finite number.
    for (auto v : allValues (processor))
        EXPECT_TRUE (std::isfinite (v));

    // Non-finite counts as non-numeric, which reads as 0 and is then clamped.
    EXPECT_EQ (real (processor, "b01_freq"), 10.0f);
    EXPECT_EQ (real (processor, "b01_gain"), 0.0f);
    EXPECT_FLOAT_EQ (real (processor, "b01_q"), 0.1f);
    // -5 is numeric and is simply clamped up to the minimum of 10.
    EXPECT_EQ (real (processor, "b02_freq"), 10.0f);
    // 1e39 parses as a finite double, so it is clamped to the top of the gain range, 30, rather
    // than read as 0.
    EXPECT_EQ (real (processor, "b02_gain"), 30.0f);
    EXPECT_FLOAT_EQ (real (processor, "b02_q"), 0.1f);
    EXPECT_EQ (real (processor, "output"), 0.0f);
    // 9 is clamped to 6, the top of the type range.
    EXPECT_EQ (real (processor, "b03_type"), 6.0f);
    // 1e3988888888 overflows to infinity when parsed, so it counts as non-numeric and reads as 0.
    EXPECT_EQ (real (processor, "b05_gain"), 0.0f);
    // A leading space, a plus sign and trailing letters are accepted: the number is read from the
    // front and the unit after it is ignored.
    EXPECT_FLOAT_EQ (real (processor, "b05_freq"), 440.5f);
}

//==============================================================================
TEST_F (StateTest, SavedPresetFileHasTheDocumentedLayout)
{
    scatterAllParameters (processor);
    processor.apvts.state.setProperty ("uiScale", 1.25, nullptr);
    processor.apvts.state.setProperty ("analyserResolution", 3, nullptr);
    processor.apvts.state.setProperty ("analyserWindow", 1, nullptr);
    // The sub folder does not exist yet, so saving must create it.
    const auto file = temp.folder.getChildFile ("sub/My Mix.zpreset");

    ASSERT_TRUE (processor.savePresetFile (file));
    // Saving names the preset after the file, without its extension.
    EXPECT_EQ (processor.getPresetName(), "My Mix");

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const auto text = bytes.toString();

    // Preset files use CR LF line ends and leave an empty line between the declaration and the
    // root.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<STATE "));
    EXPECT_TRUE (text.endsWith ("</STATE>\r\n"));
    // After removing every CR LF pair, no lone CR or LF may remain.
    EXPECT_EQ (text.replace ("\r\n", "").indexOfAnyOf ("\r\n"), -1) << "every line ends in CR LF";

    juce::StringArray lines;
    // Lines are counted from the declaration, so lines[2] is the root's first line after the
    // declaration and the blank line.
    lines.addTokens (text.replace ("\r\n", "\n"), "\n", "");
    int paramLines = 0;
    for (auto& line : lines)
    {
        // trimStart still counts a PARAM line with the wrong indentation, so the indentation check
        // can report it.
        if (line.trimStart().startsWith ("<PARAM "))
        {
            ++paramLines;
            EXPECT_TRUE (line.startsWith ("  <PARAM id=\"")) << line;
            EXPECT_TRUE (line.endsWith ("/>")) << line;
        }
    }
    // Every parameter is written, including the three switches that loading ignores.
    EXPECT_EQ (paramLines, numParameters);
    EXPECT_TRUE (text.contains ("id=\"bypass\"")) << "bypass, delta and monitor are written too";

    // The root's attributes wrap after 60 characters onto further lines.
    EXPECT_LE (lines[2].length(), 100);
    // The first root line ends without its closing bracket. The next line must start with at least
    // seven spaces, the width of the text before the first attribute.
    EXPECT_FALSE (lines[2].endsWith (">"));
    EXPECT_TRUE (lines[3].startsWith ("       ")) << lines[3];

    // JUCE's own parser must read the wrapped CR LF file back, with stateVersion and the editor
    // properties as root attributes.
    const auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("presetName"), "My Mix");
    EXPECT_EQ (xml->getStringAttribute ("stateVersion"), "1");
    EXPECT_EQ (xml->getStringAttribute ("uiScale"), "1.25");
    // As with host blobs, stateVersion appears only in the file, never in the live tree.
    EXPECT_FALSE (processor.apvts.state.hasProperty ("stateVersion"));
}

TEST_F (StateTest, PresetReloadsExactlyAndLeavesSwitchesModeAndEditorSettingsAlone)
{
    scatterAllParameters (processor);
    // Bypass is 1 when saving, so the file holds it, but the load below must not apply it.
    setReal (processor, "bypass", 1.0f);
    processor.setMode (2);
    const auto saved = allValues (processor);
    const auto file = temp.folder.getChildFile ("Snare.take.zpreset");
    ASSERT_TRUE (processor.savePresetFile (file));

    // Everything changes after saving, including the switches, mode and uiScale, so the load has
    // something to overwrite.
    scatterAllParameters (processor, 0.311);
    setReal (processor, "bypass", 0.0f);
    setReal (processor, "delta", 1.0f);
    setReal (processor, "monitor", 3.0f);
    processor.setMode (0);
    processor.apvts.state.setProperty ("uiScale", 0.8, nullptr);
    const auto switchesBefore = std::vector<float> { real (processor, "bypass"), real (processor, "delta"), real (processor, "monitor") };

    ASSERT_TRUE (processor.loadPresetFile (file));

    const auto loaded = allValues (processor);
    // Preset values are compared with the saved ones, and switch values with the ones just before
    // the load.
    const int firstSwitch = numParameters - 3; // bypass, delta, monitor come last
    expectSameValues (std::vector<float> (saved.begin(), saved.begin() + firstSwitch),
                      std::vector<float> (loaded.begin(), loaded.begin() + firstSwitch));
    expectSameValues (switchesBefore, std::vector<float> (loaded.begin() + firstSwitch, loaded.end()));
    // Mode is not taken from a preset file, neither as the atomic nor as the tree property.
    EXPECT_EQ (processor.mode.load(), 0);
    EXPECT_EQ (processor.getModeProperty(), 0);
    // uiScale keeps the 0.8 set after saving.
    EXPECT_EQ (processor.getUiScaleProperty(), 0.8);
    // Only the last extension is dropped: Snare.take.zpreset is named Snare.take.
    EXPECT_EQ (processor.getPresetName(), "Snare.take");
}

TEST_F (StateTest, PresetLoadedAgainHoldsEveryValueExactlyAndSavesTheSameFile)
{
    // Frequencies and Qs lie on log ranges, where a real value's nearest
    // normalised value may read back a few float steps away.
    juce::StringArray failures;

    // Twenty seeds, 700 to 719, give twenty random parameter sets; failures are collected so that
    // one run reports them all.
    for (int run = 0; run < 20; ++run)
    {
        Processor source;
        juce::Random random (700 + run);

        // Random normalised positions cover discrete and log-range parameters alike.
        for (auto* a : source.getParameters())
            a->setValueNotifyingHost (random.nextFloat());

        const auto first = temp.folder.getChildFile ("First.zpreset");
        const auto second = temp.folder.getChildFile ("Second.zpreset");
        ASSERT_TRUE (source.savePresetFile (first));

        Processor loaded;
        ASSERT_TRUE (loaded.loadPresetFile (first));
        ASSERT_TRUE (loaded.savePresetFile (second));

        const auto expected = allValues (source), actual = allValues (loaded);

        for (size_t i = 0; i < expected.size(); ++i)
        {
            auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (source.getParameters()[(int) i]);

            // Preset parameters must come back bit for bit; the switches are left out because
            // loading does not apply them.
            if (Processor::isPresetParameter (parameter->paramID) && actual[i] != expected[i])
                failures.add ("run " + juce::String (run) + " " + parameter->paramID + ": "
                              + juce::String (expected[i], 9) + " came back as " + juce::String (actual[i], 9));
        }

        // The name and switches are stripped because the second file is named Second, and the
        // loaded processor kept its own switches while the source's were random.
        const auto withoutSwitchesOrName = [] (const juce::File& f)
        {
            auto xml = juce::parseXML (f);
            xml->removeAttribute ("presetName");
            for (const auto* id : { "bypass", "delta", "monitor" })
                xml->removeChildElement (xml->getChildByAttribute ("id", id), true);
            return xml->toString();
        };

        // Comparing XML text shows that a reload and resave writes the same values as text, not
        // merely values close enough.
        if (withoutSwitchesOrName (first) != withoutSwitchesOrName (second))
            failures.add ("run " + juce::String (run) + ": saved again, the preset differs");
    }

    EXPECT_TRUE (failures.isEmpty()) << failures.size() << " failures, first: " << failures[0];
}

TEST_F (StateTest, PresetValuesAreClampedMissingOnesDefaultAndForeignOnesIgnored)
{
    // The switches and graphRange are noted before the load, to show that it leaves them alone.
    scatterAllParameters (processor);
    const auto switchesBefore = std::vector<float> { real (processor, "bypass"), real (processor, "delta"), real (processor, "monitor") };
    processor.apvts.state.setProperty ("graphRange", 6.0, nullptr);

    // The root attributes try to set mode, graphRange, uiScale and the name; the checks below show
    // that a preset load applies none of them.
    juce::String text = presetText ({ { "b03_freq", "50000" }, { "b03_gain", "-99" }, { "b04_freq", "nan" },
                                      { "b04_gain", "inf" }, { "b04_q", "abc" }, { "b06_slope", "2.6" },
                                      { "bypass", "1" }, { "delta", "1" }, { "monitor", "4" }, { "scale", "-250" } },
                                    "mode=\"2\" graphRange=\"30\" uiScale=\"2\" presetName=\"Other\"");
    // A child of any tag with a matching id counts like a PARAM child.
    text = text.replace ("</STATE>", "  <BAND id=\"b07_gain\" value=\"-6\"/>\n</STATE>");

    // The name comes from the file name, Edge, not from the presetName attribute.
    ASSERT_TRUE (processor.loadPresetFile (writePreset ("Edge.zpreset", text)));

    // 50 000 lands on the top of the frequency range, 22 000, and -99 on the bottom of the gain
    // range, -30.
    EXPECT_EQ (real (processor, "b03_freq"), 22000.0f);
    EXPECT_EQ (real (processor, "b03_gain"), -30.0f);
    EXPECT_EQ (real (processor, "b04_freq"), 10.0f);
    EXPECT_EQ (real (processor, "b04_gain"), 0.0f);
    EXPECT_FLOAT_EQ (real (processor, "b04_q"), 0.1f);
    // 2.6 reads back as 3, the nearest value this parameter holds.
    EXPECT_EQ (real (processor, "b06_slope"), 3.0f);
    EXPECT_EQ (real (processor, "b07_gain"), -6.0f);
    // -250 is clamped to -100.
    EXPECT_EQ (real (processor, "scale"), -100.0f);

    // Band 5 is absent from the file: every one of its parameters is at its default.
    for (auto* suffix : bandParamSuffixes)
    {
        auto& p = param (processor, bandParamID (4, suffix));
        EXPECT_EQ (p.getValue(), p.getDefaultValue()) << suffix;
    }
    // match is absent from the file and takes its default, 1.
    EXPECT_EQ (real (processor, "match"), 1.0f);

    // The file's 1, 1 and 4 for the switches are ignored.
    EXPECT_EQ ((std::vector<float> { real (processor, "bypass"), real (processor, "delta"), real (processor, "monitor") }), switchesBefore);
    EXPECT_EQ (processor.mode.load(), 0);
    EXPECT_EQ (processor.getGraphRangeProperty(), 6.0);
    // uiScale was never set live, and the file's uiScale="2" does not create it.
    EXPECT_FALSE (processor.apvts.state.hasProperty ("uiScale"));
    EXPECT_EQ (processor.getPresetName(), "Edge");
}

TEST_F (StateTest, UnreadableOrHostilePresetFilesChangeNothing)
{
    scatterAllParameters (processor);
    processor.apvts.state.setProperty ("presetName", "keep", nullptr);
    const auto before = everyProperty (processor);

    // A hand-edited file with an end tag for every element stays within the bounds.
    juce::String withEndTags ("<STATE>");
    // One PARAM per parameter, each closed by an end tag; this document must load even though it
    // has more end tags than any saved file.
    for (auto* a : processor.getParameters())
        withEndTags << "<PARAM id=\"" << dynamic_cast<juce::RangedAudioParameter*> (a)->paramID << "\" value=\"0\"></PARAM>";
    withEndTags << "</STATE>";
    Processor other;
    // It is loaded into a separate processor so that processor's snapshot stays untouched.
    EXPECT_TRUE (other.loadPresetFile (writePreset ("endtags.zpreset", withEndTags)));

    juce::String huge ("<STATE>");
    // 2 << 20 is 2 097 152 spaces, twice the 1 MiB the case label names.
    huge << juce::String::repeatedString (" ", 2 << 20) << "</STATE>";

    // Every case must fail, change nothing and add no undo step.
    const struct { const char* what; juce::File file; } cases[] = {
        { "missing file", temp.folder.getChildFile ("none.zpreset") },
        { "a folder", temp.folder },
        { "empty file", writePreset ("empty.zpreset", "") },
        { "not XML", writePreset ("text.zpreset", "just some words") },
        { "another root", writePreset ("other.zpreset", "<PRESET><PARAM id=\"b01_on\" value=\"1\"/></PRESET>") },
        { "unterminated", writePreset ("cut.zpreset", "<STATE><PARAM id=\"b01_on\" value=\"1\"/>") },
        { "deeply nested", writePreset ("nested.zpreset", deeplyNestedState()) },
        { "larger than 1 MiB", writePreset ("huge.zpreset", huge) },
        // Files that end where a text decoder would look one byte further.
        { "UTF-8 byte order mark only", writePresetBytes ("bom8.zpreset", "\xef\xbb\xbf") },
        { "UTF-8 byte order mark and a lead byte", writePresetBytes ("bom8lead.zpreset", "\xef\xbb\xbf\xe2") },
        { "UTF-16 byte order mark only", writePresetBytes ("bom16.zpreset", "\xff\xfe") },
        { "UTF-16 byte order mark and an odd byte", writePresetBytes ("bom16odd.zpreset", "\xfe\xff<") },
        { "one lead byte", writePresetBytes ("lead.zpreset", "\xc3") },
        { "two bytes of a three-byte sequence", writePresetBytes ("cut3.zpreset", "\xe2\x82") },
    };

    for (const auto& c : cases)
    {
        // Clearing the history first means any undo entry seen afterwards came from the failed
        // load.
        processor.undoManager.clearUndoHistory();
        EXPECT_FALSE (processor.loadPresetFile (c.file)) << c.what;
        EXPECT_EQ (everyProperty (processor), before) << c.what;
        EXPECT_FALSE (processor.undoManager.canUndo()) << c.what;
    }
}

TEST_F (StateTest, PresetTextIsReadWithOrWithoutAByteOrderMark)
{
    // The encoding declaration is removed so the byte order mark alone tells how the UTF-16 files
    // are encoded.
    const auto text = presetText ({ { "b04_on", "1" }, { "b04_gain", "-7.5" } }).replace ("encoding=\"UTF-8\"", "");

    // Writes the matching byte order mark, then each character as two bytes. The text is ASCII, so
    // every high byte is 0: '<' becomes 00 3C big-endian and 3C 00 little-endian.
    const auto utf16 = [&text] (bool bigEndian)
    {
        std::string bytes (bigEndian ? "\xfe\xff" : "\xff\xfe");

        for (auto c : text)
        {
            const char hi = (char) ((c >> 8) & 0xff), lo = (char) (c & 0xff);
            bytes += bigEndian ? hi : lo;
            bytes += bigEndian ? lo : hi;
        }

        return bytes;
    };

    const struct { const char* what; std::string bytes; } cases[] = {
        { "plain UTF-8", text.toStdString() },
        { "UTF-8 with byte order mark", "\xef\xbb\xbf" + text.toStdString() },
        { "UTF-16 little-endian", utf16 (false) },
        { "UTF-16 big-endian", utf16 (true) },
    };

    for (const auto& c : cases)
    {
        // A fresh processor per case starts at defaults, so the two values can only come from the
        // file; the same file name is rewritten each time.
        Processor p;
        EXPECT_TRUE (p.loadPresetFile (writePresetBytes ("Marked.zpreset", c.bytes))) << c.what;
        EXPECT_EQ (real (p, "b04_on"), 1.0f) << c.what;
        EXPECT_EQ (real (p, "b04_gain"), -7.5f) << c.what;
    }
}

TEST_F (StateTest, FailedSaveKeepsTheOldFileAndTheLiveName)
{
    processor.apvts.state.setProperty ("presetName", "Old", nullptr);

    // Its folder cannot be created: a plain file stands in the way.
    const auto blocker = writePreset ("blocker", "x");
    // blocker is a plain file, so the folder the preset needs cannot be created; the save fails
    // and the name stays.
    EXPECT_FALSE (processor.savePresetFile (blocker.getChildFile ("Lost.zpreset")));
    EXPECT_EQ (processor.getPresetName(), "Old");

    // The file exists, but the temporary file written beside it cannot be
    // (its name would pass the file system's 255-byte limit): the old file stays.
    const auto longName = juce::String::repeatedString ("x", 242) + ".zpreset";
    // 242 letters plus the 8-character extension give a 250-character name that fits, while the
    // temporary name beside it does not.
    const auto existing = temp.folder.getChildFile (longName);
    {
        // The stream closes at the end of this block, before the save is tried.
        juce::FileOutputStream out (existing);
        out.writeText ("old contents", false, false, nullptr);
    }
    ASSERT_TRUE (existing.existsAsFile());
    EXPECT_FALSE (processor.savePresetFile (existing));
    // The failed save left the existing file's bytes as they were.
    EXPECT_EQ (existing.loadFileAsString(), "old contents");
    EXPECT_EQ (processor.getPresetName(), "Old");
}

TEST_F (StateTest, SaveOntoADiskThatFillsUpFailsAndLeavesNoPartFileBehind)
{
   #if defined (_WIN32)
    // The rest of the test uses POSIX resource limits and signals.
    GTEST_SKIP() << "a file size limit needs POSIX";
   #else
    // A file size limit stands in for a full disk: the system writes the
    // first bytes of the document and then refuses the rest.
    struct FileSizeLimit
    {
        explicit FileSizeLimit (rlim_t bytes)
        {
            // SIGXFSZ is ignored so that a write past the limit fails with an error instead of
            // ending the test process.
            oldHandler = std::signal (SIGXFSZ, SIG_IGN);
            // Only the soft limit is lowered; the old values are kept for the destructor.
            getrlimit (RLIMIT_FSIZE, &old);
            auto limited = old;
            limited.rlim_cur = bytes;
            setrlimit (RLIMIT_FSIZE, &limited);
        }

        ~FileSizeLimit()
        {
            // The limit is lifted before the old signal handler returns, the reverse of the
            // constructor.
            setrlimit (RLIMIT_FSIZE, &old);
            std::signal (SIGXFSZ, oldHandler);
        }

        rlimit old {};
        void (*oldHandler) (int) = nullptr;
    };

    // The existing preset is written in full before any limit is set.
    const auto existing = temp.folder.getChildFile ("Kept.zpreset");
    {
        Processor source;
        scatterAllParameters (source, 0.29);
        ASSERT_TRUE (source.savePresetFile (existing));
    }
    const auto oldBytes = existing.loadFileAsString();
    // Over 6000 characters, so a 4000-byte limit cuts the new document part-way through.
    ASSERT_GT (oldBytes.length(), 6000);

    // A limit of 0 refuses the first byte; 4000 lets part of the document through before writes
    // fail.
    const struct { const char* what; juce::File file; rlim_t limit; } cases[] = {
        { "over a preset, disk full at once", existing, 0 },
        { "over a preset, disk full part-way", existing, 4000 },
        { "as a new preset, disk full part-way", temp.folder.getChildFile ("New.zpreset"), 4000 },
    };

    scatterAllParameters (processor);
    processor.apvts.state.setProperty ("presetName", "Old", nullptr);

    for (const auto& c : cases)
    {
        bool saved = false;
        {
            // The limit holds only inside this block, so the checks below read files under normal
            // limits.
            const FileSizeLimit full (c.limit);
            saved = processor.savePresetFile (c.file);
        }

        EXPECT_FALSE (saved) << c.what;
        EXPECT_EQ (processor.getPresetName(), "Old") << c.what;
        // The existing preset keeps its old bytes in every case, including those aimed at
        // New.zpreset.
        EXPECT_EQ (existing.loadFileAsString(), oldBytes) << c.what;
        EXPECT_FALSE (temp.folder.getChildFile ("New.zpreset").exists()) << c.what;
        // Kept.zpreset must be the only entry: no new preset and no temporary file may remain.
        EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << c.what << ": a part-written file was left";
    }
   #endif
}

//==============================================================================
TEST_F (StateTest, OneUndoAfterPresetLoadOrInitRestoresEveryEarlierValue)
{
    const auto preset = temp.folder.getChildFile ("p.zpreset");
    {
        Processor source;
        scatterAllParameters (source, 0.713);
        ASSERT_TRUE (source.savePresetFile (preset));
    }

    // Both ways of replacing the whole state must leave one undo step that reverts all of it.
    const struct { const char* what; std::function<void (Processor&)> apply; } cases[] = {
        { "preset load", [&] (Processor& p) { ASSERT_TRUE (p.loadPresetFile (preset)); } },
        { "Init", [] (Processor& p) { p.resetToDefaults(); } },
    };

    for (const auto& c : cases)
    {
        Processor p;
        scatterAllParameters (p);
        // copyState flushes the scatter before the transaction, so the undo step covers only what
        // follows.
        p.apvts.copyState();
        p.undoManager.beginNewTransaction();
        setReal (p, "b09_gain", -12.5f); // an edit the parameter tree has not flushed yet
        // before includes the unflushed edit, so the undo must bring that back as well.
        const auto before = allValues (p);

        // With a null undo manager, the name change is not recorded in the history.
        p.apvts.state.setProperty ("presetName", "Earlier", nullptr);
        c.apply (p);
        // The replacement must actually change values, or the undo check below would pass
        // trivially.
        EXPECT_NE (allValues (p), before) << c.what;
        const auto name = p.getPresetName();

        // A single undo must revert the whole load or Init.
        ASSERT_TRUE (p.undoManager.undo()) << c.what;
        expectSameValues (before, allValues (p));
        EXPECT_EQ (p.getPresetName(), name) << "the name is not part of the undo history";
    }
}

TEST_F (StateTest, PresetLoadsAndInitRaiseTheReplacementCountWhenDoneUndoneAndRedone)
{
    // Edits held across any of these (a point or knob drag) end on the count.
    const auto preset = temp.folder.getChildFile ("p.zpreset");
    {
        Processor source;
        scatterAllParameters (source, 0.713);
        ASSERT_TRUE (source.savePresetFile (preset));
    }

    const struct { const char* what; std::function<void (Processor&)> apply; bool replaces; } cases[] = {
        { "preset load", [&] (Processor& p) { ASSERT_TRUE (p.loadPresetFile (preset)); }, true },
        { "Init", [] (Processor& p) { p.resetToDefaults(); }, true },
        { "a band's gain", [] (Processor& p) { setReal (p, "b04_gain", 5.0f); }, false },
    };

    for (const auto& c : cases)
    {
        Processor p;
        scatterAllParameters (p);
        p.apvts.copyState();
        // Clearing the history after the scatter leaves exactly one step beneath the tested one.
        p.undoManager.clearUndoHistory();

        // An ordinary step beneath the one tested.
        setReal (p, "b09_gain", -12.5f);
        p.apvts.copyState();
        p.undoManager.beginNewTransaction();

        // Only whether the count changed matters, not by how much.
        const auto count = [&p] { return p.getStateReplacementCount(); };
        auto last = count();
        c.apply (p);
        // Flushes so the plain gain edit is recorded as its own step, comparable with a load or
        // Init.
        p.apvts.copyState();
        EXPECT_EQ (count() != last, c.replaces) << c.what;

        for (const char* step : { "undo", "redo" })
        {
            last = count();
            // Undoing and redoing a load or Init replaces the whole state again, so the count
            // moves each time; a plain gain edit must leave it unchanged.
            ASSERT_TRUE (step[0] == 'u' ? p.undoManager.undo() : p.undoManager.redo()) << c.what << ", " << step;
            EXPECT_EQ (count() != last, c.replaces) << c.what << ", " << step;
        }

        // Two steps remain: the ordinary edit and the tested one.
        EXPECT_EQ (p.undoManager.getUndoDescriptions().size(), 2) << c.what;
    }

    // A load that changes nothing still ends held edits, but makes no empty undo step.
    Processor p;
    // The first load into a fresh processor makes one undo step.
    ASSERT_TRUE (p.loadPresetFile (preset));
    p.apvts.copyState();
    const auto last = p.getStateReplacementCount();
    ASSERT_TRUE (p.loadPresetFile (preset));
    EXPECT_NE (p.getStateReplacementCount(), last);
    // The second, identical load changed the count but added no step: still only the first load's.
    EXPECT_EQ (p.undoManager.getUndoDescriptions().size(), 1);
}

TEST_F (StateTest, InitSetsPresetParametersToDefaultsOnly)
{
    scatterAllParameters (processor);
    processor.setMode (1);
    processor.apvts.state.setProperty ("presetName", "X", nullptr);
    const auto bypass = real (processor, "bypass");
    const auto monitor = real (processor, "monitor");

    // Init is checked against the defaults of preset parameters only.
    processor.resetToDefaults();

    for (auto* a : processor.getParameters())
    {
        auto* r = dynamic_cast<juce::RangedAudioParameter*> (a);
        // The switches are skipped here and checked for their old values below.
        if (Processor::isPresetParameter (r->paramID))
        {
            EXPECT_EQ (r->getValue(), r->getDefaultValue()) << r->paramID;
        }
    }
    EXPECT_EQ (real (processor, "bypass"), bypass);
    EXPECT_EQ (real (processor, "monitor"), monitor);
    EXPECT_EQ (processor.mode.load(), 1);
    EXPECT_TRUE (processor.apvts.state.hasProperty ("presetName"));
    // Init keeps the presetName property but empties it.
    EXPECT_EQ (processor.getPresetName(), "");
}

//==============================================================================
TEST_F (StateTest, ABFirstSwitchKeepsTheSoundAndSwitchingBackRestoresTheOtherSlot)
{
    scatterAllParameters (processor);
    processor.setMode (1);
    processor.undoManager.beginNewTransaction();
    setReal (processor, "b01_gain", 5.0f);
    const auto a = allValues (processor);

    // The first switch to B copies the live state instead of loading an empty slot, so the sound
    // stays the same, and the undo history is cleared.
    processor.selectABSlot (1);
    expectSameValues (a, allValues (processor));
    EXPECT_EQ (processor.currentSlot, 1);
    EXPECT_FALSE (processor.undoManager.canUndo());

    scatterAllParameters (processor, 0.4711);
    processor.apvts.state.setProperty ("graphRange", 3.0, nullptr);
    const auto b = allValues (processor);
    // Mode is set after B's values are taken, to show it is shared between slots rather than
    // stored in them.
    processor.setMode (2);

    // Back to A: values come from slot 0, and graphRange is 12 because A never set it, while mode
    // stays 2.
    processor.selectABSlot (0);
    expectSameValues (a, allValues (processor));
    EXPECT_EQ (processor.mode.load(), 2);
    EXPECT_EQ (processor.getModeProperty(), 2);
    EXPECT_EQ (processor.getGraphRangeProperty(), 12.0);

    // Changing A now leaves the stored B alone, and B comes back as it was.
    setReal (processor, "b01_gain", -20.0f);
    // Flushes A's edit before switching, so the stored B can be checked for being untouched by it.
    processor.apvts.copyState();
    processor.selectABSlot (1);
    expectSameValues (b, allValues (processor));
    EXPECT_EQ (processor.getGraphRangeProperty(), 3.0);
    EXPECT_EQ (processor.mode.load(), 2);

    // Pressing the current slot again keeps the undo history.
    processor.undoManager.beginNewTransaction();
    setReal (processor, "b02_gain", 1.0f);
    processor.apvts.copyState();
    // Selecting the slot already in use does nothing, so the gain edit can still be undone.
    processor.selectABSlot (1);
    EXPECT_TRUE (processor.undoManager.canUndo());
}

TEST_F (StateTest, ABSlotsAreDeepCopies)
{
    scatterAllParameters (processor);
    // After the first switch, slot 0 holds A.
    processor.selectABSlot (1);
    // createCopy gives a separate tree, so a change leaking into slot 0 would show against it.
    const auto storedA = processor.abSlots[0].createCopy();

    setReal (processor, "b01_freq", 123.0f);
    processor.apvts.copyState();
    // Editing B live leaves the stored A alone.
    EXPECT_TRUE (processor.abSlots[0].isEquivalentTo (storedA));

    // From slot 1 the other slot is 0, which now holds B with b01_freq at 123.
    processor.copyStateToOtherSlot();
    setReal (processor, "b01_freq", 456.0f);
    processor.apvts.copyState();
    EXPECT_FLOAT_EQ ((float) processor.abSlots[0].getChildWithProperty ("id", "b01_freq")["value"], 123.0f);

    processor.selectABSlot (0);
    EXPECT_FLOAT_EQ (real (processor, "b01_freq"), 123.0f);
    // Switching to 0 stored the live B, with 456, in slot 1; NEAR allows for rounding on the log
    // frequency range.
    EXPECT_NEAR ((float) processor.abSlots[1].getChildWithProperty ("id", "b01_freq")["value"], 456.0f, 0.01f);
}

TEST_F (StateTest, CopyToOtherSlotThenSwitchGivesIdenticalParameters)
{
    scatterAllParameters (processor);
    processor.undoManager.beginNewTransaction();
    setReal (processor, "b03_q", 7.0f);
    processor.apvts.copyState();
    const auto live = allValues (processor);

    // Copying from slot 0 writes slot 1 and keeps both the current slot and the undo history.
    processor.copyStateToOtherSlot();
    EXPECT_EQ (processor.currentSlot, 0);
    EXPECT_TRUE (processor.undoManager.canUndo());

    processor.selectABSlot (1);
    expectSameValues (live, allValues (processor));

    processor.selectABSlot (0);
    expectSameValues (live, allValues (processor));
}

//==============================================================================
TEST (StatePropertyReaders, ConvertFallBackAndClamp)
{
    Processor p;
    auto& s = p.apvts.state;

    // Absent: the defaults.
    EXPECT_EQ (p.getUiScaleProperty(), 1.0);
    EXPECT_EQ (p.getGraphRangeProperty(), 12.0);
    EXPECT_EQ (p.getSelectedProperty(), -1);
    EXPECT_TRUE (p.getAnalyserProperty());
    EXPECT_EQ (p.getModeProperty(), 0);
    EXPECT_EQ (p.getAnalyserWindowProperty(), 0);
    EXPECT_EQ (p.getAnalyserResolutionProperty(), 2);
    EXPECT_EQ (p.getAnalyserSpeedProperty(), 2);
    EXPECT_EQ (p.getAnalyserTiltProperty(), 0);
    EXPECT_EQ (p.getAnalyserRangeProperty(), 1);
    EXPECT_EQ (p.getPresetName(), "");

    // Out of range, as text (the form a restored host state takes).
    s.setProperty ("uiScale", "7", nullptr);
    s.setProperty ("graphRange", "13", nullptr);
    s.setProperty ("selected", "24", nullptr);
    s.setProperty ("analyser", "0", nullptr);
    s.setProperty ("mode", "9", nullptr);
    s.setProperty ("analyserWindow", "-1", nullptr);
    s.setProperty ("analyserResolution", "4", nullptr);
    s.setProperty ("analyserSpeed", "99", nullptr);
    s.setProperty ("analyserTilt", "5", nullptr);
    s.setProperty ("analyserRange", "3", nullptr);
    // 7 is clamped to uiScale's maximum of 2. graphRange 13 reads as 12. selected 24 falls back to
    // -1 instead of being clamped to 23. The string "0" reads as false.
    EXPECT_EQ (p.getUiScaleProperty(), 2.0);
    EXPECT_EQ (p.getGraphRangeProperty(), 12.0);
    EXPECT_EQ (p.getSelectedProperty(), -1);
    EXPECT_FALSE (p.getAnalyserProperty());
    // mode 9 is clamped to 2, analyserWindow -1 to 0, resolution 4 to 3, speed 99 to 4, tilt 5 to
    // 4 and range 3 to 2.
    EXPECT_EQ (p.getModeProperty(), 2);
    EXPECT_EQ (p.getAnalyserWindowProperty(), 0);
    EXPECT_EQ (p.getAnalyserResolutionProperty(), 3);
    EXPECT_EQ (p.getAnalyserSpeedProperty(), 4);
    EXPECT_EQ (p.getAnalyserTiltProperty(), 4);
    EXPECT_EQ (p.getAnalyserRangeProperty(), 2);

    // Non-finite or non-numeric reads as 0 before the clamp.
    s.setProperty ("uiScale", "nan", nullptr);
    s.setProperty ("graphRange", "inf", nullptr);
    s.setProperty ("selected", "nan", nullptr);
    s.setProperty ("analyserResolution", "abc", nullptr);
    // A NaN double stored directly, not as text, reads the same way.
    s.setProperty ("mode", std::numeric_limits<double>::quiet_NaN(), nullptr);
    // uiScale reads 0 and is clamped up to its floor, 0.75; selected reads 0, which is in range;
    // graphRange reads 12 for inf.
    EXPECT_EQ (p.getUiScaleProperty(), 0.75);
    EXPECT_EQ (p.getGraphRangeProperty(), 12.0);
    EXPECT_EQ (p.getSelectedProperty(), 0);
    EXPECT_EQ (p.getAnalyserResolutionProperty(), 0);
    EXPECT_EQ (p.getModeProperty(), 0);

    // In range.
    s.setProperty ("graphRange", 3.0, nullptr);
    s.setProperty ("selected", 23, nullptr);
    s.setProperty ("uiScale", "0.9", nullptr);
    // 3 for graphRange and 23 for selected are returned as stored.
    EXPECT_EQ (p.getGraphRangeProperty(), 3.0);
    EXPECT_EQ (p.getSelectedProperty(), 23);
    EXPECT_EQ (p.getUiScaleProperty(), 0.9);
}

TEST (PresetParameters, OnlyBypassDeltaAndMonitorAreLeftOut)
{
    EXPECT_FALSE (Processor::isPresetParameter ("bypass"));
    EXPECT_FALSE (Processor::isPresetParameter ("delta"));
    EXPECT_FALSE (Processor::isPresetParameter ("monitor"));
    // The comparison is case-sensitive: Bypass is a preset parameter.
    EXPECT_TRUE (Processor::isPresetParameter ("Bypass"));
    EXPECT_TRUE (Processor::isPresetParameter ("scale"));
    EXPECT_TRUE (Processor::isPresetParameter ("match"));
    EXPECT_TRUE (Processor::isPresetParameter ("b01_on"));
}

//==============================================================================
namespace
{
    /** Points HOME at a temporary folder for the length of a test. */
    struct ScopedHome
    {
        explicit ScopedHome (const juce::File& home)
        {
            // The old HOME is kept so the destructor can put it back.
            if (const char* old = std::getenv ("HOME"))
                previous = old;
            // Changes HOME for the whole process, so the lookups below resolve inside the
            // temporary folder.
            setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        }

        ~ScopedHome()
        {
            // An empty saved value is treated as no HOME at all, and the variable is unset.
            if (previous.isNotEmpty())
            {
                setenv ("HOME", previous.toRawUTF8(), 1);
            }
            else
            {
                unsetenv ("HOME");
            }
        }

        juce::String previous;
    };
}

TEST (PresetsFolder, LiesUnderTheUsersDocumentsAndIsNeverCreatedByLookingItUp)
{
    TempFolder home;
    ScopedHome scoped (home.folder);

    // The presets folder sits four levels below the documents folder.
    const auto expected = home.folder.getChildFile ("Documents/Vevizoruduza/Zovez/Presets");
    EXPECT_EQ (Processor::getPresetsFolder(), expected);
    EXPECT_FALSE (home.folder.getChildFile ("Documents").exists());

    // A documents folder the user moved elsewhere is followed, on every call.
    home.folder.getChildFile ("Papers").createDirectory();
    home.folder.getChildFile (".config/user-dirs.dirs").create();
    home.folder.getChildFile (".config/user-dirs.dirs").replaceWithText ("XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
    // The lookup reads the user-dirs file on this call, so a documents folder moved to Papers is
    // followed.
    EXPECT_EQ (Processor::getPresetsFolder(), home.folder.getChildFile ("Papers/Vevizoruduza/Zovez/Presets"));
    EXPECT_FALSE (home.folder.getChildFile ("Papers/Vevizoruduza").exists());

    // Saving into it creates the folders.
    Processor p;
    // Saving creates every missing folder between Papers and the file.
    EXPECT_TRUE (p.savePresetFile (Processor::getPresetsFolder().getChildFile ("First.zpreset")));
    EXPECT_TRUE (Processor::getPresetsFolder().getChildFile ("First.zpreset").existsAsFile());
}

//==============================================================================
TEST (StateBounds, DeepestNestingLetThroughIsSafeOnA256KBThreadStack)
{
    // AddressSanitizer's frames are several times larger than a release build's.
   #if defined (__SANITIZE_ADDRESS__)
    constexpr size_t stackBytes = 4 * 256 * 1024;
   #else
    // The stack size given to the loader thread below.
    constexpr size_t stackBytes = 256 * 1024;
   #endif

    // 510 unclosed levels under STATE: about as deep as the bound of 512 tag
    // ends lets the parser go (it fails at the end, after recursing). Hosts
    // may make the state calls on a worker thread; 256 KB is a small stack.
    juce::String text ("<STATE>");
    // 510 unclosed levels under STATE, each with an attribute.
    for (int i = 0; i < 510; ++i)
        text << "<a x=\"1\">";

    // Runs the load on a thread with the stack size chosen above; finished shows the call
    // returned.
    struct Loader : juce::Thread
    {
        Loader (Processor& p, juce::MemoryBlock b) : juce::Thread ("state loader", stackBytes), processor (p), blob (std::move (b)) {}
        void run() override
        {
            processor.setStateInformation (blob.getData(), (int) blob.getSize());
            finished = true;
        }

        Processor& processor;
        juce::MemoryBlock blob;
        // Atomic because the loader thread writes it while the test thread reads it.
        std::atomic<bool> finished { false };
    };

    Processor p;
    // Three documents: all levels unclosed, the same with only STATE closed, and 510 empty
    // siblings that never nest.
    for (const auto& t : { text, text + "</STATE>", text.replace ("<a x=\"1\">", "<a/>") + "</STATE>" })
    {
        // A new loader each pass, destroyed at the end of the pass after its thread has exited.
        Loader loader (p, blobOf (t));
        loader.startThread();
        // waitForThreadToExit returns false if the thread is still running after 10 000 ms.
        EXPECT_TRUE (loader.waitForThreadToExit (10000));
        EXPECT_TRUE (loader.finished);
    }
}
