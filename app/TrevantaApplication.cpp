#include "app/TrevantaApplication.h"

#include "app/CommandLine.h"
#include "app/WindowManagerState.h"
#include "ui/MainComponent.h"

#include <iostream>

#if JUCE_LINUX || JUCE_BSD
 #include <cerrno>
 #include <csignal>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace trevanta
{
   #if JUCE_LINUX || JUCE_BSD
    //==============================================================================
    // SIGTERM (a session ending, kill) quits like the close button, so that the settings and
    // the window's placement are saved and a running export removes its temporary file. The
    // handler only writes to a pipe that the message loop watches.
    class TrevantaApplication::QuitSignal
    {
    public:
        explicit QuitSignal (std::function<void()> onQuitRequested)
            : onQuit (std::move (onQuitRequested))
        {
            if (::pipe2 (fds, O_CLOEXEC | O_NONBLOCK) != 0)
            {
                fds[0] = fds[1] = -1;
                return;
            }

            writeEnd = fds[1];
            struct sigaction action {};
            action.sa_handler = handleSignal;
            sigemptyset (&action.sa_mask);
            action.sa_flags = SA_RESTART;
            ::sigaction (SIGTERM, &action, &previous);

            juce::LinuxEventLoop::registerFdCallback (fds[0], [this] (int fd)
            {
                char buffer[16];
                while (::read (fd, buffer, sizeof (buffer)) > 0) {}
                if (onQuit)
                    onQuit();
            });
        }

        ~QuitSignal()
        {
            if (fds[0] < 0)
                return;

            ::sigaction (SIGTERM, &previous, nullptr);
            juce::LinuxEventLoop::unregisterFdCallback (fds[0]);
            writeEnd = -1;
            ::close (fds[0]);
            ::close (fds[1]);
        }

    private:
        static void handleSignal (int)
        {
            const auto savedErrno = errno;
            const char byte = 1;
            if (writeEnd >= 0)
                [[maybe_unused]] const auto written = ::write (writeEnd, &byte, 1);
            errno = savedErrno;
        }

        static inline volatile int writeEnd = -1;
        std::function<void()> onQuit;
        int fds[2] { -1, -1 };
        struct sigaction previous {};
    };
   #else
    class TrevantaApplication::QuitSignal
    {
    public:
        explicit QuitSignal (std::function<void()>) {}
    };
   #endif

    //==============================================================================
    bool displayIsAvailable()
    {
       #if JUCE_LINUX || JUCE_BSD
        // The framework speaks X11 only (on Wayland through its X server): without a display
        // it could only hang or fail later.
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
            if (! waylandSocketExists())
                return false;

        return windowManager::canOpenDisplay();
       #else
        return true;
       #endif
    }

    bool waylandSocketExists()
    {
       #if JUCE_LINUX || JUCE_BSD
        auto wayland = juce::SystemStats::getEnvironmentVariable ("WAYLAND_DISPLAY", "wayland-0");
        if (! juce::File::isAbsolutePath (wayland) || ! wayland.startsWithChar ('/'))
        {
            const auto runtime = juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});
            if (runtime.isEmpty() || ! runtime.startsWithChar ('/') || wayland.containsChar ('/'))
                return false;
            wayland = runtime + "/" + wayland;
        }

        struct stat info {};
        if (::stat (wayland.toRawUTF8(), &info) != 0 || ! S_ISSOCK (info.st_mode))
            return false;
        return true;
       #else
        return false;
       #endif
    }

    //==============================================================================
    TrevantaApplication::TrevantaApplication() = default;

    TrevantaApplication::~TrevantaApplication()
    {
        mainWindow.reset();
    }

    const juce::String TrevantaApplication::getApplicationName()
    {
        return "Trevanta";
    }

    const juce::String TrevantaApplication::getApplicationVersion()
    {
        // The project's version, which the update check compares with too.
        return TREVANTA_VERSION;
    }

    bool TrevantaApplication::moreThanOneInstanceAllowed()
    {
       #if JUCE_LINUX || JUCE_BSD
        // The framework's lock on Linux is one file for all users in /var/tmp and never hands
        // the command line over; our own per-user hand-over takes its place (initialise).
        return true;
       #else
        return false;
       #endif
    }

    void TrevantaApplication::initialise (const juce::String& commandLine)
    {
        if (! displayIsAvailable())
        {
            std::cerr << "Trevanta cannot start: there is no display to open (DISPLAY is not set or cannot be reached, and there is no Wayland socket)." << std::endl;
            setApplicationReturnValue (1);
            quit();
            return;
        }

       #if JUCE_LINUX || JUCE_BSD
        // The joined command line breaks paths at tabs and quotes: the arguments are taken as
        // the system passed them (the entry has already left out those that are not UTF-8).
        const auto parameters = getCommandLineParameterArray();

        handOver = std::make_unique<InstanceHandOver> (defaultHandOverFolder());

        // A later start's set is looked for on the hand-over's thread, so that a flood of
        // starts never queues file checks on the message thread; only a found set is posted.
        handOver->checkParameters = [] (const juce::StringArray& handed)
        {
            const auto path = findSetFileToOpen (handed);
            return path.isEmpty() ? juce::StringArray() : juce::StringArray (path);
        };
        handOver->onParameters = [this] (const juce::StringArray& handed) { openFromCommandLine (handed); };

        switch (handOver->start (parameters))
        {
            case InstanceHandOver::Role::handedOver:
                setApplicationReturnValue (0);
                quit();
                return;

            case InstanceHandOver::Role::noAnswer:
                std::cerr << "Trevanta is already running but does not answer." << std::endl;
                setApplicationReturnValue (1);
                quit();
                return;

            case InstanceHandOver::Role::primary:
            case InstanceHandOver::Role::alone:
                break;
        }

        quitSignal = std::make_unique<QuitSignal> ([this] { systemRequestedQuit(); });
       #endif

        // The window's background colour is read from the palette as the window is made.
        loadSkinAndLanguageAtStart ({});

        mainWindow = std::make_unique<MainWindow> (getApplicationName());

       #if JUCE_LINUX || JUCE_BSD
        juce::ignoreUnused (commandLine);
        openFromCommandLine (parameters);
       #else
        openFromCommandLine (commandLine);
       #endif
    }

    void TrevantaApplication::shutdown()
    {
        mainWindow.reset();
        quitSignal.reset();
        handOver.reset();
    }

    void TrevantaApplication::anotherInstanceStarted (const juce::String& commandLine)
    {
        openFromCommandLine (commandLine);
    }

    void TrevantaApplication::systemRequestedQuit()
    {
        // At once, whatever runs: the content's destructor stops the jobs. An alert, menu or
        // dialog still open is closed first (as if cancelled): left to the framework's own
        // shut-down, it would be deleted after the content and its look and feel, while the
        // framework tears down the singletons that its deletion needs again.
        closeOpenDialogsThenQuit (0);
    }

    void TrevantaApplication::closeOpenDialogsThenQuit (int attempt)
    {
        juce::PopupMenu::dismissAllActiveMenus();
        const auto anyOpen = juce::ModalComponentManager::getInstance()->cancelAllModalComponents();

        // They close on the message loop's next turn (their callbacks run, those that delete
        // themselves go); a dialog that will not close does not hold the quit up for long.
        constexpr int attempts = 50;
        if (! anyOpen || attempt >= attempts)
        {
            quit();
            return;
        }

        juce::Timer::callAfterDelay (10, [attempt]
        {
            if (auto* app = dynamic_cast<TrevantaApplication*> (juce::JUCEApplicationBase::getInstance()))
                app->closeOpenDialogsThenQuit (attempt + 1);
        });
    }

    void TrevantaApplication::openFromCommandLine (const juce::String& commandLine)
    {
        openFromCommandLine (splitCommandLine (commandLine));
    }

    void TrevantaApplication::openFromCommandLine (const juce::StringArray& parameters)
    {
        if (mainWindow == nullptr)
            return;

        const auto path = findSetFileToOpen (parameters);
        if (path.isEmpty())
            return;

        if (auto* content = mainWindow->getMainComponent())
            content->loadFile (juce::File (path));
    }
}
