#include "app/InstanceHandOver.h"

#include "engine/texts/StrictUtf8.h"

#include <juce_events/juce_events.h>

// The hand-over is built on Unix-domain sockets; on Windows the framework's own
// single-instance mechanism hands the command line over instead.
#if ! JUCE_WINDOWS

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace trevanta
{
    namespace
    {
        using Clock = std::chrono::steady_clock;

        // Clamped at zero because poll takes a negative timeout as "wait for ever": a deadline
        // missed by 5 ms gives -5, returned as 0, so poll just looks and returns.
        int millisecondsLeft (Clock::time_point deadline)
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now()).count();
            return (int) std::max<juce::int64> (0, left);
        }

        enum class Wait { ready, timedOut, failed };

        // Waits until the socket is ready for the events or the deadline passes.
        Wait waitFor (int fd, short events, Clock::time_point deadline)
        {
            // The remaining time is worked out anew on each pass, so a signal that interrupts poll
            // does not lengthen the wait.
            for (;;)
            {
                pollfd p { fd, events, 0 };
                const auto ready = ::poll (&p, 1, millisecondsLeft (deadline));
                if (ready < 0 && errno == EINTR)
                    continue;
                // A hang-up or socket error also makes poll return a positive count, so ready
                // means that the next recv or send will not wait, not that it will succeed.
                return ready > 0 ? Wait::ready : (ready == 0 ? Wait::timedOut : Wait::failed);
            }
        }

        // Reads exactly size bytes before the deadline; false when the peer closes, fails or
        // is too slow (timedOut then says which).
        bool readFully (int fd, void* buffer, size_t size, Clock::time_point deadline, bool& timedOut)
        {
            auto* bytes = static_cast<char*> (buffer);
            size_t done = 0;
            while (done < size)
            {
                // Each piece waits against the same deadline, so a peer that trickles single bytes
                // gains no extra time. A size of zero skips the loop and succeeds without touching
                // the socket.
                const auto wait = waitFor (fd, POLLIN, deadline);
                if (wait != Wait::ready)
                {
                    timedOut = wait == Wait::timedOut;
                    return false;
                }

                // MSG_DONTWAIT keeps a false readiness report from blocking past the deadline:
                // recv then gives EAGAIN and the loop waits again.
                const auto n = ::recv (fd, bytes + done, size - done, MSG_DONTWAIT);
                if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
                    continue;
                // Zero means that the peer has closed. timedOut is left untouched here, so the
                // caller must set it to false beforehand.
                if (n <= 0)
                    return false;
                done += (size_t) n;
            }
            return true;
        }

        bool writeFully (int fd, const void* buffer, size_t size, Clock::time_point deadline)
        {
            const auto* bytes = static_cast<const char*> (buffer);
            size_t done = 0;
            while (done < size)
            {
                if (waitFor (fd, POLLOUT, deadline) != Wait::ready)
                    return false;

                // MSG_NOSIGNAL turns a write to a closed peer into an error return; without it
                // SIGPIPE would by default end the process.
                const auto n = ::send (fd, bytes + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
                    continue;
                if (n <= 0)
                    return false;
                done += (size_t) n;
            }
            return true;
        }

        // How long one connection to the running instance may take to send its message.
        constexpr int connectionTimeoutMs = 2000;

        // One message on its way in, read in whatever pieces the peer sends.
        class IncomingMessage
        {
        public:
            // Reads what the socket holds now, without waiting; true once the message is
            // complete or refused (result() then says how it ended).
            bool readAvailable (int fd)
            {
                for (;;)
                {
                    if (headerRead == sizeof (header) && payloadRead == size)
                        return finishPayload();

                    auto* target = headerRead < sizeof (header) ? reinterpret_cast<char*> (header) + headerRead
                                                                : payload.get() + payloadRead;
                    const auto wanted = headerRead < sizeof (header) ? sizeof (header) - headerRead
                                                                     : (size_t) size - payloadRead;

                    const auto n = ::recv (fd, target, wanted, MSG_DONTWAIT);
                    if (n < 0 && errno == EINTR)
                        continue;
                    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                        return false;
                    if (n <= 0)
                        return finish (HandOverResult::malformed);   // closed or failed before the end

                    if (headerRead < sizeof (header))
                    {
                        headerRead += (size_t) n;
                        if (headerRead == sizeof (header))
                        {
                            size = ((juce::uint32) header[0] << 24) | ((juce::uint32) header[1] << 16)
                                 | ((juce::uint32) header[2] << 8) | (juce::uint32) header[3];
                            if (size > maxHandOverPayloadBytes)
                                return finish (HandOverResult::tooLong);
                            payload.malloc (std::max<size_t> (size, 1));
                        }
                    }
                    else
                    {
                        payloadRead += (size_t) n;
                    }
                }
            }

            void timeOut()                           { finish (HandOverResult::timedOut); }
            HandOverResult result() const            { return outcome; }
            juce::StringArray takeParameters()       { return std::move (parameters); }

        private:
            bool finishPayload()
            {
                auto decoded = decodeHandOverPayload (payload.get(), size);
                if (! decoded)
                    return finish (HandOverResult::malformed);
                parameters = std::move (*decoded);
                return finish (HandOverResult::accepted);
            }

            bool finish (HandOverResult why)
            {
                outcome = why;
                payload.free();
                return true;
            }

            unsigned char header[4] {};
            size_t headerRead = 0, payloadRead = 0;
            juce::uint32 size = 0;
            juce::HeapBlock<char> payload;
            juce::StringArray parameters;
            HandOverResult outcome = HandOverResult::malformed;
        };

        // The one-byte answer: 1 taken, 0 refused. A fresh connection's buffer always has
        // room for it, and a peer that has gone is no error.
        void answer (int fd, bool taken)
        {
            const char byte = taken ? 1 : 0;
            while (::send (fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno == EINTR) {}
        }

        // Connects without ever blocking: a running instance that has stopped leaves its
        // queue full, and a blocking connect would then wait for as long as it stays stopped.
        // -1 when no connection could be made before the deadline.
        int connectBefore (const sockaddr_un& address, Clock::time_point deadline)
        {
            while (Clock::now() < deadline)
            {
                const auto fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
                if (fd < 0)
                    return -1;

                auto connected = ::connect (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0;
                if (! connected && (errno == EINPROGRESS || errno == EINTR))
                {
                    // Systems that finish the connection later say so when it is writable.
                    int error = 0;
                    socklen_t length = sizeof (error);
                    connected = waitFor (fd, POLLOUT, deadline) == Wait::ready
                             && ::getsockopt (fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
                }

                if (connected)
                    return fd;

                // Nobody listens yet (the instance is still starting) or its queue is full:
                // try again shortly.
                ::close (fd);
                std::this_thread::sleep_for (std::chrono::milliseconds (std::min (50, millisecondsLeft (deadline))));
            }
            return -1;
        }

        // Fails when the path and its terminating zero do not fit sun_path. With the 108 bytes
        // Linux has there, a path of 107 bytes fits and one of 108 is refused rather than cut to a
        // different name.
        bool fillAddress (const juce::File& socketFile, sockaddr_un& address)
        {
            const auto path = socketFile.getFullPathName().toStdString();
            if (path.size() + 1 > sizeof (address.sun_path))
                return false;

            std::memset (&address, 0, sizeof (address));
            address.sun_family = AF_UNIX;
            std::memcpy (address.sun_path, path.c_str(), path.size() + 1);
            return true;
        }

        // A folder that only this user can enter or change, not reached through a link.
        bool isPrivateFolder (const juce::File& folder)
        {
            struct stat info {};
            if (::lstat (folder.getFullPathName().toRawUTF8(), &info) != 0)
                return false;
            // The mask 077 picks out the group and other bits: mode 0700 leaves 0 and passes, 0750
            // leaves 050 and is refused.
            return S_ISDIR (info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
        }
    }

    // For example, "a" and "bc" take 2 + 3 = 5 payload bytes, so the message is 00 00 00 05 61 00
    // 62 63 00. An empty parameter is a lone zero byte and so keeps its place.
    juce::MemoryBlock encodeHandOverMessage (const juce::StringArray& parameters)
    {
        juce::MemoryOutputStream payload;
        for (const auto& parameter : parameters)
        {
            const auto utf8 = parameter.toUTF8();
            // sizeInBytes counts the terminator, hence the minus one; the separator is written
            // separately below.
            payload.write (utf8.getAddress(), utf8.sizeInBytes() - 1);
            payload.writeByte (0);
        }

        const auto size = (juce::uint32) payload.getDataSize();
        juce::MemoryOutputStream message;
        message.writeIntBigEndian ((int) size);
        message.write (payload.getData(), payload.getDataSize());
        return message.getMemoryBlock();
    }

    std::optional<juce::StringArray> decodeHandOverPayload (const void* data, size_t size)
    {
        const auto* bytes = static_cast<const char*> (data);
        if (size > 0 && bytes[size - 1] != 0)
            return std::nullopt;

        juce::StringArray parameters;
        size_t start = 0;
        for (size_t i = 0; i < size; ++i)
        {
            if (bytes[i] != 0)
                continue;
            // The framework's own check lets overlong forms and surrogates through.
            if (! isStrictUtf8 (bytes + start, i - start))
                return std::nullopt;
            parameters.add (juce::String::fromUTF8 (bytes + start, (int) (i - start)));
            start = i + 1;
        }
        return parameters;
    }

    juce::File defaultHandOverFolder()
    {
        // Texts from the environment are checked before a juce::File is made of them: some
        // byte strings that are not UTF-8 make its clean-up loop for ever.
        if (const auto* runtime = std::getenv ("XDG_RUNTIME_DIR"))
        {
            const auto path = stringFromStrictUtf8 (runtime, std::strlen (runtime));
            if (path && juce::File::isAbsolutePath (*path) && path->startsWithChar ('/') && isPrivateFolder (juce::File (*path)))
                return juce::File (*path);
        }

        const auto* temporaryText = std::getenv ("TMPDIR");
        const auto temporary = temporaryText != nullptr && ! isStrictUtf8 (temporaryText, std::strlen (temporaryText))
                                 ? juce::File ("/tmp")
                                 : juce::File::getSpecialLocation (juce::File::tempDirectory);
        if (! temporary.isDirectory())
            return {};

        const auto folder = temporary.getChildFile ("trevanta-" + juce::String ((juce::int64) ::geteuid()));
        ::mkdir (folder.getFullPathName().toRawUTF8(), 0700);   // fails harmlessly when it exists
        return isPrivateFolder (folder) ? folder : juce::File();
    }

    bool peerIsSameUser (int socketFd)
    {
        ucred credentials {};
        socklen_t length = sizeof (credentials);
        if (::getsockopt (socketFd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof (credentials))
            return false;
        return credentials.uid == ::geteuid();
    }

    HandOverResult serveHandOverConnection (int fd, int timeoutMs,
                                            const std::function<void (juce::StringArray)>& onParameters)
    {
        if (! peerIsSameUser (fd))
            return HandOverResult::foreignPeer;

        const auto deadline = Clock::now() + std::chrono::milliseconds (timeoutMs);
        IncomingMessage incoming;

        for (;;)
        {
            const auto wait = waitFor (fd, POLLIN, deadline);
            if (wait == Wait::timedOut)
            {
                incoming.timeOut();
                break;
            }
            // A failed wait leaves the read to find out what is wrong.
            if (incoming.readAvailable (fd))
                break;
        }

        const auto result = incoming.result();
        if (result == HandOverResult::accepted && onParameters)
            onParameters (incoming.takeParameters());

        answer (fd, result == HandOverResult::accepted);
        return result;
    }

    //==============================================================================
    struct InstanceHandOver::Alive
    {
        // Posted calls share ownership of this record, so it can outlive the owner. They read the
        // pointer on the same thread that clears it, which is why no lock is needed.
        InstanceHandOver* owner = nullptr;   // cleared by the destructor, on the message thread

        // The newest checked parameters and whether a call to hand them on is posted: while
        // one is, newer parameters replace these instead of posting another.
        std::mutex lock;
        juce::StringArray latest;
        bool posted = false;
    };

    InstanceHandOver::InstanceHandOver (juce::File socketFolder)
        : folder (std::move (socketFolder)),
          alive (std::make_shared<Alive>())
    {
        alive->owner = this;
        // An empty folder leaves both paths empty, and start() then answers alone.
        if (folder != juce::File())
        {
            socketFile = folder.getChildFile ("Trevanta.socket");
            lockFile = folder.getChildFile ("Trevanta.lock");
        }
    }

    InstanceHandOver::~InstanceHandOver()
    {
        alive->owner = nullptr;

        if (listener.joinable())
        {
            const char wake = 1;
            [[maybe_unused]] const auto written = ::write (wakePipe[1], &wake, 1);
            listener.join();
        }

        if (checker.joinable())
        {
            {
                const std::lock_guard<std::mutex> guard (pendingLock);
                stopping = true;
            }
            pendingChanged.notify_all();
            checker.join();
        }

        if (listenFd >= 0)
        {
            ::close (listenFd);
            // Still holding the lock, so the socket on disk is this instance's own.
            ::unlink (socketFile.getFullPathName().toRawUTF8());
        }

        for (auto fd : wakePipe)
            if (fd >= 0)
                ::close (fd);

        if (lockFd >= 0)
            ::close (lockFd);   // releases the lock
    }

    InstanceHandOver::Role InstanceHandOver::start (const juce::StringArray& parameters, int timeoutMs)
    {
        sockaddr_un address {};
        // The path length is tested here once for all; listen() and handOver() fill the same
        // address again and rely on this check.
        if (socketFile == juce::File() || ! fillAddress (socketFile, address))
            return Role::alone;

        // O_CLOEXEC matters for the lock: an flock belongs to the open file, so a launched program
        // that inherited the descriptor could keep it held after this process ends.
        lockFd = ::open (lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (lockFd < 0)
            return Role::alone;

        if (::flock (lockFd, LOCK_EX | LOCK_NB) == 0)
            return listen() ? Role::primary : Role::alone;

        // Saved at once, since close may overwrite errno.
        const auto lockError = errno;
        ::close (lockFd);
        lockFd = -1;

        // EWOULDBLOCK means that another process holds the lock. With other errors there is no
        // known instance to talk to, so the program runs by itself.
        if (lockError != EWOULDBLOCK)
            return Role::alone;

        return handOver (parameters, timeoutMs);
    }

    bool InstanceHandOver::clearSocketPath (const char* path)
    {
        struct stat info {};
        if (::lstat (path, &info) != 0)
            return errno == ENOENT;

        // The lock was free, so whatever lies there was left by an instance that has died, or
        // put there by something else. A socket is removed as before; anything else only in a
        // folder that is this user's alone, where nobody else could have put it.
        if (! S_ISSOCK (info.st_mode) && ! isPrivateFolder (folder))
            return false;

        if (S_ISDIR (info.st_mode))
            ::rmdir (path);      // only when empty: a folder with something inside stays
        else
            ::unlink (path);     // a link itself, never what it points at

        return ::lstat (path, &info) != 0 && errno == ENOENT;
    }

    bool InstanceHandOver::listen()
    {
        sockaddr_un address {};
        fillAddress (socketFile, address);

        if (! clearSocketPath (address.sun_path))
            return false;

        listenFd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (listenFd < 0)
            return false;

        const auto oldMask = ::umask (077);
        const auto bound = ::bind (listenFd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0;
        ::umask (oldMask);

        if (! bound || ::listen (listenFd, 64) != 0 || ::pipe2 (wakePipe, O_CLOEXEC) != 0)
        {
            ::close (listenFd);
            listenFd = -1;
            return false;
        }

        checker = std::thread ([this] { checkPending(); });
        listener = std::thread ([this] { serve(); });
        return true;
    }

    void InstanceHandOver::serve()
    {
        // Every connection is read as its bytes come, each against its own deadline, so a
        // silent or slow peer holds back nobody but itself.
        struct Connection
        {
            int fd = -1;
            Clock::time_point deadline;
            std::unique_ptr<IncomingMessage> incoming;
            short revents = 0;
        };
        std::vector<Connection> connections;
        std::vector<pollfd> fds;

        const auto closeAll = [&]
        {
            for (auto& c : connections)
                ::close (c.fd);
            connections.clear();
        };

        for (;;)
        {
            const auto room = connections.size() < (size_t) maxHandOverConnections;
            fds.clear();
            fds.push_back ({ wakePipe[0], POLLIN, 0 });
            fds.push_back ({ room ? listenFd : -1, POLLIN, 0 });   // a negative descriptor is skipped
            auto timeout = -1;
            for (auto& c : connections)
            {
                fds.push_back ({ c.fd, POLLIN, 0 });
                const auto left = millisecondsLeft (c.deadline) + 1;
                timeout = timeout < 0 ? left : std::min (timeout, left);
            }

            const auto ready = ::poll (fds.data(), (nfds_t) fds.size(), timeout);
            if (ready < 0 && errno != EINTR)
            {
                closeAll();
                return;
            }
            if (ready > 0 && (fds[0].revents & POLLIN) != 0)
            {
                closeAll();
                return;
            }

            for (size_t i = 0; i < connections.size(); ++i)
                connections[i].revents = ready > 0 ? fds[2 + i].revents : 0;

            const auto now = Clock::now();
            for (size_t i = 0; i < connections.size();)
            {
                auto& c = connections[i];
                auto finished = c.revents != 0 && c.incoming->readAvailable (c.fd);
                if (! finished && now >= c.deadline)
                {
                    c.incoming->timeOut();
                    finished = true;
                }

                if (! finished)
                {
                    ++i;
                    continue;
                }

                const auto taken = c.incoming->result() == HandOverResult::accepted;
                if (taken)
                    takeMessage (c.incoming->takeParameters());
                answer (c.fd, taken);
                ::close (c.fd);
                connections.erase (connections.begin() + (std::ptrdiff_t) i);
            }

            if (! room || ready <= 0 || (fds[1].revents & POLLIN) == 0)
                continue;

            while (connections.size() < (size_t) maxHandOverConnections)
            {
                const auto connection = ::accept4 (listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (connection < 0)
                {
                    if (errno == EINTR || errno == ECONNABORTED)
                        continue;
                    // Out of descriptors or memory: the queue stays readable, so wait a
                    // moment rather than spin.
                    if (errno != EAGAIN && errno != EWOULDBLOCK)
                        std::this_thread::sleep_for (std::chrono::milliseconds (50));
                    break;
                }

                // A peer of another user is closed unread.
                if (! peerIsSameUser (connection))
                {
                    ::close (connection);
                    continue;
                }

                connections.push_back ({ connection, Clock::now() + std::chrono::milliseconds (connectionTimeoutMs),
                                         std::make_unique<IncomingMessage>(), 0 });
            }
        }
    }

    void InstanceHandOver::takeMessage (juce::StringArray parameters)
    {
        {
            const std::lock_guard<std::mutex> guard (pendingLock);
            if (pending.size() >= maxPendingHandOvers)
                pending.pop_front();
            pending.push_back (std::move (parameters));
        }
        pendingChanged.notify_one();
    }

    void InstanceHandOver::checkPending()
    {
        for (;;)
        {
            std::deque<juce::StringArray> batch;
            {
                std::unique_lock<std::mutex> guard (pendingLock);
                pendingChanged.wait (guard, [this] { return stopping || ! pending.empty(); });
                if (stopping)
                    return;
                batch.swap (pending);
            }

            // Newest first: the first that passes the check is the one that counts, and the
            // older ones beside it are not looked at.
            for (auto message = batch.rbegin(); message != batch.rend(); ++message)
            {
                auto chosen = checkParameters ? checkParameters (*message) : *message;
                if (chosen.isEmpty())
                    continue;
                deliver (std::move (chosen));
                break;
            }
        }
    }

    void InstanceHandOver::deliver (juce::StringArray parameters)
    {
        {
            const std::lock_guard<std::mutex> guard (alive->lock);
            alive->latest = std::move (parameters);
            if (std::exchange (alive->posted, true))
                return;   // the call already waiting takes these
        }

        const auto posted = juce::MessageManager::callAsync ([shared = alive]
        {
            juce::StringArray newest;
            {
                const std::lock_guard<std::mutex> guard (shared->lock);
                newest = std::move (shared->latest);
                shared->latest.clear();
                shared->posted = false;
            }

            if (auto* owner = shared->owner; owner != nullptr && owner->onParameters)
                owner->onParameters (newest);
        });

        if (! posted)
        {
            const std::lock_guard<std::mutex> guard (alive->lock);
            alive->posted = false;
        }
    }

    InstanceHandOver::Role InstanceHandOver::handOver (const juce::StringArray& parameters, int timeoutMs)
    {
        // Only the first set file on the line is ever opened: a line too long for one message
        // is sent with the parameters that fit, in order; one that does not fit is left out
        // and the shorter ones after it still go (a set's path is short beside the message,
        // so a huge argument before it does not push it out).
        juce::StringArray fitting;
        size_t size = 0;
        for (const auto& parameter : parameters)
        {
            const auto needed = parameter.getNumBytesAsUTF8() + 1;
            if (size + needed > maxHandOverPayloadBytes)
                continue;
            size += needed;
            fitting.add (parameter);
        }
        const auto message = encodeHandOverMessage (fitting);

        sockaddr_un address {};
        fillAddress (socketFile, address);
        const auto deadline = Clock::now() + std::chrono::milliseconds (timeoutMs);

        const auto fd = connectBefore (address, deadline);
        if (fd < 0)
            return Role::noAnswer;

        char answerByte = 0;
        bool timedOut = false;
        const auto taken = writeFully (fd, message.getData(), message.getSize(), deadline)
                        && readFully (fd, &answerByte, 1, deadline, timedOut) && answerByte == 1;
        ::close (fd);
        return taken ? Role::handedOver : Role::noAnswer;
    }
}

#else

namespace trevanta
{
    // Here no lock, socket or thread is made, and the paths for them stay empty.
    InstanceHandOver::InstanceHandOver (juce::File socketFolder) : folder (std::move (socketFolder)) {}
    InstanceHandOver::~InstanceHandOver() = default;
    // The parameters are ignored and onParameters is not called from here.
    InstanceHandOver::Role InstanceHandOver::start (const juce::StringArray&, int) { return Role::alone; }
}

#endif
