#include "KnobAttachment.h"

#include <utility>

KnobAttachment::KnobAttachment (juce::RangedAudioParameter& p, juce::Slider& s, ChangeGestures& g,
                                juce::UndoManager* um, std::function<bool()> mayWriteNow)
    : parameter (p), slider (s), gestures (g), undoManager (um), mayWrite (std::move (mayWriteNow)),
      follower (p, [this] (float value) { showValue (value); }, nullptr)
{
    slider.valueFromTextFunction = [&p] (const juce::String& text) { return (double) p.convertFrom0to1 (p.getValueForText (text)); };
    slider.textFromValueFunction = [&p] (double value) { return p.getText (p.convertTo0to1 ((float) value), 0); };
    slider.setDoubleClickReturnValue (true, p.convertFrom0to1 (p.getDefaultValue()));

    // The parameter's own range, its mapping included, with the slider's
    // start and end (as the framework's slider attachment sets them up).
    auto range = p.getNormalisableRange();

    auto from0To1 = [range] (double start, double end, double normalised) mutable
    {
        range.start = (float) start;
        range.end = (float) end;
        return (double) range.convertFrom0to1 ((float) normalised);
    };

    auto to0To1 = [range] (double start, double end, double mapped) mutable
    {
        range.start = (float) start;
        range.end = (float) end;
        return (double) range.convertTo0to1 ((float) mapped);
    };

    auto snap = [range] (double start, double end, double mapped) mutable
    {
        range.start = (float) start;
        range.end = (float) end;
        return (double) range.snapToLegalValue ((float) mapped);
    };

    juce::NormalisableRange<double> sliderRange { (double) range.start, (double) range.end,
                                                  std::move (from0To1), std::move (to0To1), std::move (snap) };
    sliderRange.interval = range.interval;
    sliderRange.skew = range.skew;
    sliderRange.symmetricSkew = range.symmetricSkew;
    slider.setNormalisableRange (sliderRange);

    follower.sendInitialUpdate();
    slider.valueChanged();
    slider.addListener (this);
}

KnobAttachment::~KnobAttachment()
{
    slider.removeListener (this);
    cutPress();
}

void KnobAttachment::cutPress()
{
    if (inPress)
        pressRefused = true;

    if (std::exchange (pressOpen, false))
        gestures.end (parameter);
}

void KnobAttachment::showValue (float value)
{
    const juce::ScopedValueSetter<bool> quiet (ignoreCallbacks, true);
    slider.setValue (value, juce::sendNotificationSync);
}

void KnobAttachment::sliderDragStarted (juce::Slider*)
{
    inPress = true;
    pressRefused = ! mayWrite();
    pressOpen = false;

    if (pressRefused)
        return;

    // Each press of the knob (a drag, a wheel step, a click, typed text) is an undo step of its own.
    if (undoManager != nullptr)
        undoManager->beginNewTransaction();

    gestures.begin (parameter);
    pressOpen = true;
}

void KnobAttachment::sliderDragEnded (juce::Slider*)
{
    if (std::exchange (pressOpen, false))
        gestures.end (parameter);

    inPress = false;
    pressRefused = false;
}

void KnobAttachment::sliderValueChanged (juce::Slider*)
{
    if (ignoreCallbacks)
        return;

    // Asked at every change, not only at the press: the bands can be replaced
    // between two changes of one press, and a key step comes without a press.
    const bool writes = mayWrite();

    if (! writes)
        cutPress();

    if (! writes || pressRefused)
    {
        showValue (parameter.convertFrom0to1 (parameter.getValue()));
        return;
    }

    const float normalised = parameter.convertTo0to1 ((float) slider.getValue());

    if (normalised == parameter.getValue())
        return;

    if (! pressOpen && undoManager != nullptr)
        undoManager->beginNewTransaction();

    gestures.write (parameter, normalised);
}
