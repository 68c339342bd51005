#pragma once

#include "TwentyFourBands.h"

#include "editor/ZovezAudioProcessorEditor.h"
#include "engine/ZovezAudioProcessor.h"

#include <memory>

/** The processor of a heavy session, prepared for stereo at 48 kHz in blocks
    of 512: 24 enabled bands of every type on every channel mode, band 5
    selected, the analyser on. Message thread. */
inline void prepareLoadedSession (ZovezAudioProcessor& processor)
{
    processor.setPlayConfigDetails (2, 2, 48000.0, 512);
    processor.prepareToPlay (48000.0, 512);

    useTwentyFourBands (processor);
    processor.apvts.state.setProperty ("selected", 5, nullptr);
    processor.apvts.state.setProperty ("analyser", true, nullptr);
}

/** The editor as a heavy session shows it, for the editor's benchmarks: 24
    enabled bands of every type on every channel mode, one selected, both
    analyser traces moving with noise played through the processor between
    ticks. W x (W / 1.5). Message thread. */
struct LoadedEditor
{
    explicit LoadedEditor (int width)
    {
        prepareLoadedSession (processor);

        editor.reset (dynamic_cast<ZovezAudioProcessorEditor*> (processor.createEditor()));
        editor->setSize (width, juce::roundToInt (width / 1.5));
        editor->setVisible (true);   // as in its window: repaints reach the top

        // Long enough for the band glides to settle and both traces to fill.
        for (int i = 0; i < 40; ++i)
            tick();
    }

    ~LoadedEditor() { editor.reset(); }

    /** A tick's worth of noise through the processor (the audio thread's
        part), then the panel's timer callback. */
    void play()
    {
        for (int done = 0; done < 1536; done += buffer.getNumSamples())
        {
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const float v = 0.3f * (random.nextFloat() * 2.0f - 1.0f);
                buffer.setSample (0, i, v);
                buffer.setSample (1, i, 0.7f * v);
            }
            processor.processBlock (buffer, midi);
        }
    }

    void tick()
    {
        play();
        editor->content.timerCallback();
    }

    juce::ScopedJuceInitialiser_GUI juce;
    ZovezAudioProcessor processor;
    std::unique_ptr<ZovezAudioProcessorEditor> editor;
    juce::AudioBuffer<float> buffer { 2, 512 };
    juce::MidiBuffer midi;
    juce::Random random { 5 };
};
