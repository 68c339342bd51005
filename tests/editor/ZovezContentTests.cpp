/*
 * Drives the editor panel through its test fixture, one fresh processor and panel per test from
 * makePanel. The panel copies processor state into its buttons, texts and lamps only on a tick, so
 * the tests change parameters or state the way a host or user would and then call timerCallback by
 * hand. User actions go through click, the mouse handlers, keyPressed or the menu-result handlers.
 * The checks then read back parameters, the state tree, undo steps, gesture counts and preset
 * files. readMenu flattens built popup menus so their ids, texts and flags can be compared, and
 * the last group opens the panel in a real desktop window, skipped when no display is set.
 */
#include "BandEditing.h"
#include "MessageLoop.h"
#include "PanelTestSupport.h"

#include "editor/BandParamAccess.h"
#include "editor/Palette.h"
#include "editor/ValueText.h"
#include "engine/ParameterLayout.h"

using namespace panel_test;
using rendering::closeTo;

namespace
{
    // Suffix that the mode and preset button texts end with; the expected texts below append it,
    // so a change to the suffix is checked in one place.
    const juce::String menuMark = juce::String::fromUTF8 ("  \xe2\x96\xbe");

    // One popup item reduced to the fields the menu tests compare; separator and header lines keep
    // whatever id and text the item has.
    struct MenuLine
    {
        int id;
        juce::String text;
        bool enabled, ticked, separator, header;
    };

    // Copies the menu's items in the order the iterator yields them, so a test can check position,
    // id, text and flags without opening the menu; an empty menu gives an empty vector.
    std::vector<MenuLine> readMenu (const juce::PopupMenu& menu)
    {
        std::vector<MenuLine> lines;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            lines.push_back ({ item.itemID, item.text, item.isEnabled, item.isTicked, item.isSeparator, item.isSectionHeader });
        }
        return lines;
    }
}

//==============================================================================
using PanelLayout = PanelTest;

// Pins the pixel bounds of each child at a 900 by 600 panel; the table turns any layout change
// into a list of exact mismatches, each printed with the child's name and its actual bounds.
TEST_F (PanelLayout, EveryChildAndAreaGetsItsPlaceAt900x600)
{
    auto& c = makePanel();
    ASSERT_EQ (c.getBounds(), juce::Rectangle<int> (0, 0, 900, 600));

    using R = juce::Rectangle<int>;
    // Top row at y 12 and 30 high, graph at y 50 and 400 high, strip at y 458 and 96 high, bottom
    // row at y 562 or 565; the right edge keeps a 12 px margin, for example bypass ends at 808 +
    // 80 = 888 = 900 - 12.
    const std::pair<juce::Component*, R> children[] = {
        { &c.titleButton, R (12, 12, 122, 30) },    { &c.presetsButton, R (154, 12, 140, 30) },
        { &c.undoButton, R (304, 12, 50, 30) },     { &c.redoButton, R (358, 12, 50, 30) },
        { &c.slotAButton, R (418, 12, 30, 30) },    { &c.slotBButton, R (452, 12, 30, 30) },
        { &c.copyButton, R (486, 12, 52, 30) },     { &c.modeButton, R (548, 12, 124, 30) },
        { &c.analyserButton, R (684, 12, 90, 30) }, { &c.analyserMenuButton, R (776, 12, 24, 30) },
        { &c.bypassButton, R (808, 12, 80, 30) },   { &c.graph, R (12, 50, 876, 400) },
        { &c.bandStrip, R (12, 458, 876, 96) },     { &c.scaleBox, R (62, 562, 70, 26) },
        { &c.levelMatchButton, R (148, 562, 138, 26) }, { &c.deltaButton, R (353, 565, 54, 20) },
        { &c.monitorButtons[0], R (413, 565, 42, 20) }, { &c.monitorButtons[1], R (457, 565, 44, 20) },
        { &c.monitorButtons[2], R (503, 565, 26, 20) }, { &c.monitorButtons[3], R (531, 565, 26, 20) },
        { &c.outputBox, R (626, 562, 76, 26) },     { &c.languageButton, R (814, 562, 40, 26) },
        { &c.hintsButton, R (858, 562, 30, 26) },
    };

    for (const auto& [child, bounds] : children)
    {
        EXPECT_EQ (child->getBounds(), bounds) << child->getName() << " " << child->getBounds().toString();
        EXPECT_TRUE (child->isVisible());
        EXPECT_EQ (child->getParentComponent(), &c);
    }

    // The painted areas are plain rectangles, not children, so they are checked here and left out
    // of the overlap test; the title area is 130 wide while the title button over it is 122.
    EXPECT_EQ (c.titleArea, R (12, 12, 130, 30));
    EXPECT_EQ (c.scaleLabelArea, R (12, 562, 44, 26));
    EXPECT_EQ (c.monitorArea, R (292, 562, 270, 26));
    EXPECT_EQ (c.outputLabelArea, R (570, 562, 50, 26));
    EXPECT_EQ (c.clipArea, R (712, 565, 44, 20));

    // Pairwise check over the children table only, each pair i < j once, so the 23 entries give
    // 253 comparisons.
    for (size_t i = 0; i < std::size (children); ++i)
        for (size_t j = i + 1; j < std::size (children); ++j)
            EXPECT_FALSE (children[i].second.intersects (children[j].second)) << i << " overlaps " << j;
}

