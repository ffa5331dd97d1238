#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <functional>

namespace trevanta::updates
{
    /** The update feed's answer. Copied by value between threads. */
    struct Release
    {
        juce::String version;   // the newest version, dotted decimal; empty when unusable
        juce::String page;      // release notes, opened by WHAT'S NEW
        juce::String mac;       // download address for macOS (carried, not used here)
        juce::String windows;   // download address for Windows
    };

    /** The version of this program, as the application reports it (the project's version in
        the build). */
    inline constexpr const char* runningVersion = TREVANTA_VERSION;

    /** "https://" + the feed's host + "/wp-json/orvk/v1/latest". */
    juce::String defaultFeedAddress();

    /** The longest body read from the feed; a longer one is a failed check. */
    inline constexpr int maxFeedBodyBytes = 64 * 1024;

    /** A feed body nested deeper than this (arrays and objects, the outer object counting
        one) is refused. */
    inline constexpr int maxFeedNesting = 32;

    /** The longest version text the feed may give; a longer one is no version. */
    inline constexpr int maxVersionLength = 64;

    /** The most redirects one fetch follows. Each must lead to an https address. */
    inline constexpr int maxFeedRedirects = 5;

    /** The whole fetch (connect, redirects, body) ends after this many milliseconds. */
    inline constexpr int defaultFetchDeadlineMs = 15000;

    /** One GET of the feed. True only for a 200 answer whose body (at most maxFeedBodyBytes,
        read within the deadline) is the feed: a JSON object holding the "trevanta" object.
        Redirects (at most maxFeedRedirects) are followed only to https addresses; any other
        redirect fails the fetch. Fills out with the release (empty on failure; the version
        may still be empty when the feed's version is unusable). Blocking: call it on a
        background thread. */
    bool fetchLatestRelease (Release& out, const juce::String& feedAddress = defaultFeedAddress(),
                             int deadlineMs = defaultFetchDeadlineMs);

    /** Reads the release from a feed body's bytes: true when they are strict UTF-8 and strict
        JSON, an object whose member named key is an object (see readFeedMembers in
        UpdateFeedReader.h for every rule). Members that are not strings stay empty; a version
        that is not dotted decimal, has a number of more than 9 digits or is longer than
        maxVersionLength becomes empty. */
    bool parseReleaseFeed (const void* body, size_t size, const juce::String& key, Release& out);

    /** The same for a body already held as text. */
    bool parseReleaseFeed (const juce::String& body, const juce::String& key, Release& out);

    /** The release in a feed body; empty when the body is not the feed. */
    Release parseRelease (const juce::String& body, const juce::String& key);

    /** -1, 0 or 1 as a is below, equal to or above b, token by token. */
    int compareVersions (const juce::String& a, const juce::String& b);

    /** The address DOWNLOAD opens. On Windows the installer, else the release page; then the
        maker's home page. An address that the launcher would refuse is never returned. */
    juce::String releaseDownloadUrl (const Release& release);

    /** The address WHAT'S NEW opens: the release page, else the maker's home page. */
    juce::String releasePageUrl (const Release& release);

    /** Called on the message thread with the check's outcome. */
    using UpdateResultCallback = std::function<void (bool ok, const Release& release)>;

    /** Body of the check thread: fetches, then posts callback (ok, release) to the message
        thread. Touches nothing else. */
    void runUpdateCheck (UpdateResultCallback callback, const juce::String& feedAddress = defaultFeedAddress(),
                         int deadlineMs = defaultFetchDeadlineMs);

    /** Starts runUpdateCheck on a new thread that nobody waits for. False when no thread
        could be started (nothing happens then). */
    bool checkForUpdatesAsync (UpdateResultCallback callback, const juce::String& feedAddress = defaultFeedAddress(),
                               int deadlineMs = defaultFetchDeadlineMs);

    /** Whether the automatic check should run: false only when lastUpdateCheck is 1 to 15
        decimal digits naming a time in (0, now] less than a day before now. */
    bool isUpdateCheckDue (const juce::String& lastUpdateCheck, juce::int64 now);
}
