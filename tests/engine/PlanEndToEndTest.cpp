#include "engine/measuring/AnalyseFile.h"
#include "engine/plan/Plan.h"

#include "support/ExportFixtures.h"
#include "support/SignalFiles.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
    constexpr double rate = 44100.0;
    constexpr double twoPi = 6.283185307179586;

    // Four "tracks" at very different levels, with a beat every half second so that
    // the peaks stand well above the loudness and the limiter has work to do.
    // Interleaved stereo, made once.
    const std::vector<float>& theSet()
    {
        static const std::vector<float> samples = []
        {
            const int64_t frames = (int64_t) (120.0 * rate);
            std::vector<float> s ((size_t) (2 * frames));
            const double gains[] = { 0.08, 0.5, 0.16, 0.9 };

            for (int64_t frame = 0; frame < frames; ++frame)
            {
                const double t = (double) frame / rate;
                const int track = std::min (3, (int) (t / 30.0));
                const double envelope = 0.3 + 0.7 * std::exp (-std::fmod (t, 0.5) * 14.0);

                for (int channel = 0; channel < 2; ++channel)
                {
                    const double phase = channel == 0 ? 0.0 : 0.7;
                    const double tone = 0.55 * std::sin (twoPi * 110.0 * t + phase) + 0.3 * std::sin (twoPi * 1250.0 * t)
                                      + 0.15 * std::sin (twoPi * 4100.0 * t + 2.0 * phase);
                    s[(size_t) (2 * frame + channel)] = (float) (gains[track] * envelope * tone);
                }
            }

            return s;
        }();

        return samples;
    }

    struct Reference
    {
        double integrated = 0.0;
        double truePeakDb = -200.0;
    };

    // libebur128's integrated loudness and true peak of the set, with the plan's gain
    // applied through fillGain when a plan is given.
    Reference measure (int64_t frames, const trevanta::Plan* plan)
    {
        std::unique_ptr<ebur128_state, void (*) (ebur128_state*)> state (
            ebur128_init (2, (unsigned long) rate, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK),
            [] (ebur128_state* s) { ebur128_destroy (&s); });

        constexpr int blockFrames = 65536;
        std::vector<float> gains (blockFrames, 1.0f), interleaved (2 * blockFrames);

        for (int64_t start = 0; start < frames; start += blockFrames)
        {
            const int n = (int) std::min<int64_t> (blockFrames, frames - start);

            if (plan != nullptr)
                plan->fillGain (gains.data(), n, start);

            for (int k = 0; k < n; ++k)
                for (int c = 0; c < 2; ++c)
                    interleaved[(size_t) (2 * k + c)] = theSet()[(size_t) (2 * (start + k) + c)] * gains[(size_t) k];

            ebur128_add_frames_float (state.get(), interleaved.data(), (size_t) n);
        }

        Reference result;
        ebur128_loudness_global (state.get(), &result.integrated);

        for (unsigned c = 0; c < 2; ++c)
        {
            double peak = 0.0;
            ebur128_true_peak (state.get(), c, &peak);
            result.truePeakDb = std::max (result.truePeakDb, 20.0 * std::log10 (std::max (peak, 1e-10)));
        }

        return result;
    }
}

TEST (PlanEndToEnd, LeveledSetMeasuresAsThePlanSays)
{
    testsupport::TempFolder folder;
    const auto file = folder / "set.wav";
    const int64_t frames = (int64_t) theSet().size() / 2;

    ASSERT_TRUE (trevanta::test::writeSignalFile (file, rate, 2, 32, frames,
        [] (int64_t first, juce::AudioBuffer<float>& block)
        {
            for (int c = 0; c < 2; ++c)
                for (int k = 0; k < block.getNumSamples(); ++k)
                    block.setSample (c, k, theSet()[(size_t) (2 * (first + k) + c)]);
        }));

    juce::String error;
    const auto analysis = trevanta::analyseFile (file, error, {}, { 0, -1 });
    ASSERT_NE (analysis, nullptr) << error;

    const auto original = measure (frames, nullptr);

    struct Case { const char* name; bool automatic; float target; float ceiling; float limit; float fadeIn; float fadeOut; bool limits; };
    const Case cases[] = {
        { "AUTO target", true, -10.0f, -0.1f, 1.0f, 0.0f, 0.0f, false },
        { "loud manual target", false, -7.0f, -1.0f, 3.0f, 0.0f, 0.0f, true },
        { "fades", false, -9.0f, -0.5f, 2.0f, 20.0f, 30.0f, true },
    };

    for (const auto& c : cases)
    {
        trevanta::PlanSettings settings;
        settings.autoTarget = c.automatic;
        settings.targetLufs = c.target;
        settings.ceilingDbtp = c.ceiling;
        settings.limitDb = c.limit;
        settings.fadeInSeconds = c.fadeIn;
        settings.fadeOutSeconds = c.fadeOut;
        settings.rangeDb = 12.0f;

        const auto plan = trevanta::computePlan (*analysis, settings);
        ASSERT_EQ (plan->numSamples, frames);

        // The plan has real work here: a large ride, and where the ride may push the
        // peaks into it, a busy limiter.
        EXPECT_GT (plan->maxBoostDb + plan->maxCutDb, 4.0f) << c.name;

        if (c.limits)
            EXPECT_GT (plan->maxLimiterReductionDb, 0.5f) << c.name;

        EXPECT_NEAR (plan->integratedBefore, original.integrated, 0.1) << c.name;
        EXPECT_NEAR (plan->truePeakBefore, original.truePeakDb, 0.3) << c.name;

        const auto leveled = measure (frames, plan.get());
        EXPECT_NEAR (plan->integratedAfter, leveled.integrated, 0.2) << c.name;

        // The plan's peak comes from the bins' true peaks under the larger ride at the
        // ends of each bin; the measured peak of the leveled signal is close to it, and
        // neither passes the ceiling (the limiter keeps 0.05 dB below it).
        EXPECT_NEAR (plan->truePeakAfter, leveled.truePeakDb, 0.3) << c.name;
        EXPECT_LE (plan->truePeakAfter, c.ceiling - 0.05f + 1e-4f) << c.name;
        EXPECT_LE (leveled.truePeakDb, c.ceiling) << c.name;
    }
}
