/*
 * Checks the generated textures from the random numbers up: the generator, the noise grid built on
 * it, the background texture of each skin and the grain image. Noise cannot be compared with a
 * picture by hand, so the background tests measure it instead, as brightness relative to the
 * skin's background colour or as the variance of row and column means. The make functions build a
 * new image, while the get functions return a kept one, which the tests recognise by its address.
 * Background textures follow the current skin, so loadSkinPalette comes first.
 */
#include "support/ImageCompare.h"
#include "ui/widgets/Skin.h"
#include "ui/widgets/SkinTextures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
    using trevanta::Skin;

    using trevanta::testing::samePixels;

    /** Brightness of every pixel relative to the skin's background colour, minus one. */
    std::vector<float> relativeBrightness (const juce::Image& image, juce::Colour base)
    {
        std::vector<float> result;
        result.reserve ((size_t) (image.getWidth() * image.getHeight()));

        // Brightness is the largest channel over 255. On the Light background (largest channel
        // 238) a pixel with 226 gives 226 / 238 - 1 = -0.05. A black base would divide by zero.
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                result.push_back (image.getPixelAt (x, y).getBrightness() / base.getBrightness() - 1.0f);

        return result;
    }

    // The limit itself counts as inside. values must not be empty, since the count is divided by
    // its size.
    float fractionWithin (const std::vector<float>& values, float limit)
    {
        size_t inside = 0;
        for (const auto v : values)
            inside += std::abs (v) <= limit ? 1 : 0;
        return (float) inside / (float) values.size();
    }

    float maxAbs (const std::vector<float>& values)
    {
        float m = 0.0f;
        for (const auto v : values)
            m = juce::jmax (m, std::abs (v));
        return m;
    }

    TEST (TextureRandom, FollowsTheFortyEightBitRecurrence)
    {
        trevanta::TextureRandom random (11);
        std::uint64_t state = 11;

        for (int i = 0; i < 1000; ++i)
        {
            // The product can overflow 64 bits, but unsigned arithmetic wraps at 2^64, a multiple
            // of 2^48, so the low 48 bits stay right. From 11 the first state is 277363943098.
            state = (state * 25214903917ull + 11ull) % (1ull << 48);
            const auto v = random.next();
            // The upper 32 of the 48 bits are what the generator hands out: 4232237 for the first
            // state, or 0.000985 as a fraction of 2^32.
            EXPECT_EQ (random.lastBits, (std::uint32_t) (state >> 16));
            // Values just below 1 would round up to 1.0f when narrowed to float; the cap keeps the
            // range half open.
            EXPECT_FLOAT_EQ (v, juce::jmin ((float) ((double) (state >> 16) / 4294967296.0), 0.9999999f));
            ASSERT_GE (v, 0.0f);
            ASSERT_LT (v, 1.0f);
        }
    }

    TEST (NoiseGrid, WrapsAndInterpolatesBetweenLatticePoints)
    {
        trevanta::TextureRandom random (5);
        const auto grid = trevanta::makeNoiseGrid (4, 2, random);

        ASSERT_EQ (grid.values.size(), 8u);
        for (const auto v : grid.values)
        {
            EXPECT_GE (v, -1.0f);
            EXPECT_LT (v, 1.0f);
        }

        EXPECT_EQ (grid.at (-1, 0), grid.at (3, 0));
        EXPECT_EQ (grid.at (4, 3), grid.at (0, 1));
        // Negative positions wrap too: -9 is column 3 of 4 and -3 is row 1 of 2. The % operator
        // alone would give -1 for both.
        EXPECT_EQ (grid.at (-9, -3), grid.at (3, 1));

        // 4 columns over 512 px: one lattice step is 128 px, so pixel 128 sits on lattice point 1;
        // half way between two points the eased weight is one half.
        EXPECT_FLOAT_EQ (grid.sample (128, 0), grid.at (1, 0));
        EXPECT_FLOAT_EQ (grid.sample (0, 256), grid.at (0, 1));
        // The weight is 3t² - 2t³, which at t = 0.5 is 0.75 - 0.25 = 0.5.
        EXPECT_NEAR (grid.sample (64, 0), 0.5f * (grid.at (0, 0) + grid.at (1, 0)), 1e-6f);
        // The last pixels blend towards the first lattice column again: the texture tiles.
        EXPECT_NEAR (grid.sample (511, 0), grid.at (3, 0) + (grid.at (0, 0) - grid.at (3, 0)) * (1.0f - 3.0f * std::pow (1.0f / 128.0f, 2.0f) + 2.0f * std::pow (1.0f / 128.0f, 3.0f)), 1e-5f);
    }

    TEST (BackgroundTexture, SameSkinGivesTheSamePixels)
    {
        for (const auto skin : { Skin::Light, Skin::Medium, Skin::Dark })
        {
            trevanta::loadSkinPalette (static_cast<int> (skin));
            const auto first = trevanta::makeBackgroundTexture();
            // Built anew, not fetched, so equal pixels require the random numbers to start from
            // the same state on each call.
            const auto second = trevanta::makeBackgroundTexture();

            EXPECT_EQ (first.getWidth(), 512);
            EXPECT_EQ (first.getHeight(), 512);
            EXPECT_EQ (first.getFormat(), juce::Image::RGB);
            EXPECT_TRUE (samePixels (first, second)) << "skin " << static_cast<int> (skin);
        }
    }

    TEST (BackgroundTexture, MadeOncePerSkinAndReusedAfterSwitching)
    {
        trevanta::loadSkinPalette (static_cast<int> (Skin::Light));
        // Only the address is kept, so the comparisons below rely on the Light texture staying in
        // memory while Dark is current.
        const auto* lightPixels = trevanta::getBackgroundTexture().getPixelData();
        EXPECT_EQ (trevanta::getBackgroundTexture().getPixelData(), lightPixels);

        trevanta::loadSkinPalette (static_cast<int> (Skin::Dark));
        const auto* darkPixels = trevanta::getBackgroundTexture().getPixelData();
        EXPECT_NE (darkPixels, lightPixels);

        trevanta::loadSkinPalette (static_cast<int> (Skin::Light));
        EXPECT_EQ (trevanta::getBackgroundTexture().getPixelData(), lightPixels);

        trevanta::loadSkinPalette (static_cast<int> (Skin::Dark));
        EXPECT_EQ (trevanta::getBackgroundTexture().getPixelData(), darkPixels);

        // The cached texture is the one makeBackgroundTexture gives for that skin.
        EXPECT_TRUE (samePixels (trevanta::getBackgroundTexture(), trevanta::makeBackgroundTexture()));
    }

    TEST (BackgroundTexture, LightIsFaintPaperWithFibres)
    {
        trevanta::loadSkinPalette (static_cast<int> (Skin::Light));
        const auto texture = trevanta::makeBackgroundTexture();
        const auto brightness = relativeBrightness (texture, trevanta::SkinPalette::background);

        // The noise stays within the weights' sum (5.2 %, plus 8-bit rounding); only the faint fibres go beyond it.
        EXPECT_GT (fractionWithin (brightness, 0.055f), 0.97f);
        // The image has 2^18 pixels, so a single one outside the limit still gives a float below
        // 1.
        EXPECT_LT (fractionWithin (brightness, 0.055f), 1.0f) << "no fibres drawn";
        EXPECT_LT (maxAbs (brightness), 0.15f);

        // Hue stays the paper's.
        const auto centre = texture.getPixelAt (256, 256);
        // Hue runs from 0 to 1, so 0.02 is about 7 degrees.
        EXPECT_NEAR (centre.getHue(), trevanta::SkinPalette::background.getHue(), 0.02f);
    }

    TEST (BackgroundTexture, DarkIsStrongerNoiseWithoutFibres)
    {
        trevanta::loadSkinPalette (static_cast<int> (Skin::Dark));
        const auto brightness = relativeBrightness (trevanta::makeBackgroundTexture(), trevanta::SkinPalette::background);

        // Brightness noise up to about 21 % (plus the rounding of so dark a colour), no fibres beyond it.
        EXPECT_EQ (fractionWithin (brightness, 0.235f), 1.0f);
        EXPECT_GT (maxAbs (brightness), 0.08f);

        double sumSquares = 0.0;
        for (const auto v : brightness)
            sumSquares += (double) v * v;
        // The root mean square shows that the noise is spread over the image; the maximum above
        // could come from one pixel.
        EXPECT_GT (std::sqrt (sumSquares / (double) brightness.size()), 0.02);
    }

    TEST (BackgroundTexture, MediumHasHorizontalWoodBands)
    {
        trevanta::loadSkinPalette (static_cast<int> (Skin::Medium));
        const auto texture = trevanta::makeBackgroundTexture();

        // Averaging along a row keeps a horizontal band visible in its row mean, while each column
        // mean crosses the bands and evens them out.
        std::vector<double> rowMeans (512, 0.0), columnMeans (512, 0.0);

        for (int y = 0; y < 512; ++y)
        {
            for (int x = 0; x < 512; ++x)
            {
                const auto b = (double) texture.getPixelAt (x, y).getBrightness();
                rowMeans[(size_t) y] += b / 512.0;
                columnMeans[(size_t) x] += b / 512.0;
            }
        }

        const auto variance = [] (const std::vector<double>& v)
        {
            double mean = 0.0, squares = 0.0;
            for (const auto x : v) mean += x / (double) v.size();
            for (const auto x : v) squares += (x - mean) * (x - mean) / (double) v.size();
            return squares;
        };

        // Bands run across: brightness changes far more from row to row than from column to column.
        EXPECT_GT (variance (rowMeans), 10.0 * variance (columnMeans));

        // And the colours are the wood's: between the light and the dark wood tone.
        const auto hue = texture.getPixelAt (100, 100).getHue();
        // The hue of this tone is about 0.10, so 0.07 to 0.13 is accepted.
        EXPECT_NEAR (hue, juce::Colour (0xffdcae68).getHue(), 0.03f);
    }

    TEST (GrainImage, FaintSpecksMadeOnce)
    {
        const auto& grain = trevanta::getGrainImage();
        ASSERT_EQ (grain.getWidth(), 256);
        ASSERT_EQ (grain.getHeight(), 256);
        EXPECT_EQ (grain.getFormat(), juce::Image::ARGB);
        EXPECT_EQ (&trevanta::getGrainImage(), &grain);

        int white = 0, black = 0, maxAlpha = 0;
        for (int y = 0; y < 256; ++y)
        {
            for (int x = 0; x < 256; ++x)
            {
                const auto pixel = grain.getPixelAt (x, y);
                maxAlpha = juce::jmax (maxAlpha, (int) pixel.getAlpha());

                // Transparent pixels read as black, so without the alpha limit they would be
                // counted as dark specks.
                if (pixel.getAlpha() >= 4)
                    (pixel.getBrightness() > 0.5f ? white : black)++;
            }
        }

        EXPECT_LE (maxAlpha, 11);
        EXPECT_GE (maxAlpha, 10);
        // 10000 of 65536 pixels is about 15 %, asked of light and dark specks alike.
        EXPECT_GT (white, 10000);
        EXPECT_GT (black, 10000);

        // Starts as an image without pixels, and makeGrainImage fills it apart from the kept one.
        // Equal pixels show that the specks are repeatable.
        juce::Image again;
        trevanta::makeGrainImage (again);
        EXPECT_TRUE (samePixels (grain, again));
    }
}
