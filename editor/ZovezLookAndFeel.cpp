/*
 * Restyles JUCE's stock widgets into the Palette and draws text buttons, rotary knobs, slider text
 * boxes and tooltips in a flat style. The constructor sets colour IDs that the drawing methods
 * later read back through findColour, so a button's own colour overrides still win. Tooltip sizing
 * and drawing both lay out the text with layoutTooltipText, so the box measured in
 * getTooltipBounds is the box drawTooltip fills. The destructor walks the desktop's windows, takes
 * this look off any that use it, and closes the modal ones.
 */
#include "ZovezLookAndFeel.h"

#include "EditorFonts.h"
#include "Palette.h"
#include "StyleFlags.h"

#include <cmath>

namespace
{
    constexpr float buttonCornerSize = 3.0f;
    constexpr float tooltipCornerSize = 3.0f;
    // Wrap width for tooltip text; the 10 and 7 px pads below are added on each side in
    // getTooltipBounds and taken off again in drawTooltip.
    constexpr float tooltipMaxWidth = 320.0f;
    constexpr int tooltipPadX = 10;
    constexpr int tooltipPadY = 7;
}

ZovezLookAndFeel::ZovezLookAndFeel()
{
    setColour (juce::Label::textColourId, Palette::text);
    setColour (juce::TextButton::buttonOnColourId, Palette::text);
    setColour (juce::TextButton::textColourOnId, Palette::text);
    setColour (juce::TextButton::textColourOffId, Palette::textDim);
    setColour (juce::TextEditor::backgroundColourId, Palette::control);
    setColour (juce::TextEditor::textColourId, Palette::text);
    setColour (juce::TextEditor::outlineColourId, Palette::outline);
    // The focused outline is the text colour at half alpha.
    setColour (juce::TextEditor::focusedOutlineColourId, Palette::text.withAlpha (0.5f));
    setColour (juce::AlertWindow::backgroundColourId, Palette::panel);
    setColour (juce::AlertWindow::textColourId, Palette::text);
    setColour (juce::AlertWindow::outlineColourId, Palette::outline);
    setColour (juce::PopupMenu::backgroundColourId, Palette::panel);
    setColour (juce::PopupMenu::textColourId, Palette::text);
    setColour (juce::PopupMenu::headerTextColourId, Palette::textDim);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, Palette::control.brighter (0.15f));
    setColour (juce::PopupMenu::highlightedTextColourId, Palette::text);
}

ZovezLookAndFeel::~ZovezLookAndFeel()
{
    // A popup menu is a window of its own on the desktop, modal until it is
    // answered, and it keeps the look it was shown with. One the owner's
    // window left open would stay on screen drawn with a look that is gone:
    // it closes here instead, answering 0 (dismissed) later, which every
    // menu handler ignores. Anything else still drawn with this look only
    // loses it.
    auto& desktop = juce::Desktop::getInstance();

    // Counting down means a window that leaves the desktop list as it closes shifts no index still
    // to be visited.
    for (int i = desktop.getNumComponents(); --i >= 0;)
    {
        auto* window = desktop.getComponent (i);

        // Windows with no look of their own resolve to the default look here, so they are skipped.
        if (window == nullptr || &window->getLookAndFeel() != this)
            continue;

        // The look is detached before the window is hidden, so anything drawn while it closes no
        // longer uses this object.
        window->setLookAndFeel (nullptr);

        // With false, any modal window counts, not only the foremost one.
        if (window->isCurrentlyModal (false))
        {
            window->setVisible (false);
            window->exitModalState (0);
        }
    }
}

