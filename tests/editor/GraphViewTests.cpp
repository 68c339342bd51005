/*
 * Drives a GraphView subclass with synthetic mouse, wheel and menu events and checks three things:
 * the processor's band parameters, the view's selection and drag state, and the pixels it paints.
 * Each test uses a fixture that owns a processor, a parameter reader and the view at 876 x 400.
 * The fixture's clock is advanced by hand, so wheel timing is deterministic. Each refresh() call
 * plays the part of a tick, and many checks turn on whether a change comes before or after it.
 * Helpers near the top build modifier sets, record popup requests instead of showing them, and
 * search images for colours near a target.
 */
#include "../HostGestureCount.h"
#include "BandEditing.h"
#include "MessageLoop.h"
#include "Rendering.h"

#include "editor/GraphView.h"
#include "editor/Palette.h"
#include "editor/ZovezLookAndFeel.h"

#include <cmath>
#include <functional>

using namespace bandediting;

namespace
{
    // Shared modifier sets. A move carries no button. Shift makes left-button drags and wheel
    // steps ten times finer, while right + shift on a point listens to the band instead of opening
    // its menu.
    const juce::ModifierKeys noButton;
    const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
    const juce::ModifierKeys leftShift (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
    const juce::ModifierKeys right (juce::ModifierKeys::rightButtonModifier);
    const juce::ModifierKeys rightShift (juce::ModifierKeys::rightButtonModifier | juce::ModifierKeys::shiftModifier);

    /** The graph with its popups replaced by a record of what would have been shown. */
    class RecordingGraphView : public GraphView
    {
    public:
        using GraphView::GraphView;

        // Records the band a right-click asks a menu for, so tests read the order of requests from
        // bandMenus and no popup blocks the run.
        void showBandMenu (int band) override { bandMenus.push_back (band); }
        // Counts range-menu requests. The range button's click reaches this only after the message
        // loop has dispatched it.
        void showRangeMenu() override { ++rangeMenus; }

        std::vector<int> bandMenus;
        int rangeMenus = 0;
    };

    // Writes a parameter in its own units. The value is mapped into the 0..1 range the host sees,
    // so 50 for "scale" lands at the normalised position of 50 %, and the change is announced as
    // if it came from the host.
    void setParameter (ZovezAudioProcessor& processor, const char* id, float value)
    {
        auto* p = processor.apvts.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    /** The view at the main panel's graph size (plot 846 x 372 at (30, 6)). */
    class GraphViewTest : public ::testing::Test
    {
    protected:
        // The members after this one take the processor in their initialisers, so it must be
        // declared, and therefore built, before them.
        ZovezAudioProcessor processor;
        BandParamAccess params { processor };
        RecordingGraphView view { processor };
        // A hand-driven millisecond clock that SetUp hands to the view. Tests add to it between
        // wheel events to land inside or outside the wheel's undo window.
        juce::uint32 now = 100000;
        // Counts onSelectionChanged callbacks, so tests can check that deleting or freeing a band
        // tells listeners.
        int selectionChanges = 0;

        void SetUp() override
        {
            // With the analyser off, spectrum traces stay out of the pixel checks.
            processor.analyserEnabled = false;
            // This size gives the plot checked by CoordinateMapsSpanTheDecadesAndTheRange: inset
            // 30 px from the left, 6 px from the top and 22 px from the bottom.
            view.setBounds (0, 0, 876, 400);
            view.millisecondClock = [this] { return now; };
            view.onSelectionChanged = [this] { ++selectionChanges; };
            // A first tick, so the view holds the band state before any test acts.
            view.refresh();
        }

        // Sets up a band and then ticks, so the view's drawn positions match the processor.
        // Calling setUpBand alone leaves the view on what it saw at its last tick, which several
        // tests do on purpose.
        void band (int index, const BandSetup& setup)
        {
            setUpBand (processor, index, setup);
            view.refresh();
        }

        // Reads a band parameter by suffix in its own units: "freq" in Hz, "gain" in dB.
        float value (int index, const char* suffix) const { return params.getValue (index, suffix); }
        // Where the view draws the band's point, in view pixels.
        juce::Point<float> pointOf (int index) const { return view.getBandPosition (index); }

        // Each press starts an undo step, as the main panel does for every press inside it.
        void press (juce::Point<float> at, juce::ModifierKeys mods = left)
        {
            // Starts a fresh undo transaction so each gesture's writes land in a step of their
            // own, which the countUndoSteps checks rely on.
            beginUndoTransaction (processor);
            view.mouseDown (rendering::mouseEvent (view, at, at, mods));
        }

        // The event carries both the current position and the press position. Tests that drag in
        // two halves therefore expect a result that depends only on the final offset from the
        // press.
        void dragTo (juce::Point<float> to, juce::Point<float> from, juce::ModifierKeys mods = left)
        {
            view.mouseDrag (rendering::mouseEvent (view, to, from, mods));
        }

        void release (juce::Point<float> at, juce::Point<float> from, juce::ModifierKeys mods = left)
        {
            view.mouseUp (rendering::mouseEvent (view, at, from, mods));
        }

        void move (juce::Point<float> to)
        {
            view.mouseMove (rendering::mouseEvent (view, to, to, noButton));
        }

        // A whole gesture in three events. With one move between press and release, the view sees
        // a single jump to the end point.
        void drag (juce::Point<float> from, juce::Point<float> to, juce::ModifierKeys mods = left)
        {
            press (from, mods);
            dragTo (to, from, mods);
            release (to, from, mods);
        }

        // A press and a release at one spot with no drag between. On empty space this is an empty
        // rubber band, which clears the selection.
        void click (juce::Point<float> at, juce::ModifierKeys mods = left)
        {
            press (at, mods);
            release (at, at, mods);
        }

        // Only a vertical wheel delta is sent. The modifiers choose between a normal step and a
        // fine one.
        void scroll (juce::Point<float> at, float deltaY, juce::ModifierKeys mods = noButton)
        {
            view.mouseWheelMove (rendering::mouseEvent (view, at, at, mods), wheel (deltaY));
        }

        // Paints the view into an image for the pixel checks.
        juce::Image render() { return rendering::snapshot (view); }
    };

    /** The row in a column whose colour is nearest a target, searched around an expected row. */
    int nearestRowOf (const juce::Image& image, int x, juce::Colour target, int fromY, int toY)
    {
        // A row of -1 survives only when the searched range is empty, for example fromY below toY
        // or both rows outside the image. 1 << 30 is larger than any real distance, which is at
        // most 3 x 255.
        int bestRow = -1, bestDistance = 1 << 30;

        // Rows are clamped to the image, so callers may search a window of a few rows around an
        // expected row even at an edge.
        for (int y = std::max (0, fromY); y <= std::min (image.getHeight() - 1, toY); ++y)
        {
            const auto c = image.getPixelAt (x, y);
            // The distance sums the differences in red, green and blue and ignores alpha. For
            // example, pure red against black scores 255.
            const int d = std::abs (c.getRed() - target.getRed()) + std::abs (c.getGreen() - target.getGreen())
                        + std::abs (c.getBlue() - target.getBlue());
            // Strictly less, so on a tie the topmost of the equal rows is kept.
            if (d < bestDistance)
            {
                bestDistance = d;
                bestRow = y;
            }
        }

        return bestRow;
    }

    bool hasColourNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour target, int tolerance)
    {
        // Clipping first lets callers pass boxes around a point that hang over the image edge. An
        // area wholly outside becomes empty, and the answer is false.
        area = area.getIntersection (image.getBounds());

        // Returns at the first pixel within tolerance, so the result says nothing about how many
        // pixels match.
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (rendering::closeTo (image.getPixelAt (x, y), target, tolerance))
                    return true;

        return false;
    }
}

//==============================================================================
TEST_F (GraphViewTest, CoordinateMapsSpanTheDecadesAndTheRange)
{
    // The fixture's 876 x 400 view gives this plot: a 30 px margin on the left, 6 px on top and 22
    // px below.
    EXPECT_EQ (view.getPlotArea(), juce::Rectangle<float> (30.0f, 6.0f, 846.0f, 372.0f));

    // Frequency is log-scaled over three decades, 20 Hz to 20 kHz across 846 px, which is 282 px a
    // decade.
    EXPECT_NEAR (view.frequencyToX (20.0), 30.0f, 1.0e-3f);
    EXPECT_NEAR (view.frequencyToX (20000.0), 876.0f, 1.0e-3f);
    // The geometric mean of the ends, about 632 Hz, falls in the middle: 30 + 846 / 2 = 453.
    EXPECT_NEAR (view.frequencyToX (std::sqrt (20.0 * 20000.0)), 30.0f + 423.0f, 1.0e-3f);
    // Gain is linear over the default ±12 dB. 0 dB sits at the vertical middle, 6 + 372 / 2 = 192,
    // and each dB is 372 / 24 = 15.5 px.
    EXPECT_NEAR (view.gainToY (0.0), 192.0f, 1.0e-4f);
    EXPECT_NEAR (view.gainToY (12.0), 6.0f, 1.0e-4f);
    EXPECT_NEAR (view.gainToY (-12.0), 378.0f, 1.0e-4f);

    // The round trips hold at 10 Hz and 22 kHz, outside 20 Hz..20 kHz, so these maps do not clamp
    // to the plot.
    for (double hz : { 10.0, 20.0, 440.0, 15000.0, 22000.0 })
        EXPECT_NEAR (view.xToFrequency (view.frequencyToX (hz)) / hz, 1.0, 1.0e-5) << hz;

    // -14.4 dB lies beyond ±12 dB and still comes back, so the gain maps do not clamp either.
    for (double dB : { -14.4, -3.0, 0.0, 7.25, 12.0 })
        EXPECT_NEAR (view.yToGain (view.gainToY (dB)), dB, 1.0e-4) << dB;

    // The analyser scale: 0 dB at the top, the chosen range at the bottom (90 dB when absent).
    EXPECT_NEAR (view.spectrumLevelToY (0.0f), 6.0f, 1.0e-4f);
    // With no analyserRange property, -90 dB sits on the bottom edge.
    EXPECT_NEAR (view.spectrumLevelToY (-90.0f), 378.0f, 1.0e-3f);
    // Range choice 0 puts -60 dB on the bottom edge.
    processor.apvts.state.setProperty ("analyserRange", 0, nullptr);
    EXPECT_NEAR (view.spectrumLevelToY (-60.0f), 378.0f, 1.0e-3f);
    processor.apvts.state.setProperty ("analyserRange", 9, nullptr); // clamped to 120 dB
    EXPECT_NEAR (view.spectrumLevelToY (-120.0f), 378.0f, 1.0e-3f);

    // The new graphRange takes effect only after a refresh, because the view reads it at a tick.
    processor.apvts.state.setProperty ("graphRange", 3.0, nullptr);
    view.refresh();
    // At ±3 dB, +3 dB is the top edge and the button names the range.
    EXPECT_NEAR (view.gainToY (3.0), 6.0f, 1.0e-4f);
    EXPECT_EQ (view.rangeButton.getButtonText(), "3 dB");
    processor.apvts.state.setProperty ("graphRange", 7.0, nullptr); // not a range: reads as 12
    view.refresh();
    EXPECT_EQ (view.graphRange, 12.0);
    // The range button sits in the plot's top-right corner. Its right edge is at 872, 4 px in from
    // the view's edge, and its top is 4 px below the plot's top.
    EXPECT_EQ (view.rangeButton.getBounds(), juce::Rectangle<int> (814, 10, 58, 20));

    // No room: every frequency at the plot's left edge, every level in the middle, nothing infinite.
    view.setSize (20, 20);
    // At 20 x 20 the maps return the plot's left edge, 30, and the top row, 6, as the expectations
    // here show.
    EXPECT_EQ (view.frequencyToX (5000.0), 30.0f);
    EXPECT_EQ (view.gainToY (6.0), 6.0f);
    EXPECT_TRUE (std::isfinite (view.xToFrequency (100.0f)));
    EXPECT_TRUE (std::isfinite (view.yToGain (100.0f)));
    // Painting at this size only has to complete. No pixels are compared.
    render();
}

TEST_F (GraphViewTest, BandPointsSitAtTheScaledGainWithinTheRange)
{
    band (0, { FilterType::lowShelf, 100.0f, 6.0f });
    band (1, { FilterType::bell, 1000.0f, 20.0f });
    band (2, { FilterType::highCut, 5000.0f, 0.0f });
    // SCALE multiplies every displayed gain. At 50 % the +6 dB shelf is drawn at +3 and the +20 dB
    // bell at +10.
    setParameter (processor, "scale", 50.0f);
    view.refresh();

    EXPECT_NEAR (pointOf (0).y, view.gainToY (3.0), 1.0e-3f);     // +6 dB at SCALE 50 %
    EXPECT_NEAR (pointOf (0).x, view.frequencyToX (100.0), 1.0e-2f);
    EXPECT_NEAR (pointOf (1).y, view.gainToY (10.0), 1.0e-3f);
    EXPECT_NEAR (pointOf (2).y, view.gainToY (0.0), 1.0e-3f);     // cuts sit on the 0 dB line

    setParameter (processor, "scale", 100.0f);
    view.refresh();
    // At 100 % the +20 dB bell is beyond ±12 dB, so its point is held on the plot's top edge, y 6.
    EXPECT_NEAR (pointOf (1).y, 6.0f, 1.0e-3f);                   // +20 dB stays on the top edge
}

TEST_F (GraphViewTest, FindBandAtTakesTheNearestPointWithin11PixelsAndSkipsFreeSlots)
{
    band (3, { FilterType::bell, 1000.0f, 3.0f });
    band (7, { FilterType::bell, 1000.0f, 3.0f });                 // same place: the lower index wins
    band (9, { FilterType::bell, 1100.0f, 3.0f });

    const auto p = pointOf (3);
    EXPECT_EQ (view.findBandAt (p), 3);
    // Band 9 sits about 11.7 px right of the 1 kHz pair (log10 1.1 x 282 px). A point 1 px right
    // of it is therefore out of band 3's reach.
    EXPECT_EQ (view.findBandAt (pointOf (9) + juce::Point<float> (1.0f, 0.0f)), 9);
    // The reach is strictly under 11 px: 10.9 px below still hits, and 11.0 px misses.
    EXPECT_EQ (view.findBandAt (p + juce::Point<float> (0.0f, 10.9f)), 3);
    EXPECT_EQ (view.findBandAt (p + juce::Point<float> (0.0f, 11.0f)), -1);
    EXPECT_EQ (view.findBandAt (view.getBandPosition (0)), -1);   // slot 0 is free: no point at 1 kHz
}

//==============================================================================
TEST_F (GraphViewTest, PaintsTheGridTheBandAreasAndTheSummedCurve)
{
    // A shelf that lifts the whole curve out of the plot leaves the grid lines bare.
    band (0, { FilterType::highShelf, 10.0f, 30.0f, 0.7f });
    auto image = render();
    const int x = (int) view.frequencyToX (700.0);
    // Row 192 is the 0 dB line, drawn brighter than the others. Row 285 is 192 + 6 x 15.5, the -6
    // dB line. Row 240 falls between lines and shows the bare panel.
    EXPECT_TRUE (rendering::closeTo (image.getPixelAt (x, 192), Palette::outline.brighter (0.25f)));
    EXPECT_TRUE (rendering::closeTo (image.getPixelAt (x, 285), Palette::outline));
    EXPECT_TRUE (rendering::closeTo (image.getPixelAt (x, 240), Palette::panel));

    // A bell: its area is tinted at 0.1 (0.22 selected) and the curve follows its response.
    setUpBand (processor, 0, { FilterType::bell, 1000.0f, 12.0f, 1.0f });
    view.refresh();
    image = render();
    // The sample sits inside the bell's tinted area: 1250 Hz is near its 1 kHz centre, and +3 dB
    // is below its +12 dB peak.
    const int ax = (int) view.frequencyToX (1250.0);
    const int ay = (int) view.gainToY (3.0);
    // The expected tint is the band's colour at the given alpha, laid over the panel colour.
    const auto tint = [] (float alpha) { return Palette::panel.overlaidWith (getBandColour (0).withAlpha (alpha)); };
    EXPECT_TRUE (rendering::closeTo (image.getPixelAt (ax, ay), tint (0.1f)));
    // Selecting alone raises the tint from 0.1 to 0.22. No tick is needed.
    view.selectBand (0);
    EXPECT_TRUE (rendering::closeTo (render().getPixelAt (ax, ay), tint (0.22f)));

    for (double hz : { 300.0, 1800.0, 6000.0 })
    {
        // Samples one column right of the frequency's x and reads the expected level at the column
        // centre, cx + 0.5. The nearest curve-coloured row within ±6 rows must fall within 1.5 px
        // of it.
        const int cx = (int) view.frequencyToX (hz) + 1;
        const double level = view.bands.bands[0].getMagnitudeDb (view.xToFrequency ((float) cx + 0.5f));
        const float expectedY = view.gainToY (level);
        const int row = nearestRowOf (image, cx, Palette::curve, (int) expectedY - 6, (int) expectedY + 6);
        EXPECT_NEAR ((float) row + 0.5f, expectedY, 1.5f) << hz;
    }
}

TEST_F (GraphViewTest, MidSideAndLeftRightBandsDrawPairsOfCurves)
{
    band (0, { FilterType::bell, 1000.0f, 9.0f, 1.0f, 3, ChannelMode::side });

    // Finds the row nearest a curve colour within ±3 rows of where a given dB level maps, in the
    // column of a frequency.
    const auto curveRow = [this] (const juce::Image& image, double hz, double dB, juce::Colour colour)
    {
        const int cx = (int) view.frequencyToX (hz);
        const float y = view.gainToY (dB);
        return nearestRowOf (image, cx, colour, (int) y - 3, (int) y + 3);
    };

    // Side: the stereo + side curve in the other colour, the stereo + mid curve flat in the main one.
    auto image = render();
    // The expected side level is read at the column centre, as in the previous test, so it matches
    // the column being searched.
    const double sideLevel = view.bands.bands[0].getMagnitudeDb (view.xToFrequency ((float) (int) view.frequencyToX (700.0) + 0.5f));
    EXPECT_NEAR ((float) curveRow (image, 700.0, sideLevel, Palette::altCurve) + 0.5f, view.gainToY (sideLevel), 1.5f);
    // A flat curve at 0 dB covers row 191, just above y 192, in the main colour.
    EXPECT_TRUE (rendering::closeTo (image.getPixelAt ((int) view.frequencyToX (700.0), 191), Palette::curve, 6));

    // Adding a Left band: four curves; the flat stereo + right curve now lies over the flat mid one.
    band (1, { FilterType::bell, 5000.0f, -9.0f, 1.0f, 3, ChannelMode::left });
    image = render();
    const int x5k = (int) view.frequencyToX (3000.0);
    // At 3 kHz row 191 now shows the other colour: the flat right-channel curve is drawn over the
    // flat mid one. The tolerance is wider, 20.
    EXPECT_TRUE (rendering::closeTo (image.getPixelAt (x5k, 191), Palette::altCurve, 20));
    const double leftLevel = view.bands.bands[1].getMagnitudeDb (view.xToFrequency ((float) x5k + 0.5f));
    // The left curve, in the main colour, follows the -9 dB bell's response at 3 kHz.
    EXPECT_NEAR ((float) curveRow (image, 3000.0, leftLevel, Palette::curve) + 0.5f, view.gainToY (leftLevel), 1.5f);
}

TEST_F (GraphViewTest, BandPointsShowStateSelectionAndChannel)
{
    band (0, { FilterType::bell, 300.0f, 0.0f });
    // The same 0 dB bell, but its last setup value is false, so the band is off. Both points sit
    // on the 0 dB line.
    band (1, { FilterType::bell, 3000.0f, 0.0f, 1.0f, 3, 0, false });

    auto image = render();
    const auto p0 = pointOf (0).toInt();
    const auto p1 = pointOf (1).toInt();
    EXPECT_TRUE (rendering::closeTo (image.getPixelAt (p0.x, p0.y), getBandColour (0), 6));
    EXPECT_FALSE (rendering::closeTo (image.getPixelAt (p1.x, p1.y), getBandColour (1), 60)); // a ring, not a dot
    // The off band's ring shows the dim text colour somewhere in a 13 x 13 box around its point.
    EXPECT_TRUE (hasColourNear (image, { p1.x - 6, p1.y - 6, 13, 13 }, Palette::textDim, 40));

    // The primary band gets a ring in the text colour 8 px out (its top, clear of the curve).
    const auto ringArea = juce::Rectangle<int> (p0.x - 1, p0.y - 10, 3, 4);
    // The brightest pixel in a 3 x 4 strip, 10 to 7 px above the point, must gain more than 0.2 in
    // perceived brightness once the band is primary.
    const float before = rendering::brightest (image, ringArea).getPerceivedBrightness();
    view.selectBand (0);
    const float after = rendering::brightest (render(), ringArea).getPerceivedBrightness();
    EXPECT_GT (after, before + 0.2f);

    // A disabled band adds nothing to the curve: it is flat at 0 dB there.
    EXPECT_TRUE (rendering::closeTo (image.getPixelAt ((int) view.frequencyToX (3500.0), 191), Palette::curve, 6));

    // Channel tags above the point.
    setUpBand (processor, 0, { FilterType::bell, 300.0f, 0.0f, 1.0f, 3, ChannelMode::mid });
    view.refresh();
    // A Mid band gets a tag in the dim text colour 10 to 19 px above its point. The earlier image,
    // of the default-channel band, has none there.
    EXPECT_TRUE (hasColourNear (render(), { p0.x - 6, p0.y - 19, 12, 10 }, Palette::textDim, 30));
    EXPECT_FALSE (hasColourNear (image, { p0.x - 6, p0.y - 19, 12, 10 }, Palette::textDim, 30));
}

TEST_F (GraphViewTest, ListenedBandTintsItsAreaAndDrawsItsEdges)
{
    band (0, { FilterType::lowCut, 1500.0f });
    processor.listenedBand = 0;
    view.refresh();
    const auto image = render();

    const int y = (int) view.gainToY (9.0);
    const auto amberTint = Palette::panel.overlaidWith (Palette::amber.withAlpha (0.07f));
    // Listening to a Low Cut at 1.5 kHz tints the plot at 70 Hz, below the cutoff, and leaves it
    // bare at 3 kHz, above it.
    EXPECT_TRUE (rendering::closeTo (image.getPixelAt ((int) view.frequencyToX (70.0), y), amberTint));
    EXPECT_TRUE (rendering::closeTo (image.getPixelAt ((int) view.frequencyToX (3000.0), y), Palette::panel));
    // The cutoff gets an edge line, amber at 0.75, matched within 12.
    EXPECT_TRUE (rendering::closeTo (image.getPixelAt ((int) view.frequencyToX (1500.0), y),
                                     Palette::panel.overlaidWith (Palette::amber.withAlpha (0.75f)), 12));
    // A low cut reaches the left edge: no line there.
    EXPECT_FALSE (rendering::closeTo (image.getPixelAt (30, y), Palette::panel.overlaidWith (Palette::amber.withAlpha (0.75f)), 30));

    // A Tilt at the same frequency gets no tinted area at 70 Hz while listened to.
    setUpBand (processor, 0, { FilterType::tilt, 1500.0f, 6.0f });
    view.refresh();
    EXPECT_TRUE (rendering::closeTo (render().getPixelAt ((int) view.frequencyToX (70.0), y), Palette::panel));
}

TEST_F (GraphViewTest, OverlaysForMonitorDeltaListeningAndFullBands)
{
    // The plot's horizontal middle, 30 + 846 / 2. The monitor pill is sampled here at row 12.
    const int cx = 30 + 423;
    auto image = render();
    EXPECT_TRUE (rendering::closeTo (image.getPixelAt (cx, 12), Palette::panel));
    // Column 30 is the plot's left edge, where the monitor frame is sampled.
    EXPECT_TRUE (rendering::closeTo (image.getPixelAt (30, 200), Palette::panel));

    setParameter (processor, "delta", 1.0f);
    setParameter (processor, "monitor", (float) ChannelMode::side);
    view.refresh();
    image = render();
    // DELTA with SOLO SIDE draws the pill and the frame in amber at alpha 204 of 255, which is
    // 0.8.
    const auto amber = Palette::amber.withAlpha ((juce::uint8) 204);
    EXPECT_TRUE (rendering::closeTo (image.getPixelAt (cx, 12), Palette::panel.overlaidWith (amber)));  // the pill
    EXPECT_TRUE (rendering::closeTo (image.getPixelAt (30, 200), Palette::panel.overlaidWith (amber), 40)); // the frame

    setParameter (processor, "delta", 0.0f);
    setParameter (processor, "monitor", 0.0f);
    view.refresh();
    // The all-bands message is sought in a strip across the plot's top. The listening message is
    // sought in a strip that stops at x 806, before the range button at 814.
    const juce::Rectangle<int> fullArea (38, 14, 830, 20);
    const juce::Rectangle<int> listeningArea (600, 6, 206, 20);   // ends left of the range button
    EXPECT_FALSE (hasColourNear (render(), fullArea, Palette::amber, 30));

    // Filling all 24 slots makes the next creation fail with -1 and starts the message countdown
    // at 60. Each refresh then takes one off.
    for (int i = 0; i < 24; ++i)
        setUpBand (processor, i, { FilterType::bell, 100.0f + 100.0f * (float) i });
    view.refresh();
    EXPECT_EQ (view.createBandAt ({ 300.0f, 192.0f }), -1);
    EXPECT_EQ (view.fullMessageTicks, 60);
    EXPECT_TRUE (hasColourNear (render(), fullArea, Palette::amber, 30));
    view.refresh();
    EXPECT_EQ (view.fullMessageTicks, 59);

    // With the countdown cleared, holding right + shift on the last band shows the listening
    // message. The release ends it.
    view.fullMessageTicks = 0;
    view.refresh();
    EXPECT_FALSE (hasColourNear (render(), listeningArea, Palette::amber, 30));
    press (pointOf (23), rightShift);
    EXPECT_TRUE (hasColourNear (render(), listeningArea, Palette::amber, 30));
    release (pointOf (23), pointOf (23), rightShift);
}

//==============================================================================
TEST_F (GraphViewTest, ClickOnTheCurveCreatesABandWhoseTypeFollowsTheFrequency)
{
    // Each case gives a frequency and the type and Q a band created there should get: cuts at the
    // far ends, shelves next in, and a Bell at 1 kHz. The Bell takes Q 1, every other type Q 0.7.
    struct Case { double hz; int type; float q; };
    const Case cases[] = { { 25.0, FilterType::lowCut, 0.7f }, { 50.0, FilterType::lowShelf, 0.7f },
                           { 1000.0, FilterType::bell, 1.0f }, { 10000.0, FilterType::highShelf, 0.7f },
                           { 18000.0, FilterType::highCut, 0.7f } };

    for (const auto& c : cases)
    {
        // A flat curve: the circle is offered within 8 px of the 0 dB line.
        const juce::Point<float> at (view.frequencyToX (c.hz), view.gainToY (0.0) + 5.0f);
        move (at);
        ASSERT_TRUE (view.createCircleVisible) << c.hz;
        EXPECT_EQ (view.createPoint, juce::Point<float> (at.x, view.gainToY (0.0)));

        // Logs band 0's parameter gestures, so the order in which the creation writes can be
        // checked.
        ParameterLog log (processor, 0);
        click (at);

        EXPECT_EQ (view.primaryBand, 0) << c.hz;
        EXPECT_EQ (view.selection, std::vector<int> { 0 });
        EXPECT_FALSE (view.createCircleVisible);
        EXPECT_EQ ((int) value (0, "type"), c.type) << c.hz;
        EXPECT_NEAR (value (0, "freq") / (float) c.hz, 1.0f, 1.0e-3f) << c.hz;
        EXPECT_NEAR (value (0, "gain"), 0.0f, 1.0e-3f) << c.hz;
        EXPECT_NEAR (value (0, "q"), c.q, 1.0e-3f) << c.hz;
        EXPECT_EQ ((int) value (0, "slope"), 3);
        EXPECT_EQ (value (0, "on"), 1.0f);
        // Each parameter of the new band is written as its own begin/end pair, in the order type,
        // freq, gain, q, slope, on.
        EXPECT_EQ (log.gestures(), "begin type, end type, begin freq, end freq, begin gain, end gain, "
                                   "begin q, end q, begin slope, end slope, begin on, end on");
        EXPECT_EQ (countUndoSteps (processor), 1) << c.hz;   // undoes the creation too
        // The undo frees the slot, and the view notices only at the next tick, which clears
        // primaryBand.
        view.refresh();
        EXPECT_EQ (view.primaryBand, -1) << "the undone band's slot is free again";
    }

    // Away from the curve, or over a point, no circle; leaving the view hides it too.
    move ({ view.frequencyToX (1000.0), view.gainToY (0.0) + 9.0f });
    EXPECT_FALSE (view.createCircleVisible);
    move ({ view.frequencyToX (1000.0), view.gainToY (0.0) });
    EXPECT_TRUE (view.createCircleVisible);
    view.mouseExit (rendering::mouseEvent (view, { 900.0f, 10.0f }, { 900.0f, 10.0f }, noButton));
    EXPECT_FALSE (view.createCircleVisible);
    EXPECT_EQ (view.hoveredBand, -1);
}

TEST_F (GraphViewTest, CreatedGainFollowsTheScale)
{
    // Each case gives SCALE in percent, the displayed dB where the band is made, and the gain
    // stored. The gain is the displayed dB divided by SCALE, limited to ±30 dB: 6 / 0.5 = 12, 6 /
    // 0.005 stops at 30, -40 stops at -30. At SCALE 0 the displayed value is stored unchanged.
    struct Case { float scalePercent; double yDb; float expectedGain; };
    const Case cases[] = { { 100.0f, 6.0, 6.0f }, { 50.0f, 6.0, 12.0f }, { 0.0f, 6.0, 6.0f },
                           { 0.5f, 6.0, 30.0f }, { 100.0f, -40.0, -30.0f } };

    for (const auto& c : cases)
    {
        setParameter (processor, "scale", c.scalePercent);
        view.refresh();
        // createBandAt returns the slot it used. After each reset the first free slot is 0.
        const int slot = view.createBandAt ({ view.frequencyToX (1000.0), view.gainToY (c.yDb) });
        ASSERT_EQ (slot, 0);
        EXPECT_NEAR (value (0, "gain"), c.expectedGain, 2.0e-3f) << c.scalePercent;
        // Freeing the slot and ticking returns the view to no bands before the next case.
        params.resetBand (0);
        view.refresh();
    }

    // Cuts take no gain wherever they are created.
    view.createBandAt ({ view.frequencyToX (25.0), view.gainToY (6.0) });
    // At 25 Hz the new band is a Low Cut, and its gain is 0 even though it was made from a +6 dB
    // point.
    EXPECT_EQ (value (0, "gain"), 0.0f);
}

TEST_F (GraphViewTest, DraggingFromTheCircleCreatesAndMovesTheBandInOneStep)
{
    const juce::Point<float> at (view.frequencyToX (1000.0), view.gainToY (0.0));
    move (at);
    // A press on the armed circle writes nothing until the drag leaves a 4 px radius.
    press (at);
    dragTo (at + juce::Point<float> (3.0f, 0.0f), at);      // within 4 px: still armed
    EXPECT_TRUE (view.createArmed);
    // Slot 0 is still default, so nothing was written during the short move.
    EXPECT_TRUE (isDefaultBand (processor.getBandSnapshot().bands[0]));

    // A third of the plot width is one decade, 1 kHz to 10 kHz. The y of +6 dB sets the gain.
    const juce::Point<float> to (at.x + 846.0f / 3.0f, view.gainToY (6.0));
    dragTo (to, at);
    release (to, at);

    EXPECT_FALSE (view.createArmed);
    EXPECT_EQ (view.primaryBand, 0);
    EXPECT_NEAR (value (0, "freq"), 10000.0f, 2.0f);
    EXPECT_NEAR (value (0, "gain"), 6.0f, 1.0e-3f);
    // Creation and move share the press's single undo step.
    EXPECT_EQ (countUndoSteps (processor), 1);
}

TEST_F (GraphViewTest, AllSlotsInUseCreateNothingAndAClickClearsTheSelection)
{
    for (int i = 0; i < 24; ++i)
        setUpBand (processor, i, { FilterType::bell, 40.0f * (float) (i + 1), -9.0f, 8.0f });
    view.refresh();
    view.selectBand (4);

    const float x = view.frequencyToX (15000.0);
    const juce::Point<float> at (x, view.gainToY (view.getHoverCurveDb (view.xToFrequency (x))));
    move (at);
    ASSERT_TRUE (view.createCircleVisible);
    click (at);

    EXPECT_EQ (view.primaryBand, -1);
    EXPECT_TRUE (view.selection.empty());
    EXPECT_EQ (view.fullMessageTicks, 60);
}

TEST_F (GraphViewTest, DraggingBandsMovesFrequencyByRatioAndGainByDisplayedDecibels)
{
    // Each case gives SCALE, the modifiers, the full drag offset, the band's starting gain, and
    // the freq and gain expected afterwards.
    struct Case { const char* what; float scalePercent; juce::ModifierKeys mods; float dx, dy;
                  float startGain, expectedFreq, expectedGain; };
    // Plot size: 282 px a decade across, and 15.5 px a displayed dB down at ±12. A quarter of the
    // height, 93 px, is 6 dB.
    const float pw = 846.0f, ph = 372.0f;
    const Case cases[] = {
        { "a third of the width, a quarter of the height", 100.0f, left, pw / 3.0f, -ph / 4.0f, 0.0f, 10000.0f, 6.0f },
        { "scale 50 %: half the height is 24 dB", 50.0f, left, 0.0f, -ph / 2.0f, 0.0f, 1000.0f, 24.0f },
        { "scale 0 moves as if it were 1", 0.0f, left, 0.0f, -ph / 4.0f, 0.0f, 1000.0f, 6.0f },
        { "scale 0.5 % too", 0.5f, left, 0.0f, -ph / 4.0f, 0.0f, 1000.0f, 6.0f },
        { "shift: ten times slower", 100.0f, leftShift, pw / 3.0f, -ph / 4.0f, 0.0f, 1258.925f, 0.6f },
        { "shift + right (listening) is not slower", 100.0f, rightShift, pw / 3.0f, -ph / 4.0f, 0.0f, 10000.0f, 6.0f },
        { "clamped to the ranges", 100.0f, left, pw, -ph * 2.0f, 20.0f, 22000.0f, 30.0f },
    };

    for (const auto& c : cases)
    {
        setParameter (processor, "scale", c.scalePercent);
        band (2, { FilterType::bell, 1000.0f, c.startGain });
        const auto p = pointOf (2);

        ParameterLog log (processor, 2);
        // With left + shift, 282 px moves only a tenth of a decade, 10^0.1 = 1.2589, and 93 px
        // moves 0.6 dB. Right + shift keeps the full rate.
        press (p, c.mods);
        // The drag arrives in two halves, each measured from the press, so the result depends only
        // on the final offset.
        dragTo (p + juce::Point<float> (c.dx * 0.5f, c.dy * 0.5f), p, c.mods);
        dragTo (p + juce::Point<float> (c.dx, c.dy), p, c.mods);
        release (p + juce::Point<float> (c.dx, c.dy), p, c.mods);

        // In the clamped case a full width and twice the height push past both ends: frequency
        // stops at 22 kHz, and gain stops at +30 dB from a start of +20.
        EXPECT_NEAR (value (2, "freq") / c.expectedFreq, 1.0f, 2.0e-4f) << c.what;
        EXPECT_NEAR (value (2, "gain"), c.expectedGain, 2.0e-3f) << c.what;
        // Both the freq and gain gestures open on the first move and close on release.
        EXPECT_EQ (log.gestures(), "begin freq, begin gain, end freq, end gain") << c.what;
        // A right + shift drag listens only while held, so after release no band is listened to.
        EXPECT_EQ (processor.listenedBand.load(), -1) << c.what;
        EXPECT_EQ (countUndoSteps (processor), 1) << c.what;
    }
}

TEST_F (GraphViewTest, RubberBandSelectsInBandOrderAndTheSelectionMovesTogether)
{
    band (5, { FilterType::bell, 3000.0f, 2.0f });
    band (2, { FilterType::bell, 1000.0f, 0.0f });
    band (9, { FilterType::notch, 200.0f, 0.0f, 4.0f });
    band (0, { FilterType::bell, 1000.0f, 10.0f });                // outside the rectangle

    // The rectangle spans nearly the whole width between +4 and -4 dB. It takes bands 2 (0 dB), 5
    // (+2) and 9 (a notch at 0 dB), and leaves band 0 at +10 outside.
    const juce::Point<float> from (40.0f, view.gainToY (4.0));
    const juce::Point<float> to (860.0f, view.gainToY (-4.0));
    drag (from, to);
    // The selection lists slots in ascending order, whatever order they were set up in, and the
    // lowest slot becomes primary.
    EXPECT_EQ (view.selection, (std::vector<int> { 2, 5, 9 }));
    EXPECT_EQ (view.primaryBand, 2);
    EXPECT_EQ (view.dragMode, GraphView::DragMode::none);
    // After release the rectangle is cleared and no drag is active.
    EXPECT_TRUE (view.rubberBand.isEmpty());

    // Pressing a selected point makes it primary and keeps the selection.
    const auto p = pointOf (9);
    const juce::Point<float> by (846.0f / 10.0f, -372.0f / 8.0f);  // a factor 1000^0.1, +3 displayed dB
    // Dragging band 9 moves every selected band by the same frequency ratio and the same displayed
    // dB.
    drag (p, p + by);
    EXPECT_EQ (view.primaryBand, 9);
    EXPECT_EQ (view.selection, (std::vector<int> { 2, 5, 9 }));

    const float ratio = (float) std::pow (1000.0, 0.1);
    EXPECT_NEAR (value (2, "freq"), 1000.0f * ratio, 0.5f);
    EXPECT_NEAR (value (5, "freq"), 3000.0f * ratio, 1.5f);
    EXPECT_NEAR (value (9, "freq"), 200.0f * ratio, 0.1f);
    EXPECT_NEAR (value (2, "gain"), 3.0f, 1.0e-3f);
    EXPECT_NEAR (value (5, "gain"), 5.0f, 1.0e-3f);
    EXPECT_EQ (value (9, "gain"), 0.0f);                            // a notch moves in frequency only
    EXPECT_NEAR (value (0, "freq"), 1000.0f, 0.01f);

    // A click on empty space (an empty rectangle) clears the selection.
    click ({ 100.0f, 300.0f });
    EXPECT_TRUE (view.selection.empty());
    EXPECT_EQ (view.primaryBand, -1);
}

TEST_F (GraphViewTest, WheelChangesQOrTheCutSlopeInOneGestureEach)
{
    // Each case gives a band setup, a wheel delta, modifiers, the parameter that moves and its
    // expected value. A 0.5 step doubles Q (2^(2 x 0.5)), -0.5 halves it, and with shift the
    // exponent is ten times smaller: 2^0.1 = 1.0718.
    struct Case { const char* what; BandSetup setup; float dy; juce::ModifierKeys mods; const char* suffix; float expected; };
    // Q is held between 0.1 and a ceiling that depends on type: 40 for a Notch, 2 for a shelf. A
    // 0.2 step moves a cut's slope one notch, and it stays at 5 at the top and at 0 at the bottom.
    const Case cases[] = {
        { "bell doubles", { FilterType::bell, 1000.0f, 0.0f, 1.0f }, 0.5f, noButton, "q", 2.0f },
        { "bell fine", { FilterType::bell, 1000.0f, 0.0f, 1.0f }, 0.5f, leftShift, "q", 1.0717735f },
        { "bell down", { FilterType::bell, 1000.0f, 0.0f, 1.0f }, -0.5f, noButton, "q", 0.5f },
        { "notch ceiling", { FilterType::notch, 1000.0f, 0.0f, 30.0f }, 0.5f, noButton, "q", 40.0f },
        { "shelf ceiling", { FilterType::lowShelf, 100.0f, 0.0f, 1.5f }, 0.5f, noButton, "q", 2.0f },
        { "q floor", { FilterType::bell, 1000.0f, 0.0f, 0.15f }, -0.5f, noButton, "q", 0.1f },
        { "high cut up", { FilterType::highCut, 5000.0f, 0.0f, 1.0f, 3 }, 0.2f, noButton, "slope", 4.0f },
        { "high cut at 48", { FilterType::highCut, 5000.0f, 0.0f, 1.0f, 5 }, 0.2f, noButton, "slope", 5.0f },
        { "low cut at 6 down", { FilterType::lowCut, 50.0f, 0.0f, 1.0f, 0 }, -0.2f, noButton, "slope", 0.0f },
        { "tilt: nothing", { FilterType::tilt, 1000.0f, 3.0f, 1.0f }, 0.5f, noButton, "q", 1.0f },
    };

    for (const auto& c : cases)
    {
        band (4, c.setup);
        ParameterLog log (processor, 4);
        // Each case starts a second after the last event, outside the wheel's undo window, so it
        // opens a fresh gesture.
        now += 1000;
        scroll (pointOf (4), c.dy, c.mods);
        EXPECT_NEAR (value (4, c.suffix), c.expected, 1.0e-3f) << c.what;

        // A Tilt ignores the wheel and opens no gesture at all.
        const bool changes = c.setup.type != FilterType::tilt;
        EXPECT_EQ (log.gestures(), changes ? juce::String ("begin ") + c.suffix + ", end " + c.suffix : "") << c.what;
    }

    // The view reads the new value back at once: the next step starts from it.
    band (4, { FilterType::highCut, 5000.0f, 0.0f, 1.0f, 3 });
    // Three steps without a tick go from 3 to 4, then 5, then stay at 5, which reads back as 48
    // dB/oct. Each step starts from the value the previous one wrote.
    scroll (pointOf (4), 0.2f);
    scroll (pointOf (4), 0.2f);
    scroll (pointOf (4), 0.2f);
    EXPECT_EQ (processor.getBandSnapshot().bands[4].slopeDbPerOct, 48);

    // Off a point, or with no vertical movement, nothing.
    band (4, { FilterType::bell, 1000.0f, 0.0f, 1.0f });
    // A wheel event off any point, and one with zero vertical delta, both leave Q at 1.
    scroll ({ 100.0f, 100.0f }, 0.5f);
    scroll (pointOf (4), 0.0f);
    EXPECT_EQ (value (4, "q"), 1.0f);
}

TEST_F (GraphViewTest, WheelStepsWithin600MillisecondsAreOneUndoStep)
{
    band (1, { FilterType::bell, 1000.0f, 0.0f, 1.0f });

    // Ten steps 100 ms apart each come within 600 ms of the one before, so together they form one
    // undo step.
    for (int i = 0; i < 10; ++i)
    {
        now += 100;
        scroll (pointOf (1), 0.05f);
    }
    EXPECT_EQ (countUndoSteps (processor), 1);
    EXPECT_NEAR (value (1, "q"), 1.0f, 1.0e-4f);

    view.refresh();
    // 700 ms gaps exceed the window, so each of these wheel steps is an undo step of its own.
    now += 700;
    scroll (pointOf (1), 0.5f);
    now += 700;
    scroll (pointOf (1), 0.5f);
    EXPECT_EQ (countUndoSteps (processor), 2);

    // A wheel event on a Tilt point changes nothing but keeps the window open.
    band (1, { FilterType::bell, 1000.0f, 0.0f, 1.0f });
    band (2, { FilterType::tilt, 3000.0f, 2.0f });
    // A Tilt event between two Bell events, each 400 ms after the last, keeps them in one step
    // even though the Bell events are 800 ms apart.
    now += 700;
    scroll (pointOf (1), 0.5f);
    now += 400;
    scroll (pointOf (2), 0.5f);
    now += 400;
    scroll (pointOf (1), 0.5f);
    EXPECT_EQ (countUndoSteps (processor), 1);
}

TEST_F (GraphViewTest, DoubleClickTurnsABandOffAndOnAgain)
{
    band (6, { FilterType::bell, 2000.0f, 4.0f });
    const auto p = pointOf (6);

    ParameterLog log (processor, 6);
    // A left double-click toggles the band's on switch in a single begin/end gesture.
    view.mouseDoubleClick (rendering::mouseEvent (view, p, p, left, 2));
    EXPECT_EQ (value (6, "on"), 0.0f);
    EXPECT_EQ (log.gestures(), "begin on, end on");

    view.refresh();
    EXPECT_EQ (view.findBandAt (p), 6);                            // the ring can still be hit
    view.mouseDoubleClick (rendering::mouseEvent (view, p, p, left, 2));
    EXPECT_EQ (value (6, "on"), 1.0f);

    view.refresh();
    view.mouseDoubleClick (rendering::mouseEvent (view, p, p, right, 2));
    EXPECT_EQ (value (6, "on"), 1.0f);                             // not with the right button
}

TEST_F (GraphViewTest, WheelDoubleClickPressAndBandMenuLeaveASlotFreedSinceTheLastTickAlone)
{
    // The view has drawn band 5 at its last tick; the slot is freed (or taken
    // by a band elsewhere) before the next one, and the event comes at the
    // point where the band was drawn.
    struct Case
    {
        const char* what;
        BandSetup drawn;
        std::function<void()> event;
        std::function<void()> afterwards;   // what the slot holds now, besides nothing
    };

    // Reads band 5's point at each call, so every event lands where the view last drew it.
    const auto p = [this] { return pointOf (5); };
    // Each wheel event comes a second after the last, so it never joins an earlier wheel step.
    const auto wheelUp = [this, p] { now += 1000; scroll (p(), 0.5f); };
    const auto doubleClick = [this, p] { view.mouseDoubleClick (rendering::mouseEvent (view, p(), p(), left, 2)); };
    const auto pressAndDrag = [this, p]
    {
        const auto from = p(), to = from.translated (40.0f, -30.0f);
        press (from);
        dragTo (to, from);
        release (to, from);
    };
    const auto menuType = [this] { view.handleBandMenuResult (7, 5); };   // Notch
    // Frees slot 5 without a tick, so the view still holds the band where it was drawn.
    const auto freeIt = [this] { params.resetBand (5); };
    // Puts a different band in slot 5, far from the drawn point, again without a tick.
    const auto moveIt = [this] { setUpBand (processor, 5, { FilterType::bell, 150.0f, -9.0f, 3.0f }); };

    const Case cases[] = {
        { "wheel on a Bell", { FilterType::bell, 2000.0f, 4.0f, 1.0f }, wheelUp, freeIt },
        { "wheel on a High Cut", { FilterType::highCut, 9000.0f, 0.0f, 1.0f }, wheelUp, freeIt },
        { "double-click on a band that was on", { FilterType::bell, 2000.0f, 4.0f }, doubleClick, freeIt },
        { "double-click on a band that was off", { FilterType::bell, 2000.0f, 4.0f, 1.0f, 3, 0, false }, doubleClick, freeIt },
        { "wheel where a band was, its slot now used elsewhere", { FilterType::bell, 2000.0f, 4.0f }, wheelUp, moveIt },
        { "double-click there", { FilterType::bell, 2000.0f, 4.0f }, doubleClick, moveIt },
        { "a press and drag on a point", { FilterType::bell, 2000.0f, 4.0f }, pressAndDrag, freeIt },
        { "a press and drag there", { FilterType::bell, 2000.0f, 4.0f }, pressAndDrag, moveIt },
        { "the band menu's answer, the slot freed while it was open", { FilterType::bell, 2000.0f, 4.0f }, menuType, freeIt },
    };

    for (const auto& c : cases)
    {
        band (5, c.drawn);
        const auto drawnAt = p();
        // The band must be hittable where it was drawn before the slot is changed.
        ASSERT_EQ (view.findBandAt (drawnAt), 5) << c.what;

        c.afterwards();
        const auto before = processor.getBandSnapshot().bands[5];
        ParameterLog log (processor, 5);

        c.event();

        const auto after = processor.getBandSnapshot().bands[5];
        // Nothing may be logged for the slot, and its state must stay as the change left it: the
        // event found no band at the old point.
        EXPECT_EQ (log.joined(), "") << c.what;
        EXPECT_EQ (isDefaultBand (after), isDefaultBand (before)) << c.what;
        EXPECT_EQ (after.enabled, before.enabled) << c.what;
        EXPECT_EQ (after.q, before.q) << c.what;
        EXPECT_EQ (after.slopeDbPerOct, before.slopeDbPerOct) << c.what;
        // Clears the slot and ticks, so each case starts from an empty view.
        params.resetBand (5);
        view.refresh();
    }

    // A band in use at the moment of the event is still edited, even when the
    // last tick has not seen it yet.
    band (5, { FilterType::bell, 2000.0f, 4.0f, 1.0f });
    // Q went from 1 to 1.5 after the tick. The wheel doubles the current 1.5 to 3, not the drawn
    // 1.
    setUpBand (processor, 5, { FilterType::bell, 2000.0f, 4.0f, 1.5f });
    now += 1000;
    scroll (pointOf (5), 0.5f);
    EXPECT_NEAR (value (5, "q"), 3.0f, 1.0e-3f);
    // A band switched off after the tick is switched back on by a double-click at its point.
    setUpBand (processor, 5, { FilterType::bell, 2000.0f, 4.0f, 1.0f, 3, 0, false });
    view.mouseDoubleClick (rendering::mouseEvent (view, pointOf (5), pointOf (5), left, 2));
    EXPECT_EQ (value (5, "on"), 1.0f);

    // A press finds it where it is now, and its drag starts from there.
    setUpBand (processor, 5, { FilterType::bell, 300.0f, -6.0f });
    // The band at 300 Hz and -6 dB has not been ticked, yet a press where it now is grabs it. A 20
    // px upward drag then raises its gain by about 1.3 dB, at 15.5 px a dB.
    const juce::Point<float> at (view.frequencyToX (300.0), view.gainToY (-6.0));
    press (at);
    dragTo (at.translated (0.0f, -20.0f), at);
    release (at.translated (0.0f, -20.0f), at);
    EXPECT_NEAR (value (5, "freq"), 300.0f, 0.5f);
    EXPECT_GT (value (5, "gain"), -6.0f + 1.0f);
}

TEST_F (GraphViewTest, ShiftRightListensToTheBandWhileHeld)
{
    band (3, { FilterType::bell, 700.0f, 3.0f });
    const auto p = pointOf (3);

    // Right + shift on a point listens instead of opening the band menu, and the release ends it.
    press (p, rightShift);
    EXPECT_TRUE (view.listening);
    EXPECT_EQ (processor.listenedBand.load(), 3);
    EXPECT_TRUE (view.bandMenus.empty());
    release (p, p, rightShift);
    EXPECT_FALSE (view.listening);
    EXPECT_EQ (processor.listenedBand.load(), -1);

    // Shift + right on empty space does nothing at all.
    press ({ 100.0f, 300.0f }, rightShift);
    EXPECT_EQ (view.dragMode, GraphView::DragMode::none);
    EXPECT_EQ (processor.listenedBand.load(), -1);
}

TEST_F (GraphViewTest, ShiftRightSoloEndsWhenItsBandsSlotIsFreedWhileHeld)
{
    // A host state from before any band existed.
    juce::MemoryBlock stateWithoutBands;
    // Captured before any band exists, so loading it later frees slot 0.
    processor.getStateInformation (stateWithoutBands);

    struct Case
    {
        const char* what;
        std::function<void()> freeBand0;
        bool band1DraggedToo;     // then band 1 goes on moving alone, unsoloed
    };
    const Case cases[] = {
        { "host automation", [this] { bandediting::automateToDefaults (processor, 0); }, false },
        { "host automation, with another band dragged along", [this] { bandediting::automateToDefaults (processor, 0); }, true },
        { "UNDO of its creation", [this]
          {
              // The drag's own moves are undone first.
              processor.apvts.copyState();
              // Undoes one step at a time, stopping as soon as slot 0 is default again, and after
              // five undos at most.
              for (int i = 0; i < 5 && ! isDefaultBand (processor.getBandSnapshot().bands[0]); ++i)
                  processor.undoManager.undo();
          }, false },
        { "Init", [this] { processor.resetToDefaults(); }, false },
        { "a host state", [&] { processor.setStateInformation (stateWithoutBands.getData(), (int) stateWithoutBands.getSize()); }, false },
    };

    for (const auto& c : cases)
    {
        // Each way is tried twice: with a tick as the next event, and with a further move, since
        // either may be the first to see the freed slot.
        for (const bool tickFirst : { true, false })
        {
            SCOPED_TRACE (juce::String (c.what) + (tickFirst ? ", a tick first" : ", a move first"));

            // Both slots are freed first, so an earlier pass leaves nothing behind.
            params.resetBand (0);
            params.resetBand (1);
            if (c.band1DraggedToo)
                band (1, { FilterType::bell, 4000.0f, 6.0f });

            // Band 0 at 1 kHz, +6 dB, made in an undo step of its own.
            view.refresh();
            // A clean history puts the band's creation at the start of the history, for the UNDO
            // case.
            processor.undoManager.clearUndoHistory();
            beginUndoTransaction (processor);
            ASSERT_EQ (view.createBandAt ({ view.frequencyToX (1000.0), view.gainToY (6.0) }), 0);

            const auto p0 = pointOf (0);
            if (c.band1DraggedToo)
            {
                const auto p1 = pointOf (1);
                // A rubber band reaching 20 px beyond both points selects slots 0 and 1 together.
                drag ({ p0.x - 20.0f, std::min (p0.y, p1.y) - 20.0f }, { p1.x + 20.0f, std::max (p0.y, p1.y) + 20.0f });
                ASSERT_EQ (view.selection, (std::vector<int> { 0, 1 }));
            }

            // Counts host gestures opened and not yet closed from here on.
            HostGestureCount hostLog (processor);
            press (p0, rightShift);
            // The move with right + shift writes band 0's frequency and gain while soloing it.
            dragTo (p0 + juce::Point<float> (20.0f, -10.0f), p0, rightShift);
            ASSERT_TRUE (view.listening);
            ASSERT_EQ (processor.listenedBand.load(), 0);

            c.freeBand0();
            ASSERT_TRUE (isDefaultBand (processor.getBandSnapshot().bands[0]));
            const float band1Frequency = value (1, "freq");

            if (tickFirst)
                view.refresh();
            else
                dragTo (p0 + juce::Point<float> (40.0f, -20.0f), p0, rightShift);

            // Either way the solo ends. The drag stays active only when band 1 is still being
            // moved.
            EXPECT_FALSE (view.listening);
            EXPECT_EQ (processor.listenedBand.load(), -1);
            EXPECT_EQ (view.dragMode, c.band1DraggedToo ? GraphView::DragMode::movingBands : GraphView::DragMode::none);

            // Later moves of the press leave the freed slot alone and keep the solo off.
            dragTo (p0 + juce::Point<float> (60.0f, -30.0f), p0, rightShift);
            EXPECT_EQ (processor.listenedBand.load(), -1);
            EXPECT_TRUE (isDefaultBand (processor.getBandSnapshot().bands[0]));
            // Band 1's frequency goes on changing only in the case where it was dragged along.
            EXPECT_EQ (value (1, "freq") != band1Frequency, c.band1DraggedToo);

            release (p0 + juce::Point<float> (60.0f, -30.0f), p0, rightShift);
            EXPECT_EQ (processor.listenedBand.load(), -1);
            // Every gesture begun on the host was ended.
            EXPECT_EQ (hostLog.unmatched(), juce::String());
        }
    }
}

TEST_F (GraphViewTest, ABandPointDragEndsWhenAPresetABOrAHostStatePutsAnotherBandInItsSlot)
{
    // Another band in slot 0: 300 Hz, -4 dB, Q 2, as a preset, a host state and slot A.
    const BandSetup other { FilterType::bell, 300.0f, -4.0f, 2.0f };
    // Each case runs before() ahead of the band's setup and replace() during the drag.
    // freesTheSlot marks the ways that leave slot 0 empty.
    const BandReplacements replacements (processor, 0, other);

    for (const auto& c : replacements.cases)
    {
        // A freed slot ends the drag its own way (the tests above).
        if (c.freesTheSlot)
            continue;

        for (const bool solo : { false, true })
        {
            for (const bool tickFirst : { true, false })
            {
                SCOPED_TRACE (juce::String (c.what) + (solo ? ", soloed" : "") + (tickFirst ? ", a tick first" : ", a move first"));
                // Soloed passes press with right + shift, the others with the left button.
                const auto mods = solo ? rightShift : left;

                c.before();
                band (0, { FilterType::bell, 1000.0f, 6.0f });
                const auto p0 = pointOf (0);

                HostGestureCount hostLog (processor);
                press (p0, mods);
                dragTo (p0 + juce::Point<float> (20.0f, -10.0f), p0, mods);
                ASSERT_GT (value (0, "freq"), 1000.0f);
                // While the drag lasts, the host holds open gestures for b01_freq and b01_gain.
                ASSERT_EQ (hostLog.unmatched(), "b01_freq, b01_gain");
                ASSERT_EQ (processor.listenedBand.load(), solo ? 0 : -1);

                c.replace();
                // The replacement is in place: slot 0 now holds the 300 Hz band.
                ASSERT_NEAR (value (0, "freq"), other.frequency, 0.01f);
                ParameterLog log (processor, 0);

                if (tickFirst)
                {
                    view.refresh();
                    EXPECT_EQ (hostLog.unmatched(), juce::String()) << "the tick ends the drag's gestures";
                }

                dragTo (p0 + juce::Point<float> (40.0f, -20.0f), p0, mods);
                dragTo (p0 + juce::Point<float> (60.0f, -30.0f), p0, mods);

                // The drag and any solo end at the first event after the replacement, and the
                // later move writes nothing.
                EXPECT_EQ (view.dragMode, GraphView::DragMode::none);
                EXPECT_FALSE (view.listening);
                EXPECT_EQ (processor.listenedBand.load(), -1);
                EXPECT_EQ (hostLog.unmatched(), juce::String());
                EXPECT_EQ (log.joined(), "end freq, end gain") << "each gesture ends once, and nothing is written";
                EXPECT_NEAR (value (0, "freq"), other.frequency, 0.01f);
                EXPECT_NEAR (value (0, "gain"), other.gainDb, 0.001f);

                // The release ends nothing twice.
                release (p0 + juce::Point<float> (60.0f, -30.0f), p0, mods);
                EXPECT_EQ (hostLog.unmatched(), juce::String());
                EXPECT_NEAR (value (0, "freq"), other.frequency, 0.01f);
            }
        }
    }
}

TEST_F (GraphViewTest, RightClickSelectsOutsideTheSelectionAndOpensTheBandMenu)
{
    band (0, { FilterType::bell, 200.0f });
    band (1, { FilterType::bell, 2000.0f });
    band (2, { FilterType::bell, 8000.0f, 0.0f, 2.0f });
    // A rectangle from x 40 to the x of 3 kHz, between rows 150 and 250, takes the 200 Hz and 2
    // kHz bands at 0 dB (y 192). It leaves out the one at 8 kHz.
    drag ({ 40.0f, 150.0f }, { view.frequencyToX (3000.0), 250.0f });
    ASSERT_EQ (view.selection, (std::vector<int> { 0, 1 }));

    // A right-click inside the selection keeps it and asks a menu for band 1.
    click (pointOf (1), right);
    EXPECT_EQ (view.selection, (std::vector<int> { 0, 1 }));        // inside the selection: kept
    click (pointOf (2), right);
    EXPECT_EQ (view.selection, std::vector<int> { 2 });
    EXPECT_EQ (view.primaryBand, 2);
    click ({ 100.0f, 300.0f }, right);
    EXPECT_EQ (view.primaryBand, 2);                                // empty space: nothing
    // Only the two clicks on points asked for a menu. Empty space asked for none.
    EXPECT_EQ (view.bandMenus, (std::vector<int> { 1, 2 }));
}

TEST_F (GraphViewTest, BandMenuListsTypeChannelAndActionsInTheCurrentLanguage)
{
    // A High Shelf on Mid at 9 kHz, which the ticked entries later show.
    band (0, { FilterType::highShelf, 9000.0f, 3.0f, 0.7f, 3, ChannelMode::mid });

    {
        ScopedLanguage english (true);
        const auto entries = readMenu (view.makeBandMenu (0));
        // 16 entries: a TYPE header, seven types with ids 1..7, a CHANNEL header, five channels
        // from id 20, then Turn off (40) and Delete (41).
        ASSERT_EQ (entries.size(), 16u);
        EXPECT_EQ (entries[0].text, "TYPE");
        EXPECT_TRUE (entries[0].header);
        EXPECT_EQ (entries[1].id, 1);
        EXPECT_EQ (entries[1].text, "Bell");
        EXPECT_EQ (entries[8].text, "CHANNEL");
        EXPECT_EQ (entries[9].id, 20);
        EXPECT_EQ (entries[9].text, "Stereo");
        EXPECT_EQ (entries[14].id, 40);
        EXPECT_EQ (entries[14].text, "Turn off");
        EXPECT_EQ (entries[15].id, 41);
        EXPECT_EQ (entries[15].text, "Delete");
        // Ticks mark the band's current type and channel.
        EXPECT_EQ (tickedTexts (view.makeBandMenu (0)), "High Shelf, Mid");
    }

    ScopedLanguage spanish (false);
    // The band is off here, so the action entry offers to turn it on. Type names stay the same in
    // both languages.
    setUpBand (processor, 0, { FilterType::highShelf, 9000.0f, 3.0f, 0.7f, 3, ChannelMode::mid, false });
    view.refresh();
    const auto entries = readMenu (view.makeBandMenu (0));
    juce::StringArray texts;
    for (const auto& e : entries)
        texts.add (e.text);
    EXPECT_EQ (texts.joinIntoString ("|"), juce::String::fromUTF8 ("TIPO|Bell|Low Shelf|High Shelf|Tilt|Low Cut|High Cut|Notch|"
                                                                   "CANAL|Estéreo|Mid|Side|Izquierdo|Derecho|Encender|Borrar"));
}

TEST_F (GraphViewTest, BandMenuResultsWriteInTheirOwnUndoStep)
{
    struct Case { int id; const char* suffix; float expected; };
    // Menu ids map to values. A type id minus 1 gives the type (3 to 2, 7 to 6), a channel id
    // minus 20 gives the channel (22 to 2, 24 to 4), and 40 switches the on band off.
    const Case cases[] = { { 3, "type", 2.0f }, { 7, "type", 6.0f }, { 22, "ch", 2.0f }, { 24, "ch", 4.0f }, { 40, "on", 0.0f } };

    for (const auto& c : cases)
    {
        band (0, { FilterType::bell, 500.0f, 2.0f });
        ParameterLog log (processor, 0);
        view.handleBandMenuResult (c.id, 0);
        EXPECT_EQ (value (0, c.suffix), c.expected) << c.id;
        EXPECT_EQ (log.gestures(), juce::String ("begin ") + c.suffix + ", end " + c.suffix) << c.id;
        EXPECT_EQ (countUndoSteps (processor), 1) << c.id;
    }

    band (0, { FilterType::bell, 500.0f, 2.0f });
    view.selectBand (0);
    view.handleBandMenuResult (0, 0);                               // dismissed
    EXPECT_EQ (countUndoSteps (processor), 0);

    const int changesBefore = selectionChanges;
    // Delete frees the slot, empties the selection and notifies listeners, all in one undo step.
    view.handleBandMenuResult (41, 0);
    EXPECT_TRUE (isDefaultBand (processor.getBandSnapshot().bands[0]));
    EXPECT_EQ (view.primaryBand, -1);
    EXPECT_TRUE (view.selection.empty());
    EXPECT_GT (selectionChanges, changesBefore);
    EXPECT_EQ (countUndoSteps (processor), 1);
}

TEST_F (GraphViewTest, RangeMenuStoresTheRangeWithoutAnUndoStep)
{
    // The ticked entry shows the current range, ±12 dB by default.
    EXPECT_EQ (tickedTexts (view.makeRangeMenu()), juce::String::fromUTF8 ("±12 dB"));
    const auto entries = readMenu (view.makeRangeMenu());
    // Four ranges, the last with id 4.
    ASSERT_EQ (entries.size(), 4u);
    EXPECT_EQ (entries[0].text, juce::String::fromUTF8 ("±3 dB"));
    EXPECT_EQ (entries[3].id, 4);

    // The button's click reaches showRangeMenu only after the message loop has run.
    view.rangeButton.triggerClick();
    ASSERT_TRUE (messageloop::dispatchPending());
    EXPECT_EQ (view.rangeMenus, 1);

    // A dismissed menu (0) stores nothing. Id 4 stores 30 dB in the state tree, outside the undo
    // history.
    view.handleRangeMenuResult (0);
    EXPECT_FALSE (processor.apvts.state.hasProperty ("graphRange"));
    view.handleRangeMenuResult (4);
    EXPECT_EQ ((double) processor.apvts.state.getProperty ("graphRange"), 30.0);
    EXPECT_FALSE (processor.undoManager.canUndo());

    // The view picks up the stored range at the next tick.
    view.refresh();
    EXPECT_EQ (view.graphRange, 30.0);
    EXPECT_EQ (view.rangeButton.getButtonText(), "30 dB");
    EXPECT_EQ (tickedTexts (view.makeRangeMenu()), juce::String::fromUTF8 ("±30 dB"));
}

//==============================================================================
TEST_F (GraphViewTest, ContextBoxSitsBelowAboveOrInsideThePlot)
{
    struct Case { const char* what; BandSetup setup; juce::Rectangle<int> expected; };
    // The box is 150 x 64, centred on the point and 18 px from it. For 1 kHz at x 509: 509 - 75 =
    // 434. Below a point at y 192 it starts at 210. Above one at -12 dB (y 378) it ends at 360, so
    // it starts at 296. At the edges it is pulled inside: 876 - 150 = 726 on the right, 30 on the
    // left.
    const Case cases[] = {
        { "below the point", { FilterType::bell, 1000.0f, 0.0f }, { 434, 210, 150, 64 } },
        { "above it near the bottom", { FilterType::bell, 1000.0f, -12.0f }, { 434, 296, 150, 64 } },
        { "pulled left at the right edge", { FilterType::highCut, 20000.0f }, { 726, 210, 150, 64 } },
        { "pulled right at the left edge", { FilterType::lowCut, 20.0f }, { 30, 210, 150, 64 } },
    };

    for (const auto& c : cases)
    {
        band (8, c.setup);
        view.selectBand (8);
        EXPECT_TRUE (view.contextBox.isVisible()) << c.what;
        EXPECT_EQ (view.contextBox.band, 8) << c.what;
        EXPECT_EQ (view.contextBox.getBounds(), c.expected) << c.what;
    }

    // With no primary band the box hides.
    view.selectBand (-1);
    EXPECT_FALSE (view.contextBox.isVisible());

    // Too short for the box above or below: clamped inside.
    view.setSize (876, 100);
    band (8, { FilterType::bell, 1000.0f, 0.0f });
    view.selectBand (8);
    // At 100 px high neither side fits, so the box is held 8 px inside the plot's top: 6 + 8.
    EXPECT_EQ (view.contextBox.getY(), 6 + 8);
}

TEST_F (GraphViewTest, ContextBoxFollowsAHoveredPointAfterThreeTicksAndKeepsItForTwelve)
{
    band (0, { FilterType::bell, 300.0f });
    band (1, { FilterType::bell, 3000.0f });
    view.selectBand (0);

    // Hovering another band moves the box to it at the third tick, not the second.
    move (pointOf (1));
    view.refresh();
    view.refresh();
    EXPECT_EQ (view.contextBox.band, 0);
    view.refresh();
    EXPECT_EQ (view.contextBox.band, 1);

    move ({ 100.0f, 350.0f });
    // After the mouse leaves, the hovered band keeps the box for eleven ticks, and the twelfth
    // returns it to the primary band.
    for (int i = 0; i < 11; ++i)
        view.refresh();
    EXPECT_EQ (view.contextBox.band, 1);
    view.refresh();
    EXPECT_EQ (view.contextBox.band, 0);
    EXPECT_TRUE (view.contextBox.isVisible());

    // An armed creation hides it.
    move ({ view.frequencyToX (1000.0), view.gainToY (0.0) });
    press ({ view.frequencyToX (1000.0), view.gainToY (0.0) });
    // A press on the creation circle arms a creation, and the box stays hidden while it is armed.
    view.updateContextBox();
    EXPECT_FALSE (view.contextBox.isVisible());
}

TEST_F (GraphViewTest, ContextBoxStaysPutWhileAValueIsBeingTyped)
{
    band (0, { FilterType::bell, 300.0f });
    band (1, { FilterType::bell, 3000.0f });
    view.selectBand (0);
    const auto bounds = view.contextBox.getBounds();

    // Opening the frequency editor makes the box busy. While busy it keeps its band and place
    // through a selection change and a tick.
    view.contextBox.freqBox.showEditor();
    ASSERT_TRUE (view.contextBox.isBusy());
    view.selectBand (1);
    view.refresh();
    EXPECT_EQ (view.contextBox.band, 0);
    EXPECT_EQ (view.contextBox.getBounds(), bounds);

    // Closing the editor lets the next tick move the box to band 1.
    view.contextBox.freqBox.hideEditor (true);
    view.refresh();
    EXPECT_EQ (view.contextBox.band, 1);
    EXPECT_NE (view.contextBox.getBounds(), bounds);
}

TEST_F (GraphViewTest, DeletingFromTheBoxOrTheSelectionFreesTheSlots)
{
    band (0, { FilterType::bell, 300.0f });
    band (1, { FilterType::bell, 3000.0f });
    view.selectBand (1);

    int changes = selectionChanges;
    // The delete button's action goes through the message loop, so pending messages are run before
    // the checks.
    view.contextBox.deleteButton.triggerClick();
    ASSERT_TRUE (messageloop::dispatchPending());
    EXPECT_TRUE (isDefaultBand (processor.getBandSnapshot().bands[1]));
    EXPECT_EQ (view.primaryBand, -1);
    EXPECT_FALSE (view.contextBox.isVisible());
    EXPECT_GT (selectionChanges, changes);
    EXPECT_EQ (countUndoSteps (processor), 1);

    band (0, { FilterType::bell, 300.0f });
    band (1, { FilterType::bell, 3000.0f });
    band (2, { FilterType::bell, 9000.0f });
    drag ({ 40.0f, 150.0f }, { view.frequencyToX (5000.0), 250.0f });
    ASSERT_EQ (view.selection, (std::vector<int> { 0, 1 }));
    beginUndoTransaction (processor);
    // Deleting the selection frees slots 0 and 1 and leaves slot 2 alone.
    view.deleteSelectedBands();
    const auto snapshot = processor.getBandSnapshot();
    EXPECT_TRUE (isDefaultBand (snapshot.bands[0]) && isDefaultBand (snapshot.bands[1]));
    EXPECT_FALSE (isDefaultBand (snapshot.bands[2]));
    EXPECT_TRUE (view.selection.empty());

    // A selected band freed elsewhere (undo, reset) leaves the selection at the next tick.
    view.selectBand (2);
    changes = selectionChanges;
    // Frees slot 2 without the view knowing. The next tick drops it from the selection and
    // notifies listeners.
    params.resetBand (2);
    view.refresh();
    EXPECT_EQ (view.primaryBand, -1);
    EXPECT_GT (selectionChanges, changes);
}

TEST_F (GraphViewTest, ContextBoxHidesWhenItsBandsSlotBecomesFreeEvenWhileTypedInto)
{
    // A preset without bands, and a host state from before any band existed.
    juce::TemporaryFile emptyPreset (".zpreset");
    // An empty STATE element: a preset with no bands in it.
    ASSERT_TRUE (emptyPreset.getFile().replaceWithText ("<STATE/>"));
    juce::MemoryBlock stateWithoutBands;
    processor.getStateInformation (stateWithoutBands);

    struct Case
    {
        const char* what;
        std::function<void()> beforeCreation, freeIt;
        // Only the Delete key goes through the view itself, so only that way hides the box at
        // once. The others are seen at the next tick.
        bool hidesAtOnce;
    };
    const Case cases[] = {
        { "Delete key", [] {}, [this] { beginUndoTransaction (processor); view.deleteSelectedBands(); }, true },
        { "UNDO of its creation", [] {}, [this] { processor.undoManager.undo(); }, false },
        { "Init", [] {}, [this] { processor.resetToDefaults(); }, false },
        { "a preset", [] {}, [&] { ASSERT_TRUE (processor.loadPresetFile (emptyPreset.getFile())); }, false },
        { "a host state", [] {}, [&] { processor.setStateInformation (stateWithoutBands.getData(), (int) stateWithoutBands.getSize()); }, false },
        { "A/B", [this] { processor.selectABSlot (1); }, [this] { processor.selectABSlot (0); }, false },
    };

    for (const auto& c : cases)
    {
        c.beforeCreation();
        beginUndoTransaction (processor);
        // The creation gets its own undo step, so the UNDO case undoes just that.
        const int b = view.createBandAt ({ view.frequencyToX (1000.0), view.gainToY (6.0) });
        ASSERT_GE (b, 0) << c.what;
        beginUndoTransaction (processor);
        view.selectBand (b);
        ASSERT_TRUE (view.contextBox.isVisible()) << c.what;

        // The user is typing a frequency into the box: it is busy.
        auto& freqBox = view.contextBox.freqBox;
        freqBox.showEditor();
        ASSERT_NE (freqBox.getCurrentTextEditor(), nullptr);
        // Text typed into the editor but not committed.
        freqBox.getCurrentTextEditor()->setText ("5k", false);
        ASSERT_TRUE (view.contextBox.isBusy()) << c.what;

        c.freeIt();
        if (c.hidesAtOnce)
        {
            EXPECT_FALSE (view.contextBox.isVisible()) << c.what;
        }

        view.refresh();
        // By the tick the box is hidden and the editor closed, whatever freed the slot.
        EXPECT_FALSE (view.contextBox.isVisible()) << c.what;
        EXPECT_FALSE (freqBox.isBeingEdited()) << c.what;

        // What was typed is dropped: nothing brings the band back.
        view.refresh();
        EXPECT_TRUE (isDefaultBand (processor.getBandSnapshot().bands[b])) << c.what;
        EXPECT_FALSE (view.contextBox.isVisible()) << c.what;
    }
}

TEST_F (GraphViewTest, ContextBoxListenEndsWhenItsBandIsFreedOrReplacedWhileHeld)
{
    // Another band for slot 0 (300 Hz, -4 dB, Q 2) as a preset, a host state
    // and slot A; and a host state from before any band existed.
    juce::MemoryBlock stateWithoutBands;
    processor.getStateInformation (stateWithoutBands);
    const BandReplacements replacements (processor, 0, { FilterType::bell, 300.0f, -4.0f, 2.0f });

    // Besides Init, two more ways the slot is freed.
    auto cases = replacements.cases;
    // The added cases use the same four fields, and both free the slot.
    cases.push_back ({ "host automation", [] {}, [this] { bandediting::automateToDefaults (processor, 0); }, true });
    cases.push_back ({ "a host state without bands", [] {},
                       [&] { processor.setStateInformation (stateWithoutBands.getData(), (int) stateWithoutBands.getSize()); }, true });

    for (const auto& c : cases)
    {
        for (const bool tickFirst : { true, false })
        {
            SCOPED_TRACE (juce::String (c.what) + (tickFirst ? ", a tick first" : ", a move first"));

            c.before();
            band (0, { FilterType::bell, 1000.0f, 6.0f });
            view.selectBand (0);
            ASSERT_TRUE (view.contextBox.isVisible());

            auto& listen = view.contextBox.listenButton;
            const juce::Point<float> down { 9.0f, 9.0f };
            // Drags the listen button sideways by dx from its press at (9, 9). A 60 px drag takes
            // band 0 from 1 kHz to about 2 kHz.
            const auto moveBy = [&] (float dx) { listen.mouseDrag (rendering::mouseEvent (listen, down + juce::Point<float> (dx, 0.0f), down, left)); };

            HostGestureCount hostLog (processor);
            listen.mouseDown (rendering::mouseEvent (listen, down, down, left));
            moveBy (60.0f);
            ASSERT_NEAR (value (0, "freq"), 2000.0f, 2.0f);
            ASSERT_EQ (processor.listenedBand.load(), 0);

            c.replace();
            // Whatever slot 0 holds after the replacement is the value every later check expects.
            const auto expected = processor.getBandSnapshot().bands[0];
            ASSERT_EQ (isDefaultBand (expected), c.freesTheSlot);
            ParameterLog log (processor, 0);

            if (tickFirst)
                view.refresh();
            else
                moveBy (120.0f);

            // Either the tick or the next move ends the listening and closes the host gesture.
            EXPECT_EQ (processor.listenedBand.load(), -1);
            EXPECT_EQ (hostLog.unmatched(), juce::String());

            // Later moves of the press write nothing, and the release ends nothing twice.
            moveBy (180.0f);
            listen.mouseUp (rendering::mouseEvent (listen, down + juce::Point<float> (180.0f, 0.0f), down, left));
            view.refresh();

            EXPECT_EQ (log.joined(), "end freq") << "the gesture ends once, and nothing is written";
            EXPECT_EQ (hostLog.unmatched(), juce::String());
            EXPECT_EQ (processor.listenedBand.load(), -1);
            EXPECT_NEAR (value (0, "freq"), expected.frequency, 0.01f);
            EXPECT_EQ (isDefaultBand (processor.getBandSnapshot().bands[0]), c.freesTheSlot);
        }
    }
}

//==============================================================================
TEST_F (GraphViewTest, WritesPicturesOfTheGraph)
{
    // The plugin's look and feel is used only for the saved pictures.
    ZovezLookAndFeel lookAndFeel;
    view.setLookAndFeel (&lookAndFeel);

    // Every type, one band off, one selected and one hovered.
    band (0, { FilterType::lowCut, 30.0f, 0.0f, 0.7f, 2 });
    band (1, { FilterType::lowShelf, 80.0f, 4.0f, 0.7f });
    band (2, { FilterType::bell, 400.0f, -5.0f, 2.0f });
    band (3, { FilterType::tilt, 1000.0f, 3.0f });
    band (4, { FilterType::notch, 2500.0f, 0.0f, 6.0f });
    band (5, { FilterType::highShelf, 9000.0f, 3.0f, 0.7f });
    band (6, { FilterType::highCut, 17000.0f, 0.0f, 0.7f, 1 });
    band (7, { FilterType::bell, 5000.0f, 6.0f, 1.0f, 3, 0, false });
    view.selectBand (2);
    move (pointOf (4));
    view.refresh();
    // Writes the image under a name. Nothing is compared.
    rendering::savePicture (render(), "graph-band-types");

    // Mid/Side and Left/Right: four curves and the channel tags.
    for (int i = 0; i < 8; ++i)
        params.resetBand (i);
    band (0, { FilterType::bell, 300.0f, 6.0f, 1.0f, 3, ChannelMode::mid });
    band (1, { FilterType::highShelf, 6000.0f, -4.0f, 0.7f, 3, ChannelMode::side });
    band (2, { FilterType::bell, 2000.0f, -6.0f, 1.5f, 3, ChannelMode::left });
    band (3, { FilterType::bell, 800.0f, 5.0f, 2.0f, 3, ChannelMode::right });
    move ({ 100.0f, 350.0f });
    view.selectBand (-1);
    rendering::savePicture (render(), "graph-mid-side-left-right");

    // Overlays: DELTA + SOLO SIDE, listening to a bell, and the range at 6 dB.
    processor.apvts.state.setProperty ("graphRange", 6.0, nullptr);
    setParameter (processor, "delta", 1.0f);
    setParameter (processor, "monitor", (float) ChannelMode::side);
    view.refresh();
    // The picture is taken while right + shift is held on band 3.
    press (pointOf (3), rightShift);
    rendering::savePicture (render(), "graph-listening-delta-solo");
    release (pointOf (3), pointOf (3), rightShift);

    // The creation circle with its readout, and the all-bands overlay.
    setParameter (processor, "delta", 0.0f);
    setParameter (processor, "monitor", 0.0f);
    view.refresh();
    const float cx = view.frequencyToX (4000.0);
    // 3 px below the curve at 4 kHz is within reach, so the circle and its readout show.
    move ({ cx, view.gainToY (view.getHoverCurveDb (view.xToFrequency (cx))) + 3.0f });
    view.fullMessageTicks = 30;
    rendering::savePicture (render(), "graph-create-circle-full");

    // A rubber band being drawn.
    view.fullMessageTicks = 0;
    const juce::Point<float> from (200.0f, 2.0f), to (640.0f, 392.0f);
    move (from);
    press (from);
    dragTo (to, from);
    rendering::savePicture (render(), "graph-rubber-band");
    release (to, from);
    // The rubber band from y 2 to 392 covers the whole height between x 200 and 640 (about 2.9
    // kHz). It takes bands 0 (300 Hz), 2 (2 kHz) and 3 (800 Hz) and leaves out band 1 at 6 kHz.
    EXPECT_EQ (view.selection, (std::vector<int> { 0, 2, 3 }));

    // lookAndFeel is destroyed at the end of this test while the view lives on in the fixture, so
    // the view must stop referring to it first.
    view.setLookAndFeel (nullptr);
}
