/*
 * Moves the plan settings between three places: the settings file, planSettings in memory, and the
 * knobs and buttons. loadSettings fills planSettings from the file, and updateControls shows them
 * and derives what is enabled or visible from state, plan and analysis. A change by the user goes
 * the other way: a handler records what only it knows, then controlsChanged reads the knobs back,
 * saves and requests a new plan. The target needs care on this path, because its knob shows either
 * a manual value or the plan's automatic one; targetShowsAutoTarget remembers which.
 */
#include "ui/MainComponent.h"

#include <cmath>

namespace trevanta
{
    namespace
    {
        /** The plan's automatic target, when it has one: a set without any track level has
            none (-120). */
        bool hasAutoTarget (const Plan& plan)
        {
            // The limit sits 1 dB above the -120 marker, so no exact float comparison is needed:
            // -120 gives false, -14.2 gives true. NaN and infinity count as no target too.
            return std::isfinite (plan.autoTargetLufs) && plan.autoTargetLufs > -119.0f;
        }
    }

    void MainComponent::loadSkinAndLanguage()
    {
        // Hands over a location, or nullopt when the settings file is switched off, instead of
        // using the open settings object, so loadSettings need not have run first.
        loadStoredSkinAndLanguage (options.useSettingsFile ? std::optional (settingsFileLocation (options.settingsFolder))
                                                           : std::nullopt);
    }

    void MainComponent::loadSettings()
    {
        // Leaves planSettings at its defaults and opens no file; the other methods test settings
        // for null before they write.
        if (! options.useSettingsFile)
            return;

        settings = openSettingsFile (settingsFileLocation (options.settingsFolder));
        const auto& file = *settings;

        // Every number within the range and on the steps of its control: a value from outside
        // them (a range below 1 dB, a ceiling above 0 dBTP) would make plans that ride the wrong
        // way or export silence.
        planSettings.autoTarget = readFlagSetting (file, settingKeys::autoTarget);
        planSettings.targetLufs = (float) readNumberSetting (file, settingKeys::targetLufs);
        planSettings.amount = (float) readNumberSetting (file, settingKeys::amount);
        planSettings.rangeDb = (float) readNumberSetting (file, settingKeys::rangeDb);
        planSettings.rideStyle = readIntegerSetting (file, settingKeys::ride);
        planSettings.fadeInSeconds = (float) readNumberSetting (file, settingKeys::fadeInSeconds);
        planSettings.fadeOutSeconds = (float) readNumberSetting (file, settingKeys::fadeOutSeconds);

        // A file from before the limiter setting (no limit, or a negative one) gets the
        // defaults of both.
        const auto storedLimit = readStoredNumber (file, settingKeys::limitDb);

        // The stored number is tested before limitToSetting, which could turn a negative entry
        // into a usable one. A stored 0 passes as a real limit. With -1 stored, the ceiling in the
        // file is ignored as well.
        if (storedLimit && *storedLimit >= 0.0)
        {
            planSettings.limitDb = (float) limitToSetting (settingKeys::limitDb, *storedLimit);
            planSettings.ceilingDbtp = (float) readNumberSetting (file, settingKeys::ceilingDb);
        }
        else
        {
            planSettings.limitDb = (float) settingKeys::limitDb.defaultValue;
            planSettings.ceilingDbtp = (float) settingKeys::ceilingDb.defaultValue;
        }

        const auto format = readIntegerSetting (file, settingKeys::outputFormat);

        // The highest format number is the one that needs the encoder. Without an encoder the
        // choice falls back to 0 in memory, and the next saveSettings writes that 0 to the file.
        if (format >= (int) settingKeys::outputFormat.maximum)
            outputFormat = hasMp3Encoder() ? format : 0;   // asks for the encoder only here
        else
            outputFormat = format;

        // setViewMode writes the view back into settings, so this has to follow the opening of the
        // file. Any other text leaves the view mode as it is.
        if (readTextSetting (file, settingKeys::view) == "compare")
            setViewMode (ViewMode::Compare);
    }

