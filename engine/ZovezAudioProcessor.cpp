#include "ZovezAudioProcessor.h"

#include "ParameterLayout.h"

#include <cmath>

namespace
{
    // A host may send anything; a non-finite raw value reads as the parameter's default.
    float loadOr (const std::atomic<float>* p, float fallback) noexcept
    {
        if (p == nullptr)
            return fallback;

        const float v = p->load();
        return std::isfinite (v) ? v : fallback;
    }

    int truncateClamped (float v, int lo, int hi) noexcept
    {
        // Clamp in float first so the conversion to int is always defined.
        const float c = v < (float) lo ? (float) lo : (v > (float) hi ? (float) hi : v);
        return (int) c;
    }
}

ZovezAudioProcessor::ZovezAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, &undoManager, "STATE", createParameterLayout())
{
    for (int b = 0; b < BandSnapshot::numBands; ++b)
        for (int k = 0; k < numBandParams; ++k)
            bandParamValues[b][k] = apvts.getRawParameterValue (bandParamID (b, bandParamSuffixes[k]));

    scaleParam = apvts.getRawParameterValue ("scale");
    outputParam = apvts.getRawParameterValue ("output");
    matchParam = apvts.getRawParameterValue ("match");
    bypassParam = apvts.getRawParameterValue ("bypass");
    deltaParam = apvts.getRawParameterValue ("delta");
    monitorParam = apvts.getRawParameterValue ("monitor");
}

ZovezAudioProcessor::~ZovezAudioProcessor() = default;

juce::AudioProcessorParameter* ZovezAudioProcessor::getBypassParameter() const
{
    return apvts.getParameter ("bypass");
}

bool ZovezAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    return in == layouts.getMainOutputChannelSet()
        && (in == juce::AudioChannelSet::mono() || in == juce::AudioChannelSet::stereo());
}

BandSnapshot ZovezAudioProcessor::getBandSnapshot() const noexcept
{
    const BandParams defaults;
    BandSnapshot snapshot;

    for (int b = 0; b < BandSnapshot::numBands; ++b)
    {
        auto* const* v = bandParamValues[b];
        auto& band = snapshot.bands[b];

        band.enabled = loadOr (v[0], 0.0f) > 0.5f;
        band.type = truncateClamped (loadOr (v[1], 0.0f), 0, FilterType::count - 1);
        band.frequency = (double) loadOr (v[2], (float) defaults.frequency);
        band.gainDb = (double) loadOr (v[3], (float) defaults.gainDb);
        band.q = (double) loadOr (v[4], (float) defaults.q);
        band.slopeDbPerOct = cutSlopes[truncateClamped (loadOr (v[5], (float) defaultCutSlopeIndex), 0, numCutSlopes - 1)];
        band.channel = truncateClamped (loadOr (v[6], 0.0f), 0, ChannelMode::count - 1);
    }

    snapshot.scale = (double) loadOr (scaleParam, 100.0f) * 0.01;
    return snapshot;
}

ProcessingSnapshot ZovezAudioProcessor::getProcessingSnapshot() const noexcept
{
    ProcessingSnapshot s;
    s.bands = getBandSnapshot();
    s.listenedBand = listenedBand.load();
    s.levelMatch = loadOr (matchParam, 1.0f) > 0.5f;
    s.outputDb = (double) loadOr (outputParam, 0.0f);
    s.bypass = loadOr (bypassParam, 0.0f) > 0.5f;
    s.delta = loadOr (deltaParam, 0.0f) > 0.5f;
    s.monitor = truncateClamped (loadOr (monitorParam, 0.0f), 0, ChannelMode::count - 1);
    s.mode = juce::jlimit (0, EqMode::count - 1, mode.load());
    return s;
}

void ZovezAudioProcessor::setMode (int newMode)
{
    const int m = juce::jlimit (0, EqMode::count - 1, newMode);
    mode.store (m);
    apvts.state.setProperty ("mode", m, nullptr);
    wakeFirBuilder();
}

void ZovezAudioProcessor::wakeFirBuilder()
{
}

void ZovezAudioProcessor::prepareToPlay (double, int)
{
    prepared = true;
}

void ZovezAudioProcessor::processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    // Audio passes through unchanged until the engine is wired in.
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new ZovezAudioProcessor();
}
