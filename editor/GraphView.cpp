#include "GraphView.h"

#include "AnalyserSettings.h"
#include "EditorFonts.h"
#include "LanguageText.h"
#include "Palette.h"
#include "UserSettings.h"
#include "ValueText.h"
#include "engine/ZovezAudioProcessor.h"

#include <algorithm>
#include <cmath>

#if defined (__SSE2__) || defined (_M_X64)
 #include <emmintrin.h>
#endif

namespace
{
    constexpr float plotLeft = 30.0f;
    constexpr float plotTop = 6.0f;

    bool hasGain (int type) noexcept
    {
        return type >= FilterType::bell && type <= FilterType::tilt;
    }

    bool isCutType (int type) noexcept
    {
        return type == FilterType::lowCut || type == FilterType::highCut;
    }

    // Q limits of the wheel: shelves stay below the overshoot a higher Q would give.
    double maxQFor (int type) noexcept
    {
        return (type == FilterType::lowShelf || type == FilterType::highShelf) ? 2.0 : 40.0;
    }

    int slopeIndexOf (int slopeDbPerOct) noexcept
    {
        for (int i = 0; i < numCutSlopes; ++i)
            if (cutSlopes[i] == slopeDbPerOct)
                return i;

        return defaultCutSlopeIndex;
    }

    // The level grid's label: "+" above 0, whole numbers without decimals.
    juce::String levelLabel (double v)
    {
        const double nearest = std::round (v);
        const auto number = std::abs (v - nearest) <= 0.01 ? juce::String ((int) nearest)
                                                           : juce::String (v, 1);
        return v > 0.0 ? "+" + number : number;
    }

    juce::String frequencyLabel (double hz)
    {
        return hz >= 1000.0 ? juce::String ((int) (hz / 1000.0)) + "k" : juce::String ((int) hz);
    }

    bool sameBand (const BandParams& a, const BandParams& b) noexcept
    {
        return a.enabled == b.enabled && a.type == b.type && a.frequency == b.frequency && a.gainDb == b.gainDb
            && a.q == b.q && a.slopeDbPerOct == b.slopeDbPerOct && a.channel == b.channel;
    }

    /** Draws a picture of the whole view, made at the device's scale, through
        only the part of it the clip reaches. JUCE's software renderer sizes
        an image's clip by the whole image, not by the clip, so a large
        picture drawn through a small clip pays for every row of the picture;
        the pixels are the same either way. */
    void drawWithinClip (juce::Graphics& g, const juce::Image& picture, float scale)
    {
        const auto part = (g.getClipBounds().toFloat() * scale).getSmallestIntegerContainer().getIntersection (picture.getBounds());

        if (! part.isEmpty())
            g.drawImageTransformed (picture.getClippedImage (part),
                                    juce::AffineTransform::translation (part.getPosition().toFloat()).scaled (1.0f / scale));
    }

    /** Draws the logical area piece of a picture made at the device's scale,
        whose top-left corner lies at the logical point origin. */
    void drawPiece (juce::Graphics& g, const juce::Image& picture, juce::Point<int> origin,
                    juce::Rectangle<int> piece, float scale)
    {
        g.drawImageTransformed (picture.getClippedImage (((piece - origin).toFloat() * scale).toNearestInt()),
                                juce::AffineTransform::scale (1.0f / scale).translated (piece.getPosition().toFloat()));
    }

    /** Fills a path with the clip first narrowed to the path's own bounds.
        JUCE's software renderer sizes a filled shape's edge table by the whole
        clip, not by the shape, so a small shape inside a large clip pays for
        every row of it; the pixels are the same either way. */
    void fillWithinBounds (juce::Graphics& g, const juce::Path& path)
    {
        juce::Graphics::ScopedSaveState state (g);

        if (g.reduceClipRegion (path.getBounds().getSmallestIntegerContainer().expanded (1)))
            g.fillPath (path);
    }

    /** Blends one colour over a run of pixels as PixelARGB::blend does it
        (each channel: colour + pixel * (256 - colour's alpha) / 256, rounded
        down and held at 255), four at a time where SSE2 is there. */
    void blendColourOver (juce::PixelARGB* dest, juce::PixelARGB colour, int width) noexcept
    {
        int x = 0;

       #if defined (__SSE2__) || defined (_M_X64)
        if constexpr (juce::PixelARGB::indexA == 3)
        {
            const auto zero = _mm_setzero_si128();
            const auto keep = _mm_set1_epi16 ((short) (256 - colour.getAlpha()));
            const auto source = _mm_unpacklo_epi8 (_mm_set1_epi32 ((int) colour.getNativeARGB()), zero);

            for (; x + 4 <= width; x += 4)
            {
                const auto d = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (dest + x));
                const auto low = _mm_add_epi16 (source, _mm_srli_epi16 (_mm_mullo_epi16 (_mm_unpacklo_epi8 (d, zero), keep), 8));
                const auto high = _mm_add_epi16 (source, _mm_srli_epi16 (_mm_mullo_epi16 (_mm_unpackhi_epi8 (d, zero), keep), 8));
                _mm_storeu_si128 (reinterpret_cast<__m128i*> (dest + x), _mm_packus_epi16 (low, high));
            }
        }
       #endif

        for (; x < width; ++x)
            dest[x].blend (colour);
    }

    /** Fills an edge table's coverage of 32-bit ARGB pixels with a colour as
        JUCE's software renderer fills a path with it (EdgeTableFillers::
        SolidColour): the same coverage and the same arithmetic, whole runs
        blended by blendColourOver. */
    struct ColourSpans
    {
        const juce::Image::BitmapData& data;
        juce::PixelARGB colour;
        juce::PixelARGB* line = nullptr;

        void setEdgeTableYPos (int y) noexcept
        {
            line = reinterpret_cast<juce::PixelARGB*> (data.getLinePointer (y));
        }

        void handleEdgeTablePixel (int x, int level) const noexcept   { line[x].blend (colour, (juce::uint32) level); }
        void handleEdgeTablePixelFull (int x) const noexcept          { line[x].blend (colour); }
        void handleEdgeTableLineFull (int x, int width) const noexcept { run (x, width, colour); }

        void handleEdgeTableLine (int x, int width, int level) const noexcept
        {
            auto p = colour;
            p.multiplyAlpha (level);
            run (x, width, p);
        }

        void run (int x, int width, juce::PixelARGB p) const noexcept
        {
            if (p.getAlpha() >= 0xff)
                std::fill (line + x, line + x + width, p);
            else
                blendColourOver (line + x, p, width);
        }
    };

    constexpr double graphRanges[] = { 3.0, 6.0, 12.0, 30.0 };

    // The analyser scale: 0 dB at the plot's top edge, -range at its bottom edge.
    float levelToY (float dB, float range, float plotHeight) noexcept
    {
        return plotTop - dB / range * plotHeight;
    }
}

//==============================================================================
/** The view as last painted, at the device's scale, redrawn only where it was
    invalidated: a tick that moves the analyser traces redraws a few strips,
    and a window repaint with nothing changed costs one copy.

    The strips are painted one by one, each through a clip of one rectangle:
    JUCE's software renderer sizes the work of a clip of many rectangles by
    their bounding box. Inside the plot, where nothing but the background,
    the traces and the band picture is drawn, the band picture is blended
    over a strip pixel by pixel straight into the opaque copy of the inside.

    Like JUCE's own buffered components, but drawn directly wherever this
    view's origin does not fall on a whole device pixel (a window scaled by
    1.25, say), so that edges stay exactly where direct drawing puts them.
*/
class GraphView::FrameCache : public juce::CachedComponentImage
{
public:
    explicit FrameCache (GraphView& v) : view (v) {}

