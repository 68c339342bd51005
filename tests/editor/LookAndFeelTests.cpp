/*
 * Google Test cases that pin the editor's look: the fixed palette colours, the eight-step band
 * colour cycle, the colours and fonts ZovezLookAndFeel installs, and how it paints text buttons,
 * rotary knobs, slider text boxes and tooltips. Drawing tests render one widget at a time through
 * the rendering helpers, sample pixels at chosen points with closeTo, and then draw a
 * three-times-enlarged sheet that savePicture stores for viewing. Each test builds its own
 * ZovezLookAndFeel, and each helper detaches it from the widget before returning. The last test
 * parses both embedded emblem drawings and checks their size.
 */
#include "Rendering.h"

#include "editor/EditorFonts.h"
#include "editor/Palette.h"
#include "editor/StyleFlags.h"
#include "editor/ZovezLookAndFeel.h"

#include <BinaryData.h>

#include <cmath>

using rendering::closeTo;

TEST (Palette, HoldsTheFixedColours)
{
    // Each palette entry is paired with its exact 32-bit ARGB value, so any change to a palette
    // constant fails here.
    const std::pair<juce::Colour, juce::uint32> table[] = {
        { Palette::background, 0xff0d0b12 }, { Palette::panel, 0xff15121c },
        { Palette::control, 0xff201b29 },    { Palette::outline, 0xff2a2433 },
        { Palette::textDim, 0xff8a8296 },    { Palette::text, 0xffefeaf4 },
        { Palette::curve, 0xffefeaf4 },      { Palette::accent, 0xffff4f8b },
        { Palette::cut, 0xff7b7cff },        { Palette::amber, 0xffffc53d },
        { Palette::white, 0xffffffff },      { Palette::altCurve, 0xffb9a6d6 },
    };

    // The hex string in the failure message shows which expected value did not match.
    for (const auto& [colour, argb] : table)
        EXPECT_EQ (colour.getARGB(), argb) << juce::String::toHexString ((int) argb);
}

TEST (Palette, BandColoursRepeatEveryEightBands)
{
    const juce::uint32 expected[8] = { 0xffff4f8b, 0xffe05fe0, 0xffa46bff, 0xff7b7cff,
                                       0xff5aa2ff, 0xffc4b4ff, 0xfff3d08a, 0xffff8fc8 };
    // Indices 0 to 23 walk the cycle three times; for these non-negative values i & 7 equals i %
    // 8, so bands 8 and 16 must repeat band 0.
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ (getBandColour (i).getARGB(), expected[i & 7]) << "band index " << i;
}

TEST (ZovezLookAndFeel, SetsEveryWidgetColour)
{
    ZovezLookAndFeel lnf;

    // Pairs each JUCE colour id with the ARGB value the look and feel is expected to register in
    // its constructor.
    const std::pair<int, juce::uint32> table[] = {
        { juce::Label::textColourId, 0xffefeaf4 },
        { juce::TextButton::buttonOnColourId, 0xffefeaf4 },
        { juce::TextButton::textColourOnId, 0xffefeaf4 },
        { juce::TextButton::textColourOffId, 0xff8a8296 },
        { juce::TextEditor::backgroundColourId, 0xff201b29 },
        { juce::TextEditor::textColourId, 0xffefeaf4 },
        { juce::TextEditor::outlineColourId, 0xff2a2433 },
        { juce::TextEditor::focusedOutlineColourId, 0x80efeaf4 },
        { juce::AlertWindow::backgroundColourId, 0xff15121c },
        { juce::AlertWindow::textColourId, 0xffefeaf4 },
        { juce::AlertWindow::outlineColourId, 0xff2a2433 },
        { juce::PopupMenu::backgroundColourId, 0xff15121c },
        { juce::PopupMenu::textColourId, 0xffefeaf4 },
        { juce::PopupMenu::headerTextColourId, 0xff8a8296 },
        { juce::PopupMenu::highlightedBackgroundColourId, 0xff3d3844 },
        { juce::PopupMenu::highlightedTextColourId, 0xffefeaf4 },
    };

    for (const auto& [id, argb] : table)
        EXPECT_EQ (lnf.findColour (id).getARGB(), argb) << "colour id 0x" << juce::String::toHexString (id);
}

