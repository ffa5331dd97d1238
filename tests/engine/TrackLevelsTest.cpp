#include "engine/measuring/Analysis.h"
#include "engine/plan/Plan.h"
#include "engine/plan/TrackLevels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace tl = trevanta::tracklevels;

namespace
{
    const float none = std::numeric_limits<float>::quiet_NaN();

    void expectSameLevels (const std::vector<float>& actual, const std::vector<float>& expected, const char* what)
    {
        ASSERT_EQ (actual.size(), expected.size()) << what;

        for (size_t i = 0; i < actual.size(); ++i)
        {
            if (std::isnan (expected[i]))
                EXPECT_TRUE (std::isnan (actual[i])) << what << " at " << i << ": " << actual[i];
            else
                EXPECT_FLOAT_EQ (actual[i], expected[i]) << what << " at " << i;
        }
    }
}

TEST (TrackLevels, RideStyleWindowsTable)
{
    struct Case { int style; float W; float S; };
    const Case cases[] = {
        { trevanta::RideStyle::Smooth, 150.0f, 6.0f },
        { trevanta::RideStyle::Normal, 120.0f, 4.0f },
        { trevanta::RideStyle::Tight, 80.0f, 2.5f },
        { 7, 120.0f, 4.0f },
        { -1, 120.0f, 4.0f },
    };

    for (const auto& c : cases)
    {
        const auto [W, S] = trevanta::rideStyleWindows (c.style);
        EXPECT_EQ (W, c.W) << c.style;
        EXPECT_EQ (S, c.S) << c.style;
    }
}

TEST (TrackLevels, StyleConstantsAtCommonRates)
{
    struct Case { int style; double rate; int Wp; int D; int Cmin; int K; };
    const Case cases[] = {
        { trevanta::RideStyle::Normal, 44100.0, 240, 24, 24, 24 },
        { trevanta::RideStyle::Smooth, 44100.0, 300, 30, 24, 36 },
        { trevanta::RideStyle::Tight, 44100.0, 160, 16, 24, 15 },
        { trevanta::RideStyle::Normal, 48000.0, 240, 24, 24, 24 },
        { trevanta::RideStyle::Smooth, 48000.0, 300, 30, 24, 36 },
        { trevanta::RideStyle::Tight, 48000.0, 160, 16, 24, 15 },
        { 7, 48000.0, 240, 24, 24, 24 },
    };

    for (const auto& c : cases)
    {
        const int hop = 5 * (int) std::lround (0.1 * c.rate);
        const auto s = tl::styleConstants (c.style, hop, c.rate);
        EXPECT_EQ (s.dt, 0.5) << c.style << " at " << c.rate;
        EXPECT_EQ (s.Wp, c.Wp) << c.style << " at " << c.rate;
        EXPECT_EQ (s.D, c.D) << c.style << " at " << c.rate;
        EXPECT_EQ (s.Cmin, c.Cmin) << c.style << " at " << c.rate;
        EXPECT_EQ (s.K, c.K) << c.style << " at " << c.rate;
    }
}

TEST (TrackLevels, MusicSpanRules)
{
    struct Case { const char* name; std::vector<float> curve; int first; int last; };
    const Case cases[] = {
        { "silence", { -120, -120, -120, -120 }, 3, 0 },
        { "only point 0 loud", { -10, -120, -120, -120 }, 0, 0 },
        { "only the last point loud", { -120, -120, -120, -10 }, 3, 3 },
        { "middle", { -120, -60, -10, -12, -49.9f, -50, -120 }, 2, 4 },
        { "exactly -50 is silent", { -50, -20, -50 }, 1, 1 },
        { "all loud", { -10, -10, -10, -10, -10 }, 0, 4 },
        { "one point", { -10 }, 0, 0 },
    };

    for (const auto& c : cases)
    {
        const auto span = tl::musicSpan (c.curve);
        EXPECT_EQ (span.first, c.first) << c.name;
        EXPECT_EQ (span.last, c.last) << c.name;
    }
}

