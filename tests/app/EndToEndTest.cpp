// The real program, started as a user starts it: under a private Xvfb display with the openbox
// window manager (so window frames, maximising and closing go through a real window manager),
// with its own HOME, XDG_CONFIG_HOME and XDG_RUNTIME_DIR. Windows are found and driven with
// wmctrl, xprop and xwininfo. Every process started here is ended by its pid, and every wait
// has a deadline.
#include "app/InstanceHandOver.h"
#include "support/LocalSocket.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <chrono>
#include <csignal>
#include <functional>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// POSIX leaves this declaration to the program. It serves the start of Xvfb, which inherits the
// environment of the test run; the programs under test get a list of their own instead.
extern char** environ;

#ifdef TREVANTA_APP_EXECUTABLE

namespace
{
    using namespace std::chrono_literals;

    /** A started process, ended by its pid when the object goes. */
    class Process
    {
    public:
        // Holds no process. A pid of -1 makes waiting, signalling and ending do nothing, so a
        // fixture whose SetUp stopped half-way can still be torn down.
        Process() = default;
        // Starts the program with exactly the given environment; nothing of the test's own is
        // added. The arguments must begin with the program's name, because the first one is also
        // what gets started. Failure is not thrown but shows in started().
        Process (const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                 const juce::File& errorLog = {})
        {
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init (&actions);
            posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
            posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
            // A default File means that the error output is thrown away.
            const auto log = errorLog == juce::File() ? std::string ("/dev/null") : errorLog.getFullPathName().toStdString();
            // The log is truncated on each start, so when openbox is tried several times with one
            // log the file holds the words of the last attempt.
            posix_spawn_file_actions_addopen (&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

            // The arrays only borrow the characters of the strings passed in, which is enough
            // because the started program gets its own copy. Both need the closing null pointer,
            // as the system call finds their end by it; the const_cast only satisfies the C
            // signature.
            std::vector<char*> argv, envp;
            for (auto& a : arguments) argv.push_back (const_cast<char*> (a.c_str()));
            argv.push_back (nullptr);
            for (auto& e : environment) envp.push_back (const_cast<char*> (e.c_str()));
            envp.push_back (nullptr);

            // The call returns an error number, and after a failure pid may hold anything. It is
            // set back to -1 so that no later signal goes to a process that isn't ours.
            if (posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
                pid = -1;
            posix_spawn_file_actions_destroy (&actions);
        }

        // The source is left with -1, so exactly one object owns the process and the destructor of
        // the emptied one doesn't end it.
        Process (Process&& other) noexcept : pid (std::exchange (other.pid, -1)), exitStatus (other.exitStatus) {}
        Process& operator= (Process&& other) noexcept
        {
            // The process held so far is ended and reaped first. SetUp relies on this when it
            // assigns a new openbox over one that failed.
            end();
            pid = std::exchange (other.pid, -1);
            exitStatus = other.exitStatus;
            return *this;
        }

        // An ASSERT that leaves a test early therefore leaves no process behind.
        ~Process() { end(); }

        /** Takes over a process started elsewhere. */
        static Process adopt (pid_t startedPid)
        {
            // For a start that needs more than the constructor offers, such as the extra pipe for
            // Xvfb. The process must be a child of this one, because waitpid can reap nothing
            // else.
            Process p;
            p.pid = startedPid;
            return p;
        }

        // True from a successful start until the end of the process has been noticed by
        // waitForExit or isRunning, which then clear the pid.
        bool started() const { return pid > 0; }
        pid_t id() const { return pid; }

        /** The exit code once the process has ended within the time; nothing otherwise (or
            when a signal ended it). */
        std::optional<int> waitForExit (std::chrono::milliseconds timeout)
        {
            const auto deadline = std::chrono::steady_clock::now() + timeout;
            while (pid > 0)
            {
                int status = 0;
                // Returns 0 at once while the process is alive. When it returns the pid, the
                // process has been reaped and its status can't be fetched a second time, hence the
                // copy in exitStatus.
                const auto r = ::waitpid (pid, &status, WNOHANG);
                if (r == pid)
                {
                    // After reaping, the system may give the number to another process, so it must
                    // not be signalled any more.
                    pid = -1;
                    exitStatus = WIFEXITED (status) ? std::optional<int> (WEXITSTATUS (status)) : std::nullopt;
                    return exitStatus;
                }
                // Tested after the look at the process, so even a timeout of zero notices one that
                // has already ended.
                if (std::chrono::steady_clock::now() >= deadline)
                    return std::nullopt;
                std::this_thread::sleep_for (20ms);
            }
            // Reached when there is no process to wait for. A repeated call gives the same exit
            // code as the one that saw the end.
            return exitStatus;
        }

        // Not const, since finding the process ended also reaps it. The status is kept, so a later
        // waitForExit still returns the exit code.
        bool isRunning()
        {
            if (pid <= 0)
                return false;
            int status = 0;
            if (::waitpid (pid, &status, WNOHANG) == pid)
            {
                pid = -1;
                exitStatus = WIFEXITED (status) ? std::optional<int> (WEXITSTATUS (status)) : std::nullopt;
                return false;
            }
            return true;
        }

        void signal (int number)
        {
            // The check is essential: kill with -1 would signal all processes the user may signal,
            // and with 0 the test's own process group.
            if (pid > 0)
                ::kill (pid, number);
        }

        // Asks politely first and forces the end after three seconds, so a program that ignores
        // SIGTERM delays the tests but can't stop them. Calling it again does nothing.
        void end()
        {
            if (pid <= 0)
                return;
            ::kill (pid, SIGTERM);
            // An empty result has two meanings here: still running, or ended by the signal. In the
            // second case the pid is already -1, so the pid decides whether SIGKILL is needed.
            if (! waitForExit (3000ms) && pid > 0)
            {
                ::kill (pid, SIGKILL);
                // Reaps the killed process, which would otherwise stay in the process table as a
                // zombie.
                waitForExit (3000ms);
            }
        }

    private:
        pid_t pid = -1;
        std::optional<int> exitStatus;
    };

    /** Waits for condition, checking every 50 ms, until the deadline. */
    bool waitUntil (const std::function<bool()>& condition, std::chrono::milliseconds timeout)
    {
        // The timeout limits when checks may begin, not how long one takes. Many conditions run
        // command-line tools, so a wait can last somewhat longer than asked.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (! condition())
        {
            // One last check, because the condition may have come true during the pause before the
            // deadline.
            if (std::chrono::steady_clock::now() >= deadline)
                return condition();
            std::this_thread::sleep_for (50ms);
        }
        return true;
    }

    // Writes a stereo 16-bit WAV at 44.1 kHz with the same quiet sine in both channels, and
    // returns an invalid File if no writer could be made. Eight seconds are 352,800 frames, all
    // held in memory before they are written.
    juce::File makeSetFile (const juce::File& file, double seconds, double frequency)
    {
        file.getParentDirectory().createDirectory();
        // JUCE's file stream appends to an existing file, so an old one has to go first.
        file.deleteFile();
        std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 44100.0, 2, 16, {}, 0));
        if (writer == nullptr)
            return {};
        // A created writer owns the stream and deletes it. Until then the unique_ptr has to keep
        // it, so that it is freed when no writer came about; keeping it any longer would delete it
        // twice.
        stream.release();