TEST (ZovezLookAndFeel, ButtonFontIsBoldAndFollowsHeightAndSmallFlag)
{
    ZovezLookAndFeel lnf;
    juce::TextButton button ("X");

    // The expected heights are 0.52 times the button height, capped at 11.5: 14 gives 7.28 and 20
    // gives 10.4, while 23 would give 11.96 and so hits the cap, as 40 does.
    const std::pair<int, float> heights[] = { { 14, 7.28f }, { 20, 10.4f }, { 23, 11.5f }, { 40, 11.5f } };
    for (const auto& [h, expected] : heights)
    {
        const auto f = lnf.getTextButtonFont (button, h);
        EXPECT_NEAR (f.getHeight(), expected, 1e-4f) << "button height " << h;
        EXPECT_TRUE (f.isBold());
    }

    // With the small flag set, the height is expected to be 10 even on a 40 px button, and the
    // font stays bold.
    StyleFlags::set (button, StyleFlags::smallId, true);
    EXPECT_FLOAT_EQ (lnf.getTextButtonFont (button, 40).getHeight(), 10.0f);
    EXPECT_TRUE (lnf.getTextButtonFont (button, 40).isBold());

    // The regular font helper is checked too, so bold comes from the button font and not from
    // every font.
    EXPECT_FALSE (regularFont (12.0f).isBold());
}

//==============================================================================
namespace
{
    // One row of the text-button table: how to set the button up, and the three colours expected
    // at fixed sample points.
    struct ButtonCase
    {
        const char* name;
        // on is the toggle state, fill selects the filled style, clickToggles decides whether
        // clicking toggles the button, and enabled is applied to the parent.
        bool on, fill, clickToggles, enabled;
        // Forced with setState, so hover and pressed looks can be checked without any mouse.
        juce::Button::ButtonState state;
        juce::Colour background; // expected fill away from the text
        juce::Colour bottomCentre; // expected at the bottom middle (the underline bar's place)
        juce::Colour text;
    };

    /** A text button drawn alone with the look and feel; returns its snapshot. */
    juce::Image drawTextButton (ZovezLookAndFeel& lnf, const ButtonCase& c, float scale = 1.0f)
    {
        juce::Component parent;
        parent.setSize (80, 24);
        // Disabling the parent disables the button through JUCE's parent chain, so the disabled
        // case goes through the normal enabled check.
        parent.setEnabled (c.enabled);

        juce::TextButton button ("ON");
        button.setLookAndFeel (&lnf);
        button.setBounds (parent.getLocalBounds());
        parent.addAndMakeVisible (button);

        button.setClickingTogglesState (c.clickToggles);
        button.setToggleState (c.on, juce::dontSendNotification);
        StyleFlags::set (button, StyleFlags::fillId, c.fill);
        // Filled buttons get amber as the on colour and the background colour as on-text, so the
        // fill cases expect amber behind dark text.
        if (c.fill)
            button.setColour (juce::TextButton::buttonOnColourId, Palette::amber);
        if (c.fill)
            button.setColour (juce::TextButton::textColourOnId, Palette::background);
        button.setState (c.state);

        // The snapshot is taken before the look and feel is detached; detaching afterwards leaves
        // the button with no pointer to lnf when it is destroyed.
        auto image = rendering::snapshot (button, scale);
        button.setLookAndFeel (nullptr);
        return image;
    }
}

