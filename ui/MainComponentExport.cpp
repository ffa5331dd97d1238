/*
 * Takes the open set from an export request to a finished file. startExport settles a pending cut
 * and opens the save dialog, exportTo corrects and checks the answer, and beginExport either
 * starts the job thread or parks the export until a plan for the current settings arrives. The
 * state member gates this path: it goes from Ready to Exporting and has to come back to Ready on
 * success, failure, cancel or a refused thread. The SaveDialogRecord keeps the analysis and export
 * type from when the dialog opened, so later steps can tell that another set is open. The job
 * thread hands its result back to the message thread.
 */
#include "ui/MainComponent.h"

#include "engine/export/ExportFormat.h"
#include "engine/export/ExportLeveled.h"
#include "engine/texts/Translation.h"
#include "ui/SystemTypefaceDialogs.h"
#include "ui/widgets/TextFormat.h"

#include <cmath>

namespace trevanta
{
    namespace
    {
        /** Writing target would overwrite the recording. The same file on disk counts (a
            symbolic or hard link to it, another spelling of its path); on Windows, where
            names ignore letter case, so does any case of its path. */
        bool wouldOverwriteSource (const juce::File& target, const juce::String& sourcePath)
        {
           #if JUCE_WINDOWS
            if (target.getFullPathName().equalsIgnoreCase (sourcePath))
                return true;
           #endif

            return isSameFile (target, juce::File (sourcePath));
        }

        // NaN never equals itself, so with a plain == a plan holding a NaN setting would never
        // match its own settings, and an export waiting for a current plan would go on waiting.
        bool sameNumber (float a, float b)
        {
            return a == b || (std::isnan (a) && std::isnan (b));
        }

        /** A plan made with a is the plan of b. */
        bool samePlanSettings (const PlanSettings& a, const PlanSettings& b)
        {
            // The match is exact, with no tolerance. A setting left out here would let an export
            // use a plan made with another value of it.
            return a.autoTarget == b.autoTarget && sameNumber (a.targetLufs, b.targetLufs)
                   && sameNumber (a.amount, b.amount) && sameNumber (a.rangeDb, b.rangeDb)
                   && a.rideStyle == b.rideStyle && sameNumber (a.ceilingDbtp, b.ceilingDbtp)
                   && sameNumber (a.limitDb, b.limitDb) && sameNumber (a.fadeInSeconds, b.fadeInSeconds)
                   && sameNumber (a.fadeOutSeconds, b.fadeOutSeconds);
        }
    }

    //==============================================================================
    void MainComponent::startExport()
    {
        if (analysis == nullptr || state != Ready)
            return;

        if (cutViewActive)
        {
            if (isCutPending())
            {
                // The cut is measured first; its plan starts the export again.
                exportAfterCut = true;
                // The flag has to be set before this call: applyCut and startAnalysis clear it
                // when the cut can't start. Set afterwards, it would survive the failure and a
                // later plan would open a save dialog unasked.
                applyCut();
                return;
            }

            rideTab.setToggleState (true, juce::sendNotification);
        }

        // The plan is null from the opening of a set or part until its first plan arrives. A plan
        // of another length belongs to another part of the recording.
        if (plan == nullptr || plan->numSamples != analysis->numSamples)
            return;

        const auto proposed = leveledOutputFile (analysis->file, (ExportType) outputFormat);
        const auto extension = proposed.getFileExtension();

        SaveDialogRecord record;
        record.sourcePath = analysis->file.getFullPathName();
        record.proposedExtension = extension;

        // Both spellings of a format are accepted, so a typed "mix.aiff" is kept even when ".aif"
        // was proposed.
        if (extension == ".aif" || extension == ".aiff")
            record.acceptedExtensions = "aif;aiff";
        else if (extension == ".wav" || extension == ".wave")
            record.acceptedExtensions = "wav;wave";
        else
            record.acceptedExtensions = extension;

        // Stored now because the chosen format can differ by the time the dialog is answered.
        record.exportType = outputFormat;
        record.analysis = analysis;

        FileDialogRequest request;
        request.save = true;
        request.title = translate ("Save the leveled set");
        request.start = proposed;
        request.pattern = "*" + extension;

        launchFileDialog (request, [weak = juce::Component::SafePointer<MainComponent> (this), record] (const juce::File& chosen)
        {
            if (auto* component = weak.getComponent())
                component->exportTo (chosen, record);
        });
    }

    void MainComponent::exportTo (const juce::File& chosen, const SaveDialogRecord& record)
    {
        // A cancelled dialog, or a dialog answered after another set was opened (or while a
        // job runs): the chosen name is dropped.
        if (chosen == juce::File() || state != Ready || record.analysis == nullptr || plan == nullptr
            || analysis != record.analysis)
            return;

        auto target = chosen;

        // A wrong extension is replaced, not added to: with ".wav" proposed, "mix.mp3" becomes
        // "mix.wav" and a bare "mix" also becomes "mix.wav".
        if (! target.hasFileExtension (record.acceptedExtensions))
            target = target.withFileExtension (record.proposedExtension);

        // Checked after the extension is corrected, since the correction can produce the
        // recording's own name: "set" typed beside "set.wav" turns into "set.wav".
        if (wouldOverwriteSource (target, record.sourcePath))
        {
            showAlert (juce::MessageBoxIconType::WarningIcon, "Trevanta",
                       translate ("Pick another name: Trevanta never overwrites the original recording."));
            return;
        }

        // The dialog warned about the name that was typed; a corrected name is asked about here.
        if (target != chosen && target.existsAsFile())
        {
            askOkCancel ("Trevanta", translateWithArg ("%1 already exists. Do you want to replace it?", target.getFileName()),
                         [weak = juce::Component::SafePointer<MainComponent> (this), target, record] (bool ok)
                         {
                             auto* component = weak.getComponent();

                             // The set or the state may have changed while the question was open,
                             // so both are tested again. The plan needs no test here, as
                             // beginExport waits when there is no current one.
                             if (ok && component != nullptr && component->state == Ready
                                 && component->analysis == record.analysis)
                                 component->beginExport (target, record);
                         });
            return;
        }

        beginExport (target, record);
    }

