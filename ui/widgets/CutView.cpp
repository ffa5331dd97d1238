/*
 * Draws a recording's level envelope on a time lane and lets the user choose the part to keep with
 * two handles. Two ranges drive it, the view (viewStart, viewSpan) and the cut (cutStart, cutEnd),
 * in seconds from the start of the analysed part. Mouse, wheel and buttons change them through
 * setViewRange and setCut, which hold them inside the recording and ask for a repaint. paint first
 * rebuilds the per-column buckets if a new view, analysis or size has made them stale. Seeking,
 * resetting and cutting are left to the owner through onSeek, onReset and onCut.
 */
#include "CutView.h"

#include "DisplayFont.h"
#include "FlatScrollBar.h"
#include "Panels.h"
#include "Skin.h"
#include "TextFormat.h"
#include "TimeRuler.h"

#include "engine/texts/Translation.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace trevanta
{
    namespace
    {
        // setCut enforces this distance. A recording shorter than this is kept whole.
        constexpr double minimumKeep = 10.0;      // seconds the handles stay apart
        constexpr double minimumViewSpan = 10.0;  // the closest zoom
        // In pixels to either side of a handle's line.
        constexpr float handleGrabDistance = 10.0f;
        // In pixels. A handle dragged closer than the margin to a lane edge, or past it, scrolls a
        // zoomed view, faster the further out the mouse is; the limit caps that distance.
        constexpr float edgeScrollMargin = 16.0f;
        constexpr float edgeScrollLimit = 80.0f;
        constexpr int autoRepeatMs = 40;

        // A hair below a tenth still counts as that tenth, so a time held as 83.3 (which
        // is 83.29999... in binary) reads as it was set. 10 microseconds is far below what
        // the display can mean and far above double rounding for any set's length.
        constexpr double tenthsTolerance = 1.0e-4;

        const juce::String threeBlanks ("   ");
    }

    juce::String formatTimeTenths (double seconds, bool showHours)
    {
        // NaN fails the comparison and counts as 0; beyond an int's range the time is held at its end,
        // as formatTime does.
        const auto clamped = seconds > 0.0 ? std::min (seconds, (double) std::numeric_limits<int>::max()) : 0.0;
        // Cuts off rather than rounds, so 59.96 shows 59 seconds and 9 tenths. The count needs 64
        // bits because ten times the largest int doesn't fit an int. formatTime then gets whole
        // seconds, so the seconds and the tenths come from one number.
        const auto tenths = (int64_t) std::floor (clamped * 10.0 + tenthsTolerance);

        return formatTime ((double) (tenths / 10), showHours) + "." + juce::String ((int) (tenths % 10));
    }

    //==============================================================================
    CutView::CutView()
    {
        // Held in a member rather than called directly, so another function, or none, can take its
        // place; the code that calls it tests it first.
        beginDragAutoRepeat = [] (int intervalMs) { juce::Desktop::getInstance().beginDragAutoRepeat (intervalMs); };

        for (auto* button : { &findMusicButton, &setStartButton, &setEndButton, &resetButton, &cutButton })
        {
            // A click doesn't give the button the keyboard focus, so a later Return key doesn't
            // press it again.
            button->setWantsKeyboardFocus (false);
            addAndMakeVisible (*button);
        }

        findMusicButton.onClick = [this] { findMusic(); };
        setStartButton.onClick = [this] { setStartHere(); };
        setEndButton.onClick = [this] { setEndHere(); };
        // Tested at each click, so the owner may install or remove its handler after construction.
        resetButton.onClick = [this] { if (onReset) onReset(); };
        cutButton.onClick = [this] { if (onCut) onCut(); };

        resetButton.setEnabled (false);
        refreshTexts();
    }

    CutView::~CutView()
    {
        // A handle drag left running would keep JUCE's auto-repeat timer going.
        if (dragMode != DragMode::None && beginDragAutoRepeat)
            beginDragAutoRepeat (0);
    }

    //==============================================================================
    void CutView::setAnalysis (std::shared_ptr<const Analysis> newAnalysis)
    {
        // Must come first: getDuration and setViewRange below read the new analysis. Null is
        // allowed and empties the view. The shared pointer keeps the data alive for as long as the
        // view draws it.
        analysis = std::move (newAnalysis);
        const auto duration = getDuration();
        cutStart = 0.0;
        cutEnd = duration;
        setViewRange (0.0, duration);
        bucketsValid = false;
        repaint();
    }

    double CutView::getDuration() const
    {
        // Without an analysis a made-up length of one second gives the view a span to work with.
        if (analysis == nullptr)
            return 1.0;

        // Written as a negation so that NaN is caught along with zero and negative rates.
        // Otherwise 2,646,000 samples at 44,100 Hz give 60 seconds.
        if (! (analysis->sampleRate > 0.0))
            return 0.0;

        return (double) analysis->numSamples / analysis->sampleRate;
    }

    bool CutView::showHours() const
    {
        // Decided by the whole recording, not by the time shown, so the handles, the ruler and the
        // footer use one format and a label doesn't change form while it is dragged.
        return getDuration() >= 3600.0;
    }

    bool CutView::isZoomedIn() const
    {
        // The millisecond of slack keeps rounding from making a fully zoomed-out view count as
        // zoomed in. A recording of up to 10 seconds can't be zoomed, as setViewRange gives it its
        // full length.
        return viewSpan < getDuration() - 0.001;
    }

    void CutView::setViewRange (double start, double span)
    {
        const auto duration = getDuration();

        // NaN would pass through jlimit, whose comparisons are all false for it, and would then
        // stay in the view.
        if (std::isnan (start))
            start = 0.0;
        if (std::isnan (span))
            span = duration;

        // The span comes first because the latest start depends on it: with a length of 100, start
        // 95 and span 20, the start becomes 80. The inner min keeps jlimit's lower bound from
        // exceeding the upper one in a recording shorter than minimumViewSpan.
        viewSpan = juce::jlimit (std::min (duration, minimumViewSpan), duration, span);
        viewStart = juce::jlimit (0.0, std::max (duration - viewSpan, 0.0), start);
        bucketsValid = false;
        repaint();
    }

    void CutView::setCut (double start, double end)
    {
        const auto duration = getDuration();

        if (std::isnan (start))
            start = 0.0;
        if (std::isnan (end))
            end = duration;

        // The start is settled first and the end gives way to it: with a length of 60, a cut from
        // 55 to 58 becomes 50 to 60. With a length of 6 the start is held at 0 and the end at 6.
        // Callers that move one handle limit its time beforehand, so that the other one isn't
        // pushed.
        const auto newStart = start < 0.0 ? 0.0 : std::min (start, std::max (duration - minimumKeep, 0.0));
        cutStart = newStart;
        cutEnd = juce::jlimit (std::min (newStart + minimumKeep, duration), duration, end);
        repaint();
    }

    void CutView::setPlayhead (double seconds)
    {
        // Changes below a tenth of a millisecond cost no repaint. They are measured from the
        // stored position, so small steps add up and get through in the end.
        if (std::isnan (seconds) || std::abs (seconds - playhead) < 0.0001)
            return;

        // Must be worked out before playhead is overwritten, since it asks about the old position.
        const auto wasVisible = viewStart <= playhead && playhead <= viewStart + viewSpan;
        playhead = seconds;

        // The view follows a playhead that leaves it, but stays put if the user had already
        // scrolled away or is dragging. The new view starts a tenth of a span before the playhead:
        // at 50 seconds with a span of 20 it shows 48 to 68.
        if (wasVisible && dragMode == DragMode::None
            && (seconds < viewStart || seconds > viewStart + viewSpan))
            setViewRange (seconds - 0.1 * viewSpan, viewSpan);

        repaint();
    }

    void CutView::setStartHere()
    {
        // The handle stops 10 seconds before the end instead of pushing it: with cutEnd at 60 and
        // the playhead at 58, the start becomes 50.
        setCut (std::min (cutEnd - minimumKeep, playhead), cutEnd);
    }

    void CutView::setEndHere()
    {
        // The mirror case: a playhead too close to the start, or before it, puts the end 10
        // seconds after the start.
        setCut (cutStart, std::max (cutStart + minimumKeep, playhead));
    }

    // Texts are looked up when this runs, so it has to run again for a change of language to reach
    // the buttons.
    void CutView::refreshTexts()
    {
        findMusicButton.setButtonText (translate ("FIND MUSIC"));
        findMusicButton.setTooltip (translate ("Put the handles where the music starts and ends (skips silence and talk before and after)."));
        setStartButton.setButtonText (translate ("SET START HERE"));
        setStartButton.setTooltip (translate ("Move the left handle to the playhead (key I)."));
        setEndButton.setButtonText (translate ("SET END HERE"));
        setEndButton.setTooltip (translate ("Move the right handle to the playhead (key O)."));
        resetButton.setButtonText (translate ("RESET"));
        resetButton.setTooltip (translate ("Bring back the whole recording."));
        cutButton.setButtonText (translate ("CUT"));
        cutButton.setTooltip (translate ("Keep only the part between the handles. Trevanta measures that part again; your original file isn't touched."));

        cutButton.setColour (juce::TextButton::buttonColourId, SkinPalette::accent);
        cutButton.setColour (juce::TextButton::textColourOffId, SkinPalette::textOnAccent());
        repaint();
    }

    void CutView::findMusic()
    {
        if (analysis == nullptr || ! (analysis->sampleRate > 0.0))
            return;

        // The view's times count from the start of the analysed part (for a whole file, sample 0).
        const auto range = analysis->findMusic();
        // An analysis starting at sample 441,000 whose music starts at 882,000 gives 10 seconds at
        // 44,100 Hz. setCut still applies its minimum length to what was found.
        const auto start = (double) (range.start - analysis->startSample);
        setCut (start / analysis->sampleRate, (start + (double) range.length) / analysis->sampleRate);
    }

    //==============================================================================
    float CutView::timeToX (double seconds) const
    {
        // Not held inside the lane: a time outside the view gives an x outside it, and the drawing
        // code tests or limits that. The tiny minimum prevents a division by zero when the length,
        // and so the span, is 0. With a view of 20 to 40 and a lane 1000 px wide from x = 0, time
        // 25 gives 250.
        return (float) ((seconds - viewStart) / std::max (viewSpan, 1.0e-9) * (double) laneBounds.getWidth()
                        + (double) laneBounds.getX());
    }

    double CutView::xToTime (float x) const
    {
        // The inverse of timeToX, also without limits. The width counts as at least 1, so a view
        // without a size doesn't divide by zero.
        return (double) (x - (float) laneBounds.getX()) / (double) std::max (laneBounds.getWidth(), 1) * viewSpan
               + viewStart;
    }

    int CutView::handleAt (float x) const
    {
        const auto ds = std::abs (x - timeToX (cutStart));
        const auto de = std::abs (x - timeToX (cutEnd));

        // Where both handles are in reach the nearer one wins, and a tie goes to the start.
        // mouseMove compares the result with 0, so DragMode::None has to keep that value.
        if (ds < handleGrabDistance && ds <= de)
            return (int) DragMode::StartHandle;

        if (de < handleGrabDistance)
            return (int) DragMode::EndHandle;

        return (int) DragMode::None;
    }

    //==============================================================================
    void CutView::rebuildBuckets()
    {
        // Set before the early returns, so an empty result counts as finished and isn't rebuilt at
        // each paint.
        bucketsValid = true;
        const auto width = std::max (laneBounds.getWidth(), 0);
        buckets.assign ((size_t) width, Bucket {});

        if (analysis == nullptr || width < 1)
            return;

        const auto& peaks = analysis->truePeak;
        const auto& squares = analysis->meanSquare;
        // The shorter list decides, so an index below n is valid in both.
        const auto n = (int64_t) std::min (peaks.size(), squares.size());

        if (n == 0)
            return;

        // One bin covers 32 samples: at 48,000 Hz there are 1500 a second, and a 10-second view
        // 1000 px wide takes 15 bins per column.
        const auto binsPerSecond = analysis->sampleRate / 32.0;
        const auto secondsPerColumn = viewSpan / (double) width;

        // A bin index from a time, truncated and held inside 0 .. n (also for NaN).
        const auto binAt = [n, binsPerSecond] (double seconds)
        {
            const auto bin = seconds * binsPerSecond;
            // Limited as a double before the conversion, because converting a value too large for
            // the integer type is undefined.
            return bin > 0.0 ? (int64_t) std::min (bin, (double) n) : (int64_t) 0;
        };

        const auto* peakData = peaks.data();
        const auto* squareData = squares.data();

        for (int i = 0; i < width; ++i)
        {
            // A column ends at the bin where the next one starts, so wide columns neither skip nor
            // share bins. One narrower than a bin still gets one, so neighbours may repeat it and
            // the division by end - first below can't be by zero.
            const auto first = std::min (binAt ((double) i * secondsPerColumn + viewStart), n - 1);
            const auto last = binAt ((double) (i + 1) * secondsPerColumn + viewStart);
            const auto end = last > first ? std::min (n, last) : first + 1;

            // Four running maxima and sums let the loop overlap its loads.
            float peak0 = 0.0f, peak1 = 0.0f, peak2 = 0.0f, peak3 = 0.0f;
            double sum0 = 0.0, sum1 = 0.0, sum2 = 0.0, sum3 = 0.0;
            auto j = first;

            for (; j + 4 <= end; j += 4)
            {
                peak0 = std::max (peak0, peakData[j]);
                peak1 = std::max (peak1, peakData[j + 1]);
                peak2 = std::max (peak2, peakData[j + 2]);
                peak3 = std::max (peak3, peakData[j + 3]);
                sum0 += (double) squareData[j];
                sum1 += (double) squareData[j + 1];
                sum2 += (double) squareData[j + 2];
                sum3 += (double) squareData[j + 3];
            }

            // The up to three bins left over; of 15, the loop above takes 12 in three rounds.
            for (; j < end; ++j)
            {
                peak0 = std::max (peak0, peakData[j]);
                sum0 += (double) squareData[j];
            }

            auto& bucket = buckets[(size_t) i];
            bucket.peak = std::max (std::max (peak0, peak1), std::max (peak2, peak3));
            // Averages the mean squares and takes the root last. Averaging the roots would read
            // too low: mean squares of 0 and 0.25 give 0.35 this way, but 0.25 from their roots.
            bucket.rms = (float) std::sqrt (((sum0 + sum1) + (sum2 + sum3)) / (double) (end - first));
        }
    }

    //==============================================================================
    void CutView::paint (juce::Graphics& g)
    {
        // Rebuilding waits until painting, so several changes between two paints cost one pass.
        // The size test also catches a lane whose width no longer matches.
        if (! bucketsValid || buckets.size() != (size_t) std::max (laneBounds.getWidth(), 0))
            rebuildBuckets();

        const auto lane = laneBounds.toFloat();
        drawPanel (g, lane, 6.0f);

        // Envelope: peaks faint, RMS (scaled to a sine's peak) strong, mirrored about the centre.
        if (! buckets.empty())
        {
            const auto centreY = (float) (laneBounds.getY() + laneBounds.getHeight() / 2);
            // Leaves 22 px free above and below the tallest bar; in a very low lane the bars
            // shrink to nothing instead of turning over.
            const auto amplitude = std::max ((float) laneBounds.getHeight() * 0.5f - 22.0f, 0.0f);
            // The bars are gathered so that each colour is filled in one call. They can't overlap
            // within a list, so the search for overlaps that add would make isn't needed.
            juce::RectangleList<float> peakBars, rmsBars;

            for (size_t i = 0; i < buckets.size(); ++i)
            {
                const auto x = (float) (laneBounds.getX() + (int) i);
                const auto peak = buckets[i].peak;
                const auto rms = buckets[i].rms * 1.41f;

                if (peak > 0.0f) // also false for NaN
                {
                    const auto m = std::min (peak, 1.0f) * amplitude;
                    peakBars.addWithoutMerging ({ x, centreY - m, 1.0f, 2.0f * m });
                }

                if (rms > 0.0f)
                {
                    const auto m = std::min (rms, 1.0f) * amplitude;
                    rmsBars.addWithoutMerging ({ x, centreY - m, 1.0f, 2.0f * m });
                }
            }

            g.setColour (SkinPalette::original.withAlpha (0.32f));
            g.fillRectList (peakBars);
            g.setColour (SkinPalette::original.withAlpha (0.9f));
            g.fillRectList (rmsBars);
        }

        // What the cut removes, darkened.
        {
            const auto left = lane.getX();
            const auto right = lane.getRight();
            // Held to the lane, so a handle outside the view darkens the whole lane or nothing on
            // its side. With a view of 20 to 40, a start of 30 darkens the left half and a start
            // of 50 all of it. NaN darkens nothing on its side.
            const auto xs = juce::jlimit (left, right, std::isnan (timeToX (cutStart)) ? left : timeToX (cutStart));
            const auto xe = juce::jlimit (left, right, std::isnan (timeToX (cutEnd)) ? right : timeToX (cutEnd));

            g.setColour (juce::Colours::black.withAlpha (0.62f));
            if (xs > left)
                g.fillRect (juce::Rectangle<float> (left, lane.getY(), xs - left, lane.getHeight()));
            if (right > xe)
                g.fillRect (juce::Rectangle<float> (xe, lane.getY(), right - xe, lane.getHeight()));
        }

        // Hint pill near the lane's bottom.
        {
            const auto hint = translate ("ORIGINAL RECORDING  ·  DRAG THE EDGES TO CHOOSE WHAT TO KEEP");
            const auto font = makeFont (11.0f);
            const auto pillWidth = std::min ((int) std::ceil (font.getStringWidthFloat (hint)) + 16,
                                             laneBounds.getWidth() - 80);

            // The pill keeps 40 px free on both sides, so a lane of 80 px or less gets none. In
            // between, the text is squeezed into the narrower pill.
            if (pillWidth > 0)
            {
                const juce::Rectangle<int> pill (laneBounds.getX() + (laneBounds.getWidth() - pillWidth) / 2,
                                                 laneBounds.getBottom() - 26, pillWidth, 20);
                g.setColour (SkinPalette::inset.withAlpha ((juce::uint8) 224));
                g.fillRoundedRectangle (pill.toFloat(), 4.0f);
                g.setColour (SkinPalette::original);
                g.setFont (font);
                g.drawFittedText (hint, pill, juce::Justification::centred, 1, 0.8f);
            }
        }

        // Drawn after the darkening, which would otherwise dim the lines and labels. The playhead
        // comes later still and stays visible on top of a handle.
        drawHandle (g, cutStart, true);
        drawHandle (g, cutEnd, false);

        if (analysis != nullptr)
            drawRuler (g);

        // Playhead over the lane and the ruler.
        {
            const auto x = timeToX (playhead);
            if ((float) laneBounds.getX() <= x && x <= (float) laneBounds.getRight())
            {
                g.setColour (SkinPalette::playhead.withAlpha ((juce::uint8) 230));
                g.fillRect (juce::Rectangle<float> (x - 0.75f, (float) laneBounds.getY(), 1.5f,
                                                    (float) (rulerBounds.getBottom() - laneBounds.getY())));
            }
        }

        drawScrollBar (g, scrollBarBounds, viewStart, viewSpan, getDuration(), dragMode == DragMode::Thumb);
        drawCard (g, footerBounds.toFloat(), 8.0f);
        drawInfoText (g);
    }

    void CutView::drawRuler (juce::Graphics& g)
    {
        drawTimeRulerTicks (g, laneBounds, rulerBounds, viewStart, viewSpan, showHours());
    }

    void CutView::drawHandle (juce::Graphics& g, double seconds, bool isStart)
    {
        const auto x = timeToX (seconds);
        const auto laneX = (float) laneBounds.getX();
        const auto laneY = (float) laneBounds.getY();
        const auto laneHeight = (float) laneBounds.getHeight();

        // The pixel of slack keeps a handle at the very edge of the view visible when rounding
        // puts its x just outside the lane.
        if (! (x >= laneX - 1.0f && x <= laneX + (float) laneBounds.getWidth() + 1.0f)) // also false for NaN
            return;

        g.setColour (SkinPalette::accent);
        g.fillRect (juce::Rectangle<float> (x - 1.0f, laneY, 2.0f, laneHeight));

        // Grip tabs at the top and the bottom, on the side that is kept.
        const auto tabLeft = isStart ? x - 1.0f : x - 13.0f;
        // The tab is 14 px wide and shares the line's outer edge: from x - 1 to x + 13 for the
        // start, from x - 13 to x + 1 for the end.
        for (const auto tabTop : { laneY + 4.0f, laneY + laneHeight - 26.0f })
        {
            g.setColour (SkinPalette::accent);
            g.fillRoundedRectangle (tabLeft, tabTop, 14.0f, 22.0f, 3.0f);
            g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 128));
            for (const auto offset : { 4.0f, 7.0f, 10.0f })
                g.fillRect (juce::Rectangle<float> (tabLeft + offset, tabTop + 6.0f, 1.0f, 10.0f));
        }

        // The time the handle holds, in a label beside it on the kept side.
        const auto text = formatTimeTenths (seconds, showHours());
        const auto font = makeFont (12.0f);
        const auto width = (int) std::ceil (font.getStringWidthFloat (text)) + 12;
        const auto left = isStart ? (int) x + 6 : (int) x - width - 6;
        // Near a lane edge the label is moved inwards, over the line if need be, so that its time
        // can still be read.
        const auto label = juce::Rectangle<int> (left, laneBounds.getY() + 30, width, 20)
                               .constrainedWithin (laneBounds.reduced (2));

        g.setColour (SkinPalette::card.withAlpha ((juce::uint8) 235));
        g.fillRoundedRectangle (label.toFloat(), 4.0f);
        g.setColour (SkinPalette::text);
        g.setFont (font);
        g.drawText (text, label, juce::Justification::centred, true);
    }

    void CutView::drawInfoText (juce::Graphics& g)
    {
        const auto hours = showHours();
        const auto start = translateWithArg ("START %1", formatTimeTenths (cutStart, hours));
        const auto end = translateWithArg ("END %1", formatTimeTenths (cutEnd, hours));
        const auto length = translateWithArg ("LENGTH %1", formatTime (cutEnd - cutStart, hours));

        const juce::Rectangle<int> area (infoBounds.getX() + 12, infoBounds.getY(),
                                         std::max (infoBounds.getWidth() - 24, 0), infoBounds.getHeight());
        const auto oneLine = start + threeBlanks + end + threeBlanks + length;
        const auto font = makeFont (12.0f);

        g.setColour (SkinPalette::text);

        // The full line is measured first. If it is too wide, the length moves to a second line in
        // a smaller font, which may be squeezed to 70 percent.
        if ((int) std::ceil (font.getStringWidthFloat (oneLine)) > area.getWidth())
        {
            g.setFont (makeFont (11.0f));
            g.drawFittedText (start + threeBlanks + end + "\n" + length, area, juce::Justification::centredLeft, 2, 0.7f);
        }
        else
        {
            g.setFont (font);
            g.drawText (oneLine, area, juce::Justification::centredLeft, true);
        }
    }

    void CutView::resized()
    {
        auto area = getLocalBounds();
        // The strips come off the bottom in this order, and the lane gets the rest: of a height of
        // 400 px, 80 go to footer, scroll bar and ruler, and 320 remain.
        footerBounds = area.removeFromBottom (46);
        // The bar is drawn 8 px high; mouseDown accepts presses 4 px above and below it.
        scrollBarBounds = area.removeFromBottom (14).reduced (0, 3);
        rulerBounds = area.removeFromBottom (20);
        laneBounds = area;

        // Buttons from the right, narrower in a narrow view.
        const auto scale = juce::jlimit (0.62f, 1.0f, (float) (getWidth() - 220) / 670.0f);
        auto strip = footerBounds.reduced (0, 7);

        // Listed from right to left, the order in which the strip hands out space. The widths are
        // for a view of at least 890 px; at 756 px the scale is 0.8 and CUT gets about 88 px, and
        // from about 635 px down it stays at 0.62.
        const std::pair<juce::TextButton*, float> buttons[] = {
            { &cutButton, 110.0f }, { &resetButton, 104.0f }, { &setEndButton, 132.0f },
            { &setStartButton, 140.0f }, { &findMusicButton, 140.0f },
        };

        for (size_t i = 0; i < std::size (buttons); ++i)
        {
            if (i > 0)
                strip.removeFromRight (6);
            buttons[i].first->setBounds (strip.removeFromRight ((int) (buttons[i].second * scale)));
        }

        strip.removeFromRight (8);
        // The info text gets what the buttons leave, so it has to come after them.
        infoBounds = strip;
        // Each column of the lane has its own bucket, so a new width needs new ones.
        bucketsValid = false;
    }

    //==============================================================================
    void CutView::mouseMove (const juce::MouseEvent& e)
    {
        const auto overHandle = laneBounds.contains (e.getPosition()) && handleAt (e.position.x) != 0;
        setMouseCursor (overHandle ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::NormalCursor);
    }

    void CutView::mouseDown (const juce::MouseEvent& e)
    {
        if (analysis == nullptr)
            return;

        const auto duration = getDuration();
        const auto x = e.position.x;
        const auto y = e.position.y;

        // Tested before the lane, so the enlarged strip around the bar goes to the bar. At full
        // view there is nothing to scroll and the press isn't taken.
        if (isZoomedIn() && scrollBarBounds.expanded (0, 4).toFloat().contains (e.position))
        {
            // Stored before mouseDrag is called below, which subtracts it. That call applies the
            // press at once, before the mouse has moved.
            thumbGrabOffset = scrollBarGrabOffset (scrollBarBounds, x, viewStart, viewSpan, duration);
            dragMode = DragMode::Thumb;
            mouseDrag (e);
            return;
        }

        // The ruler belongs to this area too, so a press on it grabs a handle or seeks as in the
        // lane.
        if (x >= (float) laneBounds.getX() && x < (float) laneBounds.getRight()
            && y >= (float) laneBounds.getY() && y < (float) rulerBounds.getBottom())
        {
            dragMode = (DragMode) handleAt (x);

            if (dragMode != DragMode::None)
            {
                // Drag events keep coming while the mouse rests, so a handle held at an edge keeps scrolling.
                if (beginDragAutoRepeat)
                    beginDragAutoRepeat (autoRepeatMs);
            }
            else
            {
                // A press away from the handles seeks at once, and dragging on keeps seeking. It
                // needs no auto-repeat, since a seek drag doesn't scroll the view.
                dragMode = DragMode::Seek;
                if (onSeek)
                    onSeek (juce::jlimit (0.0, duration, xToTime (x)));
            }
        }
    }

    void CutView::mouseDrag (const juce::MouseEvent& e)
    {
        if (analysis == nullptr || dragMode == DragMode::None)
            return;

        const auto duration = getDuration();
        const auto x = e.position.x;

        if (dragMode == DragMode::Thumb)
        {
            setViewRange (scrollBarStartForX (scrollBarBounds, x - thumbGrabOffset, viewSpan, duration), viewSpan);
            return;
        }

        const auto laneLeft = (float) laneBounds.getX();
        const auto laneRight = (float) laneBounds.getRight();

        // At full view both ends are visible already, so there is nowhere to scroll.
        if ((dragMode == DragMode::StartHandle || dragMode == DragMode::EndHandle) && isZoomedIn())
        {
            auto f = 0.0f;
            if (x < laneLeft + edgeScrollMargin)
                f = x - (laneLeft + edgeScrollMargin);
            else if (x > laneRight - edgeScrollMargin)
                f = x - (laneRight - edgeScrollMargin);

            f = juce::jlimit (-edgeScrollLimit, edgeScrollLimit, f);

            // The step grows with the distance and the span: at the limit of 80 px, with a lane of
            // 1000 px and a span of 20 seconds, each drag event scrolls by 0.8 seconds. The
            // auto-repeat supplies events while the mouse rests.
            if (f != 0.0f)
                setViewRange (viewStart + (double) f / (double) std::max (laneBounds.getWidth(), 1) * viewSpan * 0.5,
                              viewSpan);
        }

        // Worked out after the scrolling, so it uses the new viewStart and the handle travels with
        // the view. Holding x to the lane keeps the dragged time within what is shown.
        const auto t = juce::jlimit (0.0, duration, xToTime (juce::jlimit (laneLeft, laneRight, x)));

        switch (dragMode)
        {
            // As in setStartHere and setEndHere, the dragged time stops 10 seconds from the other
            // handle, so that one stays where it is.
            case DragMode::StartHandle: setCut (std::min (cutEnd - minimumKeep, t), cutEnd); break;
            case DragMode::EndHandle:   setCut (cutStart, std::max (cutStart + minimumKeep, t)); break;
            case DragMode::Seek:        if (onSeek) onSeek (t); break;
            case DragMode::None:
            case DragMode::Thumb:       break;
        }
    }

    void CutView::mouseUp (const juce::MouseEvent&)
    {
        if (beginDragAutoRepeat)
            beginDragAutoRepeat (0); // JUCE's only way to stop the auto-repeat
        dragMode = DragMode::None;
        // The scroll bar is drawn differently while its thumb is held, so it needs drawing once
        // more after the release.
        repaint();
    }

    void CutView::mouseDoubleClick (const juce::MouseEvent&)
    {
        if (analysis == nullptr)
            return;

        // Goes back to the whole recording and leaves the cut alone. The presses of the double
        // click have gone through mouseDown first, so they may also have sought.
        setViewRange (0.0, getDuration());
    }

    void CutView::zoomAbout (float mouseX, double newSpan)
    {
        // The time under the mouse stays where it is.
        const auto a = (double) (mouseX - (float) laneBounds.getX()) / (double) std::max (laneBounds.getWidth(), 1);
        // a is the mouse's place as a fraction of the lane. With a view of 20 to 40 and a = 0.25,
        // time 25 is under the mouse; a new span of 10 gives a start of 22.5, and 22.5 + 2.5 is 25
        // again. At the ends of the recording and the zoom limits, setViewRange's limits come
        // first.
        setViewRange (a * viewSpan + viewStart - a * newSpan, newSpan);
    }

    void CutView::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
    {
        if (analysis == nullptr)
            return;

        // X11 wheels have no horizontal delta: Shift turns the vertical one into scrolling.
        if (e.mods.isShiftDown() || std::abs (wheel.deltaX) > std::abs (wheel.deltaY))
        {
            // The stronger axis counts. A positive delta moves towards the beginning: 0.5 with a
            // span of 20 seconds goes back 6 seconds.
            const auto d = std::abs (wheel.deltaX) > std::abs (wheel.deltaY) ? wheel.deltaX : wheel.deltaY;
            setViewRange (viewStart - (double) d * viewSpan * 0.6, viewSpan);
            return;
        }

        // The exponential makes opposite turns cancel out and keeps the span positive. A delta of
        // 0.1 multiplies it by about 0.89, and -0.1 undoes that.
        zoomAbout (e.position.x, std::exp (-(double) wheel.deltaY * 1.2) * viewSpan);
    }

    void CutView::mouseMagnify (const juce::MouseEvent& e, float scaleFactor)
    {
        // The negated test also refuses NaN, and a factor of 0 would divide by zero below. A
        // factor of 2 halves the span.
        if (analysis == nullptr || ! (scaleFactor > 0.0f))
            return;

        zoomAbout (e.position.x, viewSpan / (double) scaleFactor);
    }
}
