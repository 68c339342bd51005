/*
 * Checks the small editor pieces: the gain and frequency texts, IconButton's background, icon
 * colour, icon placement and mouse hooks, the bounds of makeFilterShapeIcon, and TitleButton's
 * hover veil. drawIcon builds a button of one kind, sets its toggle and state directly and
 * snapshots it, so colours are read from pixels without a pointer. The last test draws every kind
 * in every state on one sheet and saves it for viewing.
 */
#include "Rendering.h"

#include "editor/IconButton.h"
#include "editor/Palette.h"
#include "editor/TitleButton.h"
#include "editor/ValueText.h"

using rendering::closeTo;

TEST (ValueText, GainTexts)
{
    // Gain texts keep one decimal and a sign for positive values; the edge rows pin that 0.05
    // reads 0.1 without a plus while 0.06 reads +0.1, and -0.04 keeps its minus as -0.0.
    const std::pair<double, const char*> table[] = {
        { 3.0, "+3.0 dB" }, { -6.5, "-6.5 dB" }, { 0.0, "0.0 dB" }, { 0.05, "0.1 dB" },
        { 0.06, "+0.1 dB" }, { -0.04, "-0.0 dB" }, { 30.0, "+30.0 dB" }, { -30.0, "-30.0 dB" }, { 12.345, "+12.3 dB" },
    };
    for (const auto& [dB, text] : table)
        EXPECT_EQ (formatGainText (dB), text) << dB;
}

TEST (ValueText, FrequencyTexts)
{
    // From 1 kHz to just under 10 kHz the text keeps two decimals, so 9999 Hz rounds to 10.00 kHz
    // while 10000 Hz reads 10.0 kHz. Below 1 kHz whole numbers show no decimals (440, 10) and
    // others up to four (57.1234567 reads 57.1235).
    const std::pair<double, const char*> table[] = {
        { 1000.0, "1.00 kHz" }, { 2500.0, "2.50 kHz" }, { 9999.0, "10.00 kHz" }, { 10000.0, "10.0 kHz" },
        { 20000.0, "20.0 kHz" }, { 440.0, "440 Hz" }, { 15.5, "15.5 Hz" }, { 57.1234567, "57.1235 Hz" },
        { 999.9, "999.9 Hz" }, { 10.0, "10 Hz" },
    };
    for (const auto& [hz, text] : table)
        EXPECT_EQ (formatFrequencyText (hz), text) << hz;
}

//==============================================================================
namespace
{
    // Side of the square buttons drawn here, unless a test passes its own size.
    constexpr int buttonSize = 24;

    // Builds a button of the given kind (subKind picks the shape for filterShape), sets the toggle
    // without notification and forces the state, so hover and press are drawn without a pointer.
    juce::Image drawIcon (int kind, int subKind, bool on, juce::Button::ButtonState state, float scale = 1.0f,
                          int width = buttonSize, int height = buttonSize)
    {
        IconButton button (kind);
        button.setSize (width, height);
        button.subKind = subKind;
        button.setToggleState (on, juce::dontSendNotification);
        button.setState (state);
        return rendering::snapshot (button, scale);
    }

    // True when every pixel in area is fully transparent.
    bool isBlank (const juce::Image& image, juce::Rectangle<int> area)
    {
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (image.getPixelAt (x, y).getAlpha() != 0)
                    return false;
        return true;
    }
}

TEST (IconButton, BackgroundOnlyWhenHoveredOrPressed)
{
    using S = juce::Button::ButtonState;
    // Idle draws no background; hover and press brighten the control colour by 0.07 and 0.15. The
    // pixel read is the top centre, outside the 18-pixel icon square that starts 3 pixels in.
    const std::pair<S, juce::Colour> table[] = {
        { S::buttonNormal, juce::Colours::transparentBlack },
        { S::buttonOver, Palette::control.brighter (0.07f) },
        { S::buttonDown, Palette::control.brighter (0.15f) },
    };

    for (const auto& [state, expected] : table)
    {
        const auto image = drawIcon (IconButton::remove, 0, false, state);
        EXPECT_TRUE (closeTo (image.getPixelAt (buttonSize / 2, 1), expected)) << "state " << (int) state;
    }
}

