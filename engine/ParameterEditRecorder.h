#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <vector>

/** Records the user's parameter edits into an undo manager, and leaves a
    host's automation out.

    The parameter tree, built without an undo manager, writes each changed
    parameter's value into its state on its own timer and in copyState(),
    both on the message thread. A host's save on another thread reads a
    copy (PublishedState) and writes nothing, so every edit is written where
    the undo manager lives. Each such write is recorded here as an action from
    the value the state held to the new one, as the tree would record it
    with an undo manager of its own, unless the parameter's latest change
    was made on another thread: a host's. JUCE's VST3 wrapper applies a
    playing host's parameter changes on the audio thread (and leaves the edit
    controller's copies of them unapplied meanwhile), so automation never
    enters the history, however long it plays; the editor's edits, preset
    loads and Init are all made on the message thread. A host's change made
    on the message thread (its own controls, with the transport stopped)
    cannot be told from the plug-in's own there, and is recorded.

    Consecutive writes within one undo transaction make a single action,
    whatever parameters they touch: each parameter keeps the value the state
    held before its first write in the transaction and the value of its last.
    An UNDO or REDO gives each parameter its recorded value with
    setValueNotifyingHost, as a normalised value that reads back exactly
    that value (ParameterTreeSync::findExactNormalisedValue), and writes it
    into the state at once, so that no flush finds anything to write; what
    is written while the undo manager undoes or redoes is not recorded.

    The parameter listener may be called on any thread: it stores the
    calling thread's ID and returns, without allocating, locking or waiting.
    The state listener runs on the thread writing the state (never the
    audio thread) and records only on the message thread.

    Construct and destroy on the message thread, after the parameter tree's
    parameters and state exist and before they go; the undo manager must
    outlive this.
*/
class ParameterEditRecorder : public juce::AudioProcessorParameter::Listener,
                              private juce::ValueTree::Listener
{
public:
    ParameterEditRecorder (juce::AudioProcessorValueTreeState& apvts, juce::UndoManager& undoManager);
    ~ParameterEditRecorder() override;

    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}

private:
    class EditAction;

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

    /** The parameter index of a PARAM child of the state, or -1 for any other tree. */
    int indexOf (const juce::ValueTree& child) const;

    /** Remembers the value a PARAM child of the state holds, if it has one. */
    void noteStateValue (const juce::ValueTree& child);

    /** Gives a parameter a recorded value (as a normalised value that reads
        back exactly that, when there is one) and writes it into its child of
        the state. Message thread, while the undo manager undoes or redoes. */
    void giveBack (int parameterIndex, float value);

    juce::AudioProcessorValueTreeState& apvts;
    juce::UndoManager& undoManager;
    std::vector<juce::RangedAudioParameter*> parameters;   // by parameter index; null for any other kind

    // By parameter index: the thread that made the parameter's latest change,
    // and the value the state held after its latest write (NaN before any).
    std::unique_ptr<std::atomic<juce::Thread::ThreadID>[]> changedOnThread;
    std::unique_ptr<std::atomic<float>[]> stateValues;

    JUCE_DECLARE_NON_COPYABLE (ParameterEditRecorder)
};
