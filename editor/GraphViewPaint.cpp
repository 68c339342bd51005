// GraphView's painting. Everything here draws `painted` and `paintedTraces`,
// the state repaintWhatChanged() last invalidated the view for, and reads
// nothing else that can change: not the processor, not the view's own
// editing state.

#include "GraphView.h"

#include "AnalyserSettings.h"
#include "EditorFonts.h"
#include "FrameCache.h"
#include "LanguageText.h"
#include "Palette.h"
#include "ValueText.h"
#include "engine/ZovezAudioProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
    // The level grid's label: "+" above 0, whole numbers without decimals.
    juce::String levelLabel (double v)
    {
        // Whole numbers print without decimals and anything else with one, so a ±3 dB range labels
        // its lines "-3", "-1.5", "0", "+1.5" and "+3"; the 0.01 tolerance absorbs the rounding
        // error left by the grid's repeated additions.
        const double nearest = std::round (v);
        const auto number = std::abs (v - nearest) <= 0.01 ? juce::String ((int) nearest)
                                                           : juce::String (v, 1);
        return v > 0.0 ? "+" + number : number;
    }

    juce::String frequencyLabel (double hz)
    {
        // At or above 1 kHz the value is divided and truncated to whole kilohertz, so 2000 gives
        // "2k" and 500 gives "500"; every grid frequency above 1 kHz is a whole thousand, so
        // nothing is lost.
        return hz >= 1000.0 ? juce::String ((int) (hz / 1000.0)) + "k" : juce::String ((int) hz);
    }

    bool sameBand (const BandParams& a, const BandParams& b) noexcept
    {
        // Decides whether a band's cached response still matches the band, so every field compared
        // here must be one that changes the curve; a field left out would leave a stale curve on
        // screen.
        return a.enabled == b.enabled && a.type == b.type && a.frequency == b.frequency && a.gainDb == b.gainDb
            && a.q == b.q && a.slopeDbPerOct == b.slopeDbPerOct && a.channel == b.channel;
    }

    bool isListed (const std::vector<int>& bands, int band)
    {
        // A linear search; the selection holds at most one entry per band.
        return std::find (bands.begin(), bands.end(), band) != bands.end();
    }

    /** Fills a path with the clip first narrowed to the path's own bounds.
        JUCE's software renderer sizes a filled shape's edge table by the whole
        clip, not by the shape, so a small shape inside a large clip pays for
        every row of it; the pixels are the same either way. */
    void fillWithinBounds (juce::Graphics& g, const juce::Path& path)
    {
        // The state restores the caller's clip on return, so the narrowing never leaks into later
        // drawing.
        juce::Graphics::ScopedSaveState state (g);

        // The extra pixel keeps antialiased edge pixels that fall just outside the integer bounds;
        // when the narrowed clip is empty the fill is skipped entirely.
        if (g.reduceClipRegion (path.getBounds().getSmallestIntegerContainer().expanded (1)))
            g.fillPath (path);
    }
}

//==============================================================================
void GraphView::paint (juce::Graphics& g)
{
    // Drawn back to front: the grid, the analyser traces, the band layer, then the overlays on top
    // of everything.
    drawBackground (g);

    {
        juce::Graphics::ScopedSaveState clipped (g);
        // The traces are clipped to the plot so their fill and quads never spill over the axis
        // labels.
        g.reduceClipRegion (getPlotArea().toNearestInt());
        drawAnalyserTraces (g);
    }

    drawBandPicture (g);
    drawOverlays (g);
}

