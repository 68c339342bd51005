/*
 * Paints the REAPER embedded mini view of a ZovezAudioProcessor into a FakeBitmap, either through
 * the paint message or by calling paintEmbedded directly, then reads the pixels back. Band
 * settings, graphRange on the state tree, mode, bypass, bitmap size, row span, flipping and
 * advisory scaling are varied. The checks cover the background, the zero line, the curve row found
 * by brightness, the fill, band dots, the mode label and rejected bitmaps. The expected numbers
 * follow one layout: the plot spans x 2 to w-2 and y 3 to h-3, a log axis runs from 20 Hz to 20
 * kHz, and the default range is ±12 dB.
 */
#include <gtest/gtest.h>

#include "FakeReaper.h"
#include "editor/Palette.h"
#include "engine/ParameterLayout.h"
#include "engine/ZovezAudioProcessor.h"
#include "reaper/ReaperEmbed.h"
#include "../editor/Rendering.h"

#include <cmath>

using fake_reaper::FakeBitmap;
using rendering::closeTo;

namespace
{
    /** The mini view painted through the paint message into a fake bitmap. */
    struct EmbeddedViewTest : ::testing::Test
    {
        // Reaches the view through the processor's VST3 client extensions, which these tests take
        // to be a ReaperEmbed.
        ReaperEmbed& embed() { return *dynamic_cast<ReaperEmbed*> (processor.getVST3ClientExtensions()); }

        void setParam (const juce::String& id, float value)
        {
            auto* p = processor.apvts.getParameter (id);
            // Takes plain units (Hz, dB, percent, choice index) and turns them into the normalized
            // value that setValueNotifyingHost expects.
            p->setValueNotifyingHost (p->convertTo0to1 (value));
        }

        // Switches the band on and sets every field, so reusing an index overwrites what an
        // earlier call left there.
        void setBand (int index, int type, float freq, float gain, float q = 1.0f, int channel = ChannelMode::stereo)
        {
            setParam (bandParamID (index, "on"), 1.0f);
            setParam (bandParamID (index, "type"), (float) type);
            setParam (bandParamID (index, "freq"), freq);
            setParam (bandParamID (index, "gain"), gain);
            setParam (bandParamID (index, "q"), q);
            setParam (bandParamID (index, "ch"), (float) channel);
        }

        /** Paints into a new bitmap and returns it as a picture. */
        juce::Image paint (int w, int h, std::intptr_t scaling = 256)
        {
            // A span of -1 makes the row span equal the width, with rows top-down; scaling 256 is
            // the view's 100 %.
            FakeBitmap bitmap (w, h, -1, false, scaling);
            int drawInfo = 0;
            // The bitmap goes as the first message argument and drawInfo as the second; 1 means
            // the view painted.
            EXPECT_EQ (embed().embeddedUI.embed_message (REAPER_FXEMBED_WM_PAINT,
                                                         reinterpret_cast<std::intptr_t> (static_cast<REAPER_FXEMBED_IBitmap*> (&bitmap)),
                                                         reinterpret_cast<std::intptr_t> (&drawInfo)), 1);
            // Painting must ask the bitmap for exactly one extended value, the advisory scaling.
            EXPECT_EQ (bitmap.extendedCodes, std::vector<int> { REAPER_FXEMBED_EXT_GET_ADVISORY_SCALING });
            return toImage (bitmap);
        }

        static juce::Image toImage (const FakeBitmap& bitmap)
        {
            juce::Image image (juce::Image::ARGB, bitmap.width, bitmap.height, true);
            for (int y = 0; y < bitmap.height; ++y)
                for (int x = 0; x < bitmap.width; ++x)
                    image.setPixelAt (x, y, juce::Colour ((juce::uint32) bitmap.at (x, y)));
            return image;
        }

        ZovezAudioProcessor processor;
    };