// Checks fixed texts, which buttons toggle themselves on click, and per-button properties; the
// monitor buttons do not toggle because their lit state is set from the parameter on a tick.
TEST_F (PanelLayout, ButtonsCarryTheirTextsTogglesAndHints)
{
    auto& c = makePanel();

    EXPECT_EQ (c.undoButton.getButtonText(), "UNDO");
    EXPECT_EQ (c.redoButton.getButtonText(), "REDO");
    EXPECT_EQ (c.analyserMenuButton.getButtonText(), juce::String::fromUTF8 ("\xe2\x96\xbe"));
    EXPECT_EQ (c.monitorButtons[1].getButtonText(), "SIDE");
    EXPECT_EQ (c.hintsButton.getButtonText(), "?");

    for (auto* b : { &c.analyserButton, &c.bypassButton, &c.levelMatchButton, &c.deltaButton, &c.hintsButton })
        EXPECT_TRUE (b->getClickingTogglesState()) << b->getButtonText();
    for (auto& b : c.monitorButtons)
        EXPECT_FALSE (b.getClickingTogglesState());

    // Every hint is bilingual: Spanish, U+001F, English.
    EXPECT_EQ (c.undoButton.getTooltip(), juce::String ("Deshacer (Ctrl+Z).") + juce::juce_wchar (0x1f) + "Undo (Ctrl+Z).");
    // Only a fragment of the English half is matched, so the Spanish half may change without
    // breaking this check.
    EXPECT_TRUE (c.scaleBox.getTooltip().contains (juce::String::fromUTF8 ("\xe2\x88\x92" "100 % the curve inverted")));
    // Clicking the title opens the about box (see the display tests); it has no hint, only the
    // pointing-hand cursor.
    EXPECT_TRUE (c.titleButton.getTooltip().isEmpty());
    EXPECT_EQ (c.titleButton.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    EXPECT_TRUE (c.modeButton.getProperties()["small"]);
    EXPECT_TRUE (c.deltaButton.getProperties()["fill"]);
    // The panel takes keyboard focus itself, so its keyPressed sees Delete and the undo shortcuts
    // tested below.
    EXPECT_TRUE (c.getWantsKeyboardFocus());
}

//==============================================================================
using PanelStatus = PanelTest;

// The clip lamp is a countdown: a tick that finds the processor's flag set clears it and sets the
// hold to 60, each later tick takes one off, and a new clip at 30 restarts it at 60 rather than
// adding.
TEST_F (PanelStatus, ClipLampStaysLitSixtyTicksAndRestartsOnANewClip)
{
    auto& c = makePanel();
    EXPECT_EQ (c.clipHoldTicks, 0);

    processor->clipped = true;
    c.timerCallback();
    EXPECT_FALSE (processor->clipped.load()); // taken by the tick
    EXPECT_EQ (c.clipHoldTicks, 60);

    for (int i = 0; i < 30; ++i)
        c.timerCallback();
    EXPECT_EQ (c.clipHoldTicks, 30);

    processor->clipped = true;
    c.timerCallback();
    EXPECT_EQ (c.clipHoldTicks, 60);

    // 59 ticks after the restart leave 60 - 59 = 1; the next reaches 0 and one more shows the
    // count does not go below zero.
    for (int i = 0; i < 59; ++i)
        c.timerCallback();
    EXPECT_EQ (c.clipHoldTicks, 1);
    c.timerCallback();
    EXPECT_EQ (c.clipHoldTicks, 0);
    c.timerCallback();
    EXPECT_EQ (c.clipHoldTicks, 0);
}

// The compensation suffix appears only with level match on and an audible gain: 0.04 dB shows the
// bare label while 0.05 dB gets the suffix, so the cut lies between them, and turning match off
// hides even -3.26.
TEST_F (PanelStatus, LevelMatchTextShowsTheCompensationOnlyWhenOnAndAudible)
{
    auto& c = makePanel();

    struct Case { bool on; float gainDb; juce::String text; };
    const Case cases[] = {
        { true, 0.04f, "LEVEL MATCH" },
        { true, -3.26f, "LEVEL MATCH " + formatGainText (-3.26) },
        { true, 0.05f, "LEVEL MATCH " + formatGainText (0.05f) },
        { true, 2.0f, "LEVEL MATCH +2.0 dB" },
        { false, -3.26f, "LEVEL MATCH" },
    };

    for (const auto& k : cases)
    {
        // Each case sets the parameter and the measured gain, then one tick rebuilds both the
        // toggle state and the text from them.
        setParam (*processor, "match", k.on ? 1.0f : 0.0f);
        processor->levelMatchGainDb = k.gainDb;
        c.timerCallback();
        EXPECT_EQ (c.levelMatchButton.getToggleState(), k.on);
        EXPECT_EQ (c.levelMatchButton.getButtonText(), k.text) << k.gainDb;
    }

    // -3.26 shows with one decimal as -3.3 and keeps its own minus, while 2.0 gets an explicit
    // plus as +2.0.
    EXPECT_EQ (formatGainText (-3.26), "-3.3 dB");
}

// formatModeText takes the mode and the sample rate. Mode 0 shows no figure, modes 1 and 2 show a
// latency in ms. At 44100 Hz mode 1 reads 209 ms, while 96000 Hz and a zero rate read the same 192
// ms as 48000 Hz, and the out-of-range mode 7 reads like mode 2.
TEST_F (PanelStatus, ModeTextGivesTheReportedLatency)
{
    struct Case { int mode; double rate; const char* text; };
    const Case cases[] = {
        { 0, 48000.0, "ZERO LATENCY" },
        { 1, 48000.0, "LINEAR \xc2\xb7 192 ms" },
        { 2, 48000.0, "LINEAR HQ \xc2\xb7 768 ms" },
        { 1, 96000.0, "LINEAR \xc2\xb7 192 ms" },
        { 1, 44100.0, "LINEAR \xc2\xb7 209 ms" },
        { 1, 0.0, "LINEAR \xc2\xb7 192 ms" },
        { 7, 48000.0, "LINEAR HQ \xc2\xb7 768 ms" },
    };

    for (const auto& k : cases)
        EXPECT_EQ (formatModeText (k.mode, k.rate), juce::String::fromUTF8 (k.text) + menuMark) << k.mode << " " << k.rate;

    auto& c = makePanel();
    c.timerCallback();
    EXPECT_EQ (c.modeButton.getButtonText(), "ZERO LATENCY" + menuMark);
    // The mode text is dim in zero-latency mode and takes the alternate curve colour once a linear
    // mode is set.
    EXPECT_EQ (c.modeButton.findColour (juce::TextButton::textColourOffId), Palette::textDim);

    processor->setMode (2);
    c.timerCallback();
    EXPECT_EQ (c.modeButton.getButtonText(), formatModeText (2, 48000.0));
    EXPECT_EQ (c.modeButton.findColour (juce::TextButton::textColourOffId), Palette::altCurve);
}

// monitorLit turns on for a monitor value other than 0 or for delta: value 2 lights only the
// second button, and delta alone with monitor 0 lights the frame but no monitor button.
TEST_F (PanelStatus, MonitorButtonsAndFrameFollowTheParameters)
{
    auto& c = makePanel();
    c.timerCallback();
    EXPECT_FALSE (c.monitorLit);

    setParam (*processor, "monitor", 2.0f); // Side
    c.timerCallback();
    EXPECT_TRUE (c.monitorButtons[1].getToggleState());
    EXPECT_FALSE (c.monitorButtons[0].getToggleState());
    EXPECT_TRUE (c.monitorLit);

    setParam (*processor, "monitor", 0.0f);
    setParam (*processor, "delta", 1.0f);
    c.timerCallback();
    EXPECT_TRUE (c.deltaButton.getToggleState()); // through its attachment
    for (auto& b : c.monitorButtons)
        EXPECT_FALSE (b.getToggleState());
    EXPECT_TRUE (c.monitorLit);

    setParam (*processor, "delta", 0.0f);
    c.timerCallback();
    EXPECT_FALSE (c.monitorLit);
}

// One tick reflects slot, undo availability, language, preset name and output value together; a
// fresh panel shows slot A, both history buttons off, English and the name Init.
TEST_F (PanelStatus, SlotUndoLanguageAndPresetDisplays)
{
    auto& c = makePanel();
    c.timerCallback();

    EXPECT_TRUE (c.slotAButton.getToggleState());
    EXPECT_FALSE (c.slotBButton.getToggleState());
    EXPECT_EQ (c.copyButton.getButtonText(), "A > B");
    EXPECT_FALSE (c.undoButton.isEnabled());
    EXPECT_FALSE (c.redoButton.isEnabled());
    EXPECT_EQ (c.languageButton.getButtonText(), "EN");
    EXPECT_EQ (c.presetsButton.getButtonText(), "Init" + menuMark);

    // Slot B, a parameter change, Spanish and a preset name are all set before a single tick.
    processor->selectABSlot (1);
    setParam (*processor, "output", 3.0f);
    setEnglish (false);
    state().setProperty ("presetName", "Drums", nullptr);
    c.timerCallback();

    EXPECT_FALSE (c.slotAButton.getToggleState());
    EXPECT_TRUE (c.slotBButton.getToggleState());
    EXPECT_EQ (c.copyButton.getButtonText(), "B > A");
    EXPECT_TRUE (c.undoButton.isEnabled()); // one parameter change, shown at the next tick
    EXPECT_EQ (c.languageButton.getButtonText(), "ES");
    EXPECT_EQ (c.presetsButton.getButtonText(), "Drums" + menuMark);
    // An output of 3 dB is shown with a sign and one decimal, like the gain text.
    EXPECT_EQ (c.outputBox.getText(), "+3.0 dB");
}

//==============================================================================
using PanelCommands = PanelTest;

// The history buttons only enable after a tick, so the test ticks between each change and click;
// undo restores output 0 and redo brings back -4.
TEST_F (PanelCommands, UndoRedoABAndCopyButtons)
{
    auto& c = makePanel();

    // UNDO and REDO open disabled and are enabled by the tick after a change.
    EXPECT_FALSE (c.undoButton.isEnabled());
    setParam (*processor, "output", -4.0f);
    c.timerCallback();
    click (c, c.undoButton);
    EXPECT_FLOAT_EQ (getParam (*processor, "output"), 0.0f);
    c.timerCallback();
    click (c, c.redoButton);
    EXPECT_FLOAT_EQ (getParam (*processor, "output"), -4.0f);

    // Each slot keeps its own parameters: B's 5 dB is left behind when switching back to A, which
    // still holds -4, and the copy then gives B the same -4.
    click (c, c.slotBButton);
    EXPECT_EQ (processor->currentSlot, 1);
    EXPECT_EQ (undoSteps(), 0);               // a switch clears the history
    setParam (*processor, "output", 5.0f);
    click (c, c.slotAButton);
    EXPECT_EQ (processor->currentSlot, 0);
    EXPECT_FLOAT_EQ (getParam (*processor, "output"), -4.0f);

    click (c, c.copyButton);                   // A into B
    click (c, c.slotBButton);
    EXPECT_FLOAT_EQ (getParam (*processor, "output"), -4.0f);
}

// For each toggle a click must flip the parameter inside exactly one begin and one end gesture, so
// the host records one move; a value set from outside must move the button through its attachment
// without a tick.
TEST_F (PanelCommands, BypassDeltaAndLevelMatchClicksSetTheirParametersAsOneGestureEach)
{
    auto& c = makePanel();

    const std::pair<juce::Button*, const char*> toggles[] = {
        { &c.bypassButton, "bypass" }, { &c.deltaButton, "delta" }, { &c.levelMatchButton, "match" }
    };

    for (const auto& [button, id] : toggles)
    {
        auto* param = processor->apvts.getParameter (id);
        // A fresh counter per toggle keeps each count to that toggle's parameter.
        GestureCounter gestures (*param);
        const bool before = getParam (*processor, id) > 0.5f;
        EXPECT_EQ (button->getToggleState(), before) << id;

        click (c, *button);
        EXPECT_EQ (getParam (*processor, id) > 0.5f, ! before) << id;
        EXPECT_EQ (gestures.begins, 1) << id;
        EXPECT_EQ (gestures.ends, 1) << id;

        setParam (*processor, id, before ? 1.0f : 0.0f); // from the host
        EXPECT_EQ (button->getToggleState(), before) << id;
    }
}

// Button i selects monitor value i + 1 and clicking the selected button again returns to 0, so the
// five clicks give 1, 0, 1, 2, 4; each click is one gesture and one undo step.
TEST_F (PanelCommands, MonitorButtonsSelectAModeAndReturnToStereo)
{
    auto& c = makePanel();
    auto* monitor = processor->apvts.getParameter ("monitor");
    GestureCounter gestures (*monitor);

    click (c, c.monitorButtons[0]);
    EXPECT_EQ (getParam (*processor, "monitor"), 1.0f);
    click (c, c.monitorButtons[0]);
    EXPECT_EQ (getParam (*processor, "monitor"), 0.0f);
    click (c, c.monitorButtons[0]);
    click (c, c.monitorButtons[1]);
    EXPECT_EQ (getParam (*processor, "monitor"), 2.0f);
    click (c, c.monitorButtons[3]);
    EXPECT_EQ (getParam (*processor, "monitor"), 4.0f);

    EXPECT_EQ (gestures.begins, 5);
    EXPECT_EQ (gestures.ends, 5);
    EXPECT_EQ (undoSteps(), 5);
    EXPECT_FALSE (c.monitorButtons[3].getToggleState()); // until the timer lights it
}

// The drag counts from the press point. Scale moves 0.5 per pixel and 0.05 with Shift, so 40 px up
// from 50 gives 70, or 52 with Shift. Output moves 0.1 dB per pixel and 0.01 with Shift, so 30 px
// down gives -3 and 30 px up with Shift gives +0.3. The last case asks for 20 + 30 = 50 and stops
// at the range's top, 24.
TEST_F (PanelCommands, ValueBoxesDragByTheirStepPerPixel)
{
    auto& c = makePanel();

    struct Case { ValueBox* box; const char* id; float start; float pixelsUp; bool fine; float expected; };
    const Case cases[] = {
        { &c.scaleBox, "scale", 50.0f, 40.0f, false, 70.0f },
        { &c.scaleBox, "scale", 50.0f, 40.0f, true, 52.0f },
        { &c.outputBox, "output", 0.0f, -30.0f, false, -3.0f },
        { &c.outputBox, "output", 0.0f, 30.0f, true, 0.3f },
        { &c.outputBox, "output", 20.0f, 300.0f, false, 24.0f },  // clamped by the parameter's range
    };

    for (const auto& k : cases)
    {
        setParam (*processor, k.id, k.start);
        GestureCounter gestures (*processor->apvts.getParameter (k.id));

        const juce::Point<float> down (20.0f, 13.0f);
        // Shift is added only for the fine cases; the left button is held throughout so the box
        // treats the move as a drag.
        const auto mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier
                                              | (k.fine ? juce::ModifierKeys::shiftModifier : 0));
        k.box->mouseDown (rendering::mouseEvent (*k.box, down, down, mods));
        // Moving up is a negative y offset, so pixelsUp is negated, and a negative pixelsUp drags
        // down.
        k.box->mouseDrag (rendering::mouseEvent (*k.box, down.translated (0.0f, -k.pixelsUp), down, mods));
        k.box->mouseUp (rendering::mouseEvent (*k.box, down.translated (0.0f, -k.pixelsUp), down, mods));

        EXPECT_NEAR (getParam (*processor, k.id), k.expected, 1.0e-3) << k.id << " " << k.pixelsUp;
        // Press, drag and release form a single gesture whatever the distance moved.
        EXPECT_EQ (gestures.begins, 1);
        EXPECT_EQ (gestures.ends, 1);
    }
}

