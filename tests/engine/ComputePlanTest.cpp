#include "engine/measuring/Analysis.h"
#include "engine/plan/Plan.h"

#include "support/SyntheticAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

using testsupport::Stretch;
using trevanta::PlanSettings;

namespace
{
    const float silent = -120.0f;

    PlanSettings manualTarget (float lufs, float rangeDb = 6.0f)
    {
        PlanSettings s;
        s.autoTarget = false;
        s.targetLufs = lufs;
        s.rangeDb = rangeDb;
        return s;
    }

    // The loudest true peak around each point, straight from its definition.
    std::vector<float> peakDbOfPoints (const trevanta::Analysis& analysis, int hop, size_t points)
    {
        const long long H = hop / 32, bins = (long long) analysis.truePeak.size();
        std::vector<float> peakDb;

        for (long long p = 0; p < (long long) points; ++p)
        {
            float loudest = 0.0f;

            for (long long j = std::max (0LL, (p - 1) * H); j <= std::min ((p + 1) * H, bins - 1); ++j)
                loudest = std::max (loudest, analysis.truePeak[(size_t) j]);

            peakDb.push_back (loudest > 0.0f ? std::max (-200.0f, 20.0f * std::log10 (loudest)) : -200.0f);
        }

        return peakDb;
    }

    float rideAtSeconds (const trevanta::Plan& plan, double seconds)
    {
        return plan.rideDbAt (seconds * plan.sampleRate);
    }

    // A set of tracks at different levels, with breakdowns, gaps of silence and a dip
    // under -50 LUFS, about 25 minutes long.
    std::vector<Stretch> generatedSet (unsigned seed)
    {
        std::mt19937 random (seed);
        std::uniform_real_distribution<float> unit (0.0f, 1.0f);
        std::vector<Stretch> set { { 4.0, silent, -200.0f } };

        for (int track = 0; track < 5; ++track)
        {
            const float level = -18.0f + 12.0f * unit (random);
            const float crest = 6.0f + 8.0f * unit (random);
            const double length = 150.0 + 200.0 * unit (random);

            if (unit (random) < 0.5f)
            {
                const float down = 6.0f + 8.0f * unit (random);
                set.push_back ({ length * 0.4, level, level + crest });
                set.push_back ({ 60.0, level - down, level - down + crest });
                set.push_back ({ length * 0.6, level, level + crest });
            }
            else
                set.push_back ({ length, level, level + crest });

            const float gap = unit (random);

            if (gap < 0.3f)
                set.push_back ({ 2.0 + 8.0 * unit (random), silent, -200.0f });
            else if (gap < 0.5f)
                set.push_back ({ 5.0, -60.0f, -40.0f });
        }

        set.push_back ({ 6.0, silent, -200.0f });
        return set;
    }
}

TEST (ComputePlan, FrameOfThePlan)
{
    const auto analysis = testsupport::makeSyntheticAnalysis ({ { 61.3, -12.0f, -3.0f } }, 48000.0);
    PlanSettings settings;
    settings.targetLufs = -9.5f;
    settings.rideStyle = trevanta::RideStyle::Tight;

    const auto plan = trevanta::computePlan (analysis, settings);
    EXPECT_EQ (plan->sampleRate, 48000.0);
    EXPECT_EQ (plan->numSamples, analysis.numSamples);
    EXPECT_EQ (plan->hop, 24000);
    EXPECT_EQ (plan->settings.targetLufs, -9.5f);
    EXPECT_EQ (plan->settings.rideStyle, trevanta::RideStyle::Tight);
    EXPECT_EQ ((int) plan->shortTermLufs.size(), analysis.numPoints());
    EXPECT_EQ (plan->trackLufs.size(), plan->shortTermLufs.size());
    EXPECT_EQ (plan->rideDb.size(), plan->shortTermLufs.size());
    EXPECT_EQ (plan->rideGain.size(), plan->shortTermLufs.size());
    EXPECT_EQ (plan->limiterGain.size(), analysis.truePeak.size());

    for (int p = 0; p < analysis.numPoints(); ++p)
        EXPECT_EQ (plan->shortTermLufs[(size_t) p], analysis.shortTermLoudnessAt (p));

    // A whole file without fades: no fade and no micro-fade.
    EXPECT_EQ (plan->fadeInStart, -1.0);
    EXPECT_EQ (plan->fadeInEnd, -1.0);
    EXPECT_EQ (plan->fadeOutStart, -1.0);
    EXPECT_EQ (plan->fadeOutEnd, -1.0);
    EXPECT_EQ (plan->microFadeIn, 0.0);
    EXPECT_EQ (plan->microFadeOut, 0.0);
    EXPECT_NEAR (plan->integratedBefore, -12.0f, 0.01f);
    EXPECT_NEAR (plan->truePeakBefore, -3.0f, 0.01f);
}

