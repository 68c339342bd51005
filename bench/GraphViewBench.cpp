#include "BenchRatios.h"
#include "TwentyFourBands.h"

#include <benchmark/benchmark.h>

#include "editor/GraphView.h"
#include "engine/ZovezAudioProcessor.h"

// GraphView::paint at the main panel's graph size (876 x 400) into a software
// image, as every 33 ms tick repaints it. Loaded: 24 bands on all five channel
// modes (four summed curves), both analyser traces with noise-like spectra.
// Bare: the same view with no band and the analyser off (plot, grid, labels,
// one flat curve), the reference the loaded paint is read against. The editor's
// timer ticks every 33 ms, which bounds the time a repaint may take.
static void paintGraph (benchmark::State& state, bool loaded)
{
    juce::ScopedJuceInitialiser_GUI juce;
    ZovezAudioProcessor processor;
    GraphView view (processor);
    view.setBounds (0, 0, 876, 400);
    processor.analyserEnabled = loaded;

    if (loaded)
    {
        useTwentyFourBands (processor);

        juce::Random random (3);
        std::vector<float> noise (8192);
        for (auto& v : noise)
            v = 0.3f * (random.nextFloat() * 2.0f - 1.0f);

        view.inputAnalyser.pushSamples (noise.data(), (int) noise.size());
        for (auto& v : noise)
            v *= 0.5f;
        view.outputAnalyser.pushSamples (noise.data(), (int) noise.size());
    }

    view.refresh();
    juce::Image image (juce::Image::ARGB, 876, 400, true, juce::SoftwareImageType());

    for (auto _ : state)
    {
        juce::Graphics g (image);
        view.paint (g);
        benchmark::DoNotOptimize (image.getPixelAt (400, 200));
    }
}

static void BM_GraphViewPaintLoaded (benchmark::State& state) { paintGraph (state, true); }
static void BM_GraphViewPaintBare (benchmark::State& state) { paintGraph (state, false); }

BENCHMARK (BM_GraphViewPaintLoaded)->Arg (876)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_GraphViewPaintBare)->Arg (876)->Unit (benchmark::kMillisecond);

static BenchRatios::Pair graphPaintPair { "BM_GraphViewPaintLoaded", "BM_GraphViewPaintBare" };
