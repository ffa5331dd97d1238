#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

namespace trevanta
{
    /** A rotary control with its caption above and its value text below. The caption is kept in
        English and translated at every paint, so a language switch needs only a repaint. */
    class Knob : public juce::Component
    {
    public:
        /** The slider gets the range and the default (without notification); a double-click or
            an Alt+click returns it to the default. */
        Knob (const juce::String& caption, double minimum, double maximum, double interval, double defaultValue,
              std::function<juce::String (double)> valueText);

        /** The rotary control, a visible child. Values set from outside without notification do
            not reach onChange. */
        juce::Slider slider;

        /** Called after every change of the slider's value made with notification. */
        std::function<void()> onChange;

        /** The caption as passed to the constructor (English). */
        juce::String label;

        /** Text of the current value. */
        std::function<juce::String (double)> valueToText;

        /** Shows value, without notification: the pointer at the nearest value of the knob's
            range, the text the value on the knob's steps, also where the knob cannot reach it (a target
            outside the knob's range that is nonetheless in use). The next change of the
            slider's value, by the user or from outside, shows the slider's own value again. */
        void showValue (double value);

        /** The value the text shows: the one given to showValue, else the slider's. */
        double getShownValue() const;

        void paint (juce::Graphics&) override;
        void resized() override;

    private:
        std::optional<double> shownValue;
        double shownAt = 0.0;   // the slider's value when shownValue was given

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knob)
    };
}
