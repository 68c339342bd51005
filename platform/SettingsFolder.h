#pragma once

#include <juce_core/juce_core.h>

/** The folder under which per-user settings files live, as users of each
    platform expect it: the roaming application-data folder on Windows,
    $XDG_CONFIG_HOME (default ~/.config) on Linux, ~/Library/Application Support
    on macOS. The caller adds its vendor subfolder. Any thread.
*/
juce::File getUserSettingsFolder();

/** The XDG rule behind getUserSettingsFolder on Linux, given the values of
    XDG_CONFIG_HOME and HOME (empty when unset). A relative XDG_CONFIG_HOME is
    ignored, as the XDG base directory rules require. Pure.
*/
juce::File settingsFolderFromXdgVariables (const juce::String& xdgConfigHome, const juce::String& home);
