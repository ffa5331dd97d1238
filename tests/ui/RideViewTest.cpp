/*
 * Checks the columns a RideView makes from an analysis and a plan, one column for each pixel of
 * the plot area's width. expectedColumn works a column out a second time straight from the arrays,
 * and expectColumnsMatch compares that with the view's own columns over the range shown at that
 * moment. A test sets up a view, changes it, rebuilds and compares, in places also against values
 * worked out by hand. The last test leaves the explicit rebuild out, since the setters have to do
 * it themselves. The fixture's data has 3200 samples a second, 32 samples to a bin and half a
 * second to a point.
 */
#include "ui/widgets/RideView.h"
#include "ui/widgets/Skin.h"

#include "engine/texts/Translation.h"

#include "RideViewFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>

namespace
{
    using namespace rideviewtest;

    //==============================================================================
    // The columns worked out again from the arrays, one column at a time, without the view.
    RideView::Column expectedColumn (const Analysis& a, const Plan* p, double viewStart, double viewLength,
                                     int n, int i)
    {
        RideView::Column c;
        // Column i covers t0 to t1 in seconds: with 40 s over 400 columns, column 50 runs from 5.0
        // to 5.1 s.
        const double t0 = viewStart + i * viewLength / n;
        const double t1 = viewStart + (i + 1) * viewLength / n;
        // The column's centre in samples, where the ride, the track level and the loudness of a
        // short column are read. For column 50 that is 5.05 * 3200 = 16160.
        const double m = (t0 + t1) / 2 * a.sampleRate;
        const auto bins = (long long) a.truePeak.size();

        // A bin holds 32 samples, and the column reads from the bin at t0 up to, but not
        // including, the bin at t1. A column from 12 to 14 s reads bins 1200 to 1399.
        long long first = (long long) (t0 * a.sampleRate / 32);
        // Both ends stay inside the array, and end lies at least one past first. A column from
        // 12.0 to 12.005 s truncates to 1200 at both ends, so end is raised to 1201 and one bin is
        // read instead of none.
        first = std::max (0LL, std::min (first, bins - 1));
        long long end = (long long) (t1 * a.sampleRate / 32);
        end = std::min (std::max (end, first + 1), bins);

        double ride = 1.0;
        if (p != nullptr)
        {
            // The ride is read once, at the centre, and applied to every bin of the column.
            const double v = trevanta::interpolateCurve (p->rideDb, m / p->hop);
            // NaN fails this comparison, so a missing ride gives a gain of 0, the same as a ride
            // of -100 dB or less. A ride of -2 dB gives 0.794.
            ride = v > -100.0 ? std::pow (10.0, v / 20.0) : 0.0;
        }

        // A limiter gain of 1 changes nothing, so a column the limiter leaves alone ends at 0 dB.
        double sumBefore = 0, sumAfter = 0, smallest = 1;
        for (long long j = first; j < end; ++j)
        {
            const double limit = p != nullptr ? p->limiterGain[(size_t) j] : 1.0;
            // Unlike the ride, the fade is taken for each bin, at the bin's first sample, because
            // it can move a long way within one wide column.
            const double fade = p != nullptr ? p->fadeGainAt (32.0 * (double) j) : 1.0;
            const double gain = limit * ride * fade;
            c.peakBefore = std::max (c.peakBefore, a.truePeak[(size_t) j]);
            c.peakAfter = std::max (c.peakAfter, (float) (gain * a.truePeak[(size_t) j]));
            sumBefore += a.meanSquare[(size_t) j];
            // A mean square is a power, so the gain goes in squared: a gain of 0.5 leaves a
            // quarter.
            sumAfter += a.meanSquare[(size_t) j] * gain * gain;
            // This follows the limiter's own gain, so that ride and fade do not show up in
            // limiterDb.
            smallest = std::min (smallest, limit);
        }

        c.rmsBefore = (float) std::sqrt (sumBefore / (double) (end - first));
        c.rmsAfter = (float) std::sqrt (sumAfter / (double) (end - first));

        // Without a plan each gain was 1 and the after values equal the before values. The
        // loudness, track, ride and limiter fields keep what a new Column holds.
        if (p == nullptr)
            return c;

        const double pointLength = 5.0 * a.blockSize;
        const double p0 = t0 * a.sampleRate / pointLength, p1 = t1 * a.sampleRate / pointLength;
        // Reads a curve between two points and holds its end values outside it. A NaN at either
        // neighbour makes the result NaN, even when x falls exactly on the other one, since 0 *
        // NaN is NaN. The curve must not be empty.
        const auto lerp = [] (const std::vector<float>& v, double x) -> double
        {
            if (x <= 0) return v.front();
            const auto k = (size_t) std::floor (x);
            if (k + 1 >= v.size()) return v.back();
            return v[k] + (x - (double) k) * (v[k + 1] - v[k]);
        };

        // A column at least one point long averages the points inside it; a shorter one may
        // contain none, so it interpolates at its centre instead.
        if (p1 - p0 >= 1.0)
        {
            // Missing points do not count; a column whose points are all missing has no loudness.
            double sum = 0;
            int count = 0, covered = 0;
            // Both ends count, so neighbouring columns can share a point: with columns of 2 s,
            // point 28 belongs to column 6 (24 .. 28) and to column 7 (28 .. 32).
            for (int k = (int) std::ceil (p0); k <= (int) std::floor (p1) && k < (int) p->shortTermLufs.size(); ++k)
            {
                ++covered;
                if (! std::isnan (p->shortTermLufs[(size_t) k]))
                {
                    sum += std::max (p->shortTermLufs[(size_t) k], -60.0f);
                    ++count;
                }
            }
            // covered tells the two empty cases apart: points that are there but missing give a
            // missing loudness, while a column past the last point gets -120, the value of a new
            // column.
            c.loudnessBefore = count > 0 ? (float) (sum / count) : covered > 0 ? missing : -120.0f;
        }
        else
        {
            c.loudnessBefore = (float) lerp (p->shortTermLufs, m / pointLength);
        }

        c.trackBefore = (float) lerp (p->trackLufs, m / pointLength);
        c.rideDb = (float) lerp (p->rideDb, m / p->hop);
        // The floor also catches a gain of 0, whose logarithm is minus infinity. A gain of 0.5
        // gives -6.02 dB.
        c.limiterDb = (float) std::max (20.0 * std::log10 (smallest), -60.0);
        // A NaN in either term carries over, so a missing ride leaves both after levels missing
        // too.
        c.trackAfter = c.trackBefore + c.rideDb;
        c.loudnessAfter = c.loudnessBefore + c.rideDb;
        return c;
    }

