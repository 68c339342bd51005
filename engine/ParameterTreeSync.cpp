#include "ParameterTreeSync.h"

#include <cmath>

namespace
{
    const juce::Identifier paramType { "PARAM" };
    const juce::Identifier idProperty { "id" };
    const juce::Identifier valueProperty { "value" };

    // Over the whole "freq" and "q" ranges the value that reads back exactly
    // lies at most three float steps from the parameter's own conversion
    // (measured with glibc); the margin covers other maths libraries.
    constexpr int maxSearchSteps = 8;

    /** The real value a parameter reads back as after being given `normalised`. */
    float readBackAfter (const juce::RangedAudioParameter& parameter, float normalised)
    {
        return parameter.convertFrom0to1 (parameter.convertTo0to1 (parameter.convertFrom0to1 (normalised)));
    }
}

ParameterTreeSync::ParameterTreeSync (juce::AudioProcessorValueTreeState& s) : apvts (s)
{
    apvts.state.addListener (this);
}

ParameterTreeSync::~ParameterTreeSync()
{
    apvts.state.removeListener (this);
}

std::optional<float> ParameterTreeSync::findExactNormalisedValue (const juce::RangedAudioParameter& parameter,
                                                                  float realValue)
{
    const float nearest = parameter.convertTo0to1 (realValue);

    if (readBackAfter (parameter, nearest) == realValue)
        return nearest;

    float above = nearest, below = nearest;

    for (int step = 1; step <= maxSearchSteps; ++step)
    {
        above = std::nextafter (above, 2.0f);
        below = std::nextafter (below, -1.0f);

        if (above <= 1.0f && readBackAfter (parameter, above) == realValue)
            return above;

        if (below >= 0.0f && readBackAfter (parameter, below) == realValue)
            return below;
    }

    return std::nullopt;
}

float ParameterTreeSync::getHeldValue (const juce::RangedAudioParameter& parameter)
{
    return parameter.convertFrom0to1 (parameter.getValue());
}

int ParameterTreeSync::parameterIndexOf (const juce::AudioProcessorValueTreeState& apvts, const juce::ValueTree& child)
{
    if (child.getParent() != apvts.state)
        return -1;

    const auto* parameter = apvts.getParameter (child[idProperty].toString());
    return parameter != nullptr ? parameter->getParameterIndex() : -1;
}

void ParameterTreeSync::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree& child)
{
    matchParameterToChild (child);
}

void ParameterTreeSync::valueTreeRedirected (juce::ValueTree&)
{
    for (const auto& child : apvts.state)
        matchParameterToChild (child);
}

void ParameterTreeSync::matchParameterToChild (juce::ValueTree child)
{
    if (! child.hasType (paramType) || child.getParent() != apvts.state)
        return;

    // Without a value the parameter tree gives the parameter its default.
    const auto* value = child.getPropertyPointer (valueProperty);
    auto* parameter = apvts.getParameter (child[idProperty].toString());

    if (value == nullptr || parameter == nullptr)
        return;

    // Read as the parameter tree reads it (text after a restored state).
    const auto target = static_cast<float> (*value);

    if (! std::isfinite (target) || getHeldValue (*parameter) == target)
        return;

    const auto exact = findExactNormalisedValue (*parameter, target);
    const float normalised = exact.has_value() ? *exact : parameter->convertTo0to1 (target);

    if (getHeldValue (*parameter) != readBackAfter (*parameter, normalised))
        parameter->setValueNotifyingHost (normalised);

    // Only for a value the parameter cannot hold: the tree takes the value
    // held at once, so no flush ever writes it back as a step.
    const float held = getHeldValue (*parameter);

    if (held != target)
        child.setProperty (valueProperty, held, nullptr);
}
