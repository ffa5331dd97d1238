/*
 * Shows one value as a rotary slider with a caption above and a text below. The constructor wraps
 * the slider's change handler so that a change with notification clears a value set by showValue.
 * showValue puts the pointer as near as the slider allows and keeps the wanted value beside it;
 * paint asks getShownValue which of the two to write. resized and paint divide the height by the
 * same rule, so their bands must change together.
 */
#include "ui/widgets/Knob.h"

#include "engine/texts/Translation.h"
#include "ui/widgets/DisplayFont.h"
#include "ui/widgets/KnobSlider.h"
#include "ui/widgets/Skin.h"

#include <cmath>

namespace trevanta
{
    namespace
    {
        constexpr int captionBand = 16;
        constexpr int valueBand = 18;
    }

    Knob::Knob (const juce::String& caption, double minimum, double maximum, double interval, double defaultValue,
                std::function<juce::String (double)> valueText)
        : label (caption),
          valueToText (std::move (valueText))
    {
        // Has to run before the wrapper below is installed, because the wrapper takes over the
        // handler this call leaves in slider.onValueChange.
        setUpKnobSlider (*this, slider, { minimum, maximum, interval, defaultValue, false, 220 }, onChange);

        // A change made by the user ends a shown value.
        slider.onValueChange = [this, notify = std::move (slider.onValueChange)]
        {
            // Cleared before notify, so that an onChange handler calling getShownValue already
            // gets the slider's new value.
            shownValue.reset();

            if (notify)
                notify();
        };
    }

    void Knob::showValue (double value)
    {
        slider.setValue (value, juce::dontSendNotification);

        // On the knob's steps, as the slider would put it, but not limited to its range.
        const auto start = slider.getMinimum();
        const auto interval = slider.getInterval();
        // Rounds to the nearest step counted from the minimum: with start -24 and interval 0.5,
        // -30.2 is -12.4 steps away and becomes -30.0. Without an interval, or for a value that is
        // not finite, the value stays as given.
        shownValue = interval > 0.0 && std::isfinite (value)
                         ? start + interval * std::floor ((value - start) / interval + 0.5)
                         : value;
        // Read back after setValue, which may have limited or rounded the value; getShownValue
        // compares for exact equality with this reading.
        shownAt = slider.getValue();
        repaint();
    }

    double Knob::getShownValue() const
    {
        // A value set on the slider since, without notification, is shown as it is.
        const auto own = slider.getValue();
        return shownValue.has_value() && own == shownAt ? *shownValue : own;
    }

    void Knob::resized()
    {
        const auto width = getWidth();
        const auto height = getHeight();
        const auto caption = juce::jmin (height, captionBand);
        const auto rest = height - caption;
        // The slider gives way first: 80 px leave it 46, while at 30 px the caption takes 16, the
        // value text 14 and the slider nothing.
        const auto sliderHeight = rest - juce::jmin (rest, valueBand);
        const auto sliderWidth = juce::jmin (width, sliderHeight);

        slider.setBounds ((width - sliderWidth) / 2, caption, sliderWidth, sliderHeight);
    }

    void Knob::paint (juce::Graphics& g)
    {
        const auto width = getWidth();
        const auto height = getHeight();
        const auto caption = juce::jmin (height, captionBand);
        const auto value = juce::jmin (height - caption, valueBand);

        g.setFont (makeFont (11.0f));
        g.setColour (SkinPalette::textDim);
        g.drawText (trevanta::translate (label), 0, 0, width, caption, juce::Justification::centred, true);

        const auto text = valueToText ? valueToText (getShownValue()) : juce::String();
        g.setFont (makeFont (13.0f));
        g.setColour (slider.isEnabled() ? SkinPalette::text : SkinPalette::textDim);
        g.drawFittedText (text, 0, height - value, width, value, juce::Justification::centred, 1, 0.7f);
    }
}
