/*
 * Gives knobs one shared slider behaviour and ties each slider to its owner's repaint and change
 * callback.
 */
#include "ui/widgets/KnobSlider.h"

namespace trevanta
{
    void setUpKnobSlider (juce::Component& owner, juce::Slider& slider, const KnobSliderSetup& setup,
                          std::function<void()>& onChange)
    {
        slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        slider.setRange (setup.minimum, setup.maximum, setup.interval);

        if (setup.skewToQuarter)
        {
            // JUCE's skew from a mid point: ln 0.5 / ln ((mid - minimum) / (maximum - minimum)).
            const auto middle = (setup.minimum + setup.maximum) / 4.0;

            // A range of 0 to 60 puts 15 at mid travel. For 20 to 40 the point would be 15,
            // outside the range, where the skew's logarithm has no value, so the travel stays
            // linear.
            if (middle > setup.minimum && middle < setup.maximum)
                slider.setSkewFactorFromMidPoint (middle);
        }

        // Set after the range, because a slider constrains its value to the range it has at that
        // moment.
        slider.setValue (setup.defaultValue, juce::dontSendNotification);
        slider.setDoubleClickReturnValue (true, setup.defaultValue, juce::ModifierKeys::altModifier);
        slider.setRotaryParameters (juce::MathConstants<float>::pi * 1.25f, juce::MathConstants<float>::pi * 2.75f, true);
        slider.setMouseDragSensitivity (setup.dragPixels);
        slider.setWantsKeyboardFocus (false);

        // Both captures are references, so the owner and its onChange must outlive the slider's
        // use of this callback.
        slider.onValueChange = [&owner, &onChange]
        {
            owner.repaint();

            if (onChange)
                onChange();
        };

        owner.addAndMakeVisible (slider);
    }
}
