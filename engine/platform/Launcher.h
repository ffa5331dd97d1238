#pragma once

#include <juce_core/juce_core.h>

namespace trevanta
{
    /*  Every web address and every file the program hands to the desktop goes through here.
        Nothing is ever given to a shell: on Linux the helpers (xdg-open, dbus-send) are started
        with an argument list, and each launched helper is waited for on a background thread,
        so none is left behind as a zombie. Call from any thread. */

    /** The maker's home page, a setting of the build (TREVANTA_MAKER_SITE). */
    juce::String makerHomePage();

    /** The host name of the maker's home page, as the SETTINGS menu shows it. */
    juce::String makerSiteHost();

    /** True for an address the launcher will open: it starts with "https://" followed by a
        host, has at most 2048 characters, all of them characters a URI may hold as they are
        (no control characters, blanks, double quotes, backslashes or backticks; a single
        quote is legal in a URI and harmless in an argument list), and no "$(". */
    bool isLaunchableWebAddress (const juce::String& address);

    /** The address itself when isLaunchableWebAddress accepts it, else the fallback. */
    juce::String launchableWebAddressOr (const juce::String& address, const juce::String& fallback);

    /** Opens the address in the default browser. False when the address was refused or the
        browser helper could not be started. */
    bool openWebAddress (const juce::String& address);

    /** Shows the file in the system's file manager, selected where the file manager can do that
        (on Linux: org.freedesktop.FileManager1.ShowItems over D-Bus, else the folder opened
        with xdg-open). False when the path is not absolute or names no existing file. */
    bool revealFileInFileManager (const juce::File& file);

    /** The number of launched helper processes not yet finished and collected. */
    int getRunningLaunchHelperCount();
}
