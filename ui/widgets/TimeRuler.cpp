/*
 * Picks a tick spacing that leaves the labels room, then draws the ticks of the visible time
 * range. The step follows from the range and the pixel width, and tick times are whole multiples
 * of it, mapped linearly to x. Grid line, ruler tick and label all derive from that one x, so they
 * stay aligned.
 */
#include "TimeRuler.h"

#include "DisplayFont.h"
#include "Skin.h"
#include "TextFormat.h"

#include <algorithm>
#include <cmath>

namespace trevanta
{
    double timeRulerStep (double visibleLength, int width)
    {
        static constexpr double steps[] = { 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600 };
        const auto length = std::max (visibleLength, 1.0e-9);

        // Ascending order makes the first fit the finest one. For 600 s over 800 px, 30 s would be
        // 40 px and 60 s is 80 px, so 60 is returned.
        for (const auto step : steps)
            if (step / length * (double) width >= 70.0)
                return step;

        return 3600.0;
    }

    void drawTimeRulerTicks (juce::Graphics& g, juce::Rectangle<int> timeArea, juce::Rectangle<int> ruler,
                             double visibleStart, double visibleLength, bool showHours)
    {
        // A NaN would reach the int casts below, which are undefined for it.
        if (! std::isfinite (visibleStart) || ! std::isfinite (visibleLength))
            return;

        const auto length = std::max (visibleLength, 1.0e-9);
        const auto step = timeRulerStep (visibleLength, timeArea.getWidth());
        g.setFont (makeFont (10.0f));

        // Counting ticks rather than adding steps keeps the labels on exact multiples; the
        // count is bounded too, as at a start far beyond any set, k + 1 would equal k.
        const auto first = std::ceil (visibleStart / step);
        // The 2 extra let the break end the loop: from 95 s for 600 s at step 60, first is 2 and
        // ticks is 12, but drawing stops after 660, as 720 lies past 695.
        const auto ticks = (int) std::min (visibleLength / step + 2.0, 100000.0);

        for (int n = 0; n < ticks; ++n)
        {
            const auto t = (first + (double) n) * step;

            if (t > visibleStart + visibleLength)
                break;

            const auto x = (float) ((double) timeArea.getX() + (t - visibleStart) / length * (double) timeArea.getWidth());
            g.setColour (SkinPalette::grid);
            g.fillRect (juce::Rectangle<float> (x, (float) timeArea.getY(), 1.0f, (float) timeArea.getHeight()));
            g.setColour (SkinPalette::textDimOnBackground);
            g.fillRect (juce::Rectangle<float> (x, (float) ruler.getY(), 1.0f, 4.0f));
            g.drawText (formatTime (t, showHours), juce::Rectangle<int> ((int) x + 4, ruler.getY() + 3, 70, 14),
                        juce::Justification::centredLeft, true);
        }
    }
}