// Values above 0.5 get a plus sign; 0.5 and 0 have none, negatives keep their minus, and a decimal
// appears only where the value has one (52.5 but 100).
TEST_F (PanelCommands, ScaleTextHasASignOnlyAboveHalfAPercent)
{
    const std::pair<double, const char*> table[] = {
        { 100.0, "+100 %" }, { 1.0, "+1 %" }, { 0.5, "0.5 %" }, { 0.0, "0 %" }, { -50.0, "-50 %" }, { 52.5, "+52.5 %" },
    };
    for (const auto& [v, text] : table)
        EXPECT_EQ (formatScaleText (v), text) << v;
}

// The mode menu alternates a selectable mode with a disabled description line: modes use id mode +
// 1 and descriptions 100 + mode, so with mode 1 set the tick falls on the third line, id 2.
TEST_F (PanelCommands, ModeMenuListsTheModesWithTheirDescriptionsAndSetsTheMode)
{
    auto& c = makePanel();
    processor->setMode (1);

    const auto lines = readMenu (c.buildModeMenu());
    ASSERT_EQ (lines.size(), 6u);

    const int ids[] = { 1, 100, 2, 101, 3, 102 };
    for (size_t i = 0; i < 6; ++i)
    {
        EXPECT_EQ (lines[i].id, ids[i]);
        EXPECT_EQ (lines[i].enabled, i % 2 == 0);
        EXPECT_EQ (lines[i].ticked, i == 2);
    }
    EXPECT_EQ (lines[0].text, "Zero Latency");
    EXPECT_EQ (lines[2].text, "Linear Phase");
    EXPECT_EQ (lines[4].text, "Linear HQ");
    EXPECT_EQ (lines[5].text, "   Linear phase with exact lows and high latency. For mastering.");

    // The menu is built again after the language switch, so its description lines come out in
    // Spanish.
    setEnglish (false);
    EXPECT_EQ (readMenu (c.buildModeMenu())[1].text, "   Sin latencia. Para grabar, tocar en directo y casi todo.");

    // Result 3 is mode 2; it changes both the running mode and the saved state property.
    c.handleModeMenuResult (3);
    EXPECT_EQ (processor->mode.load(), 2);
    EXPECT_EQ ((int) state()["mode"], 2);

    // 0 is what a dismissed popup returns, 101 a description line, and 4 and -1 lie outside the
    // modes, so none of them changes the mode.
    for (int ignored : { 0, 101, 4, -1 })
    {
        c.handleModeMenuResult (ignored);
        EXPECT_EQ (processor->mode.load(), 2) << ignored;
    }

    EXPECT_EQ (undoSteps(), 0); // the mode is not undoable
}

