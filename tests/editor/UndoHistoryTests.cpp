// Undo and redo through the panel as the user works them: every edit starts
// with a press on the panel and goes through BandParamAccess inside a gesture,
// UNDO and REDO are clicks, and the panel's timer (or the parameter tree's own)
// writes the parameters into the state tree between the clicks.

#include "../HostGestureCount.h"
#include "BandEditing.h"
#include "MessageLoop.h"
#include "PanelTestSupport.h"

#include "editor/BandParamAccess.h"
#include "engine/ParameterLayout.h"

#include <cmath>
#include <functional>
#include <map>
#include <thread>
#include <vector>

using namespace panel_test;

namespace
{
    /** Every parameter's real value, in host order. */
    std::vector<float> allValues (ZovezAudioProcessor& p)
    {
        std::vector<float> values;

        for (auto* a : p.getParameters())
            if (auto* r = dynamic_cast<juce::RangedAudioParameter*> (a))
                values.push_back (p.apvts.getRawParameterValue (r->paramID)->load());

        return values;
    }

    /** The parameters whose values differ, with both values, for a failure message. */
    juce::String differences (ZovezAudioProcessor& p, const std::vector<float>& expected, const std::vector<float>& actual)
    {
        juce::StringArray lines;
        const auto& params = p.getParameters();

        for (size_t i = 0; i < expected.size() && i < actual.size(); ++i)
            if (expected[i] != actual[i])
                lines.add (dynamic_cast<juce::RangedAudioParameter*> (params[(int) i])->paramID + " "
                           + juce::String (juce::String::formatted ("%.9g", (double) expected[i])) + " -> "
                           + juce::String (juce::String::formatted ("%.9g", (double) actual[i])));

        const int shown = juce::jmin (3, lines.size());
        return lines.joinIntoString ("; ", 0, shown) + (lines.size() > shown ? " ..." : "");
    }

    class UndoHistory : public PanelTest
    {
    protected:
        void SetUp() override
        {
            PanelTest::SetUp();
            makePanel();
        }

        /** One user action: a press on the panel starts the step, then a band
            control sets the value inside its gesture. */
        void edit (int band, const char* suffix, float value)
        {
            panel->mouseDown (rendering::mouseEvent (*panel, { 1.0f, 1.0f }, { 1.0f, 1.0f }));
            BandParamAccess (*processor).setValueWithGesture (band, suffix, value);
        }

        /** Values set up before the history starts, as if made long ago. */
        void setUpValues (const std::function<void()>& set)
        {
            set();
            flush (*processor);
            processor->undoManager.clearUndoHistory();
        }

        /** The panel's timer: writes pending parameter changes into the state
            tree, then shows whether UNDO and REDO can act. */
        void tick() { panel->timerCallback(); }

        void undo() { click (*panel, panel->undoButton); tick(); }
        void redo() { click (*panel, panel->redoButton); tick(); }

        /** Checks the whole history after `actions` user actions, whose
            results were `after[0]` (the start) .. `after[actions]`: each UNDO,
            even after the state tree has taken the restored values, leaves
            REDO on and REDO brings back exactly what was undone; `actions`
            presses of UNDO lead back to the start and no step is left over.
            Returns the first thing that went wrong, empty when nothing did. */
        juce::String checkHistory (const std::vector<std::vector<float>>& after)
        {
            const int actions = (int) after.size() - 1;
            juce::StringArray problems;
            tick();

            for (int i = actions; i > 0; --i)
            {
                undo();

                if (! panel->redoButton.isEnabled())
                    problems.add ("REDO off after UNDO " + juce::String (actions - i + 1));

                if (allValues (*processor) != after[(size_t) i - 1])
                    problems.add ("UNDO " + juce::String (actions - i + 1) + ": "
                                  + differences (*processor, after[(size_t) i - 1], allValues (*processor)));

                redo();

                if (allValues (*processor) != after[(size_t) i])
                    problems.add ("REDO after UNDO " + juce::String (actions - i + 1) + ": "
                                  + differences (*processor, after[(size_t) i], allValues (*processor)));

                undo();
            }

            if (panel->undoButton.isEnabled())
                problems.add ("UNDO still on after " + juce::String (actions) + " presses");

            if (allValues (*processor) != after.front())
                problems.add ("start not restored: " + differences (*processor, after.front(), allValues (*processor)));

            for (int i = 1; i <= actions; ++i)
                redo();

            if (allValues (*processor) != after.back())
                problems.add ("REDO all: " + differences (*processor, after.back(), allValues (*processor)));

            if (panel->redoButton.isEnabled())
                problems.add ("REDO still on after " + juce::String (actions) + " presses");

            if (problems.isEmpty())
                return {};

            return problems[0] + (problems.size() > 1 ? " (and " + juce::String (problems.size() - 1) + " more)" : "");
        }
    };
}