void GraphView::drawBackground (juce::Graphics& g)
{
    const auto plot = getPlotArea();
    const float px = plot.getX(), py = plot.getY(), pw = plot.getWidth(), ph = plot.getHeight();
    // The range comes from `painted`, not from graphRange, so the grid always matches the band
    // picture drawn over it.
    const double range = painted.bandPicture.graphRange;

    g.setColour (Palette::panel);
    g.fillRect (plot);
    g.setFont (regularFont (9.5f));

    for (double f : frequencyLabels)
    {
        const float x = frequencyToX (f);
        g.setColour (Palette::outline);
        g.drawVerticalLine ((int) x, py, py + ph);
        const juce::Rectangle<float> label (x - 20.0f, py + ph + 2.0f, 40.0f, 12.0f);

        // Text is only laid out when its label box reaches the area being repainted; the lines
        // themselves are cheap enough to draw unconditionally.
        if (g.clipRegionIntersects (label.getSmallestIntegerContainer().expanded (1)))
        {
            g.setColour (Palette::textDim);
            g.drawText (frequencyLabel (f), label, juce::Justification::centred, true);
        }
    }

    // Steps of half the range give five lines, so range 12 draws -12, -6, 0, +6 and +12; the 0.01
    // slack keeps the top line when accumulated additions land a hair above the range.
    for (double v = -range; v <= range + 0.01; v += range / 2.0)
    {
        const float y = gainToY (v, range);
        // A tolerance rather than an exact test, because the zero line is reached by repeated
        // floating-point addition.
        const bool zero = std::abs (v) < 1.0e-9;
        g.setColour (zero ? Palette::outline.brighter (0.25f) : Palette::outline);
        g.drawHorizontalLine ((int) y, px, px + pw);
        const juce::Rectangle<float> label (0.0f, y - 6.0f, 26.0f, 12.0f);

        if (g.clipRegionIntersects (label.getSmallestIntegerContainer().expanded (1)))
        {
            g.setColour (Palette::textDim);
            // Exactly 0 is passed for the zero line, because a tiny positive remainder would
            // otherwise print as "+0".
            g.drawText (levelLabel (zero ? 0.0 : v), label, juce::Justification::centredRight, true);
        }
    }
}

//==============================================================================
void GraphView::buildTracePaths (float scale)
{
    // Only called after drawAnalyserTraces has checked that xs is not empty, which front() and
    // back() below rely on.
    const auto& f = paintedTraces;
    const float bottom = getPlotArea().getBottom();
    const int count = (int) f.xs.size();

    traceFill.clear();
    // Room is reserved up front so that rebuilding the path on later paints does not allocate
    // again.
    traceFill.preallocateSpace (3 * count + 8);
    // The output fill is a closed shape: up from the bottom-left corner, along the output trace,
    // then back down to the bottom.
    traceFill.startNewSubPath (f.xs.front(), bottom);
    for (size_t j = 0; j < f.xs.size(); ++j)
        traceFill.lineTo (f.xs[j], f.outY[j]);
    traceFill.lineTo (f.xs.back(), bottom);
    traceFill.closeSubPath();

    // Stroked as Graphics::strokePath strokes it on a context of this scale.
    tracePath.clear();
    tracePath.preallocateSpace (3 * count + 8);
    tracePath.startNewSubPath (f.xs.front(), f.inY.front());
    for (size_t j = 1; j < f.xs.size(); ++j)
        tracePath.lineTo (f.xs[j], f.inY[j]);
    // The input trace is stroked once into traceLine at the device scale, so filling traceLine
    // later gives the same pixels strokePath would, without re-stroking on every repaint.
    juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
        .createStrokedPath (traceLine, tracePath, {}, scale);
}

void GraphView::drawAnalyserTraces (juce::Graphics& g)
{
    const auto& f = paintedTraces;

    if (f.xs.empty())
        return;

    // The device pixel scale decides both the stroke of the input line and whether the cached
    // paths are still valid.
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const size_t count = f.xs.size();
    const auto clip = g.getClipBounds().toFloat();

    // The paths are rebuilt only when the scale differs from the one they were built for; a scale
    // of 0 means none are built.
    if (tracePathsScale != scale)
    {
        buildTracePaths (scale);
        tracePathsScale = scale;
    }

    // The faint output fill goes down first, so the quads and the input line are drawn over it.
    g.setColour (Palette::curve.withAlpha (0.07f));
    g.fillPath (traceFill);

    // A quad per raised or lowered pair of bins, where the clip reaches it.
    for (size_t j = 0; j + 1 < count; ++j)
    {
        // A quad is skipped when its sign is 0 or when its x span or the y span of its four
        // corners lies wholly outside the clip, with 1 px slack for antialiased edges.
        if (f.quadSign[j] == 0 || f.xs[j + 1] < clip.getX() - 1.0f || f.xs[j] > clip.getRight() + 1.0f
            || std::max ({ f.inY[j], f.inY[j + 1], f.outY[j], f.outY[j + 1] }) < clip.getY() - 1.0f
            || std::min ({ f.inY[j], f.inY[j + 1], f.outY[j], f.outY[j + 1] }) > clip.getBottom() + 1.0f)
            continue;

        // tracePath is reused here as a scratch path; traceLine was already stroked from it, so
        // overwriting it leaves the stored input line intact.
        tracePath.clear();
        tracePath.startNewSubPath (f.xs[j], f.inY[j]);
        tracePath.lineTo (f.xs[j + 1], f.inY[j + 1]);
        tracePath.lineTo (f.xs[j + 1], f.outY[j + 1]);
        tracePath.lineTo (f.xs[j], f.outY[j]);
        tracePath.closeSubPath();
        // Raised pairs (+1) take the accent colour and lowered pairs (-1) the cut colour.
        g.setColour ((f.quadSign[j] > 0 ? Palette::accent : Palette::cut).withAlpha (0.38f));
        fillWithinBounds (g, tracePath);
    }

    // The input line is drawn last so that it stays visible over both the fill and the quads.
    g.setColour (Palette::textDim.withAlpha (0.55f));
    g.fillPath (traceLine);
}

