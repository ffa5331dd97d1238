#pragma once

#include <juce_graphics/juce_graphics.h>

namespace trevanta
{
    /** The time between two ticks of a time ruler, in seconds: the first of 1, 2, 5, 10, 15 and
        30 s, 1, 2, 5, 10, 15 and 30 min and 1 h that is at least 70 px wide when visibleLength
        seconds fill width pixels; 1 h when none is. */
    double timeRulerStep (double visibleLength, int width);

    /** The ticks of a time ruler for the seconds visibleStart .. visibleStart + visibleLength
        shown across timeArea (a time t lies at x = timeArea.x + (t - visibleStart) /
        visibleLength x timeArea.width): at every multiple of the step, a grid line over the
        height of timeArea, a 4 px tick at the top of ruler and the time beside it, written
        with hours when showHours is set. Font and colours are the ruler's own. */
    void drawTimeRulerTicks (juce::Graphics& g, juce::Rectangle<int> timeArea, juce::Rectangle<int> ruler,
                             double visibleStart, double visibleLength, bool showHours);
}