TEST (ZovezLookAndFeel, TextButtonsShowStateByFillBarAndTextColour)
{
    ZovezLookAndFeel lnf;
    const auto control = Palette::control;
    const auto lit = Palette::control.brighter (0.1f);
    const auto normal = juce::Button::buttonNormal;

    // In the table, "on_bar" and "on_set_by_code" differ only in clickToggles, and only the first
    // expects the text colour at the bottom centre, so the underline bar is tied to clickable
    // toggles.
    const ButtonCase cases[] = {
        { "off", false, false, true, true, normal, control, control, Palette::textDim },
        { "off_hover", false, false, true, true, juce::Button::buttonOver, control.brighter (0.06f), control.brighter (0.06f), Palette::textDim },
        { "on_bar", true, false, true, true, normal, lit, Palette::text, Palette::text },
        { "on_set_by_code", true, false, false, true, normal, lit, lit, Palette::text },
        { "on_fill", true, true, true, true, normal, Palette::amber, Palette::amber, Palette::background },
        { "on_fill_down", true, true, true, true, juce::Button::buttonDown, Palette::amber.brighter (0.12f), Palette::amber.brighter (0.12f), Palette::background },
        { "on_fill_hover", true, true, true, true, juce::Button::buttonOver, Palette::amber.brighter (0.06f), Palette::amber.brighter (0.06f), Palette::background },
        { "off_disabled", false, false, true, false, normal, control.withMultipliedAlpha (0.5f), control.withMultipliedAlpha (0.5f), Palette::textDim.withMultipliedAlpha (0.5f) },
    };

    // Room for one 3x row per case, each 24 * 3 = 72 px high plus an 8 px gap, 80 per row; the
    // eight cases make 640 px.
    juce::Image sheet (juce::Image::ARGB, 80 * 3, (int) std::size (cases) * 24 * 3 + 8 * (int) std::size (cases), true);
    juce::Graphics g (sheet);
    g.fillAll (Palette::background);
    int row = 0;

    for (const auto& c : cases)
    {
        // Labels every failure inside this loop with the case name.
        SCOPED_TRACE (c.name);
        const auto image = drawTextButton (lnf, c);

        // Point (6, 12) lies left of the centred "ON" text, at mid-height, so it sees only the
        // fill.
        EXPECT_TRUE (closeTo (image.getPixelAt (6, 12), c.background));
        // Point (40, 23) is the middle of the bottom row, where an underline bar would be drawn.
        EXPECT_TRUE (closeTo (image.getPixelAt (40, 23), c.bottomCentre));
        // Text ink as it lands on the fill (both at half alpha when disabled).
        EXPECT_TRUE (closeTo (rendering::farthestFrom (image, { 25, 4, 30, 16 }, c.background),
                           c.background.overlaidWith (c.text), 8))
            << "text colour";

        // Rows are drawn again at scale 3 and stacked 80 px apart for the saved picture.
        g.drawImageAt (drawTextButton (lnf, c, 3.0f), 0, row++ * (24 * 3 + 8));
    }

    rendering::savePicture (sheet, "text_buttons");
}

//==============================================================================
namespace
{
    juce::Image drawKnob (ZovezLookAndFeel& lnf, double min, double max, double value, bool enabled, float scale = 1.0f)
    {
        // NoTextBox leaves the whole 60 x 60 bounds to the rotary drawing, which the fixed arc
        // geometry in onArc depends on.
        juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
        knob.setLookAndFeel (&lnf);
        knob.setRange (min, max);
        knob.setValue (value, juce::dontSendNotification);
        // Band colour 2 is set as the fill, so tests can tell the value arc from the track by
        // colour.
        knob.setColour (juce::Slider::rotarySliderFillColourId, getBandColour (2));
        knob.setEnabled (enabled);
        knob.setSize (60, 60);
        auto image = rendering::snapshot (knob, scale);
        knob.setLookAndFeel (nullptr);
        return image;
    }

    /** A point on the knob's arc (60 x 60 box: centre 30, 30, radius 23) at an
        angle in radians clockwise from twelve o'clock. */
    juce::Point<int> onArc (double angle)
    {
        // Worked example: 0.4 pi gives sin 0.951 and cos 0.309, so x = 30 + 21.9 rounds to 52 and
        // y = 30 - 7.1 rounds to 23, giving (52, 23); -0.4 pi mirrors this to (8, 23).
        return { juce::roundToInt (30.0 + 23.0 * std::sin (angle)), juce::roundToInt (30.0 - 23.0 * std::cos (angle)) };
    }
}

