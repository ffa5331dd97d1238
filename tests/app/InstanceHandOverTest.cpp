// The hand-over between a running instance and a later start: one lock and one socket per
// user, one bounded message per connection, peers of other users refused, and a socket left
// by an instance that died replaced by the next start.
#include "app/InstanceHandOver.h"

#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using trevanta::HandOverResult;
using trevanta::InstanceHandOver;

namespace
{
    // Each test gets its own private directory, so the lock and socket files of one test cannot
    // meet those of another. The directory goes in TearDown, which runs after the test body has
    // returned and its InstanceHandOver objects are destroyed.
    class HandOver : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // createTempFile only picks an unused name, so the directory has to be made
            // separately. The chmod then removes any group and other bits that the umask left on.
            folder = juce::File::createTempFile ("handover");
            ASSERT_TRUE (folder.createDirectory());
            ::chmod (folder.getFullPathName().toRawUTF8(), 0700);
        }

        void TearDown() override { folder.deleteRecursively(); }

        // A raw client: connects to the socket, sends bytes, returns the answer byte
        // (-1 when the connection closed without one).
        int sendRaw (const juce::File& socketFile, const void* data, size_t size, bool closeWriting = true)
        {
            const auto fd = connectTo (socketFile);
            // -2 keeps a failed connection apart from -1, which means connected but closed without
            // an answer.
            if (fd < 0)
                return -2;
            // The server may close before it has taken every byte. MSG_NOSIGNAL turns that into a
            // send error, where a SIGPIPE would end the whole test process.
            if (size > 0)
                EXPECT_EQ (::send (fd, data, size, MSG_NOSIGNAL), (ssize_t) size);
            // Shutting down only the writing side gives the server an end of stream straight after
            // the bytes, so a message shorter than announced shows itself without waiting for a
            // deadline. The answer can still come back on the same socket.
            if (closeWriting)
                ::shutdown (fd, SHUT_WR);
            char answer = 0;
            const auto n = ::recv (fd, &answer, 1, 0);
            ::close (fd);
            return n == 1 ? answer : -1;
        }

        static int connectTo (const juce::File& socketFile)
        {
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            // strncpy adds no terminator when it cuts a string. The zeroed structure and the spare
            // last byte keep the path zero-ended.
            std::strncpy (address.sun_path, socketFile.getFullPathName().toRawUTF8(), sizeof (address.sun_path) - 1);
            const auto fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
            if (::connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0)
            {
                ::close (fd);
                return -1;
            }
            // The caller owns the descriptor and has to close it.
            return fd;
        }

        juce::File folder;
    };

    // Runs the second start on another thread, as a second process would, while this (the
    // message) thread pumps the first instance's posted messages.
    InstanceHandOver::Role startSecond (const juce::File& folder, const juce::StringArray& parameters,
                                        juce::StringArray& received, int timeoutMs = 3000)
    {
        // -1 means that start has not returned yet. The value is atomic because the second thread
        // writes it while this one polls it.
        std::atomic<int> role { -1 };
        std::thread second ([&]
        {
            InstanceHandOver later (folder);
            role = (int) later.start (parameters, timeoutMs);
        });
        // Both conditions are needed: the later start may have its answer before the first
        // instance's handler has run on this thread. The list must be empty on entry, or the wait
        // would not cover the delivery. A start that hands nothing over uses up the full time.
        trevanta::testing::pumpUntil ([&] { return role.load() >= 0 && ! received.isEmpty(); }, timeoutMs + 2000);
        second.join();
        // Anything still queued runs now, so an extra delivery would overwrite the list before the
        // caller compares it.
        trevanta::testing::pumpFor (20);
        return (InstanceHandOver::Role) role.load();
    }
}

TEST (HandOverMessage, EncodesLengthThenZeroEndedParameters)
{
    const auto block = trevanta::encodeHandOverMessage ({ "/a b.wav", juce::String::fromUTF8 ("\xc3\xb1") });
    // The length is big-endian and leaves out its own four bytes: 8 characters and a zero, then 2
    // bytes and a zero, make 12. The whole block is 16 bytes.
    const unsigned char expected[] = { 0, 0, 0, 12, '/', 'a', ' ', 'b', '.', 'w', 'a', 'v', 0, 0xC3, 0xB1, 0 };
    ASSERT_EQ (block.getSize(), sizeof (expected));
    EXPECT_EQ (std::memcmp (block.getData(), expected, sizeof (expected)), 0);

    // The decoder takes the payload alone, so the four length bytes are skipped.
    const auto back = trevanta::decodeHandOverPayload (expected + 4, sizeof (expected) - 4);
    ASSERT_TRUE (back.has_value());
    ASSERT_EQ (back->size(), 2);
    EXPECT_EQ ((*back)[0], "/a b.wav");
    EXPECT_EQ ((*back)[1], juce::String::fromUTF8 ("\xc3\xb1"));
}

