#include "PanelTestSupport.h"

#include "editor/Palette.h"
#include "editor/UserSettings.h"
#include "editor/ZovezAudioProcessorEditor.h"
#include "engine/ParameterLayout.h"

using namespace panel_test;
using rendering::closeTo;

namespace
{
    using EditorWindow = PanelTest;

    std::unique_ptr<ZovezAudioProcessorEditor> openEditor (ZovezAudioProcessor& p)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditor());
        auto* zovez = dynamic_cast<ZovezAudioProcessorEditor*> (editor.get());
        EXPECT_NE (zovez, nullptr);
        editor.release();
        return std::unique_ptr<ZovezAudioProcessorEditor> (zovez);
    }
}

TEST_F (EditorWindow, OpensAtTheStoredScaleWithinItsLimits)
{
    EXPECT_TRUE (processor->hasEditor());

    struct Case { juce::var stored; int width, height; };
    const Case cases[] = {
        { juce::var(), 900, 600 }, { 1.0, 900, 600 }, { 2.5, 1800, 1200 }, { 0.5, 675, 450 },
        { 1.5, 1350, 900 }, { "1.25", 1125, 750 }, { "abc", 675, 450 },
    };

    for (const auto& k : cases)
    {
        if (k.stored.isVoid())
            state().removeProperty ("uiScale", nullptr);
        else
            state().setProperty ("uiScale", k.stored, nullptr);

        auto editor = openEditor (*processor);
        EXPECT_EQ (editor->getWidth(), k.width) << k.stored.toString();
        EXPECT_EQ (editor->getHeight(), k.height) << k.stored.toString();
        EXPECT_TRUE (editor->isResizable());
        EXPECT_EQ (editor->content.getBounds(), juce::Rectangle<int> (0, 0, 900, 600));
    }
}

TEST_F (EditorWindow, ResizingScalesThePanelAndStoresTheScale)
{
    auto editor = openEditor (*processor);

    editor->setSize (1350, 900);
    EXPECT_DOUBLE_EQ ((double) state()["uiScale"], 1.5);
    EXPECT_EQ (editor->content.getBounds(), juce::Rectangle<int> (0, 0, 900, 600));
    EXPECT_EQ (editor->content.getBoundsInParent(), juce::Rectangle<int> (0, 0, 1350, 900));

    // The aspect ratio and the limits hold for a resize through the constrainer.
    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 1.5);
    EXPECT_EQ (constrainer->getMinimumWidth(), 675);
    EXPECT_EQ (constrainer->getMaximumHeight(), 1200);

    editor->setBoundsConstrained ({ 0, 0, 3000, 3000 });
    EXPECT_EQ (editor->getWidth(), 1800);
    EXPECT_EQ (editor->getHeight(), 1200);
    EXPECT_DOUBLE_EQ ((double) state()["uiScale"], 2.0);

    // The next window opens at the stored size.
    editor.reset();
    EXPECT_EQ (openEditor (*processor)->getWidth(), 1800);
}

TEST_F (EditorWindow, DrawsThePanelScaledToTheWindow)
{
    auto editor = openEditor (*processor);

    for (int width : { 900, 1350, 675 })
    {
        editor->setSize (width, width * 2 / 3);
        const auto image = rendering::snapshot (*editor);
        ASSERT_EQ (image.getWidth(), width);

        const float s = (float) width / 900.0f;
        // Background just inside the window's corner; the CLIP lamp (unlit) in the footer.
        EXPECT_TRUE (closeTo (image.getPixelAt (juce::roundToInt (5 * s), juce::roundToInt (300 * s)), Palette::background));
        EXPECT_TRUE (closeTo (image.getPixelAt (juce::roundToInt (714 * s), juce::roundToInt (567 * s)), Palette::outline, 12));

        rendering::savePicture (image, "editor-window-" + juce::String (width));
    }
}

TEST_F (EditorWindow, TheFirstFrameShowsEveryStatusTextBeforeAnyTick)
{
    // No timer tick runs here: the texts must be there as the window opens.
    const juce::String menuMark = juce::String::fromUTF8 ("  \xe2\x96\xbe");

    struct Case { bool stored; const char* presets; const char* copy; int mode; const char* range; const char* language; };
    const Case cases[] = {
        { false, "Init", "A > B", 0, "12 dB", "EN" },
        { true, "Vocal Air", "B > A", 1, "6 dB", "ES" },
    };

    // Windows keeps the language in its own settings folder, shared by every
    // test there: it is put back as it was.
    const bool wasEnglish = isEnglish();
    setEnglish (true);

    for (const auto& k : cases)
    {
        if (k.stored)
        {
            useBand (*processor, 3, 4.0f);
            processor->selectABSlot (1);
            processor->setMode (1);
            state().setProperty ("presetName", "Vocal Air", nullptr);
            state().setProperty ("graphRange", 6.0, nullptr);
            setEnglish (false);
        }

        auto editor = openEditor (*processor);
        auto& c = editor->content;
        EXPECT_EQ (c.presetsButton.getButtonText(), k.presets + menuMark);
        EXPECT_EQ (c.copyButton.getButtonText(), k.copy);
        EXPECT_EQ (c.modeButton.getButtonText(), formatModeText (k.mode, processor->getSampleRate()));
        EXPECT_EQ (c.graph.rangeButton.getButtonText(), k.range);
        EXPECT_EQ (c.languageButton.getButtonText(), k.language);
        EXPECT_EQ (c.slotBButton.getToggleState(), k.stored);

        // The graph draws the processor's bands from the first frame on.
        EXPECT_EQ (c.graph.bands.bands[3].enabled, k.stored);

        // Drawn: light text inside the presets button, which was empty before.
        const auto image = rendering::snapshot (*editor);
        const auto textColour = c.presetsButton.findColour (juce::TextButton::textColourOffId);
        EXPECT_TRUE (closeTo (rendering::farthestFrom (image, c.presetsButton.getBounds().reduced (8, 6), Palette::background),
                              textColour, 60)) << k.presets;
    }

    setEnglish (wasEnglish);
}

