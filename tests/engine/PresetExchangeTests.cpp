#include <gtest/gtest.h>

#include "engine/ZovezAudioProcessor.h"

#include "../CrossBuildExchange.h"

// A preset file written by one build (Linux or Windows) loads in the other
// with the same settings. Each run saves its preset into its
// CrossBuildExchange folder and loads the one the other build saved.
namespace
{
    const char* const presetFileName = "Cross Build.zpreset";

    void setParameter (ZovezAudioProcessor& p, const juce::String& id, float normalised)
    {
        auto* param = p.apvts.getParameter (id);
        ASSERT_NE (param, nullptr) << id;
        param->setValueNotifyingHost (normalised);
    }

    /** Band and curve settings away from their defaults (what a preset
        carries), written as normalised values so that both builds set exactly
        the same ones. */
    void applyFixedSettings (ZovezAudioProcessor& p)
    {
        setParameter (p, "b03_on", 1.0f);
        setParameter (p, "b03_type", 3.0f / 6.0f);    // Tilt
        setParameter (p, "b03_freq", 0.3f);
        setParameter (p, "b03_gain", 0.75f);
        setParameter (p, "b03_q", 0.8f);
        setParameter (p, "b17_on", 1.0f);
        setParameter (p, "b17_type", 5.0f / 6.0f);    // High Cut
        setParameter (p, "b17_slope", 1.0f);          // 48 dB/oct
        setParameter (p, "b17_ch", 0.5f);             // Side
        setParameter (p, "scale", 0.35f);
        setParameter (p, "output", 0.25f);
    }
}

TEST (CrossBuild, PresetSavedByTheOtherBuildLoadsWithTheSameSettings)
{
    ZovezAudioProcessor saved;
    applyFixedSettings (saved);

    if (const auto out = CrossBuildExchange::outputFolder ("presets"); out != juce::File())
    {
        ASSERT_TRUE (saved.savePresetFile (out.getChildFile (presetFileName)));
    }

    const auto in = CrossBuildExchange::inputFolder ("presets");
    if (in == juce::File())
        GTEST_SKIP() << "no other build to compare with (ZOVEZ_CROSS_BUILD_IN)";

    const auto file = in.getChildFile (presetFileName);
    ASSERT_TRUE (file.existsAsFile()) << "nothing in " << in.getFullPathName() << ": run the other build's tests first";

    ZovezAudioProcessor loaded;
    ASSERT_TRUE (loaded.loadPresetFile (file));

    for (int i = 0; i < saved.getParameters().size(); ++i)
        EXPECT_EQ (loaded.getParameters()[i]->getValue(), saved.getParameters()[i]->getValue())
            << saved.getParameters()[i]->getName (100);
}

#if JUCE_WINDOWS
// The presets live under the Documents folder the Windows shell names. Under
// Wine (scripts/test-windows.sh) that is the prefix's C:\users\<user>\Documents,
// given in ZOVEZ_EXPECTED_DOCUMENTS.
TEST (PresetsFolder, IsUnderTheDocumentsFolderWindowsNames)
{
    const auto documents = juce::SystemStats::getEnvironmentVariable ("ZOVEZ_EXPECTED_DOCUMENTS", {});
    if (documents.isEmpty())
        GTEST_SKIP() << "set ZOVEZ_EXPECTED_DOCUMENTS to the user's Documents folder";

    const auto folder = ZovezAudioProcessor::getPresetsFolder();
    EXPECT_EQ (folder.getFullPathName(), documents + "\\Vevizoruduza\\Zovez\\Presets");

    // Saving there creates the folders and the file where Windows programs look.
    const auto file = folder.getChildFile ("Windows Build.zpreset");
    ZovezAudioProcessor p;
    ASSERT_TRUE (p.savePresetFile (file));
    EXPECT_TRUE (juce::File (documents).getChildFile ("Vevizoruduza\\Zovez\\Presets\\Windows Build.zpreset").existsAsFile());
    file.deleteFile();
}
#endif
