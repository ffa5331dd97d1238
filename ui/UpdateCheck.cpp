#include "ui/UpdateCheck.h"

#include "engine/platform/Launcher.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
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

        // Deepest nesting of arrays and objects in a JSON text, counted outside strings. Stops
        // counting once past limit (the text is refused then anyway).
        int jsonNestingDepth (const juce::String& text, int limit)
        {
            int depth = 0, deepest = 0;
            bool inString = false, escaped = false;

            for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
            {
                const auto c = *p;

                if (inString)
                {
                    if (escaped)
                        escaped = false;
                    else if (c == '\\')
                        escaped = true;
                    else if (c == '"')
                        inString = false;
                }
                else if (c == '"')
                {
                    inString = true;
                }
                else if (c == '[' || c == '{')
                {
                    deepest = juce::jmax (deepest, ++depth);

                    if (deepest > limit)
                        return deepest;
                }
                else if (c == ']' || c == '}')
                {
                    depth = juce::jmax (0, depth - 1);
                }
            }

            return deepest;
        }

        juce::String stringMember (const juce::var& object, const char* name)
        {
            const auto& value = object[name];
            return value.isString() ? value.toString() : juce::String();
        }

        // Dotted decimal only, with at least one dot and no number longer than 9 digits.
        bool isUsableVersion (const juce::String& version)
        {
            if (! version.containsOnly ("0123456789.") || ! version.containsChar ('.'))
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

    bool parseReleaseFeed (const juce::String& body, const juce::String& key, Release& out)
    {
        out = {};

        // JUCE's parser recurses once per level: a deep enough text would overflow the stack.
        if (jsonNestingDepth (body, maxFeedNesting) > maxFeedNesting)
            return false;

        const auto parsed = juce::JSON::parse (body);

        // JUCE's arrays count as objects too.
        const auto isPlainObject = [] (const juce::var& v) { return v.isObject() && ! v.isArray(); };

        if (! isPlainObject (parsed) || ! parsed.hasProperty (juce::Identifier (key)))
            return false;

        const auto& product = parsed[juce::Identifier (key)];

        if (! isPlainObject (product))
            return false;

        out.version = stringMember (product, "version");
        out.page = stringMember (product, "page");
        out.mac = stringMember (product, "mac");
        out.windows = stringMember (product, "windows");

        if (! isUsableVersion (out.version))
            out.version = {};

        return true;
    }

    Release parseRelease (const juce::String& body, const juce::String& key)
    {
        Release release;
        parseReleaseFeed (body, key, release);
        return release;
    }

    namespace
    {
        bool fetchWithRegistry (const std::shared_ptr<CheckRegistry>& registry, Release& out,
                                const juce::String& feedAddress, int deadlineMs)
        {
        out = {};

        juce::WebInputStream stream (juce::URL (feedAddress), false);
        stream.withExtraHeaders ("Accept: application/json")
              .withConnectionTimeout (5000)
              .withNumRedirectsToFollow (5);

        juce::MemoryBlock body;
        bool tooLong = false;
        int statusCode = 0;
        bool passed = false;

        {
            Deadline deadline (stream, deadlineMs);
            const RegisteredFetch registration (registry, deadline);

            if (! registration.accepted)
                return false;

            if (stream.connect (nullptr))
            {
                statusCode = stream.getStatusCode();

                char buffer[8192];

                while (statusCode == 200 && ! deadline.hasPassed())
                {
                    const auto wanted = (int) juce::jmin ((size_t) sizeof (buffer), (size_t) maxFeedBodyBytes + 1 - body.getSize());
                    const auto got = stream.read (buffer, wanted);

                    if (got <= 0)
                        break;

                    body.append (buffer, (size_t) got);

                    if (body.getSize() > (size_t) maxFeedBodyBytes)
                    {
                        tooLong = true;
                        break;
                    }
                }
            }

            passed = deadline.hasPassed();
        }

        if (statusCode != 200 || body.isEmpty() || tooLong || passed)
            return false;

        return parseReleaseFeed (body.toString(), "trevanta", out);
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
        const char* raw = lastUpdateCheck.toRawUTF8();
        const char* end = raw + std::strlen (raw);
        const auto isSpace = [] (char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };

        while (raw < end && isSpace (*raw))
            ++raw;

        while (end > raw && isSpace (end[-1]))
            --end;

        if (raw == end || end - raw > 15)
            return true;

        juce::int64 last = 0;

        for (auto p = raw; p < end; ++p)
        {
            if (*p < '0' || *p > '9')
                return true;

            last = last * 10 + (*p - '0');
        }

        return ! (last > 0 && last <= now && now - last < oneDayMs);
    }
}
