#include "BandEditing.h"
#include "PanelTestSupport.h"
#include "WindowMouse.h"
#include "WindowReadback.h"

#include "editor/ZovezAudioProcessorEditor.h"

#include <cmath>
#include <functional>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

// What the user sees of the editor is what its window was painted with, area
// by area, as the components asked for repaints over many ticks; the graph
// keeps pictures of its own and repaints after a tick only what it finds
// changed. After every tick, the window as the display shows it must be what
// a fresh paint of the whole window shows, with no picture kept.

using namespace panel_test;
using windowmouse::WindowMouse;

namespace
{
    /** The window's widths: 0.75, 1, 1.25, 1.5 and 2 times the panel's size. */
    constexpr int widths[] = { 675, 900, 1125, 1350, 1800 };

    using M = juce::ModifierKeys;

    /** The editor in a window of its own on the display, ticked by hand, which
        compares what the window shows after a tick with a fresh paint. */
    class EditorOnScreen
    {
    public:
        EditorOnScreen (ZovezAudioProcessor& processor, int width, juce::String name)
            : label (std::move (name))
        {
            std::unique_ptr<juce::AudioProcessorEditor> created (processor.createEditor());
            editor.reset (dynamic_cast<ZovezAudioProcessorEditor*> (created.get()));

            if (editor == nullptr)
                return;

            created.release();
            editor->content.stopTimer();    // the test runs the ticks
            // Every wheel turn its own undo step, however fast the test runs.
            graph().millisecondClock = [this] { return wheelClock += 1000; };
            editor->setSize (width, width * 2 / 3);
            editor->setTopLeftPosition (0, 0);
            editor->addToDesktop (0);
            editor->setVisible (true);
            peer = editor->getPeer();

            if (peer != nullptr)
                mouse = std::make_unique<WindowMouse> (*peer);
        }

        ~EditorOnScreen()
        {
            mouse.reset();
            editor.reset();
        }

        bool isOpen() const { return peer != nullptr; }

        GraphView& graph() { return editor->content.graph; }

        /** A band's point, in the window's pixels. */
        juce::Point<float> pointOf (int band) { return editor->getLocalPoint (&graph(), graph().getBandPosition (band)); }

        /** Lets the window paint what its components asked for. */
        void paint() { ASSERT_TRUE (windowreadback::paintPending (*peer)) << "the window could not paint"; }

        void tick()
        {
            editor->content.timerCallback();
            paint();
        }

        /** A tick, then the window compared with a fresh paint; a difference is
            kept, named by what came before, with the pictures of its first. */
        void tickAndCheck (const juce::String& what)
        {
            tick();
            ++checks;

            const auto shown = windowreadback::read (*peer);

            if (shown.getBounds() != editor->getLocalBounds())
            {
                differences.add ("check " + juce::String (checks) + ": the window (" + juce::String (shown.getWidth()) + " x "
                                 + juce::String (shown.getHeight()) + ") could not be read whole");
                return;
            }

            const auto fresh = paintAfresh();
            const auto result = rendering::withinNoise (shown, fresh);

            if (result)
                return;

            if (differences.isEmpty())
            {
                const auto name = "window-" + label + "-" + juce::String (editor->getWidth()) + "-" + juce::String (checks);
                rendering::savePicture (shown, name + "-shown");
                rendering::savePicture (fresh, name + "-fresh");
            }

            differences.add ("check " + juce::String (checks) + ", after " + what + ": " + result.message());
        }

        /** What tickAndCheck found, for a failure message: the first few differences. */
        juce::String report() const
        {
            juce::StringArray shown;
            for (int i = 0; i < juce::jmin (4, differences.size()); ++i)
                shown.add (differences[i]);

            return juce::String (differences.size()) + " of " + juce::String (checks) + " checks at "
                 + juce::String (editor->getWidth()) + " px differ from a fresh paint (pictures: window-"
                 + label + "-*):\n  " + shown.joinIntoString ("\n  ");
        }