    void MainComponent::beginExport (const juce::File& target, const SaveDialogRecord& record)
    {
        // Besides joining a finished thread, this resets cancelRequested. A cancel left over from
        // an earlier job would otherwise stop the new export at its first progress report.
        joinWorker();
        player->stop();

        state = Exporting;
        jobFileName = target.getFileName();

        const auto format = chooseExportFormat (*record.analysis, (ExportType) record.exportType);
        showBusyCard ([name = jobFileName, format]
        {
            return BusyTexts { translate ("EXPORTING THE LEVELED SET"), name + dotSeparator() + format.label() };
        });

        progress.store (0.0);
        lastExportFile = juce::File();
        lastExportExists = false;
        noticeText.clear();

        updateControls();
        repaint();

        // The file gets the plan of the settings on screen. A knob turned just before the
        // answer may still be planned: the export waits for that plan under the busy card,
        // with the controls locked, and starts when it arrives (or is given up by CANCEL).
        if (planIsCurrent())
            startExportJob (target, record.exportType);
        else
            exportAfterPlan = WaitingExport { target, record };
    }

    // Compares with currentPlanRequest, not the stored settings, because an MP3 export lowers the
    // ceiling: with -0.3 stored the request holds -1.0, so a plan made at -0.3 is not current.
    bool MainComponent::planIsCurrent() const
    {
        return analysis != nullptr && plan != nullptr && plan->numSamples == analysis->numSamples
               && samePlanSettings (plan->settings, currentPlanRequest());
    }

    // Called after each accepted plan. One made for older settings leaves the export parked until
    // the matching plan comes.
    void MainComponent::continueWaitingExport()
    {
        if (! exportAfterPlan.has_value() || state != Exporting || ! planIsCurrent())
            return;

        const auto waiting = std::move (*exportAfterPlan);
        // Moving the value out leaves the optional engaged, so without this reset a later plan
        // could start the same export again.
        exportAfterPlan.reset();

        if (analysis != waiting.record.analysis)
        {
            abandonWaitingExport();
            return;
        }

        startExportJob (waiting.target, waiting.record.exportType);
    }

    void MainComponent::abandonWaitingExport()
    {
        exportAfterPlan.reset();

        // A parked export has no thread, because beginExport joined the last one. With a joinable
        // thread the state stays Exporting until onExportFinished ends it.
        if (state == Exporting && ! jobThread.joinable())
            state = Ready;

        updateControls();
        resized();
        repaint();
    }

    // The job holds shared pointers to the set and plan, which keep them alive while it runs. It
    // uses the raw owner on its own thread, relying on being joined before the component goes; the
    // weak pointer is for the message posted afterwards, which may arrive later than that.
    void MainComponent::startExportJob (const juce::File& target, int exportType)
    {
        // The job writes this set and plan, whatever is open when it runs.
        const bool started = startJobThread ([owner = this, weak = juce::Component::SafePointer<MainComponent> (this),
                                              target, type = exportType, set = analysis, levels = plan]
        {
            owner->reportJobPoint (JobPoint::exportStarted);

            const ProgressCallback exportProgressCallback = [owner] (double fraction)
            {
                owner->progress.exchange (fraction);
                // Returning false is how a cancel request, set by joinWorker for example, reaches
                // the running export.
                return ! owner->cancelRequested.load();
            };

            const auto error = exportLeveled (*set, *levels, target, exportProgressCallback, (ExportType) type);

            owner->reportJobPoint (JobPoint::exportFinished);

            juce::MessageManager::callAsync ([weak, error, target]
            {
                if (auto* component = weak.getComponent())
                    component->onExportFinished (error, target);
            });
        });

        // With no thread there will be no onExportFinished call, so the state has to return to
        // Ready here or the window would stay locked in Exporting.
        if (! started)
        {
            state = Ready;
            noticeText = jobCouldNotStartMessage();
            updateControls();
            resized();
            repaint();
        }
    }

    void MainComponent::onExportFinished (const juce::String& error, const juce::File& target)
    {
        if (state != Exporting)
            return;

        state = Ready;

        // An empty error means success. "Cancelled." is compared as literal text, so it must stay
        // untranslated and match the export's wording, or a cancel would raise the failure alert.
        if (error.isEmpty())
        {
            lastExportFile = target;
            lastExportExists = target.existsAsFile();
            lastExportChecked = target;
            lastExportCheckMs = millisecondCounter();
        }
        else if (error != "Cancelled.")
        {
            showAlert (juce::MessageBoxIconType::WarningIcon, translate ("Export failed"), error);
        }

        updateControls();
        resized();
        repaint();
    }

    void MainComponent::askOkCancel (const juce::String& title, const juce::String& message,
                                     std::function<void (bool ok)> onAnswer)
    {
        // A handler given in the options replaces the system dialog. The answer comes through
        // onAnswer, not a return value, so callers must leave the rest of their work to the
        // callback.
        if (options.askOkCancel != nullptr)
        {
            options.askOkCancel (title, message, std::move (onAnswer));
            return;
        }

        showSystemTypefaceOkCancel (juce::MessageBoxIconType::QuestionIcon, title, message, this, std::move (onAnswer));
    }
}
