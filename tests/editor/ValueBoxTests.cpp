#include "Rendering.h"

#include "editor/Palette.h"
#include "editor/ValueBox.h"
#include "editor/ValueText.h"

#include <limits>

//==============================================================================
TEST (ParseValueText, ReadsNumbersCommasSuffixAndRejectsTheRest)
{
    struct Case { const char* text; bool ok; double value; };
    const Case cases[] = {
        { "440", true, 440.0 },
        { " 440 Hz", true, 440.0 },
        { "1,5k", true, 1500.0 },
        { "1,234", true, 1.234 },        // a comma is a decimal point, never a thousands separator
        { "2k5", true, 2000.0 },
        { "12 K", true, 12000.0 },
        { "-3 dB", true, -3.0 },
        { "+6", true, 6.0 },
        { "1e3", true, 1000.0 },
        { ".5", true, 0.5 },
        { "\t7\n", true, 7.0 },
        { "0x10", true, 16.0 },          // the C conversion's hexadecimal spelling
        { "3 kHz", true, 3000.0 },
        { "3 Hz k", true, 3.0 },         // only the character right after the number counts
        { "k", false, 0.0 },
        { "abc", false, 0.0 },
        { "", false, 0.0 },
        { "-", false, 0.0 },
        { "1e400", false, 0.0 },         // overflow
        { "1e-400", false, 0.0 },        // underflow
        { "nan", false, 0.0 },
        { "NaN", false, 0.0 },
        { "-nan", false, 0.0 },
        { "inf", false, 0.0 },
        { "-Infinity", false, 0.0 },
        { "infk", false, 0.0 },
        { "1e308k", false, 0.0 },        // finite number, infinite after the suffix
    };

    for (const auto& c : cases)
    {
        double value = -12345.0;
        EXPECT_EQ (parseValueText (c.text, value), c.ok) << '"' << c.text << '"';
        EXPECT_DOUBLE_EQ (value, c.ok ? c.value : -12345.0) << '"' << c.text << '"';
    }
}

//==============================================================================
namespace
{
    /** A box bound to a plain double with a 1-per-pixel drag law (0.1 fine),
        clamped to 0..100, recording every hook call in order. */
    /** Lets a test commit a text as juce::Label does when its editor closes. */
    struct CommittableValueBox : ValueBox
    {
        using ValueBox::textWasEdited;
    };

    class ValueBoxTest : public ::testing::Test
    {
    protected:
        CommittableValueBox box;
        double value = 50.0;
        juce::StringArray calls;
        std::vector<std::tuple<double, double, bool>> dragMapCalls;

        void SetUp() override
        {
            box.setSize (60, 20);
            box.getter = [this] { return value; };
            box.setter = [this] (double v) { calls.add ("set " + juce::String (v)); value = juce::jlimit (0.0, 100.0, v); };
            box.formatter = [] (double v) { return juce::String (v, 1); };
            box.dragMap = [this] (double start, double pixelsUp, bool fine)
            {
                dragMapCalls.emplace_back (start, pixelsUp, fine);
                return start + pixelsUp * (fine ? 0.1 : 1.0);
            };
            box.onGestureBegin = [this] { calls.add ("begin"); };
            box.onGestureEnd = [this] { calls.add ("end"); };
            box.refresh();
        }

        void press (float y, juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier))
        {
            pressY = y;
            box.mouseDown (rendering::mouseEvent (box, { 30.0f, y }, { 30.0f, y }, mods));
        }

        void dragTo (float y, bool shift = false)
        {
            auto mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier
                                            | (shift ? juce::ModifierKeys::shiftModifier : 0));
            box.mouseDrag (rendering::mouseEvent (box, { 30.0f, y }, { 30.0f, pressY }, mods));
        }

        void release() { box.mouseUp (rendering::mouseEvent (box, { 30.0f, pressY }, { 30.0f, pressY }, {})); }

        /** Types a text into the box's editor and commits it as Return would. */
        void type (const juce::String& text)
        {
            box.showEditor();
            ASSERT_NE (box.getCurrentTextEditor(), nullptr);
            box.getCurrentTextEditor()->setText (text, false);
            box.hideEditor (false);
        }

        float pressY = 0.0f;
    };
}

TEST_F (ValueBoxTest, DragStepsAreMeasuredFromThePressPoint)
{
    press (10.0f);
    dragTo (4.0f);         // 6 px up
    EXPECT_DOUBLE_EQ (value, 56.0);
    EXPECT_EQ (box.getText(), "56.0");
    dragTo (13.4f);        // 3.4 px down rounds to 3
    EXPECT_DOUBLE_EQ (value, 47.0);
    dragTo (0.0f, true);   // Shift re-scales the whole 10 px at once
    EXPECT_DOUBLE_EQ (value, 51.0);
    dragTo (10.0f);        // back at the press point
    EXPECT_DOUBLE_EQ (value, 50.0);
    release();

    for (const auto& [start, pixels, fine] : dragMapCalls)
        EXPECT_DOUBLE_EQ (start, 50.0) << "every step starts from the value at the press";

    ASSERT_EQ (dragMapCalls.size(), 4u);
    EXPECT_EQ (dragMapCalls[2], std::make_tuple (50.0, 10.0, true));
    EXPECT_EQ (dragMapCalls[3], std::make_tuple (50.0, 0.0, false));

    EXPECT_EQ (calls.joinIntoString (", "), "begin, set 56, set 47, set 51, set 50, end");
}

