#include "engine/plan/Plan.h"
#include "engine/plan/PlanRide.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <random>

namespace
{
    // The limiter written out stage by stage over whole vectors, as a reference for
    // the one-pass form in the engine.
    std::vector<float> referenceLimiter (const std::vector<float>& truePeak, const std::vector<float>& rideGain,
                                         int hop, double sampleRate, float ceilingDbtp)
    {
        const size_t N = truePeak.size();
        const double ceilingDb = (double) ceilingDbtp - 0.05;
        const float ceilLin = ceilingDb > -100.0 ? (float) std::pow (10.0, 0.05 * ceilingDb) : 0.0f;
        const double blockSeconds = 32.0 / sampleRate;
        const float r = (float) std::exp (-blockSeconds / 0.08);
        const int L = (int) std::max (1L, std::lround (0.003 / blockSeconds));

        std::vector<float> g (N);
        float previous = 1.0f;

        for (size_t b = 0; b < N; ++b)
        {
            const float rideA = trevanta::interpolateCurve (rideGain, (double) (b * 32) / hop);
            const float rideB = trevanta::interpolateCurve (rideGain, (double) (b * 32 + 32) / hop);
            const float peak = std::max (rideA, rideB) * truePeak[b];
            const float need = peak > ceilLin ? ceilLin / peak : 1.0f;
            g[b] = std::min (1.0f - (1.0f - previous) * r, need);
            previous = g[b];
        }

        // Backward walk with a queue whose g values rise from front to back.
        std::vector<float> a (N);
        std::deque<size_t> queue;

        for (size_t b = N; b-- > 0;)
        {
            while (! queue.empty() && g[queue.back()] >= g[b])
                queue.pop_back();

            queue.push_back (b);

            while (queue.front() > b + 2 * (size_t) L)
                queue.pop_front();

            a[b] = g[queue.front()];
        }

        const auto s2 = trevanta::trailingAverage (trevanta::trailingAverage (a, L), L);
        std::vector<float> m (N), out (N);

        for (size_t b = 0; b < N; ++b)
            m[b] = std::min (s2[b], g[b]);

        for (size_t b = 0; b < N; ++b)
            out[b] = std::min ({ b > 0 ? m[b - 1] : 1.0f, m[b], b + 1 < N ? m[b + 1] : 1.0f });

        return out;
    }

    std::vector<float> limit (const std::vector<float>& truePeak, const std::vector<float>& ride,
                              double sampleRate, float ceiling, int hop = 22050)
    {
        trevanta::GainCurve gains;
        trevanta::planride::runLimiter (truePeak, ride, hop, sampleRate, ceiling, gains);
        return { gains.begin(), gains.end() };
    }
}

TEST (PlanRide, TrailingAverageTable)
{
    struct Case { std::vector<float> x; int L; std::vector<float> y; };
    const Case cases[] = {
        { { 4, 0, 0, 0, 8 }, 1, { 4, 2, 0, 0, 4 } },
        { { 4, 0, 0, 0, 8 }, 2, { 4, 8.0f / 3, 4.0f / 3, 0, 8.0f / 3 } },
        { { 4, 0, 0, 0, 8 }, 0, { 4, 0, 0, 0, 8 } },
        { { 1, 2, 3 }, 5, { 1, 7.0f / 6, 9.0f / 6 } },   // values before the start count as the first
        { {}, 3, {} },
    };

    for (const auto& c : cases)
    {
        const auto y = trevanta::trailingAverage (c.x, c.L);
        ASSERT_EQ (y.size(), c.y.size());

        for (size_t i = 0; i < y.size(); ++i)
            EXPECT_FLOAT_EQ (y[i], c.y[i]) << "L " << c.L << " i " << i;
    }
}

TEST (PlanRide, TrailingAverageMatchesDirectMeanOnLongInput)
{
    std::mt19937 random (3);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    std::vector<float> x (100000);

    for (auto& v : x)
        v = unit (random);

    const int L = 9;
    const auto y = trevanta::trailingAverage (x, L);

    for (size_t i = 0; i < x.size(); i += 97)
    {
        double sum = 0.0;

        for (int k = (int) i - L; k <= (int) i; ++k)
            sum += x[(size_t) std::max (0, k)];

        EXPECT_NEAR (y[i], sum / (L + 1), 1e-5) << i;
    }
}

TEST (PlanRide, SmoothRideIsNormalisedAtTheEnds)
{
    // A constant stays constant, even where the kernel is cut at either end.
    const auto flat = trevanta::planride::smoothRide (std::vector<float> (40, 3.5f), 8.0, 24);

    for (float v : flat)
        EXPECT_NEAR (v, 3.5f, 1e-6f);

    // A step is smoothed symmetrically: half way at the step.
    std::vector<float> step (200, 0.0f);
    std::fill (step.begin() + 100, step.end(), 6.0f);
    const auto ride = trevanta::planride::smoothRide (step, 8.0, 24);
    EXPECT_NEAR (ride[99] + ride[100], 6.0f, 1e-5f);
    EXPECT_NEAR (ride[60], 0.0f, 1e-6f);
    EXPECT_NEAR (ride[140], 6.0f, 1e-6f);
    EXPECT_LT (ride[95], ride[99]);
}

