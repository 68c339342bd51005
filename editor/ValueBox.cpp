#include "ValueBox.h"

#include "EditorFonts.h"
#include "Palette.h"

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <utility>

#if JUCE_MAC
 #include <xlocale.h>
#endif

ValueBox::ValueBox()
    : juce::Label ({}, {})
{
    setEditable (false, true, false);
    setJustificationType (juce::Justification::centred);
    setFont (regularFont (12.5f));
    setColour (juce::Label::textColourId, Palette::text);
    setColour (juce::Label::textWhenEditingColourId, Palette::text);
    setColour (juce::Label::backgroundWhenEditingColourId, Palette::control);
    setColour (juce::Label::outlineWhenEditingColourId, Palette::accent.withAlpha ((juce::uint8) 0x99));
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
}

ValueBox::~ValueBox()
{
    // The window can close while the button is still held: the gesture begun
    // at the press ends here, as the release would have ended it.
    endDrag();
}

void ValueBox::refresh()
{
    if (isBeingEdited() || ! getter || ! formatter)
        return;

    const auto text = formatter (getter());

    if (text != getText())
        setText (text, juce::dontSendNotification);
}

//==============================================================================
void ValueBox::mouseDown (const juce::MouseEvent&)
{
    if (! isEnabled() || ! getter)
        return;

    dragStartValue = getter();
    dragging = true;

    if (onGestureBegin)
        onGestureBegin();
}

void ValueBox::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging || ! dragMap || ! setter)
        return;

    // Measured from the press point every time: Shift pressed mid-drag
    // re-scales the whole distance at once.
    const double pixelsUp = -(double) juce::roundToInt (e.position.y - e.mouseDownPosition.y);
    const bool fine = e.mods.isShiftDown();

    setter (dragMap (dragStartValue, pixelsUp, fine));
    refresh();
}

void ValueBox::mouseUp (const juce::MouseEvent&)
{
    endDrag();
}

void ValueBox::endDrag()
{
    const bool wasDragging = std::exchange (dragging, false);

    if (wasDragging && onGestureEnd)
        onGestureEnd();
}

void ValueBox::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (isEnabled() && isEditableOnDoubleClick() && ! e.mods.isRightButtonDown())
        showEditor();
}

void ValueBox::textWasEdited()
{
    if (setter)
    {
        double value = 0.0;

        if (parseValueText (getText().toStdString(), value))
        {
            if (onGestureBegin)
                onGestureBegin();

            setter (value);

            if (onGestureEnd)
                onGestureEnd();
        }
    }

    // Show what the owner now holds: its clamped value, or the old one when
    // the text did not parse.
    setText ({}, juce::dontSendNotification);
    refresh();
}

//==============================================================================
void ValueBox::paint (juce::Graphics& g)
{
    const bool enabled = isEnabled();
    const auto bounds = getLocalBounds().toFloat();

    g.setColour (enabled ? Palette::control : Palette::control.withMultipliedAlpha (0.5f));
    g.fillRoundedRectangle (bounds, 3.0f);

    if (isBeingEdited())
        return;

    auto colour = findColour (juce::Label::textColourId);
    if (! enabled)
        colour = colour.withMultipliedAlpha (0.35f);

    g.setColour (colour);
    g.setFont (getFont());
    g.drawText (enabled ? getText() : juce::String::fromUTF8 ("\xe2\x80\x94"), bounds,
                juce::Justification::centred, true);
}

//==============================================================================
bool parseValueText (const std::string& text, double& value)
{
    std::string copy (text);

    for (auto& c : copy)
        if (c == ',')
            c = '.';

    // Read in the "C" locale whatever locale the host set for the process
    // (under a German one strtod would stop at the "."). The locale object is
    // made once; should that ever fail, plain strtod is the fallback.
    const char* const begin = copy.c_str();
    char* end = nullptr;
    errno = 0;

   #if JUCE_WINDOWS
    static const _locale_t classic = _create_locale (LC_NUMERIC, "C");
    const double parsed = classic != nullptr ? _strtod_l (begin, &end, classic) : std::strtod (begin, &end);
   #else
    static const locale_t classic = newlocale (LC_NUMERIC_MASK, "C", static_cast<locale_t> (nullptr));
    const double parsed = classic != static_cast<locale_t> (nullptr) ? strtod_l (begin, &end, classic)
                                                                     : std::strtod (begin, &end);
   #endif

    if (end == begin || errno == ERANGE)
        return false;

    const char* p = end;

    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r')
        ++p;

    const double result = (*p == 'k' || *p == 'K') ? parsed * 1000.0 : parsed;

    // "nan" and "inf" are numbers to strtod but never a value a user means
    // (NaN passes every clamp downstream); "1e308k" overflows here.
    if (! std::isfinite (result))
        return false;

    value = result;
    return true;
}
