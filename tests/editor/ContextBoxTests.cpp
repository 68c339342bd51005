/*
 * Tests ContextBox, a small box that shows one band as value boxes and buttons, at the size the
 * graph uses. The fixture binds band 5 with setUpBand, setBand and refresh, and replaces the box's
 * clock with one the test moves, so the wheel's undo grouping can be timed. The tests pin the
 * layout, the texts and enabled states per type, and how drags, typed values, the listen button
 * and the wheel each become one gesture. They also check that a gesture begun on a box ends once,
 * whatever happens to the band meanwhile. The free functions for the type and channel menus and
 * their answers follow, and a picture is saved last.
 */
#include "../HostGestureCount.h"
#include "BandEditing.h"
#include "Rendering.h"

#include "editor/ContextBox.h"
#include "editor/Palette.h"
#include "editor/ValueText.h"

using namespace bandediting;

namespace
{
    /** Lets a test commit a typed text as juce::Label does when its editor closes. */
    void typeInto (ValueBox& box, const juce::String& text)
    {
        box.showEditor();
        ASSERT_NE (box.getCurrentTextEditor(), nullptr);
        box.getCurrentTextEditor()->setText (text, false);
        box.hideEditor (false);
    }

    // Drags use the left button; shift on top selects the fine mode.
    const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
    const juce::ModifierKeys leftShift (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);

    /** A box at the graph's size bound to band `bandIndex`, with a clock the test moves. */
    class ContextBoxTest : public ::testing::Test
    {
    protected:
        static constexpr int bandIndex = 5;

        ZovezAudioProcessor processor;
        BandParamAccess params { processor };
        ContextBox box { processor };
        // Milliseconds returned by the box's clock; tests add to it to space the wheel events.
        juce::uint32 now = 100000;

        void SetUp() override
        {
            box.setBounds (0, 0, 150, 64);
            // Puts the box's clock under the test's control, so wheel gaps are exact.
            box.millisecondClock = [this] { return now; };
        }

        void bind (const BandSetup& setup)
        {
            setUpBand (processor, bandIndex, setup);
            box.setBand (bandIndex);
            box.refresh();
        }

        float value (const char* suffix) const { return params.getValue (bandIndex, suffix); }

        /** A vertical drag over a value box: press, one drag step, release. */
        static void drag (ValueBox& b, float pixelsUp, juce::ModifierKeys mods = left)
        {
            // One press, one drag step of pixelsUp (negative moves down) and a release at the same
            // spot, all with the same modifiers.
            const juce::Point<float> down { 20.0f, 10.0f };
            const juce::Point<float> to { 20.0f, 10.0f - pixelsUp };
            b.mouseDown (rendering::mouseEvent (b, down, down, mods));
            b.mouseDrag (rendering::mouseEvent (b, to, down, mods));
            b.mouseUp (rendering::mouseEvent (b, to, down, mods));
        }

        void scroll (float deltaY, juce::ModifierKeys mods = {})
        {
            // A wheel event in the middle of the box with vertical delta deltaY.
            box.mouseWheelMove (rendering::mouseEvent (box, { 75.0f, 30.0f }, { 75.0f, 30.0f }, mods), wheel (deltaY));
        }
    };
}

//==============================================================================
TEST_F (ContextBoxTest, LaysOutThreeRowsAtTheGraphsSize)
{
    // Rows of 19, 19 and 20 pixels from y 3; buttons are as wide as their row is high, and value
    // boxes fill the space between them.
    EXPECT_EQ (box.onOffButton.getBounds(), juce::Rectangle<int> (4, 3, 19, 19));
    EXPECT_EQ (box.freqBox.getBounds(), juce::Rectangle<int> (23, 3, 85, 19));
    EXPECT_EQ (box.listenButton.getBounds(), juce::Rectangle<int> (108, 3, 19, 19));
    EXPECT_EQ (box.deleteButton.getBounds(), juce::Rectangle<int> (127, 3, 19, 19));
    EXPECT_EQ (box.gainBox.getBounds(), juce::Rectangle<int> (23, 22, 104, 19));
    EXPECT_EQ (box.typeButton.getBounds(), juce::Rectangle<int> (4, 41, 23, 20));
    EXPECT_EQ (box.qBox.getBounds(), juce::Rectangle<int> (27, 41, 100, 20));
    EXPECT_EQ (box.typeChannelButton.getBounds(), juce::Rectangle<int> (127, 41, 19, 20));

    box.setSize (4, 2); // nothing left: every piece empty, none negative
    for (auto* c : box.getChildren())
        EXPECT_TRUE (c->getBounds().isEmpty() && c->getWidth() >= 0 && c->getHeight() >= 0);
}

