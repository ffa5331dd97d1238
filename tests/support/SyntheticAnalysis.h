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

    /** A DJ set of the given length: tracks of 4 to 7 minutes at -16 to -6 LUFS, each with a
        45-second breakdown 10 dB down in its middle, and gaps of silence of 1 to 4 seconds
        between them. The same seed gives the same set. */
    inline std::vector<Stretch> syntheticDjSet (double hours, unsigned seed)
    {
        std::mt19937 random (seed);
        std::uniform_real_distribution<float> unit (0.0f, 1.0f);
        std::vector<Stretch> set;
        double total = 0.0;

        while (total < hours * 3600.0)
        {
            const float level = -16.0f + 10.0f * unit (random);
            const float crest = 7.0f + 6.0f * unit (random);
            const double length = 240.0 + 180.0 * unit (random);

            set.push_back ({ length * 0.5, level, level + crest });
            set.push_back ({ 45.0, level - 10.0f, level - 10.0f + crest });
            set.push_back ({ length * 0.5 - 45.0, level, level + crest });
            set.push_back ({ 1.0 + 3.0 * unit (random), -120.0f, -200.0f });
            total += length + set.back().seconds;
        }

        set.back().seconds += hours * 3600.0 - total;   // exactly the asked length
        return set;
    }
}
