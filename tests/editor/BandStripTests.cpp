/*
 * Exercises BandStrip, the panel that edits one band: its layout at 876 × 96, the hint it paints
 * while no band is bound, the controls that follow the band's type, and how its buttons, slope
 * menu answers and knobs write parameters in begin/set/end gestures and undo steps. Each test
 * binds a band with setUpBand, then setBand and refresh, and reads the result back through
 * BandParamAccess, ParameterLog and pixel snapshots. Several tests cut a knob drag short by
 * unbinding, replacing the bands or destroying the strip. They check that the gesture ends exactly
 * once and that nothing is written afterwards. The last test saves pictures for viewing, without
 * comparing them.
 */
#include "../HostGestureCount.h"
#include "BandEditing.h"
#include "MessageLoop.h"
#include "Rendering.h"

#include "editor/BandStrip.h"
#include "editor/EditorFonts.h"
#include "editor/Palette.h"

using namespace bandediting;

namespace
{
    /** A click as the user makes it: the button toggles (when it does) and then reports it. */
    void click (juce::Button& button)
    {
        // triggerClick hands the click to the message loop, so the pending messages are dispatched
        // before the caller reads the result; the test stops if dispatching reports failure.
        button.triggerClick();
        ASSERT_TRUE (messageloop::dispatchPending());
    }

