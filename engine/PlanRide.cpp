#include "engine/PlanRide.h"

#include "engine/Plan.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace trevanta
{
    namespace
    {
        size_t ringSizeFor (size_t entries)
        {
            size_t size = 1;

            while (size < entries)
                size <<= 1;

            return size;
        }
    }

    std::vector<float> trailingAverage (const std::vector<float>& x, int L)
    {
        planride::TrailingAverager averager (L);
        std::vector<float> y;
        y.reserve (x.size());

        for (float v : x)
            y.push_back (averager.push (v));

        return y;
    }
}

namespace trevanta::planride
{
    TrailingAverager::TrailingAverager (int lengthToUse)
        : length (std::max (0, lengthToUse)),
          divisor (static_cast<double> (length + 1)),
          prefix (ringSizeFor ((size_t) length + 1), 0.0),
          mask ((long long) prefix.size() - 1)
    {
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

    /*  The limiter works on 32-sample bins in one forward walk:

        g[b]  the gain the bin needs under the ride, recovering toward 1 with an 80 ms release;
        a[b]  the smallest g over bins b .. b + 2L (look-ahead);
        s1,s2 two trailing means of L + 1 bins over a, which ramp each drop in over 2L bins;
        m[b]  min (s2[b], g[b]);
        out   min (m[b - 1], m[b], m[b + 1]).

        a[b] is known once g[b + 2L] is, so every later stage runs 2L bins behind g, and
        out[b] one more bin behind. g is written into limiterGain, and each entry is
        overwritten by its final value once nothing needs g there any more; the few
        values in flight sit in small rings. This keeps the memory to the gain curve
        itself, whatever the length of the set. */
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
        const size_t span = 2 * (size_t) L;

        // Bins in flight between g and the final gain: at most span + 2.
        const size_t ringSize = ringSizeFor (span + 3);
        const size_t ringMask = ringSize - 1;
        std::vector<float> peakRing (ringSize);        // maxRide[b] * truePeak[b]
        std::vector<size_t> queueIndex (ringSize);     // look-ahead minimum: bins whose g rises front to back
        std::vector<float> queueValue (ringSize);
        size_t queueFront = 0, queueBack = 0;          // entries front .. back - 1

        TrailingAverager firstPass (L), secondPass (L);
        float mBeforePrevious = 1.0f, mPrevious = 1.0f;   // m[b - 2], m[b - 1]; 1 before the start

        const float threshold = std::pow (10.0f, -0.025f);   // 0.5 dB of reduction
        size_t limitedBins = 0;
        float smallestGain = 1.0f;
        float largestBefore = 0.0f, largestAfter = 0.0f;

        auto finish = [&] (size_t b, float gain)
        {
            limiterGain[b] = gain;
            largestAfter = std::max (largestAfter, peakRing[b & ringMask] * gain);
            smallestGain = std::min (smallestGain, gain);

            if (gain < threshold)
                ++limitedBins;
        };

        auto lookAheadReady = [&] (size_t b)
        {
            while (queueIndex[queueFront & ringMask] < b)
                ++queueFront;

            const float a = queueValue[queueFront & ringMask];
            const float s2 = secondPass.push (firstPass.push (a));
            const float m = std::min (s2, limiterGain[b]);   // limiterGain[b] still holds g[b]

            if (b > 0)
                finish (b - 1, std::min (std::min (mBeforePrevious, mPrevious), m));

            mBeforePrevious = mPrevious;
            mPrevious = m;
        };

        auto rideAt = [&] (size_t bin)
        {
            return interpolateCurve (rideGain, static_cast<double> (bin * 32) / hop);
        };

        float rideEnd = rideAt (0);
        float g = 1.0f;

        for (size_t b = 0; b < N; ++b)
        {
            const float rideStart = rideEnd;
            rideEnd = rideAt (b + 1);
            const float maxRide = std::max (rideStart, rideEnd);
            const float tp = truePeak[b];
            const float peak = maxRide * tp;
            const float need = peak > ceilLin ? ceilLin / peak : 1.0f;

            // A reduction takes effect at once; the recovery follows the release.
            g = std::min (1.0f - (1.0f - g) * release, need);

            limiterGain[b] = g;
            peakRing[b & ringMask] = peak;
            largestBefore = std::max (largestBefore, tp);

            while (queueBack > queueFront && queueValue[(queueBack - 1) & ringMask] >= g)
                --queueBack;

            queueIndex[queueBack & ringMask] = b;
            queueValue[queueBack & ringMask] = g;
            ++queueBack;

            if (b >= span)
                lookAheadReady (b - span);
        }

        for (size_t b = N > span ? N - span : 0; b < N; ++b)
            lookAheadReady (b);

        finish (N - 1, std::min (std::min (mBeforePrevious, mPrevious), 1.0f));

        auto toDb = [] (float linear)
        {
            return linear > 0.0f ? std::max (-120.0f, 20.0f * std::log10 (linear)) : -120.0f;
        };

        figures.truePeakBefore = toDb (largestBefore);
        figures.truePeakAfter = toDb (largestAfter);
        figures.limitedPercent = 100.0f * (float) limitedBins / (float) N;
        figures.maxLimiterReductionDb = 0.0f - std::max (20.0f * std::log10 (smallestGain), -60.0f);
        return figures;
    }
}