    /** Pixels of the mode label's colour (the view's only purple-grey) in an area. */
    int countLabelPixels (const juce::Image& image, juce::Rectangle<int> area)
    {
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                // A pixel counts when blue exceeds green by more than 25, red exceeds green by
                // more than 10, and red stays below blue.
                n += (int) c.getBlue() - (int) c.getGreen() > 25 && (int) c.getRed() - (int) c.getGreen() > 10
                     && c.getRed() < c.getBlue() ? 1 : 0;
            }
        return n;
    }

    /** Pixels within a tolerance of a colour in an area. */
    int countNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
    {
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                n += closeTo (image.getPixelAt (x, y), colour, tolerance) ? 1 : 0;
        return n;
    }

    /** Where the curve crosses a column: the brightness-weighted mean row of its
        bright pixels (the stroke is near white; fill and grid are dark). */
    float curveRowAt (const juce::Image& image, int x)
    {
        double sum = 0.0, weight = 0.0;
        for (int y = 0; y < image.getHeight(); ++y)
        {
            // Only pixels brighter than 0.3 count, each weighted by its excess. Two equal pixels
            // in rows 19 and 20 give centres 19.5 and 20.5, so the mean is 20.0.
            const float b = image.getPixelAt (x, y).getBrightness() - 0.3f;
            if (b > 0.0f)
            {
                sum += (y + 0.5) * b;
                weight += b;
            }
        }
        // -1 marks a column with no bright pixel at all.
        return weight > 0.0 ? (float) (sum / weight) : -1.0f;
    }
}

TEST_F (EmbeddedViewTest, FlatViewIsBackgroundZeroLineAndTheCurveOnIt)
{
    const auto image = paint (100, 40);
    rendering::savePicture (image, "reaper_flat_100x40");

    EXPECT_TRUE (closeTo (image.getPixelAt (50, 5), Palette::background, 0));
    EXPECT_TRUE (closeTo (image.getPixelAt (50, 35), Palette::background, 0));

    // Zero line at row 20 (3 + 34 / 2) from x 2 to 98, the flat curve over it.
    EXPECT_GT (image.getPixelAt (50, 20).getBrightness(), 0.6f);
    EXPECT_NEAR (curveRowAt (image, 50), 20.0f, 0.3f);
    // Column 1 and column 98 stay background, so the line covers columns 2 to 97 only.
    EXPECT_TRUE (closeTo (image.getPixelAt (1, 20), Palette::background, 0));
    EXPECT_TRUE (closeTo (image.getPixelAt (98, 20), Palette::background, 0));
    EXPECT_TRUE (closeTo (image.getPixelAt (50, 17), Palette::background, 0)) << "the fill has no height";

    // The processor's starting mode shows no label.
    EXPECT_EQ (countLabelPixels (image, image.getBounds()), 0) << "no label in ZERO LATENCY";
}

TEST_F (EmbeddedViewTest, ZeroLineAndFillWhenTheCurveIsLifted)
{
    // A low shelf at 20 kHz lifts the whole audible range by 12 dB; at +-30 dB
    // the curve lies 12/30 of half the plot height (6.8 px) above the zero line.
    setBand (0, FilterType::lowShelf, 20000.0f, 12.0f, 0.7f);
    processor.apvts.state.setProperty ("graphRange", 30, nullptr);

    const auto image = paint (100, 40);
    rendering::savePicture (image, "reaper_lifted_range30");

    EXPECT_NEAR (curveRowAt (image, 20), 13.2f, 0.5f);
    // The zero line stays visible under a lifted curve, drawn in the outline colour.
    EXPECT_TRUE (closeTo (image.getPixelAt (20, 20), Palette::outline, 1));
    // Between the curve and the zero line, the fill is the curve colour at alpha 26 over the
    // background.
    EXPECT_TRUE (closeTo (image.getPixelAt (20, 17), Palette::background.overlaidWith (Palette::curve.withAlpha ((juce::uint8) 26)), 1));
    // Nothing is filled below the zero line when the curve lies above it.
    EXPECT_TRUE (closeTo (image.getPixelAt (20, 22), Palette::background, 0));
}

