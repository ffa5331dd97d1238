#include "app/TrevantaApplication.h"

#include "app/StrandedEventWake.h"
#include "app/WindowManagerState.h"
#include "ui/MainComponent.h"
#include "ui/widgets/Skin.h"

namespace trevanta
{
    //==============================================================================
    // Keeps the placement true under a window manager, and says what to store at the end.
    //
    // The frame is known only once the window manager has framed the shown window. A
    // placement applied before that is taken by the window manager as the frame's position,
    // so the window first stands shifted by the frame: it is placed again once the frame is
    // known. Until the X server shows the window where it was placed, its geometry is the
    // transition's, not anything the user chose: what is stored then is the placement that
    // was restored, so that a close at any moment of the start stores what the next start
    // restores. From then on the size the window returns to is followed while it is neither
    // maximised nor minimised (a maximise done through the window manager is invisible to
    // the framework: the window manager's own state is read).
    class TrevantaApplication::MainWindow::PlacementKeeper final : private juce::ComponentListener,
                                                                   private juce::Timer
    {
    public:
        PlacementKeeper (MainWindow& w, juce::String text, bool fullScreen,
                         std::unique_ptr<windowManager::Connection> windowManagerConnection)
            : window (w), storedText (std::move (text)), wantFullScreen (fullScreen),
              connection (std::move (windowManagerConnection)), managed (connection != nullptr)
        {
            firstPlacement = window.getBounds();
            intended = firstPlacement;
            normalBounds = intended;
            if (auto* constrainer = window.getConstrainer())
                clientMinimum = { constrainer->getMinimumWidth(), constrainer->getMinimumHeight() };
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
                settled = true;
        }

        bool isMaximised() const
        {
            if (! managed)
                return window.isFullScreen();
            auto* peer = window.getPeer();
            return peer != nullptr && connection->isMaximised (*peer);
        }

        /** The start has no more placing to do: the window stands where it was placed, or
            where the window manager or the user has put it since. */
        bool isSettled() const { return settled; }

        juce::String stateText()
        {
            if (! managed)
                return getWindowStateText (window);

            // The server may have shown the placement since the last look.
            if (! settled && framed)
                checkSettled();

            WindowState state;
            auto bounds = normalBounds;

            if (settled)
            {
                state.fullScreen = isMaximised();
                if (! state.fullScreen)
                    recordIfNormal();
                bounds = normalBounds;
            }
            else
            {
                state.fullScreen = wantFullScreen;
                bounds = intended;
            }

            state.x = bounds.getX();
            state.y = bounds.getY();
            state.width = bounds.getWidth();
            state.height = bounds.getHeight();
            state.scale = juce::Desktop::getInstance().getGlobalScaleFactor();
            return formatWindowState (state);
        }

    private:
        void componentMovedOrResized (juce::Component&, bool, bool) override
        {
            // Judged a little later: the window manager announces a maximise next to the
            // resize that it causes.
            if (managed && settled)
                startTimer (250);
        }

        void timerCallback() override
        {
            if (settled)
            {
                stopTimer();
                recordIfNormal();
                return;
            }

            if (framed)
            {
                checkSettled();
                return;
            }

            auto* peer = window.getPeer();
            if (peer == nullptr)
                return;

            if (peer->getFrameSizeIfPresent())
            {
                placeWithFrame (*peer->getFrameSizeIfPresent());
                return;
            }

            // A window manager does not maximise a window it has not framed yet; a busy one
            // that takes this long is asked anyway.
            const auto elapsed = juce::Time::getMillisecondCounter() - shownAtMs;
            if (wantFullScreen && ! maximiseAsked && elapsed >= frameWaitMs)
                askToMaximise();

            // A window manager that tells no frame (one that draws none): the window is where
            // it was placed. A frame that the server already has is only not read yet (the
            // message thread may have been starved for that long).
            if (elapsed >= lateFrameWaitMs && ! connection->hasFrameExtents (*peer))
                settle (false);
        }

        void placeWithFrame (juce::BorderSize<int> frame)
        {
            framed = true;
            shiftedPlacement = firstPlacement.translated (frame.getLeft(), frame.getTop());

            // Nobody can have moved the window through the window manager before it was framed.
            if (isMaximised())
            {
                setClientSizeLimits (window, clientMinimum.x, clientMinimum.y);
            }
            else
            {
                restoreWindowState (window, storedText);
                intended = window.getBounds();
            }

            // Maximised, the window returns to the placement; followed from now on.
            if (wantFullScreen)
            {
                if (! maximiseAsked)
                    askToMaximise();
                settle (true);
            }
        }

        void askToMaximise()
        {
            maximiseAsked = true;
            window.setFullScreen (true);
        }

        // Whether the X server now shows the window where it was placed (or maximised as
        // asked). The geometries of the start (placed without the frame, before and after the
        // window manager framed it) only mean that the window manager has not answered the
        // placement yet; any other is the window manager's own choice, or the user's, and is
        // followed from then on.
        bool checkSettled()
        {
            const auto server = serverBounds();
            if (! server)
                return false;

            if (isCloseTo (*server, intended))
            {
                leftStart = true;
                settle (true);
                return true;
            }

            if (isCloseTo (*server, firstPlacement) || isCloseTo (*server, shiftedPlacement))
            {
                // The framework skips a placement equal to what it believes: it believed the
                // placement while the server still had the shifted window (its news of the
                // window manager's move came after the frame). Asked again once it knows.
                if (window.getBounds() != intended && placementsRepeated < maxRepeatedPlacements && ! isMaximised())
                {
                    ++placementsRepeated;
                    window.setBounds (intended);
                }
                return false;
            }

            settle (false);
            return true;
        }

        void settle (bool atPlacement)
        {
            settled = true;
            stopTimer();
            if (atPlacement)
                normalBounds = intended;
            else
                recordIfNormal();
        }

        // The client area where the X server has it, in the framework's logical pixels.
        std::optional<juce::Rectangle<int>> serverBounds() const
        {
            auto* peer = window.getPeer();
            if (peer == nullptr || connection == nullptr)
                return std::nullopt;
            const auto area = connection->clientArea (*peer);
            if (! area)
                return std::nullopt;
            return juce::Desktop::getInstance().getDisplays().physicalToLogical (*area);
        }

        bool isCloseTo (juce::Rectangle<int> a, juce::Rectangle<int> b) const
        {
            // Exact at a scale of 1; elsewhere the trip to physical pixels and back may round.
            const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (b);
            const auto scale = (display != nullptr ? display->scale : 1.0) * juce::Desktop::getInstance().getGlobalScaleFactor();
            const auto tolerance = std::abs (scale - 1.0) < 1.0e-6 ? 0 : 1;
            return std::abs (a.getX() - b.getX()) <= tolerance && std::abs (a.getY() - b.getY()) <= tolerance
                && std::abs (a.getWidth() - b.getWidth()) <= tolerance && std::abs (a.getHeight() - b.getHeight()) <= tolerance;
        }

        void recordIfNormal()
        {
            if (! window.isShowing() || window.isMinimised() || isMaximised())
                return;

            // Followed while maximised from the start: the shifted window of the start, seen
            // before the window manager got to the placement or the maximise, is no size the
            // window returns to.
            const auto bounds = serverBounds().value_or (window.getBounds());
            if (! leftStart && framed && isCloseTo (bounds, shiftedPlacement) && ! isCloseTo (bounds, intended))
                return;

            // A window manager may give the window its maximised size a while before it says
            // that it maximised it (a busy one a long while): a window whose frame fills the
            // display's free area is taken as maximised, and no size it returns to.
            if (fillsItsDisplay (bounds))
                return;

            leftStart = true;
            normalBounds = bounds;
        }

        bool fillsItsDisplay (juce::Rectangle<int> bounds) const
        {
            auto* peer = window.getPeer();
            const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (bounds);
            if (peer == nullptr || display == nullptr)
                return false;

            const auto frame = peer->getFrameSize();
            const auto framed = frame.addedTo (bounds);
            return framed.getWidth() >= display->userArea.getWidth() && framed.getHeight() >= display->userArea.getHeight();
        }

        static constexpr juce::uint32 frameWaitMs = 3000;       // then a maximise is asked for anyway
        static constexpr juce::uint32 lateFrameWaitMs = 15000;  // without a frame on the server by then: none
        static constexpr int maxRepeatedPlacements = 3;

        MainWindow& window;
        const juce::String storedText;
        const bool wantFullScreen;
        const std::unique_ptr<windowManager::Connection> connection;
        const bool managed;
        bool framed = false;
        bool settled = false;
        bool maximiseAsked = false;
        bool leftStart = false;   // seen somewhere other than the start's shifted place
        int placementsRepeated = 0;
        juce::uint32 shownAtMs = 0;
        juce::Point<int> clientMinimum { 1000, 600 };
        juce::Rectangle<int> firstPlacement;     // placed before the frame was known
        juce::Rectangle<int> shiftedPlacement;   // that, taken by the window manager as the frame's place
        juce::Rectangle<int> intended;           // where the window was placed
        juce::Rectangle<int> normalBounds;   // where it returns to from a maximise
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

        // Kept for the window's life where a window manager runs: the keeper asks on every
        // move or resize.
        auto connection = std::make_unique<windowManager::Connection>();
        const auto managed = connection->isWindowManagerRunning();
        if (! managed)
            connection.reset();
        placementKeeper = std::make_unique<PlacementKeeper> (*this, text, fullScreen, std::move (connection));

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

    bool TrevantaApplication::MainWindow::isPlaced() const
    {
        return placementKeeper == nullptr || placementKeeper->isSettled();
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

        setClientSizeLimits (window, placement.minimumWidth, placement.minimumHeight);
        window.setBounds (placement.bounds);
        return placement.fullScreen;
    }

    void setClientSizeLimits (juce::ResizableWindow& window, int minimumWidth, int minimumHeight)
    {
        int frameWidth = 0, frameHeight = 0;

       #if JUCE_LINUX || JUCE_BSD
        // The framework on X11 takes the limits of a window with a native title bar as the
        // size of its frame, and hands the window manager the limits less the frame: the frame
        // is added, so that the limits hold for the client area as they do elsewhere.
        if (window.isUsingNativeTitleBar())
            if (auto* peer = window.getPeer())
                if (const auto frame = peer->getFrameSizeIfPresent())
                {
                    frameWidth = frame->getLeftAndRight();
                    frameHeight = frame->getTopAndBottom();
                }
       #endif

        // Set on the constrainer itself: the window's own call would also fit the present
        // bounds to limits that are meant for the frame.
        if (auto* constrainer = window.getConstrainer())
            constrainer->setSizeLimits (minimumWidth + frameWidth, minimumHeight + frameHeight, 20000, 20000);
        else
            window.setResizeLimits (minimumWidth, minimumHeight, 20000, 20000);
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
