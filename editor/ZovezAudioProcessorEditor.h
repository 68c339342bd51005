#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "ZovezContent.h"

/** The plug-in's window. It paints nothing of its own: its one child, the main
    panel, is laid out at 900 x 600 logical pixels and scaled to the window.

    The window keeps an aspect ratio of 1.5 between 0.75 and 2 times the
    logical size, and stores its scale in the processor's state ("uiScale"),
    so the next window, and the host's project, open at the same size.
    The host creates it through the processor and deletes it when the window
    closes. Message thread only.
*/
class ZovezAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit ZovezAudioProcessorEditor (ZovezAudioProcessor&);
    ~ZovezAudioProcessorEditor() override;

    /** Scales the panel to the window's width and stores the scale. */
    void resized() override;

    static constexpr int logicalWidth = 900;
    static constexpr int logicalHeight = 600;

    ZovezAudioProcessor& processor; // the base's AudioProcessor&, as the processor's own type
    ZovezContent content;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZovezAudioProcessorEditor)
};
