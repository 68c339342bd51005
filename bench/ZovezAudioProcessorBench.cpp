#include <benchmark/benchmark.h>

#include "BenchRatios.h"
#include "engine/BandFilterBank.h"
#include "engine/ParameterLayout.h"
#include "engine/ZovezAudioProcessor.h"

#include <cmath>

// processBlock at 48 kHz stereo in 256-sample blocks with 24 active bells in
// ZERO LATENCY; the second variant moves every band's frequency every block.
// BandFilterBank_ProcessorBells runs the bank alone on the same bands, so that
// the cost of everything around the bank reads as a ratio in one run.
namespace
{
    constexpr int blockSize = 256;

    void setParameter (ZovezAudioProcessor& p, const juce::String& id, float value)
    {
        auto* param = p.apvts.getParameter (id);
        param->setValueNotifyingHost (param->convertTo0to1 (value));
    }

    void setTwentyFourBells (ZovezAudioProcessor& p, bool levelMatch)
    {
        for (int b = 0; b < 24; ++b)
        {
            setParameter (p, bandParamID (b, "on"), 1.0f);
            setParameter (p, bandParamID (b, "freq"), 40.0f * std::pow (1.3f, (float) b));
            setParameter (p, bandParamID (b, "gain"), (b % 2 == 0) ? 4.0f : -4.0f);
            setParameter (p, bandParamID (b, "q"), 1.5f);
        }

        setParameter (p, "match", levelMatch ? 1.0f : 0.0f);
    }

    // Every band's frequency takes a new value every block.
    void moveFrequencies (ZovezAudioProcessor& p, int block)
    {
        for (int b = 0; b < 24; ++b)
            setParameter (p, bandParamID (b, "freq"), 40.0f * std::pow (1.3f, (float) b) * (1.0f + 0.2f * (float) ((block + b) % 7)));
    }

    void setFrameCounter (benchmark::State& state)
    {
        state.counters["ns_per_frame"] = benchmark::Counter ((double) state.iterations() * blockSize,
                                                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
}

// Argument 0: 0 static, 1 every frequency moving. Argument 1 (when given): 0
// with LEVEL MATCH off, so that only the bank and the conversions run.
static void processBlock24Bells (benchmark::State& state)
{
    const bool automate = state.range (0) != 0;
    const bool levelMatch = state.range (1) != 0;
    juce::ScopedJuceInitialiser_GUI juce;
    ZovezAudioProcessor p;
    setTwentyFourBells (p, levelMatch);
    p.prepareToPlay (48000.0, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    juce::Random random (1);
    int block = 0;

    for (auto _ : state)
    {
        state.PauseTiming();
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (ch, i, random.nextFloat() * 0.2f - 0.1f);

        if (automate)
            moveFrequencies (p, block);
        ++block;
        state.ResumeTiming();

        p.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    setFrameCounter (state);
}

// The bank alone on the processor's band snapshot, fed the same kind of
// signal; the snapshot is taken outside the timing.
static void BandFilterBank_ProcessorBells (benchmark::State& state)
{
    const bool automate = state.range (0) != 0;
    juce::ScopedJuceInitialiser_GUI juce;
    ZovezAudioProcessor p;
    setTwentyFourBells (p, false);

    BandFilterBank bank;
    bank.prepare (48000.0);
    double left[blockSize], right[blockSize];
    juce::Random random (1);
    int block = 0;

    for (auto _ : state)
    {
        state.PauseTiming();
        for (int i = 0; i < blockSize; ++i)
        {
            left[i] = (double) (random.nextFloat() * 0.2f - 0.1f);
            right[i] = (double) (random.nextFloat() * 0.2f - 0.1f);
        }

        if (automate)
            moveFrequencies (p, block);
        ++block;
        const auto snapshot = p.getBandSnapshot();
        state.ResumeTiming();

        bank.setBands (snapshot);
        bank.run (left, right, blockSize);
        benchmark::DoNotOptimize (left);
        benchmark::DoNotOptimize (right);
    }

    setFrameCounter (state);
}

BENCHMARK (processBlock24Bells)->Args ({ 0, 1 })->Args ({ 1, 1 })->Args ({ 0, 0 })->Args ({ 1, 0 })->Unit (benchmark::kMicrosecond);
BENCHMARK (BandFilterBank_ProcessorBells)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);

// processBlock over the bank alone, static and moving, LEVEL MATCH on (the default) and off.
static BenchRatios::Pair processorOverBank { "processBlock24Bells/0/1", "BandFilterBank_ProcessorBells/0", "ns_per_frame" };
static BenchRatios::Pair processorOverBankNoMatch { "processBlock24Bells/0/0", "BandFilterBank_ProcessorBells/0", "ns_per_frame" };
static BenchRatios::Pair movingProcessorOverBank { "processBlock24Bells/1/1", "BandFilterBank_ProcessorBells/1", "ns_per_frame" };

// Moving over static processBlock.
static BenchRatios::Pair movingOverStatic { "processBlock24Bells/1/1", "processBlock24Bells/0/1", "ns_per_frame" };
static BenchRatios::Pair movingOverStaticNoMatch { "processBlock24Bells/1/0", "processBlock24Bells/0/0", "ns_per_frame" };
