#include "engine/plan/PlanRide.h"

#include "engine/plan/Plan.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

// Loops of plain float and double arithmetic may be built a second time for AVX2 and picked
// at run time. Only AVX2 is named, never FMA: a fused multiply-add would round differently.
// The choice is made by the loader before the sanitizers' runtimes are up, so their builds
// keep the one plain copy.
#if defined (__GNUC__) && ! defined (__clang__) && defined (__x86_64__) && defined (__linux__) \
     && ! defined (__SANITIZE_THREAD__) && ! defined (__SANITIZE_ADDRESS__)
 #define TREVANTA_WIDE_VECTOR_CLONES __attribute__ ((target_clones ("avx2", "default")))
#else
 #define TREVANTA_WIDE_VECTOR_CLONES
#endif

namespace trevanta
{
    std::vector<float> trailingAverage (const std::vector<float>& x, int L)
    {
        std::vector<float> y (x.size());
        planride::TrailingAverager (L, x.size()).process (x.data(), y.data(), x.size());
        return y;
    }
}

namespace trevanta::planride
{
    TrailingAverager::TrailingAverager (int lengthToUse, size_t largestPiece)
        : length ((size_t) std::max (0, lengthToUse)),
          divisor ((double) length + 1.0),
          prefix (length + 1 + largestPiece, 0.0)
    {
    }

    void TrailingAverager::process (const float* in, float* out, size_t count)
    {
        if (count == 0)
            return;

        if (done == 0)
            first = in[0];

        // p[t] is the sum of every value before position done - length + t; positions
        // before the start have the sum 0, which stands in for max (0, i - length).
        double* const p = prefix.data();
        const size_t n = length, already = done;
        const double firstValue = first, d = divisor;

        for (size_t k = 0; k < count; ++k)
            p[n + k + 1] = p[n + k] + (double) in[k];

        // Before the first length values the missing ones count as the first.
        const size_t padded = already < n ? std::min (count, n - already) : 0;

        for (size_t k = 0; k < padded; ++k)
            out[k] = static_cast<float> (((p[n + k + 1] - p[k]) + (double) (n - already - k) * firstValue) / d);

        for (size_t k = padded; k < count; ++k)
            out[k] = static_cast<float> ((p[n + k + 1] - p[k]) / d);

        std::copy (p + count, p + count + n + 1, p);
        done += count;
    }

    void TrailingAverager::processTwice (TrailingAverager& a, TrailingAverager& b,
                                         const float* in, float* mid, float* out, size_t count)
    {
        // The padded start and unequal lengths take the plain way.
        if (count == 0 || a.length != b.length || a.done < a.length || b.done < b.length)
        {
            a.process (in, mid, count);
            b.process (mid, out, count);
            return;
        }

        // Each prefix sum waits on the one before; with both passes in one loop the two
        // chains run at once.
        double* const p = a.prefix.data();
        double* const q = b.prefix.data();
        const size_t n = a.length;
        const double d = a.divisor;
        double pa = p[n], pb = q[n];

        for (size_t k = 0; k < count; ++k)
        {
            pa += (double) in[k];
            p[n + k + 1] = pa;
            const float m = static_cast<float> ((pa - p[k]) / d);
            mid[k] = m;
            pb += (double) m;
            q[n + k + 1] = pb;
            out[k] = static_cast<float> ((pb - q[k]) / d);
        }

        std::copy (p + count, p + count + n + 1, p);
        std::copy (q + count, q + count + n + 1, q);
        a.done += count;
        b.done += count;
    }

    std::vector<float> smoothRide (const std::vector<float>& desired, double sigma, int K)
    {
        std::vector<double> kernel ((size_t) (2 * K + 1));

        for (int k = -K; k <= K; ++k)
            kernel[(size_t) (k + K)] = std::exp (-0.5 * (k / sigma) * (k / sigma));

        const int points = (int) desired.size();
        std::vector<float> ride ((size_t) points);

        for (int p = 0; p < points; ++p)
        {
            const int from = std::max (-K, -p);
            const int to = std::min (K, points - 1 - p);
            double sum = 0.0, weights = 0.0;

            for (int k = from; k <= to; ++k)
            {
                const double w = kernel[(size_t) (k + K)];
                sum += desired[(size_t) (p + k)] * w;
                weights += w;
            }

            ride[(size_t) p] = static_cast<float> (sum / weights);
        }

        return ride;
    }

    namespace
    {
        // Where the limiter's first stage stands between two chunks.
        struct ReleaseState
        {
            size_t point = 0;          // whole points before the last bin edge
            long long remainder = 0;   // samples from that point to the edge
            float rideAtEdge = 1.0f;   // the ride at the last edge
            float gain = 1.0f;         // g of the last bin
            float loudest = 0.0f;      // largest true peak so far
        };

        // The gain after release from the gain before: 1 - (1 - g) r.
        inline float recover (float gain, float release) noexcept
        {
            return 1.0f - (1.0f - gain) * release;
        }