TEST_F (EmbeddedViewTest, GraphRangeOtherThanTheFourRangesCountsAsTwelve)
{
    setBand (0, FilterType::lowShelf, 20000.0f, 6.0f, 0.7f);
    // At ±12 dB, 6 dB is half of the 17 px half-height, which puts the curve at row 11.5.
    const float at12 = 20.0f - 6.0f / 12.0f * 17.0f;

    struct Case { juce::var range; float expectedRow; };
    // Only 3, 6, 12 and 30 are honoured. At 6 and 3 a 6 dB curve reaches or passes the top edge,
    // so it sits on row 3, whose centre is 3.5. Strings that read as one of these ranges are
    // accepted, and every other value falls back to 12.
    const Case cases[] = {
        { juce::var(), at12 }, { 12, at12 }, { 6, 3.0f + 0.5f }, { 3, 3.0f + 0.5f }, { 30, 20.0f - 6.0f / 30.0f * 17.0f },
        { "30", 20.0f - 6.0f / 30.0f * 17.0f },   // as a restored host state gives it
        { 7, at12 }, { 0, at12 }, { -12, at12 }, { "abc", at12 }, { 12.5, at12 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.range.toString());
        // A void case removes the property, covering a state tree that lacks graphRange.
        if (c.range.isVoid())
            processor.apvts.state.removeProperty ("graphRange", nullptr);
        else
            processor.apvts.state.setProperty ("graphRange", c.range, nullptr);

        EXPECT_NEAR (curveRowAt (paint (100, 40), 20), c.expectedRow, 0.5f);
    }
}

