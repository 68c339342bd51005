#include "BandEditing.h"
#include "DirtyAreas.h"
#include "PanelTestSupport.h"

#include "editor/GraphView.h"
#include "editor/UserSettings.h"
#include "editor/ZovezAudioProcessorEditor.h"

#include <functional>

// The graph keeps pictures of what it drew (its band areas, curves and points,
// and its whole frame) and repaints after a tick only where the analyser's
// traces moved. A window that repaints only what was invalidated must show,
// after every change, what a fresh full paint shows: a picture kept too long
// or an area left out would show as the old state.

using namespace panel_test;

namespace
{
    /** The editor in a window that repaints only what was invalidated. */
    class IncrementalWindow
    {
    public:
        explicit IncrementalWindow (ZovezAudioProcessorEditor& e) : editor (e)
        {
            editor.setVisible (true);
            dirty = new DirtyAreas (editor);
            editor.setCachedComponentImage (dirty);   // owned by the editor
            resized();
        }

        ~IncrementalWindow() { editor.setCachedComponentImage (nullptr); }

        /** After a resize the window starts from a full paint, as a real one does. */
        void resized()
        {
            window = juce::Image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true, juce::SoftwareImageType());
            dirty->areas.clear();
            juce::Graphics g (window);
            editor.paintEntireComponent (g, true);
        }

        /** Paints what was invalidated since the last update, and only that. */
        const juce::Image& update()
        {
            juce::Graphics g (window);
            g.reduceClipRegion (dirty->areas);
            dirty->areas.clear();
            editor.paintEntireComponent (g, true);
            return window;
        }

        /** Everything painted afresh, with every cached picture forgotten. */
        juce::Image fresh()
        {
            editor.content.graph.dropCachedImages();
            juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true, juce::SoftwareImageType());
            juce::Graphics g (image);
            editor.paintEntireComponent (g, true);
            dirty->areas.clear();
            return image;
        }

    private:
        ZovezAudioProcessorEditor& editor;
        DirtyAreas* dirty = nullptr;
        juce::Image window;
    };


    /** Six bands of every type and channel, boosts and cuts, prepared to play. */
    void useSixMixedBands (ZovezAudioProcessor& processor)
    {
        for (int b = 0; b < 6; ++b)
        {
            setParam (processor, bandParamID (b, "type"), (float) (b % 7));
            setParam (processor, bandParamID (b, "freq"), 60.0f * std::pow (2.4f, (float) b));
            setParam (processor, bandParamID (b, "ch"), (float) (b % 5));
            useBand (processor, b, b % 2 == 0 ? 5.0f : -4.0f);
        }

        processor.prepareToPlay (48000.0, 512);
    }

    using GraphCache = PanelTest;

    struct Step
    {
        const char* what;
        std::function<void (ZovezAudioProcessorEditor&)> change;
    };
}

