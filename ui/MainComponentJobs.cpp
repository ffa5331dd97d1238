#include "ui/MainComponent.h"

#include "engine/export/ExportType.h"
#include "engine/measuring/AnalyseFile.h"
#include "engine/texts/Translation.h"
#include "ui/widgets/TextFormat.h"

#include <cmath>
#include <system_error>

namespace trevanta
{
    namespace
    {
        const char* const setFileExtensions = "wav;wave;aif;aiff;aifc;flac;mp3";
        const char* const setFilePattern = "*.wav;*.wave;*.aif;*.aiff;*.aifc;*.flac;*.mp3";

        /** What the job thread of one analysis gets, by value. */
        struct AnalysisJob
        {
            MainComponent* owner = nullptr;
            juce::File file;
            SampleRange range;
            int jobNumber = 0;
            juce::Component::SafePointer<MainComponent> weakOwner;
        };

        /** The body of an analysis job thread. The owner outlives it: a new job and the
            destructor join this thread before anything it touches goes. */
        void analysisWorker (const AnalysisJob& job)
        {
            auto* owner = job.owner;
            owner->reportJobPoint (JobPoint::analysisStarted);

            const ProgressCallback analysisProgressCallback = [owner] (double fraction)
            {
                owner->progress.exchange (fraction);
                return ! owner->cancelRequested.load();
            };

            juce::String error;
            std::shared_ptr<const Analysis> result = analyseFile (job.file, error, analysisProgressCallback, job.range);

            owner->reportJobPoint (JobPoint::analysisFinished);

            // A result for a component that is gone is dropped; one for an older job is
            // dropped by its number.
            juce::MessageManager::callAsync ([weak = job.weakOwner, result, error, number = job.jobNumber]
            {
                if (auto* component = weak.getComponent())
                    component->onAnalysisFinished (result, error, number);
            });
        }

        /** The part covers the whole file. */
        bool coversWholeFile (const Analysis& a)
        {
            return a.startSample <= 0 && a.numSamples >= a.fileLengthInSamples;
        }
    }

    double durationOf (const Analysis& a)
    {
        return a.sampleRate > 0.0 ? (double) a.numSamples / a.sampleRate : 0.0;
    }

    juce::String MainComponent::jobCouldNotStartMessage()
    {
        return translate ("Trevanta couldn't start this job. Please try again.");
    }

    bool MainComponent::startJobThread (std::function<void()> body)
    {
        if (jobThread.joinable())
            joinWorker();

        try
        {
            jobThread = options.launchJobThread != nullptr ? options.launchJobThread (std::move (body))
                                                           : std::thread (std::move (body));
        }
        catch (const std::system_error&)
        {
            return false;
        }

        return true;
    }

    //==============================================================================
    void MainComponent::loadFile (const juce::File& file)
    {
        if (state == Exporting)
            return;

        const bool accepted = file.getFullPathName().isNotEmpty()
                              && file.hasFileExtension (setFileExtensions)
                              && file.existsAsFile();

        if (! accepted)
        {
            statusText = translateWithArg ("%1 isn't a WAV, AIFF, FLAC or MP3 file.", file.getFileName());

            // The drop zone, where the status text shows, is hidden while a set is open, and
            // also after a set being measured now opens: the info row tells it then.
            if (analysis != nullptr || state == Measuring)
                noticeText = statusText;

            repaint();
            return;
        }

        joinWorker();
        player->unload();

        analysis = nullptr;
        wholeSet = nullptr;
        plan = nullptr;
        rideView.setAnalysis (nullptr);

        if (cutViewActive)
        {
            cutViewActive = false;
            setViewMode (rideView.viewMode);
        }

        lastExportFile = juce::File();
        lastExportExists = false;
        statusText.clear();
        noticeText.clear();

        // An export that waited for the old set's cut must not open a save dialog by itself
        // once the new set is planned.
        exportAfterCut = false;

        startAnalysis (file, { 0, -1 });
    }

