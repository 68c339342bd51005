#include "BareWindow.h"
#include "BenchRatios.h"
#include "LoadedEditor.h"
#include "tests/editor/X11WindowSync.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <time.h>

// What the open editor costs the host's user-interface thread through a real
// window on the desktop, as the host pays it: JUCE's Linux peer paints into
// an image of the X server's (shared memory where the server allows it),
// through one context clipped to every area invalidated since its last
// paint, and then copies each area to the window. EditorPaintBench.cpp
// paints into an image of its own instead. Needs a display: run under
// scripts/xvfb-run-juce.sh.
//
// BM_WindowFullRepaint/W: the loaded editor, W x (W / 1.5), in its window,
// repainted whole as after being uncovered (repaint(), then the peer's
// pending repaint at once), until the X server has copied it to the window.
// BM_WindowBareRepaint/W: the reference, BareWindow in a window of the same
// size painted the same way.
//
// BM_WindowAnalyserRunning/W: the loaded editor open in its window for 3 s
// of the message loop as it runs in a host (the panel's 33 ms timer, the
// peer's repaints), pink noise played through the processor in real time by
// an audio thread of its own. Its counter busy_ms_per_s is the message
// thread's CPU time per second of wall time, in ms; the audio thread's and
// the X server's time are not in it.
// BM_WindowBareTimer/W: the reference, the same session playing with
// BareWindow open in place of the editor, a 33 ms timer repainting a strip
// of the window's full width and a tenth of its height each tick: as many
// pixels as one of the editor's analyser ticks repaints (BM_EditorTick's
// painted_pixels), in one rectangle instead of some fifteen.
//
// The label says what the peer paints into: an ARGB or RGB image, "shm" when
// the server shares it, and the display's scale when it is not 1.

// JUCE's own message loop step (juce_events, Linux and Windows): dispatches
// the next event or message, waiting in poll() for one if none is pending.
#if JUCE_MAJOR_VERSION >= 8
namespace juce::detail { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }
#else
namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }
#endif

namespace
{
    constexpr int tickMs = 33;
    constexpr int loopMs = 3000;

    /** Runs the message loop for a while as a host's runs: asleep in poll()
        until an X event, a timer's message or another message comes.
        (MessageManager::runDispatchLoopUntil() would wake the thread every
        millisecond to look for messages, a thousand wake-ups a second that
        no host makes.) */
    void runMessageLoop (int milliseconds)
    {
        struct Deadline : juce::Timer
        {
            void timerCallback() override { passed = true; stopTimer(); }
            bool passed = false;
        } deadline;

        deadline.startTimer (milliseconds);

        while (! deadline.passed)
        {
           #if JUCE_MAJOR_VERSION >= 8
            juce::detail::dispatchNextMessageOnSystemQueue (false);
           #else
            juce::dispatchNextMessageOnSystemQueue (false);
           #endif
        }
    }