        const auto frames = (int) (seconds * 44100.0);
        juce::AudioBuffer<float> buffer (2, frames);
        for (int i = 0; i < frames; ++i)
        {
            const auto v = 0.1f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / 44100.0);
            buffer.setSample (0, i, v);
            buffer.setSample (1, i, v);
        }
        writer->writeFromAudioSampleBuffer (buffer, 0, frames);
        // The writer is destroyed on the way out and completes the WAV header then, so the caller
        // gets a finished file.
        return file;
    }

    struct Geometry
    {
        int x = 0, y = 0, width = 0, height = 0;
        // Same order and blanks as the beginning of the stored windowState, such as "370 162 1180
        // 780", so the tests can compare the two as text.
        juce::String text() const { return juce::String (x) + " " + juce::String (y) + " " + juce::String (width) + " " + juce::String (height); }
        bool operator== (const Geometry&) const = default;
    };

    /** One desktop: Xvfb of 1920 x 1080 with openbox, and a private home for the program. */
    class Desktop : public ::testing::Test
    {
    protected:
        // Builds the desktop from the bottom up: folders, display, window manager. A failed ASSERT
        // skips the test body but not TearDown, so each process is handed to its member as soon as
        // it exists.
        void SetUp() override
        {
            // This only picks an unused name; the folder itself is created on the next line.
            root = juce::File::createTempFile ("trevanta-e2e");
            ASSERT_TRUE (root.createDirectory());
            ASSERT_TRUE (root.getChildFile ("home/config").createDirectory());
            // Becomes XDG_RUNTIME_DIR, which by convention only its owner may access, hence the
            // mode set right after.
            ASSERT_TRUE (root.getChildFile ("run").createDirectory());
            ::chmod (root.getChildFile ("run").getFullPathName().toRawUTF8(), 0700);

            // Xvfb picks a free display and writes its number to the pipe once it accepts clients.
            int fds[2];
            ASSERT_EQ (::pipe (fds), 0);
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init (&actions);
            posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_adddup2 (&actions, fds[1], 3);
            posix_spawn_file_actions_addclose (&actions, fds[0]);
            // The expected positions in waitUntilCentred and in the test without a window manager
            // are worked out from this screen size, so they have to change together with it.
            const char* argv[] = { "Xvfb", "-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp", nullptr };
            pid_t xvfbPid = -1;
            const auto spawned = posix_spawnp (&xvfbPid, "Xvfb", &actions, nullptr, const_cast<char**> (argv), environ);
            // The parent's writing end is closed next. While it was open, a read from the pipe
            // would never report the end of the data, even if Xvfb had died before writing its
            // number.
            posix_spawn_file_actions_destroy (&actions);
            ::close (fds[1]);
            ASSERT_EQ (spawned, 0);
            xvfb = Process::adopt (xvfbPid);

            // Deadlines of the starts are generous: under a full parallel test run with the
            // sanitizers a start can take many seconds, and a wait ends as soon as it is met.
            std::string number;
            pollUntilLine (fds[0], number, 30000);
            ::close (fds[0]);
            ASSERT_FALSE (number.empty()) << "Xvfb did not start";
            // A line of "99" gives ":99", the form that DISPLAY takes.
            display = ":" + number;

            if (! withWindowManager)
                return;

            // Now and then, on a machine busy with the whole parallel run, openbox gives up at
            // once; it is started again (its complaint is kept for the failure message).
            const auto openboxLog = root.getChildFile ("openbox.log");
            bool managed = false;

            for (int attempt = 0; attempt < 3 && ! managed; ++attempt)
            {
                // The private home keeps openbox away from the settings of whoever runs the tests.
                openbox = Process ({ "openbox" }, { "DISPLAY=" + display, "HOME=" + home().getFullPathName().toStdString() },
                                   openboxLog);
                ASSERT_TRUE (openbox.started());
                // Ends as soon as openbox answers or has died, so a failed start doesn't use up
                // the whole 30 seconds. The check behind it then tells the two apart.
                managed = waitUntil ([this] { return ! openbox.isRunning() || tool ({ "wmctrl", "-m" }).contains ("Openbox"); }, 30s)
                          && openbox.isRunning();
                if (! managed)
                    std::this_thread::sleep_for (500ms);
            }

            ASSERT_TRUE (managed) << "openbox did not start: " << openboxLog.loadFileAsString();
        }

        // The reverse of the start: programs go while their display still exists, and the folder
        // goes last because the processes have files open in it. After a partial SetUp the empty
        // members are simply skipped.
        void TearDown() override
        {
            programs.clear();
            openbox.end();
            xvfb.end();
            root.deleteRecursively();
        }

        // Reads byte by byte up to the line feed, so "99" and a line feed give "99". If the time
        // runs out or the other end closes, the line keeps what had arrived, possibly nothing, and
        // the caller checks for that.
        static void pollUntilLine (int fd, std::string& line, int timeoutMs)
        {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
            char c = 0;
            while (std::chrono::steady_clock::now() < deadline)
            {
                pollfd p { fd, POLLIN, 0 };
                // The short poll lets the loop look at its deadline even when nothing is ever
                // written; a plain read would block.
                if (::poll (&p, 1, 100) <= 0)
                    continue;
                if (::read (fd, &c, 1) != 1 || c == '\n')
                    return;
                line += c;
            }
        }

        juce::File home() const { return root.getChildFile ("home"); }
        // Lies under the XDG_CONFIG_HOME that programEnvironment sets, so the tests never touch
        // the settings of a real user.
        juce::File settingsFile() const { return root.getChildFile ("home/config/Orvik/Trevanta.settings"); }
        juce::File socketFile() const { return root.getChildFile ("run/Trevanta.socket"); }

        // The complete environment of the program, not an addition to the test's own. Variables of
        // the session that runs the tests can't influence the result.
        std::vector<std::string> programEnvironment (bool withDisplay = true) const
        {
            std::vector<std::string> env {
                "HOME=" + home().getFullPathName().toStdString(),
                "XDG_CONFIG_HOME=" + root.getChildFile ("home/config").getFullPathName().toStdString(),
                "XDG_RUNTIME_DIR=" + root.getChildFile ("run").getFullPathName().toStdString(),
                "LC_ALL=C.UTF-8",
                "PATH=/usr/bin:/bin"
            };
            if (withDisplay)
                env.push_back ("DISPLAY=" + display);
            return env;
        }

        /** Starts Trevanta with the arguments; the test keeps it in programs. */
        Process& start (std::vector<std::string> arguments = {})
        {
            arguments.insert (arguments.begin(), TREVANTA_APP_EXECUTABLE);
            return startCommand (std::move (arguments));
        }

        /** Starts a command (the program, another build of it, or it behind a launcher) with
            the program's environment plus extra; its error stream goes to errorLog(). */
        Process& startCommand (std::vector<std::string> command, const std::vector<std::string>& extra = {})
        {
            auto env = programEnvironment();
            env.insert (env.end(), extra.begin(), extra.end());
            programs.push_back (std::make_unique<Process> (command, env, errorLog ((int) programs.size())));
            return *programs.back();
        }

        juce::File errorLog (int program) const { return root.getChildFile ("stderr-" + juce::String (program)); }

        /** Runs a command-line tool on the display; its standard output. */
        juce::String tool (juce::StringArray arguments) const
        {
            // Inserted in front one after the other, which turns "wmctrl -m" into "env DISPLAY=:99
            // wmctrl -m". The display is set for this one command, and the test process keeps its
            // own.
            arguments.insert (0, "DISPLAY=" + juce::String (display));
            arguments.insert (0, "env");
            juce::ChildProcess child;
            if (! child.start (arguments, juce::ChildProcess::wantStdOut))
                return {};
            // Reads to the end before waiting. A tool with more output than the pipe holds would
            // otherwise block on writing while the test waits for it to finish.
            auto out = child.readAllProcessOutput();
            child.waitForProcessToFinish (5000);
            return out;
        }

        /** The managed windows of the program (wmctrl's list, by window class). */
        juce::StringArray trevantaWindows() const
        {
            juce::StringArray ids, lines;
            lines.addLines (tool ({ "wmctrl", "-lx" }));
            for (auto& line : lines)
            {
                juce::StringArray t;
                t.addTokens (line, " ", "");
                // wmctrl pads its columns with several blanks, which would otherwise count as
                // empty tokens. After this, token 0 is the window id and token 2 the class.
                t.removeEmptyStrings();
                if (t.size() >= 3 && t[2] == "Trevanta.Trevanta")
                    ids.add (t[0]);
            }
            return ids;
        }

        juce::String waitForOneWindow()
        {
            juce::String id;
            // Exactly one window is required, so two at once keep it waiting. After 30 seconds the
            // id is still empty, which callers have to check.
            waitUntil ([&] { const auto w = trevantaWindows(); if (w.size() == 1) id = w[0]; return id.isNotEmpty(); }, 30s);
            return id;
        }

        // Position and size of the client area, without the window manager's frame. If the window
        // is gone no line matches and all four values stay 0.
        Geometry geometry (const juce::String& id) const
        {
            juce::StringArray lines;
            lines.addLines (tool ({ "xwininfo", "-id", id }));
            Geometry g;
            for (auto& line : lines)
            {
                // Takes the number behind the last colon, so "Absolute upper-left X:  370" gives
                // 370.
                const auto value = line.fromLastOccurrenceOf (":", false, false).trim().getIntValue();
                if (line.contains ("Absolute upper-left X")) g.x = value;
                if (line.contains ("Absolute upper-left Y")) g.y = value;
                if (line.trim().startsWith ("Width:")) g.width = value;
                if (line.trim().startsWith ("Height:")) g.height = value;
            }
            return g;
        }

        bool isMaximised (const juce::String& id) const
        {
            const auto state = tool ({ "xprop", "-id", id, "_NET_WM_STATE" });
            // Both directions are needed; a window that is only as tall as the screen doesn't
            // count.
            return state.contains ("_NET_WM_STATE_MAXIMIZED_VERT") && state.contains ("_NET_WM_STATE_MAXIMIZED_HORZ");
        }

        /** The window manager's frame around the window: left, right, top, bottom. */
        std::optional<std::array<int, 4>> frameExtents (const juce::String& id) const
        {
            const auto text = tool ({ "xprop", "-id", id, "_NET_FRAME_EXTENTS" });
            // Without the property xprop prints a message that has no equals sign. That is normal
            // just after the window appears, so callers treat it as not yet.
            if (! text.contains ("="))
                return std::nullopt;
            juce::StringArray values;
            values.addTokens (text.fromFirstOccurrenceOf ("=", false, false), ",", "");
            if (values.size() != 4)
                return std::nullopt;
            return std::array<int, 4> { values[0].trim().getIntValue(), values[1].trim().getIntValue(),
                                        values[2].trim().getIntValue(), values[3].trim().getIntValue() };
        }

        /** Waits until a first start's window sits centred on the screen inside its real frame
            (the program places it again once the window manager has framed it); its geometry. */
        Geometry waitUntilCentred (const juce::String& id)
        {
            Geometry expected;
            const auto centred = waitUntil ([&]
            {
                const auto frame = frameExtents (id);
                if (! frame)
                    return false;
                const auto [left, right, top, bottom] = *frame;
                // The whole frame is centred, and the client area lies inside it by the left and
                // top extents. With extents 1, 1, 20, 4 that gives x = 1 + (1920 - 2 - 1180) / 2 =
                // 370 and y = 20 + (1080 - 24 - 780) / 2 = 158.
                expected = { left + (1920 - left - right - 1180) / 2, top + (1080 - top - bottom - 780) / 2, 1180, 780 };
                return geometry (id) == expected;
            }, 30s);
            // An EXPECT, because a failing ASSERT can't leave a function that returns a value. The
            // test goes on with the position the window really has.
            EXPECT_TRUE (centred) << geometry (id).text() << " is not " << expected.text();
            return settledGeometry (id);
        }

        /** Waits until the window stays put for half a second. */
        Geometry settledGeometry (const juce::String& id)
        {
            Geometry last = geometry (id);
            int still = 0;
            // Asks for eight equal readings in a row, with a pause of 50 ms between them; one
            // change starts the count again. If the window is still moving after 8 seconds, the
            // last reading is returned without a failure.
            waitUntil ([&] { const auto now = geometry (id); still = now == last ? still + 1 : 0; last = now; return still >= 8; }, 8s);
            return last;
        }

        juce::String storedValue (const juce::String& key) const
        {
            // The file is read anew on each call. While it doesn't exist or can't be parsed the
            // value is empty, so a wait simply tries again.
            if (auto xml = juce::XmlDocument::parse (settingsFile()))
                for (auto* e : xml->getChildWithTagNameIterator ("VALUE"))
                    if (e->getStringAttribute ("name") == key)
                        return e->getStringAttribute ("val");
            return {};
        }

        /** Closes the window through the window manager, as its close button does. */
        std::optional<int> closeThroughWindowManager (Process& program, const juce::String& id,
                                                      std::chrono::milliseconds timeout = 20s)
        {
            tool ({ "wmctrl", "-i", "-c", id });
            return program.waitForExit (timeout);
        }

        // Read by SetUp, so a derived fixture has to change it before calling Desktop::SetUp.
        bool withWindowManager = true;
        juce::File root;
        std::string display;
        // Members are destroyed in reverse order: programs, then openbox, then xvfb. That matches
        // TearDown.
        Process xvfb, openbox;
        std::vector<std::unique_ptr<Process>> programs;
    };
}

