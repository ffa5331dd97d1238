/*
 * Checks byte-level UTF-8 handling: validation, conversion to a juce::String, encoding of single
 * code points and trimming of ASCII white space. The validator is tested with a table of chosen
 * edge cases and then with every possible pair of bytes. The encoder's output is fed back through
 * the validator and through JUCE, so the two directions check each other. Zero bytes get separate
 * treatment throughout, because they are valid UTF-8 but end a JUCE string.
 */
#include "engine/texts/StrictUtf8.h"

#include <gtest/gtest.h>

#include <string>

using namespace trevanta;

namespace
{
    struct Utf8Case
    {
        const char* name;
        // A std::string keeps its length, so a row can contain a zero byte; a plain C string would
        // end there.
        std::string bytes;
        bool valid;
    };

    // The valid rows sit right beside the invalid ones: ED 9F BF is U+D7FF and passes, ED A0 80
    // would be the surrogate U+D800 and fails. F4 8F BF BF is U+10FFFF, and F4 90 80 80 is one
    // past it. An overlong form spells a code point in more bytes than it needs, as E0 80 AF does
    // for a slash. Some literals are split because a hex escape would swallow a following hex
    // digit.
    const Utf8Case utf8Cases[] = {
        { "empty", "", true },
        { "ascii", "friday night.wav", true },
        { "two-byte", "Espa\xc3\xb1ol", true },
        { "three-byte minus sign", "\xe2\x88\x92" "23", true },
        { "four-byte emoji", "\xf0\x9f\x8e\xa7", true },
        { "highest code point", "\xf4\x8f\xbf\xbf", true },
        { "last below surrogates", "\xed\x9f\xbf", true },
        { "first above surrogates", "\xee\x80\x80", true },
        { "zero byte is a code point", std::string ("a\0b", 3), true },
        { "lone continuation A0", "\xa0", false },
        { "continuation after ascii", "x\x80", false },
        { "overlong C0 89", "\xc0\x89", false },
        { "overlong C0 80", "\xc0\x80", false },
        { "overlong C1 BF", "\xc1\xbf", false },
        { "overlong three-byte slash", "\xe0\x80\xaf", false },
        { "overlong four-byte", "\xf0\x8f\xbf\xbf", false },
        { "surrogate ED A0 80", "\xed\xa0\x80", false },
        { "surrogate ED BF BF", "\xed\xbf\xbf", false },
        { "above U+10FFFF", "\xf4\x90\x80\x80", false },
        { "lead F5", "\xf5\x80\x80\x80", false },
        { "lead FF", "\xff", false },
        { "cut two-byte at end", "ab\xc3", false },
        { "cut three-byte at end", "\xe2\x88", false },
        { "single E9 at end", "{\"a\":\"\xe9", false },
        { "bad second continuation", "\xe2\x28\xa1", false },
        { "bad third continuation", "\xf0\x9f\x8e\x28", false },
        { "E7 FF FF FF", "\xe7\xff\xff\xff", false },
        { "D6 before slashes", "/\xd6//x.wav", false },
    };
}

TEST (StrictUtf8, TableOfWellFormedAndHostileBytes)
{
    for (const auto& c : utf8Cases)
        EXPECT_EQ (isStrictUtf8 (c.bytes.data(), c.bytes.size()), c.valid) << c.name;
}

TEST (StrictUtf8, EveryTwoByteLeadIsCheckedAgainstTheReferenceRanges)
{
    // Every pair of bytes, judged against the code point each pair would decode to.
    for (int a = 0; a < 256; ++a)
    {
        for (int b = 0; b < 256; ++b)
        {
            // Two bytes with no terminator, so the validator must stop at the given length and not
            // look for a third.
            const char bytes[] = { (char) a, (char) b };
            bool expected;

            // C3 A9 passes as one code point and 41 42 as two. C3 41 fails for lack of a
            // continuation byte, and 41 C3 because the lead at its end is cut. C0 and C1 could
            // only give overlong forms, and leads from E0 up need more than two bytes.
            if (a < 0x80)
                expected = b < 0x80;                              // two single bytes
            else if (a >= 0xc2 && a <= 0xdf)
                expected = (b & 0xc0) == 0x80;                    // U+0080..U+07FF
            else
                expected = false;                                 // stray, overlong or cut

            EXPECT_EQ (isStrictUtf8 (bytes, 2), expected) << a << " " << b;
        }
    }
}

