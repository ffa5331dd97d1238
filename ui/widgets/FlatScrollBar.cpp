/*
 * Converts between a visible stretch of a longer length and the thumb of a horizontal bar, and
 * paints the two. Nothing is stored: the thumb's width feeds its position, and both feed the grab
 * offset and the drawing. The conversion from x back to a start inverts the position, so a drag
 * can take the grab offset once at the press and then turn each mouse x into a start.
 */
#include "FlatScrollBar.h"

#include "Skin.h"

namespace trevanta
{
    float scrollBarThumbWidth (juce::Rectangle<int> bar, double visibleLength, double totalLength)
    {
        const auto w = (float) bar.getWidth();
        const auto proportional = (float) (visibleLength / juce::jmax (totalLength, 1e-9) * (double) w);
        // A 200 px bar showing 10 of 100 has a proportional width of 20, raised to 28; a 20 px bar
        // gives 20.
        return juce::jmax (juce::jmin (w, 28.0f), juce::jmin (w, proportional));
    }

    double scrollBarStartForX (juce::Rectangle<int> bar, float x, double visibleLength, double totalLength)
    {
        const auto w = (float) bar.getWidth();
        const auto thumb = scrollBarThumbWidth (bar, visibleLength, totalLength);
        // The left edge can travel only w - thumb, so that is the divisor; its floor of 1 avoids a
        // division by zero when the thumb fills the bar.
        const auto fraction = juce::jlimit (0.0f, 1.0f, (x - (float) bar.getX()) / juce::jmax (w - thumb, 1.0f));
        return (double) fraction * juce::jmax (totalLength - visibleLength, 0.0);
    }

    float scrollBarThumbX (juce::Rectangle<int> bar, double visibleStart, double visibleLength, double totalLength)
    {
        const auto thumb = scrollBarThumbWidth (bar, visibleLength, totalLength);
        const auto fraction = juce::jlimit (0.0, 1.0, visibleStart / juce::jmax (totalLength - visibleLength, 1e-9));
        return (float) bar.getX() + ((float) bar.getWidth() - thumb) * (float) fraction;
    }

    float scrollBarGrabOffset (juce::Rectangle<int> bar, float x, double visibleStart, double visibleLength,
                               double totalLength)
    {
        const auto thumb = scrollBarThumbWidth (bar, visibleLength, totalLength);
        const auto thumbX = scrollBarThumbX (bar, visibleStart, visibleLength, totalLength);
        return (thumbX <= x && x < thumbX + thumb) ? x - thumbX : thumb * 0.5f;
    }

    void drawScrollBar (juce::Graphics& g, juce::Rectangle<int> bar, double visibleStart,
                        double visibleLength, double totalLength, bool thumbHeld)
    {
        // The small tolerance keeps rounding in nearly equal lengths from showing a bar with
        // nowhere to scroll.
        if (visibleLength >= totalLength - 0.001 || bar.getWidth() <= 0 || bar.getHeight() <= 0)
            return;

        const auto radius = (float) bar.getHeight() * 0.5f;

        g.setColour (SkinPalette::track);
        g.fillRoundedRectangle (bar.toFloat(), radius);

        g.setColour (SkinPalette::accent.withAlpha ((juce::uint8) (thumbHeld ? 255 : 191)));
        g.fillRoundedRectangle (scrollBarThumbX (bar, visibleStart, visibleLength, totalLength), (float) bar.getY(),
                                scrollBarThumbWidth (bar, visibleLength, totalLength), (float) bar.getHeight(), radius);
    }
}
