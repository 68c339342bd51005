/*
 * Google Test cases for the plug-in's editor: the window's size and the scale it keeps in the
 * processor state, pictures of the panel, and real mouse, wheel and key events sent through the
 * window's peer where a display exists. The first group opens editors off screen and checks sizes
 * and snapshot pixels. The second draws the content panel alone at its logical 900 x 600 bounds
 * after a direct timerCallback. The display tests all follow one order: set up the processor, open
 * the editor and put it on the desktop, dispatch messages until the panel is laid out, then send
 * events. Meanwhile the bands are changed from outside while a button is held, or a menu or field
 * is open. Each case then checks the band values and that the host sees every gesture ended. The
 * fixture's processor and state() carry over between the cases of a loop, so each case first sets
 * up what it needs.
 */
#include "../HostGestureCount.h"
#include "BandEditing.h"
#include "MessageLoop.h"
#include "PanelTestSupport.h"
#include "WindowMouse.h"

#include "editor/Palette.h"
#include "editor/UserSettings.h"
#include "editor/ValueText.h"
#include "editor/ZovezAudioProcessorEditor.h"
#include "engine/ParameterLayout.h"

using namespace panel_test;
using rendering::closeTo;

namespace
{
    using EditorWindow = PanelTest;

    // Hands back the editor the processor makes, as the plug-in's own type. release() must follow
    // the cast: the returned unique_ptr takes over the same object, and without release() both
    // pointers would delete it. A failed cast is recorded by EXPECT_NE without stopping the test.
    std::unique_ptr<ZovezAudioProcessorEditor> openEditor (ZovezAudioProcessor& p)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditor());
        auto* zovez = dynamic_cast<ZovezAudioProcessorEditor*> (editor.get());
        EXPECT_NE (zovez, nullptr);
        editor.release();
        return std::unique_ptr<ZovezAudioProcessorEditor> (zovez);
    }

    /** Puts the editor in a window of its own, as a host does; its peer takes real mouse events. */
    juce::ComponentPeer* showOnDesktop (ZovezAudioProcessorEditor& editor)
    {
        // Style flags 0 ask for a plain window. The peer only exists once addToDesktop has made
        // one, which is why the callers assert it is not null.
        editor.addToDesktop (0);
        editor.setVisible (true);
        return editor.getPeer();
    }
}

TEST_F (EditorWindow, OpensAtTheStoredScaleWithinItsLimits)
{
    EXPECT_TRUE (processor->hasEditor());

    // Each case is a stored uiScale and the window size it must give from the 900 x 600 panel. A
    // void var removes the property, giving 900 x 600. 2.5 is held at the upper limit 2.0, giving
    // 1800 x 1200. 0.5 is the lower limit, 675 x 450. The string "1.25" is read as a number,
    // giving 1125 x 750. "abc" ends at the lower limit too.
    struct Case { juce::var stored; int width, height; };
    const Case cases[] = {
        { juce::var(), 900, 600 }, { 1.0, 900, 600 }, { 2.5, 1800, 1200 }, { 0.5, 675, 450 },
        { 1.5, 1350, 900 }, { "1.25", 1125, 750 }, { "abc", 675, 450 },
    };

    for (const auto& k : cases)
    {
        // For the void case the property is removed rather than set, so the editor meets no stored
        // scale at all.
        if (k.stored.isVoid())
            state().removeProperty ("uiScale", nullptr);
        else
            state().setProperty ("uiScale", k.stored, nullptr);

        auto editor = openEditor (*processor);
        EXPECT_EQ (editor->getWidth(), k.width) << k.stored.toString();
        EXPECT_EQ (editor->getHeight(), k.height) << k.stored.toString();
        EXPECT_TRUE (editor->isResizable());
        // The panel keeps its logical bounds at every scale, so its children lay out as at 900 x
        // 600.
        EXPECT_EQ (editor->content.getBounds(), juce::Rectangle<int> (0, 0, 900, 600));
    }
}

TEST_F (EditorWindow, ResizingScalesThePanelAndStoresTheScale)
{
    auto editor = openEditor (*processor);

    // 1350 x 900 is 1.5 times the logical size; the resize alone writes that scale into the state.
    editor->setSize (1350, 900);
    EXPECT_DOUBLE_EQ ((double) state()["uiScale"], 1.5);
    EXPECT_EQ (editor->content.getBounds(), juce::Rectangle<int> (0, 0, 900, 600));
    // getBounds stays logical while getBoundsInParent is the area in the window. This shows the
    // panel is scaled by a transform, not resized.
    EXPECT_EQ (editor->content.getBoundsInParent(), juce::Rectangle<int> (0, 0, 1350, 900));

    // The aspect ratio and the limits hold for a resize through the constrainer.
    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    // The aspect ratio is 900 / 600 = 1.5. The minimum width of 675 is scale 0.5, and the maximum
    // height of 1200 is scale 2.0.
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 1.5);
    EXPECT_EQ (constrainer->getMinimumWidth(), 675);
    EXPECT_EQ (constrainer->getMaximumHeight(), 1200);

    // A 3000 x 3000 request is held to the maximum height of 1200, and the 1.5 ratio then gives a
    // width of 1800. The stored scale becomes 2.0.
    editor->setBoundsConstrained ({ 0, 0, 3000, 3000 });
    EXPECT_EQ (editor->getWidth(), 1800);
    EXPECT_EQ (editor->getHeight(), 1200);
    EXPECT_DOUBLE_EQ ((double) state()["uiScale"], 2.0);

    // The next window opens at the stored size.
    editor.reset();
    // The first editor is gone before this one opens, so the new window reads the stored 2.0 and
    // is 1800 wide.
    EXPECT_EQ (openEditor (*processor)->getWidth(), 1800);
}

TEST_F (EditorWindow, DrawsThePanelScaledToTheWindow)
{
    auto editor = openEditor (*processor);

    // Heights come from integer width * 2 / 3: 900 gives 600, 1350 gives 900 and 675 gives 450.
    // All are exact, so the ratio stays 1.5.
    for (int width : { 900, 1350, 675 })
    {
        editor->setSize (width, width * 2 / 3);
        const auto image = rendering::snapshot (*editor);
        ASSERT_EQ (image.getWidth(), width);

        // Sample points are chosen in logical panel coordinates and scaled by s into window
        // pixels. At width 1350, s is 1.5, so the lamp's logical x of 714 is read at 1071.
        const float s = (float) width / 900.0f;
        // Background just inside the window's corner; the CLIP lamp (unlit) in the footer.
        EXPECT_TRUE (closeTo (image.getPixelAt (juce::roundToInt (5 * s), juce::roundToInt (300 * s)), Palette::background));
        EXPECT_TRUE (closeTo (image.getPixelAt (juce::roundToInt (714 * s), juce::roundToInt (567 * s)), Palette::outline, 12));

        // Each width saves its own picture, named by the width.
        rendering::savePicture (image, "editor-window-" + juce::String (width));
    }
}