    void MainComponent::saveSettings()
    {
        if (settings == nullptr)
            return;

        namespace keys = settingKeys;
        settings->setValue (keys::autoTarget.name, planSettings.autoTarget);
        settings->setValue (keys::targetLufs.name, (double) planSettings.targetLufs);
        settings->setValue (keys::amount.name, (double) planSettings.amount);
        settings->setValue (keys::rangeDb.name, (double) planSettings.rangeDb);
        settings->setValue (keys::ride.name, planSettings.rideStyle);
        settings->setValue (keys::ceilingDb.name, (double) planSettings.ceilingDbtp);
        settings->setValue (keys::limitDb.name, (double) planSettings.limitDb);
        settings->setValue (keys::fadeInSeconds.name, (double) planSettings.fadeInSeconds);
        settings->setValue (keys::fadeOutSeconds.name, (double) planSettings.fadeOutSeconds);
        settings->setValue (keys::outputFormat.name, outputFormat);
        // Also writes out a view that setViewMode set, if that is still pending, since setViewMode
        // itself does not save.
        settings->saveIfNeeded();
    }

    // Reads all the knobs, whichever one moved. autoTarget and rideStyle are not read from their
    // buttons here, so a handler must set them in planSettings before it calls this.
    void MainComponent::controlsChanged()
    {
        // While AUTO is on TARGET shows the last plan's automatic target, which so becomes the
        // manual one. A plan without an automatic target left the knob untouched: its reading
        // is then no target of this set and is not taken.
        const bool targetShowsNothing = planSettings.autoTarget && plan != nullptr && ! hasAutoTarget (*plan);

        // The automatic target is taken as shown, also beyond the knob's range, so that AUTO
        // off keeps the level heard; a manual reading is the knob's own (within its range).
        if (! targetShowsNothing)
            planSettings.targetLufs = (float) (targetShowsAutoTarget ? targetKnob.getShownValue()
                                                                     : targetKnob.slider.getValue());

        // The knob works in units of controlScale and the plan does not; updateControls multiplies
        // by the same factor, and the two must stay inverse.
        planSettings.amount = (float) amountKnob.slider.getValue() / (float) settingKeys::amount.controlScale;
        planSettings.rangeDb = (float) rangeKnob.slider.getValue();
        planSettings.ceilingDbtp = (float) ceilingKnob.slider.getValue();
        planSettings.limitDb = (float) limitKnob.slider.getValue();
        planSettings.fadeInSeconds = (float) fadeInKnob.slider.getValue();
        planSettings.fadeOutSeconds = (float) fadeOutKnob.slider.getValue();

        // Needed when knobChanged has just switched AUTO off. Without a notification the button
        // does not report this as a click.
        autoButton.setToggleState (planSettings.autoTarget, juce::dontSendNotification);

        saveSettings();
        requestPlan();
    }

    void MainComponent::knobChanged (Knob& knob)
    {
        // Turning TARGET by hand ends AUTO. This comes before controlsChanged, which would
        // otherwise save the old flag and plan with it.
        if (&knob == &targetKnob)
            planSettings.autoTarget = false;

        controlsChanged();
    }

    void MainComponent::fadeKnobChanged()
    {
        controlsChanged();
    }

    void MainComponent::autoClicked()
    {
        // When AUTO goes off, targetShowsAutoTarget still holds what updateControls last set. With
        // an automatic target of -9.3 on show, controlsChanged therefore takes -9.3 as the manual
        // target.
        planSettings.autoTarget = autoButton.getToggleState();
        controlsChanged();
    }

    void MainComponent::rideStyleClicked (int index)
    {
        // The range is tested first, so the button is looked up only with a valid index. A button
        // that is now off is ignored, so only the style switched on starts a new plan.
        if (index < 0 || index >= (int) rideStyleButtons.size() || ! rideStyleButtons[(size_t) index].getToggleState())
            return;

        planSettings.rideStyle = index;
        controlsChanged();
    }

