/*
 * Loads the built VST3 plug-in through JUCE's VST3 hosting and checks what a host sees and gets:
 * the bundle's description, the parameter list with its names, defaults and texts, the bypass
 * parameter, the bus layouts it accepts, state that round-trips and that is byte-identical
 * whichever thread saves it, a parameter table and state blob matching another build's, a measured
 * bell gain and reported latency per mode, and the editor's size and mouse gestures. The state
 * helpers unwrap the component blob from JUCE's hosting XML and wrap it back, and setMode builds
 * on them because the mode is set only through a loaded state. Editor tests skip without an X
 * display, and the mouse test exists only on Linux, where it drives the pointer through XTEST.
 */
#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "../CrossBuildExchange.h"
#include "../HostGestureCount.h"
#include "HostedZovez.h"

#include <atomic>
#include <cmath>
#include <thread>

#if JUCE_LINUX
 #include "XTestInput.h"
#endif

// The same source runs on Linux and, cross-built, on Windows under Wine.

namespace
{
    void setByText (juce::AudioPluginInstance& plugin, const juce::String& name, const juce::String& text)
    {
        auto* p = findParameter (plugin, name);
        ASSERT_NE (p, nullptr) << name;
        // getValueForText turns the text into the normalised value, so settings are named as the
        // plug-in displays them ("On", "Tilt", "48 dB/oct", "6") rather than as computed
        // normalised positions.
        p->setValueNotifyingHost (p->getValueForText (text));
    }

    /** The blob the plug-in itself hands a host (its VST3 component state).
        JUCE's hosting wraps it, with the edit controller's, in its own XML. */
    juce::MemoryBlock getComponentState (juce::AudioPluginInstance& plugin)
    {
        juce::MemoryBlock hosted, component;
        plugin.getStateInformation (hosted);

        // When the hosted blob is not binary XML, or has no "IComponent" child, the block comes
        // back empty; callers then see a null XML or a size check fail.
        if (auto xml = juce::AudioProcessor::getXmlFromBinary (hosted.getData(), (int) hosted.getSize()))
            if (auto* e = xml->getChildByName ("IComponent"))
                component.fromBase64Encoding (e->getAllSubText());

        return component;
    }

    void setComponentState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& component)
    {
        // Only the component part is written, with no edit controller state; the child name
        // matches the one getComponentState reads back.
        juce::XmlElement hosted ("VST3PluginState");
        hosted.createNewChildElement ("IComponent")->addTextElement (component.toBase64Encoding());

        juce::MemoryBlock blob;
        juce::AudioProcessor::copyXmlToBinary (hosted, blob);
        plugin.setStateInformation (blob.getData(), (int) blob.getSize());
    }

    /** The processing mode is no host parameter, only the state's "mode":
        a host (and this test) sets it by loading a state. */
    void setMode (juce::AudioPluginInstance& plugin, int mode)
    {
        // Starting from the current state keeps every parameter as it is; only the "mode"
        // attribute changes before the whole state is loaded back.
        const auto component = getComponentState (plugin);
        auto xml = juce::AudioProcessor::getXmlFromBinary (component.getData(), (int) component.getSize());
        // An ASSERT inside a void helper only returns from the helper, so on failure no state is
        // loaded and the calling test carries on.
        ASSERT_NE (xml, nullptr);

        xml->setAttribute ("mode", mode);
        juce::MemoryBlock changed;
        juce::AudioProcessor::copyXmlToBinary (*xml, changed);
        setComponentState (plugin, changed);
    }
}