//==============================================================================
TEST_F (UndoHistory, RedoOutlivesTheParameterTreeTimerAfterUndoingAFrequencyEdit)
{
    // Band 6 at 546 Hz before the history starts; then band 2's gain to
    // 4 dB and band 6 to 2000 Hz, two steps.
    const BandParamAccess params (*processor);
    setUpValues ([&] { params.setValueWithGesture (5, "freq", 546.0f); });
    const auto start = allValues (*processor);

    edit (1, "gain", 4.0f);
    const auto afterGain = allValues (*processor);
    edit (5, "freq", 2000.0f);
    const auto afterFreq = allValues (*processor);

    // UNDO once the panel shows it can, then the parameter tree's own timer
    // and the panel's run for a while.
    tick();
    click (*panel, panel->undoButton);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (700);
    tick();

    EXPECT_TRUE (allValues (*processor) == afterGain) << differences (*processor, afterGain, allValues (*processor));
    EXPECT_TRUE (panel->redoButton.isEnabled());

    redo();
    EXPECT_TRUE (allValues (*processor) == afterFreq) << differences (*processor, afterFreq, allValues (*processor));

    // Two presses undo the two steps; there is no third.
    undo();
    undo();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (700);
    tick();
    EXPECT_TRUE (allValues (*processor) == start) << differences (*processor, start, allValues (*processor));
    EXPECT_FALSE (panel->undoButton.isEnabled());
}

TEST_F (UndoHistory, EveryStartFrequencyAndQKeepsRedoAndOneStepPerAction)
{
    // For each start value of band 6's frequency or Q, typed in or left there
    // by host automation: a gain edit on band 2, then the swept parameter
    // moved away and moved once more.
    struct Sweep { const char* suffix; float low, high; };
    const Sweep sweeps[] = { { "freq", 10.0f, 22000.0f }, { "q", 0.1f, 40.0f } };
    constexpr int numStarts = 300;

    // The value a fraction of the range (on the log scale) above position x, wrapped round at the top.
    const auto valueAt = [] (const Sweep& s, double x, double fraction)
    {
        return (float) (s.low * std::pow ((double) s.high / s.low, std::fmod (x + fraction, 1.0)));
    };

    const BandParamAccess params (*processor);
    juce::Random random (1);

    for (const auto& sweep : sweeps)
    {
        for (const bool byHost : { false, true })
        {
            juce::StringArray failures;

            for (int i = 0; i < numStarts; ++i)
            {
                const double x = (i + random.nextDouble()) / numStarts;

                setUpValues ([&]
                {
                    params.setValueWithGesture (1, "gain", 0.0f);

                    if (byHost)
                        params.getParameter (5, sweep.suffix)->setValueNotifyingHost ((float) x);
                    else
                        params.setValueWithGesture (5, sweep.suffix, valueAt (sweep, x, 0.0));
                });
                std::vector<std::vector<float>> after { allValues (*processor) };

                edit (1, "gain", 4.0f);
                after.push_back (allValues (*processor));
                edit (5, sweep.suffix, valueAt (sweep, x, 0.37));
                after.push_back (allValues (*processor));
                edit (5, sweep.suffix, valueAt (sweep, x, 0.74));
                after.push_back (allValues (*processor));

                const auto problems = checkHistory (after);

                if (problems.isNotEmpty())
                    failures.add ("start " + juce::String (params.getValue (5, sweep.suffix), 6) + ": " + problems);
            }

            EXPECT_TRUE (failures.isEmpty()) << sweep.suffix << (byHost ? " automated" : " typed") << ": "
                                             << failures.size() << " of " << numStarts
                                             << " start values fail, first: " << failures[0];
        }
    }
}