// Language and hints are written to the settings file as "0" or "1" under lang and tips, so they
// outlast the panel; turning hints off destroys the tooltip window and turning them on makes a new
// one.
TEST_F (PanelCommands, LanguageAndHintsButtons)
{
    auto& c = makePanel();
    EXPECT_TRUE (isEnglish());
    EXPECT_NE (c.tooltipWindow, nullptr);
    EXPECT_EQ (c.tooltipWindow->getName(), "tooltip");
    EXPECT_EQ (&c.tooltipWindow->getLookAndFeel(), &c.lookAndFeel);
    EXPECT_TRUE (c.hintsButton.getToggleState());

    click (c, c.languageButton);
    EXPECT_FALSE (isEnglish());
    EXPECT_EQ (openSettingsFile()->getValue ("lang"), "0");
    // The language button text only follows on the next tick.
    c.timerCallback();
    EXPECT_EQ (c.languageButton.getButtonText(), "ES");

    click (c, c.hintsButton);
    EXPECT_FALSE (c.hintsButton.getToggleState());
    EXPECT_EQ (c.tooltipWindow, nullptr);
    EXPECT_EQ (openSettingsFile()->getValue ("tips"), "0");

    click (c, c.hintsButton);
    EXPECT_NE (c.tooltipWindow, nullptr);
    EXPECT_EQ (openSettingsFile()->getValue ("tips"), "1");

    // A panel opened with hints off has no tooltip window and its button is off.
    panel.reset();
    // This second panel turns hints off, which is saved; the third panel then reads tips as 0 and
    // opens with no tooltip window.
    auto& again = makePanel();
    click (again, again.hintsButton);
    panel.reset();
    auto& third = makePanel();
    EXPECT_EQ (third.tooltipWindow, nullptr);
    EXPECT_FALSE (third.hintsButton.getToggleState());
}

// With a Spanish system locale and the cached language flag reset to -1, the panel starts in
// Spanish without writing lang; one click then stores English as "1", so the setting is saved only
// once the user chooses.
TEST_F (PanelCommands, FirstRunInASpanishLocaleSwitchesToEnglishInOneClick)
{
    setenv ("LANG", "es_ES.UTF-8", 1);
    languageFlagCache.store (-1);
    auto& c = makePanel();
    c.timerCallback();
    EXPECT_EQ (c.languageButton.getButtonText(), "ES");
    EXPECT_FALSE (openSettingsFile()->containsKey ("lang"));

    click (c, c.languageButton);
    EXPECT_TRUE (isEnglish());
    EXPECT_EQ (openSettingsFile()->getValue ("lang"), "1");
    c.timerCallback();
    EXPECT_EQ (c.languageButton.getButtonText(), "EN");
}

// The saved analyser property decides both the button and the processor flag when the panel opens;
// a click turns both on and writes true back.
TEST_F (PanelCommands, AnalyserButtonOpensFromTheSavedSetting)
{
    state().setProperty ("analyser", false, nullptr);
    auto& c = makePanel();
    EXPECT_FALSE (c.analyserButton.getToggleState());
    EXPECT_FALSE (processor->analyserEnabled.load());

    click (c, c.analyserButton);
    EXPECT_TRUE (processor->analyserEnabled.load());
    EXPECT_TRUE ((bool) state()["analyser"]);
}

// The about text must start with the name and version and contain the presets folder's full path
// in both languages, and the two languages must differ.
TEST_F (PanelCommands, AboutTextNamesTheVersionAndThePresetsFolder)
{
    auto& c = makePanel();
    const auto folder = ZovezAudioProcessor::getPresetsFolder().getFullPathName();

    const auto english = c.getAboutText();
    EXPECT_TRUE (english.startsWith ("Zovez 0.1.0"));
    EXPECT_TRUE (english.contains (folder));

    setEnglish (false);
    const auto spanish = c.getAboutText();
    EXPECT_NE (spanish, english);
    EXPECT_TRUE (spanish.contains (folder));
}

//==============================================================================
using PanelSelection = PanelTest;

// A band selected on the graph reaches the strip and is written to the state property selected; -1
// clears both.
TEST_F (PanelSelection, GraphSelectionReachesTheStripAndTheSavedState)
{
    auto& c = makePanel();
    useBand (*processor, 4);

    c.graph.selectBand (4);
    EXPECT_EQ (c.bandStrip.band, 4);
    EXPECT_EQ ((int) state()["selected"], 4);

    c.graph.selectBand (-1);
    EXPECT_EQ (c.bandStrip.band, -1);
    EXPECT_EQ ((int) state()["selected"], -1);
}

// Each case builds a new processor, marks all 24 bands used or none, saves a selection, then opens
// a panel; only an index in 0 to 23 whose band is used is restored, so 24, -1 and an unused 5 all
// give no selection.
TEST_F (PanelSelection, SavedSelectionIsRestoredOnlyForABandInUse)
{
    struct Case { int saved; bool inUse; int expected; };
    const Case cases[] = { { 5, true, 5 }, { 5, false, -1 }, { 24, true, -1 }, { -1, true, -1 } };

    for (const auto& k : cases)
    {
        panel.reset();
        // The panel is destroyed before its processor is replaced.
        processor = std::make_unique<ZovezAudioProcessor>();
        if (k.inUse)
            for (int b = 0; b < 24; ++b)
                useBand (*processor, b);
        state().setProperty ("selected", k.saved, nullptr);

        auto& c = makePanel();
        EXPECT_EQ (c.graph.primaryBand, k.expected) << k.saved;
        EXPECT_EQ (c.bandStrip.band, k.expected) << k.saved;
    }
}

