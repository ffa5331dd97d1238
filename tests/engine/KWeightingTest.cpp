#include "engine/measuring/KWeighting.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

using namespace trevanta;

namespace
{
    // Mean square of a signal after the K-weighting pair, skipping the first second while
    // the filters settle.
    double weightedMeanSquare (const std::vector<double>& x, double sampleRate)
    {
        Biquad shelf, highPass;
        makeKWeighting (sampleRate, shelf, highPass);

        const size_t settle = (size_t) sampleRate;
        double sum = 0.0;

        for (size_t i = 0; i < x.size(); ++i)
        {
            const double y = highPass.tick (shelf.tick (x[i]));

            if (i >= settle)
                sum += y * y;
        }

        return sum / (double) (x.size() - settle);
    }

    std::vector<double> sine (double frequency, double amplitude, double sampleRate, double seconds)
    {
        std::vector<double> x ((size_t) (seconds * sampleRate));

        for (size_t i = 0; i < x.size(); ++i)
            x[i] = amplitude * std::sin (2.0 * M_PI * frequency * (double) i / sampleRate);

        return x;
    }
}

TEST (KWeighting, FreshBiquadPassesSamplesThrough)
{
    Biquad b;

    for (double x : { 0.25, -1.0, 3.5, 0.0 })
        EXPECT_EQ (b.tick (x), x);
}

TEST (KWeighting, CoefficientsAt48kHzMatchThePublishedTable)
{
    // ITU-R BS.1770-4, tables 1 and 2.
    Biquad shelf, highPass;
    makeKWeighting (48000.0, shelf, highPass);

    EXPECT_NEAR (shelf.b0, 1.53512485958697, 1e-12);
    EXPECT_NEAR (shelf.b1, -2.69169618940638, 1e-12);
    EXPECT_NEAR (shelf.b2, 1.19839281085285, 1e-12);
    EXPECT_NEAR (shelf.a1, -1.69065929318241, 1e-12);
    EXPECT_NEAR (shelf.a2, 0.73248077421585, 1e-12);

    EXPECT_EQ (highPass.b0, 1.0);
    EXPECT_EQ (highPass.b1, -2.0);
    EXPECT_EQ (highPass.b2, 1.0);
    EXPECT_NEAR (highPass.a1, -1.99004745483398, 1e-12);
    EXPECT_NEAR (highPass.a2, 0.99007225036621, 1e-12);
}

TEST (KWeighting, MakingCoefficientsLeavesTheStateAlone)
{
    Biquad shelf, highPass;
    shelf.z1 = 0.5;
    shelf.z2 = -0.25;
    highPass.z1 = 2.0;
    highPass.z2 = 3.0;
    makeKWeighting (44100.0, shelf, highPass);

    EXPECT_EQ (shelf.z1, 0.5);
    EXPECT_EQ (shelf.z2, -0.25);
    EXPECT_EQ (highPass.z1, 2.0);
    EXPECT_EQ (highPass.z2, 3.0);
}

TEST (KWeighting, FullScaleSineAt1kHzReadsMinus3Lufs)
{
    // BS.1770's calibration: a 0 dBFS 1 kHz sine on one channel is -3.01 LUFS.
    for (double rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        EXPECT_NEAR (powerToLufs (weightedMeanSquare (sine (1000.0, 1.0, rate, 3.0), rate)), -3.01, 0.01);
    }
}

TEST (KWeighting, NoiseReadsAsLibebur128ReadsItAtCommonRates)
{
    std::mt19937 random (11);
    std::uniform_real_distribution<double> uniform (-0.5, 0.5);

    for (double rate : { 22050.0, 32000.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        std::vector<double> noise ((size_t) (rate * 4.0));
        for (auto& x : noise)
            x = uniform (random);

        auto* state = ebur128_init (1, (unsigned long) rate, EBUR128_MODE_I);
        ASSERT_NE (state, nullptr);
        // Our figure below skips the first second; feed the reference the same span.
        ebur128_add_frames_double (state, noise.data() + (size_t) rate, noise.size() - (size_t) rate);
        double reference = 0.0;
        ebur128_loudness_global (state, &reference);
        ebur128_destroy (&state);

        EXPECT_NEAR (powerToLufs (weightedMeanSquare (noise, rate)), reference, 0.05);
    }
}

TEST (KWeighting, ResponseFollowsTheCurveAtOtherFrequencies)
{
    // Points of the K-weighting curve: deep cut at 20 Hz, flat at 500 Hz, +4 dB shelf high up.
    struct Case { double frequency; double gainDb; double tolerance; };
    const Case cases[] = { { 20.0, -13.0, 1.5 }, { 500.0, 0.0, 0.2 }, { 10000.0, 4.0, 0.15 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.frequency);
        const double ms = weightedMeanSquare (sine (c.frequency, 1.0, 48000.0, 3.0), 48000.0);
        EXPECT_NEAR (10.0 * std::log10 (ms / 0.5), c.gainDb, c.tolerance);
    }
}

TEST (KWeighting, StaysFiniteAtVeryLowSampleRates)
{
    // Readers as slow as 1 kHz are accepted; below about 3.4 kHz the shelf's centre lies at
    // or above Nyquist. A low tone must come through at about unity gain, and noise must
    // not make the filters run away.
    std::mt19937 random (7);
    std::uniform_real_distribution<double> uniform (-1.0, 1.0);

    for (double rate : { 1000.0, 1500.0, 2000.0, 3000.0, 3363.0, 3364.0, 3400.0, 4000.0 })
    {
        SCOPED_TRACE (rate);

        Biquad shelf, highPass;
        makeKWeighting (rate, shelf, highPass);

        for (double c : { shelf.b0, shelf.b1, shelf.b2, shelf.a1, shelf.a2, highPass.a1, highPass.a2 })
            EXPECT_TRUE (std::isfinite (c));

        // Both poles inside the unit circle: |a2| < 1 and |a1| < 1 + a2.
        EXPECT_LT (std::abs (shelf.a2), 1.0);
        EXPECT_LT (std::abs (shelf.a1), 1.0 + shelf.a2);

        // The high pass keeps its unnormalised numerator, which lifts the passband by up to
        // about 2 dB at 1 kHz; what matters here is a bounded, sensible figure.
        const double toneGainDb = 10.0 * std::log10 (weightedMeanSquare (sine (200.0, 1.0, rate, 20.0), rate) / 0.5);
        EXPECT_GT (toneGainDb, -0.5);
        EXPECT_LT (toneGainDb, 2.5);

        std::vector<double> noise ((size_t) (rate * 20.0));
        for (auto& x : noise)
            x = uniform (random);

        const double ms = weightedMeanSquare (noise, rate);
        EXPECT_TRUE (std::isfinite (ms));
        EXPECT_LT (ms, 2.0);
        EXPECT_GT (ms, 0.05);
    }
}

TEST (KWeighting, PowerToLufs)
{
    struct Case { double power; float lufs; };
    const Case cases[] = { { 1.0, -0.691f }, { 0.1, -10.691f }, { 1e-6, -60.691f },
                           { 1e-12, -120.691f }, { 1.01e-13, -130.648f },
                           { 1e-13, -120.0f }, { 0.0, -120.0f }, { -1.0, -120.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.power);
        EXPECT_NEAR (powerToLufs (c.power), c.lufs, 1e-3);
    }

    EXPECT_EQ (powerToLufs (std::numeric_limits<double>::quiet_NaN()), -120.0f);
}
