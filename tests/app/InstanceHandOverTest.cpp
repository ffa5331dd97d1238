// The hand-over between a running instance and a later start: one lock and one socket per
// user, one bounded message per connection, peers of other users refused, and a socket left
// by an instance that died replaced by the next start.
#include "app/InstanceHandOver.h"

#include "support/LocalSocket.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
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
    // Each test gets a folder of its own, so the lock and socket of one test never meet those of
    // another. Within a test, instances built on the same folder compete for the same lock.
    class HandOver : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // createTempFile only picks an unused name; the folder is made by the next call. The
            // mode is then set outright because the one given at creation depends on the umask,
            // and start() treats a private folder differently from an open one.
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
            // -2 keeps a failed connect apart from -1, a connection that closed without an answer.
            // The other results are the answer byte itself: 1 for taken, 0 for refused.
            if (fd < 0)
                return -2;
            // MSG_NOSIGNAL turns a send to a closed peer into an error; without it SIGPIPE would
            // end the whole test process.
            if (size > 0)
                EXPECT_EQ (::send (fd, data, size, MSG_NOSIGNAL), (ssize_t) size);
            // Closing only the writing half shows the instance the end of the data at once, so a
            // message cut short is judged without waiting for more. The reading half stays open
            // for the answer.
            if (closeWriting)
                ::shutdown (fd, SHUT_WR);
            char answer = 0;
            const auto n = ::recv (fd, &answer, 1, 0);
            ::close (fd);
            return n == 1 ? answer : -1;
        }

        static int connectTo (const juce::File& socketFile)
        {
            return trevanta::testing::connectToLocalSocket (socketFile);
        }

        juce::File folder;
    };

    // Runs the second start on another thread, as a second process would, while this (the
    // message) thread pumps the first instance's posted messages.
    InstanceHandOver::Role startSecond (const juce::File& folder, const juce::StringArray& parameters,
                                        juce::StringArray& received, int timeoutMs = 3000)
    {
        // -1 means that start() has not returned yet. The value is atomic because the second
        // thread writes it while this one polls it.
        std::atomic<int> role { -1 };
        std::thread second ([&]
        {
            InstanceHandOver later (folder);
            role = (int) later.start (parameters, timeoutMs);
        });
        // Parameters reach onParameters through a posted message, so this thread has to pump
        // rather than just join. The caller must pass an empty `received`, or the wait could end
        // before the new parameters arrive. A start that is not handed over uses up the full time,
        // 5000 ms with the default of 3000.
        trevanta::testing::pumpUntil ([&] { return role.load() >= 0 && ! received.isEmpty(); }, timeoutMs + 2000);
        // The thread holds references to locals of this function, so it must end before the
        // function returns.
        second.join();
        // A little more pumping lets a surplus call show itself in `received` before the test
        // compares it.
        trevanta::testing::pumpFor (20);
        return (InstanceHandOver::Role) role.load();
    }
}

TEST (HandOverMessage, EncodesLengthThenZeroEndedParameters)
{
    const auto block = trevanta::encodeHandOverMessage ({ "/a b.wav", juce::String::fromUTF8 ("\xc3\xb1") });
    // The length is big-endian and leaves out its own four bytes: 8 for "/a b.wav", 2 for the
    // UTF-8 letter and one zero after each give 12, in a block of 16.
    const unsigned char expected[] = { 0, 0, 0, 12, '/', 'a', ' ', 'b', '.', 'w', 'a', 'v', 0, 0xC3, 0xB1, 0 };
    // The size has to match first, since the comparison below reads that many bytes from the
    // block.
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
    // 0xC3 opens a two-byte sequence, but the next byte is the terminator and not a continuation.
    const char badUtf8[] = { '/', (char) 0xC3, 0 };
    EXPECT_FALSE (trevanta::decodeHandOverPayload (unterminated, sizeof (unterminated)).has_value());
    EXPECT_FALSE (trevanta::decodeHandOverPayload (badUtf8, sizeof (badUtf8)).has_value());

    // No bytes at all is a valid message with no parameters: the result holds an empty array,
    // unlike a refusal, which holds nothing.
    const auto empty = trevanta::decodeHandOverPayload ("", 0);
    ASSERT_TRUE (empty.has_value());
    EXPECT_TRUE (empty->isEmpty());
}

