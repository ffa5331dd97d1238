/*
 * Places a rotary slider in a square at the left and paints the caption and value in the space to
 * its right. Slider changes repaint the whole component through the shared set-up, which keeps the
 * value text current.
 */
#include "ui/widgets/MiniKnob.h"

#include "engine/texts/Translation.h"
#include "ui/widgets/DisplayFont.h"
#include "ui/widgets/KnobSlider.h"
#include "ui/widgets/Skin.h"

namespace trevanta
{
    MiniKnob::MiniKnob (const juce::String& caption, double minimum, double maximum, double interval,
                        double defaultValue, std::function<juce::String (double)> valueText)
        : label (caption),
          valueToText (std::move (valueText))
    {
        setUpKnobSlider (*this, slider, { minimum, maximum, interval, defaultValue, true, 200 }, onChange);
    }

    void MiniKnob::resized()
    {
        // A component narrower than it is high gets a slider of its full width and no room for
        // text.
        slider.setBounds (0, 0, juce::jmin (getWidth(), getHeight()), getHeight());
    }

    void MiniKnob::paint (juce::Graphics& g)
    {
        const auto h = getHeight();
        const auto textX = h + 4;
        // Text starts 4 px past a square as wide as the height; the floor of 0 stops a negative
        // width.
        const auto textWidth = juce::jmax (getWidth() - h - 4, 0);

        g.setFont (makeFont (10.0f));
        g.setColour (SkinPalette::textDim);
        g.drawText (trevanta::translate (label), textX, 2, textWidth, juce::jmax (h / 2 - 2, 0),
                    juce::Justification::bottomLeft, true);

        const auto text = valueToText ? valueToText (slider.getValue()) : juce::String();
        g.setFont (makeFont (12.0f));
        g.setColour (slider.isEnabled() ? SkinPalette::text : SkinPalette::textDim);
        // The lower half takes the odd pixel: a height of 35 splits into 17 and 18.
        g.drawText (text, textX, h / 2, textWidth, h - h / 2, juce::Justification::topLeft, true);
    }
}
