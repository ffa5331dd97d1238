#pragma once

#include "ui/DisplayPreparation.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>

namespace trevanta
{
    /** What the desktop's window manager says about a window. JUCE sees neither whether a
        window manager runs nor a maximise done through the window manager's title bar, and
        its idea of where a window is lags behind the X server's, so these are asked of the X
        server directly, through a connection of our own. */
    namespace windowManager
    {
        /** The X display that the framework connects to (DISPLAY, else ":0.0") can be opened. */
        bool canOpenDisplay();

        /** One connection to the X server, opened once and kept (a window asks on every move
            or resize). Every call is for the message thread; an X error (a window that has
            just gone) goes to the framework's handler, which carries on. */
        class Connection
        {
        public:
            Connection();
            ~Connection();

            /** The display could be opened. */
            bool isOpen() const;

            /** A window manager that follows the freedesktop.org hints runs on the display. */
            bool isWindowManagerRunning();

            /** The window manager shows the peer's window maximised both ways (or full screen). */
            bool isMaximised (const juce::ComponentPeer& peer);

            /** Where the X server has the peer's window now: its client area in root-window
                (physical) pixels; nothing when the server cannot say. */
            std::optional<juce::Rectangle<int>> clientArea (const juce::ComponentPeer& peer);

            /** Whether the window manager has put its frame's size on the peer's window (the
                framework learns it later, once it has read the news). */
            bool hasFrameExtents (const juce::ComponentPeer& peer);

        private:
            struct Native;
            std::unique_ptr<Native> native;

            JUCE_DECLARE_NON_COPYABLE (Connection)
        };
    }
}