TEST_F (HandOver, SecondStartHandsItsParametersToTheFirst)
{
    InstanceHandOver first (folder);
    juce::StringArray received;
    // Set before start(), so that the callback is in place before the first connection can come
    // in.
    first.onParameters = [&] (juce::StringArray p) { received = p; };
    ASSERT_EQ (first.start ({ "ignored" }), InstanceHandOver::Role::primary);

    // The socket is this user's alone.
    struct stat info {};
    ASSERT_EQ (::stat (first.getSocketFile().getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISSOCK (info.st_mode));
    // The mask 077 picks the group and other bits; not one of them may be set.
    EXPECT_EQ (info.st_mode & 077, 0u);

    EXPECT_EQ (startSecond (folder, { "/sets/friday night.wav", "two" }, received), InstanceHandOver::Role::handedOver);
    // Order and the space inside a parameter survive, because parameters are split at zero bytes
    // and nowhere else.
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
    EXPECT_EQ (sendRaw (socket, tooLong, sizeof (tooLong)), 0);

    // Exactly 64 KiB of a zero-ended parameter is still taken.
    juce::MemoryBlock largest (4 + trevanta::maxHandOverPayloadBytes, true);
    auto* bytes = static_cast<unsigned char*> (largest.getData());
    // This makes the header 0, 1, 0, 0, which reads as 65536, exactly the limit.
    bytes[1] = 1;
    std::memset (bytes + 4, 'a', trevanta::maxHandOverPayloadBytes - 1);
    EXPECT_EQ (sendRaw (socket, largest.getData(), largest.getSize()), 1);

    // Cut short, not UTF-8, not zero-ended, a header alone.
    const unsigned char shortOne[] = { 0, 0, 0, 10, 'a', 'b', 0 };
    const unsigned char notUtf8[] = { 0, 0, 0, 3, '/', 0xFF, 0 };
    const unsigned char unterminated[] = { 0, 0, 0, 2, '/', 'a' };
    const unsigned char header[] = { 0, 0 };
    EXPECT_EQ (sendRaw (socket, shortOne, sizeof (shortOne)), 0);
    EXPECT_EQ (sendRaw (socket, notUtf8, sizeof (notUtf8)), 0);
    EXPECT_EQ (sendRaw (socket, unterminated, sizeof (unterminated)), 0);
    EXPECT_EQ (sendRaw (socket, header, sizeof (header)), 0);

    // `calls` could not change during the sends above, since nothing pumped the message thread.
    // Only the largest message may have been posted; a refused one would raise the count to two or
    // more.
    trevanta::testing::pumpUntil ([&] { return calls == 1; }, 2000);
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (received.size(), 1);
    EXPECT_EQ (received[0].length(), (int) trevanta::maxHandOverPayloadBytes - 1);

    // A peer that says nothing is dropped after the deadline, and then a real start is served.
    const auto silent = connectTo (socket);
    ASSERT_GE (silent, 0);
    // startSecond waits for a non-empty array, and the large parameter from before would satisfy
    // it at once.
    received.clear();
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

    // With their zeros the parameters take 11, 40001 and 40001 bytes. The first two make 40012 and
    // fit into 65536; the third would bring the total to 80013 and is left out.
    const auto big = juce::String::repeatedString ("b", 40000);
    EXPECT_EQ (startSecond (folder, { "/first.wav", big, big }, received), InstanceHandOver::Role::handedOver);
    ASSERT_EQ (received.size(), 2);
    EXPECT_EQ (received[0], "/first.wav");
    EXPECT_EQ (received[1], big);
}

TEST_F (HandOver, AHugeArgumentDoesNotPushOutTheSetAfterIt)
{
    InstanceHandOver first (folder);
    juce::StringArray received;
    first.onParameters = [&] (juce::StringArray p) { received = p; };
    ASSERT_EQ (first.start ({}), InstanceHandOver::Role::primary);

    // Larger than a whole message on its own (the system allows an argument of 128 KiB).
    const auto huge = "/" + juce::String::repeatedString ("./", 60000) + "a.wav";
    // The huge argument stands both before and after the set, so the sender must skip what does
    // not fit and go on, not stop at the first one.
    EXPECT_EQ (startSecond (folder, { huge, "/sets/after.wav", huge }, received), InstanceHandOver::Role::handedOver);
    EXPECT_EQ (received, juce::StringArray ({ "/sets/after.wav" }));
}

TEST_F (HandOver, SocketLeftByADeadInstanceIsReplaced)
{
    // A dead instance: its socket file is still there, bound by nobody, and its lock is free.
    {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const auto path = folder.getChildFile ("Trevanta.socket").getFullPathName();
        // The address was zeroed and the copy stops one byte early, so the path is zero-ended
        // whatever its length.
        std::strncpy (address.sun_path, path.toRawUTF8(), sizeof (address.sun_path) - 1);
        const auto fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
        // bind() creates the file in the folder, and closing the descriptor does not remove it.
        // That is the state a crashed process leaves behind.
        ASSERT_EQ (::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);
        ::close (fd);
        ASSERT_TRUE (folder.getChildFile ("Trevanta.socket").exists());
        EXPECT_EQ (connectTo (folder.getChildFile ("Trevanta.socket")), -1);   // nobody answers
    }

    InstanceHandOver next (folder);
    juce::StringArray received;
    next.onParameters = [&] (juce::StringArray p) { received = p; };
    // The free lock makes this start the primary; the leftover file alone does not count as a
    // running instance.
    ASSERT_EQ (next.start ({}), InstanceHandOver::Role::primary);
    EXPECT_EQ (startSecond (folder, { "/x.wav" }, received), InstanceHandOver::Role::handedOver);
    EXPECT_EQ (received, juce::StringArray ({ "/x.wav" }));
}

TEST_F (HandOver, AfterTheFirstEndsTheNextStartIsTheInstance)
{
    {
        // The inner scope ends the first instance, which must remove its socket and let go of the
        // lock before the next start.
        InstanceHandOver first (folder);
        ASSERT_EQ (first.start ({}), InstanceHandOver::Role::primary);
    }
    EXPECT_FALSE (folder.getChildFile ("Trevanta.socket").exists());

    InstanceHandOver second (folder);
    EXPECT_EQ (second.start ({}), InstanceHandOver::Role::primary);
}

TEST_F (HandOver, LockHeldButNobodyListensIsNoAnswerWithinTheTime)
{
    // flock() ties the lock to this open descriptor and not to the process, so a second open of
    // the same file meets it as held, even from the same test.
    const auto lock = ::open (folder.getChildFile ("Trevanta.lock").getFullPathName().toRawUTF8(), O_RDWR | O_CREAT, 0600);
    ASSERT_EQ (::flock (lock, LOCK_EX), 0);

    const auto started = juce::Time::getMillisecondCounter();
    InstanceHandOver later (folder);
    EXPECT_EQ (later.start ({ "/a.wav" }, 300), InstanceHandOver::Role::noAnswer);
    // The unsigned difference stays right when the counter wraps. 2000 ms leaves slack above the
    // 300 allowed and still catches a start that ignores its limit.
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 2000u);
    ::close (lock);
}