    void MainComponent::chooseFileToOpen()
    {
        if (state == Exporting)
            return;

        juce::File start;

        if (settings != nullptr)
        {
            const auto lastFolder = readTextSetting (*settings, settingKeys::lastFolder);

            if (juce::File::isAbsolutePath (lastFolder) && juce::File (lastFolder).isDirectory())
                start = juce::File (lastFolder);
        }

        if (start == juce::File())
        {
            const auto music = juce::File::getSpecialLocation (juce::File::userMusicDirectory);

            if (music.isDirectory())
                start = music;
        }

        FileDialogRequest request;
        request.save = false;
        request.title = translate ("Open a recorded DJ set");
        request.start = start;
        request.pattern = setFilePattern;

        launchFileDialog (request, [weak = juce::Component::SafePointer<MainComponent> (this)] (const juce::File& chosen)
        {
            if (auto* component = weak.getComponent())
                if (chosen.getFullPathName().isNotEmpty() && chosen.existsAsFile())
                    component->loadFile (chosen);
        });
    }

    void MainComponent::startAnalysis (const juce::File& file, SampleRange range)
    {
        joinWorker();

        ++jobId;
        state = Measuring;
        jobFileName = file.getFileName();
        noticeText.clear();

        const double rate = wholeSet != nullptr ? wholeSet->sampleRate : 0.0;

        if (range.length >= 0 && rate > 0.0)
        {
            const auto from = formatTime ((double) range.start / rate, true);
            const auto to = formatTime ((double) (range.start + range.length) / rate, true);
            showBusyCard ([name = jobFileName, from, to]
            {
                return BusyTexts { translate ("CUTTING THE SET"),
                                   name + dotSeparator() + translateWithArgs ("keeping %1 to %2", from, to) };
            });
        }
        else
        {
            showBusyCard ([name = jobFileName] { return BusyTexts { translate ("LISTENING THROUGH THE SET"), name }; });
        }

        progress.store (0.0);
        updateControls();
        repaint();

        AnalysisJob job { this, file, range, jobId, juce::Component::SafePointer<MainComponent> (this) };

        if (startJobThread ([job] { analysisWorker (job); }))
            return;

        // The system refused the thread: back to what was open, with the message in view.
        exportAfterCut = false;
        state = analysis != nullptr ? Ready : Empty;

        if (analysis != nullptr)
            noticeText = jobCouldNotStartMessage();
        else
            statusText = jobCouldNotStartMessage();

        // The job number rose for a job that never ran: a plan still being computed for the
        // open set (its first, or one for newer settings) now carries an old number and is
        // dropped, so it is asked for again.
        if (analysis != nullptr)
            requestPlan();

        updateControls();
        resized();
        repaint();
    }

    void MainComponent::loadIntoPlayer (const Analysis& set)
    {
        if (playbackEnabled && ! player->load (set))
        {
            // The set stays open; the message shows in the info row.
            statusText = translate ("Can't play this file.");
            noticeText = statusText;
        }
    }

    void MainComponent::joinWorker()
    {
        if (jobThread.joinable())
        {
            cancelRequested.store (true);
            jobThread.join();
        }

        cancelRequested.store (false);
    }

