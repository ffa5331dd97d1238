/*
 * Pins down sanitiseSamples, which works in place: NaN and infinities become zero, finite values
 * are clamped to ±10000 and the rest pass unchanged, within one range of samples.
 */
#include "engine/reading/SampleSanitiser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace trevanta;

TEST (SampleSanitiser, ReplacesOnlyNonFiniteAndAbsurdSamples)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();

    struct Case { float in; float out; };
    const Case cases[] = { { nan, 0.0f }, { inf, 0.0f }, { -inf, 0.0f },
                           { 1e6f, 10000.0f }, { -1e6f, -10000.0f }, { 10001.0f, 10000.0f },
                           { 10000.0f, 10000.0f }, { -10000.0f, -10000.0f },
                           { 0.5f, 0.5f }, { -0.0f, -0.0f }, { 1.5f, 1.5f }, { 1e-30f, 1e-30f } };

    for (const auto& c : cases)
    {
        float x = c.in;
        float* channels[] = { &x };
        sanitiseSamples (channels, 1, 0, 1);
        EXPECT_EQ (x, c.out) << "input " << c.in;
        // EXPECT_EQ treats -0.0f and 0.0f as equal, so the sign is compared on its own: -0.0f must
        // keep its sign, while -inf must give a positive zero.
        EXPECT_EQ (std::signbit (x), std::signbit (c.out)) << "input " << c.in;
    }
}

TEST (SampleSanitiser, WorksOnlyInsideTheGivenRangeOfEveryChannel)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> left { nan, nan, 2e5f, nan, nan };
    std::vector<float> right { 3e5f, nan, nan, -2e5f, 3e5f };
    float* channels[] = { left.data(), right.data() };

    // The last arguments are a start and a count: 1 and 3 cover indices 1 to 3, so the bad values
    // at 0 and 4 must survive.
    sanitiseSamples (channels, 2, 1, 3);

    EXPECT_TRUE (std::isnan (left[0]));
    EXPECT_EQ (left[1], 0.0f);
    EXPECT_EQ (left[2], 10000.0f);
    EXPECT_EQ (left[3], 0.0f);
    EXPECT_TRUE (std::isnan (left[4]));

    EXPECT_EQ (right[0], 3e5f);
    EXPECT_EQ (right[1], 0.0f);
    EXPECT_EQ (right[2], 0.0f);
    EXPECT_EQ (right[3], -10000.0f);
    EXPECT_EQ (right[4], 3e5f);
}