TEST_F (HandOver, OpenOrForeignFoldersAreNotUsed)
{
    // The default folder is private to this user: a world-writable one is refused.
    ::chmod (folder.getFullPathName().toRawUTF8(), 0777);
    const auto saved = juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});
    // Records whether the variable was there at all, so that the end of the test can either
    // restore it or remove it.
    const auto hadOne = std::getenv ("XDG_RUNTIME_DIR") != nullptr;
    ::setenv ("XDG_RUNTIME_DIR", folder.getFullPathName().toRawUTF8(), 1);
    const auto chosen = trevanta::defaultHandOverFolder();
    // The folder belongs to this user, so its mode alone is the reason to turn it down. The check
    // below confirms this: with 0700 the same folder is taken as it is.
    EXPECT_NE (chosen, folder);

    ::chmod (folder.getFullPathName().toRawUTF8(), 0700);
    EXPECT_EQ (trevanta::defaultHandOverFolder(), folder);

    // The environment belongs to the whole process, and later tests must find it as it was.
    if (hadOne)
        ::setenv ("XDG_RUNTIME_DIR", saved.toRawUTF8(), 1);
    else
        ::unsetenv ("XDG_RUNTIME_DIR");

    // Without one, the fallback in the temporary folder is made private.
    if (chosen != juce::File())
    {
        struct stat info {};
        // lstat() looks at the path itself, so a link to a directory would fail the S_ISDIR check
        // instead of passing for one.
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
    // The test brings its own listener and calls serveHandOverConnection directly, because an
    // InstanceHandOver keeps its socket to one user and a foreign peer could not even connect.
    const auto socketFile = folder.getChildFile ("open.socket");
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy (address.sun_path, socketFile.getFullPathName().toRawUTF8(), sizeof (address.sun_path) - 1);
    const auto listener = ::socket (AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ (::bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);
    ::chmod (socketFile.getFullPathName().toRawUTF8(), 0777);
    ASSERT_EQ (::listen (listener, 2), 0);

    // The message is well formed, so a refusal can only come from who sent it.
    const auto message = trevanta::encodeHandOverMessage ({ "/etc/foreign.wav" });
    const auto connectAndSend = [&]
    {
        const auto fd = connectTo (socketFile);
        if (fd < 0)
            return false;
        ::send (fd, message.getData(), message.getSize(), MSG_NOSIGNAL);
        // Waiting for the answer keeps the connection open until the other side has finished with
        // it.
        char answer = 0;
        ::recv (fd, &answer, 1, 0);
        ::close (fd);
        return true;
    };

    int calls = 0;
    const auto serveOne = [&]
    {
        // accept() blocks until a client is in the queue, so the client has to run on another
        // thread or in another process. The connection stays owned by the caller, which closes it
        // after serving.
        const auto connection = ::accept (listener, nullptr, nullptr);
        const auto result = trevanta::serveHandOverConnection (connection, 2000, [&] (juce::StringArray) { ++calls; });
        ::close (connection);
        return result;
    };

    // The same user is served.
    std::thread same ([&] { connectAndSend(); });
    EXPECT_EQ (serveOne(), HandOverResult::accepted);
    same.join();
    // No pumping is needed here: serveHandOverConnection runs the callback before it returns.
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
        // The group goes first, since a process that has given up root may no longer change it.
        // Each exit code names the step that failed: 3 for the identity, 4 for the connect, 5 for
        // an unexpected answer.
        if (::setgid (65534) != 0 || ::setuid (65534) != 0)
            ::_exit (3);
        const auto fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
        if (::connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0)
            ::_exit (4);
        ::send (fd, messageBytes, messageSize, MSG_NOSIGNAL);
        // Either end of stream or an error counts as no answer, as closing a socket with unread
        // data can reach the peer as a reset.
        char answer = 0;
        // A foreign peer gets no answer: the connection is closed unread.
        ::_exit (::recv (fd, &answer, 1, 0) <= 0 ? 0 : 5);
    }

    EXPECT_EQ (serveOne(), HandOverResult::foreignPeer);
    int status = 0;
    ::waitpid (child, &status, 0);
    EXPECT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 0);
    // Still 1 from the same-user part: the foreign message never reached the callback.
    EXPECT_EQ (calls, 1);
    ::close (listener);
}

