/*
 * Tests which web addresses may be opened, and what the desktop's helper programs receive when an
 * address is opened or a file is revealed. FakeDesktop puts recording scripts named xdg-open and
 * dbus-send first on PATH, so no real browser or file manager is started. The order matters:
 * create the FakeDesktop, make the call, wait with waitForHelpers, and only then read the records,
 * because helpers run beside the test. PATH and the child processes belong to the whole process,
 * so these tests cannot share it with others running at the same time.
 */
#include "engine/platform/Launcher.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <sys/wait.h>
#include <thread>

using namespace trevanta;

namespace
{
    // Polls every 5 ms until no helper is counted, and gives false once the timeout has passed.
    // The steady clock keeps the deadline unaffected by changes to the system time.
    bool waitForHelpers (int timeoutMs = 10000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

        while (getRunningLaunchHelperCount() > 0)
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        return true;
    }

    // True when this process has no child left, running or unreaped.
    bool noChildProcessLeft()
    {
        int status = 0;
        // With WNOHANG, waitpid gives 0 while a child is still running and a process id for one
        // that had ended unreaped; only -1 with ECHILD means there is none. The call reaps an
        // ended child it finds, so a second call could pass where the first failed.
        return waitpid (-1, &status, WNOHANG) == -1 && errno == ECHILD;
    }

