// The real program, which opens one alert, menu or dialog by itself once its window is shown
// (as a user would through its buttons), so that a test can quit it from that state through
// the window manager. The first argument names what to open; a set file named after it is
// opened as usual, and then what needs a measured set waits for its plan. Once the thing is
// on screen, a line "open: <name>" goes to the error stream.
#include "app/TrevantaApplication.h"
#include "app/WindowManagerState.h"
#include "engine/texts/Translation.h"
#include "ui/MainComponent.h"
#include "ui/SystemTypefaceDialogs.h"

#include <iostream>

namespace
{
    [[maybe_unused]] const bool displayPrepared = (trevanta::windowManager::prepareDisplay(), true);

    struct Opener
    {
        const char* name;
        bool needsPlan;
        std::function<void (trevanta::MainComponent&)> open;
    };

    const std::vector<Opener>& openers()
    {
        using trevanta::MainComponent;
        static const std::vector<Opener> list {
            // "Check for updates" when the site cannot be reached.
            { "updates-alert", false, [] (MainComponent& c) { c.handleUpdateResult (false, {}, true); } },
            { "question", false, [] (MainComponent& c)
              {
                  trevanta::showSystemTypefaceOkCancel (juce::MessageBoxIconType::QuestionIcon, "Trevanta",
                                                        trevanta::translate ("Export failed"), &c, [] (bool) {});
              } },
            { "settings-menu", false, [] (MainComponent& c) { c.showSettingsMenu(); } },
            { "format-menu", false, [] (MainComponent& c) { c.showFormatMenu(); } },
            { "open-dialog", false, [] (MainComponent& c) { c.chooseFileToOpen(); } },
            { "audio-output-dialog", false, [] (MainComponent& c) { c.showAudioOutputDialog(); } },
            { "save-dialog", true, [] (MainComponent& c) { c.startExport(); } },
            { "export-failed-alert", true, [] (MainComponent& c)
              {
                  c.showAlert (juce::MessageBoxIconType::WarningIcon, trevanta::translate ("Export failed"), "-");
              } },
        };
        return list;
    }

    class DialogProbe final : public trevanta::TrevantaApplication, private juce::Timer
    {
    public:
        void initialise (const juce::String& commandLine) override
        {
            TrevantaApplication::initialise (commandLine);

            const auto name = getCommandLineParameterArray()[0];
            for (auto& o : openers())
                if (name == o.name)
                    opener = &o;

            if (opener == nullptr)
                std::cerr << "unknown state: " << name << std::endl;
            else if (mainWindow != nullptr)
                startTimer (50);
        }

        void shutdown() override
        {
            stopTimer();
            TrevantaApplication::shutdown();
        }

    private:
        void timerCallback() override
        {
            auto* content = mainWindow != nullptr ? mainWindow->getMainComponent() : nullptr;
            // A menu closes when its program is not the active one, or when the window under
            // it moves: opened only once the window stands where it was placed.
            if (content == nullptr || ! content->isShowing() || ! juce::Process::isForegroundProcess()
                || ! mainWindow->isPlaced())
                return;

            if (! opened)
            {
                if (opener->needsPlan && (content->plan == nullptr || content->state != trevanta::MainComponent::Ready))
                    return;
                opened = true;
                opener->open (*content);
                return;
            }

            // Still open a moment later: reported. A menu that closed at once (the window
            // manager was still busy with the new window) is opened again, as a user would.
            if (juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0)
            {
                stopTimer();
                std::cerr << "open: " << opener->name << std::endl;
            }
            else if (++reopened <= 20)
            {
                std::cout << "closed by itself, opened again: " << opener->name << std::endl;
                opener->open (*content);
            }
        }

        const Opener* opener = nullptr;
        bool opened = false;
        int reopened = 0;
    };
}

START_JUCE_APPLICATION (DialogProbe)
