/*
 * Builds the main window, connects its controls, views and file, alert and web requests to their
 * handlers, and takes it all down again. The constructor creates the player and the plan worker,
 * then wires the children, and only then loads settings, texts and colours; the destructor stops
 * the threads before it frees what they use. Clicks and seeks end in a small set of methods that
 * act on the player's transport, the cut view's pending cut or the running job's cancel flag.
 * Dialogs, alerts, links and clocks go through optional callbacks in options, with the real
 * service as the fallback.
 */
#include "ui/MainComponent.h"

#include "engine/export/LameEncoder.h"
#include "engine/platform/Launcher.h"
#include "ui/SystemTypefaceDialogs.h"
#include "ui/widgets/KnobValueTexts.h"

namespace trevanta
{
    namespace
    {
        namespace keys = settingKeys;

        // One flag decides three options: with false the window opens no audio device, leaves the
        // process-wide default look and feel as it is and has the settings file turned off. The
        // remaining options keep the defaults of MainComponentOptions.
        MainComponentOptions optionsForWindow (bool openAudioDevice)
        {
            MainComponentOptions options;
            options.openAudioDevice = openAudioDevice;
            options.setDefaultLookAndFeel = openAudioDevice;
            options.useSettingsFile = openAudioDevice;
            return options;
        }
    }

    // Runs in the middle of the owner's member initialisation. C++ initialises members in the
    // order of their declaration, not of the initialiser list, so loadSkinAndLanguage may touch
    // only members declared before startupLoader, and members that need the skin or the language
    // must be declared after it.
    MainComponent::StartupLoader::StartupLoader (MainComponent& owner)
    {
        owner.loadSkinAndLanguage();
    }

    MainComponent::MainComponent (bool shouldOpenAudioDevice)
        : MainComponent (optionsForWindow (shouldOpenAudioDevice))
    {
    }

    // chosenOptions is moved from first, so the members after it read options instead. The knobs
    // take their range, step and default from the setting keys, so a limit changed there also
    // changes the control.
    MainComponent::MainComponent (MainComponentOptions chosenOptions)
        : options (std::move (chosenOptions)),
          openAudioDevice (options.openAudioDevice),
          playbackEnabled (options.playbackEnabled),
          startupLoader (*this),
          tooltipWindow (this),
          targetKnob ("TARGET", keys::targetLufs.controlMinimum(), keys::targetLufs.controlMaximum(),
                      keys::targetLufs.controlInterval(), keys::targetLufs.controlDefault(), targetValueText),
          amountKnob ("AMOUNT", keys::amount.controlMinimum(), keys::amount.controlMaximum(),
                      keys::amount.controlInterval(), keys::amount.controlDefault(), amountValueText),
          rangeKnob ("RANGE", keys::rangeDb.controlMinimum(), keys::rangeDb.controlMaximum(),
                     keys::rangeDb.controlInterval(), keys::rangeDb.controlDefault(), rangeValueText),
          limitKnob ("LIMIT", keys::limitDb.controlMinimum(), keys::limitDb.controlMaximum(),
                     keys::limitDb.controlInterval(), keys::limitDb.controlDefault(), limitValueText),
          ceilingKnob ("CEILING", keys::ceilingDb.controlMinimum(), keys::ceilingDb.controlMaximum(),
                       keys::ceilingDb.controlInterval(), keys::ceilingDb.controlDefault(), ceilingValueText),
          fadeInKnob ("IN", keys::fadeInSeconds.controlMinimum(), keys::fadeInSeconds.controlMaximum(),
                      keys::fadeInSeconds.controlInterval(), keys::fadeInSeconds.controlDefault(), fadeValueText),
          fadeOutKnob ("OUT", keys::fadeOutSeconds.controlMinimum(), keys::fadeOutSeconds.controlMaximum(),
                       keys::fadeOutSeconds.controlInterval(), keys::fadeOutSeconds.controlDefault(), fadeValueText)
    {
        setUpLookAndFeel();
        // The player and the worker must exist before loadSettings and updateControls run, and
        // before a wired handler can reach the transport.
        startPlayerAndPlanWorker();
        wireViews();
        wireControls();
        wireButtons();
        keepKeysOnThisComponent();

        loadSettings();
        applyTexts();
        scheduleAutoUpdateCheck();
        applyColours();
        updateControls();
        // setSize calls resized at once when the size changes, so it comes after the children have
        // been added.
        setSize (1180, 780);

        // A tick each 33 ms is about 30 a second. Without startTimer the window gets no ticks from
        // here.
        if (options.startTimer)
            startTimer (33);
    }

    void MainComponent::setUpLookAndFeel()
    {
        setLookAndFeel (&lookAndFeel);

        // The default look and feel is shared by the whole process and points at a member of this
        // window, so the destructor has to clear it under the same option.
        if (options.setDefaultLookAndFeel)
            juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

        setWantsKeyboardFocus (true);
    }

