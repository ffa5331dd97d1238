/*
 * Paints a disc whose colour follows the button's state, disabled before pressed before hovered,
 * and a symbol chosen by the playing flag. The symbol is sized from the disc's height and placed
 * around its centre, so it scales with the button.
 */
#include "ui/widgets/PlayButton.h"

#include "ui/widgets/Skin.h"

namespace trevanta
{
    PlayButton::PlayButton (const juce::String& buttonName)
        : juce::Button (buttonName)
    {
    }

    void PlayButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
    {
        auto disc = SkinPalette::accent;

        if (! isEnabled())
            disc = SkinPalette::border;
        else if (shouldDrawButtonAsDown)
            disc = disc.darker (0.15f);
        else if (shouldDrawButtonAsHighlighted)
            disc = disc.brighter (0.1f);

        const auto dw = (float) juce::jmax (getWidth() - 2, 0);
        const auto dh = (float) juce::jmax (getHeight() - 2, 0);

        g.setColour (disc);
        g.fillEllipse (1.0f, 1.0f, dw, dh);

        const auto cx = dw * 0.5f + 1.0f;
        const auto cy = dh * 0.5f + 1.0f;
        // Unit of the symbol: a button 42 px high has a 40 px disc and s = 8.
        const auto s = dh * 0.2f;

        juce::Path symbol;

        if (playing)
        {
            symbol.addRoundedRectangle (cx - 0.95f * s, cy - s, 0.7f * s, 2.0f * s, 1.5f);
            symbol.addRoundedRectangle (cx + 0.25f * s, cy - s, 0.7f * s, 2.0f * s, 1.5f);
        }
        else
        {
            // Reaches further right than left (1.2 s against 0.7 s), which puts the triangle's
            // centre of area close to the disc's centre.
            symbol.addTriangle (cx - 0.7f * s, cy - 1.1f * s, cx - 0.7f * s, cy + 1.1f * s, cx + 1.2f * s, cy);
        }

        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 217));
        g.fillPath (symbol);
    }
}
