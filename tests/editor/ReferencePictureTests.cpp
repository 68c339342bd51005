#include "BandEditing.h"
#include "PanelTestSupport.h"

#include "editor/GraphView.h"
#include "editor/ZovezAudioProcessorEditor.h"
#include "editor/ZovezLookAndFeel.h"

#include <functional>

// The graph and the whole editor, in the states the picture tests draw, at 1x,
// 1.5x and 2x, against pictures drawn once and kept beside this file. Faster
// drawing must not change what the user sees: every pixel stays within
// anti-aliasing noise of its reference, and nothing moves.
//
// Text is drawn with the font JUCE picks on this system (DejaVu Sans from
// Debian's fonts-dejavu-core); the same packages give the same pixels. The
// Windows build draws text through GDI, so the comparison runs on Linux only.
//
// To draw the references anew (only when a picture is meant to change), run
// the test program with ZOVEZ_WRITE_REFERENCE_PICTURES=1 and look at every
// picture before committing it.

using namespace bandediting;
using namespace panel_test;

namespace
{
    const juce::File referenceFolder { ZOVEZ_REFERENCE_PICTURES_DIR };

    bool writingReferences()
    {
        const char* flag = std::getenv ("ZOVEZ_WRITE_REFERENCE_PICTURES");
        return flag != nullptr && *flag != 0 && *flag != '0';
    }

    /** Within anti-aliasing noise of its reference (rendering::withinNoise). On
        failure the picture is left in the build's pictures folder. */
    void expectMatchesReference (const juce::Image& picture, const juce::String& name)
    {
        const auto file = referenceFolder.getChildFile (name + ".png");

        if (writingReferences())
        {
            referenceFolder.createDirectory();
            file.deleteFile();
            juce::FileOutputStream out (file);
            ASSERT_TRUE (out.openedOk()) << file.getFullPathName();
            juce::PNGImageFormat().writeImageToStream (picture, out);
            return;
        }

        ASSERT_TRUE (file.existsAsFile()) << "no reference picture " << file.getFullPathName();
        const auto reference = juce::ImageFileFormat::loadFrom (file);
        const auto result = rendering::withinNoise (picture, reference);
        EXPECT_TRUE (result) << name;

        if (! result)
            rendering::savePicture (picture, name + "-actual");
    }

    /** "1x", "1.5x", "2x": the end of a reference picture's name. */
    juce::String scaleName (float scale)
    {
        return (scale == std::round (scale) ? juce::String ((int) scale) : juce::String (scale, 1)) + "x";
    }

    bool drawsWithTheReferenceFont()
    {
        const auto typeface = juce::Font (12.0f).getTypefacePtr();
        return typeface != nullptr && typeface->getName() == "DejaVu Sans";
    }

    /** White noise through the processor, with a panel tick (or a graph
        refresh) every few blocks, so that both analyser traces move as they
        do while audio plays. Seeded: the same every run. */
    void playNoise (ZovezAudioProcessor& processor, const std::function<void()>& tick,
                    int blocks, int blocksPerTick, float amplitude, int seed)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        juce::Random random (seed);

        for (int block = 0; block < blocks; ++block)
        {
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const float v = (random.nextFloat() * 2.0f - 1.0f) * amplitude;
                buffer.setSample (0, i, v);
                buffer.setSample (1, i, v);
            }

            processor.processBlock (buffer, midi);