//==============================================================================
namespace
{
    using PanelPicture = PanelTest;

    juce::Image drawPanel (ZovezContent& c)
    {
        return rendering::snapshot (c);
    }
}

TEST_F (PanelPicture, DefaultStateIsDarkWithTitleEmblemAndUnlitLamps)
{
    auto& c = makePanel();
    c.timerCallback();
    const auto image = drawPanel (c);
    rendering::savePicture (image, "panel-default");

    EXPECT_TRUE (closeTo (image.getPixelAt (3, 3), Palette::background));
    // The pink emblem in the first 30 px of the title area, the title in light text beside it.
    EXPECT_TRUE (closeTo (rendering::brightest (image, { 12, 12, 30, 30 }), Palette::accent, 40));
    EXPECT_TRUE (closeTo (rendering::brightest (image, { 50, 12, 80, 30 }), Palette::text, 30));
    // Unlit CLIP lamp and monitor frame.
    EXPECT_TRUE (closeTo (image.getPixelAt (714, 567), Palette::outline));
    EXPECT_TRUE (closeTo (image.getPixelAt (292 + 100, 562), Palette::outline, 20));
}

TEST_F (PanelPicture, LitStatesPaintAmber)
{
    useBand (*processor, 0);
    setParam (*processor, "monitor", 2.0f);
    setParam (*processor, "bypass", 1.0f);
    processor->levelMatchGainDb = -3.26f;
    processor->clipped = true;
    processor->setMode (1);
    processor->apvts.state.setProperty ("presetName", "Vocal Air", nullptr);

    auto& c = makePanel();
    c.timerCallback();
    const auto image = drawPanel (c);
    rendering::savePicture (image, "panel-lit");

    EXPECT_TRUE (closeTo (image.getPixelAt (714, 567), Palette::amber));          // CLIP lamp
    EXPECT_TRUE (closeTo (image.getPixelAt (292 + 100, 562), Palette::amber, 40)); // monitor frame
    // The caption and the SIDE button lit in amber.
    EXPECT_TRUE (closeTo (rendering::brightest (image, { 292, 562, 62, 26 }), Palette::amber, 40));
    EXPECT_TRUE (closeTo (image.getPixelAt (459, 567), Palette::amber, 20));
}

TEST_F (PanelPicture, SpanishCaptions)
{
    auto& c = makePanel();
    setEnglish (false);
    c.timerCallback();
    rendering::savePicture (drawPanel (c), "panel-spanish");
    EXPECT_EQ (c.languageButton.getButtonText(), "ES");
}

TEST_F (PanelPicture, BandsSelectionAndAnalyser)
{
    const struct { int band; int type; float freq, gain, q; } bands[] = {
        { 0, 4, 40.0f, 0.0f, 0.7f },        // low cut
        { 1, 0, 350.0f, -4.5f, 1.4f },      // bell
        { 2, 2, 9000.0f, 3.0f, 0.7f },      // high shelf
    };
    for (const auto& b : bands)
    {
        setParam (*processor, bandParamID (b.band, "on"), 1.0f);
        setParam (*processor, bandParamID (b.band, "type"), (float) b.type);
        setParam (*processor, bandParamID (b.band, "freq"), b.freq);
        setParam (*processor, bandParamID (b.band, "gain"), b.gain);
        setParam (*processor, bandParamID (b.band, "q"), b.q);
    }
    processor->apvts.state.setProperty ("selected", 1, nullptr);

    // Noise through the processor, so that the analyser has something to show.
    processor->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    juce::Random random (7);
    auto& c = makePanel();

    for (int tick = 0; tick < 40; ++tick)
    {
        for (int block = 0; block < 3; ++block)
        {
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const float v = (random.nextFloat() * 2.0f - 1.0f) * 0.3f;
                buffer.setSample (0, i, v);
                buffer.setSample (1, i, v);
            }
            processor->processBlock (buffer, midi);
        }
        c.timerCallback();
    }

    EXPECT_EQ (c.graph.primaryBand, 1);
    EXPECT_EQ (c.bandStrip.band, 1);
    rendering::savePicture (drawPanel (c), "panel-bands");
}
