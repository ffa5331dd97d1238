#include "ui/UpdateCheck.h"

#include "engine/platform/Launcher.h"
#include "engine/texts/StrictUtf8.h"
#include "ui/UpdateFeedReader.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#ifndef TREVANTA_UPDATE_HOST
 #define TREVANTA_UPDATE_HOST "orvik.example"
#endif

namespace trevanta::updates
{
    namespace
    {
        constexpr juce::int64 oneDayMs = 86'400'000;
        constexpr int maxVersionDigits = 9;

        class Deadline;

        /*  What the check threads share with the shut-down. Both hold it by shared pointer, so
            it lives as long as the last of them. At shut-down (JUCE's DeletedAtShutdown pass,
            before the message manager goes) the gate closes: running fetches are asked to
            cancel, the shut-down waits a moment for their threads to leave JUCE's network
            code, and no result is posted any more. */
        struct CheckRegistry
        {
            // A check thread, kept so that the shut-down can join it once its work is done:
            // a thread still ending when the process ends would leave its per-thread state
            // (the TLS library's among it) behind as a leak.
            struct CheckThread
            {
                std::thread thread;
                std::shared_ptr<std::atomic<bool>> done;
            };

            ~CheckRegistry()
            {
                for (auto& t : threads)
                    if (t.thread.joinable())
                        t.thread.detach();
            }

            std::mutex lock;
            std::condition_variable changed;
            bool closed = false;
            bool gateInstalled = false;
            std::set<Deadline*> fetches;   // the running fetches, each cancelled by its own watcher
            int running = 0;
            std::vector<CheckThread> threads;   // reaped as new checks start, joined at shut-down
        };

        std::shared_ptr<CheckRegistry> getRegistry()
        {
            static const auto registry = std::make_shared<CheckRegistry>();
            return registry;
        }

        /*  Cancels the stream when the deadline passes before the fetch is done, so a server
            that never answers or trickles its body ends the check all the same, and at once
            when the shut-down asks. The cancel is made on the watcher's own thread: JUCE's
            cancel waits for a name lookup that is under way to end (libcurl joins its resolver
            thread), which with a resolver that does not answer takes many seconds, and neither
            the quit nor a later ask may wait for that. */
        class Deadline
        {
        public:
            Deadline (juce::WebInputStream& s, int ms)
                : stream (s)
            {
                // Without a thread to spare the connection's own time-out still ends a
                // silent server; only a trickle could then run longer.
                try
                {
                    watcher = std::thread ([this, ms] { watch (ms); });
                }
                catch (const std::system_error&)
                {
                }
            }

            ~Deadline()
            {
                {
                    const std::lock_guard<std::mutex> guard (lock);
                    done = true;
                }
                wake.notify_all();

                if (watcher.joinable())
                    watcher.join();
            }

            bool hasPassed() const noexcept   { return passed.load(); }

            // Never blocks. Without a watcher nothing is cancelled: the fetch then ends by its
            // own time-outs, and the shut-down does not wait for it beyond its moment.
            void cancelSoon()
            {
                {
                    const std::lock_guard<std::mutex> guard (lock);
                    cancelAsked = true;
                }
                wake.notify_all();
            }

        private:
            void watch (int ms)
            {
                bool cancel = false;

                {
                    std::unique_lock<std::mutex> guard (lock);
                    const auto woken = wake.wait_for (guard, std::chrono::milliseconds (juce::jmax (0, ms)),
                                                      [this] { return done || cancelAsked; });
                    if (! woken)
                        passed = true;

                    cancel = ! done;
                }

                // Outside the lock, so that cancelSoon never waits behind a slow cancel.
                if (cancel)
                    stream.cancel();
            }

            juce::WebInputStream& stream;
            std::mutex lock;
            std::condition_variable wake;
            bool done = false;
            bool cancelAsked = false;
            std::atomic<bool> passed { false };
            std::thread watcher;
        };

        class ShutdownGate final : public juce::DeletedAtShutdown
        {
        public:
            explicit ShutdownGate (std::shared_ptr<CheckRegistry> r) : registry (std::move (r)) {}

