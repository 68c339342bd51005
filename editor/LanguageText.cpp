/*
 * Turns UTF-8 literals into strings, picks or joins a text's Spanish and English halves, and maps
 * channel modes to point tags.
 */
#include "LanguageText.h"

#include "UserSettings.h"

namespace
{
    juce::String fromUtf8 (const char* text)
    {
        // A null pointer becomes an empty string rather than being read.
        return text != nullptr ? juce::String::fromUTF8 (text) : juce::String();
    }
}

juce::String pickLanguageText (const char* spanish, const char* english)
{
    return pickLanguageText (spanish, english, isEnglish());
}

juce::String pickLanguageText (const char* spanish, const char* english, bool inEnglish)
{
    return fromUtf8 (inEnglish ? english : spanish);
}

juce::String makeBilingualText (const char* spanish, const char* english)
{
    return fromUtf8 (spanish) + juce::String::charToString (bilingualSeparator) + fromUtf8 (english);
}

juce::String pickBilingualHalf (const juce::String& text, bool english)
{
    // Only the first separator splits the text; with two separators, the English half keeps the
    // second one.
    const int i = text.indexOfChar (bilingualSeparator);

    if (i < 0)
        return text;

    return english ? text.substring (i + 1) : text.substring (0, i);
}

const char* channelTag (int channel) noexcept
{
    switch (channel)
    {
        case 1: return "M";
        case 2: return "S";
        case 3: return "L";
        case 4: return "R";
        // Channel 0 and out-of-range values both get the empty tag.
        default: return "";
    }
}
