#pragma once

#include "ui/DisplayPreparation.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace trevanta
{
    /** What the desktop's window manager says about a window. JUCE sees neither whether a
        window manager runs nor a maximise done through the window manager's title bar, so both
        are asked of the X server directly (through a connection of our own). */
    namespace windowManager
    {
        /** The X display that the framework connects to (DISPLAY, else ":0.0") can be opened. */
        bool canOpenDisplay();

        /** A window manager that follows the freedesktop.org hints runs on the display. */
        bool isRunning();

        /** The window manager shows the peer's window maximised both ways (or full screen). */
        bool isMaximised (const juce::ComponentPeer& peer);
    }
}
