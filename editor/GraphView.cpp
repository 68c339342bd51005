#include "GraphView.h"

#include "AnalyserSettings.h"
#include "FrameCache.h"
#include "LanguageText.h"
#include "Palette.h"
#include "UserSettings.h"
#include "ValueText.h"
#include "engine/ZovezAudioProcessor.h"

#include <algorithm>
#include <cmath>
#include <optional>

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

    constexpr double graphRanges[] = { 3.0, 6.0, 12.0, 30.0 };

    // The analyser scale: 0 dB at the plot's top edge, -range at its bottom edge.
    float levelToY (float dB, float range, float plotHeight) noexcept
    {
        return plotTop - dB / range * plotHeight;
    }
}

//==============================================================================
GraphView::GraphView (ZovezAudioProcessor& p)
    : processor (p),
      params (p),
      contextBox (p),
      millisecondClock ([] { return juce::Time::getMillisecondCounter(); }),
      shownBands (p)
{
    // Both children are painted plainly, into the view's kept frame where
    // there is one: a picture of their own would be resampled wherever their
    // corner falls between device pixels (a window scaled by 1.25, say).
    addChildComponent (contextBox);
    addAndMakeVisible (rangeButton);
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

    // The main panel paints its background colour beneath the graph.
    setCachedComponentImage (new FrameCache (*this, Palette::background));
    repaintWhatChanged();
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
    return gainToY (dB, graphRange);
}

float GraphView::gainToY (double dB, double range) const noexcept
{
    const float ph = getPlotArea().getHeight();
    return plotTop + ph / 2.0f - (float) (dB / range) * ph / 2.0f;
}

double GraphView::yToGain (float y) const noexcept
{
    const float ph = getPlotArea().getHeight();
    return ph > 0.0f ? (double) ((ph / 2.0f + plotTop - y) / (ph / 2.0f)) * graphRange : 0.0;
}

juce::Point<float> GraphView::getBandPosition (int band) const noexcept
{
    return bandPosition (bands, band, graphRange);
}

juce::Point<float> GraphView::bandPosition (const BandSnapshot& snapshot, int band, double range) const noexcept
{
    const auto& b = snapshot.bands[band];
    const double gain = hasGain (b.type) ? b.gainDb * snapshot.scale : 0.0;
    return { frequencyToX (b.frequency), gainToY (juce::jlimit (-range, range, gain), range) };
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

BandParams GraphView::scaledBand (const BandSnapshot& snapshot, int band)
{
    auto b = snapshot.bands[band];

    if (hasGain (b.type))
        b.gainDb *= snapshot.scale;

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
            sum += scaledBand (bands, i).getMagnitudeDb (hz);
    }

    return sum;
}

//==============================================================================
void GraphView::takeBandsNow()
{
    bands = processor.getBandSnapshot();
}

void GraphView::refresh()
{
    takeBandsNow();
    shownBands = ReplacementStamp (processor);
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
    bandLayer = {};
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
    return bandPicture == o.bandPicture && dragMode == o.dragMode && rubberBand == o.rubberBand
        && listening == o.listening && createCircleVisible == o.createCircleVisible && createPoint == o.createPoint
        && fullMessage == o.fullMessage && listenedBand == o.listenedBand && delta == o.delta
        && monitor == o.monitor && english == o.english;
}

GraphView::PaintState GraphView::capturePaintState() const
{
    PaintState state;
    state.bandPicture = { getWidth(), getHeight(), graphRange, bands, selection, primaryBand, hoveredBand };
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
    return state;
}