TEST_F (ValueBoxTest, RightButtonDragsButDoesNotOpenTheEditor)
{
    const juce::ModifierKeys right (juce::ModifierKeys::rightButtonModifier);
    press (10.0f, right);
    dragTo (5.0f);
    release();
    EXPECT_DOUBLE_EQ (value, 55.0);
    EXPECT_EQ (calls.joinIntoString (", "), "begin, set 55, end");

    box.mouseDoubleClick (rendering::mouseEvent (box, { 30.0f, 10.0f }, { 30.0f, 10.0f }, right, 2));
    EXPECT_FALSE (box.isBeingEdited());

    box.mouseDoubleClick (rendering::mouseEvent (box, { 30.0f, 10.0f }, { 30.0f, 10.0f }, {}, 2));
    EXPECT_TRUE (box.isBeingEdited());
    box.hideEditor (true);
}

TEST_F (ValueBoxTest, DisabledOrUnboundBoxIgnoresTheMouse)
{
    juce::Component parent;
    parent.addAndMakeVisible (box);
    parent.setEnabled (false);   // disabled through its parent

    press (10.0f);
    dragTo (0.0f);
    release();
    box.mouseDoubleClick (rendering::mouseEvent (box, { 30.0f, 10.0f }, { 30.0f, 10.0f }, {}, 2));
    EXPECT_FALSE (box.isBeingEdited());
    EXPECT_TRUE (calls.isEmpty());

    parent.setEnabled (true);
    box.getter = nullptr;
    press (10.0f);
    dragTo (0.0f);
    release();
    EXPECT_TRUE (calls.isEmpty());
    parent.removeChildComponent (&box);
}

TEST_F (ValueBoxTest, TypedEntryIsOneGestureAndShowsTheOwnersValue)
{
    type ("1,5k");   // clamped to 100 by the owner
    EXPECT_EQ (calls.joinIntoString (", "), "begin, set 1500, end");
    EXPECT_DOUBLE_EQ (value, 100.0);
    EXPECT_EQ (box.getText(), "100.0");

    calls.clear();
    type (" 25 dB");
    EXPECT_EQ (calls.joinIntoString (", "), "begin, set 25, end");
    EXPECT_EQ (box.getText(), "25.0");
}

TEST_F (ValueBoxTest, UnparsableOrNonFiniteTextChangesNothing)
{
    // The editor is opened once through juce::Label as the user would; the
    // other texts are committed the way Label commits them (new text, then
    // textWasEdited), which spares a headless run the focus grab of each editor.
    type ("abc");
    EXPECT_TRUE (calls.isEmpty());
    EXPECT_EQ (box.getText(), "50.0");

    for (const char* text : { "k", "nan", "-inf", "1e400", "" })
    {
        SCOPED_TRACE (text);
        box.setText (text, juce::dontSendNotification);
        box.textWasEdited();
        EXPECT_TRUE (calls.isEmpty());
        EXPECT_DOUBLE_EQ (value, 50.0);
        EXPECT_EQ (box.getText(), "50.0");
    }
}

TEST_F (ValueBoxTest, RefreshLeavesTheEditorAlone)
{
    box.showEditor();
    box.getCurrentTextEditor()->setText ("12", false);
    value = 70.0;
    box.refresh();
    EXPECT_EQ (box.getCurrentTextEditor()->getText(), "12");
    box.hideEditor (true);

    box.refresh();
    EXPECT_EQ (box.getText(), "70.0");
}

TEST_F (ValueBoxTest, DisabledBoxShowsADashOverAFadedFill)
{
    box.setText (formatFrequencyText (1000.0), juce::dontSendNotification);
    const auto enabledImage = rendering::snapshot (box);
    EXPECT_TRUE (rendering::closeTo (enabledImage.getPixelAt (4, 10), Palette::control));
    EXPECT_TRUE (rendering::closeTo (rendering::brightest (enabledImage, { 10, 3, 40, 14 }), Palette::text, 8));

    box.setEnabled (false);
    const auto disabledImage = rendering::snapshot (box);
    EXPECT_TRUE (rendering::closeTo (disabledImage.getPixelAt (4, 10), Palette::control.withMultipliedAlpha (0.5f)));

    // The dash is a single horizontal stroke in the middle: only the rows near
    // the centre hold ink, and it is faint.
    const auto ink = rendering::brightest (disabledImage, { 10, 3, 40, 14 });
    EXPECT_LT (ink.getPerceivedBrightness() * ink.getFloatAlpha(), 0.5f);
    EXPECT_TRUE (rendering::closeTo (rendering::brightest (disabledImage, { 10, 2, 40, 4 }),
                                  Palette::control.withMultipliedAlpha (0.5f)))
        << "nothing drawn above the dash";

    // Pictures: enabled, disabled, and with the text editor open.
    juce::Image sheet (juce::Image::ARGB, 60 * 4, 88 * 3, true);
    juce::Graphics g (sheet);
    g.fillAll (Palette::panel);
    box.setEnabled (true);
    g.drawImageAt (rendering::snapshot (box, 4.0f), 0, 0);
    box.setEnabled (false);
    g.drawImageAt (rendering::snapshot (box, 4.0f), 0, 88);
    box.setEnabled (true);
    box.showEditor();
    box.getCurrentTextEditor()->setText ("1,5k", false);
    g.drawImageAt (rendering::snapshot (box, 4.0f), 0, 176);
    box.hideEditor (true);
    rendering::savePicture (sheet, "value_box");
}
