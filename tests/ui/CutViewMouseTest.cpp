// The cut view's mouse rules: handle drags with their 10 s stop, seeking, edge scrolling while a
// handle is held (driven by JUCE's drag auto-repeat), the scroll-bar thumb, wheel and pinch
// zoom, Shift+wheel scrolling, the double-click and the cursor.
//
// The view is 1000 x 400: lane 0..1000 x 0..320, ruler to 340, scroll bar at y 343..351.
#include "CutViewFixtures.h"

#include "ui/widgets/FlatScrollBar.h"

#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

namespace
{
    using cutviewtest::makeSilentRecording;
    using cutviewtest::mouseAt;
    using cutviewtest::notch;
    using cutviewtest::ViewWithRecording;
    using cutviewtest::wheel;
    using DragMode = trevanta::CutView::DragMode;

    /** A view of a 100 s recording (10 px per second when shown whole) that records its
        auto-repeat calls and its seek requests. */
    struct RecordingView : ViewWithRecording
    {
        RecordingView() : ViewWithRecording (makeSilentRecording (100.0))
        {
            view.beginDragAutoRepeat = [this] (int ms) { autoRepeat.push_back (ms); };
            view.onSeek = [this] (double t) { seeks.push_back (t); };
        }

        void press (float x, float y = 100.0f)  { view.mouseDown (mouseAt (view, x, y)); }
        void drag (float x, float y = 100.0f)   { view.mouseDrag (mouseAt (view, x, y)); }
        void release (float x, float y = 100.0f) { view.mouseUp (mouseAt (view, x, y, {})); }

        std::vector<int> autoRepeat;
        std::vector<double> seeks;
    };

    TEST (CutViewMouse, DraggingTheStartHandle)
    {
        RecordingView v;
        v.press (3.0f); // 3 px right of the start handle at 0 s
        EXPECT_EQ (v.view.getDragMode(), DragMode::StartHandle);
        EXPECT_EQ (v.autoRepeat, std::vector<int> { 40 });

        v.drag (300.0f);
        EXPECT_DOUBLE_EQ (v.view.cutStart, 30.0);
        v.drag (995.0f);   // stops 10 s before the end handle
        EXPECT_DOUBLE_EQ (v.view.cutStart, 90.0);
        EXPECT_DOUBLE_EQ (v.view.cutEnd, 100.0);
        v.drag (-50.0f);   // held at the lane's left edge
        EXPECT_DOUBLE_EQ (v.view.cutStart, 0.0);
        v.drag (412.0f);

        v.release (412.0f);
        EXPECT_EQ (v.autoRepeat, (std::vector<int> { 40, 0 }));
        EXPECT_EQ (v.view.getDragMode(), DragMode::None);
        EXPECT_NEAR (v.view.cutStart, 41.2, 1e-9);
        EXPECT_TRUE (v.seeks.empty());
    }

    TEST (CutViewMouse, DraggingTheEndHandle)
    {
        RecordingView v;
        v.view.setCut (20.0, 100.0);
        v.press (997.0f);
        EXPECT_EQ (v.view.getDragMode(), DragMode::EndHandle);

        v.drag (600.0f);
        EXPECT_DOUBLE_EQ (v.view.cutEnd, 60.0);
        v.drag (100.0f);   // stops 10 s after the start handle
        EXPECT_DOUBLE_EQ (v.view.cutEnd, 30.0);
        EXPECT_DOUBLE_EQ (v.view.cutStart, 20.0);
        v.drag (1500.0f);
        EXPECT_DOUBLE_EQ (v.view.cutEnd, 100.0);
        v.release (1500.0f);
        EXPECT_TRUE (v.seeks.empty());
    }

