#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/ChangeGestures.h"

#include <functional>

/** Binds a slider to a parameter, as juce::SliderParameterAttachment does
    (the parameter's range, texts and default as double-click value; the
    slider follows the parameter's changes), with two differences: every
    write asks mayWrite() first, and its gestures go through ChangeGestures.

    Whatever moves the slider (a drag, the wheel, the single-click modifier,
    a double-click, the arrow keys, typed text, an accessibility client)
    ends in Slider::setValue, whose listeners it reaches synchronously; a
    drag, a wheel step, a click or a typed value comes between the slider's
    drag start and drag end notifications, and a key step without them. So
    the slider's listener calls are the one place where a change of the
    slider becomes a write of the parameter, and the check sits there:
    - at a drag start, a press that may not write opens no gesture, and the
      whole press writes nothing;
    - at each value change, a refused change puts the slider back to the
      parameter's value; the first refusal inside an open press ends its
      gesture.
    A change made outside a press (a key) is one gesture of its own in a new
    undo step, as each press is.

    The slider and the parameter must outlive it. Message thread only.
*/
class KnobAttachment : private juce::Slider::Listener
{
public:
    KnobAttachment (juce::RangedAudioParameter&, juce::Slider&, ChangeGestures&, juce::UndoManager*,
                    std::function<bool()> mayWrite);

    /** Ends the gesture of a press still open, as its drag end would have. */
    ~KnobAttachment() override;

    /** Ends the gesture of the press in progress now, if it has one, and lets
        the rest of the press write nothing (outside a press, only what the
        next change asks decides). */
    void cutPress();

private:
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;

    /** Shows a parameter value (real units) on the slider without writing it back. */
    void showValue (float value);

    juce::RangedAudioParameter& parameter;
    juce::Slider& slider;
    ChangeGestures& gestures;
    juce::UndoManager* undoManager;
    std::function<bool()> mayWrite;

    bool ignoreCallbacks = false;   // inside showValue's own setValue
    bool inPress = false;           // between the slider's drag start and drag end
    bool pressOpen = false;         // the press in progress opened a gesture that has not ended
    bool pressRefused = false;      // the press in progress writes nothing more

    // Brings the parameter's changes to the slider, on the message thread.
    juce::ParameterAttachment follower;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobAttachment)
};
