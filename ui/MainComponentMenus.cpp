/*
 * Builds and answers the settings and export format menus, and opens the audio output dialog. A
 * build method fills a PopupMenu from the current state, a show method opens it without waiting,
 * and the chosen id comes back later through a safe pointer. Skin, language and update choices are
 * stored when there is a settings object. A chosen format goes through setOutputFormat(), which
 * saves it and asks for a new plan when the choice enters or leaves MP3.
 */
#include "ui/MainComponent.h"

#include "engine/export/ExportFormat.h"
#include "engine/platform/Launcher.h"
#include "engine/texts/Translation.h"
#include "ui/UpdateCheck.h"
#include "ui/widgets/Skin.h"
#include "ui/widgets/TextFormat.h"

#include <juce_audio_utils/juce_audio_utils.h>

namespace trevanta
{
    namespace
    {
        // PopupMenu reports 0 when it is dismissed, so the ids start at 1. Skins take one id each
        // from firstSkinId on, 10 to 12 for three skins, and the next id in use is 30.
        enum SettingsMenuIds
        {
            audioOutputId = 1,
            resetKnobsId = 2,
            makerSiteId = 3,
            firstSkinId = 10,
            englishId = 30,
            spanishId = 31,
            checkNowId = 40,
            checkAutomaticallyId = 41
        };

        // Not passed to translate(), so the language is listed under its own name whatever the
        // current one is.
        juce::String spanishName()
        {
            return juce::String (juce::CharPointer_UTF8 ("Espa\xc3\xb1ol"));
        }

        /** " ▾": a blank and the small down triangle the display font draws as an outline. */
        juce::String menuArrow()
        {
            return juce::String (juce::CharPointer_UTF8 (" \xe2\x96\xbe"));
        }
    }

    //==============================================================================
    juce::PopupMenu MainComponent::buildSettingsMenu()
    {
        juce::PopupMenu menu;
        menu.addSectionHeader ("TREVANTA " + juce::String (updates::runningVersion));
        // openAudioDevice is passed as the enabled flag, here and for the two update entries: when
        // it is false they are shown greyed out.
        menu.addItem (audioOutputId, translate ("Audio output..."), openAudioDevice);

        juce::PopupMenu skins;

        // The count of 3 is repeated in the range test of settingsMenuItemChosen(); a further skin
        // needs both.
        for (int skin = 0; skin < 3; ++skin)
            skins.addItem (firstSkinId + skin, getSkinDisplayName (skin), true, currentSkin == skin);

        menu.addSubMenu (translate ("Skin"), skins);

        juce::PopupMenu languages;
        languages.addItem (englishId, "English", true, getUiLanguage() == UiLanguage::English);
        languages.addItem (spanishId, spanishName(), true, getUiLanguage() == UiLanguage::Spanish);
        menu.addSubMenu (translate ("Language"), languages);

        menu.addItem (resetKnobsId, translate ("Reset the knobs"));
        menu.addItem (checkNowId, translate ("Check for updates now"), openAudioDevice);
        menu.addItem (checkAutomaticallyId, translate ("Check for updates automatically"), openAudioDevice,
                      settings != nullptr && readFlagSetting (*settings, settingKeys::autoUpdateCheck));
        menu.addSeparator();
        menu.addItem (makerSiteId, makerSiteHost());
        return menu;
    }

