// Playback on the main screen: play and stop, ORIGINAL / LEVELED with the meter's whole-set
// values, the view mode, and what the 33 ms timer moves.
#include "MainScreenTestSupport.h"

#include "support/PlayerFixtures.h"

#include <gtest/gtest.h>

using namespace trevanta;
using namespace trevanta::mainscreen;

namespace
{
    class MainScreenPlayback : public ::testing::Test
    {
    protected:
        static void SetUpTestSuite()
        {
            folder = std::make_unique<testsupport::TempFolder>();
            set = *folder / "set.wav";
            ASSERT_TRUE (writeSet (set, 30.0));
        }

        static void TearDownTestSuite()
        {
            folder.reset();
        }

        Screen mc;

        static inline std::unique_ptr<testsupport::TempFolder> folder;
        static inline juce::File set;
    };
}

TEST_F (MainScreenPlayback, ListeningChoiceSetsPlayerViewMeterAndButtons)
{
    // Without a plan the whole-set readout is hidden.
    mc->setListenLeveled (false);
    EXPECT_FALSE (mc->outputMeter.wholeSetShown);
    EXPECT_FALSE (mc->outputMeter.leveled);
    EXPECT_FALSE (mc->rideView.playingLeveled);
    EXPECT_FALSE (mc->player->leveled.load());

    // A fixed target well above the set, so before and after differ.
    mc->planSettings.autoTarget = false;
    mc->planSettings.targetLufs = -10.0f;
    ASSERT_TRUE (openAndPlan (*mc, set));
    mc->planSettings.ceilingDbtp = -0.7f;
    const auto& plan = *mc->plan;
    ASSERT_NE (plan.integratedBefore, plan.integratedAfter);

    struct Case
    {
        bool leveled;
        float lufs, truePeak;
    };

    for (const auto& c : { Case { false, plan.integratedBefore, plan.truePeakBefore },
                           Case { true, plan.integratedAfter, plan.truePeakAfter } })
    {
        mc->setListenLeveled (c.leveled);
        EXPECT_EQ (mc->listenLeveled, c.leveled);
        EXPECT_EQ (mc->player->leveled.load(), c.leveled);
        EXPECT_EQ (mc->rideView.playingLeveled, c.leveled);
        EXPECT_EQ (mc->outputMeter.leveled, c.leveled);
        EXPECT_TRUE (mc->outputMeter.wholeSetShown);
        EXPECT_EQ (mc->outputMeter.wholeSetLufs, c.lufs);
        EXPECT_EQ (mc->outputMeter.wholeSetTruePeakDb, c.truePeak);
        EXPECT_EQ (mc->outputMeter.targetLufs, plan.effectiveTargetLufs);
        // The knob's ceiling, not what the plan may have used.
        EXPECT_EQ (mc->outputMeter.ceilingDbtp, -0.7f);
        EXPECT_EQ (mc->leveledButton.getToggleState(), c.leveled);
        EXPECT_EQ (mc->originalButton.getToggleState(), ! c.leveled);
    }
}

TEST_F (MainScreenPlayback, ViewModeSetsTheViewTheTabsAndTheSavedKey)
{
    testsupport::TempFolder settingsFolder;
    Screen withFile (settingsFolder.get());
    ASSERT_NE (withFile->settings, nullptr);

    struct Case
    {
        ViewMode mode;
        const char* saved;
    };

    for (const auto& c : { Case { ViewMode::Compare, "compare" }, Case { ViewMode::Ride, "ride" } })
    {
        withFile->setViewMode (c.mode);
        EXPECT_EQ (withFile->rideView.viewMode, c.mode);
        EXPECT_EQ (withFile->rideTab.getToggleState(), c.mode == ViewMode::Ride);
        EXPECT_EQ (withFile->compareTab.getToggleState(), c.mode == ViewMode::Compare);
        EXPECT_EQ (withFile->settings->getValue ("view"), c.saved);
    }

    // Without a settings file the view still changes and nothing is written.
    mc->setViewMode (ViewMode::Compare);
    EXPECT_EQ (mc->rideView.viewMode, ViewMode::Compare);
    EXPECT_TRUE (mc->compareTab.getToggleState());
    EXPECT_EQ (mc->settings, nullptr);
}

TEST_F (MainScreenPlayback, PlayOnlyWhenReady)
{
    mc->togglePlay();
    EXPECT_FALSE (mc->player->transport.isPlaying());

    ASSERT_TRUE (openAndPlan (*mc, set));
    mc->togglePlay();
    EXPECT_TRUE (mc->player->transport.isPlaying());
    mc->togglePlay();
    EXPECT_FALSE (mc->player->transport.isPlaying());
}

TEST_F (MainScreenPlayback, TimerFollowsPlaybackAndStopsAtTheEnd)
{
    ASSERT_TRUE (openAndPlan (*mc, set));
    auto& player = *mc->player;
    player.prepareToPlay (512, 44100.0);

    mc->seekTransport (29.5);
    mc->togglePlay();
    ASSERT_TRUE (player.transport.isPlaying());

    // A tick while playing shows the pause bars and moves the ride view's playhead.
    test::pullBlocks (player, 4096, 512, 2, 2);
    mc->tick();
    EXPECT_TRUE (mc->playButton.playing);
    EXPECT_NEAR (mc->rideView.getPlayhead(), mc->getTransportSeconds(), 1e-9);
    EXPECT_GT (mc->rideView.getPlayhead(), 29.5);

    // Past the end: the next tick stops the transport and the button shows play again.
    ASSERT_TRUE (trevanta::testing::pumpUntil ([&player]
    {
        test::pullBlocks (player, 4096, 512, 2, 1);
        return player.transport.hasStreamFinished();
    }, 10000));
    mc->tick();
    EXPECT_FALSE (player.transport.isPlaying());
    EXPECT_FALSE (mc->playButton.playing);

    // The next play starts from the beginning.
    mc->togglePlay();
    EXPECT_TRUE (player.transport.isPlaying());
    EXPECT_LT (mc->getTransportSeconds(), 0.1);
    mc->togglePlay();
    player.releaseResources();
}

TEST_F (MainScreenPlayback, TimerShowsJobProgressOnTheBusyCard)
{
    mc.gates.hold (JobPoint::analysisStarted);
    mc->loadFile (set);
    ASSERT_TRUE (mc.gates.waitUntilHeld (JobPoint::analysisStarted));
    mc->progress = 0.62;
    mc->tick();
    EXPECT_DOUBLE_EQ (mc->busyOverlay.progress, 0.62);

    mc.gates.release (JobPoint::analysisStarted);
}
