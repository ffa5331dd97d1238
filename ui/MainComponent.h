#pragma once

#include "engine/measuring/Analysis.h"
#include "engine/plan/Plan.h"
#include "engine/playback/Player.h"
#include "ui/MainComponentOptions.h"
#include "ui/SettingsFile.h"
#include "ui/SettingsKeys.h"
#include "ui/SystemTypefaceDialogs.h"
#include "ui/widgets/BusyOverlay.h"
#include "ui/widgets/CutView.h"
#include "ui/widgets/Knob.h"
#include "ui/widgets/MiniKnob.h"
#include "ui/widgets/OutputMeter.h"
#include "ui/widgets/PlayButton.h"
#include "ui/widgets/RideView.h"
#include "ui/widgets/TrevantaLookAndFeel.h"
#include "ui/widgets/UpdateNotice.h"
#include "ui/widgets/ViewMode.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>

namespace trevanta
{
    namespace updates
    {
        struct Release;
    }

    /** The length of the analysed part in seconds (0 without a sample rate). */
    double durationOf (const Analysis& analysis);

    /** The content of the main window and the controller of the whole interface: it owns every
        widget, the player, the plan worker, the job thread and the settings file, holds the open
        set and its plan, and connects the widgets, which only report through callbacks.

        Message thread only, except progress and cancelRequested (atomics shared with the job
        thread) and the plan worker's pending request (under its lock).

        The class is split over files by concern: MainComponent.cpp (construction, wiring,
        shut-down), MainComponentSettings.cpp (settings file and controls), MainComponentJobs.cpp
        (opening, measuring, cutting, planning), MainComponentLayout.cpp (layout and painting),
        MainComponentPlayback.cpp (playback, keys, drops, timer), MainComponentExport.cpp,
        MainComponentMenus.cpp and MainComponentUpdates.cpp. */
    class MainComponent : public juce::Component,
                          public juce::FileDragAndDropTarget,
                          public juce::Timer
    {
    public:
        /** What the component is doing. */
        enum State : int
        {
            Empty = 0,      // no set open; the drop zone shows
            Measuring = 1,  // an analysis of a new file or of a cut runs; the busy card shows
            Ready = 2,      // a set is open and measured
            Exporting = 3   // an export runs; the busy card shows
        };

        /** Computes plans off the message thread. Holds one pending request; a newer request
            replaces one that has not been taken yet. */
        class PlanWorker : public juce::Thread
        {
        public:
            PlanWorker (MainComponent& ownerComponent, std::function<void (JobPoint)> jobPointHook);

            /** Tells the thread to exit, wakes it and waits until it has finished: a plan being
                computed is let to finish, the thread is never killed. */
            ~PlanWorker() override;

            void run() override;

            juce::Component::SafePointer<MainComponent> owner;
            juce::CriticalSection lock;
            std::shared_ptr<const Analysis> pendingAnalysis;     // null = nothing to do
            PlanSettings pendingSettings;
            int pendingGeneration = 0;

            /** Reported on the plan thread at planStarted and planFinished. */
            std::function<void (JobPoint)> onJobPoint;

        private:
            JUCE_DECLARE_NON_COPYABLE (PlanWorker)
        };

        /** What the save dialog's handler keeps (fixed when the dialog opens). */
        struct SaveDialogRecord
        {
            juce::String sourcePath;           // full path of the analysed file
            juce::String proposedExtension;    // with its dot; may be empty
            juce::String acceptedExtensions;   // "wav;wave", "aif;aiff" or the proposed one
            int exportType = 0;                // an ExportType
            std::shared_ptr<const Analysis> analysis;   // the set the dialog was opened for
        };

        /** An export whose name is settled, waiting for the plan of the settings shown. */
        struct WaitingExport
        {
            juce::File target;
            SaveDialogRecord record;
        };

        /** The application's window passes true: the player opens the audio device, the look
            and feel becomes JUCE's default and the settings file is used. With false none of
            the three happens. */
        explicit MainComponent (bool openAudioDevice);

        /** Every part of the outside world chosen (tests). */
        explicit MainComponent (MainComponentOptions options);

        ~MainComponent() override;

        //==============================================================================
        // juce::Component, juce::FileDragAndDropTarget and juce::Timer

        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        bool keyPressed (const juce::KeyPress&) override;
        void resized() override;

        bool isInterestedInFileDrag (const juce::StringArray& files) override;
        void fileDragEnter (const juce::StringArray& files, int x, int y) override;
        void fileDragExit (const juce::StringArray& files) override;
        void filesDropped (const juce::StringArray& files, int x, int y) override;

        /** Every 33 ms: progress of a job, meters, play button and playhead. */
        void timerCallback() override;

        /** One timer step, for tests that run without the timer. */
        void tick() { timerCallback(); }

        //==============================================================================
        // Structure and wiring

        /** The steps of construction, in their order: the look and feel on this component
            (and as JUCE's default for the application's window); the player and the plan
            worker's thread; the views and the view tabs; the knobs, AUTO and the ride style
            buttons; the remaining buttons, the update banner and the busy card; and the
            buttons that must leave the keys to this component. */
        void setUpLookAndFeel();
        void startPlayerAndPlanWorker();
        void wireViews();
        void wireControls();
        void wireButtons();
        void keepKeysOnThisComponent();

        /** A RIDE or BEFORE / AFTER tab: applies a pending cut first (showing mode once it is
            measured), otherwise leaves the cut view and shows mode. */
        void selectViewTab (ViewMode mode);

        /** Seek handlers of the cut view and the ride view: the transport moves there. */
        void seekFromCutView (double seconds);
        void seekFromRideView (double seconds);

        /** CANCEL of the busy card: the running job stops at its next progress report. */
        void cancelJob();

        /** The transport's position and length in seconds of the loaded part, and a seek to a
            position (nothing without a part). Right with and without an opened audio device:
            an unprepared transport counts in the file's samples, a prepared one in the
            device's. */
        double getTransportSeconds() const;
        double getTransportLengthSeconds() const;
        void seekTransport (double seconds);

        //==============================================================================
        // Opening, measuring, cutting and planning

        /** Opens a set: drops the open one and measures the file; an unsupported or missing
            file only shows its message. Nothing while an export runs. */
        void loadFile (const juce::File& file);

        /** OPEN SET: the open dialog, in the last folder or the user's music folder. */
        void chooseFileToOpen();

        /** Starts measuring range of file on the job thread (a negative length = to the end). */
        void startAnalysis (const juce::File& file, SampleRange range);

        /** Cancels and joins the job thread when it runs; the cancel flag is clear afterwards. */
        void joinWorker();

        /** Hands the set to the player (when playback is enabled); one it cannot open leaves
            "Can't play this file." in the status and the info row. */
        void loadIntoPlayer (const Analysis& set);

        /** An analysis job's result, on the message thread; one of an older job is dropped. */
        void onAnalysisFinished (std::shared_ptr<const Analysis> newAnalysis, const juce::String& error,
                                 int jobNumber);

        /** In the cut view, the handles keep something other than the open part (by more than
            0.05 s at either end). */
        bool isCutPending() const;

        /** CUT: measures the part between the handles, or returns to the whole set when they
            keep all of it. */
        void applyCut();

        /** RESET: the whole recording is open again, without measuring. Only while Ready. */
        void revertCut();

        /** Shows or leaves the cut view; the player follows (whole recording without a plan
            inside, the open part with its plan outside). */
        void setCutViewActive (bool active);

        /** Asks the plan worker for a plan of the open set with the current settings. */
        void requestPlan();

        /** What a plan of the current settings is computed with: planSettings, with the ceiling
            of an MP3 export capped at -1 dBTP. */
        PlanSettings currentPlanRequest() const;

        /** A plan worker's result, on the message thread; one for another job is dropped. */
        void onPlanReady (std::shared_ptr<const Plan> newPlan, int jobNumber);

        /** Starts the job thread with body. False, with nothing started, when the system
            cannot start a thread; the caller then puts its state back and tells the user. */
        bool startJobThread (std::function<void()> body);

        /** What the user reads when a job thread could not be started, translated. */
        static juce::String jobCouldNotStartMessage();

        /** Reports a job point to the options' hook (any thread). */
        void reportJobPoint (JobPoint point) const;

        //==============================================================================
        // Export flow

        /** EXPORT and Ctrl+E: applies a pending cut first, then opens the save dialog. */
        void startExport();

        /** The save dialog's answer: checks the name, then writes on the job thread. */
        void exportTo (const juce::File& chosen, const SaveDialogRecord& record);

        /** Writes the record's set to target with the plan of the settings shown: at once when
            that plan is held, else as soon as it arrives (the busy card shows meanwhile). */
        void beginExport (const juce::File& target, const SaveDialogRecord& record);

        /** Starts the export job for target with the plan now held. */
        void startExportJob (const juce::File& target, int exportType);

        /** Called with every plan that arrives: starts an export that waited for it. */
        void continueWaitingExport();

        /** Gives up an export that waits for its plan; the set stays open, Ready. */
        void abandonWaitingExport();

        /** The plan held is the one of the settings shown, for the whole of the open set. */
        bool planIsCurrent() const;

        /** The export job's result, on the message thread (only while Exporting). */
        void onExportFinished (const juce::String& error, const juce::File& target);

        /** An OK / Cancel question through the options' hook or JUCE's box. */
        void askOkCancel (const juce::String& title, const juce::String& message, std::function<void (bool ok)> onAnswer);

        //==============================================================================
        // Settings file and controls

        /** First of all at construction: the skin and the language from the settings file. */
        void loadSkinAndLanguage();

        /** Opens the settings file and reads the plan settings, the export format and the view. */
        void loadSettings();

        /** Writes the plan settings and the export format, and saves at once if they changed. */
        void saveSettings();

        /** After a user change of a control: the controls are read back into planSettings,
            saved, and a new plan is asked for. */
        void controlsChanged();

        /** Every widget's value, enabled and visible state from the state and the settings. */
        void updateControls();

        /** Control handlers. */
        void knobChanged (Knob& knob);
        void fadeKnobChanged();
        void autoClicked();
        void rideStyleClicked (int index);

        /** Tooltips of EXPORT and OPEN SET as text-table keys: Cmd on macOS, Ctrl elsewhere. */
        static const char* exportButtonTooltip();
        static const char* openButtonTooltip();

        //==============================================================================
        // Layout and painting

        /** The layers of paint, in their order. drawBackdrop draws the background, header
            title and cards from the kept image (made again when needed); false when the
            component has no size. */
        bool drawBackdrop (juce::Graphics& g);
        void paintOpenFile (juce::Graphics& g);
        void paintDropZone (juce::Graphics& g);
        void paintTimeReadout (juce::Graphics& g);
        void paintInfoLine (juce::Graphics& g);
        void paintSectionLabels (juce::Graphics& g);

        /** The result table in area; its card is drawn with the backdrop. */
        void paintResultPanel (juce::Graphics& g, juce::Rectangle<int> area);

        /** One row of the result table, taken off the top of inner. */
        void paintResultRow (juce::Graphics& g, juce::Rectangle<int>& inner, const juce::String& label,
                             const juce::String& before, const juce::String& after, juce::Colour afterColour);

        /** The skin's colours on the look and feel and the few buttons with their own; repaints. */
        void applyColours();

        /** Every translated button text and tooltip; repaints. */
        void applyTexts();

        /** The button's text (when given) and tooltip (empty when not given), translated. */
        void setButtonText (juce::Button& button, const char* text, const char* tooltip);

        /** The busy card's title and subtitle in the current language. */
        struct BusyTexts
        {
            juce::String title, subtitle;
        };

        /** Shows the busy card for a new job. The texts are made again whenever the language
            changes while the job runs, so the card follows the menu's language switch. */
        void showBusyCard (std::function<BusyTexts()> makeTexts);

        juce::Rectangle<int> getContentArea() const;
        juce::Rectangle<int> getControlsStripArea() const;
        juce::Rectangle<int> getInfoRowArea() const;
        juce::Rectangle<int> getMainArea() const;
        juce::Rectangle<int> getMeterArea() const;
        juce::Rectangle<int> getTabRowArea() const;
        juce::Rectangle<int> getViewArea() const;
        juce::Rectangle<int> getResultPanelArea() const;
        juce::Rectangle<int> getControlsCardArea() const;
        juce::Rectangle<int> getHeaderBand() const;

        //==============================================================================
        // Playback, listening, keys and drops

        /** Play button and space bar: play or stop (only while Ready). */
        void togglePlay();

        /** LEVELED (true) or ORIGINAL is heard; the meter and the buttons follow. */
        void setListenLeveled (bool leveled);

        /** What the ride view shows; saved under "view". */
        void setViewMode (ViewMode mode);

        //==============================================================================
        // Menus

        /** The two menus as they are shown, built anew on each call. */
        juce::PopupMenu buildSettingsMenu();
        juce::PopupMenu buildFormatMenu();

        void showSettingsMenu();
        void settingsMenuItemChosen (int id);

        /** "Audio output...": JUCE's device selector on the player's device manager. */
        void showAudioOutputDialog();

        /** Closes the audio output dialog, if open; before the player goes. */
        void closeAudioOutputDialog();

        void showFormatMenu();
        void setOutputFormat (int type);
        void updateFormatButton();
        juce::String getFormatLabel (int type) const;

        //==============================================================================
        // Update check

        void scheduleAutoUpdateCheck();
        void checkForUpdates (bool manual);
        void handleUpdateResult (bool ok, const updates::Release& release, bool manual);
        void skipVersion (const updates::Release& release);

        //==============================================================================
        // The outside world, through the options' hooks or the system (MainComponent.cpp)

        /** Open or save dialog; the result handler gets the chosen file (empty when cancelled). */
        void launchFileDialog (const FileDialogRequest& request, FileDialogResult onResult);

        /** An asynchronous message box with JUCE's default button. */
        void showAlert (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message);

        /** Opens a web address in the browser (only what the launcher accepts: https). */
        void openAddress (const juce::URL& address);

        /** Shows the file in the file manager, selected where the file manager can do that. */
        void revealFile (const juce::File& file);

        /** Whether MP3 can be exported (the options' answer, else the LAME library's). */
        bool hasMp3Encoder() const;

        /** Milliseconds since 1970, and the millisecond counter, from the options' clocks. */
        juce::int64 currentTimeMillis() const;
        juce::uint32 millisecondCounter() const;

        //==============================================================================
        // Members, in construction order

        /** Set before anything else is built: the hooks and choices of this instance. */
        const MainComponentOptions options;

        /** True for the application's window (see the constructor). */
        const bool openAudioDevice;

        /** When false, no set is ever handed to the player. */
        const bool playbackEnabled;

        /** Its construction loads the skin and the language, before the look and feel exists. */
        struct StartupLoader
        {
            explicit StartupLoader (MainComponent& owner);
        };
        StartupLoader startupLoader;

        TrevantaLookAndFeel lookAndFeel;
        juce::TooltipWindow tooltipWindow;

        /** The settings file; null without one (see MainComponentOptions::useSettingsFile). */
        std::unique_ptr<juce::PropertiesFile> settings;

        std::unique_ptr<Player> player;
        std::unique_ptr<PlanWorker> planWorker;

        std::shared_ptr<const Analysis> analysis;   // the set or cut now open; null = none
        std::shared_ptr<const Plan> plan;           // its plan; null until one arrives
        PlanSettings planSettings;                  // what the controls set
        int jobId = 0;                              // number of the current analysis job
        State state = Empty;

        /** Message of a failed open or analysis, drawn in the drop zone. */
        juce::String statusText;

        /** A message for the user while a set stays open ("Can't play this file.", a failed
            cut's error, a job that could not start): drawn in the info row in the warning
            colour until the next action (a job, the cut view entered or left, another file). */
        juce::String noticeText;

        juce::String jobFileName;                   // the file the running job reads or writes
        std::function<BusyTexts()> makeBusyTexts;   // the running job's card texts
        std::atomic<double> progress { 0.0 };       // written by the job thread
        std::atomic<bool> cancelRequested { false };// read by the job thread
        std::thread jobThread;
        bool dragHover = false;
        juce::File lastExportFile;

        /** Whether lastExportFile was still on disk at the timer's last look (at most once a
            second, so that painting never touches the disk), and when that was. */
        bool lastExportExists = false;
        juce::uint32 lastExportCheckMs = 0;
        juce::File lastExportChecked;               // the file that look was about

        /** The look of JUCE's own file browser: file names the display font cannot draw in the
            system typeface. Declared before the file chooser, so it outlives the dialog. */
        DialogLookAndFeel dialogLookAndFeel;

        std::unique_ptr<juce::FileChooser> fileChooser;

        /** The audio output dialog while it is open (it shows the player's device manager). */
        juce::Component::SafePointer<juce::DialogWindow> audioOutputDialog;

        RideView rideView;
        OutputMeter outputMeter;
        juce::TextButton rideTab { "RIDE" };
        juce::TextButton compareTab { "BEFORE / AFTER" };
        juce::TextButton cutTab { "CUT LEFT / RIGHT" };
        CutView cutView;
        std::shared_ptr<const Analysis> wholeSet;   // the whole recording while a cut is open
        bool cutViewActive = false;
        bool exportAfterCut = false;                // an export waits for the cut just applied
        std::optional<WaitingExport> exportAfterPlan; // an export waits for the plan of its settings
        ViewMode viewAfterCut = ViewMode::Ride;     // the tab to show once the cut is measured

        Knob targetKnob;
        bool targetShowsAutoTarget = false;         // TARGET shows the plan's automatic target
        Knob amountKnob;
        Knob rangeKnob;
        Knob limitKnob;
        Knob ceilingKnob;
        MiniKnob fadeInKnob;
        MiniKnob fadeOutKnob;
        juce::TextButton autoButton { "AUTO" };
        std::array<juce::TextButton, 3> rideStyleButtons;
        PlayButton playButton;
        juce::TextButton originalButton { "ORIGINAL" };
        juce::TextButton leveledButton { "LEVELED" };
        juce::TextButton exportButton { "EXPORT" };
        juce::TextButton openButton { "OPEN SET" };
        juce::TextButton settingsButton { "SETTINGS" };
        juce::TextButton formatButton;
        int outputFormat = 0;                       // an ExportType
        UpdateNotice updateNotice;

        /** Fires once, 3000 ms after start-up, for the automatic update check. A member, so
            that it stops with the component instead of outliving it (a pending
            juce::Timer::callAfterDelay is never freed when the program quits first). */
        struct OneShotTimer : public juce::Timer
        {
            std::function<void()> callback;

            void timerCallback() override
            {
                stopTimer();

                if (callback != nullptr)
                    callback();
            }
        };
        OneShotTimer autoUpdateCheckTimer;
        juce::TextButton showInExplorerButton { "SHOW IN EXPLORER" };
        BusyOverlay busyOverlay;
        bool listenLeveled = true;

        /** What of the screen changes only with its size and the skin (the background, the logo
            and title, and the three cards, whose drop shadows are slow to draw), kept between
            paints for the pixel scale it was drawn at. Cleared by applyColours. */
        juce::Image backdrop;
        int backdropSkin = -1;
        float backdropScale = 0.0f;

    private:
        JUCE_DECLARE_NON_COPYABLE (MainComponent)
    };
}
