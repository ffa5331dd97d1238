/*
 * Turns times and levels into display text, so that signs, missing values and rounding look the
 * same wherever it is used. The number formatters take the sign off a negative value before its
 * digits are written and put their own in front.
 */
#include "TextFormat.h"

#include <cmath>
#include <limits>

namespace trevanta
{
    namespace
    {
        const juce::String minusSign = juce::String::charToString (0x2212);
        const juce::String missingNumber = juce::String::charToString (0x2013);

        juce::String textOf (float value, int decimals)
        {
            return juce::String ((double) value, decimals);
        }

        juce::String twoDigits (int value)
        {
            return juce::String (value).paddedLeft ('0', 2);
        }
    }

    juce::String formatTime (double seconds, bool forceHours)
    {
        // NaN fails the comparison and counts as 0; times beyond an int's range are held at its end.
        const auto clamped = seconds > 0.0 ? juce::jmin (std::floor (seconds), (double) std::numeric_limits<int>::max())
                                           : 0.0;
        // In int range by now, so the cast is defined. 3725.9 becomes 3725: 1 hour, 62 % 60 = 2
        // minutes and 5 seconds, shown as 1:02:05.
        const auto s = (int) clamped;
        const auto hours = s / 3600;
        const auto minutes = (s / 60) % 60;
        const auto secs = s % 60;

        if (forceHours || hours > 0)
            return juce::String (hours) + ":" + twoDigits (minutes) + ":" + twoDigits (secs);

        return juce::String (minutes) + ":" + twoDigits (secs);
    }

    juce::String formatNumber (float value, int decimals)
    {
        if (! std::isfinite (value))
            return missingNumber;

        // Negated so that juce::String adds no hyphen of its own behind the true minus.
        if (value < 0.0f)
            return minusSign + textOf (-value, decimals);

        return textOf (value, decimals);
    }

    juce::String formatSigned (float value, int decimals)
    {
        if (! std::isfinite (value))
            return missingNumber;

        const auto text = textOf (std::abs (value), decimals);

        // Tests the rounded text, not the value: 0.04 at one decimal reads 0.0 and gets no plus,
        // while 0.06 gives +0.1.
        if (text.getDoubleValue() == 0.0)
            return text;

        return (value > 0.0f ? juce::String ("+") : minusSign) + text;
    }

    juce::String dotSeparator()
    {
        return juce::String (juce::CharPointer_UTF8 ("  \xc2\xb7  "));
    }
}