TEST (Host, FindsTheBundleWithItsIdentity)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    // One description is filled in per plug-in class in the bundle; exactly one is expected.
    format.findAllTypesForFile (types, zovezPluginPath());

    ASSERT_EQ (types.size(), 1);
    EXPECT_EQ (types[0]->name, "Zovez");
    EXPECT_EQ (types[0]->manufacturerName, "Vevizoruduza");
    EXPECT_EQ (types[0]->version, "0.1.0");
    EXPECT_FALSE (types[0]->isInstrument);
    // A VST3 category string can hold several sub-categories separated by "|", so only containment
    // of "EQ" is checked.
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
    // Each band owns seven consecutive indices, with On at offset 0, Gain at 3 and Channel at 6:
    // Band 7 Gain is 6 × 7 + 3 = 45, and 24 bands fill 0..167, leaving 168..173 for the six global
    // parameters.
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

    // Counting by name catches any parameter whose name contains "bypass" in any case, so a second
    // bypass parameter exposed through the hosting makes the count 2.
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
    // Mismatched widths and any layout beyond mono or stereo must be refused, even where both
    // sides match, as with 5.1.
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

    // Every index is compared, so the new instance must restore each parameter to the same index,
    // not only the ones changed above.
    for (int i = 0; i < a->getParameters().size(); ++i)
        EXPECT_FLOAT_EQ (b->getParameters()[i]->getValue(), a->getParameters()[i]->getValue())
            << a->getParameters()[i]->getName (100);

    EXPECT_EQ (findParameter (*b, "Band 2 Type")->getCurrentValueAsText(), "Tilt");
    // Checking the texts as well shows the restored values go through the display conversion the
    // same way.
    EXPECT_EQ (findParameter (*b, "Output")->getCurrentValueAsText(), "-12.0 dB");
}

TEST (Host, SavesTheSameStateOnAThreadOfItsOwnAsOnTheMessageThread)
{
    // Hosts save from threads of their own (autosave, background session
    // writes), and JUCE's wrapper lets getState through there.
    auto plugin = loadZovez();
    ASSERT_NE (plugin, nullptr);

    findParameter (*plugin, "Band 3 On")->setValueNotifyingHost (1.0f);
    findParameter (*plugin, "Band 3 Gain")->setValueNotifyingHost (0.2f);
    // The mode is set between parameter changes, so the saved blob must carry mode 2 together with
    // the later Q change.
    setMode (*plugin, 2);
    findParameter (*plugin, "Band 3 Q")->setValueNotifyingHost (0.7f);

    // JUCE's hosting takes the message manager's lock around the call, so
    // the message loop runs meanwhile.
    juce::MemoryBlock onItsThread;
    std::atomic<bool> saved { false };
    std::thread host ([&] { onItsThread = getComponentState (*plugin); saved = true; });

    // A MessageManagerLock requested on another thread is granted only while the message thread
    // dispatches, so a plain join here would never return; 5 ms slices keep dispatching until the
    // flag is set.
    while (! saved.load())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    // join orders the other thread's write to onItsThread before it is read here.
    host.join();
    const auto onMessageThread = getComponentState (*plugin);

    ASSERT_GT (onItsThread.getSize(), 9u);
    // Bytes, not parameter values, are compared: saving on either thread must give the identical
    // blob.
    EXPECT_TRUE (onItsThread == onMessageThread);

    auto other = loadZovez();
    ASSERT_NE (other, nullptr);
    setComponentState (*other, onItsThread);

    // Exact equality rather than EXPECT_FLOAT_EQ, since restoring the same blob should give the
    // same normalised values bit for bit.
    for (int i = 0; i < plugin->getParameters().size(); ++i)
        EXPECT_EQ (other->getParameters()[i]->getValue(), plugin->getParameters()[i]->getValue())
            << plugin->getParameters()[i]->getName (100);

    // Saving the restored instance must reproduce the blob byte for byte.
    EXPECT_TRUE (getComponentState (*other) == onItsThread);
}

//==============================================================================
// Every build (Linux, Windows) must show a host the same parameters and write
// the same state blob: a project saved on one system opens unchanged on the
// other. Each run leaves its table and blob for the other (CrossBuildExchange).
namespace
{
    // One line per parameter: index, name, label, step count, default to six decimals, default
    // text, then the text at seven fixed normalised positions, so any difference in mapping or
    // formatting between builds shows as a differing line.
    juce::String describeParameters (juce::AudioPluginInstance& plugin)
    {
        juce::String table;

        for (auto* p : plugin.getParameters())
        {
            table << p->getParameterIndex() << " | " << p->getName (100) << " | " << p->getLabel()
                  << " | steps " << p->getNumSteps() << " | default " << juce::String (p->getDefaultValue(), 6)
                  << " | " << p->getText (p->getDefaultValue(), 100);

            for (const float v : { 0.0f, 0.1f, 0.25f, 0.5f, 0.75f, 0.9f, 1.0f })
                table << " | " << p->getText (v, 100);

            table << "\n";
        }

        return table;
    }

