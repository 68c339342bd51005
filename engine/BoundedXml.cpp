#include "BoundedXml.h"

#include <cstring>
#include <optional>

namespace
{
    // JUCE's XML parser, XmlElement's destructor and ValueTree::fromXml all
    // recurse once per level of nesting, so a document some 30 000 levels deep
    // (about 200 KB) overflows the stack of whatever thread reads it. Text from a
    // host or a file is therefore checked before it is parsed:
    //  - at most maxXmlTextBytes bytes of UTF-8 (a full state is about 10 KB);
    //  - at most maxXmlTagEnds '>' characters that do not follow a '/'. The
    //    parser goes one level deeper only at the '>' that ends a start tag, and
    //    that '>' never follows a '/' (it follows a name character, a quote,
    //    white space or the end of a comment), so this bounds the nesting depth
    //    to maxXmlTagEnds whatever the text looks like (a release build needs
    //    under 256 KB of stack at that depth). Our own files have 3; one with an
    //    end tag for every parameter, 351.
    //  - no "&<": an unknown entity whose name starts with '<' is parsed as
    //    elements by the parser, out of sight of the count above;
    //  - no DOCTYPE: entities declared in it expand recursively without bound;
    //  - no "&#x" whose hex digits run into the end of the text: the parser
    //    steps past the terminating zero there;
    //  - valid UTF-8 only: stepping over a malformed sequence just before the
    //    end also steps past the terminating zero;
    //  - "<?" only where the XML declaration stands, at the start: inside an
    //    element, a processing instruction followed by text sends the parser
    //    round the same loop for ever.
    // None of these occur in a state or preset this system writes.
    constexpr size_t maxXmlTextBytes = BoundedXml::maxTextBytes;
    constexpr int maxXmlTagEnds = 512;

    bool isHexDigit (char c) noexcept
    {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }

    bool isXmlTextWithinBounds (const juce::String& text)
    {
        const char* const s = text.toRawUTF8();
        // The byte count of the text as stored: getNumBytesAsUTF8 decodes, and
        // gives another count for malformed text.
        const size_t n = std::strlen (s);

        if (n > maxXmlTextBytes || ! juce::CharPointer_UTF8::isValidString (s, static_cast<int> (n)))
            return false;

        size_t start = 0;

        while (start < n && (s[start] == ' ' || s[start] == '\t' || s[start] == '\r' || s[start] == '\n'))
            ++start;

        int tagEnds = 0;

        for (size_t i = 0; i < n; ++i)
        {
            const char c = s[i];

            if (c == '<' && s[i + 1] == '?' && i != start)
                return false;

            if (c == '>')
            {
                if ((i == 0 || s[i - 1] != '/') && ++tagEnds > maxXmlTagEnds)
                    return false;
            }
            else if (c == '&')
            {
                if (s[i + 1] == '<')
                    return false;

                if (s[i + 1] == '#' && (s[i + 2] == 'x' || s[i + 2] == 'X'))
                {
                    size_t j = i + 3;

                    while (j < n && j < i + 3 + 8 && isHexDigit (s[j]))
                        ++j;

                    if (j == n)
                        return false;
                }
            }
            else if (c == '<' && s[i + 1] == '!' && juce::CharPointer_UTF8 (s + i + 2).compareIgnoreCaseUpTo (juce::CharPointer_ASCII ("DOCTYPE"), 7) == 0)
            {
                return false;
            }
        }

        return true;
    }

    //==============================================================================
    // JUCE's decoders may look at the byte just after the text they are given:
    // String::createStringFromData of a file that holds only a UTF-8 byte order
    // mark reads one byte past the data. So they are handed a copy of the bytes
    // followed by zeros (as many as the longest UTF-8 sequence), and nothing
    // they read lies outside memory of ours whatever the bytes are.
    constexpr size_t decoderPadding = 4;

    juce::HeapBlock<char> zeroPaddedCopy (const void* data, size_t numBytes)
    {
        juce::HeapBlock<char> copy (numBytes + decoderPadding, true);
        std::memcpy (copy.get(), data, numBytes);
        return copy;
    }

    /** Text of a file as the file parser reads it: a UTF-16 byte order mark
        decodes UTF-16, a UTF-8 one is skipped, anything else is UTF-8 (or
        Windows-1252 when it is not valid UTF-8). */
    juce::String decodeFileText (const void* data, size_t numBytes)
    {
        jassert (numBytes <= maxXmlTextBytes);
        const auto copy = zeroPaddedCopy (data, numBytes);
        return juce::String::createStringFromData (copy.get(), static_cast<int> (numBytes));
    }

    /** Text of a state blob as getXmlFromBinary reads it: plain UTF-8. Bytes
        that are not valid UTF-8 give nothing: String::fromUTF8 asserts on
        them, and the bounds below would refuse the text anyway. */
    std::optional<juce::String> decodeUtf8Text (const void* data, size_t numBytes)
    {
        jassert (numBytes <= maxXmlTextBytes);
        const auto copy = zeroPaddedCopy (data, numBytes);

        if (! juce::CharPointer_UTF8::isValidString (copy.get(), static_cast<int> (numBytes)))
            return std::nullopt;

        return juce::String::fromUTF8 (copy.get(), static_cast<int> (numBytes));
    }

    std::unique_ptr<juce::XmlElement> parseBoundedXml (const juce::String& text)
    {
        if (! isXmlTextWithinBounds (text))
            return {};

        return juce::parseXML (text);
    }

    /** The text of a file as the file parser reads it; false when the file
        is larger than the bounds or cannot be read. */
    bool readFileText (const juce::File& file, juce::String& text)
    {
        const auto size = file.getSize();

        if (size < 0 || size > static_cast<juce::int64> (maxXmlTextBytes))
            return false;

        juce::MemoryBlock data;

        if (! file.loadFileAsData (data) || data.getSize() > maxXmlTextBytes)
            return false;

        text = decodeFileText (data.getData(), data.getSize());
        return true;
    }
}

std::unique_ptr<juce::XmlElement> BoundedXml::parseUtf8 (const void* data, size_t numBytes)
{
    if (data == nullptr || numBytes > maxXmlTextBytes)
        return {};

    const auto text = decodeUtf8Text (data, numBytes);
    return text.has_value() ? parseBoundedXml (*text) : nullptr;
}

std::unique_ptr<juce::XmlElement> BoundedXml::parseFile (const juce::File& file)
{
    juce::String text;

    if (! file.existsAsFile() || file.getSize() <= 0 || ! readFileText (file, text))
        return {};

    return parseBoundedXml (text);
}

bool BoundedXml::isFileWithinBounds (const juce::File& file)
{
    if (! file.existsAsFile())
        return true;

    juce::String text;
    return readFileText (file, text) && isXmlTextWithinBounds (text);
}