    // Returns the slider's first child that is a juce::Label, which is its text box, or nullptr
    // when the slider shows none.
    juce::Label* textBoxOf (juce::Slider& knob)
    {
        for (auto* child : knob.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                return label;

        return nullptr;
    }

    // Types text as a user does: open the box's editor, replace its text, then close it with
    // hideEditor(false), which keeps the text and so commits it to the slider. Fails at once if
    // the knob has no text box or no editor opens.
    void typeInto (juce::Slider& knob, const juce::String& text)
    {
        auto* box = textBoxOf (knob);
        ASSERT_NE (box, nullptr);
        box->showEditor();
        ASSERT_NE (box->getCurrentTextEditor(), nullptr);
        box->getCurrentTextEditor()->setText (text, false);
        box->hideEditor (false);
    }

    // Suffix that the type and slope buttons append to their texts; the expected texts below are
    // built as the name plus menuMark.
    const juce::String menuMark = juce::String::fromUTF8 ("  \xe2\x96\xbe");

    /** A strip at the main panel's size, in the editor's look, in English. */
    class BandStripTest : public ::testing::Test
    {
    protected:
        // Members are built in declaration order, so the processor exists before the parameter
        // access and strip that take it, and the strip is destroyed before it.
        ScopedLanguage english { true };
        ZovezLookAndFeel lookAndFeel;
        ZovezAudioProcessor processor;
        BandParamAccess params { processor };
        BandStrip strip { processor };

        void SetUp() override
        {
            // The look is attached before anything is drawn, and TearDown detaches it again so the
            // strip no longer refers to it when the test ends.
            strip.setLookAndFeel (&lookAndFeel);
            // The layout test pins every rectangle against this size.
            strip.setBounds (0, 0, 876, 96);
        }

        void TearDown() override { strip.setLookAndFeel (nullptr); }

        // Writes the band's parameters, points the strip at the band and refreshes it; refresh is
        // what carries parameter values into texts and toggles.
        void bind (int band, const BandSetup& setup)
        {
            setUpBand (processor, band, setup);
            strip.setBand (band);
            strip.refresh();
        }

        // The controls that hide and show together with a bound band: on/off, type, delete, the
        // three knobs and every channel button. slopeButton is left out because its visibility
        // also depends on the type.
        std::vector<juce::Component*> controls()
        {
            std::vector<juce::Component*> c { &strip.onOffButton, &strip.typeButton, &strip.deleteButton,
                                              &strip.freqKnob, &strip.gainKnob, &strip.qKnob };
            for (auto& b : strip.channelButtons)
                c.push_back (&b);
            return c;
        }

        /** The strip's title area as drawn, against a reference drawing of the
            text that should be there (same font and place; no pixel widths pinned). */
        ::testing::AssertionResult paintsText (juce::Rectangle<int> area, const juce::String& text, float height,
                                               juce::Justification justification)
        {
            // Draws the real strip, then builds the expected picture: the panel's rounded fill
            // with the text in the bold font, dim text colour, area and justification under test.
            const auto image = rendering::snapshot (strip);

            juce::Image reference (juce::Image::ARGB, strip.getWidth(), strip.getHeight(), true);
            {
                juce::Graphics g (reference);
                g.setColour (Palette::panel);
                g.fillRoundedRectangle (strip.getLocalBounds().toFloat(), 3.0f);
                g.setFont (boldFont (height));
                g.setColour (Palette::textDim);
                g.drawText (text, area, justification, true);
            }

            // Only pixels inside area are compared, each channel within 2, so the rest of the
            // strip may hold anything; the failure names the first pixel that differs.
            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                    if (! rendering::closeTo (image.getPixelAt (x, y), reference.getPixelAt (x, y), 2))
                        return ::testing::AssertionFailure() << "differs from \"" << text << "\" at " << x << ", " << y;

            return ::testing::AssertionSuccess();
        }
    };
}

//==============================================================================
TEST_F (BandStripTest, LaysOutAtTheMainPanelsSize)
{
    // Type 4 is a low cut, so the slope button is shown and laid out under the type button.
    bind (0, { 4 });
    using R = juce::Rectangle<int>;
    EXPECT_EQ (strip.titleArea, R (10, 6, 80, 20));
    EXPECT_EQ (strip.onOffButton.getBounds(), R (10, 32, 52, 24));
    EXPECT_EQ (strip.typeButton.getBounds(), R (98, 21, 128, 24));
    EXPECT_EQ (strip.slopeButton.getBounds(), R (98, 51, 128, 24));
    EXPECT_EQ (strip.deleteButton.getBounds(), R (838, 36, 28, 24));
    EXPECT_EQ (strip.freqKnob.getBounds(), R (296, 18, 96, 72));
    EXPECT_EQ (strip.gainKnob.getBounds(), R (392, 18, 96, 72));
    EXPECT_EQ (strip.qKnob.getBounds(), R (488, 18, 96, 72));
    EXPECT_EQ (strip.freqCaptionArea, R (296, 6, 96, 12));
    EXPECT_EQ (strip.gainCaptionArea, R (392, 6, 96, 12));
    EXPECT_EQ (strip.qCaptionArea, R (488, 6, 96, 12));
    EXPECT_EQ (strip.channelCaptionArea, R (600, 6, 160, 12));

    // Five channel buttons, 30 wide on a 32-pixel pitch: button 4 starts at 600 + 128 = 728.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (strip.channelButtons[i].getBounds(), R (600 + 32 * i, 41, 30, 26)) << i;

    strip.setSize (30, 10); // far too small: the type pair keeps its size, nothing goes negative
    // The type button keeps its 128 × 24 while its top-left moves to (-44, -21); the loop below
    // requires only sizes, not positions, to stay non-negative.
    EXPECT_EQ (strip.typeButton.getBounds(), R (20 - 64, 6 - 27, 128, 24));
    for (auto* c : controls())
        EXPECT_TRUE (c->getWidth() >= 0 && c->getHeight() >= 0);
}

TEST_F (BandStripTest, ShowsAHintUntilABandIsBound)
{
    for (auto* c : controls())
        EXPECT_FALSE (c->isVisible());
    EXPECT_FALSE (strip.slopeButton.isVisible());
    // Attachments exist only while a band is bound: freq is null before binding, q is set after
    // it, gain is null again after setBand(-1).
    EXPECT_EQ (strip.freqAttachment, nullptr);
    EXPECT_TRUE (paintsText (strip.getLocalBounds(), "Move the mouse over the curve and click the circle to create a band",
                             10.5f, juce::Justification::centred));

    bind (0, { 0 });
    for (auto* c : controls())
        EXPECT_TRUE (c->isVisible());
    EXPECT_NE (strip.qAttachment, nullptr);

    strip.setBand (-1);
    for (auto* c : controls())
        EXPECT_FALSE (c->isVisible());
    EXPECT_EQ (strip.gainAttachment, nullptr);

    // Switches to Spanish until the end of the test; the hint must follow the language at the next
    // paint.
    const ScopedLanguage spanish (false);
    strip.repaint();
    EXPECT_TRUE (paintsText (strip.getLocalBounds(),
                             juce::String::fromUTF8 ("Pasa el ratón por la curva y haz clic en el círculo para crear una banda"),
                             10.5f, juce::Justification::centred));
}

TEST_F (BandStripTest, PaintsTheBandNumberAndCaptions)
{
    bind (0, { 0 });
    // The title shows the 0-based band index plus one: band 0 reads BAND 1, and band 23 below
    // reads BAND 24.
    EXPECT_TRUE (paintsText (strip.titleArea, "BAND 1", 10.5f, juce::Justification::centredLeft));
    EXPECT_TRUE (paintsText (strip.qCaptionArea, "Q", 9.5f, juce::Justification::centred));
    EXPECT_TRUE (paintsText (strip.channelCaptionArea, "CHANNEL", 9.5f, juce::Justification::centred));

    bind (23, { 0 });
    EXPECT_TRUE (paintsText (strip.titleArea, "BAND 24", 10.5f, juce::Justification::centredLeft));

    // No rebind or refresh after the switch: the title and captions take the current language when
    // painted.
    const ScopedLanguage spanish (false);
    EXPECT_TRUE (paintsText (strip.titleArea, "BANDA 24", 10.5f, juce::Justification::centredLeft));
    EXPECT_TRUE (paintsText (strip.channelCaptionArea, "CANAL", 9.5f, juce::Justification::centred));
}

TEST_F (BandStripTest, ControlsFollowTheBandsType)
{
    // Each case binds band 2 with one type and checks the type text, the slope button's visibility
    // and whether gain and Q are enabled. Only the cuts (4 and 5) show a slope; tilt keeps gain
    // but not Q, notch keeps Q but not gain, and the cuts keep neither.
    struct Case { const char* what; BandSetup setup; const char* typeText; bool slopeVisible, gainEnabled, qEnabled; };
    const Case cases[] = {
        { "bell", { 0 }, "Bell", false, true, true },
        { "low shelf", { 1 }, "Low Shelf", false, true, true },
        { "tilt", { 3 }, "Tilt", false, true, false },
        { "low cut", { 4 }, "Low Cut", true, false, false },
        { "high cut", { 5, 1000.0f, 0.0f, 1.0f, 1 }, "High Cut", true, false, false },
        { "notch", { 6 }, "Notch", false, false, true },
    };

    for (const auto& c : cases)
    {
        bind (2, c.setup);
        EXPECT_EQ (strip.typeButton.getButtonText(), c.typeText + menuMark) << c.what;
        EXPECT_EQ (strip.slopeButton.isVisible(), c.slopeVisible) << c.what;
        EXPECT_EQ (strip.gainKnob.isEnabled(), c.gainEnabled) << c.what;
        EXPECT_EQ (strip.qKnob.isEnabled(), c.qEnabled) << c.what;
    }

    // The slope button names the bound slope: a low cut's default reads 24 dB/oct, and slope index
    // 1 reads 12 dB/oct.
    bind (2, { 4 });
    EXPECT_EQ (strip.slopeButton.getButtonText(), "24 dB/oct" + menuMark);
    bind (2, { 5, 1000.0f, 0.0f, 1.0f, 1 });
    EXPECT_EQ (strip.slopeButton.getButtonText(), "12 dB/oct" + menuMark);

    bind (2, { 0, 1000.0f, 0.0f, 1.0f, 3, 0, false });
    // The last setup field switches the band off, which the button shows both as its text and as
    // its toggle state.
    EXPECT_EQ (strip.onOffButton.getButtonText(), "OFF");
    EXPECT_FALSE (strip.onOffButton.getToggleState());
    // A change made elsewhere shows only after refresh.
    params.setValueWithGesture (2, "on", 1.0f);
    strip.refresh();
    EXPECT_EQ (strip.onOffButton.getButtonText(), "ON");
    EXPECT_TRUE (strip.onOffButton.getToggleState());
}

TEST_F (BandStripTest, OnOffClickWritesTheNewStateInOneGesture)
{
    bind (4, { 0, 1000.0f, 0.0f, 1.0f, 3, 0, true });
    // ParameterLog records begin, set and end calls on band 4's parameters as the comma-joined
    // text checked below.
    ParameterLog log (processor, 4);

    // Each click follows the press on which the main panel begins an undo step.
    beginUndoTransaction (processor);
    click (strip.onOffButton);
    EXPECT_EQ (params.getValue (4, "on"), 0.0f);
    beginUndoTransaction (processor);
    click (strip.onOffButton);
    EXPECT_EQ (params.getValue (4, "on"), 1.0f);
    EXPECT_EQ (log.joined(), "begin on, set on, end on, begin on, set on, end on");

    // The click itself starts none: what its press step already holds stays with it.
    beginUndoTransaction (processor);
    params.setValueWithGesture (4, "gain", 5.0f);
    click (strip.onOffButton);
    // countUndoSteps undoes step by step and counts (the wheel test shows the values come back
    // undone): the two earlier clicks make two steps, and the gain and the third click share one,
    // so 3.
    EXPECT_EQ (countUndoSteps (processor), 3);
}

TEST_F (BandStripTest, ChannelButtonWritesTheChannelInItsOwnUndoStep)
{
    bind (9, { 0, 1000.0f, 0.0f, 1.0f, 3, 0 });
    params.setValueWithGesture (9, "gain", 6.0f); // an earlier edit, not yet recorded
    ParameterLog log (processor, 9);

    click (strip.channelButtons[2]);
    EXPECT_EQ (log.joined(), "begin ch, set ch, end ch");
    EXPECT_EQ (params.getValue (9, "ch"), 2.0f);
    EXPECT_FALSE (strip.channelButtons[2].getToggleState()) << "lit by refresh, not by the click";

    strip.refresh();
    EXPECT_TRUE (strip.channelButtons[2].getToggleState());
    EXPECT_FALSE (strip.channelButtons[0].getToggleState());

    // Band 9 takes bandColours[1]: the lit button and the knobs' arcs.
    rendering::snapshot (strip); // a click flashes its button until it has been painted once and its 100 ms timer fired
    ASSERT_TRUE (messageloop::dispatchUntil ([this] { return strip.channelButtons[2].getState() == juce::Button::buttonNormal; }));
    const auto image = rendering::snapshot (strip);
    const auto lit = strip.channelButtons[2].getBounds();
    const auto unlit = strip.channelButtons[0].getBounds();
    // Sampled 3 pixels in from each button's corner: the lit one must show band 9's colour, the
    // unlit one the plain control fill.
    EXPECT_TRUE (rendering::closeTo (image.getPixelAt (lit.getX() + 3, lit.getY() + 3), bandColours[1]));
    EXPECT_TRUE (rendering::closeTo (image.getPixelAt (unlit.getX() + 3, unlit.getY() + 3), Palette::control));
    EXPECT_EQ (strip.gainKnob.findColour (juce::Slider::rotarySliderFillColourId), bandColours[1]);

    processor.apvts.copyState();
    // One undo resets the channel but keeps the earlier gain of 6 dB, so the click's write did not
    // join the step that held the gain.
    processor.undoManager.undo();
    EXPECT_EQ (params.getValue (9, "ch"), 0.0f);
    EXPECT_NEAR (params.getValue (9, "gain"), 6.0f, 1e-4f) << "the channel is its own undo step";
}

TEST_F (BandStripTest, SlopeMenuActsOnTheBandBoundWhenTheAnswerComes)
{
    bind (2, { 4, 1000.0f, 0.0f, 1.0f, 3 });

    // Six entries with ids 1 to 6, one per cutSlopes entry: id i + 1 selects slope index i, and
    // the bound slope is ticked.
    const auto entries = readMenu (strip.makeSlopeMenu());
    ASSERT_EQ (entries.size(), 6u);
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ (entries[(size_t) i].id, i + 1);
        EXPECT_EQ (entries[(size_t) i].text, juce::String (cutSlopes[i]) + " dB/oct");
    }
    EXPECT_EQ (tickedTexts (strip.makeSlopeMenu()), "24 dB/oct");