        /*  A stretch of gains worked out from 1 before it, made the true gains when the
            true gain before it is t (see releaseGains): walked until the two meet. */
        void joinStretch (float* lane, size_t count, float t, float release) noexcept
        {
            size_t i = 0;

            for (; i < count; ++i)
            {
                const float next = recover (t, release);

                if (next == t)
                    break;   // the release has stalled (see below)

                t = std::min (next, lane[i]);

                if (t == lane[i])
                    return;   // met: from here on the two are equal

                lane[i] = t;
            }

            // Close below 1 the release rounds back to where it was, so a gain that has
            // recovered that far stays put until a bin needs less. While it stays, the true
            // gain is min (t, l): t until the first bin whose l is at or below it, where
            // the two meet.
            for (; i < count && lane[i] > t; ++i)
                lane[i] = t;
        }

        constexpr size_t minimumRun = 256;

        /** A stretch of a share that holds one gain, and the true gain at the share's end. */
        struct Hold
        {
            size_t from = 0, to = 0;
            float value = 1.0f;
            float endValue = 1.0f;
        };

        /*  joinStretch over a whole share, leaving the stalled stretch to be filled in: walks
            while the release still recovers, then finds the first bin at or below the held
            gain through the smallest gain of each run of minimumRun bins. */
        Hold joinShare (float* lane, size_t count, float t, float release, const std::vector<float>& runMinima) noexcept
        {
            Hold hold;
            size_t i = 0;

            for (; i < count; ++i)
            {
                const float next = recover (t, release);

                if (next == t)
                    break;

                t = std::min (next, lane[i]);

                if (t == lane[i])
                {
                    hold.endValue = lane[count - 1];
                    return hold;
                }

                lane[i] = t;
            }

            size_t m = i;

            while (m < count && lane[m] > t)
            {
                if (m % minimumRun == 0 && runMinima[m / minimumRun] > t)
                    m = std::min (count, m + minimumRun);
                else
                    ++m;
            }

            hold.from = i;
            hold.to = m;
            hold.value = t;
            hold.endValue = m < count ? lane[count - 1] : t;
            return hold;
        }

        /*  g[i] = min (recover (g[i - 1]), need[i]) over g[0 .. count - 1], which holds the
            needs on entry; gain is g[-1]. Returns the last g.

            The recursion is one long chain of dependent steps, so the bins are cut into
            several stretches that run side by side, each but the first starting from 1
            instead of from the end of the stretch before. recover is monotonic, so the
            true gain t and the stretch's own value l satisfy t <= l, and
            t[i] = min (recover (t[i - 1]), l[i]) whether l[i] came from the need or from
            the release. Each stretch is then walked from the true gain before it until
            the two meet (from there on they are equal), which takes as long as the
            release needs to reach 1 or until the next reduction, whichever comes first. */
        float releaseGains (float* g, size_t count, float gain, float release) noexcept
        {
            constexpr size_t lanes = 8;
            const size_t stretch = count / lanes;
            size_t from = 0;

            if (stretch >= 256)
            {
                float s0 = gain, s1 = 1.0f, s2 = 1.0f, s3 = 1.0f, s4 = 1.0f, s5 = 1.0f, s6 = 1.0f, s7 = 1.0f;
                float* const g0 = g;
                float* const g1 = g0 + stretch;
                float* const g2 = g1 + stretch;
                float* const g3 = g2 + stretch;
                float* const g4 = g3 + stretch;
                float* const g5 = g4 + stretch;
                float* const g6 = g5 + stretch;
                float* const g7 = g6 + stretch;

                for (size_t i = 0; i < stretch; ++i)
                {
                    g0[i] = s0 = std::min (recover (s0, release), g0[i]);
                    g1[i] = s1 = std::min (recover (s1, release), g1[i]);
                    g2[i] = s2 = std::min (recover (s2, release), g2[i]);
                    g3[i] = s3 = std::min (recover (s3, release), g3[i]);
                    g4[i] = s4 = std::min (recover (s4, release), g4[i]);
                    g5[i] = s5 = std::min (recover (s5, release), g5[i]);
                    g6[i] = s6 = std::min (recover (s6, release), g6[i]);
                    g7[i] = s7 = std::min (recover (s7, release), g7[i]);
                }

                // Each stretch from the true end of the one before, in order.
                for (size_t k = 1; k < lanes; ++k)
                    joinStretch (g + k * stretch, stretch, g[k * stretch - 1], release);

                from = lanes * stretch;
                gain = g[from - 1];
            }

            for (size_t i = from; i < count; ++i)
                g[i] = gain = std::min (recover (gain, release), g[i]);

            return gain;
        }

        /*  The fraction of a bin edge's position between its two points. The position is
            the quotient 32 e / hop of the edge's sample and hop rounded to a double, and
            the fraction is that minus the point index i. For every i in one power-of-two
            range [2^k, 2^(k+1)) the double grid near i + f is the same, so the rounded
            quotient is i plus f rounded to that grid, and its fraction depends only on
            the remainder of the sample by hop. Each range gets a table of those fractions,
            built with the very division it stands for; the points below tableFrom divide
            directly. The remainders of multiples of 32 are multiples of 2^shift, the
            largest power of two dividing both 32 and hop. */
        class EdgeFractions
        {
        public:
            explicit EdgeFractions (int hopToUse)
                : hop (hopToUse)
            {
                while (shift < 5 && (hop >> (shift + 1)) << (shift + 1) == hop)
                    ++shift;
            }

            static constexpr size_t tableFrom = 16;