TEST (PlanRide, LimiterWalkThroughOfOnePeak)
{
    // One bin at 44.1 kHz whose peak needs 3 dB of reduction; the rest is quiet.
    struct Case { double rate; int L; };
    const Case cases[] = { { 44100.0, 4 }, { 48000.0, 5 }, { 96000.0, 9 } };

    for (const auto& c : cases)
    {
        const float ceiling = -1.0f;
        const float ceilLin = (float) std::pow (10.0, 0.05 * (ceiling - 0.05));
        const float need = (float) std::pow (10.0, -3.0 / 20.0);
        const size_t n = 1000;

        std::vector<float> truePeak (5000, 0.01f);
        truePeak[n] = ceilLin / need;

        const auto gains = limit (truePeak, { 1.0f }, c.rate, ceiling);
        ASSERT_EQ (gains.size(), truePeak.size());

        // Untouched until the ramp of 2L bins (plus the neighbour rule) before the peak.
        const size_t rampStart = n - 2 * (size_t) c.L - 1;
        EXPECT_EQ (gains[rampStart - 1], 1.0f) << c.rate;
        EXPECT_LT (gains[rampStart], 1.0f) << c.rate;

        for (size_t b = rampStart; b < n; ++b)
            EXPECT_GE (gains[b], gains[b + 1]) << c.rate << " bin " << b;

        // At the peak the gain is no higher than the need.
        EXPECT_LE (gains[n], need) << c.rate;
        EXPECT_GE (gains[n], need * 0.97f) << c.rate;

        // Afterwards it recovers toward 1 with the 80 ms release: after one time
        // constant (plus the smoothing delay) about e^-1 of the reduction is left.
        for (size_t b = n + 1; b + 1 < gains.size(); ++b)
            ASSERT_LE (gains[b], gains[b + 1]) << c.rate << " bin " << b;

        const size_t binsPerTimeConstant = (size_t) std::lround (0.08 * c.rate / 32.0);
        const float left = (1.0f - gains[n + binsPerTimeConstant + 2 * (size_t) c.L]) / (1.0f - need);
        EXPECT_NEAR (left, std::exp (-1.0f), 0.05f) << c.rate;
        EXPECT_GT (gains.back(), 0.9999f);

        EXPECT_EQ (gains, referenceLimiter (truePeak, { 1.0f }, 22050, c.rate, ceiling)) << c.rate;
    }
}

TEST (PlanRide, LimiterMatchesStageByStageReference)
{
    std::mt19937 random (11);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);

    for (size_t length : { (size_t) 1, (size_t) 2, (size_t) 5, (size_t) 9, (size_t) 10, (size_t) 17, (size_t) 300, (size_t) 20000 })
    {
        std::vector<float> truePeak (length);

        for (auto& v : truePeak)
            v = unit (random) < 0.9f ? 0.3f * unit (random) : 1.5f * unit (random);

        std::vector<float> ride;

        for (size_t p = 0; p <= length * 32 / 22050 + 1; ++p)
            ride.push_back (0.5f + 1.5f * unit (random));

        for (float ceiling : { -0.1f, -1.0f, -6.0f, -200.0f })
            EXPECT_EQ (limit (truePeak, ride, 44100.0, ceiling), referenceLimiter (truePeak, ride, 22050, 44100.0, ceiling))
                << "length " << length << " ceiling " << ceiling;
    }
}

TEST (PlanRide, LimiterEndBinsCompareWithOneBeyondTheEnds)
{
    // A loud first bin: its own value stands (the neighbour beyond the start is 1).
    std::vector<float> truePeak (40, 0.1f);
    truePeak[0] = 2.0f;
    const auto gains = limit (truePeak, { 1.0f }, 44100.0, -0.1f);
    const float need = (float) std::pow (10.0, 0.05 * (-0.1 - 0.05)) / 2.0f;
    EXPECT_LE (gains[0], need);
    EXPECT_LE (gains[1], gains[0] + 1e-6f);

    // Nothing to limit: every gain is exactly 1, up to both ends.
    const auto quiet = limit (std::vector<float> (25, 0.5f), { 1.0f }, 44100.0, -0.1f);
    for (float g : quiet)
        EXPECT_EQ (g, 1.0f);

    // A loud last bin keeps its own reduction.
    std::vector<float> tail (40, 0.1f);
    tail.back() = 2.0f;
    EXPECT_LE (limit (tail, { 1.0f }, 44100.0, -0.1f).back(), need);
}