    // The settings touch the first and last bands, the globals and the mode, so the blob covers
    // per-band, global and state-only values.
    juce::MemoryBlock stateBlobOfFixedSettings (juce::AudioPluginInstance& plugin)
    {
        setByText (plugin, "Band 2 On", "On");
        setByText (plugin, "Band 2 Type", "Tilt");
        findParameter (plugin, "Band 2 Gain")->setValueNotifyingHost (0.75f);
        findParameter (plugin, "Band 2 Freq")->setValueNotifyingHost (0.3f);
        findParameter (plugin, "Band 2 Q")->setValueNotifyingHost (0.8f);
        setByText (plugin, "Band 24 On", "On");
        setByText (plugin, "Band 24 Type", "High Cut");
        setByText (plugin, "Band 24 Slope", "48 dB/oct");
        setByText (plugin, "Band 24 Channel", "Side");
        findParameter (plugin, "Scale")->setValueNotifyingHost (0.35f);
        findParameter (plugin, "Output")->setValueNotifyingHost (0.25f);
        setByText (plugin, "Monitor", "Mid");
        setMode (plugin, 1);
        return getComponentState (plugin);
    }

    // Runs to the longer array; juce::StringArray's operator[] returns an empty string past the
    // end, so an extra line compares against empty. Returns an empty string when the arrays match,
    // and reports lines counted from 1.
    juce::String firstDifference (const juce::StringArray& a, const juce::StringArray& b)
    {
        for (int i = 0; i < juce::jmax (a.size(), b.size()); ++i)
            if (a[i] != b[i])
                return "line " + juce::String (i + 1) + "\n  this build:  " + a[i] + "\n  other build: " + b[i];

        return {};
    }
}

TEST (CrossBuild, ParameterTableAndStateBlobAreTheSameAsTheOtherBuilds)
{
    auto plugin = loadZovez();
    ASSERT_NE (plugin, nullptr);

    const auto table = describeParameters (*plugin);
    const auto blob = stateBlobOfFixedSettings (*plugin);
    ASSERT_GT (blob.getSize(), 0u);

    // When no output folder is configured (a default File), nothing is written and only the
    // comparison below can run.
    if (const auto out = CrossBuildExchange::outputFolder ("host"); out != juce::File())
    {
        // No Unicode header and "\n" line endings, so every build writes the same bytes for the
        // same table.
        ASSERT_TRUE (out.getChildFile ("parameters.txt").replaceWithText (table, false, false, "\n"));
        ASSERT_TRUE (out.getChildFile ("state.bin").replaceWithData (blob.getData(), blob.getSize()));
    }

    const auto in = CrossBuildExchange::inputFolder ("host");
    // Skipping comes after writing, so a build run first still leaves its files for the other.
    if (in == juce::File())
        GTEST_SKIP() << "no other build to compare with (ZOVEZ_CROSS_BUILD_IN)";

    const auto referenceTable = in.getChildFile ("parameters.txt");
    const auto referenceBlobFile = in.getChildFile ("state.bin");
    ASSERT_TRUE (referenceTable.existsAsFile() && referenceBlobFile.existsAsFile())
        << "nothing in " << in.getFullPathName() << ": run the other build's host test first";

    const auto lines = juce::StringArray::fromLines (table);
    const auto referenceLines = juce::StringArray::fromLines (referenceTable.loadFileAsString());
    // Sizes are compared separately so that a count mismatch is reported even when the first
    // differing line is the only clue.
    EXPECT_EQ (lines.size(), referenceLines.size());
    EXPECT_TRUE (lines == referenceLines) << firstDifference (lines, referenceLines);

    juce::MemoryBlock referenceBlob;
    ASSERT_TRUE (referenceBlobFile.loadFileAsData (referenceBlob));

    // Instead of dumping bytes, the failure names the first differing byte offset and the first
    // differing line of the decoded XML. When one blob is a prefix of the other, offset ends at
    // the shorter size. The test goes on to the restore check either way.
    if (blob != referenceBlob)
    {
        const auto xmlLines = [] (const juce::MemoryBlock& b)
        {
            auto xml = juce::AudioProcessor::getXmlFromBinary (b.getData(), (int) b.getSize());
            return juce::StringArray::fromLines (xml != nullptr ? xml->toString() : juce::String ("(no XML)"));
        };

        size_t offset = 0;
        while (offset < juce::jmin (blob.getSize(), referenceBlob.getSize()) && blob[offset] == referenceBlob[offset])
            ++offset;

        ADD_FAILURE() << "state blobs differ from byte " << offset << " (" << blob.getSize() << " bytes here, "
                      << referenceBlob.getSize() << " in the other build's); in their XML: "
                      << firstDifference (xmlLines (blob), xmlLines (referenceBlob));
    }

    // And the other build's blob restores this build's plug-in to the same settings.
    auto restored = loadZovez();
    ASSERT_NE (restored, nullptr);
    setComponentState (*restored, referenceBlob);

    for (int i = 0; i < plugin->getParameters().size(); ++i)
        EXPECT_EQ (restored->getParameters()[i]->getCurrentValueAsText(), plugin->getParameters()[i]->getCurrentValueAsText())
            << plugin->getParameters()[i]->getName (100);
}