            /** The table for points i in [2^k, 2^(k+1)) holding point; point >= tableFrom. */
            const float* tableFor (size_t point)
            {
                int k = 0;

                while ((size_t) 2 << k <= point)
                    ++k;

                if (k != range)
                {
                    const size_t base = (size_t) 1 << k;
                    const size_t entries = ((size_t) hop >> shift) + 1;
                    table.resize (entries);

                    for (size_t t = 0; t < entries; ++t)
                    {
                        const size_t sample = base * (size_t) hop + (t << shift);
                        table[t] = static_cast<float> (static_cast<double> (sample) / hop - static_cast<double> (base));
                    }

                    range = k;
                }

                return table.data();
            }

            const int hop;
            int shift = 0;

        private:
            int range = -1;
            std::vector<float> table;
        };

        // The need of bins from .. to - 1 under the ride, to need[0 .. to - from - 1], and
        // their ridden peaks, to peaks[...]; the state's gain is left alone.
        // The ride at each bin edge 32 b / hop follows the rule of interpolateCurve; the
        // edge's point index and remainder are carried in integers, which gives the index
        // that truncating the quotient gives. edges has room for to - from + 1 values.
        TREVANTA_WIDE_VECTOR_CLONES
        [[gnu::noinline]] ReleaseState needAndPeaks (ReleaseState state, const float* tp, const float* ride, size_t points,
                                                     EdgeFractions& fractions, size_t from, size_t to, float ceilLin,
                                                     float* need, float* peaks, float* edges)
        {
            const long long hop = fractions.hop;
            size_t point = state.point;
            long long remainder = state.remainder;
            float loudest = state.loudest;
            const size_t count = to - from;

            // The ride at every edge: edges[k] at the start of bin from + k.
            edges[0] = state.rideAtEdge;
            size_t k = 0;

            while (k < count)
            {
                const size_t b = from + k;

                if (point + 1 >= points)
                {
                    // Past the last point the ride holds; the index keeps counting.
                    for (; k < count; ++k)
                    {
                        remainder += 32;

                        while (remainder >= hop)
                        {
                            remainder -= hop;
                            ++point;
                        }

                        edges[k + 1] = ride[points - 1];
                    }

                    break;
                }

                remainder += 32;

                while (remainder >= hop)
                {
                    remainder -= hop;
                    ++point;
                }

                if (point + 1 >= points)
                {
                    edges[++k] = ride[points - 1];
                    continue;
                }

                const float r0 = ride[point], step = ride[point + 1] - r0;

                if (point < EdgeFractions::tableFrom)
                {
                    edges[++k] = r0 + static_cast<float> (static_cast<double> ((b + 1) * 32) / (double) hop - static_cast<double> (point)) * step;
                    continue;
                }

                // The rest of this point's edges from the table.
                const float* const table = fractions.tableFor (point);
                const int shift = fractions.shift;
                edges[++k] = r0 + table[remainder >> shift] * step;

                while (k < count && remainder + 32 < hop)
                {
                    remainder += 32;
                    edges[++k] = r0 + table[remainder >> shift] * step;
                }
            }

            // The ridden peak and the need of each bin.
            const bool positiveCeiling = ceilLin > 0.0f;

            for (size_t j = 0; j < count; ++j)
                peaks[j] = std::max (edges[j], edges[j + 1]) * tp[from + j];

            // The larger of peak and ceilLin as divisor gives 1 exactly when peak is not
            // above the ceiling, without a branch. Without need, only the peaks are wanted.
            if (need != nullptr)
            {
                for (size_t j = 0; j < count; ++j)
                {
                    const float peak = peaks[j];
                    need[j] = positiveCeiling ? ceilLin / (peak > ceilLin ? peak : ceilLin)
                                              : (peak > ceilLin ? ceilLin / peak : 1.0f);
                }
            }

            // The loudest bin, in four running maxima that do not wait on each other (the
            // largest value is the same in any order; a NaN never wins either way).
            float l0 = loudest, l1 = 0.0f, l2 = 0.0f, l3 = 0.0f;
            size_t j = 0;

            for (; j + 4 <= count; j += 4)
            {
                l0 = std::max (l0, tp[from + j]);
                l1 = std::max (l1, tp[from + j + 1]);
                l2 = std::max (l2, tp[from + j + 2]);
                l3 = std::max (l3, tp[from + j + 3]);
            }

            for (; j < count; ++j)
                l0 = std::max (l0, tp[from + j]);

            loudest = std::max (std::max (l0, l1), std::max (l2, l3));
            return { point, remainder, edges[count], state.gain, loudest };
        }

        // needAndPeaks, then the gain after release in place of each need.
        ReleaseState needAndRelease (ReleaseState state, const float* tp, const float* ride, size_t points,
                                     EdgeFractions& fractions, size_t from, size_t to, float ceilLin, float release,
                                     float* need, float* peaks, float* edges)
        {
            state = needAndPeaks (state, tp, ride, points, fractions, from, to, ceilLin, need, peaks, edges);
            state.gain = releaseGains (need, to - from, state.gain, release);
            return state;
        }