            if (block % blocksPerTick == blocksPerTick - 1)
                tick();
        }
    }

    void setParameter (ZovezAudioProcessor& processor, const char* id, float value)
    {
        auto* p = processor.apvts.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    juce::MouseEvent mouseAt (GraphView& view, juce::Point<float> at, juce::ModifierKeys mods)
    {
        return rendering::mouseEvent (view, at, at, mods);
    }

    const juce::ModifierKeys noButton;
    const juce::ModifierKeys leftButton (juce::ModifierKeys::leftButtonModifier);
    const juce::ModifierKeys rightShift (juce::ModifierKeys::rightButtonModifier | juce::ModifierKeys::shiftModifier);

    //==============================================================================
    /** The graph alone at the main panel's graph size, with the panel's look. */
    struct GraphScene
    {
        GraphScene()
        {
            processor.analyserEnabled = false;
            view.setLookAndFeel (&lookAndFeel);
            view.setBounds (0, 0, 876, 400);
            view.refresh();
        }

        ~GraphScene() { view.setLookAndFeel (nullptr); }

        void band (int index, const BandSetup& setup)
        {
            setUpBand (processor, index, setup);
            view.refresh();
        }

        void move (juce::Point<float> to) { view.mouseMove (mouseAt (view, to, noButton)); }

        ZovezAudioProcessor processor;
        ZovezLookAndFeel lookAndFeel;
        GraphView view { processor };
    };

    struct GraphState
    {
        const char* name;
        std::function<void (GraphScene&)> setUp;
    };

    void allTypes (GraphScene& s)
    {
        s.band (0, { FilterType::lowCut, 30.0f, 0.0f, 0.7f, 2 });
        s.band (1, { FilterType::lowShelf, 80.0f, 4.0f, 0.7f });
        s.band (2, { FilterType::bell, 400.0f, -5.0f, 2.0f });
        s.band (3, { FilterType::tilt, 1000.0f, 3.0f });
        s.band (4, { FilterType::notch, 2500.0f, 0.0f, 6.0f });
        s.band (5, { FilterType::highShelf, 9000.0f, 3.0f, 0.7f });
        s.band (6, { FilterType::highCut, 17000.0f, 0.0f, 0.7f, 1 });
        s.band (7, { FilterType::bell, 5000.0f, 6.0f, 1.0f, 3, 0, false });
    }

    void fourChannels (GraphScene& s)
    {
        s.band (0, { FilterType::bell, 300.0f, 6.0f, 1.0f, 3, ChannelMode::mid });
        s.band (1, { FilterType::highShelf, 6000.0f, -4.0f, 0.7f, 3, ChannelMode::side });
        s.band (2, { FilterType::bell, 2000.0f, -6.0f, 1.5f, 3, ChannelMode::left });
        s.band (3, { FilterType::bell, 800.0f, 5.0f, 2.0f, 3, ChannelMode::right });
    }

    const GraphState graphStates[] = {
        { "graph-band-types", [] (GraphScene& s)
          {
              // Every type, one band off, one selected and one hovered.
              allTypes (s);
              s.view.selectBand (2);
              s.move (s.view.getBandPosition (4));
              s.view.refresh();
          } },
        { "graph-mid-side-left-right", [] (GraphScene& s)
          {
              fourChannels (s);
              s.move ({ 100.0f, 350.0f });
          } },
        { "graph-listening-delta-solo", [] (GraphScene& s)
          {
              // The range at 6 dB, DELTA + SOLO SIDE, the right button held on a band.
              fourChannels (s);
              s.processor.apvts.state.setProperty ("graphRange", 6.0, nullptr);
              setParameter (s.processor, "delta", 1.0f);
              setParameter (s.processor, "monitor", (float) ChannelMode::side);
              s.view.refresh();
              s.view.mouseDown (mouseAt (s.view, s.view.getBandPosition (3), rightShift));
          } },
        { "graph-create-circle-full", [] (GraphScene& s)
          {
              fourChannels (s);
              const float x = s.view.frequencyToX (4000.0);
              s.move ({ x, s.view.gainToY (s.view.getHoverCurveDb (s.view.xToFrequency (x))) + 3.0f });
              s.view.fullMessageTicks = 30;
              s.view.refresh();
          } },
        { "graph-rubber-band", [] (GraphScene& s)
          {
              fourChannels (s);
              const juce::Point<float> from (200.0f, 2.0f), to (640.0f, 392.0f);
              s.move (from);
              s.view.mouseDown (mouseAt (s.view, from, leftButton));
              s.view.mouseDrag (rendering::mouseEvent (s.view, to, from, leftButton));
          } },
        { "graph-analyser-noise", [] (GraphScene& s)
          {
              // Both traces and the quads between them, tilted, with a selected band.
              s.processor.setPlayConfigDetails (2, 2, 48000.0, 512);
              s.processor.prepareToPlay (48000.0, 512);
              setParameter (s.processor, "match", 0.0f);
              s.band (0, { FilterType::lowCut, 60.0f, 0.0f, 0.7f, 3 });
              s.band (1, { FilterType::bell, 400.0f, 8.0f, 1.5f });
              s.band (2, { FilterType::notch, 2500.0f, 0.0f, 4.0f });
              s.band (3, { FilterType::highShelf, 9000.0f, -6.0f, 0.7f });
              s.processor.apvts.state.setProperty ("analyserTilt", 3, nullptr);
              s.processor.apvts.state.setProperty ("analyserSpeed", 0, nullptr);
              s.processor.analyserEnabled = true;
              s.view.selectBand (1);
              playNoise (s.processor, [&s] { s.view.refresh(); }, 64, 4, 0.25f, 7);
          } },
    };

    //==============================================================================
    /** The whole editor window at 900 x 600 (1x), 1350 x 900 (1.5x) or 1800 x 1200 (2x). */
    struct PanelState
    {
        const char* name;
        std::function<void (ZovezAudioProcessor&)> beforeOpening;
        std::function<void (ZovezAudioProcessorEditor&)> afterOpening;
    };

    const PanelState panelStates[] = {
        { "panel-default", [] (ZovezAudioProcessor&) {}, [] (ZovezAudioProcessorEditor&) {} },
        { "panel-lit", [] (ZovezAudioProcessor& p)
          {
              useBand (p, 0);
              setParam (p, "monitor", 2.0f);
              setParam (p, "bypass", 1.0f);
              p.levelMatchGainDb = -3.26f;
              p.clipped = true;
              p.setMode (1);
              p.apvts.state.setProperty ("presetName", "Vocal Air", nullptr);
          },
          [] (ZovezAudioProcessorEditor&) {} },
        { "panel-spanish", [] (ZovezAudioProcessor&) { setEnglish (false); }, [] (ZovezAudioProcessorEditor&) {} },
        { "panel-bands", [] (ZovezAudioProcessor& p)
          {
              const struct { int band; int type; float freq, gain, q; } bands[] = {
                  { 0, 4, 40.0f, 0.0f, 0.7f }, { 1, 0, 350.0f, -4.5f, 1.4f }, { 2, 2, 9000.0f, 3.0f, 0.7f },
              };
              for (const auto& b : bands)
              {
                  setParam (p, bandParamID (b.band, "on"), 1.0f);
                  setParam (p, bandParamID (b.band, "type"), (float) b.type);
                  setParam (p, bandParamID (b.band, "freq"), b.freq);
                  setParam (p, bandParamID (b.band, "gain"), b.gain);
                  setParam (p, bandParamID (b.band, "q"), b.q);
              }
              p.apvts.state.setProperty ("selected", 1, nullptr);
              p.prepareToPlay (48000.0, 512);
          },
          [] (ZovezAudioProcessorEditor& e)
          {
              playNoise (e.processor, [&e] { e.content.timerCallback(); }, 120, 3, 0.3f, 7);
          } },
    };

    class ReferencePictures : public PanelTest
    {
    protected:
        void SetUp() override
        {
           #if JUCE_WINDOWS
            GTEST_SKIP() << "Text is drawn through GDI here: the reference pictures are Linux's.";
           #endif
            PanelTest::SetUp();
            ASSERT_TRUE (drawsWithTheReferenceFont())
                << "The reference pictures were drawn with DejaVu Sans (Debian's fonts-dejavu-core); JUCE picked "
                << juce::Font (12.0f).getTypefacePtr()->getName();
        }
    };
}

TEST_F (ReferencePictures, GraphAt1x1point5xAnd2x)
{
    for (const auto& state : graphStates)
    {
        SCOPED_TRACE (state.name);
        GraphScene scene;
        state.setUp (scene);

        for (float scale : { 1.0f, 1.5f, 2.0f })
            expectMatchesReference (rendering::snapshot (scene.view, scale), juce::String (state.name) + "-" + scaleName (scale));
    }
}

TEST_F (ReferencePictures, WholeEditorAt1x1point5xAnd2x)
{
    for (const auto& state : panelStates)
    {
        SCOPED_TRACE (state.name);
        TearDown();
        PanelTest::SetUp();

        state.beforeOpening (*processor);
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
        auto& e = dynamic_cast<ZovezAudioProcessorEditor&> (*editor);
        state.afterOpening (e);
        e.content.timerCallback();

        for (float scale : { 1.0f, 1.5f, 2.0f })
        {
            e.setSize (juce::roundToInt (900.0f * scale), juce::roundToInt (600.0f * scale));
            expectMatchesReference (rendering::snapshot (e), juce::String (state.name) + "-" + scaleName (scale));
        }
    }
}