TEST_F (Desktop, OneWindowTitledTrevantaMeasuresTheSetOnItsCommandLine)
{
    // The blanks in folder and file name check that the path arrives as one argument.
    const auto set = makeSetFile (root.getChildFile ("sets A/friday night.wav"), 8.0, 440.0);
    auto& program = start ({ set.getFullPathName().toStdString() });

    const auto id = waitForOneWindow();
    ASSERT_TRUE (id.isNotEmpty());
    EXPECT_TRUE (tool ({ "xprop", "-id", id, "WM_NAME" }).contains ("\"Trevanta\""));

    // The folder of a measured set is remembered (written by the save timer, or at the latest on quit).
    EXPECT_TRUE (waitUntil ([&] { return storedValue ("lastFolder") == set.getParentDirectory().getFullPathName(); }, 30s));

    // A picture of the real window for a reviewer.
    const auto sheet = juce::File (TREVANTA_BUILD_FOLDER).getChildFile ("app-screens/window-openbox.png");
    sheet.getParentDirectory().createDirectory();
    // The result isn't checked, so a machine without ffmpeg still passes the test.
    tool ({ "ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "x11grab", "-video_size", "1920x1080",
            "-i", juce::String (display), "-frames:v", "1", sheet.getFullPathName() });

    EXPECT_EQ (closeThroughWindowManager (program, id), std::optional<int> (0));
    // Read once more after the exit, since the program may write its settings again while
    // quitting.
    EXPECT_EQ (storedValue ("lastFolder"), set.getParentDirectory().getFullPathName());
    EXPECT_TRUE (storedValue ("windowState").isNotEmpty());
}

