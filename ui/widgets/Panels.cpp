/*
 * Paints the two backgrounds that other drawing sits on, a sunken panel and a raised card. Both
 * build one rounded path and use it for the fill, the clip and the border, so the three agree at
 * the corners. Layers go from back to front, and each clip is held in its own scope so that it
 * ends before the border is stroked.
 */
#include "Panels.h"

#include "Skin.h"
#include "SkinTextures.h"

namespace trevanta
{
    void drawPanel (juce::Graphics& g, juce::Rectangle<float> area, float cornerRadius)
    {
        juce::Path path;
        path.addRoundedRectangle (area, cornerRadius);

        g.setColour (SkinPalette::inset);
        g.fillPath (path);

        {
            juce::Graphics::ScopedSaveState saved (g);
            // The shadow strip is a plain rectangle; the clip cuts it to the rounded corners and
            // to a panel lower than 10 px.
            g.reduceClipRegion (path);

            const auto shadowAlpha = (juce::uint8) juce::roundToInt (SkinPalette::insetShadowStrength * 255.0f);
            g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (shadowAlpha), 0.0f, area.getY(),
                                                     juce::Colours::transparentBlack, 0.0f, area.getY() + 10.0f,
                                                     false));
            g.fillRect (area.withHeight (10.0f));
        }

        g.setColour (SkinPalette::border.withAlpha ((juce::uint8) 0xcc));
        g.strokePath (path, juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }

    void drawCard (juce::Graphics& g, juce::Rectangle<float> area, float cornerRadius)
    {
        juce::Path path;
        path.addRoundedRectangle (area, cornerRadius);

        // Drawn first, so that the card's fill covers the part of the shadow beneath it.
        juce::DropShadow (SkinPalette::shadow, 16, { 0, 5 }).drawForPath (g, path);

        g.setGradientFill (juce::ColourGradient (SkinPalette::cardTop, 0.0f, area.getY(),
                                                 SkinPalette::card, 0.0f, area.getBottom(), false));
        g.fillPath (path);

        {
            juce::Graphics::ScopedSaveState saved (g);
            g.reduceClipRegion (path);
            g.setTiledImageFill (getGrainImage(), 0, 0, 1.0f);
            g.fillPath (path);
        }

        g.setColour (SkinPalette::border);
        g.strokePath (path, juce::PathStrokeType (1.0f));

        const auto left = area.getX() + cornerRadius;
        const auto right = area.getRight() - cornerRadius;

        if (right > left)
        {
            g.setColour (SkinPalette::highlight);
            // Runs between the rounded corners: a card 100 px wide with radius 6 gets a line of 88
            // px. The cast drops the fraction of y, which keeps the line on one pixel row.
            g.fillRect (juce::Rectangle<float> (left, (float) (int) area.getY() + 1.0f, right - left, 1.0f));
        }
    }
}