    void MainComponent::onAnalysisFinished (std::shared_ptr<const Analysis> newAnalysis, const juce::String& error,
                                            int jobNumber)
    {
        if (jobNumber != jobId)
            return;

        if (newAnalysis != nullptr)
        {
            analysis = newAnalysis;

            if (coversWholeFile (*analysis))
            {
                wholeSet = analysis;
                cutView.setAnalysis (analysis);
            }

            cutView.resetButton.setEnabled (! coversWholeFile (*analysis));
            plan = nullptr;

            if (cutViewActive)
            {
                cutViewActive = false;

                // The remembered tab and its view. The tab may already be lit (the click that
                // asked for the cut lit it), so the view is set here rather than left to the
                // tab's click handler, which runs only when the tab changes.
                setViewMode (viewAfterCut);
                viewAfterCut = ViewMode::Ride;
            }

            state = Ready;

            loadIntoPlayer (*analysis);
            rideView.setAnalysis (analysis);

            if (rideView.playingLeveled != listenLeveled)
            {
                rideView.playingLeveled = listenLeveled;
                rideView.repaint();
            }

            requestPlan();

            if (settings != nullptr)
                settings->setValue (settingKeys::lastFolder.name, analysis->file.getParentDirectory().getFullPathName());

            // Focus can go only to a component on the screen.
            if (isShowing())
                grabKeyboardFocus();
        }
        else
        {
            exportAfterCut = false;
            state = analysis != nullptr ? Ready : Empty;
            statusText = error == "Cancelled." ? juce::String() : error;

            // A failed cut keeps the open set, which hides the drop zone: the message shows in
            // the info row. Its job number made a plan still being computed for that set stale,
            // so the plan is asked for again.
            if (analysis != nullptr)
            {
                noticeText = statusText;
                requestPlan();
            }

            // A cut asked for by a view tab lit that tab; the cut view stays, so its own tab is
            // the one lit again, and the tab choice is not kept for a later CUT.
            if (cutViewActive)
            {
                cutTab.setToggleState (true, juce::dontSendNotification);
                viewAfterCut = ViewMode::Ride;
            }
        }

        updateControls();
        resized();
        repaint();
    }

    //==============================================================================
    bool MainComponent::isCutPending() const
    {
        if (! cutViewActive || wholeSet == nullptr || analysis == nullptr)
            return false;

        const double rate = wholeSet->sampleRate;

        if (! (rate > 0.0))
            return false;

        const double start = (double) analysis->startSample;
        const double length = (double) analysis->numSamples;

        return std::abs (cutView.cutStart - start / rate) > 0.05
               || std::abs (cutView.cutEnd - (start + length) / rate) > 0.05;
    }

    void MainComponent::applyCut()
    {
        if (wholeSet == nullptr || state != Ready)
        {
            exportAfterCut = false;
            return;
        }

        const double rate = wholeSet->sampleRate;
        const int64_t total = wholeSet->numSamples;
        const int64_t a = (int64_t) std::llround (rate * cutView.cutStart);
        const int64_t b = std::min ((int64_t) std::llround (rate * cutView.cutEnd), total);

        if (a <= 0 && b >= total)
        {
            revertCut();
            setCutViewActive (false);
            return;
        }

        player->stop();
        startAnalysis (wholeSet->file, { a, b - a });
    }

    void MainComponent::revertCut()
    {
        // While a cut is measured the open set stays as it is: going back now would make the
        // running cut's result stale and leave the state at Measuring.
        if (state != Ready || wholeSet == nullptr || wholeSet == analysis)
            return;

        ++jobId;
        analysis = wholeSet;
        plan = nullptr;
        noticeText.clear();

        rideView.setAnalysis (analysis);

        if (rideView.playingLeveled != listenLeveled)
        {
            rideView.playingLeveled = listenLeveled;
            rideView.repaint();
        }

        cutView.setCut (0.0, durationOf (*wholeSet));
        cutView.resetButton.setEnabled (false);

        requestPlan();
        updateControls();
        repaint();
    }

    void MainComponent::setCutViewActive (bool active)
    {
        if (active == cutViewActive || (active && wholeSet == nullptr))
            return;

        const bool wasPlaying = player->transport.isPlaying();
        const double offset = analysis != nullptr && analysis->sampleRate > 0.0
                                  ? (double) analysis->startSample / analysis->sampleRate
                                  : 0.0;
        noticeText.clear();

        if (active)
        {
            const double position = getTransportSeconds() + offset;
            cutViewActive = true;

            // An export that waited for a cut is given up: the user went back to cutting.
            exportAfterCut = false;

            // Inside the cut view the untouched recording is heard.
            loadIntoPlayer (*wholeSet);

            player->setPlan (nullptr);
            seekTransport (position);
            cutView.setPlayhead (position);
            outputMeter.setLeveled (false);
            outputMeter.clearWholeSet();
            cutTab.setToggleState (true, juce::dontSendNotification);
        }
        else
        {
            const double partDuration = analysis != nullptr ? durationOf (*analysis) : 0.0;
            const double position = juce::jlimit (0.0, partDuration, getTransportSeconds() - offset);
            cutViewActive = false;

            if (analysis != nullptr)
                loadIntoPlayer (*analysis);

            player->setPlan (plan);
            seekTransport (position);
            rideView.setPlayhead (position);
            setListenLeveled (listenLeveled);

            // The tab of the view now shown is the one lit.
            auto& tab = rideView.viewMode == ViewMode::Compare ? compareTab : rideTab;
            tab.setToggleState (true, juce::dontSendNotification);
        }

        if (wasPlaying)
            player->play();

        updateControls();
        repaint();
    }