TEST_F (Desktop, SecondStartHandsItsSetToTheRunningOneAndEndsWithoutAWindow)
{
    auto& first = start();
    // The first program must have its window before the second starts; otherwise it would be open
    // which of the two becomes the running instance.
    const auto id = waitForOneWindow();
    ASSERT_TRUE (id.isNotEmpty());

    const auto set = makeSetFile (root.getChildFile ("sets B/saturday.wav"), 4.0, 220.0);
    auto& second = start ({ set.getFullPathName().toStdString() });
    EXPECT_EQ (second.waitForExit (15s), std::optional<int> (0));

    EXPECT_TRUE (waitUntil ([&] { return storedValue ("lastFolder") == set.getParentDirectory().getFullPathName(); }, 30s));
    // Compares the id and not just the number, so a new window in place of the old one would fail
    // too.
    EXPECT_EQ (trevantaWindows(), juce::StringArray (id));
    EXPECT_TRUE (first.isRunning());

    // Killed outright, the first leaves its socket behind; the next start still becomes the instance.
    first.signal (SIGKILL);
    first.waitForExit (5s);
    // The dead program's window has to be off the list, or the wait for the third start could find
    // it instead of the new one.
    ASSERT_TRUE (waitUntil ([&] { return trevantaWindows().isEmpty(); }, 5s));
    EXPECT_TRUE (socketFile().exists());

    auto& third = start();
    EXPECT_TRUE (waitForOneWindow().isNotEmpty());
    EXPECT_TRUE (third.isRunning());
}