    void MainComponent::startPlayerAndPlanWorker()
    {
        player = std::make_unique<Player> (openAudioDevice);

        // The worker holds a reference to this component and gets the job point callback directly,
        // not through reportJobPoint.
        planWorker = std::make_unique<PlanWorker> (*this, options.onJobPoint);
        // Should the system refuse the thread, no plan is ever computed: the set still opens,
        // plays and shows its measurement.
        planWorker->startThread (juce::Thread::Priority::normal);
    }

    // The views and tabs are added hidden, unlike the controls in wireControls, and have to be
    // made visible once there is something to show.
    void MainComponent::wireViews()
    {
        addChildComponent (rideView);
        addChildComponent (outputMeter);
        addChildComponent (cutView);

        cutView.onSeek = [this] (double seconds) { seekFromCutView (seconds); };
        cutView.onCut = [this] { applyCut(); };
        cutView.onReset = [this] { revertCut(); };

        cutTab.onClick = [this]
        {
            // JUCE also calls onClick for the button that its radio group switches off. Without
            // this check, going from CUT to RIDE would switch the cut view on again. The other
            // radio handlers with this check have it for the same reason.
            if (cutTab.getToggleState())
                setCutViewActive (true);
        };

        for (auto* tab : { &rideTab, &compareTab, &cutTab })
        {
            // JUCE applies a radio group to siblings with the same id. The ride styles (1),
            // ORIGINAL and LEVELED (2) and the tabs (3) share this parent, so their ids must
            // differ.
            tab->setRadioGroupId (3);
            tab->setClickingTogglesState (true);
        }

        rideTab.setConnectedEdges (juce::Button::ConnectedOnRight);
        compareTab.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
        cutTab.setConnectedEdges (juce::Button::ConnectedOnLeft);

        addChildComponent (rideTab);
        addChildComponent (compareTab);
        addChildComponent (cutTab);
        // Sets the starting tab without a notification, so no handler runs while the window is
        // still being built.
        rideTab.setToggleState (true, juce::dontSendNotification);

        rideTab.onClick = [this]
        {
            if (rideTab.getToggleState())
                selectViewTab (ViewMode::Ride);
        };

        compareTab.onClick = [this]
        {
            if (compareTab.getToggleState())
                selectViewTab (ViewMode::Compare);
        };

        rideView.onSeek = [this] (double seconds) { seekFromRideView (seconds); };
    }

    void MainComponent::wireControls()
    {
        // The controls' untranslated texts; applyTexts puts them into the current language.
        static constexpr const char* rideStyleTexts[] = { "SMOOTH", "NORMAL", "TIGHT" };

        // The loop runs over the buttons, so rideStyleTexts needs an entry for each of them.
        for (size_t i = 0; i < rideStyleButtons.size(); ++i)
            rideStyleButtons[i].setButtonText (rideStyleTexts[i]);

        // RANGE is drawn like the other knobs, its arc starting at the minimum.
        rangeKnob.slider.getProperties().set ("bipolar", false);

        for (auto* fadeKnob : { &fadeInKnob, &fadeOutKnob })
        {
            addAndMakeVisible (*fadeKnob);
            fadeKnob->onChange = [this] { fadeKnobChanged(); };
        }

        for (auto* knob : { &targetKnob, &amountKnob, &rangeKnob, &limitKnob, &ceilingKnob })
        {
            addAndMakeVisible (*knob);
            // The five knobs share one handler, which is told the knob that moved. The captured
            // pointer stays valid because the knobs are members.
            knob->onChange = [this, knob] { knobChanged (*knob); };
        }

        autoButton.setClickingTogglesState (true);
        autoButton.onClick = [this] { autoClicked(); };
        addAndMakeVisible (autoButton);

        for (size_t i = 0; i < rideStyleButtons.size(); ++i)
        {
            auto& button = rideStyleButtons[i];
            button.setRadioGroupId (1);
            button.setClickingTogglesState (true);
            // There is no toggle check here, so rideStyleClicked is also called for the button
            // being switched off: going from SMOOTH to TIGHT gives calls with both 0 and 2. The
            // index is copied into the lambda, as i is gone when the click comes.
            button.onClick = [this, index = (int) i] { rideStyleClicked (index); };
            addAndMakeVisible (button);
        }
    }

