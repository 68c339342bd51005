#include "UserSettings.h"

#include "engine/BoundedXml.h"
#include "platform/SettingsFolder.h"
#include "platform/UserLanguage.h"

std::atomic<int> languageFlagCache { -1 };
std::atomic<int> hintsFlagCache { -1 };

namespace
{
    const char* const languageKey = "lang";
    const char* const hintsKey = "tips";

    juce::PropertiesFile::Options makeSettingsOptions()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = "Zovez";
        options.filenameSuffix = ".settings";
        options.folderName = "Vevizoruduza";
        options.osxLibrarySubFolder = "Application Support";
        options.commonToAllUsers = false;
        options.ignoreCaseOfKeyNames = false;
        options.doNotSave = false;
        options.millisecondsBeforeSaving = -1;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        options.processLock = nullptr;
        return options;
    }
}

std::unique_ptr<juce::PropertiesFile> openSettingsFile()
{
    const auto options = makeSettingsOptions();

    // JUCE's own default would be ~/Vevizoruduza on Linux; users there expect
    // their settings under the XDG config folder, so the place comes from our
    // platform layer on every system.
    const auto file = getUserSettingsFolder()
                          .getChildFile (options.folderName)
                          .getChildFile (options.applicationName + options.filenameSuffix);

    // PropertiesFile parses the file as it opens it, with JUCE's parser,
    // which a file nested thousands of levels deep or malformed in a few ways
    // crashes or sends round a loop for ever. We never write such a file; one
    // found there is set aside beside it, and the settings start afresh.
    if (! BoundedXml::isFileWithinBounds (file))
        file.moveFileTo (file.getSiblingFile (file.getFileName() + ".unreadable"));

    return std::make_unique<juce::PropertiesFile> (file, options);
}

int loadCachedFlag (std::atomic<int>& cache, const juce::String& key, bool defaultValue)
{
    const int cached = cache.load();

    if (cached == 0 || cached == 1)
        return cached;

    int value = 0;
    {
        const auto file = openSettingsFile();
        value = file->getIntValue (key, defaultValue ? 1 : 0) != 0 ? 1 : 0;
    }

    cache.exchange (value);
    return value;
}

void storeCachedFlag (std::atomic<int>& cache, const juce::String& key, bool value)
{
    const int v = value ? 1 : 0;
    cache.exchange (v);

    const auto file = openSettingsFile();
    file->setValue (key, juce::var (v));
    file->saveIfNeeded();
}

bool isEnglish()
{
    const int cached = languageFlagCache.load();

    if (cached == 0 || cached == 1)
        return cached == 1;

    // The locale matters only until "lang" has been read once.
    const bool englishByDefault = ! isSpanishLanguageName (getUserLanguageName());
    return loadCachedFlag (languageFlagCache, languageKey, englishByDefault) == 1;
}

void setEnglish (bool english)
{
    storeCachedFlag (languageFlagCache, languageKey, english);
}

bool hintsEnabled()
{
    return loadCachedFlag (hintsFlagCache, hintsKey, true) == 1;
}

void setHintsEnabled (bool enabled)
{
    storeCachedFlag (hintsFlagCache, hintsKey, enabled);
}