    // Sliders and toggles are set without notification, so showing a value does not come back as a
    // change by the user and request another plan.
    void MainComponent::updateControls()
    {
        const auto quiet = juce::dontSendNotification;

        // 1. Knob values.
        // TARGET's text is the target in use; its pointer stays within the knob's range.
        if (! planSettings.autoTarget)
        {
            targetShowsAutoTarget = false;

            if (std::isfinite (planSettings.targetLufs))
                targetKnob.showValue (planSettings.targetLufs);
            else
                targetKnob.slider.setValue (planSettings.targetLufs, quiet);
        }
        else if (plan != nullptr && hasAutoTarget (*plan))
        {
            // With AUTO on and no automatic target neither branch runs: knob and flag keep their
            // last state, which controlsChanged allows for.
            targetShowsAutoTarget = true;
            targetKnob.showValue (plan->autoTargetLufs);
        }

        amountKnob.slider.setValue (planSettings.amount * settingKeys::amount.controlScale, quiet);
        rangeKnob.slider.setValue (planSettings.rangeDb, quiet);
        ceilingKnob.slider.setValue (planSettings.ceilingDbtp, quiet);
        limitKnob.slider.setValue (planSettings.limitDb, quiet);
        fadeInKnob.slider.setValue (planSettings.fadeInSeconds, quiet);
        fadeOutKnob.slider.setValue (planSettings.fadeOutSeconds, quiet);

        // 2. Toggles.
        autoButton.setToggleState (planSettings.autoTarget, quiet);
        // Keeps the array index valid: a style of 5 selects button 2, while planSettings.rideStyle
        // itself stays 5.
        const int style = juce::jlimit (0, 2, planSettings.rideStyle);
        rideStyleButtons[(size_t) style].setToggleState (true, quiet);

        // 3.
        targetKnob.repaint();

        // 4. Enabled and visible states.
        const bool ready = state == Ready;
        const bool exporting = state == Exporting;
        const bool busy = state == Measuring || exporting;
        const bool hasAnalysis = analysis != nullptr;

        playButton.setEnabled (ready);

        // Outside the cut view the plan must have as many samples as the analysis, so a plan made
        // for audio of another length cannot be exported with this set. The cut view needs a plan
        // but skips the length test.
        exportButton.setEnabled (ready && plan != nullptr
                                 && (cutViewActive || (hasAnalysis && plan->numSamples == analysis->numSamples)));

        openButton.setEnabled (! exporting);
        formatButton.setEnabled (! exporting);

        // Raised only when it first appears, not on each update; toFront (false) leaves the
        // keyboard focus where it is.
        if (busy && ! busyOverlay.isVisible())
        {
            busyOverlay.setVisible (true);
            busyOverlay.toFront (false);
        }
        else if (! busy)
        {
            busyOverlay.setVisible (false);
        }

        // Asks the disk directly, and only when ready with a file set. The timer's cached
        // lastExportExists is not updated here.
        showInExplorerButton.setVisible (ready && lastExportFile != juce::File() && lastExportFile.existsAsFile());

        // These stay usable while a set is being measured; only an export locks them, along with
        // opening a file and choosing the format.
        for (juce::Component* control : { (juce::Component*) &targetKnob, (juce::Component*) &amountKnob,
                                          (juce::Component*) &rangeKnob, (juce::Component*) &limitKnob,
                                          (juce::Component*) &ceilingKnob, (juce::Component*) &fadeInKnob,
                                          (juce::Component*) &fadeOutKnob, (juce::Component*) &autoButton,
                                          (juce::Component*) &rideStyleButtons[0], (juce::Component*) &rideStyleButtons[1],
                                          (juce::Component*) &rideStyleButtons[2] })
            control->setEnabled (! exporting);

        outputMeter.setVisible (hasAnalysis);
        rideTab.setVisible (hasAnalysis);
        compareTab.setVisible (hasAnalysis);

        cutTab.setEnabled (ready);
        cutTab.setVisible (hasAnalysis && wholeSet != nullptr);

        // With an analysis exactly one of the two views is visible, without one neither is.
        rideView.setVisible (hasAnalysis && ! cutViewActive);
        cutView.setVisible (hasAnalysis && cutViewActive);

        originalButton.setEnabled (ready && ! cutViewActive);
        leveledButton.setEnabled (ready && ! cutViewActive);

        rideView.setEnabled (ready);
    }

    // The key named must match keyPressed, where JUCE's commandModifier means Cmd on a Mac and
    // Ctrl elsewhere.
    const char* MainComponent::exportButtonTooltip()
    {
       #if JUCE_MAC
        return "Write the leveled set as a new file, in exactly the same format as the original (Cmd+E)";
       #else
        return "Write the leveled set as a new file, in exactly the same format as the original (Ctrl+E)";
       #endif
    }

    const char* MainComponent::openButtonTooltip()
    {
       #if JUCE_MAC
        return "Open a recorded set: WAV, AIFF, FLAC or MP3 (Cmd+O)";
       #else
        return "Open a recorded set: WAV, AIFF, FLAC or MP3 (Ctrl+O)";
       #endif
    }
}