    TEST (CutViewMouse, PressOffTheHandlesSeeks)
    {
        RecordingView v;
        v.view.setCut (20.0, 80.0);

        v.press (500.0f, 200.0f);
        EXPECT_EQ (v.view.getDragMode(), DragMode::Seek);
        v.drag (-50.0f, 200.0f);
        v.drag (2000.0f, 500.0f);
        v.drag (255.0f, 10.0f);
        v.release (255.0f, 10.0f);
        const double expected[] = { 50.0, 0.0, 100.0, 25.5 };
        ASSERT_EQ (v.seeks.size(), std::size (expected));
        for (size_t i = 0; i < std::size (expected); ++i)
            EXPECT_NEAR (v.seeks[i], expected[i], 1e-9) << i;
        EXPECT_EQ (v.autoRepeat, std::vector<int> { 0 }); // no auto-repeat for a seek, stopped anyway

        v.press (333.0f, 330.0f); // the ruler seeks too
        v.release (333.0f, 330.0f);
        EXPECT_NEAR (v.seeks.back(), 33.3, 1e-9);
        ASSERT_EQ (v.seeks.size(), (size_t) 5);

        // Below the ruler, on the scroll bar while all of the recording shows: nothing.
        v.press (500.0f, 347.0f);
        EXPECT_EQ (v.view.getDragMode(), DragMode::None);
        v.drag (700.0f, 347.0f);
        v.release (700.0f, 347.0f);
        EXPECT_EQ (v.seeks.size(), (size_t) 5);
        EXPECT_DOUBLE_EQ (v.view.getViewStart(), 0.0);
    }

    TEST (CutViewMouse, NothingWithoutARecording)
    {
        trevanta::CutView view;
        view.setSize (1000, 400);
        int seeks = 0;
        view.onSeek = [&] (double) { ++seeks; };

        view.mouseDown (mouseAt (view, 500.0f, 100.0f));
        view.mouseDrag (mouseAt (view, 600.0f, 100.0f));
        view.mouseWheelMove (mouseAt (view, 500.0f, 100.0f), wheel (0.0f, notch));
        view.mouseMagnify (mouseAt (view, 500.0f, 100.0f), 2.0f);
        view.mouseDoubleClick (mouseAt (view, 500.0f, 100.0f));
        view.mouseUp (mouseAt (view, 600.0f, 100.0f, {}));

        EXPECT_EQ (seeks, 0);
        EXPECT_EQ (view.getDragMode(), DragMode::None);
        EXPECT_DOUBLE_EQ (view.getViewSpan(), 1.0);
        EXPECT_DOUBLE_EQ (view.getViewStart(), 0.0);
    }

    //==============================================================================
    // Zoomed to 40..50 s (100 px per second). Each drag event past the right margin (16 px)
    // moves the view by the clamped overshoot (80 px) / 1000 px x 10 s x 0.5 = 0.4 s, and the
    // handle follows to the lane's edge: this is what every auto-repeat tick delivers.
    TEST (CutViewMouse, EdgeScrollingPerDragEvent)
    {
        RecordingView v;
        v.view.setViewRange (40.0, 10.0);
        v.view.setCut (45.0, 100.0);

        v.press (500.0f);
        ASSERT_EQ (v.view.getDragMode(), DragMode::StartHandle);

        for (int i = 1; i <= 6; ++i)
        {
            v.drag (1100.0f);
            EXPECT_NEAR (v.view.getViewStart(), 40.0 + 0.4 * i, 1e-9) << i;
            EXPECT_NEAR (v.view.cutStart, 50.0 + 0.4 * i, 1e-9) << i;
            EXPECT_DOUBLE_EQ (v.view.getViewSpan(), 10.0);
        }

        v.drag (990.0f);   // 6 px into the margin: 6 / 1000 x 10 x 0.5
        EXPECT_NEAR (v.view.getViewStart(), 42.43, 1e-9);
        v.drag (984.0f);   // on the margin's edge: no scrolling
        EXPECT_NEAR (v.view.getViewStart(), 42.43, 1e-9);
        EXPECT_NEAR (v.view.cutStart, 42.43 + 9.84, 1e-6);
        v.drag (10.0f);    // 6 px into the left margin
        EXPECT_NEAR (v.view.getViewStart(), 42.40, 1e-9);
        v.drag (-500.0f);  // clamped to 80 px
        EXPECT_NEAR (v.view.getViewStart(), 42.0, 1e-9);
        EXPECT_NEAR (v.view.cutStart, 42.0, 1e-9);
        v.release (-500.0f);

        // Shown whole, the view never scrolls.
        v.view.setViewRange (0.0, 100.0);
        v.view.setCut (0.0, 100.0);
        v.press (995.0f);
        v.drag (1100.0f);
        EXPECT_DOUBLE_EQ (v.view.getViewStart(), 0.0);
        EXPECT_DOUBLE_EQ (v.view.cutEnd, 100.0);
        v.release (1100.0f);
    }

