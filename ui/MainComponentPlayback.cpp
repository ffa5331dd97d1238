#include "ui/MainComponent.h"

#include "engine/reading/SetReader.h"

namespace trevanta
{
    namespace
    {
        /** A dropped or dragged item this program can open. Items that are not absolute paths
            (a file on another host arrives as a relative text) are skipped without making a
            juce::File of them, which would resolve them against the current folder. */
        bool isAcceptedDropItem (const juce::String& path)
        {
            return juce::File::isAbsolutePath (path) && isSupportedSetFile (juce::File (path));
        }

        /** Whether a file drag can still be over the window: a drag always holds a mouse
            button, and a modal window in front swallows drops without telling us. */
        bool canFileDragBeOver (const juce::Component& component)
        {
            return ! component.isCurrentlyBlockedByAnotherModalComponent()
                && juce::ModifierKeys::getCurrentModifiersRealtime().isAnyMouseButtonDown();
        }
    }

    //==============================================================================
    void MainComponent::timerCallback()
    {
        // The highlight of a drag that ended without telling us (refused, or swallowed by a
        // modal window) goes off here.
        if (dragHover && (state == Exporting || ! canFileDragBeOver (*this)))
        {
            dragHover = false;
            repaint();
        }

        // Whether the last export is still on disk, looked at no more than once a second (and
        // at once for a new file), so that painting never touches the disk.
        const auto now = millisecondCounter();
        if (lastExportFile != lastExportChecked || now - lastExportCheckMs >= 1000u)
        {
            const bool exists = lastExportFile != juce::File() && lastExportFile.existsAsFile();
            lastExportChecked = lastExportFile;
            lastExportCheckMs = now;
            if (exists != lastExportExists)
            {
                lastExportExists = exists;
                showInExplorerButton.setVisible (state == Ready && exists);
                repaint (getInfoRowArea());
            }
        }

        if (state == Measuring || state == Exporting)
        {
            busyOverlay.setProgress (progress.load());
            return;
        }

        if (analysis == nullptr)
            return;

        auto& transport = player->transport;
        if (transport.isPlaying() && transport.hasStreamFinished())
            transport.stop();

        const auto levels = player->getLevels();
        outputMeter.setLevels (levels.peakLeftDb, levels.peakRightDb, levels.momentaryLufs, levels.shortTermLufs);

        const bool playing = transport.isPlaying();
        if (playButton.playing != playing)
        {
            playButton.playing = playing;
            playButton.repaint();
        }

        if (! playing)
            return;

        const double position = getTransportSeconds();
        if (cutViewActive)
            cutView.setPlayhead (position);
        else
            rideView.setPlayhead (position);
        repaint (getInfoRowArea());
    }

    //==============================================================================
    void MainComponent::togglePlay()
    {
        if (state != Ready)
            return;

        if (player->transport.isPlaying())
        {
            player->stop();
            return;
        }

        outputMeter.peakMaxDb = -120.0f;
        outputMeter.repaint();
        player->play();
    }

    void MainComponent::setListenLeveled (bool leveled)
    {
        listenLeveled = leveled;
        player->setLeveled (leveled);

        if (rideView.playingLeveled != leveled)
        {
            rideView.playingLeveled = leveled;
            rideView.repaint();
        }

        outputMeter.leveled = leveled;
        outputMeter.repaint();

        // The cut view plays the untouched whole recording, so it keeps the plan's whole-set
        // figures hidden (A still works there); leaving the view calls this again.
        if (plan != nullptr && ! cutViewActive)
        {
            outputMeter.wholeSetLufs = leveled ? plan->integratedAfter : plan->integratedBefore;
            outputMeter.wholeSetTruePeakDb = leveled ? plan->truePeakAfter : plan->truePeakBefore;
            outputMeter.targetLufs = plan->effectiveTargetLufs;
            // The knob's ceiling, also for MP3, where the plan itself used at most -1 dBTP.
            outputMeter.ceilingDbtp = planSettings.ceilingDbtp;
            outputMeter.wholeSetShown = true;
        }
        else
        {
            outputMeter.wholeSetShown = false;
        }
        outputMeter.repaint();

        originalButton.setToggleState (! leveled, juce::dontSendNotification);
        leveledButton.setToggleState (leveled, juce::dontSendNotification);
    }