TEST (ZovezLookAndFeel, KnobsDrawTrackValueArcAndThumb)
{
    ZovezLookAndFeel lnf;
    const auto fill = getBandColour (2);
    const auto track = Palette::outline.brighter (0.15f);
    const double pi = juce::MathConstants<double>::pi;
    // These two points are mirror images, one on each side of twelve o'clock, so each test can
    // tell which half of the arc is filled.
    const auto upperRight = onArc (0.4 * pi);  // between the middle (top) and the end angle
    const auto upperLeft = onArc (-0.4 * pi);  // between the start angle and the middle

    {
        SCOPED_TRACE ("gain knob at 0 dB: track and thumb only");
        // 0 is the middle of the range -30 to 30, so the thumb is expected at the top of the arc,
        // (30, 7) = 30 minus the radius 23, with no value arc on either side.
        const auto image = drawKnob (lnf, -30.0, 30.0, 0.0, true);
        EXPECT_TRUE (closeTo (image.getPixelAt (upperRight.x, upperRight.y), track));
        EXPECT_TRUE (closeTo (image.getPixelAt (upperLeft.x, upperLeft.y), track));
        EXPECT_TRUE (closeTo (image.getPixelAt (30, 7), Palette::text));
    }
    {
        SCOPED_TRACE ("gain knob at +30 dB: arc from the middle to the end");
        // At the maximum only the right half is expected to be filled, so for this range the arc
        // runs from the middle and not from the start.
        const auto image = drawKnob (lnf, -30.0, 30.0, 30.0, true);
        EXPECT_TRUE (closeTo (image.getPixelAt (upperRight.x, upperRight.y), fill));
        EXPECT_TRUE (closeTo (image.getPixelAt (upperLeft.x, upperLeft.y), track));
    }
    {
        SCOPED_TRACE ("frequency knob at its middle: arc from the start");
        // 11005 is the midpoint of 10 to 22000, so the thumb is at the top as well; here the arc
        // is expected on the left half, from the start angle.
        const auto image = drawKnob (lnf, 10.0, 22000.0, 11005.0, true);
        EXPECT_TRUE (closeTo (image.getPixelAt (upperLeft.x, upperLeft.y), fill));
        EXPECT_TRUE (closeTo (image.getPixelAt (upperRight.x, upperRight.y), track));
    }
    {
        SCOPED_TRACE ("disabled: no value arc, dim thumb, halo kept");
        const auto image = drawKnob (lnf, 10.0, 22000.0, 11005.0, false);
        EXPECT_TRUE (closeTo (image.getPixelAt (upperLeft.x, upperLeft.y), track));
        EXPECT_TRUE (closeTo (image.getPixelAt (30, 7), Palette::textDim));
        // The halo ring beyond the dot: fill at 25 % over the (transparent) snapshot.
        EXPECT_TRUE (closeTo (image.getPixelAt (30, 7 + 4), fill.withAlpha ((juce::uint8) 64), 6));
    }

    // Four 3x knobs, each 60 * 3 = 180 px square, placed side by side.
    juce::Image sheet (juce::Image::ARGB, 180 * 4, 180, true);
    juce::Graphics g (sheet);
    g.fillAll (Palette::panel);
    g.drawImageAt (drawKnob (lnf, -30.0, 30.0, 0.0, true, 3.0f), 0, 0);
    g.drawImageAt (drawKnob (lnf, -30.0, 30.0, 30.0, true, 3.0f), 180, 0);
    g.drawImageAt (drawKnob (lnf, 10.0, 22000.0, 11005.0, true, 3.0f), 360, 0);
    g.drawImageAt (drawKnob (lnf, 10.0, 22000.0, 11005.0, false, 3.0f), 540, 0);
    rendering::savePicture (sheet, "knobs");
}

