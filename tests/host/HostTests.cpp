#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
    std::unique_ptr<juce::AudioPluginInstance> loadZovez (double sampleRate = 48000.0, int blockSize = 512)
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, ZOVEZ_VST3_PATH);

        if (types.size() != 1)
            return nullptr;

        juce::String error;
        auto instance = format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
        EXPECT_TRUE (error.isEmpty()) << error;
        return instance;
    }

    juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& name)
    {
        for (auto* p : plugin.getParameters())
            if (p->getName (100) == name)
                return p;

        return nullptr;
    }
}

TEST (Host, FindsTheBundleWithItsIdentity)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, ZOVEZ_VST3_PATH);

    ASSERT_EQ (types.size(), 1);
    EXPECT_EQ (types[0]->name, "Zovez");
    EXPECT_EQ (types[0]->manufacturerName, "Vevizoruduza");
    EXPECT_EQ (types[0]->version, "0.1.0");
    EXPECT_FALSE (types[0]->isInstrument);
    EXPECT_TRUE (types[0]->category.containsIgnoreCase ("EQ")) << types[0]->category;
}

TEST (Host, Sees174ParametersWithNamesDefaultsAndTexts)
{
    auto plugin = loadZovez();
    ASSERT_NE (plugin, nullptr);

    const auto& params = plugin->getParameters();
    ASSERT_EQ (params.size(), 174);

    EXPECT_EQ (params[0]->getName (100), "Band 1 On");
    EXPECT_EQ (params[6]->getName (100), "Band 1 Channel");
    EXPECT_EQ (params[7 * 6 + 3]->getName (100), "Band 7 Gain");
    EXPECT_EQ (params[168]->getName (100), "Scale");
    EXPECT_EQ (params[173]->getName (100), "Monitor");

    struct Case { const char* name; const char* text; };
    const Case defaults[] = {
        { "Band 1 Freq", "1000 Hz" }, { "Band 1 Gain", "0.0 dB" },      { "Band 1 Q", "1.00" },
        { "Band 1 Type", "Bell" },     { "Band 1 Slope", "24 dB/oct" }, { "Band 24 Channel", "Stereo" },
        { "Scale", "+100 %" },         { "Output", "0.0 dB" },           { "Monitor", "Stereo" },
    };

    for (const auto& c : defaults)
    {
        auto* p = findParameter (*plugin, c.name);
        ASSERT_NE (p, nullptr) << c.name;
        EXPECT_EQ (p->getCurrentValueAsText(), c.text) << c.name;
    }

    auto* gain = findParameter (*plugin, "Band 3 Gain");
    gain->setValueNotifyingHost (0.6f);   // -30..30 dB: +6 dB
    EXPECT_EQ (gain->getCurrentValueAsText(), "+6.0 dB");
}

TEST (Host, BypassFlagIsOnTheBypassParameter)
{
    auto plugin = loadZovez();
    ASSERT_NE (plugin, nullptr);

    auto* bypass = plugin->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass->getName (100), "Bypass");

    int bypassNamed = 0;
    for (auto* p : plugin->getParameters())
        bypassNamed += p->getName (100).containsIgnoreCase ("bypass") ? 1 : 0;

    EXPECT_EQ (bypassNamed, 1) << "the wrapper must not add a second bypass";
}

TEST (Host, AcceptsMatchingMonoOrStereoLayoutsOnly)
{
    auto plugin = loadZovez();
    ASSERT_NE (plugin, nullptr);

    using Set = juce::AudioChannelSet;
    const auto layout = [] (const Set& in, const Set& out)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };

    EXPECT_TRUE (plugin->checkBusesLayoutSupported (layout (Set::stereo(), Set::stereo())));
    EXPECT_TRUE (plugin->checkBusesLayoutSupported (layout (Set::mono(), Set::mono())));
    EXPECT_FALSE (plugin->checkBusesLayoutSupported (layout (Set::mono(), Set::stereo())));
    EXPECT_FALSE (plugin->checkBusesLayoutSupported (layout (Set::create5point1(), Set::create5point1())));
}

TEST (Host, StateRoundTripsThroughANewInstance)
{
    auto a = loadZovez();
    ASSERT_NE (a, nullptr);

    findParameter (*a, "Band 2 On")->setValueNotifyingHost (1.0f);
    findParameter (*a, "Band 2 Gain")->setValueNotifyingHost (0.75f);
    findParameter (*a, "Band 2 Type")->setValueNotifyingHost (findParameter (*a, "Band 2 Type")->getValueForText ("Tilt"));
    findParameter (*a, "Output")->setValueNotifyingHost (0.25f);

    juce::MemoryBlock state;
    a->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    auto b = loadZovez();
    ASSERT_NE (b, nullptr);
    b->setStateInformation (state.getData(), (int) state.getSize());

    for (int i = 0; i < a->getParameters().size(); ++i)
        EXPECT_FLOAT_EQ (b->getParameters()[i]->getValue(), a->getParameters()[i]->getValue())
            << a->getParameters()[i]->getName (100);

    EXPECT_EQ (findParameter (*b, "Band 2 Type")->getCurrentValueAsText(), "Tilt");
    EXPECT_EQ (findParameter (*b, "Output")->getCurrentValueAsText(), "-12.0 dB");
}

//==============================================================================
namespace
{
    /** True when an X display is there to open windows on (CI runs this
        program under xvfb-run-juce for that). */
    bool hasDisplay()
    {
        const char* display = std::getenv ("DISPLAY");
        return display != nullptr && *display != 0;
    }

    void pumpMessages (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    /** A hosted editor shown in a window of its own, as a host shows it. */
    struct ShownEditor
    {
        explicit ShownEditor (juce::AudioPluginInstance& plugin)
            : editor (plugin.createEditorIfNeeded())
        {
            if (editor != nullptr)
            {
                editor->setTopLeftPosition (40, 40);
                editor->addToDesktop (0);
                editor->setVisible (true);
                pumpMessages (400); // let the view attach and the editor's timer tick
            }
        }

        ~ShownEditor()
        {
            if (editor != nullptr)
                editor->processor.editorBeingDeleted (editor.get());
        }

        std::unique_ptr<juce::AudioProcessorEditor> editor;
    };
}

TEST (HostEditor, OpensAtItsLogicalSizeResizesAndReopensAtTheStoredSize)
{
    if (! hasDisplay())
        GTEST_SKIP() << "No display: the editor needs one. Run this program under xvfb-run-juce to test it.";

    auto plugin = loadZovez();
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (plugin->hasEditor());

    juce::MemoryBlock state;
    {
        ShownEditor shown (*plugin);
        ASSERT_NE (shown.editor, nullptr);
        EXPECT_EQ (shown.editor->getWidth(), 900);
        EXPECT_EQ (shown.editor->getHeight(), 600);
        EXPECT_TRUE (shown.editor->isOnDesktop());

        // The host resizes its window: the plug-in scales to it and keeps the scale.
        shown.editor->setSize (1350, 900);
        pumpMessages (300);
        EXPECT_EQ (shown.editor->getWidth(), 1350);

        plugin->getStateInformation (state);
    }

    // Closing the window leaves the processor working.
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    buffer.clear();
    plugin->prepareToPlay (48000.0, 512);
    plugin->processBlock (buffer, midi);

    auto other = loadZovez();
    ASSERT_NE (other, nullptr);
    other->setStateInformation (state.getData(), (int) state.getSize());

    ShownEditor reopened (*other);
    ASSERT_NE (reopened.editor, nullptr);
    EXPECT_EQ (reopened.editor->getWidth(), 1350);
    EXPECT_EQ (reopened.editor->getHeight(), 900);
}