    // A folder that stands first on PATH with fake xdg-open and dbus-send scripts. Each
    // records its name and arguments, one per line, in its own file; dbus-send exits with
    // the given code (non-zero: no file manager on the bus).
    class FakeDesktop
    {
    public:
        explicit FakeDesktop (int dbusExitCode = 0)
        {
            // createTempFile only picks an unused name, so the folder has to be made separately.
            folder = juce::File::createTempFile ("launcher");
            folder.createDirectory();
            writeScript ("xdg-open", 0);
            writeScript ("dbus-send", dbusExitCode);

            const char* path = std::getenv ("PATH");
            // Copied before setenv, which may invalidate the pointer from getenv.
            oldPath = path != nullptr ? path : "";
            // The old PATH stays behind the folder so that ordinary commands are still found.
            // Without it a stray touch could fail to run, and a missing marker would prove
            // nothing.
            setenv ("PATH", (folder.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);
        }

        ~FakeDesktop()
        {
            setenv ("PATH", oldPath.toRawUTF8(), 1);
            folder.deleteRecursively();
        }

        // Empty when the helper never ran, as there is then no file to load; a run without
        // arguments looks the same. An argument containing a line break would come back as several
        // entries.
        juce::StringArray recorded (const juce::String& helper) const
        {
            juce::StringArray lines;
            lines.addLines (folder.getChildFile (helper + ".args").loadFileAsString());
            lines.removeEmptyStrings();
            return lines;
        }

        juce::File folder;

    private:
        void writeScript (const juce::String& name, int exitCode)
        {
            const auto record = folder.getChildFile (name + ".args").getFullPathName();
            const auto script = folder.getChildFile (name);
            // The script appends, so repeated runs add up until the record is deleted. "$a" is
            // quoted and printed with %s, which keeps blanks, percent signs and backslashes as
            // they arrived. The explicit "\n" replaces JUCE's default "\r\n" line ending, with
            // which the system would look for an interpreter called "/bin/sh\r".
            script.replaceWithText ("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + record + "'; done\nexit "
                                    + juce::String (exitCode) + "\n", false, false, "\n");
            script.setExecutePermission (true);
        }

        juce::String oldPath;
    };
}

TEST (Launcher, AcceptsOnlyHttpsAddressesOfUriCharacters)
{
    struct Case { juce::String address; bool accepted; };

    const Case cases[] = {
        { "https://orvik.example/", true },
        { "https://orvik.example/trevanta/1.0.7?from=app#notes", true },
        { "HTTPS://orvik.example/", true },
        { "https://orvik.example/a;b&c='d'(e)$f!", true },       // legal in a URI
        { "https://orvik.example/a\"b", false },
        { "https://orvik.example/a b", false },
        { "https://orvik.example/$(reboot)", false },
        { "https://orvik.example/`reboot`", false },
        { juce::String (juce::CharPointer_UTF8 ("https://orvik.example/espa\xc3\xb1ol")), false },
        { "https://orvik.example/espa%C3%B1ol", true },
        { "http://orvik.example/", false },
        { "file:///bin/sh", false },
        { "FILE:///etc/passwd", false },
        { "javascript:alert(1)", false },
        { "/usr/bin/xterm", false },
        { "xterm", false },
        { "", false },
        { "https://", false },
        { "https:///etc/passwd", false },
        { " https://orvik.example/", false },
        { "https://orvik.example/\nfile:///bin/sh", false },
        { "https://orvik.example/\t", false },
        { juce::String ("https://orvik.example/") + juce::String::charToString (0x7f), false },
        { juce::String ("https://orvik.example/") + juce::String::charToString (0x85), false },
        { "https://orvik.example/" + juce::String::repeatedString ("a", 2048 - 22), true },
        { "https://orvik.example/" + juce::String::repeatedString ("a", 2049 - 22), false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (isLaunchableWebAddress (c.address), c.accepted) << c.address.substring (0, 60);

    // A refused address yields the fallback; an accepted one comes back unchanged.
    EXPECT_EQ (launchableWebAddressOr ("file:///bin/sh", makerHomePage()), makerHomePage());
    EXPECT_EQ (launchableWebAddressOr ("https://a.example/x", makerHomePage()), "https://a.example/x");
}

TEST (Launcher, MakerSiteIsAnHttpsAddressWithItsHost)
{
    // This page serves as the fallback for refused addresses, so it must pass the same check
    // itself.
    EXPECT_TRUE (isLaunchableWebAddress (makerHomePage()));
    EXPECT_FALSE (makerSiteHost().isEmpty());
    EXPECT_TRUE (makerHomePage().contains (makerSiteHost()));
    EXPECT_FALSE (makerSiteHost().containsAnyOf ("/:"));
}

TEST (Launcher, AddressesReachXdgOpenAsOneArgumentAndNoShell)
{
    FakeDesktop desktop;
    const auto marker = desktop.folder.getChildFile ("ran");

    // Characters a shell would act on, legal in a URI: they must arrive exactly as sent
    // (a shell would split at ';', expand $IFS, strip the quotes or run the '&' part).
    const juce::String addresses[] = {
        "https://orvik.example/a;touch$IFS" + marker.getFullPathName() + ";b",
        "https://orvik.example/x?a='1'&touch$IFS" + marker.getFullPathName() + "&c=(2)",
        "https://orvik.example/%22;%24(touch)",
    };

    for (const auto& address : addresses)
    {
        // Records are appended to, so the previous address has to go before the next one is
        // compared.
        desktop.folder.getChildFile ("xdg-open.args").deleteFile();
        ASSERT_TRUE (openWebAddress (address)) << address;
        ASSERT_TRUE (waitForHelpers());
        // Equality with a one-element list shows three things at once: one run, one argument, and
        // no character changed.
        EXPECT_EQ (desktop.recorded ("xdg-open"), juce::StringArray (address)) << address;
    }

    EXPECT_FALSE (marker.exists()) << "a command inside the address ran";
    EXPECT_TRUE (noChildProcessLeft());
}

TEST (Launcher, RefusedAddressesStartNothing)
{
    FakeDesktop desktop;

    // An executable that leaves a mark when it runs.
    const auto marker = desktop.folder.getChildFile ("ran");
    // The program lies in the folder that comes first on PATH, so even the bare name "program"
    // would start it if it were ever executed.
    const auto program = desktop.folder.getChildFile ("program");
    program.replaceWithText ("#!/bin/sh\ntouch '" + marker.getFullPathName() + "'\n", false, false, "\n");
    program.setExecutePermission (true);

    const auto touch = "touch " + marker.getFullPathName();

    for (const juce::String address : { program.getFullPathName(), "file://" + program.getFullPathName(),
                                        juce::String ("program"), juce::String ("http://orvik.example/"),
                                        "https://orvik.example/\n" + program.getFullPathName(),
                                        "https://orvik.example/\"; " + touch + "; \"",
                                        "https://orvik.example/$(" + touch + ")",
                                        "https://orvik.example/`" + touch + "`" })
    {
        EXPECT_FALSE (openWebAddress (address)) << address;
    }

    // Waiting comes before the checks, or a helper started by mistake might not yet have left its
    // mark.
    EXPECT_TRUE (waitForHelpers());
    EXPECT_FALSE (marker.exists());
    EXPECT_TRUE (desktop.recorded ("xdg-open").isEmpty());
    EXPECT_TRUE (noChildProcessLeft());
}

TEST (Launcher, RevealAsksTheFileManagerToSelectTheFile)
{
    FakeDesktop desktop (0);
    // The name mixes a comma, blanks, shell characters and a letter of two UTF-8 bytes. In the
    // expected item "," becomes %2C, "$(" becomes %24%28 and é becomes %C3%A9.
    const auto file = desktop.folder.getChildFile (juce::String (juce::CharPointer_UTF8 ("set, take $(two) \xc3\xa9.wav")));
    ASSERT_TRUE (file.replaceWithText ("x"));

    ASSERT_TRUE (revealFileInFileManager (file));
    ASSERT_TRUE (waitForHelpers());

    const auto args = desktop.recorded ("dbus-send");
    ASSERT_GE (args.size(), 3);
    EXPECT_TRUE (args.contains ("--dest=org.freedesktop.FileManager1"));
    EXPECT_TRUE (args.contains ("org.freedesktop.FileManager1.ShowItems"));

    // One item, every byte outside the unreserved set encoded (a comma would split the array).
    const auto expectedItem = "array:string:file://"
                              + desktop.folder.getFullPathName() + "/set%2C%20take%20%24%28two%29%20%C3%A9.wav";
    EXPECT_TRUE (args.contains (expectedItem)) << args.joinIntoString ("\n");
    // dbus-send reported success, so the fallback through xdg-open must not run as well.
    EXPECT_TRUE (desktop.recorded ("xdg-open").isEmpty());
    EXPECT_TRUE (noChildProcessLeft());
}

TEST (Launcher, RevealOpensTheFolderWhenNoFileManagerAnswers)
{
    // Exit code 1 from dbus-send stands for a session without a file manager.
    FakeDesktop desktop (1);
    const auto file = desktop.folder.getChildFile ("set.wav");
    ASSERT_TRUE (file.replaceWithText ("x"));

    // True although dbus-send is going to fail: the result tells that the request was started, not
    // that a file manager answered.
    ASSERT_TRUE (revealFileInFileManager (file));
    // The fallback starts only after dbus-send has failed, so the helper count must stay above
    // zero between the two, or this wait would end too early.
    ASSERT_TRUE (waitForHelpers());

    EXPECT_FALSE (desktop.recorded ("dbus-send").isEmpty());
    // xdg-open gets the containing folder, not the file, which it would open in a player.
    EXPECT_EQ (desktop.recorded ("xdg-open"), juce::StringArray (desktop.folder.getFullPathName()));
    EXPECT_TRUE (noChildProcessLeft());
}

TEST (Launcher, RevealRefusesMissingFilesAndFolders)
{
    FakeDesktop desktop;

    EXPECT_FALSE (revealFileInFileManager (desktop.folder.getChildFile ("missing.wav")));
    // The folder exists, so this refusal shows that existence alone is not enough: the target must
    // be a file.
    EXPECT_FALSE (revealFileInFileManager (desktop.folder));
    EXPECT_FALSE (revealFileInFileManager (juce::File()));

    EXPECT_TRUE (waitForHelpers());
    EXPECT_TRUE (desktop.recorded ("dbus-send").isEmpty());
    EXPECT_TRUE (desktop.recorded ("xdg-open").isEmpty());
}