        // Where the first stage stands at the start of bin b, as it would after running
        // through every bin before it: the edge's point and remainder, and the ride there
        // by the rule needAndPeaks follows. Gain 1, nothing loud yet.
        ReleaseState stateAtBin (size_t b, const float* ride, size_t points, EdgeFractions& fractions)
        {
            const auto hop = (unsigned long long) fractions.hop;
            const auto sample = 32ull * (unsigned long long) b;
            ReleaseState state;
            state.point = (size_t) (sample / hop);
            state.remainder = (long long) (sample % hop);
            const size_t point = state.point;

            if (b == 0)
                state.rideAtEdge = ride[0];
            else if (point + 1 >= points)
                state.rideAtEdge = ride[points - 1];
            else
            {
                const float r0 = ride[point], step = ride[point + 1] - r0;

                if (point < EdgeFractions::tableFrom)
                    state.rideAtEdge = r0 + static_cast<float> (static_cast<double> (b * 32) / (double) fractions.hop
                                                                - static_cast<double> (point)) * step;
                else
                    state.rideAtEdge = r0 + fractions.tableFor (point)[state.remainder >> fractions.shift] * step;
            }

            return state;
        }

        // What the last stage keeps between chunks.
        struct FinishState
        {
            float mBeforePrevious = 1.0f;   // m[b - 2]; 1 before the start
            float mPrevious = 1.0f;         // m[b - 1]
            float largestAfter = 0.0f;
            float smallestGain = 1.0f;
            size_t limitedBins = 0;
        };

        // m[b] = min (s2, g) for bins from .. from + count - 1, and the final gain of the
        // bin before each: min (m[b - 2], m[b - 1], m[b]) written to out[b - 1]. g and
        // peak hold bin b at b - firstBin.
        [[gnu::noinline]] FinishState finishBins (FinishState state, const float* s2, const float* g, const float* peak, size_t firstBin,
                                size_t from, size_t count, float threshold, float* out)
        {
            float before = state.mBeforePrevious, previous = state.mPrevious;
            float after = state.largestAfter, smallest = state.smallestGain;
            size_t limited = state.limitedBins;

            for (size_t k = 0; k < count; ++k)
            {
                const size_t b = from + k;
                const float m = std::min (s2[k], g[b - firstBin]);

                if (b > 0)
                {
                    const float gain = std::min (std::min (before, previous), m);
                    out[b - 1] = gain;
                    after = std::max (after, peak[b - 1 - firstBin] * gain);
                    smallest = std::min (smallest, gain);
                    limited += gain < threshold ? 1 : 0;
                }

                before = previous;
                previous = m;
            }

            return { before, previous, after, smallest, limited };
        }
    }