// The strip's delete acts on the graph's whole selection, not only the primary band: bands 2 and 6
// both return to defaults, the selection empties and the strip shows no band, all in one undo step
// counted against the steps settled after flush.
TEST_F (PanelSelection, StripDeleteRemovesEverySelectedBandAsOneUndoStep)
{
    auto& c = makePanel();
    useBand (*processor, 2);
    useBand (*processor, 6);
    flush (*processor);
    const int stepsBefore = undoSteps();

    c.graph.selection = { 2, 6 };
    c.graph.primaryBand = 6;
    c.bandStrip.onDeleteBand();

    const auto bands = processor->getBandSnapshot();
    EXPECT_TRUE (isDefaultBand (bands.bands[2]));
    EXPECT_TRUE (isDefaultBand (bands.bands[6]));
    EXPECT_TRUE (c.graph.selection.empty());
    EXPECT_EQ (c.bandStrip.band, -1);
    EXPECT_EQ (undoSteps(), stepsBefore + 1);

    // Undo brings band 6 back, showing the delete was recorded.
    processor->undoManager.undo();
    EXPECT_FALSE (isDefaultBand (processor->getBandSnapshot().bands[6]));
}

//==============================================================================
using PanelInput = PanelTest;

// Each press on the panel or on any child must start a new transaction. Output goes 1, 2, 3, 4, 5:
// the change before any press plus one after each of the four presses makes five steps, and one
// undo takes back only the last +1, leaving 4.
TEST_F (PanelInput, EveryMousePressStartsANewUndoStep)
{
    auto& c = makePanel();

    // Changes not yet written into the state tree still belong to the step before the press.
    setParam (*processor, "output", 1.0f);
    for (juce::Component* target : { (juce::Component*) &c, (juce::Component*) &c.graph,
                                     (juce::Component*) &c.scaleBox, (juce::Component*) &c.monitorButtons[2] })
    {
        // The event names each target as its source but is handed to the panel's own mouseDown,
        // and the current transaction must be empty right after it.
        c.mouseDown (rendering::mouseEvent (*target, { 5.0f, 5.0f }, { 5.0f, 5.0f }));
        EXPECT_EQ (processor->undoManager.getNumActionsInCurrentTransaction(), 0);
        setParam (*processor, "output", getParam (*processor, "output") + 1.0f);
    }

    EXPECT_EQ (undoSteps(), 5);
    processor->undoManager.undo();
    EXPECT_FLOAT_EQ (getParam (*processor, "output"), 4.0f);
}

TEST_F (PanelInput, KeysDeleteUndoAndRedo)
{
    auto& c = makePanel();
    using K = juce::KeyPress;
    using M = juce::ModifierKeys;

    // Delete and Backspace delete the selection as one step, any modifiers.
    for (const auto& key : { K (K::deleteKey), K (K::backspaceKey, M::shiftModifier, 0) })
    {
        useBand (*processor, 3);
        c.graph.selectBand (3);
        EXPECT_TRUE (c.keyPressed (key));
        EXPECT_TRUE (isDefaultBand (processor->getBandSnapshot().bands[3]));
        EXPECT_EQ (c.graph.primaryBand, -1);
    }

    // Delete with nothing selected: a new transaction, nothing deleted.
    setParam (*processor, "output", 2.0f);
    // Delete is still reported as handled with nothing selected, and it closes off the output
    // change of 2 as a step of its own for the undo cases below.
    EXPECT_TRUE (c.keyPressed (K (K::deleteKey)));
    EXPECT_EQ (processor->undoManager.getNumActionsInCurrentTransaction(), 0);

    // Undo is Ctrl+Z in either case, with or without Alt; redo is Ctrl+Y in either case or
    // Ctrl+Shift+Z. Each undo takes output from 2 to 0 and each redo brings 2 back, so the rows
    // alternate.
    struct Case { K key; float expected; };
    const Case cases[] = {
        { K ('z', M::ctrlModifier, 0), 0.0f },                                   // undo
        { K ('y', M::ctrlModifier, 0), 2.0f },                                   // redo
        { K ('Z', M::ctrlModifier | M::altModifier, 0), 0.0f },                  // undo with Alt
        { K ('z', M::ctrlModifier | M::shiftModifier, 0), 2.0f },                // redo
        { K ('Z', M::ctrlModifier, 0), 0.0f },                                   // undo
        { K ('Y', M::ctrlModifier | M::shiftModifier, 0), 2.0f },                // redo
    };

    for (const auto& k : cases)
    {
        EXPECT_TRUE (c.keyPressed (k.key)) << k.key.getTextDescription();
        EXPECT_FLOAT_EQ (getParam (*processor, "output"), k.expected) << k.key.getTextDescription();
    }

    // Z without Ctrl, Ctrl with another letter, and Space are not handled, so keyPressed returns
    // false and lets them pass on.
    for (const auto& key : { K ('z', 0, 0), K ('a', M::ctrlModifier, 0), K (K::spaceKey) })
        EXPECT_FALSE (c.keyPressed (key)) << key.getTextDescription();
}

//==============================================================================
namespace
{
    // Fixture for the preset tests: folder is the presets folder, which the first test shows lies
    // under the test home, and writePreset saves a file with a given output and then resets output
    // to 0, so loading a preset shows up as a change.
    class PresetsMenu : public PanelTest
    {
    protected:
        juce::File folder() const { return ZovezAudioProcessor::getPresetsFolder(); }

        void writePreset (const juce::String& fileName, float outputDb)
        {
            setParam (*processor, "output", outputDb);
            ASSERT_TRUE (processor->savePresetFile (folder().getChildFile (fileName)));
            setParam (*processor, "output", 0.0f);
        }
    };
}

TEST_F (PresetsMenu, EmptyFolderOffersInitNoneYetSaveAndOpen)
{
    auto& c = makePanel();
    // The presets folder lies under the test home and starts absent, so each test begins with an
    // empty folder.
    ASSERT_TRUE (folder().getFullPathName().startsWith (home->home.getFullPathName()));
    ASSERT_FALSE (folder().exists());

    juce::Array<juce::File> files;
    // Seven lines with no folder: Init (id 1), separator, the My presets header, a disabled
    // none-yet line (id 2), separator, Save (id 3) and Open folder (id 4).
    const auto lines = readMenu (c.buildPresetsMenu (files));
    EXPECT_TRUE (files.isEmpty());

    ASSERT_EQ (lines.size(), 7u);
    EXPECT_EQ (lines[0].id, 1);
    EXPECT_EQ (lines[0].text, "Init (default settings)");
    EXPECT_TRUE (lines[1].separator);
    EXPECT_TRUE (lines[2].header);
    EXPECT_EQ (lines[2].text, "My presets");
    EXPECT_EQ (lines[3].id, 2);
    EXPECT_EQ (lines[3].text, "(none yet)");
    EXPECT_FALSE (lines[3].enabled);
    EXPECT_TRUE (lines[4].separator);
    EXPECT_EQ (lines[5].id, 3);
    EXPECT_EQ (lines[5].text, "Save preset...");
    EXPECT_EQ (lines[6].id, 4);
    EXPECT_EQ (lines[6].text, "Open the presets folder");
    for (const auto& l : lines)
        EXPECT_FALSE (l.ticked);

    juce::File opened;
    // openFolder is replaced so the test sees which folder would be shown without launching
    // anything; result 4 creates the folder first.
    c.openFolder = [&] (const juce::File& f) { opened = f; };
    c.handlePresetsMenuResult (4, files, folder());
    EXPECT_TRUE (folder().isDirectory());
    EXPECT_EQ (opened, folder());

    // A folder that cannot be created opens nothing.
    opened = juce::File();
    const auto blocker = home->home.getChildFile ("blocker");
    blocker.replaceWithText ("a file, not a folder");
    // A plain file named blocker sits where a parent folder would have to be, so creating Presets
    // under it fails and openFolder is not called.
    c.handlePresetsMenuResult (4, files, blocker.getChildFile ("Presets"));
    EXPECT_EQ (opened, juce::File());
}