TEST (ZovezLookAndFeel, SliderTextBoxIsRecoloured)
{
    ZovezLookAndFeel lnf;
    juce::Slider slider;
    // The returned label is owned by the unique_ptr, so it is deleted at the end of the test.
    std::unique_ptr<juce::Label> box (lnf.createSliderTextBox (slider));

    // A fully transparent outline is expected, so the box shows no border until editing starts.
    EXPECT_EQ (box->findColour (juce::Label::outlineColourId).getARGB(), 0x00000000u);
    EXPECT_EQ (box->findColour (juce::Label::backgroundColourId).getARGB(), 0xff201b29u);
    EXPECT_EQ (box->findColour (juce::Label::textColourId).getARGB(), 0xffefeaf4u);
    EXPECT_EQ (box->findColour (juce::Label::outlineWhenEditingColourId).getARGB(), 0x99ff4f8bu);
    EXPECT_FLOAT_EQ (box->getFont().getHeight(), 11.5f);
    EXPECT_FALSE (box->getFont().isBold());
}

//==============================================================================
TEST (ZovezLookAndFeel, TooltipBoxIsFilledOutlinedAndHoldsLightText)
{
    ZovezLookAndFeel lnf;
    juce::Image image (juce::Image::ARGB, 200, 40, true);
    {
        juce::Graphics g (image);
        // Painted straight into a transparent 200 x 40 image, with no tooltip window around it.
        lnf.drawTooltip (g, "Hint", 200, 40);
    }

    // The top-centre and left-middle pixels sit on the border, and (180, 20) sits inside, past the
    // text.
    EXPECT_TRUE (closeTo (image.getPixelAt (100, 0), Palette::outline.brighter (0.2f)));
    EXPECT_TRUE (closeTo (image.getPixelAt (0, 20), Palette::outline.brighter (0.2f)));
    EXPECT_TRUE (closeTo (image.getPixelAt (180, 20), Palette::control.brighter (0.08f)));
    EXPECT_TRUE (closeTo (rendering::brightest (image, { 10, 7, 60, 26 }), Palette::text, 8));
    // These pin the brightened palette colours to exact values, so the closeTo checks above
    // compare against known colours.
    EXPECT_EQ (Palette::control.brighter (0.08f).getARGB(), 0xff302b38u);
    EXPECT_EQ (Palette::outline.brighter (0.2f).getARGB(), 0xff4d4855u);

    // Pictures at the sizes the window would take: a short tip, and a long
    // Spanish one (accented UTF-8) that wraps.
    const juce::String tips[] = {
        "Turn these hints on or off.",
        juce::String::fromUTF8 ("Arrastra arriba o abajo para cambiar el valor; con May\xc3\xbas, "
                                "ajuste fino. Doble clic para escribir un n\xc3\xbamero (1,5k = 1500).")
    };
    // Fits both tips at 3x: the tips must fit 360 x 140 units, with a 4 unit top margin and 6
    // units between them.
    juce::Image big (juce::Image::ARGB, 3 * 360, 3 * 140, true);
    {
        juce::Graphics g (big);
        g.fillAll (Palette::panel);
        g.addTransform (juce::AffineTransform::scale (3.0f));
        int y = 4;
        for (const auto& tip : tips)
        {
            // Only the width and height of the result are used; the pointer at the origin and the
            // 1000 x 1000 area give the text room to lay out.
            const auto r = lnf.getTooltipBounds (tip, { 0, 0 }, { 0, 0, 1000, 1000 });
            juce::Graphics::ScopedSaveState state (g);
            g.setOrigin (4, y);
            lnf.drawTooltip (g, tip, r.getWidth(), r.getHeight());
            y += r.getHeight() + 6;
        }
    }
    rendering::savePicture (big, "tooltip");
}

