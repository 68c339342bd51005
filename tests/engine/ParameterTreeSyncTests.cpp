#include <gtest/gtest.h>

#include "engine/ParameterLayout.h"
#include "engine/ParameterTreeSync.h"

#include <cmath>

// The log ranges of "freq" and "q": every real value such a parameter can hold
// is reached again from the value alone, which is what lets the state tree's
// values come back exactly after UNDO, REDO or a restored state (the plain
// conversion misses about one value in thirteen of "freq" and one in a
// hundred of "q").
TEST (ParameterTreeSync, EveryValueALogParameterHoldsHasANormalisedValueThatReadsBackExactly)
{
    struct Case { const char* name; float low, high, defaultValue; };
    const Case cases[] = { { "freq", 10.0f, 22000.0f, 1000.0f }, { "q", 0.1f, 40.0f, 1.0f } };
    constexpr int numValues = 100000;

    for (const auto& c : cases)
    {
        juce::AudioParameterFloat floatParameter ({ c.name, 1 }, c.name, makeLogRange (c.low, c.high), c.defaultValue);
        juce::RangedAudioParameter& parameter = floatParameter; // setValue is public only here
        juce::Random random (3);
        int missed = 0;

        for (int i = 0; i < numValues; ++i)
        {
            // Even spread, and values crowded near the low end, where a float step of the normalised value is smallest.
            const float x = (i % 2 == 0) ? random.nextFloat() : std::pow (random.nextFloat(), 8.0f);
            parameter.setValue (x);
            const float held = ParameterTreeSync::getHeldValue (parameter);
            const auto exact = ParameterTreeSync::findExactNormalisedValue (parameter, held);

            if (! exact.has_value())
            {
                ++missed;
                continue;
            }

            parameter.setValue (*exact);
            missed += ParameterTreeSync::getHeldValue (parameter) != held ? 1 : 0;
        }

        EXPECT_EQ (missed, 0) << c.name << ": " << missed << " of " << numValues << " values";
    }
}