TEST_F (ContextBoxTest, ShowsTheBandAndFollowsItsType)
{
    // The Q box shows Q with three decimals for non-cut types and the slope for cuts. Tilt
    // disables Q, notch disables gain, and cuts disable gain but keep the box enabled for the
    // slope.
    struct Case { const char* what; BandSetup setup; const char* qText; bool gainEnabled, qEnabled; };
    const Case cases[] = {
        { "bell", { 0, 1000.0f, 3.0f, 0.707f }, "Q: 0.707", true, true },
        { "tilt", { 3, 1000.0f, 3.0f, 1.0f }, "Q: 1.000", true, false },
        { "notch", { 6, 1000.0f, 0.0f, 4.0f }, "Q: 4.000", false, true },
        { "low cut", { 4 }, "24 dB/oct", false, true },
        { "high cut 6", { 5, 1000.0f, 0.0f, 1.0f, 0 }, "6 dB/oct", false, true },
    };

    for (const auto& c : cases)
    {
        bind (c.setup);
        EXPECT_EQ (box.qBox.getText(), c.qText) << c.what;
        EXPECT_EQ (box.gainBox.isEnabled(), c.gainEnabled) << c.what;
        EXPECT_EQ (box.qBox.isEnabled(), c.qEnabled) << c.what;
        EXPECT_EQ (box.typeButton.subKind, c.setup.type) << c.what;
        EXPECT_EQ (box.isCut(), c.setup.type == 4 || c.setup.type == 5) << c.what;
    }

    bind ({ 0, 2500.0f, -4.5f, 1.0f, 3, 0, false });
    EXPECT_EQ (box.freqBox.getText(), "2.50 kHz");
    EXPECT_EQ (box.gainBox.getText(), "-4.5 dB");
    EXPECT_FALSE (box.onOffButton.getToggleState());
    // The icon takes its colour from bandColours at index & 7, so band 5 uses entry 5.
    EXPECT_EQ (box.onOffButton.iconColour, bandColours[bandIndex & 7]);

    params.setValueWithGesture (bandIndex, "on", 1.0f);
    box.refresh();
    EXPECT_TRUE (box.onOffButton.getToggleState());

    ContextBox unbound (processor);
    EXPECT_FALSE (unbound.isCut());
    unbound.refresh(); // without a band: nothing, and nothing read
    EXPECT_EQ (unbound.freqBox.getText(), "");
}