namespace
{
    // Builds a string from raw bytes, zeros and values above 0x7F included, without a cast at each
    // one.
    std::string text (std::initializer_list<unsigned char> bytes) { return std::string (bytes.begin(), bytes.end()); }

    // A message as a peer sends it: the length, then the payload as given.
    std::string framed (const std::string& payload)
    {
        const auto size = (juce::uint32) payload.size();
        // Most significant byte first: a payload of 60000 bytes gets the header 0, 0, 0xEA, 0x60.
        std::string message { (char) (size >> 24), (char) (size >> 16), (char) (size >> 8), (char) size };
        return message + payload;
    }
}

TEST (HandOverMessage, HostilePayloadsAsATable)
{
    // The names 0 to 19999 come to 128890 bytes with their slashes and zeros. That is more than
    // one message may carry, so the 64 KiB limit is not applied by the decoder itself.
    std::string thousands;
    for (int i = 0; i < 20000; ++i)
        thousands += "/" + std::to_string (i) + '\0';

    struct Case
    {
        const char* what;
        std::string payload;
        int parameters;   // -1: refused
    };
    // Literals with zeros inside are given with their length, since they would otherwise end at
    // the first zero. The overlong rows spell '/' or zero in more bytes than needed (0xC0 0xAF
    // stands for 0x2F), 0xED 0xA0 0x80 is the surrogate U+D800, and 0xF4 0x90 0x80 0x80 is
    // U+110000. After 0xD6 a lenient decoder could swallow the slash that follows and change the
    // path.
    const Case cases[] = {
        { "two plain parameters",          std::string ("/a.wav\0b\0", 9),                     2 },
        { "empty parameters",              std::string ("\0\0\0", 3),                          3 },
        { "no terminator",                 "/a.wav",                                           -1 },
        { "cut inside a sequence",         text ({ '/', 0xC3 }),                               -1 },
        { "bad lead byte",                 text ({ '/', 0xD6, '/', '/', 'x', 0 }),             -1 },
        { "stray continuation",            text ({ '/', 0x80, 0 }),                            -1 },
        { "overlong slash",                text ({ 0xC0, 0xAF, 'x', 0 }),                      -1 },
        { "overlong nul",                  text ({ '/', 0xC0, 0x80, 0 }),                      -1 },
        { "overlong three bytes",          text ({ '/', 0xE0, 0x80, 0xAF, 0 }),                -1 },
        { "surrogate",                     text ({ '/', 0xED, 0xA0, 0x80, 0 }),                -1 },
        { "above U+10FFFF",                text ({ '/', 0xF4, 0x90, 0x80, 0x80, 0 }),          -1 },
        { "bad second beside a good one",  std::string ("/a.wav\0", 7) + text ({ 0xFF, 0 }),   -1 },
        { "four-byte letter",              text ({ '/', 0xF0, 0x9F, 0x8E, 0xA7, 0 }),          1 },
        { "thousands of parameters",       thousands,                                          20000 },
    };

    for (const auto& c : cases)
    {
        const auto decoded = trevanta::decodeHandOverPayload (c.payload.data(), c.payload.size());
        if (c.parameters < 0)
        {
            EXPECT_FALSE (decoded.has_value()) << c.what;
            continue;
        }
        // Has to stop the test on failure, because the next line dereferences the result.
        ASSERT_TRUE (decoded.has_value()) << c.what;
        EXPECT_EQ (decoded->size(), c.parameters) << c.what;
    }

    // What is taken reads back as the same bytes.
    const auto letter = trevanta::decodeHandOverPayload ("/\xF0\x9F\x8E\xA7", 6);
    ASSERT_TRUE (letter.has_value());
    EXPECT_EQ ((*letter)[0].toStdString(), "/\xF0\x9F\x8E\xA7");
}