    // NaN on both sides counts as equal; otherwise within a relative hair.
    void expectClose (float actual, float expected, const char* what, int column)
    {
        // EXPECT_NEAR fails for two NaNs, so they are handled first. A NaN where a number is
        // expected still fails below.
        if (std::isnan (expected))
        {
            EXPECT_TRUE (std::isnan (actual)) << what << " of column " << column << " is " << actual;
            return;
        }

        // The fixed part covers values near 0, the relative part large ones: at -120 the tolerance
        // is 0.0121, at 0.5 it is 0.00015.
        EXPECT_NEAR (actual, expected, 1.0e-4f + 1.0e-4f * std::abs (expected)) << what << " of column " << column;
    }

    // Compares the columns as they stand, without rebuilding them, so a view that has gone stale
    // fails here. Pass a null plan when the view has none.
    void expectColumnsMatch (const RideView& view, const Analysis& a, const Plan* p)
    {
        const auto& columns = view.getColumns();
        const auto n = (int) columns.size();
        // ASSERT leaves just this helper; the calling test goes on after it.
        ASSERT_EQ (n, view.getPlotArea().getWidth());

        for (int i = 0; i < n; ++i)
        {
            const auto e = expectedColumn (a, p, view.getViewStart(), view.getViewLength(), n, i);
            const auto& c = columns[(size_t) i];
            expectClose (c.peakBefore, e.peakBefore, "peakBefore", i);
            expectClose (c.rmsBefore, e.rmsBefore, "rmsBefore", i);
            expectClose (c.peakAfter, e.peakAfter, "peakAfter", i);
            expectClose (c.rmsAfter, e.rmsAfter, "rmsAfter", i);
            expectClose (c.loudnessBefore, e.loudnessBefore, "loudnessBefore", i);
            expectClose (c.loudnessAfter, e.loudnessAfter, "loudnessAfter", i);
            expectClose (c.trackBefore, e.trackBefore, "trackBefore", i);
            expectClose (c.trackAfter, e.trackAfter, "trackAfter", i);
            expectClose (c.rideDb, e.rideDb, "rideDb", i);
            expectClose (c.limiterDb, e.limiterDb, "limiterDb", i);
        }
    }

