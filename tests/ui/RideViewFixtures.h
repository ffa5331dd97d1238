#pragma once

// A small hand-made set and plan for the ride view's tests: four stretches with known bins
// and plan curves, and a view of it at the window's size.

#include "ui/widgets/RideView.h"
#include "ui/widgets/Skin.h"

#include <cmath>
#include <limits>
#include <memory>

namespace rideviewtest
{
    using trevanta::Analysis;
    using trevanta::Plan;
    using trevanta::RideView;
    using trevanta::ViewMode;

    inline constexpr float missing = std::numeric_limits<float>::quiet_NaN();

    //==============================================================================
    // A 40 s set at 3200 Hz: 100 bins a second, 100 ms blocks of 320 samples, points every
    // 0.5 s (1600 samples). Four stretches of 10 s each:
    //   0-10 s   loud:    peaks 0.8 .. 0.9, mean square 0.1,  ride -2 dB
    //  10-20 s   quiet:   peaks 0.05,       mean square 4e-4, ride +6 dB
    //  20-30 s   limited: peaks 1.4,        mean square 0.3,  ride 0 dB, limiter 0.5
    //  30-40 s   fade:    peaks 0.5,        mean square 0.05, ride -1 dB, fade-out over it
    constexpr double rate = 3200.0;
    constexpr int binsPerSecond = 100;
    constexpr int totalBins = 4000;
    constexpr int totalPoints = 81;

    inline float stretchPeak (int bin)
    {
        const auto second = bin / binsPerSecond;

        if (second < 10) return 0.8f + 0.1f * (float) (bin % 5) / 4.0f;
        if (second < 20) return 0.05f;
        if (second < 30) return 1.4f;
        return 0.5f;
    }

    inline float stretchSquare (int bin)
    {
        const auto second = bin / binsPerSecond;

        if (second < 10) return 0.1f;
        if (second < 20) return 4.0e-4f;
        if (second < 30) return 0.3f;
        return 0.05f;
    }

    inline std::shared_ptr<const Analysis> makeAnalysis()
    {
        auto a = std::make_shared<Analysis>();
        a->sampleRate = rate;
        a->blockSize = 320;
        a->numSamples = (int64_t) totalBins * 32;
        a->fileLengthInSamples = a->numSamples;
        a->blockPower.assign (400, 0.01f);
        a->truePeak.resize (totalBins);
        a->meanSquare.resize (totalBins);

        for (int j = 0; j < totalBins; ++j)
        {
            a->truePeak[(size_t) j] = stretchPeak (j);
            a->meanSquare[(size_t) j] = stretchSquare (j);
        }

        return a;
    }

    inline float pointRide (int p)
    {
        if (p < 20) return -2.0f;
        if (p < 40) return 6.0f;
        if (p < 60) return 0.0f;
        return -1.0f;
    }

    /** The plan's curves are set by hand: the short-term loudness falls in a straight line
        through the fade, two quiet points lie below the -60 LUFS floor, one point of the
        short-term curve and a stretch of the ride (points 44 .. 47) are missing. */
    inline std::shared_ptr<Plan> makePlan (float rangeDb = 6.0f)
    {
        auto p = std::make_shared<Plan>();
        p->sampleRate = rate;
        p->numSamples = (int64_t) totalBins * 32;
        p->hop = 1600;
        p->settings.rangeDb = rangeDb;
        p->effectiveTargetLufs = -10.0f;

        for (int k = 0; k < totalPoints; ++k)
        {
            float loudness = k < 20 ? -8.0f : k < 40 ? -16.0f : k < 60 ? -6.0f : -10.0f - 1.5f * (float) (k - 60);
            p->shortTermLufs.push_back (loudness);
            p->trackLufs.push_back (k < 20 ? -8.0f : k < 40 ? -16.0f : k < 60 ? -10.0f : -9.0f);
            p->rideDb.push_back (pointRide (k));
        }

        p->shortTermLufs[25] = -70.0f;
        p->shortTermLufs[26] = -75.0f;
        p->shortTermLufs[30] = missing;

        for (int k = 44; k < 48; ++k)
            p->rideDb[(size_t) k] = missing;

        for (auto v : p->rideDb)
            p->rideGain.push_back (std::pow (10.0f, v / 20.0f));

        p->limiterGain.assign (totalBins, 1.0f);

        for (int j = 20 * binsPerSecond; j < 30 * binsPerSecond; ++j)
            p->limiterGain[(size_t) j] = 0.5f;

        p->fadeOutStart = 30.0 * rate;
        p->fadeOutEnd = 40.0 * rate;
        return p;
    }

    struct ViewFixture
    {
        ViewFixture (int width = 1148, int height = 426)
        {
            trevanta::loadSkinPalette ((int) trevanta::Skin::Dark);
            view.setSize (width, height);
            view.setAnalysis (analysis);
            view.setPlan (plan);
        }

        std::shared_ptr<const Analysis> analysis = makeAnalysis();
        std::shared_ptr<const Plan> plan = makePlan();
        RideView view;
    };

    inline juce::Image paintView (RideView& view)
    {
        juce::Image image (juce::Image::ARGB, view.getWidth(), view.getHeight(), true);
        juce::Graphics g (image);
        view.paintEntireComponent (g, true);
        return image;
    }

}