TEST_F (EmbeddedViewTest, BandDotSitsOnTheSummedCurveAtItsFrequency)
{
    // At 1 kHz, log(1000/20) / log(1000) = log 50 / log 1000, about 0.566 of the 96 px axis, plus
    // the 2 px margin.
    const float dotX = 2.0f + 96.0f * (float) (std::log (50.0) / std::log (1000.0));   // about 56.37
    ASSERT_NEAR (dotX, 56.37f, 0.01f);

    struct Case { const char* what; float scalePercent; int channel; float dotDb; bool curveFlat; };
    // Scale multiplies the band gain: 100 % gives 6 dB, -50 % gives -3 dB. Stereo, mid and left
    // bands add to the main curve; side and right bands do not, so their dot lies on the flat 0 dB
    // line.
    const Case cases[] = {
        { "scale 100 %", 100.0f, ChannelMode::stereo, 6.0f, false },
        { "scale -50 %", -50.0f, ChannelMode::stereo, -3.0f, false },
        { "scale 0 %", 0.0f, ChannelMode::stereo, 0.0f, true },
        { "mid band", 100.0f, ChannelMode::mid, 6.0f, false },
        { "left band", 100.0f, ChannelMode::left, 6.0f, false },
        { "side band", 100.0f, ChannelMode::side, 0.0f, true },
        { "right band", 100.0f, ChannelMode::right, 0.0f, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Band 9 is overwritten on every pass, so the cases do not pile up.
        setBand (9, FilterType::bell, 1000.0f, 6.0f, 1.0f, c.channel);
        setParam ("scale", c.scalePercent);

        const auto image = paint (100, 40);
        const float dotY = 20.0f - c.dotDb / 12.0f * 17.0f;

        // Band 10 has colour entry 9 & 7 = 1.
        EXPECT_TRUE (closeTo (image.getPixelAt ((int) dotX, (int) dotY), bandColours[1], 2));
        // Every pixel near the band colour in the whole image lies in the 7 x 7 square around the
        // dot.
        EXPECT_EQ (countNear (image, image.getBounds(), bandColours[1], 40),
                   countNear (image, { (int) dotX - 3, (int) dotY - 3, 7, 7 }, bandColours[1], 40)) << "one dot only";

        if (c.curveFlat)
        {
            // Column 30 is checked for flatness in the flat cases; the others must move column 50
            // more than 1 px off the zero line.
            EXPECT_NEAR (curveRowAt (image, 30), 20.0f, 0.3f);
        }
        else
            EXPECT_GT (std::abs (curveRowAt (image, 50) - 20.0f), 1.0f);
    }

    rendering::savePicture (paint (100, 40), "reaper_right_band_dot");
}

TEST_F (EmbeddedViewTest, CurveFollowsTheSummedMagnitudeOfTheMainBands)
{
    setBand (0, FilterType::bell, 200.0f, 9.0f, 2.0f);
    setBand (1, FilterType::highShelf, 5000.0f, -6.0f, 0.7f);
    setBand (2, FilterType::lowCut, 40.0f, 0.0f, 0.7f);
    setParam (bandParamID (2, "slope"), 1.0f);                         // 12 dB/oct
    // The side band and left band 12 check which channels the main curve sums.
    setBand (3, FilterType::bell, 3000.0f, 12.0f, 1.0f, ChannelMode::side);   // not on the main curve
    setBand (12, FilterType::bell, 12000.0f, 4.0f, 3.0f, ChannelMode::left);
    setParam ("scale", 75.0f);

    const int w = 300, h = 100;
    const auto image = paint (w, h);
    rendering::savePicture (image, "reaper_curve_300x100");

    const auto snap = processor.getBandSnapshot();
    // For 300 x 100 this gives W 296, H 94 and the zero line at row 50.
    const double W = w - 4, H = h - 6, mid = 3 + H / 2;

    // Rebuilds the curve from the snapshot as the view should: the gain of band types up to tilt
    // is scaled by 75 %, and later types keep their gain.
    const auto sumAt = [&] (double f)
    {
        double sum = 0.0;
        for (int k : { 0, 1, 2, 12 })
        {
            auto b = snap.bands[k];
            if (b.type <= FilterType::tilt)
                b.gainDb *= 0.75;
            sum += b.getMagnitudeDb (f);
        }
        return sum;
    };

    const double dotXs[] = { 200.0, 5000.0, 40.0, 3000.0, 12000.0 };

    // Samples every seventh column, skipping columns within 5 px of a dot, because a dot covers
    // the stroke there.
    for (int x = 6; x < w - 4; x += 7)
    {
        bool nearDot = false;
        for (double f : dotXs)
            nearDot |= std::abs (2.0 + std::log (f / 20.0) / std::log (1000.0) * W - x) < 5.0;
        if (nearDot)
            continue;

        // Inverts the axis at the pixel centre x + 0.5: x 150 gives 20 * 1000^(148.5 / 296), about
        // 637 Hz.
        const double f = 20.0 * std::pow (1000.0, (x + 0.5 - 2.0) / W);
        // The view clamps the curve to the range, so the expectation is clamped to ±12 dB too; +6
        // dB gives row 50 - 0.5 * 47 = 26.5.
        const double d = juce::jlimit (-12.0, 12.0, sumAt (f));
        const double expected = mid - d / 12.0 * H * 0.5;

        // A steep stretch spreads the stroke over several rows of one column.
        const double slope = std::abs (sumAt (f * 1.01) - sumAt (f / 1.01)) / 12.0 * H * 0.5;
        EXPECT_NEAR (curveRowAt (image, x), expected, 0.6 + slope) << "x " << x << ", " << f << " Hz";
    }
}

TEST_F (EmbeddedViewTest, BypassDimsCurveFillAndDotsButNotLabelOrZeroLine)
{
    setBand (0, FilterType::lowShelf, 20000.0f, 12.0f, 0.7f);
    setBand (5, FilterType::bell, 1000.0f, 6.0f);
    processor.apvts.state.setProperty ("graphRange", 30, nullptr);
    // A linear mode is set so the label is drawn and can be compared.
    processor.setMode (EqMode::linear);

    const auto on = paint (100, 40);
    setParam ("bypass", 1.0f);
    const auto off = paint (100, 40);
    rendering::savePicture (off, "reaper_bypassed_linear");

    // Dot of the bell at 1 kHz: 18 dB in all, at +-30 dB, centred at y 9.8.
    // Below the curve's stroke, the dimmed dot lies over the dimmed fill.
    const int dotX = 56, dotY = 11;
    // When bypassed, the fill alpha drops from 26 to 9.
    const auto dimFill = Palette::background.overlaidWith (Palette::curve.withAlpha ((juce::uint8) 9));
    EXPECT_TRUE (closeTo (on.getPixelAt (dotX, dotY), bandColours[5], 2));
    // The dimmed dot is the band colour at alpha 89 over the dimmed fill.
    EXPECT_TRUE (closeTo (off.getPixelAt (dotX, dotY), dimFill.overlaidWith (bandColours[5].withAlpha ((juce::uint8) 89)), 2));

    EXPECT_TRUE (closeTo (on.getPixelAt (20, 17), Palette::background.overlaidWith (Palette::curve.withAlpha ((juce::uint8) 26)), 1));
    EXPECT_TRUE (closeTo (off.getPixelAt (20, 17), Palette::background.overlaidWith (Palette::curve.withAlpha ((juce::uint8) 9)), 1));

    // Row 13 holds the lifted curve's stroke (13.2 above), which must lose at least 40 % of its
    // brightness.
    EXPECT_LT (off.getPixelAt (20, 13).getBrightness(), on.getPixelAt (20, 13).getBrightness() * 0.6f);

    EXPECT_EQ (on.getPixelAt (20, 20), off.getPixelAt (20, 20)) << "zero line";

    const juce::Rectangle<int> labelArea { 60, 0, 40, 14 };
    EXPECT_GT (countLabelPixels (on, labelArea), 3);
    for (int y = labelArea.getY(); y < labelArea.getBottom(); ++y)
        for (int x = labelArea.getX(); x < labelArea.getRight(); ++x)
        {
            // Each pixel that is label-coloured in the normal picture must be unchanged when
            // bypassed.
            if (countLabelPixels (on, { x, y, 1, 1 }) == 1)
            {
                EXPECT_EQ (on.getPixelAt (x, y), off.getPixelAt (x, y)) << x << ", " << y;
            }
        }
}

TEST_F (EmbeddedViewTest, ModeLabelNeedsALinearModeAndRoom)
{
    struct Case { int mode, w, h; bool label; };
    // The label needs a width of at least 50 and a height of at least 16; 49 or 15 hide it.
    const Case cases[] = {
        { EqMode::zeroLatency, 100, 40, false },
        { EqMode::linear, 100, 40, true },
        { EqMode::linearHQ, 100, 40, true },
        { EqMode::linear, 50, 40, true },
        { EqMode::linear, 49, 40, false },
        { EqMode::linearHQ, 100, 16, true },
        { EqMode::linearHQ, 100, 15, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.mode) + " " + juce::String (c.w) + "x" + juce::String (c.h));
        processor.setMode (c.mode);
        const auto image = paint (c.w, c.h);

        // At the top right, inside a 4 px and 2 px margin.
        const int count = countLabelPixels (image, image.getBounds());
        EXPECT_EQ (count > 3, c.label) << count;
        // Every label pixel lies in the right half, above row 13 and at least 4 px from the right
        // edge.
        EXPECT_EQ (countLabelPixels (image, { c.w / 2, 0, c.w - c.w / 2 - 4, 13 }), count);
        // No label pixel falls in the top two rows.
        EXPECT_EQ (countLabelPixels (image, { 0, 0, c.w, 2 }), 0);
    }

    processor.setMode (EqMode::linear);
    const auto lin = paint (100, 40);
    processor.setMode (EqMode::linearHQ);
    const auto hq = paint (100, 40);
    rendering::savePicture (lin, "reaper_label_lin");
    rendering::savePicture (hq, "reaper_label_hq");

    // "LIN" and "HQ" are different texts.
    int differing = 0;
    // Compares the top-right area where the label is drawn.
    for (int y = 0; y < 14; ++y)
        for (int x = 60; x < 100; ++x)
            differing += lin.getPixelAt (x, y) != hq.getPixelAt (x, y) ? 1 : 0;
    EXPECT_GT (differing, 5);
}

