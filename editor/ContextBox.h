#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "BandParamAccess.h"
#include "IconButton.h"
#include "ReplacementStamp.h"
#include "ValueBox.h"

#include <functional>
#include <vector>

/** The small floating panel the graph shows beside a band point: edits one
    band without leaving the graph.

    Row 1: on/off, frequency, listen (hold; drag sideways to sweep), delete.
    Row 2: gain. Row 3: a picture of the filter shape that opens the type
    menu, Q (the slope for the cut types) and the type-and-channel menu.

    It holds no band settings: every control reads and writes the band's host
    parameters through params. The graph owns the box, binds its band, places,
    shows and hides it, calls refresh() on every timer tick, and leaves it
    alone while isBusy() holds. Message thread only.
*/
class ContextBox : public juce::Component
{
public:
    explicit ContextBox (ZovezAudioProcessor&);
    ~ContextBox() override;

    /** Binds a band (0..23) and refreshes; does nothing when it is already bound. */
    void setBand (int newBand);

    /** Brings every control up to date from the parameters; nothing without a band. */
    void refresh();

    /** True when a band is bound and it is a Low Cut or High Cut. */
    bool isCut() const;

    /** True while the user works the box: it is visible and the mouse is over
        it or drags from it, a button is held on it, or a value is being typed.
        The graph then keeps the box's band and place. */
    bool isBusy() const;

    /** True while the bands have not been replaced as a whole since the box
        last read the band it shows (refresh). Every control of the box asks
        it before it writes: once they have, its band's slot holds a band the
        box has not shown, which the control leaves alone. */
    bool showsBandsAsTheyAre() const noexcept { return shown.isCurrent (processor); }

    /** Hides the box and closes an open value editor without taking what was
        typed (hiding it would otherwise enter the text as it loses focus).
        For a band that no longer exists. */
    void hideDiscardingTypedText();

    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    /** Called by the delete button (also without a band); set by the graph. */
    std::function<void()> onDeleteBand;

    ZovezAudioProcessor& processor;
    BandParamAccess params;
    int band = -1;                         // 0..23, or -1 before the graph binds one
    juce::Colour accent;                   // band colour last given to the on/off icon

    /** Parameters whose gestures the value boxes' hooks have begun and not yet
        ended, latest last: one at most, since one mouse drags one box. Declared
        before the boxes, which may end a gesture as they are destroyed. */
    std::vector<juce::RangedAudioParameter*> openValueGestures;
    ChangeGestures::Hold valueGestureHold; // the open value box gesture's hold, ended early when its band is deleted
    ReplacementStamp valueGestureStamp;    // the bands the box showed at the latest begin
    bool valueGestureBandInUse = false;    // the band's slot was in use at the latest begin
    bool valueGestureCut = false;          // the latest value box gesture was ended early: its setter writes no more

    /** Ends the open value box gesture now, and lets its setter write no more. */
    void cutValueGesture();

    /** Ends the open value box gesture when the bands have been replaced as a
        whole since it began (a preset, Init, A/B, a host state), or when the
        band's slot, in use then, has been freed since: the slot now holds
        another band or none, so the rest of the drag writes nothing. At every
        tick, when the box is hidden for a freed band, and before each write
        of a value box. */
    void endValueGestureOfGoneBand();

    IconButton onOffButton { IconButton::onOff };
    IconButton listenButton { IconButton::listen };
    IconButton deleteButton { IconButton::remove };
    IconButton typeButton { IconButton::filterShape };
    IconButton typeChannelButton { IconButton::typeAndChannel };
    ValueBox freqBox;                      // Hz
    ValueBox gainBox;                      // dB
    ValueBox qBox;                         // Q, or a cut's slope in dB/oct

    int listenBand = -1;                   // the band the held listen button solos and sweeps, or -1
    ReplacementStamp listenStamp;          // the bands the box showed when listening began
    ChangeGestures::Hold listenHold;       // the listen's hold on the frequency gesture
    double sweepStartFrequency = 1000.0;   // Hz, the band's frequency when listening began
    juce::uint32 lastWheelTime = 0;        // millisecondClock() at the previous wheel event

    /** The time source of the wheel's undo grouping, in milliseconds
        (juce::Time::getMillisecondCounter); tests put their own clock here. */
    std::function<juce::uint32()> millisecondClock;

private:
    void configureValueBoxes();

    ReplacementStamp shown;                // taken as refresh() reads the band

    /** Ends a listen the button's press began: the frequency gesture, and the
        solo while it is still the one set here. At the release and, should
        the window close first, in the destructor. */
    void endListening();

    /** Ends the listen when its band's slot has been freed or the bands have
        been replaced as a whole since the press (a preset, Init, A/B, a host
        state): the rest of the press writes nothing. At every tick, when the
        box is hidden for a freed band, and before each move of the press. */
    void endListeningOfGoneBand();

    /** True when a value box may write to the band: one is bound and the
        gesture the box's write belongs to has not been ended early. */
    bool valueBoxMayWrite();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ContextBox)
};

/** A gesture hook for one of the box's value boxes (ValueBox::onGestureBegin
    when begin is true, else onGestureEnd). The begin hook begins a change
    gesture (ChangeGestures::begin, with a hold) on the parameter suffixOf()
    names, asked at every call, of the band the box has then (noting the
    bands the box showed and whether the slot is in use, for
    endValueGestureOfGoneBand); it does nothing while the box has no band,
    and when the bands were replaced since the box showed them it begins
    nothing and lets the box's setters write nothing. The end hook ends the
    gesture the latest unmatched begin opened (suffixOf is not used), so each
    begin gets exactly one end on the same parameter. Keeps a pointer to the
    box, which must outlive it.
*/
std::function<void()> makeGestureHook (ContextBox& box, std::function<const char*()> suffixOf, bool begin);

//==============================================================================
// The band popup menus, shared by the context box and the band strip.

/** The seven filter types, ids 100 + type, the current one ticked. */
void addTypeItems (juce::PopupMenu& menu, int currentType);

/** The five channel modes in the current language, ids 200 + channel, the current one ticked. */
void addChannelItems (juce::PopupMenu& menu, int currentChannel);

/** The type menu of a band as showTypeMenu shows it. */
juce::PopupMenu makeTypeMenu (ZovezAudioProcessor& processor, int band);

/** The type-and-channel menu of a band as showTypeChannelMenu shows it:
    a "TYPE" section, then a "CHANNEL" section. */
juce::PopupMenu makeTypeChannelMenu (ZovezAudioProcessor& processor, int band);

/** The menus of a control that shows the band with the given stamp. */
void showTypeMenu (ZovezAudioProcessor& processor, int band, juce::Component& target, ReplacementStamp shown);
void showTypeChannelMenu (ZovezAudioProcessor& processor, int band, juce::Component& target, ReplacementStamp shown);

/** Shows a band menu against the target (in the target's look) and hands its
    result to handleTypeChannelResult for the band given here, unless the
    bands have been replaced since the control showed them (the stamp). */
void showBandPopup (ZovezAudioProcessor& processor, int band, juce::Component& target, juce::PopupMenu menu,
                    ReplacementStamp shown);

/** A band menu's result: 100..106 sets the type, 200..204 the channel, each
    in a new undo step and one gesture. The band is the one the menu was
    opened for. Nothing for a dismissed menu (0), a band below 0, or a slot
    that is free by then (freed while the menu was open: a type or a channel
    would bring a band back).
*/
void handleTypeChannelResult (ZovezAudioProcessor& processor, int band, int result);