void GraphView::computeTraces (TraceFrame& frame) const
{
    frame.xs.clear();
    frame.inY.clear();
    frame.outY.clear();
    frame.quadSign.clear();

    if (! processor.analyserEnabled.load())
        return;

    const auto& inBins = inputAnalyser.getBins();
    const auto& outBins = outputAnalyser.getBins();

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

void GraphView::repaintWhatChanged()
{
    // Anything but the traces changed: the whole view. Otherwise only where
    // the traces moved. (The analyser's settings reach the picture through
    // the traces alone.)
    auto state = capturePaintState();
    computeTraces (nextTraces);

    if (! (state == painted))
    {
        repaint();
        painted = std::move (state);
    }
    else
    {
        repaintChangedTraces (paintedTraces, nextTraces);
    }

    if (! (nextTraces == paintedTraces))
    {
        std::swap (paintedTraces, nextTraces);
        tracePathsScale = 0.0f;   // the kept trace paths are of the old traces
    }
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
    repaintWhatChanged();
}

void GraphView::deleteSelectedBands()
{
    // The selection as the view showed it: bands replaced since are not the
    // ones selected, and stay.
    if (! showsBandsAsTheyAre())
        return;

    for (int band : selection)
        params.resetBand (band);

    takeBandsNow();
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
    else if (dragMode == DragMode::none)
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
    // A slot free now: UNDO or the host may have filled one since the tick.
    takeBandsNow();
    int slot = -1;

    for (int i = 0; i < BandSnapshot::numBands && slot < 0; ++i)
        if (isFreeSlot (i))
            slot = i;

    if (slot < 0)
    {
        fullMessageTicks = 60;  // about 2 s at the panel's 33 ms tick
        repaintWhatChanged();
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
    takeBandsNow();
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
    // The answer is for the band the menu was opened on: not for another
    // band a preset, Init, A/B or a host state put into its slot meanwhile.
    menu.showMenuAsync (juce::PopupMenu::Options(),
                        [safe = juce::Component::SafePointer<GraphView> (this), band, stamp = shownBands] (int id)
                        {
                            if (safe != nullptr && stamp.isCurrent (safe->processor))
                                safe->handleBandMenuResult (id, band);
                        });
}

void GraphView::handleBandMenuResult (int id, int band)
{
    if (id == 0 || band < 0 || band >= BandSnapshot::numBands)
        return;

    // The bands as they are now: a slot freed while the menu was open (the
    // host's automation, UNDO) is left alone rather than given a type, a
    // channel or a switch that would bring a band back.
    takeBandsNow();

    if (isFreeSlot (band))
    {
        repaintWhatChanged();
        return;
    }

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
        takeBandsNow();
        selectBand (-1);
    }

    takeBandsNow();
    repaintWhatChanged();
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
    // The box's band as the box showed it: replaced since, the slot holds a
    // band the user has not seen in the box, which stays.
    if (! contextBox.showsBandsAsTheyAre())
        return;

    beginUndoTransaction (processor);

    const int band = contextBox.band;

    if (band >= 0)
        params.resetBand (band);

    takeBandsNow();

    if (band == primaryBand)
        selectBand (-1);

    contextBox.setVisible (false);
    repaintWhatChanged();
}

//==============================================================================
void GraphView::mouseMove (const juce::MouseEvent& e)
{
    const float x = e.position.x, y = e.position.y;
    const int b = findBandAt (e.position);

    hoveredBand = b;

    const double curveDb = getHoverCurveDb (xToFrequency (x));
    const float cy = gainToY (juce::jlimit (-graphRange, graphRange, curveDb));
    const auto plot = getPlotArea();

    const bool offered = b < 0 && x >= plotLeft && y >= plotTop
                      && x < plot.getWidth() + plotLeft && y < plot.getHeight() + plotTop
                      && std::abs (y - cy) < 8.0f;

    if (offered || createCircleVisible)
    {
        createCircleVisible = offered;
        createPoint = { x, cy };
    }

    repaintWhatChanged();
    setMouseCursor (b >= 0 ? juce::MouseCursor::DraggingHandCursor : juce::MouseCursor::NormalCursor);
}

void GraphView::mouseExit (const juce::MouseEvent&)
{
    hoveredBand = -1;
    createCircleVisible = false;
    repaintWhatChanged();
}

void GraphView::beginBandDrag (std::vector<int> draggedBands)
{
    dragMode = DragMode::movingBands;
    dragRange = graphRange;
    dragStamp = ReplacementStamp (processor);
    dragAnchors.clear();

    // One gesture per parameter for the whole drag, ended at mouse-up, or
    // earlier when the band is deleted meanwhile (the hold).
    for (int band : draggedBands)
    {
        const auto& b = bands.bands[band];
        auto& frequency = *params.getParameter (band, "freq");
        auto& gain = *params.getParameter (band, "gain");
        processor.gestures.begin (frequency);
        processor.gestures.begin (gain);

        dragAnchors.push_back ({ band, b.frequency, b.gainDb,
                                 ChangeGestures::Hold (processor.gestures, { &frequency, &gain },
                                                       [this, band] { endDragOf (band); }) });
    }
}

std::optional<int> GraphView::createBandFromPress()
{
    if (! showsBandsAsTheyAre())
    {
        takeBandsNow();
        repaintWhatChanged();
        return std::nullopt;
    }

    return createBandAt (downPosition);
}

void GraphView::mouseDown (const juce::MouseEvent& e)
{
    // The bands as they are now, not as the last tick saw them: the press
    // finds its band, and a drag takes its anchors, from what is set. Bands
    // replaced since the tick are not what was pressed on: the press then
    // takes hold of nothing, and the next tick shows them.
    takeBandsNow();

    if (! showsBandsAsTheyAre())
    {
        repaintWhatChanged();
        return;
    }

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
            dragMode = DragMode::rubberBand;
            rubberBand = {};
        }
    }

    repaintWhatChanged();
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

        const auto created = createBandFromPress();
        if (! created.has_value() || *created < 0)
            return;

        selectBand (*created);
        beginBandDrag ({ *created });
    }

    if (dragMode == DragMode::rubberBand)
    {
        rubberBand = { std::min (x, downPosition.x), std::min (y, downPosition.y),
                       std::abs (downPosition.x - x), std::abs (downPosition.y - y) };
        repaintWhatChanged();
    }
    else if (dragMode == DragMode::movingBands)
    {
        // The slots may have been freed since the last tick.
        takeBandsNow();
        endDragOfReplacedBands();
        endDragOfFreedBands();

        if (dragMode != DragMode::movingBands)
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

        takeBandsNow();
        repaintWhatChanged();
    }
}

