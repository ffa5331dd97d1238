/*
 * Turns a finished plan into the gain at a sample position. Ride and limiter curves are read by
 * linear interpolation and multiplied, then scaled by a fade envelope computed from the fade
 * positions. Single positions and blocks share the same helpers, and nothing here changes the
 * plan.
 */
#include "engine/plan/Plan.h"

#include <algorithm>
#include <cmath>

namespace trevanta
{
    namespace
    {
        // Ride times limiter at a position, shared by gainAt and fillGain so that
        // both give the same bits. Needs non-empty rideGain and limiterGain.
        inline float rideTimesLimiter (const Plan& plan, double x) noexcept
        {
            // The limiter value of bin b sits at the bin's centre, sample 32b + 16.
            const auto& lg = plan.limiterGain;
            const auto blocks = lg.size();
            // In bins from the first centre: x = 32 gives 0.5, halfway between bins 0 and 1.
            // Positions before sample 16 hold the first bin's value.
            const double y = std::max (0.0, (x - 16.0) * 0.03125);
            // Compared as doubles first, so a position far past the end is never converted out of
            // range.
            const auto i = y >= static_cast<double> (blocks - 1) ? static_cast<std::uint64_t> (blocks - 1)
                                                                 : static_cast<std::uint64_t> (y);
            const float lim = i + 1 < blocks ? lg[i] + static_cast<float> (y - static_cast<double> (i)) * (lg[i + 1] - lg[i])
                                             : lg[i];

            const float ride = interpolateCurve (plan.rideGain, x / plan.hop);
            return ride * lim;
        }
    }

    float fadeCurve (double t)
    {
        const double c = std::clamp (t, 0.0, 1.0);
        // Subtracting 0.001 and dividing by 0.999 stretches the curve to reach 0 and 1; t = 0.5
        // gives about 0.031.
        return static_cast<float> ((std::pow (10.0, -3.0 * (1.0 - c)) - 0.001) / 0.999);
    }

    float Plan::rideDbAt (double position) const
    {
        if (rideDb.empty())
            return 0.0f;

        return interpolateCurve (rideDb, position / hop);
    }

    float Plan::fadeGainAt (double x) const
    {
        double e = 1.0;

        if (microFadeIn > 0.0 && x < microFadeIn)
            e = std::max (x / microFadeIn, 0.0);

        const double last = static_cast<double> (numSamples - 1);

        // Linear, reaching 0 on the last sample itself; it multiplies, so overlapping fades
        // combine.
        if (microFadeOut > 0.0 && x > last - microFadeOut)
            e *= std::max ((last - x) / microFadeOut, 0.0);

        if (fadeInEnd > 0.0)
        {
            float factor = 1.0f;

            // Testing both ends first keeps the divisor below positive, even when start and end
            // coincide.
            if (x <= fadeInStart)
                factor = 0.0f;
            else if (x < fadeInEnd)
                factor = fadeCurve ((x - fadeInStart) / (fadeInEnd - fadeInStart));

            e *= factor;
        }

        if (fadeOutEnd > 0.0)
        {
            float factor = 1.0f;

            if (x >= fadeOutEnd)
                factor = 0.0f;
            else if (x > fadeOutStart)
                factor = fadeCurve ((fadeOutEnd - x) / (fadeOutEnd - fadeOutStart));

            e *= factor;
        }

        return static_cast<float> (e);
    }

    float Plan::gainAt (double x) const
    {
        // Without either curve the fades are skipped too.
        if (rideGain.empty() || limiterGain.empty())
            return 1.0f;

        return rideTimesLimiter (*this, x) * fadeGainAt (x);
    }

    void Plan::fillGain (float* dest, int count, juce::int64 start) const
    {
        if (rideGain.empty() || limiterGain.empty())
        {
            // A negative count would give fill a reversed range.
            std::fill (dest, dest + std::max (count, 0), 1.0f);
            return;
        }

        for (int k = 0; k < count; ++k)
            dest[k] = rideTimesLimiter (*this, static_cast<double> (start + k));

        // gainAt multiplies by the envelope even when it is 1; skipping that
        // multiplication by exactly 1 changes no bit.
        if (fadeInEnd > 0.0 || fadeOutEnd > 0.0 || microFadeIn > 0.0 || microFadeOut > 0.0)
            for (int k = 0; k < count; ++k)
                dest[k] *= fadeGainAt (static_cast<double> (start + k));
    }
}