TEST_F (UndoHistory, PresetLoadsAndInitOverSeveralEditedBandsUndoAsOneStep)
{
    const auto folder = home->home.getChildFile ("presets"); // the fixture's temporary home

    // Several bands with values of their own, set through the band controls.
    const auto scatterBands = [] (ZovezAudioProcessor& p, int seed)
    {
        const BandParamAccess params (p);
        juce::Random random (seed);

        for (int band = 0; band < 24; band += 1 + random.nextInt (4))
        {
            params.setValueWithGesture (band, "on", 1.0f);
            params.setValueWithGesture (band, "type", (float) random.nextInt (7));
            params.setValueWithGesture (band, "freq", (float) (10.0 * std::pow (2200.0, random.nextDouble())));
            params.setValueWithGesture (band, "gain", (float) (random.nextDouble() * 60.0 - 30.0));
            params.setValueWithGesture (band, "q", (float) (0.1 * std::pow (400.0, random.nextDouble())));
        }
    };

    struct Case { const char* what; int menuResult; };
    const Case cases[] = { { "preset load", 1000 }, { "Init", 1 } };

    for (const auto& c : cases)
    {
        juce::StringArray failures;
        constexpr int runs = 60;

        for (int run = 0; run < runs; ++run)
        {
            const auto file = folder.getChildFile ("P" + juce::String (run) + ".zpreset");
            {
                ZovezAudioProcessor source;
                scatterBands (source, 1000 + run);
                ASSERT_TRUE (source.savePresetFile (file));
            }

            setUpValues ([&]
            {
                for (auto* parameter : processor->getParameters())
                    parameter->setValueNotifyingHost (parameter->getDefaultValue());

                scatterBands (*processor, 2000 + run);
            });
            std::vector<std::vector<float>> after { allValues (*processor) };

            edit (7, "freq", 3333.0f);
            after.push_back (allValues (*processor));

            // The presets menu's choice, after the press that opened it.
            panel->mouseDown (rendering::mouseEvent (*panel, { 1.0f, 1.0f }, { 1.0f, 1.0f }));
            panel->handlePresetsMenuResult (c.menuResult, juce::Array<juce::File> { file }, folder);
            after.push_back (allValues (*processor));

            edit (2, "q", 2.5f);
            after.push_back (allValues (*processor));

            const auto problems = checkHistory (after);

            if (problems.isNotEmpty())
                failures.add ("run " + juce::String (run) + ": " + problems);
        }

        EXPECT_TRUE (failures.isEmpty()) << c.what << ": " << failures.size() << " of " << runs
                                         << " runs fail, first: " << failures[0];
    }
}