    //==============================================================================
    TEST (RideViewColumns, WholeSetMatchesTheArrays)
    {
        ViewFixture f;
        f.view.rebuildColumns();
        // The plot is 52 px narrower than the view, here as in the other tests: 452 px give 400
        // columns, 600 px give 548.
        ASSERT_EQ (f.view.getColumns().size(), 1096u);
        expectColumnsMatch (f.view, *f.analysis, f.plan.get());
    }

    TEST (RideViewColumns, HandWorkedStretches)
    {
        // 452 px wide: 400 columns of 0.1 s, ten bins and a fifth of a point each.
        ViewFixture f (452, 426);
        f.view.rebuildColumns();
        const auto& c = f.view.getColumns();
        ASSERT_EQ (c.size(), 400u);

        // Loud stretch, column 50 (5.0 .. 5.1 s): peaks reach 0.9, ride -2 dB, no limiter.
        const auto loudRide = std::pow (10.0f, -2.0f / 20.0f);
        EXPECT_NEAR (c[50].peakBefore, 0.9f, 1e-6f);
        EXPECT_NEAR (c[50].rmsBefore, std::sqrt (0.1f), 1e-6f);
        // 0.9 * 0.794 = 0.715. The loudness of -8 and the ride of -2 dB add up to the -10 expected
        // below.
        EXPECT_NEAR (c[50].peakAfter, 0.9f * loudRide, 1e-5f);
        EXPECT_NEAR (c[50].rmsAfter, std::sqrt (0.1f) * loudRide, 1e-5f);
        EXPECT_NEAR (c[50].loudnessBefore, -8.0f, 1e-5f);
        EXPECT_NEAR (c[50].trackAfter, -10.0f, 1e-5f);
        EXPECT_FLOAT_EQ (c[50].limiterDb, 0.0f);

        // Quiet stretch, column 170 (17.0 .. 17.1 s): +6 dB.
        const auto quietRide = std::pow (10.0f, 6.0f / 20.0f);
        EXPECT_NEAR (c[170].rmsBefore, 0.02f, 1e-6f);
        EXPECT_NEAR (c[170].rmsAfter, 0.02f * quietRide, 1e-5f);
        // The loudness before is -16, and the ride of +6 dB brings it to -10, the same level as
        // the loud stretch.
        EXPECT_NEAR (c[170].loudnessAfter, -10.0f, 1e-5f);

        // Column 150 sits on the missing short-term point 30: no loudness, but a track level.
        EXPECT_TRUE (std::isnan (c[150].loudnessBefore));
        EXPECT_TRUE (std::isnan (c[150].loudnessAfter));
        EXPECT_NEAR (c[150].trackAfter, -10.0f, 1e-5f);

        // Limited stretch, column 250: the limiter halves every bin, -6.02 dB.
        EXPECT_NEAR (c[250].peakBefore, 1.4f, 1e-6f);
        // The peak falls exactly by half, from 1.4 to 0.7, so the ride is 0 dB here and the
        // limiter alone is at work.
        EXPECT_NEAR (c[250].peakAfter, 0.7f, 1e-6f);
        EXPECT_NEAR (c[250].limiterDb, -6.0206f, 1e-3f);

        // Fade, column 350 (35.0 .. 35.1 s): halfway through the fade-out the envelope is
        // fadeCurve (0.5) = 0.03065 at the start of the column and a little lower at its end.
        EXPECT_LT (c[350].peakAfter, 0.5f * std::pow (10.0f, -1.0f / 20.0f) * 0.0307f);
        // A peak of 0.5 and a ride of -1 dB give 0.4456 before the fade, so the two bounds are
        // about 0.0137 and 0.0129.
        EXPECT_GT (c[350].peakAfter, 0.5f * std::pow (10.0f, -1.0f / 20.0f) * 0.0290f);
        // The last column ends in silence: the envelope is 0 at the fade's end.
        EXPECT_LT (c[399].peakAfter, 1e-3f);
        EXPECT_GT (c[399].peakBefore, 0.49f);

        // The missing ride (points 44 .. 47, 22 .. 23.5 s) leaves columns without a ride and
        // without an after waveform.
        EXPECT_TRUE (std::isnan (c[225].rideDb));
        EXPECT_TRUE (std::isnan (c[225].trackAfter));
        // Exact equality holds because the missing ride makes the gain 0, not just a small number.
        EXPECT_EQ (c[225].peakAfter, 0.0f);
        EXPECT_NEAR (c[225].peakBefore, 1.4f, 1e-6f);
    }

