/*
 * Gives each test its own empty temporary home folder and an English locale, and puts everything
 * back afterwards. The constructor saves five environment variables before it changes any of them.
 * It then repoints them and sets both flag caches to -1. The destructor sets the caches to -1
 * again, restores each saved variable, and deletes the folder.
 */
#pragma once

#include "editor/UserSettings.h"

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

/** Points HOME and XDG_CONFIG_HOME (settings file, Documents folder) at an
    empty temporary folder, speaks English, and forgets the cached switches. */
class ScopedTestHome
{
public:
    ScopedTestHome()
    {
        home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getChildFile ("zovez-test-home-" + juce::Uuid().toString());   // CTest runs cases in parallel
        home.createDirectory();

        for (const char* name : { "HOME", "XDG_CONFIG_HOME", "LC_ALL", "LC_MESSAGES", "LANG" })
        {
            const char* v = std::getenv (name);
            // A nullopt records that the variable was absent, so the destructor unsets it instead
            // of setting it to an empty string.
            saved.emplace_back (name, v != nullptr ? std::optional<std::string> (v) : std::nullopt);
        }

        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_CONFIG_HOME", home.getChildFile ("config").getFullPathName().toRawUTF8(), 1);
        // Cleared because LC_ALL and LC_MESSAGES take precedence over LANG under POSIX locale
        // rules.
        unsetenv ("LC_ALL");
        unsetenv ("LC_MESSAGES");
        setenv ("LANG", "en_GB.UTF-8", 1);
        languageFlagCache.store (-1);
        hintsFlagCache.store (-1);
    }

    ~ScopedTestHome()
    {
        // Cleared again so that nothing cached under the test home outlives it.
        languageFlagCache.store (-1);
        hintsFlagCache.store (-1);

        for (const auto& [name, value] : saved)
        {
            if (value.has_value())
                setenv (name.c_str(), value->c_str(), 1);
            else
                unsetenv (name.c_str());
        }

        home.deleteRecursively();
    }

    juce::File home;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};
