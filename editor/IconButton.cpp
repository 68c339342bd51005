/*
 * Draws a small button whose face is a stroked vector icon chosen by kind, and forwards every
 * press, drag and release to the owner's optional hooks after juce::Button has handled them.
 * paintButton fills a lighter rounded background while hovered or held, picks the icon colour from
 * the toggle state and hover, and builds the icon inside a centred square that is 6 px smaller
 * than the shorter side. The filterShape kind takes its outline from makeFilterShapeIcon, which
 * places curves given as fractions of an area.
 */
#include "IconButton.h"

#include "Palette.h"

IconButton::IconButton (int k)
    : juce::Button ({}), kind (k), iconColour (Palette::accent)
{
}

IconButton::~IconButton() = default;

void IconButton::mouseDown (const juce::MouseEvent& e)
{
    // The base class runs first, so the button's own press handling is done before onPress sees
    // the event; an empty hook is skipped.
    juce::Button::mouseDown (e);

    if (onPress)
        onPress();
}

void IconButton::mouseDrag (const juce::MouseEvent& e)
{
    juce::Button::mouseDrag (e);

    if (onDrag)
        onDrag (e);
}

void IconButton::mouseUp (const juce::MouseEvent& e)
{
    juce::Button::mouseUp (e);

    if (onRelease)
        onRelease();
}

void IconButton::paintButton (juce::Graphics& g, bool over, bool down)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    if (over || down)
    {
        // A held button is lightened by 0.15 and a hovered one by 0.07, so pressing reads stronger
        // than hovering.
        g.setColour (Palette::control.brighter (down ? 0.15f : 0.07f));
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 3.0f);
    }

    // A listen button lights while held even when its toggle state is off.
    juce::Colour colour;
    if (getToggleState() || (kind == listen && down))
        colour = iconColour;
    else
        colour = over ? Palette::text : Palette::textDim;

    // Worked example: a 24x20 button gives s = 14, x0 = 5, y0 = 3, cx = 12 and cy = 10.
    const float s = juce::jmin (w, h) - 6.0f;
    const float x0 = (w - s) / 2.0f;
    const float y0 = (h - s) / 2.0f;
    const float cx = x0 + s / 2.0f;
    const float cy = y0 + s / 2.0f;

    juce::Path path;

    switch (kind)
    {
        case onOff:
            // Arc angles count clockwise from twelve o'clock, so the ring leaves a 0.7 rad gap on
            // each side of the top; the stroke from the top edge down to the centre fills that gap
            // to form the power symbol.
            path.addCentredArc (cx, cy + 0.5f, 0.42f * s, 0.42f * s, 0.0f,
                                0.7f, juce::MathConstants<float>::twoPi - 0.7f, true);
            path.startNewSubPath (cx, y0);
            path.lineTo (cx, cy);
            break;

        case listen:
            // The arc from -1.7 to 1.7 rad over the top is the headband. The two 3 px bars at the
            // square's left and right edges, running down from cy, are filled at once rather than
            // stroked.
            path.addCentredArc (cx, cy + 1.0f, 0.45f * s, 0.45f * s, 0.0f, -1.7f, 1.7f, true);
            g.setColour (colour);
            g.fillRoundedRectangle (x0, cy, 3.0f, 0.45f * s, 1.0f);
            g.fillRoundedRectangle (x0 + s - 3.0f, cy, 3.0f, 0.45f * s, 1.0f);
            break;

        case remove:
            // The two diagonals are inset 2 px from the square's corners.
            path.startNewSubPath (x0 + 2.0f, y0 + 2.0f);
            path.lineTo (x0 + s - 2.0f, y0 + s - 2.0f);
            path.startNewSubPath (x0 + s - 2.0f, y0 + 2.0f);
            path.lineTo (x0 + 2.0f, y0 + s - 2.0f);
            break;

        case typeAndChannel:
            // The chevron is 4 px tall, centred on cy.
            path.startNewSubPath (x0 + 2.0f, cy - 2.0f);
            path.lineTo (cx, cy + 2.0f);
            path.lineTo (x0 + s - 2.0f, cy - 2.0f);
            break;

        case filterShape:
            // The area starts 2 px lower and is 4 px shorter than the square; jmax keeps both
            // sizes at zero or more on a very small button.
            path = makeFilterShapeIcon (subKind, { x0, y0 + 2.0f, juce::jmax (s, 0.0f), juce::jmax (s - 4.0f, 0.0f) });
            break;

        default:
            break;
    }

    // No stroke is drawn when the path is empty, as it is for an unknown kind or an unknown
    // subKind.
    if (! path.isEmpty())
    {
        g.setColour (colour);
        g.strokePath (path, juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}

//==============================================================================
juce::Path makeFilterShapeIcon (int type, juce::Rectangle<float> area)
{
    // fx runs from 0 at the left to 1 at the right, and fy from 0 at the top to 1 at the bottom.
    // Example: for an area of (10, 20, 40, 30), pt (0.5, 0.1) gives (30, 23).
    const auto pt = [area] (float fx, float fy)
    {
        return juce::Point<float> (area.getX() + fx * area.getWidth(), area.getY() + fy * area.getHeight());
    };

    juce::Path p;

    switch (type)
    {
        // A smaller fy is higher, so the curve rises from 0.8 to a peak at the middle.
        case 0: // bell
            p.startNewSubPath (pt (0.0f, 0.8f));
            p.cubicTo (pt (0.35f, 0.8f), pt (0.4f, 0.1f), pt (0.5f, 0.1f));
            p.cubicTo (pt (0.6f, 0.1f), pt (0.65f, 0.8f), pt (1.0f, 0.8f));
            break;

        case 1: // low shelf
            p.startNewSubPath (pt (0.0f, 0.2f));
            p.lineTo (pt (0.3f, 0.2f));
            p.cubicTo (pt (0.5f, 0.2f), pt (0.5f, 0.8f), pt (0.7f, 0.8f));
            p.lineTo (pt (1.0f, 0.8f));
            break;

        case 2: // high shelf
            p.startNewSubPath (pt (0.0f, 0.8f));
            p.lineTo (pt (0.3f, 0.8f));
            p.cubicTo (pt (0.5f, 0.8f), pt (0.5f, 0.2f), pt (0.7f, 0.2f));
            p.lineTo (pt (1.0f, 0.2f));
            break;

        case 3: // tilt
            p.startNewSubPath (pt (0.0f, 0.85f));
            p.lineTo (pt (1.0f, 0.15f));
            break;

        case 4: // low cut
            p.startNewSubPath (pt (0.1f, 1.0f));
            p.cubicTo (pt (0.3f, 0.25f), pt (0.4f, 0.25f), pt (0.55f, 0.25f));
            p.lineTo (pt (1.0f, 0.25f));
            break;

        case 5: // high cut
            p.startNewSubPath (pt (0.0f, 0.25f));
            p.lineTo (pt (0.45f, 0.25f));
            p.cubicTo (pt (0.6f, 0.25f), pt (0.7f, 0.25f), pt (0.9f, 1.0f));
            break;

        case 6: // notch
            p.startNewSubPath (pt (0.0f, 0.25f));
            p.lineTo (pt (0.4f, 0.25f));
            p.lineTo (pt (0.5f, 0.95f));
            p.lineTo (pt (0.6f, 0.25f));
            p.lineTo (pt (1.0f, 0.25f));
            break;

        // Any other type returns an empty path.
        default:
            break;
    }

    return p;
}