TEST (IconButton, IconColourFollowsToggleHoverAndHold)
{
    using S = juce::Button::ButtonState;
    struct Case { int kind; bool on; S state; juce::Colour expected; };
    // Idle icons are dim, and hover or press lights them to the text colour; a toggled-on icon is
    // accent. listen differs in lighting accent while held. The brightest pixel of the icon square
    // is compared within 6.
    const Case cases[] = {
        { IconButton::remove, false, S::buttonNormal, Palette::textDim },
        { IconButton::remove, false, S::buttonOver, Palette::text },
        { IconButton::remove, false, S::buttonDown, Palette::text },
        { IconButton::remove, true, S::buttonNormal, Palette::accent },
        { IconButton::listen, false, S::buttonDown, Palette::accent },   // lights while held
        { IconButton::listen, false, S::buttonOver, Palette::text },
        { IconButton::onOff, true, S::buttonNormal, Palette::accent },
    };

    for (const auto& c : cases)
    {
        const auto image = drawIcon (c.kind, 0, c.on, c.state);
        EXPECT_TRUE (closeTo (rendering::brightest (image, { 3, 3, 18, 18 }), c.expected, 6))
            << "kind " << c.kind << " on " << c.on << " state " << (int) c.state;
    }
}

TEST (IconButton, UnknownShapeDrawsOnlyTheBackground)
{
    // A filter shape with an unknown subKind and an unknown kind both draw nothing when idle, even
    // toggled on; hovered, only the background shows, so the brightest pixel is the hover fill.
    EXPECT_TRUE (isBlank (drawIcon (IconButton::filterShape, 9, true, juce::Button::buttonNormal), { 0, 0, buttonSize, buttonSize }));
    EXPECT_TRUE (isBlank (drawIcon (17, 0, true, juce::Button::buttonNormal), { 0, 0, buttonSize, buttonSize }));

    const auto hovered = drawIcon (IconButton::filterShape, 9, false, juce::Button::buttonOver);
    EXPECT_TRUE (closeTo (rendering::brightest (hovered, { 0, 0, buttonSize, buttonSize }), Palette::control.brighter (0.07f)));
}

TEST (IconButton, IconSitsInTheCentredSquareOfAWideButton)
{
    // 60 x 24: the icon square is 18 wide, centred at x 30; the sides stay empty.
    const auto image = drawIcon (IconButton::remove, 0, true, juce::Button::buttonNormal, 1.0f, 60, 24);
    // The square spans 30 − 9 = 21 to 30 + 9 = 39, so columns 0–18 and 42–59 stay blank and the
    // middle holds the icon.
    EXPECT_TRUE (isBlank (image, { 0, 0, 19, 24 }));
    EXPECT_TRUE (isBlank (image, { 42, 0, 18, 24 }));
    EXPECT_FALSE (isBlank (image, { 21, 3, 18, 18 }));
}

TEST (FilterShapeIcon, ShapesStayInTheirAreaAndUnknownTypesAreEmpty)
{
    // Types 0 to 6 each give a non-empty path inside area, with 0.01 allowed for rounding; 7 and
    // -1 give empty paths.
    const juce::Rectangle<float> area (2.0f, 4.0f, 18.0f, 14.0f);

    for (int type = 0; type < 7; ++type)
    {
        const auto bounds = makeFilterShapeIcon (type, area).getBounds();
        EXPECT_FALSE (bounds.isEmpty()) << type;
        EXPECT_TRUE (area.expanded (0.01f).contains (bounds)) << type;
    }

    EXPECT_TRUE (makeFilterShapeIcon (7, area).isEmpty());
    EXPECT_TRUE (makeFilterShapeIcon (-1, area).isEmpty());

    // An area of height 0 flattens the shape onto one line.
    EXPECT_FLOAT_EQ (makeFilterShapeIcon (0, { 0.0f, 5.0f, 10.0f, 0.0f }).getBounds().getHeight(), 0.0f);
}

