#pragma once

#include <juce_graphics/juce_graphics.h>

namespace trevanta
{
    /** The thumb width of the flat scroll bar: proportional to the visible share of the length,
        at least 28 px unless the bar is narrower, never wider than the bar. */
    float scrollBarThumbWidth (juce::Rectangle<int> bar, double visibleLength, double totalLength);

    /** The visible start (in the unit of the lengths) for a thumb whose left edge is at x,
        between 0 and totalLength - visibleLength. */
    double scrollBarStartForX (juce::Rectangle<int> bar, float x, double visibleLength, double totalLength);

    /** The x of the thumb's left edge for a visible start (in the unit of the lengths). */
    float scrollBarThumbX (juce::Rectangle<int> bar, double visibleStart, double visibleLength, double totalLength);

    /** Where a press at x holds the thumb, from the thumb's left edge: where it was pressed on
        the thumb, or the thumb's centre for a press beside it (the thumb then jumps under the
        mouse at once). Pass x less the result to scrollBarStartForX while dragging. */
    float scrollBarGrabOffset (juce::Rectangle<int> bar, float x, double visibleStart, double visibleLength,
                               double totalLength);

    /** Draws the flat scroll bar's track and thumb, or nothing when the whole length is visible
        or the bar is empty. The thumb is fully opaque while it is held. */
    void drawScrollBar (juce::Graphics& g, juce::Rectangle<int> bar, double visibleStart,
                        double visibleLength, double totalLength, bool thumbHeld);
}
