#include <gtest/gtest.h>

#include "editor/BandParamAccess.h"
#include "tests/editor/PanelTestSupport.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <random>
#include <thread>
#include <vector>

// A host may save the state on a thread of its own (autosave, background
// session writes, validators) while the message thread edits it and the
// audio thread plays automation. ThreadSanitizer runs these (*Concurrency*).

namespace
{
    using StateSaveConcurrency = panel_test::PanelTest;
    using panel_test::getParam;
    using panel_test::hostSets;

    juce::MemoryBlock saveOnThreadOfItsOwn (ZovezAudioProcessor& p)
    {
        juce::MemoryBlock blob;
        std::thread ([&] { p.getStateInformation (blob); }).join();
        return blob;
    }

    /** The blob of a flush of the parameters into the live state followed by a
        copy of it, on the message thread: what a save always gave. */
    juce::MemoryBlock flushAndCopyBlob (ZovezAudioProcessor& p)
    {
        juce::MemoryBlock blob;
        const auto xml = ZovezAudioProcessor::stampStateVersion (p.apvts.copyState()).createXml();
        juce::AudioProcessor::copyXmlToBinary (*xml, blob);
        return blob;
    }

    /** Notes every listener call the live state makes off the message thread. */
    struct OffMessageThreadCalls : juce::ValueTree::Listener
    {
        explicit OffMessageThreadCalls (juce::ValueTree s) : state (s) { state.addListener (this); }
        ~OffMessageThreadCalls() override { state.removeListener (this); }

        void note() { if (! juce::MessageManager::existsAndIsCurrentThread()) ++count; }
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { note(); }
        void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { note(); }
        void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { note(); }
        void valueTreeRedirected (juce::ValueTree&) override { note(); }

        juce::ValueTree state;
        std::atomic<int> count { 0 };
    };

    juce::String textOf (const juce::MemoryBlock& blob)
    {
        if (blob.getSize() <= 9)
            return {};

        return juce::String::fromUTF8 (static_cast<const char*> (blob.getData()) + 8, (int) blob.getSize() - 9);
    }

    void expectSameBytes (const juce::MemoryBlock& actual, const juce::MemoryBlock& expected)
    {
        EXPECT_TRUE (actual == expected) << "saved:    " << textOf (actual) << "\nexpected: " << textOf (expected);
    }
}

TEST_F (StateSaveConcurrency, ASaveOnAHostThreadOnlyReadsAndTheEditItOvertookStaysUndoable)
{
    // The wheel over a selected point changes its Q from 1 to 2; the host
    // saves at once on its own thread, before the parameter tree writes the
    // change into its state.
    auto& p = *processor;
    panel_test::flush (p);
    const OffMessageThreadCalls offThread (p.apvts.state);

    BandParamAccess (p).setValueWithGesture (0, "q", 2.0f);
    const auto blob = saveOnThreadOfItsOwn (p);

    EXPECT_EQ (offThread.count.load(), 0) << "the save ran the state's listeners on the host's thread";
    EXPECT_EQ ((float) p.apvts.state.getChildWithProperty ("id", "b01_q")["value"], 1.0f)
        << "the save wrote into the live state";

    const auto saved = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->getChildByAttribute ("id", "b01_q")->getDoubleAttribute ("value"), 2.0);

    // The parameter tree's timer writes the change on the message thread: it
    // is the user's edit, and UNDO takes it back.
    panel_test::flush (p);
    ASSERT_TRUE (p.undoManager.undo());
    EXPECT_EQ (getParam (p, "b01_q"), 1.0f);
    ASSERT_TRUE (p.undoManager.redo());
    EXPECT_EQ (getParam (p, "b01_q"), 2.0f);
}