    void MainComponent::setViewMode (ViewMode mode)
    {
        if (rideView.viewMode != mode)
        {
            rideView.viewMode = mode;
            rideView.repaint();
        }

        rideTab.setToggleState (mode == ViewMode::Ride, juce::dontSendNotification);
        compareTab.setToggleState (mode == ViewMode::Compare, juce::dontSendNotification);

        if (settings != nullptr)
            settings->setValue (settingKeys::view.name, mode == ViewMode::Compare ? "compare" : "ride");
    }

    //==============================================================================
    bool MainComponent::keyPressed (const juce::KeyPress& key)
    {
        // Letters arrive in lower case on some systems and in upper case on others:
        // KeyPress comparison folds the case, a comparison of codes would not.
        const auto mods = key.getModifiers();
        auto isLetter = [&key, mods] (char letter) { return juce::KeyPress (letter, mods, 0) == key; };

        if (key == juce::KeyPress ('o', juce::ModifierKeys::commandModifier, 0))
        {
            chooseFileToOpen();
            return true;
        }

        if (key == juce::KeyPress ('e', juce::ModifierKeys::commandModifier, 0))
        {
            startExport();
            return true;
        }

        if (state != Ready)
            return false;

        if (key.getKeyCode() == juce::KeyPress::spaceKey)
        {
            if (mods.isShiftDown() || mods.isCtrlDown() || mods.isCommandDown() || mods.isAltDown())
                return false;
            togglePlay();
            return true;
        }

        if (isLetter ('a'))
        {
            setListenLeveled (false);
            return true;
        }

        if (isLetter ('b'))
        {
            if (cutViewActive)
                return false;
            setListenLeveled (true);
            return true;
        }

        if (isLetter ('i'))
        {
            if (! cutViewActive)
                return false;
            cutView.setCut (juce::jmin (cutView.cutEnd - 10.0, cutView.getPlayhead()), cutView.cutEnd);
            return true;
        }

        if (isLetter ('o') && ! mods.isCommandDown())
        {
            if (! cutViewActive)
                return false;
            cutView.setCut (cutView.cutStart, juce::jmax (cutView.cutStart + 10.0, cutView.getPlayhead()));
            return true;
        }

        const int code = key.getKeyCode();
        if (code == juce::KeyPress::homeKey || code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey)
        {
            double position = 0.0;

            if (code != juce::KeyPress::homeKey)
            {
                const double step = mods.isShiftDown() ? 60.0 : 10.0;
                position = getTransportSeconds() + (code == juce::KeyPress::leftKey ? -step : step);
                position = position < 0.0 ? 0.0 : juce::jmin (position, getTransportLengthSeconds());
            }

            seekTransport (position);
            rideView.setPlayhead (position);
            repaint (getInfoRowArea());
            return true;
        }

        return false;
    }

    //==============================================================================
    void MainComponent::mouseUp (const juce::MouseEvent& event)
    {
        // The empty drop zone is one big button.
        if (analysis != nullptr || state != Empty)
            return;

        if (getMainArea().contains (event.getEventRelativeTo (this).getPosition()))
            chooseFileToOpen();
    }

    //==============================================================================
    bool MainComponent::isInterestedInFileDrag (const juce::StringArray& files)
    {
        if (state == Exporting)
            return false;

        for (const auto& path : files)
            if (isAcceptedDropItem (path))
                return true;

        return false;
    }

    void MainComponent::fileDragEnter (const juce::StringArray&, int, int)
    {
        dragHover = true;
        repaint();
    }

    void MainComponent::fileDragExit (const juce::StringArray&)
    {
        dragHover = false;
        repaint();
    }

    void MainComponent::filesDropped (const juce::StringArray& files, int, int)
    {
        dragHover = false;

        for (const auto& path : files)
        {
            if (isAcceptedDropItem (path))
            {
                loadFile (juce::File (path));
                break;
            }
        }

        repaint();
    }
}