    TEST (RideViewColumns, NarrowerThanABinReadsOneBin)
    {
        // 10 s over 2000 columns: 16 samples a column, half a bin.
        ViewFixture f (2052, 426);
        f.view.setViewRange (12.0, 10.0);
        f.view.rebuildColumns();
        const auto& c = f.view.getColumns();
        ASSERT_EQ (c.size(), 2000u);

        for (int i = 0; i < 2000; ++i)
        {
            // Two columns share each bin: columns 0 and 1 start at 12.0 and 12.005 s and both read
            // bin 1200.
            const auto bin = (size_t) ((12.0 + i * 10.0 / 2000) * rate / 32);
            // With a single bin there is nothing to combine, so the peak has to be that bin's
            // value exactly.
            ASSERT_EQ (c[(size_t) i].peakBefore, f.analysis->truePeak[bin]) << i;
            ASSERT_NEAR (c[(size_t) i].rmsBefore, std::sqrt (f.analysis->meanSquare[bin]), 1e-6f) << i;
        }

        expectColumnsMatch (f.view, *f.analysis, f.plan.get());
    }

    TEST (RideViewColumns, ShortColumnsInterpolateTheLoudness)
    {
        // 10 s from 30 s over 1000 columns: 0.01 s each, a fiftieth of a point. The fade's
        // loudness falls 1.5 LU a point (3 LU a second).
        ViewFixture f (1052, 426);
        f.view.setViewRange (30.0, 10.0);
        f.view.rebuildColumns();
        const auto& c = f.view.getColumns();

        for (int i : { 0, 1, 125, 333, 998 })
        {
            // Column 125 has its centre at 31.255 s, which gives -10 - 3 * 1.255 = -13.765.
            const double centre = 30.0 + (i + 0.5) * 0.01;
            EXPECT_NEAR (c[(size_t) i].loudnessBefore, (float) (-10.0 - 3.0 * (centre - 30.0)), 1e-3f) << i;
        }

        expectColumnsMatch (f.view, *f.analysis, f.plan.get());
    }

    TEST (RideViewColumns, WideColumnsAverageTheirPointsFlooredAtMinus60)
    {
        // 20 columns of 2 s: each covers 5 points (4i .. 4i + 4).
        ViewFixture f (72, 426);
        f.view.rebuildColumns();
        const auto& c = f.view.getColumns();
        ASSERT_EQ (c.size(), 20u);

        // Column 6 covers points 24 .. 28: -16, -70 (as -60), -75 (as -60), -16, -16.
        EXPECT_NEAR (c[6].loudnessBefore, (-16.0f * 3 - 120.0f) / 5, 1e-4f);
        // Column 7 covers points 28 .. 32 with point 30 missing: four times -16.
        EXPECT_NEAR (c[7].loudnessBefore, -16.0f, 1e-4f);
        // Column 0: points 0 .. 4, all -8.
        EXPECT_NEAR (c[0].loudnessBefore, -8.0f, 1e-5f);

        expectColumnsMatch (f.view, *f.analysis, f.plan.get());
    }