TEST_F (EditorWindow, TheFirstFrameShowsEveryStatusTextBeforeAnyTick)
{
    // No timer tick runs here: the texts must be there as the window opens.
    const juce::String menuMark = juce::String::fromUTF8 ("  \xe2\x96\xbe");

    // With stored false the case reads the fixture's fresh state. With stored true, a band, slot
    // B, mode, preset name, range and language are changed before the editor opens. The second
    // case runs after the first and is never undone, so the order of the cases matters.
    struct Case { bool stored; const char* presets; const char* copy; int mode; const char* range; const char* language; };
    const Case cases[] = {
        { false, "Init", "A > B", 0, "12 dB", "EN" },
        { true, "Vocal Air", "B > A", 1, "6 dB", "ES" },
    };

    // Windows keeps the language in its own settings folder, shared by every
    // test there: it is put back as it was.
    const bool wasEnglish = isEnglish();
    // English is set first, so the first case's "EN" does not depend on what an earlier test left.
    setEnglish (true);

    for (const auto& k : cases)
    {
        if (k.stored)
        {
            // Each call is a change the opening window must already show: bands[3] enabled, slot B
            // toggled, mode 1, a preset name, a 6 dB range and Spanish.
            useBand (*processor, 3, 4.0f);
            processor->selectABSlot (1);
            processor->setMode (1);
            state().setProperty ("presetName", "Vocal Air", nullptr);
            state().setProperty ("graphRange", 6.0, nullptr);
            setEnglish (false);
        }

        auto editor = openEditor (*processor);
        auto& c = editor->content;
        EXPECT_EQ (c.presetsButton.getButtonText(), k.presets + menuMark);
        EXPECT_EQ (c.copyButton.getButtonText(), k.copy);
        // The expected mode text comes from the same formatter at the processor's sample rate, so
        // the check does not fix the wording.
        EXPECT_EQ (c.modeButton.getButtonText(), formatModeText (k.mode, processor->getSampleRate()));
        EXPECT_EQ (c.graph.rangeButton.getButtonText(), k.range);
        EXPECT_EQ (c.languageButton.getButtonText(), k.language);
        EXPECT_EQ (c.slotBButton.getToggleState(), k.stored);

        // The graph draws the processor's bands from the first frame on.
        EXPECT_EQ (c.graph.bands.bands[3].enabled, k.stored);

        // Drawn: light text inside the presets button, which was empty before.
        const auto image = rendering::snapshot (*editor);
        // The button's off text colour is the one expected. reduced (8, 6) keeps the button's edge
        // out of the searched area, and the tolerance of 60 leaves room for partial text pixels.
        const auto textColour = c.presetsButton.findColour (juce::TextButton::textColourOffId);
        EXPECT_TRUE (closeTo (rendering::farthestFrom (image, c.presetsButton.getBounds().reduced (8, 6), Palette::background),
                              textColour, 60)) << k.presets;
    }

    // Restored last, so the second case's Spanish setting does not reach other tests.
    setEnglish (wasEnglish);
}

//==============================================================================
namespace
{
    using PanelPicture = PanelTest;

    // Draws the content panel without the editor around it. All pixel positions in these tests are
    // therefore in the panel's 900 x 600 coordinates.
    juce::Image drawPanel (ZovezContent& c)
    {
        return rendering::snapshot (c);
    }
}

TEST_F (PanelPicture, DefaultStateIsDarkWithTitleEmblemAndUnlitLamps)
{
    auto& c = makePanel();
    // No timer runs on a panel made here, so one direct tick gives lamps and texts the processor's
    // state before drawing.
    c.timerCallback();
    const auto image = drawPanel (c);
    rendering::savePicture (image, "panel-default");

    // (3, 3) lies inside the corner, away from every control.
    EXPECT_TRUE (closeTo (image.getPixelAt (3, 3), Palette::background));
    // The pink emblem in the first 30 px of the title area, the title in light text beside it.
    EXPECT_TRUE (closeTo (rendering::brightest (image, { 12, 12, 30, 30 }), Palette::accent, 40));
    // The title sits to the right of the emblem's 30 px, so the brightest pixel there should be
    // the text colour.
    EXPECT_TRUE (closeTo (rendering::brightest (image, { 50, 12, 80, 30 }), Palette::text, 30));
    // Unlit CLIP lamp and monitor frame.
    EXPECT_TRUE (closeTo (image.getPixelAt (714, 567), Palette::outline));
    EXPECT_TRUE (closeTo (image.getPixelAt (292 + 100, 562), Palette::outline, 20));
}

TEST_F (PanelPicture, LitStatesPaintAmber)
{
    // Every lit state is set at once: a band, monitor 2, bypass on, a level-match gain, a clip and
    // mode 1. One picture then shows them all.
    useBand (*processor, 0);
    setParam (*processor, "monitor", 2.0f);
    setParam (*processor, "bypass", 1.0f);
    // The level-match gain and the clip flag are written straight into the processor rather than
    // produced by audio.
    processor->levelMatchGainDb = -3.26f;
    processor->clipped = true;
    processor->setMode (1);
    processor->apvts.state.setProperty ("presetName", "Vocal Air", nullptr);

    auto& c = makePanel();
    c.timerCallback();
    const auto image = drawPanel (c);
    rendering::savePicture (image, "panel-lit");

    EXPECT_TRUE (closeTo (image.getPixelAt (714, 567), Palette::amber));          // CLIP lamp
    EXPECT_TRUE (closeTo (image.getPixelAt (292 + 100, 562), Palette::amber, 40)); // monitor frame
    // The caption and the SIDE button lit in amber.
    EXPECT_TRUE (closeTo (rendering::brightest (image, { 292, 562, 62, 26 }), Palette::amber, 40));
    // (459, 567) lies on the SIDE button, lit by the monitor setting.
    EXPECT_TRUE (closeTo (image.getPixelAt (459, 567), Palette::amber, 20));
}

TEST_F (PanelPicture, SpanishCaptions)
{
    auto& c = makePanel();
    // Set after makePanel, so the "ES" text must come from the tick that follows.
    setEnglish (false);
    c.timerCallback();
    rendering::savePicture (drawPanel (c), "panel-spanish");
    EXPECT_EQ (c.languageButton.getButtonText(), "ES");
}