TEST_F (EmbeddedViewTest, DotsNeedAPlotAtLeastEighteenPixelsHigh)
{
    setBand (0, FilterType::bell, 1000.0f, 6.0f);

    // Heights 24 and 30 leave plots of 18 and 24 rows, and the dot near column 56 is drawn.
    for (int h : { 24, 30 })
        EXPECT_GT (countNear (paint (100, h), { 50, 0, 14, h }, bandColours[0], 20), 4) << h;

    // Heights 23 and 16 leave plots under 18 rows, so no pixel near the band colour appears
    // anywhere.
    for (int h : { 23, 16 })
        EXPECT_EQ (countNear (paint (100, h), { 0, 0, 100, h }, bandColours[0], 40), 0) << h;

    rendering::savePicture (paint (100, 23), "reaper_no_dots_23px");
}

TEST_F (EmbeddedViewTest, AdvisoryScalingDrawsTheLogicalLayoutLarger)
{
    setBand (0, FilterType::bell, 1000.0f, 6.0f);
    processor.setMode (EqMode::linearHQ);

    // At 200 %, a 200 x 60 bitmap holds a 100 x 30 view: plot height 24, zero
    // line at 15, the +6 dB dot 6 px above it, all doubled.
    const auto doubled = paint (200, 60, 512);
    rendering::savePicture (doubled, "reaper_scaled_200pc_200x60");

    // The logical dot column, about 56.37, doubled to about 112.7.
    const float dotX = 2.0f * (2.0f + 96.0f * (float) (std::log (50.0) / std::log (1000.0)));
    // The dot's logical row is 15 - 6 = 9, so the bitmap row is 18.
    EXPECT_TRUE (closeTo (doubled.getPixelAt ((int) dotX, 18), bandColours[0], 2));
    EXPECT_TRUE (closeTo (doubled.getPixelAt ((int) dotX - 2, 16), bandColours[0], 2)) << "a dot of 10 px";
    // Column 10 is far below 1 kHz, so the curve sits on the doubled zero line, 2 x 15 = 30.
    EXPECT_NEAR (curveRowAt (doubled, 10), 30.0f, 0.5f);
    EXPECT_TRUE (closeTo (doubled.getPixelAt (2, 30), Palette::background, 0)) << "the line starts at logical x 2";
    EXPECT_FALSE (closeTo (doubled.getPixelAt (5, 30), Palette::background, 10));
    // The label area is doubled along with the rest.
    EXPECT_GT (countLabelPixels (doubled, { 140, 0, 56, 26 }), 10);

    // A scaling of 0 (or less) means 100 %.
    for (std::intptr_t scaling : { (std::intptr_t) 0, (std::intptr_t) -256 })
    {
        const auto plain = paint (100, 40, scaling);
        // In a 100 x 40 view the +6 dB dot lies at row 20 - 8.5 = 11.5, near column 56.
        EXPECT_TRUE (closeTo (plain.getPixelAt (56, 11), bandColours[0], 2)) << scaling;
    }
}

