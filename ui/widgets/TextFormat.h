#pragma once

#include <juce_core/juce_core.h>

namespace trevanta
{
    /** "H:MM:SS" when forceHours is set or the time reaches an hour, else "M:SS". Negative
        times and NaN show as zero; fractions of a second are dropped. */
    juce::String formatTime (double seconds, bool forceHours);

    /** The number with that many decimals and a true minus sign (U+2212) when negative, even
        when the text rounds to zero. NaN and infinities show as an en dash (U+2013). */
    juce::String formatNumber (float value, int decimals);

    /** Like formatNumber, with "+" before positive numbers and no sign at all when the text
        reads as zero. NaN and infinities show as an en dash (U+2013). */
    juce::String formatSigned (float value, int decimals);

    /** Two blanks, a middle dot (U+00B7) and two blanks: the separator between the parts of
        one line (the header's file line, the busy card's subtitle). */
    juce::String dotSeparator();
}