TEST_F (PanelPicture, BandsSelectionAndAnalyser)
{
    // The type numbers follow the comments: 4 is a low cut, 0 a bell and 2 a high shelf.
    const struct { int band; int type; float freq, gain, q; } bands[] = {
        { 0, 4, 40.0f, 0.0f, 0.7f },        // low cut
        { 1, 0, 350.0f, -4.5f, 1.4f },      // bell
        { 2, 2, 9000.0f, 3.0f, 0.7f },      // high shelf
    };
    for (const auto& b : bands)
    {
        setParam (*processor, bandParamID (b.band, "on"), 1.0f);
        setParam (*processor, bandParamID (b.band, "type"), (float) b.type);
        setParam (*processor, bandParamID (b.band, "freq"), b.freq);
        setParam (*processor, bandParamID (b.band, "gain"), b.gain);
        setParam (*processor, bandParamID (b.band, "q"), b.q);
    }
    // Selecting index 1 makes the bell the band that the graph and the strip show, as checked
    // below.
    processor->apvts.state.setProperty ("selected", 1, nullptr);

    // Noise through the processor, so that the analyser has something to show.
    processor->prepareToPlay (48000.0, 512);
    // A fixed seed gives the same noise, and so the same analyser picture, on every run.
    juce::Random random (7);
    auto& c = makePanel();

    // Each of the 40 rounds plays noise through the processor and then ticks the panel once, so
    // the analyser has data to draw.
    for (int tick = 0; tick < 40; ++tick)
    {
        playNoise (*processor, random, 3, 1.0f);
        c.timerCallback();
    }

    EXPECT_EQ (c.graph.primaryBand, 1);
    EXPECT_EQ (c.bandStrip.band, 1);
    rendering::savePicture (drawPanel (c), "panel-bands");
}

//==============================================================================
namespace
{
    using windowmouse::hasDisplay;
    using windowmouse::WindowMouse;
    using EditorWindowOnDisplay = PanelTest;

    // The centre of a child in the panel's coordinates, for presses on controls nested inside
    // other components.
    juce::Point<float> centreIn (ZovezContent& c, juce::Component& child)
    {
        return c.getLocalPoint (&child, child.getLocalBounds().getCentre().toFloat());
    }
}

TEST_F (EditorWindowOnDisplay, ClosingWithAButtonHeldEndsEveryGestureAndTheSoloTheEditorBegan)
{
    // Needs a real display. Without one the test is skipped, not failed.
    if (! hasDisplay())
        GTEST_SKIP() << "No display: run under xvfb-run-juce to hold the mouse in a real window.";

    using M = juce::ModifierKeys;
    // Shift with the right button is the combination the solo cases press on a band point.
    const M left (M::leftButtonModifier), shiftRight (M::shiftModifier | M::rightButtonModifier);

    struct Case
    {
        const char* what;
        juce::Point<float> (*where) (ZovezContent&);    // the press, in the panel's coordinates
        M mods;
        juce::Point<float> drag;                        // from the press, in window pixels
        const char* openWhileHeld;                      // the gestures the host sees open
        // soloBefore is written before the editor opens. soloWhileHeld is the solo expected while
        // the button is held. soloElsewhere, when 0 or more, is written from outside while the
        // button is held. soloAfterClose must remain once the window is gone.
        int soloBefore, soloWhileHeld, soloElsewhere, soloAfterClose;
    };

    // A solo the window did not set (soloBefore, or soloElsewhere while the
    // button is held) is left as it is.
    const auto bandPoint = [] (ZovezContent& c) { return c.getLocalPoint (&c.graph, c.graph.getBandPosition (0)); };
    // Traced: Shift + right button solos band 0 while held, so -1 becomes 0, and closing the
    // window puts it back to -1. If 7 is written meanwhile, the 7 stays. A plain drag leaves the
    // earlier solo of 5 alone throughout.
    const Case cases[] = {
        { "band point drag", bandPoint, left, { 40.0f, -30.0f }, "b01_freq, b01_gain", 5, 5, -1, 5 },
        { "Shift + right button on a band point", bandPoint, shiftRight, { 40.0f, 0.0f }, "b01_freq, b01_gain", -1, 0, -1, -1 },
        { "Shift + right button, another solo meanwhile", bandPoint, shiftRight, { 40.0f, 0.0f }, "b01_freq, b01_gain", -1, 0, 7, 7 },
        { "context box listen button", [] (ZovezContent& c) { return centreIn (c, c.graph.contextBox.listenButton); },
          left, { 30.0f, 0.0f }, "b01_freq", -1, 0, -1, -1 },
        { "listen button, another solo meanwhile", [] (ZovezContent& c) { return centreIn (c, c.graph.contextBox.listenButton); },
          left, { 30.0f, 0.0f }, "b01_freq", -1, 0, 7, 7 },
        { "band strip knob", [] (ZovezContent& c) { return c.getLocalPoint (&c.bandStrip.gainKnob, juce::Point<float> (48.0f, 28.0f)); },
          left, { 0.0f, -30.0f }, "b01_gain", 5, 5, -1, 5 },
        { "context box value box", [] (ZovezContent& c) { return centreIn (c, c.graph.contextBox.gainBox); },
          left, { 0.0f, -20.0f }, "b01_gain", 5, 5, -1, 5 },
        { "OUTPUT box", [] (ZovezContent& c) { return centreIn (c, c.outputBox); }, left, { 0.0f, -20.0f }, "output", 5, 5, -1, 5 },
        { "SCALE box", [] (ZovezContent& c) { return centreIn (c, c.scaleBox); }, left, { 0.0f, -20.0f }, "scale", 5, 5, -1, 5 },
    };

    // Not at the logical size, so that window and panel coordinates differ.
    state().setProperty ("uiScale", 1.25, nullptr);
    // Band 0 is selected, so the context box and the strip show its controls, which several cases
    // press.
    state().setProperty ("selected", 0, nullptr);

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.what);
        // Every case starts from the same band: type 0, 1 kHz, +6 dB.
        bandediting::setUpBand (*processor, 0, { 0, 1000.0f, 6.0f });
        processor->listenedBand = k.soloBefore;

        // A fresh log for each case, made before the editor opens, so it counts only this case's
        // gestures.
        HostGestureCount log (*processor);
        auto editor = openEditor (*processor);
        auto* peer = showOnDesktop (*editor);
        ASSERT_NE (peer, nullptr);

        // Let the timer lay out the graph and place the context box at the band.
        auto& c = editor->content;
        // Messages run until the condition holds. The ASSERTs that follow stop the case if it
        // never did.
        messageloop::dispatchUntil ([&c] { return c.graph.contextBox.isVisible() && c.bandStrip.gainKnob.isShowing(); });
        ASSERT_TRUE (c.graph.contextBox.isVisible());
        ASSERT_TRUE (c.bandStrip.gainKnob.isShowing());

        WindowMouse mouse (*peer);
        // k.where gives panel coordinates. Converting through the editor applies the 1.25 scale,
        // so a panel point (100, 100) is sent at (125, 125).
        const auto press = editor->getLocalPoint (&c, k.where (c));
        // First a move with no buttons, so the press lands where the pointer already hovers. Then
        // the press with the case's modifiers, then half the drag.
        mouse.send (press, {});
        mouse.send (press, k.mods);
        mouse.send (press + k.drag * 0.5f, k.mods);
        // The events go straight through the peer; what they post is
        // dispatched, and a solo may wait for the panel's tick.
        messageloop::dispatchUntil ([&] { return log.unmatched() == juce::String (k.openWhileHeld)
                                                 && processor->listenedBand.load() == k.soloWhileHeld; }, 2000);
        messageloop::dispatchPending();

        EXPECT_EQ (log.unmatched(), juce::String (k.openWhileHeld));
        EXPECT_EQ (processor->listenedBand.load(), k.soloWhileHeld);

        // Only cases with a value of 0 or more write a solo from outside while the button is held.
        if (k.soloElsewhere >= 0)
            processor->listenedBand = k.soloElsewhere;

        // The host closes the window with the button still held.
        editor.reset();
        // Messages posted while the editor was destroyed are run before the checks.
        messageloop::dispatchPending();

        // Every gesture the host saw begin must be ended, although no release was ever sent.
        EXPECT_EQ (log.unmatched(), juce::String());
        EXPECT_EQ (processor->listenedBand.load(), k.soloAfterClose);
    }
}