        /** The whole window painted with no picture kept: the graph's dropped,
            and each child kept as a picture of its own drawn directly, as it
            would be without one. Their pictures are made again afterwards. */
        juce::Image paintAfresh()
        {
            std::vector<juce::Component*> buffered;
            collectBuffered (*editor, buffered);

            for (auto* c : buffered)
                c->setBufferedToImage (false);

            graph().dropCachedImages();
            editor->repaint();
            paint();
            auto picture = windowreadback::read (*peer);

            for (auto* c : buffered)
                c->setBufferedToImage (true);

            return picture;
        }

        void clickAt (juce::Point<float> at, int clicks = 1)
        {
            mouse->pause();
            mouse->send (at, {});

            for (int i = 0; i < clicks; ++i)
            {
                mouse->send (at, M (M::leftButtonModifier));
                mouse->send (at, {});
            }
        }

        std::unique_ptr<ZovezAudioProcessorEditor> editor;
        juce::ComponentPeer* peer = nullptr;
        std::unique_ptr<WindowMouse> mouse;
        const juce::String label;
        int checks = 0;
        juce::StringArray differences;
        juce::uint32 wheelClock = 0;

    private:
        void collectBuffered (juce::Component& c, std::vector<juce::Component*>& found)
        {
            for (auto* child : c.getChildren())
            {
                // The graph's own kept frame is dropped with its other pictures.
                if (child->getCachedComponentImage() != nullptr && child != &graph())
                    found.push_back (child);

                collectBuffered (*child, found);
            }
        }
    };


    /** Bands of several types, boosts and cuts, spread over the plot. */
    void useMixedBands (ZovezAudioProcessor& processor, int count, float lowestHz, int firstType)
    {
        for (int b = 0; b < count; ++b)
        {
            setParam (processor, bandParamID (b, "type"), (float) ((firstType + b) % 7));
            setParam (processor, bandParamID (b, "freq"), lowestHz * std::pow (2.6f, (float) b));
            setParam (processor, bandParamID (b, "q"), 0.7f + 0.4f * (float) b);
            useBand (processor, b, b % 2 == 0 ? 5.0f : -4.0f);
        }

        flush (processor);
        processor.undoManager.clearUndoHistory();
    }

    void setNormalised (ZovezAudioProcessor& processor, int band, const char* suffix, float value)
    {
        BandParamAccess (processor).getParameter (band, suffix)->setValueNotifyingHost (value);
    }

    void editorUndo (EditorOnScreen& w)
    {
        w.editor->content.keyPressed (juce::KeyPress ('z', M (M::ctrlModifier), 0));
    }

    using EditorWindowPictureOnDisplay = PanelTest;
}