    ParameterLog log (processor, 2);
    // Result 0 is a dismissed menu: no gesture at all.
    handleSlopeMenuResult (&strip, 0);
    EXPECT_EQ (log.joined(), "");

    params.setValueWithGesture (2, "gain", 3.0f);
    log.clear();
    // Id 5 writes slope index 4 in one gesture; two undo steps show that the earlier gain edit and
    // the slope are kept apart.
    handleSlopeMenuResult (&strip, 5);
    EXPECT_EQ (log.joined(), "begin slope, set slope, end slope");
    EXPECT_EQ (params.getValue (2, "slope"), 4.0f);
    EXPECT_EQ (countUndoSteps (processor), 2) << "the slope in a step of its own";

    // The answer goes to the band the strip shows by then.
    setUpBand (processor, 7, { 5 });
    strip.setBand (7);
    // Id 1 goes to band 7, which the strip shows now, and writes slope index 0 there.
    handleSlopeMenuResult (&strip, 1);
    EXPECT_EQ (params.getValue (7, "slope"), 0.0f);

    // A slot freed before the answer (the host's automation) is left alone.
    automateToDefaults (processor, 7);
    // The freed slot must keep its defaults: the answer writes nothing into it.
    handleSlopeMenuResult (&strip, 3);
    EXPECT_TRUE (isDefaultBand (processor.getBandSnapshot().bands[7])) << "no band is brought back";
    // Band 7 is set up again, with slope index 0, for the checks that follow.
    setUpBand (processor, 7, { 5, 1000.0f, 0.0f, 1.0f, 0 });