//==============================================================================
void ZovezLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                             bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const bool on = button.getToggleState();

    juce::Colour base;

    // The backgroundColour argument is ignored. A filled toggle that is on uses buttonOnColourId
    // (Palette::text unless the button overrides it). An unfilled toggle that is on is control
    // brightened 0.1, and off is plain control.
    if (on && StyleFlags::isSet (button, StyleFlags::fillId))
        base = button.findColour (juce::TextButton::buttonOnColourId);
    else if (on)
        base = Palette::control.brighter (0.1f);
    else
        base = Palette::control;

    // Pressed takes precedence over hover. For example, an unfilled toggle that is on and pressed
    // is control brighter 0.1, then brighter 0.12.
    if (shouldDrawButtonAsDown)
        base = base.brighter (0.12f);
    else if (shouldDrawButtonAsHighlighted)
        base = base.brighter (0.06f);

    // Dimming comes after brightening, so a disabled button keeps its state shade at half alpha.
    if (! button.isEnabled())
        base = base.withMultipliedAlpha (0.5f);

    g.setColour (base);
    g.fillRoundedRectangle (button.getLocalBounds().toFloat(), buttonCornerSize);
}

juce::Font ZovezLookAndFeel::getTextButtonFont (juce::TextButton& button, int buttonHeight)
{
    if (StyleFlags::isSet (button, StyleFlags::smallId))
        return boldFont (10.0f);

    // The font is 52% of the height, capped at 11.5: a height of 20 gives 10.4, and any height
    // from about 22 px up gives 11.5.
    return boldFont (juce::jmin ((float) buttonHeight * 0.52f, 11.5f));
}

void ZovezLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const bool on = button.getToggleState();

    // With the constructor's colours, on text is Palette::text and off text is textDim.
    auto colour = button.findColour (on ? juce::TextButton::textColourOnId
                                        : juce::TextButton::textColourOffId);
    if (! button.isEnabled())
        colour = colour.withMultipliedAlpha (0.5f);

    g.setColour (colour);
    g.setFont (getTextButtonFont (button, button.getHeight()));
    // The final true lets over-long text end in an ellipsis.
    g.drawText (button.getButtonText(), button.getLocalBounds().toFloat(), juce::Justification::centred, true);

    // An unfilled toggle shows its state by this bar; a filled one by its fill,
    // and a button whose state is set only by code shows neither.
    if (on && button.getClickingTogglesState() && ! StyleFlags::isSet (button, StyleFlags::fillId))
    {
        // The bar is centred, half the width, 2 px tall on the bottom edge: an 80×24 button gets a
        // bar at (20, 22) that is 40 wide.
        const auto w = (float) button.getWidth();
        const auto h = (float) button.getHeight();
        g.setColour (button.findColour (juce::TextButton::buttonOnColourId));
        g.fillRect (juce::Rectangle<float> (w * 0.25f, h - 2.0f, w * 0.5f, 2.0f));
    }
}

//==============================================================================
void ZovezLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                         float sliderPosProportional, float rotaryStartAngle,
                                         float rotaryEndAngle, juce::Slider& slider)
{
    // A 4 px inset, then 3 px less radius, leaves room for the 3 px stroke: a 60×60 slider gets
    // radius 52 / 2 − 3 = 23.
    const auto bounds = juce::Rectangle<int> (x, y, width, height).toFloat().reduced (4.0f);
    const auto centre = bounds.getCentre();
    const auto radius = juce::jmin (bounds.getWidth(), bounds.getHeight()) / 2.0f - 3.0f;
    const auto fill = slider.findColour (juce::Slider::rotarySliderFillColourId);
    const juce::PathStrokeType stroke (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path track;
    track.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (Palette::outline.brighter (0.15f));
    g.strokePath (track, stroke);

    // A range symmetric about zero (the gain knob) grows its arc from the middle.
    const bool symmetric = std::abs (slider.getMinimum() + slider.getMaximum()) < 1e-6;
    // Without symmetry the arc grows from the start angle; with a range such as −12..12 the sum is
    // 0, so it grows from the midpoint.
    const float originAngle = symmetric ? (rotaryStartAngle + rotaryEndAngle) * 0.5f : rotaryStartAngle;
    // The position maps linearly onto the angles: start −2.4, end 2.4 and position 0.75 give 1.2
    // rad.
    const float valueAngle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);

    // A value sitting on its origin draws no arc. jmin/jmax on the next lines let the arc run
    // either side of a centred origin.
    if (slider.isEnabled() && std::abs (valueAngle - originAngle) > 0.001f)
    {
        juce::Path arc;
        arc.addCentredArc (centre.x, centre.y, radius, radius, 0.0f,
                           juce::jmin (originAngle, valueAngle), juce::jmax (originAngle, valueAngle), true);
        g.setColour (fill);
        g.strokePath (arc, stroke);
    }

    // Angles run clockwise from twelve o'clock, so sin gives x and −cos gives y; angle 0 puts the
    // thumb straight above the centre.
    const juce::Point<float> thumb (centre.x + radius * std::sin (valueAngle),
                                    centre.y - radius * std::cos (valueAngle));

    // A faint 11 px halo in the fill colour sits under a solid 5 px dot.
    g.setColour (fill.withAlpha (0.25f));
    g.fillEllipse (juce::Rectangle<float> (11.0f, 11.0f).withCentre (thumb));

    g.setColour (slider.isEnabled() ? Palette::text : Palette::textDim);
    g.fillEllipse (juce::Rectangle<float> (5.0f, 5.0f).withCentre (thumb));
}

