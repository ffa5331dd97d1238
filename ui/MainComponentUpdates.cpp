/*
 * Looks for a newer release, either by itself shortly after being scheduled or on request, and
 * answers with the update notice, a message box or silence. The manual flag travels from
 * checkForUpdates through the callback to handleUpdateResult, where it decides how much the user
 * is told. The settings carry the on/off switch, the time of the last successful check and the
 * skipped version from one run to the next.
 */
#include "ui/MainComponent.h"

#include "engine/texts/Translation.h"
#include "ui/UpdateCheck.h"

namespace trevanta
{
    void MainComponent::scheduleAutoUpdateCheck()
    {
        // Without a settings file there is no automatic check; a manual one does not depend on
        // this.
        if (settings == nullptr || ! readFlagSetting (*settings, settingKeys::autoUpdateCheck))
            return;

        if (! updates::isUpdateCheckDue (readTextSetting (*settings, settingKeys::lastUpdateCheck), currentTimeMillis()))
            return;

        autoUpdateCheckTimer.callback = [this] { checkForUpdates (false); };
        autoUpdateCheckTimer.startTimer (3000);
    }

    void MainComponent::checkForUpdates (bool manual)
    {
        // The check thread holds only this callback; the weak reference drops a result that
        // arrives after the window closed.
        updates::UpdateResultCallback updateResultHandler
            = [weak = juce::Component::SafePointer<MainComponent> (this), manual] (bool ok, const updates::Release& release)
        {
            if (auto* component = weak.getComponent())
                component->handleUpdateResult (ok, release, manual);
        };

        updates::checkForUpdatesAsync (std::move (updateResultHandler),
                                       options.updateFeedAddress.isNotEmpty() ? options.updateFeedAddress
                                                                              : updates::defaultFeedAddress());
    }

    void MainComponent::handleUpdateResult (bool ok, const updates::Release& release, bool manual)
    {
        // Only a successful check moves the time, so after a failure the next scheduling still
        // finds a check due. A manual success postpones the automatic check too.
        if (ok && settings != nullptr)
        {
            settings->setValue (settingKeys::lastUpdateCheck.name, juce::String (currentTimeMillis()));
            settings->saveIfNeeded();
        }

        // An equal version compares as 0 and is not newer.
        const bool newer = ok && release.version.isNotEmpty()
                           && updates::compareVersions (release.version, updates::runningVersion) > 0;
        const bool skipped = settings != nullptr && readTextSetting (*settings, settingKeys::skippedVersion) == release.version;

        // A skip silences automatic checks for that exact version only: with 1.4 skipped, 1.5 is
        // still announced, and a manual check shows 1.4 as well.
        if (newer && (manual || ! skipped))
        {
            updateNotice.setRelease (release);
            // The window has not changed size, so the layout is run again by hand for the notice.
            resized();
            return;
        }

        if (! manual)
            return;

        showAlert (juce::MessageBoxIconType::InfoIcon, translate ("Updates"),
                   ok ? translateWithArg ("You have the latest version of Trevanta (%1).", updates::runningVersion)
                      : translate (updateSiteUnreachableText()));
    }

    void MainComponent::skipVersion (const updates::Release& release)
    {
        if (settings == nullptr)
            return;

        // Holds a single version; skipping another replaces it.
        settings->setValue (settingKeys::skippedVersion.name, release.version);
        settings->saveIfNeeded();
    }
}