    double threadCpuSeconds()
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
    }

    /** Without an X display JUCE opens no window: the benchmark is skipped. */
    bool skippedWithoutDisplay (benchmark::State& state)
    {
        const auto* display = std::getenv ("DISPLAY");

        if (display != nullptr && *display != 0)
            return false;

        state.SkipWithError ("needs an X display: run under scripts/xvfb-run-juce.sh");
        return true;
    }

    /** Puts a component on the desktop in a window of its own, as a host shows
        the plug-in's editor, and lets the window come up and paint. */
    class ShownInWindow
    {
    public:
        explicit ShownInWindow (juce::Component& c) : component (c)
        {
            component.setTopLeftPosition (0, 0);
            component.addToDesktop (0);
            component.setVisible (true);
            runMessageLoop (300);
        }

        ~ShownInWindow() { component.removeFromDesktop(); }

        juce::ComponentPeer* getPeer() const { return component.getPeer(); }

        /** The paint target as the benchmark's label: paints once to see
            whether the peer's blits go through shared memory. */
        juce::String describe()
        {
            auto& peer = *getPeer();
            component.repaint();
            peer.performAnyPendingRepaintsNow();
            const bool shm = X11WindowSync::pendingPaints (peer) > 0;
            X11WindowSync::finishPaints (peer);

            auto text = X11WindowSync::describePaintTarget() + (shm ? " shm" : "");
            if (peer.getPlatformScaleFactor() != 1.0)
                text << " scale " << peer.getPlatformScaleFactor();
            return text;
        }

    private:
        juce::Component& component;
    };

    /** Pink noise played through the processor in real time by an audio thread
        of its own, as a host's: 512-sample stereo blocks at 48 kHz, each
        processed when its time comes, every 10.7 ms. The noise is white noise
        through Paul Kellet's economy pink filter, at about -20 dB RMS on the
        left channel and 0.7 of it on the right. */
    class RealTimePinkNoise
    {
    public:
        explicit RealTimePinkNoise (ZovezAudioProcessor& p) : processor (p) {}

        ~RealTimePinkNoise()
        {
            stop = true;
            thread.join();
        }

    private:
        void run()
        {
            constexpr int blockSize = 512;
            constexpr double sampleRate = 48000.0;

            juce::Thread::setCurrentThreadName ("audio");   // for profiles
            juce::ScopedNoDenormals noDenormals;
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            juce::Random random (7);
            float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f;

            using Clock = std::chrono::steady_clock;
            const auto period = std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (blockSize / sampleRate));
            auto due = Clock::now();

            while (! stop.load())
            {
                for (int i = 0; i < blockSize; ++i)
                {
                    const float white = random.nextFloat() * 2.0f - 1.0f;
                    b0 = 0.99765f * b0 + white * 0.0990460f;
                    b1 = 0.96300f * b1 + white * 0.2965164f;
                    b2 = 0.57000f * b2 + white * 1.0526913f;
                    const float pink = 0.058f * (b0 + b1 + b2 + white * 0.1848f);
                    buffer.setSample (0, i, pink);
                    buffer.setSample (1, i, 0.7f * pink);
                }

                processor.processBlock (buffer, midi);

                due += period;
                std::this_thread::sleep_until (due);
            }
        }

        ZovezAudioProcessor& processor;
        std::atomic<bool> stop { false };
        std::thread thread { [this] { run(); } };   // last: starts once the rest is ready
    };

    /** BareWindow with a 33 ms timer that repaints a strip of its full width
        and a tenth of its height across the middle, where its curve runs. */
    class BareTimerWindow : public BareWindow,
                            private juce::Timer
    {
    public:
        using BareWindow::BareWindow;
        ~BareTimerWindow() override { stopTimer(); }

        void start() { startTimer (tickMs); }

    private:
        void timerCallback() override
        {
            repaint (0, getHeight() * 9 / 20, getWidth(), getHeight() / 10);
        }
    };

    /** Repaints the whole window at each iteration and waits for the X server
        to have copied it to the window. */
    void repaintWholeWindow (benchmark::State& state, juce::Component& component)
    {
        ShownInWindow window (component);
        auto* peer = window.getPeer();

        if (peer == nullptr)
        {
            state.SkipWithError ("no window");
            return;
        }

        state.SetLabel (window.describe().toStdString());

        for (auto _ : state)
        {
            // With a blit of the last paint still pending, the peer would
            // paint nothing at all.
            if (X11WindowSync::pendingPaints (*peer) > 0)
            {
                state.SkipWithError ("a blit is still pending");
                break;
            }

            component.repaint();
            peer->performAnyPendingRepaintsNow();
            X11WindowSync::finishPaints (*peer);
        }
    }

    /** Runs the message loop for 3 s at each iteration (a warm-up of 0.5 s
        before the first), timed by the wall clock, and counts the message
        thread's CPU time per second. */
    void runOpenWindow (benchmark::State& state, ShownInWindow& window)
    {
        if (window.getPeer() == nullptr)
        {
            state.SkipWithError ("no window");
            return;
        }

        state.SetLabel (window.describe().toStdString());
        runMessageLoop (500);

        double busySeconds = 0.0, wallSeconds = 0.0;

        for (auto _ : state)
        {
            const auto cpuStart = threadCpuSeconds();
            const auto wallStart = juce::Time::getHighResolutionTicks();

            runMessageLoop (loopMs);

            const auto wall = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - wallStart);
            busySeconds += threadCpuSeconds() - cpuStart;
            wallSeconds += wall;
            state.SetIterationTime (wall);
        }

        state.counters["busy_ms_per_s"] = wallSeconds > 0.0 ? busySeconds / wallSeconds * 1000.0 : 0.0;
    }
}

static void BM_WindowFullRepaint (benchmark::State& state)
{
    if (skippedWithoutDisplay (state))
        return;

    LoadedEditor loaded ((int) state.range (0));
    repaintWholeWindow (state, *loaded.editor);
}

static void BM_WindowBareRepaint (benchmark::State& state)
{
    if (skippedWithoutDisplay (state))
        return;

    juce::ScopedJuceInitialiser_GUI juce;
    BareWindow bare ((int) state.range (0));
    repaintWholeWindow (state, bare);
}

static void BM_WindowAnalyserRunning (benchmark::State& state)
{
    if (skippedWithoutDisplay (state))
        return;

    LoadedEditor loaded ((int) state.range (0));
    ShownInWindow window (*loaded.editor);
    RealTimePinkNoise audio (loaded.processor);
    runOpenWindow (state, window);
}

static void BM_WindowBareTimer (benchmark::State& state)
{
    if (skippedWithoutDisplay (state))
        return;

    juce::ScopedJuceInitialiser_GUI juce;
    ZovezAudioProcessor processor;
    prepareLoadedSession (processor);

    BareTimerWindow bare ((int) state.range (0));
    ShownInWindow window (bare);
    RealTimePinkNoise audio (processor);
    bare.start();
    runOpenWindow (state, window);
}

BENCHMARK (BM_WindowBareRepaint)->Arg (900)->Arg (1350)->Arg (1800)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (BM_WindowFullRepaint)->Arg (900)->Arg (1350)->Arg (1800)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (BM_WindowBareTimer)->Arg (900)->Arg (1350)->Arg (1800)->Unit (benchmark::kMillisecond)->Iterations (1)->UseManualTime();
BENCHMARK (BM_WindowAnalyserRunning)->Arg (900)->Arg (1350)->Arg (1800)->Unit (benchmark::kMillisecond)->Iterations (1)->UseManualTime();

static BenchRatios::Pair windowRepaintPair { "BM_WindowFullRepaint", "BM_WindowBareRepaint" };
static BenchRatios::Pair windowOpenPair { "BM_WindowAnalyserRunning", "BM_WindowBareTimer", "busy_ms_per_s" };