    strip.setBand (-1);
    // Without a band the menu is empty and an answer is ignored.
    EXPECT_TRUE (readMenu (strip.makeSlopeMenu()).empty());
    handleSlopeMenuResult (&strip, 6);

    // The answer may arrive after the strip is gone: a SafePointer reads null once its component
    // is destroyed, so nothing is written and band 7 keeps slope index 0.
    auto gone = std::make_unique<BandStrip> (processor);
    gone->setBand (7);
    const juce::Component::SafePointer<BandStrip> pointer (gone.get());
    gone.reset();
    handleSlopeMenuResult (pointer, 6);
    EXPECT_EQ (params.getValue (7, "slope"), 0.0f);
}

TEST_F (BandStripTest, KnobsAreBoundToTheBandsParameters)
{
    // Binding attaches the knobs to band 3's parameters, so they show 440 Hz and 2 dB at once.
    bind (3, { 0, 440.0f, 2.0f, 1.0f });
    EXPECT_NEAR (strip.freqKnob.getValue(), 440.0, 0.01);
    EXPECT_NEAR (strip.gainKnob.getValue(), 2.0, 1e-4);

    ParameterLog log (processor, 3);
    // Typed text is read with a comma as decimal mark and k for thousands, so 1,5k is 1500 Hz;
    // gestures() holds just the begin and end, so the value is written inside one gesture.
    typeInto (strip.freqKnob, "1,5k");
    EXPECT_NEAR (params.getValue (3, "freq"), 1500.0f, 0.01f);
    EXPECT_EQ (log.gestures(), "begin freq, end freq");

    // Text with no number leaves the frequency at 1500 Hz.
    typeInto (strip.freqKnob, "about");
    EXPECT_NEAR (params.getValue (3, "freq"), 1500.0f, 0.01f);

    typeInto (strip.qKnob, "100");
    EXPECT_NEAR (params.getValue (3, "q"), 40.0f, 1e-3f) << "clamped by the range";

    // A point inside each 96 × 72 knob, used for the double-clicks below.
    const juce::Point<float> centre { 48.0f, 30.0f };
    // A double-click puts the parameter back to its default: 0 dB for gain, 1000 Hz for frequency.
    strip.gainKnob.mouseDoubleClick (rendering::mouseEvent (strip.gainKnob, centre, centre, {}, 2));
    EXPECT_NEAR (params.getValue (3, "gain"), 0.0f, 1e-4f);
    strip.freqKnob.mouseDoubleClick (rendering::mouseEvent (strip.freqKnob, centre, centre, {}, 2));
    EXPECT_NEAR (params.getValue (3, "freq"), 1000.0f, 0.01f);

    // A parameter changed elsewhere moves the knob; another band takes the knobs over.
    params.setValueWithGesture (3, "gain", -7.0f);
    EXPECT_NEAR (strip.gainKnob.getValue(), -7.0, 1e-4);
    // Binding band 4 moves the attachments, so the frequency knob shows band 4's 8000 Hz.
    setUpBand (processor, 4, { 0, 8000.0f });
    strip.setBand (4);
    EXPECT_NEAR (strip.freqKnob.getValue(), 8000.0, 0.1);
    // After rebinding, velocity mode stays off and the velocity sensitivity stays at 0.25.
    EXPECT_TRUE (strip.freqKnob.getVelocityBasedMode() == false && strip.freqKnob.getVelocitySensitivity() == 0.25);
}

