#pragma once

#include <cstdint>

namespace trevanta
{
    /** Interpolation filter for the 8x oversampled true peak: 7 phases of 32 taps. Phase
        q (1..7, stored at index q - 1), applied to x[p - 15 .. p + 16], estimates the
        signal q/8 of the way from sample p to sample p + 1. */
    struct TruePeakTable
    {
        static constexpr int numPhases = 7;
        static constexpr int numTaps = 32;

        /** Taps start this many samples before the sample they belong to. */
        static constexpr int tapsBefore = 15;

        /** ... and reach this many samples after it. */
        static constexpr int tapsAfter = numTaps - tapsBefore - 1;

        float taps[numPhases][numTaps] {};
    };

    /** Modified Bessel function of the first kind, order 0 (30 terms of its series). */
    double besselI0 (double x);

    /** Kaiser-windowed (beta 9) sinc phases, each scaled to unit gain at DC. */
    TruePeakTable buildTruePeakTable();

    /** The process-wide table, built on first use. */
    const TruePeakTable& getTruePeakTable();

    /** True peak of the one sample at x: the larger of |x[0]| and the magnitude of each
        interpolated phase, each phase's taps summed in order in float. Reads x[-15 .. 16].
        This is the defining form; accumulateTruePeakBins gives the same bits faster. */
    float truePeakOfSample (const float* x, const TruePeakTable& table) noexcept;

    /** For the count samples starting at x (x[-15] up to x[count + 15] must be readable),
        raises binPeaks[k / 32] to the true peak of sample k where that is higher. */
    void accumulateTruePeakBins (const float* x, int64_t count, float* binPeaks, const TruePeakTable& table) noexcept;

    /** The same, one sample at a time through truePeakOfSample; kept for checking the
        fast form against. */
    void accumulateTruePeakBinsScalar (const float* x, int64_t count, float* binPeaks, const TruePeakTable& table) noexcept;
}