TEST (HandOverMessage, MalformedPayloadsAreRefused)
{
    const char unterminated[] = { 'a', 'b' };
    // 0xC3 opens a two-byte UTF-8 sequence, and the zero after it is no continuation byte.
    const char badUtf8[] = { '/', (char) 0xC3, 0 };
    EXPECT_FALSE (trevanta::decodeHandOverPayload (unterminated, sizeof (unterminated)).has_value());
    EXPECT_FALSE (trevanta::decodeHandOverPayload (badUtf8, sizeof (badUtf8)).has_value());

    // No bytes at all is a valid list of no parameters, distinct from the empty optional that
    // marks a refusal.
    const auto empty = trevanta::decodeHandOverPayload ("", 0);
    ASSERT_TRUE (empty.has_value());
    EXPECT_TRUE (empty->isEmpty());
}

TEST_F (HandOver, SecondStartHandsItsParametersToTheFirst)
{
    InstanceHandOver first (folder);
    juce::StringArray received;
    // The handler is set before start, because from then on another start can connect.
    first.onParameters = [&] (juce::StringArray p) { received = p; };
    ASSERT_EQ (first.start ({ "ignored" }), InstanceHandOver::Role::primary);

    // The socket is this user's alone.
    struct stat info {};
    ASSERT_EQ (::stat (first.getSocketFile().getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISSOCK (info.st_mode));
    // The mask 077 covers the group and other bits; none of them may be set.
    EXPECT_EQ (info.st_mode & 077, 0u);

    EXPECT_EQ (startSecond (folder, { "/sets/friday night.wav", "two" }, received), InstanceHandOver::Role::handedOver);
    EXPECT_EQ (received, juce::StringArray ({ "/sets/friday night.wav", "two" }));
}

TEST_F (HandOver, OversizedAndMalformedMessagesAreRefusedAndTheInstanceCarriesOn)
{
    InstanceHandOver first (folder);
    juce::StringArray received;
    int calls = 0;
    first.onParameters = [&] (juce::StringArray p) { received = p; ++calls; };
    ASSERT_EQ (first.start ({}), InstanceHandOver::Role::primary);
    const auto socket = first.getSocketFile();

    // 64 KiB + 1 announced: refused before anything is read.
    const unsigned char tooLong[] = { 0, 1, 0, 1, 'x' };
    // The length bytes 0, 1, 0, 1 read as 65537. An answer byte of 0 means refused and 1 means
    // taken.
    EXPECT_EQ (sendRaw (socket, tooLong, sizeof (tooLong)), 0);

    // Exactly 64 KiB of a zero-ended parameter is still taken.
    juce::MemoryBlock largest (4 + trevanta::maxHandOverPayloadBytes, true);
    auto* bytes = static_cast<unsigned char*> (largest.getData());
    // This makes the length bytes 0, 1, 0, 0, which is 65536.
    bytes[1] = 1;
    // Filling one byte less than the payload leaves the last byte at the zero the block was
    // created with, which ends the parameter.
    std::memset (bytes + 4, 'a', trevanta::maxHandOverPayloadBytes - 1);
    // This thread is blocked in recv here and pumps nothing, so the answer must not depend on the
    // message loop. Only the handler call waits for the pumping further down.
    EXPECT_EQ (sendRaw (socket, largest.getData(), largest.getSize()), 1);

    // Cut short, not UTF-8, not zero-ended, a header alone.
    const unsigned char shortOne[] = { 0, 0, 0, 10, 'a', 'b', 0 };
    // 0xFF never occurs in UTF-8. The length and the closing zero are right, so only the encoding
    // can cause the refusal.
    const unsigned char notUtf8[] = { 0, 0, 0, 3, '/', 0xFF, 0 };
    const unsigned char unterminated[] = { 0, 0, 0, 2, '/', 'a' };
    // Only two of the four length bytes, so the stream ends before the length is known.
    const unsigned char header[] = { 0, 0 };
    EXPECT_EQ (sendRaw (socket, shortOne, sizeof (shortOne)), 0);
    EXPECT_EQ (sendRaw (socket, notUtf8, sizeof (notUtf8)), 0);
    EXPECT_EQ (sendRaw (socket, unterminated, sizeof (unterminated)), 0);
    EXPECT_EQ (sendRaw (socket, header, sizeof (header)), 0);

    trevanta::testing::pumpUntil ([&] { return calls == 1; }, 2000);
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (received.size(), 1);
    EXPECT_EQ (received[0].length(), (int) trevanta::maxHandOverPayloadBytes - 1);

    // A peer that says nothing is dropped after the deadline, and then a real start is served.
    const auto silent = connectTo (socket);
    ASSERT_GE (silent, 0);
    // startSecond stops waiting once the list has content, so the earlier parameter must not be
    // left in it.
    received.clear();
    // The longer limit gives the later start time to outlast the deadline of the silent peer,
    // which stays connected throughout.
    EXPECT_EQ (startSecond (folder, { "/after.wav" }, received, 5000), InstanceHandOver::Role::handedOver);
    EXPECT_EQ (received, juce::StringArray ({ "/after.wav" }));
    ::close (silent);
}

TEST_F (HandOver, ALineTooLongForOneMessageSendsTheParametersThatFit)
{
    InstanceHandOver first (folder);
    juce::StringArray received;
    first.onParameters = [&] (juce::StringArray p) { received = p; };
    ASSERT_EQ (first.start ({}), InstanceHandOver::Role::primary);

    // With their closing zeros the parameters take 11, 40001 and 40001 bytes. The first two make
    // 40012 and fit into 65536; the third would bring the total to 80013, so it is left out whole,
    // not cut.
    const auto big = juce::String::repeatedString ("b", 40000);
    EXPECT_EQ (startSecond (folder, { "/first.wav", big, big }, received), InstanceHandOver::Role::handedOver);
    ASSERT_EQ (received.size(), 2);
    EXPECT_EQ (received[0], "/first.wav");
    EXPECT_EQ (received[1], big);
}

TEST_F (HandOver, SocketLeftByADeadInstanceIsReplaced)
{
    // A dead instance: its socket file is still there, bound by nobody, and its lock is free.
    {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        // The name has to match the socket file InstanceHandOver uses in its folder, or there
        // would be nothing to replace.
        const auto path = folder.getChildFile ("Trevanta.socket").getFullPathName();
        std::strncpy (address.sun_path, path.toRawUTF8(), sizeof (address.sun_path) - 1);
        const auto fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
        // bind creates the file, and closing the descriptor does not remove it.
        ASSERT_EQ (::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);
        ::close (fd);
        ASSERT_TRUE (folder.getChildFile ("Trevanta.socket").exists());
        EXPECT_EQ (connectTo (folder.getChildFile ("Trevanta.socket")), -1);   // nobody answers
    }

    InstanceHandOver next (folder);
    juce::StringArray received;
    next.onParameters = [&] (juce::StringArray p) { received = p; };
    // Binding to a path that exists fails, so the leftover has to go before the new socket can be
    // made. The hand-over that follows proves that the new one is reachable.
    ASSERT_EQ (next.start ({}), InstanceHandOver::Role::primary);
    EXPECT_EQ (startSecond (folder, { "/x.wav" }, received), InstanceHandOver::Role::handedOver);
    EXPECT_EQ (received, juce::StringArray ({ "/x.wav" }));
}

TEST_F (HandOver, AfterTheFirstEndsTheNextStartIsTheInstance)
{
    {
        InstanceHandOver first (folder);
        ASSERT_EQ (first.start ({}), InstanceHandOver::Role::primary);
    }
    // Ending the scope destroys the first instance, which must take its socket file with it.
    EXPECT_FALSE (folder.getChildFile ("Trevanta.socket").exists());

    InstanceHandOver second (folder);
    EXPECT_EQ (second.start ({}), InstanceHandOver::Role::primary);
}

TEST_F (HandOver, LockHeldButNobodyListensIsNoAnswerWithinTheTime)
{
    const auto lock = ::open (folder.getChildFile ("Trevanta.lock").getFullPathName().toRawUTF8(), O_RDWR | O_CREAT, 0600);
    // A flock lock belongs to the open file description, so holding it here shuts out a separate
    // open of the same file even within one process.
    ASSERT_EQ (::flock (lock, LOCK_EX), 0);

    const auto started = juce::Time::getMillisecondCounter();
    InstanceHandOver later (folder);
    EXPECT_EQ (later.start ({ "/a.wav" }, 300), InstanceHandOver::Role::noAnswer);
    // The bound is far above the 300 ms limit to allow for a busy machine. The unsigned difference
    // stays right if the counter wraps.
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 2000u);
    ::close (lock);
}

