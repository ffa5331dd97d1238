#pragma once

#include <juce_graphics/juce_graphics.h>

namespace trevanta
{
    /** An inset well in the current skin: inset fill, a soft inner shadow along the top and a
        translucent border. */
    void drawPanel (juce::Graphics& g, juce::Rectangle<float> area, float cornerRadius);

    /** A raised card in the current skin: drop shadow, top-to-bottom gradient, grain, border and
        a 1-px highlight along the top. */
    void drawCard (juce::Graphics& g, juce::Rectangle<float> area, float cornerRadius);
}
