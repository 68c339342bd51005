#include "ParameterEditRecorder.h"

#include "ParameterTreeSync.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace
{
    const juce::Identifier paramType { "PARAM" };
    const juce::Identifier idProperty { "id" };
    const juce::Identifier valueProperty { "value" };
}

//==============================================================================
/** The values one or more parameters' children of the state took: each one's
    value before and after. Consecutive actions of one recorder coalesce. */
class ParameterEditRecorder::EditAction final : public juce::UndoableAction
{
public:
    struct Edit
    {
        int parameterIndex;
        float before, after;
    };

    /** An action whose values the state already holds: the undo manager's
        first perform() finds it done. */
    EditAction (ParameterEditRecorder& r, std::vector<Edit> e, bool isDone)
        : recorder (r), edits (std::move (e)), done (isDone)
    {
    }

    bool perform() override
    {
        // Done already when recorded: the parameter may have moved on since
        // (a host's change on another thread), and keeps its value.
        if (std::exchange (done, false))
            return true;

        for (const auto& e : edits)
            recorder.giveBack (e.parameterIndex, e.after);

        return true;
    }

    bool undo() override
    {
        for (auto e = edits.rbegin(); e != edits.rend(); ++e)
            recorder.giveBack (e->parameterIndex, e->before);

        return true;
    }

    int getSizeInUnits() override
    {
        return static_cast<int> (sizeof (*this) + edits.size() * sizeof (Edit));
    }

    juce::UndoableAction* createCoalescedAction (juce::UndoableAction* next) override
    {
        auto* later = dynamic_cast<EditAction*> (next);

        if (later == nullptr || &later->recorder != &recorder)
            return nullptr;

        auto merged = edits;

        for (const auto& e : later->edits)
        {
            const auto same = std::find_if (merged.begin(), merged.end(),
                                            [&e] (const Edit& m) { return m.parameterIndex == e.parameterIndex; });

            if (same != merged.end())
                same->after = e.after;
            else
                merged.push_back (e);
        }

        return new EditAction (recorder, std::move (merged), false);
    }

private:
    ParameterEditRecorder& recorder;
    std::vector<Edit> edits;
    bool done;
};

//==============================================================================
ParameterEditRecorder::ParameterEditRecorder (juce::AudioProcessorValueTreeState& s, juce::UndoManager& um)
    : apvts (s), undoManager (um)
{
    const auto& all = apvts.processor.getParameters();
    const auto count = static_cast<size_t> (all.size());

    parameters.resize (count, nullptr);
    changedOnThread = std::make_unique<std::atomic<juce::Thread::ThreadID>[]> (count);
    stateValues = std::make_unique<std::atomic<float>[]> (count);

    for (size_t i = 0; i < count; ++i)
    {
        parameters[i] = dynamic_cast<juce::RangedAudioParameter*> (all[static_cast<int> (i)]);
        changedOnThread[i].store (nullptr);
        stateValues[i].store (std::numeric_limits<float>::quiet_NaN());
    }

    for (const auto& child : apvts.state)
        noteStateValue (child);

    // Added after the parameter tree's own listeners, which JUCE calls after
    // this one: the thread of a change is stored before the tree can read
    // the new value and write it.
    for (auto* p : parameters)
        if (p != nullptr)
            p->addListener (this);

    apvts.state.addListener (this);
}

ParameterEditRecorder::~ParameterEditRecorder()
{
    apvts.state.removeListener (this);

    for (auto* p : parameters)
        if (p != nullptr)
            p->removeListener (this);
}

//==============================================================================
void ParameterEditRecorder::parameterValueChanged (int parameterIndex, float)
{
    if (parameterIndex >= 0 && static_cast<size_t> (parameterIndex) < parameters.size())
        changedOnThread[static_cast<size_t> (parameterIndex)].store (juce::Thread::getCurrentThreadId());
}

void ParameterEditRecorder::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (property != valueProperty)
        return;

    const int index = indexOf (tree);
    const auto* value = tree.getPropertyPointer (valueProperty);

    if (index < 0 || value == nullptr)
        return;

    const auto i = static_cast<size_t> (index);
    const auto after = static_cast<float> (*value);
    const float before = stateValues[i].exchange (after);

    // The undo manager belongs to the message thread. What an UNDO or REDO
    // gives back is no new edit.
    if (! juce::MessageManager::existsAndIsCurrentThread() || undoManager.isPerformingUndoRedo())
        return;

    // A value the parameter took on another thread is a host's.
    if (changedOnThread[i].load() != juce::Thread::getCurrentThreadId())
        return;

    if (before == after || ! std::isfinite (before) || ! std::isfinite (after))
        return;

    undoManager.perform (new EditAction (*this, { { index, before, after } }, true));
}

void ParameterEditRecorder::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    if (parent == apvts.state)
        noteStateValue (child);
}

void ParameterEditRecorder::valueTreeRedirected (juce::ValueTree&)
{
    for (const auto& child : apvts.state)
        noteStateValue (child);
}

int ParameterEditRecorder::indexOf (const juce::ValueTree& child) const
{
    const int index = child.hasType (paramType) ? ParameterTreeSync::parameterIndexOf (apvts, child) : -1;
    return index >= 0 && static_cast<size_t> (index) < parameters.size() ? index : -1;
}

void ParameterEditRecorder::noteStateValue (const juce::ValueTree& child)
{
    const int index = indexOf (child);

    if (index >= 0)
        if (const auto* value = child.getPropertyPointer (valueProperty))
            stateValues[static_cast<size_t> (index)].store (static_cast<float> (*value));
}

void ParameterEditRecorder::giveBack (int parameterIndex, float value)
{
    auto& parameter = *parameters[static_cast<size_t> (parameterIndex)];

    if (ParameterTreeSync::getHeldValue (parameter) != value)
    {
        const auto exact = ParameterTreeSync::findExactNormalisedValue (parameter, value);
        parameter.setValueNotifyingHost (exact.value_or (parameter.convertTo0to1 (value)));
    }

    // The state takes the value now, as the parameter holds it: the tree's
    // next flush then finds nothing to write, and so no new edit.
    auto child = apvts.state.getChildWithProperty (idProperty, parameter.paramID);

    if (child.isValid())
        child.setProperty (valueProperty, ParameterTreeSync::getHeldValue (parameter), nullptr);
}
