#include "engine/plan/Plan.h"

#include "engine/measuring/Analysis.h"
#include "engine/plan/PlanRide.h"
#include "engine/plan/TrackLevels.h"
#include "engine/platform/Platform.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <thread>

namespace trevanta
{
    namespace
    {
        float spread (std::vector<float>& values)
        {
            const float high = quantile (values, 0.9f);
            const float low = quantile (values, 0.1f);
            return high - low;
        }

        /** Gain curves of plans that have been let go. A re-plan of the same set takes one
            whose pages are already there instead of faulting in tens of megabytes again. */
        class SpareGainCurves
        {
        public:
            /** The smallest spare that holds atLeast values, the latest given among equals. */
            GainCurve take (size_t atLeast)
            {
                const std::lock_guard<std::mutex> lock (guard);
                auto best = spares.end();

                for (auto it = spares.begin(); it != spares.end(); ++it)
                    if (it->capacity() >= atLeast && (best == spares.end() || it->capacity() <= best->capacity()))
                        best = it;

                if (best == spares.end())
                    return {};

                auto curve = std::move (*best);
                spares.erase (best);
                return curve;
            }

            void give (GainCurve&& curve) noexcept
            {
                if (curve.capacity() < minimumWorthKeeping)
                    return;

                try
                {
                    const std::lock_guard<std::mutex> lock (guard);

                    if (spares.size() >= maxSpares)
                        spares.erase (spares.begin());   // the oldest

                    spares.push_back (std::move (curve));
                }
                catch (...)
                {
                    // Not kept: freed with the plan.
                }
            }

        private:
            static constexpr size_t maxSpares = 2;
            static constexpr size_t minimumWorthKeeping = 1 << 20;   // a few minutes of bins

            std::mutex guard;
            std::vector<GainCurve> spares;
        };

        SpareGainCurves& spareGainCurves()
        {
            static SpareGainCurves curves;
            return curves;
        }

        /** Faults in the pages of a gain curve that no spare could give, on several threads,
            while the plan's first steps run on the calling thread. Tens of megabytes of fresh
            memory faulted in one page after another, as the limiter's first writes would do,
            cost about as much as the whole plan; that happens on every re-plan while the
            player still holds the plans a knob turn replaced. join() must come before anyone
            else writes the curve; the destructor joins too. */
        class PageFaulting
        {
        public:
            PageFaulting() = default;

            ~PageFaulting() { join(); }

            void start (float* values, size_t n, int threads)
            {
                constexpr size_t valuesPerPage = 4096 / sizeof (float);
                constexpr size_t pagesPerShare = 512;
                const size_t pages = (n + valuesPerPage - 1) / valuesPerPage;
                const int shares = (int) std::min<size_t> ((size_t) std::max (1, threads), pages / pagesPerShare);

                if (shares < 1)
                    return;

                const auto work = [values, n, pages, shares]
                {
                    planride::runOnThreads (shares, [values, n, pages, shares] (int k)
                    {
                        const size_t from = pages * (size_t) k / (size_t) shares;
                        const size_t to = pages * (size_t) (k + 1) / (size_t) shares;

                        for (size_t page = from; page < to; ++page)
                            values[std::min (page * valuesPerPage, n - 1)] = 1.0f;
                    });
                };

                try
                {
                    runner = std::thread (work);
                }
                catch (...)
                {
                    // No thread to be had: the limiter faults the pages in as it writes.
                }
            }

            void join()
            {
                if (runner.joinable())
                    runner.join();
            }

        private:
            std::thread runner;

            JUCE_DECLARE_NON_COPYABLE (PageFaulting)
        };

        std::shared_ptr<Plan> makePlan()
        {
            return std::shared_ptr<Plan> (new Plan(), [] (Plan* plan)
            {
                spareGainCurves().give (std::move (plan->limiterGain));
                delete plan;
            });
        }
    }

    std::shared_ptr<const Plan> computePlan (const Analysis& analysis, const PlanSettings& settings)
    {
        return computePlan (analysis, settings, 0);
    }

