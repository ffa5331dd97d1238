#pragma once

#include <array>
#include <atomic>

namespace trevanta
{
    struct Biquad;

    /** Momentary (400 ms) and short-term (3 s) loudness of what the player sends to the
        device, K-weighted, ungated, the first two channels summed with weight 1.

        process() runs on the audio thread only and owns everything but the two readings,
        which any thread may load at any time. Nothing here allocates or locks. */
    struct LoudnessMeter
    {
        /** One filter section with a separate state for each of two channels. */
        struct StereoBiquad
        {
            double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
            double z1[2] {};
            double z2[2] {};

            double tick (double x, int channel) noexcept
            {
                const double y = b0 * x + z1[channel];
                z1[channel] = b1 * x - a1 * y + z2[channel];
                z2[channel] = b2 * x - a2 * y;
                return y;
            }

            void setCoefficients (const Biquad& source) noexcept;
            void clearState() noexcept;
        };

        static constexpr int numBlockPowers = 30;

        StereoBiquad shelf;
        StereoBiquad highPass;
        int blockSize = 4800;
        int samplesInBlock = 0;
        double blockEnergy = 0.0;
        std::array<double, numBlockPowers> blockPowers {};   // oldest first
        std::atomic<float> momentaryLufs { -120.0f };
        std::atomic<float> shortTermLufs { -120.0f };

        /** Sets the filters and the 100 ms block length for a device rate, then resets. */
        void prepare (double sampleRate);

        /** Clears the filter state, the block history and both readings (to -120); the
            coefficients stay. */
        void reset() noexcept;

        /** Feeds numSamples samples of the given channels; only the first two count. */
        void process (const float* const* channels, int numChannels, int numSamples) noexcept;

    private:
        void completeBlock() noexcept;
    };
}
