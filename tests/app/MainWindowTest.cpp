// The main window around a real MainComponent (kept off the sound card, its settings in a
// temporary folder), on a bare Xvfb display: placement saved on close and restored, the skin's
// background from the first frame, and quitting in the middle of an export.
#include "app/TrevantaApplication.h"

#include "support/MainComponentFixtures.h"
#include "engine/texts/Translation.h"
#include "ui/widgets/Skin.h"

#include <gtest/gtest.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

using namespace trevanta;
using trevanta::fixtures::JobGates;
using trevanta::fixtures::OutsideWorld;

namespace
{
    // Whether this process has shown a window before (the framework's display connection is
    // then open): see ManagedMainWindowTest.
    bool windowShownInThisProcess = false;

    class MainWindowTest : public ::testing::Test
    {
    protected:
        void TearDown() override
        {
            window.reset();
            gates.component.store (nullptr);
            trevanta::testing::pumpFor (20);
            juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
        }

        /** A window whose content keeps its settings in the test's folder. */
        TrevantaApplication::MainWindow& open()
        {
            windowShownInThisProcess = true;
            window = std::make_unique<TrevantaApplication::MainWindow> ("Trevanta", [this]
            {
                auto* content = new MainComponent (fixtures::makeOptions (world, gates, settingsFolder()));
                gates.component.store (content);
                return content;
            });
            return *window;
        }

        /** Deletes the window as the application's shutdown does. */
        void close()
        {
            window.reset();
            gates.component.store (nullptr);
        }

        juce::File settingsFolder() const { return temp / "settings"; }
        juce::String stored (const juce::String& key) const { return fixtures::readSettings (settingsFolder())[key]; }

        testsupport::TempFolder temp;
        OutsideWorld world;
        JobGates gates;
        std::unique_ptr<TrevantaApplication::MainWindow> window;
    };
}

TEST_F (MainWindowTest, FirstStartIsCentredAndClosingStoresThePlacement)
{
    auto& w = open();
    // No window manager here: the default frame of 32 8 8 8 is assumed on the 1920 x 1080 screen.
    EXPECT_EQ (w.getBounds(), juce::Rectangle<int> (370, 162, 1180, 780));
    EXPECT_EQ (w.getContentComponent()->getBounds().getWidth(), 1180);
    EXPECT_TRUE (w.isVisible());

    w.setBounds (100, 80, 1100, 700);
    close();
    EXPECT_EQ (stored ("windowState"), "100 80 1100 700 1.000");

    auto& again = open();
    EXPECT_EQ (again.getBounds(), juce::Rectangle<int> (100, 80, 1100, 700));
    close();
    EXPECT_EQ (stored ("windowState"), "100 80 1100 700 1.000");
}

TEST_F (MainWindowTest, StoredFullScreenComesBackFullScreenAndIsStoredAgain)
{
    fixtures::writeSettings (settingsFolder(), { { "windowState", "120 90 1180 780 1.000 max" } });
    auto& w = open();
    EXPECT_TRUE (w.isFullScreen());
    close();
    EXPECT_EQ (stored ("windowState"), "120 90 1180 780 1.000 max");
}

TEST_F (MainWindowTest, BadStoredTextPlacesLikeNone)
{
    fixtures::writeSettings (settingsFolder(), { { "windowState", "+100 80 1180 780 1.000" } });
    EXPECT_EQ (open().getBounds(), juce::Rectangle<int> (370, 162, 1180, 780));
}

TEST_F (MainWindowTest, BackgroundComesFromTheStoredSkinFromTheStart)
{
    fixtures::writeSettings (settingsFolder(), { { "skin", "dark" }, { "language", "es" } });

    // What the application does before it builds the window.
    loadSkinAndLanguageAtStart (settingsFolder());
    EXPECT_EQ (getUiLanguage(), UiLanguage::Spanish);
    loadSkinPalette ((int) Skin::Dark);
    const auto dark = SkinPalette::background;
    loadSkinPalette ((int) Skin::Light);

    loadSkinAndLanguageAtStart (settingsFolder());
    EXPECT_EQ (currentSkin, (int) Skin::Dark);
    auto& w = open();
    EXPECT_EQ (w.getBackgroundColour(), dark.withAlpha (1.0f));
    EXPECT_NE (w.getBackgroundColour(), juce::Colours::black);
    close();

    // Loading wrote nothing: the file holds what the test wrote plus the placement.
    EXPECT_EQ (stored ("skin"), "dark");
    setUiLanguage (UiLanguage::English);
    loadSkinPalette ((int) Skin::Medium);
}

