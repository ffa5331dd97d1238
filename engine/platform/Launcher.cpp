#include "engine/platform/Launcher.h"

#include <atomic>
#include <memory>
#include <thread>

#ifndef TREVANTA_MAKER_SITE
 #define TREVANTA_MAKER_SITE "https://orvik.example/"
#endif

namespace trevanta
{
    namespace
    {
        constexpr int maxAddressLength = 2048;

        std::atomic<int> runningHelpers { 0 };

        // Characters a URI may hold as they are: RFC 3986's unreserved and reserved sets and the
        // percent sign of escapes. Blanks, quotes, backticks, control characters and anything
        // beyond ASCII are not among them.
        bool mayStandInUri (juce::juce_wchar c) noexcept
        {
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
                return true;

            return c < 0x80 && juce::String ("-._~:/?#[]@!$&'()*+,;=%").containsChar (c);
        }

        juce::String percentEncodeBytes (const juce::String& text, bool (*keep) (juce::juce_wchar))
        {
            juce::String result;
            result.preallocateBytes (text.getNumBytesAsUTF8() + 16);

            const char* bytes = text.toRawUTF8();

            for (size_t i = 0; bytes[i] != 0; ++i)
            {
                const auto byte = (unsigned char) bytes[i];

                if (byte < 0x80 && keep ((juce::juce_wchar) byte))
                    result += (char) byte;
                else
                    result += "%" + juce::String::toHexString ((int) byte).paddedLeft ('0', 2).toUpperCase();
            }

            return result;
        }

        bool isUnreservedOrSlash (juce::juce_wchar c) noexcept
        {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                   || c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
        }

        // A file:// address of an absolute path, every byte outside the unreserved set
        // encoded (so a comma cannot split dbus-send's array and nothing is read as an escape).
        juce::String fileUri (const juce::File& file)
        {
            return "file://" + percentEncodeBytes (file.getFullPathName(), isUnreservedOrSlash);
        }

        // Starts one helper with an argument list, its output thrown away. Null when the
        // process could not be created.
        std::unique_ptr<juce::ChildProcess> startHelper (const juce::StringArray& arguments)
        {
            auto process = std::make_unique<juce::ChildProcess>();

            if (! process->start (arguments, 0))
                return nullptr;

            return process;
        }

        // Waits until the helper has ended and collects it. A browser that xdg-open runs in
        // the foreground can keep it alive for hours, so the wait slows down to a few polls
        // a second.
        juce::uint32 waitForHelper (juce::ChildProcess& process)
        {
            int pause = 2;

            while (process.isRunning())
            {
                juce::Thread::sleep (pause);
                pause = juce::jmin (pause * 2, 250);
            }

            return process.getExitCode();
        }

        // Runs job on a short-lived thread of its own that nobody joins; the count lets tests
        // see when every helper has been collected.
        template <typename Job>
        bool runInBackground (Job&& job)
        {
            ++runningHelpers;

            try
            {
                std::thread ([job = std::forward<Job> (job)]() mutable
                {
                    job();
                    --runningHelpers;
                }).detach();
            }
            catch (...)
            {
                --runningHelpers;
                return false;
            }

            return true;
        }

       #if ! JUCE_WINDOWS
        bool openWithXdgOpen (const juce::String& argument)
        {
            auto process = startHelper ({ "xdg-open", argument });

            if (process == nullptr)
                return false;

            return runInBackground ([process = std::shared_ptr<juce::ChildProcess> (std::move (process))]
                                    { waitForHelper (*process); });
        }
       #endif
    }

    juce::String makerHomePage()
    {
        return TREVANTA_MAKER_SITE;
    }

    juce::String makerSiteHost()
    {
        return juce::URL (makerHomePage()).getDomain();
    }

    bool isLaunchableWebAddress (const juce::String& address)
    {
        if (address.length() > maxAddressLength || ! address.startsWithIgnoreCase ("https://"))
            return false;

        for (auto p = address.getCharPointer(); ! p.isEmpty(); ++p)
            if (! mayStandInUri (*p))
                return false;

        // Legal in a URI, but no address of ours holds a command substitution.
        if (address.contains ("$("))
            return false;

        const auto hostStart = address[8];
        return hostStart != 0 && hostStart != '/' && hostStart != '?' && hostStart != '#' && hostStart != '@';
    }

    juce::String launchableWebAddressOr (const juce::String& address, const juce::String& fallback)
    {
        return isLaunchableWebAddress (address) ? address : fallback;
    }

    bool openWebAddress (const juce::String& address)
    {
        if (! isLaunchableWebAddress (address))
            return false;

       #if JUCE_WINDOWS
        // ShellExecute opens the address itself, without a command interpreter.
        return juce::URL (address).launchInDefaultBrowser();
       #else
        return openWithXdgOpen (address);
       #endif
    }

    bool revealFileInFileManager (const juce::File& file)
    {
        const auto path = file.getFullPathName();

        if (! juce::File::isAbsolutePath (path) || ! file.existsAsFile())
            return false;

       #if JUCE_WINDOWS
        // Explorer opened with /select on the file, as JUCE does it.
        file.revealToUser();
        return true;
       #else
        const juce::StringArray showItems { "dbus-send", "--session", "--print-reply", "--reply-timeout=5000",
                                            "--dest=org.freedesktop.FileManager1", "--type=method_call",
                                            "/org/freedesktop/FileManager1",
                                            "org.freedesktop.FileManager1.ShowItems",
                                            "array:string:" + fileUri (file), "string:" };
        const auto folder = file.getParentDirectory().getFullPathName();

        return runInBackground ([showItems, folder]
        {
            // Without a file manager on the session bus the request fails: open the folder.
            if (auto process = startHelper (showItems); process != nullptr && waitForHelper (*process) == 0)
                return;

            if (auto process = startHelper ({ "xdg-open", folder }))
                waitForHelper (*process);
        });
       #endif
    }

    int getRunningLaunchHelperCount()
    {
        return runningHelpers.load();
    }
}