TEST_F (HandOver, HostileMessagesOverTheSocketAreRefusedAndTheInstanceCarriesOn)
{
    InstanceHandOver first (folder);
    // A list of deliveries rather than the last one, so that a refused message that got through
    // would show up as an extra entry.
    std::vector<juce::StringArray> received;
    first.onParameters = [&] (juce::StringArray p) { received.push_back (p); };
    ASSERT_EQ (first.start ({}), InstanceHandOver::Role::primary);
    const auto socket = first.getSocketFile();

    // 30000 parameters of two bytes each make 60000, close below the limit.
    std::string thousands;
    for (int i = 0; i < 30000; ++i)
        thousands += std::string ("/") + '\0';

    struct Case
    {
        const char* what;
        std::string bytes;
        int answer;   // 1 taken, 0 refused
    };
    // "cut payload" keeps 8 of 11 bytes: the header announcing seven and only four of them. "four
    // GiB announced" is 0xFFFFFFFF, which must be compared as unsigned; read as a signed number it
    // would be -1 and pass an upper limit. "nothing at all" just closes its writing half and is
    // still answered with 0.
    const Case cases[] = {
        { "overlong",               framed (text ({ '/', 0xC0, 0xAF, 0 })),                    0 },
        { "surrogate",              framed (text ({ '/', 0xED, 0xB0, 0x80, 0 })),              0 },
        { "bad byte before //",     framed (text ({ '/', 0xD6, '/', '/', 'x', '.', 'w', 'a', 'v', 0 })), 0 },
        { "no terminator",          framed ("/x.wav"),                                         0 },
        { "cut payload",            framed (std::string ("/x.wav\0", 7)).substr (0, 8),        0 },
        { "cut header",             std::string ("\0\0", 2),                                   0 },
        { "nothing at all",         {},                                                        0 },
        { "four GiB announced",     text ({ 0xFF, 0xFF, 0xFF, 0xFF }) + "/",                   0 },
        { "thousands of parameters", framed (thousands),                                       1 },
    };

    // All these answers arrive while the message thread is busy here, so the instance must read
    // and answer on another thread.
    for (const auto& c : cases)
        EXPECT_EQ (sendRaw (socket, c.bytes.data(), c.bytes.size()), c.answer) << c.what;

    // Only the well-formed one reached the message thread, and a real start still does.
    ASSERT_TRUE (trevanta::testing::pumpUntil ([&] { return received.size() == 1; }, 5000));
    EXPECT_EQ (received[0].size(), 30000);

    juce::StringArray after;
    // The callback is swapped on the message thread, the thread that calls it, and the earlier
    // delivery has been taken by then.
    first.onParameters = [&] (juce::StringArray p) { after = p; };
    EXPECT_EQ (startSecond (folder, { "/after.wav" }, after), InstanceHandOver::Role::handedOver);
    EXPECT_EQ (after, juce::StringArray ({ "/after.wav" }));
}