TEST (TrackLevels, WindowLevelTable)
{
    // 30 points: 0 .. 29; values rise by 0.1 from -20, with a few silent points.
    std::vector<float> curve;

    for (int i = 0; i < 30; ++i)
        curve.push_back (-20.0f + 0.1f * (float) i);

    curve[5] = -50.0f;
    curve[6] = -80.0f;

    struct Case { const char* name; int start; int end; int half; int minCount; float expected; };
    const Case cases[] = {
        { "too short for half", 0, 9, 10, 1, none },
        { "just long enough", 0, 10, 10, 1, curve[9] },    // 9 loud values 0..10 minus 5, 6; index lround(8 * 0.9) = 7
        { "too few loud values", 0, 29, 0, 29, none },
        { "enough loud values", 0, 29, 0, 28, curve[26] }, // 28 values, index lround(27 * 0.9) = 24 of the loud ones
        { "empty window", 12, 11, 0, 0, none },
    };

    std::vector<float> scratch;

    for (const auto& c : cases)
    {
        const float level = trevanta::trackLevelInWindow (curve, c.start, c.end, c.half, c.minCount, scratch);

        if (std::isnan (c.expected))
            EXPECT_TRUE (std::isnan (level)) << c.name << ": " << level;
        else
            EXPECT_FLOAT_EQ (level, c.expected) << c.name;
    }
}

TEST (TrackLevels, GapFilling)
{
    struct Case { const char* name; std::vector<float> level; std::vector<float> filled; };
    const Case cases[] = {
        { "runs at both ends", { none, none, 2, none, 4, none }, { 2, 2, 2, 3, 4, 4 } },
        { "straight line", { 1, none, none, none, 5 }, { 1, 2, 3, 4, 5 } },
        { "falling line", { -6, none, -12 }, { -6, -9, -12 } },
        { "nothing to fill", { -7, -8 }, { -7, -8 } },
        { "no level at all", { none, none, none }, { none, none, none } },
        { "single level", { none, -9, none }, { -9, -9, -9 } },
    };

    for (const auto& c : cases)
        expectSameLevels (tl::fillGaps (c.level), c.filled, c.name);
}

TEST (TrackLevels, SilentPointInsideMusicTakesTheLineBetweenNeighbours)
{
    // 200 points of steady music at -10 LUFS with one silent point in the middle.
    std::vector<float> curve (201, -10.0f);
    curve[100] = -70.0f;
    const auto style = tl::styleConstants (trevanta::RideStyle::Normal, 22050, 44100.0);
    const auto level = tl::trackLevels (curve, tl::musicSpan (curve), style);

    EXPECT_TRUE (std::isnan (level[100]));
    EXPECT_FLOAT_EQ (level[99], -10.0f);
    EXPECT_FLOAT_EQ (level[101], -10.0f);
    EXPECT_FLOAT_EQ (tl::fillGaps (level)[100], -10.0f);
}

TEST (TrackLevels, QuieterWindowWinsAtAChange)
{
    // 300 points at -8 LUFS, 480 (4 minutes) at -14, then -8 again. A window keeps
    // its upper tenth loud while 25 or more of its 241 values are loud, so the window
    // that reaches into the loud side stays loud; the other one, reaching into the
    // quiet side, drops at once. The lower of the two follows the quiet stretch from
    // its first point to its last.
    std::vector<float> curve (1101, -8.0f);
    std::fill (curve.begin() + 300, curve.begin() + 780, -14.0f);
    const auto style = tl::styleConstants (trevanta::RideStyle::Normal, 22050, 44100.0);
    const auto level = tl::trackLevels (curve, tl::musicSpan (curve), style);

    struct Case { int point; float expected; };
    const Case cases[] = {
        { 100, -8.0f }, { 299, -8.0f }, { 300, -14.0f }, { 450, -14.0f }, { 540, -14.0f },
        { 779, -14.0f }, { 780, -8.0f }, { 1000, -8.0f },
    };

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (level[(size_t) c.point], c.expected) << "point " << c.point;
}