    TEST (RideViewColumns, WithoutAPlanTheAfterValuesAreTheBeforeValues)
    {
        ViewFixture f;
        f.view.setPlan (nullptr);
        f.view.rebuildColumns();

        for (const auto& c : f.view.getColumns())
        {
            ASSERT_EQ (c.peakAfter, c.peakBefore);
            ASSERT_EQ (c.rmsAfter, c.rmsBefore);
            // The loudness curve belongs to the plan, so without one the column keeps its initial
            // -120.
            ASSERT_EQ (c.loudnessBefore, -120.0f);
            ASSERT_EQ (c.rideDb, 0.0f);
        }

        EXPECT_EQ (f.view.getRideRangeDb(), 6.0f);
        expectColumnsMatch (f.view, *f.analysis, nullptr);
    }

    TEST (RideViewColumns, NoAnalysisOrNoWidthGivesInitialColumns)
    {
        RideView view;
        view.setSize (600, 300);
        view.rebuildColumns();
        ASSERT_EQ (view.getColumns().size(), 548u);
        EXPECT_EQ (view.getColumns()[10].loudnessBefore, -120.0f);
        EXPECT_EQ (view.getColumns()[10].peakBefore, 0.0f);

        // 40 px are fewer than the 52 px around the plot, so its width stops at 0 instead of going
        // negative.
        ViewFixture narrow (40, 300);
        narrow.view.rebuildColumns();
        EXPECT_EQ (narrow.view.getPlotArea().getWidth(), 0);
        EXPECT_TRUE (narrow.view.getColumns().empty());
        // An empty set of columns still counts as up to date.
        EXPECT_TRUE (narrow.view.areColumnsValid());
    }

    // A larger set, with fades at both ends and a micro fade: the columns shared out between
    // threads are bit for bit those of one thread.
    TEST (RideViewColumns, ThreadsGiveTheSameColumnsAsOneThread)
    {
        auto a = std::make_shared<Analysis>();
        a->sampleRate = 44100.0;
        a->numSamples = 44100LL * 600;
        // 26460000 samples make 826875 bins, so even the 1096 columns of the wide view read about
        // 754 bins each.
        a->truePeak.resize ((size_t) (a->numSamples / 32));
        a->meanSquare.resize (a->truePeak.size());
        a->blockPower.assign (6000, 0.01f);

        // A fixed seed gives the same data on each run, so a failure can be repeated.
        juce::Random random (7);
        for (size_t j = 0; j < a->truePeak.size(); ++j)
        {
            a->truePeak[j] = random.nextFloat();
            a->meanSquare[j] = a->truePeak[j] * a->truePeak[j] * 0.3f;
        }

        auto p = std::make_shared<Plan>();
        p->numSamples = a->numSamples;
        p->hop = 22050;
        // 600 s at half a second a point make 1200 steps, and so 1201 points with both ends.
        for (int k = 0; k < 1201; ++k)
        {
            p->shortTermLufs.push_back (-20.0f + 10.0f * random.nextFloat());
            p->trackLufs.push_back (-15.0f);
            p->rideDb.push_back (-6.0f + 12.0f * random.nextFloat());
        }
        p->limiterGain.resize (a->truePeak.size());
        for (auto& g : p->limiterGain)
            g = 0.7f + 0.3f * random.nextFloat();
        p->fadeInStart = 44100.0;
        p->fadeInEnd = 44100.0 * 20;
        p->fadeOutStart = 44100.0 * 560;
        p->fadeOutEnd = 44100.0 * 590;
        p->microFadeOut = 441.0;

        for (int width : { 1148, 300 })
        {
            RideView one, many;
            // The thread counts come first because setAnalysis and setPlan already make the
            // columns anew.
            one.maxRebuildThreads = 1;
            many.maxRebuildThreads = 8;

            for (auto* v : { &one, &many })
            {
                v->setSize (width, 426);
                v->setAnalysis (a);
                v->setPlan (p);
                v->rebuildColumns();
            }

            ASSERT_EQ (one.getColumns().size(), many.getColumns().size());
            // Comparing bytes is stricter than comparing floats, and it also lets equal NaNs
            // match, which == would not.
            EXPECT_EQ (std::memcmp (one.getColumns().data(), many.getColumns().data(),
                                    one.getColumns().size() * sizeof (RideView::Column)), 0) << width;

            // And both agree with the arrays, fades included.
            expectColumnsMatch (one, *a, p.get());
        }
    }
}

