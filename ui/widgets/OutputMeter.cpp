/*
 * Turns periodic level readings into moving bars, hold marks and numeric readouts. Each tick
 * measures the time since the last one, moves both channels' bars and marks by it, raises the
 * shared highest peak and asks for a repaint; painting only reads that state. Whole-set values
 * arrive separately and also supply the ceiling that decides what is red. The clock can be
 * replaced, so the movement depends on its readings alone.
 */
#include "ui/widgets/OutputMeter.h"

#include "engine/texts/Translation.h"
#include "ui/widgets/DisplayFont.h"
#include "ui/widgets/Panels.h"
#include "ui/widgets/Skin.h"
#include "ui/widgets/TextFormat.h"

#include <cmath>

namespace trevanta
{
    namespace
    {
        constexpr float silenceDb = -120.0f;
        // The scale loop in paint counts down to the same -42, so the two must change together.
        constexpr float scaleFloorDb = -42.0f;
        constexpr juce::uint32 holdTimeMs = 1500;

        const juce::String missingNumber = juce::String::charToString (0x2013);

        /** A level the ballistics can work with: NaN counts as silence, infinities are held to
            finite bounds so a bar can fall again. */
        float usableLevel (float db)
        {
            // NaN is tested first because the comparisons inside a clamp are all false for it and
            // would let it through.
            return std::isnan (db) ? silenceDb : juce::jlimit (silenceDb, 200.0f, db);
        }

        // Advances one channel by dt seconds. The bar, mark and mark time belong to the channel,
        // while the caller passes one peakMax for both, so it ends up with the louder side.
        void tickChannel (float level, float dt, juce::uint32 now, float& bar, float& hold, juce::uint32& holdMs,
                          float& peakMax)
        {
            // The bar falls at 20 dB/s and jumps up at once.
            bar = juce::jmax (bar - 20.0f * dt, level);

            // The mark holds for 1.5 s after its last rise, then falls at 15 dB/s, never below the bar.
            if (level >= hold)
            {
                // An equal level counts as a rise too, so a steady tone keeps renewing the hold
                // time.
                hold = level;
                holdMs = now;
            }
            else if (now - holdMs > holdTimeMs)
            {
                // With the hold time over, a mark at -3 dB and a dt of 0.1 s moves to -4.5 dB, or
                // stops at the bar if that is higher.
                hold = juce::jmax (hold - 15.0f * dt, bar);
            }

            peakMax = juce::jmax (peakMax, level);
        }

        juce::Colour lightened (juce::Colour c)
        {
            // Moves each component a fifth of the way to white: 55 becomes 95, and 255 stays as it
            // is.
            const auto up = [] (juce::uint8 v) { return (juce::uint8) (int) (255.0f - (255.0f - (float) v) * 0.8f); };
            return juce::Colour (up (c.getRed()), up (c.getGreen()), up (c.getBlue()), c.getAlpha());
        }

        juce::Colour darkened (juce::Colour c)
        {
            // The product is taken as an int, so it cannot overflow eight bits before the
            // division: 150 becomes 100.
            const auto down = [] (juce::uint8 v) { return (juce::uint8) ((int) v * 2 / 3); };
            return juce::Colour (down (c.getRed()), down (c.getGreen()), down (c.getBlue()), c.getAlpha());
        }

        juce::String readoutText (float value, const juce::String& unit)
        {
            // The limit lies above the -120 starting value, so a meter without readings shows a
            // dash instead of a number.
            if (value <= -100.0f)
                return missingNumber;

            return unit.isEmpty() ? formatNumber (value, 1) : formatNumber (value, 1) + " " + unit;
        }
    }

    OutputMeter::OutputMeter()
    {
        setTooltip (trevanta::translate ("The output as you hear it. Click to reset the peak."));
    }

    OutputMeter::~OutputMeter() = default;

