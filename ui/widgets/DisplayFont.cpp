#include "DisplayFont.h"

#include <TrevantaBinaryData.h>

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
            explicit DisplayTypeface (juce::Typeface::Ptr embeddedFont)
                : font (std::move (embeddedFont))
            {
                setCharacteristics (font->getName(), font->getStyle(), font->getAscent(), L' ');
            }

        protected:
            bool loadGlyphIfPossible (juce::juce_wchar character) override
            {
                if (character == smallDownTriangle)
                {
                    addGlyph (character, makeSmallDownTriangle(), 0.56f);
                    return true;
                }

                juce::Array<int> glyphs;
                juce::Array<float> offsets;
                font->getGlyphPositions (juce::String::charToString (character), glyphs, offsets);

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
        return juce::String::charToString (smallDownTriangle);
    }
}
