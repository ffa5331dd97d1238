#include "engine/plan/TrackLevels.h"

#include "engine/measuring/Analysis.h"
#include "engine/plan/Plan.h"
#include "engine/plan/PlanRide.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace trevanta
{
    std::pair<float, float> rideStyleWindows (int rideStyle)
    {
        switch (rideStyle)
        {
            case RideStyle::Smooth: return { 150.0f, 6.0f };
            case RideStyle::Tight:  return { 80.0f, 2.5f };
            default:                return { 120.0f, 4.0f };
        }
    }

    float trackLevelInWindow (const std::vector<float>& curve, int start, int end,
                              int half, int minCount, std::vector<float>& scratch)
    {
        if (end - start < half)
            return std::numeric_limits<float>::quiet_NaN();

        scratch.clear();

        for (int i = start; i <= end; ++i)
            if (curve[(size_t) i] > tracklevels::silenceLufs)
                scratch.push_back (curve[(size_t) i]);

        if ((int) scratch.size() < minCount)
            return std::numeric_limits<float>::quiet_NaN();

        // The full parts of the music: the upper tenth of the loudness in the window.
        return quantile (scratch, 0.9f);
    }
}

namespace trevanta::tracklevels
{
    StyleConstants styleConstants (int rideStyle, int hop, double sampleRate)
    {
        const auto [W, S] = rideStyleWindows (rideStyle);
        StyleConstants c;
        c.dt = hop / sampleRate;
        c.S = S;
        c.Wp = (int) std::max (2L, std::lround (W / c.dt));
        c.Cmin = (int) std::lround (12.0 / c.dt);
        c.D = c.Wp / 10;
        c.K = (int) std::ceil (3.0 * S / c.dt);
        return c;
    }

    MusicSpan musicSpan (const std::vector<float>& curve)
    {
        const int n = (int) curve.size() - 1;
        MusicSpan span { n, n };

        for (int p = 0; p < n; ++p)
            if (curve[(size_t) p] > silenceLufs)
            {
                span.first = p;
                break;
            }

        // Point 0 is never tested here: a part loud only there has no span.
        while (span.last > 0 && curve[(size_t) span.last] <= silenceLufs)
            --span.last;

        return span;
    }

    std::vector<float> trackLevels (const std::vector<float>& curve, MusicSpan span, const StyleConstants& style)
    {
        const int points = (int) curve.size();
        const int first = span.first, last = span.last, Wp = style.Wp, D = style.D;
        std::vector<float> level ((size_t) points, std::numeric_limits<float>::quiet_NaN());

        const int half = std::min (last - first, Wp) / 2;

        // Both windows of a point are windows s .. s + Wp cut to the span: the one reaching
        // back starts at s = p + D - Wp, the one reaching ahead at s = p - D. Walking s
        // upwards moves both ends of the cut window forward, so the loud values of the
        // window are kept sorted and updated one point at a time; its 0.9 quantile is then
        // a lookup, the same value a selection over the window would give.
        const int sFrom = D - Wp, sTo = points - 1 - D;
        std::vector<float> windowLevel ((size_t) std::max (0, sTo - sFrom + 1));
        std::vector<float> sorted;
        sorted.reserve ((size_t) Wp + 1);
        int lo = first, hi = first - 1;   // the window now held: lo .. hi

        for (int s = sFrom; s <= sTo; ++s)
        {
            const int newLo = std::max (first, s), newHi = std::min (last, s + Wp);

            for (int i = lo; i <= std::min (newLo - 1, hi); ++i)
                if (curve[(size_t) i] > silenceLufs)
                    sorted.erase (std::lower_bound (sorted.begin(), sorted.end(), curve[(size_t) i]));

            for (int i = std::max (hi + 1, newLo); i <= newHi; ++i)
                if (curve[(size_t) i] > silenceLufs)
                    sorted.insert (std::upper_bound (sorted.begin(), sorted.end(), curve[(size_t) i]), curve[(size_t) i]);

            lo = newLo;
            hi = newHi;

            float value = std::numeric_limits<float>::quiet_NaN();
            const auto count = (long) sorted.size();

            if (hi - lo >= half && count >= style.Cmin && count > 0)
                value = sorted[(size_t) std::clamp (std::lroundf ((float) (count - 1) * 0.9f), 0L, count - 1)];

            windowLevel[(size_t) (s - sFrom)] = value;
        }

        for (int p = 0; p < points; ++p)
        {
            if (! (curve[(size_t) p] > silenceLufs))
                continue;

            // The quieter window wins, so a breakdown counts only once it fills nearly
            // all of either.
            const float back = windowLevel[(size_t) (p + D - Wp - sFrom)];
            const float ahead = windowLevel[(size_t) (p - D - sFrom)];

            if (std::isnan (back))
                level[(size_t) p] = ahead;
            else if (std::isnan (ahead))
                level[(size_t) p] = back;
            else
                level[(size_t) p] = std::min (back, ahead);
        }

        return level;
    }