//==============================================================================
bool GraphView::BandPicture::operator== (const BandPicture& o) const
{
    // Width and height are compared as well, so a resize invalidates the cached band layer even
    // when no band has changed.
    return width == o.width && height == o.height && graphRange == o.graphRange && bands == o.bands
        && selection == o.selection && primaryBand == o.primaryBand && hoveredBand == o.hoveredBand;
}

void GraphView::drawBandPicture (juce::Graphics& g)
{
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto& picture = painted.bandPicture;

    // With no band in use there is one flat curve: cheaper drawn than copied.
    // Kept only where it is copied onto whole device pixels.
    bool anyBand = false;
    // The scan stops at the first band that is not in its default state.
    for (int i = 0; i < BandSnapshot::numBands && ! anyBand; ++i)
        anyBand = ! isDefaultBand (picture.bands.bands[i]);

    // Falls back to drawing directly when no band is in use, the scale lies outside (0, 8] (the
    // negated test also rejects NaN), the view has no size, or the copy would not land on whole
    // device pixels.
    if (! anyBand || ! (scale > 0.0f && scale <= 8.0f) || getWidth() <= 0 || getHeight() <= 0
        || ! FrameCache::isOnWholeDevicePixels (*this, scale))
    {
        // The image is released so that the next cached paint finds it null and redraws instead of
        // reusing a picture that is now out of date.
        bandLayer = {};
        paintBands (g);
        return;
    }

    // The layer is redrawn when it is missing, when the scale has changed, or when the picture it
    // holds differs from the one to be painted.
    if (bandLayer.isNull() || scale != bandLayerScale || ! (picture == bandLayerPicture))
    {
        // The layer is sized in device pixels: a 600 × 300 view at scale 1.5 gives a 900 × 450
        // image.
        const int w = juce::roundToInt ((float) getWidth() * scale);
        const int h = juce::roundToInt ((float) getHeight() * scale);

        // A new image is allocated only when its size changes; otherwise the old one is cleared to
        // transparent so the previous picture cannot show through.
        if (bandLayer.getWidth() != w || bandLayer.getHeight() != h)
            bandLayer = juce::Image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
        else
            bandLayer.clear (bandLayer.getBounds());

        juce::Graphics layer (bandLayer);
        // Thanks to the scale transform, paintBands draws in the same logical coordinates as it
        // does directly on the window.
        layer.addTransform (juce::AffineTransform::scale (scale));
        paintBands (layer);
        // The layer's picture and scale are recorded so the test above can reuse the layer while
        // they match.
        bandLayerPicture = picture;
        bandLayerScale = scale;
    }

    FrameCache::drawWithinClip (g, bandLayer, scale);
}

void GraphView::updateBandResponses (int n)
{
    const auto plot = getPlotArea();
    const auto& bandsShown = painted.bandPicture.bands;

    // The frequency table is rebuilt when the point count changes or the plot's ends have moved;
    // every cached response is then cleared, because its levels belong to the old frequencies.
    if ((int) curveFrequencies.size() != n || curveXs.empty() || curveXs.front() != plot.getX()
        || curveXs.back() != plot.getX() + plot.getWidth())
    {
        curveFrequencies.resize ((size_t) n);
        curveXs.resize ((size_t) n);

        for (int k = 0; k < n; ++k)
        {
            // n is at least 2 (see paintBands), so n - 1 is never zero.
            const double t = (double) k / (double) (n - 1);
            // The frequencies are spaced logarithmically from 20 Hz to 20 kHz: k = 0 gives 20 Hz,
            // the last point 20 kHz, and t = 0.5 about 632 Hz.
            curveFrequencies[(size_t) k] = 20.0 * std::pow (1000.0, t);
            curveXs[(size_t) k] = plot.getX() + (float) k * plot.getWidth() / (float) (n - 1);
        }

        for (auto& r : responses)
            r.levels.clear();
    }

    for (int i = 0; i < BandSnapshot::numBands; ++i)
    {
        // Disabled bands keep their old levels; both the area loop and drawSummedCurve skip them,
        // so those levels are never drawn.
        if (! bandsShown.bands[i].enabled)
            continue;

        auto& r = responses[(size_t) i];
        // The band as scaledBand gives it for the painted snapshot; it doubles as the cache key
        // for its levels.
        const auto scaled = scaledBand (bandsShown, i);

        // A response is recomputed only when its size or its scaled band has changed, so an idle
        // repaint evaluates no filter.
        if (r.levels.size() == (size_t) n && sameBand (r.band, scaled))
            continue;

        r.band = scaled;
        r.levels.resize ((size_t) n);

        for (int k = 0; k < n; ++k)
            r.levels[(size_t) k] = scaled.getMagnitudeDb (curveFrequencies[(size_t) k]);
    }
}

