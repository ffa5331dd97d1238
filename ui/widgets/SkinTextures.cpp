/*
 * Generates the background and grain images in code from seeded random numbers. One generator
 * fills several noise grids of different coarseness, the pixel loop blends their interpolated
 * values into a colour, and on Light the same generator goes on to place the fibres. The sequence
 * of draws therefore fixes the look: an added, removed or reordered draw changes everything that
 * comes after it. The getters keep the finished images, so painting does not repeat the work.
 */
#include "SkinTextures.h"

#include "Skin.h"

#include <cmath>
#include <map>

namespace trevanta
{
    namespace
    {
        constexpr int textureSize = 512;
        constexpr int grainSize = 256;

        // Maps 0..1 onto itself with zero slope at both ends, so neighbouring lattice cells meet
        // without visible creases; 0.25 becomes about 0.156.
        float eased (float t)
        {
            return t * t * (3.0f - 2.0f * t);
        }

        juce::Colour scaledBrightness (juce::Colour colour, float factor)
        {
            return colour.withBrightness (juce::jmin (1.0f, colour.getBrightness() * factor));
        }

        // Takes six draws per fibre in a fixed order. Lengths run from 4 to 18 px and alphas from
        // 0.035 to 0.075.
        void drawFibres (juce::Image& image, TextureRandom& random)
        {
            juce::Graphics g (image);

            for (int i = 0; i < 260; ++i)
            {
                const auto x = random.next() * (float) textureSize;
                const auto y = random.next() * (float) textureSize;
                const auto angle = random.next() * juce::MathConstants<float>::twoPi;
                const auto length = random.next() * 14.0f + 4.0f;
                // Only the raw bits of this draw count: bit 30 picks black or white. It must be
                // read before the alpha draw below replaces lastBits.
                random.next();
                const auto colour = (random.lastBits & (1u << 30)) != 0 ? juce::Colours::black
                                                                        : juce::Colours::white;
                const auto alpha = random.next() * 0.04f + 0.035f;

                g.setColour (colour.withAlpha (alpha));
                g.drawLine (x, y, x + std::cos (angle) * length, y + std::sin (angle) * length, 0.8f);
            }
        }
    }

    float TextureRandom::next()
    {
        // The product may overflow 64 bits without harm, since only the low 48 bits are kept.
        state = (state * 0x5DEECE66DULL + 11) & ((std::uint64_t (1) << 48) - 1);
        lastBits = (std::uint32_t) (state >> 16);
        // The largest 32-bit values round up to 1.0f as a float; the cap keeps the result below 1.
        return juce::jmin ((float) ((double) lastBits * 0x1p-32), 0.9999999f);
    }

    float NoiseGrid::at (int x, int y) const
    {
        // In C++ the remainder of a negative number is negative, hence the second step: -1 in a
        // width of 6 gives -1, then 5.
        x = ((x % width) + width) % width;
        y = ((y % height) + height) % height;
        return values[(size_t) (width * y + x)];
    }

    // Blends the four surrounding lattice values, first along x, then along y. With width 6, px
    // 100 lies at 1.17, between columns 1 and 2; px 511 lies at 5.99, between column 5 and the
    // wrapped column 0, which closes the seam.
    float NoiseGrid::sample (int px, int py) const
    {
        const auto fx = (float) width * (float) px / (float) textureSize;
        const auto fy = (float) height * (float) py / (float) textureSize;
        const auto x0 = (int) std::floor (fx);
        const auto y0 = (int) std::floor (fy);
        const auto tx = eased (fx - (float) x0);
        const auto ty = eased (fy - (float) y0);

        const auto top = at (x0, y0) + (at (x0 + 1, y0) - at (x0, y0)) * tx;
        const auto bottom = at (x0, y0 + 1) + (at (x0 + 1, y0 + 1) - at (x0, y0 + 1)) * tx;
        return top + (bottom - top) * ty;
    }

    NoiseGrid makeNoiseGrid (int width, int height, TextureRandom& random)
    {
        NoiseGrid grid;
        grid.width = width;
        grid.height = height;
        grid.values.resize ((size_t) (width * height));

        for (auto& value : grid.values)
            value = 2.0f * random.next() - 1.0f;

        return grid;
    }