namespace
{
    // Every change of what the columns show makes them again at once, so that a paint only
    // draws: after each step the columns match the arrays without any paint or explicit
    // rebuild in between.
    TEST (RideViewColumns, FollowEveryChangeWithoutAPaint)
    {
        ViewFixture f;
        auto louder = makePlan (7.0f);

        for (auto& v : louder->rideDb)
            v = std::isnan (v) ? v : v + 3.0f;

        auto limitedEverywhere = makePlan();
        // A gain of 0.25 in every bin puts limiterDb at -12.04 dB in every column.
        std::fill (limitedEverywhere->limiterGain.begin(), limitedEverywhere->limiterGain.end(), 0.25f);

        // A copy, so that the fixture's own analysis keeps its 40 s. 25 s are 80000 samples, or
        // 2500 bins.
        auto shorter = std::make_shared<Analysis> (*f.analysis);
        shorter->numSamples = 25 * 3200;
        shorter->truePeak.resize (2500);
        shorter->meanSquare.resize (2500);

        // The steps run in this order on one view and build on each other. Each row names the
        // analysis and the plan in force after its change, which a new row has to carry on from
        // the row above.
        const struct
        {
            const char* step;
            std::function<void (RideView&)> change;
            std::shared_ptr<const Analysis> analysis;
            std::shared_ptr<const Plan> plan;
        } steps[] = {
            { "a new plan", [&] (RideView& v) { v.setPlan (louder); }, f.analysis, louder },
            { "another plan", [&] (RideView& v) { v.setPlan (limitedEverywhere); }, f.analysis, limitedEverywhere },
            { "a visible range", [] (RideView& v) { v.setViewRange (10.0, 12.0); }, f.analysis, limitedEverywhere },
            { "a zoom", [] (RideView& v) { v.zoomAround (300.0f, 1.5); }, f.analysis, limitedEverywhere },
            { "a wheel scroll", [] (RideView& v) { v.setViewRange (v.getViewStart() + 4.0, v.getViewLength()); },
              f.analysis, limitedEverywhere },
            { "a playhead that pages", [] (RideView& v) { v.setPlayhead (v.getViewStart() + 1.0); v.setPlayhead (38.0); },
              f.analysis, limitedEverywhere },
            { "a narrower view", [] (RideView& v) { v.setSize (600, 300); }, f.analysis, limitedEverywhere },
            { "a wider view", [] (RideView& v) { v.setSize (1400, 426); }, f.analysis, limitedEverywhere },
            { "no plan", [] (RideView& v) { v.setPlan (nullptr); }, f.analysis, nullptr },
            { "a new analysis", [&] (RideView& v) { v.setAnalysis (shorter); }, shorter, nullptr },
            { "its plan", [&] (RideView& v) { v.setPlan (f.plan); }, shorter, f.plan },
        };

        for (const auto& s : steps)
        {
            SCOPED_TRACE (s.step);
            s.change (f.view);
            // Checked straight after the change: columns made anew only at the next paint would
            // fail here.
            EXPECT_TRUE (f.view.areColumnsValid());
            expectColumnsMatch (f.view, *s.analysis, s.plan.get());
        }

        // A paint draws what is there and changes none of it.
        const auto before = f.view.getColumns();
        // before is a copy, so a paint that rewrote the columns would show up as a difference.
        paintView (f.view);
        ASSERT_EQ (before.size(), f.view.getColumns().size());
        EXPECT_EQ (std::memcmp (before.data(), f.view.getColumns().data(), before.size() * sizeof (RideView::Column)), 0);
    }
}