void GraphView::paintBands (juce::Graphics& g)
{
    const auto& picture = painted.bandPicture;
    const double range = picture.graphRange;
    const auto plot = getPlotArea();
    const float px = plot.getX(), pw = plot.getWidth();

    // One frequency per 2 px of plot width, shared by every area and curve.
    const int n = std::max (2, (int) pw / 2);
    updateBandResponses (n);

    {
        juce::Graphics::ScopedSaveState clipped (g);
        g.reduceClipRegion (plot.toNearestInt());

        // Levels are clamped to 1.2 times the range (±14.4 dB at range 12), so a deep cut yields
        // coordinates just beyond the plot, where the clip hides them.
        const double limit = 1.2 * range;
        const float zeroY = gainToY (0.0, range);
        bool anyMidSide = false, anyLeftRight = false;

        for (int i = 0; i < BandSnapshot::numBands; ++i)
        {
            const auto& b = picture.bands.bands[i];
            if (! b.enabled)
                continue;

            const auto& levels = responses[(size_t) i].levels;
            areaPath.clear();
            areaPath.preallocateSpace (3 * n + 8);
            // Each area runs from the 0 dB line along the band's response and back to 0 dB, so
            // cuts fill below that line and boosts above it.
            areaPath.startNewSubPath (px, zeroY);

            for (int k = 0; k < n; ++k)
                areaPath.lineTo (curveXs[(size_t) k], gainToY (juce::jlimit (-limit, limit, levels[(size_t) k]), range));

            areaPath.lineTo (px + pw, zeroY);
            areaPath.closeSubPath();
            // Selected bands get a stronger tint than the others.
            g.setColour (getBandColour (i).withAlpha (isListed (picture.selection, i) ? 0.22f : 0.1f));
            fillWithinBounds (g, areaPath);

            // The channel modes in use decide which summed curves are drawn below.
            anyMidSide = anyMidSide || b.channel == ChannelMode::mid || b.channel == ChannelMode::side;
            anyLeftRight = anyLeftRight || b.channel == ChannelMode::left || b.channel == ChannelMode::right;
        }

        // Each split draws two sums that both include the stereo bands; the thinner alternate
        // curve goes first, so the main one lies on top where they coincide.
        if (anyMidSide)
        {
            drawSummedCurve (g, { ChannelMode::stereo, ChannelMode::side }, Palette::altCurve, 1.6f);
            drawSummedCurve (g, { ChannelMode::stereo, ChannelMode::mid }, Palette::curve, 2.0f);
        }

        if (anyLeftRight)
        {
            drawSummedCurve (g, { ChannelMode::stereo, ChannelMode::right }, Palette::altCurve, 1.6f);
            drawSummedCurve (g, { ChannelMode::stereo, ChannelMode::left }, Palette::curve, 2.0f);
        }

        // With no split in use, a single curve sums the stereo bands; with both kinds of split
        // present, four curves are drawn.
        if (! anyMidSide && ! anyLeftRight)
            drawSummedCurve (g, { ChannelMode::stereo }, Palette::curve, 2.0f);
    }

    // Points are drawn after the plot clip has been restored, so a point at the plot's edge is not
    // cut off; bands in their default state get no point.
    for (int i = 0; i < BandSnapshot::numBands; ++i)
    {
        const auto& b = picture.bands.bands[i];

        if (isDefaultBand (b))
            continue;

        const auto p = bandPosition (picture.bands, i, range);
        const auto colour = getBandColour (i);
        const bool selected = isListed (picture.selection, i);

        // Everything a point draws lies within 20 px of it.
        juce::Graphics::ScopedSaveState near (g);
        // A point is skipped when its 48 px square lies outside the area being repainted.
        if (! g.reduceClipRegion (juce::Rectangle<float> (p.x - 24.0f, p.y - 24.0f, 48.0f, 48.0f).getSmallestIntegerContainer()))
            continue;

        // Enabled bands get a halo and a solid dot; disabled ones only a hollow ring.
        if (b.enabled)
        {
            g.setColour (colour.withAlpha (i == picture.hoveredBand || selected ? 0.35f : 0.18f));
            g.fillEllipse (p.x - 11.0f, p.y - 11.0f, 22.0f, 22.0f);
            g.setColour (colour);
            g.fillEllipse (p.x - 4.5f, p.y - 4.5f, 9.0f, 9.0f);
        }
        else
        {
            g.setColour (Palette::textDim);
            g.drawEllipse (p.x - 4.5f, p.y - 4.5f, 9.0f, 9.0f, 1.2f);
        }

        if (i == picture.primaryBand)
        {
            g.setColour (Palette::text);
            g.drawEllipse (p.x - 8.0f, p.y - 8.0f, 16.0f, 16.0f, 1.2f);
        }

        g.setColour (Palette::textDim);
        g.setFont (boldFont (9.0f));
        // The channel tag sits just above the point, inside the 24 px square.
        g.drawText (channelTag (b.channel), juce::Rectangle<float> (p.x - 6.0f, p.y - 19.0f, 12.0f, 10.0f),
                    juce::Justification::centred, true);
    }
}