TEST_F (UndoHistory, RestoredStatesAndABSlotsComeBackExactlyAndKeepTheHistoryWhole)
{
    // Every parameter where host automation left it.
    const auto scatter = [] (ZovezAudioProcessor& p, int seed)
    {
        juce::Random random (seed);

        for (auto* parameter : p.getParameters())
            parameter->setValueNotifyingHost (random.nextFloat());
    };

    const auto blobOf = [] (const juce::ValueTree& state)
    {
        juce::MemoryBlock blob;
        juce::AudioProcessor::copyXmlToBinary (*state.createXml(), blob);
        return blob;
    };

    const auto restore = [this] (const juce::MemoryBlock& blob)
    {
        processor->setStateInformation (blob.getData(), (int) blob.getSize());
    };

    // How the state comes in, and whether it brings back exactly the values it was saved with.
    struct Case { const char* what; bool exact; std::function<void (ZovezAudioProcessor& source, int run)> apply; };
    const Case cases[] = {
        { "host state", true, [&] (ZovezAudioProcessor& source, int)
          {
              juce::MemoryBlock blob;
              source.getStateInformation (blob);
              restore (blob);
          } },
        { "host state twice", true, [&] (ZovezAudioProcessor& source, int)
          {
              juce::MemoryBlock blob;
              source.getStateInformation (blob);
              restore (blob);
              restore (blob);
          } },
        { "hand-written state, twice", false, [&] (ZovezAudioProcessor& source, int run)
          {
              // Band 6's frequency and Q typed into the file with a few decimals.
              juce::Random random (run);
              auto state = source.apvts.copyState();
              state.getChildWithProperty ("id", "b06_freq")
                  .setProperty ("value", juce::String (10.0 * std::pow (2200.0, random.nextDouble()), 1 + run % 4), nullptr);
              state.getChildWithProperty ("id", "b06_q")
                  .setProperty ("value", juce::String (0.1 * std::pow (400.0, random.nextDouble()), 1 + run % 4), nullptr);
              const auto blob = blobOf (state);
              restore (blob);
              restore (blob);
          } },
        { "A/B switch", true, [&] (ZovezAudioProcessor& source, int run)
          {
              restore (blobOf (source.apvts.copyState()));
              processor->selectABSlot (1);
              scatter (*processor, 5000 + run);
              processor->selectABSlot (0);
              processor->selectABSlot (1);
              processor->selectABSlot (0);
          } },
    };

    for (const auto& c : cases)
    {
        juce::StringArray failures;
        constexpr int runs = 60;

        for (int run = 0; run < runs; ++run)
        {
            ZovezAudioProcessor source;
            scatter (source, 3000 + run);
            processor->currentSlot = 0;
            processor->abSlots[0] = processor->abSlots[1] = {};

            c.apply (source, run);
            tick();
            std::vector<std::vector<float>> after { allValues (*processor) };

            if (c.exact && after.front() != allValues (source))
                failures.add ("run " + juce::String (run) + ": restored " + differences (*processor, allValues (source), after.front()));

            if (panel->undoButton.isEnabled())
                failures.add ("run " + juce::String (run) + ": UNDO on after the state came in");

            // Band 6's frequency and Q moved, then band 2's gain.
            edit (5, "freq", 4321.0f);
            after.push_back (allValues (*processor));
            edit (5, "q", 7.5f);
            after.push_back (allValues (*processor));
            edit (1, "gain", after.back()[7 + 3] == 4.0f ? 5.0f : 4.0f);
            after.push_back (allValues (*processor));

            const auto problems = checkHistory (after);

            if (problems.isNotEmpty())
                failures.add ("run " + juce::String (run) + ": " + problems);
        }

        EXPECT_TRUE (failures.isEmpty()) << c.what << ": " << failures.size() << " failures in " << runs
                                         << " runs, first: " << failures[0];
    }
}

