#include "ui/widgets/RideView.h"
#include "ui/widgets/TimeRuler.h"

#include "engine/texts/Translation.h"

#include "RideViewFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <vector>

namespace
{
    using namespace rideviewtest;

    // The view is both the event's component and its originator, so x and y are in the view's own
    // coordinates. The press position equals the current position and the drag flag is false, even
    // for events handed to mouseDrag, so a handler sees no distance from the press through the
    // event itself.
    juce::MouseEvent mouseAt (RideView& view, float x, float y, juce::ModifierKeys mods = {}, int clicks = 1)
    {
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(), { x, y }, mods,
                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                 &view, &view, now, { x, y }, now, clicks, false };
    }

    const juce::ModifierKeys leftButton (juce::ModifierKeys::leftButtonModifier);
    const juce::ModifierKeys rightButton (juce::ModifierKeys::rightButtonModifier);

    juce::MouseWheelDetails wheel (float deltaX, float deltaY)
    {
        // The empty braces clear the reversed, smooth and inertial flags, which would otherwise be
        // indeterminate.
        juce::MouseWheelDetails w {};
        w.deltaX = deltaX;
        w.deltaY = deltaY;
        return w;
    }

    // Builds the smallest analysis the navigation tests need: a constant level and a length. The
    // length comes from numSamples over sampleRate, and the two curves hold one value per 32
    // samples, with a partial last group dropped by the integer division.
    std::shared_ptr<const Analysis> makeShortAnalysis (double seconds)
    {
        auto a = std::make_shared<Analysis>();
        a->sampleRate = rate;
        a->blockSize = 320;
        a->numSamples = (int64_t) (seconds * rate);
        a->truePeak.assign ((size_t) (a->numSamples / 32), 0.5f);
        a->meanSquare.assign (a->truePeak.size(), 0.1f);
        return a;
    }

    //==============================================================================
    // 1148 x 426, the main window's ride view: scroll bar 12, ruler 20, plot 394 high and
    // 1096 wide; lanes 151 + 8 + 124 + 8 + 103 in Ride, 193 + 8 + 193 in Compare.
    TEST (RideViewLayout, BandsAndLanes)
    {
        ViewFixture f;
        const auto& v = f.view;
        // The right-hand 52 px (1148 - 1096) are a gutter outside all of these bands. The scroll
        // bar's 12 px band starts at y 414, where the ruler ends, and the bar itself is inset by 2
        // px above and below, giving y 416 and height 8.
        EXPECT_EQ (v.getScrollBar(), juce::Rectangle<int> (0, 416, 1096, 8));
        EXPECT_EQ (v.getRuler(), juce::Rectangle<int> (0, 394, 1096, 20));
        EXPECT_EQ (v.getPlotArea(), juce::Rectangle<int> (0, 0, 1096, 394));
        EXPECT_EQ (v.getWaveLane(), juce::Rectangle<int> (0, 0, 1096, 151));
        EXPECT_EQ (v.getLoudnessLane(), juce::Rectangle<int> (0, 159, 1096, 124));
        EXPECT_EQ (v.getRideLane(), juce::Rectangle<int> (0, 291, 1096, 103));
        // The limiter strip is the bottom 14 px of the ride lane, not a lane of its own: 291 + 103
        // = 394 and 394 - 14 = 380.
        EXPECT_EQ (v.getLimitStrip(), juce::Rectangle<int> (0, 380, 1096, 14));
        // The Compare lanes can be asked for without switching the mode. They share the plot's
        // height less one gap: (394 - 8) / 2 = 193.
        EXPECT_EQ (v.getBeforeLane(), juce::Rectangle<int> (0, 0, 1096, 193));
        EXPECT_EQ (v.getAfterLane(), juce::Rectangle<int> (0, 201, 1096, 193));
    }

    TEST (RideViewLayout, TinyViewsHaveNoNegativeSizes)
    {
        // The sizes undercut the fixed parts one after another. At 53 x 47 the plot is 1 px wide
        // and 47 - 12 - 20 = 15 px high, less than the two 8 px gaps between the Ride lanes, so
        // plain subtraction would give a negative lane height.
        for (auto [w, h] : std::vector<std::pair<int, int>> { { 0, 0 }, { 30, 8 }, { 60, 20 }, { 300, 40 }, { 53, 47 } })
        {
            ViewFixture f (w, h);

            for (auto r : { f.view.getScrollBar(), f.view.getRuler(), f.view.getPlotArea(), f.view.getWaveLane(),
                            f.view.getLoudnessLane(), f.view.getRideLane(), f.view.getBeforeLane(), f.view.getAfterLane() })
            {
                EXPECT_GE (r.getWidth(), 0) << w << " x " << h;
                EXPECT_GE (r.getHeight(), 0) << w << " x " << h;
            }

            // Nothing to show still paints without a NaN reaching JUCE (its assertions fail the test).
            if (w > 0 && h > 0)
                paintView (f.view);
        }
    }

    //==============================================================================
    TEST (RideViewMapping, LoudnessToY)
    {
        // LOUDNESS lane y 159, height 124: top 163, span 116; target -10 shows -5 .. -23.
        ViewFixture f;
        // The scale runs from 5 above the target to 13 below it, 18 LU in all. For -14: (-5 + 14)
        // / 18 * 116 = 58, and 163 + 58 = 221. Values off either end are held at the lane's edge,
        // so silence at -120 lands on the bottom line.
        const struct { float lufs, y; } cases[] = {
            { -5.0f, 163.0f }, { -23.0f, 279.0f }, { -14.0f, 221.0f }, { -10.0f, 195.2222f },
            { 0.0f, 163.0f }, { 100.0f, 163.0f }, { -40.0f, 279.0f }, { -120.0f, 279.0f },
        };

        for (auto c : cases)
            EXPECT_NEAR (f.view.lufsToY (c.lufs), c.y, 1e-3f) << c.lufs;

        // Without a plan the target is -14 LUFS: -9 at the top, -27 at the bottom.
        f.view.setPlan (nullptr);
        EXPECT_NEAR (f.view.lufsToY (-9.0f), 163.0f, 1e-4f);
        EXPECT_NEAR (f.view.lufsToY (-27.0f), 279.0f, 1e-4f);
        // Halfway down the 18 LU scale, so the same y as -14 had with the target at -10: the scale
        // moves with the target and keeps its span.
        EXPECT_NEAR (f.view.lufsToY (-18.0f), 221.0f, 1e-4f);
    }

    // The lane's scale is symmetrical about 0 dB and its limit is the plan's range rounded up,
    // with 3 dB as the smallest: 7 gives 9, 1 and 0 give 3, while 6 and 12 stay. For 4.5 dB on the
    // 9 dB scale, y is 297 + (9 - 4.5) / 18 * 77 = 316.25. Rides beyond the limit are held at the
    // lane's top or just above the strip.
    TEST (RideViewMapping, RideToYFollowsTheRange)
    {
        // FADER RIDE lane y 291, height 103, strip 14: top 297, span 103 - 14 - 12 = 77.
        const struct { float rangeDb, expectedRange, db, y; } cases[] = {
            { 6.0f, 6.0f, 6.0f, 297.0f },   { 6.0f, 6.0f, -6.0f, 374.0f }, { 6.0f, 6.0f, 0.0f, 335.5f },
            { 6.0f, 6.0f, 3.0f, 316.25f },  { 6.0f, 6.0f, 20.0f, 297.0f }, { 6.0f, 6.0f, -20.0f, 374.0f },
            { 7.0f, 9.0f, 9.0f, 297.0f },   { 7.0f, 9.0f, 4.5f, 316.25f }, { 7.0f, 9.0f, -12.0f, 374.0f },
            { 1.0f, 3.0f, 3.0f, 297.0f },   { 1.0f, 3.0f, -1.5f, 354.75f }, { 1.0f, 3.0f, -4.0f, 374.0f },
            { 0.0f, 3.0f, 0.0f, 335.5f },   { 12.0f, 12.0f, 6.0f, 316.25f },
        };

        for (auto c : cases)
        {
            ViewFixture f;
            f.view.setPlan (makePlan (c.rangeDb));
            f.view.rebuildColumns();
            EXPECT_EQ (f.view.getRideRangeDb(), c.expectedRange) << "RANGE " << c.rangeDb;
            EXPECT_NEAR (f.view.rideDbToY (c.db), c.y, 1e-3f) << "RANGE " << c.rangeDb << ", " << c.db << " dB";
        }
    }

    TEST (RideViewMapping, RulerStep)
    {
        const struct { double length; int width; double step; } cases[] = {
            { 10.0, 1096, 1.0 },      // 110 px a second
            { 16.0, 1096, 2.0 },      // 68.5 px for 1 s is too close
            { 60.0, 1096, 5.0 },
            { 600.0, 1096, 60.0 },    // 30 s would be 54.8 px
            { 7200.0, 1096, 600.0 },  // the whole 2-hour set
            { 7200.0, 300, 1800.0 },
            { 1.0e6, 1096, 3600.0 },  // nothing is wide enough: hours
            { 100.0, 0, 3600.0 },
        };

        for (auto c : cases)
            EXPECT_EQ (trevanta::timeRulerStep (c.length, c.width), c.step) << c.length << " s over " << c.width;
    }

    TEST (RideViewMapping, TimeAndX)
    {
        ViewFixture f;
        // The arguments are a start and a length, not an end: this shows 10 to 30 s at 54.8 px a
        // second, so 25 s falls at 15 * 54.8 = 822 px.
        f.view.setViewRange (10.0, 20.0);
        EXPECT_NEAR (f.view.xToTime (0.0f), 10.0, 1e-9);
        EXPECT_NEAR (f.view.xToTime (548.0f), 20.0, 1e-9);
        EXPECT_NEAR (f.view.timeToX (25.0), 822.0f, 1e-3f);

        // No width, no analysis: still numbers.
        RideView empty;
        EXPECT_TRUE (std::isfinite (empty.xToTime (10.0f)));
        EXPECT_TRUE (std::isfinite (empty.timeToX (10.0)));
        // With no analysis the duration is a placeholder of 1 s, which keeps the view's length
        // from being zero in the divisions of the mapping.
        EXPECT_EQ (empty.getDuration(), 1.0);
    }

    //==============================================================================
    TEST (RideViewNavigation, SetViewRange)
    {
        const struct { double duration, start, length, expectedStart, expectedLength; } cases[] = {
            { 40.0, 5.0, 20.0, 5.0, 20.0 },
            { 40.0, -5.0, 20.0, 0.0, 20.0 },   // never before the start
            { 40.0, 30.0, 20.0, 20.0, 20.0 },  // never past the end
            { 40.0, 5.0, 3.0, 5.0, 10.0 },     // never less than 10 s
            { 40.0, 5.0, 100.0, 0.0, 40.0 },   // never more than the set
            { 40.0, 35.0, 3.0, 30.0, 10.0 },
            { 5.0, 1.0, 2.0, 0.0, 5.0 },       // a set under 10 s is always whole
            { 5.0, 2.0, 0.5, 0.0, 5.0 },
        };

        for (auto c : cases)
        {
            RideView view;
            view.setSize (1148, 426);
            view.setAnalysis (makeShortAnalysis (c.duration));
            view.setViewRange (c.start, c.length);
            EXPECT_DOUBLE_EQ (view.getViewStart(), c.expectedStart) << c.duration << ": " << c.start << ", " << c.length;
            EXPECT_DOUBLE_EQ (view.getViewLength(), c.expectedLength) << c.duration << ": " << c.start << ", " << c.length;

            // The columns are made for the new range at once, not by the next paint.
            EXPECT_TRUE (view.areColumnsValid());
            EXPECT_EQ (view.getColumns().size(), 1096u);
        }
    }

    TEST (RideViewNavigation, ZoomAroundKeepsTheTimeUnderTheMouse)
    {
        ViewFixture f;

        // The factor multiplies the visible length, so a value below 1 zooms in. The start is then
        // placed so that the time under x keeps its share of the width: 20 s at half the width
        // gives 20 - 0.5 * 20 = 10.
        f.view.zoomAround (548.0f, 0.5); // the middle of 0 .. 40 s
        EXPECT_NEAR (f.view.getViewStart(), 10.0, 1e-9);
        EXPECT_NEAR (f.view.getViewLength(), 20.0, 1e-9);

        f.view.zoomAround (274.0f, 0.5); // a quarter in: 15 s stays under x
        // x 274 is a quarter of 1096 and shows 10 + 0.25 * 20 = 15 s, so the new start is 15 -
        // 0.25 * 10 = 12.5.
        EXPECT_NEAR (f.view.getViewStart(), 12.5, 1e-9);
        EXPECT_NEAR (f.view.getViewLength(), 10.0, 1e-9);
        EXPECT_NEAR (f.view.xToTime (274.0f), 15.0, 1e-9);

        f.view.zoomAround (274.0f, 0.5); // already at 10 s: the length stays
        EXPECT_NEAR (f.view.getViewLength(), 10.0, 1e-9);

        f.view.zoomAround (800.0f, 100.0); // beyond the whole set: the whole set from 0
        EXPECT_EQ (f.view.getViewStart(), 0.0);
        EXPECT_EQ (f.view.getViewLength(), 40.0);

        // A short set does not zoom at all.
        RideView view;
        view.setSize (1148, 426);
        view.setAnalysis (makeShortAnalysis (6.0));
        // The 10 s minimum is longer than this 6 s set, so the minimum gives way to the set's
        // length.
        view.zoomAround (300.0f, 0.2);
        EXPECT_EQ (view.getViewStart(), 0.0);
        EXPECT_EQ (view.getViewLength(), 6.0);
    }

    TEST (RideViewNavigation, WheelZoomsAndShiftWheelScrolls)
    {
        const auto notch = 50.0f / 256.0f; // X11's delta per notch

        // Away from the user zooms in about the mouse.
        {
            ViewFixture f;
            f.view.mouseWheelMove (mouseAt (f.view, 274.0f, 100.0f), wheel (0.0f, 0.5f));
            // The length is scaled by exp(-1.2 * deltaY), so 0.5 gives exp(-0.6), about 0.549, and
            // a length near 21.95 s. An exponential makes equal turns in opposite directions
            // cancel exactly, which the return turn below relies on.
            const auto length = 40.0 * std::exp (-0.6);
            EXPECT_NEAR (f.view.getViewLength(), length, 1e-6);
            EXPECT_NEAR (f.view.getViewStart(), 10.0 - 0.25 * length, 1e-6);

            // And back towards the user zooms out again.
            f.view.mouseWheelMove (mouseAt (f.view, 274.0f, 100.0f), wheel (0.0f, -0.5f));
            EXPECT_NEAR (f.view.getViewLength(), 40.0, 1e-6);
        }

        // Shift + wheel scrolls by 0.6 of the view per unit of delta; away from the user goes back.
        {
            ViewFixture f;
            f.view.setViewRange (10.0, 10.0);
            f.view.mouseWheelMove (mouseAt (f.view, 500.0f, 100.0f, juce::ModifierKeys::shiftModifier), wheel (0.0f, notch));
            // One notch is about 0.195, so the view moves back by 0.195 * 10 * 0.6, about 1.17 s,
            // to 8.83 s. The step is a share of the visible length, so scrolling feels the same at
            // each zoom level.
            EXPECT_NEAR (f.view.getViewStart(), 10.0 - notch * 10.0 * 0.6, 1e-6);
            EXPECT_EQ (f.view.getViewLength(), 10.0);

            f.view.mouseWheelMove (mouseAt (f.view, 500.0f, 100.0f, juce::ModifierKeys::shiftModifier), wheel (0.0f, -100.0f));
            EXPECT_EQ (f.view.getViewStart(), 30.0); // stops at the end
            f.view.mouseWheelMove (mouseAt (f.view, 500.0f, 100.0f, juce::ModifierKeys::shiftModifier), wheel (0.0f, 100.0f));
            EXPECT_EQ (f.view.getViewStart(), 0.0);  // and at the start
        }

        // A sideways wheel, where a platform has one, scrolls without Shift.
        {
            ViewFixture f;
            f.view.setViewRange (10.0, 10.0);
            // The sideways part decides here: -0.5 moves forward by 0.5 * 10 * 0.6 = 3 s. The
            // small vertical part must not zoom as well, since a sideways gesture often carries a
            // little of it.
            f.view.mouseWheelMove (mouseAt (f.view, 500.0f, 100.0f), wheel (-0.5f, 0.1f));
            EXPECT_NEAR (f.view.getViewStart(), 13.0, 1e-9);
            EXPECT_EQ (f.view.getViewLength(), 10.0);
        }

        // Without an analysis the wheel does nothing.
        {
            RideView view;
            view.setSize (1148, 426);
            view.mouseWheelMove (mouseAt (view, 500.0f, 100.0f), wheel (0.0f, 0.5f));
            EXPECT_EQ (view.getViewLength(), 1.0);
        }
    }

    TEST (RideViewNavigation, PinchAndDoubleClick)
    {
        ViewFixture f;
        // A pinch scale is the inverse of a zoom factor: 2 halves the visible length.
        f.view.mouseMagnify (mouseAt (f.view, 548.0f, 100.0f), 2.0f);
        EXPECT_NEAR (f.view.getViewLength(), 20.0, 1e-9);
        EXPECT_NEAR (f.view.getViewStart(), 10.0, 1e-9);

        // Dividing by zero or by a negative scale would give an infinite or negative length, so
        // both events have to leave the view as it is.
        f.view.mouseMagnify (mouseAt (f.view, 548.0f, 100.0f), 0.0f); // not a scale
        f.view.mouseMagnify (mouseAt (f.view, 548.0f, 100.0f), -1.0f);
        EXPECT_NEAR (f.view.getViewLength(), 20.0, 1e-9);

        f.view.mouseDoubleClick (mouseAt (f.view, 548.0f, 100.0f, leftButton, 2));
        EXPECT_EQ (f.view.getViewStart(), 0.0);
        EXPECT_EQ (f.view.getViewLength(), 40.0);
    }

    //==============================================================================
    TEST (RideViewNavigation, PlayheadPaging)
    {
        // The view turns a page only when the playhead goes from inside the view to outside it; a
        // user who has scrolled away is left alone. The new page puts the playhead a tenth of the
        // view in from the left: 25 - 1 = 24. Near the end the usual limit applies: 39.5 - 1 =
        // 38.5 becomes 30.
        const struct { const char* what; double viewStart, from, to, expectedStart; bool holdThumb; } cases[] = {
            { "inside to after the end", 10.0, 15.0, 25.0, 24.0, false },
            { "inside to before the start", 10.0, 15.0, 5.0, 4.0, false },
            { "inside to past the set's end", 10.0, 15.0, 39.5, 30.0, false },
            { "inside to inside", 10.0, 15.0, 19.0, 10.0, false },
            { "outside to outside", 0.0, 25.0, 30.0, 0.0, false },
            { "outside to inside", 0.0, 25.0, 5.0, 0.0, false },
            { "inside to outside during a thumb drag", 10.0, 15.0, 25.0, 10.0, true },
        };

        for (auto c : cases)
        {
            ViewFixture f;
            f.view.setViewRange (0.0, 10.0);
            f.view.setPlayhead (c.from);
            // Has to follow setPlayhead, because placing the playhead at 15 or 25 s leaves the 0
            // to 10 s view and turns a page itself. This call restores the view the case is about.
            f.view.setViewRange (c.viewStart, 10.0);

            if (c.holdThumb)
            {
                // Press on the thumb itself: the view stays where it was.
                const auto thumbX = (1096.0f - 274.0f) * (float) (c.viewStart / 30.0) + 10.0f;
                // The thumb's left edge is at 822 * start / 30, so for a start of 10 s this
                // presses at 284, 10 px into the thumb.
                f.view.mouseDown (mouseAt (f.view, thumbX, 420.0f, leftButton));
                ASSERT_TRUE (f.view.isDraggingThumb());
                ASSERT_NEAR (f.view.getViewStart(), c.viewStart, 0.05);
                // The press may shift the start by a rounding error from pixel arithmetic. Setting
                // it again gives the 1e-9 comparison below an exact base, and the thumb stays
                // held.
                f.view.setViewRange (c.viewStart, 10.0);
            }

            f.view.setPlayhead (c.to);
            // Holding the thumb stops only the paging; the playhead itself still moves.
            EXPECT_EQ (f.view.getPlayhead(), c.to) << c.what;
            EXPECT_NEAR (f.view.getViewStart(), c.expectedStart, 1e-9) << c.what;
            EXPECT_EQ (f.view.getViewLength(), 10.0) << c.what;
        }
    }

    TEST (RideViewNavigation, PlayheadIgnoresTinyMovesAndNonNumbers)
    {
        ViewFixture f;
        f.view.setPlayhead (12.0);
        // A move of 0.00005 s is dropped, so the stored value stays exactly 12.0.
        f.view.setPlayhead (12.00005);
        EXPECT_EQ (f.view.getPlayhead(), 12.0);
        f.view.setPlayhead (std::nan (""));
        f.view.setPlayhead (HUGE_VAL);
        EXPECT_EQ (f.view.getPlayhead(), 12.0);
        f.view.setPlayhead (1.0e12); // far outside: pages to the end, never overflows
        // The whole set is showing, so the latest possible start is 40 - 40 = 0 however far out
        // the playhead is.
        EXPECT_EQ (f.view.getViewStart(), 0.0);
        paintView (f.view);
    }

    //==============================================================================
    struct SeekRecorder
    {
        // The callback keeps this recorder's address, so a recorder must not be copied or moved
        // and must stay alive while events are sent. Declared after the fixture, it is destroyed
        // before the view, when no more events follow.
        explicit SeekRecorder (RideView& view)
        {
            view.onSeek = [this] (double seconds) { seeks.push_back (seconds); };
        }

        std::vector<double> seeks;
    };

    TEST (RideViewMouse, LeftPressSeeksRightPressDoesNotButAnyDragDoes)
    {
        ViewFixture f;
        SeekRecorder r (f.view);

        f.view.mouseDown (mouseAt (f.view, 274.0f, 100.0f, leftButton));
        ASSERT_EQ (r.seeks.size(), 1u);
        EXPECT_NEAR (r.seeks[0], 10.0, 1e-9);
        EXPECT_EQ (f.view.getPlayhead(), 0.0);   // the view only asks
        EXPECT_EQ (f.view.getHoverX(), -1.0f);   // and a press does not move the hover line

        // A right press is ignored but a right drag seeks, so the count stays at one here and
        // rises with the drag below.
        f.view.mouseDown (mouseAt (f.view, 548.0f, 100.0f, rightButton));
        EXPECT_EQ (r.seeks.size(), 1u);

        f.view.mouseDrag (mouseAt (f.view, 548.0f, 100.0f, rightButton));
        ASSERT_EQ (r.seeks.size(), 2u);
        EXPECT_NEAR (r.seeks[1], 20.0, 1e-9);
        EXPECT_EQ (f.view.getHoverX(), 548.0f);

        // Beyond the plot's edges a drag is clamped to the set.
        f.view.mouseDrag (mouseAt (f.view, -200.0f, 100.0f, leftButton));
        f.view.mouseDrag (mouseAt (f.view, 5000.0f, 100.0f, leftButton));
        ASSERT_EQ (r.seeks.size(), 4u);
        EXPECT_EQ (r.seeks[2], 0.0);
        EXPECT_EQ (r.seeks[3], 40.0);
    }

    TEST (RideViewMouse, PressesOutsideTheLanesDoNotSeek)
    {
        ViewFixture f;
        SeekRecorder r (f.view);

        f.view.mouseDown (mouseAt (f.view, 1100.0f, 100.0f, leftButton)); // the gutter
        // With the whole set shown the thumb fills the bar and has no travel, so the press must
        // not start a drag, where the travel of 0 px would be a divisor.
        f.view.mouseDown (mouseAt (f.view, 500.0f, 420.0f, leftButton));  // the scroll bar, whole set shown
        EXPECT_TRUE (r.seeks.empty());
        EXPECT_FALSE (f.view.isDraggingThumb());
        EXPECT_EQ (f.view.getViewLength(), 40.0);

        f.view.mouseDown (mouseAt (f.view, 500.0f, 400.0f, leftButton)); // the ruler seeks
        EXPECT_EQ (r.seeks.size(), 1u);

        // Without onSeek nothing happens at all.
        f.view.onSeek = nullptr;
        f.view.mouseDown (mouseAt (f.view, 500.0f, 100.0f, leftButton));
        f.view.mouseDrag (mouseAt (f.view, 520.0f, 100.0f, leftButton));
        // The hover line follows a drag whether or not anyone listens for seeks.
        EXPECT_EQ (f.view.getHoverX(), 520.0f);
    }

    TEST (RideViewMouse, ScrollBarThumb)
    {
        // 10 s of 40: thumb 274 px, travel 822 px.
        ViewFixture f;
        SeekRecorder r (f.view);
        f.view.setViewRange (0.0, 10.0);

        // A press beside the thumb brings its middle to the mouse at once.
        f.view.mouseDown (mouseAt (f.view, 548.0f, 414.0f, leftButton)); // 2 px above the bar still counts
        EXPECT_TRUE (f.view.isDraggingThumb());
        // Half the thumb is 137 px, so its left edge goes to 411, half of the 822 px travel, and
        // the view starts at 15 s of a possible 30.
        EXPECT_NEAR (f.view.getViewStart(), (548.0 - 137.0) / 822.0 * 30.0, 1e-4);

        // Dragging keeps the grab point under the mouse.
        f.view.mouseDrag (mouseAt (f.view, 548.0f + 82.0f, 420.0f, leftButton));
        // The grab offset stays 137 px from the press above, so 82 px of mouse movement shift the
        // start by 82 / 822 * 30, about 3 s.
        EXPECT_NEAR (f.view.getViewStart(), (548.0 + 82.0 - 137.0) / 822.0 * 30.0, 1e-3);
        f.view.mouseDrag (mouseAt (f.view, 5000.0f, 420.0f, leftButton));
        EXPECT_EQ (f.view.getViewStart(), 30.0);
        EXPECT_TRUE (r.seeks.empty());

        // The wheel still zooms while the thumb is held.
        f.view.mouseWheelMove (mouseAt (f.view, 548.0f, 100.0f), wheel (0.0f, -0.5f));
        EXPECT_GT (f.view.getViewLength(), 10.0);

        f.view.mouseUp (mouseAt (f.view, 5000.0f, 420.0f, leftButton));
        EXPECT_FALSE (f.view.isDraggingThumb());

        // A press on the thumb keeps its grab point: the view does not jump.
        f.view.setViewRange (10.0, 10.0);
        const auto thumbLeft = 822.0f * (10.0f / 30.0f);
        f.view.mouseDown (mouseAt (f.view, thumbLeft + 20.0f, 420.0f, leftButton));
        // The offset is now 20 px, taken from where the press landed. If the thumb were centred on
        // the mouse instead, the view would jump to (294 - 137) / 822 * 30, about 5.7 s.
        EXPECT_NEAR (f.view.getViewStart(), 10.0, 1e-4);
        f.view.mouseUp (mouseAt (f.view, thumbLeft + 20.0f, 420.0f, leftButton));
    }

    //==============================================================================
    TEST (RideViewHover, FollowsTheMouseAndShowsMissingNumbersAsDashes)
    {
        ViewFixture f (452, 426); // 400 columns of 0.1 s
        paintView (f.view);

        f.view.mouseMove (mouseAt (f.view, 50.0f, 100.0f));
        EXPECT_EQ (f.view.getHoverX(), 50.0f);
        const auto loud = f.view.getHoverText();
        EXPECT_TRUE (loud.startsWith ("0:05")) << loud;
        // The loudness after the ride is the track's loudness plus the ride: -8 - 2 = -10. The
        // literals are split after \x92 because a hex escape takes in all the hex digits that
        // follow, and would swallow the 8 or the 1.
        EXPECT_TRUE (loud.contains (juce::String (juce::CharPointer_UTF8 ("TRACK \xe2\x88\x92" "8.0 \xe2\x86\x92 \xe2\x88\x92" "10.0 LUFS")))) << loud;
        EXPECT_TRUE (loud.contains (juce::String (juce::CharPointer_UTF8 ("RIDE \xe2\x88\x92" "2.0 dB")))) << loud;
        // Where the limiter does no work its part is left out altogether, unlike an unknown ride,
        // which keeps its label and shows a dash.
        EXPECT_FALSE (loud.contains ("LIMIT")) << loud;

        // The limited stretch shows the limiter; the missing ride shows en dashes.
        f.view.mouseMove (mouseAt (f.view, 250.0f, 100.0f));
        EXPECT_TRUE (f.view.getHoverText().contains (juce::String (juce::CharPointer_UTF8 ("LIMIT \xe2\x88\x92" "6.0 dB"))));
        f.view.mouseMove (mouseAt (f.view, 225.0f, 100.0f));
        const auto missing = f.view.getHoverText();
        // An unknown ride makes the loudness after it unknown too, so both places show a dash.
        EXPECT_TRUE (missing.contains (juce::String (juce::CharPointer_UTF8 ("\xe2\x86\x92 \xe2\x80\x93 LUFS")))) << missing;
        EXPECT_TRUE (missing.contains (juce::String (juce::CharPointer_UTF8 ("RIDE \xe2\x80\x93 dB")))) << missing;

        // In Spanish.
        const auto before = trevanta::setUiLanguage (trevanta::UiLanguage::Spanish);
        EXPECT_TRUE (f.view.getHoverText().contains ("TEMA"));
        // The language is global, so it must be restored for later tests. The check above is an
        // EXPECT, which carries on after a failure; an ASSERT would return before this line.
        trevanta::setUiLanguage (before);

        // Off the plot, or without a plan, there is no readout.
        f.view.mouseMove (mouseAt (f.view, 420.0f, 100.0f));
        // x 420 lies in the gutter, beyond the 400 px plot.
        EXPECT_TRUE (f.view.getHoverText().isEmpty());
        f.view.mouseMove (mouseAt (f.view, 100.0f, 100.0f));
        f.view.setPlan (nullptr);
        EXPECT_TRUE (f.view.getHoverText().isEmpty());

        f.view.mouseExit (mouseAt (f.view, 500.0f, 100.0f));
        // -1 stands for no hover position, the same value a fresh view has.
        EXPECT_EQ (f.view.getHoverX(), -1.0f);
    }

    // The content changes under a mouse that has not moved since it was last over the view at
    // x 50 (a measurement ends, a plan arrives, the view is shown again or switched): the
    // readout is that of where the mouse is now, x 250 in the limited stretch, or none when the
    // mouse is not over the view.
    TEST (RideViewHover, TakenFromWhereTheMouseIsWhenTheContentChanges)
    {
        const auto limitedText = juce::String (juce::CharPointer_UTF8 ("LIMIT \xe2\x88\x92" "6.0 dB"));

        const struct
        {
            const char* change;
            std::function<void (ViewFixture&)> apply;
        } changes[] = {
            { "a measured set and its plan", [] (ViewFixture& f) { f.view.setAnalysis (makeAnalysis()); f.view.setPlan (makePlan()); } },
            { "a new plan", [] (ViewFixture& f) { f.view.setPlan (makePlan (7.0f)); } },
            { "shown again", [] (ViewFixture& f) { f.view.setVisible (false); f.view.setVisible (true); } },
            { "another view mode", [] (ViewFixture& f) { f.view.setViewMode (ViewMode::Compare); } },
        };

        for (const auto& c : changes)
        {
            for (const bool over : { true, false })
            {
                SCOPED_TRACE (juce::String (c.change) + (over ? ", mouse over the view" : ", mouse elsewhere"));
                ViewFixture f (452, 426); // 400 columns of 0.1 s
                f.view.setVisible (true);
                paintView (f.view);
                f.view.mouseMove (mouseAt (f.view, 50.0f, 100.0f));
                ASSERT_TRUE (f.view.getHoverText().startsWith ("0:05"));

                int asked = 0;
                f.view.mousePositionNow = [&asked, over] () -> std::optional<juce::Point<float>>
                {
                    ++asked;
                    return over ? std::optional<juce::Point<float>> (juce::Point<float> (250.0f, 100.0f)) : std::nullopt;
                };

                c.apply (f);
                paintView (f.view); // what the screen shows next
                EXPECT_GT (asked, 0);

                if (over)
                {
                    EXPECT_EQ (f.view.getHoverX(), 250.0f);
                    EXPECT_TRUE (f.view.getHoverText().startsWith ("0:25")) << f.view.getHoverText();
                    EXPECT_TRUE (f.view.getHoverText().contains (limitedText)) << f.view.getHoverText();
                }
                else
                {
                    EXPECT_EQ (f.view.getHoverX(), -1.0f);
                    EXPECT_TRUE (f.view.getHoverText().isEmpty()) << f.view.getHoverText();
                }
            }
        }

        // Without a synthetic pointer the desktop is asked: a view that is on no screen has no
        // mouse over it, whatever the last move said.
        ViewFixture f (452, 426);
        f.view.mouseMove (mouseAt (f.view, 50.0f, 100.0f));
        f.view.setPlan (makePlan (7.0f));
        EXPECT_EQ (f.view.getHoverX(), -1.0f);
        EXPECT_TRUE (f.view.getHoverText().isEmpty());

        // A hidden view has no mouse over it either, wherever the pointer is.
        f.view.mousePositionNow = [] { return std::optional<juce::Point<float>> (juce::Point<float> (250.0f, 100.0f)); };
        f.view.setVisible (true);
        EXPECT_EQ (f.view.getHoverX(), 250.0f);
        f.view.setVisible (false);
        EXPECT_EQ (f.view.getHoverX(), -1.0f);
    }

    TEST (RideViewState, NewAnalysisShowsItWholeWithoutAPlan)
    {
        ViewFixture f;
        f.view.setViewRange (10.0, 10.0);
        f.view.setPlayhead (12.0);
        f.view.rebuildColumns();

        f.view.setAnalysis (makeShortAnalysis (25.0));
        EXPECT_EQ (f.view.getViewStart(), 0.0);
        EXPECT_EQ (f.view.getViewLength(), 25.0);
        EXPECT_EQ (f.view.getPlayhead(), 0.0);
        EXPECT_TRUE (f.view.areColumnsValid()); // made for the new set at once
        EXPECT_FLOAT_EQ (f.view.getColumns()[500].peakBefore, 0.5f);
        f.view.mouseMove (mouseAt (f.view, 100.0f, 100.0f));
        EXPECT_TRUE (f.view.getHoverText().isEmpty()); // the plan was dropped

        f.view.rebuildColumns();
        f.view.setViewMode (ViewMode::Compare);
        f.view.setPlayingLeveled (false);
        EXPECT_TRUE (f.view.areColumnsValid()); // a mode change only repaints
        EXPECT_EQ (f.view.viewMode, ViewMode::Compare);
        EXPECT_FALSE (f.view.playingLeveled);

        f.view.setAnalysis (nullptr);
        EXPECT_EQ (f.view.getDuration(), 1.0);
        EXPECT_EQ (f.view.getViewLength(), 1.0);
    }
}