TEST_F (HandOver, SilentAndSlowPeersHoldBackNobody)
{
    InstanceHandOver first (folder);
    juce::StringArray received;
    first.onParameters = [&] (juce::StringArray p) { received = p; };
    ASSERT_EQ (first.start ({}), InstanceHandOver::Role::primary);
    const auto socket = first.getSocketFile();

    // Twenty peers that connect and say nothing, and four that send a message a byte at a
    // time, far too slowly to finish within their deadline.
    std::vector<int> silent;
    for (int i = 0; i < 20; ++i)
    {
        silent.push_back (connectTo (socket));
        ASSERT_GE (silent.back(), 0);
    }

    // -3 means that no answer byte came. The vector has its full size before the threads start, so
    // each writes its own element and no lock is needed.
    std::vector<int> trickleAnswers (4, -3);
    std::vector<std::thread> tricklers;
    for (int t = 0; t < 4; ++t)
    {
        // `t` is captured by value because the loop goes on changing it while the thread runs.
        tricklers.emplace_back ([&, t]
        {
            const auto fd = connectTo (socket);
            if (fd < 0)
                return;
            const auto message = framed (std::string ("/slow.wav\0", 10));
            // Fourteen bytes with a pause of up to 300 ms after each take about 4.2 seconds, so
            // the test relies on the instance's deadline being shorter than that.
            for (size_t i = 0; i < message.size(); ++i)
            {
                if (::send (fd, message.data() + i, 1, MSG_NOSIGNAL) != 1)
                    break;
                // The poll is both the pause between two bytes and the check for an early refusal.
                pollfd p { fd, POLLIN, 0 };
                if (::poll (&p, 1, 300) > 0)
                    break;   // answered (refused) before the end
            }
            char answer = -1;
            pollfd p { fd, POLLIN, 0 };
            // The limit of ten seconds lets the thread end, and the join below return, even if no
            // answer comes.
            if (::poll (&p, 1, 10000) > 0 && ::recv (fd, &answer, 1, 0) == 1)
                trickleAnswers[(size_t) t] = answer;
            ::close (fd);
        });
    }

    // A real start with its usual time is served all the same.
    EXPECT_EQ (startSecond (folder, { "/real.wav" }, received, 5000), InstanceHandOver::Role::handedOver);
    EXPECT_EQ (received, juce::StringArray ({ "/real.wav" }));

    for (auto& t : tricklers)
        t.join();
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ (trickleAnswers[(size_t) t], 0) << "trickler " << t;   // refused at its deadline

    // The silent ones have been dropped: their connections are closed by the instance.
    for (auto fd : silent)
    {
        pollfd p { fd, POLLIN, 0 };
        // A closed connection counts as ready, so a result above zero means the instance has acted
        // on it; zero would mean that it was still held after ten seconds.
        EXPECT_GT (::poll (&p, 1, 10000), 0);
        ::close (fd);
    }
}

