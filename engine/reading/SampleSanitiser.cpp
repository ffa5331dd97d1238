/*
 * Overwrites float samples in place, and only those that fail the range test.
 */
#include "engine/reading/SampleSanitiser.h"

#include <cmath>

namespace trevanta
{
    void sanitiseSamples (float* const* channels, int numChannels, int startSample, int numSamples) noexcept
    {
        constexpr float limit = 10000.0f;

        for (int ch = 0; ch < numChannels; ++ch)
        {
            float* samples = channels[ch] + startSample;

            for (int i = 0; i < numSamples; ++i)
            {
                const float x = samples[i];

                // Written as a negated comparison so that NaN, which fails every ordered
                // comparison, also enters the branch; x > limit would let it through.
                if (! (std::abs (x) <= limit))
                    samples[i] = std::isnan (x) ? 0.0f
                               : std::isinf (x) ? 0.0f
                                                : std::copysign (limit, x);
            }
        }
    }
}