// The graph paints an edit of its own at once, between two ticks; when the
// band is put back from outside before the next tick, the next ticks must
// paint it back too, though the band is as the last tick saw it.
TEST_F (EditorWindowPictureOnDisplay, ABandPutBackFromOutsideAfterAnEditInTheGraphIsPaintedBack)
{
    if (! windowmouse::hasDisplay())
        GTEST_SKIP() << "No display: run under xvfb-run-juce to read back a real window.";

    struct Case
    {
        const char* what;
        std::function<void (EditorOnScreen&)> edit, putBack;
    };

    const auto wheelUp = [] (EditorOnScreen& w) { w.mouse->wheel (w.pointOf (0), 1.0f); };    // Q 1 to 4
    const auto doubleClick = [] (EditorOnScreen& w) { w.clickAt (w.pointOf (0), 2); };        // band off

    const Case cases[] = {
        { "the wheel raises Q, the host's automation sets it back", wheelUp,
          [] (EditorOnScreen& w) { setParam (w.editor->processor, bandParamID (0, "q"), 1.0f); } },
        { "a double-click switches the band off, UNDO switches it on", doubleClick,
          [] (EditorOnScreen& w)
          {
              flush (w.editor->processor);
              w.editor->processor.undoManager.undo();
          } },
        { "a double-click switches the band off, the editor's UNDO (Ctrl+Z) switches it on", doubleClick, editorUndo },
        { "the wheel raises Q, the editor's UNDO sets it back", wheelUp, editorUndo },
    };

    for (const auto& k : cases)
    {
        const auto caseIndex = juce::String (&k - cases);

        for (int width : widths)
        {
            SCOPED_TRACE (juce::String (k.what) + " at " + juce::String (width));
            bandediting::setUpBand (*processor, 0, { 0, 1000.0f, 6.0f, 1.0f });

            EditorOnScreen w (*processor, width, "put-back-" + caseIndex);
            ASSERT_TRUE (w.isOpen());

            // The band selected and hovered first: the edit changes nothing but the band.
            w.clickAt (w.pointOf (0));
            for (int i = 0; i < 4; ++i)
                w.tick();

            const auto before = processor->getBandSnapshot();
            k.edit (w);
            w.paint();
            ASSERT_FALSE (processor->getBandSnapshot() == before) << "the edit reached the band";

            k.putBack (w);
            ASSERT_TRUE (processor->getBandSnapshot() == before) << "the band is back as it was";

            // Three ticks later the window must show the band as it is.
            w.tick();
            w.tick();
            w.tickAndCheck ("the edit and its putting back");
            EXPECT_TRUE (w.differences.isEmpty()) << w.report();
        }
    }
}

// The children of the graph drawn over the plot (the context box and the
// range button) look the same in the window as in a fresh paint at every
// scale, where the window's pixels do not fall on the panel's.
TEST_F (EditorWindowPictureOnDisplay, TheContextBoxAndTheRangeButtonLookAsAFreshPaintDrawsThemAtEveryScale)
{
    if (! windowmouse::hasDisplay())
        GTEST_SKIP() << "No display: run under xvfb-run-juce to read back a real window.";

    bandediting::setUpBand (*processor, 0, { 0, 1000.0f, 6.0f, 1.0f });
    bandediting::setUpBand (*processor, 1, { 2, 6000.0f, -4.0f, 0.7f });

    for (int width : widths)
    {
        SCOPED_TRACE (width);
        EditorOnScreen w (*processor, width, "context-box");
        ASSERT_TRUE (w.isOpen());

        // Hovered long enough for the box to show, then another point hovered.
        for (int band : { 0, 1 })
        {
            w.mouse->send (w.pointOf (band), {});
            for (int i = 0; i < 3; ++i)
                w.tick();

            w.tickAndCheck ("band " + juce::String (band) + " hovered");
            EXPECT_TRUE (w.graph().contextBox.isVisible());
        }

        // Another range: the button's text changes.
        processor->apvts.state.setProperty ("graphRange", 6.0, nullptr);
        w.tickAndCheck ("the range at 6 dB");
        EXPECT_TRUE (w.differences.isEmpty()) << w.report();
    }
}