    // The real thing: a window on the test's X server, a button pressed on the start handle and
    // the pointer held still beyond the right edge. JUCE's auto-repeat keeps delivering drag
    // events every 40 ms, so the view keeps scrolling.
    //
    // JUCE reads the window manager's atoms once, when it opens the display, and cannot make a
    // window on a server that has never had a window manager. So the test starts openbox and runs
    // itself again in a child process, which then finds the atoms.
    const char* const inWindowVariable = "TREVANTA_CUTVIEW_IN_WINDOW";

    void edgeScrollInAWindow()
    {
        ViewWithRecording v (makeSilentRecording (100.0));
        v.view.setViewRange (40.0, 10.0);
        v.view.setCut (45.0, 100.0);
        v.view.setTopLeftPosition (50, 50);
        v.view.addToDesktop (0);
        v.view.setVisible (true);
        // Deadlines are generous for a loaded machine; each wait ends as soon as it holds.
        trevanta::testing::pumpUntil ([&] { return v.view.getPeer() != nullptr && v.view.isShowing(); }, 15000);
        trevanta::testing::pumpFor (300);
        ASSERT_NE (v.view.getPeer(), nullptr);

        const auto origin = v.view.getScreenPosition();
        const auto run = [] (juce::String command) { return std::system (command.toRawUTF8()); };

        // Press on the start handle (lane x 500), then hold the pointer 76 px past the margin.
        ASSERT_EQ (run ("xdotool mousemove --sync " + juce::String (origin.x + 500) + " " + juce::String (origin.y + 150)
                        + " mousedown 1"), 0);
        ASSERT_TRUE (trevanta::testing::pumpUntil ([&] { return v.view.getDragMode() == DragMode::StartHandle; }, 15000));
        ASSERT_EQ (run ("xdotool mousemove --sync " + juce::String (origin.x + 1060) + " " + juce::String (origin.y + 150)), 0);
        ASSERT_TRUE (trevanta::testing::pumpUntil ([&] { return v.view.getViewStart() > 40.0; }, 15000));

        // Resting: the auto-repeat alone moves the view on, (1060 - 984) / 1000 x 10 s x 0.5 = 0.38 s
        // per tick.
        const auto afterMove = v.view.getViewStart();
        const auto moved = trevanta::testing::pumpUntil ([&] { return v.view.getViewStart() >= afterMove + 2.0; }, 15000);
        run ("xdotool mouseup 1");
        trevanta::testing::pumpUntil ([&] { return v.view.getDragMode() == DragMode::None; }, 15000);

        EXPECT_TRUE (moved) << "the view rested at " << v.view.getViewStart();
        EXPECT_EQ (v.view.getDragMode(), DragMode::None);
        EXPECT_NEAR (v.view.cutStart, v.view.getViewStart() + 10.0, 1e-6); // the handle rode along at the edge

        // Released: nothing moves any more.
        const auto released = v.view.getViewStart();
        trevanta::testing::pumpFor (200);
        EXPECT_DOUBLE_EQ (v.view.getViewStart(), released);
        v.view.removeFromDesktop();
    }

