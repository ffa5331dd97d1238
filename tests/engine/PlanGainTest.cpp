/*
 * Checks how a Plan turns its stored curves into a gain at a sample position. The first tests take
 * the parts one at a time: interpolation between curve points, the limiter curve, the ride curve
 * and the fades. Later ones read the combined result through gainAt, and compare the block form
 * fillGain with it sample by sample. Expected values are worked out by hand from small curves, so
 * a change in point spacing, bin centring or end handling shows up as a wrong number in a table.
 */
#include "engine/plan/Plan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

using trevanta::Plan;

namespace
{
    // The default ride is a single point of 1, which holds everywhere, so gainAt then returns the
    // limiter curve alone. The fade fields keep their defaults, and the tables rely on those
    // leaving the gain unchanged, even at position 0.
    Plan planWithLimiter (std::vector<float> limiter, std::vector<float> ride = { 1.0f })
    {
        Plan plan;
        plan.numSamples = 100000;
        plan.limiterGain.assign (limiter.begin(), limiter.end());
        plan.rideGain = std::move (ride);
        return plan;
    }
}

TEST (PlanGain, InterpolateCurveHoldsEndsAndIsLinearBetween)
{
    const std::vector<float> curve { 2.0f, 4.0f, 8.0f };

    struct Case { double x; float expected; };
    // x counts in points, not samples: 0.25 lies a quarter of the way from 2 to 4, giving 2.5.
    // Positions outside 0 to 2 take the nearest end value, and 1e30 is far beyond any integer
    // index.
    const Case cases[] = {
        { -5.0, 2.0f }, { 0.0, 2.0f }, { 0.25, 2.5f }, { 1.0, 4.0f }, { 1.5, 6.0f },
        { 1.999, 4.0f + 0.999f * 4.0f }, { 2.0, 8.0f }, { 2.5, 8.0f }, { 1e30, 8.0f },
    };

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (trevanta::interpolateCurve (curve, c.x), c.expected) << "x = " << c.x;

    EXPECT_EQ (trevanta::interpolateCurve ({ 3.0f }, 0.7), 3.0f);
}

TEST (PlanGain, LimiterGainTableSitsAtBinCentres)
{
    const auto plan = planWithLimiter ({ 0.5f, 1.0f });

    struct Case { double x; float expected; };
    // A bin covers 32 samples and its gain applies at its centre, so the two values sit at 16 and
    // 48. Position 24 is a quarter of the way between them: 0.5 + 0.25 * 0.5 = 0.625. Before the
    // first centre and after the last, the gain is held.
    const Case cases[] = {
        { 0.0, 0.5f }, { 8.0, 0.5f }, { 16.0, 0.5f }, { 24.0, 0.625f }, { 32.0, 0.75f },
        { 48.0, 1.0f }, { 49.0, 1.0f }, { 99999.0, 1.0f },
    };

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (plan.gainAt (c.x), c.expected) << "x = " << c.x;
}

TEST (PlanGain, RideIsInterpolatedBetweenPointsAndHeldPastTheLast)
{
    auto plan = planWithLimiter ({ 1.0f }, { 1.0f, 2.0f, 0.5f });
    // The dB curve is interpolated by itself, not derived from the gain. At 33075, midway between
    // points 1 and 2, the gain is (2 + 0.5) / 2 = 1.25 while the dB value is (6 - 6) / 2 = 0.
    plan.rideDb = { 0.0f, 6.0f, -6.0f };

    struct Case { double x; float gain; float db; };
    const Case cases[] = {
        { 0.0, 1.0f, 0.0f }, { 11025.0, 1.5f, 3.0f }, { 22050.0, 2.0f, 6.0f },
        { 33075.0, 1.25f, 0.0f }, { 44100.0, 0.5f, -6.0f }, { 90000.0, 0.5f, -6.0f },
    };

    for (const auto& c : cases)
    {
        EXPECT_FLOAT_EQ (plan.gainAt (c.x), c.gain) << "x = " << c.x;
        EXPECT_FLOAT_EQ (plan.rideDbAt (c.x), c.db) << "x = " << c.x;
    }
}

