#pragma once

#include "ui/widgets/UiClock.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace trevanta
{
    /** The output as the user hears it: a peak bar per channel with a falling display and a hold
        mark, a LUFS bar with the short-term and momentary loudness, the highest peak since the
        last reset (a click resets it) and, once a plan exists, the whole set's loudness and true
        peak with the target marked. Levels above the ceiling show red.

        The owner writes the display fields below directly (leveled, peakMaxDb and the whole-set
        values) and repaints the meter, or uses the equivalent setters. */
    class OutputMeter : public juce::Component,
                        public juce::SettableTooltipClient
    {
    public:
        OutputMeter();
        ~OutputMeter() override;

        /** One tick of the ballistics with the player's levels, then a repaint. */
        void setLevels (float peakLeftDb, float peakRightDb, float newMomentaryLufs, float newShortTermLufs);

        /** peakMaxDb = -120, repaint. */
        void resetPeak();

        void setLeveled (bool isLeveled);

        /** Shows the whole-set readout and the target mark with these values. */
        void setWholeSet (float lufs, float truePeakDb, float newTargetLufs, float newCeilingDbtp);

        /** Hides the whole-set readout and the target mark. */
        void clearWholeSet();

        /** The meters' scale: 0 dB at top, -42 dB at top + height; values above 0 sit at the top.
            A NaN sits at the bottom. */
        static float dbToY (float v, float top, float height);

        void mouseDown (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

        bool leveled = true;             // LEVELED (accent) or ORIGINAL (original colour)
        float barLeftDb = -120.0f;       // displayed bar levels
        float barRightDb = -120.0f;
        float holdLeftDb = -120.0f;      // peak-hold marks
        float holdRightDb = -120.0f;
        juce::uint32 holdLeftMs = 0;     // clock reading when each hold was last raised
        juce::uint32 holdRightMs = 0;
        float peakMaxDb = -120.0f;       // highest peak since the last reset
        float momentaryLufs = -120.0f;
        float shortTermLufs = -120.0f;
        bool wholeSetShown = false;      // the WHOLE SET readout and the target mark show
        float wholeSetLufs = -120.0f;    // integrated loudness of the heard version of the set
        float wholeSetTruePeakDb = -120.0f;
        float targetLufs = -120.0f;
        float ceilingDbtp = -0.1f;       // levels above it show red
        juce::uint32 lastTickMs = 0;     // clock reading of the previous setLevels; 0 = none yet

        /** Where the ballistics read the time; JUCE's millisecond counter unless a test steps its
            own. */
        MillisecondClock clock = systemMillisecondClock();

    private:
        void drawBar (juce::Graphics&, juce::Rectangle<float> bar, float levelDb, float holdDb, juce::Colour signal) const;
        /** Draws a caption and its value in the next 26 px of the area, which it takes off the
            area's top; returns the value's row. */
        juce::Rectangle<float> drawReadout (juce::Graphics&, juce::Rectangle<float>& area, const juce::String& caption,
                                            float value, const juce::String& unit, juce::Colour colour) const;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OutputMeter)
    };
}