// Only the folder's own .zpreset files are listed; the .txt file and the file in Sub are left out.
// Item ids are 1000 plus the index into files. The expected order matches case-insensitive sorting
// of whole file names, since a space sorts before the dot and the dot before an underscore: a
// b.zpreset, a.zpreset, a_b.zpreset, then B.zpreset.
TEST_F (PresetsMenu, ListsPresetFilesSortedIgnoringCaseAndLoadsTheOneShown)
{
    auto& c = makePanel();
    writePreset ("B.zpreset", 1.0f);
    writePreset ("a.zpreset", 2.0f);
    writePreset ("a b.zpreset", 3.0f);
    writePreset ("a_b.zpreset", 4.0f);
    folder().getChildFile ("notes.txt").replaceWithText ("not a preset");
    folder().getChildFile ("Sub").getChildFile ("deep.zpreset").create();

    juce::Array<juce::File> files;
    const auto lines = readMenu (c.buildPresetsMenu (files));

    juce::StringArray names;
    for (const auto& l : lines)
        if (l.id >= 1000)
        {
            EXPECT_TRUE (l.enabled);
            EXPECT_EQ (l.id, 1000 + names.size());
            names.add (l.text);
        }
    EXPECT_EQ (names, juce::StringArray ({ "a b", "a", "a_b", "B" }));
    EXPECT_EQ (files.size(), 4);
    for (const auto& l : lines)
        EXPECT_NE (l.id, 2); // no "(none yet)"

    // 1003 is files[3], B.zpreset, saved with output 1; loading it also sets the preset name to
    // the file name without its extension.
    c.handlePresetsMenuResult (1003, files, folder());
    EXPECT_FLOAT_EQ (getParam (*processor, "output"), 1.0f);
    EXPECT_EQ (processor->getPresetName(), "B");

    // A file deleted while the menu was open, or an id past the list, changes nothing.
    files.getReference (1).deleteFile();
    c.handlePresetsMenuResult (1001, files, folder());
    c.handlePresetsMenuResult (1004, files, folder());
    c.handlePresetsMenuResult (0, files, folder());
    EXPECT_FLOAT_EQ (getParam (*processor, "output"), 1.0f);
    EXPECT_EQ (processor->getPresetName(), "B");

    // Init: back to the defaults, as one undo step, with an empty name.
    c.mouseDown (rendering::mouseEvent (c, { 1.0f, 1.0f }, { 1.0f, 1.0f }));
    c.handlePresetsMenuResult (1, files, folder());
    EXPECT_FLOAT_EQ (getParam (*processor, "output"), 0.0f);
    EXPECT_EQ (processor->getPresetName(), "");
    processor->undoManager.undo();
    EXPECT_FLOAT_EQ (getParam (*processor, "output"), 1.0f);
}

// The proposal is Preset.zpreset until a preset is named. Text after the last dot counts as an
// extension and is replaced, so Vocal 1.5 saves as Vocal 1.zpreset, while a name already ending in
// .zpreset keeps it.
TEST_F (PresetsMenu, SaveDialogProposesTheNameAndSavesWithTheExtension)
{
    auto& c = makePanel();
    EXPECT_EQ (c.getProposedPresetFile (folder()), folder().getChildFile ("Preset.zpreset"));

    struct Case { const char* chosen; const char* saved; };
    const Case cases[] = {
        { "Vocal 1.5", "Vocal 1.zpreset" }, { "Bass", "Bass.zpreset" }, { "Drums.zpreset", "Drums.zpreset" },
    };

    for (const auto& k : cases)
    {
        c.savePresetAs (folder().getChildFile (k.chosen));
        EXPECT_TRUE (folder().getChildFile (k.saved).existsAsFile()) << k.chosen;
        EXPECT_EQ (processor->getPresetName(), folder().getChildFile (k.saved).getFileNameWithoutExtension());
    }

    // After the saves, the proposal follows the current preset name, Drums.
    EXPECT_EQ (c.getProposedPresetFile (folder()), folder().getChildFile ("Drums.zpreset"));

    c.savePresetAs (juce::File()); // dialog cancelled
    EXPECT_EQ (processor->getPresetName(), "Drums");

    // On a case-insensitive extension test, Keys.ZPRESET keeps its name.
    c.savePresetAs (folder().getChildFile ("Keys.ZPRESET"));
    EXPECT_TRUE (folder().getChildFile ("Keys.ZPRESET").existsAsFile());
}

// confirmReplacePreset is replaced by a recorder that logs each file it is asked about and answers
// with replace at once, so no dialog opens.
TEST_F (PresetsMenu, SavingReplacesNoFileWhoseReplacementTheUserDidNotConfirm)
{
    auto& c = makePanel();
    const auto dir = home->home.getChildFile ("Chosen"); // where the dialog could point: anywhere
    std::vector<juce::File> asked;
    bool replace = false;
    c.confirmReplacePreset = [&] (const juce::File& existing, std::function<void (bool)> answer)
    {
        asked.push_back (existing);
        answer (replace);
    };

    // Reads the output value stored in a preset file; -100 marks a missing file or value, a number
    // no case expects.
    const auto savedOutput = [] (const juce::File& file)
    {
        const auto xml = juce::parseXML (file);
        const auto* param = xml != nullptr ? xml->getChildByAttribute ("id", "output") : nullptr;
        return param != nullptr ? (float) param->getDoubleAttribute ("value") : -100.0f;
    };

    // The dialog returns `chosen` and has asked about it when it exists; the
    // preset is written to `written`.
    struct Case { const char* what; const char* existing; const char* chosen; const char* written; bool asks, replace; };
    const Case cases[] = {
        { "a bare name, declined", "Bass.zpreset", "Bass", "Bass.zpreset", true, false },
        { "a bare name, confirmed", "Bass.zpreset", "Bass", "Bass.zpreset", true, true },
        { "text after the last dot replaced, declined", "Mix v1.zpreset", "Mix v1.2", "Mix v1.zpreset", true, false },
        { "text after the last dot replaced, confirmed", "Mix v1.zpreset", "Mix v1.2", "Mix v1.zpreset", true, true },
        { "another existing file confirmed in the dialog", "Pad.zpreset", "Pad.txt", "Pad.zpreset", true, false },
        { "the very file the dialog confirmed", "Drums.zpreset", "Drums.zpreset", "Drums.zpreset", false, false },
        { "the same file, extension in capitals", "Keys.ZPRESET", "Keys.ZPRESET", "Keys.ZPRESET", false, false },
        { "a new name", nullptr, "Lead 2.1", "Lead 2.zpreset", false, false },
    };

    // Each case starts from an emptied folder, optionally holding a preset with output 1, and the
    // panel then has output 5 and the name Live. A write shows as 5 and the new name, a declined
    // question as 1 and Live. The question comes exactly when the resolved file exists and is not
    // the very file the dialog returned.
    for (const auto& k : cases)
    {
        dir.deleteRecursively();
        if (k.existing != nullptr)
        {
            setParam (*processor, "output", 1.0f);
            ASSERT_TRUE (processor->savePresetFile (dir.getChildFile (k.existing))) << k.what;
        }
        // In the .txt case the dialog's file exists too, but it is not the file that gets written.
        if (juce::String (k.chosen).endsWith (".txt"))
            dir.getChildFile (k.chosen).replaceWithText ("not a preset");

        setParam (*processor, "output", 5.0f);
        state().setProperty ("presetName", "Live", nullptr);
        asked.clear();
        replace = k.replace;

        c.savePresetAs (dir.getChildFile (k.chosen));

        const auto written = dir.getChildFile (k.written);
        // presetFileFor on its own must resolve the dialog's file to the same file the save used.
        EXPECT_EQ (presetFileFor (dir.getChildFile (k.chosen)), written) << k.what;
        EXPECT_EQ (asked, k.asks ? std::vector<juce::File> { written } : std::vector<juce::File> {}) << k.what;

        // The file is written when no question was needed or the answer was yes.
        const bool writes = ! k.asks || k.replace;
        EXPECT_FLOAT_EQ (savedOutput (written), writes ? 5.0f : 1.0f) << k.what;
        EXPECT_EQ (processor->getPresetName(), writes ? written.getFileNameWithoutExtension() : "Live") << k.what;
    }

    // Confirmed, but the write fails (the temporary file beside it would pass
    // the file system's 255-byte name limit): the old file and the name stay.
    const auto longName = juce::String::repeatedString ("x", 242);
    // 242 x's plus .zpreset make a 250-byte name, short enough for the file itself to be opened
    // directly.
    const auto existing = dir.getChildFile (longName + ".zpreset");
    {
        juce::FileOutputStream out (existing); // replaceWithText would need the too-long temporary name too
        ASSERT_TRUE (out.openedOk());
        out.writeText ("old contents", false, false, nullptr);
    }
    state().setProperty ("presetName", "Live", nullptr);
    asked.clear();
    replace = true;
    // The question is still asked and confirmed; only the failed write keeps the old contents and
    // the name Live.
    c.savePresetAs (dir.getChildFile (longName));
    EXPECT_EQ (asked, std::vector<juce::File> { existing });
    EXPECT_EQ (existing.loadFileAsString(), "old contents");
    EXPECT_EQ (processor->getPresetName(), "Live");

    // The question names the file, in both languages.
    for (const bool english : { true, false })
    {
        // ScopedLanguage sets the language for the loop body only; in both languages the question
        // quotes the file name.
        const bandediting::ScopedLanguage language (english);
        const auto question = formatReplacePresetQuestion (dir.getChildFile ("Mix v1.zpreset"));
        EXPECT_TRUE (question.contains ("\"Mix v1.zpreset\"")) << question;
        EXPECT_TRUE (question.startsWith (english ? "The preset file" : "Ya existe")) << question;
    }
}