TEST_F (ContextBoxTest, ValueBoxDragsWriteRealUnitsInOneGesture)
{
    // Each case drags one box and checks the value, its text and one begin/end pair. Frequency
    // moves an octave per 60 pixels, gain 1 dB per 10 pixels and Q doubles per 80 pixels, each ten
    // times finer with shift. Cut slopes step every 25 pixels with or without shift: 50 up goes 3
    // → 5, 24 down stays at 3, 25 down goes 3 → 2. Limits: 10 Hz, +30 dB, Q 2 for a shelf and 40
    // for a bell.
    struct Case { const char* what; BandSetup setup; ValueBox ContextBox::* box; float pixelsUp; bool fine;
                  const char* suffix; float expected; const char* text; };
    const Case cases[] = {
        { "freq octave up", { 0, 1000.0f }, &ContextBox::freqBox, 60.0f, false, "freq", 2000.0f, "2.00 kHz" },
        { "freq fine", { 0, 1000.0f }, &ContextBox::freqBox, 600.0f, true, "freq", 2000.0f, "2.00 kHz" },
        { "freq floor", { 0, 1000.0f }, &ContextBox::freqBox, -1000.0f, false, "freq", 10.0f, "10 Hz" },
        { "gain", { 0, 1000.0f, 2.0f }, &ContextBox::gainBox, 10.0f, false, "gain", 3.0f, "+3.0 dB" },
        { "gain fine", { 0, 1000.0f, 2.0f }, &ContextBox::gainBox, -100.0f, true, "gain", 1.0f, "+1.0 dB" },
        { "gain ceiling", { 0, 1000.0f, 2.0f }, &ContextBox::gainBox, 1000.0f, false, "gain", 30.0f, "+30.0 dB" },
        { "q", { 0, 1000.0f, 0.0f, 1.0f }, &ContextBox::qBox, 80.0f, false, "q", 2.0f, "Q: 2.000" },
        { "q fine", { 0, 1000.0f, 0.0f, 1.0f }, &ContextBox::qBox, -800.0f, true, "q", 0.5f, "Q: 0.500" },
        { "shelf q ceiling", { 1, 1000.0f, 0.0f, 1.0f }, &ContextBox::qBox, 200.0f, false, "q", 2.0f, "Q: 2.000" },
        { "bell q ceiling", { 0, 1000.0f, 0.0f, 1.0f }, &ContextBox::qBox, 2000.0f, false, "q", 40.0f, "Q: 40.000" },
        { "cut two steps", { 4 }, &ContextBox::qBox, 50.0f, false, "slope", 5.0f, "48 dB/oct" },
        { "cut less than a step", { 4 }, &ContextBox::qBox, -24.0f, false, "slope", 3.0f, "24 dB/oct" },
        { "cut one step down", { 5 }, &ContextBox::qBox, -25.0f, true, "slope", 2.0f, "18 dB/oct" },
    };

    for (const auto& c : cases)
    {
        bind (c.setup);
        ParameterLog log (processor, bandIndex);
        // box.*(c.box) picks the value box the case names.
        drag (box.*(c.box), c.pixelsUp, c.fine ? leftShift : left);

        // The tolerance is relative to the expected value.
        EXPECT_NEAR (value (c.suffix), c.expected, c.expected * 1e-3f) << c.what;
        EXPECT_EQ ((box.*(c.box)).getText(), c.text) << c.what;
        EXPECT_EQ (log.gestures(), juce::String ("begin ") + c.suffix + ", end " + c.suffix) << c.what;
    }
}

TEST_F (ContextBoxTest, TypedValuesAreReadClampedAndSnappedToTheNearestSlope)
{
    // Typed values are read with k for thousands and a comma as decimal mark, then clamped. Slopes
    // go to the nearest of 6, 12, 18, 24, 36 and 48 dB/oct, a tie going to the lower: 30 is
    // halfway between 24 and 36 and gives index 3, 33 gives 4, and 100 gives the top index 5. Type
    // 2 caps Q at 2.
    struct Case { const char* what; int type; ValueBox ContextBox::* box; const char* text; const char* suffix; float expected; };
    const Case cases[] = {
        { "2k", 0, &ContextBox::freqBox, "2k", "freq", 2000.0f },
        { "comma", 0, &ContextBox::freqBox, "1,5k", "freq", 1500.0f },
        { "above range", 0, &ContextBox::freqBox, "50k", "freq", 22000.0f },
        { "gain", 0, &ContextBox::gainBox, "-45", "gain", -30.0f },
        { "q", 2, &ContextBox::qBox, "3", "q", 2.0f },
        { "slope 30 ties low", 4, &ContextBox::qBox, "30", "slope", 3.0f },
        { "slope 33", 4, &ContextBox::qBox, "33", "slope", 4.0f },
        { "slope 15", 4, &ContextBox::qBox, "15", "slope", 1.0f },
        { "slope 42", 5, &ContextBox::qBox, "42", "slope", 4.0f },
        { "slope 100", 5, &ContextBox::qBox, "100", "slope", 5.0f },
        { "slope 0", 5, &ContextBox::qBox, "0", "slope", 0.0f },
        { "no number", 0, &ContextBox::freqBox, "abc", "freq", 1000.0f },
    };

    for (const auto& c : cases)
    {
        bind ({ c.type, 1000.0f, 0.0f, 1.0f });
        ParameterLog log (processor, bandIndex);
        typeInto (box.*(c.box), c.text);

        EXPECT_NEAR (value (c.suffix), c.expected, std::abs (c.expected) * 1e-4f) << c.what;
        // Only the text with no number opens no gesture.
        const bool parsed = juce::String (c.what) != "no number";
        EXPECT_EQ (log.gestures(), parsed ? juce::String ("begin ") + c.suffix + ", end " + c.suffix : juce::String())
            << c.what;
    }
}

