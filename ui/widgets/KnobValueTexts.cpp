/*
 * Turns knob values into short display texts, with an OFF text for low values of the two settings
 * that can be switched off.
 */
#include "ui/widgets/KnobValueTexts.h"

#include "engine/texts/Translation.h"
#include "ui/widgets/TextFormat.h"

#include <cmath>

namespace trevanta
{
    juce::String targetValueText (double v)
    {
        return formatNumber ((float) v, 1) + " LUFS";
    }

    juce::String amountValueText (double v)
    {
        return juce::String ((int) std::lround (v)) + " %";
    }

    juce::String rangeValueText (double v)
    {
        return juce::String::charToString (0x00b1) + juce::String (v, 1) + " dB";
    }

    juce::String limitValueText (double v)
    {
        // Small values that would read as 0.0 show OFF instead: 0.04 gives OFF, 0.1 gives 0.1 dB.
        if (v < 0.05)
            return translate ("OFF");

        return translateWithArg ("max %1 dB", juce::String (v, 1));
    }

    juce::String ceilingValueText (double v)
    {
        return formatNumber ((float) v, 1) + " dBTP";
    }

    juce::String fadeValueText (double v)
    {
        // 0.4 gives OFF, while 0.5 rounds up to 1, so a text of 0 s never appears.
        if (v < 0.5)
            return translate ("OFF");

        return translateWithArg ("%1 s", juce::String ((int) std::lround (v)));
    }
}