TEST (ComputePlan, NoMeasuredLevel)
{
    // Everything at or below -50 LUFS, with clicks that pass the ceiling.
    auto analysis = testsupport::makeSyntheticAnalysis ({ { 30.0, -60.0f, -30.0f }, { 30.0, silent, -200.0f } });
    analysis.truePeak[1000] = 2.0f;

    for (bool automatic : { true, false })
    {
        auto settings = manualTarget (-7.0f);
        settings.autoTarget = automatic;
        const auto plan = trevanta::computePlan (analysis, settings);

        for (float v : plan->trackLufs)
            EXPECT_TRUE (std::isnan (v));

        EXPECT_EQ (plan->autoTargetLufs, -120.0f);
        EXPECT_EQ (plan->effectiveTargetLufs, automatic ? -120.0f : -7.0f);
        EXPECT_EQ (plan->spreadBefore, 0.0f);
        EXPECT_EQ (plan->spreadAfter, 0.0f);
        EXPECT_EQ (plan->maxBoostDb, 0.0f);
        EXPECT_EQ (plan->maxCutDb, 0.0f);

        for (size_t p = 0; p < plan->rideDb.size(); ++p)
        {
            EXPECT_EQ (plan->rideDb[p], 0.0f);
            EXPECT_EQ (plan->rideGain[p], 1.0f);
        }

        // The limiter still holds the click under the ceiling.
        EXPECT_LT (plan->limiterGain[1000], 0.5f);
        EXPECT_LE (plan->truePeakAfter, -0.15f + 1e-4f);
        EXPECT_GT (plan->maxLimiterReductionDb, 6.0f);
    }
}

TEST (ComputePlan, CorrectionWithinRangeAndHeadroom)
{
    struct Case
    {
        const char* name;
        float level, peak;                // the track
        float target, range, limit;       // the settings
        float amount;
        float expectedRide;               // in the middle of the track
    };

    const Case cases[] = {
        { "10 LU below, range 6", -20.0f, -12.0f, -10.0f, 6.0f, 1.0f, 1.0f, 6.0f },
        { "10 LU above, range 6", -10.0f, -2.0f, -20.0f, 6.0f, 1.0f, 1.0f, -6.0f },
        { "10 LU below, headroom smaller", -20.0f, -3.0f, -10.0f, 6.0f, 1.0f, 1.0f, 3.85f },
        { "headroom example", -12.0f, -6.0f, 0.0f, 20.0f, 0.0f, 1.0f, 5.85f },
        { "half the amount", -16.0f, -10.0f, -10.0f, 6.0f, 1.0f, 0.5f, 3.0f },
        // Peaks above the ceiling plus the limit: the headroom cuts below -range.
        { "headroom below -range", -10.0f, 4.0f, -10.0f, 2.0f, 1.0f, 1.0f, -3.15f },
        // Amount 0: no correction, except where the headroom is negative.
        { "amount 0", -10.0f, 1.0f, -20.0f, 6.0f, 1.0f, 0.0f, -0.15f },
    };

    for (const auto& c : cases)
    {
        const auto analysis = testsupport::makeSyntheticAnalysis ({ { 600.0, c.level, c.peak } });
        auto settings = manualTarget (c.target, c.range);
        settings.limitDb = c.limit;
        settings.amount = c.amount;
        const auto plan = trevanta::computePlan (analysis, settings);

        EXPECT_NEAR (rideAtSeconds (*plan, 300.0), c.expectedRide, 0.01f) << c.name;
        EXPECT_NEAR (plan->trackLufs[600], c.level, 0.01f) << c.name;
    }
}