    std::vector<float> fillGaps (const std::vector<float>& level)
    {
        std::vector<float> filled (level);
        const int points = (int) level.size();
        int previous = -1;   // last point with a level

        for (int p = 0; p <= points; ++p)
        {
            if (p < points && std::isnan (level[(size_t) p]))
                continue;

            if (previous < 0 && p < points)
                std::fill (filled.begin(), filled.begin() + p, level[(size_t) p]);
            else if (previous >= 0 && p == points)
                std::fill (filled.begin() + previous + 1, filled.end(), level[(size_t) previous]);
            else if (previous >= 0 && p > previous + 1)
            {
                const int a = previous, b = p;
                const float la = level[(size_t) a], lb = level[(size_t) b];

                for (int k = a + 1; k < b; ++k)
                    filled[(size_t) k] = la + (float) (k - a) * (lb - la) / (float) (b - a);
            }

            previous = p;
        }

        return filled;
    }

    std::vector<float> peakDbPerPoint (const std::vector<float>& truePeak, int hop, int points, int threads)
    {
        // Point p looks at bins (p - 1) H .. (p + 1) H with H = hop / 32 whole bins, so
        // the bins drift slowly behind the point's true position; the limiter, which
        // works on exact positions, covers that drift.
        const long long bins = (long long) truePeak.size();
        const long long H = hop / 32;

        // Loudest bin of each stretch pH .. (p + 1) H - 1; 0 where nothing exists.
        std::vector<float> stretch ((size_t) points, 0.0f);

        // Each point's stretch stands alone, so long sets share them out.
        const int shares = (int) std::clamp ((long long) threads, 1LL, std::max (1LL, bins / 262144));

        planride::runOnThreads (shares, [&] (int share)
        {
            for (int p = (int) ((long long) points * share / shares); p < (int) ((long long) points * (share + 1) / shares); ++p)
            {
                const long long from = std::min (bins, p * H);
                const long long to = std::min (bins, (p + 1) * H);
                // Four running maxima that do not wait on each other; the largest value is
                // the same in any order, and a NaN never wins either way.
                float l0 = 0.0f, l1 = 0.0f, l2 = 0.0f, l3 = 0.0f;
                const float* const tp = truePeak.data();
                long long j = from;

                for (; j + 4 <= to; j += 4)
                {
                    l0 = std::max (l0, tp[j]);
                    l1 = std::max (l1, tp[j + 1]);
                    l2 = std::max (l2, tp[j + 2]);
                    l3 = std::max (l3, tp[j + 3]);
                }

                for (; j < to; ++j)
                    l0 = std::max (l0, tp[j]);

                stretch[(size_t) p] = std::max (std::max (l0, l1), std::max (l2, l3));
            }
        });

        std::vector<float> peakDb ((size_t) points);

        for (int p = 0; p < points; ++p)
        {
            float loudest = stretch[(size_t) p];

            if (p > 0)
                loudest = std::max (loudest, stretch[(size_t) p - 1]);

            if ((p + 1) * H < bins)
                loudest = std::max (loudest, truePeak[(size_t) ((p + 1) * H)]);

            peakDb[(size_t) p] = loudest > 0.0f ? std::max (-200.0f, 20.0f * std::log10 (loudest)) : -200.0f;
        }

        return peakDb;
    }

    std::vector<float> headroom (const std::vector<float>& peakDb, int K, float ceilingDbtp, float limitDb, int threads)
    {
        const int points = (int) peakDb.size();
        const double allowed = (double) ceilingDbtp - 0.05 + (double) limitDb;
        std::vector<float> room ((size_t) points);
        const int shares = (int) std::clamp ((long long) threads, 1LL,
                                             std::max (1LL, (long long) points * (2LL * K + 1) / 500000));

        planride::runOnThreads (shares, [&] (int share)
        {
            const int from = (int) ((long long) points * share / shares);
            const int to = (int) ((long long) points * (share + 1) / shares);

            for (int p = from; p < to; ++p)
            {
                float loudest = -std::numeric_limits<float>::infinity();

                for (int q = std::max (0, p - K); q <= std::min (p + K, points - 1); ++q)
                    loudest = std::max (loudest, peakDb[(size_t) q]);

                room[(size_t) p] = (float) (allowed - (double) loudest);
            }
        });

        return room;
    }
}
