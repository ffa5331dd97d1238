#pragma once

// Analyses built directly in memory, without any audio: stretches of steady
// loudness and peak level, for tests and benchmarks of the plan.

#include "engine/measuring/Analysis.h"

#include <cmath>
#include <random>
#include <vector>

namespace testsupport
{
    /** A stretch of a synthetic set. lufs -120 is digital silence (no power, no peaks). */
    struct Stretch
    {
        double seconds;
        float lufs;
        float peakDbtp;
    };

    /** Blocks carry the stretch's loudness (plus up to jitterDb of random wobble); bins
        carry random peaks below the stretch's peak level that reach it now and then. */
    inline trevanta::Analysis makeSyntheticAnalysis (const std::vector<Stretch>& stretches,
                                                     double sampleRate = 44100.0,
                                                     unsigned seed = 1,
                                                     float jitterDb = 0.0f)
    {
        trevanta::Analysis analysis;
        analysis.formatName = "WAV file";
        analysis.sampleRate = sampleRate;
        analysis.blockSize = std::max (1, (int) std::lround (0.1 * sampleRate));

        std::vector<int64_t> ends;
        int64_t total = 0;

        for (const auto& s : stretches)
        {
            total += (int64_t) std::llround (s.seconds * sampleRate);
            ends.push_back (total);
        }

        analysis.numSamples = total;
        analysis.fileLengthInSamples = total;

        const auto blockSize = (int64_t) analysis.blockSize;
        analysis.blockPower.resize ((size_t) ((total + blockSize - 1) / blockSize));
        analysis.truePeak.resize ((size_t) ((total + 31) / 32));
        analysis.meanSquare.resize (analysis.truePeak.size());

        std::mt19937 random (seed);
        std::uniform_real_distribution<float> unit (0.0f, 1.0f);
        size_t stretch = 0;

        for (size_t b = 0; b < analysis.blockPower.size(); ++b)
        {
            while (stretch + 1 < ends.size() && (int64_t) b * blockSize >= ends[stretch])
                ++stretch;

            const float lufs = stretches[stretch].lufs;
            const float wobble = jitterDb * (2.0f * unit (random) - 1.0f);
            analysis.blockPower[b] = lufs <= -120.0f ? 0.0f : (float) std::pow (10.0, (lufs + wobble + 0.691) / 10.0);
        }

        stretch = 0;

        for (size_t j = 0; j < analysis.truePeak.size(); ++j)
        {
            while (stretch + 1 < ends.size() && (int64_t) j * 32 >= ends[stretch])
                ++stretch;

            const auto& s = stretches[stretch];
            const float top = s.lufs <= -120.0f ? 0.0f : (float) std::pow (10.0, s.peakDbtp / 20.0);
            const float share = unit (random) < 0.01f ? 1.0f : 0.2f + 0.5f * unit (random);
            analysis.truePeak[j] = top * share;
            analysis.meanSquare[j] = analysis.truePeak[j] * analysis.truePeak[j] * 0.25f;
        }

        return analysis;
    }
}