TEST_F (GraphCache, EveryChangeReachesTheWindowAsAFullPaintWouldShowIt)
{
    useSixMixedBands (*processor);

    juce::Random random (9);
    auto point = [] (ZovezAudioProcessorEditor& e, int band) { return e.content.graph.getBandPosition (band); };
    auto mouse = [] (ZovezAudioProcessorEditor& e, juce::Point<float> at, juce::ModifierKeys mods = {})
    {
        return rendering::mouseEvent (e.content.graph, at, at, mods);
    };

    const Step steps[] = {
        { "a band's gain set by the host", [] (ZovezAudioProcessorEditor& e) { setParam (e.processor, bandParamID (2, "gain"), -9.0f); } },
        { "a band's type set by the host", [] (ZovezAudioProcessorEditor& e) { setParam (e.processor, bandParamID (4, "type"), 0.0f); } },
        { "SCALE at 50 %", [] (ZovezAudioProcessorEditor& e) { setParam (e.processor, "scale", 50.0f); } },
        { "a band selected", [] (ZovezAudioProcessorEditor& e) { e.content.graph.selectBand (3); } },
        { "the gain of the band the box shows set by the host", [] (ZovezAudioProcessorEditor& e) { setParam (e.processor, bandParamID (3, "gain"), 7.5f); } },
        { "a band hovered", [&] (ZovezAudioProcessorEditor& e) { e.content.graph.mouseMove (mouse (e, point (e, 1))); } },
        { "the mouse gone", [&] (ZovezAudioProcessorEditor& e) { e.content.graph.mouseExit (mouse (e, { 5.0f, 5.0f })); } },
        { "the range at 30 dB", [] (ZovezAudioProcessorEditor& e) { e.processor.apvts.state.setProperty ("graphRange", 30.0, nullptr); } },
        { "the analyser traces moving", [&] (ZovezAudioProcessorEditor& e) { playNoise (e.processor, random, 3); } },
        { "the analyser tilted", [] (ZovezAudioProcessorEditor& e) { e.processor.apvts.state.setProperty ("analyserTilt", 4, nullptr); } },
        { "the analyser's range", [] (ZovezAudioProcessorEditor& e) { e.processor.apvts.state.setProperty ("analyserRange", 0, nullptr); } },
        { "the analyser's resolution", [&] (ZovezAudioProcessorEditor& e)
          {
              e.processor.apvts.state.setProperty ("analyserResolution", 0, nullptr);
              playNoise (e.processor, random, 3);
          } },
        { "a band listened to by the processor", [] (ZovezAudioProcessorEditor& e) { e.processor.listenedBand = 3; } },
        { "DELTA and SOLO MID", [] (ZovezAudioProcessorEditor& e)
          {
              setParam (e.processor, "delta", 1.0f);
              setParam (e.processor, "monitor", 1.0f);
          } },
        { "the all-bands overlay in Spanish, switched by another editor", [] (ZovezAudioProcessorEditor& e)
          {
              e.content.graph.fullMessageTicks = 20;
              setEnglish (false);
          } },
        { "back in English", [] (ZovezAudioProcessorEditor&) { setEnglish (true); } },
        { "the analyser off", [] (ZovezAudioProcessorEditor& e) { e.processor.analyserEnabled = false; } },
        { "a band deleted", [] (ZovezAudioProcessorEditor& e)
          {
              e.processor.analyserEnabled = true;
              e.processor.listenedBand = -1;
              e.content.graph.deleteSelectedBands();
          } },
    };

    for (int width : { 900, 1800, 1350 })
    {
        SCOPED_TRACE (width);
        std::unique_ptr<juce::AudioProcessorEditor> created (processor->createEditor());
        auto& editor = dynamic_cast<ZovezAudioProcessorEditor&> (*created);
        editor.setSize (width, width * 2 / 3);
        IncrementalWindow window (editor);

        for (int tick = 0; tick < 5; ++tick)
        {
            playNoise (*processor, random, 3);
            editor.content.timerCallback();
            window.update();
        }

        for (const auto& step : steps)
        {
            SCOPED_TRACE (step.what);
            step.change (editor);

            // The change itself, then a tick with the traces still moving.
            window.update();
            editor.content.timerCallback();
            const auto afterTick = window.update();
            EXPECT_TRUE (rendering::withinNoise (afterTick, window.fresh()));

            playNoise (*processor, random, 3);
            editor.content.timerCallback();
            const auto afterSecondTick = window.update();
            EXPECT_TRUE (rendering::withinNoise (afterSecondTick, window.fresh()));
        }

        // A resize draws everything at the new size.
        editor.setSize (width * 3 / 4, width / 2);
        window.resized();
        editor.content.timerCallback();
        EXPECT_TRUE (rendering::withinNoise (window.update(), window.fresh()));
    }
}