TEST_F (EditorWindowOnDisplay, ABandPointDragEndsWhenItsBandsSlotIsFreedWhileTheButtonIsHeld)
{
    if (! hasDisplay())
        GTEST_SKIP() << "No display: run under xvfb-run-juce to hold the mouse in a real window.";

    // The processor as it was before any band, for a host that restores it.
    juce::MemoryBlock emptyState;
    // Saved before the loop creates any band, for the case where the host restores a state without
    // bands.
    processor->getStateInformation (emptyState);

    using FreeSlot = void (*) (ZovezAudioProcessor&, const juce::MemoryBlock& emptyState);

    struct Case
    {
        const char* what;
        FreeSlot freeBand0;
        bool tickBeforeTheNextMove;     // else the next move comes before the panel's tick
        bool band1DraggedToo;           // then band 1 goes on moving alone
    };

    const Case cases[] = {
        { "host automation of every parameter of the band", [] (ZovezAudioProcessor& p, const juce::MemoryBlock&)
          {
              // The host moves every parameter of band 0 back to its default, which frees the
              // slot.
              bandediting::automateToDefaults (p, 0);
          }, false, false },
        { "UNDO of the band's creation", [] (ZovezAudioProcessor& p, const juce::MemoryBlock&)
          {
              // The drag's own moves are undone first.
              flush (p);
              // Undo at most five times, stopping once band 0 is back at its defaults. The bound
              // keeps the loop finite if it never gets there.
              for (int i = 0; i < 5 && ! isDefaultBand (p.getBandSnapshot().bands[0]); ++i)
                  p.undoManager.undo();
          }, false, false },
        { "Init", [] (ZovezAudioProcessor& p, const juce::MemoryBlock&) { p.resetToDefaults(); }, true, false },
        { "the host restoring a state without bands", [] (ZovezAudioProcessor& p, const juce::MemoryBlock& empty)
          {
              p.setStateInformation (empty.getData(), (int) empty.getSize());
          }, true, false },
        { "host automation, with another band dragged along", [] (ZovezAudioProcessor& p, const juce::MemoryBlock&)
          {
              bandediting::automateToDefaults (p, 0);
          }, false, true },
    };

    // Writes band parameters with a begin and end gesture around each write, as a control would.
    const BandParamAccess params (*processor);
    using M = juce::ModifierKeys;
    const M left (M::leftButtonModifier);

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.what);

        // Band 0 at 1 kHz, +6 dB, made as one undo step; band 1 two octaves above.
        params.resetBand (0);
        // Both bands are reset each round, because the previous case's drag and freeing left them
        // changed.
        params.resetBand (1);
        flush (*processor);
        // The history is cleared and one transaction opened, so the writes below form the single
        // step that the UNDO case takes back.
        processor->undoManager.clearUndoHistory();
        beginUndoTransaction (*processor);
        params.setValueWithGesture (0, "gain", 6.0f);
        params.setValueWithGesture (0, "on", 1.0f);

        if (k.band1DraggedToo)
        {
            params.setValueWithGesture (1, "freq", 4000.0f);
            params.setValueWithGesture (1, "gain", 6.0f);
            params.setValueWithGesture (1, "on", 1.0f);
        }

        // Flushed before the logs start, so the setup's own writes are not counted.
        flush (*processor);

        HostGestureCount hostLog (*processor);
        bandediting::ParameterLog band0Log (*processor, 0), band1Log (*processor, 1);
        auto editor = openEditor (*processor);
        auto* peer = showOnDesktop (*editor);
        ASSERT_NE (peer, nullptr);

        auto& c = editor->content;
        // The graph is ready once it shows band 0 enabled. Until then its band positions are not
        // meaningful for a press.
        messageloop::dispatchUntil ([&c] { return c.graph.isShowing() && c.graph.bands.bands[0].enabled; });
        ASSERT_TRUE (c.graph.isShowing());

        WindowMouse mouse (*peer);
        const auto pointOf = [&] (int band) { return editor->getLocalPoint (&c.graph, c.graph.getBandPosition (band)); };
        const auto press = pointOf (0);

        if (k.band1DraggedToo)
        {
            // A rubber band around both points selects them.
            const auto corner = press - juce::Point<float> (25.0f, 25.0f);
            // The rubber band runs from 25 px beyond band 0's point to 25 px beyond band 1's,
            // through a midpoint, and is released before the drag starts.
            const auto farCorner = pointOf (1) + juce::Point<float> (25.0f, 25.0f);
            mouse.send (corner, {});
            mouse.send (corner, left);
            mouse.send ((corner + farCorner) * 0.5f, left);
            mouse.send (farCorner, left);
            mouse.send (farCorner, {});
            ASSERT_EQ (c.graph.selection.size(), 2u);
        }

        mouse.send (press, {});
        mouse.send (press, left);
        mouse.send (press + juce::Point<float> (20.0f, -15.0f), left);
        mouse.send (press + juce::Point<float> (40.0f, -30.0f), left);
        // Posted messages run before the count, since the host's gesture notices may arrive
        // through them.
        messageloop::dispatchPending();

        // The host must see freq and gain open for each dragged band. Band 1's pair is what must
        // stay open once band 0's slot is freed.
        const juce::String bothOpen = k.band1DraggedToo ? "b01_freq, b01_gain, b02_freq, b02_gain" : "b01_freq, b01_gain";
        const juce::String band1Open = k.band1DraggedToo ? "b02_freq, b02_gain" : "";
        ASSERT_EQ (hostLog.unmatched(), bothOpen);
        ASSERT_TRUE (band0Log.joined().contains ("set freq"));

        // The slot is freed with the button still held.
        k.freeBand0 (*processor, emptyState);
        // The freeing must have worked before the rest of the drag is judged.
        ASSERT_TRUE (isDefaultBand (processor->getBandSnapshot().bands[0]));
        // The logs are cleared so that what follows shows only writes made after the freeing.
        band0Log.clear();
        band1Log.clear();

        if (k.tickBeforeTheNextMove)
        {
            // In the Init and restore cases the panel ticks before the next move. The tick alone
            // must close band 0's gestures and leave band 1's.
            c.timerCallback();
            EXPECT_EQ (hostLog.unmatched(), band1Open) << "the tick ends the freed band's gestures";
        }

        // Two more moves with the button held; band 0 must take no write from them.
        mouse.send (press + juce::Point<float> (80.0f, -50.0f), left);
        mouse.send (press + juce::Point<float> (120.0f, -60.0f), left);

        EXPECT_EQ (hostLog.unmatched(), band1Open);
        EXPECT_TRUE (isDefaultBand (processor->getBandSnapshot().bands[0]));
        EXPECT_FALSE (band0Log.joined().contains ("set ")) << band0Log.joined();
        // Band 1 is written only when it was part of the drag.
        EXPECT_EQ (band1Log.joined().contains ("set freq"), k.band1DraggedToo);

        // The release ends what is left, and nothing twice.
        mouse.send (press + juce::Point<float> (120.0f, -60.0f), {});
        // After the release, no gesture may stay open, and none may be ended twice.
        messageloop::dispatchPending();
        EXPECT_EQ (hostLog.unmatched(), juce::String());
        EXPECT_TRUE (isDefaultBand (processor->getBandSnapshot().bands[0]));
        EXPECT_FALSE (band0Log.joined().contains ("set ")) << band0Log.joined();

        editor.reset();
    }
}

