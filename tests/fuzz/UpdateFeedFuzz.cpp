// libFuzzer target: arbitrary bytes as the update feed's body, through the whole reading of
// it (the UTF-8 gate, the feed reader, the version filter), then what the window does with
// the release: the version comparison and the addresses DOWNLOAD and WHAT'S NEW would open.

#include "engine/platform/Launcher.h"
#include "engine/texts/StrictUtf8.h"
#include "ui/UpdateCheck.h"

#include <cstdint>
#include <cstdlib>

namespace
{
    // A usable version is dotted decimal, at most 64 characters.
    bool isPlausibleVersion (const juce::String& version)
    {
        return version.isEmpty()
               || (version.length() <= trevanta::updates::maxVersionLength && version.containsOnly ("0123456789.")
                   && version.containsChar ('.'));
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using namespace trevanta::updates;

    Release release;
    const bool isFeed = parseReleaseFeed (data, size, "trevanta", release);

    if (! isFeed && (release.version.isNotEmpty() || release.page.isNotEmpty() || release.mac.isNotEmpty()
                     || release.windows.isNotEmpty()))
        std::abort();

    if (! isPlausibleVersion (release.version))
        std::abort();

    // The same body held as text reads the same (text holds no zero byte, and only strict
    // UTF-8 becomes text).
    if (const auto text = trevanta::stringFromStrictUtf8 (reinterpret_cast<const char*> (data), size))
    {
        Release again;

        if (parseReleaseFeed (*text, "trevanta", again) != isFeed || again.version != release.version
            || again.page != release.page || again.mac != release.mac || again.windows != release.windows)
            std::abort();
    }

    compareVersions (release.version, runningVersion);
    compareVersions (runningVersion, release.version);

    for (const auto& address : { releaseDownloadUrl (release), releasePageUrl (release) })
        if (! trevanta::isLaunchableWebAddress (address))
            std::abort();

    return 0;
}
