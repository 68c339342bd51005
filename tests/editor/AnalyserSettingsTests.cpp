/*
 * Tests the analyser menu, its result handler and the on/off toggle, and how GraphView feeds its
 * input and output spectrum analysers from the processor. The fixture prepares the processor at 48
 * kHz with 512-sample blocks and sizes the view. play() pushes a stereo sine through processBlock,
 * and view.refresh() acts as the editor's tick: only there are waiting samples pulled and stored
 * settings applied, and only while analyserEnabled is set. Settings live as properties on
 * apvts.state, which the menu writes and the tick reads, and levelAt reads a level back from an
 * analyser's bins.
 */
#include "BandEditing.h"
#include "MessageLoop.h"
#include "Rendering.h"

#include "editor/AnalyserSettings.h"
#include "editor/GraphView.h"
#include "editor/Palette.h"
#include "editor/ZovezLookAndFeel.h"

#include <cmath>

using namespace bandediting;

namespace
{
    constexpr double twoPi = 6.28318530717958647692;

    // The value is given in the parameter's own units and converted to the normalised 0..1 range,
    // so the host is notified as it would be for a user edit.
    void setParameter (ZovezAudioProcessor& processor, const char* id, float value)
    {
        auto* p = processor.apvts.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    /** The processor running, the graph at the main panel's size, and a 1 kHz sine through it. */
    class AnalyserTest : public ::testing::Test
    {
    protected:
        ZovezAudioProcessor processor;
        GraphView view { processor };
        juce::Component panel;
        // Counted in samples across calls, so consecutive play() calls continue the sine without a
        // phase jump.
        int64_t phase = 0;

        void SetUp() override
        {
            // The stereo layout is set before preparing, so the processor matches the two-channel
            // buffers that play() hands it.
            processor.setPlayConfigDetails (2, 2, 48000.0, 512);
            processor.prepareToPlay (48000.0, 512);
            setParameter (processor, "match", 0.0f);   // keep the output level as the bands make it
            view.setBounds (0, 0, 876, 400);
        }

        /** Runs `count` samples of a stereo sine through the processor. */
        void play (int count, double hz = 1000.0, float amplitude = 0.5f)
        {
            juce::AudioBuffer<float> buffer (2, 512);
            juce::MidiBuffer midi;

            // The count is rounded up to whole blocks: play (1000) runs two blocks, 1024 samples.
            for (int done = 0; done < count; done += 512)
            {
                for (int i = 0; i < 512; ++i)
                {
                    // Sample index over 48000 gives the time in seconds; both channels get the
                    // same value.
                    const float v = amplitude * (float) std::sin (twoPi * hz * (double) (phase + i) / 48000.0);
                    buffer.setSample (0, i, v);
                    buffer.setSample (1, i, v);
                }

                phase += 512;
                // The buffer is processed in place and refilled on the next pass.
                processor.processBlock (buffer, midi);
            }
        }

        // Takes the highest level among bins whose range overlaps hz widened by 5% each way, or
        // floorDb if none does. For 1000 Hz a bin qualifies when lowHz ≤ 1050 and highHz ≥ about
        // 952.4.
        static double levelAt (const SpectrumAnalyser& a, double hz)
        {
            double best = SpectrumAnalyser::floorDb;
            for (const auto& bin : a.getBins())
                if (bin.lowHz <= hz * 1.05 && bin.highHz >= hz / 1.05)
                    best = std::max (best, bin.levelDb);
            return best;
        }

        // A live pointer to the panel; passing an empty one stands for a panel that has been
        // closed.
        juce::Component::SafePointer<juce::Component> panelPointer() { return { &panel }; }
    };
}

//==============================================================================
TEST_F (AnalyserTest, MenuTicksTheDefaultsOfANewInstance)
{
    ScopedLanguage english (true);
    const auto menu = makeAnalyserMenu (processor);
    // One tick per section except Speed, whose "Medium" is ticked but is not part of the joined
    // text's first item, so five ticks in the order the sections appear.
    EXPECT_EQ (tickedTexts (menu), "High (4096), Medium, 0.0 dB/oct, 90 dB, Blackman-Harris");

    juce::StringArray texts;
    juce::Array<int> ids;
    for (const auto& e : readMenu (menu))
    {
        texts.add (e.text);
        ids.add (e.id);
    }

    EXPECT_EQ (texts.joinIntoString ("|"),
               "RESOLUTION|Low (1024)|Medium (2048)|High (4096)|Maximum (8192)|"
               "SPEED|Very slow|Slow|Medium|Fast|Very fast|"
               "TILT|0.0 dB/oct|1.5 dB/oct|3.0 dB/oct|4.5 dB/oct|6.0 dB/oct|"
               "RANGE|60 dB|90 dB|120 dB|"
               "WINDOW|Blackman-Harris|Flat Top|Hann|Kaiser (beta 4)|Kaiser (beta 8)|Kaiser (beta 12)");
    // Section headers carry id 0; Resolution items use 10 to 13, Speed 20 to 24, Tilt 30 to 34,
    // Range 40 to 42 and Window 1 to 6.
    EXPECT_EQ (ids, juce::Array<int> ({ 0, 10, 11, 12, 13, 0, 20, 21, 22, 23, 24, 0, 30, 31, 32, 33, 34,
                                        0, 40, 41, 42, 0, 1, 2, 3, 4, 5, 6 }));
}

TEST_F (AnalyserTest, MenuSpeaksSpanishAndTicksOnlyExactValues)
{
    ScopedLanguage spanish (false);
    // A resolution index of 7 matches no item, so Resolution shows no tick; the speed and window
    // indices pick the fifth item of each section.
    processor.apvts.state.setProperty ("analyserResolution", 7, nullptr);
    processor.apvts.state.setProperty ("analyserSpeed", 4, nullptr);
    // Stored as the string "3" yet still ticks the fourth tilt item, so the menu compares the
    // value as a number.
    processor.apvts.state.setProperty ("analyserTilt", "3", nullptr);     // as a restored state holds it
    processor.apvts.state.setProperty ("analyserWindow", 4, nullptr);

    const auto menu = makeAnalyserMenu (processor);
    // Range was never set and keeps its 90 dB default.
    EXPECT_EQ (tickedTexts (menu), juce::String::fromUTF8 ("Muy rápida, 4.5 dB/oct, 90 dB, Kaiser (beta 8)"));

    juce::StringArray headers;
    for (const auto& e : readMenu (menu))
        if (e.header)
            headers.add (e.text);
    EXPECT_EQ (headers.joinIntoString ("|"), juce::String::fromUTF8 ("RESOLUCIÓN|VELOCIDAD|TILT|RANGO|VENTANA"));

    // The stored 7 is clamped before it reaches the analysers: 8192 points.
    view.refresh();
    // A refresh applies the stored resolution clamped to the last index, 3.
    EXPECT_EQ (view.inputAnalyser.getResolution(), 3);
    EXPECT_EQ (view.outputAnalyser.getFftSize(), 8192);
}

TEST_F (AnalyserTest, MenuResultsStoreTheirPropertyAndNothingElse)
{
    struct Case { int result; const char* property; int expected; };
    // Each result stores its offset from the section's first id: window ids start at 1, so result
    // 5 stores 4; resolution ids start at 10, so 13 stores 3.
    const Case cases[] = { { 1, "analyserWindow", 0 }, { 5, "analyserWindow", 4 }, { 10, "analyserResolution", 0 },
                           { 13, "analyserResolution", 3 }, { 20, "analyserSpeed", 0 }, { 24, "analyserSpeed", 4 },
                           { 30, "analyserTilt", 0 }, { 34, "analyserTilt", 4 }, { 40, "analyserRange", 0 },
                           { 42, "analyserRange", 2 } };

    for (const auto& c : cases)
    {
        // Removed first, so hasProperty below proves the handler wrote it.
        processor.apvts.state.removeProperty (c.property, nullptr);
        handleAnalyserMenuResult (processor, panelPointer(), c.result);
        ASSERT_TRUE (processor.apvts.state.hasProperty (c.property)) << c.result;
        EXPECT_EQ ((int) processor.apvts.state.getProperty (c.property), c.expected) << c.result;
    }

    // Menu choices are view settings and add no undo step.
    EXPECT_FALSE (processor.undoManager.canUndo());

    const auto before = processor.apvts.state.createCopy();
    // Result 0 (the menu dismissed) and a missing panel must both leave the state untouched.
    handleAnalyserMenuResult (processor, panelPointer(), 0);
    handleAnalyserMenuResult (processor, {}, 12);                          // the panel is gone
    EXPECT_TRUE (processor.apvts.state.isEquivalentTo (before));
}

TEST_F (AnalyserTest, ToggleStoresTheFlagAndTheProperty)
{
    juce::TextButton button ("ANALYZER");
    button.setClickingTogglesState (true);
    // onClick runs after the click has flipped the toggle, so the handler reads the new state from
    // the button.
    button.onClick = [this, &button] { handleAnalyserToggle (processor, button); };

    // Starts on, so the first click turns the analyser off.
    button.setToggleState (true, juce::dontSendNotification);
    button.triggerClick();
    // The click is delivered through the message loop, so pending messages are run before the
    // results are checked.
    ASSERT_TRUE (messageloop::dispatchPending());
    EXPECT_FALSE (processor.analyserEnabled.load());
    // The fallback is the opposite of the expected value, so a missing property fails the check.
    EXPECT_FALSE ((bool) processor.apvts.state.getProperty ("analyser", true));

    button.triggerClick();
    ASSERT_TRUE (messageloop::dispatchPending());
    EXPECT_TRUE (processor.analyserEnabled.load());
    EXPECT_TRUE ((bool) processor.apvts.state.getProperty ("analyser", false));
}

//==============================================================================
TEST_F (AnalyserTest, TicksFeedBothAnalysersFromTheProcessorWithTheBandsApplied)
{
    // The band settles (its gain glides) before the analyser is fed: the levels
    // rise at once but fall slowly, so an unsettled start would linger.
    setUpBand (processor, 0, { FilterType::bell, 1000.0f, -12.0f, 1.0f });
    // The first 8192 samples run with the analyser off while the bell's gain settles; only the
    // second batch reaches the analysers.
    processor.analyserEnabled = false;
    play (8192);
    processor.analyserEnabled = true;
    play (8192);
    view.refresh();

    // A sine of amplitude 0.5 reads -6 dB before the equaliser and 12 dB lower after it.
    const double in = levelAt (view.inputAnalyser, 1000.0);
    const double out = levelAt (view.outputAnalyser, 1000.0);
    // 20 · log10 (0.5) is about -6.02 dB.
    EXPECT_NEAR (in, -6.02, 1.5);
    EXPECT_NEAR (out - in, -12.0, 0.5);
    // A pure 1 kHz sine puts nothing near 8 kHz, so that bin stays close to the floor.
    EXPECT_LT (levelAt (view.inputAnalyser, 8000.0), -60.0);

    // Drawn: the cut between the two traces in the cut colour.
    view.refresh();
    auto image = rendering::snapshot (view);
    const auto& bins = view.inputAnalyser.getBins();
    size_t j = 0;
    // Stops at the first bin centred at or above 1025 Hz, keeping j + 1 inside the vector.
    while (j + 1 < bins.size() && bins[j].centreHz < 1025.0)  // clear of the 1 kHz grid line
        ++j;

    // The pixel is taken midway between two bin centres, and each trace's level is the mean of
    // those same two bins.
    const float x = (view.frequencyToX (bins[j].centreHz) + view.frequencyToX (bins[j + 1].centreHz)) / 2.0f;
    const float yIn = view.spectrumLevelToY ((float) (bins[j].levelDb + bins[j + 1].levelDb) / 2.0f);
    const float yOut = view.spectrumLevelToY ((float) (view.outputAnalyser.getBins()[j].levelDb
                                                       + view.outputAnalyser.getBins()[j + 1].levelDb) / 2.0f);
    // A gap of more than 20 pixels puts the midpoint clearly between the two traces.
    ASSERT_GT (yOut - yIn, 20.0f);
    const auto between = image.getPixelAt ((int) x, (int) ((yIn + yOut) / 2.0f));
    // The expected colour is the panel with the cut colour blended over it at 38% alpha.
    const auto expected = Palette::panel.overlaidWith (Palette::cut.withAlpha (0.38f));  // above the output's fill
    EXPECT_TRUE (rendering::closeTo (between, expected, 4));
    rendering::savePicture (image, "graph-analyser-cut");

    // Switched off: nothing is drawn and nothing is pulled.
    processor.analyserEnabled = false;
    view.refresh();
    image = rendering::snapshot (view);
    // With the analyser off, the same pixel shows only the panel colour.
    EXPECT_TRUE (rendering::closeTo (image.getPixelAt ((int) x, (int) ((yIn + yOut) / 2.0f)), Palette::panel));
}

TEST_F (AnalyserTest, OnlySpectraThatDifferGetColouredQuads)
{
    // A fixed seed makes the noise, and so the picture, the same on every run.
    juce::Random random (11);
    std::vector<float> noise (8192);
    for (auto& v : noise)
        v = 0.3f * (random.nextFloat() * 2.0f - 1.0f);

    // The largest tint difference of any plot pixel: quads are pink (accent) or blue (cut).
    const auto strongestTint = [this]
    {
        view.refresh();
        const auto image = rendering::snapshot (view);
        int strongest = 0;
        // Samples every third column, which is enough to catch any coloured quad.
        for (int y = 6; y < 378; ++y)
            for (int x = 30; x < 876; x += 3)
            {
                const auto c = image.getPixelAt (x, y);
                // Blue minus red measures the tint; a pixel with equal blue and red, such as grey,
                // counts as zero.
                strongest = std::max (strongest, std::abs ((int) c.getBlue() - (int) c.getRed()));
            }
        return strongest;
    };

    view.inputAnalyser.pushSamples (noise.data(), 8192);
    view.outputAnalyser.pushSamples (noise.data(), 8192);
    // Identical spectra in both analysers give no noticeable tint.
    EXPECT_LT (strongestTint(), 25);

    // Halving the amplitude lowers the output by about 6 dB, putting it under the input
    // everywhere.
    for (auto& v : noise)
        v *= 0.5f;
    // Reset first, because the levels fall slowly and the earlier, louder spectrum would otherwise
    // linger.
    view.outputAnalyser.reset();
    view.outputAnalyser.pushSamples (noise.data(), 8192);
    EXPECT_GT (strongestTint(), 45);
}

TEST_F (AnalyserTest, NothingIsPulledWhileTheAnalyserIsOff)
{
    // Samples are played but no tick runs, so they wait to be pulled.
    play (4096);
    processor.analyserEnabled = false;
    view.refresh();
    // A tick while the analyser is off pulls nothing, so the level stays at the floor.
    EXPECT_EQ (levelAt (view.inputAnalyser, 1000.0), SpectrumAnalyser::floorDb);

    // Switched on again, the next tick takes what was waiting.
    processor.analyserEnabled = true;
    view.refresh();
    EXPECT_GT (levelAt (view.inputAnalyser, 1000.0), -10.0);
}

TEST_F (AnalyserTest, SettingsReachBothAnalysersAtTheNextTick)
{
    view.refresh();
    // Defaults for a new instance: window 0, resolution 2, speed 2.
    EXPECT_EQ (view.inputAnalyser.getWindowKind(), 0);
    EXPECT_EQ (view.inputAnalyser.getResolution(), 2);
    EXPECT_EQ (view.inputAnalyser.getSpeed(), 2);

    handleAnalyserMenuResult (processor, panelPointer(), 5);   // Kaiser (beta 8)
    handleAnalyserMenuResult (processor, panelPointer(), 11);  // 2048
    handleAnalyserMenuResult (processor, panelPointer(), 23);  // fast
    // The properties are already stored, but the analysers change only at the tick.
    EXPECT_EQ (view.outputAnalyser.getWindowKind(), 0);        // not before the tick

    play (4096);
    view.refresh();
    for (const auto* a : { &view.inputAnalyser, &view.outputAnalyser })
    {
        // Results 5, 11 and 23 store window 4, resolution 1 and speed 3.
        EXPECT_EQ (a->getWindowKind(), 4);
        EXPECT_EQ (a->getResolution(), 1);
        EXPECT_EQ (a->getSpeed(), 3);
    }

    // Off: the settings wait.
    processor.analyserEnabled = false;
    // Resolution 3 is stored, but the tick runs with the analyser off and so applies nothing.
    handleAnalyserMenuResult (processor, panelPointer(), 13);
    view.refresh();
    EXPECT_EQ (view.inputAnalyser.getResolution(), 1);

    // A new sample rate re-prepares both analysers, which forget their levels.
    processor.analyserEnabled = true;
    view.refresh();
    // A level above -30 dB exists before the change, so the floor afterwards comes from the
    // re-preparation and not from silence.
    EXPECT_GT (levelAt (view.outputAnalyser, 1000.0), -30.0);
    processor.setPlayConfigDetails (2, 2, 44100.0, 512);
    processor.prepareToPlay (44100.0, 512);
    view.refresh();
    // The view records the rate it last prepared the analysers for and compares it at each tick.
    EXPECT_EQ (view.lastAnalyserRate, 44100.0);
    EXPECT_EQ (view.inputAnalyser.getSampleRate(), 44100.0);
    EXPECT_EQ (levelAt (view.outputAnalyser, 1000.0), SpectrumAnalyser::floorDb);
}

TEST_F (AnalyserTest, WritesAPictureOfNoiseThroughSeveralBands)
{
    setUpBand (processor, 0, { FilterType::lowCut, 60.0f, 0.0f, 0.7f, 3 });
    setUpBand (processor, 1, { FilterType::bell, 400.0f, 8.0f, 1.5f });
    setUpBand (processor, 2, { FilterType::notch, 2500.0f, 0.0f, 4.0f });
    setUpBand (processor, 3, { FilterType::highShelf, 9000.0f, -6.0f, 0.7f });
    // Tilt index 3 is the menu's 4.5 dB/oct; speed 0 is the slowest.
    processor.apvts.state.setProperty ("analyserTilt", 3, nullptr);   // 4.5 dB/oct
    processor.apvts.state.setProperty ("analyserSpeed", 0, nullptr);

    juce::Random random (7);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    ZovezLookAndFeel lookAndFeel;
    view.setLookAndFeel (&lookAndFeel);

    // 64 blocks make 32768 samples, with a tick after every fourth block, that is every 2048
    // samples.
    for (int block = 0; block < 64; ++block)
    {
        for (int i = 0; i < 512; ++i)
        {
            const float v = 0.25f * (random.nextFloat() * 2.0f - 1.0f);
            buffer.setSample (0, i, v);
            buffer.setSample (1, i, v);
        }

        processor.processBlock (buffer, midi);
        if (block % 4 == 3)
            view.refresh();
    }

    const auto image = rendering::snapshot (view);
    rendering::savePicture (image, "graph-analyser-noise");

    // Above the notch and in the shelf the output lies under the input: cut-coloured quads.
    const int x = (int) view.frequencyToX (2500.0);
    bool cutSeen = false;
    for (int y = 6; y < 378 && ! cutSeen; ++y)
    {
        const auto c = image.getPixelAt (x, y);
        // Blue clearly above red, and bright enough not to be the dark panel.
        cutSeen = c.getBlue() > c.getRed() + 40 && c.getBlue() > 90;
    }
    EXPECT_TRUE (cutSeen);
    // The look-and-feel is a local that dies at the end of the test, before the fixture's view, so
    // the view is detached from it first.
    view.setLookAndFeel (nullptr);
}

TEST (AnalyserSettings, AnUnpreparedProcessorHasTheAnalysersAt48k)
{
    ZovezAudioProcessor processor;
    GraphView view (processor);
    // Without prepareToPlay the view still prepares its analysers for 48 kHz.
    EXPECT_EQ (view.lastAnalyserRate, 48000.0);
    EXPECT_EQ (view.inputAnalyser.getSampleRate(), 48000.0);
    view.refresh();
    EXPECT_EQ (view.outputAnalyser.getSampleRate(), 48000.0);
    // The pull buffer holds 8192 samples, enough for the largest resolution.
    EXPECT_EQ (view.inputPullBuffer.size(), 8192u);
}
