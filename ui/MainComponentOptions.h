#pragma once

#include "ui/widgets/UiClock.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <thread>

namespace trevanta
{
    /** Where a job thread or the plan thread reports that it reached a point of its work.
        Reported on that thread, so a test can hold the job there and let it go later. */
    enum class JobPoint : int
    {
        analysisStarted = 0,   // job thread, before the file is measured
        analysisFinished,      // job thread, measured (or failed), before the result is posted
        planStarted,           // plan thread, request taken, before the plan is computed
        planFinished,          // plan thread, plan computed, before it is posted
        exportStarted,         // job thread, before the file is written
        exportFinished         // job thread, written (or failed), before the result is posted
    };

    /** What a file dialog is asked to show. */
    struct FileDialogRequest
    {
        bool save = false;              // a save dialog (with the overwrite warning), else open
        juce::String title;
        juce::File start;               // the folder, or the proposed file of a save dialog
        juce::String pattern;           // e.g. "*.wav;*.flac"
    };

    /** Receives the chosen file; a cancelled dialog gives an empty juce::File. */
    using FileDialogResult = std::function<void (const juce::File& chosen)>;

    /** How a MainComponent meets the world outside it. Every default is what the application's
        window does; tests replace the parts they need to drive or to keep away from the user's
        machine (the sound card, the user's settings, dialogs, the browser, the clocks). */
    struct MainComponentOptions
    {
        /** Open the default audio output for playback. */
        bool openAudioDevice = true;

        /** Make the component's look and feel JUCE's default as well (dialogs, menus). */
        bool setDefaultLookAndFeel = true;

        /** Read and write the settings file. Without it every setting keeps its default and
            nothing is written. */
        bool useSettingsFile = true;

        /** The folder of the settings file; empty = the user's own ($XDG_CONFIG_HOME/Orvik, or
            ~/.config/Orvik, on Linux). */
        juce::File settingsFolder;

        /** Hand measured sets to the player; without, nothing is ever loaded for playback. */
        bool playbackEnabled = true;

        /** Shows an open or save dialog; empty = JUCE's file chooser, launched asynchronously. */
        std::function<void (const FileDialogRequest&, FileDialogResult)> showFileDialog;

        /** Shows a message box; empty = JUCE's asynchronous alert window with its default button. */
        std::function<void (juce::MessageBoxIconType, const juce::String& title, const juce::String& message)> showAlert;

        /** Opens a web address in the browser; empty = the system's browser. */
        std::function<void (const juce::URL&)> openAddress;

        /** Shows a file in the system's file manager; empty = the system's file manager. */
        std::function<void (const juce::File&)> revealFile;

        /** Wall-clock time in milliseconds since 1970; empty = the system clock. */
        std::function<juce::int64()> currentTimeMillis;

        /** The millisecond counter of the timer's occasional checks; empty = JUCE's. */
        MillisecondClock millisecondCounter;

        /** Start the 33 ms timer. Tests that drive the component step by step leave it off and
            call MainComponent::tick instead. */
        bool startTimer = true;

        /** Starts the job thread with the body; empty = a std::thread. May throw
            std::system_error like std::thread's constructor does. */
        std::function<std::thread (std::function<void()> body)> launchJobThread;

        /** Whether the MP3 encoder can be used; empty = whether the LAME library loads. */
        std::function<bool()> mp3EncoderAvailable;

        /** Called on the job or plan thread at each JobPoint; empty = nothing. */
        std::function<void (JobPoint)> onJobPoint;

        /** Asks an OK / Cancel question and hands the answer (true = OK) to the callback;
            empty = JUCE's asynchronous OK / Cancel box. */
        std::function<void (const juce::String& title, const juce::String& message, std::function<void (bool ok)>)> askOkCancel;

        /** The update feed's address; empty = the maker's feed (tests serve one locally). */
        juce::String updateFeedAddress;
    };
}