    TEST (CutViewMouse, EdgeScrollingKeepsGoingWhileTheMouseRests)
    {
        if (juce::SystemStats::getEnvironmentVariable (inWindowVariable, {}) == "1")
        {
            edgeScrollInAWindow();
            return;
        }

        if (std::system ("command -v xdotool > /dev/null 2>&1 && command -v openbox > /dev/null 2>&1") != 0)
            GTEST_SKIP() << "xdotool or openbox is not installed";

        juce::ChildProcess windowManager;
        ASSERT_TRUE (windowManager.start (juce::StringArray { "openbox", "--sm-disable" }, 0));
        const auto managed = trevanta::testing::pumpUntil ([]
        {
            juce::ChildProcess probe;
            return probe.start (juce::StringArray { "xprop", "-root", "_NET_SUPPORTED" })
                   && probe.readAllProcessOutput().contains ("_NET_WM_WINDOW_TYPE");
        }, 30000);

        juce::String output;
        juce::uint32 exitCode = 1;

        if (managed)
        {
            setenv (inWindowVariable, "1", 1);
            juce::ChildProcess child;
            const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();

            if (child.start (juce::StringArray { self, "--gtest_filter=CutViewMouse.EdgeScrollingKeepsGoingWhileTheMouseRests" }))
            {
                output = child.readAllProcessOutput();
                child.waitForProcessToFinish (30000);
                exitCode = child.getExitCode();
            }
            unsetenv (inWindowVariable);
        }

        windowManager.kill();
        windowManager.waitForProcessToFinish (5000);

        ASSERT_TRUE (managed) << "openbox did not start";
        EXPECT_EQ (exitCode, 0u) << output;
        EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test")) << output;
    }

    //==============================================================================
    TEST (CutViewMouse, ScrollBarThumb)
    {
        RecordingView v;
        v.view.setViewRange (0.0, 10.0); // thumb 100 px wide, 900 px of travel for 90 s

        // A press on the track beside the thumb puts the thumb's centre under the mouse.
        v.press (600.0f, 347.0f);
        EXPECT_EQ (v.view.getDragMode(), DragMode::Thumb);
        EXPECT_NEAR (v.view.getViewStart(), 55.0, 1e-4);
        v.view.setPlayhead (5.0);        // no paging while the thumb is held
        v.view.setPlayhead (90.0);
        EXPECT_NEAR (v.view.getViewStart(), 55.0, 1e-4);
        v.drag (700.0f, 200.0f);         // the thumb follows the x only
        EXPECT_NEAR (v.view.getViewStart(), 65.0, 1e-4);
        v.release (700.0f, 200.0f);
        EXPECT_EQ (v.view.getDragMode(), DragMode::None);

        // A press on the thumb keeps its grip: the view does not jump.
        v.press (660.0f, 340.0f);        // thumb at 650..750; the bar's 4 px of slack above
        EXPECT_NEAR (v.view.getViewStart(), 65.0, 1e-4);
        v.drag (560.0f, 340.0f);
        EXPECT_NEAR (v.view.getViewStart(), 55.0, 1e-4);
        v.drag (5000.0f, 340.0f);
        EXPECT_NEAR (v.view.getViewStart(), 90.0, 1e-4);
        v.release (5000.0f, 340.0f);
        EXPECT_TRUE (v.seeks.empty());
    }

    //==============================================================================
    TEST (CutViewMouse, WheelZoomsAboutTheMouse)
    {
        RecordingView v;
        const auto wheelAt = [&] (float x, float dy, juce::ModifierKeys mods = {})
        { v.view.mouseWheelMove (mouseAt (v.view, x, 100.0f, mods), wheel (0.0f, dy)); };

        wheelAt (250.0f, notch);
        EXPECT_NEAR (v.view.getViewSpan(), 100.0 * std::exp (-1.2 * notch), 1e-6);
        EXPECT_NEAR (v.view.xToTime (250.0f), 25.0, 1e-6); // the time under the mouse stays

        wheelAt (700.0f, notch);
        const auto under = 5.2225 + 0.7 * 100.0 * std::exp (-1.2 * notch); // start after the first step + 0.7 span
        EXPECT_NEAR (v.view.xToTime (700.0f), under, 1e-3);

        for (int i = 0; i < 40; ++i)
            wheelAt (700.0f, notch);
        EXPECT_DOUBLE_EQ (v.view.getViewSpan(), 10.0); // the closest zoom

        for (int i = 0; i < 40; ++i)
            wheelAt (700.0f, -notch);
        EXPECT_DOUBLE_EQ (v.view.getViewSpan(), 100.0); // the whole recording
        EXPECT_DOUBLE_EQ (v.view.getViewStart(), 0.0);
    }

