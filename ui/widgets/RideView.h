#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/measuring/Analysis.h"
#include "engine/plan/Plan.h"
#include "ui/widgets/ViewMode.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace trevanta
{
    /** The main timeline: the measured set (or the measured part after a cut) with its
        waveform, short-term loudness against the track levels and the target, the fader
        ride with the limiter's work, a time ruler, a scroll bar, the playhead and a readout
        under the mouse.

        The owner hands it each analysis and plan and writes viewMode and playingLeveled
        directly (then repaints). The view never calls its owner: clicks and drags in the
        lanes only ask through onSeek. Message thread only. */
    class RideView : public juce::Component
    {
    public:
        /** What one pixel column of the plot shows. Levels are linear for the waveform and
            in LUFS or dB for the rest; a missing plan value stays NaN. */
        struct Column
        {
            float peakBefore = 0.0f;        // highest true peak of the column's bins
            float rmsBefore = 0.0f;         // RMS of the column's bins
            float peakAfter = 0.0f;         // highest true peak times its bin's total gain
            float rmsAfter = 0.0f;          // RMS with each bin's total gain applied
            float loudnessBefore = -120.0f; // short-term loudness, LUFS
            float loudnessAfter = -120.0f;  // loudnessBefore + rideDb
            float trackBefore = -120.0f;    // track level at the column's centre, LUFS
            float trackAfter = -120.0f;     // trackBefore + rideDb
            float rideDb = 0.0f;            // ride at the column's centre, dB
            float limiterDb = 0.0f;         // deepest limiter gain of the column, 0 down to -60 dB
        };

        RideView();
        ~RideView() override;

        //==============================================================================
        /** Shows a new analysis (null for none): drops the plan, puts the playhead at 0 and
            shows the whole part. */
        void setAnalysis (std::shared_ptr<const Analysis> newAnalysis);

        /** The plan of the shown analysis (null for none yet). */
        void setPlan (std::shared_ptr<const Plan> newPlan);

        /** Store a different value and repaint; the columns stay valid. */
        void setViewMode (ViewMode newMode);
        void setPlayingLeveled (bool shouldShowLeveled);

        /** Moves the playhead (seconds from the start of the analysed part). When it leaves
            the visible range from inside it, and the thumb is not held, the view pages so
            that it lands a tenth of the view from the left edge; otherwise only the strip it
            crossed is repainted. */
        void setPlayhead (double seconds);

        /** Shows length seconds from start: never less than min(duration, 10) seconds, never
            more than the duration, never past either end. */
        void setViewRange (double start, double length);

        /** setViewRange (0, duration). */
        void showWholeSet();

        /** Zooms by factor (below 1 zooms in) keeping the time under x in place. */
        void zoomAround (float x, double factor);

        //==============================================================================
        /** Length of the analysed part in seconds; 1 without an analysis. */
        double getDuration() const;

        /** Time at a component x (not clamped). */
        double xToTime (float x) const;

        /** Component x of a time (not clamped). */
        float timeToX (double seconds) const;

        /** y of a loudness in the LOUDNESS lane: the target + 5 LUFS at the top, the
            target - 13 at the bottom, clamped to those. */
        float lufsToY (float lufs) const;

        /** y of a ride in the FADER RIDE lane: +rideRangeDb at the top, -rideRangeDb at
            the bottom, clamped to those. */
        float rideDbToY (float db) const;

        /** The readout under the mouse: time, track levels before and after, ride and (when it
            works) the limiter, with an en dash for a missing number. Empty without an
            analysis and a plan, or when the mouse is not over the plot. */
        juce::String getHoverText() const;

        /** Recomputes one column per pixel of the plot width for the visible range. Runs by
            itself whenever the analysis, the plan, the visible range or the size changes, so
            that a paint only draws. */
        void rebuildColumns();

        /** A plan curve at a fractional point index: 0 for an empty curve, else held at both
            ends and linear between neighbours. */
        static float curveValueAt (const std::vector<float>& curve, double x);

        //==============================================================================
        // Read-only views of the state, for tests and benchmarks.
        const std::vector<Column>& getColumns() const noexcept { return columns; }
        bool areColumnsValid() const noexcept                  { return columnsValid; }
        double getPlayhead() const noexcept                    { return playheadSeconds; }
        double getViewStart() const noexcept                   { return viewStart; }
        double getViewLength() const noexcept                  { return viewLength; }
        float getHoverX() const noexcept                       { return hoverX; }
        bool isDraggingThumb() const noexcept                  { return draggingThumb; }
        float getRideRangeDb() const noexcept                  { return rideRangeDb; }
        juce::Rectangle<int> getPlotArea() const noexcept      { return plotArea; }
        juce::Rectangle<int> getWaveLane() const noexcept      { return waveLane; }
        juce::Rectangle<int> getLoudnessLane() const noexcept  { return loudnessLane; }
        juce::Rectangle<int> getRideLane() const noexcept      { return rideLane; }
        juce::Rectangle<int> getLimitStrip() const noexcept    { return limitStrip; }
        juce::Rectangle<int> getBeforeLane() const noexcept    { return beforeLane; }
        juce::Rectangle<int> getAfterLane() const noexcept     { return afterLane; }
        juce::Rectangle<int> getRuler() const noexcept         { return ruler; }
        juce::Rectangle<int> getScrollBar() const noexcept     { return scrollBar; }

        //==============================================================================
        void mouseMove (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void mouseDoubleClick (const juce::MouseEvent&) override;
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
        void mouseMagnify (const juce::MouseEvent&, float scaleFactor) override;
        void paint (juce::Graphics&) override;
        void resized() override;

        /** Shown or hidden: the readout is taken from where the mouse is now. */
        void visibilityChanged() override;

        //==============================================================================
        std::function<void (double seconds)> onSeek; // a click or drag in the lanes asks to seek there

        bool playingLeveled = true;         // the leveled signal is heard (else the original)
        ViewMode viewMode = ViewMode::Ride; // written by the owner, which then repaints

        /** Columns are computed on this many threads at most when the visible range holds
            enough bins to be worth it (1 = always on the message thread). */
        int maxRebuildThreads = 0; // 0 = as many as the machine has, up to 8

        /** Where the mouse is now, in this view's coordinates, or nothing when it is not over
            the view (elsewhere, or over a window or component in front of it). Asked whenever
            the content changes under a mouse that may not have moved. Empty = ask the desktop;
            tests put a synthetic pointer here. */
        std::function<std::optional<juce::Point<float>>()> mousePositionNow;

    private:
        std::shared_ptr<const Analysis> analysis;
        std::shared_ptr<const Plan> plan;
        juce::Rectangle<int> beforeLane, afterLane;
        double playheadSeconds = 0.0;
        double viewStart = 0.0;
        double viewLength = 1.0;
        float hoverX = -1.0f;
        std::vector<Column> columns;
        bool columnsValid = false;
        juce::Rectangle<int> plotArea;
        juce::Rectangle<int> waveLane, loudnessLane, rideLane, limitStrip;
        juce::Rectangle<int> ruler;
        juce::Rectangle<int> scrollBar;
        bool draggingThumb = false;
        float thumbGrabOffset = 0.0f;
        float rideRangeDb = 6.0f;

        void rebuildColumnRange (int firstColumn, int endColumn);
        void takeHoverFromMouse();
        std::optional<juce::Point<float>> askDesktopForMouse() const;
        float targetLufs() const;
        bool showHours() const;
        juce::Path buildCurvePath (int first, int end, float Column::* field, bool useLufs) const;
        void drawLaneFrame (juce::Graphics&, juce::Rectangle<int> lane, const juce::String& label, juce::Colour colour) const;
        void drawWaveLane (juce::Graphics&, juce::Rectangle<int> lane, const juce::String& label, bool after, int first, int last) const;
        void drawLoudnessLane (juce::Graphics&, int curveFirst, int curveEnd) const;
        void drawRideLane (juce::Graphics&, int first, int last, int curveFirst, int curveEnd) const;
        void drawLegendItem (juce::Graphics&, juce::Rectangle<int>& row, juce::Colour colour, const juce::String& label) const;
        void drawTimeRuler (juce::Graphics&) const;
        void drawPlayhead (juce::Graphics&) const;
        void drawHoverReadout (juce::Graphics&) const;
        void seekTo (float x);

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RideView)
    };
}