TEST (IconButton, ReportsPressDragAndReleaseThroughItsHooks)
{
    // Without a real pointer over the button juce::Button's own handling sees
    // the mouse outside it (no down state, no click); the hooks still follow.
    IconButton button (IconButton::listen);
    button.setSize (buttonSize, buttonSize);
    juce::StringArray calls;
    button.onPress = [&] { calls.add ("press"); };
    button.onDrag = [&] (const juce::MouseEvent& e) { calls.add ("drag " + juce::String (e.position.y)); };
    button.onRelease = [&] { calls.add ("release"); };

    const juce::Point<float> centre (12.0f, 12.0f);
    button.mouseDown (rendering::mouseEvent (button, centre, centre));
    button.mouseDrag (rendering::mouseEvent (button, { 12.0f, 15.0f }, centre));
    button.mouseDrag (rendering::mouseEvent (button, { 12.0f, 40.0f }, centre));
    button.mouseUp (rendering::mouseEvent (button, { 12.0f, 40.0f }, centre, {}));

    // Drags report the y position, 40 included although it lies below the button, and the release
    // comes through although juce::Button saw no press.
    EXPECT_EQ (calls.joinIntoString (", "), "press, drag 15, drag 40, release");
}

TEST (TitleButton, FaintWhiteVeilOnlyWhenHoveredOrPressed)
{
    using S = juce::Button::ButtonState;
    // Alpha of the centre pixel: 0 idle, about 10 hovered, about 20 pressed; a visible veil must
    // be near white.
    const std::pair<S, int> table[] = { { S::buttonNormal, 0 }, { S::buttonOver, 10 }, { S::buttonDown, 20 } };

    for (const auto& [state, alpha] : table)
    {
        TitleButton button;
        button.setSize (120, 30);
        button.setState (state);
        const auto pixel = rendering::snapshot (button).getPixelAt (60, 15);
        EXPECT_NEAR ((int) pixel.getAlpha(), alpha, 1) << "state " << (int) state;
        if (alpha > 0)
        {
            EXPECT_TRUE (pixel.getRed() > 240 && pixel.getGreen() > 240 && pixel.getBlue() > 240);
        }
    }
}

//==============================================================================
TEST (ButtonPictures, EveryKindAndState)
{
    // Rows: onOff, listen, remove, typeAndChannel, the seven filter shapes, an
    // unknown shape. Columns: idle, hover, down, on, on and hovered.
    using S = juce::Button::ButtonState;
    struct Row { int kind, subKind; };
    std::vector<Row> rows = { { IconButton::onOff, 0 }, { IconButton::listen, 0 }, { IconButton::remove, 0 },
                              { IconButton::typeAndChannel, 0 } };
    // Subkinds 0 to 6 are the shapes makeFilterShapeIcon draws, and 7 is the unknown one.
    for (int t = 0; t < 8; ++t)
        rows.push_back ({ IconButton::filterShape, t });

    const std::pair<bool, S> columns[] = { { false, S::buttonNormal }, { false, S::buttonOver }, { false, S::buttonDown },
                                           { true, S::buttonNormal }, { true, S::buttonOver } };
    constexpr float scale = 4.0f;
    // Each cell is the 96-pixel icon at scale 4 plus a 4-pixel margin on each side, 104 in all.
    // One extra column holds the title buttons, so the sheet is 6 × 104 wide and 12 × 104 high.
    constexpr int cell = (int) (buttonSize * scale) + 8;

    juce::Image sheet (juce::Image::ARGB, cell * (int) std::size (columns) + cell, cell * (int) rows.size(), true);
    juce::Graphics g (sheet);
    g.fillAll (Palette::panel);

    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < std::size (columns); ++c)
            g.drawImageAt (drawIcon (rows[r].kind, rows[r].subKind, columns[c].first, columns[c].second, scale),
                           (int) c * cell + 4, (int) r * cell + 4);

    // Last column: title button veil idle, hovered, pressed.
    for (int i = 0; i < 3; ++i)
    {
        TitleButton title;
        title.setSize (buttonSize, buttonSize);
        title.setState (i == 0 ? S::buttonNormal : (i == 1 ? S::buttonOver : S::buttonDown));
        g.drawImageAt (rendering::snapshot (title, scale), (int) std::size (columns) * cell + 4, i * cell + 4);
    }

    rendering::savePicture (sheet, "icon_buttons");
}