// With Spanish set, the seven lines of the empty-folder menu carry Spanish texts in the same
// places as the English ones.
TEST_F (PresetsMenu, TextsFollowTheLanguage)
{
    auto& c = makePanel();
    setEnglish (false);

    juce::Array<juce::File> files;
    const auto lines = readMenu (c.buildPresetsMenu (files));
    ASSERT_EQ (lines.size(), 7u);
    EXPECT_EQ (lines[0].text, "Init (valores por defecto)");
    EXPECT_EQ (lines[2].text, "Mis presets");
    EXPECT_EQ (lines[3].text, juce::String::fromUTF8 ("(todav\xc3\xad" "a no hay ninguno)"));
    EXPECT_EQ (lines[5].text, "Guardar preset...");
    EXPECT_EQ (lines[6].text, "Abrir la carpeta de presets");
}

//==============================================================================
// Tests that open real windows: skipped without a display (CTest runs them under
// scripts/xvfb-run-juce.sh).
namespace
{
    // True only when DISPLAY is set and not empty.
    bool hasDisplay()
    {
        const char* display = std::getenv ("DISPLAY");
        return display != nullptr && *display != 0;
    }

    /** A fresh processor and its panel in a window of its own on the desktop. */
    class PanelOnDisplay : public PanelTest
    {
    protected:
        // The skip comes before the fixture's own SetUp, so nothing is built when the test cannot
        // run.
        void SetUp() override
        {
            if (! hasDisplay())
                GTEST_SKIP() << "No display: run under scripts/xvfb-run-juce.sh to open the panel in a real window.";

            PanelTest::SetUp();
        }

        /** The panel on the desktop, shown. */
        ZovezContent& openPanelWindow()
        {
            auto& c = makePanel();
            // addToDesktop gives the panel a peer of its own, which the real-click tests drive
            // directly.
            c.addToDesktop (0);
            c.setVisible (true);
            return c;
        }
    };

    // Text of the first Button among the window's direct children, or an empty string when there
    // is none.
    juce::String firstButtonText (juce::Component& window)
    {
        for (auto* child : window.getChildren())
            if (auto* b = dynamic_cast<juce::Button*> (child))
                return b->getButtonText();
        return {};
    }
}

