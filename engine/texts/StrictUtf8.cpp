/*
 * Judges and handles UTF-8 at the level of single bytes, so that text is proven well formed before
 * a juce::String is made from it. isStrictUtf8 is the gate that stringFromStrictUtf8 passes its
 * input through, and appendUtf8 writes forms that this gate accepts as long as its precondition
 * holds. The trimming functions work on views and copy nothing. No state is shared, so the calls
 * need no order.
 */
#include "engine/texts/StrictUtf8.h"

#include <cstring>
#include <limits>

namespace trevanta
{
    bool isStrictUtf8 (const char* bytes, size_t size) noexcept
    {
        // Where plain char is signed, a byte such as C3 would be negative and pass the ASCII test
        // below; unsigned values keep the comparisons right.
        const auto* p = reinterpret_cast<const unsigned char*> (bytes);
        const auto* end = p + size;

        while (p < end)
        {
            const unsigned char lead = *p;

            if (lead < 0x80)
            {
                ++p;
                continue;
            }

            // The length of the sequence and the range its second byte may take: the
            // narrowed ranges after E0, ED, F0 and F4 are what rule out overlong forms,
            // surrogates and code points above U+10FFFF.
            size_t length = 0;
            unsigned char secondLow = 0x80, secondHigh = 0xbf;

            if (lead >= 0xc2 && lead <= 0xdf)       { length = 2; }
            else if (lead == 0xe0)                  { length = 3; secondLow = 0xa0; }
            else if (lead >= 0xe1 && lead <= 0xec)  { length = 3; }
            else if (lead == 0xed)                  { length = 3; secondHigh = 0x9f; }
            else if (lead >= 0xee && lead <= 0xef)  { length = 3; }
            else if (lead == 0xf0)                  { length = 4; secondLow = 0x90; }
            else if (lead >= 0xf1 && lead <= 0xf3)  { length = 4; }
            else if (lead == 0xf4)                  { length = 4; secondHigh = 0x8f; }
            else                                    { return false; } // 80..C1, F5..FF

            // Has to come before the reads of p[1] and beyond: E2 82 at the end leaves 2 bytes for
            // a length of 3 and is refused here.
            if ((size_t) (end - p) < length)
                return false;

            // E0 80 80 fails because 80 is below A0, and ED A0 80 because A0 is above 9F.
            if (p[1] < secondLow || p[1] > secondHigh)
                return false;

            for (size_t i = 2; i < length; ++i)
                if ((p[i] & 0xc0) != 0x80)
                    return false;

            p += length;
        }

        return true;
    }

    std::optional<juce::String> stringFromStrictUtf8 (const char* bytes, size_t size)
    {
        // Answered before the pointer is looked at, so null with size 0 is the empty text, not a
        // refusal.
        if (size == 0)
            return juce::String();

        if (bytes == nullptr || std::memchr (bytes, 0, size) != nullptr || ! isStrictUtf8 (bytes, size))
            return std::nullopt;

        // fromUTF8 takes an int, and a larger size would not survive the cast.
        if (size > (size_t) std::numeric_limits<int>::max())
            return std::nullopt;

        return juce::String::fromUTF8 (bytes, (int) size);
    }

    void appendUtf8 (std::string& out, juce::uint32 codePoint)
    {
        jassert (codePoint <= 0x10ffff && (codePoint < 0xd800 || codePoint > 0xdfff));

        if (codePoint < 0x80)
        {
            out.push_back ((char) codePoint);
        }
        else if (codePoint < 0x800)
        {
            // U+00F1 gives C0 | 3 = C3, then 80 | 31 = B1.
            out.push_back ((char) (0xc0 | (codePoint >> 6)));
            out.push_back ((char) (0x80 | (codePoint & 0x3f)));
        }
        else if (codePoint < 0x10000)
        {
            out.push_back ((char) (0xe0 | (codePoint >> 12)));
            out.push_back ((char) (0x80 | ((codePoint >> 6) & 0x3f)));
            out.push_back ((char) (0x80 | (codePoint & 0x3f)));
        }
        else
        {
            out.push_back ((char) (0xf0 | (codePoint >> 18)));
            out.push_back ((char) (0x80 | ((codePoint >> 12) & 0x3f)));
            out.push_back ((char) (0x80 | ((codePoint >> 6) & 0x3f)));
            out.push_back ((char) (0x80 | (codePoint & 0x3f)));
        }
    }

    std::string_view trimAsciiSpace (std::string_view bytes) noexcept
    {
        // Bytes of multi-byte sequences are 80 or above and never match, so trimming cannot cut a
        // character.
        const auto isSpace = [] (char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };

        while (! bytes.empty() && isSpace (bytes.front()))
            bytes.remove_prefix (1);

        while (! bytes.empty() && isSpace (bytes.back()))
            bytes.remove_suffix (1);

        return bytes;
    }

    std::string_view trimmedAsciiBytes (const juce::String& text) noexcept
    {
        // The view points into the string's own storage, so it must not outlive the string or a
        // change to it.
        const char* raw = text.toRawUTF8();
        return trimAsciiSpace (std::string_view (raw, std::strlen (raw)));
    }
}