    void paint (juce::Graphics& g) override
    {
        const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
        const auto bounds = view.getLocalBounds();

        if (bounds.isEmpty() || ! (scale > 0.0f && scale <= 8.0f) || ! view.isOnWholePhysicalPixels (scale))
        {
            releaseResources();
            view.paintEntireComponent (g, true);
            return;
        }

        // The plot's inside is painted opaque: a copy of it is kept in an
        // opaque image, which the renderer copies onto the window instead of
        // blending it. Only at a whole-number scale, where it falls on whole
        // device pixels: the pieces below are cut from the images at logical
        // coordinates, which at a fractional scale can fall between two
        // device pixels and be resampled.
        auto inside = view.getPlotArea().toNearestInt().reduced (1).getIntersection (bounds);
        const auto insideDevice = (inside.toFloat() * scale);
        if (scale != std::round (scale) || insideDevice != insideDevice.toNearestInt().toFloat())
            inside = {};

        const int w = juce::roundToInt ((float) bounds.getWidth() * scale);
        const int h = juce::roundToInt ((float) bounds.getHeight() * scale);

        if (image.getWidth() != w || image.getHeight() != h || scale != imageScale || inside != insideArea)
        {
            image = juce::Image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
            insideImage = inside.isEmpty() ? juce::Image()
                                           : juce::Image (juce::Image::RGB, juce::roundToInt ((float) inside.getWidth() * scale),
                                                          juce::roundToInt ((float) inside.getHeight() * scale), true,
                                                          juce::SoftwareImageType());
            imageScale = scale;
            insideArea = inside;
            valid.clear();
        }

        const bool repainted = ! valid.containsRectangle (bounds);

        if (repainted)
        {
            juce::RectangleList<int> invalid (bounds);
            invalid.subtract (valid);
            const auto direct = takeDirectAreas (invalid, scale);

            // The traces are the same for every area painted now.
            view.prepareTraces();
            view.tracesPrepared = true;

            if (! invalid.isEmpty())
            {
                // Scattered areas (the ends of a tick's strips beyond the
                // plot's inside) are painted one by one: the renderer sizes
                // its work for a clip of many by their bounding box.
                if (isScattered (invalid))
                {
                    for (const auto& r : invalid)
                        repaintAreas (r, scale);
                }
                else
                {
                    repaintAreas (invalid, scale);
                }

                if (insideImage.isValid())
                    copyInside (invalid);
            }

            if (! direct.isEmpty())
                paintInsideDirectly (direct, scale);

            view.tracesPrepared = false;
            valid = bounds;
        }

        g.setColour (juce::Colours::black);

        if (! insideImage.isValid())
        {
            drawWithinClip (g, image, scale);
            return;
        }

        // Around the inside, only the parts the clip reaches, each drawn from
        // its own part of the image: a tick's repaint touches the edges of
        // the plot only in short pieces.
        juce::RectangleList<int> around (bounds);
        around.subtract (insideArea);

        for (const auto& r : around)
        {
            if (! g.clipRegionIntersects (r))
                continue;

            juce::Graphics::ScopedSaveState state (g);

            if (g.reduceClipRegion (r))
                drawPiece (g, image, {}, r, scale);
        }

        // With nothing repainted the window is being redrawn as it was
        // (uncovered, say): its clip is most likely one rectangle, through
        // which the inside is drawn at once.
        if (! repainted)
        {
            juce::Graphics::ScopedSaveState state (g);

            if (g.reduceClipRegion (insideArea))
                drawPiece (g, insideImage, insideArea.getPosition(), g.getClipBounds().getIntersection (insideArea), scale);

            return;
        }

        // After a tick the clip is the strips it repainted: the inside is
        // drawn tile by tile, as the renderer sizes the work of an image
        // drawn through a clip of many rectangles by the image's height
        // times their number.
        constexpr int tileWidth = 128, tileHeight = 32;

        for (int y = insideArea.getY(); y < insideArea.getBottom(); y += tileHeight)
        {
            for (int x = insideArea.getX(); x < insideArea.getRight(); x += tileWidth)
            {
                const auto tile = juce::Rectangle<int> (x, y, tileWidth, tileHeight).getIntersection (insideArea);

                if (! g.clipRegionIntersects (tile))
                    continue;

                juce::Graphics::ScopedSaveState state (g);

                if (g.reduceClipRegion (tile))
                    drawPiece (g, insideImage, insideArea.getPosition(), tile, scale);
            }
        }
    }

    // A pixel only partly inside a repainted area (at a fractional scale) is
    // drawn again whole: one more logical pixel around every area.
    bool invalidateAll() override                         { valid.clear(); return true; }
    bool invalidate (const juce::Rectangle<int>& area) override { valid.subtract (area.expanded (1)); return true; }
    void releaseResources() override                      { image = {}; insideImage = {}; valid.clear(); }

private:
    void repaintAreas (const juce::RectangleList<int>& areas, float scale)
    {
        juce::Graphics ig (image);
        ig.addTransform (juce::AffineTransform::scale (scale));
        ig.reduceClipRegion (areas);
        ig.getInternalContext().setFill (juce::Colours::transparentBlack);
        ig.getInternalContext().fillRect (view.getLocalBounds(), true);
        ig.getInternalContext().setFill (juce::Colours::black);
        view.paintEntireComponent (ig, true);
    }

    static bool isScattered (const juce::RectangleList<int>& areas)
    {
        double sum = 0.0;
        for (const auto& r : areas)
            sum += (double) r.getWidth() * (double) r.getHeight();

        const auto box = areas.getBounds();
        return areas.getNumRectangles() > 1 && (double) box.getWidth() * (double) box.getHeight() > 2.0 * sum;
    }

    /** Takes out of the invalid areas those that can be painted area by area
        straight into the opaque inside image (paintInsideDirectly): the parts
        within the plot's inside that no child covers, while no overlay is
        shown, the band picture is in use and the scale is a whole number. */
    juce::RectangleList<int> takeDirectAreas (juce::RectangleList<int>& invalid, float scale)
    {
        juce::RectangleList<int> direct;

        if (insideImage.isNull() || scale != std::round (scale) || view.hasOverlays() || ! view.updateResponseLayer (scale))
            return direct;

        {
            const juce::Image::BitmapData frame (image, juce::Image::BitmapData::readOnly);
            const juce::Image::BitmapData layer (view.responseLayer, juce::Image::BitmapData::readOnly);
            const juce::Image::BitmapData inside (insideImage, juce::Image::BitmapData::readOnly);

            if (frame.pixelFormat != juce::Image::ARGB || layer.pixelFormat != juce::Image::ARGB
                || inside.pixelFormat != juce::Image::RGB || frame.pixelStride != (int) sizeof (juce::PixelARGB)
                || layer.pixelStride != (int) sizeof (juce::PixelARGB) || inside.pixelStride != (int) sizeof (juce::PixelRGB)
                || view.responseLayer.getBounds() != image.getBounds())
                return direct;
        }

        direct = invalid;
        direct.clipTo (insideArea);

        for (auto* child : view.getChildren())
            if (child->isVisible())
                direct.subtract (child->getBounds());

        invalid.subtract (direct);
        return direct;
    }

    /** Paints each area on its own, with a clip of one rectangle: the
        background and the traces through the renderer into the frame image,
        then the band picture blended over them pixel by pixel as the
        renderer would blend it, straight into the opaque inside image.
        Nothing else draws inside the plot while takeDirectAreas() allows it. */
    void paintInsideDirectly (const juce::RectangleList<int>& areas, float scale)
    {
        const int s = juce::roundToInt (scale);
        const auto insideDevice = insideOnDevice();

        for (const auto& r : areas)
        {
            {
                juce::Graphics ig (image);
                ig.addTransform (juce::AffineTransform::scale (scale));
                ig.reduceClipRegion (r);
                view.quadTarget = &image;
                view.paintBelowResponse (ig);
                view.quadTarget = nullptr;
            }

            const auto area = r * s;
            const juce::Image::BitmapData frame (image, juce::Image::BitmapData::readOnly);
            const juce::Image::BitmapData layer (view.responseLayer, juce::Image::BitmapData::readOnly);
            const juce::Image::BitmapData inside (insideImage, juce::Image::BitmapData::writeOnly);

            for (int y = area.getY(); y < area.getBottom(); ++y)
                blendRow (reinterpret_cast<const juce::PixelARGB*> (frame.getPixelPointer (area.getX(), y)),
                          reinterpret_cast<const juce::PixelARGB*> (layer.getPixelPointer (area.getX(), y)),
                          reinterpret_cast<juce::PixelRGB*> (inside.getPixelPointer (area.getX() - insideDevice.getX(),
                                                                                      y - insideDevice.getY())),
                          area.getWidth());
        }
    }

    /** dest = below with above blended over it, as PixelARGB::blend does it
        (each channel: above + below * (256 - above's alpha) / 256, rounded
        down and held at 255), four pixels at a time where SSE2 is there. */
    static void blendRow (const juce::PixelARGB* below, const juce::PixelARGB* above, juce::PixelRGB* dest, int width) noexcept
    {
        int x = 0;

       #if defined (__SSE2__) || defined (_M_X64)
        if constexpr (juce::PixelARGB::indexA == 3)
        {
            const auto zero = _mm_setzero_si128();
            const auto full = _mm_set1_epi16 (256);
            alignas (16) juce::uint32 blended[4];

            for (; x + 4 <= width; x += 4)
            {
                const auto b = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (below + x));
                const auto a = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (above + x));

                // Each pixel's alpha in both halves of its 32 bits, then in all four 16-bit lanes.
                auto alpha = _mm_srli_epi32 (a, 24);
                alpha = _mm_or_si128 (alpha, _mm_slli_epi32 (alpha, 16));
                const auto keepLow = _mm_sub_epi16 (full, _mm_unpacklo_epi32 (alpha, alpha));
                const auto keepHigh = _mm_sub_epi16 (full, _mm_unpackhi_epi32 (alpha, alpha));

                const auto low = _mm_add_epi16 (_mm_unpacklo_epi8 (a, zero),
                                                _mm_srli_epi16 (_mm_mullo_epi16 (_mm_unpacklo_epi8 (b, zero), keepLow), 8));
                const auto high = _mm_add_epi16 (_mm_unpackhi_epi8 (a, zero),
                                                 _mm_srli_epi16 (_mm_mullo_epi16 (_mm_unpackhi_epi8 (b, zero), keepHigh), 8));
                _mm_store_si128 (reinterpret_cast<__m128i*> (blended), _mm_packus_epi16 (low, high));

                for (int i = 0; i < 4; ++i)
                    dest[x + i].set (reinterpret_cast<const juce::PixelARGB*> (blended)[i]);
            }
        }
       #endif

        for (; x < width; ++x)
        {
            auto p = below[x];
            p.blend (above[x]);
            dest[x].set (p);
        }
    }

    /** The plot's inside in the images' device pixels (the opaque copy is
        kept at whole-number scales only). */
    juce::Rectangle<int> insideOnDevice() const noexcept
    {
        return insideArea * juce::roundToInt (imageScale);
    }

    /** Copies the repainted parts of the plot's inside into the opaque image. */
    void copyInside (const juce::RectangleList<int>& invalid)
    {
        const auto insideDevice = insideOnDevice();
        const juce::Image::BitmapData src (image, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData dst (insideImage, juce::Image::BitmapData::writeOnly);

        for (const auto& r : invalid)
        {
            const auto area = (r.toFloat() * imageScale).getSmallestIntegerContainer().getIntersection (insideDevice);

            for (int y = area.getY(); y < area.getBottom(); ++y)
            {
                const auto* s = reinterpret_cast<const juce::PixelARGB*> (src.getPixelPointer (area.getX(), y));
                auto* d = reinterpret_cast<juce::PixelRGB*> (dst.getPixelPointer (area.getX() - insideDevice.getX(),
                                                                                    y - insideDevice.getY()));

                for (int x = 0; x < area.getWidth(); ++x)
                    d[x].set (s[x]);
            }
        }
    }

    GraphView& view;
    juce::Image image, insideImage;
    juce::Rectangle<int> insideArea;
    float imageScale = 0.0f;
    juce::RectangleList<int> valid;
};

