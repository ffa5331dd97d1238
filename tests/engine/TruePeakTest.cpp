#include "engine/measuring/TruePeak.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace trevanta;

namespace
{
    // A signal with room for the filter's reach on both sides.
    struct Padded
    {
        explicit Padded (size_t n) : storage (n + 64, 0.0f) {}
        float* data() { return storage.data() + 32; }
        std::vector<float> storage;
    };

    float highestTruePeak (const float* x, int64_t count)
    {
        std::vector<float> bins ((size_t) ((count + 31) / 32), 0.0f);
        accumulateTruePeakBins (x, count, bins.data(), getTruePeakTable());

        float peak = 0.0f;
        for (float b : bins)
            peak = std::max (peak, b);

        return peak;
    }
}

TEST (TruePeak, BesselI0MatchesKnownValues)
{
    struct Case { double x; double value; };
    const Case cases[] = { { 0.0, 1.0 }, { 1.0, 1.2660658777520082 }, { 2.5, 3.2898391440501231 },
                           { 9.0, 1093.5883545113746 } };

    for (const auto& c : cases)
        EXPECT_NEAR (besselI0 (c.x), c.value, c.value * 1e-13) << c.x;
}

TEST (TruePeak, EveryPhaseInterpolatesABandLimitedSignal)
{
    // Each phase estimates the signal q/8 of a sample after the sample it belongs to.
    const auto& table = getTruePeakTable();
    constexpr double omega = 2.0 * M_PI * 3000.0 / 48000.0;

    std::vector<float> x (64);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = (float) std::sin (omega * (double) i + 0.3);

    for (int q = 1; q <= 7; ++q)
    {
        double sum = 0.0, dc = 0.0;

        for (int t = 0; t < 32; ++t)
        {
            sum += (double) table.taps[q - 1][t] * (double) x[(size_t) (32 - 15 + t)];
            dc += (double) table.taps[q - 1][t];
        }

        EXPECT_NEAR (sum, std::sin (omega * (32.0 + q / 8.0) + 0.3), 2e-3) << q;
        EXPECT_NEAR (dc, 1.0, 1e-6) << q;
    }
}

TEST (TruePeak, FastFormGivesTheScalarFormsBits)
{
    std::mt19937 random (3);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    const auto& table = getTruePeakTable();

    // Lengths around the vector step and the bin size, and a start off any alignment.
    for (int64_t count : { 0, 1, 7, 15, 16, 17, 31, 32, 33, 100, 1000, 4099 })
    {
        Padded signal ((size_t) count + 8);
        for (auto& s : signal.storage)
            s = uniform (random) * (random() % 5 == 0 ? 10000.0f : 1.0f);

        // Signed zeros must come out the same too.
        signal.data()[3] = -0.0f;

        const float* x = signal.data() + 3;
        std::vector<float> fast ((size_t) (count + 31) / 32 + 1, 0.0f), scalar = fast;

        accumulateTruePeakBins (x, count, fast.data(), table);
        accumulateTruePeakBinsScalar (x, count, scalar.data(), table);

        ASSERT_EQ (std::memcmp (fast.data(), scalar.data(), fast.size() * sizeof (float)), 0) << count;
    }
}

TEST (TruePeak, BinsOnlyRise)
{
    Padded signal (64);
    signal.data()[40] = 0.5f;
    std::vector<float> bins { 0.9f, 0.1f };

    accumulateTruePeakBins (signal.data(), 64, bins.data(), getTruePeakTable());

    EXPECT_EQ (bins[0], 0.9f);
    EXPECT_EQ (bins[1], 0.5f);
}

TEST (TruePeak, Tech3341SinesReadTheirContinuousPeak)
{
    // EBU Tech 3341 true-peak signals at 48 kHz, with 10 ms fades in and out. The
    // continuous signal peaks at its amplitude; the standard allows +0.2/-0.4 dB, and the
    // 8x interpolation lands within 0.05 dB.
    struct Case { double divisor; double amplitude; double phaseDegrees; };
    const Case cases[] = { { 4.0, 0.5, 0.0 }, { 4.0, 0.5, 45.0 }, { 6.0, 0.5, 60.0 },
                           { 8.0, 0.5, 67.5 }, { 4.0, 1.41, 45.0 } };

    const size_t n = 48000, fade = 480;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "fs/" << c.divisor << " at " << c.amplitude << ", " << c.phaseDegrees);

        Padded signal (n);
        float samplePeak = 0.0f;

        for (size_t i = 0; i < n; ++i)
        {
            const double envelope = std::min ({ 1.0, (double) i / (double) fade, (double) (n - 1 - i) / (double) fade });
            const double phase = 2.0 * M_PI * (double) i / c.divisor + c.phaseDegrees * M_PI / 180.0;
            signal.data()[i] = (float) (c.amplitude * envelope * std::sin (phase));
            samplePeak = std::max (samplePeak, std::abs (signal.data()[i]));
        }

        const double expectedDb = 20.0 * std::log10 (c.amplitude);
        EXPECT_NEAR (20.0 * std::log10 (highestTruePeak (signal.data(), (int64_t) n)), expectedDb, 0.05);

        // The fs/4 sine at 45 degrees has its samples at 0.7071 of its peak: the
        // interpolation must find what the samples miss.
        if (c.divisor == 4.0 && c.phaseDegrees == 45.0)
            EXPECT_LT (samplePeak, c.amplitude * 0.71);
    }
}
