#pragma once

#include "engine/ZovezAudioProcessor.h"

#include <cmath>
#include <cstdint>

/** What the processor tests may reach inside the processor. */
struct ZovezAudioProcessorTestAccess
{
    static EqEngine& engine (ZovezAudioProcessor& p) { return p.engine; }
    static void stopBuilder (ZovezAudioProcessor& p) { p.firBuilder.stopThread (4000); }
    static int workSize (ZovezAudioProcessor& p) { return (int) p.analyserPre.size(); }
};

namespace processor_test
{
    /** Sets a parameter to a real value through its object, as the editor or a host would. */
    inline void setParam (ZovezAudioProcessor& p, const juce::String& id, float value)
    {
        auto* param = p.apvts.getParameter (id);
        param->setValueNotifyingHost (param->convertTo0to1 (value));
    }

    /** Fills every channel with a sine, continuing at `phase` samples. */
    inline void fillSine (juce::AudioBuffer<float>& buffer, double frequency, double fs, float amplitude, int64_t& phase)
    {
        constexpr double twoPi = 6.28318530717958647692;

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const float v = amplitude * (float) std::sin (twoPi * frequency * (double) (phase + i) / fs);
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                buffer.setSample (ch, i, v);
        }

        phase += buffer.getNumSamples();
    }
}