//==============================================================================
GraphView::GraphView (ZovezAudioProcessor& p)
    : processor (p),
      params (p),
      contextBox (p),
      millisecondClock ([] { return juce::Time::getMillisecondCounter(); })
{
    // Both children sit over the plot, where a tick's strips often cross
    // them: each is kept as a picture of its own, redrawn only when it changes.
    addChildComponent (contextBox);
    contextBox.setBufferedToImage (true);

    addAndMakeVisible (rangeButton);
    rangeButton.setBufferedToImage (true);
    rangeButton.setTooltip (makeBilingualText (
        "Escala del gráfico: ±3, ±6, ±12 o ±30 dB. Se guarda con la sesión.",
        "Graph scale: ±3, ±6, ±12 or ±30 dB. Saved with the session."));
    rangeButton.onClick = [this, safe = juce::Component::SafePointer<GraphView> (this)]
    {
        if (safe != nullptr)
            showRangeMenu();
    };

    contextBox.onDeleteBand = [this] { handleContextBoxDelete(); };

    inputPullBuffer.assign ((size_t) pullBufferSize, 0.0f);
    outputPullBuffer.assign ((size_t) pullBufferSize, 0.0f);

    const double rate = processor.getSampleRate();
    lastAnalyserRate = rate > 0.0 ? rate : 48000.0;
    inputAnalyser.prepare (lastAnalyserRate);
    outputAnalyser.prepare (lastAnalyserRate);

    setTooltip (makeBilingualText (
        "Arrastra un punto: frecuencia y ganancia. Rueda: Q (en los cortes, la pendiente). Shift: ajuste fino. "
        "Clic derecho: tipo, canal y borrar. Shift + botón derecho mantenido: escuchas la zona de la banda. "
        "Doble clic en un punto: la apaga o la enciende. Con el ratón sobre la curva sale un círculo: clic "
        "(o arrastrar desde él) crea una banda. Arrastrar en un hueco elige varias, que se mueven juntas.",
        "Drag a point: frequency and gain. Wheel: Q (on cuts, the slope). Shift: fine adjustment. "
        "Right-click: type, channel and delete. Hold Shift + right button: listen to the band's area. "
        "Double-click a point: turns it off or on. Near the curve a circle appears: click it (or drag from it) "
        "to create a band. Dragging on empty space picks several, which move together."));

    setCachedComponentImage (new FrameCache (*this));
}

GraphView::~GraphView()
{
    // The host can close the window while a button is still held.
    endHeldGestures();
    setCachedComponentImage (nullptr);
}

//==============================================================================
juce::Rectangle<float> GraphView::getPlotArea() const noexcept
{
    return { plotLeft, plotTop,
             (float) std::max (0, getWidth() - 30),
             (float) std::max (0, getHeight() - 28) };
}

float GraphView::frequencyToX (double hz) const noexcept
{
    return plotLeft + (float) (std::log (hz / 20.0) / std::log (1000.0)) * getPlotArea().getWidth();
}

double GraphView::xToFrequency (float x) const noexcept
{
    const float pw = getPlotArea().getWidth();
    return pw > 0.0f ? 20.0 * std::pow (1000.0, (double) ((x - plotLeft) / pw)) : 20.0;
}

float GraphView::gainToY (double dB) const noexcept
{
    const float ph = getPlotArea().getHeight();
    return plotTop + ph / 2.0f - (float) (dB / graphRange) * ph / 2.0f;
}

double GraphView::yToGain (float y) const noexcept
{
    const float ph = getPlotArea().getHeight();
    return ph > 0.0f ? (double) ((ph / 2.0f + plotTop - y) / (ph / 2.0f)) * graphRange : 0.0;
}

juce::Point<float> GraphView::getBandPosition (int band) const noexcept
{
    const auto& b = bands.bands[band];
    const double gain = hasGain (b.type) ? b.gainDb * bands.scale : 0.0;
    return { frequencyToX (b.frequency), gainToY (juce::jlimit (-graphRange, graphRange, gain)) };
}

float GraphView::spectrumLevelToY (float dB) const
{
    return levelToY (dB, analyserRanges[(size_t) processor.getAnalyserRangeProperty()], getPlotArea().getHeight());
}

//==============================================================================
bool GraphView::isSelected (int band) const
{
    return std::find (selection.begin(), selection.end(), band) != selection.end();
}

bool GraphView::isFreeSlot (int band) const
{
    return isDefaultBand (bands.bands[band]);
}

BandParams GraphView::scaledBand (int band) const
{
    auto b = bands.bands[band];

    if (hasGain (b.type))
        b.gainDb *= bands.scale;

    return b;
}

void GraphView::notifySelectionChanged()
{
    if (onSelectionChanged != nullptr)
        onSelectionChanged();
}

int GraphView::findBandAt (juce::Point<float> position) const
{
    int found = -1;
    float bestDistance = 11.0f;

    for (int i = 0; i < BandSnapshot::numBands; ++i)
    {
        if (isFreeSlot (i))
            continue;

        const float d = getBandPosition (i).getDistanceFrom (position);

        if (d < bestDistance)   // strict: a tie keeps the lower index
        {
            bestDistance = d;
            found = i;
        }
    }

    return found;
}

double GraphView::getHoverCurveDb (double hz) const
{
    double sum = 0.0;

    for (int i = 0; i < BandSnapshot::numBands; ++i)
    {
        const auto& b = bands.bands[i];

        if (b.enabled && (b.channel == ChannelMode::stereo || b.channel == ChannelMode::mid || b.channel == ChannelMode::left))
            sum += scaledBand (i).getMagnitudeDb (hz);
    }

    return sum;
}

//==============================================================================
void GraphView::refresh()
{
    bands = processor.getBandSnapshot();
    endDragOfReplacedBands();
    endDragOfFreedBands();

    graphRange = processor.getGraphRangeProperty();
    rangeButton.setButtonText (juce::String ((int) graphRange) + " dB");

    if (primaryBand >= 0 && isFreeSlot (primaryBand))
    {
        // Deleted elsewhere, undone or reset.
        selectBand (-1);
    }
    else
    {
        // A freed slot must not stay selected: a drag would move it and bring it back.
        const auto sizeBefore = selection.size();
        selection.erase (std::remove_if (selection.begin(), selection.end(), [this] (int b) { return isFreeSlot (b); }),
                         selection.end());

        if (selection.size() != sizeBefore)
            notifySelectionChanged();
    }

    if (fullMessageTicks > 0)
        --fullMessageTicks;

    if (processor.analyserEnabled.load())
        applyAnalyserSettings();

    if (hoveredBand < 0)
    {
        hoverTicks = 0;
        lastHoveredBand = -1;

        if (boxHoldTicks > 0)
            --boxHoldTicks;
    }
    else
    {
        hoverTicks = hoveredBand == lastHoveredBand ? hoverTicks + 1 : 1;
        lastHoveredBand = hoveredBand;

        if (hoverTicks > 2)
        {
            boxHoverBand = hoveredBand;
            boxHoldTicks = 12;
        }
    }

    updateContextBox();
    repaintWhatChanged();
}

void GraphView::dropCachedImages()
{
    responseLayer = {};
    curveFrequencies.clear();
    curveXs.clear();

    for (auto& r : responses)
        r.levels.clear();

    if (auto* frame = getCachedComponentImage())
        frame->releaseResources();
}

//==============================================================================
bool GraphView::PaintState::operator== (const PaintState& o) const
{
    return width == o.width && height == o.height && graphRange == o.graphRange && bands == o.bands
        && selection == o.selection && primaryBand == o.primaryBand && hoveredBand == o.hoveredBand
        && dragMode == o.dragMode && rubberBand == o.rubberBand && listening == o.listening
        && createCircleVisible == o.createCircleVisible && createPoint == o.createPoint
        && fullMessage == o.fullMessage && listenedBand == o.listenedBand && delta == o.delta
        && monitor == o.monitor && english == o.english && analyserOn == o.analyserOn
        && tilt == o.tilt && range == o.range;
}