            ~ShutdownGate() override
            {
                std::vector<CheckRegistry::CheckThread> threads;
                bool allDone = false;

                {
                    std::unique_lock<std::mutex> guard (registry->lock);
                    registry->closed = true;

                    for (auto* fetch : registry->fetches)
                        fetch->cancelSoon();

                    allDone = registry->changed.wait_for (guard, std::chrono::milliseconds (2000),
                                                          [this] { return registry->running == 0; });
                    threads.swap (registry->threads);
                }

                // Threads past their work are joined (they are only ending); one still stuck
                // in the network after the wait is let go.
                for (auto& t : threads)
                {
                    if (allDone || t.done->load())
                        t.thread.join();
                    else
                        t.thread.detach();
                }
            }

        private:
            std::shared_ptr<CheckRegistry> registry;
        };

        void installShutdownGate (const std::shared_ptr<CheckRegistry>& registry)
        {
            bool install = false;
            {
                const std::lock_guard<std::mutex> guard (registry->lock);
                install = ! registry->gateInstalled && ! registry->closed;
                registry->gateInstalled = true;
            }

            if (install)
                new ShutdownGate (registry);
        }

        // Counts one check thread for the shut-down's wait.
        struct RunningCheck
        {
            explicit RunningCheck (std::shared_ptr<CheckRegistry> r) : registry (std::move (r))
            {
                const std::lock_guard<std::mutex> guard (registry->lock);
                ++registry->running;
            }

            ~RunningCheck()
            {
                const std::lock_guard<std::mutex> guard (registry->lock);
                --registry->running;
                registry->changed.notify_all();
            }

            std::shared_ptr<CheckRegistry> registry;
        };

        // Registers the fetch so the shut-down can cancel it; false once the gate closed.
        struct RegisteredFetch
        {
            RegisteredFetch (std::shared_ptr<CheckRegistry> r, Deadline& d)
                : registry (std::move (r)), fetch (d)
            {
                const std::lock_guard<std::mutex> guard (registry->lock);
                accepted = ! registry->closed;

                if (accepted)
                    registry->fetches.insert (&fetch);
            }

            ~RegisteredFetch()
            {
                const std::lock_guard<std::mutex> guard (registry->lock);
                registry->fetches.erase (&fetch);
            }

            std::shared_ptr<CheckRegistry> registry;
            Deadline& fetch;
            bool accepted = false;
        };

        // Dotted decimal only, with at least one dot, no number longer than 9 digits and no
        // more than maxVersionLength characters in all.
        bool isUsableVersion (const juce::String& version)
        {
            if (version.length() > maxVersionLength || ! version.containsOnly ("0123456789.")
                || ! version.containsChar ('.'))
                return false;

            int digits = 0;

            for (auto p = version.getCharPointer(); ! p.isEmpty(); ++p)
            {
                digits = (*p == '.') ? 0 : digits + 1;

                if (digits > maxVersionDigits)
                    return false;
            }

            return true;
        }

        // The leading decimal number of a version token (leading blanks and one sign
        // allowed), saturating instead of wrapping; 0 when the token starts otherwise.
        juce::int64 tokenValue (const juce::String& token)
        {
            auto p = token.getCharPointer();

            while (! p.isEmpty() && juce::CharacterFunctions::isWhitespace (*p))
                ++p;

            bool negative = false;

            if (*p == '-' || *p == '+')
            {
                negative = (*p == '-');
                ++p;
            }

            juce::int64 value = 0;

            for (; *p >= '0' && *p <= '9'; ++p)
                value = juce::jmin ((juce::int64) 1'000'000'000'000'000LL, value * 10 + (*p - '0'));

            return negative ? -value : value;
        }

        juce::StringArray versionTokens (const juce::String& version)
        {
            const auto text = version.trim();
            juce::StringArray tokens;

            if (text.isEmpty())
                return tokens;

            int start = 0;

            for (;;)
            {
                const auto dot = text.indexOfChar (start, '.');

                if (dot < 0)
                {
                    tokens.add (text.substring (start));
                    return tokens;
                }

                tokens.add (text.substring (start, dot));
                start = dot + 1;
            }
        }
    }

    juce::String defaultFeedAddress()
    {
        return juce::String ("https://") + TREVANTA_UPDATE_HOST + "/wp-json/orvk/v1/latest";
    }

    bool parseReleaseFeed (const void* body, size_t size, const juce::String& key, Release& out)
    {
        out = {};
        FeedMembers members;

        if (! readFeedMembers (static_cast<const char*> (body), size, key, maxFeedNesting, members))
            return false;

        out = { members.version, members.page, members.mac, members.windows };

        if (! isUsableVersion (out.version))
            out.version = {};

        return true;
    }

