#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** Reads XML with JUCE's parser, but only text the parser is known to come
    through: it recurses once per level of nesting and loops or reads past
    the end on a few malformed inputs, and the text comes from hosts and from
    files anyone can edit (states, presets, the settings file). Whatever
    thread reads the text; nothing here is for the audio thread. */
namespace BoundedXml
{
    /** The most text read, in bytes; a full state is about 10 KB. */
    constexpr size_t maxTextBytes = 1u << 20;

    /** The XML of numBytes of UTF-8 text, decoded as getXmlFromBinary decodes
        it; null when the text is out of bounds or is not XML. */
    std::unique_ptr<juce::XmlElement> parseUtf8 (const void* data, size_t numBytes);

    /** The XML of a file, decoded as JUCE's file parser decodes it; null when
        the file is missing, empty, out of bounds or not XML. */
    std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file);

    /** False when the file exists and JUCE's parser might not come through it:
        it is larger than maxTextBytes, cannot be read, or its text is out of
        bounds. An empty or missing file is within bounds. */
    bool isFileWithinBounds (const juce::File& file);
}