TEST_F (ContextBoxTest, GestureHooksNeedABandAndFollowTheType)
{
    ContextBox unbound (processor);
    unbound.setBounds (0, 0, 150, 64);
    ParameterLog log (processor, 0);
    unbound.qBox.onGestureBegin();
    unbound.qBox.onGestureEnd();
    drag (unbound.freqBox, 30.0f);   // a box worked without a band reads and writes nothing
    typeInto (unbound.gainBox, "3");
    drag (unbound.qBox, 30.0f);
    EXPECT_EQ (log.joined(), "");

    struct Case { int type; const char* suffix; };
    // The Q box's hooks address q for every type except the cuts, 4 and 5, where they address
    // slope.
    const Case cases[] = { { 0, "q" }, { 1, "q" }, { 2, "q" }, { 3, "q" }, { 4, "slope" }, { 5, "slope" }, { 6, "q" } };

    for (const auto& c : cases)
    {
        bind ({ c.type });
        ParameterLog bandLog (processor, bandIndex);
        box.qBox.onGestureBegin();
        box.qBox.onGestureEnd();
        EXPECT_EQ (bandLog.joined(), juce::String ("begin ") + c.suffix + ", end " + c.suffix) << c.type;
    }

    // A hook made for any box and suffix addresses the box's band at call time.
    bool called = false;
    // The suffix function runs when the hook is called; true makes it a begin hook, so the test
    // ends the gesture itself afterwards to leave none open.
    auto hook = makeGestureHook (box, [&called] { called = true; return "gain"; }, true);
    ParameterLog gainLog (processor, bandIndex);
    hook();
    EXPECT_TRUE (called);
    EXPECT_EQ (gainLog.joined(), "begin gain");
    params.getParameter (bandIndex, "gain")->endChangeGesture();
}

TEST_F (ContextBoxTest, AValueDragEndsTheGestureItBeganWhateverChangesMeanwhile)
{
    // Held on a value box while the band's type changes (host automation) or
    // the box is given another band: the release ends the gesture the press
    // began, and nothing else.
    constexpr int otherBand = bandIndex + 1;
    setUpBand (processor, otherBand, { 0, 300.0f });

    struct Case { const char* what; ValueBox ContextBox::* valueBox; std::function<void()> meanwhile; const char* gestures; };
    // A type change to a cut mid-press is its own gesture inside the q gesture, and the release
    // still ends q, not slope. Giving the box another band ends gain on band 5 and leaves the
    // other band untouched.
    const Case cases[] = {
        { "Q box, the type becomes a cut", &ContextBox::qBox,
          [this] { params.setValueWithGesture (bandIndex, "type", 4.0f); }, "begin q, begin type, end type, end q" },
        { "gain box, the box shows another band", &ContextBox::gainBox,
          [this] { box.setBand (otherBand); }, "begin gain, end gain" },
    };

    for (const auto& c : cases)
    {
        bind ({ 0, 1000.0f, 3.0f });
        ParameterLog log (processor, bandIndex), otherLog (processor, otherBand);
        auto& b = box.*(c.valueBox);
        const juce::Point<float> down { 20.0f, 10.0f };

        b.mouseDown (rendering::mouseEvent (b, down, down));
        c.meanwhile();
        b.mouseUp (rendering::mouseEvent (b, down, down));

        EXPECT_EQ (log.gestures(), c.gestures) << c.what;
        EXPECT_EQ (otherLog.gestures(), "") << c.what;
    }
}