    juce::Image makeBackgroundTexture()
    {
        const auto skin = currentSkin;
        const auto isLight = skin == static_cast<int> (Skin::Light);
        const auto isMedium = skin == static_cast<int> (Skin::Medium);

        TextureRandom random (isLight ? 11u : isMedium ? 22u : 33u);

        // All seven grids are drawn for every skin, so each skin's generator runs the same course.
        const auto g1 = makeNoiseGrid (256, 256, random);
        const auto g2 = makeNoiseGrid (32, 32, random);
        const auto g3 = makeNoiseGrid (6, 6, random);
        const auto g4 = makeNoiseGrid (3, 220, random);
        const auto g5 = makeNoiseGrid (12, 500, random);
        const auto g6 = makeNoiseGrid (2, 5, random);
        const auto g7 = makeNoiseGrid (6, 12, random);

        juce::Image image (juce::Image::RGB, textureSize, textureSize, false, juce::NativeImageType());

        {
            // The surrounding block ends this pixel access before drawFibres opens a Graphics on
            // the same image.
            juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

            const auto paper = SkinPalette::background;
            const auto a = isLight ? 0.012f : 0.05f;
            const auto b = isLight ? 0.022f : 0.09f;
            const auto c = isLight ? 0.018f : 0.07f;
            const juce::Colour lightWood (0xffdcae68), darkWood (0xff9a662d);

            for (int y = 0; y < textureSize; ++y)
            {
                for (int x = 0; x < textureSize; ++x)
                {
                    juce::Colour colour;

                    if (isMedium)
                    {
                        // The y term makes exactly 20 turns over the height, so the bottom row
                        // meets the top one; a fractional count would show a seam. The two coarse
                        // grids bend the bands by up to 0.43 of a turn.
                        const auto phase = (g6.sample (x, y) * 0.35f + g7.sample (x, y) * 0.08f
                                             + 20.0f * (float) y / (float) textureSize)
                                           * juce::MathConstants<float>::twoPi;
                        // The sixth power narrows the dark bands: a sine of 0 gives 0.5, which
                        // drops to about 0.016.
                        const auto band = std::pow (std::sin (phase) * 0.5f + 0.5f, 6.0f);
                        // Both grids have few columns and many rows, which stretches the noise
                        // into long horizontal streaks.
                        const auto streaks = (g4.sample (x, y) * 0.6f + g5.sample (x, y) * 0.4f) * 0.5f + 0.5f;
                        const auto mix = juce::jlimit (0.0f, 1.0f, band * 0.55f + streaks * 0.35f);

                        colour = scaledBrightness (lightWood.interpolatedWith (darkWood, mix),
                                                   1.0f + g1.sample (x, y) * 0.03f + g3.sample (x, y) * 0.04f);
                    }
                    else
                    {
                        // The weights add up to 0.052 on Light and 0.21 on Dark, the largest
                        // relative change in brightness.
                        colour = scaledBrightness (paper, 1.0f + g2.sample (x, y) * a
                                                              + g1.sample (x, y) * b
                                                              + g3.sample (x, y) * c);
                    }

                    pixels.setPixelColour (x, y, colour);
                }
            }
        }

        if (isLight)
            drawFibres (image, random);

        return image;
    }

    const juce::Image& getBackgroundTexture()
    {
        static std::map<int, juce::Image> textures;

        // A skin's first lookup inserts an invalid image, which is filled below. Map entries do
        // not move, so references returned earlier stay valid when another skin is added.
        auto& texture = textures[currentSkin];

        if (! texture.isValid())
            texture = makeBackgroundTexture();

        return texture;
    }

    void makeGrainImage (juce::Image& grain)
    {
        grain = juce::Image (juce::Image::ARGB, grainSize, grainSize, true, juce::NativeImageType());

        TextureRandom random (44);
        juce::Image::BitmapData pixels (grain, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < grainSize; ++y)
        {
            for (int x = 0; x < grainSize; ++x)
            {
                // The sign picks the colour and the size sets the alpha: 0.5 gives white at 6 of
                // 255, and no speck exceeds 11.
                const auto s = 2.0f * random.next() - 1.0f;
                const auto colour = s > 0.0f ? juce::Colours::white : juce::Colours::black;
                pixels.setPixelColour (x, y, colour.withAlpha ((juce::uint8) juce::roundToInt (std::abs (s) * 0.045f * 255.0f)));
            }
        }
    }

    const juce::Image& getGrainImage()
    {
        static const juce::Image grain = []
        {
            juce::Image image;
            makeGrainImage (image);
            return image;
        }();

        return grain;
    }
}