void GraphView::drawSummedCurve (juce::Graphics& g, std::initializer_list<int> channels, juce::Colour colour, float thickness)
{
    const auto& picture = painted.bandPicture;
    const double limit = 1.2 * picture.graphRange;
    const size_t n = curveXs.size();
    // The sum is reset on each call, because every curve reuses the same buffer.
    curveSum.assign (n, 0.0);

    for (int i = 0; i < BandSnapshot::numBands; ++i)
    {
        const auto& levels = responses[(size_t) i].levels;
        const auto& b = picture.bands.bands[i];

        // Only enabled bands whose channel is in the list and whose levels match the current point
        // count are added.
        if (! b.enabled || levels.size() != n || std::find (channels.begin(), channels.end(), b.channel) == channels.end())
            continue;

        for (size_t k = 0; k < n; ++k)
            curveSum[k] += levels[k];
    }

    curvePath.clear();
    curvePath.preallocateSpace (3 * (int) n + 8);

    for (size_t k = 0; k < n; ++k)
    {
        const float y = gainToY (juce::jlimit (-limit, limit, curveSum[k]), picture.graphRange);
        if (k == 0)
            curvePath.startNewSubPath (curveXs[k], y);
        else
            curvePath.lineTo (curveXs[k], y);
    }

    juce::Path stroke;
    juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
        .createStrokedPath (stroke, curvePath, {}, g.getInternalContext().getPhysicalPixelScaleFactor());
    g.setColour (colour);
    fillWithinBounds (g, stroke);
}

