#include "engine/PlanRide.h"

#include "engine/Plan.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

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

        // The need of bins from .. to - 1 under the ride and the gain after release; g and
        // the ridden peak of bin b go to gOut[b - firstBin] and peakOut[b - firstBin]. The ride at each bin edge
        // 32 b / hop follows the rule of interpolateCurve; the edge's point index and
        // remainder are carried in integers, which gives the index that truncating the
        // quotient gives, so only the fraction needs the division.
        ReleaseState needAndRelease (ReleaseState state, const float* tp, const float* ride, size_t points,
                                     int hop, size_t from, size_t to, float ceilLin, float release,
                                     float* gOut, float* peakOut, size_t firstBin)
        {
            size_t point = state.point;
            long long remainder = state.remainder;
            float rideNext = state.rideAtEdge, gain = state.gain, loudest = state.loudest;

            for (size_t b = from; b < to; ++b)
            {
                const float rideStart = rideNext;
                remainder += 32;

                while (remainder >= hop)
                {
                    remainder -= hop;
                    ++point;
                }

                if (point + 1 >= points)
                    rideNext = ride[points - 1];
                else
                    rideNext = ride[point] + static_cast<float> (static_cast<double> ((b + 1) * 32) / hop - static_cast<double> (point))
                                               * (ride[point + 1] - ride[point]);

                const float peak = std::max (rideStart, rideNext) * tp[b];
                const float need = peak > ceilLin ? ceilLin / peak : 1.0f;

                // A reduction takes effect at once; the recovery follows the release.
                gain = std::min (1.0f - (1.0f - gain) * release, need);

                gOut[b - firstBin] = gain;
                peakOut[b - firstBin] = peak;
                loudest = std::max (loudest, tp[b]);
            }

            return { point, remainder, rideNext, gain, loudest };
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
        FinishState finishBins (FinishState state, const float* s2, const float* g, const float* peak, size_t firstBin,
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
    LimiterFigures runLimiter (const std::vector<float>& truePeak, const std::vector<float>& rideGain,
                               int hop, double sampleRate, float ceilingDbtp,
                               std::vector<float>& limiterGain)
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

        const size_t chunk = std::max<size_t> (8192, 4 * window);
        const size_t keep = span + 1;         // bins before the chunk still needed
        std::vector<float> gBuffer (keep + chunk), peakBuffer (keep + chunk);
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
            releaseState = needAndRelease (releaseState, truePeak.data(), rideGain.data(), rideGain.size(), hop, c0, c1,
                                       ceilLin, release, gs, peaks, firstBin);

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
            firstPass.process (a.data(), s1.data(), count);
            secondPass.process (s1.data(), s2.data(), count);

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
}
