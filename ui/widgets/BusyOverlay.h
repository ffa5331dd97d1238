#pragma once

#include "ui/widgets/UiClock.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace trevanta
{
    /** Covers the screen while a job runs: a dimmed backdrop and a centred card with a title, a
        subtitle, a progress bar, the percentage, an estimate of the time left and CANCEL. */
    class BusyOverlay : public juce::Component
    {
    public:
        BusyOverlay();

        /** Created with the text "CANCEL"; takes no keyboard focus. The owner installs its click
            handler and sets its translated text. */
        juce::TextButton cancelButton { "CANCEL" };

        juce::String title;
        juce::String subtitle;

        /** Job progress, 0 … 1. */
        double progress = 0.0;

        /** The clock's reading when show was last called. */
        double startMs = 0.0;

        /** Where the time estimate reads the time; JUCE's high-resolution millisecond counter
            unless a test steps its own. */
        HiResMillisecondClock clock = systemHiResMillisecondClock();

        /** Starts a job's card: stores both texts, progress 0, restarts the clock, repaints. */
        void show (const juce::String& newTitle, const juce::String& newSubtitle);

        /** Moves the bar to the fraction clamped to [0, 1]; repaints the card only. */
        void setProgress (double fraction);

        /** The card: at most 520 px wide (40 px less than the component), 188 px tall, centred. */
        juce::Rectangle<int> getCardBounds() const;

        /** The time-left text for the current progress and clock: "Finishing...", "%1 s left",
            "%1 min left" (translated), or empty while there is nothing to estimate from. */
        juce::String getTimeLeftText() const;

        void paint (juce::Graphics&) override;
        void resized() override;

    private:
        double now() const;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BusyOverlay)
    };
}