void GraphView::mouseUp (const juce::MouseEvent&)
{
    if (createArmed)
    {
        // A click on the circle: clears the selection when every slot is in use.
        createArmed = false;

        if (const auto created = createBandFromPress())
            selectBand (*created);

        createCircleVisible = false;
    }

    if (dragMode == DragMode::rubberBand)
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
    dragMode = DragMode::none;
    rubberBand = {};
    updateContextBox();
    repaintWhatChanged();
}

void GraphView::endHeldGestures()
{
    // Each anchor's two gestures were begun with it (beginBandDrag).
    for (const auto& a : dragAnchors)
    {
        processor.gestures.end (*params.getParameter (a.band, "freq"));
        processor.gestures.end (*params.getParameter (a.band, "gain"));
    }

    dragAnchors.clear();
    endSolo();
}

void GraphView::endDragOf (int band)
{
    const auto a = std::find_if (dragAnchors.begin(), dragAnchors.end(), [band] (const DragAnchor& d) { return d.band == band; });

    if (a != dragAnchors.end())
    {
        processor.gestures.end (*params.getParameter (band, "freq"));
        processor.gestures.end (*params.getParameter (band, "gain"));
        dragAnchors.erase (a);
    }

    if (dragMode == DragMode::movingBands && dragAnchors.empty())
        dragMode = DragMode::none;

    // Nor does the solo stay on a band that is gone: a band made in its slot
    // meanwhile would be played alone.
    if (listening && soloedBand == band)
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
    if (dragMode == DragMode::movingBands && ! dragStamp.isCurrent (processor))
    {
        endHeldGestures();
        dragMode = DragMode::none;
    }
}

void GraphView::endDragOfFreedBands()
{
    // However a dragged band's slot became free (deleted by the host's
    // automation, undone, Init, a preset, A/B, a host state), its part of the
    // drag ends here: its gestures end now, once, and the next mouse moves
    // of the same press leave the slot alone instead of bringing back a band
    // nobody made. The other bands of the drag go on moving.
    std::vector<int> freed;

    for (const auto& a : dragAnchors)
        if (isFreeSlot (a.band))
            freed.push_back (a.band);

    for (int band : freed)
        endDragOf (band);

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
    // since then has no point to hit, and a switch must not bring it back;
    // bands replaced since then are not the one clicked.
    takeBandsNow();
    const int b = showsBandsAsTheyAre() ? findBandAt (e.position) : -1;

    if (b >= 0)
    {
        params.setValueWithGesture (b, "on", bands.bands[b].enabled ? 0.0f : 1.0f);
        takeBandsNow();
        repaintWhatChanged();
    }
}

void GraphView::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // Never passed on to the parent: the panel does not scroll. The bands as
    // they are now, not as the last tick saw them: a slot freed since then has
    // no point to hit, and a step must not bring it back; bands replaced
    // since then are not the one under the wheel.
    takeBandsNow();
    const int b = showsBandsAsTheyAre() ? findBandAt (e.position) : -1;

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
    takeBandsNow();
    repaintWhatChanged();
}

//==============================================================================
void GraphView::resized()
{
    rangeButton.setBounds (juce::roundToInt (getPlotArea().getWidth()) - 32, 10, 58, 20);
    repaintWhatChanged();
}