TEST_F (ContextBoxTest, AValueDragEndsWhenTheBandsAreReplacedOrItsSlotIsFreed)
{
    // Another band for the box's slot (300 Hz, -4 dB, Q 2) as a preset, a host state and slot A.
    const BandReplacements replacements (processor, bandIndex, { 0, 300.0f, -4.0f, 2.0f });
    const struct { ValueBox ContextBox::* valueBox; const char* suffix; } boxes[] = {
        { &ContextBox::freqBox, "freq" }, { &ContextBox::gainBox, "gain" }, { &ContextBox::qBox, "q" },
    };

    // Besides Init, the host's automation frees the slot.
    auto cases = replacements.cases;
    // This case needs nothing beforehand and frees the slot through automation instead of
    // replacing the bands.
    cases.push_back ({ "host automation", [] {}, [this] { bandediting::automateToDefaults (processor, bandIndex); }, true });

    for (const auto& c : cases)
    {
        for (const auto& valueBox : boxes)
        {
            for (const bool tickFirst : { true, false })
            {
                SCOPED_TRACE (juce::String (c.what) + ", " + valueBox.suffix + (tickFirst ? ", a tick first" : ", a move first"));

                c.before();
                bind ({ 0, 1000.0f, 6.0f });
                auto& b = box.*(valueBox.valueBox);
                const juce::Point<float> down { 20.0f, 10.0f };
                const auto moveTo = [&] (float pixelsUp) { b.mouseDrag (rendering::mouseEvent (b, down - juce::Point<float> (0.0f, pixelsUp), down)); };

                HostGestureCount hostLog (processor);
                b.mouseDown (rendering::mouseEvent (b, down, down));
                moveTo (20.0f);
                // After the press and the first move exactly one gesture is open, for the box's
                // parameter.
                ASSERT_EQ (hostLog.unmatched(), juce::String ("b06_") + valueBox.suffix);

                c.replace();
                // Taken after the replacement: the rest of the drag must leave these values as
                // they are.
                const auto expected = processor.getBandSnapshot().bands[bandIndex];
                ParameterLog log (processor, bandIndex);

                if (tickFirst)
                {
                    box.refresh();
                    EXPECT_EQ (hostLog.unmatched(), juce::String()) << "the tick ends the gesture";
                }

                moveTo (40.0f);
                moveTo (60.0f);
                b.mouseUp (rendering::mouseEvent (b, down - juce::Point<float> (0.0f, 60.0f), down));

                EXPECT_EQ (log.joined(), juce::String ("end ") + valueBox.suffix) << "the gesture ends once, and nothing is written";
                EXPECT_EQ (hostLog.unmatched(), juce::String());
                const auto after = processor.getBandSnapshot().bands[bandIndex];
                EXPECT_NEAR (after.frequency, expected.frequency, 0.01);
                EXPECT_NEAR (after.gainDb, expected.gainDb, 0.001);
                EXPECT_NEAR (after.q, expected.q, 0.001);

                // Once a tick has shown the bands as they are, the next drag writes again.
                box.refresh();
                log.clear();
                b.mouseDown (rendering::mouseEvent (b, down, down));
                moveTo (20.0f);
                b.mouseUp (rendering::mouseEvent (b, down - juce::Point<float> (0.0f, 20.0f), down));
                EXPECT_EQ (log.gestures(), juce::String ("begin ") + valueBox.suffix + ", end " + valueBox.suffix);
                EXPECT_NE (log.joined(), log.gestures());
            }
        }
    }
}

TEST_F (ContextBoxTest, ListenButtonSoloesAndSweepsTheFrequencyInOneGesture)
{
    // Horizontal movement sweeps the frequency an octave per 60 pixels, or per 600 with shift;
    // vertical movement is ignored. Five octaves down from 1000 Hz is 1000 / 32 = 31.25 Hz, and
    // far moves clamp to 10 Hz and 22000 Hz.
    struct Case { const char* what; float dx; bool shift; float expected; };
    const Case cases[] = {
        { "octave up", 60.0f, false, 2000.0f },
        { "octave up fine", 600.0f, true, 2000.0f },
        { "five octaves down", -300.0f, false, 31.25f },
        { "far right", 5000.0f, false, 22000.0f },
        { "far left", -5000.0f, false, 10.0f },
    };

    for (const auto& c : cases)
    {
        bind ({ 0, 1000.0f });
        ParameterLog log (processor, bandIndex);
        auto& b = box.listenButton;
        const juce::Point<float> down { 9.0f, 9.0f };
        const auto mods = c.shift ? leftShift : left;

        // The press solos the band by storing its index in listenedBand; it stays soloed through
        // the drag, and the release stores -1.
        b.mouseDown (rendering::mouseEvent (b, down, down, mods));
        EXPECT_EQ (processor.listenedBand.load(), bandIndex) << c.what;
        b.mouseDrag (rendering::mouseEvent (b, down + juce::Point<float> (c.dx * 0.5f, 3.0f), down, mods));
        b.mouseDrag (rendering::mouseEvent (b, down + juce::Point<float> (c.dx, -2.0f), down, mods));
        EXPECT_EQ (processor.listenedBand.load(), bandIndex) << c.what;
        b.mouseUp (rendering::mouseEvent (b, down + juce::Point<float> (c.dx, 0.0f), down, mods));

        EXPECT_EQ (processor.listenedBand.load(), -1) << c.what;
        EXPECT_NEAR (value ("freq"), c.expected, c.expected * 1e-3f) << c.what;
        EXPECT_EQ (log.gestures(), "begin freq, end freq") << c.what;
        EXPECT_EQ (box.freqBox.getText(), formatFrequencyText (value ("freq"))) << c.what;
    }

    // Without a band a press does not listen, and the release still clears a solo.
    ContextBox unbound (processor);
    processor.listenedBand.store (7);
    auto& b = unbound.listenButton;
    b.mouseDown (rendering::mouseEvent (b, { 5.0f, 5.0f }, { 5.0f, 5.0f }));
    EXPECT_EQ (processor.listenedBand.load(), 7);
    b.mouseUp (rendering::mouseEvent (b, { 5.0f, 5.0f }, { 5.0f, 5.0f }));
    EXPECT_EQ (processor.listenedBand.load(), -1);
}

