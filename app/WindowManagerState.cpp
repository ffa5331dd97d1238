/*
 * Answers questions about the window manager by asking the X server over short-lived connections
 * of its own. isRunning and isMaximised each open a Connection, look up the hint atoms and read
 * window properties through readAtoms; a missing display, atom or property gives false.
 * canOpenDisplay goes through openDefaultDisplay instead and only tries whether the display opens.
 * No state is kept between calls, so each answer is a fresh snapshot paid for with a new
 * connection. Builds without X return fixed answers.
 */
#include "app/WindowManagerState.h"

#if JUCE_LINUX || JUCE_BSD
 #include <X11/Xatom.h>
 #include <X11/Xlib.h>
#endif

namespace trevanta::windowManager
{
   #if JUCE_LINUX || JUCE_BSD
    namespace
    {
        // Closes the display on every return path. A copy would close it twice, and display is
        // null when opening failed, so callers check it first.
        struct Connection
        {
            Connection() : display (XOpenDisplay (nullptr)) {}
            ~Connection()
            {
                if (display != nullptr)
                    XCloseDisplay (display);
            }

            Display* display;
        };

        // The atoms of a window's atom-list property (empty when it has none).
        std::vector<Atom> readAtoms (Display* display, Window window, Atom property, Atom type)
        {
            Atom actualType = None;
            int format = 0;
            unsigned long count = 0, remaining = 0;
            unsigned char* data = nullptr;
            std::vector<Atom> atoms;

            // Reads at most 64 values. A property of another type or format counts as empty.
            if (XGetWindowProperty (display, window, property, 0, 64, False, type, &actualType, &format,
                                    &count, &remaining, &data) == Success
                && data != nullptr && actualType == type && format == 32)
            {
                // Xlib hands over format 32 data as an array of long, so each value takes 8 bytes
                // where long has 64 bits.
                const auto* values = reinterpret_cast<const unsigned long*> (data);
                atoms.assign (values, values + count);
            }

            if (data != nullptr)
                XFree (data);
            return atoms;
        }
    }

    namespace
    {
        Display* openDefaultDisplay()
        {
            // An unset or empty DISPLAY becomes ":0.0".
            const auto* name = std::getenv ("DISPLAY");
            return XOpenDisplay (name != nullptr && *name != 0 ? name : ":0.0");
        }
    }

    bool canOpenDisplay()
    {
        auto* display = openDefaultDisplay();
        if (display == nullptr)
            return false;
        XCloseDisplay (display);
        return true;
    }

    bool isRunning()
    {
        Connection c;
        if (c.display == nullptr)
            return false;

        // True means look up only: None comes back when the atom does not exist on the server yet.
        const auto check = XInternAtom (c.display, "_NET_SUPPORTING_WM_CHECK", True);
        if (check == None)
            return false;

        const auto root = DefaultRootWindow (c.display);
        const auto windows = readAtoms (c.display, root, check, XA_WINDOW);
        if (windows.empty())
            return false;

        // The check window names itself too, unless it is a leftover of a window manager that ended.
        const auto own = readAtoms (c.display, (Window) windows.front(), check, XA_WINDOW);
        return ! own.empty() && own.front() == windows.front();
    }

    bool isMaximised (const juce::ComponentPeer& peer)
    {
        Connection c;
        if (c.display == nullptr)
            return false;

        const auto state = XInternAtom (c.display, "_NET_WM_STATE", True);
        if (state == None)
            return false;

        const auto vertical = XInternAtom (c.display, "_NET_WM_STATE_MAXIMIZED_VERT", True);
        const auto horizontal = XInternAtom (c.display, "_NET_WM_STATE_MAXIMIZED_HORZ", True);
        const auto fullScreen = XInternAtom (c.display, "_NET_WM_STATE_FULLSCREEN", True);

        const auto window = (Window) reinterpret_cast<juce::pointer_sized_uint> (peer.getNativeHandle());
        const auto atoms = readAtoms (c.display, window, state, XA_ATOM);
        // The None test keeps a hint the server does not know from matching a zero entry in the
        // list.
        const auto has = [&atoms] (Atom a) { return a != None && std::find (atoms.begin(), atoms.end(), a) != atoms.end(); };
        return (has (vertical) && has (horizontal)) || has (fullScreen);
    }
   #else
    bool canOpenDisplay() { return true; }

    bool isRunning() { return false; }

    bool isMaximised (const juce::ComponentPeer&) { return false; }
   #endif
}