juce::Label* ZovezLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    auto* label = juce::LookAndFeel_V4::createSliderTextBox (slider);
    // A transparent outline hides the box's border until editing, when the accent outline at 60%
    // shows.
    label->setColour (juce::Label::outlineColourId, juce::Colour (0x00000000));
    label->setColour (juce::Label::backgroundColourId, Palette::control);
    label->setColour (juce::Label::textColourId, Palette::text);
    label->setColour (juce::Label::outlineWhenEditingColourId, Palette::accent.withAlpha (0.6f));
    label->setFont (regularFont (11.5f));
    return label;
}

//==============================================================================
juce::TextLayout layoutTooltipText (const juce::String& text)
{
    juce::AttributedString s;
    s.setJustification (juce::Justification::centredLeft);
    s.append (text, regularFont (13.0f), Palette::text);

    juce::TextLayout layout;
    // The huge height limit means tall tips are never cut off; only the 320 px width wraps them.
    layout.createLayout (s, tooltipMaxWidth, 10000000.0f);
    return layout;
}

juce::Rectangle<int> ZovezLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                         juce::Rectangle<int> parentArea)
{
    const auto layout = layoutTooltipText (tipText);
    // Text measuring 200.3 × 32 gives a 221 × 46 box after padding.
    const int w = (int) std::ceil (layout.getWidth()) + 2 * tooltipPadX;
    const int h = (int) std::ceil (layout.getHeight()) + 2 * tooltipPadY;

    // Below-right of the pointer in the upper-left half of the area, above-left otherwise.
    const int x = screenPos.x > parentArea.getX() + parentArea.getWidth() / 2 ? screenPos.x - w - 12
                                                                               : screenPos.x + 24;
    // In a 1920×1080 area, a pointer at (1500, 200) gives x = 1500 − 221 − 12 = 1267 and y = 206.
    const int y = screenPos.y > parentArea.getY() + parentArea.getHeight() / 2 ? screenPos.y - h - 6
                                                                                : screenPos.y + 6;

    // constrainedWithin shifts the box back inside the area when the offsets push it past an edge.
    return juce::Rectangle<int> (x, y, w, h).constrainedWithin (parentArea);
}

void ZovezLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const auto box = juce::Rectangle<int> (width, height).toFloat();

    g.setColour (Palette::control.brighter (0.08f));
    g.fillRoundedRectangle (box, tooltipCornerSize);

    // The half-pixel inset puts the 1 px stroke inside the filled box; jmax keeps the size
    // non-negative for windows under 1 px.
    const auto outline = juce::Rectangle<float> (0.5f, 0.5f,
                                                 juce::jmax (0.0f, box.getWidth() - 1.0f),
                                                 juce::jmax (0.0f, box.getHeight() - 1.0f));
    g.setColour (Palette::outline.brighter (0.2f));
    g.drawRoundedRectangle (outline, tooltipCornerSize, 1.0f);

    // The text is drawn in the box minus the same pads getTooltipBounds added, clamped at zero for
    // boxes smaller than the padding.
    layoutTooltipText (text).draw (g, juce::Rectangle<int> (tooltipPadX, tooltipPadY,
                                                            juce::jmax (0, width - 2 * tooltipPadX),
                                                            juce::jmax (0, height - 2 * tooltipPadY)).toFloat());
}