    /*  The limiter works on 32-sample bins:

        g[b]  the gain the bin needs under the ride, recovering toward 1 with an 80 ms release;
        a[b]  the smallest g over bins b .. b + 2L (look-ahead);
        s1,s2 two trailing means of L + 1 bins over a, which ramp each drop in over 2L bins;
        m[b]  min (s2[b], g[b]);
        out   min (m[b - 1], m[b], m[b + 1]).

        a[b] is known once g[b + 2L] is, so the later stages run 2L bins behind g and the
        final gain one more bin behind. The bins go through in chunks; each stage is one
        tight loop over the chunk, and the buffers keep the 2L + 1 bins before the chunk.
        Only the gain curve itself grows with the length of the set. */
    namespace
    {
        LimiterFigures runLimiterInOnePass (const std::vector<float>& truePeak, const std::vector<float>& rideGain,
                                            int hop, double sampleRate, float ceilingDbtp,
                                            GainCurve& limiterGain)
    {
        LimiterFigures figures;
        const size_t N = truePeak.size();
        limiterGain.assign (N, 1.0f);

        if (N == 0)
            return figures;

        const double ceilingDb = (double) ceilingDbtp - 0.05;
        const float ceilLin = ceilingDb > -100.0 ? static_cast<float> (std::pow (10.0, 0.05 * ceilingDb)) : 0.0f;
        const double blockSeconds = 32.0 / sampleRate;
        const float release = static_cast<float> (std::exp (-blockSeconds / 0.08));
        const int L = (int) std::max (1L, std::lround (0.003 / blockSeconds));
        const size_t span = 2 * (size_t) L;   // the look-ahead window holds span + 1 bins
        const size_t window = span + 1;

        const size_t chunk = std::max<size_t> (65536, 4 * window);
        const size_t keep = span + 1;         // bins before the chunk still needed
        std::vector<float> gBuffer (keep + chunk), peakBuffer (keep + chunk), edges (chunk + 1);
        EdgeFractions fractions (hop);
        std::vector<float> headMin (span + chunk), tailMin (span + chunk);
        std::vector<float> a (chunk + span), s1 (chunk + span), s2 (chunk + span);
        TrailingAverager firstPass (L, chunk + span), secondPass (L, chunk + span);

        const float threshold = std::pow (10.0f, -0.025f);   // 0.5 dB of reduction
        ReleaseState releaseState;
        releaseState.rideAtEdge = interpolateCurve (rideGain, 0.0);
        FinishState finishState;
        size_t firstBin = 0;   // the bin at buffer position 0 (unsigned wrap-around before the start)
        size_t nextA = 0;      // first bin whose look-ahead minimum is still to come

        for (size_t c0 = 0; c0 < N; c0 += chunk)
        {
            const size_t c1 = std::min (N, c0 + chunk);

            // Buffer position t holds bin c0 - keep + t.
            if (c0 > 0)
            {
                std::copy (gBuffer.end() - (long) keep, gBuffer.end(), gBuffer.begin());
                std::copy (peakBuffer.end() - (long) keep, peakBuffer.end(), peakBuffer.begin());
            }

            firstBin = c0 - keep;
            float* const gs = gBuffer.data();
            float* const peaks = peakBuffer.data();

            // The need of each bin under the ride, and the gain after release.
            releaseState = needAndRelease (releaseState, truePeak.data(), rideGain.data(), rideGain.size(), fractions, c0, c1,
                                           ceilLin, release, gs + (c0 - firstBin), peaks + (c0 - firstBin), edges.data());

            // The look-ahead minimum of each bin whose window is complete (the last
            // bins of the set have shorter windows). Windows of span + 1 bins cover the
            // tail of one block of that size and the head of the next, so the minimum is
            // that of a running minimum from the block's end and one from the next
            // block's start.
            const size_t aFrom = nextA;
            const size_t fullTo = c1 > span ? c1 - span : 0;   // full windows end before c1
            const size_t aTo = c1 == N ? N : fullTo;
            size_t count = 0;

            if (fullTo > aFrom)
            {
                const size_t extent = fullTo - aFrom + span;   // bins aFrom .. fullTo - 1 + span
                const float* const G = gs + (aFrom - firstBin);

                for (size_t start = 0; start < extent; start += window)
                {
                    const size_t end = std::min (extent, start + window);
                    float lowest = G[start];
                    headMin[start] = lowest;

                    for (size_t u = start + 1; u < end; ++u)
                        headMin[u] = lowest = std::min (lowest, G[u]);

                    lowest = G[end - 1];
                    tailMin[end - 1] = lowest;

                    for (size_t u = end - 1; u-- > start;)
                        tailMin[u] = lowest = std::min (lowest, G[u]);
                }

                for (size_t u = 0; u < fullTo - aFrom; ++u)
                    a[count++] = std::min (tailMin[u], headMin[u + span]);
            }

            if (c1 == N)
            {
                // The last bins: the minimum from each one to the end.
                const size_t tailFrom = std::max (aFrom, fullTo);
                float lowest = 1.0f;

                for (size_t b = N; b-- > tailFrom;)
                {
                    lowest = b == N - 1 ? gs[b - firstBin] : std::min (lowest, gs[b - firstBin]);
                    a[count + (b - tailFrom)] = lowest;
                }

                count += N - tailFrom;
            }

            // Smoothing, then the final gain of the bin before each one smoothed.
            TrailingAverager::processTwice (firstPass, secondPass, a.data(), s1.data(), s2.data(), count);

            finishState = finishBins (finishState, s2.data(), gs, peaks, firstBin, aFrom, count, threshold, limiterGain.data());

            nextA = aTo;
        }

        // The last bin compares with 1 beyond the end.
        const float lastGain = std::min (finishState.mBeforePrevious, finishState.mPrevious);
        limiterGain[N - 1] = lastGain;
        const float largestAfter = std::max (finishState.largestAfter, peakBuffer[N - 1 - firstBin] * lastGain);
        const float smallestGain = std::min (finishState.smallestGain, lastGain);
        const size_t limitedBins = finishState.limitedBins + (lastGain < threshold ? 1 : 0);

        auto toDb = [] (float linear)
        {
            return linear > 0.0f ? std::max (-120.0f, 20.0f * std::log10 (linear)) : -120.0f;
        };

        figures.truePeakBefore = toDb (releaseState.loudest);
        figures.truePeakAfter = toDb (largestAfter);
        figures.limitedPercent = 100.0f * (float) limitedBins / (float) N;
        figures.maxLimiterReductionDb = 0.0f - std::max (20.0f * std::log10 (smallestGain), -60.0f);
        return figures;
    }

        float toDb (float linear)
        {
            return linear > 0.0f ? std::max (-120.0f, 20.0f * std::log10 (linear)) : -120.0f;
        }

        /** Exponent of the smallest power of two at or below a positive float. */
        int binaryExponent (float v) noexcept
        {
            return std::ilogb (v);
        }

        int bitsFor (unsigned long long n) noexcept
        {
            int bits = 0;

            while (bits < 64 && (1ull << bits) < n)
                ++bits;

            return bits;
        }

        /*  The trailing means of stage 2 come from running sums in double over the whole
            set. When every value is 0 or a float no smaller than 2^E, all of them are whole
            multiples of 2^(E - 23); sums of up to 2^B values no larger than 1 are then
            exact in 53 bits when B + 23 - E <= 53, and so is every difference of two of
            them. The mean of a window is then the same however its sum is formed, so each
            thread may sum its own windows and still give the bits of the single pass. */
        bool windowSumsAreExact (int smallestExponent, unsigned long long valuesSummed) noexcept
        {
            return smallestExponent >= -126 && bitsFor (valuesSummed + 1) + 23 - smallestExponent <= 53;
        }