TEST (ComputePlan, AutoTargetIsMedianLoweredToReach)
{
    struct Case { const char* name; float peak; float amount; float expected; };
    const Case cases[] = {
        { "peaks leave room: the median", -6.0f, 1.0f, -10.0f },
        // Headroom -0.15 dB (peaks at +1 dBTP with the default limit of 1 dB):
        // amount 1 reaches -10.15, amount 0 uses headroom / 0.05 and reaches -13.
        { "negative headroom", 1.0f, 1.0f, -10.15f },
        { "negative headroom, amount 0", 1.0f, 0.0f, -13.0f },
    };

    for (const auto& c : cases)
    {
        const auto analysis = testsupport::makeSyntheticAnalysis ({ { 600.0, -10.0f, c.peak } });
        PlanSettings settings;
        settings.amount = c.amount;
        const auto plan = trevanta::computePlan (analysis, settings);

        EXPECT_NEAR (plan->autoTargetLufs, c.expected, 0.01f) << c.name;
        EXPECT_EQ (plan->effectiveTargetLufs, plan->autoTargetLufs) << c.name;

        settings.autoTarget = false;
        EXPECT_EQ (trevanta::computePlan (analysis, settings)->effectiveTargetLufs, settings.targetLufs) << c.name;
    }
}

TEST (ComputePlan, SpreadBeforeAndAfter)
{
    // Tracks alternating between -8 and -14 LUFS: 6 LU apart before, close after.
    std::vector<Stretch> set;

    for (int i = 0; i < 6; ++i)
        set.push_back ({ 300.0, i % 2 == 0 ? -8.0f : -14.0f, i % 2 == 0 ? -2.0f : -8.0f });

    const auto plan = trevanta::computePlan (testsupport::makeSyntheticAnalysis (set), manualTarget (-11.0f));
    EXPECT_NEAR (plan->spreadBefore, 6.0f, 0.05f);
    EXPECT_LT (plan->spreadAfter, 1.0f);
    EXPECT_NEAR (plan->maxBoostDb, 3.0f, 0.05f);
    EXPECT_NEAR (plan->maxCutDb, 3.0f, 0.05f);
    EXPECT_NEAR (plan->integratedAfter, -11.0f, 0.1f);
}

TEST (ComputePlan, FadesAndMicroFades)
{
    const double rate = 44100.0, hop = 22050.0;

    struct Case
    {
        const char* name;
        std::vector<Stretch> set;
        float fadeIn, fadeOut;
        double first, last;   // music span in points
        double inLength, outLength;
    };

    const Case cases[] = {
        // 40 s of music: 30 s fades are cut to half of it and meet in the middle.
        { "30 s fades on 40 s", { { 40.0, -10.0f, -3.0f } }, 30.0f, 30.0f, 0, 80, 20.0 * rate, 20.0 * rate },
        { "5 s fades", { { 40.0, -10.0f, -3.0f } }, 5.0f, 5.0f, 0, 80, 5.0 * rate, 5.0 * rate },
        { "fade-in only", { { 40.0, -10.0f, -3.0f } }, 3.0f, 0.0f, 0, 80, 3.0 * rate, 0.0 },
        // Silence around the music: the 3 s loudness window sees the music from 1.5 s
        // before it starts to 1.5 s after it ends (points 18 and 102).
        { "music inside silence", { { 10.0, silent, -200.0f }, { 40.0, -10.0f, -3.0f }, { 10.0, silent, -200.0f } },
          30.0f, 30.0f, 18, 102, 21.0 * rate, 21.0 * rate },
        { "silence: no span, no fade", { { 40.0, silent, -200.0f } }, 30.0f, 30.0f, 80, 0, 0.0, 0.0 },
    };

    for (const auto& c : cases)
    {
        PlanSettings settings;
        settings.fadeInSeconds = c.fadeIn;
        settings.fadeOutSeconds = c.fadeOut;
        const auto plan = trevanta::computePlan (testsupport::makeSyntheticAnalysis (c.set), settings);

        if (c.inLength > 0.0)
        {
            EXPECT_EQ (plan->fadeInStart, c.first * hop) << c.name;
            EXPECT_EQ (plan->fadeInEnd, c.first * hop + c.inLength) << c.name;
        }
        else
        {
            EXPECT_EQ (plan->fadeInStart, -1.0) << c.name;
            EXPECT_EQ (plan->fadeInEnd, -1.0) << c.name;
        }

        if (c.outLength > 0.0)
        {
            EXPECT_EQ (plan->fadeOutStart, c.last * hop - c.outLength) << c.name;
            EXPECT_EQ (plan->fadeOutEnd, c.last * hop) << c.name;
        }
        else
        {
            EXPECT_EQ (plan->fadeOutStart, -1.0) << c.name;
            EXPECT_EQ (plan->fadeOutEnd, -1.0) << c.name;
        }
    }

    // Micro-fades where the part was cut out of a longer file.
    struct Cut { const char* name; long long start; long long extraAfter; double in, out; };
    const Cut cuts[] = {
        { "whole file", 0, 0, 0.0, 0.0 },
        { "cut from inside", 44100 * 5, 44100 * 7, 441.0, 441.0 },
        { "cut at the start only", 0, 1000, 0.0, 441.0 },
        { "cut at the end only", 1000, 0, 441.0, 0.0 },
    };

    for (const auto& c : cuts)
    {
        auto analysis = testsupport::makeSyntheticAnalysis ({ { 40.0, -10.0f, -3.0f } });
        analysis.startSample = c.start;
        analysis.fileLengthInSamples = c.start + analysis.numSamples + c.extraAfter;
        const auto plan = trevanta::computePlan (analysis, PlanSettings());
        EXPECT_EQ (plan->microFadeIn, c.in) << c.name;
        EXPECT_EQ (plan->microFadeOut, c.out) << c.name;
    }
}