TEST_F (ContextBoxTest, WheelChangesQOrSlopeInOneGestureEach)
{
    // Each 0.5 of delta multiplies Q by 2, and shift turns that into 2^0.1; Q clamps at 0.1 and at
    // the type's ceiling. A delta of 0.195 moves a cut one slope index, with or without shift, and
    // the slope stays within indices 0 to 5.
    struct Case { const char* what; BandSetup setup; float deltaY; bool shift; const char* suffix; float expected; };
    const Case cases[] = {
        { "bell doubles", { 0, 1000.0f, 0.0f, 1.0f }, 0.5f, false, "q", 2.0f },
        { "bell fine", { 0, 1000.0f, 0.0f, 1.0f }, 0.5f, true, "q", std::exp2 (0.1f) },
        { "bell down", { 0, 1000.0f, 0.0f, 1.0f }, -0.5f, false, "q", 0.5f },
        { "shelf clamps at 2", { 1, 1000.0f, 0.0f, 1.5f }, 0.5f, false, "q", 2.0f },
        { "bell clamps at 0.1", { 0, 1000.0f, 0.0f, 0.15f }, -1.0f, false, "q", 0.1f },
        { "low cut up", { 4 }, 0.195f, false, "slope", 4.0f },
        { "high cut down", { 5 }, -0.195f, true, "slope", 2.0f },
        { "top slope stays", { 5, 1000.0f, 0.0f, 1.0f, 5 }, 1.0f, false, "slope", 5.0f },
        { "bottom slope stays", { 4, 1000.0f, 0.0f, 1.0f, 0 }, -1.0f, false, "slope", 0.0f },
    };

    for (const auto& c : cases)
    {
        bind (c.setup);
        ParameterLog log (processor, bandIndex);
        // A second after the previous case, so each case starts its own undo step.
        now += 1000;
        scroll (c.deltaY, c.shift ? juce::ModifierKeys (juce::ModifierKeys::shiftModifier) : juce::ModifierKeys());

        EXPECT_NEAR (value (c.suffix), c.expected, 1e-3f) << c.what;
        EXPECT_EQ (log.gestures(), juce::String ("begin ") + c.suffix + ", end " + c.suffix) << c.what;
    }

    // A tilt has neither Q nor slope to change; a zero delta does nothing.
    bind ({ 3, 1000.0f, 2.0f, 1.0f });
    ParameterLog log (processor, bandIndex);
    scroll (0.5f);
    scroll (0.0f);
    EXPECT_EQ (log.joined(), juce::String());
}

