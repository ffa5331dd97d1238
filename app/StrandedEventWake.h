#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace trevanta
{
    /** Lets through X events that sit unhandled in Xlib's queue.

        JUCE's message loop handles X events when the display connection's socket becomes
        readable. Any request that waits for a reply on the message thread (the pointer
        position that the tooltips ask for several times a second, a window property) reads
        whatever the server has sent by then, events included, into Xlib's queue; those
        events no longer make the socket readable, and they wait until the next unrelated
        event arrives. On a quiet window that can be never: a close request from the window
        manager stranded this way leaves the program running. While the window is on the
        desktop this checks the queue a few times a second and, when events wait there,
        sends the window an empty message of its own, whose arrival wakes the loop, which
        then handles everything queued. Does nothing where there is no X display. */
    class StrandedEventWake final : private juce::Timer
    {
    public:
        explicit StrandedEventWake (juce::Component& topLevelWindow, int intervalMs = 50);
        ~StrandedEventWake() override;

        /** The X events that Xlib holds read but unhandled now (0 without a display). */
        static int countStrandedEvents();

        /** Sends the wake-up message when events are stranded; whether it sent one. */
        bool wakeIfStranded();

    private:
        void timerCallback() override;

        juce::Component& window;
        unsigned long wakeAtom = 0;

        JUCE_DECLARE_NON_COPYABLE (StrandedEventWake)
    };
}