//==============================================================================
// Processing through the host, measured.
namespace
{
    /** RMS of a channel over [start, start + length). */
    double rms (const juce::AudioBuffer<float>& b, int channel, int start, int length)
    {
        // length must be positive; zero gives 0/0.
        double sum = 0.0;
        for (int i = start; i < start + length; ++i)
            sum += (double) b.getSample (channel, i) * (double) b.getSample (channel, i);

        return std::sqrt (sum / length);
    }
}

TEST (HostEngine, ASineAtAPlus6dBBellsCentreGainsSixDecibelsInEveryMode)
{
    struct Case { int mode; const char* name; int latency; };
    // Latency is one partition plus half the FIR length: 1024 + 8192 = 9216 for LINEAR and 4096 +
    // 32768 = 36864 for LINEAR HQ, with the partition being one sixteenth of the length.
    const Case cases[] = { { 0, "ZERO LATENCY", 0 }, { 1, "LINEAR", 1024 + 16384 / 2 }, { 2, "LINEAR HQ", 4096 + 65536 / 2 } };

    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    constexpr double frequency = 1000.0;     // the bell's centre; 48 samples a period
    constexpr float amplitude = 0.25f;

    // Long enough for LINEAR HQ's latency, the kernel's crossfade and a
    // window of whole periods to measure.
    constexpr int warmUp = 48000;
    // At 48 kHz: 1 s of warm-up, 2 s to settle, and the last 0.5 s (500 periods of 48 samples)
    // measured.
    constexpr int settle = 96000;
    constexpr int window = 24000;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        auto plugin = loadZovez (sampleRate, blockSize);
        ASSERT_NE (plugin, nullptr);

        setByText (*plugin, "Band 1 On", "On");
        setByText (*plugin, "Band 1 Type", "Bell");
        setByText (*plugin, "Band 1 Gain", "6");
        ASSERT_EQ (findParameter (*plugin, "Band 1 Gain")->getCurrentValueAsText(), "+6.0 dB");
        ASSERT_EQ (findParameter (*plugin, "Band 1 Freq")->getCurrentValueAsText(), "1000 Hz");
        setByText (*plugin, "Level Match", "Off");   // it would undo the bell's loudness
        setMode (*plugin, c.mode);

        // Two inputs and two outputs are enabled and announced before prepareToPlay, so the
        // plug-in is prepared for stereo.
        plugin->enableAllBuses();
        plugin->setPlayConfigDetails (2, 2, sampleRate, blockSize);
        plugin->prepareToPlay (sampleRate, blockSize);

        const int total = warmUp + settle;
        juce::AudioBuffer<float> input (2, total), output (2, total);
        for (int i = 0; i < total; ++i)
            for (int ch = 0; ch < 2; ++ch)
                input.setSample (ch, i, amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate));

        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;

        for (int start = 0; start < total; start += blockSize)
        {
            const int n = juce::jmin (blockSize, total - start);
            // 144000 samples make 281 full blocks and a last one of 128. Resizing without
            // reallocating reuses the buffer for that short block.
            block.setSize (2, n, false, false, true);
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, input, ch, start, n);

            plugin->processBlock (block, midi);

            for (int ch = 0; ch < 2; ++ch)
                output.copyFrom (ch, start, block, ch, 0, n);

            // Real time for the background kernel design during the warm-up.
            if (start < warmUp)
                juce::Thread::sleep (5);
        }

        // The latency is posted to the host asynchronously, so messages are pumped before it is
        // read.
        plugin->releaseResources();

        // The wrapper tells the host of a new latency from the message thread.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
        EXPECT_EQ (plugin->getLatencySamples(), c.latency);

        for (int ch = 0; ch < 2; ++ch)
        {
            // Both windows are steady sines over whole periods, so the plug-in's delay shifts only
            // their phase and leaves the RMS ratio unchanged.
            const double gainDb = 20.0 * std::log10 (rms (output, ch, total - window, window) / rms (input, ch, total - window, window));
            EXPECT_NEAR (gainDb, 6.0, 0.1) << "channel " << ch;
        }
    }
}