TEST_F (ContextBoxTest, WheelEventsWithin600MsMakeOneUndoStep)
{
    struct Case { juce::uint32 gap; int steps; };
    // Two wheel events gap ms apart: up to 600 ms they share one undo step, from 601 ms they are
    // two. Each 0.5 doubles Q, so it goes 1 → 4, and countUndoSteps then undoes all of it.
    const Case cases[] = { { 500, 1 }, { 600, 1 }, { 601, 2 }, { 700, 2 } };

    for (const auto& c : cases)
    {
        bind ({ 0, 1000.0f, 0.0f, 1.0f });
        // Five seconds after the previous case, so the first event cannot join an earlier step.
        now += 5000;
        scroll (0.5f);
        now += c.gap;
        scroll (0.5f);
        EXPECT_NEAR (value ("q"), 4.0f, 1e-3f);
        EXPECT_EQ (countUndoSteps (processor), c.steps) << c.gap << " ms apart";
        EXPECT_NEAR (value ("q"), 1.0f, 1e-3f) << "undone completely";
    }

    // The window also survives the counter wrapping around.
    bind ({ 0, 1000.0f, 0.0f, 1.0f });
    // From 0xffffff00 to 0xf0 the unsigned difference is 256 + 240 = 496 ms, inside the window.
    now = 0xffffff00u;
    scroll (0.5f);
    now = 0x000000f0u;
    scroll (0.5f);
    EXPECT_EQ (countUndoSteps (processor), 1);
}

TEST_F (ContextBoxTest, OnOffAndDeleteButtons)
{
    bind ({ 0, 1000.0f, 0.0f, 1.0f, 3, 0, true });
    ParameterLog log (processor, bandIndex);

    // onClick flips the on parameter in one gesture each time; the button does not toggle its own
    // state, which comes from the parameter.
    box.onOffButton.onClick();
    EXPECT_EQ (value ("on"), 0.0f);
    box.onOffButton.onClick();
    EXPECT_EQ (value ("on"), 1.0f);
    EXPECT_EQ (log.joined(), "begin on, set on, end on, begin on, set on, end on");
    EXPECT_FALSE (box.onOffButton.getClickingTogglesState());

    int deletes = 0;
    box.deleteButton.onClick(); // no handler installed: nothing
    box.onDeleteBand = [&deletes] { ++deletes; };
    box.deleteButton.onClick();
    EXPECT_EQ (deletes, 1);

    ContextBox unbound (processor);
    unbound.onDeleteBand = [&deletes] { ++deletes; };
    unbound.deleteButton.onClick();
    unbound.onOffButton.onClick();
    EXPECT_EQ (deletes, 2) << "the delete request goes out also without a band";
}

TEST_F (ContextBoxTest, BusyOnlyWhileVisibleAndWorked)
{
    // Busy needs both a visible box and a value box being edited. Hiding the box clears it even
    // with the editor still open, and the editor is then closed without keeping its text.
    bind ({ 0 });
    box.setVisible (true);
    EXPECT_FALSE (box.isBusy());

    box.freqBox.showEditor();
    ASSERT_TRUE (box.freqBox.isBeingEdited());
    EXPECT_TRUE (box.isBusy());

    box.setVisible (false);
    EXPECT_FALSE (box.isBusy());
    box.freqBox.hideEditor (true);
}

//==============================================================================
TEST (BandMenus, TypeChannelMenuTicksTheBandsTypeAndChannel)
{
    ZovezAudioProcessor processor;
    setUpBand (processor, 2, { 2, 1000.0f, 0.0f, 1.0f, 3, 1 });

    {
        const ScopedLanguage english (true);
        // Ids are 0 for the two headers, 100 + type for the seven types and 200 + channel for the
        // five channels; the band's type 2 and channel 1 are ticked. makeTypeMenu holds just the
        // seven types.
        const auto entries = readMenu (makeTypeChannelMenu (processor, 2));

        juce::StringArray texts;
        juce::Array<int> ids;
        for (const auto& e : entries)
        {
            texts.add (e.header ? "[" + e.text + "]" : e.text);
            ids.add (e.id);
        }

        EXPECT_EQ (texts.joinIntoString (","),
                   "[TYPE],Bell,Low Shelf,High Shelf,Tilt,Low Cut,High Cut,Notch,[CHANNEL],Stereo,Mid,Side,Left,Right");
        EXPECT_EQ (ids, juce::Array<int> ({ 0, 100, 101, 102, 103, 104, 105, 106, 0, 200, 201, 202, 203, 204 }));
        EXPECT_EQ (tickedTexts (makeTypeChannelMenu (processor, 2)), "High Shelf, Mid");
        EXPECT_EQ (tickedTexts (makeTypeMenu (processor, 2)), "High Shelf");
        EXPECT_EQ (readMenu (makeTypeMenu (processor, 2)).size(), 7u);
    }

    {
        // Headers and channel names follow the language, while the type names and Mid and Side
        // stay in English.
        const ScopedLanguage spanish (false);
        juce::StringArray texts;
        for (const auto& e : readMenu (makeTypeChannelMenu (processor, 2)))
            texts.add (e.text);

        EXPECT_EQ (texts.joinIntoString (","),
                   juce::String::fromUTF8 ("TIPO,Bell,Low Shelf,High Shelf,Tilt,Low Cut,High Cut,Notch,CANAL,"
                                           "Estéreo,Mid,Side,Izquierdo,Derecho"));
    }
}

