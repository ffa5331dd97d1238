/*
 * Checks the formatters for times, numbers and the dot separator against tables of input and
 * expected text. The two number formatters have the same signature, so a pair of helpers serves
 * both: one walks a table, the other feeds in values that are not finite. Expected texts with a
 * minus or a dash are put together from the two constants below.
 */
#include "ui/widgets/TextFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
    // The true minus sign and the en dash, spelt as UTF-8 bytes so the tests do not depend on
    // how the compiler reads this file.
    const juce::String minus = juce::String::fromUTF8 ("\xe2\x88\x92");
    const juce::String enDash = juce::String::fromUTF8 ("\xe2\x80\x93");

    struct TimeCase
    {
        double seconds;
        bool forceHours;
        const char* expected;
    };

    TEST (FormatTime, HoursMinutesAndSeconds)
    {
        // Seconds are cut off, not rounded: 59.9 gives 0:59 and 3599.999 stays at 59:59. Negative
        // times count as zero. Hours appear from 3600 s on, or earlier when forced, and do not
        // wrap at a day: 90061 = 25 * 3600 + 61 gives 25:01:01.
        const TimeCase cases[] = {
            { -5.0, false, "0:00" },      { 0.0, false, "0:00" },        { 7.0, false, "0:07" },
            { 59.9, false, "0:59" },      { 61.0, false, "1:01" },       { 3599.0, false, "59:59" },
            { 3599.999, false, "59:59" }, { 3600.0, false, "1:00:00" },  { 3909.0, false, "1:05:09" },
            { 36000.0, false, "10:00:00" }, { 7.0, true, "0:00:07" },    { 61.0, true, "0:01:01" },
            { 0.0, true, "0:00:00" },     { -1.0, true, "0:00:00" },     { 90061.0, true, "25:01:01" },
        };

        for (const auto& c : cases)
            EXPECT_EQ (trevanta::formatTime (c.seconds, c.forceHours), juce::String (c.expected))
                << c.seconds << " s, hours forced: " << c.forceHours;
    }

    TEST (FormatTime, NotANumberAndHugeTimesStayInRange)
    {
        // NaN compares false with every number, so a clamp built on comparisons can let it
        // through; its text must be that of zero.
        EXPECT_EQ (trevanta::formatTime (std::nan (""), false), "0:00");
        EXPECT_EQ (trevanta::formatTime (std::nan (""), true), "0:00:00");
        EXPECT_EQ (trevanta::formatTime (-std::numeric_limits<double>::infinity(), false), "0:00");

        // Beyond a 32-bit count of seconds the text stops growing instead of wrapping negative.
        const auto huge = trevanta::formatTime (1.0e12, false);
        EXPECT_EQ (huge, trevanta::formatTime (std::numeric_limits<double>::infinity(), false));
        // The largest signed 32-bit count, 2147483647 s, is 596523 * 3600 + 14 * 60 + 7.
        EXPECT_EQ (huge, "596523:14:07");
    }

    struct NumberCase
    {
        float value;
        int decimals;
        juce::String expected;
    };

    using NumberFormatter = juce::String (*) (float, int);

    // Taking the array by reference lets n be deduced, so a new row in a table needs no count to
    // be kept in step.
    template <size_t n>
    void expectTexts (NumberFormatter format, const NumberCase (&cases)[n])
    {
        for (const auto& c : cases)
            EXPECT_EQ (format (c.value, c.decimals), c.expected) << c.value << " with " << c.decimals << " decimals";
    }

    void expectMissingValuesShowAnEnDash (NumberFormatter format)
    {
        // The dash stands alone: neither the sign of an infinity nor the number of decimals may
        // add to it.
        EXPECT_EQ (format (std::nanf (""), 1), enDash);
        EXPECT_EQ (format (std::numeric_limits<float>::infinity(), 1), enDash);
        EXPECT_EQ (format (-std::numeric_limits<float>::infinity(), 0), enDash);
    }

    TEST (FormatNumber, MinusSignAndRounding)
    {
        // The minus survives rounding to zero here: -0.04 reads as minus 0.0, while formatSigned
        // shows the same value as plain 0.0.
        const NumberCase cases[] = {
            { -14.0f, 1, minus + "14.0" },  { 0.0f, 1, "0.0" },          { -0.04f, 1, minus + "0.0" },
            { 14.0f, 1, "14.0" },           { -23.06f, 1, minus + "23.1" }, { 2.26f, 1, "2.3" },
            { 12.0f, 0, "12" },             { -12.0f, 0, minus + "12" },  { -120.0f, 1, minus + "120.0" },
            { 0.5f, 2, "0.50" },
        };

        expectTexts (trevanta::formatNumber, cases);
    }

    TEST (FormatNumber, MissingValuesShowAnEnDash)
    {
        expectMissingValuesShowAnEnDash (trevanta::formatNumber);
    }

    TEST (FormatSigned, SignOnlyWhenTheTextIsNotZero)
    {
        // With one decimal the sign follows the rounded text: 0.04 becomes 0.0 and gets none, 0.05
        // becomes 0.1 and gets a plus.
        const NumberCase cases[] = {
            { 2.5f, 1, "+2.5" },            { -2.5f, 1, minus + "2.5" },  { 0.04f, 1, "0.0" },
            { -0.04f, 1, "0.0" },           { 0.0f, 1, "0.0" },           { 3.0f, 0, "+3" },
            { -3.0f, 0, minus + "3" },      { 0.05f, 1, "+0.1" },         { -0.4f, 0, minus + "0.4" },
            { -12.34f, 1, minus + "12.3" },
        };

        expectTexts (trevanta::formatSigned, cases);
    }

    TEST (FormatSigned, MissingValuesShowAnEnDash)
    {
        expectMissingValuesShowAnEnDash (trevanta::formatSigned);
    }

    TEST (DotSeparator, IsAMiddleDotBetweenTwoBlanksEachSide)
    {
        const auto separator = trevanta::dotSeparator();
        // Length counts characters, 2 + 1 + 2; the dot alone takes two bytes in UTF-8, which the
        // next line pins.
        EXPECT_EQ (separator.length(), 5);
        EXPECT_STREQ (separator.toRawUTF8(), "  \xc2\xb7  ");
    }
}