TEST (ZovezLookAndFeel, TooltipSitsAwayFromThePointerAndInsideTheArea)
{
    ZovezLookAndFeel lnf;
    const juce::Rectangle<int> area (0, 0, 1000, 800);
    const juce::String tip ("Turn these hints on or off.");
    const auto layout = layoutTooltipText (tip);
    // The expected size is the laid-out text plus 20 px of width and 14 px of height, rounded up.
    const int w = (int) std::ceil (layout.getWidth()) + 20;
    const int h = (int) std::ceil (layout.getHeight()) + 14;

    // Near the top-left the box is expected 24 px right of and 6 px below the pointer: (100, 100)
    // gives (124, 106).
    EXPECT_EQ (lnf.getTooltipBounds (tip, { 100, 100 }, area), juce::Rectangle<int> (124, 106, w, h));
    // Near the bottom-right it flips: its right edge 12 px left of the pointer and its bottom 6 px
    // above it.
    EXPECT_EQ (lnf.getTooltipBounds (tip, { 900, 700 }, area), juce::Rectangle<int> (900 - w - 12, 700 - h - 6, w, h));

    // At the bottom-right corner the box goes above-left, then inside the area.
    const auto corner = lnf.getTooltipBounds (tip, { 999, 799 }, area);
    // Even at the area's last pixel the box must fit inside, with both its right and bottom edges
    // short of the pointer.
    EXPECT_TRUE (area.contains (corner));
    EXPECT_LT (corner.getRight(), 999);
    EXPECT_LT (corner.getBottom(), 799);

    // Lower-left quarter: to the right of the pointer and above it.
    EXPECT_EQ (lnf.getTooltipBounds (tip, { 5, 700 }, area), juce::Rectangle<int> (29, 700 - h - 6, w, h));

    // A long tip wraps within 320 px.
    const juce::String longTip = juce::String::repeatedString ("word ", 60);
    // The long tip is "word " 60 times; a width of at most 340 allows the 320 px wrap width plus
    // the 20 px padding, and more than three short-tip heights shows it wrapped over several
    // lines.
    const auto wrapped = lnf.getTooltipBounds (longTip, { 100, 100 }, area);
    EXPECT_LE (wrapped.getWidth(), 340);
    EXPECT_GT (wrapped.getHeight(), 3 * h);
}

TEST (Emblems, BothDrawingsParseAndFillTheirBox)
{
    // Each embedded SVG is paired with its byte size from BinaryData, since the data pointer alone
    // does not give the length.
    const std::pair<const char*, int> drawings[] = {
        { BinaryData::emblema_pequeno_svg, BinaryData::emblema_pequeno_svgSize },
        { BinaryData::emblema_principal_svg, BinaryData::emblema_principal_svgSize },
    };

    for (const auto& [data, size] : drawings)
    {
        const auto drawable = juce::Drawable::createFromImageData (data, (size_t) size);
        // ASSERT stops this test on a failed parse, so the bounds lines never dereference a null
        // drawable.
        ASSERT_NE (drawable, nullptr);
        const auto bounds = drawable->getDrawableBounds();
        // Both drawings are expected to measure about 128 x 128, within 4 units.
        EXPECT_NEAR (bounds.getWidth(), 128.0f, 4.0f);
        EXPECT_NEAR (bounds.getHeight(), 128.0f, 4.0f);
    }

    // Each emblem at full size and at the title area's 30 px.
    juce::Image sheet (juce::Image::ARGB, 2 * 180, 140, true);
    juce::Graphics g (sheet);
    g.fillAll (Palette::background);
    int x = 6;
    for (const auto& [data, size] : drawings)
    {
        const auto drawable = juce::Drawable::createFromImageData (data, (size_t) size);
        // Each emblem is drawn in a 128 px box and again 134 px to its right in a 30 px box, and
        // the next pair starts 180 px further on.
        drawable->drawWithin (g, juce::Rectangle<float> ((float) x, 6.0f, 128.0f, 128.0f), juce::RectanglePlacement::centred, 1.0f);
        drawable->drawWithin (g, juce::Rectangle<float> ((float) x + 134.0f, 6.0f, 30.0f, 30.0f), juce::RectanglePlacement::centred, 1.0f);
        x += 180;
    }
    rendering::savePicture (sheet, "emblems");
}