TEST_F (HandOver, StartsBesideAStoppedInstanceEndWithinTheirTime)
{
    // The running instance: a child that takes the lock, listens with a short queue and
    // never accepts; it is then stopped outright. Only system calls after the fork.
    const auto lockPath = folder.getChildFile ("Trevanta.lock").getFullPathName().toStdString();
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy (address.sun_path, folder.getChildFile ("Trevanta.socket").getFullPathName().toRawUTF8(), sizeof (address.sun_path) - 1);

    // The child reports over this pipe once it holds the lock and listens. Stopped any earlier, it
    // might leave the lock free and the starts below would become primary.
    int ready[2];
    ASSERT_EQ (::pipe (ready), 0);
    const auto child = ::fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        const auto lock = ::open (lockPath.c_str(), O_RDWR | O_CREAT, 0600);
        const auto fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
        if (lock < 0 || ::flock (lock, LOCK_EX) != 0 || fd < 0
            || ::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0 || ::listen (fd, 8) != 0)
            ::_exit (3);
        const char byte = 1;
        [[maybe_unused]] const auto w = ::write (ready[1], &byte, 1);
        // The child must never return from here, or it would go on running the tests as a second
        // copy.
        for (;;)
            ::pause();
    }
    ::close (ready[1]);
    char byte = 0;
    // The parent has closed its own writing end, so a child that failed gives end of file here and
    // the test stops instead of hanging.
    ASSERT_EQ (::read (ready[0], &byte, 1), 1);
    ::close (ready[0]);
    ASSERT_EQ (::kill (child, SIGSTOP), 0);

    // Twelve starts at once, each allowed one second: more than the queue holds.
    constexpr int starts = 12;
    std::atomic<int> ended { 0 }, noAnswer { 0 };
    std::vector<std::thread> threads;
    for (int i = 0; i < starts; ++i)
    {
        threads.emplace_back ([&]
        {
            InstanceHandOver later (folder);
            if (later.start ({ "/a.wav" }, 1000) == InstanceHandOver::Role::noAnswer)
                ++noAnswer;
            ++ended;
        });
    }

    // Every start gives up by itself (a start stuck in connect would wait for ever).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
    // Polling instead of joining keeps the test in charge: a join would hang together with a stuck
    // start.
    while (ended < starts && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    // EXPECT and not ASSERT, because leaving the function here would destroy threads that are not
    // joined and end the process.
    EXPECT_EQ (ended.load(), starts);

    // The child goes (which also frees any start still stuck), then the threads are joined.
    ::kill (child, SIGKILL);
    int status = 0;
    ::waitpid (child, &status, 0);
    for (auto& t : threads)
        t.join();
    EXPECT_EQ (noAnswer.load(), starts);
}

TEST_F (HandOver, AFloodOfStartsIsFoldedIntoOneCallWithTheNewest)
{
    InstanceHandOver first (folder);
    // Atomic because checkParameters is expected to run off the message thread, while the checks
    // at the end read the counts here.
    std::atomic<int> checks { 0 }, checksOnMessageThread { 0 };
    first.checkParameters = [&] (const juce::StringArray& p)
    {
        ++checks;
        if (juce::MessageManager::getInstance()->isThisTheMessageThread())
            ++checksOnMessageThread;
        return p;
    };
    juce::StringArray received;
    int calls = 0;
    first.onParameters = [&] (juce::StringArray p) { received = p; ++calls; };
    ASSERT_EQ (first.start ({}), InstanceHandOver::Role::primary);

    // 150 starts, each with 60 KiB of parameters, answered while the message thread does
    // nothing at all.
    const auto filler = std::string (60000, 'f') + '\0';
    for (int i = 0; i < 150; ++i)
    {
        const auto message = framed ("/set-" + std::to_string (i) + '\0' + filler);
        // Each send must be answered with 1 although nothing is pumped, so the answer cannot wait
        // for onParameters.
        ASSERT_EQ (sendRaw (first.getSocketFile(), message.data(), message.size()), 1) << i;
    }

    ASSERT_TRUE (trevanta::testing::pumpUntil ([&] { return received.size() == 2 && received[0] == "/set-149"; }, 10000));
    trevanta::testing::pumpFor (300);
    EXPECT_EQ (received[0], "/set-149");
    // One call would be ideal, but a delivery may go out while a newer message is still being
    // checked, so a few are allowed.
    EXPECT_LE (calls, 3);
    // Only a lower bound: messages replaced by a newer one need not be checked at all.
    EXPECT_GE (checks.load(), 1);
    EXPECT_EQ (checksOnMessageThread.load(), 0);
}

