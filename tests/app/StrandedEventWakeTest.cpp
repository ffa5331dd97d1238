// A close request that a reply-waiting X request on the message thread has read off the
// display connection: JUCE's loop, which waits on the socket only, no longer sees it.
// Google Test first: the X headers' macros (None, Bool) would break it.
#include <gtest/gtest.h>
#include <poll.h>

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/StrandedEventWake.h"
#include "support/MessagePump.h"

namespace
{
    class ClosableWindow final : public juce::DocumentWindow
    {
    public:
        ClosableWindow() : juce::DocumentWindow ("Stranded", juce::Colours::black, juce::DocumentWindow::allButtons, true)
        {
            setBounds (200, 200, 320, 200);
            setVisible (true);
        }

        void closeButtonPressed() override   { ++closeRequests; }

        int closeRequests = 0;
    };

    /** Puts a close request for the window into Xlib's queue with nothing left on the
        socket: another client sends it as a window manager does, then a round trip on the
        framework's connection reads it in. Whether that state was reached. */
    bool strandCloseRequest (juce::Component& window)
    {
        auto* display = juce::XWindowSystem::getInstance()->getDisplay();
        auto* peer = window.getPeer();
        if (display == nullptr || peer == nullptr)
            return false;
        const auto handle = (::Window) reinterpret_cast<juce::pointer_sized_uint> (peer->getNativeHandle());

        auto* other = XOpenDisplay (nullptr);
        if (other == nullptr)
            return false;
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = handle;
        event.xclient.message_type = XInternAtom (other, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = (long) XInternAtom (other, "WM_DELETE_WINDOW", False);
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent (other, handle, False, NoEventMask, &event);
        XSync (other, False);
        XCloseDisplay (other);

        juce::XWindowSystemUtilities::ScopedXLock xLock;
        auto* x = juce::X11Symbols::getInstance();
        x->xSync (display, False);

        pollfd socket { x->xConnectionNumber (display), POLLIN, 0 };
        return x->xEventsQueued (display, QueuedAlready) > 0 && ::poll (&socket, 1, 0) == 0;
    }
}

TEST (StrandedEventWake, ACloseRequestReadInByARoundTripIsHandled)
{
    ClosableWindow window;
    trevanta::StrandedEventWake wake (window);

    // The window's own start-up traffic is over before the request comes.
    trevanta::testing::pumpUntil ([] { return false; }, 500);
    ASSERT_EQ (window.closeRequests, 0);

    ASSERT_TRUE (strandCloseRequest (window)) << "the request did not end up stranded in the queue";
    EXPECT_TRUE (trevanta::testing::pumpUntil ([&] { return window.closeRequests > 0; }, 3000));
    EXPECT_EQ (trevanta::StrandedEventWake::countStrandedEvents(), 0);
}

TEST (StrandedEventWake, NothingIsSentWhileTheQueueIsEmpty)
{
    ClosableWindow window;
    trevanta::StrandedEventWake wake (window);
    trevanta::testing::pumpUntil ([] { return false; }, 300);

    if (trevanta::StrandedEventWake::countStrandedEvents() == 0)
        EXPECT_FALSE (wake.wakeIfStranded());
    EXPECT_EQ (window.closeRequests, 0);
}