GraphView::PaintState GraphView::capturePaintState() const
{
    PaintState state;
    state.width = getWidth();
    state.height = getHeight();
    state.graphRange = graphRange;
    state.bands = bands;
    state.selection = selection;
    state.primaryBand = primaryBand;
    state.hoveredBand = hoveredBand;
    state.dragMode = dragMode;
    state.rubberBand = rubberBand;
    state.listening = listening;
    state.createCircleVisible = createCircleVisible;
    state.createPoint = createPoint;
    state.fullMessage = fullMessageTicks > 0;
    state.listenedBand = processor.listenedBand.load();
    state.delta = processor.apvts.getRawParameterValue ("delta")->load() > 0.5f;
    state.monitor = juce::jlimit (0, 4, (int) processor.apvts.getRawParameterValue ("monitor")->load());
    state.english = isEnglish();
    state.analyserOn = processor.analyserEnabled.load();
    state.tilt = processor.getAnalyserTiltProperty();
    state.range = processor.getAnalyserRangeProperty();
    return state;
}

void GraphView::repaintWhatChanged()
{
    // Everything painting reads, but the analyser's levels: when any of it
    // changed since the last tick, the whole view is repainted.
    auto state = capturePaintState();

    if (state.analyserOn)
        computeTraces (tickTraces);
    else
        tickTraces = {};

    if (! (state == lastTickState))
        repaint();
    else if (state.analyserOn)
        repaintChangedTraces (lastTickTraces, tickTraces);

    lastTickState = std::move (state);
    std::swap (lastTickTraces, tickTraces);
}

void GraphView::repaintChangedTraces (const TraceFrame& before, const TraceFrame& after)
{
    if (before.xs != after.xs || before.inY.size() != after.inY.size())
    {
        repaint (getPlotArea().getSmallestIntegerContainer());
        return;
    }

    // Within a bin pair only the rows an edge crossed, before or after, can
    // change: those between the old and new input levels (the input line and
    // the quad's edge on that side) and those between the old and new output
    // levels (the output fill's edge and the quad's other edge). The rows in
    // between stay inside (or outside) the quad and the fill both times,
    // unless the quad appeared, went or changed colour. The margin covers
    // anti-aliasing and the input line's mitred joints (at most 3 line widths
    // long); the output side has no line, only the edges' anti-aliasing.
    //
    // The pieces of neighbouring pairs are joined into strips while a joined
    // strip costs fewer pixels than the pieces apart plus what another
    // rectangle costs the renderer.
    constexpr float margin = 4.0f, edgeMargin = 1.5f, rectangleCost = 600.0f;
    const auto plot = getPlotArea();
    const auto limits = plot.expanded (1.0f);

    // A strip and the area of the pieces it holds.
    struct Strip
    {
        juce::Rectangle<float> area;
        float used = 0.0f;
    };

    std::array<Strip, 2> strips;

    const auto flush = [this, &limits] (Strip& strip)
    {
        if (! strip.area.isEmpty())
            repaint (strip.area.getIntersection (limits).getSmallestIntegerContainer());
        strip = {};
    };

    const auto add = [&] (juce::Rectangle<float> piece)
    {
        // Into the open strip that wastes least, when that is cheaper than a strip of its own.
        const float pieceArea = piece.getWidth() * piece.getHeight();
        Strip* best = nullptr;
        float bestWaste = rectangleCost;

        for (auto& strip : strips)
        {
            if (strip.area.isEmpty())
                continue;

            const auto joined = strip.area.getUnion (piece);
            const float waste = joined.getWidth() * joined.getHeight() - strip.used - pieceArea;

            if (waste < bestWaste)
            {
                best = &strip;
                bestWaste = waste;
            }
        }

        if (best != nullptr)
        {
            best->area = best->area.getUnion (piece);
            best->used += pieceArea;
            return;
        }

        // A strip of its own, in place of the open strip that ends furthest left.
        auto& slot = strips[0].area.isEmpty() ? strips[0]
                   : strips[1].area.isEmpty() ? strips[1]
                   : (strips[0].area.getRight() <= strips[1].area.getRight() ? strips[0] : strips[1]);
        flush (slot);
        slot = { piece, pieceArea };
    };

    const auto span = [] (float a, float b, float c, float d)
    {
        return juce::Range<float> (std::min ({ a, b, c, d }), std::max ({ a, b, c, d }));
    };

    for (size_t j = 0; j + 1 < after.xs.size(); ++j)
    {
        const bool inMoved = before.inY[j] != after.inY[j] || before.inY[j + 1] != after.inY[j + 1];
        const bool outMoved = before.outY[j] != after.outY[j] || before.outY[j + 1] != after.outY[j + 1];
        const bool quadChanged = before.quadSign[j] != after.quadSign[j];

        if (! (inMoved || outMoved || quadChanged))
            continue;

        const auto inSpan = span (before.inY[j], before.inY[j + 1], after.inY[j], after.inY[j + 1]);
        const auto outSpan = span (before.outY[j], before.outY[j + 1], after.outY[j], after.outY[j + 1]);
        const auto column = [&] (juce::Range<float> rows, float around)
        {
            return juce::Rectangle<float>::leftTopRightBottom (after.xs[j], rows.getStart(), after.xs[j + 1], rows.getEnd())
                       .expanded (around);
        };

        // A quad drawn before or after, whose colour or presence changed, is repainted whole.
        if (quadChanged)
        {
            add (column (inSpan.getUnionWith (outSpan), margin));
            continue;
        }

        if (inMoved && outMoved && inSpan.expanded (margin).intersects (outSpan.expanded (margin)))
            add (column (inSpan.getUnionWith (outSpan), margin));
        else
        {
            if (inMoved)
                add (column (inSpan, margin));
            if (outMoved)
                add (column (outSpan, edgeMargin));
        }
    }

    flush (strips[0]);
    flush (strips[1]);
}

void GraphView::applyAnalyserSettings()
{
    double rate = processor.getSampleRate();
    if (! (rate > 0.0))
        rate = 48000.0;

    if (rate != lastAnalyserRate)
    {
        inputAnalyser.prepare (rate);
        outputAnalyser.prepare (rate);
        lastAnalyserRate = rate;
    }

    // Each setter does nothing when the value is unchanged, so this is cheap per tick.
    const int window = processor.getAnalyserWindowProperty();
    inputAnalyser.setWindowKind (window);
    outputAnalyser.setWindowKind (window);

    const int resolution = processor.getAnalyserResolutionProperty();
    const int speed = processor.getAnalyserSpeedProperty();

    for (auto* analyser : { &inputAnalyser, &outputAnalyser })
    {
        analyser->setResolution (resolution);
        analyser->setSpeed (speed);
    }

    const int n = processor.readAnalyserSamples (inputPullBuffer.data(), outputPullBuffer.data(),
                                                 (int) std::min (inputPullBuffer.size(), outputPullBuffer.size()));
    inputAnalyser.pushSamples (inputPullBuffer.data(), n);
    outputAnalyser.pushSamples (outputPullBuffer.data(), n);
}

void GraphView::selectBand (int band)
{
    selection.clear();
    if (band >= 0)
        selection.push_back (band);

    primaryBand = band;
    updateContextBox();
    notifySelectionChanged();
    repaint();
}

void GraphView::deleteSelectedBands()
{
    for (int band : selection)
        params.resetBand (band);

    bands = processor.getBandSnapshot();
    selectBand (-1);
}

void GraphView::updateContextBox()
{
    // However its slot became free (deleted, undone, Init, a preset, A/B, a
    // host state), the box never stays on a band that no longer exists, not
    // even under the mouse or with a value being typed: its buttons and boxes
    // would bring back a band nobody made.
    if (contextBox.isVisible() && contextBox.band >= 0 && isFreeSlot (contextBox.band))
        contextBox.hideDiscardingTypedText();

    // Never pull the box away from under the mouse or from a value being typed.
    if (contextBox.isBusy())
    {
        contextBox.refresh();
        return;
    }

    int shown = primaryBand;

    if (createArmed)
        shown = -1;
    else if (dragMode == 0)
    {
        if (hoveredBand >= 0 && hoveredBand == lastHoveredBand && hoverTicks >= 3)
            shown = hoveredBand;
        else if (hoveredBand < 0 && boxHoldTicks > 0)
            shown = boxHoverBand;
    }

    if (shown < 0 || shown >= BandSnapshot::numBands || isFreeSlot (shown))
    {
        contextBox.setVisible (false);
        return;
    }

    contextBox.setBand (shown);
    contextBox.refresh();

    // Placed relative to the plot: centred under the point, above it near
    // the bottom, and kept inside the plot's width.
    const auto plot = getPlotArea();
    const float pw = plot.getWidth(), ph = plot.getHeight();
    const auto position = getBandPosition (shown);
    const float bx = position.x - plotLeft;
    const float by = position.y - plotTop;

    const float x = juce::jlimit (0.0f, std::max (0.0f, pw - 150.0f), bx - 75.0f);
    float y;

    if (by + 18.0f + 64.0f <= ph)
        y = by + 18.0f;
    else if (by - 82.0f >= 0.0f)
        y = by - 82.0f;
    else
        y = juce::jlimit (0.0f, std::max (0.0f, ph - 64.0f), by + 18.0f);

    contextBox.setBounds ((int) (x + plotLeft), (int) (y + plotTop), 150, 64);
    contextBox.setVisible (true);
}