    void OutputMeter::setLevels (float peakLeftDb, float peakRightDb, float newMomentaryLufs, float newShortTermLufs)
    {
        // An empty clock function falls back to JUCE's counter. The first tick has no earlier
        // reading to subtract and assumes 33 ms.
        const auto now = clock ? clock() : juce::Time::getMillisecondCounter();

        // The difference is taken in unsigned arithmetic, so a counter that wrapped still gives
        // the right step; a long pause moves the ballistics by 0.2 s only.
        const auto dt = lastTickMs == 0 ? 0.033f
                                        : juce::jlimit (0.001f, 0.2f, (float) (now - lastTickMs) / 1000.0f);
        lastTickMs = now;

        // Levels are made usable before they reach the stored state, since a NaN or an infinity
        // kept there would spoil later ticks. After a 50 ms step a bar has fallen by 1 dB at most.
        tickChannel (usableLevel (peakLeftDb), dt, now, barLeftDb, holdLeftDb, holdLeftMs, peakMaxDb);
        tickChannel (usableLevel (peakRightDb), dt, now, barRightDb, holdRightDb, holdRightMs, peakMaxDb);

        // The loudness values get no ballistics here and are shown as they were passed in.
        momentaryLufs = newMomentaryLufs;
        shortTermLufs = newShortTermLufs;
        repaint();
    }

    void OutputMeter::resetPeak()
    {
        // Bars and hold marks are left alone; the next tick raises the peak again to whatever is
        // playing.
        peakMaxDb = silenceDb;
        repaint();
    }

    void OutputMeter::setLeveled (bool isLeveled)
    {
        leveled = isLeveled;
        repaint();
    }

    void OutputMeter::setWholeSet (float lufs, float truePeakDb, float newTargetLufs, float newCeilingDbtp)
    {
        wholeSetLufs = lufs;
        wholeSetTruePeakDb = truePeakDb;
        targetLufs = newTargetLufs;
        // This ceiling also sets where the channel bars, their hold marks and the peak readout
        // turn red.
        ceilingDbtp = newCeilingDbtp;
        wholeSetShown = true;
        repaint();
    }

    void OutputMeter::clearWholeSet()
    {
        // Only the flag changes, so the last ceiling still applies to the peak colours.
        wholeSetShown = false;
        repaint();
    }

    float OutputMeter::dbToY (float v, float top, float height)
    {
        if (std::isnan (v))
            return top + height;

        // With top 10 and height 100, -21 dB is half the scale and gives 60.
        return top + -juce::jlimit (scaleFloorDb, 0.0f, v) / -scaleFloorDb * height;
    }

    void OutputMeter::mouseDown (const juce::MouseEvent&)
    {
        resetPeak();
    }

    void OutputMeter::drawBar (juce::Graphics& g, juce::Rectangle<float> bar, float levelDb, float holdDb,
                               juce::Colour signal) const
    {
        const auto top = bar.getY();
        const auto height = bar.getHeight();
        const auto bottom = bar.getBottom();

        g.setColour (SkinPalette::track);
        g.fillRect (bar);

        if (levelDb > scaleFloorDb)
        {
            const auto yLevel = dbToY (levelDb, top, height);
            const auto yCeiling = dbToY (ceilingDbtp, top, height);
            // Y grows downwards, so the larger y is the lower level and the normal fill stops at
            // the ceiling. In an 84 px bar with top 0, a ceiling of -6 and a level of -3 give 12
            // and 6: the signal colour starts at 12 and red covers 6 to 12.
            const auto fillTop = juce::jmax (yCeiling, yLevel);

            // The gradient spans the whole bar, not just the fill, so a given height keeps its
            // colour while the level moves.
            g.setGradientFill (juce::ColourGradient (lightened (signal), 0.0f, top, darkened (signal), 0.0f, bottom, false));
            g.fillRect (juce::Rectangle<float> (bar.getX(), fillTop, bar.getWidth(), juce::jmax (bottom - fillTop, 0.0f)));

            // The part above the ceiling is red.
            if (yCeiling > yLevel)
            {
                g.setColour (SkinPalette::warning);
                g.fillRect (juce::Rectangle<float> (bar.getX(), yLevel, bar.getWidth(), yCeiling - yLevel));
            }
        }

        if (holdDb > scaleFloorDb)
        {
            // The margin is half the last decimal shown: with a ceiling of -0.1, a hold of -0.06
            // still rounds to -0.1 and is not marked as over.
            g.setColour (holdDb > ceilingDbtp + 0.05f ? SkinPalette::warning : SkinPalette::text);
            g.fillRect (juce::Rectangle<float> (bar.getX(), dbToY (holdDb, top, height) - 1.0f, bar.getWidth(), 2.0f));
        }
    }

