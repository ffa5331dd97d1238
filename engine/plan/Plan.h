#pragma once

#include <juce_core/juce_core.h>

#include "engine/plan/GainCurve.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace trevanta
{
    struct Analysis;

    /** How fast the ride follows the music. Any other value behaves as Normal. */
    enum RideStyle : int
    {
        Smooth = 0,
        Normal = 1,
        Tight = 2
    };

    /** The user's choices for one plan. */
    struct PlanSettings
    {
        bool autoTarget = true;           // use the computed AUTO target instead of targetLufs
        float targetLufs = -10.0f;        // manual target, LUFS
        float amount = 1.0f;              // share of the correction that is applied, 0..1
        float rangeDb = 6.0f;             // largest boost or cut the correction may ask for
        int rideStyle = RideStyle::Normal;
        float ceilingDbtp = -0.1f;        // highest true peak of the result
        float limitDb = 1.0f;             // how far the ride may push peaks into the limiter; 0 = OFF
        float fadeInSeconds = 0.0f;       // 0 = no fade-in
        float fadeOutSeconds = 0.0f;      // 0 = no fade-out
    };

    /** The leveling plan for one analysis and one set of settings. Never changed
        after computePlan hands it out. Points sit hop samples apart (0.5 s); a
        missing value in the per-point curves is NaN. */
    struct Plan
    {
        double sampleRate = 44100.0;
        juce::int64 numSamples = 0;
        int hop = 22050;
        PlanSettings settings;
        float effectiveTargetLufs = -10.0f;

        std::vector<float> shortTermLufs;   // per point
        std::vector<float> trackLufs;       // per point, gaps filled
        std::vector<float> rideDb;          // per point
        std::vector<float> rideGain;        // per point, linear
        GainCurve limiterGain;              // per 32-sample bin, linear, at most 1

        float integratedBefore = -120.0f;
        float integratedAfter = -120.0f;
        float spreadBefore = 0.0f;
        float spreadAfter = 0.0f;
        float maxBoostDb = 0.0f;
        float maxCutDb = 0.0f;
        float maxLimiterReductionDb = 0.0f;
        float limitedPercent = 0.0f;
        float autoTargetLufs = -120.0f;
        float truePeakBefore = -120.0f;
        float truePeakAfter = -120.0f;

        double fadeInStart = -1.0, fadeInEnd = -1.0;     // -1 = no fade-in
        double fadeOutStart = -1.0, fadeOutEnd = -1.0;   // -1 = no fade-out
        double microFadeIn = 0.0, microFadeOut = 0.0;    // 0 = none

        /** The ride in dB at a sample position of the part (0 without points). */
        float rideDbAt (double position) const;

        /** The fade envelope at a sample position of the part, 0 to 1. */
        float fadeGainAt (double position) const;

        /** The total gain (ride, limiter and fades) at a sample position of the part. */
        float gainAt (double position) const;

        /** Writes count gains for the positions start, start + 1, ..., each equal
            to what gainAt gives there. */
        void fillGain (float* dest, int count, juce::int64 start) const;
    };

    /** Computes the plan of an analysis. Pure: reads only its arguments, so several
        may run at once on any threads. */
    std::shared_ptr<const Plan> computePlan (const Analysis& analysis, const PlanSettings& settings);

    /** The same on up to threads threads (0 or less: as many as this process may use).
        The plan is the same, bit for bit, for any number of threads. */
    std::shared_ptr<const Plan> computePlan (const Analysis& analysis, const PlanSettings& settings, int threads);

    /** The level window W and the smoothing width S of a ride style, in seconds. */
    std::pair<float, float> rideStyleWindows (int rideStyle);

    /** The track level of the window of points start .. end (both included) of curve:
        the 0.9 quantile of its values above -50 LUFS; NaN when the window is shorter
        than half or holds fewer than minCount such values. scratch is reused between
        calls. */
    float trackLevelInWindow (const std::vector<float>& curve, int start, int end,
                              int half, int minCount, std::vector<float>& scratch);

    /** y[i] = mean of x[i - L] .. x[i], where values before the start count as x[0]. */
    std::vector<float> trailingAverage (const std::vector<float>& x, int L);

    /** The value of a curve at a fractional index, linear between neighbours and held
        at both ends. values must not be empty. */
    inline float interpolateCurve (const std::vector<float>& values, double x) noexcept
    {
        // Tested before the conversion, so that no position (NaN, or one far past the
        // end) is ever converted out of range.
        if (! (x > 0.0))
            return values.front();

        if (x >= static_cast<double> (values.size() - 1))
            return values.back();

        const auto i = static_cast<std::uint64_t> (x);

        return values[i] + static_cast<float> (x - static_cast<double> (i)) * (values[i + 1] - values[i]);
    }

    /** The fade shape: 0 at t = 0, 1 at t = 1, a straight line in dB from -60 dB between. */
    float fadeCurve (double t);
}