//==============================================================================
int GraphView::createBandAt (juce::Point<float> position)
{
    int slot = -1;

    for (int i = 0; i < BandSnapshot::numBands && slot < 0; ++i)
        if (isFreeSlot (i))
            slot = i;

    if (slot < 0)
    {
        fullMessageTicks = 60;  // about 2 s at the panel's 33 ms tick
        return -1;
    }

    const float ph = getPlotArea().getHeight();
    const double f = xToFrequency (position.x);
    const double s = bands.scale == 0.0 ? 1.0 : bands.scale;
    const double g = ph > 0.0f ? (double) ((ph / 2.0f + plotTop - position.y) / (ph / 2.0f)) * graphRange / s : 0.0;

    int type = FilterType::bell;
    double gain = juce::jlimit (-30.0, 30.0, g);
    double q = 1.0;

    if (f < 30.0)            { type = FilterType::lowCut;    gain = 0.0; q = 0.7; }
    else if (f < 120.0)      { type = FilterType::lowShelf;  q = 0.7; }
    else if (f > 16000.0)    { type = FilterType::highCut;   gain = 0.0; q = 0.7; }
    else if (f > 8000.0)     { type = FilterType::highShelf; q = 0.7; }

    params.setValueWithGesture (slot, "type", (float) type);
    params.setValueWithGesture (slot, "freq", (float) juce::jlimit (10.0, 22000.0, f));
    params.setValueWithGesture (slot, "gain", (float) gain);
    params.setValueWithGesture (slot, "q", (float) q);
    params.setValueWithGesture (slot, "slope", (float) defaultCutSlopeIndex);
    params.setValueWithGesture (slot, "on", 1.0f);

    // A drag that follows starts from the new band's values.
    bands = processor.getBandSnapshot();
    return slot;
}

//==============================================================================
juce::PopupMenu GraphView::makeBandMenu (int band) const
{
    static const char* const typeNames[] = { "Bell", "Low Shelf", "High Shelf", "Tilt", "Low Cut", "High Cut", "Notch" };
    static const char* const channelNames[][2] = { { "Estéreo", "Stereo" }, { "Mid", "Mid" }, { "Side", "Side" },
                                                   { "Izquierdo", "Left" }, { "Derecho", "Right" } };
    const auto& b = bands.bands[band];

    juce::PopupMenu menu;
    menu.addSectionHeader (pickLanguageText ("TIPO", "TYPE"));

    for (int t = 0; t < FilterType::count; ++t)
        menu.addItem (1 + t, typeNames[t], true, b.type == t);

    menu.addSectionHeader (pickLanguageText ("CANAL", "CHANNEL"));

    for (int c = 0; c < ChannelMode::count; ++c)
        menu.addItem (20 + c, pickLanguageText (channelNames[c][0], channelNames[c][1]), true, b.channel == c);

    menu.addSeparator();
    menu.addItem (40, b.enabled ? pickLanguageText ("Apagar", "Turn off") : pickLanguageText ("Encender", "Turn on"));
    menu.addItem (41, pickLanguageText ("Borrar", "Delete"));
    return menu;
}

void GraphView::showBandMenu (int band)
{
    auto menu = makeBandMenu (band);
    menu.setLookAndFeel (&getLookAndFeel());
    menu.showMenuAsync (juce::PopupMenu::Options(),
                        [safe = juce::Component::SafePointer<GraphView> (this), band] (int id)
                        {
                            if (safe != nullptr)
                                safe->handleBandMenuResult (id, band);
                        });
}

void GraphView::handleBandMenuResult (int id, int band)
{
    if (id == 0 || band < 0 || band >= BandSnapshot::numBands)
        return;

    beginUndoTransaction (processor);

    if (id >= 1 && id <= 7)
        params.setValueWithGesture (band, "type", (float) (id - 1));
    else if (id >= 20 && id <= 24)
        params.setValueWithGesture (band, "ch", (float) (id - 20));
    else if (id == 40)
        params.setValueWithGesture (band, "on", bands.bands[band].enabled ? 0.0f : 1.0f);
    else if (id == 41)
    {
        params.resetBand (band);
        bands = processor.getBandSnapshot();
        selectBand (-1);
    }

    bands = processor.getBandSnapshot();
    repaint();
}

juce::PopupMenu GraphView::makeRangeMenu() const
{
    juce::PopupMenu menu;

    for (int i = 0; i < 4; ++i)
        menu.addItem (1 + i, juce::String::fromUTF8 ("±") + juce::String ((int) graphRanges[i]) + " dB",
                      true, graphRange == graphRanges[i]);

    return menu;
}

void GraphView::showRangeMenu()
{
    auto menu = makeRangeMenu();
    menu.setLookAndFeel (&getLookAndFeel());
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&rangeButton),
                        [safe = juce::Component::SafePointer<GraphView> (this)] (int id)
                        {
                            if (safe != nullptr)
                                safe->handleRangeMenuResult (id);
                        });
}

void GraphView::handleRangeMenuResult (int id)
{
    // A view setting, saved with the session but not an undoable edit.
    if (id >= 1 && id <= 4)
        processor.apvts.state.setProperty ("graphRange", graphRanges[id - 1], nullptr);
}

void GraphView::handleContextBoxDelete()
{
    beginUndoTransaction (processor);

    const int band = contextBox.band;

    if (band >= 0)
        params.resetBand (band);

    bands = processor.getBandSnapshot();

    if (band == primaryBand)
        selectBand (-1);

    contextBox.setVisible (false);
    repaint();
}

//==============================================================================
void GraphView::mouseMove (const juce::MouseEvent& e)
{
    const float x = e.position.x, y = e.position.y;
    const int b = findBandAt (e.position);

    if (b != hoveredBand)
    {
        hoveredBand = b;
        repaint();
    }

    const double curveDb = getHoverCurveDb (xToFrequency (x));
    const float cy = gainToY (juce::jlimit (-graphRange, graphRange, curveDb));
    const auto plot = getPlotArea();

    const bool offered = b < 0 && x >= plotLeft && y >= plotTop
                      && x < plot.getWidth() + plotLeft && y < plot.getHeight() + plotTop
                      && std::abs (y - cy) < 8.0f;

    if (offered)
    {
        createCircleVisible = true;
        createPoint = { x, cy };
        repaint();
    }
    else if (createCircleVisible)
    {
        createCircleVisible = false;
        createPoint = { x, cy };
        repaint();
    }

    setMouseCursor (b >= 0 ? juce::MouseCursor::DraggingHandCursor : juce::MouseCursor::NormalCursor);
}

void GraphView::mouseExit (const juce::MouseEvent&)
{
    hoveredBand = -1;
    createCircleVisible = false;
    repaint();
}

void GraphView::beginBandDrag (std::vector<int> draggedBands)
{
    dragMode = 1;
    dragRange = graphRange;
    dragStateReplacements = processor.getStateReplacementCount();
    dragAnchors.clear();

    for (int band : draggedBands)
    {
        const auto& b = bands.bands[band];
        dragAnchors.push_back ({ band, b.frequency, b.gainDb });
    }

    // One gesture per parameter for the whole drag, ended at mouse-up.
    for (const auto& a : dragAnchors)
    {
        params.getParameter (a.band, "freq")->beginChangeGesture();
        params.getParameter (a.band, "gain")->beginChangeGesture();
    }
}

void GraphView::mouseDown (const juce::MouseEvent& e)
{
    const int b = findBandAt (e.position);
    downPosition = e.position;

    const bool right = e.mods.isRightButtonDown();
    const bool shift = e.mods.isShiftDown();

    if (right && ! shift)
    {
        if (b >= 0)
        {
            if (! isSelected (b))
                selectBand (b);

            showBandMenu (b);
        }

        return;
    }

    if (b >= 0)
    {
        if (! isSelected (b))
            selectBand (b);
        else
        {
            // A press inside a multi-selection only moves the primary band.
            primaryBand = b;
            notifySelectionChanged();
        }

        if (right)
        {
            listening = true;
            soloedBand = b;
            processor.listenedBand.exchange (b);
        }

        beginBandDrag (selection);
    }
    else if (! right)
    {
        if (createCircleVisible)
        {
            createArmed = true;
            downPosition = createPoint;
        }
        else
        {
            dragMode = 2;
            rubberBand = {};
        }
    }

    repaint();
}