TEST (BandMenus, ResultWritesOneGestureInANewUndoStepAndIgnoresDismissal)
{
    ZovezAudioProcessor processor;
    const BandParamAccess params (processor);
    setUpBand (processor, 2, { 2, 1000.0f, 0.0f, 1.0f, 3, 1 });

    // An edit before the menu stays its own undo step.
    processor.undoManager.beginNewTransaction();
    params.setValueWithGesture (2, "gain", 6.0f);

    ParameterLog log (processor, 2);
    // A dismissed menu (id 0) and a result for band -1 write nothing.
    handleTypeChannelResult (processor, 2, 0);
    handleTypeChannelResult (processor, -1, 203);
    handleTypeChannelResult (processor, 2, 107);  // between the two ranges: a new step, nothing written
    EXPECT_EQ (log.joined(), "");

    // Id 203 is channel 3, written in one gesture.
    handleTypeChannelResult (processor, 2, 203);
    EXPECT_EQ (log.joined(), "begin ch, set ch, end ch");
    EXPECT_EQ (params.getValue (2, "ch"), 3.0f);

    // One undo takes back only the channel, to 1; the gain of 6 dB stays.
    processor.apvts.copyState();
    processor.undoManager.undo();
    EXPECT_EQ (params.getValue (2, "ch"), 1.0f);
    EXPECT_EQ (params.getValue (2, "gain"), 6.0f) << "the menu's change is a step of its own";

    // Id 104 is type 4.
    handleTypeChannelResult (processor, 2, 104);
    EXPECT_EQ (params.getValue (2, "type"), 4.0f);
}

//==============================================================================
TEST (ContextBoxPictures, BellAndCutBands)
{
    const ScopedLanguage english (true);
    ZovezLookAndFeel lookAndFeel;
    ZovezAudioProcessor processor;
    // Band 1 is a bell that is on; band 3 is a low cut that is switched off.
    setUpBand (processor, 1, { 0, 2500.0f, -4.5f, 0.707f });
    setUpBand (processor, 3, { 4, 80.0f, 0.0f, 1.0f, 4, 0, false });

    for (const int band : { 1, 3 })
    {
        ContextBox box (processor);
        box.setLookAndFeel (&lookAndFeel);
        box.setBounds (0, 0, 150, 64);
        box.setBand (band);

        // At scale 3, picture pixels are box pixels times 3: (225, 186) lies inside the panel,
        // (225, 1) on the top edge and (0, 0) in the rounded-off corner.
        const auto image = rendering::snapshot (box, 3.0f);
        rendering::savePicture (image, "context-box-band-" + juce::String (band + 1));

        // Panel fill inside, brighter outline on the edge, transparent corner.
        EXPECT_TRUE (rendering::closeTo (image.getPixelAt (3 * 75, 3 * 62), Palette::panel.withAlpha ((juce::uint8) 0xf7)));
        EXPECT_TRUE (rendering::closeTo (image.getPixelAt (3 * 75, 1), Palette::outline.brighter (0.25f), 12));
        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);

        // The on/off icon takes the band colour when the band is on.
        const auto icon = box.onOffButton.getBounds() * 3;
        // Band 1 is on and must show bandColours[1]; band 3 is off and must show the dim text
        // colour.
        const auto expected = band == 1 ? bandColours[1] : Palette::textDim;
        EXPECT_TRUE (rendering::closeTo (rendering::farthestFrom (image, icon, Palette::panel), expected, 24)) << band;

        box.setLookAndFeel (nullptr);
    }
}
