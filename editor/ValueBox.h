#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <string>

/** The editor's small numeric field: shows one value as text, changes it while
    the mouse drags up or down over it, and takes a typed value after a
    double-click.

    It knows nothing of parameters: its owner connects it through six hooks and
    calls refresh() on every tick of its timer. A missing hook disables the
    step that needs it (no getter: no drag and no refresh; no setter: no drag
    and no typed entry; no formatter: no refresh; no dragMap: no drag).
    Every drag is one gesture from press to release (or to the box's
    destruction, when the window closes with the button held), and every
    accepted typed entry one gesture around a single setter call: each
    onGestureBegin is followed by exactly one onGestureEnd. What the hooks
    capture must outlive the box. Message thread only.
*/
class ValueBox : public juce::Label
{
public:
    ValueBox();
    ~ValueBox() override;

    /** Shows formatter (getter()) unless the text editor is open. */
    void refresh();

    std::function<double()> getter;                 // current value in real units
    std::function<void (double)> setter;            // applies a new value
    std::function<juce::String (double)> formatter; // text shown for a value
    /** Value for a drag: (value at the press, whole pixels above the press point, Shift held). */
    std::function<double (double startValue, double pixelsUp, bool fine)> dragMap;
    std::function<void()> onGestureBegin;
    std::function<void()> onGestureEnd;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

protected:
    void textWasEdited() override;

private:
    /** Ends the drag gesture, if one is open: at the release, or when the box goes. */
    void endDrag();

    double dragStartValue = 0.0; // base of every drag step, so steps never accumulate rounding
    bool dragging = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ValueBox)
};

/** Reads a typed number: "," counts as ".", leading white space is skipped,
    the longest numeric prefix is taken, and a "k" or "K" after it (white space
    allowed between) multiplies by 1000; anything after that is ignored.
    Returns false and leaves value untouched when there is no number, when it
    is out of a double's range, or when it is not finite ("nan", "inf"), so a
    typed text can never put NaN or infinity into a parameter. Pure.
*/
bool parseValueText (const std::string& text, double& value);