TEST (PlanGain, FadeCurveValues)
{
    struct Case { double t; double expected; double tolerance; };
    // The ends have zero tolerance: a fade must reach exact silence and exact unity. The inner
    // values fit (10^(3(t - 1)) - 0.001) / 0.999, which at t = 0.5 gives 0.0306 / 0.999 = 0.03065.
    const Case cases[] = {
        { -1.0, 0.0, 0.0 }, { 0.0, 0.0, 0.0 }, { 0.5, 0.03065, 5e-6 }, { 0.9, 0.5007, 5e-5 },
        { 1.0, 1.0, 0.0 }, { 2.0, 1.0, 0.0 },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (trevanta::fadeCurve (c.t), c.expected, c.tolerance) << "t = " << c.t;

    // Between the ends it is a straight line in dB starting at -60 dB: half way is
    // about -30.3 dB, and the level rises by the same number of dB per step.
    EXPECT_NEAR (20.0 * std::log10 (trevanta::fadeCurve (0.5)), -30.27, 0.01);

    // Starts below the curve's lowest value so that the strict comparison also holds for the 0 at
    // i = 0.
    float previous = -1.0f;
    for (int i = 0; i <= 100; ++i)
    {
        const float v = trevanta::fadeCurve (i / 100.0);
        EXPECT_GT (v, previous);
        previous = v;
    }
}

TEST (PlanGain, FadeEnvelopeTable)
{
    struct Case
    {
        const char* name;
        // All in samples. A start and end of -1 mean no such fade; the micro values are lengths,
        // with 0 for none.
        double inStart, inEnd, outStart, outEnd, microIn, microOut;
        double x;
        double expected;
    };

    // Index of the last of the 100000 samples. The micro fade-out is measured back from here, so
    // it is 0 on this sample and back at 1 441 samples earlier.
    const double last = 99999.0;
    const double fc5 = trevanta::fadeCurve (0.5);

    // Micro fades are linear, so 220.5 of 441 samples gives 0.5, whereas the longer fades follow
    // fadeCurve, run backwards for a fade-out.
    const Case cases[] = {
        { "no fades", -1, -1, -1, -1, 0, 0, 500.0, 1.0 },
        { "micro in start", -1, -1, -1, -1, 441, 0, 0.0, 0.0 },
        { "micro in half", -1, -1, -1, -1, 441, 0, 220.5, 0.5 },
        { "micro in end", -1, -1, -1, -1, 441, 0, 441.0, 1.0 },
        { "micro in after", -1, -1, -1, -1, 441, 0, 5000.0, 1.0 },
        { "micro out last sample", -1, -1, -1, -1, 0, 441, last, 0.0 },
        { "micro out half", -1, -1, -1, -1, 0, 441, last - 220.5, 0.5 },
        { "micro out before", -1, -1, -1, -1, 0, 441, last - 441.0, 1.0 },
        { "fade in before", 1000, 3000, -1, -1, 0, 0, 500.0, 0.0 },
        { "fade in start", 1000, 3000, -1, -1, 0, 0, 1000.0, 0.0 },
        { "fade in middle", 1000, 3000, -1, -1, 0, 0, 2000.0, fc5 },
        { "fade in end", 1000, 3000, -1, -1, 0, 0, 3000.0, 1.0 },
        { "fade in after", 1000, 3000, -1, -1, 0, 0, 50000.0, 1.0 },
        { "fade out before", -1, -1, 5000, 7000, 0, 0, 4000.0, 1.0 },
        { "fade out start", -1, -1, 5000, 7000, 0, 0, 5000.0, 1.0 },
        { "fade out middle", -1, -1, 5000, 7000, 0, 0, 6000.0, fc5 },
        { "fade out end", -1, -1, 5000, 7000, 0, 0, 7000.0, 0.0 },
        { "fade out after", -1, -1, 5000, 7000, 0, 0, 9000.0, 0.0 },
        // A micro fade-in inside a fade-in multiplies both factors.
        { "micro in inside fade in", 0, 2000, -1, -1, 441, 0, 220.5, 0.5 * trevanta::fadeCurve (220.5 / 2000.0) },
        // A fade-in with a micro fade-out: the end still fades to 0.
        { "fade in with micro out", 0, 2000, -1, -1, 0, 441, last, 0.0 },
        { "fade in with micro out half", 0, 2000, -1, -1, 0, 441, last - 110.25, 0.25 },
    };

    for (const auto& c : cases)
    {
        Plan plan;
        plan.numSamples = 100000;
        plan.fadeInStart = c.inStart;
        plan.fadeInEnd = c.inEnd;
        plan.fadeOutStart = c.outStart;
        plan.fadeOutEnd = c.outEnd;
        plan.microFadeIn = c.microIn;
        plan.microFadeOut = c.microOut;
        EXPECT_NEAR (plan.fadeGainAt (c.x), c.expected, 1e-6) << c.name;
    }
}

// With no ride or limiter points the gain stays 1 although fades are set, even at position 0 where
// the fade-in begins.
TEST (PlanGain, DefaultPlanIsUnityEverywhere)
{
    Plan plan;
    plan.fadeInStart = 0.0;
    plan.fadeInEnd = 1000.0;
    plan.microFadeOut = 441.0;

    EXPECT_EQ (plan.rideDbAt (12345.0), 0.0f);

    for (double x : { 0.0, 10.0, 500.0, 1e6 })
        EXPECT_EQ (plan.gainAt (x), 1.0f);

    // Prefilled with a value no gain can have, so a sample that fillGain skips fails the check.
    std::vector<float> gains (300, -7.0f);
    plan.fillGain (gains.data(), (int) gains.size(), 0);

    for (float g : gains)
        EXPECT_EQ (g, 1.0f);
}

TEST (PlanGain, FillGainEqualsGainAtBitForBit)
{
    std::mt19937 random (7);
    std::uniform_real_distribution<float> unit (0.05f, 1.0f);

    Plan plan;
    plan.hop = 22050;
    // 883234 is a multiple of neither the hop nor the 32-sample bin, so both curves end in a
    // partial step: the last ride point lies 1234 samples before the end, and the last bin holds 2
    // samples.
    plan.numSamples = 40 * 22050 + 1234;

    for (int p = 0; p <= plan.numSamples / plan.hop; ++p)
        plan.rideGain.push_back (unit (random) * 2.0f);

    // Rounds up so that the partial last bin gets a gain too.
    for (juce::int64 b = 0; b < (plan.numSamples + 31) / 32; ++b)
        plan.limiterGain.push_back (unit (random));

    struct Fades { double inStart, inEnd, outStart, outEnd, microIn, microOut; };
    const Fades fades[] = {
        { -1, -1, -1, -1, 0, 0 },
        { 30000, 200000, -1, -1, 441, 0 },
        { -1, -1, 500000, 800000, 0, 441 },
        { 0, 400000, 500000, 881000, 441, 441 },
    };

    // The same plan is reused, so each pass has to set all six fade fields or values from the
    // previous pass would remain.
    for (const auto& f : fades)
    {
        plan.fadeInStart = f.inStart;
        plan.fadeInEnd = f.inEnd;
        plan.fadeOutStart = f.outStart;
        plan.fadeOutEnd = f.outEnd;
        plan.microFadeIn = f.microIn;
        plan.microFadeOut = f.microOut;

        // The blocks of 1500 samples start off the bin grid (17), just before a ride point
        // (22040), just before a fade-in ends (199990) and before a fade-out begins (499000); the
        // last two run over the end and start beyond it.
        for (juce::int64 start : { juce::int64 (0), juce::int64 (17), juce::int64 (22040), juce::int64 (199990),
                                   juce::int64 (499000), plan.numSamples - 700, plan.numSamples + 50 })
        {
            std::vector<float> block (1500);
            plan.fillGain (block.data(), (int) block.size(), start);

            for (int k = 0; k < (int) block.size(); ++k)
            {
                const float single = plan.gainAt ((double) (start + k));
                // Compares bytes because == would accept 0 and -0 as equal.
                ASSERT_EQ (std::memcmp (&block[(size_t) k], &single, sizeof (float)), 0)
                    << "position " << start + k << ": " << block[(size_t) k] << " vs " << single;
            }
        }
    }
}

// Converting such huge values or NaN to an integer index is undefined in C++, so the position has
// to be limited first. NaN is expected to give the gain at the start, 2 * 0.25.
TEST (PlanGain, PositionsFarOutsideThePartAreHeldNotWrapped)
{
    auto plan = planWithLimiter ({ 0.25f, 0.5f }, { 2.0f, 4.0f });
    plan.rideDb = { 1.0f, 3.0f };

    EXPECT_EQ (plan.gainAt (1e30), 4.0f * 0.5f);
    EXPECT_EQ (plan.gainAt (-1e30), 2.0f * 0.25f);
    EXPECT_EQ (plan.rideDbAt (1e300), 3.0f);
    EXPECT_EQ (plan.gainAt (std::nan ("")), 2.0f * 0.25f);
}