TEST_F (EmbeddedViewTest, RowsLandAtTheirSpanAndUpsideDownWhenFlipped)
{
    setBand (0, FilterType::highShelf, 2000.0f, 9.0f, 0.7f);
    processor.setMode (EqMode::linear);

    // Calls paintEmbedded directly, so the bitmap's row span and flip are used without the paint
    // message.
    const auto send = [this] (FakeBitmap& b)
    {
        int drawInfo = 0;
        return embed().paintEmbedded (&b, &drawInfo);
    };

    FakeBitmap plain (60, 30);
    // Rows are 67 pixels apart, which leaves 7 padding pixels after each 60-pixel row.
    FakeBitmap flipped (60, 30, 67, true);
    ASSERT_EQ (send (plain), 1);
    ASSERT_EQ (send (flipped), 1);

    // The picture's first row is the flipped bitmap's last row in memory.
    for (int x = 0; x < 60; ++x)
    {
        // Row 29 of the flipped memory matches row 0 of the plain memory, and row 0 matches row
        // 29.
        EXPECT_EQ (flipped.pixels[(size_t) (29 * 67 + x)], plain.pixels[(size_t) x]);
        EXPECT_EQ (flipped.pixels[(size_t) x], plain.pixels[(size_t) (29 * 60 + x)]);
    }

    for (int y = 0; y < 30; ++y)
    {
        for (int x = 0; x < 60; ++x)
        {
            ASSERT_EQ (flipped.at (x, y), plain.at (x, y)) << x << ", " << y;
            // The alpha byte of every pixel written must be 0xff.
            ASSERT_EQ (plain.at (x, y) >> 24, 0xffu) << "opaque";
        }

        for (int x = 60; x < 67; ++x)
            ASSERT_EQ (flipped.pixels[(size_t) (y * 67 + x)], FakeBitmap::marker) << "padding stays untouched";
    }
}

TEST_F (EmbeddedViewTest, BitmapWithoutPixelsIsNotDrawn)
{
    int drawInfo = 0;
    FakeBitmap noWidth (0, 10), noHeight (10, 0), negative (-5, 10);

    // Zero or negative sizes and a null bitmap all return 0.
    EXPECT_EQ (embed().paintEmbedded (&noWidth, &drawInfo), 0);
    EXPECT_EQ (embed().paintEmbedded (&noHeight, &drawInfo), 0);
    EXPECT_EQ (embed().paintEmbedded (&negative, &drawInfo), 0);
    EXPECT_EQ (embed().paintEmbedded (nullptr, &drawInfo), 0);

    FakeBitmap fine (10, 10);
    // A null drawInfo also returns 0, and no pixel of the bitmap is touched.
    EXPECT_EQ (embed().paintEmbedded (&fine, nullptr), 0);
    EXPECT_EQ (fine.pixels, std::vector<std::uint32_t> (100, FakeBitmap::marker));
}
