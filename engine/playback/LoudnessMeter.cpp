/*
 * Turns samples into two loudness readings by collecting filtered energy in blocks and averaging
 * the latest block powers. prepare() has to run before process() so that filters and block length
 * fit the rate. process() then sends each sample through shelf and highPass, and completeBlock()
 * refreshes both readings when a block is full. A block may span several process() calls, as its
 * energy and sample count are kept in between.
 */
#include "engine/playback/LoudnessMeter.h"

#include "engine/measuring/KWeighting.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace trevanta
{
    void LoudnessMeter::StereoBiquad::setCoefficients (const Biquad& source) noexcept
    {
        b0 = source.b0;
        b1 = source.b1;
        b2 = source.b2;
        a1 = source.a1;
        a2 = source.a2;
    }

    void LoudnessMeter::StereoBiquad::clearState() noexcept
    {
        for (int c = 0; c < 2; ++c)
        {
            z1[c] = 0.0;
            z2[c] = 0.0;
        }
    }

    void LoudnessMeter::prepare (double sampleRate)
    {
        Biquad shelfStage, highPassStage;
        makeKWeighting (sampleRate, shelfStage, highPassStage);
        shelf.setCoefficients (shelfStage);
        highPass.setCoefficients (highPassStage);

        // 100 ms blocks; a rate that gives fewer than two samples (or none at all, or no
        // number) still gets blocks of one sample rather than a block that never ends.
        const double samples = std::round (0.1 * sampleRate);

        // NaN fails this comparison and so gets blocks of one sample too. 44100 Hz gives 4410; an
        // infinite rate is held at the largest int, because converting a larger double would be
        // undefined.
        if (samples >= 2.0)
            blockSize = (int) std::min (samples, (double) std::numeric_limits<int>::max());
        else
            blockSize = 1;

        reset();
    }

    void LoudnessMeter::reset() noexcept
    {
        shelf.clearState();
        highPass.clearState();
        blockPowers.fill (0.0);
        blockEnergy = 0.0;
        samplesInBlock = 0;
        momentaryLufs.exchange (-120.0f);
        shortTermLufs.exchange (-120.0f);
    }

    void LoudnessMeter::process (const float* const* channels, int numChannels, int numSamples) noexcept
    {
        if (numSamples <= 0)
            return;

        // Without channels the samples still count towards the block, so time passes and old
        // blocks leave the history.
        const int counted = channels != nullptr ? std::clamp (numChannels, 0, 2) : 0;

        for (int i = 0; i < numSamples; ++i)
        {
            for (int c = 0; c < counted; ++c)
            {
                const double w = highPass.tick (shelf.tick ((double) channels[c][i], c), c);
                blockEnergy += w * w;
            }

            if (++samplesInBlock >= blockSize)
                completeBlock();
        }
    }

    void LoudnessMeter::completeBlock() noexcept
    {
        std::rotate (blockPowers.begin(), blockPowers.begin() + 1, blockPowers.end());
        blockPowers.back() = blockEnergy / (double) blockSize;
        blockEnergy = 0.0;
        samplesInBlock = 0;

        double lastFour = 0.0;

        for (int b = numBlockPowers - 4; b < numBlockPowers; ++b)
            lastFour += blockPowers[(size_t) b];

        double all = 0.0;

        for (double p : blockPowers)
            all += p;

        // Blocks not filled since a reset count as zero power: after one block of power 0.3 the
        // means are 0.075 over four blocks and 0.01 over thirty.
        momentaryLufs.exchange (powerToLufs (lastFour * 0.25));
        shortTermLufs.exchange (powerToLufs (all / (double) numBlockPowers));
    }
}
