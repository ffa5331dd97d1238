// JUCE's X11 declarations (its display and Xlib lock) are only seen with this set before the
// module header is first included.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/StrandedEventWake.h"

namespace trevanta
{
   #if JUCE_LINUX || JUCE_BSD
    namespace
    {
        ::Display* frameworkDisplay()
        {
            auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
            return windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
        }
    }

    StrandedEventWake::StrandedEventWake (juce::Component& topLevelWindow, int intervalMs)
        : window (topLevelWindow)
    {
        auto* display = frameworkDisplay();
        if (display == nullptr)
            return;

        {
            juce::XWindowSystemUtilities::ScopedXLock xLock;
            wakeAtom = juce::X11Symbols::getInstance()->xInternAtom (display, "_TREVANTA_WAKE", False);
        }

        startTimer (intervalMs);
    }

    StrandedEventWake::~StrandedEventWake()
    {
        stopTimer();
    }

    int StrandedEventWake::countStrandedEvents()
    {
        auto* display = frameworkDisplay();
        if (display == nullptr)
            return 0;

        juce::XWindowSystemUtilities::ScopedXLock xLock;
        return juce::X11Symbols::getInstance()->xEventsQueued (display, QueuedAlready);
    }

    bool StrandedEventWake::wakeIfStranded()
    {
        auto* display = frameworkDisplay();
        auto* peer = window.getPeer();
        if (display == nullptr || peer == nullptr || wakeAtom == 0)
            return false;

        auto* x = juce::X11Symbols::getInstance();
        juce::XWindowSystemUtilities::ScopedXLock xLock;

        // Only what is already read: asking the socket here would strand more.
        if (x->xEventsQueued (display, QueuedAlready) <= 0)
            return false;

        // A client message of a type the framework does not know: it is dropped once read.
        // With no event mask it goes to the client that made the window, which is us.
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.display = display;
        event.xclient.window = (::Window) reinterpret_cast<juce::pointer_sized_uint> (peer->getNativeHandle());
        event.xclient.message_type = (Atom) wakeAtom;
        event.xclient.format = 32;

        x->xSendEvent (display, event.xclient.window, False, NoEventMask, &event);
        x->xFlush (display);
        return true;
    }

    void StrandedEventWake::timerCallback()
    {
        wakeIfStranded();
    }
   #else
    StrandedEventWake::StrandedEventWake (juce::Component& topLevelWindow, int)
        : window (topLevelWindow)
    {
    }

    StrandedEventWake::~StrandedEventWake() = default;
    int StrandedEventWake::countStrandedEvents() { return 0; }
    bool StrandedEventWake::wakeIfStranded() { return false; }
    void StrandedEventWake::timerCallback() {}
   #endif
}
