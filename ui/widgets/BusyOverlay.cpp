/*
 * Draws a dimmed layer with a centred progress card and works out how long the running job still
 * needs. A job begins with show, which resets progress and start time together; setProgress then
 * stores each new fraction and asks for a repaint. The percentage, bar and time estimate are
 * derived from those two values during paint, so no text is cached. Layout and drawing both start
 * from getCardBounds, which keeps the button in step with the painted card.
 */
#include "ui/widgets/BusyOverlay.h"

#include "engine/texts/Translation.h"
#include "ui/widgets/DisplayFont.h"
#include "ui/widgets/Panels.h"
#include "ui/widgets/Skin.h"

#include <cmath>

namespace trevanta
{
    namespace
    {
        constexpr int cardHeight = 188;
        constexpr int cardPadding = 28;
    }

    // Readings are in milliseconds, and startMs must come from the same clock, since the estimate
    // uses their difference. An empty clock falls back to JUCE's counter.
    double BusyOverlay::now() const
    {
        return clock ? clock() : juce::Time::getMillisecondCounterHiRes();
    }

    BusyOverlay::BusyOverlay()
    {
        cancelButton.setWantsKeyboardFocus (false);
        addAndMakeVisible (cancelButton);
    }

    void BusyOverlay::show (const juce::String& newTitle, const juce::String& newSubtitle)
    {
        title = newTitle;
        subtitle = newSubtitle;
        progress = 0.0;
        // Without a fresh start time, the new job's estimate would include the time spent on the
        // previous one.
        startMs = now();
        repaint();
    }

    void BusyOverlay::setProgress (double fraction)
    {
        // A NaN fails every comparison and would stay NaN through a clamp.
        progress = std::isnan (fraction) ? 0.0 : juce::jlimit (0.0, 1.0, fraction);

        const auto card = getCardBounds();

        if (! card.isEmpty())
            repaint (card);
    }

    juce::Rectangle<int> BusyOverlay::getCardBounds() const
    {
        // A 400 px wide component gives a 360 px card. Below 40 px the width turns negative, which
        // callers must handle.
        const auto width = juce::jmin (getWidth() - 40, 520);
        return { (getWidth() - width) / 2, (getHeight() - cardHeight) / 2, width, cardHeight };
    }

    juce::String BusyOverlay::getTimeLeftText() const
    {
        // Tested before the elapsed time, so even a job that finishes within its first second gets
        // this text.
        if (progress >= 0.999)
            return trevanta::translate ("Finishing...");

        const auto elapsed = (now() - startMs) / 1000.0;

        // The progress bound also keeps the division below away from zero.
        if (! (progress > 0.03 && elapsed > 1.0))
            return {};

        // A straight extrapolation from the progress so far, recomputed at every paint.
        const auto remaining = (1.0 - progress) * elapsed / progress;

        if (remaining < 60.0)
            return translateWithArg ("%1 s left", juce::String (juce::jmax (1, (int) std::ceil (remaining))));

        // At 25 % after 10 s, 0.75 * 10 / 0.25 gives "30 s left"; 61 s remaining rounds up to "2
        // min left".
        return translateWithArg ("%1 min left", juce::String ((int) std::ceil (remaining / 60.0)));
    }

    void BusyOverlay::resized()
    {
        const auto card = getCardBounds();
        const auto innerWidth = juce::jmax (card.getWidth() - 2 * cardPadding, 0);

        // Sits below the percentage row, which paint ends 126 px down the card.
        cancelButton.setBounds (card.getX() + cardPadding + (innerWidth - 130) / 2, card.getY() + 136, 130, 30);
    }

    void BusyOverlay::paint (juce::Graphics& g)
    {
        g.setColour (SkinPalette::background.withAlpha ((juce::uint8) 184));
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 10.0f);

        const auto card = getCardBounds();
        const auto cx = (float) card.getX();
        const auto cy = (float) card.getY();
        const auto cw = card.getWidth();
        const auto iw = (float) juce::jmax (cw - 2 * cardPadding, 0);
        const auto left = cx + (float) cardPadding;

        const auto shadowWidth = (float) juce::jmax (cw + 4, 0);

        if (shadowWidth > 0.0f)
        {
            g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 89));
            // The height is cardHeight + 4 written out, so it has to change along with that
            // constant.
            g.fillRoundedRectangle (cx - 2.0f, cy + 4.0f, shadowWidth, 192.0f, 14.0f);
        }

        // Narrower than the margins: no card at all.
        if (cw <= 0)
            return;

        drawCard (g, card.toFloat(), 12.0f);

        const auto x = card.getX() + cardPadding;
        const auto y = card.getY();
        const auto innerWidthInt = (int) iw;

        g.setFont (makeFont (19.0f));
        g.setColour (SkinPalette::text);
        g.drawFittedText (title, x, y + 22, innerWidthInt, 26, juce::Justification::centred, 1);

        g.setFont (makeFont (12.5f));
        g.setColour (SkinPalette::textDim);
        g.drawFittedText (subtitle, x, y + 48, innerWidthInt, 22, juce::Justification::centred, 1, 0.8f);

        g.setColour (SkinPalette::track);
        g.fillRoundedRectangle (left, cy + 88.0f, iw, 14.0f, 7.0f);

        // Never narrower than its own height, so 0 % shows as a dot.
        const auto fillWidth = juce::jmax ((float) progress * iw, 14.0f);
        g.setGradientFill (juce::ColourGradient (SkinPalette::accent.brighter (0.25f), 0.0f, cy + 88.0f,
                                                 SkinPalette::accent.darker (0.15f), 0.0f, cy + 102.0f, false));
        g.fillRoundedRectangle (left, cy + 88.0f, fillWidth, 14.0f, 7.0f);

        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 46));
        // The highlight is inset 3 px at both ends of the fill: 31 is cardPadding + 3, and the
        // width loses 6.
        g.fillRoundedRectangle (cx + 31.0f, cy + 89.5f, juce::jmax (fillWidth - 6.0f, 0.0f), 3.3f, 3.0f);

        const juce::Rectangle<int> row (x, y + 102, innerWidthInt, 24);

        g.setFont (makeFont (13.0f));
        g.setColour (SkinPalette::text);
        g.drawText (juce::String ((int) std::lround (progress * 100.0)) + " %", row, juce::Justification::centredLeft, true);

        g.setColour (SkinPalette::textDim);
        g.drawText (getTimeLeftText(), row, juce::Justification::centredRight, true);
    }
}
