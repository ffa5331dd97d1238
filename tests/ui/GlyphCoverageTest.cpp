// Every character the window can show must be drawable: JUCE 7 has no font fallback, so a
// character missing from the display typeface would simply vanish. The embedded font's own
// character map is read with FreeType, independently of JUCE.
#include "ui/widgets/DisplayFont.h"

#include "engine/texts/Translation.h"

#include <TrevantaBinaryData.h>

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <set>

namespace
{
    /** Characters drawn outside the text table: numbers and units, separators and marks of the
        views, the minus sign and en dash of the number texts, the title and maker line. */
    juce::String symbolsTheWindowDraws()
    {
        juce::String s;

        for (juce::juce_wchar c = 0x20; c < 0x7f; ++c) // all of printable ASCII (file names, units, digits)
            s += juce::String::charToString (c);

        // A symbol that a view draws itself and that is neither here nor in the text table is not
        // checked, so a new one has to be added to this list.
        for (const juce::juce_wchar c : { 0x2212, 0x2013, 0x00b7, 0x2192, 0x2713, 0x00d7, 0x25be, 0x00bd, 0x00bc })
            s += juce::String::charToString (c);

        return s + "TREVANTA! by ORVIK LUFS dBTP dB kHz";
    }

    // Owns one FreeType library and the face opened in it. A failed start leaves `ok` false rather
    // than throwing, so a test asserts `ok` before it calls `has`.
    class EmbeddedFontMap
    {
    public:
        EmbeddedFontMap()
        {
            // The && keeps the face from being opened when the library did not start. FreeType
            // reads the font bytes in place and makes no copy, so they must outlive the face.
            ok = FT_Init_FreeType (&library) == 0
              && FT_New_Memory_Face (library, reinterpret_cast<const FT_Byte*> (TrevantaBinaryData::InterBold_otf),
                                     (FT_Long) TrevantaBinaryData::InterBold_otfSize, 0, &face) == 0;
        }

        ~EmbeddedFontMap()
        {
            // The face goes first: closing the library also frees the faces still open in it, so
            // the other order would release this one twice. The null checks cover a constructor
            // that stopped half-way.
            if (face != nullptr)
                FT_Done_Face (face);
            if (library != nullptr)
                FT_Done_FreeType (library);
        }

        // FreeType returns glyph index 0 for a character that the font's map doesn't contain.
        bool has (juce::juce_wchar c) const { return FT_Get_Char_Index (face, (FT_ULong) c) != 0; }

        bool ok = false;

    private:
        FT_Library library = nullptr;
        FT_Face face = nullptr;
    };

    // Renders one character and looks for any pixel that isn't fully transparent. A blank
    // character such as the space gives false, so the caller has to leave it out.
    bool drawsSomething (juce::juce_wchar c)
    {
        const auto font = trevanta::makeFont (40.0f);
        // The image starts out transparent, so any alpha found later comes from the glyph. The
        // baseline at (10, 45) leaves a 40 px font room above and below within the 60 rows.
        juce::Image image (juce::Image::ARGB, 80, 60, true);
        {
            juce::Graphics g (image);
            g.setColour (juce::Colours::black);
            g.setFont (font);
            g.drawSingleLineText (juce::String::charToString (c), 10, 45);
        }

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() > 0)
                    return true;

