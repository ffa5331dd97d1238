/*
 * Estimates true peaks by interpolating seven values between each sample and the next with
 * windowed-sinc filters, keeping the largest magnitude per bin of 32 samples. The filter table is
 * built once and passed in by the caller. A scalar form defines the result, and a vector form
 * computes several neighbouring outputs at a time and hands the leftover samples to the scalar
 * one. Bins are only ever raised, so the caller sets their starting values. Bins are counted from
 * x, so x has to lie on the first sample of a bin.
 */
#include "engine/measuring/TruePeak.h"

#include <algorithm>
#include <cmath>

// The wide vector helpers below are always inlined into their callers, so the ABI note
// GCC gives for passing 32-byte vectors does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace trevanta
{
    double besselI0 (double x)
    {
        const double half = x * 0.5;
        double term = 1.0;      // (x/2)^k / k!
        double sum = 0.0;

        // Each term comes from the one before, so no large power or factorial is formed. For x = 9
        // the terms grow up to k = 4 and then shrink; by k = 29 the squared term is around 1e-24,
        // far below double precision.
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

        // There is no phase for q = 0: that point is the sample itself, which truePeakOfSample
        // reads directly.
        for (int q = 1; q <= TruePeakTable::numPhases; ++q)
        {
            auto& phase = table.taps[q - 1];
            double sum = 0.0;

            for (int t = 0; t < TruePeakTable::numTaps; ++t)
            {
                // Distance in samples from the interpolated point to the tap's input sample. For q
                // = 4, taps 15 and 16 lie at -0.5 and +0.5 and so get equal weight.
                const double tau = (double) (t - TruePeakTable::tapsBefore) - (double) q / 8.0;
                const double sinc = std::abs (tau) < 1e-9 ? 1.0 : std::sin (M_PI * tau) / (M_PI * tau);
                const double u = tau / 16.0;
                // The window falls off towards 16 samples either side. The farthest taps lie
                // 15.875 away, so u stays within about 0.992 and the square root has a positive
                // argument.
                const double window = std::abs (u) < 1.0 ? besselI0 (beta * std::sqrt (1.0 - u * u)) / windowScale : 0.0;

                phase[t] = (float) (window * sinc);
                sum += window * sinc;
            }

            // Cutting the sinc to 32 taps leaves sums slightly off 1. Dividing by the sum makes a
            // constant input of 0.5 interpolate to 0.5 in every phase, up to float rounding.
            for (auto& tap : phase)
                tap = (float) ((double) tap / sum);
        }

        return table;
    }

    const TruePeakTable& getTruePeakTable()
    {
        // C++ initialises a local static once even when several threads arrive together, and the
        // table is const afterwards, so threads can share it without a lock.
        static const TruePeakTable table = buildTruePeakTable();
        return table;
    }

    float truePeakOfSample (const float* x, const TruePeakTable& table) noexcept
    {
        // Starting from the sample itself means the result is never below the plain sample peak.
        float peak = std::abs (x[0]);
        const float* window = x - TruePeakTable::tapsBefore;

        for (int q = 0; q < TruePeakTable::numPhases; ++q)
        {
            float sum = 0.0f;

            // The order of these additions is part of the result, since float sums round
            // differently in another order. The vector form repeats it tap by tap, so a change
            // here must be made there too.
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
            // The copy allows any float address; the windows advance one float at a time and are
            // mostly not aligned to a vector.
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
            // Chosen lane by lane with the same comparison as std::max, so ties and NaN resolve as
            // in the scalar form: a is kept unless b is truly greater.
            return a < b ? b : a;
        }

        /** Runs phases firstPhase .. firstPhase + 3 (or + 2 when threeOnly) over two vectors
            of neighbouring outputs and raises their peaks. The accumulators are named one
            by one so that they stay in registers (an array of them ends up in memory). */
        template <typename Vec, bool threeOnly>
        inline __attribute__((always_inline)) void runPhases (const float* window, const TruePeakTable& table,
                                                              int firstPhase, Vec& peak0, Vec& peak1) noexcept
        {
            constexpr int lanes = Lanes<Vec>::count;
            const float* h0 = table.taps[firstPhase];
            const float* h1 = table.taps[firstPhase + 1];
            const float* h2 = table.taps[firstPhase + 2];
            // With threeOnly and firstPhase 4, the fourth row would be index 7, past the seven
            // phases. The pointer then names a valid row that is not read.
            const float* h3 = table.taps[threeOnly ? firstPhase : firstPhase + 3];

            Vec a0 {}, a1 {}, b0 {}, b1 {}, c0 {}, c1 {}, d0 {}, d1 {};

            // A short unroll measured best; a full one spills registers.
            _Pragma ("GCC unroll 4")
            for (int t = 0; t < TruePeakTable::numTaps; ++t)
            {
                // Lanes run across outputs, not across taps: lane i of x0 is the input that tap t
                // needs for output i, and x1 serves the next group of outputs. Each lane therefore
                // adds its own products in tap order.
                const Vec x0 = loadVec<Vec> (window + t);
                const Vec x1 = loadVec<Vec> (window + t + lanes);

                Vec h = splat<Vec> (h0[t]);
                a0 = a0 + h * x0;
                a1 = a1 + h * x1;

                h = splat<Vec> (h1[t]);
                b0 = b0 + h * x0;
                b1 = b1 + h * x1;

                h = splat<Vec> (h2[t]);
                c0 = c0 + h * x0;
                c1 = c1 + h * x1;

                if constexpr (! threeOnly)
                {
                    h = splat<Vec> (h3[t]);
                    d0 = d0 + h * x0;
                    d1 = d1 + h * x1;
                }
            }

            peak0 = maxVec (peak0, absVec (a0));
            peak1 = maxVec (peak1, absVec (a1));
            peak0 = maxVec (peak0, absVec (b0));
            peak1 = maxVec (peak1, absVec (b1));
            peak0 = maxVec (peak0, absVec (c0));
            peak1 = maxVec (peak1, absVec (c1));

            if constexpr (! threeOnly)
            {
                peak0 = maxVec (peak0, absVec (d0));
                peak1 = maxVec (peak1, absVec (d1));
            }
        }

        template <typename Vec>
        inline __attribute__((always_inline)) void accumulateVectorised (const float* x, int64_t count, float* binPeaks, const TruePeakTable& table) noexcept
        {
            constexpr int lanes = Lanes<Vec>::count;
            constexpr int step = 2 * lanes;        // two vectors of neighbouring outputs
            // Four lanes make a step of 8 and eight lanes a step of 16, so a bin is filled by
            // whole steps and one peak per step is enough.
            static_assert (32 % step == 0, "a step must not straddle two bins");

            int64_t k = 0;

            for (; k + step <= count; k += step)
            {
                // As in the scalar form, the peaks start from the samples themselves.
                Vec peak0 = absVec (loadVec<Vec> (x + k));
                Vec peak1 = absVec (loadVec<Vec> (x + k + lanes));
                const float* window = x + k - TruePeakTable::tapsBefore;

                // Phases 0 to 3, then 4 to 6. Splitting them needs at most eight accumulators at
                // once instead of fourteen.
                runPhases<Vec, false> (window, table, 0, peak0, peak1);
                runPhases<Vec, true> (window, table, 4, peak0, peak1);

                const Vec m = maxVec (peak0, peak1);
                float highest = m[0];

                for (int i = 1; i < lanes; ++i)
                    highest = std::max (highest, m[i]);

                auto& bin = binPeaks[k / 32];
                bin = std::max (bin, highest);
            }

            // Fewer than step samples remain, and they stay within one bin even if k is not at its
            // start. With 50 samples and a step of 16, k ends at 48 and the last two go to bin 1.
            accumulateTruePeakBinsScalar (x + k, count - k, binPeaks + k / 32, table);
        }

        typedef float Vec4 __attribute__((vector_size (16)));

       #if defined (__x86_64__) || defined (__i386__)
        typedef float Vec8 __attribute__((vector_size (32)));

        // Naming avx2 alone does not enable fma. Fused multiply-adds would round once instead of
        // twice and break the bit equality with the scalar form.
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
        // This test has to come before the call, because a processor without AVX2 would stop on an
        // illegal instruction inside accumulateAvx2.
        if (cpuHasAvx2())
            return accumulateAvx2 (x, count, binPeaks, table);
       #endif

        accumulateBaseline (x, count, binPeaks, table);
    }
}
