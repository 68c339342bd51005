/*
 * Tests the band parameter helpers: isDefaultBand's tolerances, nextSlope's stepping through the
 * slope table, setValue's clamping and snapping, resetBand's gestures, and how
 * beginUndoTransaction splits undo steps. GestureCounter is a parameter listener that records the
 * index of each gesture begin and counts the ends. Its nesting check fails the test if one gesture
 * begins before another has ended. Each test that needs one builds its own processor, so no state
 * is shared between them.
 */
#include <gtest/gtest.h>

#include "../HostGestureCount.h"
#include "editor/BandParamAccess.h"

namespace
{
    struct GestureCounter : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override {}
        void parameterGestureChanged (int index, bool starting) override
        {
            if (starting)
                begins.push_back (index);
            else
                ++ends;

            // Fails the test when gestures overlap, in addition to recording them.
            starting ? nesting.began (index, juce::String (index)) : nesting.ended (index, juce::String (index));
        }

        std::vector<int> begins;
        int ends = 0;
        GestureNestingCheck nesting;
    };
}

TEST (BandParamAccess, IsDefaultBandUsesSmallStrictTolerances)
{
    const BandParams defaults;
    EXPECT_TRUE (isDefaultBand (defaults));

    struct Case { const char* what; BandParams band; bool expected; };
    auto with = [&defaults] (auto change) { auto b = defaults; change (b); return b; };

    const Case cases[] = {
        // Frequencies arrive as float parameter values widened to double.
        { "freq 1000.009", with ([] (BandParams& b) { b.frequency = (double) 1000.009f; }), true },
        { "freq 1000.01", with ([] (BandParams& b) { b.frequency = (double) 1000.01f; }), false },
        { "gain 0.0001", with ([] (BandParams& b) { b.gainDb = 0.0001; }), false },
        { "on", with ([] (BandParams& b) { b.enabled = true; }), false },
        { "notch", with ([] (BandParams& b) { b.type = FilterType::notch; }), false },
        { "slope 12", with ([] (BandParams& b) { b.slopeDbPerOct = 12; }), false },
        { "mid", with ([] (BandParams& b) { b.channel = ChannelMode::mid; }), false },
        { "nan q", with ([] (BandParams& b) { b.q = std::nan (""); }), false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (isDefaultBand (c.band), c.expected) << c.what;
}

TEST (BandParamAccess, NextSlopeStepsThroughTheTableAndStopsAtItsEnds)
{
    struct Case { int slope, steps, expected; };
    // Steps stop at the table's ends (48 up, 6 down). A value not in the table moves to the next
    // entry above it with zero steps, so 30 gives 36 and 100 gives 48.
    const Case cases[] = { { 24, 1, 36 }, { 24, -1, 18 }, { 48, 1, 48 }, { 6, -1, 6 }, { 30, 0, 36 }, { 6, 10, 48 }, { 100, 0, 48 } };

    for (const auto& c : cases)
        EXPECT_EQ (nextSlope (c.slope, c.steps), c.expected) << c.slope << " " << c.steps;
}

TEST (BandParamAccess, SetValueClampsAndSnapsThroughTheRange)
{
    ZovezAudioProcessor processor;
    BandParamAccess access (processor);

    // 5 Hz lies below the range and is clamped to its 10 Hz minimum.
    access.setValue (3, "freq", 5.0f);
    EXPECT_FLOAT_EQ (access.getValue (3, "freq"), 10.0f);

    // Slope index 2.4 snaps to index 2, which the band snapshot reads as 18 dB/oct.
    access.setValue (3, "slope", 2.4f);
    EXPECT_FLOAT_EQ (access.getValue (3, "slope"), 2.0f);
    EXPECT_EQ (processor.getBandSnapshot().bands[3].slopeDbPerOct, 18);

    access.setValue (3, "gain", 7.5f);
    EXPECT_NEAR (access.getValue (3, "gain"), 7.5f, 1e-4f);

    // An unknown suffix or a band index out of range yields nullptr.
    EXPECT_EQ (access.getParameter (3, "nonsense"), nullptr);
    EXPECT_EQ (access.getParameter (30, "on"), nullptr);
}

TEST (BandParamAccess, ResetBandMakesSevenGesturesInOrderAndFreesTheSlot)
{
    ZovezAudioProcessor processor;
    BandParamAccess access (processor);

    access.setValueWithGesture (5, "on", 1.0f);
    access.setValueWithGesture (5, "type", (float) FilterType::highShelf);
    access.setValueWithGesture (5, "freq", 3000.0f);
    access.setValueWithGesture (5, "gain", -4.0f);
    access.setValueWithGesture (5, "ch", (float) ChannelMode::side);
    EXPECT_FALSE (isDefaultBand (processor.getBandSnapshot().bands[5]));

    GestureCounter counter;
    // Listening on every parameter means a gesture on any other band would also show up.
    for (auto* p : processor.getParameters())
        p->addListener (&counter);

    access.resetBand (5);

    for (auto* p : processor.getParameters())
        p->removeListener (&counter);

    // Band 5's seven parameters sit at consecutive indices starting at 5 × 7 = 35; each gets one
    // begin, in order, and one end.
    const std::vector<int> expected { 35, 36, 37, 38, 39, 40, 41 };
    EXPECT_EQ (counter.begins, expected);
    EXPECT_EQ (counter.ends, 7);
    EXPECT_TRUE (isDefaultBand (processor.getBandSnapshot().bands[5]));
}

TEST (BandParamAccess, ANewUndoStepKeepsEarlierChangesInTheStepTheyBelongTo)
{
    ZovezAudioProcessor processor;
    BandParamAccess access (processor);
    // Flushes the pending changes and clears the history, so only the test's own steps remain.
    processor.apvts.copyState();
    processor.undoManager.clearUndoHistory();

    // The parameter tree records changes only when it flushes them; the new
    // step must not swallow the gain change made before it.
    access.setValueWithGesture (0, "gain", 6.0f);
    // Must first flush the pending gain change into the step it belongs to, or the new step would
    // absorb it.
    beginUndoTransaction (processor);
    access.setValueWithGesture (0, "q", 3.0f);
    processor.apvts.copyState();

    // The first undo reverts only q; the second then returns gain to its 0 dB default.
    processor.undoManager.undo();
    EXPECT_NEAR (access.getValue (0, "q"), 1.0f, 1e-4f);
    EXPECT_NEAR (access.getValue (0, "gain"), 6.0f, 1e-4f);
    processor.undoManager.undo();
    EXPECT_NEAR (access.getValue (0, "gain"), 0.0f, 1e-4f);
}