//==============================================================================
void GraphView::drawOverlays (juce::Graphics& g)
{
    const auto& s = painted;
    const auto plot = getPlotArea();
    const float px = plot.getX(), py = plot.getY(), pw = plot.getWidth(), ph = plot.getHeight();

    const int listened = s.listenedBand;

    // A tilt band gets no listening area.
    if (listened >= 0 && listened < BandSnapshot::numBands && s.bandPicture.bands.bands[listened].type != FilterType::tilt)
    {
        // The band's area as the listening filter passes it.
        const auto& b = s.bandPicture.bands.bands[listened];
        const double q = b.getClampedQ();
        // For bell and notch, lo·hi = (r² − j²)·f² = f², so the area is centred on f geometrically
        // and is f / q wide: q = 1 at 1 kHz gives about 618 Hz to 1618 Hz.
        const double j = 1.0 / (2.0 * q);
        const double r = std::sqrt (j * j + 1.0);
        const double f = b.frequency;
        double lo = 10.0, hi = 22000.0;

        switch (b.type)
        {
            case FilterType::bell:
            case FilterType::notch:     lo = (r - j) * f; hi = (r + j) * f; break;
            case FilterType::lowShelf:
            // Low shelf and low cut pass everything below f; every other type (the default branch)
            // passes everything above it.
            case FilterType::lowCut:    lo = 10.0; hi = f; break;
            default:                    lo = f; hi = 22000.0; break;
        }

        // The edges are held to 20 Hz–20 kHz and to the plot, so the shaded area never leaves it.
        const float x1 = juce::jlimit (px, px + pw, frequencyToX (std::max (20.0, lo)));
        const float x2 = juce::jlimit (px, px + pw, frequencyToX (std::min (20000.0, hi)));

        g.setColour (Palette::amber.withAlpha (0.07f));
        g.fillRect (juce::Rectangle<float> (x1, py, x2 - x1, ph));
        g.setColour (Palette::amber.withAlpha (0.75f));

        // An edge line is drawn only where the edge falls inside 20 Hz–20 kHz; the plot's own
        // border is not marked.
        if (lo > 20.0)
            g.drawVerticalLine ((int) x1, py, py + ph);
        if (hi < 20000.0)
            g.drawVerticalLine ((int) x2, py, py + ph);
    }

    // The creation circle is hidden during any drag; its readout below the plot covers the grid
    // label at that spot.
    if (s.createCircleVisible && s.dragMode == DragMode::none)
    {
        const float x = s.createPoint.x, y = s.createPoint.y;
        g.setColour (Palette::curve.withAlpha (0.18f));
        g.fillEllipse (x - 9.0f, y - 9.0f, 18.0f, 18.0f);
        g.setColour (Palette::curve);
        g.drawEllipse (x - 4.5f, y - 4.5f, 9.0f, 9.0f, 1.4f);

        const juce::Rectangle<float> readout (x - 32.0f, py + ph + 2.0f, 64.0f, 14.0f);
        g.setColour (Palette::background);
        g.fillRect (readout);
        g.setColour (Palette::text);
        g.setFont (regularFont (10.5f));
        g.drawText (formatFrequencyText (xToFrequency (x)), readout, juce::Justification::centred, true);
    }

    if (s.dragMode == DragMode::rubberBand)
    {
        // Alpha bytes out of 255: a faint fill with a clearer outline.
        g.setColour (Palette::text.withAlpha ((juce::uint8) 20));
        g.fillRect (s.rubberBand);
        g.setColour (Palette::text.withAlpha ((juce::uint8) 89));
        g.drawRect (s.rubberBand, 1.0f);
    }

    if (s.delta || s.monitor > 0)
    {
        // Indexed by the monitor value; entry 0 is empty and is never read, because this text is
        // built only when monitor is above 0.
        static const char* const monitorNames[] = { "", "MID", "SIDE", "L", "R" };
        juce::String text;

        if (s.delta)
            text << "DELTA";

        if (s.monitor > 0)
        {
            if (s.delta)
                text << " + ";
            // Delta together with monitor 2, for example, reads "DELTA + SOLO SIDE".
            text << "SOLO " << monitorNames[s.monitor];
        }

        const auto amber = Palette::amber.withAlpha ((juce::uint8) 204);
        g.setColour (amber);
        g.drawRect (plot, 1.5f);

        const auto font = boldFont (10.5f);
        g.setFont (font);
        // The pill is the text width rounded up plus 22 px of padding, centred at the top of the
        // plot.
        const float w = (float) ((int) std::ceil (font.getStringWidthFloat (text)) + 22);
        const juce::Rectangle<float> pill (px + pw / 2.0f - w / 2.0f, py + 5.0f, w, 18.0f);
        g.fillRoundedRectangle (pill, 9.0f);
        g.setColour (Palette::background);
        g.drawText (text, pill, juce::Justification::centred, true);
    }

    if (s.listening)
    {
        g.setColour (Palette::amber);
        g.setFont (boldFont (10.5f));
        // Right-aligned, but ending left of the range button, which would hide it.
        const float right = std::min (px + pw - 8.0f, (float) rangeButton.getX() - 8.0f);
        g.drawText (pickLanguageText ("ESCUCHANDO LA BANDA", "LISTENING TO THE BAND", s.english),
                    juce::Rectangle<float> (px + 8.0f, py, std::max (0.0f, right - (px + 8.0f)), 20.0f),
                    juce::Justification::centredRight, true);
    }

    if (s.fullMessage)
    {
        g.setColour (Palette::amber);
        g.setFont (boldFont (11.0f));
        g.drawText (pickLanguageText ("LAS 24 BANDAS ESTÁN EN USO", "ALL 24 BANDS ARE IN USE", s.english),
                    juce::Rectangle<float> (px + 8.0f, py + 8.0f, std::max (0.0f, pw - 16.0f), 20.0f),
                    juce::Justification::centred, true);
    }
}