TEST (ComputePlan, UnknownRideStyleBehavesAsNormal)
{
    const auto analysis = testsupport::makeSyntheticAnalysis (generatedSet (5), 44100.0, 5, 1.0f);
    PlanSettings normal, seven;
    seven.rideStyle = 7;

    const auto a = trevanta::computePlan (analysis, normal);
    const auto b = trevanta::computePlan (analysis, seven);
    EXPECT_EQ (a->rideDb, b->rideDb);
    EXPECT_EQ (a->limiterGain, b->limiterGain);
    EXPECT_EQ (a->integratedAfter, b->integratedAfter);
}

TEST (ComputePlan, BreakdownIsLeftAloneByEveryStyle)
{
    // A minute 10 LU down inside a track: its level is the track's, so the ride does
    // not lift it.
    const auto analysis = testsupport::makeSyntheticAnalysis ({ { 300.0, -10.0f, -4.0f },
                                                                { 60.0, -20.0f, -14.0f },
                                                                { 300.0, -10.0f, -4.0f } });

    for (int style : { 0, 1, 2 })
    {
        auto settings = manualTarget (-8.0f);
        settings.rideStyle = style;
        const auto plan = trevanta::computePlan (analysis, settings);

        for (double t = 250.0; t <= 410.0; t += 5.0)
            EXPECT_NEAR (rideAtSeconds (*plan, t), 2.0f, 0.01f) << "style " << style << " at " << t << " s";

        EXPECT_NEAR (plan->trackLufs[2 * 330], -10.0f, 0.01f) << "style " << style;
    }
}

TEST (ComputePlan, LongQuietStretchIsFollowed)
{
    // Four minutes 10 LU down: a quiet track, not a breakdown. Its level is followed
    // from a minute in to a minute before its end by every style, and the ride lifts
    // it by the whole range; the widest window (SMOOTH, 150 s) only just reaches
    // across its middle, which it still lifts by more than 5.5 dB.
    const auto analysis = testsupport::makeSyntheticAnalysis ({ { 300.0, -10.0f, -4.0f },
                                                                { 240.0, -20.0f, -14.0f },
                                                                { 300.0, -10.0f, -4.0f } });

    for (int style : { 0, 1, 2 })
    {
        auto settings = manualTarget (-10.0f);
        settings.rideStyle = style;
        const auto plan = trevanta::computePlan (analysis, settings);

        EXPECT_NEAR (plan->trackLufs[2 * 360], -20.0f, 0.01f) << "style " << style;
        EXPECT_NEAR (plan->trackLufs[2 * 480], -20.0f, 0.01f) << "style " << style;
        EXPECT_NEAR (rideAtSeconds (*plan, 360.0), 6.0f, 0.01f) << "style " << style;
        EXPECT_NEAR (rideAtSeconds (*plan, 480.0), 6.0f, 0.01f) << "style " << style;
        EXPECT_GT (rideAtSeconds (*plan, 420.0), 5.5f) << "style " << style;
        EXPECT_NEAR (rideAtSeconds (*plan, 150.0), 0.0f, 0.01f) << "style " << style;
        EXPECT_NEAR (rideAtSeconds (*plan, 700.0), 0.0f, 0.01f) << "style " << style;

        if (style != 0)
            EXPECT_NEAR (rideAtSeconds (*plan, 420.0), 6.0f, 0.01f) << "style " << style;
    }
}

