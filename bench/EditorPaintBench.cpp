#include "BareWindow.h"
#include "BenchRatios.h"
#include "LoadedEditor.h"

#include <benchmark/benchmark.h>

#include "tests/editor/DirtyAreas.h"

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