    void MainComponent::wireButtons()
    {
        playButton.onClick = [this] { togglePlay(); };
        addAndMakeVisible (playButton);

        for (auto* button : { &originalButton, &leveledButton })
        {
            button->setClickingTogglesState (true);
            button->setRadioGroupId (2);
        }

        originalButton.setConnectedEdges (juce::Button::ConnectedOnRight);
        leveledButton.setConnectedEdges (juce::Button::ConnectedOnLeft);
        leveledButton.setToggleState (true, juce::dontSendNotification);

        originalButton.onClick = [this]
        {
            if (originalButton.getToggleState())
                setListenLeveled (false);
        };

        leveledButton.onClick = [this]
        {
            if (leveledButton.getToggleState())
                setListenLeveled (true);
        };

        addAndMakeVisible (originalButton);
        addAndMakeVisible (leveledButton);

        exportButton.onClick = [this] { startExport(); };
        formatButton.onClick = [this] { showFormatMenu(); };
        openButton.onClick = [this] { chooseFileToOpen(); };
        settingsButton.onClick = [this] { showSettingsMenu(); };
        addAndMakeVisible (exportButton);
        addAndMakeVisible (formatButton);
        addAndMakeVisible (openButton);
        addAndMakeVisible (settingsButton);

        addChildComponent (updateNotice);
        updateNotice.onSkip = [this] (const updates::Release& release) { skipVersion (release); };

        busyOverlay.cancelButton.onClick = [this] { cancelJob(); };
        // Later children lie in front of earlier ones, so the overlay covers the views and
        // controls added before it when it is shown.
        addChildComponent (busyOverlay);

        showInExplorerButton.onClick = [this]
        {
            // The exported file may have been moved or deleted since; then the click does nothing.
            if (lastExportFile != juce::File() && lastExportFile.existsAsFile())
                revealFile (lastExportFile);
        };
        addChildComponent (showInExplorerButton);
    }

    // A focusable JUCE button takes the focus when clicked, and the keys with it, so a new button
    // on this screen belongs in this list. The casts give the elements one common type, which a
    // braced list in a range-based for needs.
    void MainComponent::keepKeysOnThisComponent()
    {
        // The keys of the main screen must always reach this component.
        for (juce::Button* button : { (juce::Button*) &autoButton, (juce::Button*) &rideStyleButtons[0],
                                      (juce::Button*) &rideStyleButtons[1], (juce::Button*) &rideStyleButtons[2],
                                      (juce::Button*) &playButton, (juce::Button*) &originalButton,
                                      (juce::Button*) &leveledButton, (juce::Button*) &exportButton,
                                      (juce::Button*) &formatButton, (juce::Button*) &openButton,
                                      (juce::Button*) &settingsButton, (juce::Button*) &showInExplorerButton,
                                      (juce::Button*) &rideTab, (juce::Button*) &compareTab, (juce::Button*) &cutTab })
            button->setWantsKeyboardFocus (false);
    }

    MainComponent::~MainComponent()
    {
        // Stopped first, so no tick meets a half-dismantled window.
        stopTimer();

        // A running job sees the flag at its next progress report and returns; its result,
        // posted or not, finds no component and is dropped.
        joinWorker();

        // The audio output dialog shows the player's device manager.
        closeAudioOutputDialog();

        // The worker refers to this component and goes while the members are still intact; the
        // player goes after it and after the dialog that shows its device manager.
        planWorker.reset();
        player.reset();

        // A menu left open would otherwise outlive the look and feel it draws with.
        juce::PopupMenu::dismissAllActiveMenus();

        if (options.setDefaultLookAndFeel)
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);