        /*  dest[j] = the mean of window[j .. j + L], for j in 0 .. count - 1, summed in
            double in order from window[j] and divided by divisor. One shifted copy of the
            input after another: each loop runs over independent sums, so it goes several at
            a time; where the processor has wider registers a copy of the loops built for
            them is taken. Every operation is a plain IEEE add, divide or conversion, so the
            result is the same bits on either. */
        TREVANTA_WIDE_VECTOR_CLONES
        void windowMeans (const float* window, size_t count, size_t L, double divisor, double* sum, float* dest) noexcept
        {
            for (size_t j = 0; j < count; ++j)
                sum[j] = (double) window[j];

            for (size_t i = 1; i <= L; ++i)
            {
                const float* const shifted = window + i;

                for (size_t j = 0; j < count; ++j)
                    sum[j] += (double) shifted[j];
            }

            for (size_t j = 0; j < count; ++j)
                dest[j] = static_cast<float> (sum[j] / divisor);
        }

        /*  One thread's share of the later stages: the final gains of bins from .. to - 1,
            from the true g of bins from - 2L - 1 .. to + 2L. Every stage is worked out
            directly from its definition over the bins it needs (see windowSumsAreExact). */
        struct ShareResult
        {
            float largestAfter = 0.0f;
            float smallestGain = 1.0f;
            size_t limitedBins = 0;
        };

        class LaterStages
        {
        public:
            LaterStages (size_t binsToUse, int lengthToUse, size_t chunkToUse)
                : N (binsToUse), L ((size_t) lengthToUse), span (2 * (size_t) lengthToUse), W (span + 1),
                  chunk (chunkToUse), divisor ((double) lengthToUse + 1.0)
            {
                const size_t room = chunk + 4 * W + 4;
                G.resize (room);
                sums.resize (room);
                a.resize (room);
                s1.resize (room);
                s2.resize (room);
                m.resize (room);
                carry.resize (W);
                headMin.resize (room);
                tailMin.resize (room);
            }

            /** gAt (b) gives the true g of any bin b of from - W .. to + W - 1 that lies
                outside from .. to - 1; inside, g is read from gains before it is replaced
                by the final gain. */
            template <typename OutsideG, typename Peaks>
            ShareResult run (size_t from, size_t to, float* gains, OutsideG&& gAt, Peaks&& peaksOf, float threshold)
            {
                ShareResult result;
                std::vector<float> peaks (chunk);

                for (size_t c0 = from; c0 < to; c0 += chunk)
                {
                    const size_t c1 = std::min (to, c0 + chunk);
                    const size_t lo = c0 >= W ? c0 - W : 0;
                    const size_t hi = std::min (N, c1 + W);

                    // g of bins lo .. hi - 1 at G[b - lo].
                    for (size_t b = lo; b < c0; ++b)
                        G[b - lo] = c0 == from ? gAt (b) : carry[b - (c0 - W)];

                    const size_t own = std::min (hi, to);
                    std::copy (gains + c0, gains + own, G.begin() + (long) (c0 - lo));

                    for (size_t b = own; b < hi; ++b)
                        G[b - lo] = gAt (b);

                    if (c1 >= W)
                        for (size_t b = c1 - W; b < c1; ++b)
                            if (b >= lo)
                                carry[b - (c1 - W)] = G[b - lo];

                    // a over aLo .. mHi - 1, s1 from s1Lo, s2 and m from mLo.
                    const size_t mLo = c0 > 0 ? c0 - 1 : 0;
                    const size_t mHi = std::min (N, c1 + 1);
                    const size_t s1Lo = mLo >= L ? mLo - L : 0;
                    const size_t aLo = s1Lo >= L ? s1Lo - L : 0;

                    lookAhead (aLo, mHi, lo);
                    trailingMeans (a.data(), aLo, s1.data(), s1Lo, mHi);
                    trailingMeans (s1.data(), s1Lo, s2.data(), mLo, mHi);

                    for (size_t b = mLo; b < mHi; ++b)
                        m[b - mLo] = std::min (s2[b - mLo], G[b - lo]);

                    peaksOf (c0, c1, peaks.data());

                    result = finalGains (result, m.data() - mLo, peaks.data() - c0, gains, c0, c1, N, threshold);
                }

                return result;
            }

        private:
            /** gains[b] = min (m[b - 1], m[b], m[b + 1]) for b in from .. to - 1 (1 beyond the
                ends), with the figures. Out of line, so that its running figures stay in
                registers. */
            TREVANTA_WIDE_VECTOR_CLONES
            [[gnu::noinline]] static ShareResult finalGains (ShareResult result, const float* m, const float* peak, float* gains,
                                                             size_t from, size_t to, size_t N, float threshold) noexcept
            {
                float largest = result.largestAfter, smallest = result.smallestGain;
                size_t limited = result.limitedBins;

                for (size_t b = from; b < to; ++b)
                {
                    const float before = b > 0 ? m[b - 1] : 1.0f;
                    const float after = b + 1 < N ? m[b + 1] : 1.0f;
                    const float gain = std::min (std::min (before, m[b]), after);
                    gains[b] = gain;
                    largest = std::max (largest, peak[b] * gain);
                    smallest = std::min (smallest, gain);
                    limited += gain < threshold ? 1 : 0;
                }

                return { largest, smallest, limited };
            }

