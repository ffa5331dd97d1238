/*
 * Passes a later start's command-line parameters to the instance already running for the same
 * user. A non-blocking file lock in start() decides the role: the holder listens on a background
 * thread, while a start that finds the lock taken connects, sends one length-prefixed message and
 * waits for a one-byte answer. Both sides share the message format and the read and write helpers,
 * which work against one deadline for the whole exchange. Received parameters travel from the
 * listener thread to the message thread as a posted call. Shutdown must wake and join the listener
 * before closing its descriptors, and gives up the lock last.
 */
#include "app/InstanceHandOver.h"

#include <juce_events/juce_events.h>

// The hand-over is built on Unix-domain sockets; on Windows the framework's own
// single-instance mechanism hands the command line over instead.
#if ! JUCE_WINDOWS

#include <cerrno>
#include <chrono>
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
        // With a zero as the last byte, the loop below ends every parameter inside the buffer and
        // leaves no tail over. An empty payload passes and gives an empty list, which is not an
        // error.
        if (size > 0 && bytes[size - 1] != 0)
            return std::nullopt;

        juce::StringArray parameters;
        size_t start = 0;
        for (size_t i = 0; i < size; ++i)
        {
            if (bytes[i] != 0)
                continue;
            if (! juce::CharPointer_UTF8::isValidString (bytes + start, (int) (i - start)))
                return std::nullopt;
            parameters.add (juce::String::fromUTF8 (bytes + start, (int) (i - start)));
            start = i + 1;
        }
        return parameters;
    }

    juce::File defaultHandOverFolder()
    {
        if (const auto* runtime = std::getenv ("XDG_RUNTIME_DIR"))
        {
            const auto path = juce::String::fromUTF8 (runtime);
            // The test for a slash is needed as well because isAbsolutePath also accepts a path
            // that begins with a tilde.
            if (juce::File::isAbsolutePath (path) && path.startsWithChar ('/') && isPrivateFolder (juce::File (path)))
                return juce::File (path);
        }

        const auto temporary = juce::File::getSpecialLocation (juce::File::tempDirectory);
        if (! temporary.isDirectory())
            return {};

        // The user id in the name keeps users apart in a temporary folder they may share.
        const auto folder = temporary.getChildFile ("trevanta-" + juce::String ((juce::int64) ::geteuid()));
        ::mkdir (folder.getFullPathName().toRawUTF8(), 0700);   // fails harmlessly when it exists
        // The folder is judged by what is there now, whatever mkdir returned, so an existing one
        // with another owner, looser rights or a link in its place gives an empty result.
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

        // One deadline covers header, payload and answer together, not each of them.
        const auto deadline = Clock::now() + std::chrono::milliseconds (timeoutMs);
        // The answer is best effort: the result is already settled, so a failed write does not
        // change it.
        const auto refuse = [fd, deadline] (HandOverResult why)
        {
            const char no = 0;
            writeFully (fd, &no, 1, deadline);
            return why;
        };

        bool timedOut = false;
        unsigned char header[4] {};
        if (! readFully (fd, header, sizeof (header), deadline, timedOut))
            return refuse (timedOut ? HandOverResult::timedOut : HandOverResult::malformed);

        // Widened to unsigned before shifting, since a first byte of 128 or more would overflow a
        // signed int. The bytes 00 00 01 02 give 256 + 2 = 258.
        const auto size = ((juce::uint32) header[0] << 24) | ((juce::uint32) header[1] << 16)
                        | ((juce::uint32) header[2] << 8) | (juce::uint32) header[3];
        // Checked before the allocation, so the length a peer announces cannot make this process
        // reserve more than the limit.
        if (size > maxHandOverPayloadBytes)
            return refuse (HandOverResult::tooLong);

        juce::HeapBlock<char> payload (std::max<size_t> (size, 1));
        if (! readFully (fd, payload.get(), size, deadline, timedOut))
            return refuse (timedOut ? HandOverResult::timedOut : HandOverResult::malformed);

        auto parameters = decodeHandOverPayload (payload.get(), size);
        if (! parameters)
            return refuse (HandOverResult::malformed);

        // Handed on before the answer is sent, so a 1 tells the peer that the callback has
        // returned. If that answer cannot be written, the result is still accepted.
        if (onParameters)
            onParameters (std::move (*parameters));

        const char yes = 1;
        writeFully (fd, &yes, 1, deadline);
        return HandOverResult::accepted;
    }

    //==============================================================================
    struct InstanceHandOver::Alive
    {
        // Posted calls share ownership of this record, so it can outlive the owner. They read the
        // pointer on the same thread that clears it, which is why no lock is needed.
        InstanceHandOver* owner = nullptr;   // cleared by the destructor, on the message thread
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
        // Cleared first, so calls already posted but not yet run find no owner and do nothing.
        alive->owner = nullptr;

        if (listener.joinable())
        {
            // The byte makes the poll in serve() return. The join has to come before the closes
            // below, because the thread uses these descriptors; a connection being served is
            // finished first.
            const char wake = 1;
            [[maybe_unused]] const auto written = ::write (wakePipe[1], &wake, 1);
            listener.join();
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

        // Must stay last: were the lock freed before the unlink, a new start could bind its own
        // socket and have it deleted here. The lock file itself stays on disk.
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

    // Call only with the lock held; that is what makes it right to remove an existing socket.
    bool InstanceHandOver::listen()
    {
        sockaddr_un address {};
        fillAddress (socketFile, address);

        // Whatever lies there was left by an instance that has died (the lock was free).
        struct stat info {};
        if (::lstat (address.sun_path, &info) == 0)
        {
            // Something other than a socket is not ours to delete, so it stays and listening is
            // given up.
            if (! S_ISSOCK (info.st_mode))
                return false;
            ::unlink (address.sun_path);
        }

        listenFd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listenFd < 0)
            return false;

        // The mask makes bind create the socket file without rights for group and others from the
        // first moment. It applies to the whole process, so it is put back straight after.
        const auto oldMask = ::umask (077);
        const auto bound = ::bind (listenFd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0;
        ::umask (oldMask);

        if (! bound || ::listen (listenFd, 8) != 0 || ::pipe2 (wakePipe, O_CLOEXEC) != 0)
        {
            ::close (listenFd);
            // Reset so that the destructor neither closes the number twice nor removes a socket
            // file.
            listenFd = -1;
            return false;
        }

        // Started last, because serve() reads listenFd and wakePipe without a lock; they stay
        // unchanged until the destructor has joined the thread.
        listener = std::thread ([this] { serve(); });
        return true;
    }

    void InstanceHandOver::serve()
    {
        for (;;)
        {
            pollfd fds[2] { { listenFd, POLLIN, 0 }, { wakePipe[0], POLLIN, 0 } };
            const auto ready = ::poll (fds, 2, -1);
            if (ready < 0 && errno == EINTR)
                continue;
            // The wake pipe is looked at before the listening socket, so shutdown wins over a
            // connection waiting at the same time.
            if (ready < 0 || (fds[1].revents & POLLIN) != 0)
                return;
            if ((fds[0].revents & POLLIN) == 0)
                continue;

            const auto connection = ::accept4 (listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                continue;

            // One connection at a time, each within a bounded time, so a silent peer can
            // hold the next start back by at most two seconds.
            serveHandOverConnection (connection, 2000, [weak = alive] (juce::StringArray parameters)
            {
                // Runs on the listener thread, so the parameters are moved into a posted call.
                // Despite its name, weak is a shared pointer that keeps the record alive. The
                // peer's answer does not wait for the posted call to run.
                juce::MessageManager::callAsync ([weak, parameters = std::move (parameters)]
                {
                    if (auto* owner = weak->owner; owner != nullptr && owner->onParameters)
                        owner->onParameters (parameters);
                });
            });
            ::close (connection);
        }
    }

    InstanceHandOver::Role InstanceHandOver::handOver (const juce::StringArray& parameters, int timeoutMs)
    {
        // Only the first set file on the line is ever opened: a line too long for one message
        // is sent with as many of its first parameters as fit.
        juce::StringArray fitting;
        size_t size = 0;
        for (const auto& parameter : parameters)
        {
            // Counts as encodeHandOverMessage does, text plus one zero byte. Lengths of 65000 and
            // 600 give 65001 + 601 = 65602, above 65536, so the second parameter and all after it
            // are left out. If the first is already too long, an empty list is sent.
            size += parameter.getNumBytesAsUTF8() + 1;
            if (size > maxHandOverPayloadBytes)
                break;
            fitting.add (parameter);
        }
        const auto message = encodeHandOverMessage (fitting);

        sockaddr_un address {};
        fillAddress (socketFile, address);
        const auto deadline = Clock::now() + std::chrono::milliseconds (timeoutMs);

        // The running instance may still be starting and not listen yet: try again until
        // the deadline.
        while (Clock::now() < deadline)
        {
            // A fresh socket for each attempt, as the state of one whose connect failed is not
            // dependable.
            const auto fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0)
                return Role::noAnswer;

            if (::connect (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0)
            {
                char answer = 0;
                bool timedOut = false;
                // Once connected there is no second try: the message may have been taken even if
                // the answer is lost, and sending it again could deliver it twice.
                const auto taken = writeFully (fd, message.getData(), message.getSize(), deadline)
                                && readFully (fd, &answer, 1, deadline, timedOut) && answer == 1;
                ::close (fd);
                return taken ? Role::handedOver : Role::noAnswer;
            }

            ::close (fd);
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        }

        return Role::noAnswer;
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