TEST (ComputePlan, RideKeepsPeaksWithinCeilingPlusLimit)
{
    struct Setting { float ceiling; float limit; float amount; bool automatic; float target; float range; };
    const Setting settingsTable[] = {
        { -0.1f, 1.0f, 1.0f, true, -10.0f, 6.0f },
        { -0.1f, 0.0f, 1.0f, false, -6.0f, 12.0f },
        { -1.0f, 3.0f, 0.5f, false, -8.0f, 9.0f },
        { -3.0f, 1.0f, 0.0f, true, -10.0f, 6.0f },
        { -0.1f, 6.0f, 1.0f, false, -4.0f, 18.0f },
    };

    for (unsigned seed = 1; seed <= 2; ++seed)
    {
        const auto analysis = testsupport::makeSyntheticAnalysis (generatedSet (seed), 44100.0, seed, 1.5f);

        for (int style : { 0, 1, 2 })
        {
            for (const auto& s : settingsTable)
            {
                PlanSettings settings;
                settings.ceilingDbtp = s.ceiling;
                settings.limitDb = s.limit;
                settings.amount = s.amount;
                settings.autoTarget = s.automatic;
                settings.targetLufs = s.target;
                settings.rangeDb = s.range;
                settings.rideStyle = style;

                const auto plan = trevanta::computePlan (analysis, settings);
                const auto peakDb = peakDbOfPoints (analysis, plan->hop, plan->rideDb.size());
                const auto what = "seed " + std::to_string (seed) + " style " + std::to_string (style)
                                + " ceiling " + std::to_string (s.ceiling) + " limit " + std::to_string (s.limit);

                // Float rounding of the smoothing sums is far below 1e-4 dB.
                float worst = -1e9f;
                for (size_t p = 0; p < plan->rideDb.size(); ++p)
                    worst = std::max (worst, plan->rideDb[p] + peakDb[p] - (s.ceiling - 0.05f + s.limit));

                EXPECT_LE (worst, 1e-4f) << what;
                EXPECT_LE (plan->truePeakAfter, s.ceiling - 0.05f + 1e-4f) << what;

                for (float v : plan->trackLufs)
                    ASSERT_FALSE (std::isnan (v)) << what;

                for (float g : plan->limiterGain)
                    ASSERT_TRUE (g > 0.0f && g <= 1.0f) << what << ": " << g;

                EXPECT_LE (plan->maxBoostDb, s.range + 1e-4f) << what;
            }
        }
    }
}

TEST (ComputePlan, GainTimesTruePeakStaysUnderTheCeiling)
{
    // Every sample's gain against the true peak of its bin. Between two bin centres the
    // limiter gain is interpolated between values that are both no higher than the
    // bin's own need, and the ride inside one bin is at most its larger end, except
    // where the bin holds a point: there the ride's slope changes, by at most a few
    // millionths over 32 samples for a ride smoothed over seconds. Float rounding of the
    // products adds a few units in 1e-7. So the margin allowed is 1e-5 (0.0001 dB),
    // well inside the 0.05 dB the limiter keeps below the ceiling.
    const auto analysis = testsupport::makeSyntheticAnalysis (
        { { 3.0, silent, -200.0f }, { 120.0, -16.0f, -2.0f }, { 60.0, -7.0f, 2.0f }, { 120.0, -14.0f, 1.0f } },
        44100.0, 9, 1.0f);

    for (int style : { 0, 1, 2 })
    {
        auto settings = manualTarget (-6.0f, 12.0f);
        settings.limitDb = 4.0f;
        settings.rideStyle = style;
        settings.fadeOutSeconds = 10.0f;
        const auto plan = trevanta::computePlan (analysis, settings);
        const float ceilLin = (float) std::pow (10.0, 0.05 * (settings.ceilingDbtp - 0.05));

        std::vector<float> gains (65536);
        float worst = 0.0f;

        for (long long start = 0; start < analysis.numSamples; start += (long long) gains.size())
        {
            const int count = (int) std::min<long long> ((long long) gains.size(), analysis.numSamples - start);
            plan->fillGain (gains.data(), count, start);

            for (int k = 0; k < count; ++k)
                worst = std::max (worst, gains[(size_t) k] * analysis.truePeak[(size_t) ((start + k) / 32)] / ceilLin);
        }

        EXPECT_LE (worst, 1.0f + 1e-5f) << "style " << style;
        EXPECT_GT (worst, 0.9f) << "style " << style;   // the limiter did work here
        EXPECT_GT (plan->limitedPercent, 0.0f) << "style " << style;
    }
}

