/*
 * Answers questions about a window by asking the X server itself. A Connection opens one Display
 * and keeps it until it is destroyed, and its queries share it. The state queries look up an atom
 * by name, read that property from the root window or the peer's window and judge what came back,
 * while the position comes from the server's geometry calls. Where there is no display, atom or
 * usable property, the answer is false or nothing. On platforms other than Linux and BSD, the same
 * interface is filled with fixed answers.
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
        // An empty DISPLAY counts as unset. The result is null when the display can't be opened,
        // and the caller has to close it.
        Display* openDefaultDisplay()
        {
            const auto* name = std::getenv ("DISPLAY");
            return XOpenDisplay (name != nullptr && *name != 0 ? name : ":0.0");
        }

        // The atoms of a window's atom-list property (empty when it has none).
        std::vector<Atom> readAtoms (Display* display, Window window, Atom property, Atom type)
        {
            Atom actualType = None;
            int format = 0;
            unsigned long count = 0, remaining = 0;
            unsigned char* data = nullptr;
            std::vector<Atom> atoms;

            // At most 64 atoms are read. Xlib hands out format 32 items as C longs, 8 bytes each
            // on 64-bit systems, so the values are read as unsigned long and not as 32-bit
            // integers.
            if (XGetWindowProperty (display, window, property, 0, 64, False, type, &actualType, &format,
                                    &count, &remaining, &data) == Success
                && data != nullptr && actualType == type && format == 32)
            {
                const auto* values = reinterpret_cast<const unsigned long*> (data);
                atoms.assign (values, values + count);
            }

            // Also reached when the type or format did not match, as Xlib may have allocated a
            // buffer then too.
            if (data != nullptr)
                XFree (data);
            return atoms;
        }

        // The native handle carries the X window's number in a pointer, so it goes through an
        // integer of pointer size.
        Window windowOf (const juce::ComponentPeer& peer)
        {
            return (Window) reinterpret_cast<juce::pointer_sized_uint> (peer.getNativeHandle());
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

    struct Connection::Native
    {
        Display* display = nullptr;
    };

    Connection::Connection() : native (std::make_unique<Native>())
    {
        // A failed open leaves this null, which the queries test before they call Xlib.
        native->display = openDefaultDisplay();
    }

    Connection::~Connection()
    {
        if (native->display != nullptr)
            XCloseDisplay (native->display);
    }

    bool Connection::isOpen() const
    {
        return native->display != nullptr;
    }

    bool Connection::isWindowManagerRunning()
    {
        auto* display = native->display;
        if (display == nullptr)
            return false;

        // True means "only if it exists": None shows that no client has ever used the name, so no
        // property can carry it.
        const auto check = XInternAtom (display, "_NET_SUPPORTING_WM_CHECK", True);
        if (check == None)
            return false;

        const auto root = DefaultRootWindow (display);
        const auto windows = readAtoms (display, root, check, XA_WINDOW);
        if (windows.empty())
            return false;

        // The check window names itself too, unless it is a leftover of a window manager that ended.
        const auto own = readAtoms (display, (Window) windows.front(), check, XA_WINDOW);
        // If the root names window 0x400001, that window must name 0x400001 as well. A window that
        // has gone gives an empty list, so the answer is false.
        return ! own.empty() && own.front() == windows.front();
    }

    bool Connection::isMaximised (const juce::ComponentPeer& peer)
    {
        auto* display = native->display;
        if (display == nullptr)
            return false;

        const auto state = XInternAtom (display, "_NET_WM_STATE", True);
        if (state == None)
            return false;

        const auto vertical = XInternAtom (display, "_NET_WM_STATE_MAXIMIZED_VERT", True);
        const auto horizontal = XInternAtom (display, "_NET_WM_STATE_MAXIMIZED_HORZ", True);
        const auto fullScreen = XInternAtom (display, "_NET_WM_STATE_FULLSCREEN", True);

        const auto atoms = readAtoms (display, windowOf (peer), state, XA_ATOM);
        // An atom that was not found is None and must not count as a match.
        const auto has = [&atoms] (Atom a) { return a != None && std::find (atoms.begin(), atoms.end(), a) != atoms.end(); };
        // One direction alone, as with a window stretched to full height, is not maximised.
        return (has (vertical) && has (horizontal)) || has (fullScreen);
    }

    std::optional<juce::Rectangle<int>> Connection::clientArea (const juce::ComponentPeer& peer)
    {
        auto* display = native->display;
        if (display == nullptr)
            return std::nullopt;

        const auto window = windowOf (peer);
        Window root = 0, child = 0;
        int x = 0, y = 0, rootX = 0, rootY = 0;
        unsigned int width = 0, height = 0, border = 0, depth = 0;

        // XGetGeometry gives x and y relative to the parent, which may be the window manager's
        // frame, so the client's own corner (0, 0) is translated to the root instead. The order
        // matters: the first call fills in the root that the second one needs.
        if (XGetGeometry (display, window, &root, &x, &y, &width, &height, &border, &depth) == 0
            || XTranslateCoordinates (display, window, root, 0, 0, &rootX, &rootY, &child) == 0)
            return std::nullopt;

        return juce::Rectangle<int> (rootX, rootY, (int) width, (int) height);
    }
    bool Connection::hasFrameExtents (const juce::ComponentPeer& peer)
    {
        auto* display = native->display;
        if (display == nullptr)
            return false;

        const auto extents = XInternAtom (display, "_NET_FRAME_EXTENTS", True);
        if (extents == None)
            return false;

        Atom actualType = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        const auto read = XGetWindowProperty (display, windowOf (peer), extents, 0, 4, False, XA_CARDINAL, &actualType,
                                              &format, &count, &remaining, &data) == Success;
        if (data != nullptr)
            XFree (data);
        // Just the presence of four numbers counts here; their values are not looked at.
        return read && actualType == XA_CARDINAL && format == 32 && count == 4;
    }
   #else
    // There is no X display to try here, so this must not stand in the way of a start.
    bool canOpenDisplay() { return true; }

    struct Connection::Native {};
    Connection::Connection() : native (std::make_unique<Native>()) {}
    Connection::~Connection() = default;
    bool Connection::isOpen() const { return false; }
    bool Connection::isWindowManagerRunning() { return false; }
    bool Connection::isMaximised (const juce::ComponentPeer&) { return false; }
    std::optional<juce::Rectangle<int>> Connection::clientArea (const juce::ComponentPeer&) { return std::nullopt; }
    bool Connection::hasFrameExtents (const juce::ComponentPeer&) { return false; }
   #endif
}
