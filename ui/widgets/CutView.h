#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/measuring/Analysis.h"

#include <functional>
#include <memory>
#include <vector>

namespace trevanta
{
    /** formatTime of the seconds followed by "." and the tenths digit of the time rounded
        down to whole tenths (a hair of tolerance, so 83.3 s reads 1:23.3 and 83.27 s 1:23.2).
        Negative times and NaN read as zero. */
    juce::String formatTimeTenths (double seconds, bool showHours);

    /** The whole original recording as a waveform lane with two handles, the start and the
        end of the part to keep, a playhead, a time ruler, a scroll bar and a footer with
        FIND MUSIC, SET START HERE, SET END HERE, RESET and CUT.

        It never measures and never calls its owner: it reports seeks, CUT and RESET through
        the three callbacks, and the owner reads cutStart and cutEnd itself. Message thread only. */
    class CutView : public juce::Component
    {
    public:
        /** What the current mouse drag moves. 0, 1 and 2 are also the results of handleAt. */
        enum class DragMode : int
        {
            None = 0,
            StartHandle = 1,
            EndHandle = 2,
            Seek = 3,
            Thumb = 4
        };

        /** The envelope of one pixel column of the lane, linear. */
        struct Bucket
        {
            float peak = 0.0f; // largest true peak of the column's bins
            float rms = 0.0f;  // RMS over the column's bins
        };

        CutView();
        ~CutView() override;

        //==============================================================================
        /** Shows a new recording (always a whole file): the handles go to its ends and the view
            shows all of it. The playhead stays. */
        void setAnalysis (std::shared_ptr<const Analysis> newAnalysis);

        /** Moves the playhead; pages the view when the playhead leaves the visible range while
            it was visible and no drag is in progress. */
        void setPlayhead (double seconds);

        /** Sets the handles, kept inside the recording and at least 10 s apart (unless the
            recording is shorter than that). */
        void setCut (double start, double end);

        /** Shows span seconds from start, the span kept between min(duration, 10) and the
            duration and the start inside the recording. */
        void setViewRange (double start, double span);

        /** Length of the recording in seconds: 1.0 without an analysis, 0 with a sample rate
            that is not positive. */
        double getDuration() const;

        /** The start handle to the playhead (no closer than 10 s to the end handle). */
        void setStartHere();

        /** The end handle to the playhead (no closer than 10 s to the start handle). */
        void setEndHere();

        /** Sets the button texts, tooltips and the CUT button's colours in the current language
            and skin, and repaints. */
        void refreshTexts();

        //==============================================================================
        /** Lane x of a time (float, not clamped). */
        float timeToX (double seconds) const;

        /** Time at a lane x (not clamped). */
        double xToTime (float x) const;

        /** 1 when x is within 10 px of the start handle and not nearer the end handle, 2 when
            within 10 px of the end handle, else 0. A tie goes to the start handle. */
        int handleAt (float x) const;

        /** Recomputes the envelope: one bucket per pixel column of the lane. */
        void rebuildBuckets();

        //==============================================================================
        // Read-only views of the state, for the owner's layout and for tests.
        double getPlayhead() const noexcept                          { return playhead; }
        double getViewStart() const noexcept                         { return viewStart; }
        double getViewSpan() const noexcept                          { return viewSpan; }
        DragMode getDragMode() const noexcept                        { return dragMode; }
        const std::vector<Bucket>& getBuckets() const noexcept       { return buckets; }
        bool areBucketsValid() const noexcept                        { return bucketsValid; }
        juce::Rectangle<int> getLaneBounds() const noexcept          { return laneBounds; }
        juce::Rectangle<int> getRulerBounds() const noexcept         { return rulerBounds; }
        juce::Rectangle<int> getScrollBarBounds() const noexcept     { return scrollBarBounds; }
        juce::Rectangle<int> getFooterBounds() const noexcept        { return footerBounds; }
        juce::Rectangle<int> getInfoBounds() const noexcept          { return infoBounds; }

        /** Starts (interval > 0) or stops (0) JUCE's drag auto-repeat. Defaults to
            juce::Desktop::beginDragAutoRepeat; a test may record the calls instead. */
        std::function<void (int intervalMs)> beginDragAutoRepeat;

        //==============================================================================
        void mouseMove (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void mouseDoubleClick (const juce::MouseEvent&) override;
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
        void mouseMagnify (const juce::MouseEvent&, float scaleFactor) override;
        void paint (juce::Graphics&) override;
        void resized() override;

        //==============================================================================
        std::function<void (double seconds)> onSeek; // a click or drag in the lane asks to seek there
        std::function<void()> onCut;                 // CUT pressed
        std::function<void()> onReset;               // RESET pressed

    private:
        std::shared_ptr<const Analysis> analysis;

    public:
        double cutStart = 0.0; // start handle, seconds from the start of the recording
        double cutEnd = 0.0;   // end handle, seconds

    private:
        double playhead = 0.0;
        double viewStart = 0.0;
        double viewSpan = 1.0;
        DragMode dragMode = DragMode::None;
        std::vector<Bucket> buckets;
        bool bucketsValid = false;
        juce::Rectangle<int> laneBounds, rulerBounds, scrollBarBounds, footerBounds, infoBounds;
        float thumbGrabOffset = 0.0f;

    public:
        juce::TextButton findMusicButton, setStartButton, setEndButton, resetButton, cutButton;

    private:
        bool showHours() const;
        bool isZoomedIn() const;
        void zoomAbout (float mouseX, double newSpan);
        void findMusic();
        void drawHandle (juce::Graphics&, double seconds, bool isStart);
        void drawRuler (juce::Graphics&);
        void drawInfoText (juce::Graphics&);

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CutView)
    };
}
