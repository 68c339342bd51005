// The built Zovez.vst3 under the conditions real hosts create, driven through
// JUCE's VST3 hosting: block sizes that change every call (0 included),
// several sample rates, mono and stereo, parameter changes in every block,
// mode switches through the state and a new prepare in between.

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "HostedZovez.h"

#include <cmath>
#include <random>

namespace
{
    constexpr int maxBlockSize = 4096;
    constexpr int blockSizes[] = { 1, 7, 64, 333, 4096, 0 };

    void setParameter (juce::AudioPluginInstance& plugin, const juce::String& name, float normalised)
    {
        auto* p = findParameter (plugin, name);
        ASSERT_NE (p, nullptr) << name;
        p->setValueNotifyingHost (normalised);
    }

    /** JUCE's hosting wraps the plug-in's own state (the VST3 component
        state) as base64 text in the child "IComponent" of its own XML. */
    std::unique_ptr<juce::XmlElement> hostState (juce::AudioPluginInstance& plugin)
    {
        juce::MemoryBlock state;
        plugin.getStateInformation (state);
        return juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    }

    std::unique_ptr<juce::XmlElement> pluginState (const juce::XmlElement& host)
    {
        juce::MemoryBlock component;
        if (auto* c = host.getChildByName ("IComponent"); c == nullptr || ! component.fromBase64Encoding (c->getAllSubText()))
            return nullptr;

        return juce::AudioProcessor::getXmlFromBinary (component.getData(), (int) component.getSize());
    }

    /** Writes "mode" into the plug-in's state and hands the state back, as a
        host restoring a project does. */
    void setModeThroughState (juce::AudioPluginInstance& plugin, int mode)
    {
        auto host = hostState (plugin);
        ASSERT_NE (host, nullptr);
        auto state = pluginState (*host);
        ASSERT_NE (state, nullptr) << "the plug-in's state is not the expected binary XML";
        ASSERT_TRUE (state->hasTagName ("STATE"));
        state->setAttribute ("mode", mode);

        juce::MemoryBlock component;
        juce::AudioProcessor::copyXmlToBinary (*state, component);
        auto* c = host->getChildByName ("IComponent");
        c->deleteAllTextElements();
        c->addTextElement (component.toBase64Encoding());

        juce::MemoryBlock newState;
        juce::AudioProcessor::copyXmlToBinary (*host, newState);
        plugin.setStateInformation (newState.getData(), (int) newState.getSize());
    }

    int stateMode (juce::AudioPluginInstance& plugin)
    {
        auto host = hostState (plugin);
        auto state = host != nullptr ? pluginState (*host) : nullptr;
        return state != nullptr ? state->getIntAttribute ("mode", -1) : -1;
    }

    bool prepare (juce::AudioPluginInstance& plugin, double sampleRate, int channels)
    {
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);

        plugin.releaseResources();
        if (! plugin.setBusesLayout (layout))
            return false;

