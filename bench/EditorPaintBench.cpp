#include "BenchRatios.h"
#include "TwentyFourBands.h"

#include <benchmark/benchmark.h>

#include "editor/ZovezAudioProcessorEditor.h"
#include "engine/ZovezAudioProcessor.h"
#include "tests/editor/DirtyAreas.h"

#include <cmath>

// What the open editor costs the host's user-interface thread, which paints
// the plug-in's window in software (JUCE 7 on Linux and Windows).
//
// BM_EditorFullRepaint/W: the whole editor window, W x (W / 1.5), painted
// into a snapshot as a host's window repaints it after being uncovered.
// BM_EditorTick/W: one 33 ms tick of the panel's timer with the analyser
// running, plus the repaint of every area it invalidated, as the window's
// peer would paint it; its counter busy_ms_per_s is the message thread's
// time per second at 30 ticks a second.
// BM_BareWindow/W: the reference for both, a window of the same size painted
// the same way with one fill and one 2-px stroked path of 1000 points.
//
// The editor is loaded as a heavy session shows it: 24 enabled bands of every
// type on every channel mode, one selected, both analyser traces moving with
// noise played through the processor between ticks (off the clock: that is
// the audio thread's work).

namespace
{
    constexpr double tickSeconds = 0.033;

    struct LoadedEditor
    {
        explicit LoadedEditor (int width)
        {
            processor.setPlayConfigDetails (2, 2, 48000.0, 512);
            processor.prepareToPlay (48000.0, 512);

            useTwentyFourBands (processor);
            processor.apvts.state.setProperty ("selected", 5, nullptr);
            processor.apvts.state.setProperty ("analyser", true, nullptr);

            editor.reset (dynamic_cast<ZovezAudioProcessorEditor*> (processor.createEditor()));
            editor->setSize (width, juce::roundToInt (width / 1.5));
            editor->setVisible (true);   // as in its window: repaints reach the top

            // Long enough for the band glides to settle and both traces to fill.
            for (int i = 0; i < 40; ++i)
                tick();
        }

        ~LoadedEditor() { editor.reset(); }

        /** A tick's worth of noise through the processor (the audio thread's
            part), then the panel's timer callback. */
        void play()
        {
            for (int done = 0; done < 1536; done += buffer.getNumSamples())
            {
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                {
                    const float v = 0.3f * (random.nextFloat() * 2.0f - 1.0f);
                    buffer.setSample (0, i, v);
                    buffer.setSample (1, i, 0.7f * v);
                }
                processor.processBlock (buffer, midi);
            }
        }

        void tick()
        {
            play();
            editor->content.timerCallback();
        }

        juce::ScopedJuceInitialiser_GUI juce;
        ZovezAudioProcessor processor;
        std::unique_ptr<ZovezAudioProcessorEditor> editor;
        juce::AudioBuffer<float> buffer { 2, 512 };
        juce::MidiBuffer midi;
        juce::Random random { 5 };
    };

    /** One fill and one 2-px stroked path of 1000 points: the least a window
        of this size that draws a curve costs. */
    class BareWindow : public juce::Component
    {
    public:
        explicit BareWindow (int width)
        {
            setSize (width, juce::roundToInt (width / 1.5));
            const float w = (float) getWidth(), h = (float) getHeight();

            // A trace across the width as an analyser draws one: a slow wave
            // with every point up to 2.5 % of the height off it.
            juce::Random random (1);

            for (int i = 0; i < 1000; ++i)
            {
                const float x = w * (float) i / 999.0f;
                const float y = h * (0.5f + 0.25f * std::sin ((float) i * 0.0189f) + 0.05f * (random.nextFloat() - 0.5f));
                if (i == 0)
                    curve.startNewSubPath (x, y);
                else
                    curve.lineTo (x, y);
            }
        }

        void paint (juce::Graphics& g) override
        {
            g.fillAll (juce::Colour (0xff16141c));
            g.setColour (juce::Colours::white);
            g.strokePath (curve, juce::PathStrokeType (2.0f));
        }

        juce::Path curve;
    };
}

static void BM_EditorFullRepaint (benchmark::State& state)
{
    LoadedEditor loaded ((int) state.range (0));
    auto& editor = *loaded.editor;

    for (auto _ : state)
    {
        auto image = editor.createComponentSnapshot (editor.getLocalBounds());
        benchmark::DoNotOptimize (image.getPixelAt (10, 10));
    }
}

static void BM_EditorTick (benchmark::State& state)
{
    LoadedEditor loaded ((int) state.range (0));
    auto& editor = *loaded.editor;
    auto* dirty = new DirtyAreas (editor);
    editor.setCachedComponentImage (dirty);   // the editor owns it from here

    // The window's own image, painted into as the peer does.
    juce::Image window (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true, juce::SoftwareImageType());
    {
        juce::Graphics g (window);
        editor.paintEntireComponent (g, true);
    }

    double paintedPixels = 0.0, busySeconds = 0.0, rects = 0.0;

    for (auto _ : state)
    {
        state.PauseTiming();
        loaded.play();
        dirty->areas.clear();
        state.ResumeTiming();
        const auto start = juce::Time::getHighResolutionTicks();

        editor.content.timerCallback();

        {
            juce::Graphics g (window);
            g.reduceClipRegion (dirty->areas);
            editor.paintEntireComponent (g, true);
        }

        busySeconds += juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start);

        rects += dirty->areas.getNumRectangles();
        for (const auto& r : dirty->areas)
            paintedPixels += (double) r.getWidth() * (double) r.getHeight();
        benchmark::DoNotOptimize (window.getPixelAt (10, 10));
    }

    state.counters["painted_pixels"] = benchmark::Counter (paintedPixels / (double) state.iterations());
    // How many rectangles the window paints per tick.
    state.counters["rects"] = rects / (double) state.iterations();
    // The message thread's time per second at one tick every 33 ms, in ms.
    state.counters["busy_ms_per_s"] = busySeconds / (double) state.iterations() / tickSeconds * 1000.0;
}

static void BM_BareWindow (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    BareWindow window ((int) state.range (0));

    for (auto _ : state)
    {
        auto image = window.createComponentSnapshot (window.getLocalBounds());
        benchmark::DoNotOptimize (image.getPixelAt (10, 10));
    }
}

BENCHMARK (BM_BareWindow)->Arg (900)->Arg (1350)->Arg (1800)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (BM_EditorFullRepaint)->Arg (900)->Arg (1350)->Arg (1800)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (BM_EditorTick)->Arg (900)->Arg (1800)->Unit (benchmark::kMillisecond)->UseRealTime();

static BenchRatios::Pair fullRepaintPair { "BM_EditorFullRepaint", "BM_BareWindow" };
static BenchRatios::Pair tickPair { "BM_EditorTick", "BM_BareWindow" };