TEST_F (EditorWindowOnDisplay, ACreationPressReleasedAfterTheBandsWereReplacedLeavesTheRestoredBandsAsTheyAre)
{
    if (! hasDisplay())
        GTEST_SKIP() << "No display: run under xvfb-run-juce to hold the mouse in a real window.";

    // Band 1 low down; what the host, a preset or slot A restores puts a
    // second band into the free slot 2 while the creation circle is pressed.
    const bandediting::BandSetup band1 { FilterType::bell, 100.0f, 3.0f };
    // The replacements bring this bell into slot index 1, the free slot 2, at 5 kHz, -7 dB and Q
    // 2.
    const bandediting::BandSetup restored { FilterType::bell, 5000.0f, -7.0f, 2.0f };
    bandediting::setUpBand (*processor, 0, band1);
    const bandediting::BandReplacements replacements (*processor, 1, restored);

    using M = juce::ModifierKeys;
    const M left (M::leftButtonModifier);

    for (const auto& c : replacements.cases)
    {
        // A replacement that frees the slot brings no band to compare, so it is skipped.
        if (c.freesTheSlot)
            continue; // Init brings no band

        // Each replacement runs twice: once as a click on the creation circle and once as a drag
        // from it.
        for (const bool drag : { false, true })
        {
            SCOPED_TRACE (juce::String (c.what) + (drag ? ", a drag from the circle" : ", a click on the circle"));

            // Slot 2 is reset after before(), so the press has a free slot to create into. flush
            // settles the writes before the editor opens.
            c.before();
            BandParamAccess (*processor).resetBand (1);
            flush (*processor);

            HostGestureCount hostLog (*processor);
            auto editor = openEditor (*processor);
            auto* peer = showOnDesktop (*editor);
            ASSERT_NE (peer, nullptr);

            auto& c2 = editor->content;
            messageloop::dispatchUntil ([&c2] { return c2.graph.isShowing() && c2.graph.bands.bands[0].enabled; });
            ASSERT_TRUE (c2.graph.bands.bands[0].enabled);

            // The summed curve at 7 kHz, far from band 1: the circle shows there.
            WindowMouse mouse (*peer);
            auto& graph = c2.graph;
            // The point at 7 kHz on the summed curve, in window coordinates. Band 1 sits at 100
            // Hz, far from it.
            const auto onCurve = editor->getLocalPoint (&graph, juce::Point<float> (graph.frequencyToX (7000.0),
                                                                                     graph.gainToY (graph.getHoverCurveDb (7000.0))));
            mouse.pause();
            // The pointer moves 3 px left of the point, then onto it, so the hover reaches the
            // curve and shows the circle before the press.
            mouse.send (onCurve + juce::Point<float> (-3.0f, 0.0f), {});
            mouse.send (onCurve, {});
            ASSERT_TRUE (graph.createCircleVisible);
            mouse.send (onCurve, left);

            // No tick between the replacement and the release.
            c.replace();

            if (drag)
            {
                mouse.send (onCurve + juce::Point<float> (20.0f, -15.0f), left);
                mouse.send (onCurve + juce::Point<float> (40.0f, -30.0f), left);
                mouse.send (onCurve + juce::Point<float> (40.0f, -30.0f), {});
            }
            else
            {
                mouse.send (onCurve, {});
            }

            // Slot 2 must hold exactly what the replacement brought, and band 1 must still be at
            // 100 Hz.
            const auto now = processor->getBandSnapshot();
            EXPECT_NEAR (now.bands[1].frequency, restored.frequency, 0.01);
            EXPECT_NEAR (now.bands[1].gainDb, restored.gainDb, 0.001);
            EXPECT_NEAR (now.bands[1].q, restored.q, 0.001);
            EXPECT_TRUE (now.bands[1].enabled);
            EXPECT_NEAR (now.bands[0].frequency, band1.frequency, 0.01);

            // Slots from index 2 on must stay at their defaults: the press made no band anywhere.
            for (int b = 2; b < BandSnapshot::numBands; ++b)
                EXPECT_TRUE (isDefaultBand (now.bands[b])) << "no band is made in slot " << b + 1;

            EXPECT_EQ (hostLog.unmatched(), juce::String());
            editor.reset();
        }
    }
}

