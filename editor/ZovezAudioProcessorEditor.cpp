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

ZovezAudioProcessorEditor::~ZovezAudioProcessorEditor()
{
    // Closed while a button is held in it: the release will reach another
    // window, never this module's JUCE, which would then take the next
    // window's first press for the rest of this drag and drop it. Forgetting
    // the held buttons ends that drag at the next mouse event instead. (The
    // controls end their own gestures as they are destroyed.)
    auto mouse = juce::Desktop::getInstance().getMainMouseSource();

    if (mouse.isDragging() && isParentOf (mouse.getComponentUnderMouse()))
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys::currentModifiers.withoutMouseButtons();
}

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