    bool parseReleaseFeed (const juce::String& body, const juce::String& key, Release& out)
    {
        return parseReleaseFeed (body.toRawUTF8(), body.getNumBytesAsUTF8(), key, out);
    }

    Release parseRelease (const juce::String& body, const juce::String& key)
    {
        Release release;
        parseReleaseFeed (body, key, release);
        return release;
    }

    namespace
    {
        bool isRedirectStatus (int status)
        {
            return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
        }

        /*  Where a redirect from the address leads: its Location made absolute, or empty when
            it may not be followed. Only https is followed, so a redirect can never take the
            check off an encrypted connection. The Location is taken only when it is printable
            ASCII without blanks (a header's bytes are not otherwise checked), either absolute
            or starting with "/" (same scheme and host) or "//" (same scheme). */
        juce::String redirectTarget (const juce::String& from, const juce::String& location)
        {
            const auto text = location.trim();

            if (text.isEmpty())
                return {};

            for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
                if (*p < 0x21 || *p > 0x7e)
                    return {};

            juce::String target;

            if (text.startsWith ("//"))
            {
                target = from.upToFirstOccurrenceOf ("//", false, false) + text;
            }
            else if (text.startsWithChar ('/'))
            {
                const auto schemeEnd = from.indexOf ("://");

                if (schemeEnd < 0)
                    return {};

                const auto hostEnd = from.indexOfAnyOf ("/?#", schemeEnd + 3);
                target = (hostEnd < 0 ? from : from.substring (0, hostEnd)) + text;
            }
            else
            {
                target = text;
            }

            if (! target.startsWithIgnoreCase ("https://") || juce::URL (target).getDomain().isEmpty())
                return {};

            return target;
        }

        // What one request of the fetch gave.
        struct Answer
        {
            int statusCode = 0;
            juce::MemoryBlock body;     // read only for a 200
            juce::String location;      // a redirect's Location header
        };

        /*  One request, without following redirects. False when it could not be made, ran out
            of time, was cancelled or answered 200 with a body longer than maxFeedBodyBytes. */
        bool requestOnce (const std::shared_ptr<CheckRegistry>& registry, const juce::String& address,
                          int deadlineMs, Answer& answer)
        {
            // Redirects are followed by the caller: the stream's own following would go to
            // plain http as well.
            juce::WebInputStream stream (juce::URL (address), false);
            stream.withExtraHeaders ("Accept: application/json")
                  .withConnectionTimeout (5000)
                  .withNumRedirectsToFollow (0);

            Deadline deadline (stream, deadlineMs);
            const RegisteredFetch registration (registry, deadline);

            if (! registration.accepted || ! stream.connect (nullptr))
                return false;

            answer.statusCode = stream.getStatusCode();

            // JUCE 7's stream over curl drops the first header line of an answer: a redirect
            // that sends its Location first is not seen as one and fails the check. Servers
            // put Date or Server first.
            if (isRedirectStatus (answer.statusCode))
                answer.location = stream.getResponseHeaders()["Location"];

            char buffer[8192];

            while (answer.statusCode == 200 && ! deadline.hasPassed())
            {
                auto& body = answer.body;
                const auto wanted = (int) juce::jmin ((size_t) sizeof (buffer), (size_t) maxFeedBodyBytes + 1 - body.getSize());
                const auto got = stream.read (buffer, wanted);

                if (got <= 0)
                    break;

                body.append (buffer, (size_t) got);

                if (body.getSize() > (size_t) maxFeedBodyBytes)
                    return false;
            }

            return ! deadline.hasPassed();
        }

        bool fetchWithRegistry (const std::shared_ptr<CheckRegistry>& registry, Release& out,
                                const juce::String& feedAddress, int deadlineMs)
        {
            out = {};

            const auto start = std::chrono::steady_clock::now();
            auto address = feedAddress;

            for (int redirects = 0;; ++redirects)
            {
                // The deadline covers the whole fetch, redirects included.
                const auto spent = std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - start).count();
                const auto left = (juce::int64) deadlineMs - (juce::int64) spent;

                if (left <= 0)
                    return false;

                Answer answer;

                if (! requestOnce (registry, address, (int) left, answer))
                    return false;

                if (! isRedirectStatus (answer.statusCode))
                {
                    if (answer.statusCode != 200 || answer.body.isEmpty())
                        return false;

                    return parseReleaseFeed (answer.body.getData(), answer.body.getSize(), "trevanta", out);
                }

                if (redirects >= maxFeedRedirects)
                    return false;

                address = redirectTarget (address, answer.location);

                if (address.isEmpty())
                    return false;
            }
        }