TEST_F (HandOver, TheNewestMessageThatNamesASetWins)
{
    InstanceHandOver first (folder);
    // The check can rewrite what is delivered: here it keeps the first parameter alone, and an
    // empty result means that the message names no set.
    first.checkParameters = [] (const juce::StringArray& p)
    {
        return p[0].startsWith ("/set") ? juce::StringArray (p[0]) : juce::StringArray();
    };
    std::vector<juce::String> received;
    first.onParameters = [&] (juce::StringArray p) { received.push_back (p[0]); };
    ASSERT_EQ (first.start ({}), InstanceHandOver::Role::primary);

    const auto send = [&] (const std::string& parameter)
    {
        const auto message = framed (parameter + '\0');
        // The answer is 1 for "/nothing" as well: it says that the message was well formed, not
        // that a set was found in it.
        return sendRaw (first.getSocketFile(), message.data(), message.size());
    };

    // A later start that names no set does not push out the set before it.
    ASSERT_EQ (send ("/set-a"), 1);
    ASSERT_EQ (send ("/nothing"), 1);
    ASSERT_TRUE (trevanta::testing::pumpUntil ([&] { return ! received.empty(); }, 5000));
    trevanta::testing::pumpFor (200);
    // Exactly one entry: neither the message without a set nor a second delivery of the same set
    // may show up.
    EXPECT_EQ (received, std::vector<juce::String> { "/set-a" });

    received.clear();
    ASSERT_EQ (send ("/nothing"), 1);
    ASSERT_EQ (send ("/set-b"), 1);
    ASSERT_EQ (send ("/set-c"), 1);
    ASSERT_EQ (send ("/nothing-2"), 1);
    // "/set-b" may be delivered before "/set-c" has been read, so the wait looks at the newest
    // entry and the limit below allows two.
    ASSERT_TRUE (trevanta::testing::pumpUntil ([&] { return ! received.empty() && received.back() == "/set-c"; }, 5000));
    trevanta::testing::pumpFor (200);
    EXPECT_EQ (received.back(), "/set-c");
    EXPECT_LE (received.size(), 2u);
}

TEST_F (HandOver, WhateverLiesAtTheSocketPathInOurPrivateFolderIsReplaced)
{
    // The target of the last link: replacing what lies at the socket path must remove the link and
    // leave this file untouched.
    const auto outside = juce::File::createTempFile ("outside");
    ASSERT_TRUE (outside.replaceWithText ("keep me"));

    struct Case
    {
        const char* what;
        std::function<bool (const char* path)> make;
    };
    // The kinds need different handling: a folder is not removed by unlink(), and a dangling link
    // looks absent to a check that follows links although bind() still fails on it.
    const Case cases[] = {
        { "regular file",     [] (const char* p) { return juce::File (p).replaceWithText ("junk"); } },
        { "empty folder",     [] (const char* p) { return ::mkdir (p, 0700) == 0; } },
        { "named pipe",       [] (const char* p) { return ::mkfifo (p, 0600) == 0; } },
        { "dangling link",    [] (const char* p) { return ::symlink ("/nonexistent/Trevanta.socket", p) == 0; } },
        { "link to a file",   [&] (const char* p) { return ::symlink (outside.getFullPathName().toRawUTF8(), p) == 0; } },
    };

    for (const auto& c : cases)
    {
        const auto socketPath = folder.getChildFile ("Trevanta.socket").getFullPathName();
        ASSERT_TRUE (c.make (socketPath.toRawUTF8())) << c.what;
        {
            // The scope ends the instance before the check after it, which expects the path to be
            // empty again and so leaves it free for the next case.
            InstanceHandOver first (folder);
            juce::StringArray received;
            first.onParameters = [&] (juce::StringArray p) { received = p; };
            ASSERT_EQ (first.start ({}), InstanceHandOver::Role::primary) << c.what;

            struct stat info {};
            // lstat() and not stat(), so that a link left in place would be seen as a link.
            ASSERT_EQ (::lstat (socketPath.toRawUTF8(), &info), 0) << c.what;
            EXPECT_TRUE (S_ISSOCK (info.st_mode)) << c.what;
            EXPECT_EQ (startSecond (folder, { "/x.wav" }, received), InstanceHandOver::Role::handedOver) << c.what;
            EXPECT_EQ (received, juce::StringArray ({ "/x.wav" })) << c.what;
        }
        EXPECT_FALSE (juce::File (socketPath).exists()) << c.what;
    }

    EXPECT_EQ (outside.loadFileAsString(), "keep me");
    outside.deleteFile();
}

TEST_F (HandOver, AFileAtTheSocketPathInAnOpenFolderIsLeftAlone)
{
    // Somebody else could have put it there: it is not removed, and the instance runs alone.
    ::chmod (folder.getFullPathName().toRawUTF8(), 0755);
    const auto socketFile = folder.getChildFile ("Trevanta.socket");
    ASSERT_TRUE (socketFile.replaceWithText ("not ours to remove"));

    InstanceHandOver first (folder);
    // The third outcome besides primary and handedOver: the start goes on without a socket that
    // later starts could reach.
    EXPECT_EQ (first.start ({}), InstanceHandOver::Role::alone);
    EXPECT_EQ (socketFile.loadFileAsString(), "not ours to remove");
}