void GraphView::mouseDrag (const juce::MouseEvent& e)
{
    const float x = e.position.x, y = e.position.y;

    if (createArmed)
    {
        // A small wobble of the click is not a drag yet.
        if (e.position.getDistanceFrom (downPosition) <= 4.0f)
            return;

        createArmed = false;
        createCircleVisible = false;

        const int b = createBandAt (downPosition);
        if (b < 0)
            return;

        selectBand (b);
        beginBandDrag ({ b });
    }

    if (dragMode == 2)
    {
        rubberBand = { std::min (x, downPosition.x), std::min (y, downPosition.y),
                       std::abs (downPosition.x - x), std::abs (downPosition.y - y) };
        repaint();
    }
    else if (dragMode == 1)
    {
        // The slots may have been freed since the last tick.
        bands = processor.getBandSnapshot();
        endDragOfReplacedBands();
        endDragOfFreedBands();

        if (dragMode != 1)
            return;

        const auto plot = getPlotArea();
        const float pw = plot.getWidth(), ph = plot.getHeight();
        const double k = (e.mods.isShiftDown() && ! listening) ? 0.1 : 1.0;

        // Across the whole plot width at k = 1: the plot's factor of 1000.
        const double ratio = pw > 0.0f ? std::pow (2.0, std::log2 (1000.0) * (double) ((x - downPosition.x) / pw) * k) : 1.0;

        // Displayed dB back to parameter dB; a scale near 0 moves as if it were 1.
        const double s = std::abs (bands.scale) < 0.01 ? 1.0 : bands.scale;
        const double gainOffset = ph > 0.0f ? (double) ((downPosition.y - y) / (ph * 0.5f)) * dragRange * k / s : 0.0;

        for (const auto& a : dragAnchors)
        {
            params.setValue (a.band, "freq", (float) juce::jlimit (10.0, 22000.0, a.frequency * ratio));

            if (hasGain (bands.bands[a.band].type))
                params.setValue (a.band, "gain", (float) juce::jlimit (-30.0, 30.0, a.gainDb + gainOffset));
        }

        bands = processor.getBandSnapshot();
        repaint();
    }
}

void GraphView::mouseUp (const juce::MouseEvent&)
{
    if (createArmed)
    {
        // A click on the circle: clears the selection when every slot is in use.
        createArmed = false;
        selectBand (createBandAt (downPosition));
        createCircleVisible = false;
    }

    if (dragMode == 2)
    {
        selection.clear();

        for (int i = 0; i < BandSnapshot::numBands; ++i)
            if (! isFreeSlot (i) && rubberBand.contains (getBandPosition (i)))  // right and bottom edges excluded
                selection.push_back (i);

        primaryBand = selection.empty() ? -1 : selection.front();
        notifySelectionChanged();
    }

    // Letting go ends any solo, whoever set it.
    if (listening)
        processor.listenedBand.exchange (-1);

    endHeldGestures();
    dragMode = 0;
    rubberBand = {};
    updateContextBox();
    repaint();
}

void GraphView::endHeldGestures()
{
    // Each anchor's two gestures were begun with it (beginBandDrag).
    for (const auto& a : dragAnchors)
    {
        params.getParameter (a.band, "freq")->endChangeGesture();
        params.getParameter (a.band, "gain")->endChangeGesture();
    }

    dragAnchors.clear();
    endSolo();
}

void GraphView::endSolo()
{
    if (listening)
    {
        // Back to no band, unless the solo has been changed elsewhere since.
        int expected = soloedBand;
        processor.listenedBand.compare_exchange_strong (expected, -1);
        listening = false;
        soloedBand = -1;
    }
}

void GraphView::endDragOfReplacedBands()
{
    // Whatever the slots hold now, it is not what the press took hold of: the
    // whole drag ends here, each of its gestures once, and the next mouse
    // moves of the same press write nothing.
    if (dragMode == 1 && processor.getStateReplacementCount() != dragStateReplacements)
    {
        endHeldGestures();
        dragMode = 0;
    }
}

void GraphView::endDragOfFreedBands()
{
    // However a dragged band's slot became free (deleted by the host's
    // automation, undone, Init, a preset, A/B, a host state), its part of the
    // drag ends here: its gestures end now, once, and the next mouse moves
    // of the same press leave the slot alone instead of bringing back a band
    // nobody made. The other bands of the drag go on moving.
    for (auto a = dragAnchors.begin(); a != dragAnchors.end();)
    {
        if (isFreeSlot (a->band))
        {
            params.getParameter (a->band, "freq")->endChangeGesture();
            params.getParameter (a->band, "gain")->endChangeGesture();
            a = dragAnchors.erase (a);
        }
        else
        {
            ++a;
        }
    }

    if (dragMode == 1 && dragAnchors.empty())
        dragMode = 0;

    // Nor does the solo stay on a freed slot until the release: a band made
    // there meanwhile would be played alone.
    if (listening && soloedBand >= 0 && isFreeSlot (soloedBand))
        endSolo();
}

void GraphView::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        return;

    // The bands as they are now, not as the last tick saw them: a slot freed
    // since then has no point to hit, and a switch must not bring it back.
    bands = processor.getBandSnapshot();
    const int b = findBandAt (e.position);

    if (b >= 0)
    {
        params.setValueWithGesture (b, "on", bands.bands[b].enabled ? 0.0f : 1.0f);
        bands = processor.getBandSnapshot();
        repaint();
    }
}

void GraphView::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // Never passed on to the parent: the panel does not scroll. The bands as
    // they are now, not as the last tick saw them: a slot freed since then has
    // no point to hit, and a step must not bring it back.
    bands = processor.getBandSnapshot();
    const int b = findBandAt (e.position);

    if (b < 0 || wheel.deltaY == 0.0f)
        return;

    // Wheel steps closer than 600 ms together are one undo step; even a Tilt
    // point, which the wheel leaves alone, keeps the window open.
    const juce::uint32 now = millisecondClock();
    if (now - lastWheelTime > 600u)
        beginUndoTransaction (processor);
    lastWheelTime = now;

    const auto& band = bands.bands[b];

    if (isCutType (band.type))
    {
        const int slope = nextSlope (band.slopeDbPerOct, wheel.deltaY > 0.0f ? 1 : -1);
        params.setValueWithGesture (b, "slope", (float) slopeIndexOf (slope));
    }
    else if (band.type != FilterType::tilt)
    {
        const double k = e.mods.isShiftDown() ? 0.1 : 1.0;
        const double q = band.q * std::pow (2.0, (double) wheel.deltaY * 2.0 * k);
        params.setValueWithGesture (b, "q", (float) juce::jlimit (0.1, maxQFor (band.type), q));
    }

    // The next wheel event starts from the new value.
    bands = processor.getBandSnapshot();
    repaint();
}

//==============================================================================
void GraphView::resized()
{
    rangeButton.setBounds (juce::roundToInt (getPlotArea().getWidth()) - 32, 10, 58, 20);
}

void GraphView::paint (juce::Graphics& g)
{
    paintBelowResponse (g);
    drawResponse (g);
    drawOverlays (g);
}

void GraphView::paintBelowResponse (juce::Graphics& g)
{
    drawBackground (g);

    juce::Graphics::ScopedSaveState clipped (g);
    g.reduceClipRegion (getPlotArea().toNearestInt());

    if (processor.analyserEnabled.load())
        drawAnalyserTraces (g);
}

void GraphView::drawBackground (juce::Graphics& g)
{
    const auto plot = getPlotArea();
    const float px = plot.getX(), py = plot.getY(), pw = plot.getWidth(), ph = plot.getHeight();

    g.setColour (Palette::panel);
    g.fillRect (plot);
    g.setFont (regularFont (9.5f));

    for (double f : frequencyLabels)
    {
        const float x = frequencyToX (f);
        g.setColour (Palette::outline);
        g.drawVerticalLine ((int) x, py, py + ph);
        const juce::Rectangle<float> label (x - 20.0f, py + ph + 2.0f, 40.0f, 12.0f);

        if (g.clipRegionIntersects (label.getSmallestIntegerContainer().expanded (1)))
        {
            g.setColour (Palette::textDim);
            g.drawText (frequencyLabel (f), label, juce::Justification::centred, true);
        }
    }

    for (double v = -graphRange; v <= graphRange + 0.01; v += graphRange / 2.0)
    {
        const float y = gainToY (v);
        const bool zero = std::abs (v) < 1.0e-9;
        g.setColour (zero ? Palette::outline.brighter (0.25f) : Palette::outline);
        g.drawHorizontalLine ((int) y, px, px + pw);
        const juce::Rectangle<float> label (0.0f, y - 6.0f, 26.0f, 12.0f);

        if (g.clipRegionIntersects (label.getSmallestIntegerContainer().expanded (1)))
        {
            g.setColour (Palette::textDim);
            g.drawText (levelLabel (zero ? 0.0 : v), label, juce::Justification::centredRight, true);
        }
    }
}

//==============================================================================
bool GraphView::ResponseKey::operator== (const ResponseKey& other) const
{
    return width == other.width && height == other.height && scale == other.scale
        && graphRange == other.graphRange && bands == other.bands && selection == other.selection
        && primaryBand == other.primaryBand && hoveredBand == other.hoveredBand;
}

GraphView::ResponseKey GraphView::makeResponseKey (float scale) const
{
    return { getWidth(), getHeight(), scale, graphRange, bands, selection, primaryBand, hoveredBand };
}

bool GraphView::isOnWholePhysicalPixels (float scale) const
{
    // The layer is drawn on whole device pixels; where this view's origin
    // falls between two (a window scaled by 1.25, say), drawing directly keeps
    // the edges exactly where they were.
    const auto* top = getTopLevelComponent();
    const auto origin = top->getLocalPoint (this, juce::Point<float>());
    const float toTop = (top->getLocalPoint (this, juce::Point<float> (100.0f, 0.0f)) - origin).getDistanceFromOrigin() / 100.0f;

    if (! (toTop > 0.0f))
        return false;

    const auto device = origin * (scale / toTop);
    const auto whole = [] (float v) { return std::abs (v - std::round (v)) < 0.01f; };
    return whole (device.x) && whole (device.y) && whole ((float) getWidth() * scale) && whole ((float) getHeight() * scale);
}