TEST_F (Desktop, OversizedOrMalformedMessagesAreRefusedAndTheInstanceCarriesOn)
{
    auto& first = start();
    ASSERT_TRUE (waitForOneWindow().isNotEmpty());

    const auto send = [this] (const std::vector<unsigned char>& bytes)
    {
        const auto fd = trevanta::testing::connectToLocalSocket (socketFile());
        if (fd < 0)
            return -2;
        ::send (fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        ::shutdown (fd, SHUT_WR);
        char answer = 0;
        const auto n = ::recv (fd, &answer, 1, 0);
        ::close (fd);
        return n == 1 ? (int) answer : -1;
    };

    EXPECT_EQ (send ({ 0x7f, 0xff, 0xff, 0xff, '/' }), 0);          // 2 GiB announced
    EXPECT_EQ (send ({ 0, 1, 0, 1 }), 0);                           // 64 KiB + 1
    EXPECT_EQ (send ({ 0, 0, 0, 9, '/', 'x', '.', 'w' }), 0);      // cut short
    EXPECT_EQ (send ({ 0, 0, 0, 3, '/', 0xfe, 0 }), 0);            // not UTF-8

    const auto set = makeSetFile (root.getChildFile ("sets C/sunday.wav"), 4.0, 330.0);
    auto& second = start ({ set.getFullPathName().toStdString() });
    EXPECT_EQ (second.waitForExit (15s), std::optional<int> (0));
    EXPECT_TRUE (waitUntil ([&] { return storedValue ("lastFolder") == set.getParentDirectory().getFullPathName(); }, 30s));
    EXPECT_TRUE (first.isRunning());
    EXPECT_EQ (trevantaWindows().size(), 1);
}

TEST_F (Desktop, PlacementHoldsStillAcrossStarts)
{
    auto* program = &start();
    auto id = waitForOneWindow();
    ASSERT_TRUE (id.isNotEmpty());
    // The program places its window again after it has been framed. Moving it before that is over
    // could be undone by the program.
    waitUntilCentred (id);

    // Frame moved to 150, 90 and the client area made 1100 x 700 through the window manager.
    tool ({ "wmctrl", "-i", "-r", id, "-e", "0,150,90,1100,700" });
    // The reading becomes the reference in place of the requested numbers, because the position
    // given to wmctrl concerns the frame while xwininfo reports the client area inside it.
    const auto moved = settledGeometry (id);
    ASSERT_EQ (moved.width, 1100);
    ASSERT_EQ (closeThroughWindowManager (*program, id), std::optional<int> (0));

    const auto stored = storedValue ("windowState");
    EXPECT_EQ (stored, moved.text() + " 1.000");

    // Each round compares with the first stored text, not with the previous round. A shift by the
    // size of the frame on each start would therefore show at once and grow from round to round.
    for (int round = 0; round < 3; ++round)
    {
        program = &start();
        id = waitForOneWindow();
        ASSERT_TRUE (id.isNotEmpty());
        EXPECT_TRUE (waitUntil ([&] { return geometry (id) == moved; }, 30s)) << "start " << round + 1;
        EXPECT_EQ (settledGeometry (id), moved) << "start " << round + 1;
        ASSERT_EQ (closeThroughWindowManager (*program, id), std::optional<int> (0));
        EXPECT_EQ (storedValue ("windowState"), stored) << "start " << round + 1;
    }
}

namespace
{
    /** Busy loops on one processor, beside whatever runs there, until the object goes. */
    class BusyLoops
    {
    public:
        BusyLoops (int processor, int count)
        {
            for (int i = 0; i < count; ++i)
                loops.emplace_back (std::vector<std::string> { "taskset", "-c", std::to_string (processor), "sh", "-c", "while :; do :; done" },
                                    std::vector<std::string> { "PATH=/usr/bin:/bin" });
        }

        bool started() const
        {
            return std::all_of (loops.begin(), loops.end(), [] (const Process& p) { return p.started(); });
        }

    private:
        std::vector<Process> loops;
    };

    /** The last processor this process may run on. */
    int lastAllowedProcessor()
    {
        cpu_set_t set;
        CPU_ZERO (&set);
        if (::sched_getaffinity (0, sizeof (set), &set) != 0)
            return 0;
        for (int i = CPU_SETSIZE; --i >= 0;)
            if (CPU_ISSET (i, &set))
                return i;
        return 0;
    }

    /** An MP3 set made with lame (a WAV one where lame is missing); MP3 is measured slowest. */
    juce::File makeSlowSetFile (const juce::File& folder, double seconds)
    {
        const auto wav = makeSetFile (folder.getChildFile ("set.wav"), seconds, 330.0);
        const auto mp3 = folder.getChildFile ("set.mp3");
        juce::ChildProcess lame;
        if (lame.start (juce::StringArray { "lame", "--quiet", "-b", "192", wav.getFullPathName(), mp3.getFullPathName() }, 0)
            && lame.waitForProcessToFinish (60000) && lame.getExitCode() == 0 && mp3.getSize() > 0)
            return mp3;
        return wav;
    }
}

TEST_F (Desktop, PlacementHoldsStillWhenClosedAtAnyMomentOfALoadedStart)
{
    // Placed once through the window manager, with no load.
    auto* program = &start();
    auto id = waitForOneWindow();
    ASSERT_TRUE (id.isNotEmpty());
    waitUntilCentred (id);
    tool ({ "wmctrl", "-i", "-r", id, "-e", "0,209,97,1180,780" });
    const auto placed = settledGeometry (id);
    ASSERT_EQ (placed.width, 1180);
    ASSERT_EQ (closeThroughWindowManager (*program, id), std::optional<int> (0));
    const auto stored = storedValue ("windowState");
    ASSERT_EQ (stored, placed.text() + " 1.000");

    // Then started again and again with a set on the command line, the program and the window
    // manager sharing one processor with busy loops, and closed through the window manager at
    // moments from as soon as its window is listed (before the program knows its frame) to
    // seconds later, while the set is still being measured.
    const auto processor = lastAllowedProcessor();
    BusyLoops load (processor, 3);
    ASSERT_TRUE (load.started());
    tool ({ "taskset", "-a", "-p", "-c", juce::String (processor), juce::String (openbox.id()) });
    // In the sanitizer builds, where a loaded start and quit take ten times as long, once
    // through the moments with a WAV set.
   #if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
    const auto set = makeSetFile (root.getChildFile ("sets/set.wav"), 240.0, 330.0);
    constexpr int rounds = 10;
   #else
    const auto set = makeSlowSetFile (root.getChildFile ("sets"), 240.0);
    constexpr int rounds = 20;
   #endif

    const std::array<int, 10> closeAfterMs { 0, 0, 150, 300, 600, 1000, 1500, 2000, 2500, 3500 };
    int crept = 0;
    for (int round = 0; round < rounds; ++round)
    {
        const auto delay = std::chrono::milliseconds (closeAfterMs[(size_t) round % closeAfterMs.size()]);
        SCOPED_TRACE ("start " + std::to_string (round + 1) + ", closed " + std::to_string (delay.count()) + " ms after start");

        const auto started = std::chrono::steady_clock::now();
        program = &startCommand ({ "taskset", "-c", std::to_string (processor), TREVANTA_APP_EXECUTABLE,
                                   set.getFullPathName().toStdString() });
        id = waitForOneWindow();
        ASSERT_TRUE (id.isNotEmpty());
        std::this_thread::sleep_until (started + delay);

        // A quit on a processor shared with busy loops (and in the sanitizer build) is slow.
        ASSERT_EQ (closeThroughWindowManager (*program, id, 180s), std::optional<int> (0));
        const auto now = storedValue ("windowState");
        EXPECT_EQ (now, stored);
        crept += now != stored ? 1 : 0;
    }
    EXPECT_EQ (crept, 0);

    // And what was stored is where the window comes back; maximised there, it is stored
    // maximised with the same place to return to, whenever a loaded start is closed.
    program = &start();
    id = waitForOneWindow();
    ASSERT_TRUE (id.isNotEmpty());
    EXPECT_TRUE (waitUntil ([&] { return geometry (id) == placed; }, 30s)) << geometry (id).text();
    tool ({ "wmctrl", "-i", "-r", id, "-b", "add,maximized_vert,maximized_horz" });
    ASSERT_TRUE (waitUntil ([&] { return isMaximised (id); }, 15s));
    settledGeometry (id);
    ASSERT_EQ (closeThroughWindowManager (*program, id, 180s), std::optional<int> (0));
    ASSERT_EQ (storedValue ("windowState"), stored + " max");

    for (const auto ms : { 0, 300, 1000, 2000, 3500 })
    {
        SCOPED_TRACE ("maximised, closed " + std::to_string (ms) + " ms after start");
        const auto started = std::chrono::steady_clock::now();
        program = &startCommand ({ "taskset", "-c", std::to_string (processor), TREVANTA_APP_EXECUTABLE,
                                   set.getFullPathName().toStdString() });
        id = waitForOneWindow();
        ASSERT_TRUE (id.isNotEmpty());
        std::this_thread::sleep_until (started + std::chrono::milliseconds (ms));
        ASSERT_EQ (closeThroughWindowManager (*program, id, 180s), std::optional<int> (0));
        EXPECT_EQ (storedValue ("windowState"), stored + " max");
    }
}

TEST_F (Desktop, TheContentIsNeverSmallerThanItsLeastSize)
{
    auto& program = start();
    const auto id = waitForOneWindow();
    ASSERT_TRUE (id.isNotEmpty());
    waitUntilCentred (id);

    // Client-area sizes asked of the window manager, and what the window takes.
    struct Case
    {
        int width, height, expectedWidth, expectedHeight;
    };
    const Case cases[] {
        { 600, 400, 1000, 600 },
        { 999, 599, 1000, 600 },
        { 1000, 600, 1000, 600 },
        { 1001, 601, 1001, 601 },
        { 1400, 500, 1400, 600 },
        { 1300, 900, 1300, 900 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.width) + " x " + std::to_string (c.height));
        tool ({ "wmctrl", "-i", "-r", id, "-e", "0,100,100," + juce::String (c.width) + "," + juce::String (c.height) });
        const auto expected = [&] (const Geometry& g) { return g.width == c.expectedWidth && g.height == c.expectedHeight; };
        EXPECT_TRUE (waitUntil ([&] { return expected (geometry (id)); }, 15s)) << geometry (id).text();
        const auto settled = settledGeometry (id);
        EXPECT_TRUE (expected (settled)) << settled.text();

        // A picture of the window at its least size for a reviewer.
        if (c.expectedWidth == 1000 && c.expectedHeight == 600 && c.width == 600)
        {
            const auto sheet = juce::File (TREVANTA_BUILD_FOLDER).getChildFile ("app-screens/window-least-size.png");
            sheet.getParentDirectory().createDirectory();
            tool ({ "ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "x11grab", "-video_size", "1920x1080",
                    "-i", juce::String (display), "-frames:v", "1", sheet.getFullPathName() });
        }
    }

    ASSERT_EQ (closeThroughWindowManager (program, id), std::optional<int> (0));
}