    juce::Rectangle<float> OutputMeter::drawReadout (juce::Graphics& g, juce::Rectangle<float>& area,
                                                     const juce::String& caption, float value,
                                                     const juce::String& unit, juce::Colour colour) const
    {
        auto readout = area.removeFromTop (26.0f);
        const auto captionRow = readout.removeFromTop (11.0f);
        const auto valueRow = readout.removeFromTop (15.0f);

        g.setFont (makeFont (9.0f));
        g.setColour (SkinPalette::textDim);
        g.drawText (caption, captionRow, juce::Justification::centredLeft, true);

        g.setFont (makeFont (13.0f));
        g.setColour (colour);
        g.drawText (readoutText (value, unit), valueRow, juce::Justification::centredLeft, true);

        // Handing back the row lets the caller put a second number beside the first.
        return valueRow;
    }

    void OutputMeter::paint (juce::Graphics& g)
    {
        const auto width = getWidth();
        const auto height = getHeight();
        const auto signal = leveled ? SkinPalette::accent : SkinPalette::original;

        drawPanel (g, getLocalBounds().toFloat(), 6.0f);

        // Rectangle's removeFrom... calls never take more than is left.
        juce::Rectangle<float> inner (10.0f, 6.0f, (float) juce::jmax (width - 20, 0), (float) juce::jmax (height - 12, 0));

        // Fixed rows come off first and the bars get what remains. At a height of 300, inner is
        // 288; the title rows and gap take 34, the readouts 112 and the labels 16, leaving 126 px,
        // or 3 px per dB.
        const auto titleRow = inner.removeFromTop (14.0f);
        const auto modeRow = inner.removeFromTop (12.0f);
        inner.removeFromTop (8.0f);
        auto readouts = inner.removeFromBottom (112.0f);
        auto bars = inner;
        const auto labelRow = bars.removeFromBottom (16.0f);

        g.setFont (makeFont (11.0f));
        g.setColour (SkinPalette::textDim);
        g.drawText (trevanta::translate ("OUTPUT"), titleRow, juce::Justification::centredLeft, true);
        g.setFont (makeFont (10.0f));
        g.setColour (signal);
        g.drawText (trevanta::translate (leveled ? "LEVELED" : "ORIGINAL"), modeRow, juce::Justification::centredLeft, true);

        const auto scaleX = bars.getX();
        // The columns and gaps need 87 px, so a width of 107 with the margins. In a narrower meter
        // the LUFS bar, taken last, shrinks first.
        bars.removeFromLeft (24.0f);
        const auto leftBar = bars.removeFromLeft (12.0f);
        bars.removeFromLeft (3.0f);
        const auto rightBar = bars.removeFromLeft (12.0f);
        bars.removeFromLeft (10.0f);
        const auto lufsBar = bars.removeFromLeft (26.0f);

        const auto top = leftBar.getY();
        const auto barHeight = leftBar.getHeight();
        // All three bars are slices of one rectangle, so one top and height serve the scale, the
        // channels and the LUFS bar.
        const auto toY = [top, barHeight] (float db) { return dbToY (db, top, barHeight); };

        // The scale and its grid lines.
        g.setFont (makeFont (9.0f));
        const auto lineLeft = leftBar.getX() + 2.0f;
        const auto lineRight = lufsBar.getRight();

        for (int n = 0; n >= -42; n -= 6)
        {
            // A whole coordinate keeps the 1 px line from being spread over two rows.
            const auto y = std::trunc (toY ((float) n));
            const auto text = n == 0 ? juce::String ("0") : juce::String::charToString (0x2212) + juce::String (-n);

            g.setColour (SkinPalette::textDim);
            g.drawText (text, juce::Rectangle<float> (scaleX, y - 6.0f, 24.0f, 12.0f), juce::Justification::centredRight, true);

            if (lineRight > lineLeft)
            {
                g.setColour (SkinPalette::grid);
                g.fillRect (juce::Rectangle<float> (lineLeft, y, lineRight - lineLeft, 1.0f));
            }
        }

        // Drawn after the grid, so the bars lie over its lines.
        drawBar (g, leftBar, barLeftDb, holdLeftDb, signal);
        drawBar (g, rightBar, barRightDb, holdRightDb, signal);

        // The LUFS bar: short-term as a fill, momentary as a mark, the target dashed.
        g.setColour (SkinPalette::track);
        g.fillRect (lufsBar);

        // The strict test leaves out values at or below the floor, and NaN as well.
        if (shortTermLufs > scaleFloorDb)
        {
            const auto y = toY (shortTermLufs);
            g.setColour (signal.withAlpha ((juce::uint8) 140));
            g.fillRect (juce::Rectangle<float> (lufsBar.getX(), y, lufsBar.getWidth(), juce::jmax (lufsBar.getBottom() - y, 0.0f)));
        }

        // The mark follows the fill so that it stays visible on top of it.
        if (momentaryLufs > scaleFloorDb)
        {
            g.setColour (SkinPalette::text);
            g.fillRect (juce::Rectangle<float> (lufsBar.getX(), toY (momentaryLufs) - 1.0f, lufsBar.getWidth(), 2.0f));
        }

        if (wholeSetShown && targetLufs > scaleFloorDb)
        {
            const auto y = toY (targetLufs);
            const float dashes[] = { 3.0f, 2.0f };
            g.setColour (SkinPalette::text.withAlpha ((juce::uint8) 0xcc));
            // The line reaches 4 px past the bar on both sides, which sets it apart from the
            // momentary mark.
            g.drawDashedLine ({ lufsBar.getX() - 4.0f, y, lufsBar.getRight() + 4.0f, y }, dashes, 2, 1.0f);
        }

        // Labels under the bars.
        g.setFont (makeFont (9.0f));
        g.setColour (SkinPalette::textDim);
        const auto under = [&labelRow] (juce::Rectangle<float> bar)
        {
            return juce::Rectangle<float> ((float) juce::roundToInt (bar.getX()), labelRow.getY(),
                                           (float) juce::roundToInt (bar.getWidth()), labelRow.getHeight());
        };
        g.drawText ("L", under (leftBar), juce::Justification::centred, true);
        g.drawText ("R", under (rightBar), juce::Justification::centred, true);
        // The word needs more room than the 26 px bar, so its box is widened to 38 px around the
        // same centre.
        g.drawText ("LUFS", under (lufsBar).expanded (6.0f, 0.0f), juce::Justification::centred, true);

        // The readouts.
        readouts.removeFromTop (6.0f);

        // The same margin as for the hold marks keeps the number and the marks turning red
        // together.
        drawReadout (g, readouts, trevanta::translate ("PEAK (CLICK TO RESET)"), peakMaxDb, "dB",
                     peakMaxDb > ceilingDbtp + 0.05f ? SkinPalette::warning : SkinPalette::text);

        const auto loudnessRow = drawReadout (g, readouts, trevanta::translate ("MOMENTARY / SHORT-TERM"), momentaryLufs,
                                              "LUFS", SkinPalette::text);
        g.setFont (makeFont (13.0f));
        g.setColour (signal);
        // The short-term value shares the momentary row at its right end, in the colour of its
        // fill in the bar; the empty unit leaves just the number.
        g.drawText (readoutText (shortTermLufs, {}), loudnessRow, juce::Justification::centredRight, true);

        if (wholeSetShown)
        {
            // With this readout and the line below, the rows use 98 of the 112 px set aside: 6,
            // three times 26, and 14.
            drawReadout (g, readouts, trevanta::translate ("WHOLE SET"), wholeSetLufs, "LUFS", signal);

            g.setFont (makeFont (10.0f));
            g.setColour (SkinPalette::textDim);
            g.drawText (translateWithArg ("TRUE PEAK %1 dB", formatSigned (wholeSetTruePeakDb, 1)),
                        readouts.removeFromTop (14.0f), juce::Justification::centredLeft, true);
        }
    }
}