void GraphView::drawResponse (juce::Graphics& g)
{
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();

    if (updateResponseLayer (scale))
        drawWithinClip (g, responseLayer, scale);
    else
        paintResponse (g);
}

bool GraphView::updateResponseLayer (float scale)
{
    // With no band in use there is one flat curve: cheaper drawn than copied.
    bool anyBand = false;
    for (int i = 0; i < BandSnapshot::numBands && ! anyBand; ++i)
        anyBand = ! isFreeSlot (i);

    if (! anyBand || ! (scale > 0.0f && scale <= 8.0f) || getWidth() <= 0 || getHeight() <= 0
        || ! isOnWholePhysicalPixels (scale))
    {
        responseLayer = {};
        return false;
    }

    const auto key = makeResponseKey (scale);

    if (responseLayer.isNull() || ! (key == responseKey))
    {
        const int w = juce::roundToInt ((float) getWidth() * scale);
        const int h = juce::roundToInt ((float) getHeight() * scale);

        if (responseLayer.getWidth() != w || responseLayer.getHeight() != h)
            responseLayer = juce::Image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
        else
            responseLayer.clear (responseLayer.getBounds());

        juce::Graphics layer (responseLayer);
        layer.addTransform (juce::AffineTransform::scale (scale));
        paintResponse (layer);
        responseKey = key;
    }

    return true;
}

bool GraphView::hasOverlays() const
{
    // Whatever makes drawOverlays() draw something: the frame cache paints
    // the plot's inside without it otherwise.
    const int listened = processor.listenedBand.load();

    return (listened >= 0 && listened < BandSnapshot::numBands && bands.bands[listened].type != FilterType::tilt)
        || (createCircleVisible && dragMode == 0) || dragMode == 2 || listening || fullMessageTicks > 0
        || processor.apvts.getRawParameterValue ("delta")->load() > 0.5f
        || (int) processor.apvts.getRawParameterValue ("monitor")->load() > 0;
}

void GraphView::updateBandResponses (int n)
{
    const auto plot = getPlotArea();

    if ((int) curveFrequencies.size() != n || curveXs.empty() || curveXs.front() != plot.getX()
        || curveXs.back() != plot.getX() + plot.getWidth())
    {
        curveFrequencies.resize ((size_t) n);
        curveXs.resize ((size_t) n);

        for (int k = 0; k < n; ++k)
        {
            const double t = (double) k / (double) (n - 1);
            curveFrequencies[(size_t) k] = 20.0 * std::pow (1000.0, t);
            curveXs[(size_t) k] = plot.getX() + (float) k * plot.getWidth() / (float) (n - 1);
        }

        for (auto& r : responses)
            r.levels.clear();
    }

    for (int i = 0; i < BandSnapshot::numBands; ++i)
    {
        if (! bands.bands[i].enabled)
            continue;

        auto& r = responses[(size_t) i];
        const auto scaled = scaledBand (i);

        if (r.levels.size() == (size_t) n && sameBand (r.band, scaled))
            continue;

        r.band = scaled;
        r.levels.resize ((size_t) n);

        for (int k = 0; k < n; ++k)
            r.levels[(size_t) k] = scaled.getMagnitudeDb (curveFrequencies[(size_t) k]);
    }
}

void GraphView::paintResponse (juce::Graphics& g)
{
    const auto plot = getPlotArea();
    const float px = plot.getX(), pw = plot.getWidth();

    // One frequency per 2 px of plot width, shared by every area and curve.
    const int n = std::max (2, (int) pw / 2);
    updateBandResponses (n);

    {
        juce::Graphics::ScopedSaveState clipped (g);
        g.reduceClipRegion (plot.toNearestInt());

        const double limit = 1.2 * graphRange;
        const float zeroY = gainToY (0.0);
        bool anyMidSide = false, anyLeftRight = false;

        for (int i = 0; i < BandSnapshot::numBands; ++i)
        {
            const auto& b = bands.bands[i];
            if (! b.enabled)
                continue;

            const auto& levels = responses[(size_t) i].levels;
            areaPath.clear();
            areaPath.preallocateSpace (3 * n + 8);
            areaPath.startNewSubPath (px, zeroY);

            for (int k = 0; k < n; ++k)
                areaPath.lineTo (curveXs[(size_t) k], gainToY (juce::jlimit (-limit, limit, levels[(size_t) k])));

            areaPath.lineTo (px + pw, zeroY);
            areaPath.closeSubPath();
            g.setColour (getBandColour (i).withAlpha (isSelected (i) ? 0.22f : 0.1f));
            fillWithinBounds (g, areaPath);

            anyMidSide = anyMidSide || b.channel == ChannelMode::mid || b.channel == ChannelMode::side;
            anyLeftRight = anyLeftRight || b.channel == ChannelMode::left || b.channel == ChannelMode::right;
        }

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

        if (! anyMidSide && ! anyLeftRight)
            drawSummedCurve (g, { ChannelMode::stereo }, Palette::curve, 2.0f);
    }

    for (int i = 0; i < BandSnapshot::numBands; ++i)
    {
        if (isFreeSlot (i))
            continue;

        const auto& b = bands.bands[i];
        const auto p = getBandPosition (i);
        const auto colour = getBandColour (i);

        // Everything a point draws lies within 20 px of it.
        juce::Graphics::ScopedSaveState near (g);
        if (! g.reduceClipRegion (juce::Rectangle<float> (p.x - 24.0f, p.y - 24.0f, 48.0f, 48.0f).getSmallestIntegerContainer()))
            continue;

        if (b.enabled)
        {
            g.setColour (colour.withAlpha (i == hoveredBand || isSelected (i) ? 0.35f : 0.18f));
            g.fillEllipse (p.x - 11.0f, p.y - 11.0f, 22.0f, 22.0f);
            g.setColour (colour);
            g.fillEllipse (p.x - 4.5f, p.y - 4.5f, 9.0f, 9.0f);
        }
        else
        {
            g.setColour (Palette::textDim);
            g.drawEllipse (p.x - 4.5f, p.y - 4.5f, 9.0f, 9.0f, 1.2f);
        }

        if (i == primaryBand)
        {
            g.setColour (Palette::text);
            g.drawEllipse (p.x - 8.0f, p.y - 8.0f, 16.0f, 16.0f, 1.2f);
        }

        g.setColour (Palette::textDim);
        g.setFont (boldFont (9.0f));
        g.drawText (channelTag (b.channel), juce::Rectangle<float> (p.x - 6.0f, p.y - 19.0f, 12.0f, 10.0f),
                    juce::Justification::centred, true);
    }
}

void GraphView::computeTraces (TraceFrame& frame) const
{
    const auto& inBins = inputAnalyser.getBins();
    const auto& outBins = outputAnalyser.getBins();
    frame.xs.clear();
    frame.inY.clear();
    frame.outY.clear();
    frame.quadSign.clear();

    // While the analysers are being reconfigured their bin counts may differ.
    if (inBins.size() <= 1 || inBins.size() != outBins.size())
        return;

    const auto plot = getPlotArea();
    const double tilt = analyserTilts[(size_t) processor.getAnalyserTiltProperty()];
    const float range = analyserRanges[(size_t) processor.getAnalyserRangeProperty()];
    const size_t count = inBins.size();

    frame.xs.resize (count);
    frame.inY.resize (count);
    frame.outY.resize (count);
    frame.quadSign.resize (count - 1);

    for (size_t j = 0; j < count; ++j)
    {
        const double centre = inBins[j].centreHz;
        // Tilted about 1 kHz, so a pink-ish spectrum reads flat.
        const float tiltDb = (float) (std::log2 (centre / 1000.0) * tilt);
        frame.xs[j] = frequencyToX (centre);
        frame.inY[j] = levelToY (tiltDb + (float) inBins[j].levelDb, range, plot.getHeight());
        frame.outY[j] = levelToY (tiltDb + (float) outBins[j].levelDb, range, plot.getHeight());
    }

    for (size_t j = 0; j + 1 < count; ++j)
    {
        // The sum of the two bins' differences, not their mean.
        const double d = (outBins[j].levelDb - inBins[j].levelDb) + (outBins[j + 1].levelDb - inBins[j + 1].levelDb);
        frame.quadSign[j] = std::abs (d) < 0.2 ? 0 : (d > 0.0 ? 1 : -1);
    }
}

void GraphView::prepareTraces()
{
    computeTraces (paintedTraces);
    wholeTracesScale = 0.0f;
}