TEST_F (Desktop, MaximisedThroughTheWindowManagerComesBackMaximised)
{
    auto* program = &start();
    auto id = waitForOneWindow();
    ASSERT_TRUE (id.isNotEmpty());
    const auto normal = waitUntilCentred (id);

    tool ({ "wmctrl", "-i", "-r", id, "-b", "add,maximized_vert,maximized_horz" });
    ASSERT_TRUE (waitUntil ([&] { return isMaximised (id); }, 15s));
    settledGeometry (id);
    ASSERT_EQ (closeThroughWindowManager (*program, id), std::optional<int> (0));
    EXPECT_EQ (storedValue ("windowState"), normal.text() + " 1.000 max");

    program = &start();
    id = waitForOneWindow();
    ASSERT_TRUE (id.isNotEmpty());
    EXPECT_TRUE (waitUntil ([&] { return isMaximised (id); }, 15s));

    // Back from maximised, it takes the size it had before.
    tool ({ "wmctrl", "-i", "-r", id, "-b", "remove,maximized_vert,maximized_horz" });
    ASSERT_TRUE (waitUntil ([&] { return ! isMaximised (id); }, 5s));
    EXPECT_TRUE (waitUntil ([&] { return geometry (id) == normal; }, 30s));
    EXPECT_EQ (settledGeometry (id), normal);
    ASSERT_EQ (closeThroughWindowManager (*program, id), std::optional<int> (0));
    EXPECT_EQ (storedValue ("windowState"), normal.text() + " 1.000");
}

#ifdef TREVANTA_DIALOG_PROBE_EXECUTABLE
TEST_F (Desktop, QuittingWithAnAlertMenuOrDialogOpenIsClean)
{
    // Each state is opened by the program itself (see the probe), then the window is closed
    // through the window manager. A clean quit ends with 0 and writes nothing to the error
    // stream: no framework assertion (they are logged in every build) and, in the sanitizer
    // build, no leak report (the leak checker also makes the exit code fail).
    struct Case
    {
        const char* state;
        bool withSet;
    };
    const Case cases[] {
        { "updates-alert", false },
        { "updates-alert", true },
        { "question", false },
        { "settings-menu", false },
        { "format-menu", true },
        { "open-dialog", false },
        { "audio-output-dialog", false },
        { "save-dialog", true },
        { "export-failed-alert", true },
    };

    const auto set = makeSetFile (root.getChildFile ("sets/quit.wav"), 6.0, 440.0);
    std::vector<std::string> sanitizerOptions;
    for (const auto* name : { "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS" })
        if (const auto* value = std::getenv (name))
            sanitizerOptions.push_back (std::string (name) + "=" + value);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.state) + (c.withSet ? " with a set open" : ""));
        std::vector<std::string> command { TREVANTA_DIALOG_PROBE_EXECUTABLE, c.state };
        if (c.withSet)
            command.push_back (set.getFullPathName().toStdString());

        const auto log = errorLog ((int) programs.size());
        auto& program = startCommand (command, sanitizerOptions);

        // The main window among the program's windows (a dialog is one too): the one of the
        // size it starts with.
        juce::String id;
        ASSERT_TRUE (waitUntil ([&]
        {
            for (auto& w : trevantaWindows())
                if (geometry (w).width == 1180)
                    id = w;
            return id.isNotEmpty();
        }, 30s));

        const auto opened = "open: " + juce::String (c.state);
        ASSERT_TRUE (waitUntil ([&] { return log.loadFileAsString().contains (opened) || ! program.isRunning(); }, 60s)
                     && program.isRunning()) << log.loadFileAsString();

        EXPECT_EQ (closeThroughWindowManager (program, id), std::optional<int> (0)) << log.loadFileAsString();
        EXPECT_EQ (log.loadFileAsString().fromFirstOccurrenceOf (opened, false, false).trim(), "");
    }
}
#endif

TEST_F (Desktop, SigtermQuitsAndSavesTheSettings)
{
    auto& program = start();
    const auto id = waitForOneWindow();
    ASSERT_TRUE (id.isNotEmpty());
    waitUntilCentred (id);
    tool ({ "wmctrl", "-i", "-r", id, "-e", "0,300,200,1050,650" });
    const auto moved = settledGeometry (id);

    program.signal (SIGTERM);
    // A process killed by the signal has no exit code and would give an empty result. Zero
    // therefore proves that the program caught SIGTERM and quit in order.
    EXPECT_EQ (program.waitForExit (20s), std::optional<int> (0));
    EXPECT_EQ (storedValue ("windowState"), moved.text() + " 1.000");
}

namespace
{
    class BareDesktop : public Desktop
    {
    protected:
        void SetUp() override
        {
            // Set first, because the base SetUp reads it to decide whether to start openbox.
            withWindowManager = false;
            Desktop::SetUp();
        }

        /** The top-level windows named Trevanta (no window manager keeps a list here). */
        int namedWindows() const
        {
            juce::StringArray lines;
            lines.addLines (tool ({ "xwininfo", "-root", "-children" }));
            int count = 0;
            // Counts lines and not occurrences, as xwininfo may print the name again as the
            // window's class on the same line. Without a window manager nothing wraps the windows
            // in frames, so they are direct children of the root.
            for (auto& line : lines)
                if (line.contains ("\"Trevanta\""))
                    ++count;
            return count;
        }
    };
}