//==============================================================================
namespace
{
    /** True when an X display is there to open windows on (CTest runs this
        program under scripts/xvfb-run-juce.sh for that). */
    bool hasDisplay()
    {
        // An unset or empty DISPLAY both count as having no display.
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
                // No style flags: a bare desktop window, as a host's own window would hold the
                // view.
                editor->addToDesktop (0);
                editor->setVisible (true);
                pumpMessages (400); // let the view attach and the editor's timer tick
            }
        }

        ~ShownEditor()
        {
            // The destructor body runs before the unique_ptr member deletes the editor, so the
            // processor is told while the editor still exists.
            if (editor != nullptr)
                editor->processor.editorBeingDeleted (editor.get());
        }

        std::unique_ptr<juce::AudioProcessorEditor> editor;
    };
}

TEST (HostEditor, OpensAtItsLogicalSizeResizesAndReopensAtTheStoredSize)
{
    if (! hasDisplay())
        GTEST_SKIP() << "No display: the editor needs one. Run this program under scripts/xvfb-run-juce.sh to test it.";

    auto plugin = loadZovez();
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (plugin->hasEditor());

    juce::MemoryBlock state;
    {
        ShownEditor shown (*plugin);
        ASSERT_NE (shown.editor, nullptr);
        // 900 × 600 is the logical size. The resize below to 1350 × 900 keeps the 3:2 aspect at a
        // scale of 1.5.
        EXPECT_EQ (shown.editor->getWidth(), 900);
        EXPECT_EQ (shown.editor->getHeight(), 600);
        EXPECT_TRUE (shown.editor->isOnDesktop());

        // The host resizes its window: the plug-in scales to it and keeps the scale.
        shown.editor->setSize (1350, 900);
        pumpMessages (300);
        EXPECT_EQ (shown.editor->getWidth(), 1350);

        // Saved while the editor is open and resized, so the state holds the new size.
        plugin->getStateInformation (state);
    }

    // Closing the window leaves the processor working.
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    buffer.clear();
    // Prepared only after the editor is gone, so the processing shown here does not depend on an
    // open window.
    plugin->prepareToPlay (48000.0, 512);
    plugin->processBlock (buffer, midi);

    auto other = loadZovez();
    ASSERT_NE (other, nullptr);
    other->setStateInformation (state.getData(), (int) state.getSize());

    // A separate instance restored from the saved state must open at the stored size, not the
    // logical one.
    ShownEditor reopened (*other);
    ASSERT_NE (reopened.editor, nullptr);
    EXPECT_EQ (reopened.editor->getWidth(), 1350);
    EXPECT_EQ (reopened.editor->getHeight(), 900);
}

