#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

/** Keeps every parameter holding exactly the real value that its PARAM child
    in the parameter tree's state holds when the tree takes in a state.

    The parameter tree stores real values, a parameter a normalised one, and
    with the single-precision log ranges of "freq" and "q" the trip from real
    to normalised and back does not always end on the same float. When an A/B
    switch or a restored state replaces the tree, JUCE's tree hands each
    parameter the value's nearest normalised value, which may read back a
    float step or two away: the state would not come back as it was saved.

    So whenever the tree is replaced (or gains a PARAM child), this gives the
    parameter a normalised value that reads back as exactly the tree's value:
    one always lies within a few float steps of the nearest for any value the
    tree took from a parameter. The tree and the parameter then agree and
    nothing is written back. A value that no normalised value reads back as
    (only text edited by hand comes near one) leaves the parameter at the
    nearest value it can hold, and the tree is told that value at once. The
    mapping itself and the tree's own handling stay as they are. The outcome
    is the same whichever of this and the tree's own listener hears of the
    replacement first (with JUCE 7 it is this one, so the parameter changes
    once, not twice). UNDO and REDO give parameters their values the same way
    (ParameterEditRecorder).

    The tree's writes of single values, its flushes of the parameters' own
    values, are left alone: a parameter that a host changes on the audio
    thread between the flush's read and its write keeps the host's newer
    value.

    Runs on the thread that changes the tree: the message thread, or the
    host's thread for a restored state; never the audio thread.
*/
class ParameterTreeSync : private juce::ValueTree::Listener
{
public:
    /** Listens to the state of `apvts` from now on; `apvts` must outlive this. */
    explicit ParameterTreeSync (juce::AudioProcessorValueTreeState& apvts);
    ~ParameterTreeSync() override;

    /** A normalised value after which the parameter reads back exactly
        realValue, the nearest to the parameter's own conversion of it; none
        when there is no such value close to it. A parameter keeps
        convertFrom0to1 of the value it is given and reports convertTo0to1 of
        what it keeps (so does each of JUCE's parameter classes), and it is
        read back through convertFrom0to1 once more. Pure; any thread. */
    static std::optional<float> findExactNormalisedValue (const juce::RangedAudioParameter& parameter, float realValue);

    /** The real value the parameter holds, as the parameter tree and every
        reader of the parameter see it. Any thread. */
    static float getHeldValue (const juce::RangedAudioParameter& parameter);

    /** The index of the parameter a child of the tree's state names by its
        "id" (a child of any type), or -1 for a tree that is no child of the
        state or names none. Thread of the state's writer. */
    static int parameterIndexOf (const juce::AudioProcessorValueTreeState& apvts, const juce::ValueTree& child);

private:
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

    void matchParameterToChild (juce::ValueTree child);

    juce::AudioProcessorValueTreeState& apvts;

    JUCE_DECLARE_NON_COPYABLE (ParameterTreeSync)
};