// The about box opens modal with the panel's look and feel and a single Close button. A second
// click replaces it, and Escape closes it, with aboutWindow cleared only once the message loop
// delivers the dismissal.
TEST_F (PanelOnDisplay, AboutBoxIsModalAndGoesOnEscapeOrWithThePanel)
{
    auto& c = openPanelWindow();

    click (c, c.titleButton);
    ASSERT_NE (c.aboutWindow, nullptr);
    EXPECT_TRUE (c.aboutWindow->isCurrentlyModal());
    EXPECT_EQ (c.aboutWindow->getName(), "Zovez");
    EXPECT_EQ (&c.aboutWindow->getLookAndFeel(), &c.lookAndFeel);
    ASSERT_EQ (c.aboutWindow->getNumButtons(), 1);
    EXPECT_EQ (firstButtonText (*c.aboutWindow), "Close");

    // A second click replaces the box.
    click (c, c.titleButton);
    ASSERT_NE (c.aboutWindow, nullptr);

    EXPECT_TRUE (static_cast<juce::Component&> (*c.aboutWindow).keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    messageloop::dispatchUntil ([&c] { return c.aboutWindow == nullptr; });
    EXPECT_EQ (c.aboutWindow, nullptr);

    // Closing the plug-in window with the box open: the box goes with the panel
    // and its late dismissal finds nothing to do.
    setEnglish (false);
    click (c, c.titleButton);
    ASSERT_NE (c.aboutWindow, nullptr);
    EXPECT_EQ (firstButtonText (*c.aboutWindow), "Cerrar");
    panel.reset();
    // Dispatching after the reset delivers the box's dismissal to a panel that is gone; the test
    // passes if that does nothing.
    messageloop::dispatchPending();
}

// Drives the peer the way the system would, so the press reaches the panel through normal routing
// before the MID button acts on its click.
TEST_F (PanelOnDisplay, ARealClickOnAnyChildStartsANewUndoStepBeforeTheChildActs)
{
    auto& c = openPanelWindow();
    auto* peer = c.getPeer();
    ASSERT_NE (peer, nullptr);

    // Hover, press and release at one point with rising timestamps, then pending messages are
    // dispatched so the click completes.
    auto clickAt = [peer] (juce::Point<float> p)
    {
        using M = juce::ModifierKeys;
        const auto t = juce::Time::currentTimeMillis();
        const auto mouse = juce::MouseInputSource::InputSourceType::mouse;
        peer->handleMouseEvent (mouse, p, M(), 0.0f, 0.0f, t);
        peer->handleMouseEvent (mouse, p, M (M::leftButtonModifier), 0.0f, 0.0f, t + 1);
        peer->handleMouseEvent (mouse, p, M(), 0.0f, 0.0f, t + 2);
        messageloop::dispatchPending();
    };

    // A change not yet in the state tree, then a click on MID: two undo steps.
    setParam (*processor, "output", 2.0f);
    clickAt (c.monitorButtons[0].getBounds().getCentre().toFloat());
    EXPECT_EQ (getParam (*processor, "monitor"), 1.0f);
    // Two steps: the pending output change and the monitor click, which the press split apart.
    EXPECT_EQ (undoSteps(), 2);

    // A press on the graph's empty space, then a change: a third step.
    clickAt ({ 400.0f, 300.0f });
    setParam (*processor, "output", 3.0f);
    EXPECT_EQ (undoSteps(), 3);

    // One undo takes output back to 2 and leaves monitor at 1, which belongs to the click's step.
    processor->undoManager.undo();
    EXPECT_FLOAT_EQ (getParam (*processor, "output"), 2.0f);
    EXPECT_EQ (getParam (*processor, "monitor"), 1.0f);
}

// When one about box replaces another, the first box's dismissal arrives later from the message
// loop; it must not close or clear the second box, which stays modal and showing until its own
// Escape.
TEST_F (PanelOnDisplay, AnAboutBoxReplacedWhileOpenIsClosedOnlyByItsOwnDismissal)
{
    auto& c = openPanelWindow();

    click (c, c.titleButton);
    click (c, c.titleButton); // the first box, still open, is replaced

    // The first box's dismissal arrives later, from the message loop.
    messageloop::dispatchPending();
    ASSERT_NE (c.aboutWindow, nullptr);
    EXPECT_TRUE (c.aboutWindow->isCurrentlyModal());
    EXPECT_TRUE (c.aboutWindow->isShowing());

    EXPECT_TRUE (static_cast<juce::Component&> (*c.aboutWindow).keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    messageloop::dispatchUntil ([&c] { return c.aboutWindow == nullptr; });
    EXPECT_EQ (c.aboutWindow, nullptr);
}

// The context box shown for the selected band must hide when that band is cleared, even while the
// mouse rests on it and it reports busy. Each case moves the mouse away, settles pending changes
// and opens transactions on both sides of the band's creation, so Ctrl+Z undoes exactly that
// creation.
TEST_F (PanelOnDisplay, TheContextBoxUnderTheMouseGoesWithItsBand)
{
    auto& c = openPanelWindow();
    auto* peer = c.getPeer();
    ASSERT_NE (peer, nullptr);

    // The system's cursor goes there too: on Windows the peer asks where it
    // really is and would report the mouse gone.
    auto moveMouseTo = [&c, peer] (juce::Point<float> p)
    {
        juce::Desktop::setMousePosition (c.localPointToGlobal (p).roundToInt());
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p, juce::ModifierKeys(),
                                0.0f, 0.0f, juce::Time::currentTimeMillis());
        messageloop::dispatchPending();
    };

    using K = juce::KeyPress;
    struct Case { const char* what; K key; };
    const Case cases[] = {
        { "Delete", K (K::deleteKey) },
        { "UNDO of the band's creation", K ('z', juce::ModifierKeys::ctrlModifier, 0) },
    };

    auto& box = c.graph.contextBox;
    constexpr int band = 4;

    for (const auto& k : cases)
    {
        moveMouseTo ({ 5.0f, 5.0f });
        flush (*processor);
        processor->undoManager.beginNewTransaction();
        useBand (*processor, band);
        flush (*processor);
        processor->undoManager.beginNewTransaction();

        // Selecting the band and ticking shows the box.
        c.graph.selectBand (band);
        c.timerCallback();
        ASSERT_TRUE (box.isVisible()) << k.what;

        // The mouse rests on the box: it is busy, and the graph leaves it alone.
        moveMouseTo (c.getLocalPoint (&box, box.getLocalBounds().getCentre().toFloat()));
        // Busy may turn on only after the hover is processed, so the loop dispatches until it
        // does, and the assert stops the case if it never does.
        ASSERT_TRUE (messageloop::dispatchUntil ([&box] { return box.isBusy(); })) << k.what;

        EXPECT_TRUE (c.keyPressed (k.key)) << k.what;
        // The tick after the key hides the box, since its band is back to defaults.
        c.timerCallback();
        EXPECT_TRUE (isDefaultBand (processor->getBandSnapshot().bands[band])) << k.what;
        EXPECT_FALSE (box.isVisible()) << k.what;
    }
}

// Uses the panel's own question window: Escape counts as a decline and Replace as a confirm, and
// closing the panel while the question is open must write nothing, not even the newer output of 7.
TEST_F (PanelOnDisplay, TheReplaceQuestionWritesThePresetOnlyOnReplace)
{
    const bandediting::ScopedLanguage english (true);
    auto& c = openPanelWindow();

    const auto file = home->home.getChildFile ("Chosen").getChildFile ("Bass.zpreset");
    setParam (*processor, "output", 1.0f);
    ASSERT_TRUE (processor->savePresetFile (file));
    const auto before = file.loadFileAsString();
    setParam (*processor, "output", 5.0f);
    state().setProperty ("presetName", "Live", nullptr);

    // Finds a direct child Button by exact text, or returns null.
    auto buttonNamed = [] (juce::Component& window, const juce::String& text) -> juce::Button*
    {
        for (auto* child : window.getChildren())
            if (auto* b = dynamic_cast<juce::Button*> (child); b != nullptr && b->getButtonText() == text)
                return b;
        return nullptr;
    };

    // Escape: nothing written.
    c.savePresetAs (file.getSiblingFile ("Bass"));
    // Bass is a bare name that resolves to the existing Bass.zpreset, so the panel opens its
    // replace question, modal and with the panel's look and feel.
    ASSERT_NE (c.replacePresetWindow, nullptr);
    EXPECT_TRUE (c.replacePresetWindow->isCurrentlyModal());
    EXPECT_EQ (c.replacePresetWindow->getName(), "Replace preset");
    EXPECT_EQ (&c.replacePresetWindow->getLookAndFeel(), &c.lookAndFeel);
    EXPECT_NE (buttonNamed (*c.replacePresetWindow, "Cancel"), nullptr);
    EXPECT_TRUE (static_cast<juce::Component&> (*c.replacePresetWindow).keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    messageloop::dispatchUntil ([&c] { return c.replacePresetWindow == nullptr; });
    EXPECT_EQ (c.replacePresetWindow, nullptr);
    EXPECT_EQ (file.loadFileAsString(), before);
    EXPECT_EQ (processor->getPresetName(), "Live");

    // Replace: written.
    c.savePresetAs (file.getSiblingFile ("Bass"));
    ASSERT_NE (c.replacePresetWindow, nullptr);
    auto* replace = buttonNamed (*c.replacePresetWindow, "Replace");
    ASSERT_NE (replace, nullptr);
    // triggerClick acts through the message loop, so the loop runs until the question window is
    // gone.
    replace->triggerClick();
    messageloop::dispatchUntil ([&c] { return c.replacePresetWindow == nullptr; });
    EXPECT_EQ (c.replacePresetWindow, nullptr);
    EXPECT_NE (file.loadFileAsString(), before);
    EXPECT_EQ (processor->getPresetName(), "Bass");

    // Closing the plug-in window with the question open writes nothing.
    setParam (*processor, "output", 7.0f);
    // afterReplace holds the file written with output 5; output is now 7, so any write would
    // change it.
    const auto afterReplace = file.loadFileAsString();
    c.savePresetAs (file.getSiblingFile ("Bass"));
    ASSERT_NE (c.replacePresetWindow, nullptr);
    // Destroying the panel with the question open, then dispatching, must leave the file as it
    // was.
    panel.reset();
    messageloop::dispatchPending();
    EXPECT_EQ (file.loadFileAsString(), afterReplace);
}
