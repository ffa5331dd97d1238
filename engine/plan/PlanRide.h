#pragma once

#include <algorithm>
#include <cstddef>
#include <thread>
#include <vector>

#include "engine/plan/GainCurve.h"

// Steps of computePlan that work on the ride and the limiter. Used by
// ComputePlan.cpp and the tests; not part of the engine's public surface.
namespace trevanta::planride
{
    /** Mean of each value and the L values before it, where values before the first
        count as the first, over a stream that arrives in pieces. The sums come from
        prefix sums in double, the division is in double. */
    class TrailingAverager
    {
    public:
        TrailingAverager (int length, size_t largestPiece);

        /** The means of the next count values (count at most largestPiece). */
        void process (const float* in, float* out, size_t count);

        /** first.process (in, mid, count) then second.process (mid, out, count), with
            the two running sums of each step worked side by side. */
        static void processTwice (TrailingAverager& first, TrailingAverager& second,
                                  const float* in, float* mid, float* out, size_t count);

    private:
        size_t length;
        double divisor;
        std::vector<double> prefix;   // prefix sums of the last length + 1 positions, then room for a piece
        size_t done = 0;
        double first = 0.0;
    };

    /** The ride in dB: desired smoothed by a Gaussian of sigma points, reaching K points
        to either side; weights that fall outside the curve are left out. */
    std::vector<float> smoothRide (const std::vector<float>& desired, double sigma, int K);

    /** Runs job (k) for k = 0 .. count - 1, each on a thread of its own but the first,
        which runs on the calling thread; returns when all have ended. A thread the system
        refuses leaves its job to the calling thread. */
    template <typename Job>
    void runOnThreads (int count, Job&& job)
    {
        std::vector<std::thread> started;
        started.reserve ((size_t) std::max (0, count));
        int leftFrom = count;

        for (int k = 1; k < count; ++k)
        {
            try
            {
                started.emplace_back ([&job, k] { job (k); });
            }
            catch (...)
            {
                leftFrom = k;
                break;
            }
        }

        if (count > 0)
            job (0);

        for (int k = leftFrom; k < count; ++k)
            job (k);

        for (auto& t : started)
            t.join();
    }

    /** What the limiter leaves besides its gain curve. */
    struct LimiterFigures
    {
        float truePeakBefore = -120.0f;
        float truePeakAfter = -120.0f;
        float limitedPercent = 0.0f;
        float maxLimiterReductionDb = 0.0f;
    };

    /** The look-ahead limiter over the 32-sample bins of truePeak under a ride of
        rideGain (one value per point, hop samples apart): fills limiterGain with one
        gain per bin and returns the peak and reduction figures. Long sets are split
        over up to threads threads, with the same results as on one. */
    LimiterFigures runLimiter (const std::vector<float>& truePeak, const std::vector<float>& rideGain,
                               int hop, double sampleRate, float ceilingDbtp,
                               GainCurve& limiterGain, int threads = 1);
}