        plugin.setRateAndBufferSizeDetails (sampleRate, maxBlockSize);
        plugin.prepareToPlay (sampleRate, maxBlockSize);
        return plugin.getTotalNumInputChannels() == channels && plugin.getTotalNumOutputChannels() == channels;
    }

    /** Latency of a linear mode: one partition (L/16, at least 256) plus half
        the FIR length L, which is 2^14 (LINEAR) or 2^16 (LINEAR HQ) taps at
        base rates, twice that from 88.2 kHz and four times from 176.4 kHz. */
    int expectedLatency (int mode, double sampleRate)
    {
        if (mode == 0)
            return 0;

        const int factor = sampleRate >= 176400.0 ? 4 : (sampleRate >= 88200.0 ? 2 : 1);
        const int length = factor * (mode == 2 ? 65536 : 16384);
        return std::max (length / 16, 256) + length / 2;
    }

    /** A host's audio source: a sine plus a little noise, block by block. */
    struct Source
    {
        double sampleRate;
        double frequency;
        float amplitude;
        float noise = 0.0f;
        double phase = 0.0;
        std::minstd_rand random { 1234 };

        void fill (juce::AudioBuffer<float>& buffer, int numSamples)
        {
            std::uniform_real_distribution<float> n (-1.0f, 1.0f);
            for (int i = 0; i < numSamples; ++i)
            {
                const float v = amplitude * (float) std::sin (phase) + noise * n (random);
                phase += 2.0 * juce::MathConstants<double>::pi * frequency / sampleRate;
                if (phase > 2.0 * juce::MathConstants<double>::pi)
                    phase -= 2.0 * juce::MathConstants<double>::pi;

                for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                    buffer.setSample (ch, i, v);
            }
        }
    };

    /** Runs one block of numSamples through the plug-in; false when any output
        sample is not finite. */
    bool processBlock (juce::AudioPluginInstance& plugin, Source& source, int channels, int numSamples,
                       double* sumOfSquares = nullptr)
    {
        juce::AudioBuffer<float> buffer (channels, numSamples);
        juce::MidiBuffer midi;
        source.fill (buffer, numSamples);
        plugin.processBlock (buffer, midi);

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < numSamples; ++i)
            {
                const float v = buffer.getSample (ch, i);
                if (! std::isfinite (v))
                    return false;
                if (sumOfSquares != nullptr && ch == 0)
                    *sumOfSquares += (double) v * v;
            }

        return true;
    }

    struct Condition
    {
        int channels;
        double firstRate, secondRate;
    };

    void PrintTo (const Condition& c, std::ostream* os)
    {
        *os << c.channels << " ch, " << c.firstRate << " Hz then " << c.secondRate << " Hz";
    }

    std::string conditionName (const testing::TestParamInfo<Condition>& info)
    {
        return (info.param.channels == 1 ? std::string ("Mono") : std::string ("Stereo"))
             + std::to_string ((int) info.param.firstRate) + "Then" + std::to_string ((int) info.param.secondRate);
    }

    class HostConditions : public testing::TestWithParam<Condition> {};
}

// Every parameter gets a random value in every block (a host replaying dense
// automation); every eighth block the mode changes through the state; half-way
// the host prepares again at another rate. Extreme values are part of it:
// bands at 22 kHz above the Nyquist frequency of 44.1 kHz, Q 40, +-30 dB, the
// steepest cuts.
TEST_P (HostConditions, OutputStaysFiniteWithChangingBlocksParametersModesAndRates)
{
    const auto condition = GetParam();
    auto plugin = loadZovez (condition.firstRate, maxBlockSize);
    ASSERT_NE (plugin, nullptr);

    auto& params = plugin->getParameters();
    ASSERT_EQ (params.size(), 174);

    std::minstd_rand random (42);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);

    int block = 0;
    for (const double rate : { condition.firstRate, condition.secondRate })
    {
        ASSERT_TRUE (prepare (*plugin, rate, condition.channels)) << "layout refused at " << rate << " Hz";
        Source source { rate, 997.0, 0.25f, 0.05f };

        for (int i = 0; i < 48; ++i, ++block)
        {
            // A handful of bands and switches change in every block.
            for (int k = 0; k < 6; ++k)
                params[(int) (unit (random) * 167.99f)]->setValueNotifyingHost (unit (random));

            params[169]->setValueNotifyingHost (unit (random) * 0.6f);      // Output, -24..+4.8 dB
            params[171]->setValueNotifyingHost (unit (random) < 0.1f ? 1.0f : 0.0f); // Bypass, now and then
            params[172]->setValueNotifyingHost (unit (random) < 0.1f ? 1.0f : 0.0f); // Delta, now and then

            if (block % 8 == 0)
            {
                setModeThroughState (*plugin, (block / 8) % 3);
                ASSERT_EQ (stateMode (*plugin), (block / 8) % 3);
            }

            const int numSamples = blockSizes[block % std::size (blockSizes)];
            ASSERT_TRUE (processBlock (*plugin, source, condition.channels, numSamples))
                << "non-finite output in block " << block << " (" << numSamples << " samples at " << rate << " Hz)";
        }
    }

    plugin->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (Host, HostConditions,
                          testing::Values (Condition { 1, 44100.0, 96000.0 }, Condition { 2, 44100.0, 96000.0 },
                                           Condition { 1, 48000.0, 192000.0 }, Condition { 2, 48000.0, 192000.0 },
                                           Condition { 1, 96000.0, 44100.0 }, Condition { 2, 192000.0, 48000.0 }),
                          conditionName);

