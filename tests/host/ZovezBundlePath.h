#pragma once

#include <juce_core/juce_core.h>

/** The path of the built Zovez.vst3 to give JUCE's VST3 hosting.

    ZOVEZ_VST3_PATH in the environment names the bundle folder (a native path;
    under Wine Z:\...), else the one the build made (the compile definition
    ZOVEZ_VST3_PATH). JUCE 7.0.5's Windows hosting opens the module DLL inside
    the bundle, not the bundle folder, so on Windows the DLL's path is returned.
*/
inline juce::String zovezPluginPath()
{
    const auto path = juce::SystemStats::getEnvironmentVariable ("ZOVEZ_VST3_PATH", ZOVEZ_VST3_PATH);

   #if JUCE_WINDOWS
    const juce::File bundle (path);
    if (bundle.isDirectory())
        return bundle.getChildFile ("Contents").getChildFile ("x86_64-win")
                     .getChildFile (bundle.getFileName()).getFullPathName();
   #endif

    return path;
}
