#include "PublishedState.h"

#include "ParameterTreeSync.h"

#include <utility>

namespace
{
    const juce::Identifier paramType { "PARAM" };
    const juce::Identifier valueProperty { "value" };
}

PublishedState::PublishedState (juce::AudioProcessorValueTreeState& s) : apvts (s)
{
    const auto& all = apvts.processor.getParameters();
    parameters.resize (static_cast<size_t> (all.size()));

    for (auto* p : all)
    {
        if (auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p))
        {
            auto& entry = parameters[static_cast<size_t> (parameter->getParameterIndex())];
            entry.value = apvts.getRawParameterValue (parameter->paramID);

            // A child without a value gives its parameter the default: as it
            // was given when the parameter already held it, and as it reads
            // back after the parameter took it.
            const float normalised = parameter->getDefaultValue();
            entry.exactDefault = parameter->convertFrom0to1 (normalised);
            entry.heldDefault = parameter->convertFrom0to1 (parameter->convertTo0to1 (entry.exactDefault));
        }
    }

    attached.resize (parameters.size());

    attachAll();
    publish();
    apvts.state.addListener (this);
}

PublishedState::~PublishedState()
{
    apvts.state.removeListener (this);
}

//==============================================================================
juce::ValueTree PublishedState::copy() const
{
    std::shared_ptr<const Copy> latest;

    {
        const std::lock_guard<std::mutex> hold (publishedLock);
        latest = published;
    }

    auto tree = latest->tree.createCopy();

    // As the parameter tree's flush writes a value: over one that reads as
    // another float, and at the end of the child's properties when it holds
    // none. A child without a value keeps none while its parameter holds the
    // default that the missing value gave it. One case differs: a parameter
    // that left that default and came back to it before the next flush,
    // whose value the flush writes and this does not; both restore alike.
    for (size_t i = 0; i < parameters.size(); ++i)
    {
        const auto& parameter = parameters[i];
        const int index = latest->childIndex[i];

        if (parameter.value == nullptr || index < 0)
            continue;

        auto child = tree.getChild (index);
        const float value = parameter.value->load();

        if (const auto* held = child.getPropertyPointer (valueProperty))
        {
            if (static_cast<float> (*held) != value)
                child.setProperty (valueProperty, value, nullptr);
        }
        else if (value != parameter.heldDefault && value != parameter.exactDefault)
        {
            child.setProperty (valueProperty, value, nullptr);
        }
    }

    return tree;
}

//==============================================================================
void PublishedState::publish()
{
    auto next = std::make_shared<Copy>();
    next->tree = apvts.state.createCopy();
    next->childIndex.resize (parameters.size(), -1);

    for (size_t i = 0; i < parameters.size(); ++i)
        next->childIndex[i] = apvts.state.indexOf (attached[i]);

    std::shared_ptr<const Copy> previous (std::move (next));

    {
        const std::lock_guard<std::mutex> hold (publishedLock);
        std::swap (published, previous);
    }

    // The copy published before goes here, outside the lock, unless a save
    // still holds it.
}

int PublishedState::parameterIndexOf (const juce::ValueTree& child) const
{
    const int index = ParameterTreeSync::parameterIndexOf (apvts, child);
    return index >= 0 && static_cast<size_t> (index) < parameters.size() ? index : -1;
}

bool PublishedState::isCoveredByCopy (const juce::ValueTree& tree, const juce::Identifier& property) const
{
    if (property != valueProperty)
        return false;

    const int index = parameterIndexOf (tree);

    if (index < 0 || attached[static_cast<size_t> (index)] != tree)
        return false;

    // The published copy changes only here, on the thread that writes the state.
    const int child = published->childIndex[static_cast<size_t> (index)];
    return child >= 0 && published->tree.getChild (child).hasProperty (valueProperty);
}

void PublishedState::attachAll()
{
    for (auto& child : attached)
        child = juce::ValueTree();

    for (const auto& child : apvts.state)
        if (const int index = parameterIndexOf (child); index >= 0)
            attached[static_cast<size_t> (index)] = child;
}

void PublishedState::attach (const juce::ValueTree& child)
{
    if (child.hasType (paramType))
        if (const int index = parameterIndexOf (child); index >= 0)
            attached[static_cast<size_t> (index)] = child;
}

//==============================================================================
void PublishedState::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (isCoveredByCopy (tree, property))
        return;

    attach (tree);
    publish();
}

void PublishedState::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    if (parent == apvts.state)
        attach (child);

    publish();
}

void PublishedState::valueTreeRedirected (juce::ValueTree&)
{
    attachAll();
    publish();
}