TEST_F (EditorWindowOnDisplay, DeleteWhileAControlOfTheBandIsDraggedEndsTheDragBeforeTheBandGoes)
{
    if (! hasDisplay())
        GTEST_SKIP() << "No display: run under xvfb-run-juce to hold the mouse in a real window.";

    using M = juce::ModifierKeys;
    const M left (M::leftButtonModifier);

    struct Case
    {
        const char* what;
        juce::Point<float> (*where) (ZovezContent&);    // the press, in the panel's coordinates
        juce::Point<float> drag;                        // from the press, in window pixels
    };

    const Case cases[] = {
        { "band point", [] (ZovezContent& c) { return c.getLocalPoint (&c.graph, c.graph.getBandPosition (0)); }, { 40.0f, -30.0f } },
        { "band strip gain knob", [] (ZovezContent& c) { return c.getLocalPoint (&c.bandStrip.gainKnob, juce::Point<float> (48.0f, 28.0f)); },
          { 0.0f, -30.0f } },
        { "context box gain box", [] (ZovezContent& c) { return centreIn (c, c.graph.contextBox.gainBox); }, { 0.0f, -20.0f } },
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.what);
        // A fresh bell at 1 kHz, +6 dB for each case, selected so all three controls show.
        bandediting::setUpBand (*processor, 0, { FilterType::bell, 1000.0f, 6.0f });
        state().setProperty ("selected", 0, nullptr);

        HostGestureCount hostLog (*processor);
        auto editor = openEditor (*processor);
        auto* peer = showOnDesktop (*editor);
        ASSERT_NE (peer, nullptr);

        auto& c = editor->content;
        messageloop::dispatchUntil ([&c] { return c.graph.contextBox.isVisible() && c.bandStrip.gainKnob.isShowing(); });
        ASSERT_TRUE (c.graph.contextBox.isVisible());

        WindowMouse mouse (*peer);
        mouse.pause();
        const auto press = editor->getLocalPoint (&c, k.where (c));
        mouse.send (press, {});
        mouse.send (press, left);
        mouse.send (press + k.drag * 0.5f, left);
        // The drag has begun a gain gesture before the delete.
        ASSERT_TRUE (hostLog.unmatched().contains ("b01_gain"));

        // Delete with the button still held, then more of the drag, then the release.
        bandediting::ParameterLog log (*processor, 0);
        // The delete key goes straight to the panel while the button is still held.
        EXPECT_TRUE (c.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));
        EXPECT_TRUE (isDefaultBand (processor->getBandSnapshot().bands[0]));
        // The gestures must already be closed when the band goes, before any release.
        EXPECT_EQ (hostLog.unmatched(), juce::String()) << "the drag's gestures ended with the band";

        // The rest of the drag and the release, sent after the band is gone.
        mouse.send (press + k.drag, left);
        mouse.send (press + k.drag, {});
        messageloop::dispatchPending();

        EXPECT_TRUE (isDefaultBand (processor->getBandSnapshot().bands[0])) << "the rest of the drag writes nothing";
        EXPECT_EQ (hostLog.unmatched(), juce::String());
        EXPECT_EQ (hostLog.nesting.faults.joinIntoString (", "), juce::String());
        // Band 0's log after the delete must begin with an end. The drag's gesture closed, and no
        // new one opened before it.
        EXPECT_TRUE (log.gestures().startsWith ("end ")) << log.gestures();
        editor.reset();
    }
}

TEST_F (EditorWindowOnDisplay, TheWheelOverTheContextBoxWhileItsQBoxIsDraggedChangesQInsideTheDragsGesture)
{
    if (! hasDisplay())
        GTEST_SKIP() << "No display: run under xvfb-run-juce to hold the mouse in a real window.";

    using M = juce::ModifierKeys;
    const M left (M::leftButtonModifier);
    state().setProperty ("selected", 0, nullptr);
    // Q 1 at 1 kHz, with the band selected, so the context box shows its Q box.
    bandediting::setUpBand (*processor, 0, { FilterType::bell, 1000.0f, 6.0f, 1.0f });

    HostGestureCount hostLog (*processor);
    auto editor = openEditor (*processor);
    auto* peer = showOnDesktop (*editor);
    ASSERT_NE (peer, nullptr);

    auto& c = editor->content;
    messageloop::dispatchUntil ([&c] { return c.graph.contextBox.isVisible(); });
    ASSERT_TRUE (c.graph.contextBox.isVisible());

    WindowMouse mouse (*peer);
    const auto press = editor->getLocalPoint (&c, centreIn (c, c.graph.contextBox.qBox));
    mouse.send (press, {});
    mouse.send (press, left);
    mouse.send (press + juce::Point<float> (0.0f, -10.0f), left);
    // The Q drag alone is open for the host.
    ASSERT_EQ (hostLog.unmatched(), juce::String ("b01_q"));
    const float dragged = BandParamAccess (*processor).getValue (0, "q");

    // A wheel step of 0.5 over the box in mid-drag. The next check expects it to double Q, so a
    // dragged Q of 1.2 would become 2.4.
    mouse.wheel (press + juce::Point<float> (0.0f, -10.0f), 0.5f);
    EXPECT_NEAR (BandParamAccess (*processor).getValue (0, "q"), dragged * 2.0f, 0.01f) << "the step is written";
    EXPECT_EQ (hostLog.unmatched(), juce::String ("b01_q")) << "inside the drag's gesture";

    // Releasing the button must close the single Q gesture, with the wheel's write inside it.
    mouse.send (press + juce::Point<float> (0.0f, -20.0f), {});
    messageloop::dispatchPending();
    EXPECT_EQ (hostLog.unmatched(), juce::String());
    EXPECT_EQ (hostLog.nesting.faults.joinIntoString (", "), juce::String());
    editor.reset();
}

TEST_F (EditorWindowOnDisplay, ClosingTheEditorClosesItsOpenMenus)
{
    if (! hasDisplay())
        GTEST_SKIP() << "No display: run under xvfb-run-juce to open menus in a real window.";

    using M = juce::ModifierKeys;
    const M left (M::leftButtonModifier), right (M::rightButtonModifier);

    // Counts desktop windows named "menu", the name these checks use to find popup menus.
    const auto menusOnDesktop = []
    {
        auto& desktop = juce::Desktop::getInstance();
        int n = 0;

        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* window = desktop.getComponent (i); window != nullptr && window->getName() == "menu")
                ++n;

        return n;
    };

    struct Case
    {
        const char* what;
        juce::Point<float> (*where) (ZovezContent&);
        M button;
    };

    // The band menu opens with the right button on the band point, and the presets menu with a
    // left click.
    const Case cases[] = {
        { "band menu", [] (ZovezContent& c) { return c.getLocalPoint (&c.graph, c.graph.getBandPosition (0)); }, right },
        { "presets menu", [] (ZovezContent& c) { return centreIn (c, c.presetsButton); }, left },
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.what);
        bandediting::setUpBand (*processor, 0, { FilterType::bell, 1000.0f, 6.0f });

        auto editor = openEditor (*processor);
        auto* peer = showOnDesktop (*editor);
        ASSERT_NE (peer, nullptr);

        auto& c = editor->content;
        messageloop::dispatchUntil ([&c] { return c.graph.isShowing() && c.graph.bands.bands[0].enabled; });

        WindowMouse mouse (*peer);
        const auto press = editor->getLocalPoint (&c, k.where (c));
        mouse.send (press, {});
        // Press and release with the case's button; the menu opens from that click.
        mouse.send (press, k.button);
        mouse.send (press, {});
        // Waits up to 2000 ms for the menu, which may open through a posted message.
        messageloop::dispatchUntil ([&] { return menusOnDesktop() > 0; }, 2000);
        ASSERT_EQ (menusOnDesktop(), 1);

        // The host closes the window with the menu open.
        editor.reset();
        messageloop::dispatchPending();

        EXPECT_EQ (menusOnDesktop(), 0);
        EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
        // dismissAllActiveMenus returns false when there was no menu left to dismiss.
        EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus()) << "no menu is left open";
        messageloop::dispatchPending();

        // An answer arriving now changes nothing: the band is as it was.
        EXPECT_TRUE (processor->getBandSnapshot().bands[0].enabled);
        mouse.pause();
    }
}