TEST_F (BandStripTest, AKnobDragCutShortByTheBandGoingEndsItsGesture)
{
    // The band goes (deleted or undone) while a knob is still held: its
    // gesture ends then, and the later release adds no second end.
    bind (3, { 0, 440.0f, 2.0f, 1.0f });
    ParameterLog log (processor, 3);
    auto& knob = strip.gainKnob;
    const juce::Point<float> down { 48.0f, 30.0f };

    // A press and a drag 20 pixels up open the gain gesture.
    knob.mouseDown (rendering::mouseEvent (knob, down, down));
    knob.mouseDrag (rendering::mouseEvent (knob, down - juce::Point<float> (0.0f, 20.0f), down));
    EXPECT_EQ (log.gestures(), "begin gain");

    // Unbinding in the middle of the drag ends the gesture at once.
    strip.setBand (-1);
    EXPECT_EQ (log.gestures(), "begin gain, end gain");

    // The slider's own release after that must not end it a second time.
    knob.mouseUp (rendering::mouseEvent (knob, down - juce::Point<float> (0.0f, 20.0f), down));
    EXPECT_EQ (log.gestures(), "begin gain, end gain");
}

TEST_F (BandStripTest, AKnobDragEndsWhenAPresetInitABOrAHostStateReplacesTheBands)
{
    // Another band for slot 3 (300 Hz, -4 dB, Q 2) as a preset, a host state and slot A.
    const BandReplacements replacements (processor, 3, { 0, 300.0f, -4.0f, 2.0f });
    // Each replacement is tried on each knob, once with a refresh tick before the next move and
    // once with the move first.
    const struct { juce::Slider* knob; const char* suffix; } knobs[] = {
        { &strip.freqKnob, "freq" }, { &strip.gainKnob, "gain" }, { &strip.qKnob, "q" },
    };

    for (const auto& c : replacements.cases)
    {
        for (const auto& k : knobs)
        {
            for (const bool tickFirst : { true, false })
            {
                SCOPED_TRACE (juce::String (c.what) + ", " + k.suffix + (tickFirst ? ", a tick first" : ", a move first"));

                // before() readies the replacement case; unbinding and binding again start each
                // round with band 3 at 1000 Hz and 6 dB and no gesture open.
                c.before();
                strip.setBand (-1);
                bind (3, { 0, 1000.0f, 6.0f });
                auto& knob = *k.knob;
                const juce::Point<float> down { 48.0f, 30.0f };
                const auto moveTo = [&] (float pixelsUp) { knob.mouseDrag (rendering::mouseEvent (knob, down - juce::Point<float> (0.0f, pixelsUp), down)); };

                // HostGestureCount lists gestures begun but not yet ended; after the press and the
                // first move exactly one is open, for the knob's parameter.
                HostGestureCount hostLog (processor);
                knob.mouseDown (rendering::mouseEvent (knob, down, down));
                moveTo (20.0f);
                ASSERT_EQ (hostLog.unmatched(), juce::String ("b04_") + k.suffix);

                // The bands are replaced while the button is still held; expected is the value the
                // replacement left.
                c.replace();
                const float expected = params.getValue (3, k.suffix);
                ParameterLog log (processor, 3);

                // With a tick first, refresh notices the replacement and ends the gesture before
                // any further move.
                if (tickFirst)
                {
                    strip.refresh();
                    EXPECT_EQ (hostLog.unmatched(), juce::String()) << "the tick ends the gesture";
                }

                // Without the tick, the next move ends the gesture; the later moves and the
                // release write nothing, and the knob shows the replaced value.
                moveTo (40.0f);
                moveTo (60.0f);
                knob.mouseUp (rendering::mouseEvent (knob, down - juce::Point<float> (0.0f, 60.0f), down));

                EXPECT_EQ (log.joined(), juce::String ("end ") + k.suffix) << "the gesture ends once, and nothing is written";
                EXPECT_EQ (hostLog.unmatched(), juce::String());
                EXPECT_EQ (params.getValue (3, k.suffix), expected);
                // The tolerance grows with the value, since frequency runs in hertz while gain and
                // Q are small numbers.
                EXPECT_NEAR (knob.getValue(), expected, std::abs (expected) * 1e-4 + 1e-4);

                // Once a tick has shown the bands as they are, the knob is bound
                // again: the next drag writes in a gesture of its own.
                strip.refresh();
                log.clear();
                knob.mouseDown (rendering::mouseEvent (knob, down, down));
                moveTo (20.0f);
                knob.mouseUp (rendering::mouseEvent (knob, down - juce::Point<float> (0.0f, 20.0f), down));
                EXPECT_EQ (log.gestures(), juce::String ("begin ") + k.suffix + ", end " + k.suffix);
                // joined() differs from gestures() only when set calls were logged, so the new
                // drag did write.
                EXPECT_NE (log.joined(), log.gestures());
            }
        }
    }
}

