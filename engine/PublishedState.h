#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

/** The parameter tree's state as a save on any thread may read it.

    The live state tree belongs to the message thread: the editor, presets,
    A/B, UNDO and REDO and the parameter tree's own flushes write into it,
    and its listeners (the undo recorder among them) run wherever it is
    written. A host may save from a thread of its own (JUCE's VST3 wrapper
    lets getState through from any thread). A save there must not read the
    tree while the message thread writes it, nor write into it: a flush of
    the parameters would run the tree's listeners on the host's thread and
    take a user's edit out of the undo recorder's reach.

    So whenever anything but a parameter's value changes in the live state (a
    root property, a child added, removed or moved, the state replaced), the
    thread that changed it publishes a deep copy of the whole tree. A
    published copy is never changed again; the next one takes its place. A
    save copies the latest one and lays over it every parameter's current
    value, read from the parameter tree's atomics, into the child the tree's
    flush would write it into, when the flush would write it. The result is
    the tree that a flush and copyState() give, to the byte once written
    (see copy() for the one exception, which restores alike), and nothing
    is written into the live state.

    The listener runs on the thread that writes the state, the message
    thread; copy() on any thread but the audio thread.
*/
class PublishedState : private juce::ValueTree::Listener
{
public:
    /** Publishes the state of `apvts` now and after each change that is not
        a parameter's value; `apvts` must outlive this. */
    explicit PublishedState (juce::AudioProcessorValueTreeState& apvts);
    ~PublishedState() override;

    /** A tree of the caller's own: the latest published state with every
        parameter's current value. Reads nothing the message thread writes.
        Any thread but the audio thread. */
    juce::ValueTree copy() const;

private:
    /** A deep copy of the live state, never changed once published, and
        where in it each parameter's value goes. */
    struct Copy
    {
        juce::ValueTree tree;
        std::vector<int> childIndex;   // by parameter index: the child the parameter tree writes into, or -1
    };

    struct Parameter
    {
        const std::atomic<float>* value = nullptr;   // the parameter tree's own, what its flush writes
        float heldDefault = 0.0f, exactDefault = 0.0f;   // the default as the parameter holds it, and as given
    };

    void publish();

    /** The parameter index of a child of the state that names a parameter, or -1. */
    int parameterIndexOf (const juce::ValueTree& child) const;

    /** True when laying the parameter's current value over the published copy
        gives what the live state now holds: a write of the value into the
        child the parameter tree keeps it in, which already held a value. */
    bool isCoveredByCopy (const juce::ValueTree& tree, const juce::Identifier& property) const;

    /** Follows the parameter tree as it picks the child it writes a
        parameter's value into: after a new state, the last child of the root
        with the parameter's "id" (of any type); then any "PARAM" child of
        the root added, or with a property changed. */
    void attachAll();
    void attach (const juce::ValueTree& child);

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override    { publish(); }
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override            { publish(); }
    void valueTreeRedirected (juce::ValueTree&) override;

    juce::AudioProcessorValueTreeState& apvts;
    std::vector<Parameter> parameters;   // by parameter index; no value for any other kind

    // Message thread: by parameter index, the child the parameter tree writes into.
    std::vector<juce::ValueTree> attached;

    // Guards only the pointer: what it points at is never changed once
    // published. Held for the pointer's copy on other threads and for its
    // swap, never by the audio thread; the writing thread reads it freely.
    mutable std::mutex publishedLock;
    std::shared_ptr<const Copy> published;

    JUCE_DECLARE_NON_COPYABLE (PublishedState)
};
