/*
 * Picks the base folder for per-user settings. Windows and macOS use a fixed system location.
 * Other systems apply the XDG config rule to environment values read at call time.
 */
#include "SettingsFolder.h"

#include <cstdlib>

juce::File settingsFolderFromXdgVariables (const juce::String& xdgConfigHome, const juce::String& home)
{
    // An absolute XDG_CONFIG_HOME wins outright; a relative or empty one falls through to the home
    // folder.
    if (juce::File::isAbsolutePath (xdgConfigHome))
        return juce::File (xdgConfigHome);

    const auto homeFolder = juce::File::isAbsolutePath (home)
                              ? juce::File (home)
                              : juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    return homeFolder.getChildFile (".config");
}

juce::File getUserSettingsFolder()
{
   #if JUCE_WINDOWS
    // JUCE answers this with the shell's roaming AppData folder.
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
   #elif JUCE_MAC
    return juce::File ("~/Library/Application Support");
   #else
    const auto read = [] (const char* name)
    {
        const char* value = std::getenv (name);
        return value != nullptr ? juce::String::fromUTF8 (value) : juce::String();
    };
    return settingsFolderFromXdgVariables (read ("XDG_CONFIG_HOME"), read ("HOME"));
   #endif
}