// The frame the graph keeps is an opaque picture over the panel's colour,
// with the band picture drawn from a picture of its own. At the device's
// scale of an ordinary and of a high-density screen, before and after ticks
// and with each overlay, the plot as the editor's window shows it must be
// what a plain paint of the graph shows.
TEST_F (GraphCache, TheKeptFrameShowsThePlotAsAPlainPaintOfTheGraph)
{
    useSixMixedBands (*processor);

    juce::Random random (4);
    auto mouse = [] (GraphView& g, juce::Point<float> at, juce::ModifierKeys mods = {})
    {
        return rendering::mouseEvent (g, at, at, mods);
    };

    const Step steps[] = {
        { "the traces alone", [] (ZovezAudioProcessorEditor&) {} },
        { "a band selected, its box shown", [] (ZovezAudioProcessorEditor& e) { e.content.graph.selectBand (2); } },
        { "a band listened to", [] (ZovezAudioProcessorEditor& e) { e.processor.listenedBand = 1; } },
        { "DELTA", [] (ZovezAudioProcessorEditor& e)
          {
              e.processor.listenedBand = -1;
              setParam (e.processor, "delta", 1.0f);
          } },
        { "SOLO SIDE", [] (ZovezAudioProcessorEditor& e)
          {
              setParam (e.processor, "delta", 0.0f);
              setParam (e.processor, "monitor", 2.0f);
          } },
        { "the all-bands overlay", [] (ZovezAudioProcessorEditor& e)
          {
              setParam (e.processor, "monitor", 0.0f);
              e.content.graph.fullMessageTicks = 20;
          } },
        { "the creation circle", [&] (ZovezAudioProcessorEditor& e)
          {
              auto& g = e.content.graph;
              g.fullMessageTicks = 0;
              g.selectBand (-1);
              const float x = g.frequencyToX (3000.0);
              g.mouseMove (mouse (g, { x, g.gainToY (g.getHoverCurveDb (g.xToFrequency (x))) + 2.0f }));
          } },
        { "a rubber band", [&] (ZovezAudioProcessorEditor& e)
          {
              auto& g = e.content.graph;
              const juce::Point<float> from (60.0f, 20.0f), to (300.0f, 200.0f);
              g.mouseExit (mouse (g, { 2.0f, 2.0f }));
              g.mouseDown (mouse (g, from, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier)));
              g.mouseDrag (rendering::mouseEvent (g, to, from, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier)));
          } },
    };

    for (float scale : { 1.0f, 2.0f })
    {
        SCOPED_TRACE (scale);
        std::unique_ptr<juce::AudioProcessorEditor> created (processor->createEditor());
        auto& editor = dynamic_cast<ZovezAudioProcessorEditor&> (*created);
        editor.setSize (900, 600);
        editor.setVisible (true);
        auto& graph = editor.content.graph;

        // The plot in the editor's picture and in the graph's own, in device pixels.
        const auto plot = graph.getPlotArea().toNearestInt();
        const auto inEditor = (editor.getLocalArea (&graph, plot).toFloat() * scale).toNearestInt();
        const auto inGraph = (plot.toFloat() * scale).toNearestInt();

        for (const auto& step : steps)
        {
            SCOPED_TRACE (step.what);
            step.change (editor);

            for (int tick = 0; tick < 3; ++tick)
            {
                playNoise (*processor, random, 3);
                editor.content.timerCallback();

                const auto shown = rendering::snapshot (editor, scale).getClippedImage (inEditor);
                const auto plain = rendering::snapshot (graph, scale).getClippedImage (inGraph);
                EXPECT_TRUE (rendering::withinNoise (shown, plain)) << "tick " << tick;
            }
        }

        graph.mouseUp (mouse (graph, { 300.0f, 200.0f }));
    }
}

// The view paints its own edits at once, between two ticks. Something else
// can put the band back before the next tick (the host's automation, UNDO):
// the tick then finds the bands as they were at the last tick, but the
// window shows the edit, and must be repainted all the same.
TEST_F (GraphCache, AnEditPutBackBeforeTheNextTickIsRepaintedAway)
{
    useSixMixedBands (*processor);
    const auto at = [] (ZovezAudioProcessorEditor& e) { return e.content.graph.getBandPosition (1); };

    const Step edits[] = {
        { "the wheel on a point, its Q set back by the host", [&] (ZovezAudioProcessorEditor& e)
          {
              auto& g = e.content.graph;
              g.mouseWheelMove (rendering::mouseEvent (g, at (e), at (e), {}), bandediting::wheel (1.0f));
              ASSERT_NE (e.processor.getBandSnapshot().bands[1].q, 1.0);
              setParam (e.processor, bandParamID (1, "q"), 1.0f);
          } },
        { "a point switched off by a double-click, then UNDO", [&] (ZovezAudioProcessorEditor& e)
          {
              auto& g = e.content.graph;
              beginUndoTransaction (e.processor);
              g.mouseDoubleClick (rendering::mouseEvent (g, at (e), at (e), juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 2));
              ASSERT_FALSE (e.processor.getBandSnapshot().bands[1].enabled);
              e.processor.apvts.copyState();
              e.processor.undoManager.undo();
              ASSERT_TRUE (e.processor.getBandSnapshot().bands[1].enabled);
          } },
    };

    for (const auto& edit : edits)
    {
        SCOPED_TRACE (edit.what);
        setParam (*processor, bandParamID (1, "q"), 1.0f);
        std::unique_ptr<juce::AudioProcessorEditor> created (processor->createEditor());
        auto& editor = dynamic_cast<ZovezAudioProcessorEditor&> (*created);
        IncrementalWindow window (editor);
        editor.content.timerCallback();
        window.update();

        // The edit, painted as the window would paint it right away, then put back.
        edit.change (editor);
        window.update();

        for (int tick = 0; tick < 2; ++tick)
        {
            editor.content.timerCallback();
            const auto shown = window.update();
            const auto fresh = window.fresh();
            EXPECT_TRUE (rendering::withinNoise (shown, fresh)) << "tick " << tick;
        }
    }
}
