#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace trevanta
{
    /** The largest hand-over message a running instance reads, in bytes after the length. */
    constexpr juce::uint32 maxHandOverPayloadBytes = 65536;

    /** A hand-over message: the payload's length as four bytes, most significant first, then
        the parameters in UTF-8, each followed by a zero byte. */
    juce::MemoryBlock encodeHandOverMessage (const juce::StringArray& parameters);

    /** The most connections a running instance serves at once; later ones wait in the
        system's queue until one of them ends (each ends within its own deadline). */
    constexpr int maxHandOverConnections = 32;

    /** The most taken messages that wait to be checked; a newer one pushes the oldest out. */
    constexpr size_t maxPendingHandOvers = 8;

    /** The parameters of a payload (the bytes after the length); nothing when a parameter is
        not strict UTF-8 (overlong forms and surrogates included) or the last one is not ended
        by a zero byte. */
    std::optional<juce::StringArray> decodeHandOverPayload (const void* data, size_t size);

    /** The folder of this user's instance socket: $XDG_RUNTIME_DIR when it is a folder of this
        user that nobody else may enter, else "trevanta-<uid>" of mode 0700 in the temporary
        folder, made when missing. Empty when neither is usable (a foreign or open folder is
        never used). */
    juce::File defaultHandOverFolder();

    /** True when the process at the other end of a connected Unix-domain socket runs as the
        same user as this one (checked through the kernel's peer credentials). */
    bool peerIsSameUser (int socketFd);

    /** How one connection to the running instance ended. */
    enum class HandOverResult
    {
        accepted,          // a well-formed message was taken and handed on
        foreignPeer,       // the peer runs as another user: closed unread
        tooLong,           // the announced length is above maxHandOverPayloadBytes
        malformed,         // cut short, not UTF-8, or not ended by a zero byte
        timedOut           // the peer sent too slowly
    };

    /** Serves one accepted connection: checks the peer, reads one message within timeoutMs,
        answers with one byte (1 taken, 0 refused; nothing to a foreign peer), and hands the
        parameters of a taken message to onParameters on this thread. Does not close fd. */
    HandOverResult serveHandOverConnection (int fd, int timeoutMs,
                                            const std::function<void (juce::StringArray)>& onParameters);

    /** One running instance per user. The first start takes a per-user lock and listens on a
        Unix-domain socket beside it; a later start finds the lock taken, sends its command-line
        parameters there and ends. The lock dies with its process, so a socket left by an
        instance that died is recognised as stale and replaced by the next start. */
    class InstanceHandOver
    {
    public:
        enum class Role
        {
            primary,       // this process is the instance; messages arrive through onParameters
            handedOver,    // the running instance took the parameters: end without a window
            noAnswer,      // an instance holds the lock but took nothing within the time
            alone          // no usable folder or socket: run, without hand-over
        };

        /** folder: where the lock and the socket lie (defaultHandOverFolder for the program). */
        explicit InstanceHandOver (juce::File folder);

        /** Stops listening and removes the socket. */
        ~InstanceHandOver();

        /** Becomes the instance, or hands the parameters to the running one, waiting at most
            timeoutMs for it to take them. Call once. */
        Role start (const juce::StringArray& parameters, int timeoutMs = 5000);

        /** Parameters of a later start, called on the message thread (posted). Starts that
            arrive while one call is still waiting to run are folded into it: it gets the
            newest. Set before start. */
        std::function<void (juce::StringArray)> onParameters;

        /** Runs on the hand-over's own thread for each taken message, newest first, before
            anything is posted: returns what onParameters is to get, or an empty array to pass
            the message over (then an older one waiting beside it is tried). Slow checks, such
            as looking at files, belong here and not on the message thread. When not set, the
            parameters go on as they are. Set before start. */
        std::function<juce::StringArray (const juce::StringArray&)> checkParameters;

        juce::File getSocketFile() const { return socketFile; }

    private:
        bool listen();
        bool clearSocketPath (const char* path);
        void serve();
        void takeMessage (juce::StringArray parameters);
        void checkPending();
        void deliver (juce::StringArray parameters);
        Role handOver (const juce::StringArray& parameters, int timeoutMs);

        juce::File folder, socketFile, lockFile;
        int lockFd = -1;
        int listenFd = -1;
        int wakePipe[2] { -1, -1 };
        std::thread listener, checker;

        // Taken messages waiting for the checker, oldest first.
        std::mutex pendingLock;
        std::condition_variable pendingChanged;
        std::deque<juce::StringArray> pending;
        bool stopping = false;

        struct Alive;
        std::shared_ptr<Alive> alive;

        JUCE_DECLARE_NON_COPYABLE (InstanceHandOver)
    };
}