// A seeded sequence of what a user, the host and the audio do to the editor,
// with the window painted as it goes; after each tick the window must show
// what a fresh paint shows.
TEST_F (EditorWindowPictureOnDisplay, ARandomSequenceOfEditsLooksAsAFreshPaintAfterEveryTick)
{
    if (! windowmouse::hasDisplay())
        GTEST_SKIP() << "No display: run under xvfb-run-juce to read back a real window.";

    // A preset and a host state with other bands than the live ones.
    useMixedBands (*processor, 3, 80.0f, 2);
    juce::TemporaryFile preset (".zpreset");
    ASSERT_TRUE (processor->savePresetFile (preset.getFile()));

    useMixedBands (*processor, 5, 40.0f, 5);
    juce::MemoryBlock hostState;
    processor->getStateInformation (hostState);

    useMixedBands (*processor, 6, 50.0f, 0);
    processor->prepareToPlay (48000.0, 512);

    using Action = std::function<void (EditorOnScreen&, juce::Random&)>;
    struct Step { const char* what; Action act; };

    // A band in use, at random (-1 when there is none).
    const auto anyBand = [] (EditorOnScreen& w, juce::Random& r)
    {
        std::vector<int> used;
        const auto snapshot = w.editor->processor.getBandSnapshot();
        for (int b = 0; b < BandSnapshot::numBands; ++b)
            if (! isDefaultBand (snapshot.bands[b]))
                used.push_back (b);

        return used.empty() ? -1 : used[(size_t) r.nextInt ((int) used.size())];
    };

    const Step steps[] = {
        { "a point dragged", [&] (EditorOnScreen& w, juce::Random& r)
          {
              const int b = anyBand (w, r);
              if (b < 0) return;
              const auto from = w.pointOf (b);
              const juce::Point<float> by ((float) r.nextInt ({ -120, 120 }), (float) r.nextInt ({ -80, 80 }));
              w.mouse->pause();
              w.mouse->send (from, {});
              w.mouse->send (from, M (M::leftButtonModifier));
              for (float f : { 0.3f, 0.7f, 1.0f })
              {
                  w.mouse->send (from + by * f, M (M::leftButtonModifier));
                  w.paint();
              }
              w.mouse->send (from + by, {});
          } },
        { "the wheel on a point", [&] (EditorOnScreen& w, juce::Random& r)
          {
              const int b = anyBand (w, r);
              if (b >= 0)
                  w.mouse->wheel (w.pointOf (b), r.nextBool() ? 0.6f : -0.4f);
          } },
        { "a point double-clicked", [&] (EditorOnScreen& w, juce::Random& r)
          {
              const int b = anyBand (w, r);
              if (b >= 0)
                  w.clickAt (w.pointOf (b), 2);
          } },
        { "a point clicked", [&] (EditorOnScreen& w, juce::Random& r)
          {
              const int b = anyBand (w, r);
              if (b >= 0)
                  w.clickAt (w.pointOf (b));
          } },
        { "a point hovered", [&] (EditorOnScreen& w, juce::Random& r)
          {
              const int b = anyBand (w, r);
              if (b < 0) return;
              w.mouse->send (w.pointOf (b), {});
              for (int i = 0; i < 3; ++i)
                  w.tick();
          } },
        { "the mouse moved off the graph", [] (EditorOnScreen& w, juce::Random&)
          {
              w.mouse->send ({ 4.0f, 4.0f }, {});
          } },
        { "an edit of the selected band in the graph, put back from outside", [&] (EditorOnScreen& w, juce::Random& r)
          {
              // The graph paints its own edit at once; the band comes back
              // before the next tick, which sees nothing else changed.
              auto& p = w.editor->processor;
              const int b = anyBand (w, r);
              if (b < 0) return;
              w.clickAt (w.pointOf (b));
              w.tick();

              const BandParamAccess params (p);
              float values[numBandParams];
              for (int i = 0; i < numBandParams; ++i)
                  values[i] = params.getParameter (b, bandParamSuffixes[i])->getValue();
              juce::MemoryBlock state;
              p.getStateInformation (state);

              const auto at = w.pointOf (b);
              switch (r.nextInt (3))
              {
                  case 0:  w.mouse->wheel (at, r.nextBool() ? 0.6f : -0.4f); break;
                  case 1:  w.clickAt (at, 2); break;
                  default:
                      w.mouse->pause();
                      w.mouse->send (at, {});
                      w.mouse->send (at, M (M::leftButtonModifier));
                      w.mouse->send (at + juce::Point<float> (30.0f, -20.0f), M (M::leftButtonModifier));
                      w.mouse->send (at + juce::Point<float> (30.0f, -20.0f), {});
                      break;
              }

              w.paint();

              switch (r.nextInt (4))
              {
                  case 0:  flush (p); p.undoManager.undo(); break;
                  case 1:  editorUndo (w); break;
                  case 2:  p.setStateInformation (state.getData(), (int) state.getSize()); break;
                  default:
                      for (int i = 0; i < numBandParams; ++i)
                          setNormalised (p, b, bandParamSuffixes[i], values[i]);
                      break;
              }
          } },
        { "the preset loaded", [&] (EditorOnScreen& w, juce::Random&)
          {
              EXPECT_TRUE (w.editor->processor.loadPresetFile (preset.getFile()));
          } },
        { "A/B", [] (EditorOnScreen& w, juce::Random& r) { w.editor->processor.selectABSlot (r.nextInt (2)); } },
        { "Init", [] (EditorOnScreen& w, juce::Random&) { w.editor->processor.resetToDefaults(); } },
        { "the host state restored", [&] (EditorOnScreen& w, juce::Random&)
          {
              w.editor->processor.setStateInformation (hostState.getData(), (int) hostState.getSize());
          } },
        { "UNDO", [] (EditorOnScreen& w, juce::Random&)
          {
              flush (w.editor->processor);
              w.editor->processor.undoManager.undo();
          } },
        { "REDO", [] (EditorOnScreen& w, juce::Random&)
          {
              flush (w.editor->processor);
              w.editor->processor.undoManager.redo();
          } },
        { "the editor's UNDO", [] (EditorOnScreen& w, juce::Random&) { editorUndo (w); } },
        { "the host's automation of a band", [&] (EditorOnScreen& w, juce::Random& r)
          {
              static constexpr const char* automated[] = { "freq", "gain", "q", "on", "type" };
              int b = anyBand (w, r);
              if (b < 0 || r.nextInt (4) == 0)
                  b = r.nextInt (8);
              setNormalised (w.editor->processor, b, automated[r.nextInt (5)], r.nextFloat());
          } },
        { "noise through the processor", [] (EditorOnScreen& w, juce::Random& r) { playNoise (w.editor->processor, r, 3, 0.6f); } },
        { "the analyser switched", [] (EditorOnScreen& w, juce::Random&)
          {
              w.editor->processor.analyserEnabled = ! w.editor->processor.analyserEnabled.load();
          } },
        { "the window uncovered", [] (EditorOnScreen& w, juce::Random&)
          {
              // Repainted whole by the window alone: the graph shows its kept
              // picture, brought up to date where it went stale.
              w.editor->repaint();
          } },
        { "a resize, and back", [] (EditorOnScreen& w, juce::Random& r)
          {
              const int width = w.editor->getWidth();
              const int other = r.nextInt ({ 675, 1801 });
              w.editor->setSize (other, juce::roundToInt (other / 1.5));
              w.tickAndCheck ("a resize to " + juce::String (w.editor->getWidth()));
              w.editor->setSize (width, width * 2 / 3);
          } },
    };

    constexpr int stepsPerWidth = 30;

    for (int width : widths)
    {
        SCOPED_TRACE (width);
        juce::Random random (width);
        EditorOnScreen w (*processor, width, "random");
        ASSERT_TRUE (w.isOpen());

        for (int i = 0; i < stepsPerWidth; ++i)
        {
            // One or two changes, the window painted after each, as between two ticks.
            juce::String what;
            for (int n = random.nextInt ({ 1, 3 }); --n >= 0;)
            {
                const auto& step = steps[(size_t) random.nextInt ((int) std::size (steps))];
                step.act (w, random);
                w.paint();
                what << (what.isEmpty() ? "" : ", then ") << step.what;
            }

            // The analyser's traces move on at every tick while it is on.
            playNoise (*processor, random, 2, 0.6f);
            w.tickAndCheck ("step " + juce::String (i) + ": " + what);
        }

        EXPECT_TRUE (w.differences.isEmpty()) << w.report();
    }
}
