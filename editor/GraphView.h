#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/BandParamAccess.h"
#include "editor/ContextBox.h"
#include "editor/ReplacementStamp.h"
#include "editor/SpectrumAnalyser.h"
#include "engine/BandSnapshot.h"

#include <array>
#include <functional>
#include <optional>
#include <vector>

class ZovezAudioProcessor;

//==============================================================================
/** The response graph in the middle of the main panel.

    Over the two analyser traces (input as a line, output as a fill) it draws
    each active band's response as a tinted area, the summed response curve
    (a pair of curves per Mid/Side or Left/Right split), a point per band,
    the listened band's area, the creation circle, the rubber band and the
    status overlays. Bands are created, dragged, selected and edited here with
    the mouse and the wheel; every change goes to the band parameters inside
    host gestures, and the view reads the bands back only through the
    processor's band snapshot, so it never holds settings of its own.

    The view has no timer: the main panel calls refresh() on every tick of its
    33 ms timer. A paint draws the bands, settings and traces as the latest
    tick, or the view's own latest edit, found them, and nothing newer: each
    of those moments invalidates exactly what differs from what was painted
    before, so the window always catches up with them. The window repaints
    only what was invalidated; a picture of the whole view (FrameCache) serves
    its repaints of what did not change. Message thread only.
*/
class GraphView : public juce::Component,
                  public juce::SettableTooltipClient
{
public:
    explicit GraphView (ZovezAudioProcessor& processor);
    ~GraphView() override;

    //==============================================================================
    /** Per-dragged-band values taken when a drag begins, with the drag's
        hold on the band's frequency and gain gestures. */
    struct DragAnchor
    {
        int band = -1;
        double frequency = 1000.0;  // Hz
        double gainDb = 0.0;
        ChangeGestures::Hold hold;
    };

    /** What a held button does: nothing, moving the selected bands, or
        drawing the rubber band. */
    enum class DragMode
    {
        none,
        movingBands,
        rubberBand
    };

    /** Frequencies of the vertical grid lines, in Hz. */
    static constexpr double frequencyLabels[] = { 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0 };

    /** Size of the buffers the analyser samples are pulled into each tick. */
    static constexpr int pullBufferSize = 8192;

    //==============================================================================
    /** The per-tick update: band snapshot, graph range, a vanished selection,
        the analyser feed (while it is switched on), the hover counters of the
        context box, the box itself, and a repaint. */
    void refresh();

    /** Brings both analysers in line with the sample rate and the stored
        analyser settings, then feeds them what the processor's analyser FIFO
        holds. Called by refresh() while the analyser is switched on. */
    void applyAnalyserSettings();

    /** Forgets every cached picture and band response: the next paint draws
        everything afresh. */
    void dropCachedImages();

    /** Selects one band (making it primary), or nothing for -1. */
    void selectBand (int band);

    /** Resets every selected band and clears the selection; nothing when the
        bands have been replaced since the view last showed them. Starts no
        undo transaction: its callers (Delete key, the strip's delete) do. */
    void deleteSelectedBands();

    /** Chooses which band the context box shows and places it, leaving it
        alone while the user works in it. */
    void updateContextBox();

    /** The nearest band point closer than 11 px (lower index on a tie), or -1. */
    int findBandAt (juce::Point<float> position) const;

    /** The summed response in dB at a frequency of the bands on Stereo, Mid or
        Left: the curve the creation circle follows. */
    double getHoverCurveDb (double hz) const;

    /** Creates a band at a point of the plot in the first slot that is free
        now, its type chosen by the frequency; returns the slot, or -1 (and
        shows the "all bands in use" overlay) when every slot is taken. */
    int createBandAt (juce::Point<float> position);

    /** The band's right-click menu: type, channel, on/off, delete. Virtual so
        that tests can stand in for the popup, which needs a display. */
    virtual void showBandMenu (int band);
    juce::PopupMenu makeBandMenu (int band) const;
    void handleBandMenuResult (int id, int band);

    /** The graph range menu (±3, ±6, ±12, ±30 dB) at the range button. */
    virtual void showRangeMenu();
    juce::PopupMenu makeRangeMenu() const;
    void handleRangeMenuResult (int id);

    /** The context box's delete button: deletes the band it shows. */
    void handleContextBoxDelete();

    //==============================================================================
    /** Coordinate maps of the current size, in the component's logical pixels. */
    juce::Rectangle<float> getPlotArea() const noexcept;
    float frequencyToX (double hz) const noexcept;
    double xToFrequency (float x) const noexcept;
    float gainToY (double dB) const noexcept;
    double yToGain (float y) const noexcept;
    juce::Point<float> getBandPosition (int band) const noexcept;
    float spectrumLevelToY (float dB) const;

    //==============================================================================
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    //==============================================================================
    // The view's state. Public so that the main panel can read the primary band
    // and tests can look in; only the view itself writes it.

    /** Called after every change of the selection or of the primary band. */
    std::function<void()> onSelectionChanged;

    ZovezAudioProcessor& processor;
    BandParamAccess params;
    BandSnapshot bands;                     // the view's copy, taken at each tick and after its own edits

    double graphRange = 12.0;               // half-height of the response scale, dB: 3, 6, 12 or 30
    double dragRange = 12.0;                // graphRange when the drag began
    std::vector<int> selection;             // selected bands, in order of selection
    int primaryBand = -1;                   // the selected band with the ring, the strip and "selected"
    int hoveredBand = -1;
    int fullMessageTicks = 0;               // ticks left of the all-bands-in-use overlay
    DragMode dragMode = DragMode::none;
    std::vector<DragAnchor> dragAnchors;
    juce::Point<float> downPosition;        // the creation point while a creation is armed
    juce::Rectangle<float> rubberBand;
    bool listening = false;                 // Shift + right button held on a band
    bool createArmed = false;
    bool createCircleVisible = false;
    juce::TextButton rangeButton;
    juce::Point<float> createPoint;         // point on the curve under the mouse
    juce::uint32 lastWheelTime = 0;         // millisecondClock() at the last wheel event on a point
    ContextBox contextBox;
    int boxHoverBand = -1;                  // band hovered long enough to be shown in the box
    int boxHoldTicks = 0;                   // ticks the box still shows boxHoverBand
    int hoverTicks = 0;                     // consecutive ticks the same point was hovered
    int lastHoveredBand = -1;
    std::vector<float> inputPullBuffer, outputPullBuffer;
    SpectrumAnalyser inputAnalyser, outputAnalyser;     // before and after the equaliser
    double lastAnalyserRate = 48000.0;

    /** The time source of the wheel's undo grouping, in milliseconds
        (juce::Time::getMillisecondCounter); tests put their own clock here. */
    std::function<juce::uint32()> millisecondClock;

private:
    //==============================================================================
    /** True while the bands have not been replaced as a whole since the tick
        that last showed them. Every handler that writes, resets or creates a
        band from what the view showed asks it first and, when it is false,
        writes nothing: the slots hold bands the user has not seen yet. The
        next tick shows them. */
    bool showsBandsAsTheyAre() const noexcept { return shownBands.isCurrent (processor); }

    /** The bands as they are now, into `bands`. */
    void takeBandsNow();

    bool isSelected (int band) const;
    bool isFreeSlot (int band) const;
    void notifySelectionChanged();
    void beginBandDrag (std::vector<int> draggedBands);

    /** A click or a drag from the armed creation circle: the band made by
        createBandAt (its slot, or -1 with every slot in use), or nothing
        when the bands were replaced since the view showed the curve the
        circle sat on. */
    std::optional<int> createBandFromPress();

    /** Ends one band's part of the drag: its two gestures, and the solo
        when it is the band listened to; the drag itself when no band is left. */
    void endDragOf (int band);

    /** Ends what a held button began: the band drag's gestures, and the solo of
        Shift + right button while it is still the one set here. Called at the
        release and, should the window close first, by the destructor. */
    void endHeldGestures();

    /** Ends the solo of Shift + right button, while it is still the one set here. */
    void endSolo();

    /** Ends the drag of every dragged band whose slot is free in the view's
        snapshot (and the drag itself when none is left), and the solo when
        its band's slot is free. Called after each new snapshot a drag relies
        on: at the tick and before each move. */
    void endDragOfFreedBands();

    /** Ends the drag and its solo when the bands have been replaced as a whole
        since the drag began (a preset, Init, A/B, a host state): the slots it
        holds now hold other bands. Called where endDragOfFreedBands is. */
    void endDragOfReplacedBands();

    int soloedBand = -1;                    // the band Shift + right button made the processor play alone
    ReplacementStamp shownBands;            // taken with the bands each tick shows
    ReplacementStamp dragStamp;             // taken when the drag began

    //==============================================================================
    // The picture. Painting reads nothing but `painted` and `paintedTraces`,
    // which repaintWhatChanged() alone sets, invalidating what differs from
    // what they held: the window then shows them once its repaint is done,
    // whatever changed in between and whoever changed it.

    /** What the band layer shows: band areas, summed curves and points. */
    struct BandPicture
    {
        int width = 0, height = 0;
        double graphRange = 12.0;
        BandSnapshot bands;
        std::vector<int> selection;
        int primaryBand = -1, hoveredBand = -1;

        bool operator== (const BandPicture&) const;
    };

    /** What the view shows besides the analyser traces. */
    struct PaintState
    {
        BandPicture bandPicture;
        DragMode dragMode = DragMode::none;
        juce::Rectangle<float> rubberBand;
        bool listening = false, createCircleVisible = false;
        juce::Point<float> createPoint;
        bool fullMessage = false;
        int listenedBand = -1;
        bool delta = false;
        int monitor = 0;
        bool english = true;

        bool operator== (const PaintState&) const;
    };

    /** The analyser traces as drawn: x and y of every display bin, and per
        pair of bins whether a quad is drawn between the traces (+1 raised,
        -1 lowered, 0 none). Empty while the analyser is off. */
    struct TraceFrame
    {
        std::vector<float> xs, inY, outY;
        std::vector<int> quadSign;

        bool operator== (const TraceFrame& o) const
        {
            return xs == o.xs && inY == o.inY && outY == o.outY && quadSign == o.quadSign;
        }
    };

    /** Each band's level in dB at the curve frequencies, with the band (scaled)
        it was computed for. */
    struct BandResponse
    {
        BandParams band;
        std::vector<double> levels;
    };

    PaintState capturePaintState() const;
    void computeTraces (TraceFrame&) const;

    /** The one place that decides what to repaint: the state and traces now,
        against those painting reads, which then take their place. Called at
        every tick and after every change the view makes itself. */
    void repaintWhatChanged();
    void repaintChangedTraces (const TraceFrame& before, const TraceFrame& after);

    // Painting (GraphViewPaint.cpp), from painted and paintedTraces only.
    void drawBackground (juce::Graphics&);
    void drawAnalyserTraces (juce::Graphics&);
    void buildTracePaths (float scale);
    void drawBandPicture (juce::Graphics&);
    void paintBands (juce::Graphics&);
    void updateBandResponses (int numPoints);
    void drawSummedCurve (juce::Graphics&, std::initializer_list<int> channels, juce::Colour colour, float thickness);
    void drawOverlays (juce::Graphics&);

    /** gainToY and getBandPosition for a given range and bands: those the
        view edits, or those painting reads. */
    float gainToY (double dB, double range) const noexcept;
    juce::Point<float> bandPosition (const BandSnapshot&, int band, double range) const noexcept;
    static BandParams scaledBand (const BandSnapshot&, int band);

    PaintState painted;
    TraceFrame paintedTraces, nextTraces;

    // The response's sample frequencies and their x, rebuilt when the plot's width changes.
    std::vector<double> curveFrequencies;
    std::vector<float> curveXs;
    std::array<BandResponse, BandSnapshot::numBands> responses;

    // The band picture, drawn at the device's scale and reused while it shows
    // painted.bandPicture at that scale.
    juce::Image bandLayer;
    BandPicture bandLayerPicture;
    float bandLayerScale = 0.0f;

    // Reused between paints, so that painting allocates nothing once warm.
    // The traces' fill and stroked input line are kept for a scale
    // (tracePathsScale, 0 for none) until the traces change.
    juce::Path tracePath, traceFill, traceLine, areaPath, curvePath;
    float tracePathsScale = 0.0f;
    std::vector<double> curveSum;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GraphView)
};