        // Components must let go of a look and feel before it is destroyed, and this one is a
        // member of the window.
        setLookAndFeel (nullptr);
    }

    //==============================================================================
    void MainComponent::selectViewTab (ViewMode mode)
    {
        // Leaving the cut view with a pending cut applies the cut instead of switching at once.
        // The chosen view is stored before applyCut, so it is already in place when that call
        // runs.
        if (isCutPending())
        {
            viewAfterCut = mode;
            applyCut();
            return;
        }

        setCutViewActive (false);
        setViewMode (mode);
    }

    void MainComponent::seekFromCutView (double seconds)
    {
        // The playhead is set here as well, so the view follows the click without waiting for a
        // timer tick. Only the info row is repainted, not the whole window.
        seekTransport (seconds);
        cutView.setPlayhead (seconds);
        repaint (getInfoRowArea());
    }

    void MainComponent::seekFromRideView (double seconds)
    {
        seekTransport (seconds);
        rideView.setPlayhead (seconds);
        repaint (getInfoRowArea());
    }

    void MainComponent::cancelJob()
    {
        // An export still waiting for its plan has no job to stop: it is simply given up.
        if (exportAfterPlan.has_value() && ! jobThread.joinable())
        {
            abandonWaitingExport();
            return;
        }

        // Only raises the flag and returns. The job ends by itself when it next looks at it, so it
        // may still be running after this call.
        cancelRequested.store (true);
    }

    //==============================================================================
    // An unprepared transport (no audio device) counts in the file's samples; a prepared one
    // counts in the device's and converts. Its length in seconds is above zero exactly when it
    // is prepared and holds a part.

    double MainComponent::getTransportSeconds() const
    {
        auto& transport = player->transport;

        if (transport.getLengthInSeconds() > 0.0)
            return transport.getCurrentPosition();

        // Example: read position 441000 at 44100 Hz gives 10.0 s. A rate of zero gives 0.0 instead
        // of a division by zero.
        const double rate = player->fileSampleRate.load();
        return rate > 0.0 ? (double) transport.getNextReadPosition() / rate : 0.0;
    }

    double MainComponent::getTransportLengthSeconds() const
    {
        auto& transport = player->transport;

        if (transport.getLengthInSeconds() > 0.0)
            return transport.getLengthInSeconds();

        // Counted in the file's samples as in getTransportSeconds, so position and length can be
        // compared: 13230000 samples at 44100 Hz are 300 s.
        const double rate = player->fileSampleRate.load();
        return rate > 0.0 ? (double) transport.getTotalLength() / rate : 0.0;
    }

    void MainComponent::seekTransport (double seconds)
    {
        auto& transport = player->transport;

        if (transport.getLengthInSeconds() > 0.0)
        {
            transport.setPosition (seconds);
            return;
        }

        const double rate = player->fileSampleRate.load();

        // The cast drops the fraction of a sample: 1.5 s at 44100 Hz is sample 66150. Without a
        // rate or a reader source the seek is ignored.
        if (rate > 0.0 && player->readerSource != nullptr)
            transport.setNextReadPosition ((juce::int64) (rate * seconds));
    }

    //==============================================================================
    void MainComponent::launchFileDialog (const FileDialogRequest& request, FileDialogResult onResult)
    {
        if (options.showFileDialog != nullptr)
        {
            options.showFileDialog (request, std::move (onResult));
            return;
        }

        // launchAsync returns while the dialog is still open, so the chooser must be a member. A
        // second request replaces the first chooser and so ends its dialog.
        fileChooser = std::make_unique<juce::FileChooser> (request.title, request.start, request.pattern);

        const int flags = request.save
                              ? juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                    | juce::FileBrowserComponent::warnAboutOverwriting
                              : juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;

        fileChooser->launchAsync (flags, [handler = std::move (onResult)] (const juce::FileChooser& chooser)
        {
            // After a cancelled dialog the result is an empty juce::File, which the handler has to
            // expect.
            handler (chooser.getResult());
        });

        // Without zenity or kdialog JUCE shows its own browser, modal by now: it takes the
        // dialogs' look, with file names the display font cannot draw in the system typeface.
        if (auto* box = dynamic_cast<juce::FileChooserDialogBox*> (juce::Component::getCurrentlyModalComponent()))
            useDialogLookIn (*box, dialogLookAndFeel);
    }

    void MainComponent::showAlert (juce::MessageBoxIconType icon, const juce::String& title,
                                   const juce::String& message)
    {
        if (options.showAlert != nullptr)
        {
            options.showAlert (icon, title, message);
            return;
        }

        // Messages can name files: one that the display font cannot draw is drawn in the
        // system typeface.
        showSystemTypefaceAlert (icon, title, message, this);
    }

    void MainComponent::openAddress (const juce::URL& address)
    {
        if (options.openAddress != nullptr)
        {
            options.openAddress (address);
            return;
        }

        // The argument true keeps the address's query parameters in the text.
        openWebAddress (address.toString (true));
    }

    void MainComponent::revealFile (const juce::File& file)
    {
        if (options.revealFile != nullptr)
        {
            options.revealFile (file);
            return;
        }

        revealFileInFileManager (file);
    }

    bool MainComponent::hasMp3Encoder() const
    {
        // Asked anew on each call, with no answer kept here.
        return options.mp3EncoderAvailable != nullptr ? options.mp3EncoderAvailable() : isMp3EncoderAvailable();
    }

    // Wall-clock time, which can jump when the system clock is set; millisecondCounter suits
    // measuring durations better.
    juce::int64 MainComponent::currentTimeMillis() const
    {
        return options.currentTimeMillis != nullptr ? options.currentTimeMillis()
                                                    : juce::Time::currentTimeMillis();
    }

    // The 32-bit counter wraps after about 49.7 days. Subtracting two values as juce::uint32 still
    // gives the right span across the wrap: 5 minus 4294967290 is 11.
    juce::uint32 MainComponent::millisecondCounter() const
    {
        return options.millisecondCounter != nullptr ? options.millisecondCounter()
                                                     : juce::Time::getMillisecondCounter();
    }

    // The callback runs on the thread that calls this, so it must cope with threads other than the
    // message thread if a job reports from one.
    void MainComponent::reportJobPoint (JobPoint point) const
    {
        if (options.onJobPoint != nullptr)
            options.onJobPoint (point);
    }
}
