/*
 * Makes fonts from the embedded typeface and falls back to a system face for text that typeface
 * cannot draw. makeFontFor decides per string: displayFontCanDraw looks the characters up in a
 * CharacterMap parsed from the font's own bytes, then makeFont or makeSystemFont supplies the
 * result. The typeface and the map are separate function-local statics, each built on first use
 * and then kept, so callers need no set-up order. The hand-drawn triangle is not in the map, so
 * the drawing side and the checking side each handle it by name and must agree.
 */
#include "DisplayFont.h"

#include <TrevantaBinaryData.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace trevanta
{
    namespace
    {
        constexpr juce::juce_wchar smallDownTriangle = 0x25be;

        /** The embedded font, with a glyph of our own for each character it lacks. Glyphs are
            copied from the embedded font as text asks for them. JUCE has no font fallback, so a
            character missing here would draw nothing. */
        class DisplayTypeface final : public juce::CustomTypeface
        {
        public:
            // The pointer must not be null: the constructor reads the name, style and ascent
            // through it straight away.
            explicit DisplayTypeface (juce::Typeface::Ptr embeddedFont)
                : font (std::move (embeddedFont))
            {
                setCharacteristics (font->getName(), font->getStyle(), font->getAscent(), L' ');
            }

        protected:
            // CustomTypeface calls this when it has no glyph stored for a character. addGlyph
            // stores the result, so a character that succeeds is copied once; false means there is
            // nothing to add.
            bool loadGlyphIfPossible (juce::juce_wchar character) override
            {
                if (character == smallDownTriangle)
                {
                    // The advance of 0.56 leaves the same 0.10 margin on both sides of a triangle
                    // that spans 0.10 to 0.46.
                    addGlyph (character, makeSmallDownTriangle(), 0.56f);
                    return true;
                }

                juce::Array<int> glyphs;
                juce::Array<float> offsets;
                font->getGlyphPositions (juce::String::charToString (character), glyphs, offsets);

                // For one character the offsets hold the start and the end of its glyph, so
                // offsets[1] is the advance width. With fewer than two there is no width to store.
                if (glyphs.isEmpty() || offsets.size() < 2)
                    return false;

                juce::Path outline;
                font->getOutlineForGlyph (glyphs.getFirst(), outline);
                addGlyph (character, outline, offsets[1]);
                return true;
            }

        private:
            /** Sized like a lower-case letter of the font, in its units (baseline at 0, up negative). */
            static juce::Path makeSmallDownTriangle()
            {
                juce::Path triangle;
                triangle.addTriangle (0.10f, -0.40f, 0.46f, -0.40f, 0.28f, -0.12f);
                return triangle;
            }

            juce::Typeface::Ptr font;
        };

        /** The characters an OpenType font maps to a glyph, read from its 'cmap' table (the
            Unicode subtables of format 12, else format 4), as sorted ranges of code points. */
        class CharacterMap
        {
        public:
            // Leaves the ranges empty when no usable table is found, and contains then answers
            // false for every character.
            CharacterMap (const void* fontData, size_t size)
                : data (static_cast<const uint8_t*> (fontData)), length (size)
            {
                const auto cmap = findTable ("cmap");

                if (cmap == 0)
                    return;

                const auto subtables = u16 (cmap + 2);
                // Offset 0 means "not found yet", and the first subtable of each format wins.
                size_t format4 = 0, format12 = 0;

                for (size_t i = 0; i < subtables; ++i)
                {
                    const auto record = cmap + 4 + i * 8;
                    const auto platform = u16 (record), encoding = u16 (record + 2);
                    const auto offset = cmap + u32 (record + 4);
                    const bool unicode = platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));

                    if (! unicode || ! has (offset, 2))
                        continue;

                    if (u16 (offset) == 12 && format12 == 0)
                        format12 = offset;
                    else if (u16 (offset) == 4 && format4 == 0)
                        format4 = offset;
                }

                // Format 12 goes first because its 32-bit codes reach beyond 0xffff, which the
                // 16-bit codes of format 4 cannot.
                if (format12 != 0)
                    readFormat12 (format12);
                else if (format4 != 0)
                    readFormat4 (format4);

                std::sort (ranges.begin(), ranges.end());
            }

            bool contains (juce::juce_wchar c) const
            {
                const auto code = (uint32_t) c;
                // Pairing the code with UINT32_MAX finds the first range that starts after it, so
                // the one before is the only candidate. With ranges 0x20-0x7e and 0xa0-0xff, code
                // 0x7f steps back to the first range and fails on its end.
                auto after = std::upper_bound (ranges.begin(), ranges.end(), std::make_pair (code, UINT32_MAX));

                if (after == ranges.begin())
                    return false;

                --after;
                return code >= after->first && code <= after->second;
            }

        private:
            // Subtracting from the length, rather than adding offset and bytes, keeps a huge
            // offset from wrapping round. With length 10, offset 8 and 4 bytes, 4 <= 2 is false.
            bool has (size_t offset, size_t bytes) const { return offset <= length && bytes <= length - offset; }
            // Font files are big-endian. A read past the end gives 0, which the callers treat as
            // an absent value.
            uint32_t u16 (size_t o) const { return has (o, 2) ? (uint32_t) (data[o] << 8 | data[o + 1]) : 0; }
            uint32_t u32 (size_t o) const { return has (o, 4) ? (u16 (o) << 16 | u16 (o + 2)) : 0; }

            // Walks the 16-byte table records that follow the 12-byte header. 0 can stand for
            // "missing" because the header itself sits at offset 0.
            size_t findTable (const char* tag) const
            {
                const auto tables = u16 (4);

                for (size_t i = 0; i < tables; ++i)
                {
                    const auto record = 12 + i * 16;

                    if (has (record, 16) && std::equal (tag, tag + 4, data + record))
                    {
                        const auto offset = (size_t) u32 (record + 8);
                        return has (offset, u32 (record + 12)) ? offset : 0;
                    }
                }

                return 0;
            }

            void add (uint32_t first, uint32_t last)
            {
                // Joins neighbouring codes, so the one-by-one calls from readFormat4 still give
                // compact ranges.
                if (! ranges.empty() && ranges.back().second + 1 == first)
                    ranges.back().second = last;
                else
                    ranges.emplace_back (first, last);
            }

            void readFormat12 (size_t table)
            {
                const auto groups = u32 (table + 12);

                // The bounds check ends the loop at the end of the data, whatever group count the
                // table claims.
                for (size_t i = 0; i < groups && has (table + 16 + i * 12, 12); ++i)
                {
                    const auto group = table + 16 + i * 12;
                    const auto first = u32 (group), last = u32 (group + 4), glyph = u32 (group + 8);

                    // Glyph 0 is the empty box of a missing character.
                    const auto from = glyph == 0 ? first + 1 : first;

                    // A single-character group on glyph 0 drops out here: first and last 0x20 give
                    // from 0x21, which is past last.
                    if (from <= last && last <= 0x10ffff)
                        add (from, last);
                }
            }

            void readFormat4 (size_t table)
            {
                const auto segments = u16 (table + 6) / 2;
                const auto ends = table + 14;
                // The extra 2 skips a padding word after the end codes. With 3 segments, ends
                // start at 14, starts at 22, deltas at 28 and range offsets at 34, counted from
                // the table.
                const auto starts = ends + segments * 2 + 2;
                const auto deltas = starts + segments * 2;
                const auto rangeOffsets = deltas + segments * 2;

                for (size_t i = 0; i < segments; ++i)
                {
                    const auto last = u16 (ends + i * 2), first = u16 (starts + i * 2);
                    const auto delta = u16 (deltas + i * 2);
                    const auto rangeOffsetAt = rangeOffsets + i * 2;
                    const auto rangeOffset = u16 (rangeOffsetAt);

                    // c is 32 bits wide, so it cannot wrap at 0xffff; that code only marks the
                    // closing segment and is left out.
                    for (uint32_t c = first; c <= last && c != 0xffff; ++c)
                    {
                        uint32_t glyph = 0;

                        if (rangeOffset == 0)
                        {
                            // The delta works modulo 65536, so it can also lower the code: 0x41 +
                            // 0xffe0 = 0x10021, which becomes glyph 0x21.
                            glyph = (c + delta) & 0xffff;
                        }
                        else
                        {
                            // The range offset counts from the position of its own entry, not from
                            // the table start. With offset 16 and the fourth character of the
                            // segment, the glyph is read 16 + 6 = 22 bytes further on.
                            const auto at = rangeOffsetAt + rangeOffset + (c - first) * 2;
                            glyph = u16 (at);

                            // A stored 0 means no glyph and must stay 0; adding the delta would
                            // make the character look present.
                            if (glyph != 0)
                                glyph = (glyph + delta) & 0xffff;
                        }

                        if (glyph != 0)
                            add (c, c);
                    }
                }
            }

            // Not a copy: the font bytes must outlive the map.
            const uint8_t* data;
            size_t length;
            // Sorted once at the end of the constructor; the binary search in contains depends on
            // that order.
            std::vector<std::pair<uint32_t, uint32_t>> ranges;
        };

        const CharacterMap& embeddedCharacterMap()
        {
            static const CharacterMap map (TrevantaBinaryData::InterBold_otf, (size_t) TrevantaBinaryData::InterBold_otfSize);
            return map;
        }
    }

    juce::Typeface::Ptr getDisplayTypeface()
    {
        static const juce::Typeface::Ptr typeface = []() -> juce::Typeface::Ptr
        {
            auto embedded = juce::Typeface::createSystemTypefaceFor (TrevantaBinaryData::InterBold_otf,
                                                                     (size_t) TrevantaBinaryData::InterBold_otfSize);
            return new DisplayTypeface (embedded);
        }();

        return typeface;
    }

    juce::Font makeFont (float height)
    {
        return juce::Font (getDisplayTypeface()).withHeight (height);
    }

    juce::String getDisplayTypefaceAddedCharacters()
    {
        // A further hand-drawn character has to be added here, in loadGlyphIfPossible and in
        // displayFontCanDraw.
        return juce::String::charToString (smallDownTriangle);
    }

    // True for empty text. Control characters are passed over, so a line break does not push a
    // text to the system font.
    bool displayFontCanDraw (const juce::String& text)
    {
        const auto& map = embeddedCharacterMap();

        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            // Steps by whole code points, so a character above 0xffff is looked up as one value.
            const auto c = p.getAndAdvance();

            if (c >= 0x20 && c != 0x7f && c != smallDownTriangle && ! map.contains (c))
                return false;
        }

        return true;
    }

    juce::Typeface::Ptr getSystemTypeface()
    {
        // Asked of the platform directly: a default font would resolve through the default
        // look and feel, whose sans-serif face is the display font.
        return juce::Font::getDefaultTypefaceForFont (juce::Font (juce::Font::getDefaultSansSerifFontName(),
                                                                  juce::Font::getDefaultStyle(), 14.0f));
    }

    juce::Font makeSystemFont (float height, bool bold)
    {
        auto typeface = getSystemTypeface();
        // Without a system typeface, JUCE's default font of the same height takes its place.
        auto font = typeface != nullptr ? juce::Font (typeface).withHeight (height) : juce::Font (height);
        return bold ? font.boldened() : font;
    }

    // The choice covers the whole string: one character the display font lacks moves all of it to
    // the system face, so a text never mixes the two.
    juce::Font makeFontFor (const juce::String& text, float height)
    {
        // The system face in bold sits closest to the display font's weight.
        return displayFontCanDraw (text) ? makeFont (height) : makeSystemFont (height, true);
    }
}
