#pragma once

#include <juce_graphics/juce_graphics.h>

/** The editor's two fonts: the platform's default typeface, bold or regular.
    Heights are logical pixels.
*/
inline juce::Font boldFont (float height)
{
   #if JUCE_MAJOR_VERSION >= 8
    return juce::Font (juce::FontOptions().withHeight (height).withStyle ("Bold"));
   #else
    // Font (String(), h, bold) comes out regular on JUCE 7; this form is bold.
    return juce::Font (height, juce::Font::bold);
   #endif
}

inline juce::Font regularFont (float height)
{
   #if JUCE_MAJOR_VERSION >= 8
    return juce::Font (juce::FontOptions ({}, height, juce::Font::plain));
   #else
    return juce::Font (height, juce::Font::plain);
   #endif
}