#if JUCE_LINUX
//==============================================================================
namespace
{
    /** The level of a 100 Hz tone after the plug-in relative to before it:
        about 1 while it passes, far below 1 while a band at 1 kHz plays alone. */
    double toneThrough (juce::AudioPluginInstance& plugin)
    {
        // 40 blocks of 512 at 48 kHz. Only the second half (10240 samples) is measured, leaving
        // start-up transients out. The phase runs on from b × blockSize + i, so the tone is
        // continuous across blocks, and only channel 0 is measured.
        constexpr int blockSize = 512, blocks = 40;
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        double in = 0.0, out = 0.0;

        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                const auto v = 0.25f * (float) std::sin (juce::MathConstants<double>::twoPi * 100.0 * (b * blockSize + i) / 48000.0);
                buffer.setSample (0, i, v);
                buffer.setSample (1, i, v);

                if (b >= blocks / 2)
                    in += (double) v * v;
            }

            plugin.processBlock (buffer, midi);

            if (b >= blocks / 2)
                for (int i = 0; i < blockSize; ++i)
                    out += (double) buffer.getSample (0, i) * buffer.getSample (0, i);
        }

        return std::sqrt (out / in);
    }
}

TEST (HostEditor, ClosedWithTheMouseStillHeldEndsTheGesturesItBeganAndItsSolo)
{
    if (! hasDisplay())
        GTEST_SKIP() << "No display: the editor needs one. Run this program under scripts/xvfb-run-juce.sh to test it.";

    auto plugin = loadZovez();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 512);

    // Band 1: a bell at 1 kHz, +6 dB. No level match, so the tone's level is the filters' alone.
    setByText (*plugin, "Band 1 On", "On");
    setByText (*plugin, "Band 1 Gain", "6");
    setByText (*plugin, "Level Match", "Off");
    // With the +6 dB bell left at its 1 kHz default, a 100 Hz tone should pass almost unchanged
    // before any mouse action.
    ASSERT_GT (toneThrough (*plugin), 0.9);

    // Points in the window at its logical size, placed at (40, 40) on the screen.
    // Each case presses in a window opened after the previous one was closed
    // with its button held: the first press there must count too.
    struct Case { const char* what; juce::Point<int> press; bool shift; int button; juce::Point<int> drag;
                  const char* openWhileHeld; bool soloed; };
    // Press points are in the editor's logical coordinates and are added to its screen position. X
    // button 1 is the left and 3 the right. The drag moves 20 px up or 30 px right. openWhileHeld
    // lists the parameters expected as unmatched while the button is held, and soloed says whether
    // the press solos the band.
    const Case cases[] = {
        { "OUTPUT box", { 664, 575 }, false, 1, { 0, -20 }, "Output", false },
        { "Shift + right button on band 1's point", { 521, 149 }, true, 3, { 30, 0 }, "Band 1 Freq, Band 1 Gain", true },
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.what);
        HostGestureCount gestures (*plugin);
        // Held in a unique_ptr so the window can be destroyed mid-case while the button is still
        // down.
        auto shown = std::make_unique<ShownEditor> (*plugin);
        ASSERT_NE (shown->editor, nullptr);

        const auto at = shown->editor->getScreenPosition() + k.press;
        // Failure here means the display offers no XTEST, and the case cannot drive the pointer.
        ASSERT_TRUE (xtest::moveTo (at.x, at.y)) << "no XTEST on this display";
        pumpMessages (100);
        if (k.shift)
            xtest::shift (true);
        xtest::button (k.button, true);
        pumpMessages (100);
        // The drag goes in two steps with pumping between, so the editor receives intermediate
        // move events.
        xtest::moveTo (at.x + k.drag.x / 2, at.y + k.drag.y / 2);
        pumpMessages (50);
        xtest::moveTo (at.x + k.drag.x, at.y + k.drag.y);
        pumpMessages (200);

        EXPECT_EQ (gestures.unmatched(), juce::String (k.openWhileHeld));
        // A ratio below 0.5 means the 100 Hz tone is suppressed, which happens while the 1 kHz
        // band plays alone.
        EXPECT_EQ (toneThrough (*plugin) < 0.5, k.soloed);

        // The host closes the window; the button comes up only afterwards.
        shown.reset();
        pumpMessages (200);
        xtest::button (k.button, false);
        if (k.shift)
            xtest::shift (false);
        pumpMessages (50);

        EXPECT_EQ (gestures.unmatched(), juce::String());
        EXPECT_GT (toneThrough (*plugin), 0.9);
    }
}
#endif
