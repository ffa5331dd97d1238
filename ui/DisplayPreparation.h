#pragma once

namespace trevanta::windowManager
{
    /** Makes the X atoms that the framework needs to exist before its first window (they
        are missing on an X server where no window manager ever ran). Call before the
        framework opens its display; the connection that made them stays open for the life
        of the process. Does nothing where there is no X display. */
    void prepareDisplay();
}