TEST_F (BareDesktop, WithoutAWindowManagerTheWindowOpensAndSigtermSaves)
{
    auto& program = start();
    ASSERT_TRUE (waitUntil ([&] { return namedWindows() == 1; }, 30s));
    // Gives the program time to fail after its window has appeared, so the next check means more
    // than a successful start.
    std::this_thread::sleep_for (500ms);
    EXPECT_TRUE (program.isRunning());

    program.signal (SIGTERM);
    EXPECT_EQ (program.waitForExit (20s), std::optional<int> (0));
    // The default frame is assumed: centred on the 1920 x 1080 screen.
    EXPECT_EQ (storedValue ("windowState"), "370 162 1180 780 1.000");
}

TEST_F (BareDesktop, WithADamagedSettingsFileTheProgramStartsFromDefaultsAndKeepsTheFile)
{
    const std::string header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n";
    const std::string tail = "</PROPERTIES>\n";

    struct Damaged
    {
        const char* name;
        std::string bytes;   // empty: a named pipe at the file's place
    };

    const Damaged cases[] = {
        { "window state with a byte that is not UTF-8", header + "  <VALUE name=\"windowState\" val=\"100 80 1180 780 1.000\xA0\"/>\n" + tail },
        { "window state with an overlong tab", header + "  <VALUE name=\"windowState\" val=\"100 80 1180\xC0\x89" "780 1.000\"/>\n" + tail },
        { "unquoted high bytes after a broken declaration",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?\n\n<PROPERTIES>\n  <VALUE name=\"skin\" val=\xE7\xFF\xFF\xFF/>\n"
          "  <VALUE name=\"ride\" val=\"1\"/>\n" + tail },
        { "cut after 19 bytes", (header + tail).substr (0, 19) },
        { "a named pipe", {} },
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        const auto folder = settingsFile().getParentDirectory();
        folder.deleteRecursively();
        ASSERT_TRUE (folder.createDirectory());

        if (k.bytes.empty())
            ASSERT_EQ (::mkfifo (settingsFile().getFullPathName().toRawUTF8(), 0600), 0);
        else
            ASSERT_TRUE (settingsFile().replaceWithData (k.bytes.data(), k.bytes.size()));

        auto& program = start();
        ASSERT_TRUE (waitUntil ([&] { return namedWindows() == 1; }, 30s));
        program.signal (SIGTERM);
        EXPECT_EQ (program.waitForExit (20s), std::optional<int> (0));
        ASSERT_TRUE (waitUntil ([&] { return namedWindows() == 0; }, 10s));

        // The damaged file lies beside, as it was; the new one holds what this run saved.
        const auto kept = folder.findChildFiles (juce::File::findFiles, false, "Trevanta.settings.damaged-*");
        ASSERT_EQ (kept.size(), 1);

        if (k.bytes.empty())
        {
            struct stat info {};
            EXPECT_EQ (::lstat (kept[0].getFullPathName().toRawUTF8(), &info), 0);
            EXPECT_TRUE (S_ISFIFO (info.st_mode));
        }
        else
        {
            juce::MemoryBlock block;
            kept[0].loadFileAsData (block);
            EXPECT_EQ (std::string (static_cast<const char*> (block.getData()), block.getSize()), k.bytes);
        }

        EXPECT_EQ (storedValue ("windowState"), "370 162 1180 780 1.000");
    }
}

namespace
{
    /** Arguments that the program must neither hang on nor let spoil the rest of the line. */
    std::string notUtf8BeforeDoubleSlash() { return "/\xD6//x.wav"; }
}

TEST_F (BareDesktop, HostileCommandLinesNeitherHangNorDropTheValidSet)
{
    const auto later = makeSetFile (root.getChildFile ("sets later/b.wav"), 2.0, 330.0);
    const auto laterFolder = later.getParentDirectory().getFullPathName();

    struct Case
    {
        const char* what;
        std::function<std::vector<std::string> (const std::string& set, const std::string& folder)> arguments;
        bool opensSet;
    };
    const Case cases[] = {
        { "bad byte before //",        [] (auto&, auto&) { return std::vector<std::string> { notUtf8BeforeDoubleSlash() }; }, false },
        { "bad byte, then a set",      [] (auto& set, auto&) { return std::vector<std::string> { notUtf8BeforeDoubleSlash(), set }; }, true },
        { "overlong and surrogate",    [] (auto& set, auto&) { return std::vector<std::string> { "/x\xC0\xAF.wav", "/x\xED\xA0\x80.wav", set }; }, true },
        { "valid double slash",        [] (auto&, auto& folder) { return std::vector<std::string> { folder + "//valid.wav" }; }, true },
        { "valid dot folder",          [] (auto&, auto& folder) { return std::vector<std::string> { folder + "/./valid.wav" }; }, true },
        { "relative",                  [] (auto&, auto&) { return std::vector<std::string> { "valid.wav", "./valid.wav" }; }, false },
        { "huge argument, then a set", [] (auto& set, auto&)
          {
              std::string huge = "/";
              for (int i = 0; i < 60000; ++i)
                  huge += "./";
              return std::vector<std::string> { huge + "valid.wav", set };
          }, true },
        { "thousands of bad ones, then a set", [] (auto& set, auto&)
          {
              std::vector<std::string> many (3000, notUtf8BeforeDoubleSlash());
              many.push_back (set);
              return many;
          }, true },
    };

    int index = 0;
    for (const auto& c : cases)
    {
        const auto set = makeSetFile (root.getChildFile ("sets " + juce::String (index++) + "/valid.wav"), 2.0, 440.0);
        const auto folder = set.getParentDirectory().getFullPathName();
        settingsFile().deleteFile();

        auto& program = start (c.arguments (set.getFullPathName().toStdString(), folder.toStdString()));
        ASSERT_TRUE (waitUntil ([&] { return namedWindows() == 1 || ! program.isRunning(); }, 30s)) << c.what;
        ASSERT_TRUE (program.isRunning()) << c.what;

        if (c.opensSet)
            EXPECT_TRUE (waitUntil ([&] { return storedValue ("lastFolder") == folder; }, 30s)) << c.what;

        // Still answering: a later start's set is opened.
        auto& second = start ({ later.getFullPathName().toStdString() });
        EXPECT_EQ (second.waitForExit (15s), std::optional<int> (0)) << c.what;
        EXPECT_TRUE (waitUntil ([&] { return storedValue ("lastFolder") == laterFolder; }, 30s)) << c.what;

        program.signal (SIGTERM);
        EXPECT_EQ (program.waitForExit (20s), std::optional<int> (0)) << c.what;
        programs.clear();
    }
}