    //==============================================================================
    void MainComponent::requestPlan()
    {
        if (analysis == nullptr || planWorker == nullptr)
            return;

        const auto request = currentPlanRequest();

        {
            const juce::ScopedLock sl (planWorker->lock);
            planWorker->pendingAnalysis = analysis;
            planWorker->pendingSettings = request;
            planWorker->pendingGeneration = jobId;
        }

        planWorker->notify();
    }

    PlanSettings MainComponent::currentPlanRequest() const
    {
        auto request = planSettings;

        // An MP3 export keeps its peaks at -1 dBTP at most; the stored setting keeps its value.
        if (outputFormat == (int) ExportType::Mp3)
            request.ceilingDbtp = std::min (request.ceilingDbtp, -1.0f);

        return request;
    }

    MainComponent::PlanWorker::PlanWorker (MainComponent& ownerComponent, std::function<void (JobPoint)> jobPointHook)
        : juce::Thread ("Trevanta plan"),
          owner (&ownerComponent),
          onJobPoint (std::move (jobPointHook))
    {
    }

    MainComponent::PlanWorker::~PlanWorker()
    {
        // Never a timed stop: JUCE kills a thread that outlasts its limit, and this one could
        // then die inside computePlan holding its memory and the allocator's locks. A plan
        // takes well under a second, so waiting for it is short.
        signalThreadShouldExit();
        notify();
        waitForThreadToExit (-1);

        const juce::ScopedLock sl (lock);
        pendingAnalysis = nullptr;
    }

    void MainComponent::PlanWorker::run()
    {
        while (! threadShouldExit())
        {
            std::shared_ptr<const Analysis> taken;
            PlanSettings settings;
            int generation = 0;

            {
                const juce::ScopedLock sl (lock);
                taken = std::move (pendingAnalysis);
                pendingAnalysis = nullptr;
                settings = pendingSettings;
                generation = pendingGeneration;
            }

            if (taken == nullptr)
            {
                wait (-1);
                continue;
            }

            if (onJobPoint != nullptr)
                onJobPoint (JobPoint::planStarted);

            auto computed = computePlan (*taken, settings);

            // While a cut is measured the controls stay live: a plan asked for then is made for
            // the set still open but carries the cut's job number. Should the cut open first,
            // that plan is for another part of the recording and is dropped.
            const std::weak_ptr<const Analysis> madeFor = taken;
            taken = nullptr;

            if (onJobPoint != nullptr)
                onJobPoint (JobPoint::planFinished);

            juce::MessageManager::callAsync ([weak = owner, computed, generation, madeFor]
            {
                if (auto* component = weak.getComponent())
                    if (component->analysis != nullptr && component->analysis == madeFor.lock())
                        component->onPlanReady (computed, generation);
            });
        }
    }

    void MainComponent::onPlanReady (std::shared_ptr<const Plan> newPlan, int jobNumber)
    {
        if (jobNumber != jobId || analysis == nullptr)
            return;

        plan = std::move (newPlan);
        player->setPlan (cutViewActive ? nullptr : plan);
        rideView.setPlan (plan);

        if (! cutViewActive)
            setListenLeveled (listenLeveled);

        updateControls();
        repaint (getControlsStripArea());

        if (exportAfterCut && ! cutViewActive && state == Ready)
        {
            exportAfterCut = false;
            startExport();
        }

        continueWaitingExport();
    }
}
