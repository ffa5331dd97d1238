#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <vector>

namespace trevanta
{
    /** The 48-bit linear congruential generator every generated image draws from. Each image
        seeds its own and runs it on through all its draws, so an image is the same every time. */
    struct TextureRandom
    {
        explicit TextureRandom (std::uint64_t seed) : state (seed) {}

        /** The next draw in [0, 1): the top 32 bits of the state, scaled. */
        float next();

        /** The 32-bit value of the latest draw. */
        std::uint32_t lastBits = 0;

        std::uint64_t state;
    };

    /** A coarse random lattice stretched over the 512-px texture square; indices wrap, so
        textures made from it tile seamlessly. */
    struct NoiseGrid
    {
        int width = 0;
        int height = 0;
        std::vector<float> values; // width x height, row-major, each in [-1, 1)

        /** The value at a lattice point, both indices wrapped into range. */
        float at (int x, int y) const;

        /** The smoothly interpolated value under pixel (px, py) of the 512-px square. */
        float sample (int px, int py) const;
    };

    /** A width x height grid filled row by row with draws of the generator mapped to [-1, 1). */
    NoiseGrid makeNoiseGrid (int width, int height, TextureRandom& random);

    /** A new 512 x 512 background texture of the current skin: wood bands for Medium, paper
        grain for Light (with fibres) and Dark. */
    juce::Image makeBackgroundTexture();

    /** The current skin's background texture, made on the first request for that skin and kept
        until the process ends. */
    const juce::Image& getBackgroundTexture();

    /** Fills the 256 x 256 grain laid over cards: faint white and black specks. */
    void makeGrainImage (juce::Image& grain);

    /** The grain image, made on first use and kept. */
    const juce::Image& getGrainImage();
}
