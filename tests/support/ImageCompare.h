#pragma once

#include <juce_graphics/juce_graphics.h>

namespace trevanta::testing
{
    /** Whether the two images hold the same pixels over the area (which lies within both). */
    inline bool samePixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
    {
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;

        return true;
    }

    /** Whether the two images have the same size and the same pixels. */
    inline bool samePixels (const juce::Image& a, const juce::Image& b)
    {
        return a.getBounds() == b.getBounds() && samePixels (a, b, a.getBounds());
    }
}