TEST (StrictUtf8, StringFromBytesRefusesZeroBytesAndBadForms)
{
    const std::string spanish = "Espa\xc3\xb1ol";
    // The ñ takes two bytes, so eight bytes become seven characters, and converting back gives the
    // same bytes.
    EXPECT_EQ (stringFromStrictUtf8 (spanish.data(), spanish.size())->toStdString(), spanish);
    EXPECT_EQ (stringFromStrictUtf8 (spanish.data(), spanish.size())->length(), 7);
    // Empty input is a success holding an empty string, which callers can tell from a refusal, an
    // optional without a value.
    EXPECT_TRUE (stringFromStrictUtf8 ("", 0)->isEmpty());
    // The validator accepts these same three bytes. The conversion refuses them because the JUCE
    // string would end after the first character and silently lose the rest.
    EXPECT_FALSE (stringFromStrictUtf8 ("a\0b", 3).has_value());
    EXPECT_FALSE (stringFromStrictUtf8 ("\xc0\x89", 2).has_value());
    EXPECT_FALSE (stringFromStrictUtf8 ("\xed\xa0\x80", 3).has_value());
}

TEST (StrictUtf8, ScalarValuesAreWrittenInTheirShortestForm)
{
    // Each pair gives a code point and its only valid form. U+2212, for example, splits into the
    // bits 0010, 001000 and 010010, which become E2, 88 and 92.
    struct Case
    {
        juce::uint32 codePoint;
        std::string bytes;
    };

    // The edges of each length and beside the surrogates, against the forms the standard gives.
    const Case cases[] = {
        { 0x0000, std::string ("\0", 1) },
        { 0x0041, "A" },
        { 0x007f, "\x7f" },
        { 0x0080, "\xc2\x80" },
        { 0x00e9, "\xc3\xa9" },
        { 0x07ff, "\xdf\xbf" },
        { 0x0800, "\xe0\xa0\x80" },
        { 0x2212, "\xe2\x88\x92" },
        { 0xd7ff, "\xed\x9f\xbf" },
        { 0xe000, "\xee\x80\x80" },
        { 0xffff, "\xef\xbf\xbf" },
        { 0x10000, "\xf0\x90\x80\x80" },
        { 0x1f3a7, "\xf0\x9f\x8e\xa7" },
        { 0x10ffff, "\xf4\x8f\xbf\xbf" },
    };

    std::string all;

    for (const auto& c : cases)
    {
        // Starts with a character already in place, to show that the function appends and does not
        // overwrite.
        std::string out = "x";
        appendUtf8 (out, c.codePoint);
        EXPECT_EQ (out, "x" + c.bytes) << std::hex << c.codePoint;
        EXPECT_TRUE (isStrictUtf8 (out.data(), out.size())) << std::hex << c.codePoint;
        if (c.codePoint != 0)   // JUCE's text would end there
            all += out;
    }

    // Read back by JUCE as the same code points, in order.
    const auto text = juce::String::fromUTF8 (all.data(), (int) all.size());
    // Walks the joined text one code point at a time. The x before each one shows that no sequence
    // ran into its neighbour.
    auto p = text.getCharPointer();

    for (const auto& c : cases)
    {
        if (c.codePoint == 0)
            continue;

        EXPECT_EQ ((juce::uint32) p.getAndAdvance(), (juce::uint32) 'x');
        EXPECT_EQ ((juce::uint32) p.getAndAdvance(), c.codePoint);
    }

    // Anything left over would mean that some sequence was read as more code points than were
    // written.
    EXPECT_TRUE (p.isEmpty());
}

TEST (StrictUtf8, TrimmingTakesOnlyAsciiWhiteSpaceOffTheEnds)
{
    struct Case
    {
        std::string bytes, trimmed;
    };

    // The bytes removed are 09 to 0D and 20, and only at the ends: the space inside "12 34" stays.
    // 0E and 1F lie just outside and must stay too. Text that is all white space trims to nothing.
    const Case cases[] = {
        { "", "" },
        { " \t\n\v\f\r", "" },
        { "  12 34\t", "12 34" },
        { "\r\n1767000000000\r\n", "1767000000000" },
        { "\xc2\xa0" "1\xc2\xa0", "\xc2\xa0" "1\xc2\xa0" },   // a no-break space is no ASCII space
        { "\xa0" "5 ", "\xa0" "5" },                          // nor is a stray A0 byte
        { "\x1f" "5\x0e", "\x1f" "5\x0e" },                   // control bytes beside the range
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (std::string (trimAsciiSpace (c.bytes)), c.trimmed);

        // The same through a juce::String holding the bytes unchecked.
        const auto text = juce::String (juce::CharPointer_UTF8 (c.bytes.c_str()));
        // Both functions must agree even on the stray A0, which is not valid UTF-8, so the
        // string's bytes are compared as they are and not decoded first.
        EXPECT_EQ (std::string (trimmedAsciiBytes (text)), c.trimmed);
    }
}