// A stamp holds the processor's state-replacement count. One built without a processor never
// matches, even while the count is still 0; one taken from the processor matches until
// resetToDefaults, after which only a freshly taken stamp matches.
TEST (ReplacementStamps, OneNeverTakenIsNotCurrentEvenBeforeTheFirstReplacement)
{
    ZovezAudioProcessor processor;
    ASSERT_EQ (processor.getStateReplacementCount(), 0u);

    const ReplacementStamp never;
    const ReplacementStamp taken (processor);
    EXPECT_FALSE (never.isCurrent (processor)) << "it shows no bands";
    EXPECT_TRUE (taken.isCurrent (processor));

    processor.resetToDefaults();
    EXPECT_FALSE (never.isCurrent (processor));
    EXPECT_FALSE (taken.isCurrent (processor));
    EXPECT_TRUE (ReplacementStamp (processor).isCurrent (processor));
}

TEST_F (BandStripTest, AStripDestroyedDuringAKnobDragBindsNothingAndEndsTheGestureOnce)
{
    // The editor closes with the button still held on a knob, after a preset
    // cut the drag short or with the drag still going: the slider's own
    // destruction ends its drag, which must not bind the knob again.
    const BandReplacements replacements (processor, 3, { 0, 300.0f, -4.0f, 2.0f });
    const auto& preset = replacements.cases.front();

    // Cut short: the preset and a refresh have already ended the gesture, so destruction logs
    // nothing. Still going: destruction ends it exactly once.
    for (const bool cutShort : { true, false })
    {
        SCOPED_TRACE (cutShort ? "cut short by a preset" : "still going");

        // A strip of its own, so it can be destroyed in the middle of a drag.
        auto doomed = std::make_unique<BandStrip> (processor);
        doomed->setBounds (0, 0, 876, 96);
        // Band 3 is written before setBand, so the knob binds to the values just set.
        setUpBand (processor, 3, { 0, 1000.0f, 6.0f });
        doomed->setBand (3);

        auto& knob = doomed->freqKnob;
        const juce::Point<float> down { 48.0f, 30.0f };
        HostGestureCount hostLog (processor);
        knob.mouseDown (rendering::mouseEvent (knob, down, down));
        knob.mouseDrag (rendering::mouseEvent (knob, down - juce::Point<float> (0.0f, 20.0f), down));
        ASSERT_EQ (hostLog.unmatched(), "b04_freq");

        if (cutShort)
        {
            preset.replace();
            doomed->refresh();
        }

        ParameterLog log (processor, 3);
        // Destruction alone must end whatever is still open, without binding the knob again.
        doomed.reset();
        EXPECT_EQ (log.joined(), cutShort ? juce::String() : juce::String ("end freq"));
        EXPECT_EQ (hostLog.unmatched(), juce::String());

        // Nothing is left listening to the parameter on the knob's behalf.
        params.setValueWithGesture (3, "freq", 2000.0f);
        EXPECT_EQ (hostLog.unmatched(), juce::String());
    }
}