TEST_F (BareDesktop, HostileSecondStartsHandOverTheirValidSet)
{
    // A stale file where the socket goes does not keep the first from listening.
    ASSERT_TRUE (socketFile().replaceWithText ("stale"));

    auto& first = start();
    ASSERT_TRUE (waitUntil ([&] { return namedWindows() == 1; }, 30s));

    struct Case
    {
        const char* what;
        std::vector<std::string> before;
        bool withSet;
    };
    const Case cases[] = {
        { "bad byte before //, then a set",   { notUtf8BeforeDoubleSlash() },                 true },
        { "bad bytes only",                   { notUtf8BeforeDoubleSlash(), "/\xFF" },        false },
        { "overlong and surrogate, then a set", { "/\xC0\x89.wav", "/\xED\xBF\xBF.wav" },   true },
        { "huge argument, then a set",        { "/" + juce::String::repeatedString ("./", 60000).toStdString() + "x.wav" }, true },
        { "a set alone",                      {},                                             true },
    };

    int index = 0;
    for (const auto& c : cases)
    {
        const auto set = makeSetFile (root.getChildFile ("handed " + juce::String (index++) + "/set.wav"), 2.0, 550.0);
        auto arguments = c.before;
        if (c.withSet)
            arguments.push_back (set.getFullPathName().toStdString());

        auto& second = start (arguments);
        EXPECT_EQ (second.waitForExit (15s), std::optional<int> (0)) << c.what;
        if (c.withSet)
            EXPECT_TRUE (waitUntil ([&] { return storedValue ("lastFolder") == set.getParentDirectory().getFullPathName(); }, 30s)) << c.what;
        EXPECT_TRUE (first.isRunning()) << c.what;
    }

    EXPECT_EQ (namedWindows(), 1);
    first.signal (SIGTERM);
    EXPECT_EQ (first.waitForExit (20s), std::optional<int> (0));
}

TEST_F (BareDesktop, StartsBesideAStoppedInstanceEndByThemselves)
{
    auto& first = start();
    ASSERT_TRUE (waitUntil ([&] { return namedWindows() == 1; }, 30s));
    first.signal (SIGSTOP);

    const auto set = makeSetFile (root.getChildFile ("stopped/set.wav"), 1.0, 440.0);
    std::vector<Process*> later;
    for (int i = 0; i < 12; ++i)
        later.push_back (&start ({ set.getFullPathName().toStdString() }));

    // Each gives up within its own time and says so; none is left waiting.
    for (auto* p : later)
        EXPECT_EQ (p->waitForExit (30s), std::optional<int> (1));

    first.signal (SIGCONT);
    first.signal (SIGTERM);
    EXPECT_EQ (first.waitForExit (20s), std::optional<int> (0));
}

TEST_F (BareDesktop, AFloodOfStartsEndsWithTheNewestSetOpenAndTheProgramAnswering)
{
    auto& first = start();
    ASSERT_TRUE (waitUntil ([&] { return namedWindows() == 1; }, 30s));

    std::vector<juce::File> sets;
    for (int i = 0; i < 150; ++i)
        sets.push_back (makeSetFile (root.getChildFile ("flood " + juce::String (i) + "/set.wav"), i == 149 ? 2.0 : 0.5, 200.0 + i));

    // As fast as the instance takes them, each with 60 KiB of parameters after its set.
    const auto filler = juce::String::repeatedString ("f", 60000);
    int taken = 0;
    for (const auto& set : sets)
    {
        const auto block = trevanta::encodeHandOverMessage ({ set.getFullPathName(), filler });
        const auto fd = trevanta::testing::connectToLocalSocket (socketFile());
        if (fd < 0)
            continue;
        ::send (fd, block.getData(), block.getSize(), MSG_NOSIGNAL);
        char answer = 0;
        if (::recv (fd, &answer, 1, 0) == 1 && answer == 1)
            ++taken;
        ::close (fd);
    }
    EXPECT_EQ (taken, 150);

    const auto newest = sets.back().getParentDirectory().getFullPathName();
    EXPECT_TRUE (waitUntil ([&] { return storedValue ("lastFolder") == newest; }, 30s));

    first.signal (SIGTERM);
    EXPECT_EQ (first.waitForExit (20s), std::optional<int> (0));
    EXPECT_EQ (storedValue ("lastFolder"), newest);
}

TEST_F (Desktop, WriteAtTheFileSizeLimitDoesNotEndTheProgram)
{
    // A write that meets the file-size limit must fail inside the export, not end the
    // program: the running program ignores the signal the system would send. An ignored
    // signal stays ignored across exec, so the program is started with the default action,
    // as a desktop starts it.
    struct sigaction before {}, byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset (&byDefault.sa_mask);
    ASSERT_EQ (::sigaction (SIGXFSZ, &byDefault, &before), 0);
    auto& program = start();
    ::sigaction (SIGXFSZ, &before, nullptr);
    ASSERT_TRUE (waitForOneWindow().isNotEmpty());

    juce::StringArray status;
    status.addLines (juce::File ("/proc/" + juce::String ((int) program.id()) + "/status").loadFileAsString());
    juce::String ignored;
    for (const auto& line : status)
        if (line.startsWith ("SigIgn:"))
            ignored = line.fromFirstOccurrenceOf (":", false, false).trim();
    ASSERT_TRUE (ignored.isNotEmpty());
    const auto mask = (juce::uint64) ignored.getHexValue64();
    EXPECT_NE (mask & ((juce::uint64) 1 << (SIGXFSZ - 1)), 0u) << "SigIgn " << ignored;

    program.signal (SIGTERM);
    EXPECT_EQ (program.waitForExit (20s), std::optional<int> (0));
}

TEST (Headless, WithoutADisplayOneLineOnStandardErrorAndAFailingExit)
{
    const auto folder = juce::File::createTempFile ("trevanta-headless");
    ASSERT_TRUE (folder.createDirectory());
    const auto log = folder.getChildFile ("stderr");
    {
        // The environment has no DISPLAY. The inner block ends the process before its log is read,
        // even if the check on the exit code fails.
        Process program ({ TREVANTA_APP_EXECUTABLE },
                         { "HOME=" + folder.getFullPathName().toStdString(),
                           "XDG_RUNTIME_DIR=" + folder.getFullPathName().toStdString(), "PATH=/usr/bin:/bin" },
                         log);
        const auto code = program.waitForExit (std::chrono::seconds (10));
        ASSERT_TRUE (code.has_value()) << "it did not end by itself";
        EXPECT_NE (*code, 0);
    }
    juce::StringArray lines;
    // The final line feed is trimmed so that it can't count as a further line.
    lines.addLines (log.loadFileAsString().trimEnd());
    EXPECT_EQ (lines.size(), 1) << log.loadFileAsString();
    // JUCE returns an empty string for an index outside the array, so an empty log fails this
    // check without crashing the test.
    EXPECT_TRUE (lines[0].containsIgnoreCase ("display"));
    folder.deleteRecursively();
}

#endif