            /** a[b - aLo] = the smallest g over b .. min (b + 2L, N - 1), for b in aLo .. aHi - 1;
                g of bin b is G[b - gLo]. */
            void lookAhead (size_t aLo, size_t aHi, size_t gLo)
            {
                const size_t fullTo = std::min (aHi, N > span ? N - span : 0);   // windows that end inside the set
                const float* const g = G.data() + (aLo - gLo);

                if (fullTo > aLo)
                {
                    const size_t extent = fullTo - aLo + span;

                    for (size_t start = 0; start < extent; start += W)
                    {
                        const size_t end = std::min (extent, start + W);
                        float lowest = g[start];
                        headMin[start] = lowest;

                        for (size_t u = start + 1; u < end; ++u)
                            headMin[u] = lowest = std::min (lowest, g[u]);

                        lowest = g[end - 1];
                        tailMin[end - 1] = lowest;

                        for (size_t u = end - 1; u-- > start;)
                            tailMin[u] = lowest = std::min (lowest, g[u]);
                    }

                    for (size_t u = 0; u < fullTo - aLo; ++u)
                        a[u] = std::min (tailMin[u], headMin[u + span]);
                }

                if (aHi > fullTo)
                {
                    // The last bins: the smallest from each one to the end.
                    const size_t tailFrom = std::max (aLo, fullTo);
                    float lowest = 1.0f;

                    for (size_t b = N; b-- > tailFrom;)
                    {
                        lowest = b == N - 1 ? G[b - gLo] : std::min (lowest, G[b - gLo]);

                        if (b < aHi)
                            a[b - aLo] = lowest;
                    }
                }
            }

            /** out[b - outLo] = the mean of in over b - L .. b for b in outLo .. outHi - 1,
                values before the first counting as the first; in holds bin b at
                in[b - inLo], inLo <= outLo - L unless inLo is 0. The sums are exact (see
                windowSumsAreExact), so each is added up on its own, in any order. */
            void trailingMeans (const float* in, size_t inLo, float* out, size_t outLo, size_t outHi)
            {
                size_t b = outLo;

                // Before the first L values the missing ones count as the first (bin 0).
                for (; b < std::min (outHi, L); ++b)
                {
                    double sum = 0.0;

                    for (size_t i = 0; i <= b; ++i)
                        sum += (double) in[i];

                    out[b - outLo] = static_cast<float> ((sum + (double) (L - b) * (double) in[0]) / divisor);
                }

                const float* const window = in + (b - L - inLo);
                float* const dest = out + (b - outLo);
                const size_t count = outHi > b ? outHi - b : 0;
                windowMeans (window, count, L, divisor, sums.data(), dest);
            }

            const size_t N, L, span, W, chunk;
            const double divisor;
            std::vector<float> G, a, s1, s2, m, carry, headMin, tailMin;
            std::vector<double> sums;
        };
    }