        void runCheck (const std::shared_ptr<CheckRegistry>& registry, const UpdateResultCallback& callback,
                       const juce::String& feedAddress, int deadlineMs)
        {
            Release release;
            const auto ok = fetchWithRegistry (registry, release, feedAddress, deadlineMs);

            // Posted under the lock, so the shut-down cannot close the gate (and the message
            // manager go) half-way through.
            const std::lock_guard<std::mutex> guard (registry->lock);

            if (! registry->closed)
                juce::MessageManager::callAsync ([callback, ok, release]
                                                 {
                                                     if (callback)
                                                         callback (ok, release);
                                                 });
        }
    }

    bool fetchLatestRelease (Release& out, const juce::String& feedAddress, int deadlineMs)
    {
        return fetchWithRegistry (getRegistry(), out, feedAddress, deadlineMs);
    }

    int compareVersions (const juce::String& a, const juce::String& b)
    {
        const auto x = versionTokens (a);
        const auto y = versionTokens (b);

        for (int i = 0; i < juce::jmax (x.size(), y.size()); ++i)
        {
            const auto u = i < x.size() ? tokenValue (x[i]) : 0;
            const auto v = i < y.size() ? tokenValue (y[i]) : 0;

            if (u != v)
                return u < v ? -1 : 1;
        }

        return 0;
    }

    juce::String releaseDownloadUrl (const Release& release)
    {
       #if JUCE_WINDOWS
        const auto& chosen = release.windows.isNotEmpty() ? release.windows : release.page;
       #else
        // The feed's download is a Windows installer: elsewhere the release page is the way.
        const auto& chosen = release.page;
       #endif

        return launchableWebAddressOr (chosen, makerHomePage());
    }

    juce::String releasePageUrl (const Release& release)
    {
        return launchableWebAddressOr (release.page, makerHomePage());
    }

    void runUpdateCheck (UpdateResultCallback callback, const juce::String& feedAddress, int deadlineMs)
    {
        const auto registry = getRegistry();
        const RunningCheck running (registry);
        runCheck (registry, callback, feedAddress, deadlineMs);
    }

    bool checkForUpdatesAsync (UpdateResultCallback callback, const juce::String& feedAddress, int deadlineMs)
    {
        // The thread gets everything it uses from here: it never reaches for a static that
        // the end of the process could already have destroyed.
        auto registry = getRegistry();
        installShutdownGate (registry);
        auto running = std::make_shared<RunningCheck> (registry);
        auto done = std::make_shared<std::atomic<bool>> (false);

        try
        {
            const std::lock_guard<std::mutex> guard (registry->lock);

            // Checks that have finished since the last one are collected here (they are past
            // their work, so the joins are short).
            auto& threads = registry->threads;
            for (auto it = threads.begin(); it != threads.end();)
            {
                if (it->done->load())
                {
                    it->thread.join();
                    it = threads.erase (it);
                }
                else
                {
                    ++it;
                }
            }

            // Room first: once the thread runs, keeping it must not fail.
            threads.reserve (threads.size() + 1);

            std::thread thread ([registry, running, done, callback = std::move (callback), feedAddress, deadlineMs]() mutable
                                {
                                    runCheck (registry, callback, feedAddress, deadlineMs);
                                    running.reset();
                                    done->store (true);
                                });

            threads.push_back ({ std::move (thread), std::move (done) });
        }
        catch (...)
        {
            return false;
        }

        return true;
    }

    bool isUpdateCheckDue (const juce::String& lastUpdateCheck, juce::int64 now)
    {
        // Read as bytes: no string function of JUCE's runs on text from the settings file
        // before it is known to be plain digits.
        const auto t = trimmedAsciiBytes (lastUpdateCheck);

        if (t.empty() || t.size() > 15)
            return true;

        juce::int64 last = 0;

        for (auto c : t)
        {
            if (c < '0' || c > '9')
                return true;

            last = last * 10 + (c - '0');
        }

        return ! (last > 0 && last <= now && now - last < oneDayMs);
    }
}
