#include "engine/export/IntegerConversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

using namespace trevanta;

namespace
{
    /** The conversion written out the long way: clip, then std::llround (halves away from
        zero), then into the top bits. */
    int expectedInteger (float sample, float noise, int bits)
    {
        const double K = std::ldexp (1.0, bits - 1);
        const double v = (double) sample * K + (double) noise;

        if (std::isnan (v))
            return 0;

        const auto rounded = std::llround (std::clamp (v, -K, K - 1.0));
        return (int) (rounded * (1ll << (32 - bits)));
    }

    /** Samples at, just inside and just outside every place where the result changes:
        full scale, the clip points, halves between steps, silence, NaN and infinities, and
        plain values across the range, each with noise of several sizes. */
    void edgeCases (int bits, std::vector<float>& samples, std::vector<float>& noise)
    {
        const double K = std::ldexp (1.0, bits - 1);
        const float inf = std::numeric_limits<float>::infinity();
        std::vector<float> values { 0.0f, -0.0f, 1.0f, -1.0f, 2.0f, -2.0f, 1.0e30f, -1.0e30f, inf, -inf,
                                    std::numeric_limits<float>::quiet_NaN(),
                                    std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::denorm_min(),
                                    (float) ((K - 1.0) / K), (float) (-(K - 1.0) / K) };

        std::mt19937 random (1234u + (unsigned) bits);

        // Halves between steps near zero, near full scale and anywhere between, where they
        // fit a float exactly, with their neighbours on either side.
        for (int k = 0; k < 400; ++k)
        {
            double step;

            if (k < 100)         step = k;
            else if (k < 200)    step = K - 1.0 - (k - 100);
            else                 step = std::floor (std::uniform_real_distribution<double> (0.0, K - 1.0) (random));

            for (double sign : { 1.0, -1.0 })
            {
                const auto half = (float) (sign * (step + 0.5) / K);
                values.insert (values.end(), { half, std::nextafter (half, 2.0f), std::nextafter (half, -2.0f),
                                               (float) (sign * step / K) });
            }
        }

        for (int k = 0; k < 2000; ++k)
            values.push_back (std::uniform_real_distribution<float> (-1.1f, 1.1f) (random));

        const std::vector<float> noises { 0.0f, 0.5f, -0.5f, 0.99999994f, -0.99999994f, 0.25f, -0.75f };

        for (auto v : values)
            for (auto d : noises)
            {
                samples.push_back (v);
                noise.push_back (d);
            }

        for (int k = 0; k < 4000; ++k)
        {
            samples.push_back (values[(size_t) k % values.size()]);
            noise.push_back (std::uniform_real_distribution<float> (-1.0f, 1.0f) (random));
        }
    }
}

TEST (IntegerConversion, ManyAtATimeGivesTheBitsOfOneAtATimeAtEveryDepth)
{
    for (int bits : { 8, 16, 24, 32 })
    {
        SCOPED_TRACE (bits);
        std::vector<float> samples, noise;
        edgeCases (bits, samples, noise);
        const int n = (int) samples.size();

        std::vector<int> fast ((size_t) n), scalar ((size_t) n);
        convertToIntegers (samples.data(), noise.data(), n, bits, fast.data());
        convertToIntegersScalar (samples.data(), noise.data(), n, bits, scalar.data());

        int mismatches = 0;

        for (int i = 0; i < n; ++i)
        {
            const int expected = expectedInteger (samples[(size_t) i], noise[(size_t) i], bits);

            if (fast[(size_t) i] != expected || scalar[(size_t) i] != expected)
            {
                if (++mismatches <= 5)
                    ADD_FAILURE() << "sample " << samples[(size_t) i] << " noise " << noise[(size_t) i]
                                  << ": expected " << expected << ", many at a time " << fast[(size_t) i]
                                  << ", one at a time " << scalar[(size_t) i];
            }
        }

        EXPECT_EQ (mismatches, 0);
    }
}

TEST (IntegerConversion, FullScaleAndHalvesLandWhereExpected)
{
    // Worked out by hand at 16 bits: K = 32768, the result is left-justified by 16 bits.
    const std::vector<float> samples { 1.0f, -1.0f, 0.5f / 32768.0f, -0.5f / 32768.0f, 1.5f / 32768.0f,
                                       std::numeric_limits<float>::quiet_NaN(), 0.0f };
    const std::vector<float> noise   { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, -0.5f };
    const std::vector<int> expected  { 32767 * 65536, -32768 * 65536, 1 * 65536, -1 * 65536, 2 * 65536, 0, -1 * 65536 };

    std::vector<int> out (samples.size());
    convertToIntegers (samples.data(), noise.data(), (int) samples.size(), 16, out.data());
    EXPECT_EQ (out, expected);
}

TEST (IntegerConversion, EveryLengthAndOffsetAgrees)
{
    // The runs of several samples and the tail taken one by one meet at every split.
    std::vector<float> samples, noise;
    edgeCases (24, samples, noise);

    for (int offset = 0; offset < 4; ++offset)
        for (int n = 0; n <= 11; ++n)
        {
            std::vector<int> fast ((size_t) n + 1, 7), scalar ((size_t) n + 1, 7);
            convertToIntegers (samples.data() + offset, noise.data() + offset, n, 24, fast.data());
            convertToIntegersScalar (samples.data() + offset, noise.data() + offset, n, 24, scalar.data());
            EXPECT_EQ (fast, scalar) << "offset " << offset << " length " << n;
            EXPECT_EQ (fast.back(), 7) << "wrote past the end";
        }
}