    LimiterFigures runLimiter (const std::vector<float>& truePeak, const std::vector<float>& rideGain,
                               int hop, double sampleRate, float ceilingDbtp,
                               GainCurve& limiterGain, int threads)
    {
        const size_t N = truePeak.size();
        constexpr size_t chunk = 65536;         // bins per share at the least, twice over
        constexpr size_t firstChunk = 16384;    // bins a thread works through at once
        constexpr size_t laterChunk = 8192;
        const double blockSeconds = 32.0 / sampleRate;
        const int L = (int) std::max (1L, std::lround (0.003 / blockSeconds));
        const size_t W = 2 * (size_t) L + 1;

        // Worth splitting only when every thread gets a few chunks of its own.
        const int shares = (int) std::min<size_t> ((size_t) std::max (1, threads), N / (2 * chunk));

        if (shares < 2 || W > laterChunk / 4 || rideGain.empty())
            return runLimiterInOnePass (truePeak, rideGain, hop, sampleRate, ceilingDbtp, limiterGain);

        const double ceilingDb = (double) ceilingDbtp - 0.05;
        const float ceilLin = ceilingDb > -100.0 ? static_cast<float> (std::pow (10.0, 0.05 * ceilingDb)) : 0.0f;
        const float release = static_cast<float> (std::exp (-blockSeconds / 0.08));
        const float threshold = std::pow (10.0f, -0.025f);

        // A buffer that held gains before keeps its pages: no need to write it first.
        limiterGain.resize (N);
        float* const g = limiterGain.data();

        std::vector<size_t> bounds ((size_t) shares + 1);

        for (int k = 0; k <= shares; ++k)
            bounds[(size_t) k] = (size_t) ((unsigned long long) N * (unsigned long long) k / (unsigned long long) shares);

        // 1. Need and release of each share, every share but the first starting from 1.
        std::vector<float> loudest ((size_t) shares, 0.0f);
        std::vector<std::vector<float>> runMinima ((size_t) shares);

        runOnThreads (shares, [&] (int k)
        {
            EdgeFractions fractions (hop);
            std::vector<float> edges (firstChunk + 1), peaks (firstChunk);
            const size_t from = bounds[(size_t) k], to = bounds[(size_t) k + 1];
            auto state = stateAtBin (from, rideGain.data(), rideGain.size(), fractions);

            for (size_t c0 = from; c0 < to; c0 += firstChunk)
            {
                const size_t c1 = std::min (to, c0 + firstChunk);
                state = needAndRelease (state, truePeak.data(), rideGain.data(), rideGain.size(), fractions, c0, c1,
                                        ceilLin, release, g + c0, peaks.data(), edges.data());
            }

            loudest[(size_t) k] = state.loudest;

            // The smallest gain of every run of its bins, for the join below.
            auto& mins = runMinima[(size_t) k];
            mins.assign ((to - from + minimumRun - 1) / minimumRun, 1.0f);

            for (size_t run = 0; run < mins.size(); ++run)
            {
                const float* const start = g + from + run * minimumRun;
                const size_t length = std::min (minimumRun, to - from - run * minimumRun);
                float lowest = 1.0f;

                for (size_t i = 0; i < length; ++i)
                    lowest = std::min (lowest, start[i]);

                mins[run] = lowest;
            }
        });

        // 2. Each share joined to the true gain at the end of the one before, in order.
        // Only the walk while the gain still recovers is written here: where the release
        // has stalled, the true gain holds until the first bin of the share's own that is
        // at or below it, and that stretch is filled in by each share itself in step 3.
        std::vector<Hold> holds ((size_t) shares);
        float endOfShare = g[bounds[1] - 1];

        for (int k = 1; k < shares; ++k)
        {
            const size_t from = bounds[(size_t) k], to = bounds[(size_t) k + 1];
            holds[(size_t) k] = joinShare (g + from, to - from, endOfShare, release, runMinima[(size_t) k]);
            endOfShare = holds[(size_t) k].endValue;
        }

        // 3. Whether the means may be summed share by share (else the single pass runs).
        std::vector<int> exponents ((size_t) shares, 1000);
        std::vector<char> zeros ((size_t) shares, 0);

        runOnThreads (shares, [&] (int k)
        {
            int smallest = 1000;
            bool zero = false;
            float lowestNonZero = 2.0f;

            const auto& hold = holds[(size_t) k];
            std::fill (g + bounds[(size_t) k] + hold.from, g + bounds[(size_t) k] + hold.to, hold.value);

            for (size_t b = bounds[(size_t) k]; b < bounds[(size_t) k + 1]; ++b)
            {
                const float v = g[b];
                zero = zero || v == 0.0f;
                lowestNonZero = v > 0.0f && v < lowestNonZero ? v : lowestNonZero;
            }

            if (lowestNonZero <= 1.0f)
                smallest = binaryExponent (lowestNonZero);

            exponents[(size_t) k] = smallest;
            zeros[(size_t) k] = zero ? 1 : 0;
        });

        const int smallestExponent = *std::min_element (exponents.begin(), exponents.end());
        const bool anyZero = std::find (zeros.begin(), zeros.end(), 1) != zeros.end();
        const auto summed = (unsigned long long) N + (unsigned long long) L + 1;

        if (smallestExponent != 1000)
        {
            // The first means: no smaller than the smallest value, or than that over L + 1
            // when zeros share a window with it.
            const int meanExponent = anyZero ? smallestExponent - bitsFor ((unsigned long long) L + 1) - 1 : smallestExponent;

            if (! windowSumsAreExact (smallestExponent, summed) || ! windowSumsAreExact (meanExponent, summed))
                return runLimiterInOnePass (truePeak, rideGain, hop, sampleRate, ceilingDbtp, limiterGain);
        }

        // 4. The later stages, share by share. What a share reads of its neighbours is kept
        // aside first, since they replace their g by final gains meanwhile.
        std::vector<std::vector<float>> before ((size_t) shares), after ((size_t) shares);

        for (int k = 0; k < shares; ++k)
        {
            const size_t from = bounds[(size_t) k], to = bounds[(size_t) k + 1];
            const size_t lo = from >= W ? from - W : 0;
            const size_t hi = std::min (N, to + W);
            before[(size_t) k].assign (g + lo, g + from);
            after[(size_t) k].assign (g + to, g + hi);
        }

        std::vector<ShareResult> results ((size_t) shares);

        runOnThreads (shares, [&] (int k)
        {
            const size_t from = bounds[(size_t) k], to = bounds[(size_t) k + 1];
            const size_t lo = from >= W ? from - W : 0;
            const auto& head = before[(size_t) k];
            const auto& tail = after[(size_t) k];
            auto gAt = [&] (size_t b) { return b < from ? head[b - lo] : tail[b - to]; };

            EdgeFractions fractions (hop);
            std::vector<float> edges (laterChunk + 1);
            auto peaksOf = [&] (size_t c0, size_t c1, float* peaks)
            {
                needAndPeaks (stateAtBin (c0, rideGain.data(), rideGain.size(), fractions), truePeak.data(), rideGain.data(),
                              rideGain.size(), fractions, c0, c1, ceilLin, nullptr, peaks, edges.data());
            };

            LaterStages stages (N, L, laterChunk);
            results[(size_t) k] = stages.run (from, to, g, gAt, peaksOf, threshold);
        });

        float largestAfter = 0.0f, smallestGain = 1.0f;
        size_t limitedBins = 0;

        for (const auto& r : results)
        {
            largestAfter = std::max (largestAfter, r.largestAfter);
            smallestGain = std::min (smallestGain, r.smallestGain);
            limitedBins += r.limitedBins;
        }

        float loudestOfAll = 0.0f;

        for (float v : loudest)
            loudestOfAll = std::max (loudestOfAll, v);

        LimiterFigures figures;
        figures.truePeakBefore = toDb (loudestOfAll);
        figures.truePeakAfter = toDb (largestAfter);
        figures.limitedPercent = 100.0f * (float) limitedBins / (float) N;
        figures.maxLimiterReductionDb = 0.0f - std::max (20.0f * std::log10 (smallestGain), -60.0f);
        return figures;
    }
}
