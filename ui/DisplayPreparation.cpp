#include "ui/DisplayPreparation.h"

#include <juce_core/juce_core.h>

#if JUCE_LINUX || JUCE_BSD
 #include <X11/Xlib.h>
 #include <cstdlib>
 #include <memory>
#endif

namespace trevanta::windowManager
{
   #if JUCE_LINUX || JUCE_BSD
    void prepareDisplay()
    {
        // The display that the framework connects to: DISPLAY, else ":0.0".
        const auto* name = std::getenv ("DISPLAY");
        auto* display = XOpenDisplay (name != nullptr && *name != 0 ? name : ":0.0");
        if (display == nullptr)
            return;

        // The framework looks these up without making them, and then sets window properties
        // with them unchecked: on an X server where no window manager ever made them, that is
        // a fatal X error at the first window.
        const char* names[] = { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING",
                                "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE",
                                "_NET_WM_STATE_HIDDEN" };
        for (const auto* atom : names)
            XInternAtom (display, atom, False);
        XSync (display, False);

        // Held open for the life of the process: an X server that sees its last client leave
        // starts afresh and forgets the atoms again.
        static std::unique_ptr<Display, decltype (&XCloseDisplay)> keeper (display, &XCloseDisplay);
    }
   #else
    void prepareDisplay() {}
   #endif
}
