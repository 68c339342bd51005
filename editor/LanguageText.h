#pragma once

#include <juce_core/juce_core.h>

/** Texts in two languages.

    A bilingual text is the Spanish text, the unit separator U+001F, then the
    English text; every hint in the editor is one, and the tooltip window shows
    only the half of the current language. A text without the separator reads
    the same in both. The char pointers are UTF-8 literals; nullptr stands for
    an empty text. Message thread (they read isEnglish).
*/
inline constexpr juce::juce_wchar bilingualSeparator = 0x1f;

/** The English text when isEnglish(), else the Spanish one. */
juce::String pickLanguageText (const char* spanish, const char* english);

/** The English text when inEnglish, else the Spanish one. Pure. */
juce::String pickLanguageText (const char* spanish, const char* english, bool inEnglish);

/** spanish + U+001F + english. Pure. */
juce::String makeBilingualText (const char* spanish, const char* english);

/** The half of a bilingual text for a language: after the first separator in
    English, before it in Spanish; a text without one comes back whole. Pure.
*/
juce::String pickBilingualHalf (const juce::String& text, bool english);

/** The short tag drawn beside a band point for its ChannelMode: "M", "S",
    "L", "R"; "" for stereo and anything else. Pure. */
const char* channelTag (int channel) noexcept;