TEST_F (HandOver, OpenOrForeignFoldersAreNotUsed)
{
    // The default folder is private to this user: a world-writable one is refused.
    ::chmod (folder.getFullPathName().toRawUTF8(), 0777);
    const auto saved = juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});
    // An unset variable and one set to an empty string both read as empty, so this flag decides
    // between restoring and unsetting.
    const auto hadOne = std::getenv ("XDG_RUNTIME_DIR") != nullptr;
    ::setenv ("XDG_RUNTIME_DIR", folder.getFullPathName().toRawUTF8(), 1);
    const auto chosen = trevanta::defaultHandOverFolder();
    EXPECT_NE (chosen, folder);

    ::chmod (folder.getFullPathName().toRawUTF8(), 0700);
    // The same folder is accepted once its mode is 0700, so the mode alone caused the refusal.
    // These checks are EXPECT and not ASSERT, so the environment is restored even when one fails.
    EXPECT_EQ (trevanta::defaultHandOverFolder(), folder);

    if (hadOne)
        ::setenv ("XDG_RUNTIME_DIR", saved.toRawUTF8(), 1);
    else
        ::unsetenv ("XDG_RUNTIME_DIR");

    // Without one, the fallback in the temporary folder is made private.
    if (chosen != juce::File())
    {
        struct stat info {};
        // lstat does not follow a symbolic link, so a link in place of the directory would fail
        // the next check.
        ASSERT_EQ (::lstat (chosen.getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_TRUE (S_ISDIR (info.st_mode));
        EXPECT_EQ (info.st_mode & 077, 0u);
        EXPECT_EQ (info.st_uid, ::geteuid());
    }
}

TEST_F (HandOver, PeerOfAnotherUserIsRefusedUnread)
{
    // A listening socket that anybody may reach, so that only the credential check stands
    // between a foreign peer and the message.
    ::chmod (folder.getFullPathName().toRawUTF8(), 0777);
    const auto socketFile = folder.getChildFile ("open.socket");
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy (address.sun_path, socketFile.getFullPathName().toRawUTF8(), sizeof (address.sun_path) - 1);
    const auto listener = ::socket (AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ (::bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);
    ::chmod (socketFile.getFullPathName().toRawUTF8(), 0777);
    ASSERT_EQ (::listen (listener, 2), 0);

    const auto message = trevanta::encodeHandOverMessage ({ "/etc/foreign.wav" });
    const auto connectAndSend = [&]
    {
        const auto fd = connectTo (socketFile);
        if (fd < 0)
            return false;
        ::send (fd, message.getData(), message.getSize(), MSG_NOSIGNAL);
        char answer = 0;
        ::recv (fd, &answer, 1, 0);
        ::close (fd);
        return true;
    };

    int calls = 0;
    const auto serveOne = [&]
    {
        const auto connection = ::accept (listener, nullptr, nullptr);
        // The handler runs before this call returns, so the count can be checked without pumping.
        // The connection stays the caller's to close.
        const auto result = trevanta::serveHandOverConnection (connection, 2000, [&] (juce::StringArray) { ++calls; });
        ::close (connection);
        return result;
    };

    // The same user is served.
    std::thread same ([&] { connectAndSend(); });
    EXPECT_EQ (serveOne(), HandOverResult::accepted);
    // Joining before the fork below also means that the client thread is gone when the process is
    // copied.
    same.join();
    EXPECT_EQ (calls, 1);

    if (::geteuid() != 0)
    {
        ::close (listener);
        GTEST_SKIP() << "switching to another user needs root; the same-user path is checked above";
    }

    // Another user: a child process that drops to "nobody" and sends a well-formed message
    // (only system calls after the fork: everything it needs is made before).
    const auto* messageBytes = static_cast<const char*> (message.getData());
    const auto messageSize = message.getSize();
    const auto child = ::fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        // The group is changed first, because giving up root through setuid also takes away the
        // right to change it. The exit codes 3, 4 and 5 tell the parent which step went wrong.
        if (::setgid (65534) != 0 || ::setuid (65534) != 0)
            ::_exit (3);
        const auto fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
        if (::connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0)
            ::_exit (4);
        ::send (fd, messageBytes, messageSize, MSG_NOSIGNAL);
        // Closing a socket with unread bytes can reach the peer as an error instead of an end of
        // stream, so both 0 and -1 count as no answer.
        char answer = 0;
        // A foreign peer gets no answer: the connection is closed unread.
        ::_exit (::recv (fd, &answer, 1, 0) <= 0 ? 0 : 5);
    }

    EXPECT_EQ (serveOne(), HandOverResult::foreignPeer);
    int status = 0;
    ::waitpid (child, &status, 0);
    // The exit code has meaning only if the child ended by itself and not by a signal.
    EXPECT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 0);
    // The count still stands at 1 from the same-user connection, so the foreign message never
    // reached the handler.
    EXPECT_EQ (calls, 1);
    ::close (listener);
}