TEST_F (UndoHistory, AnEditHeldAcrossTheUndoOfAPresetLoadWritesNothingMore)
{
    // Band 4 at 5000 Hz, +6 dB; a preset puts it at 300 Hz, -4 dB.
    constexpr int slot = 3;
    const auto folder = home->home.getChildFile ("presets");
    const auto preset = folder.getChildFile ("Low.zpreset");
    {
        ZovezAudioProcessor source;
        bandediting::setUpBand (source, slot, { 0, 300.0f, -4.0f, 2.0f });
        ASSERT_TRUE (source.savePresetFile (preset));
    }

    // The four edits a held press makes, each from where it is pressed, by a step per move.
    auto& box = panel->graph.contextBox;
    const struct { const char* what; std::function<juce::Component&()> target; std::function<juce::Point<float>()> down; juce::Point<float> step; } edits[] = {
        { "point drag", [&]() -> juce::Component& { return panel->graph; }, [&] { return panel->graph.getBandPosition (slot); }, { 20.0f, -10.0f } },
        { "knob drag", [&]() -> juce::Component& { return panel->bandStrip.freqKnob; }, [] { return juce::Point<float> (48.0f, 30.0f); }, { 0.0f, -20.0f } },
        { "value box drag", [&]() -> juce::Component& { return box.freqBox; }, [] { return juce::Point<float> (20.0f, 10.0f); }, { 0.0f, -20.0f } },
        { "listen", [&]() -> juce::Component& { return box.listenButton; }, [] { return juce::Point<float> (9.0f, 9.0f); }, { 60.0f, 0.0f } },
    };

    const juce::KeyPress ctrlZ ('z', juce::ModifierKeys::ctrlModifier, 0);

    for (const auto& e : edits)
    {
        SCOPED_TRACE (e.what);
        setUpValues ([&] { bandediting::setUpBand (*processor, slot, { 0, 5000.0f, 6.0f }); });

        panel->mouseDown (rendering::mouseEvent (*panel, { 1.0f, 1.0f }, { 1.0f, 1.0f }));
        panel->handlePresetsMenuResult (1000, juce::Array<juce::File> { preset }, folder);
        panel->graph.selectBand (slot);
        tick();
        ASSERT_TRUE (box.isVisible());

        auto& target = e.target();
        const auto down = e.down();
        const auto moveTo = [&] (float steps) { target.mouseDrag (rendering::mouseEvent (target, down + e.step * steps, down)); };

        HostGestureCount hostLog (*processor);
        panel->mouseDown (rendering::mouseEvent (*panel, { 1.0f, 1.0f }, { 1.0f, 1.0f }));
        target.mouseDown (rendering::mouseEvent (target, down, down));
        moveTo (1.0f);
        ASSERT_GT (getParam (*processor, "b04_freq"), 310.0f);

        // UNDO of the drag's own step, then of the preset load.
        EXPECT_TRUE (panel->keyPressed (ctrlZ));
        EXPECT_TRUE (panel->keyPressed (ctrlZ));
        ASSERT_NEAR (getParam (*processor, "b04_freq"), 5000.0f, 0.5f);

        bandediting::ParameterLog log (*processor, slot);
        moveTo (2.0f);
        moveTo (3.0f);
        target.mouseUp (rendering::mouseEvent (target, down + e.step * 3.0f, down));
        tick();

        EXPECT_EQ (log.joined(), log.gestures()) << "nothing is written";
        EXPECT_EQ (hostLog.unmatched(), juce::String()) << "every gesture ends once";
        EXPECT_NEAR (getParam (*processor, "b04_freq"), 5000.0f, 0.5f);
        EXPECT_NEAR (getParam (*processor, "b04_gain"), 6.0f, 0.001f);
        EXPECT_EQ (processor->listenedBand.load(), -1);
    }
}