TEST (PlanRide, LimiterFigures)
{
    std::vector<float> truePeak (1000, 0.5f);
    truePeak[500] = 2.0f;   // +6 dBTP
    trevanta::GainCurve gains;

    const auto figures = trevanta::planride::runLimiter (truePeak, { 1.0f }, 22050, 44100.0, -0.1f, gains);
    EXPECT_NEAR (figures.truePeakBefore, 20.0f * std::log10 (2.0f), 1e-5f);
    EXPECT_LE (figures.truePeakAfter, -0.15f + 1e-4f);
    EXPECT_NEAR (figures.maxLimiterReductionDb, 6.02f + 0.15f, 0.05f);

    size_t below = 0;
    for (float g : gains)
        below += g < std::pow (10.0f, -0.025f) ? 1 : 0;

    EXPECT_NEAR (figures.limitedPercent, 100.0f * (float) below / 1000.0f, 1e-4f);
    EXPECT_GT (below, 10u);

    // Nothing: no bins, no figures.
    const auto none = trevanta::planride::runLimiter ({}, { 1.0f }, 22050, 44100.0, -0.1f, gains);
    EXPECT_TRUE (gains.empty());
    EXPECT_EQ (none.truePeakBefore, -120.0f);
    EXPECT_EQ (none.truePeakAfter, -120.0f);
    EXPECT_EQ (none.limitedPercent, 0.0f);
    EXPECT_EQ (none.maxLimiterReductionDb, 0.0f);

    // A ceiling at the floor silences every peak: 60 dB of reduction at most.
    std::vector<float> loud (100, 1.0f);
    const auto floor = trevanta::planride::runLimiter (loud, { 1.0f }, 22050, 44100.0, -200.0f, gains);
    EXPECT_EQ (floor.maxLimiterReductionDb, 60.0f);
    EXPECT_EQ (floor.truePeakAfter, -120.0f);
}

TEST (PlanRide, LimiterOnSeveralThreadsGivesTheBitsOfOne)
{
    // Long enough for every thread to get several chunks of its own: about 30 minutes of
    // bins at 44.1 kHz, with loud stretches, a long quiet end (the release stalls just
    // below 1 across the seams) and rates where the look-ahead is longer.
    std::mt19937 random (5);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    const size_t N = 2500000;
    std::vector<float> truePeak (N);

    for (size_t b = 0; b < N; ++b)
    {
        const bool loud = (b / 200000) % 3 == 1;
        const bool quiet = b > N - 700000;
        truePeak[b] = quiet ? 0.01f * unit (random)
                    : unit (random) < (loud ? 0.05f : 0.002f) ? 1.0f + 1.5f * unit (random) : 0.4f * unit (random);
    }

    // one lone peak right before a seam of four threads
    truePeak[N / 4 - 3] = 3.0f;

    struct Case { double rate; float ceiling; int hop; };
    const Case cases[] = { { 44100.0, -0.1f, 22050 }, { 48000.0, -1.0f, 24000 }, { 96000.0, -6.0f, 48000 },
                           { 44100.0, -200.0f, 22050 }, { 44100.0, -40.0f, 22050 } };

    for (const auto& c : cases)
    {
        std::vector<float> ride;

        for (size_t p = 0; p <= N * 32 / (size_t) c.hop + 1; ++p)
            ride.push_back (0.5f + 1.5f * unit (random));

        trevanta::GainCurve one;
        const auto single = trevanta::planride::runLimiter (truePeak, ride, c.hop, c.rate, c.ceiling, one, 1);

        for (int threads : { 2, 3, 4, 8, 15 })
        {
            SCOPED_TRACE (testing::Message() << c.rate << " Hz, ceiling " << c.ceiling << ", " << threads << " threads");
            trevanta::GainCurve many;
            const auto figures = trevanta::planride::runLimiter (truePeak, ride, c.hop, c.rate, c.ceiling, many, threads);
            ASSERT_EQ (many.size(), one.size());
            EXPECT_EQ (std::memcmp (many.data(), one.data(), one.size() * sizeof (float)), 0);
            EXPECT_EQ (figures.truePeakBefore, single.truePeakBefore);
            EXPECT_EQ (figures.truePeakAfter, single.truePeakAfter);
            EXPECT_EQ (figures.limitedPercent, single.limitedPercent);
            EXPECT_EQ (figures.maxLimiterReductionDb, single.maxLimiterReductionDb);
        }
    }

    // a bin whose peak is infinite needs a gain of 0 among gains that are not
    {
        auto withZero = truePeak;
        withZero[N / 2 + 11] = INFINITY;
        std::vector<float> ride (N * 32 / 22050 + 2, 1.0f);
        trevanta::GainCurve one, many;
        trevanta::planride::runLimiter (withZero, ride, 22050, 44100.0, -0.1f, one, 1);
        trevanta::planride::runLimiter (withZero, ride, 22050, 44100.0, -0.1f, many, 6);
        ASSERT_EQ (many.size(), one.size());
        EXPECT_EQ (std::memcmp (many.data(), one.data(), one.size() * sizeof (float)), 0);
        EXPECT_EQ (one[N / 2 + 11], 0.0f);
    }

    // the single pass itself still matches the limiter written out stage by stage
    std::vector<float> ride (N * 32 / 22050 + 2, 1.2f);
    EXPECT_EQ (limit (truePeak, ride, 44100.0, -0.1f), referenceLimiter (truePeak, ride, 22050, 44100.0, -0.1f));
}
