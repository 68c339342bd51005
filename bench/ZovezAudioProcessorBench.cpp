#include <benchmark/benchmark.h>

#include "engine/ParameterLayout.h"
#include "engine/ZovezAudioProcessor.h"

#include <cmath>

// processBlock at 48 kHz stereo in 256-sample blocks with 24 active bells in
// ZERO LATENCY; the second variant moves every band's frequency every block.
static void processBlock24Bells (benchmark::State& state)
{
    const bool automate = state.range (0) != 0;
    juce::ScopedJuceInitialiser_GUI juce;
    ZovezAudioProcessor p;

    const auto set = [&p] (const juce::String& id, float value)
    {
        auto* param = p.apvts.getParameter (id);
        param->setValueNotifyingHost (param->convertTo0to1 (value));
    };

    for (int b = 0; b < 24; ++b)
    {
        set (bandParamID (b, "on"), 1.0f);
        set (bandParamID (b, "freq"), 40.0f * std::pow (1.3f, (float) b));
        set (bandParamID (b, "gain"), (b % 2 == 0) ? 4.0f : -4.0f);
        set (bandParamID (b, "q"), 1.5f);
    }

    p.prepareToPlay (48000.0, 256);

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    juce::Random random (1);
    int block = 0;

    for (auto _ : state)
    {
        state.PauseTiming();
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                buffer.setSample (ch, i, random.nextFloat() * 0.2f - 0.1f);

        if (automate)
            for (int b = 0; b < 24; ++b)
                set (bandParamID (b, "freq"), 40.0f * std::pow (1.3f, (float) b) * (1.0f + 0.2f * (float) ((block + b) % 7)));
        ++block;
        state.ResumeTiming();

        p.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.counters["ns_per_frame"] = benchmark::Counter ((double) state.iterations() * 256,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK (processBlock24Bells)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
