#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <functional>
#include <vector>

/** The change gestures open on a processor's parameters, and the one way the
    editor opens, ends and writes inside them, so that a host sees each
    parameter's gestures one at a time: a begin, changes, an end; never a
    begin while one is open, never an end with none open.

    - A drag opens its gestures with begin() and ends them with end(): a
      begin on a parameter whose gesture is already open (a drag of another
      control, a gesture the framework began) joins that gesture instead of
      opening another, and the end of a joined gesture leaves it open.
    - A one-shot change (a click, a menu answer, a wheel step, a key) goes
      through write(): its own gesture, or, while one is open on the
      parameter, a change inside it.
    - A drag that holds gestures across a press also registers a Hold, which
      says how to end the drag early. An action that removes a band ends
      every drag holding one of the band's parameters first (endHoldsOn), so
      the drag writes no more into a band that is gone.

    Whether a gesture is open is learnt from the parameters' own gesture
    callbacks, so it covers gestures the framework begins as well as ours.
    Message thread only; the audio thread's value changes reach the listener
    and return at once.

    One thing in the editor opens gestures without it: the framework's
    button attachments of the BYPASS, DELTA and LEVEL MATCH switches
    (juce::ButtonParameterAttachment), each click of which begins, writes and
    ends a gesture of its own on its switch, a parameter no drag holds. The
    band controls, the knobs' attachments (KnobAttachment), the value boxes,
    the monitor buttons and the menus all go through here.
*/
class ChangeGestures : private juce::AudioProcessorParameter::Listener
{
public:
    /** Listens to every parameter of the processor, whose parameters must
        outlive this. */
    explicit ChangeGestures (juce::AudioProcessor&);
    ~ChangeGestures() override;

    /** True while a gesture is open on the parameter, whoever began it. */
    bool isOpen (const juce::AudioProcessorParameter&) const;

    /** Opens a gesture on the parameter, or joins the one open. Every begin
        takes exactly one end. */
    void begin (juce::AudioProcessorParameter&);

    /** Ends what the matching begin() opened: the gesture, once the last
        begin that joined it has ended too; nothing for a gesture it only
        joined, or one already ended by whoever began it. */
    void end (juce::AudioProcessorParameter&);

    /** Sets a normalised value as one change the host records: inside the
        gesture open on the parameter, else in a gesture of its own. */
    void write (juce::AudioProcessorParameter&, float normalised);

    /** A drag's claim on the gestures of some parameters from its press to
        its release: while it lives, endHoldsOn on any of them calls endEarly,
        once, which must end the drag's gestures. Movable; deregisters when
        destroyed. */
    class Hold
    {
    public:
        Hold() = default;
        Hold (ChangeGestures&, std::vector<const juce::AudioProcessorParameter*>, std::function<void()> endEarly);
        Hold (Hold&&) noexcept;
        Hold& operator= (Hold&&) noexcept;
        ~Hold();

        /** Deregisters now: the drag ends its gestures itself. */
        void release();

    private:
        ChangeGestures* owner = nullptr;
        uint64_t id = 0;
    };

    /** Ends every drag that holds the parameter's gesture, each once, by its
        Hold's endEarly. Called before a band is removed. */
    void endHoldsOn (const juce::AudioProcessorParameter&);

private:
    struct HoldEntry
    {
        uint64_t id;
        std::vector<const juce::AudioProcessorParameter*> parameters;
        std::function<void()> endEarly;
    };

    struct State
    {
        bool open = false;          // a gesture is open on the parameter
        bool openedHere = false;    // begin() opened it, so end() closes it
        int begins = 0;             // begin() calls without their end() yet
    };

    State* stateOf (const juce::AudioProcessorParameter&);
    const State* stateOf (const juce::AudioProcessorParameter&) const;

    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int parameterIndex, bool starting) override;

    juce::AudioProcessor& processor;
    std::vector<State> states;      // by parameter index
    std::vector<HoldEntry> holds;
    uint64_t nextHoldId = 1;
    bool beginning = false;         // inside begin()'s beginChangeGesture

    JUCE_DECLARE_NON_COPYABLE (ChangeGestures)
};
