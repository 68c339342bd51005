#pragma once

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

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

/** A new instance of the built bundle through JUCE's VST3 hosting, or null when
    the bundle does not hold exactly one plug-in. */
inline std::unique_ptr<juce::AudioPluginInstance> loadZovez (double sampleRate = 48000.0, int blockSize = 512)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, zovezPluginPath());

    if (types.size() != 1)
        return nullptr;

    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    return instance;
}

/** The hosted parameter with this name, as a host lists it; null when there is none. */
inline juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : plugin.getParameters())
        if (p->getName (100) == name)
            return p;

    return nullptr;
}
