#include "app/TrevantaApplication.h"

#include "app/StrandedEventWake.h"
#include "app/WindowManagerState.h"
#include "ui/MainComponent.h"
#include "ui/widgets/Skin.h"

namespace trevanta
{
    //==============================================================================
    // Keeps the placement true under a window manager. The frame is known only once the
    // window manager has framed the shown window, and a placement applied before that is off
    // by the frame: it is applied again then. A maximise done through the window manager is
    // invisible to the framework: the window manager's own state is read, and the size the
    // window returns to is followed while the window is neither maximised nor minimised.
    class TrevantaApplication::MainWindow::PlacementKeeper final : private juce::ComponentListener,
                                                                   private juce::Timer
    {
    public:
        PlacementKeeper (MainWindow& w, juce::String text, bool fullScreen, bool managedWindow)
            : window (w), storedText (std::move (text)), wantFullScreen (fullScreen), managed (managedWindow)
        {
            normalBounds = window.getBounds();
        }

        ~PlacementKeeper() override
        {
            window.removeComponentListener (this);
        }

        void start()
        {
            window.addComponentListener (this);
            shownAtMs = juce::Time::getMillisecondCounter();
            if (managed)
                startTimer (20);
            else
                framed = true;
        }

        bool isMaximised() const
        {
            if (! managed)
                return window.isFullScreen();
            auto* peer = window.getPeer();
            return peer != nullptr && windowManager::isMaximised (*peer);
        }

        juce::String stateText()
        {
            if (! managed)
                return getWindowStateText (window);

            const auto maximised = isMaximised();
            if (! maximised)
                recordIfNormal();

            WindowState state;
            state.x = normalBounds.getX();
            state.y = normalBounds.getY();
            state.width = normalBounds.getWidth();
            state.height = normalBounds.getHeight();
            state.scale = juce::Desktop::getInstance().getGlobalScaleFactor();
            state.fullScreen = maximised;
            return formatWindowState (state);
        }

    private:
        void componentMovedOrResized (juce::Component&, bool, bool) override
        {
            // Judged a little later: the window manager announces a maximise next to the
            // resize that it causes.
            if (framed)
                startTimer (250);
        }

        void timerCallback() override
        {
            auto* peer = window.getPeer();
            const auto frameKnown = peer != nullptr && peer->getFrameSizeIfPresent();
            const auto elapsed = juce::Time::getMillisecondCounter() - shownAtMs;

            if (framed)
            {
                // A busy machine can take seconds to frame the window. Placed before its frame
                // was known, the window stands shifted by the frame: placed again once the frame
                // is there (nobody can have moved it through the window manager before).
                if (awaitingLateFrame && (frameKnown || elapsed >= lateFrameWaitMs))
                {
                    awaitingLateFrame = false;
                    if (frameKnown && ! isMaximised())
                    {
                        restoreWindowState (window, storedText);
                        normalBounds = window.getBounds();
                    }
                }

                if (! awaitingLateFrame)
                    stopTimer();
                recordIfNormal();
                return;
            }

            if (! frameKnown && elapsed < frameWaitMs)
                return;

            framed = true;
            if (frameKnown)
            {
                stopTimer();
                restoreWindowState (window, storedText);
            }
            else
            {
                awaitingLateFrame = true;
                startTimer (100);
            }
            normalBounds = window.getBounds();

            // Asked for only now: a window manager does not maximise a window it has not
            // mapped yet.
            if (wantFullScreen)
                window.setFullScreen (true);
        }

        void recordIfNormal()
        {
            if (window.isShowing() && ! window.isMinimised() && ! isMaximised())
                normalBounds = window.getBounds();
        }

        static constexpr juce::uint32 frameWaitMs = 3000;       // then the window is taken as placed
        static constexpr juce::uint32 lateFrameWaitMs = 15000;  // a frame known by then still counts

        MainWindow& window;
        const juce::String storedText;
        const bool wantFullScreen;
        const bool managed;
        bool framed = false;
        bool awaitingLateFrame = false;
        juce::uint32 shownAtMs = 0;
        juce::Rectangle<int> normalBounds;
    };

