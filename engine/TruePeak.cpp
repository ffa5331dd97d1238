/*
 * Measures the true peak of audio: the largest magnitude at the samples and at interpolated points
 * between them, gathered in bins of 32 samples. A windowed-sinc table, built once by
 * getTruePeakTable, holds a set of taps for each in-between point. accumulateTruePeakBins picks a
 * vector width the processor supports and runs a shared template, which leaves the samples that
 * fill no whole step to the scalar loop. Bins are only raised, so the caller sets their starting
 * values.
 */
#include "TruePeak.h"

#include <algorithm>
#include <cmath>

// The wide vector helpers below are always inlined into their callers, so the ABI note
// GCC gives for passing 32-byte vectors does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace trevanta
{
    // Modified Bessel function of order 0, from its power series. Each term comes from the one
    // before, so no factorial is formed. For 9, the largest argument used here, the last of the 30
    // squared terms is near 1e-24, while the sum is at least 1.
    double besselI0 (double x)
    {
        const double half = x * 0.5;
        double term = 1.0;      // (x/2)^k / k!
        double sum = 0.0;

        for (int k = 0; k < 30; ++k)
        {
            if (k > 0)
                term *= half / (double) k;

            sum += term * term;
        }

        return sum;
    }

    TruePeakTable buildTruePeakTable()
    {
        constexpr double beta = 9.0;
        const double windowScale = besselI0 (beta);

        TruePeakTable table;

        for (int q = 1; q <= TruePeakTable::numPhases; ++q)
        {
            auto& phase = table.taps[q - 1];
            double sum = 0.0;

            for (int t = 0; t < TruePeakTable::numTaps; ++t)
            {
                // Distance in samples from the interpolated point to this tap's sample. For q = 4
                // the tap at tapsBefore gives -0.5, and its sinc is sin (pi / 2) / (pi / 2), about
                // 0.637.
                const double tau = (double) (t - TruePeakTable::tapsBefore) - (double) q / 8.0;
                const double sinc = std::abs (tau) < 1e-9 ? 1.0 : std::sin (M_PI * tau) / (M_PI * tau);
                const double u = tau / 16.0;
                // A Kaiser window, 1 at the interpolated point and cut off 16 samples to either
                // side; the test also keeps the square root's argument positive.
                const double window = std::abs (u) < 1.0 ? besselI0 (beta * std::sqrt (1.0 - u * u)) / windowScale : 0.0;

                phase[t] = (float) (window * sinc);
                sum += window * sinc;
            }

            // Cutting the sinc short changes its sum. Scaling the taps to add up to 1 lets a
            // constant signal keep its level at each phase, up to float rounding.
            for (auto& tap : phase)
                tap = (float) ((double) tap / sum);
        }

        return table;
    }

    const TruePeakTable& getTruePeakTable()
    {
        static const TruePeakTable table = buildTruePeakTable();
        return table;
    }

    // x must point into a longer buffer: the filter reads numTaps samples starting at x -
    // tapsBefore. The sample itself starts the peak, because the table covers just the points
    // between samples.
    float truePeakOfSample (const float* x, const TruePeakTable& table) noexcept
    {
        float peak = std::abs (x[0]);
        const float* window = x - TruePeakTable::tapsBefore;

        for (int q = 0; q < TruePeakTable::numPhases; ++q)
        {
            float sum = 0.0f;

            for (int t = 0; t < TruePeakTable::numTaps; ++t)
                sum += table.taps[q][t] * window[t];

            peak = std::max (peak, std::abs (sum));
        }

        return peak;
    }

    void accumulateTruePeakBinsScalar (const float* x, int64_t count, float* binPeaks, const TruePeakTable& table) noexcept
    {
        for (int64_t k = 0; k < count; ++k)
        {
            // Bins count from x: sample 31 goes to bin 0, sample 32 to bin 1.
            auto& bin = binPeaks[k / 32];
            bin = std::max (bin, truePeakOfSample (x + k, table));
        }
    }

    //==============================================================================
    // The fast form works on groups of neighbouring output samples held in vector lanes.
    // Each lane does exactly what truePeakOfSample does for its own sample: the same
    // products, added in the same order, in float, with no fused multiply-add, so every
    // lane's result has the same bits. Only the bookkeeping around it differs.
    namespace
    {
        template <typename Vec>
        struct Lanes
        {
            static constexpr int count = (int) (sizeof (Vec) / sizeof (float));
        };

        template <typename Vec>
        inline __attribute__((always_inline)) Vec loadVec (const float* p) noexcept
        {
            Vec v;
            // A byte copy works from any float address, which is needed because the window moves
            // on by one float per tap.
            __builtin_memcpy (&v, p, sizeof (Vec));
            return v;
        }

        template <typename Vec>
        inline __attribute__((always_inline)) Vec splat (float f) noexcept
        {
            Vec v;

            for (int i = 0; i < Lanes<Vec>::count; ++i)
                v[i] = f;

            return v;
        }

        template <typename Vec>
        inline __attribute__((always_inline)) Vec absVec (Vec v) noexcept
        {
            // Clearing the sign bit, exactly as std::abs does (so -0 becomes +0).
            typedef int32_t Bits __attribute__((vector_size (sizeof (Vec))));
            Bits bits;
            __builtin_memcpy (&bits, &v, sizeof (Vec));
            bits &= 0x7fffffff;
            __builtin_memcpy (&v, &bits, sizeof (Vec));
            return v;
        }

        template <typename Vec>
        inline __attribute__((always_inline)) Vec maxVec (Vec a, Vec b) noexcept
        {
            // The same choice as std::max in each lane: a stays when both are equal or either is
            // not a number.
            return a < b ? b : a;
        }

        /** Groups of vectors processed together: G vectors of neighbouring outputs, phases
            [firstPhase, firstPhase + numPhasesHere). Keeps every accumulator in a register. */
        template <typename Vec, int G, int firstPhase, int numPhasesHere>
        inline __attribute__((always_inline)) void phaseGroup (const float* window, const TruePeakTable& table, Vec* peaks) noexcept
        {
            constexpr int lanes = Lanes<Vec>::count;
            Vec acc[numPhasesHere][G];

            for (int q = 0; q < numPhasesHere; ++q)
                for (int g = 0; g < G; ++g)
                    acc[q][g] = Vec {};

            // A short unroll measured best; longer ones spill registers.
            _Pragma ("GCC unroll 4")
            for (int t = 0; t < TruePeakTable::numTaps; ++t)
            {
                Vec xs[G];

                // Lane i of vector g belongs to output g * lanes + i, whose window starts that
                // many samples later, so one tap serves all the lanes.
                for (int g = 0; g < G; ++g)
                    xs[g] = loadVec<Vec> (window + t + g * lanes);

                for (int q = 0; q < numPhasesHere; ++q)
                {
                    const Vec h = splat<Vec> (table.taps[firstPhase + q][t]);

                    for (int g = 0; g < G; ++g)
                        acc[q][g] = acc[q][g] + h * xs[g];
                }
            }

            for (int q = 0; q < numPhasesHere; ++q)
                for (int g = 0; g < G; ++g)
                    peaks[g] = maxVec (peaks[g], absVec (acc[q][g]));
        }

        template <typename Vec>
        inline __attribute__((always_inline)) void accumulateVectorised (const float* x, int64_t count, float* binPeaks, const TruePeakTable& table) noexcept
        {
            constexpr int lanes = Lanes<Vec>::count;
            constexpr int G = 2;                   // two vectors of neighbouring outputs per step
            constexpr int step = G * lanes;
            static_assert (32 % step == 0, "a step must not straddle two bins");

            int64_t k = 0;

            for (; k + step <= count; k += step)
            {
                Vec peaks[G];

                for (int g = 0; g < G; ++g)
                    peaks[g] = absVec (loadVec<Vec> (x + k + g * lanes));

                // The four calls must together cover each phase once: 0 and 1, 2 and 3, 4 and 5,
                // then 6 alone.
                const float* window = x + k - TruePeakTable::tapsBefore;

                // Two phases at a time (measured fastest): few accumulators, short loops.
                phaseGroup<Vec, G, 0, 2> (window, table, peaks);
                phaseGroup<Vec, G, 2, 2> (window, table, peaks);
                phaseGroup<Vec, G, 4, 2> (window, table, peaks);
                phaseGroup<Vec, G, 6, 1> (window, table, peaks);

                Vec m = peaks[0];
                for (int g = 1; g < G; ++g)
                    m = maxVec (m, peaks[g]);

                float highest = m[0];
                for (int i = 1; i < lanes; ++i)
                    highest = std::max (highest, m[i]);

                auto& bin = binPeaks[k / 32];
                bin = std::max (bin, highest);
            }

            // Fewer than step samples remain and k is a multiple of step, so they all lie in one
            // bin, and counting from 0 again still hits it. With step 16 and count 60 the loop
            // stops at k = 48, and the last 12 samples go to bin 1.
            accumulateTruePeakBinsScalar (x + k, count - k, binPeaks + k / 32, table);
        }

        typedef float Vec4 __attribute__((vector_size (16)));

       #if defined (__x86_64__) || defined (__i386__)
        typedef float Vec8 __attribute__((vector_size (32)));

        // The attribute allows AVX2 instructions here and in the templates inlined here, whatever
        // the rest of the build targets. Call it only once cpuHasAvx2 has returned true, or the
        // processor may meet an instruction it lacks. AVX2 does not itself turn on fused
        // multiply-add, which would change the rounding.
        __attribute__((target ("avx2")))
        void accumulateAvx2 (const float* x, int64_t count, float* binPeaks, const TruePeakTable& table) noexcept
        {
            accumulateVectorised<Vec8> (x, count, binPeaks, table);
        }

        bool cpuHasAvx2() noexcept
        {
            static const bool has = __builtin_cpu_supports ("avx2");
            return has;
        }
       #endif

        void accumulateBaseline (const float* x, int64_t count, float* binPeaks, const TruePeakTable& table) noexcept
        {
            accumulateVectorised<Vec4> (x, count, binPeaks, table);
        }
    }

    void accumulateTruePeakBins (const float* x, int64_t count, float* binPeaks, const TruePeakTable& table) noexcept
    {
       #if defined (__x86_64__) || defined (__i386__)
        if (cpuHasAvx2())
            return accumulateAvx2 (x, count, binPeaks, table);
       #endif

        accumulateBaseline (x, count, binPeaks, table);
    }
}