TEST_F (StateSaveConcurrency, ASaveOnAnyThreadWritesTheBytesAFlushAndACopyOfTheStateWould)
{
    const auto restored = [] (ZovezAudioProcessor& p, const juce::String& text)
    {
        juce::MemoryBlock blob;
        juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (text), blob);
        p.setStateInformation (blob.getData(), (int) blob.getSize());
    };

    struct Case
    {
        const char* what;
        std::function<void (ZovezAudioProcessor&)> set;
    };

    const Case cases[] = {
        { "a new processor", [] (ZovezAudioProcessor&) {} },
        { "edits not yet written into the state", [] (ZovezAudioProcessor& p)
          {
              panel_test::useBand (p, 3, -4.5f);
              panel_test::setParam (p, "b04_freq", 1234.5f);
              panel_test::setParam (p, "b04_type", 2.0f);
              panel_test::setParam (p, "scale", 150.0f);
              panel_test::setParam (p, "bypass", 1.0f);
          } },
        { "editor properties, a preset name and a mode", [] (ZovezAudioProcessor& p)
          {
              p.apvts.state.setProperty ("uiScale", 1.25, nullptr);
              p.apvts.state.setProperty ("selected", 3, nullptr);
              p.apvts.state.setProperty ("analyser", false, nullptr);
              p.apvts.state.setProperty ("graphRange", 30.0, nullptr);
              p.resetToDefaults();
              p.setMode (2);
              panel_test::setParam (p, "b02_q", 3.3f);
          } },
        { "a restored state with its children out of order, one without a value, one unknown and one twice",
          [restored] (ZovezAudioProcessor& p)
          {
              restored (p, "<STATE zeta=\"z\" selected=\"abc\" uiScale=\"1.5\">"
                           "<PARAM id=\"b02_gain\" value=\"3.25\"/>"
                           "<PARAM id=\"b01_on\"/>"
                           "<EXTRA id=\"nothing\" value=\"7\" note=\"kept\"/>"
                           "<PARAM id=\"b02_gain\" value=\"9\"/>"
                           "<OTHER id=\"b05_q\" value=\"2.5\"/>"
                           "</STATE>");
              panel_test::setParam (p, "b02_gain", -1.0f);
          } },
        { "a restored state without values, some changed since, some before it came",
          [restored] (ZovezAudioProcessor& p)
          {
              panel_test::setParam (p, "b03_gain", 5.0f);
              panel_test::setParam (p, "b03_q", 2.0f);
              restored (p, "<STATE><PARAM id=\"b01_on\"/><PARAM id=\"b03_q\" value=\"2\"/></STATE>");
              panel_test::setParam (p, "b01_on", 1.0f);
              panel_test::setParam (p, "b07_freq", 50.0f);
              panel_test::flush (p);
              panel_test::setParam (p, "b08_freq", 60.0f);
              panel_test::setParam (p, "b07_gain", 1.5f);
          } },
        { "an A/B switch to a filled slot", [] (ZovezAudioProcessor& p)
          {
              panel_test::useBand (p, 7);
              p.selectABSlot (1);
              panel_test::setParam (p, "b08_gain", 2.0f);
              p.selectABSlot (0);
              panel_test::setParam (p, "b08_q", 0.5f);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ZovezAudioProcessor p;
        c.set (p);

        const auto onHostThread = saveOnThreadOfItsOwn (p);
        juce::MemoryBlock onMessageThread;
        p.getStateInformation (onMessageThread);
        const auto expected = flushAndCopyBlob (p);

        expectSameBytes (onHostThread, expected);
        expectSameBytes (onMessageThread, expected);
    }
}

TEST_F (StateSaveConcurrency, AHostSavesEveryFewMillisecondsWhileTheUserEditsAndAutomationPlays)
{
    auto& p = *processor;
    p.prepareToPlay (48000.0, 256);

    // Two presets to load, made here.
    const auto folder = ZovezAudioProcessor::getPresetsFolder();
    panel_test::useBand (p, 2, 5.0f);
    ASSERT_TRUE (p.savePresetFile (folder.getChildFile ("One.zpreset")));
    panel_test::useBand (p, 9, -8.0f);
    panel_test::setParam (p, "b10_q", 6.0f);
    ASSERT_TRUE (p.savePresetFile (folder.getChildFile ("Two.zpreset")));
    p.resetToDefaults();

    auto& content = makePanel();
    std::atomic<bool> stop { false };

    // The audio thread: a host's automation of two lanes before each block,
    // then the block, at about real time.
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        auto* laneA = p.apvts.getParameter ("b05_gain");
        auto* laneB = p.apvts.getParameter ("b06_freq");

        for (int block = 0; ! stop.load(); ++block)
        {
            const float x = (float) (block % 100) / 99.0f;
            hostSets (*laneA, x);
            hostSets (*laneB, 1.0f - x);
            buffer.clear();
            buffer.setSample (0, 0, 0.5f);
            p.processBlock (buffer, midi);
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    });

    // The host's own thread: a save every 2 to 5 ms.
    std::atomic<int> saves { 0 };
    std::thread host ([&]
    {
        std::minstd_rand random (7);

        while (! stop.load())
        {
            juce::MemoryBlock blob;
            p.getStateInformation (blob);
            EXPECT_GT (blob.getSize(), 8u);
            saves.fetch_add (1);
            std::this_thread::sleep_for (std::chrono::milliseconds (2 + (int) (random() % 4)));
        }
    });

    // The message thread: the user's edits, UNDO and REDO, presets, A/B and
    // Init, with the panel ticking and the parameter tree's timer flushing.
    const juce::File presets[] = { folder.getChildFile ("One.zpreset"), folder.getChildFile ("Two.zpreset") };
    const char* const suffixes[] = { "gain", "q", "freq", "on" };
    const float values[] = { 4.0f, 2.0f, 500.0f, 1.0f };
    juce::Random random (11);
    const auto start = std::chrono::steady_clock::now();
    int round = 0;

    // At least 5 s and 250 saves, however slowly a loaded machine or a
    // sanitizer lets the host's thread save.
    constexpr int leastSaves = 250;
    const auto running = [&]
    {
        const auto elapsed = std::chrono::steady_clock::now() - start;
        return elapsed < std::chrono::seconds (5) || (saves.load() < leastSaves && elapsed < std::chrono::seconds (120));
    };

    while (running())
    {
        const int band = random.nextInt (4);
        const int k = random.nextInt (4);

        switch (round++ % 12)
        {
            case 0: case 1: case 2: case 3:
                p.undoManager.beginNewTransaction();
                BandParamAccess (p).setValueWithGesture (band, suffixes[k], values[k] * (1.0f + 0.1f * (float) random.nextInt (5)));
                break;
            case 4:  panel_test::click (content, content.undoButton); break;
            case 5:  panel_test::click (content, content.redoButton); break;
            case 6:  p.loadPresetFile (presets[random.nextInt (2)]); break;
            case 7:  panel_test::click (content, random.nextBool() ? content.slotAButton : content.slotBButton); break;
            case 8:  p.resetToDefaults(); break;
            case 9:  p.apvts.state.setProperty ("graphRange", random.nextBool() ? 6.0 : 12.0, nullptr); break;
            case 10: panel_test::click (content, content.undoButton); break;
            default: p.copyStateToOtherSlot(); break;
        }

        content.timerCallback();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    stop = true;
    audio.join();
    host.join();
    EXPECT_GE (saves.load(), leastSaves);

    // The last save restores exactly: a processor given it saves the same bytes.
    const auto last = saveOnThreadOfItsOwn (p);
    expectSameBytes (last, flushAndCopyBlob (p));

    ZovezAudioProcessor restored;
    restored.setStateInformation (last.getData(), (int) last.getSize());
    expectSameBytes (saveOnThreadOfItsOwn (restored), last);

    for (auto* parameter : p.getParameters())
        EXPECT_EQ (restored.getParameters()[parameter->getParameterIndex()]->getValue(), parameter->getValue())
            << parameter->getName (100);
}