    void MainComponent::showSettingsMenu()
    {
        // The menu may outlive the window (it is dismissed at shut-down, but its answer can
        // already be on its way): the handler holds a safe pointer.
        buildSettingsMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&settingsButton),
                                           [weak = juce::Component::SafePointer<MainComponent> (this)] (int id)
                                           {
                                               if (auto* component = weak.getComponent())
                                                   component->settingsMenuItemChosen (id);
                                           });
    }

    // An id without a branch, such as the 0 of a dismissed menu, does nothing.
    void MainComponent::settingsMenuItemChosen (int id)
    {
        if (id == audioOutputId)
        {
            showAudioOutputDialog();
        }
        else if (id >= firstSkinId && id < firstSkinId + 3)
        {
            // Id 11 is skin 1. The palette is loaded before applyColours(), which copies its
            // colours into the buttons.
            const int skin = id - firstSkinId;
            loadSkinPalette (skin);
            applyColours();

            // Without a settings object the skin still changes, but the choice is not stored.
            if (settings != nullptr)
            {
                settings->setValue (settingKeys::skin.name, skinToKey (skin));
                settings->saveIfNeeded();
            }

            sendLookAndFeelChange();
            repaint();
        }
        else if (id == englishId || id == spanishId)
        {
            const bool spanish = (id == spanishId);
            // Has to come before applyTexts(), which translates into the language set here.
            setUiLanguage (spanish ? UiLanguage::Spanish : UiLanguage::English);

            if (settings != nullptr)
            {
                settings->setValue (settingKeys::language.name, spanish ? "es" : "en");
                settings->saveIfNeeded();
            }

            applyTexts();

            if (analysis != nullptr)
                repaint();
        }
        else if (id == resetKnobsId)
        {
            // Replaces the whole struct, so its fields go back to their defaults together.
            // outputFormat is a separate member and is not touched by this line.
            planSettings = PlanSettings();
            updateControls();
            controlsChanged();
        }
        else if (id == checkNowId)
        {
            checkForUpdates (true);
        }
        else if (id == checkAutomaticallyId)
        {
            if (settings != nullptr)
            {
                // Flips the value as it is stored now; the tick follows when the menu is next
                // built.
                settings->setValue (settingKeys::autoUpdateCheck.name, ! readFlagSetting (*settings, settingKeys::autoUpdateCheck));
                settings->saveIfNeeded();
            }
        }
        else if (id == makerSiteId)
        {
            openAddress (juce::URL (makerHomePage()));
        }
    }

    //==============================================================================
    void MainComponent::showAudioOutputDialog()
    {
        // The selector works on the player's own device manager, so without a player there is
        // nothing to show.
        if (player == nullptr)
            return;

        if (auto* open = audioOutputDialog.getComponent())
        {
            // One dialog at a time: a second request brings the open one forward. The pointer
            // turns null when the dialog is deleted, so a closed one does not block a new one.
            open->toFront (true);
            return;
        }

        auto selector = std::make_unique<juce::AudioDeviceSelectorComponent> (player->deviceManager,
                                                                              0, 0,     // inputs
                                                                              2, 2,     // outputs
                                                                              false,    // MIDI inputs
                                                                              false,    // MIDI output
                                                                              true,     // stereo pairs
                                                                              false);   // advanced shown
        // The dialog takes its size from its content, so this has to be set before the launch.
        selector->setSize (520, 320);

        juce::DialogWindow::LaunchOptions dialog;
        dialog.dialogTitle = translate ("Audio output");
        dialog.dialogBackgroundColour = SkinPalette::card;
        // Ownership passes to the dialog, which deletes the selector along with itself.
        dialog.content.setOwned (selector.release());
        dialog.componentToCentreAround = this;
        dialog.escapeKeyTriggersCloseButton = true;
        dialog.useNativeTitleBar = true;
        dialog.resizable = false;

        // Returns at once; closeAudioOutputDialog() needs the pointer kept here.
        audioOutputDialog = dialog.launchAsync();
    }

    void MainComponent::closeAudioOutputDialog()
    {
        // Deleted now, not when the modal loop gets round to it: its selector listens to the
        // player's device manager, which is about to go.
        if (auto* dialog = audioOutputDialog.getComponent())
            delete dialog;

        audioOutputDialog = nullptr;
    }

    //==============================================================================
    juce::PopupMenu MainComponent::buildFormatMenu()
    {
        juce::PopupMenu menu;
        menu.addSectionHeader (translate ("EXPORT FORMAT"));

        const auto asOriginal = analysis != nullptr
                                    ? translateWithArg ("As the original (%1)",
                                                        chooseExportFormat (*analysis, ExportType::AsOriginal).label())
                                    : translate ("As the original");

        // Ids are the type plus 1, which keeps 0 free for a dismissed menu; showFormatMenu() takes
        // the 1 off again.
        menu.addItem ((int) ExportType::AsOriginal + 1, asOriginal, true, outputFormat == (int) ExportType::AsOriginal);

        for (const auto type : { ExportType::Wav, ExportType::Aiff, ExportType::Flac })
            menu.addItem ((int) type + 1, getFormatLabel ((int) type), true, outputFormat == (int) type);

        // Without an encoder the MP3 entry stays visible but disabled, with the reason in its
        // text.
        const bool encoder = hasMp3Encoder();
        auto mp3 = juce::String (juce::CharPointer_UTF8 ("MP3 \xc2\xb7 320 kb/s  ("))
                   + translateWithArg ("ceiling %1 dBTP", formatNumber (-1.0f, 1)) + ")";

        if (! encoder)
            mp3 << "  " << translate ("(the encoder is missing)");

        menu.addItem ((int) ExportType::Mp3 + 1, mp3, encoder, outputFormat == (int) ExportType::Mp3);
        return menu;
    }

    void MainComponent::showFormatMenu()
    {
        buildFormatMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&formatButton),
                                         [weak = juce::Component::SafePointer<MainComponent> (this)] (int result)
                                         {
                                             if (auto* component = weak.getComponent(); component != nullptr && result > 0)
                                                 component->setOutputFormat (result - 1);
                                         });
    }

    void MainComponent::setOutputFormat (int type)
    {
        // Tested here as well as in the menu, so a call from elsewhere cannot choose MP3 without
        // an encoder.
        if (type == (int) ExportType::Mp3 && ! hasMp3Encoder())
            return;

        const int old = outputFormat;
        // Set before updateFormatButton(), which reads it for the button's text.
        outputFormat = type;
        saveSettings();
        updateFormatButton();

        // An MP3 export levels to -1 dBTP at most: the plan follows the choice.
        if ((old == (int) ExportType::Mp3) != (type == (int) ExportType::Mp3))
            requestPlan();

        // Needed for each choice, as the header line names the export format. A new plan is asked
        // for less often: WAV to FLAC needs none, WAV to MP3 and back does.
        repaint();
    }

    // Also called from applyTexts(), since the tooltip is translated when it is set.
    void MainComponent::updateFormatButton()
    {
        formatButton.setButtonText (exportFormatName ((ExportType) outputFormat) + menuArrow());
        formatButton.setTooltip (translate ("The file format of the export: the same as the original, or WAV, AIFF, FLAC or MP3 (320 kb/s; MP3 exports level to -1 dBTP at most)"));
    }

    juce::String MainComponent::getFormatLabel (int type) const
    {
        // With a set open the label describes the format worked out for that set; without one it
        // is just the file type.
        if (analysis != nullptr)
            return chooseExportFormat (*analysis, (ExportType) type).label();

        // The case numbers are ExportType values, as buildFormatMenu() passes the enum cast to
        // int, so a change in the enum has to be followed here.
        switch (type)
        {
            case 1:  return "WAV";
            case 2:  return "AIFF";
            case 3:  return "FLAC";
            case 4:  return "MP3";
            default: return translate ("AS ORIGINAL");
        }
    }
}
