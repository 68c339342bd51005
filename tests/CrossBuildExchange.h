#pragma once

#include <juce_core/juce_core.h>

/** Folders through which the test runs of two builds of the plug-in (Linux and
    Windows) hand each other files, so that a test can check that what one
    build writes (a state blob, a preset file) the other reads unchanged.

    A run writes into ZOVEZ_CROSS_BUILD_OUT (a native build's tests default to
    cross-build/linux in the build folder) and reads what the other build
    wrote from ZOVEZ_CROSS_BUILD_IN; each test keeps its files in a subfolder
    named after its topic. scripts/test-windows.sh runs Linux, then Windows
    (reading Linux's), then the Linux CrossBuild tests again (reading
    Windows's). A test with no input folder has nothing to compare with and
    reports itself skipped. Paths are native: under Wine, Z:\... for a Linux path.
*/
struct CrossBuildExchange
{
    /** The folder to write this build's files for a topic into, created when
        missing; an empty File when this run leaves nothing for another. */
    static juce::File outputFolder (const juce::String& topic)
    {
       #ifdef ZOVEZ_CROSS_BUILD_OUT_DEFAULT
        const juce::String fallback (ZOVEZ_CROSS_BUILD_OUT_DEFAULT);
       #else
        const juce::String fallback;
       #endif

        const auto root = juce::SystemStats::getEnvironmentVariable ("ZOVEZ_CROSS_BUILD_OUT", fallback);
        if (root.isEmpty())
            return {};

        const auto folder = juce::File (root).getChildFile (topic);
        return folder.createDirectory() ? folder : juce::File();
    }

    /** The folder holding the other build's files for a topic; an empty File
        when this run has no other build to compare with. */
    static juce::File inputFolder (const juce::String& topic)
    {
        const auto root = juce::SystemStats::getEnvironmentVariable ("ZOVEZ_CROSS_BUILD_IN", {});
        return root.isEmpty() ? juce::File() : juce::File (root).getChildFile (topic);
    }
};