TEST_F (EditorWindowOnDisplay, AnActionOnABandControlAfterItsBandWasReplacedOrFreedLeavesTheSlotAsItIs)
{
    if (! hasDisplay())
        GTEST_SKIP() << "No display: run under xvfb-run-juce to hold the mouse in a real window.";

    using M = juce::ModifierKeys;
    const M left (M::leftButtonModifier), altLeft (M::leftButtonModifier | M::altModifier);

    // Band 1, selected: a bell at 1 kHz, +6 dB, Q 1. What replaces the bands
    // brings into its slot a bell at the same point with Q 4, or frees it.
    const bandediting::BandSetup shown { FilterType::bell, 1000.0f, 6.0f, 1.0f };
    // The same point as the shown band, differing only in Q, so only Q tells the two apart.
    const bandediting::BandSetup other { FilterType::bell, 1000.0f, 6.0f, 4.0f };

    bandediting::setUpBand (*processor, 0, shown);
    // A preset file of the shown band, written now and loaded in the UNDO case.
    juce::TemporaryFile shownPreset (".zpreset");
    ASSERT_TRUE (processor->savePresetFile (shownPreset.getFile()));
    // The replacement cases bring the Q 4 band into slot index 0.
    const bandediting::BandReplacements replacements (*processor, 0, other);

    struct Event
    {
        juce::String what;
        std::function<void()> setUp, replace;   // setUp leaves the shown band in the slot
    };

    std::vector<Event> events;

    // Each replacement becomes an event whose setUp puts the shown band back after before(). r
    // refers into replacements, which lives until the test ends.
    for (const auto& r : replacements.cases)
        events.push_back ({ r.what, [&r, this, shown] { r.before(); bandediting::setUpBand (*processor, 0, shown); }, r.replace });

    // setUp loads the shown band's preset over a Q 4 band. Undoing that load brings Q 4 back, so
    // this replacement comes from the undo history.
    events.push_back ({ "UNDO of a preset load",
                        [this, shown, other, &shownPreset]
                        {
                            bandediting::setUpBand (*processor, 0, other);
                            ASSERT_TRUE (processor->loadPresetFile (shownPreset.getFile()));
                            ASSERT_NEAR (processor->getBandSnapshot().bands[0].q, shown.q, 0.001);
                        },
                        [this] { flush (*processor); processor->undoManager.undo(); } });
    // Only the menu rows also run after this event.
    const juce::String freedSlot ("the host's automation freeing the slot");
    events.push_back ({ freedSlot,
                        [this, shown] { bandediting::setUpBand (*processor, 0, shown); },
                        [this] { bandediting::automateToDefaults (*processor, 0); } });

    const auto menusOnDesktop = []
    {
        std::vector<juce::Component*> menus;
        auto& desktop = juce::Desktop::getInstance();

        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* window = desktop.getComponent (i); window != nullptr && window->getName() == "menu")
                menus.push_back (window);

        return menus;
    };

    // The first Label among the knob's children, taken as its text box; null if it has none.
    const auto knobTextBox = [] (juce::Slider& knob) -> juce::Label*
    {
        for (auto* child : knob.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                return label;

        return nullptr;
    };

    /** A row: what it does before the bands change (begin), then after (act),
        with the window, its mouse and the panel. */
    struct Row
    {
        const char* what;
        std::function<void (ZovezContent&, WindowMouse&, ZovezAudioProcessorEditor&)> begin, act;
        bool alsoAfterAFreedSlot = false;   // a menu: run after the host's automation frees the slot too
        bool tickBeforeTheAction = false;
    };

    // Move, press and release at the centre of a control, in window coordinates.
    const auto clickOn = [] (WindowMouse& mouse, ZovezAudioProcessorEditor& e, juce::Component& target, M mods)
    {
        const auto at = e.getLocalPoint (&target, target.getLocalBounds().getCentre().toFloat());
        mouse.send (at, {});
        mouse.send (at, mods);
        mouse.send (at, {});
    };

    // A menu opened on the band, then answered after the event with the
    // keyboard: the third item (High Shelf in every type menu) and Return.
    const auto openMenu = [&clickOn, &menusOnDesktop] (juce::Component& (*button) (ZovezContent&))
    {
        // Makes the begin step of a menu row: click the button, then wait up to 2000 ms for
        // exactly one menu.
        return [&clickOn, &menusOnDesktop, button] (ZovezContent& c, WindowMouse& mouse, ZovezAudioProcessorEditor& e)
        {
            clickOn (mouse, e, button (c), M (M::leftButtonModifier));
            messageloop::dispatchUntil ([&] { return ! menusOnDesktop().empty(); }, 2000);
            ASSERT_EQ (menusOnDesktop().size(), 1u);
        };
    };

    // Three down keys and Return go to the menu window. The code then waits until it closes and
    // runs what the answer posted.
    const auto answerMenu = [&menusOnDesktop] (ZovezContent&, WindowMouse&, ZovezAudioProcessorEditor&)
    {
        const auto menus = menusOnDesktop();
        ASSERT_EQ (menus.size(), 1u);

        for (int i = 0; i < 3; ++i)
            menus.front()->keyPressed (juce::KeyPress (juce::KeyPress::downKey));

        menus.front()->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        messageloop::dispatchUntil ([&] { return menusOnDesktop().empty(); }, 2000);
        messageloop::dispatchPending();
    };

    // "9" typed into a text field the control opened, then Return, through the window.
    const auto typeNine = [] (juce::Label* box, ZovezAudioProcessorEditor& e)
    {
        ASSERT_NE (box, nullptr);
        box->showEditor();
        ASSERT_NE (box->getCurrentTextEditor(), nullptr);
        box->getCurrentTextEditor()->setText ({}, false);
        e.getPeer()->handleKeyPress (juce::KeyPress ('9', {}, '9'));
        ASSERT_EQ (box->getCurrentTextEditor()->getText(), juce::String ("9"));
    };
    const auto pressReturn = [] (ZovezContent&, WindowMouse&, ZovezAudioProcessorEditor& e)
    {
        // The field takes Return through a message of its own.
        e.getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
        messageloop::dispatchPending();
    };

    // The begin step of the rows that do nothing before the bands change.
    const std::function<void (ZovezContent&, WindowMouse&, ZovezAudioProcessorEditor&)> nothing = [] (auto&, auto&, auto&) {};

    const Row rows[] = {
        { "the wheel over the strip's GAIN knob", nothing,
          [] (ZovezContent& c, WindowMouse& mouse, ZovezAudioProcessorEditor& e)
          {
              mouse.wheel (e.getLocalPoint (&c.bandStrip.gainKnob, juce::Point<float> (48.0f, 28.0f)), 0.2f);
          } },
        { "Alt+click on the strip's GAIN knob", nothing,
          [&clickOn, altLeft] (ZovezContent& c, WindowMouse& mouse, ZovezAudioProcessorEditor& e)
          {
              clickOn (mouse, e, c.bandStrip.gainKnob, altLeft);
          } },
        { "the up arrow key on the strip's GAIN knob", nothing,
          [] (ZovezContent& c, WindowMouse&, ZovezAudioProcessorEditor&)
          {
              c.bandStrip.gainKnob.keyPressed (juce::KeyPress (juce::KeyPress::upKey));
          } },
        { "an accessibility client setting the strip's GAIN knob", nothing,
          [] (ZovezContent& c, WindowMouse&, ZovezAudioProcessorEditor&)
          {
              auto* handler = c.bandStrip.gainKnob.getAccessibilityHandler();
              ASSERT_NE (handler, nullptr);
              ASSERT_NE (handler->getValueInterface(), nullptr);
              handler->getValueInterface()->setValue (-12.0);
          } },
        { "the strip's type menu", openMenu ([] (ZovezContent& c) -> juce::Component& { return c.bandStrip.typeButton; }), answerMenu, true },
        { "the context box's type menu", openMenu ([] (ZovezContent& c) -> juce::Component& { return c.graph.contextBox.typeButton; }),
          answerMenu, true },
        { "the context box's type and channel menu",
          openMenu ([] (ZovezContent& c) -> juce::Component& { return c.graph.contextBox.typeChannelButton; }), answerMenu, true },
    };

    // The begin step types into the field before the replacement, and Return comes after it.
    const Row typingRows[] = {
        { "typing into the context box's gain box, then Return",
          [&typeNine] (ZovezContent& c, WindowMouse&, ZovezAudioProcessorEditor& e) { typeNine (&c.graph.contextBox.gainBox, e); },
          pressReturn },
        { "typing into the strip's GAIN knob's text box, then Return",
          [&typeNine, &knobTextBox] (ZovezContent& c, WindowMouse&, ZovezAudioProcessorEditor& e) { typeNine (knobTextBox (c.bandStrip.gainKnob), e); },
          pressReturn },
    };

    // Each typing row runs twice: once as it is, and once with a tick between the replacement and
    // Return.
    std::vector<Row> allRows (std::begin (rows), std::end (rows));

    for (const auto& r : typingRows)
    {
        allRows.push_back (r);
        allRows.push_back (r);
        allRows.back().tickBeforeTheAction = true;
    }

    for (const auto& row : allRows)
    {
        for (const auto& event : events)
        {
            // The freed-slot event pairs only with rows that ask for it.
            if (event.what == freedSlot && ! row.alsoAfterAFreedSlot)
                continue;

            SCOPED_TRACE (juce::String (row.what) + (row.tickBeforeTheAction ? " after a tick" : "") + ", after " + event.what);

            // setUp leaves the shown band in slot 0, and the selection is set again, since a
            // replacement may have changed it.
            event.setUp();
            state().setProperty ("selected", 0, nullptr);

            HostGestureCount hostLog (*processor);
            auto editor = openEditor (*processor);
            auto* peer = showOnDesktop (*editor);
            ASSERT_NE (peer, nullptr);

            auto& c = editor->content;
            messageloop::dispatchUntil ([&c] { return c.graph.contextBox.isVisible() && c.bandStrip.gainKnob.isShowing(); });
            ASSERT_TRUE (c.graph.contextBox.isVisible());
            // Q 1 must be in place before the event, or a slot left as it is could not be told
            // apart from one that was changed.
            ASSERT_NEAR (BandParamAccess (*processor).getValue (0, "q"), shown.q, 0.001f);

            // The panel ticks only where the row says, however long the messages below take.
            c.stopTimer();

            WindowMouse mouse (*peer);
            mouse.pause();
            // The step before the replacement: opening a menu or typing, or nothing.
            row.begin (c, mouse, *editor);

            // No tick between the replacement and the action, unless the row says so.
            event.replace();
            // The band as the replacement left it is what every action must leave untouched.
            const auto expected = processor->getBandSnapshot().bands[0];

            if (row.tickBeforeTheAction)
                c.timerCallback();

            // The action after the replacement: a wheel step, a click, a key, an accessibility
            // write, a menu answer or Return.
            row.act (c, mouse, *editor);

            const auto now = processor->getBandSnapshot().bands[0];
            // Every field of the band is compared, so a write to any one of them is caught.
            EXPECT_EQ (now.enabled, expected.enabled);
            EXPECT_EQ (now.type, expected.type);
            EXPECT_NEAR (now.frequency, expected.frequency, 0.01);
            EXPECT_NEAR (now.gainDb, expected.gainDb, 0.001);
            EXPECT_NEAR (now.q, expected.q, 0.001);
            EXPECT_EQ (now.slopeDbPerOct, expected.slopeDbPerOct);
            EXPECT_EQ (now.channel, expected.channel);

            // A text field worked on across the replacement shows the band that came in.
            c.timerCallback();
            // After a tick, an edit that spanned the replacement must be closed. If the gain box
            // shows at all, it must show the incoming gain.
            const auto& box = c.graph.contextBox.gainBox;
            EXPECT_FALSE (box.isBeingEdited());
            EXPECT_TRUE (! box.isShowing() || box.getText() == formatGainText (expected.gainDb)) << box.getText();

            // The strip's knob box is checked only when it exists and shows.
            if (auto* knobBox = knobTextBox (c.bandStrip.gainKnob); knobBox != nullptr && c.bandStrip.gainKnob.isShowing())
            {
                EXPECT_FALSE (knobBox->isBeingEdited());
                EXPECT_EQ (knobBox->getText(), c.bandStrip.gainKnob.getTextFromValue (expected.gainDb));
            }

            // No gesture may stay open, and no nesting fault may be recorded.
            EXPECT_EQ (hostLog.unmatched(), juce::String());
            EXPECT_EQ (hostLog.nesting.faults.joinIntoString (", "), juce::String());
            editor.reset();
            // Messages posted while the editor was destroyed run before the next pairing starts.
            messageloop::dispatchPending();
        }
    }
}
