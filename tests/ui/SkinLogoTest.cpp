/*
 * Checks how the logo is recoloured for the Dark skin. makeDarkSkinLogo is first tried on small
 * made-up images whose right answer is known pixel by pixel, then getLogoForSkin is tried on the
 * real logo. The latter depends on the skin last set with loadSkinPalette, which is global state,
 * so the test loads a skin before it asks for the logo.
 */
#include "ui/widgets/Skin.h"
#include "ui/widgets/SkinLogo.h"

#include <gtest/gtest.h>

namespace
{
    // One test case: a colour to put into the image and whether the rule should replace it.
    struct LogoPixel
    {
        juce::Colour before;
        bool recoloured;
    };

    // One row of made-up pixels: dark neutrals become the light tone, everything else stays.
    const LogoPixel pixels[] = {
        { juce::Colour::fromRGBA (0, 0, 0, 255), true },         // black
        { juce::Colour::fromRGBA (28, 25, 22, 255), true },      // the logo's near black
        { juce::Colour::fromRGBA (109, 100, 90, 255), true },    // largest 109, spread 19
        { juce::Colour::fromRGBA (110, 100, 90, 255), false },   // largest value 110: too light
        { juce::Colour::fromRGBA (80, 51, 60, 255), true },      // spread 29
        { juce::Colour::fromRGBA (80, 50, 60, 255), false },     // spread 30: coloured
        { juce::Colour::fromRGBA (20, 20, 20, 128), true },      // half transparent, keeps its alpha
        { juce::Colour::fromRGBA (0, 0, 0, 0), false },          // transparent stays transparent
        { juce::Colour::fromRGBA (238, 140, 32, 255), false },   // amber
        { juce::Colour::fromRGBA (200, 200, 200, 255), false },  // light grey
        { juce::Colour::fromRGBA (10, 10, 200, 255), false },    // dark blue
    };

    // A pixel is replaced if it is not fully transparent, its largest channel is below 110 and its
    // largest minus smallest channel is below 30. The table has cases on both sides of each limit.
    TEST (DarkSkinLogo, RecoloursOnlyDarkNeutralPixels)
    {
        const auto width = (int) std::size (pixels);
        juce::Image logo (juce::Image::ARGB, width, 1, true);

        for (int x = 0; x < width; ++x)
            logo.setPixelAt (x, 0, pixels[x].before);

        const auto dark = trevanta::makeDarkSkinLogo (logo);

        ASSERT_EQ (dark.getFormat(), juce::Image::ARGB);
        ASSERT_EQ (dark.getBounds(), logo.getBounds());
        // juce::Image is a handle, and plain copies share their pixels, so different pixel data
        // shows that a new image was made.
        EXPECT_NE (dark.getPixelData(), logo.getPixelData()) << "the copy must be deep";

        for (int x = 0; x < width; ++x)
        {
            const auto before = logo.getPixelAt (x, 0); // as stored, after premultiplying
            const auto after = dark.getPixelAt (x, 0);

            if (pixels[x].recoloured)
            {
                EXPECT_EQ (after.getAlpha(), before.getAlpha()) << "pixel " << x;
                // The tolerance is for the half transparent pixel: 0xf2 (242) at alpha 128 is
                // stored as 121 or 122 and reads back as about 241 or 243.
                EXPECT_NEAR (after.getRed(), 0xf2, 2) << "pixel " << x;
                EXPECT_NEAR (after.getGreen(), 0xee, 2) << "pixel " << x;
                EXPECT_NEAR (after.getBlue(), 0xe6, 2) << "pixel " << x;
            }
            else
            {
                EXPECT_EQ (after, before) << "pixel " << x;
            }
        }

        // The original is untouched.
        for (int x = 0; x < width; ++x)
            EXPECT_EQ (logo.getPixelAt (x, 0).getAlpha(), pixels[x].before.getAlpha());
        // Recolouring keeps alpha, so the loop above would not notice a write into the source.
        // Pixel 0 would: it is black here and light in the copy.
        EXPECT_EQ (logo.getPixelAt (0, 0), juce::Colours::black);
    }

    TEST (DarkSkinLogo, RgbLogosAreConvertedFirst)
    {
        juce::Image logo (juce::Image::RGB, 2, 1, true);
        logo.setPixelAt (0, 0, juce::Colour (30, 30, 30));
        logo.setPixelAt (1, 0, juce::Colour (30, 130, 30));

        const auto dark = trevanta::makeDarkSkinLogo (logo);
        ASSERT_EQ (dark.getFormat(), juce::Image::ARGB);
        // Opaque pixels lose nothing to premultiplying, so the exact tone can be expected.
        EXPECT_EQ (dark.getPixelAt (0, 0), juce::Colour (0xfff2eee6));
        EXPECT_EQ (dark.getPixelAt (1, 0), juce::Colour (30, 130, 30));
    }

    TEST (LogoForSkin, DarkSkinGetsTheRecolouredCopy)
    {
        trevanta::loadSkinPalette (static_cast<int> (trevanta::Skin::Light));
        const auto logo = trevanta::getLogoForSkin();
        ASSERT_TRUE (logo.isValid());
        EXPECT_GE (logo.getWidth(), 44);

        trevanta::loadSkinPalette (static_cast<int> (trevanta::Skin::Medium));
        // Light and Medium share one image; the same pixel data means that nothing was copied.
        EXPECT_EQ (trevanta::getLogoForSkin().getPixelData(), logo.getPixelData());

        trevanta::loadSkinPalette (static_cast<int> (trevanta::Skin::Dark));
        const auto dark = trevanta::getLogoForSkin();
        EXPECT_NE (dark.getPixelData(), logo.getPixelData());
        EXPECT_EQ (trevanta::getLogoForSkin().getPixelData(), dark.getPixelData()) << "made once";

        // The embedded logo has dark parts, so the Dark copy differs, and only where the rule says.
        int changed = 0;
        for (int y = 0; y < logo.getHeight(); ++y)
        {
            for (int x = 0; x < logo.getWidth(); ++x)
            {
                const auto a = logo.getPixelAt (x, y), b = dark.getPixelAt (x, y);
                if (a == b)
                    continue;

                ++changed;
                EXPECT_EQ (a.getAlpha(), b.getAlpha());
                // A changed pixel must have been dark before, by the same limit of 110.
                EXPECT_LT (juce::jmax (a.getRed(), a.getGreen(), a.getBlue()), 110);
            }
        }

        // More than a quarter of the pixels must change, so a copy with a few stray changes does
        // not pass.
        EXPECT_GT (changed, logo.getWidth() * logo.getHeight() / 4);
    }
}