    std::shared_ptr<const Plan> computePlan (const Analysis& analysis, const PlanSettings& settings, int threads)
    {
        using namespace tracklevels;

        if (threads <= 0)
            threads = (int) std::max (1u, platform::usableProcessorCount());

        auto plan = makePlan();
        plan->limiterGain = spareGainCurves().take (analysis.truePeak.size());
        PageFaulting faulting;

        if (plan->limiterGain.capacity() < analysis.truePeak.size())
        {
            // Sized without writing a value; the limiter writes every one.
            plan->limiterGain = GainCurve();
            plan->limiterGain.resize (analysis.truePeak.size());
            faulting.start (plan->limiterGain.data(), plan->limiterGain.size(), threads);
        }

        // 1. The frame of the plan.
        plan->sampleRate = analysis.sampleRate;
        plan->numSamples = analysis.numSamples;
        plan->hop = 5 * analysis.blockSize;
        plan->settings = settings;
        const int hop = plan->hop;

        // 2. Points, every hop samples, with their short-term loudness.
        const int n = (int) (analysis.numSamples / hop);
        const int points = n + 1;
        auto& curve = plan->shortTermLufs;
        curve.resize ((size_t) points);

        for (int p = 0; p < points; ++p)
            curve[(size_t) p] = analysis.shortTermLoudnessAt (p);

        // 3. The ride style in points.
        const auto style = styleConstants (settings.rideStyle, hop, analysis.sampleRate);

        // 4. Where the music is.
        const auto span = musicSpan (curve);

        // 5. Fades from the music start and to the music end; micro-fades where the
        // part was cut out of a longer file, so that the cut does not click.
        plan->microFadeIn = analysis.startSample > 0 ? 0.01 * analysis.sampleRate : 0.0;
        plan->microFadeOut = analysis.startSample + analysis.numSamples < analysis.fileLengthInSamples
                               ? 0.01 * analysis.sampleRate : 0.0;
        {
            const double musicStart = (double) span.first * hop;
            const double musicEnd = (double) span.last * hop;
            const double halfSpan = std::max (musicEnd - musicStart, 0.0) * 0.5;
            const double fadeIn = std::min (halfSpan, (double) settings.fadeInSeconds * analysis.sampleRate);
            const double fadeOut = std::min (halfSpan, (double) settings.fadeOutSeconds * analysis.sampleRate);

            if (fadeIn > 0.0)
            {
                plan->fadeInStart = musicStart;
                plan->fadeInEnd = musicStart + fadeIn;
            }

            if (fadeOut > 0.0)
            {
                plan->fadeOutStart = musicEnd - fadeOut;
                plan->fadeOutEnd = musicEnd;
            }
        }

        // 6. Track level of every point.
        const auto level = trackLevels (curve, span, style);

        std::vector<float> measured;

        for (float v : level)
            if (! std::isnan (v))
                measured.push_back (v);

        const bool anyLevel = ! measured.empty();

        // 7. Gaps filled.
        plan->trackLufs = fillGaps (level);

        // 8. Headroom within the ride's reach.
        const auto room = headroom (peakDbPerPoint (analysis.truePeak, hop, points, threads), style.K,
                                    settings.ceilingDbtp, settings.limitDb, threads);

        // 9. Target: the median track level, lowered to what nine tenths of the
        // measured points can reach within their headroom at this amount.
        if (anyLevel)
        {
            std::vector<float> copy (measured);
            const float median = quantile (copy, 0.5f);

            std::vector<float> reach;
            reach.reserve (measured.size());
            const float share = std::max (settings.amount, 0.05f);

            for (int p = 0; p < points; ++p)
                if (! std::isnan (level[(size_t) p]))
                    reach.push_back (level[(size_t) p] + room[(size_t) p] / share);

            plan->autoTargetLufs = std::min (quantile (reach, 0.1f), median);
        }

        plan->effectiveTargetLufs = settings.autoTarget ? plan->autoTargetLufs : settings.targetLufs;

        // 10. The desired correction, within the range and never past the headroom.
        std::vector<float> desired ((size_t) points, 0.0f);

        if (anyLevel)
        {
            for (int p = 0; p < points; ++p)
            {
                const float v = settings.amount * (plan->effectiveTargetLufs - plan->trackLufs[(size_t) p]);
                const float clamped = -settings.rangeDb > v ? -settings.rangeDb : std::min (settings.rangeDb, v);
                desired[(size_t) p] = std::min (clamped, room[(size_t) p]);
            }
        }

        // 11. The ride: the correction smoothed by a Gaussian as wide as the headroom's reach.
        plan->rideDb = planride::smoothRide (desired, style.S / style.dt, style.K);

        // 12. The ride as a gain.
        plan->rideGain.resize ((size_t) points);

        for (int p = 0; p < points; ++p)
        {
            const float db = plan->rideDb[(size_t) p];
            plan->rideGain[(size_t) p] = db > -200.0f ? std::pow (10.0f, 0.05f * db) : 0.0f;
        }

        // 13. to 15. The look-ahead limiter and the true peaks before and after.
        faulting.join();
        const auto limiter = planride::runLimiter (analysis.truePeak, plan->rideGain, hop, analysis.sampleRate,
                                                   settings.ceilingDbtp, plan->limiterGain, threads);
        plan->truePeakBefore = limiter.truePeakBefore;
        plan->truePeakAfter = limiter.truePeakAfter;

        // 16. Spread of the track levels before and after the ride.
        if (anyLevel)
        {
            plan->spreadBefore = spread (measured);

            std::vector<float> after;
            after.reserve (measured.size());

            for (int p = 0; p < points; ++p)
                if (! std::isnan (level[(size_t) p]))
                    after.push_back (level[(size_t) p] + plan->rideDb[(size_t) p]);

            plan->spreadAfter = spread (after);
        }

        // 17. Ride and limiter figures.
        for (float db : plan->rideDb)
        {
            plan->maxBoostDb = std::max (plan->maxBoostDb, db);
            plan->maxCutDb = std::max (plan->maxCutDb, -db);
        }

        plan->limitedPercent = limiter.limitedPercent;
        plan->maxLimiterReductionDb = limiter.maxLimiterReductionDb;

        // 18. Loudness before and after: the same gating, with each 100 ms block
        // weighted by the power of the gain the plan applies to it.
        // The loudness before needs nothing of the plan: it is measured beside the weights.
        std::thread before;

        if (threads > 1)
        {
            try
            {
                before = std::thread ([&] { plan->integratedBefore = analysis.integratedLoudness(); });
            }
            catch (...)
            {
                // measured below instead
            }
        }

        if (! before.joinable())
            plan->integratedBefore = analysis.integratedLoudness();

        {
            const size_t blocks = analysis.blockPower.size();
            const long long bins = (long long) plan->limiterGain.size();
            const long long binsPerBlock = std::max (1, analysis.blockSize / 32);
            std::vector<float> weights (blocks);

            // Each block's weight stands alone, so the blocks may be shared out.
            const int shares = (int) std::min<size_t> ((size_t) threads, blocks / 2048);

            planride::runOnThreads (std::max (1, shares), [&] (int share)
            {
                const size_t first = blocks * (size_t) share / (size_t) std::max (1, shares);
                const size_t last = blocks * (size_t) (share + 1) / (size_t) std::max (1, shares);

                for (size_t k = first; k < last; ++k)
                {
                    const double centre = ((double) k + 0.5) * analysis.blockSize;
                    const float ride = interpolateCurve (plan->rideGain, centre / hop);

                    const long long from = (long long) k * analysis.blockSize / 32;
                    const long long to = std::min (bins, from + binsPerBlock);
                    double lim = 1.0;

                    if (to > from)
                    {
                        double sum = 0.0;

                        for (long long j = from; j < to; ++j)
                            sum += (double) plan->limiterGain[(size_t) j] * plan->limiterGain[(size_t) j];

                        lim = sum / (double) (to - from);
                    }

                    const float fade = plan->fadeGainAt (centre);
                    weights[k] = ride * ride * fade * fade * (float) lim;
                }
            });

            plan->integratedAfter = analysis.integratedLoudness (&weights);
        }

        if (before.joinable())
            before.join();

        return plan;
    }
}
