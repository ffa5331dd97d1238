#pragma once

#include <vector>

// Steps of computePlan that work on the ride and the limiter. Used by
// ComputePlan.cpp and the tests; not part of the engine's public surface.
namespace trevanta::planride
{
    /** Running mean of a value and the L values before it, where values before the
        first count as the first. Each push gives the next output of trailingAverage. */
    class TrailingAverager
    {
    public:
        explicit TrailingAverager (int length);

        float push (float x) noexcept
        {
            if (count == 0)
                first = x;

            prefix[count & mask] = sum;   // sum of the values before this one
            sum += x;

            const long long low = count > length ? count - length : 0;
            const long long padding = length > count ? length - count : 0;
            const double total = (sum - prefix[low & mask]) + static_cast<double> (padding) * first;
            ++count;
            return static_cast<float> (total / divisor);
        }

    private:
        long long length;
        double divisor;
        std::vector<double> prefix;   // the last length + 1 prefix sums, as a ring
        long long mask;
        long long count = 0;
        double sum = 0.0;
        double first = 0.0;
    };

    /** The ride in dB: desired smoothed by a Gaussian of sigma points, reaching K points
        to either side; weights that fall outside the curve are left out. */
    std::vector<float> smoothRide (const std::vector<float>& desired, double sigma, int K);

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
        gain per bin and returns the peak and reduction figures. */
    LimiterFigures runLimiter (const std::vector<float>& truePeak, const std::vector<float>& rideGain,
                               int hop, double sampleRate, float ceilingDbtp,
                               std::vector<float>& limiterGain);
}