TEST_F (MainWindowTest, QuittingDuringAnExportQuitsAtOnceAndLeavesNoTemporaryFile)
{
    auto& w = open();
    auto* content = w.getMainComponent();
    ASSERT_NE (content, nullptr);

    // Ten minutes of a set: long enough that its export is still writing when the quit comes.
    const auto source = temp / "long set.wav";
    ASSERT_TRUE (fixtures::writeSet (source, 600.0));
    ASSERT_TRUE (fixtures::openAndPlan (*content, source, 60000));

    const auto outputs = temp / "out";
    ASSERT_TRUE (outputs.createDirectory());
    content->startExport();
    ASSERT_FALSE (world.dialogs.empty());
    world.answerDialog (outputs.getChildFile ("leveled.wav"));
    ASSERT_EQ (content->state, MainComponent::Exporting);

    // Quit once the export's temporary file is being written.
    ASSERT_TRUE (trevanta::testing::pumpUntil ([&]
    {
        return outputs.getNumberOfChildFiles (juce::File::findFiles) > 0 && outputs.findChildFiles (juce::File::findFiles, false)[0].getSize() > 0;
    }, 30000)) << "the export never started writing";
    EXPECT_EQ (content->state, MainComponent::Exporting);

    const auto started = juce::Time::getMillisecondCounterHiRes();
    close();
    const auto tookMs = juce::Time::getMillisecondCounterHiRes() - started;

    EXPECT_LT (tookMs, 5000.0);
    EXPECT_EQ (outputs.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles), 0)
        << outputs.findChildFiles (juce::File::findFiles, false)[0].getFullPathName();
    EXPECT_EQ (outputs.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_TRUE (stored ("windowState").isNotEmpty());
}

TEST_F (MainWindowTest, ContentTakesTheKeyboardFocusBackWhenTheWindowBecomesActive)
{
    auto& w = open();
    auto* content = w.getContentComponent();
    ASSERT_TRUE (trevanta::testing::pumpUntil ([&] { return w.isActiveWindow(); }, 10000));
    EXPECT_TRUE (content->hasKeyboardFocus (false));

    // The focus went elsewhere while the window was in the background (another program's
    // window, a closed dialog); the framework reports the activation, and the keys go to the
    // content again.
    content->giveAwayKeyboardFocus();
    ASSERT_FALSE (content->hasKeyboardFocus (true));
    w.activeWindowStatusChanged();
    EXPECT_TRUE (content->hasKeyboardFocus (false));

    // Not while a dialog of ours is in front.
    juce::Component dialog;
    dialog.setSize (200, 100);
    dialog.addToDesktop (0);
    dialog.setVisible (true);
    dialog.enterModalState (false);
    content->giveAwayKeyboardFocus();
    w.activeWindowStatusChanged();
    EXPECT_FALSE (content->hasKeyboardFocus (true));
    dialog.exitModalState (0);
}

namespace
{
    // The same window on this test's display with openbox managing it, so that activation and
    // focus go through a real window manager.
    class ManagedMainWindowTest : public MainWindowTest
    {
    protected:
        void SetUp() override
        {
            // As on a desktop, the window manager must run before the program's first window:
            // a framework display connection opened on a bare server does not follow a window
            // manager that starts later. CTest runs every test in a process of its own.
            if (windowShownInThisProcess)
                GTEST_SKIP() << "needs a process whose first window comes after the window manager (run it alone)";

            const char* argv[] = { "openbox", nullptr };
            ASSERT_EQ (posix_spawnp (&openbox, "openbox", nullptr, nullptr, const_cast<char**> (argv), environ), 0);
            const auto running = trevanta::testing::pumpUntil ([]
            {
                juce::ChildProcess wmctrl;
                return wmctrl.start (juce::StringArray { "wmctrl", "-m" }) && wmctrl.readAllProcessOutput().contains ("Openbox");
            }, 30000);
            ASSERT_TRUE (running) << "openbox did not start";
        }

        void TearDown() override
        {
            MainWindowTest::TearDown();
            if (openbox > 0)
            {
                ::kill (openbox, SIGTERM);
                int status = 0;
                ::waitpid (openbox, &status, 0);
            }
        }

        pid_t openbox = -1;
    };
}

TEST_F (ManagedMainWindowTest, PlacementIsAppliedAgainOnceTheFrameIsKnown)
{
    auto& w = open();
    auto* peer = w.getPeer();
    ASSERT_NE (peer, nullptr);
    ASSERT_TRUE (trevanta::testing::pumpUntil ([&] { return (bool) peer->getFrameSizeIfPresent(); }, 10000));

    // Centred with the window manager's own frame, not the assumed 32 8 8 8.
    const auto frame = *peer->getFrameSizeIfPresent();
    const auto expected = computeWindowPlacement ({}, { { 0, 0, 1920, 1080 } }, 0,
                                                  FrameInsets { frame.getTop(), frame.getLeft(), frame.getBottom(), frame.getRight() });
    EXPECT_TRUE (trevanta::testing::pumpUntil ([&] { return w.getBounds() == expected.bounds; }, 10000)) << w.getBounds().toString();
    trevanta::testing::pumpFor (300);
    EXPECT_EQ (w.getBounds(), expected.bounds);
    EXPECT_EQ (w.getScreenBounds(), expected.bounds);
    close();
    EXPECT_EQ (stored ("windowState"), formatWindowState ({ expected.bounds.getX(), expected.bounds.getY(),
                                                            expected.bounds.getWidth(), expected.bounds.getHeight(), 1.0f, false }));
}