TEST (ComputePlan, EmptyAnalysisGivesAFlatPlan)
{
    // Nothing measured at all: one point, no bins. The plan is flat and its gain is 1.
    const trevanta::Analysis analysis;
    const auto plan = trevanta::computePlan (analysis, PlanSettings());

    ASSERT_EQ (plan->rideDb.size(), 1u);
    EXPECT_EQ (plan->rideDb[0], 0.0f);
    EXPECT_TRUE (plan->limiterGain.empty());
    EXPECT_EQ (plan->integratedBefore, -120.0f);
    EXPECT_EQ (plan->integratedAfter, -120.0f);
    EXPECT_EQ (plan->truePeakBefore, -120.0f);
    EXPECT_EQ (plan->truePeakAfter, -120.0f);
    EXPECT_EQ (plan->limitedPercent, 0.0f);
    EXPECT_EQ (plan->maxLimiterReductionDb, 0.0f);
    EXPECT_EQ (plan->gainAt (0.0), 1.0f);
}

TEST (ComputePlan, SameBitsOnAnyNumberOfThreads)
{
    // Forty minutes of tracks at different levels, loud enough for the limiter to work.
    std::vector<testsupport::Stretch> set;

    for (int t = 0; t < 8; ++t)
    {
        const float level = -14.0f + 1.3f * (float) ((t * 5) % 7);
        set.push_back ({ 290.0, level, level + 13.0f });
        set.push_back ({ 10.0, level - 12.0f, level - 2.0f });
    }

    const auto analysis = testsupport::makeSyntheticAnalysis (set, 44100.0, 7, 1.0f);

    const auto sameBits = [] (const auto& a, const auto& b)
    {
        return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
    };

    for (int style = 0; style < 3; ++style)
    {
        PlanSettings settings;
        settings.rideStyle = style;
        settings.ceilingDbtp = -1.0f;
        settings.fadeInSeconds = 5.0f;
        const auto one = computePlan (analysis, settings, 1);

        for (int threads : { 3, 8 })
        {
            SCOPED_TRACE (testing::Message() << "style " << style << ", " << threads << " threads");
            const auto many = computePlan (analysis, settings, threads);
            EXPECT_TRUE (sameBits (one->limiterGain, many->limiterGain));
            EXPECT_TRUE (sameBits (one->rideGain, many->rideGain));
            EXPECT_EQ (one->truePeakAfter, many->truePeakAfter);
            EXPECT_EQ (one->truePeakBefore, many->truePeakBefore);
            EXPECT_EQ (one->limitedPercent, many->limitedPercent);
            EXPECT_EQ (one->maxLimiterReductionDb, many->maxLimiterReductionDb);
            EXPECT_EQ (std::memcmp (&one->integratedAfter, &many->integratedAfter, sizeof (float)), 0);
        }

        EXPECT_GT (one->maxLimiterReductionDb, 0.0f) << "the limiter has work to do";
    }

    // a plan let go gives its gain curve to the next; the next is no different for it
    auto first = computePlan (analysis, {}, 4);
    const auto copy = first->limiterGain;
    const auto* storage = first->limiterGain.data();
    first.reset();
    const auto again = computePlan (analysis, {}, 4);
    EXPECT_EQ (again->limiterGain.data(), storage);
    EXPECT_TRUE (sameBits (again->limiterGain, copy));
}
