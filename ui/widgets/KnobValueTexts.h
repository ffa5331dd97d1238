#pragma once

#include <juce_core/juce_core.h>

namespace trevanta
{
    // The texts under the knobs, each for the knob's value v.

    /** TARGET: v with one decimal and a true minus sign, then " LUFS" ("−14.0 LUFS"). */
    juce::String targetValueText (double v);

    /** AMOUNT: v rounded to a whole number, then " %" ("100 %"). */
    juce::String amountValueText (double v);

    /** RANGE: "±", v with one decimal, then " dB" ("±6.0 dB"). */
    juce::String rangeValueText (double v);

    /** LIMIT: "OFF" below 0.05, otherwise "max %1 dB" with v at one decimal, both translated. */
    juce::String limitValueText (double v);

    /** CEILING: v with one decimal and a true minus sign, then " dBTP" ("−0.1 dBTP"). */
    juce::String ceilingValueText (double v);

    /** IN and OUT: "OFF" below 0.5, otherwise "%1 s" with v rounded to a whole number, both
        translated. */
    juce::String fadeValueText (double v);
}