// A +6 dB bell at 1 kHz measured with a 1 kHz sine in each mode (set through
// the state) after the blocks of changing size, with the mode's latency reported.
TEST (HostConditionsGain, BellGainAndLatencyHoldInEveryModeWithChangingBlockSizes)
{
    for (const int channels : { 2, 1 })
    {
        const double rate = 48000.0;
        auto plugin = loadZovez (rate, maxBlockSize);
        ASSERT_NE (plugin, nullptr);
        ASSERT_TRUE (prepare (*plugin, rate, channels));

        setParameter (*plugin, "Level Match", 0.0f);
        setParameter (*plugin, "Band 1 Type", 0.0f);                                 // Bell
        setParameter (*plugin, "Band 1 Freq", (float) (std::log (100.0) / std::log (2200.0))); // 1 kHz
        setParameter (*plugin, "Band 1 Q", (float) (std::log (10.0) / std::log (400.0)));     // 1.0
        setParameter (*plugin, "Band 1 Gain", 0.6f);                                 // +6 dB
        setParameter (*plugin, "Band 1 On", 1.0f);
        ASSERT_EQ (findParameter (*plugin, "Band 1 Gain")->getCurrentValueAsText(), "+6.0 dB");
        const auto freqText = findParameter (*plugin, "Band 1 Freq")->getCurrentValueAsText();
        ASSERT_TRUE (freqText == "1000 Hz" || freqText == "1.00 kHz") << freqText;

        for (const int mode : { 0, 1, 2 })
        {
            SCOPED_TRACE ("channels " + std::to_string (channels) + ", mode " + std::to_string (mode));
            setModeThroughState (*plugin, mode);
            ASSERT_EQ (stateMode (*plugin), mode);

            Source source { rate, 1000.0, 0.1f };
            const double inputRmsDb = 20.0 * std::log10 (0.1 / std::sqrt (2.0));
            const int latency = expectedLatency (mode, rate);

            // Feed the latency plus 0.3 s, then measure 0.2 s (200 periods) at a
            // time until the gain is right: the linear modes' kernel is
            // designed on a background thread and crossfaded in.
            constexpr int window = 9600;
            double gainDb = -999.0;
            bool matched = false;
            int fed = 0, block = 0;
            const auto deadline = juce::Time::getMillisecondCounter() + 15000;

            while (! matched && juce::Time::getMillisecondCounter() < deadline)
            {
                if (fed < latency + 14400)
                {
                    const int n = blockSizes[block++ % std::size (blockSizes)];
                    ASSERT_TRUE (processBlock (*plugin, source, channels, n));
                    fed += n;
                }
                else
                {
                    double sum = 0.0;
                    for (int measured = 0; measured < window;)
                    {
                        const int n = std::min (blockSizes[block++ % std::size (blockSizes)], window - measured);
                        ASSERT_TRUE (processBlock (*plugin, source, channels, n, &sum));
                        measured += n;
                    }

                    gainDb = 10.0 * std::log10 (sum / window + 1e-30) - inputRmsDb;
                    matched = std::abs (gainDb - 6.0) < 0.3;
                }

                juce::MessageManager::getInstance()->runDispatchLoopUntil (1); // latency changes arrive here
            }

            EXPECT_TRUE (matched) << "gain " << gainDb << " dB";

            EXPECT_EQ (plugin->getLatencySamples(), latency);
        }

        plugin->releaseResources();
    }
}
