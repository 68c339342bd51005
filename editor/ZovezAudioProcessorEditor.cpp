#include "ZovezAudioProcessorEditor.h"

ZovezAudioProcessorEditor::ZovezAudioProcessorEditor (ZovezAudioProcessor& p)
    : juce::AudioProcessorEditor (p),
      processor (p),
      content (p)
{
    // Read before anything below resizes the window and writes the scale back.
    const double scale = p.getUiScaleProperty();

    addAndMakeVisible (content);

    setResizable (true, true);
    if (auto* boundsConstrainer = getConstrainer())
        boundsConstrainer->setFixedAspectRatio (1.5);
    setResizeLimits (675, 450, 1800, 1200);

    setSize (juce::roundToInt (logicalWidth * scale), juce::roundToInt (logicalHeight * scale));
}

ZovezAudioProcessorEditor::~ZovezAudioProcessorEditor() = default;

void ZovezAudioProcessorEditor::resized()
{
    // Only the width counts: the constrainer keeps the height at width / 1.5.
    const float scale = (float) getWidth() / (float) logicalWidth;

    content.setTransform (juce::AffineTransform::scale (scale));
    content.setBounds (0, 0, logicalWidth, logicalHeight);

    processor.apvts.state.setProperty ("uiScale", (double) scale, nullptr);
}

juce::AudioProcessorEditor* createZovezEditor (ZovezAudioProcessor& p)
{
    return new ZovezAudioProcessorEditor (p);
}
