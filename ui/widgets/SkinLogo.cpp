/*
 * Picks the logo variant that suits the current skin. The first call loads the embedded PNG and
 * derives the recoloured copy from it; later calls only choose between the two stored images, so a
 * skin change costs no pixel work.
 */
#include "SkinLogo.h"

#include "Skin.h"

#include <TrevantaBinaryData.h>

namespace trevanta
{
    juce::Image makeDarkSkinLogo (const juce::Image& logo)
    {
        if (! logo.isValid())
            return {};

        auto copy = logo.convertedToFormat (juce::Image::ARGB);
        // The conversion can hand back the same shared pixels when the logo is already ARGB;
        // without this the writes below would recolour the caller's image too.
        copy.duplicateIfShared();

        juce::Image::BitmapData pixels (copy, juce::Image::BitmapData::readWrite);

        for (int y = 0; y < copy.getHeight(); ++y)
        {
            for (int x = 0; x < copy.getWidth(); ++x)
            {
                const auto colour = pixels.getPixelColour (x, y); // unpremultiplied
                const auto alpha = colour.getAlpha();

                if (alpha == 0)
                    continue;

                const auto r = colour.getRed(), g = colour.getGreen(), b = colour.getBlue();
                const auto largest = juce::jmax (r, g, b);
                const auto smallest = juce::jmin (r, g, b);

                // For example (40, 45, 60) has a spread of 20 and is replaced, while (20, 20, 90)
                // has a spread of 70 and stays.
                if (largest - smallest < 30 && largest < 110)
                    pixels.setPixelColour (x, y, juce::Colour ((juce::uint8) 0xf2, (juce::uint8) 0xee, (juce::uint8) 0xe6, alpha));
            }
        }

        return copy;
    }

    juce::Image getLogoForSkin()
    {
        struct Logos
        {
            juce::Image logo, darkLogo;
        };

        static const Logos logos = []
        {
            Logos l;
            l.logo = juce::ImageCache::getFromMemory (TrevantaBinaryData::OrvikLogo_png,
                                                      TrevantaBinaryData::OrvikLogo_pngSize);
            l.darkLogo = makeDarkSkinLogo (l.logo);
            return l;
        }();

        return currentSkin == static_cast<int> (Skin::Dark) ? logos.darkLogo : logos.logo;
    }
}