TEST_F (BandStripTest, DeleteButtonAsksTheOwnerAlsoWithoutABand)
{
    int requests = 0;
    click (strip.deleteButton); // no handler: nothing
    strip.onDeleteBand = [&requests] { ++requests; };
    click (strip.deleteButton);
    bind (1, { 0 });
    click (strip.deleteButton);
    // Two requests: the click with no handler counts for nothing, then one before and one after a
    // band was bound.
    EXPECT_EQ (requests, 2);
    // The delete button's text is fixed; it is compared with its UTF-8 bytes.
    EXPECT_EQ (strip.deleteButton.getButtonText(), juce::String::fromUTF8 ("\xc3\x97"));
}

//==============================================================================
TEST_F (BandStripTest, Pictures)
{
    // Pictures at scale 2 of an unbound strip, a bell, a low cut and a Spanish tilt; they are
    // saved, not compared.
    rendering::savePicture (rendering::snapshot (strip, 2.0f), "band-strip-no-band");

    bind (0, { 0, 2500.0f, -4.5f, 0.707f });
    rendering::savePicture (rendering::snapshot (strip, 2.0f), "band-strip-bell");

    bind (9, { 4, 80.0f, 0.0f, 0.7f, 4, 1 });
    rendering::savePicture (rendering::snapshot (strip, 2.0f), "band-strip-low-cut-mid");

    const ScopedLanguage spanish (false);
    bind (23, { 3, 1000.0f, 4.0f, 1.0f, 3, 4, false });
    rendering::savePicture (rendering::snapshot (strip, 2.0f), "band-strip-tilt-spanish");
}