        return false;
    }

    // Gathers the characters of both languages and the extra symbols, then asks two things of
    // each: that the font's map or the added set has it, and that drawing it leaves pixels.
    TEST (GlyphCoverage, EveryTextOfTheWindowInBothLanguages)
    {
        EmbeddedFontMap fontMap;
        ASSERT_TRUE (fontMap.ok) << "FreeType cannot read the embedded font";

        const auto added = trevanta::getDisplayTypefaceAddedCharacters();

        // The set drops repeats, so a letter used in hundreds of texts is rendered and reported
        // once.
        std::set<juce::juce_wchar> characters;
        const auto collect = [&] (const juce::String& text)
        {
            // The pointer moves by whole characters, not bytes, so an accented letter goes in as
            // one code point. An empty text adds nothing.
            for (auto p = text.getCharPointer(); ! p.isEmpty();)
                characters.insert (p.getAndAdvance());
        };

        const auto& table = trevanta::getTranslationTable();
        // Without a lower bound, an empty or badly shortened table would let the loop below pass
        // with hardly anything checked.
        ASSERT_GE (table.size(), 150u);

        for (const auto& [english, spanish] : table)
        {
            collect (english);
            collect (spanish);
        }

        collect (symbolsTheWindowDraws());

        for (const auto c : characters)
        {
            const auto inFont = fontMap.has (c);
            const auto drawnAsPath = added.containsChar (c);

            EXPECT_TRUE (inFont || drawnAsPath)
                << "U+" << juce::String::toHexString ((int) c).paddedLeft ('0', 4) << " ("
                << juce::String::charToString (c) << ") can't be drawn";

            // The space is rightly blank, and a character already reported as missing needs no
            // second failure. What this adds is a glyph that is mapped but has an empty outline,
            // which the character map can't reveal.
            if (c != ' ' && (inFont || drawnAsPath))
                EXPECT_TRUE (drawsSomething (c)) << "U+" << juce::String::toHexString ((int) c) << " draws nothing";
        }
    }

    TEST (GlyphCoverage, AddedSymbolsAreOnesTheFontLacks)
    {
        EmbeddedFontMap fontMap;
        ASSERT_TRUE (fontMap.ok);

        const auto added = trevanta::getDisplayTypefaceAddedCharacters();
        // Makes sure the set holds at least the triangle, so the loop below can't pass by having
        // nothing to look at.
        ASSERT_TRUE (added.containsChar (0x25be));

        for (auto p = added.getCharPointer(); ! p.isEmpty();)
            EXPECT_FALSE (fontMap.has (p.getAndAdvance())) << "drawn by us although the font has it";
    }

    // The display typeface copies the embedded font's glyphs: texts measure and draw the same
    // as with the embedded font read directly.
    TEST (DisplayTypeface, MatchesTheEmbeddedFont)
    {
        auto embedded = juce::Typeface::createSystemTypefaceFor (TrevantaBinaryData::InterBold_otf,
                                                                 (size_t) TrevantaBinaryData::InterBold_otfSize);
        const auto direct = juce::Font (embedded).withHeight (20.0f);
        const auto display = trevanta::makeFont (20.0f);

        EXPECT_EQ (display.getTypefacePtr(), trevanta::getDisplayTypeface());
        EXPECT_EQ (trevanta::getDisplayTypeface(), trevanta::getDisplayTypeface()) << "made once";
        EXPECT_FLOAT_EQ (display.getAscent(), direct.getAscent());
        EXPECT_FLOAT_EQ (display.getDescent(), direct.getDescent());
        EXPECT_EQ (display.getTypefaceName(), direct.getTypefaceName());

        // Some literals are split after an escape because a hex escape takes in every hex digit
        // that follows: the 2 of 23.1 or the E of Est would otherwise become part of it.
        for (const auto* text : { "DROP A DJ SET HERE", "SUELTA AQU\xc3\x8d UN SET DE DJ", "0:59 / 1:00:00",
                                  "\xe2\x88\x92" "23.1 LUFS", "\xc2\xbf" "Est\xc3\xa1 lleno el disco?" })
        {
            const auto s = juce::String::fromUTF8 (text);
            EXPECT_FLOAT_EQ (display.getStringWidthFloat (s), direct.getStringWidthFloat (s)) << text;

            juce::Path a, b;
            juce::GlyphArrangement ga, gb;
            ga.addLineOfText (display, s, 0.0f, 0.0f);
            gb.addLineOfText (direct, s, 0.0f, 0.0f);
            ga.createPath (a);
            gb.createPath (b);
            EXPECT_EQ (a.getBounds(), b.getBounds()) << text;
        }

        // The added triangle sits on the line like a lower-case letter and takes room.
        const auto triangle = juce::String::charToString (0x25be);
        EXPECT_GT (display.getStringWidthFloat (triangle), 0.2f * 20.0f);
        juce::Path outline;
        juce::GlyphArrangement arrangement;
        arrangement.addLineOfText (display, triangle, 0.0f, 0.0f);
        arrangement.createPath (outline);
        // The text is laid out with its baseline at y = 0 and y grows downwards, so a negative
        // bottom edge means the whole triangle is above the line.
        EXPECT_LT (outline.getBounds().getBottom(), 0.0f);
        EXPECT_GT (outline.getBounds().getY(), -display.getAscent());
    }
}