TEST (TrackLevels, PeakBinsOfEachPoint)
{
    // hop 22050 gives H = 689 whole bins per point; point p reads bins (p - 1) H .. (p + 1) H.
    std::vector<float> truePeak (10 * 689, 0.0f);
    truePeak[2 * 689] = 0.5f;        // read by points 1, 2 and 3
    truePeak[2 * 689 + 1] = 0.75f;   // by points 2 and 3 only: point 1 stops at bin 1378
    truePeak[9 * 689 + 5] = 1.0f;    // by points 9 and 10: point 8 stops at bin 6201

    const auto peakDb = tl::peakDbPerPoint (truePeak, 22050, 11);
    const float half = 20.0f * std::log10 (0.5f);
    const float most = 20.0f * std::log10 (0.75f);

    const float expected[] = { -200, half, most, most, -200, -200, -200, -200, -200, 0, 0 };

    for (int p = 0; p < 11; ++p)
        EXPECT_FLOAT_EQ (peakDb[(size_t) p], expected[p]) << "point " << p;

    // No bins at all: every point is silent.
    for (float v : tl::peakDbPerPoint ({}, 22050, 3))
        EXPECT_EQ (v, -200.0f);
}

TEST (TrackLevels, HeadroomExample)
{
    // Limit OFF, ceiling -0.1 dBTP: a point whose loudest peak within K points is
    // -6 dBTP may rise by 5.85 dB.
    std::vector<float> peakDb (100, -30.0f);
    peakDb[50] = -6.0f;
    const auto room = tl::headroom (peakDb, 24, -0.1f, 0.0f);

    EXPECT_NEAR (room[50], 5.85f, 1e-5f);
    EXPECT_NEAR (room[26], 5.85f, 1e-5f);
    EXPECT_NEAR (room[74], 5.85f, 1e-5f);
    EXPECT_NEAR (room[25], 29.85f, 1e-5f);
    EXPECT_NEAR (room[75], 29.85f, 1e-5f);

    // The limit adds to it.
    EXPECT_NEAR (tl::headroom (peakDb, 24, -0.1f, 1.0f)[50], 6.85f, 1e-5f);
}

TEST (TrackLevels, EveryPointMatchesItsTwoWindowsTakenOneByOne)
{
    // Random curves with loud, quiet and silent stretches and repeated values: the
    // levels equal the smaller of the two window levels of each point, each window
    // selected on its own.
    std::mt19937 random (17);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);

    for (int trial = 0; trial < 6; ++trial)
    {
        const int points = trial == 0 ? 30 : 200 + 400 * trial;
        std::vector<float> curve ((size_t) points);
        float level = -10.0f;

        for (int p = 0; p < points; ++p)
        {
            if (unit (random) < 0.02f)
                level = unit (random) < 0.2f ? -70.0f : -25.0f + 20.0f * unit (random);

            // Coarse steps make equal values common.
            curve[(size_t) p] = level <= -50.0f ? level : std::round ((level + 2.0f * unit (random)) * 4.0f) / 4.0f;
        }

        if (trial == 1)
            curve[(size_t) points / 2] = -50.0f;

        const auto span = tl::musicSpan (curve);

        for (int style : { 0, 1, 2 })
        {
            const auto c = tl::styleConstants (style, 22050, 44100.0);
            const auto level = tl::trackLevels (curve, span, c);
            const int half = std::min (span.last - span.first, c.Wp) / 2;
            std::vector<float> scratch;

            for (int p = 0; p < points; ++p)
            {
                float expected = none;

                if (curve[(size_t) p] > -50.0f)
                {
                    const float back = trevanta::trackLevelInWindow (curve, std::max (span.first, p + c.D - c.Wp),
                                                                     std::min (span.last, p + c.D), half, c.Cmin, scratch);
                    const float ahead = trevanta::trackLevelInWindow (curve, std::max (span.first, p - c.D),
                                                                      std::min (span.last, p - c.D + c.Wp), half, c.Cmin, scratch);
                    expected = std::isnan (back) ? ahead : std::isnan (ahead) ? back : std::min (back, ahead);
                }

                if (std::isnan (expected))
                    ASSERT_TRUE (std::isnan (level[(size_t) p])) << "trial " << trial << " style " << style << " point " << p;
                else
                    ASSERT_EQ (level[(size_t) p], expected) << "trial " << trial << " style " << style << " point " << p;
            }
        }
    }
}