    TEST (CutViewMouse, ShiftWheelAndHorizontalWheelScroll)
    {
        RecordingView v;
        v.view.setViewRange (40.0, 10.0);

        v.view.mouseWheelMove (mouseAt (v.view, 500.0f, 100.0f, juce::ModifierKeys::shiftModifier), wheel (0.0f, notch));
        EXPECT_NEAR (v.view.getViewStart(), 40.0 - notch * 10.0 * 0.6, 1e-6);
        EXPECT_DOUBLE_EQ (v.view.getViewSpan(), 10.0);

        v.view.setViewRange (40.0, 10.0);
        v.view.mouseWheelMove (mouseAt (v.view, 500.0f, 100.0f, {}), wheel (-0.5f, 0.1f));
        EXPECT_NEAR (v.view.getViewStart(), 43.0, 1e-6);
        EXPECT_DOUBLE_EQ (v.view.getViewSpan(), 10.0);

        for (int i = 0; i < 100; ++i)
            v.view.mouseWheelMove (mouseAt (v.view, 500.0f, 100.0f, juce::ModifierKeys::shiftModifier), wheel (0.0f, -notch));
        EXPECT_DOUBLE_EQ (v.view.getViewStart(), 90.0);
    }

    TEST (CutViewMouse, PinchZoomsAboutTheMouse)
    {
        RecordingView v;
        v.view.mouseMagnify (mouseAt (v.view, 500.0f, 100.0f), 2.0f);
        EXPECT_DOUBLE_EQ (v.view.getViewSpan(), 50.0);
        EXPECT_DOUBLE_EQ (v.view.getViewStart(), 25.0);

        for (const auto bad : { 0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN() })
        {
            v.view.mouseMagnify (mouseAt (v.view, 100.0f, 100.0f), bad);
            EXPECT_DOUBLE_EQ (v.view.getViewSpan(), 50.0) << bad;
            EXPECT_DOUBLE_EQ (v.view.getViewStart(), 25.0) << bad;
        }

        v.view.mouseMagnify (mouseAt (v.view, 0.0f, 100.0f), std::numeric_limits<float>::infinity());
        EXPECT_DOUBLE_EQ (v.view.getViewSpan(), 10.0);
        EXPECT_DOUBLE_EQ (v.view.getViewStart(), 25.0);

        v.view.mouseDoubleClick (mouseAt (v.view, 300.0f, 100.0f, {}, 2));
        EXPECT_DOUBLE_EQ (v.view.getViewSpan(), 100.0);
        EXPECT_DOUBLE_EQ (v.view.getViewStart(), 0.0);
    }

    TEST (CutViewMouse, CursorOverTheHandles)
    {
        RecordingView v;
        v.view.setCut (30.0, 70.0);
        const juce::MouseCursor resize (juce::MouseCursor::LeftRightResizeCursor);
        const juce::MouseCursor normal (juce::MouseCursor::NormalCursor);

        struct Case { float x, y; bool resizes; };
        const Case cases[] = {
            { 305.0f, 100.0f, true }, { 695.0f, 5.0f, true }, { 500.0f, 100.0f, false },
            { 305.0f, 330.0f, false }, // the ruler is not the lane
            { 311.0f, 100.0f, false },
        };

        for (const auto& c : cases)
        {
            v.view.mouseMove (mouseAt (v.view, c.x, c.y, {}));
            EXPECT_TRUE (v.view.getMouseCursor() == (c.resizes ? resize : normal)) << c.x << ", " << c.y;
        }
    }
}