TEST_F (UndoHistory, AKnobOrSwitchChangedWithoutAPressStartsAStepOfItsOwn)
{
    // A wheel turn over a knob and RETURN on a focused switch reach no press
    // on the panel: the control's own gesture starts the step.
    const juce::KeyPress returnKey (juce::KeyPress::returnKey);
    const struct { const char* what; std::function<void()> act; } cases[] = {
        { "wheel over the gain knob", [&]
          {
              auto& knob = panel->bandStrip.gainKnob;
              const auto centre = knob.getLocalBounds().getCentre().toFloat();
              knob.mouseWheelMove (rendering::mouseEvent (knob, centre, centre, {}), bandediting::wheel (0.5f));
          } },
        { "RETURN on BYPASS", [&]
          {
              static_cast<juce::Component&> (panel->bypassButton).keyPressed (returnKey);
              messageloop::dispatchPending(); // the click the key posts
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        setUpValues ([&] { bandediting::setUpBand (*processor, 1, { 0, 500.0f, 2.0f }); });
        panel->graph.selectBand (1);
        tick();
        std::vector<std::vector<float>> after { allValues (*processor) };

        edit (1, "freq", 800.0f);
        after.push_back (allValues (*processor));
        tick(); // ticks pass before the hand reaches the next control
        c.act();
        after.push_back (allValues (*processor));
        ASSERT_NE (after[2], after[1]);

        EXPECT_EQ (checkHistory (after), juce::String());
    }
}

//==============================================================================
namespace
{
    /** The parameter values a saved host state holds, by parameter ID. */
    std::map<juce::String, float> savedValues (ZovezAudioProcessor& p)
    {
        juce::MemoryBlock blob;
        p.getStateInformation (blob);
        std::map<juce::String, float> values;

        if (auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize()))
            for (auto* child : xml->getChildIterator())
                values[child->getStringAttribute ("id")] = (float) child->getDoubleAttribute ("value");

        return values;
    }
}

using HostAutomation = PanelTest;

TEST_F (HostAutomation, NeverEntersTheUndoHistoryWhileItPlaysWithTheEditorOpenOrClosed)
{
    // The user raises band 2's gain in the editor; then a host plays
    // automation of band 4's gain and band 6's frequency, written alternately,
    // for many flushes of the parameter tree (its timer, the panel's tick, a
    // host's save all flush it).
    struct Case { const char* what; bool editorOpen; };
    const Case cases[] = { { "editor closed", false }, { "editor open", true } };

    struct Lane { const char* id; float low, high; };
    const Lane lanes[] = { { "b04_gain", -30.0f, 30.0f }, { "b06_freq", 20.0f, 20000.0f } };
    constexpr int rounds = 400;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        processor = std::make_unique<ZovezAudioProcessor>();
        auto& um = processor->undoManager;
        makePanel();

        const float gainBefore = getParam (*processor, "b02_gain");
        panel->mouseDown (rendering::mouseEvent (*panel, { 1.0f, 1.0f }, { 1.0f, 1.0f }));
        BandParamAccess (*processor).setValueWithGesture (1, "gain", 4.0f);
        panel->timerCallback();

        if (! c.editorOpen)
            panel.reset();

        const int units = um.getNumberOfUnitsTakenUpByStoredCommands();
        const int actions = um.getNumActionsInCurrentTransaction();
        const int steps = um.getUndoDescriptions().size();
        ASSERT_EQ (steps, 1);

        std::map<juce::String, float> automated;

        for (int round = 0; round < rounds; ++round)
        {
            std::thread audioThread ([&]
            {
                for (int i = 0; i < 2; ++i)
                {
                    const auto& lane = lanes[i];
                    auto* parameter = processor->apvts.getParameter (lane.id);
                    const float x = (float) ((round * 37 + i * 50) % 100) / 99.0f;
                    hostSets (*parameter, parameter->convertTo0to1 (lane.low + (lane.high - lane.low) * x));
                }
            });
            audioThread.join();

            (void) processor->apvts.copyState();

            if (panel != nullptr)
                panel->timerCallback();
        }

        for (const auto& lane : lanes)
            automated[lane.id] = getParam (*processor, lane.id);

        EXPECT_EQ (um.getNumberOfUnitsTakenUpByStoredCommands(), units);
        EXPECT_EQ (um.getNumActionsInCurrentTransaction(), actions);
        EXPECT_EQ (um.getUndoDescriptions().size(), steps);

        // A host's save right after the automation holds its latest values.
        const auto saved = savedValues (*processor);

        for (const auto& [id, value] : automated)
            EXPECT_EQ (saved.count (id) == 1 ? saved.at (id) : -1.0f, value) << id;

        // UNDO takes back the user's edit, and only it.
        if (panel != nullptr)
            click (*panel, panel->undoButton);
        else
            um.undo();

        EXPECT_EQ (getParam (*processor, "b02_gain"), gainBefore);

        for (const auto& [id, value] : automated)
            EXPECT_EQ (getParam (*processor, id), value) << id;

        panel.reset();
    }
}
