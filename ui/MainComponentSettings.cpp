#include "ui/MainComponent.h"

#include "engine/platform/Platform.h"
#include "engine/texts/Translation.h"
#include "ui/widgets/Skin.h"

#include <cmath>

namespace trevanta
{
    juce::PropertiesFile::Options makeSettingsOptions()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = "Trevanta";
        options.filenameSuffix = ".settings";
        options.folderName = "Orvik";
        options.osxLibrarySubFolder = "Application Support";
        options.commonToAllUsers = false;
        options.ignoreCaseOfKeyNames = false;
        options.doNotSave = false;
        options.millisecondsBeforeSaving = 3000;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        options.processLock = nullptr;
        return options;
    }

    juce::File settingsFileLocation (const juce::File& folder)
    {
        const auto options = makeSettingsOptions();
        const auto fileName = options.applicationName + options.filenameSuffix;

        if (folder != juce::File())
            return folder.getChildFile (fileName);

       #if JUCE_LINUX || JUCE_BSD
        // JUCE would use ~/Orvik; settings belong under the user's configuration folder.
        const auto configHome = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
        const auto base = juce::File::isAbsolutePath (configHome)
                              ? juce::File (configHome)
                              : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config");

        return base.getChildFile (options.folderName).getChildFile (fileName);
       #else
        return options.getDefaultFile();
       #endif
    }

    int skinFromKey (const juce::String& text)
    {
        if (text == "dark")
            return 2;

        if (text == "light")
            return 0;

        return 1;
    }

    juce::String skinToKey (int skin)
    {
        if (skin == 2)
            return "dark";

        if (skin == 1)
            return "medium";

        return "light";
    }

    namespace
    {
        std::unique_ptr<juce::PropertiesFile> openSettingsFile (const MainComponentOptions& options)
        {
            return std::make_unique<juce::PropertiesFile> (settingsFileLocation (options.settingsFolder),
                                                           makeSettingsOptions());
        }

        /** A number setting as the float it becomes. A missing key, and a value that is not a
            finite float ("nan", "inf", "1e999"), read as the key's default: a NaN target or
            ceiling would make every plan and every export silent. */
        float readNumber (const juce::PropertiesFile& file, const char* key, float fallback)
        {
            if (! file.containsKey (key))
                return fallback;

            const auto value = (float) file.getDoubleValue (key, fallback);
            return std::isfinite (value) ? value : fallback;
        }

        /** An integer setting; its text is read as a 64-bit number so that a huge value stays
            huge (and is then clamped) instead of wrapping around. */
        juce::int64 readInteger (const juce::PropertiesFile& file, const char* key, juce::int64 fallback)
        {
            if (! file.containsKey (key))
                return fallback;

            return file.getValue (key).getLargeIntValue();
        }

        /** The plan's automatic target, when it has one: a set without any track level has
            none (-120). */
        bool hasAutoTarget (const Plan& plan)
        {
            return std::isfinite (plan.autoTargetLufs) && plan.autoTargetLufs > -119.0f;
        }
    }

    void MainComponent::loadSkinAndLanguage()
    {
        juce::String skinKey = "medium";
        const juce::String defaultLanguage = platform::userLanguageIsSpanish() ? "es" : "en";
        juce::String language = defaultLanguage;

        if (options.useSettingsFile)
        {
            // A temporary instance: nothing is changed through it, so it writes nothing.
            const auto file = openSettingsFile (options);
            skinKey = file->getValue ("skin", "medium");
            language = file->getValue ("language", defaultLanguage);
        }

        loadSkinPalette (skinFromKey (skinKey));
        setUiLanguage (language == "es" ? UiLanguage::Spanish : UiLanguage::English);
    }

    void MainComponent::loadSettings()
    {
        if (! options.useSettingsFile)
            return;

        settings = openSettingsFile (options);
        const auto& file = *settings;

        planSettings.autoTarget = file.getBoolValue ("autoTarget", true);
        planSettings.targetLufs = readNumber (file, "targetLufs", -14.0f);
        planSettings.amount = readNumber (file, "amount", 1.0f);
        planSettings.rangeDb = readNumber (file, "rangeDb", 6.0f);
        planSettings.rideStyle = (int) juce::jlimit ((juce::int64) 0, (juce::int64) 2, readInteger (file, "ride", 1));
        planSettings.limitDb = readNumber (file, "limitDb", -1.0f);
        planSettings.fadeInSeconds = readNumber (file, "fadeInSeconds", 0.0f);
        planSettings.fadeOutSeconds = readNumber (file, "fadeOutSeconds", 0.0f);

        // A file from before the limiter setting existed gets the defaults of both.
        planSettings.ceilingDbtp = planSettings.limitDb < 0.0f ? -0.1f : readNumber (file, "ceilingDb", -0.1f);

        if (planSettings.limitDb < 0.0f)
            planSettings.limitDb = 1.0f;

        const auto format = readInteger (file, "outputFormat", 0);

        if (format < 0)
            outputFormat = 0;
        else if (format >= 4)
            outputFormat = hasMp3Encoder() ? 4 : 0;   // asks for the encoder only here
        else
            outputFormat = (int) format;

        if (file.getValue ("view") == "compare")
            setViewMode (ViewMode::Compare);
    }

    void MainComponent::saveSettings()
    {
        if (settings == nullptr)
            return;

        settings->setValue ("autoTarget", planSettings.autoTarget);
        settings->setValue ("targetLufs", (double) planSettings.targetLufs);
        settings->setValue ("amount", (double) planSettings.amount);
        settings->setValue ("rangeDb", (double) planSettings.rangeDb);
        settings->setValue ("ride", planSettings.rideStyle);
        settings->setValue ("ceilingDb", (double) planSettings.ceilingDbtp);
        settings->setValue ("limitDb", (double) planSettings.limitDb);
        settings->setValue ("fadeInSeconds", (double) planSettings.fadeInSeconds);
        settings->setValue ("fadeOutSeconds", (double) planSettings.fadeOutSeconds);
        settings->setValue ("outputFormat", outputFormat);
        settings->saveIfNeeded();
    }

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

        planSettings.amount = (float) amountKnob.slider.getValue() / 100.0f;
        planSettings.rangeDb = (float) rangeKnob.slider.getValue();
        planSettings.ceilingDbtp = (float) ceilingKnob.slider.getValue();
        planSettings.limitDb = (float) limitKnob.slider.getValue();
        planSettings.fadeInSeconds = (float) fadeInKnob.slider.getValue();
        planSettings.fadeOutSeconds = (float) fadeOutKnob.slider.getValue();

        autoButton.setToggleState (planSettings.autoTarget, juce::dontSendNotification);

        saveSettings();
        requestPlan();
    }

    void MainComponent::knobChanged (Knob& knob)
    {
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
        planSettings.autoTarget = autoButton.getToggleState();
        controlsChanged();
    }

    void MainComponent::rideStyleClicked (int index)
    {
        if (index < 0 || index >= (int) rideStyleButtons.size() || ! rideStyleButtons[(size_t) index].getToggleState())
            return;

        planSettings.rideStyle = index;
        controlsChanged();
    }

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
            targetShowsAutoTarget = true;
            targetKnob.showValue (plan->autoTargetLufs);
        }

        amountKnob.slider.setValue (planSettings.amount * 100.0, quiet);
        rangeKnob.slider.setValue (planSettings.rangeDb, quiet);
        ceilingKnob.slider.setValue (planSettings.ceilingDbtp, quiet);
        limitKnob.slider.setValue (planSettings.limitDb, quiet);
        fadeInKnob.slider.setValue (planSettings.fadeInSeconds, quiet);
        fadeOutKnob.slider.setValue (planSettings.fadeOutSeconds, quiet);

        // 2. Toggles.
        autoButton.setToggleState (planSettings.autoTarget, quiet);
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

        exportButton.setEnabled (ready && plan != nullptr
                                 && (cutViewActive || (hasAnalysis && plan->numSamples == analysis->numSamples)));

        openButton.setEnabled (! exporting);
        formatButton.setEnabled (! exporting);

        if (busy && ! busyOverlay.isVisible())
        {
            busyOverlay.setVisible (true);
            busyOverlay.toFront (false);
        }
        else if (! busy)
        {
            busyOverlay.setVisible (false);
        }

        showInExplorerButton.setVisible (ready && lastExportFile != juce::File() && lastExportFile.existsAsFile());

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

        rideView.setVisible (hasAnalysis && ! cutViewActive);
        cutView.setVisible (hasAnalysis && cutViewActive);

        originalButton.setEnabled (ready && ! cutViewActive);
        leveledButton.setEnabled (ready && ! cutViewActive);

        rideView.setEnabled (ready);
    }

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
