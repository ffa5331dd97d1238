#pragma once

#include "app/InstanceHandOver.h"
#include "app/WindowPlacement.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace trevanta
{
    class MainComponent;
    class StrandedEventWake;

    /** The process: one instance per user, one main window, quitting at once. */
    class TrevantaApplication : public juce::JUCEApplication
    {
    public:
        /** The single top-level window; its content is the MainComponent. It remembers its
            placement under "windowState" in the settings file. */
        class MainWindow : public juce::DocumentWindow
        {
        public:
            /** makeContent, when given, builds the content in place of the application's own
                MainComponent (tests choose its settings folder and hooks). */
            explicit MainWindow (const juce::String& name, std::function<MainComponent*()> makeContent = {});

            /** Saves the placement, then the content is deleted. */
            ~MainWindow() override;

            /** Asks the application to quit. */
            void closeButtonPressed() override;

            /** The content takes the keyboard focus back whenever the window becomes active. */
            void activeWindowStatusChanged() override;

            MainComponent* getMainComponent() const;

            /** The start has no more moves of its own: the window stands where its placement
                put it inside the window manager's frame, or where the window manager or the
                user has put it since. */
            bool isPlaced() const;

            /** The text that the destructor stores: the window manager's maximised state and the
                size it returns to where a window manager runs, else the framework's state. */
            juce::String getStateTextForSaving();

        private:
            class PlacementKeeper;
            std::unique_ptr<PlacementKeeper> placementKeeper;
            std::unique_ptr<StrandedEventWake> strandedEventWake;

            JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
        };

        TrevantaApplication();
        ~TrevantaApplication() override;

        const juce::String getApplicationName() override;
        const juce::String getApplicationVersion() override;
        bool moreThanOneInstanceAllowed() override;
        void initialise (const juce::String& commandLine) override;
        void shutdown() override;
        void anotherInstanceStarted (const juce::String& commandLine) override;
        void systemRequestedQuit() override;

        /** Opens the first set file that the command line names by an absolute path, in the
            main window; nothing while there is none. */
        void openFromCommandLine (const juce::String& commandLine);

        /** The same for a command line already split into its arguments. */
        void openFromCommandLine (const juce::StringArray& parameters);

        std::unique_ptr<MainWindow> mainWindow;

    private:
        /** Closes every open alert, menu and dialog, then quits once none is left. */
        void closeOpenDialogsThenQuit (int attempt);

        class QuitSignal;
        std::unique_ptr<InstanceHandOver> handOver;
        std::unique_ptr<QuitSignal> quitSignal;
    };

    /** The window-state text of the window now ("x y width height scale", " max" when full
        screen), empty when the framework gives none. */
    juce::String getWindowStateText (juce::ResizableWindow& window);

    /** Fits the stored text onto the present displays (with the window's frame when the
        window manager has told it) and applies it to the window and the desktop's scale;
        returns whether the window should be full screen. */
    bool restoreWindowState (juce::ResizableWindow& window, const juce::String& text);

    /** The smallest client area the user can size the window to (the largest is 20000 x 20000). */
    void setClientSizeLimits (juce::ResizableWindow& window, int minimumWidth, int minimumHeight);

    /** The frame of the window: the native peer's, else 32 8 8 8. */
    FrameInsets getFrameInsets (const juce::ResizableWindow& window);

    /** Loads the stored skin and language (the window's background comes from the palette). */
    void loadSkinAndLanguageAtStart (const juce::File& settingsFolder);

    /** The stored "windowState" (empty when missing), read through a temporary settings file. */
    juce::String readStoredWindowState (const juce::File& settingsFolder);

    /** A display to open a window on: DISPLAY is set or a Wayland socket exists, and the X
        display can be opened. */
    bool displayIsAvailable();

    /** $WAYLAND_DISPLAY (or "wayland-0") names a socket, itself or in $XDG_RUNTIME_DIR. */
    bool waylandSocketExists();
}