void GraphView::buildTracePaths (size_t first, size_t last, float scale, juce::Path& fill, juce::Path& line)
{
    const auto& f = paintedTraces;
    const float bottom = getPlotArea().getBottom();
    const int count = (int) (last - first + 1);

    fill.clear();
    fill.preallocateSpace (3 * count + 8);
    fill.startNewSubPath (f.xs[first], bottom);
    for (size_t j = first; j <= last; ++j)
        fill.lineTo (f.xs[j], f.outY[j]);
    fill.lineTo (f.xs[last], bottom);
    fill.closeSubPath();

    // Stroked as Graphics::strokePath strokes it on a context of this scale.
    tracePath.clear();
    tracePath.preallocateSpace (3 * count + 8);
    tracePath.startNewSubPath (f.xs[first], f.inY[first]);
    for (size_t j = first + 1; j <= last; ++j)
        tracePath.lineTo (f.xs[j], f.inY[j]);
    juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
        .createStrokedPath (line, tracePath, {}, scale);
}

void GraphView::drawAnalyserTraces (juce::Graphics& g)
{
    if (! tracesPrepared)
        prepareTraces();

    const auto& f = paintedTraces;

    if (f.xs.empty())
        return;

    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const size_t count = f.xs.size();
    const auto clipArea = g.getClipBounds();
    const auto clip = clipArea.toFloat();

    // A clip narrower than the plot (a tick's strip) gets the traces between
    // the bins around it only. Their ends lie far enough outside the clip
    // (the stroke's mitres reach 3 px, its butt ends another bin away) that
    // every pixel inside is covered exactly as by the whole traces.
    constexpr float reach = 8.0f;
    size_t first = 0, last = count - 1;

    while (first + 2 < count && f.xs[first + 2] < clip.getX() - reach)
        ++first;
    while (last > first + 2 && f.xs[last - 2] > clip.getRight() + reach)
        --last;

    const juce::Path* fill = &traceFill;
    const juce::Path* line = &traceLine;

    if (first == 0 && last == count - 1)
    {
        if (wholeTracesScale != scale)
        {
            buildTracePaths (first, last, scale, traceFill, traceLine);
            wholeTracesScale = scale;
        }
    }
    else
    {
        buildTracePaths (first, last, scale, partFill, partLine);
        fill = &partFill;
        line = &partLine;
    }

    g.setColour (Palette::curve.withAlpha (0.07f));
    g.fillPath (*fill);

    for (size_t j = first; j < last; ++j)
    {
        if (f.quadSign[j] == 0 || f.xs[j + 1] < clip.getX() - 1.0f || f.xs[j] > clip.getRight() + 1.0f
            || std::max ({ f.inY[j], f.inY[j + 1], f.outY[j], f.outY[j + 1] }) < clip.getY() - 1.0f
            || std::min ({ f.inY[j], f.inY[j + 1], f.outY[j], f.outY[j + 1] }) > clip.getBottom() + 1.0f)
            continue;

        tracePath.clear();
        tracePath.startNewSubPath (f.xs[j], f.inY[j]);
        tracePath.lineTo (f.xs[j + 1], f.inY[j + 1]);
        tracePath.lineTo (f.xs[j + 1], f.outY[j + 1]);
        tracePath.lineTo (f.xs[j], f.outY[j]);
        tracePath.closeSubPath();
        const auto colour = (f.quadSign[j] > 0 ? Palette::accent : Palette::cut).withAlpha (0.38f);

        if (quadTarget != nullptr)
        {
            fillQuadDirectly (tracePath, colour, clipArea, scale);
        }
        else
        {
            g.setColour (colour);
            fillWithinBounds (g, tracePath);
        }
    }

    g.setColour (Palette::textDim.withAlpha (0.55f));
    g.fillPath (*line);
}

void GraphView::fillQuadDirectly (const juce::Path& quad, juce::Colour colour, juce::Rectangle<int> clip, float scale)
{
    // What fillWithinBounds does through a clip of one rectangle: the edge
    // table made for the clip narrowed to the quad's bounds, filled.
    const int s = juce::roundToInt (scale);
    const auto area = (clip.getIntersection (quad.getBounds().getSmallestIntegerContainer().expanded (1)) * s)
                          .getIntersection (quadTarget->getBounds());

    if (area.isEmpty())
        return;

    const juce::EdgeTable coverage (area, quad, juce::AffineTransform::scale (scale));
    const juce::Image::BitmapData data (*quadTarget, juce::Image::BitmapData::readWrite);
    ColourSpans spans { data, colour.getPixelARGB() };
    coverage.iterate (spans);
}

void GraphView::drawSummedCurve (juce::Graphics& g, std::initializer_list<int> channels, juce::Colour colour, float thickness)
{
    const double limit = 1.2 * graphRange;
    const size_t n = curveXs.size();
    curveSum.assign (n, 0.0);

    for (int i = 0; i < BandSnapshot::numBands; ++i)
    {
        const auto& levels = responses[(size_t) i].levels;
        const auto& b = bands.bands[i];

        if (! b.enabled || levels.size() != n || std::find (channels.begin(), channels.end(), b.channel) == channels.end())
            continue;

        for (size_t k = 0; k < n; ++k)
            curveSum[k] += levels[k];
    }

    curvePath.clear();
    curvePath.preallocateSpace (3 * (int) n + 8);

    for (size_t k = 0; k < n; ++k)
    {
        const float y = gainToY (juce::jlimit (-limit, limit, curveSum[k]));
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

void GraphView::drawOverlays (juce::Graphics& g)
{
    // hasOverlays() tells whether anything below is drawn: keep the two in step.
    const auto plot = getPlotArea();
    const float px = plot.getX(), py = plot.getY(), pw = plot.getWidth(), ph = plot.getHeight();

    const int listened = processor.listenedBand.load();

    if (listened >= 0 && listened < BandSnapshot::numBands && bands.bands[listened].type != FilterType::tilt)
    {
        // The band's area as the listening filter passes it.
        const auto& b = bands.bands[listened];
        const double q = b.getClampedQ();
        const double j = 1.0 / (2.0 * q);
        const double r = std::sqrt (j * j + 1.0);
        const double f = b.frequency;
        double lo = 10.0, hi = 22000.0;

        switch (b.type)
        {
            case FilterType::bell:
            case FilterType::notch:     lo = (r - j) * f; hi = (r + j) * f; break;
            case FilterType::lowShelf:
            case FilterType::lowCut:    lo = 10.0; hi = f; break;
            default:                    lo = f; hi = 22000.0; break;
        }

        const float x1 = juce::jlimit (px, px + pw, frequencyToX (std::max (20.0, lo)));
        const float x2 = juce::jlimit (px, px + pw, frequencyToX (std::min (20000.0, hi)));

        g.setColour (Palette::amber.withAlpha (0.07f));
        g.fillRect (juce::Rectangle<float> (x1, py, x2 - x1, ph));
        g.setColour (Palette::amber.withAlpha (0.75f));

        if (lo > 20.0)
            g.drawVerticalLine ((int) x1, py, py + ph);
        if (hi < 20000.0)
            g.drawVerticalLine ((int) x2, py, py + ph);
    }

    if (createCircleVisible && dragMode == 0)
    {
        const float x = createPoint.x, y = createPoint.y;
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

    if (dragMode == 2)
    {
        g.setColour (Palette::text.withAlpha ((juce::uint8) 20));
        g.fillRect (rubberBand);
        g.setColour (Palette::text.withAlpha ((juce::uint8) 89));
        g.drawRect (rubberBand, 1.0f);
    }

    const bool delta = processor.apvts.getRawParameterValue ("delta")->load() > 0.5f;
    const int monitor = juce::jlimit (0, 4, (int) processor.apvts.getRawParameterValue ("monitor")->load());

    if (delta || monitor > 0)
    {
        static const char* const monitorNames[] = { "", "MID", "SIDE", "L", "R" };
        juce::String text;

        if (delta)
            text << "DELTA";

        if (monitor > 0)
        {
            if (delta)
                text << " + ";
            text << "SOLO " << monitorNames[monitor];
        }

        const auto amber = Palette::amber.withAlpha ((juce::uint8) 204);
        g.setColour (amber);
        g.drawRect (plot, 1.5f);

        const auto font = boldFont (10.5f);
        g.setFont (font);
        const float w = (float) ((int) std::ceil (font.getStringWidthFloat (text)) + 22);
        const juce::Rectangle<float> pill (px + pw / 2.0f - w / 2.0f, py + 5.0f, w, 18.0f);
        g.fillRoundedRectangle (pill, 9.0f);
        g.setColour (Palette::background);
        g.drawText (text, pill, juce::Justification::centred, true);
    }

    if (listening)
    {
        g.setColour (Palette::amber);
        g.setFont (boldFont (10.5f));
        // Right-aligned, but ending left of the range button, which would hide it.
        const float right = std::min (px + pw - 8.0f, (float) rangeButton.getX() - 8.0f);
        g.drawText (pickLanguageText ("ESCUCHANDO LA BANDA", "LISTENING TO THE BAND"),
                    juce::Rectangle<float> (px + 8.0f, py, std::max (0.0f, right - (px + 8.0f)), 20.0f),
                    juce::Justification::centredRight, true);
    }

    if (fullMessageTicks > 0)
    {
        g.setColour (Palette::amber);
        g.setFont (boldFont (11.0f));
        g.drawText (pickLanguageText ("LAS 24 BANDAS ESTÁN EN USO", "ALL 24 BANDS ARE IN USE"),
                    juce::Rectangle<float> (px + 8.0f, py + 8.0f, std::max (0.0f, pw - 16.0f), 20.0f),
                    juce::Justification::centred, true);
    }
}