    //==============================================================================
    TrevantaApplication::MainWindow::MainWindow (const juce::String& name, std::function<MainComponent*()> makeContent)
        : juce::DocumentWindow (name, SkinPalette::background, juce::DocumentWindow::allButtons, false)
    {
        // The native title bar is chosen before the window goes on the desktop: switching it
        // afterwards makes a new native window, and the first one flashes up at 128 x 128.
        setUsingNativeTitleBar (true);
        addToDesktop();
        setContentOwned (makeContent ? makeContent() : new MainComponent (true), true);
        setResizable (true, false);

        auto* content = getMainComponent();
        const auto text = readStoredWindowState (content != nullptr ? content->options.settingsFolder : juce::File());
        const auto fullScreen = restoreWindowState (*this, text);

       #if JUCE_LINUX || JUCE_BSD
        const auto managed = windowManager::isRunning();
       #else
        const auto managed = false;
       #endif
        placementKeeper = std::make_unique<PlacementKeeper> (*this, text, fullScreen, managed);

        setVisible (true);
        if (fullScreen && ! managed)
            setFullScreen (true);

        if (auto* c = getContentComponent())
            c->grabKeyboardFocus();

        placementKeeper->start();

        // Without it a close request from the window manager can wait unhandled (see there).
        strandedEventWake = std::make_unique<StrandedEventWake> (*this);
    }

    TrevantaApplication::MainWindow::~MainWindow()
    {
        const auto text = getStateTextForSaving();
        placementKeeper.reset();

        if (auto* content = getMainComponent(); content != nullptr && content->settings != nullptr && text.isNotEmpty())
        {
            content->settings->setValue (settingKeys::windowState.name, text);
            content->settings->saveIfNeeded();
        }
    }

    void TrevantaApplication::MainWindow::closeButtonPressed()
    {
        if (auto* app = juce::JUCEApplication::getInstance())
            app->systemRequestedQuit();
    }

    void TrevantaApplication::MainWindow::activeWindowStatusChanged()
    {
        juce::DocumentWindow::activeWindowStatusChanged();

        // Back from another window, the keys go to the content again (its buttons never
        // take the focus), unless a dialog of ours is in front or a child holds the focus.
        auto* content = getContentComponent();
        if (content != nullptr && isActiveWindow() && content->isShowing()
            && juce::Component::getCurrentlyModalComponent() == nullptr && ! content->hasKeyboardFocus (true))
            content->grabKeyboardFocus();
    }

    MainComponent* TrevantaApplication::MainWindow::getMainComponent() const
    {
        return dynamic_cast<MainComponent*> (getContentComponent());
    }

    juce::String TrevantaApplication::MainWindow::getStateTextForSaving()
    {
        return placementKeeper != nullptr ? placementKeeper->stateText() : getWindowStateText (*this);
    }

    //==============================================================================
    juce::String getWindowStateText (juce::ResizableWindow& window)
    {
        juce::StringArray tokens;
        tokens.addTokens (window.getWindowStateAsString(), " ", "");
        tokens.removeEmptyStrings();

        WindowState state;
        if (tokens[0] == "fs")
        {
            state.fullScreen = true;
            tokens.remove (0);
        }

        if (tokens.size() < 4)
            return {};

        state.x = tokens[0].getIntValue();
        state.y = tokens[1].getIntValue();
        state.width = tokens[2].getIntValue();
        state.height = tokens[3].getIntValue();
        state.scale = juce::Desktop::getInstance().getGlobalScaleFactor();
        return formatWindowState (state);
    }

    FrameInsets getFrameInsets (const juce::ResizableWindow& window)
    {
        if (auto* peer = window.getPeer())
            if (const auto frame = peer->getFrameSizeIfPresent())
                return { frame->getTop(), frame->getLeft(), frame->getBottom(), frame->getRight() };
        return {};
    }

    bool restoreWindowState (juce::ResizableWindow& window, const juce::String& text)
    {
        const auto insets = getFrameInsets (window);
        auto& desktop = juce::Desktop::getInstance();
        const auto globalScale = desktop.getGlobalScaleFactor();

        std::vector<juce::Rectangle<int>> areas;
        int preferred = 0;
        const auto& displays = desktop.getDisplays().displays;
        for (int i = 0; i < displays.size(); ++i)
        {
            areas.push_back (scaleAreaInward (displays.getReference (i).userArea, globalScale));
            if (displays.getReference (i).isMain)
                preferred = i;
        }

        const auto placement = computeWindowPlacement (text, areas, preferred, insets);
        if (! scalesAreEqual (placement.scale, globalScale))
            desktop.setGlobalScaleFactor (placement.scale);

        window.setResizeLimits (placement.minimumWidth, placement.minimumHeight, 20000, 20000);
        window.setBounds (placement.bounds);
        return placement.fullScreen;
    }

    void loadSkinAndLanguageAtStart (const juce::File& settingsFolder)
    {
        loadStoredSkinAndLanguage (settingsFileLocation (settingsFolder));
    }

    juce::String readStoredWindowState (const juce::File& settingsFolder)
    {
        const auto file = openSettingsFile (settingsFileLocation (settingsFolder));
        return readTextSetting (*file, settingKeys::windowState);
    }
}
