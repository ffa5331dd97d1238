#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace trevanta
{
    /** A small rotary control with its caption and value text to its right. Its travel is skewed
        so that (minimum + maximum) / 4 sits at the middle: 15 s for a 0 … 60 s fade. */
    class MiniKnob : public juce::Component
    {
    public:
        MiniKnob (const juce::String& caption, double minimum, double maximum, double interval, double defaultValue,
                  std::function<juce::String (double)> valueText);

        /** The rotary control, a visible child. */
        juce::Slider slider;

        /** Called after every change of the slider's value made with notification. */
        std::function<void()> onChange;

        /** The caption as passed to the constructor (English). */
        juce::String label;

        /** Text of the current value. */
        std::function<juce::String (double)> valueToText;

        void paint (juce::Graphics&) override;
        void resized() override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MiniKnob)
    };
}
