/*
 * Paints REAPER's small FX-panel picture from a fresh band snapshot. The summed response is
 * sampled once per pixel on a log frequency axis from 20 Hz to 20 kHz and drawn as a line over a
 * faint fill down to the zero line. One dot per enabled band and a mode label follow. yFor maps dB
 * to height so that range dB reaches the top or bottom edge.
 */
#include "EmbeddedView.h"

#include "editor/EditorFonts.h"
#include "editor/Palette.h"
#include "engine/ZovezAudioProcessor.h"

#include <cmath>

namespace
{
    /** The main curve in dB at f Hz: enabled Stereo, Mid and Left bands, with the
        global scale applied to the gain of bell, shelves and tilt. */
    double summedResponseDb (const BandSnapshot& snap, double f) noexcept
    {
        double sum = 0.0;

        for (const auto& band : snap.bands)
        {
            if (! band.enabled
                || ! (band.channel == ChannelMode::stereo || band.channel == ChannelMode::mid || band.channel == ChannelMode::left))
                continue;

            auto scaled = band;
            // Only the types from bell to tilt, in enum order, have their gain scaled; the other
            // types keep their response unchanged.
            if (scaled.type >= FilterType::bell && scaled.type <= FilterType::tilt)
                scaled.gainDb *= snap.scale;

            sum += scaled.getMagnitudeDb (f);
        }

        return sum;
    }
}

void paintEmbeddedView (juce::Graphics& g, juce::Rectangle<int> area, const ZovezAudioProcessor& processor)
{
    g.setColour (Palette::background);
    g.fillRect (area);

    const auto snap = processor.getBandSnapshot();
    const double range = processor.getGraphRangeProperty();   // the graph's range, +-12 dB unless valid

    const auto* bypassValue = processor.apvts.getRawParameterValue ("bypass");
    const bool bypassed = bypassValue != nullptr && bypassValue->load() > 0.5f;

    const float left = (float) area.getX() + 2.0f;
    const float W = (float) juce::jmax (0, area.getWidth() - 4);
    const float top = (float) area.getY() + 3.0f;
    const float H = (float) juce::jmax (0, area.getHeight() - 6);
    const float mid = top + H / 2.0f;

    g.setColour (Palette::outline);
    if (W > 0.0f)
        g.drawHorizontalLine (juce::roundToInt (mid), left, left + W);

    const auto yFor = [&] (double db)
    {
        // Values beyond the range stick to the edge; with range 12 and H 100, +6 dB lands 25 px
        // above mid.
        const double c = juce::jlimit (-range, range, db);
        return mid - (float) (c / range * (double) H * 0.5);
    };

    // One sample per pixel, and at least two so the n - 1 divisor never reaches zero.
    const int n = juce::jmax (2, juce::roundToInt (W));
    juce::Path curve, fill;

    for (int j = 0; j < n; ++j)
    {
        const double t = (double) j / (double) (n - 1);
        const float x = left + (float) j * W / (float) (n - 1);
        // t runs 0..1, so the frequency 20 * 1000^t runs from 20 Hz to 20 kHz; t = 0.5 gives about
        // 632 Hz.
        const float y = yFor (summedResponseDb (snap, 20.0 * std::pow (1000.0, t)));

        if (j == 0)
        {
            curve.startNewSubPath (x, y);
            fill.startNewSubPath (x, mid);
        }

        curve.lineTo (x, y);
        fill.lineTo (x, y);
    }

    // Dropping back to the zero line at the right edge and closing makes the fill the area between
    // the curve and the zero line.
    fill.lineTo (left + W, mid);
    fill.closeSubPath();

    const float alpha = bypassed ? 0.35f : 1.0f;

    g.setColour (Palette::curve.withAlpha (0.1f * alpha));
    g.fillPath (fill);

    g.setColour (Palette::curve.withAlpha (alpha));
    g.strokePath (curve, juce::PathStrokeType (1.3f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    // Dots need room: below 24 px of height they would cover the whole curve.
    if (H >= 18.0f)
    {
        const double decades = std::log (1000.0);

        for (int k = 0; k < BandSnapshot::numBands; ++k)
        {
            const auto& band = snap.bands[k];
            if (! band.enabled)
                continue;

            // The inverse of the sampling map: 2000 Hz gives log(100)/log(1000), two thirds of W.
            const float x = left + (float) (std::log (band.frequency / 20.0) / decades) * W;
            const float y = yFor (summedResponseDb (snap, band.frequency));

            // The colour table is indexed with k & 7, so bands past the eighth repeat colours.
            g.setColour (bandColours[k & 7].withAlpha (alpha));
            g.fillEllipse (x - 2.5f, y - 2.5f, 5.0f, 5.0f);
        }
    }

    const int mode = processor.mode.load();
    if (mode > 0 && area.getWidth() >= 50 && area.getHeight() >= 16)
    {
        g.setColour (Palette::altCurve);
        g.setFont (boldFont (9.0f));
        g.drawText (mode == EqMode::linearHQ ? "HQ" : "LIN",
                    juce::Rectangle<int> (area.getX() + 4, area.getY() + 2,
                                          juce::jmax (0, area.getWidth() - 8), juce::jmax (0, area.getHeight() - 4)),
                    juce::Justification::topRight, true);
    }
}
