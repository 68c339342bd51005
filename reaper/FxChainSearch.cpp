#include "FxChainSearch.h"

#include "platform/ReaperHostInterfaces.h"

#include <array>
#include <cstring>

namespace
{
    // The identity is 8-bit text of any encoding; the product word is ASCII, so
    // an ASCII case fold finds it without decoding the rest.
    bool containsProductWord (const char* text) noexcept
    {
        static constexpr char word[] = "zovez";
        const auto fold = [] (char c) { return (c >= 'A' && c <= 'Z') ? (char) (c - 'A' + 'a') : c; };
        const size_t n = std::strlen (word);

        for (; *text != 0; ++text)
        {
            size_t k = 0;
            while (k < n && text[k] != 0 && fold (text[k]) == word[k])
                ++k;

            if (k == n)
                return true;
        }

        return false;
    }
}

int findOwnFxIndex (int normalCount, int recordCount, const FxIdentityReader& reader)
{
    const int total = normalCount + recordCount;
    if (total <= 0 || ! reader)
        return -1;

    int matches = 0;
    int found = -1;
    std::array<char, 1024> buffer {};

    for (int j = 0; j < total; ++j)
    {
        const int fx = j < normalCount ? j : ReaperApi::recordChainFx + (j - normalCount);

        buffer.fill (0);
        if (! reader (fx, buffer.data(), (int) buffer.size()))
            return -1;

        buffer.back() = 0;   // whatever the reader wrote, the text ends inside the buffer
        if (containsProductWord (buffer.data()))
        {
            ++matches;
            found = fx;
        }
    }

    return matches == 1 ? found : -1;
}
