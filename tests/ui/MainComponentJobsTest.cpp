// The main component's jobs with the real engine on small sets made at test time: opening,
// measuring, planning, cutting and going back, stale results, messages while a set is open.

#include "support/MainComponentTest.h"

#include "engine/texts/Translation.h"
#include "ui/widgets/Skin.h"

#include <gtest/gtest.h>

#include <memory>
#include <system_error>
#include <thread>

using namespace trevanta;
using trevanta::fixtures::JobGates;
using trevanta::fixtures::OutsideWorld;

namespace
{
    constexpr double rate = 44100.0;

    /** What a mouse click on a toggling button does: a radio button that is off turns on (its
        group follows) and its handler runs; one that is on only runs its handler. */
    void click (juce::Button& button)
    {
        if (button.getClickingTogglesState() && ! button.getToggleState())
            button.setToggleState (true, juce::sendNotification);
        else if (button.onClick != nullptr)
            button.onClick();
    }

    /** A job-thread launcher that refuses the start numbered refused (counted from 0) as a
        system with no thread left does, and starts the others; by default it refuses every start. */
    std::function<std::thread (std::function<void()>)> refusingJobThreads (int refused = -1)
    {
        auto started = std::make_shared<int> (0);

        return [started, refused] (std::function<void()> body) -> std::thread
        {
            if (refused < 0 || (*started)++ == refused)
                throw std::system_error (std::make_error_code (std::errc::resource_unavailable_try_again));

            return std::thread (std::move (body));
        };
    }

    class MainComponentJobs : public fixtures::MainComponentTest
    {
    protected:
        MainComponentOptions options()
        {
            return fixtures::makeOptions (world, gates, temp / "settings");
        }

        MainComponent& build()
        {
            return build (options());
        }

        MainComponent& build (MainComponentOptions chosen)
        {
            component = fixtures::makeComponent (std::move (chosen), gates);
            return *component;
        }

        /** Opens the set, enters the cut view and cuts it to start .. end, waiting for the plan. */
        void openAndCut (const juce::File& file, double start, double end)
        {
            ASSERT_TRUE (fixtures::openAndPlan (*component, file));
            click (component->cutTab);
            ASSERT_TRUE (component->cutViewActive);
            component->cutView.setCut (start, end);
            component->applyCut();
            ASSERT_TRUE (fixtures::waitForPlan (*component));
            ASSERT_NE (component->analysis, component->wholeSet);
        }
    };

    /** Pixels of the text colour in an area of the painted component. */
    int textPixels (MainComponent& c, juce::Rectangle<int> area)
    {
        juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
        {
            juce::Graphics g (image);
            c.paintEntireComponent (g, true);
        }

        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
        const auto text = SkinPalette::text;
        int count = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto p = data.getPixelColour (x, y);
                if (std::abs (p.getRed() - text.getRed()) < 40 && std::abs (p.getGreen() - text.getGreen()) < 40
                    && std::abs (p.getBlue() - text.getBlue()) < 40)
                    ++count;
            }

        return count;
    }
}

TEST_F (MainComponentJobs, StartsEmptyWithTheDefaultControls)
{
    auto& c = build();

    EXPECT_EQ (c.state, MainComponent::Empty);
    EXPECT_EQ (c.analysis, nullptr);
    EXPECT_TRUE (c.rideTab.getToggleState());
    EXPECT_FALSE (c.compareTab.getToggleState());
    EXPECT_TRUE (c.leveledButton.getToggleState());
    EXPECT_FALSE (c.originalButton.getToggleState());
    EXPECT_TRUE (c.listenLeveled);
    EXPECT_TRUE (c.rideStyleButtons[1].getToggleState());
    EXPECT_FALSE (c.rideStyleButtons[0].getToggleState());
    EXPECT_FALSE (c.rideStyleButtons[2].getToggleState());
    EXPECT_TRUE (c.autoButton.getToggleState());
    EXPECT_DOUBLE_EQ (c.targetKnob.slider.getValue(), -14.0);
    EXPECT_DOUBLE_EQ (c.amountKnob.slider.getValue(), 100.0);
    EXPECT_DOUBLE_EQ (c.rangeKnob.slider.getValue(), 6.0);
    EXPECT_NEAR (c.limitKnob.slider.getValue(), 1.0, 1e-9);
    EXPECT_NEAR (c.ceilingKnob.slider.getValue(), -0.1, 1e-9);
    EXPECT_DOUBLE_EQ (c.fadeInKnob.slider.getValue(), 0.0);
    EXPECT_EQ (c.getWidth(), 1180);
    EXPECT_EQ (c.getHeight(), 780);

    EXPECT_FALSE (c.playButton.isEnabled());
    EXPECT_FALSE (c.exportButton.isEnabled());
    EXPECT_TRUE (c.openButton.isEnabled());
    EXPECT_FALSE (c.busyOverlay.isVisible());
    EXPECT_FALSE (c.rideView.isVisible());
    EXPECT_FALSE (c.cutTab.isVisible());
    EXPECT_FALSE (c.autoButton.getWantsKeyboardFocus());
    EXPECT_TRUE (c.getWantsKeyboardFocus());

    // Reading the settings writes nothing.
    fixtures::destroy (component, gates);
    EXPECT_FALSE ((temp / "settings").getChildFile ("Trevanta.settings").exists());
}

TEST_F (MainComponentJobs, TooltipsNameTheCommandKeyOfThisSystem)
{
    auto& c = build();

   #if JUCE_MAC
    const juce::String key = "Cmd+";
   #else
    const juce::String key = "Ctrl+";
   #endif

    for (auto language : { UiLanguage::English, UiLanguage::Spanish })
    {
        setUiLanguage (language);
        c.applyTexts();
        EXPECT_TRUE (c.exportButton.getTooltip().contains (key + "E")) << c.exportButton.getTooltip();
        EXPECT_TRUE (c.openButton.getTooltip().contains (key + "O")) << c.openButton.getTooltip();
    }

    EXPECT_TRUE (c.exportButton.getTooltip().startsWith ("Guarda"));
}

//==============================================================================
class MainComponentOpens : public MainComponentJobs,
                           public ::testing::WithParamInterface<const char*>
{
};

TEST_P (MainComponentOpens, MeasuresThenPlansAndFillsTheControls)
{
    auto& c = build();
    const auto file = makeSet (juce::String ("set.") + GetParam(), 30.0);
    const auto emptyPanel = textPixels (c, c.getResultPanelArea());

    c.loadFile (file);

    EXPECT_EQ (c.state, MainComponent::Measuring);
    EXPECT_TRUE (c.busyOverlay.isVisible());
    EXPECT_EQ (c.busyOverlay.title, "LISTENING THROUGH THE SET");
    EXPECT_EQ (c.busyOverlay.subtitle, file.getFileName());
    EXPECT_FALSE (c.playButton.isEnabled());

    ASSERT_TRUE (fixtures::waitForPlan (c));

    EXPECT_EQ (c.state, MainComponent::Ready);
    EXPECT_EQ (c.analysis->file, file);
    EXPECT_EQ (c.wholeSet, c.analysis);
    EXPECT_FALSE (c.busyOverlay.isVisible());
    EXPECT_TRUE (c.rideView.isVisible());
    EXPECT_TRUE (c.cutTab.isVisible());
    EXPECT_TRUE (c.playButton.isEnabled());
    EXPECT_TRUE (c.exportButton.isEnabled());
    EXPECT_TRUE (c.statusText.isEmpty());
    EXPECT_EQ (c.player->currentPlan.load(), c.plan.get());

    // Thirty seconds, whatever the format (an MP3 is read without its encoder delay).
    EXPECT_NEAR ((double) c.analysis->numSamples / rate, 30.0, 0.1);

    // AUTO is on: the TARGET knob shows the plan's own target, on the knob's 0.1 steps.
    ASSERT_GT (c.plan->autoTargetLufs, -60.0f);
    EXPECT_NEAR (c.targetKnob.slider.getValue(), juce::jlimit (-24.0, -6.0, (double) c.plan->autoTargetLufs), 0.051);

    // The result panel holds its rows once there is a plan, and only its header line without.
    const auto filledPanel = textPixels (c, c.getResultPanelArea());
    EXPECT_GT (filledPanel, emptyPanel + 300);

    // The folder of the set is remembered for the open dialog.
    fixtures::destroy (component, gates);
    EXPECT_EQ (fixtures::readSettings (temp / "settings")["lastFolder"], file.getParentDirectory().getFullPathName());
}

INSTANTIATE_TEST_SUITE_P (Formats, MainComponentOpens, ::testing::Values ("wav", "flac", "mp3"));

//==============================================================================
TEST_F (MainComponentJobs, TheOpenDialogStartsInTheLastFolderOrTheMusicFolder)
{
    auto& c = build();
    c.chooseFileToOpen();

    ASSERT_EQ (world.dialogs.size(), 1u);
    EXPECT_FALSE (world.dialogs[0].save);
    EXPECT_EQ (world.dialogs[0].title, "Open a recorded DJ set");
    EXPECT_EQ (world.dialogs[0].pattern, "*.wav;*.wave;*.aif;*.aiff;*.aifc;*.flac;*.mp3");

    const auto music = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    EXPECT_EQ (world.dialogs[0].start, music.isDirectory() ? music : juce::File());

    // The chosen file is opened; a cancelled dialog does nothing.
    world.answerDialog ({});
    EXPECT_EQ (c.state, MainComponent::Empty);

    const auto file = makeSet ("chosen.wav", 12.0);
    world.answerDialog (file);
    EXPECT_EQ (c.state, MainComponent::Measuring);
    ASSERT_TRUE (fixtures::waitForPlan (c));

    c.chooseFileToOpen();
    ASSERT_EQ (world.dialogs.size(), 2u);
    EXPECT_EQ (world.dialogs[1].start, file.getParentDirectory());
}

TEST_F (MainComponentJobs, ASecondFileDroppedWhileTheFirstIsMeasuredIsTheOneUsed)
{
    auto& c = build();
    const auto first = makeSet ("first.wav", 20.0);
    const auto second = makeSet ("second.wav", 30.0);

    // The first job measures its set completely, then waits before handing the result over.
    gates.hold (JobPoint::analysisFinished);
    c.filesDropped ({ first.getFullPathName() }, 100, 100);
    ASSERT_TRUE (gates.waitUntilHeld (JobPoint::analysisFinished));

    c.filesDropped ({ second.getFullPathName() }, 100, 100);
    ASSERT_TRUE (fixtures::waitForPlan (c));

    // The first result was a good one, posted late with its old job number.
    trevanta::testing::pumpFor (200);
    EXPECT_EQ (gates.arrivals (JobPoint::analysisFinished), 2);
    EXPECT_EQ (c.state, MainComponent::Ready);
    EXPECT_EQ (c.analysis->file, second);
    EXPECT_EQ (c.wholeSet->file, second);
    EXPECT_EQ (c.analysis->numSamples, (int64_t) (30 * rate));
    EXPECT_EQ (c.plan->numSamples, (int64_t) (30 * rate));
    EXPECT_TRUE (c.statusText.isEmpty());
}

TEST_F (MainComponentJobs, AFileThatIsNoSetOnlyShowsItsMessage)
{
    auto& c = build();
    const auto set = makeSet ("set.wav", 12.0);
    const auto text = temp / "notes.txt";
    text.replaceWithText ("not audio");
    const auto folder = temp / "folder.wav";
    folder.createDirectory();
    const auto missing = temp / "missing.flac";

    for (const auto& file : { text, folder, missing })
    {
        c.loadFile (file);
        EXPECT_EQ (c.state, MainComponent::Empty);
        EXPECT_EQ (c.statusText, file.getFileName() + " isn't a WAV, AIFF, FLAC or MP3 file.");
        EXPECT_EQ (c.jobId, 0);
    }

    ASSERT_TRUE (fixtures::openAndPlan (c, set));
    const auto analysis = c.analysis;
    const auto plan = c.plan;
    const auto job = c.jobId;

    for (const auto& file : { text, folder, missing })
    {
        c.loadFile (file);
        const auto message = file.getFileName() + " isn't a WAV, AIFF, FLAC or MP3 file.";
        EXPECT_EQ (c.statusText, message);
        EXPECT_EQ (c.noticeText, message);   // the drop zone is hidden while a set is open
        EXPECT_EQ (c.state, MainComponent::Ready);
        EXPECT_EQ (c.analysis, analysis);
        EXPECT_EQ (c.plan, plan);
        EXPECT_EQ (c.jobId, job);
    }

    EXPECT_EQ (gates.arrivals (JobPoint::analysisStarted), 1);
}

TEST_F (MainComponentJobs, KnobChangesDuringAPlanEndWithThePlanOfTheLastValues)
{
    auto& c = build();
    ASSERT_TRUE (fixtures::openAndPlan (c, makeSet ("set.wav", 30.0)));
    const int plansBefore = gates.arrivals (JobPoint::planStarted);

    gates.hold (JobPoint::planStarted);
    c.amountKnob.slider.setValue (50.0, juce::sendNotificationSync);
    ASSERT_TRUE (gates.waitUntilHeld (JobPoint::planStarted));

    // Two more changes while that plan is being computed.
    c.amountKnob.slider.setValue (70.0, juce::sendNotificationSync);
    c.rangeKnob.slider.setValue (3.0, juce::sendNotificationSync);
    gates.release (JobPoint::planStarted);

    ASSERT_TRUE (trevanta::testing::pumpUntil ([&]
    {
        return c.plan != nullptr && c.plan->settings.rangeDb == 3.0f;
    }));
    trevanta::testing::pumpFor (300);

    EXPECT_FLOAT_EQ (c.plan->settings.amount, 0.7f);
    EXPECT_FLOAT_EQ (c.plan->settings.rangeDb, 3.0f);
    EXPECT_FLOAT_EQ (c.planSettings.amount, 0.7f);

    // The held request and the newest one were computed; the one in between never was.
    EXPECT_EQ (gates.arrivals (JobPoint::planStarted), plansBefore + 2);
}

TEST_F (MainComponentJobs, APlanForTheSetOpenBeforeIsDropped)
{
    auto& c = build();
    ASSERT_TRUE (fixtures::openAndPlan (c, makeSet ("first.wav", 20.0)));
    const auto second = makeSet ("second.wav", 30.0);

    // A plan of the first set is computed and held before it is handed over.
    gates.hold (JobPoint::planFinished);
    c.amountKnob.slider.setValue (60.0, juce::sendNotificationSync);
    ASSERT_TRUE (gates.waitUntilHeld (JobPoint::planFinished));

    c.loadFile (second);
    ASSERT_TRUE (trevanta::testing::pumpUntil ([&] { return c.state == MainComponent::Ready; }));

    // The old plan is posted; the worker then holds before computing the new set's plan.
    gates.hold (JobPoint::planStarted);
    gates.release (JobPoint::planFinished);
    ASSERT_TRUE (gates.waitUntilHeld (JobPoint::planStarted));
    trevanta::testing::pumpFor (100);
    EXPECT_EQ (c.plan, nullptr);
    gates.release (JobPoint::planStarted);

    ASSERT_TRUE (fixtures::waitForPlan (c));
    trevanta::testing::pumpFor (200);
    EXPECT_EQ (c.plan->numSamples, (int64_t) (30 * rate));
    EXPECT_EQ (c.rideView.isVisible(), true);
    EXPECT_EQ (c.player->currentPlan.load(), c.plan.get());
}

TEST_F (MainComponentJobs, AnMp3ExportPlansWithACeilingOfMinusOneWhileTheKnobKeepsItsValue)
{
    auto& c = build();
    c.outputFormat = 4;
    ASSERT_TRUE (fixtures::openAndPlan (c, makeSet ("set.wav", 20.0)));

    EXPECT_FLOAT_EQ (c.plan->settings.ceilingDbtp, -1.0f);
    EXPECT_NEAR (c.ceilingKnob.slider.getValue(), -0.1, 1e-9);
    EXPECT_FLOAT_EQ (c.planSettings.ceilingDbtp, -0.1f);
}

//==============================================================================
TEST_F (MainComponentJobs, CuttingMeasuresThePartAndShowsTheRememberedTab)
{
    auto& c = build();
    const auto file = makeSet ("long set.wav", 40.0);
    ASSERT_TRUE (fixtures::openAndPlan (c, file));

    click (c.cutTab);
    EXPECT_TRUE (c.cutViewActive);
    EXPECT_TRUE (c.cutView.isVisible());
    EXPECT_FALSE (c.rideView.isVisible());
    EXPECT_FALSE (c.leveledButton.isEnabled());
    EXPECT_EQ (c.player->currentPlan.load(), nullptr);   // the untouched recording is heard
    EXPECT_DOUBLE_EQ (c.cutView.cutEnd, 40.0);

    // Moving the handles and then choosing BEFORE / AFTER cuts first.
    c.cutView.setCut (5.0, 25.0);
    EXPECT_TRUE (c.isCutPending());
    click (c.compareTab);

    EXPECT_EQ (c.state, MainComponent::Measuring);
    EXPECT_EQ (c.busyOverlay.title, "CUTTING THE SET");
    EXPECT_EQ (c.busyOverlay.subtitle,
               "long set.wav" + juce::String (juce::CharPointer_UTF8 ("  \xc2\xb7  ")) + "keeping 0:00:05 to 0:00:25");

    ASSERT_TRUE (fixtures::waitForPlan (c));

    EXPECT_EQ (c.analysis->startSample, (int64_t) (5 * rate));
    EXPECT_EQ (c.analysis->numSamples, (int64_t) (20 * rate));
    EXPECT_EQ (c.wholeSet->numSamples, (int64_t) (40 * rate));
    EXPECT_FALSE (c.cutViewActive);
    EXPECT_TRUE (c.compareTab.getToggleState());
    EXPECT_EQ (c.rideView.viewMode, ViewMode::Compare);
    EXPECT_EQ (c.viewAfterCut, ViewMode::Ride);
    EXPECT_TRUE (c.cutView.resetButton.isEnabled());
    EXPECT_TRUE (c.rideView.isVisible());
    EXPECT_EQ (c.player->currentPlan.load(), c.plan.get());
}

TEST_F (MainComponentJobs, CutButtonCutsAndResetReturnsWithoutMeasuring)
{
    auto& c = build();
    openAndCut (makeSet ("set.wav", 40.0), 5.0, 25.0);
    EXPECT_TRUE (c.rideTab.getToggleState());   // the remembered tab when nothing else was chosen

    click (c.cutTab);
    ASSERT_TRUE (c.cutViewActive);
    const int measured = gates.arrivals (JobPoint::analysisStarted);
    const int job = c.jobId;

    click (c.cutView.resetButton);

    EXPECT_EQ (c.analysis, c.wholeSet);
    EXPECT_EQ (c.state, MainComponent::Ready);
    EXPECT_EQ (c.jobId, job + 1);
    EXPECT_EQ (c.plan, nullptr);
    EXPECT_FALSE (c.cutView.resetButton.isEnabled());
    EXPECT_DOUBLE_EQ (c.cutView.cutStart, 0.0);
    EXPECT_DOUBLE_EQ (c.cutView.cutEnd, 40.0);
    EXPECT_TRUE (c.cutViewActive);

    ASSERT_TRUE (fixtures::waitForPlan (c));
    EXPECT_EQ (c.plan->numSamples, (int64_t) (40 * rate));
    EXPECT_EQ (gates.arrivals (JobPoint::analysisStarted), measured);

    // The cut button with the handles round the whole recording leaves the cut view.
    click (c.cutView.cutButton);
    EXPECT_FALSE (c.cutViewActive);
    EXPECT_EQ (gates.arrivals (JobPoint::analysisStarted), measured);
}

TEST_F (MainComponentJobs, HandlesWithinATwentiethOfASecondAreNoChange)
{
    auto& c = build();
    openAndCut (makeSet ("set.wav", 40.0), 5.0, 25.0);
    const auto cut = c.analysis;

    struct Case
    {
        double start, end;
        bool pending;
    };

    for (const auto& k : { Case { 5.04, 24.96, false }, Case { 4.96, 25.04, false },
                           Case { 5.06, 25.0, true }, Case { 5.0, 24.94, true } })
    {
        click (c.cutTab);
        c.cutView.setCut (k.start, k.end);
        EXPECT_EQ (c.isCutPending(), k.pending) << k.start << " " << k.end;
        c.cutView.setCut (5.0, 25.0);
        click (c.rideTab);
        EXPECT_FALSE (c.cutViewActive);
    }

    click (c.cutTab);
    c.cutView.setCut (5.04, 24.96);
    click (c.rideTab);

    EXPECT_FALSE (c.cutViewActive);
    EXPECT_EQ (c.state, MainComponent::Ready);
    EXPECT_EQ (c.analysis, cut);
    EXPECT_EQ (gates.arrivals (JobPoint::analysisStarted), 2);
}

TEST_F (MainComponentJobs, ResetDuringACutJobWaitsForTheCut)
{
    auto& c = build();
    openAndCut (makeSet ("set.wav", 40.0), 5.0, 25.0);
    const auto firstCut = c.analysis;

    click (c.cutTab);
    c.cutView.setCut (10.0, 30.0);
    gates.hold (JobPoint::analysisFinished);
    c.applyCut();
    ASSERT_TRUE (gates.waitUntilHeld (JobPoint::analysisFinished));
    const int job = c.jobId;

    c.revertCut();
    EXPECT_EQ (c.state, MainComponent::Measuring);
    EXPECT_EQ (c.analysis, firstCut);
    EXPECT_EQ (c.jobId, job);

    gates.release (JobPoint::analysisFinished);
    ASSERT_TRUE (trevanta::testing::pumpUntil ([&] { return c.state == MainComponent::Ready; }));
    EXPECT_EQ (c.analysis->startSample, (int64_t) (10 * rate));
}

TEST_F (MainComponentJobs, OpeningAnotherFileDropsAnExportWaitingForItsCut)
{
    auto& c = build();
    ASSERT_TRUE (fixtures::openAndPlan (c, makeSet ("a.wav", 30.0)));
    const auto other = makeSet ("b.wav", 20.0);

    click (c.cutTab);
    c.cutView.setCut (5.0, 25.0);

    // What EXPORT does with a pending cut, its cut then held on the job thread.
    gates.hold (JobPoint::analysisStarted);
    c.exportAfterCut = true;
    c.applyCut();
    ASSERT_TRUE (gates.waitUntilHeld (JobPoint::analysisStarted));

    c.loadFile (other);
    EXPECT_FALSE (c.exportAfterCut);
    ASSERT_TRUE (fixtures::waitForPlan (c));
    trevanta::testing::pumpFor (200);

    EXPECT_EQ (c.analysis->file, other);
    EXPECT_TRUE (world.dialogs.empty());
    EXPECT_EQ (c.state, MainComponent::Ready);
}

//==============================================================================
TEST_F (MainComponentJobs, ASetThePlayerCannotOpenStaysOpenWithItsMessage)
{
    auto& c = build();
    const auto file = makeSet ("vanishing.wav", 12.0);

    gates.hold (JobPoint::analysisFinished);
    c.loadFile (file);
    ASSERT_TRUE (gates.waitUntilHeld (JobPoint::analysisFinished));
    ASSERT_TRUE (file.deleteFile());
    gates.release (JobPoint::analysisFinished);

    ASSERT_TRUE (fixtures::waitForPlan (c));
    EXPECT_EQ (c.state, MainComponent::Ready);
    EXPECT_EQ (c.statusText, "Can't play this file.");
    EXPECT_EQ (c.noticeText, "Can't play this file.");
}

TEST_F (MainComponentJobs, AFailedReloadOnLeavingTheCutViewShowsItsMessage)
{
    auto& c = build();
    const auto file = makeSet ("set.wav", 20.0);
    ASSERT_TRUE (fixtures::openAndPlan (c, file));

    click (c.cutTab);
    EXPECT_TRUE (c.noticeText.isEmpty());
    ASSERT_TRUE (file.deleteFile());
    click (c.rideTab);

    EXPECT_FALSE (c.cutViewActive);
    EXPECT_EQ (c.noticeText, "Can't play this file.");
    EXPECT_EQ (c.state, MainComponent::Ready);
}

TEST_F (MainComponentJobs, AFailedCutKeepsTheSetAndShowsItsError)
{
    auto& c = build();
    const auto file = makeSet ("set.wav", 30.0);
    ASSERT_TRUE (fixtures::openAndPlan (c, file));
    const auto whole = c.analysis;

    click (c.cutTab);
    c.cutView.setCut (5.0, 20.0);
    gates.hold (JobPoint::analysisStarted);
    c.applyCut();
    ASSERT_TRUE (gates.waitUntilHeld (JobPoint::analysisStarted));
    file.replaceWithText ("gone");   // the cut now reads a file that is no set
    gates.release (JobPoint::analysisStarted);

    ASSERT_TRUE (trevanta::testing::pumpUntil ([&] { return c.state == MainComponent::Ready; }));
    EXPECT_EQ (c.analysis, whole);
    EXPECT_TRUE (c.cutViewActive);
    EXPECT_FALSE (c.noticeText.isEmpty());
    EXPECT_EQ (c.noticeText, c.statusText);
}

TEST_F (MainComponentJobs, AJobThreadThatCannotStartPutsTheStateBack)
{
    auto chosen = options();
    chosen.launchJobThread = refusingJobThreads (1);

    auto& c = build (std::move (chosen));
    const auto file = makeSet ("set.wav", 30.0);

    // The first job starts; the cut's thread is refused.
    ASSERT_TRUE (fixtures::openAndPlan (c, file));
    const auto whole = c.analysis;
    click (c.cutTab);
    c.cutView.setCut (5.0, 20.0);
    click (c.cutView.cutButton);

    EXPECT_EQ (c.state, MainComponent::Ready);
    EXPECT_EQ (c.analysis, whole);
    EXPECT_FALSE (c.busyOverlay.isVisible());
    EXPECT_EQ (c.noticeText, "Trevanta couldn't start this job. Please try again.");

    // A new file whose thread is refused leaves nothing open, the message in the drop zone.
    fixtures::destroy (component, gates);
    chosen = options();
    chosen.launchJobThread = refusingJobThreads();
    auto& d = build (std::move (chosen));
    d.loadFile (file);

    EXPECT_EQ (d.state, MainComponent::Empty);
    EXPECT_EQ (d.statusText, "Trevanta couldn't start this job. Please try again.");
    EXPECT_FALSE (d.busyOverlay.isVisible());
    EXPECT_TRUE (d.openButton.isEnabled());
}

TEST_F (MainComponentJobs, ASetWithoutTrackLevelsLeavesTheTargetAlone)
{
    fixtures::writeSettings (temp / "settings", { { "targetLufs", "-20" }, { "autoTarget", "1" } });
    auto& c = build();
    const auto silent = temp / "silent.wav";
    ASSERT_TRUE (fixtures::writeSet (silent, 20.0, true));

    ASSERT_TRUE (fixtures::openAndPlan (c, silent));
    ASSERT_LE (c.plan->autoTargetLufs, -119.0f);
    EXPECT_DOUBLE_EQ (c.targetKnob.slider.getValue(), -14.0);

    c.amountKnob.slider.setValue (80.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (c.planSettings.targetLufs, -20.0f);
    EXPECT_DOUBLE_EQ (c.targetKnob.slider.getValue(), -14.0);
    EXPECT_EQ (fixtures::readSettings (temp / "settings")["targetLufs"].getDoubleValue(), -20.0);

    // A set with levels: the knob's reading (the automatic target) is what a change saves.
    ASSERT_TRUE (fixtures::openAndPlan (c, makeSet ("levels.wav", 30.0)));
    const auto shown = c.targetKnob.slider.getValue();
    EXPECT_NEAR (shown, c.plan->autoTargetLufs, 0.051);
    c.amountKnob.slider.setValue (90.0, juce::sendNotificationSync);
    EXPECT_NEAR (fixtures::readSettings (temp / "settings")["targetLufs"].getDoubleValue(), shown, 1e-4);
}

TEST_F (MainComponentJobs, ACancelledCutAskedForByATabLeavesTheCutTabLit)
{
    auto& c = build();
    ASSERT_TRUE (fixtures::openAndPlan (c, makeSet ("set.wav", 40.0)));
    const auto whole = c.analysis;

    click (c.cutTab);
    c.cutView.setCut (5.0, 25.0);
    gates.hold (JobPoint::analysisStarted);
    click (c.compareTab);   // a pending cut: measured first, then BEFORE / AFTER would show
    ASSERT_EQ (c.state, MainComponent::Measuring);
    ASSERT_TRUE (gates.waitUntilHeld (JobPoint::analysisStarted));

    c.cancelJob();
    ASSERT_TRUE (trevanta::testing::pumpUntil ([&] { return c.state == MainComponent::Ready; }));

    // The cut view still shows the whole recording, and its tab is the one lit.
    EXPECT_EQ (c.analysis, whole);
    EXPECT_TRUE (c.cutViewActive);
    EXPECT_TRUE (c.cutView.isVisible());
    EXPECT_TRUE (c.cutTab.getToggleState());
    EXPECT_FALSE (c.compareTab.getToggleState());
    EXPECT_FALSE (c.rideTab.getToggleState());
    EXPECT_EQ (c.rideView.viewMode, ViewMode::Ride);

    // The abandoned choice of tab is not remembered for a later CUT.
    EXPECT_EQ (c.viewAfterCut, ViewMode::Ride);
    click (c.cutView.cutButton);
    ASSERT_TRUE (fixtures::waitForPlan (c));
    EXPECT_FALSE (c.cutViewActive);
    EXPECT_TRUE (c.rideTab.getToggleState());
    EXPECT_EQ (c.rideView.viewMode, ViewMode::Ride);
}

TEST_F (MainComponentJobs, ACutWhoseThreadIsRefusedStillGetsThePlanOfTheOpenSet)
{
    auto chosen = options();
    chosen.launchJobThread = refusingJobThreads (1);

    auto& c = build (std::move (chosen));

    // The set is measured; its first plan is held on the plan thread.
    gates.hold (JobPoint::planStarted);
    c.loadFile (makeSet ("set.wav", 30.0));
    ASSERT_TRUE (trevanta::testing::pumpUntil ([&] { return c.state == MainComponent::Ready; }));
    ASSERT_TRUE (gates.waitUntilHeld (JobPoint::planStarted));
    ASSERT_EQ (c.plan, nullptr);

    // CUT before the plan is there; the system refuses the cut's thread.
    click (c.cutTab);
    c.cutView.setCut (5.0, 20.0);
    click (c.cutView.cutButton);
    ASSERT_EQ (c.state, MainComponent::Ready);
    ASSERT_EQ (c.analysis, c.wholeSet);

    gates.release (JobPoint::planStarted);
    ASSERT_TRUE (trevanta::testing::pumpUntil ([&] { return c.plan != nullptr; }, 10000));
    EXPECT_EQ (c.plan->numSamples, c.analysis->numSamples);
}

TEST_F (MainComponentJobs, AFileRefusedWhileASetIsMeasuredIsToldOnceTheSetIsOpen)
{
    auto& c = build();
    const auto set = makeSet ("set.wav", 12.0);
    const auto missing = temp / "missing.wav";

    gates.hold (JobPoint::analysisFinished);
    c.loadFile (set);
    ASSERT_TRUE (gates.waitUntilHeld (JobPoint::analysisFinished));

    // Dropped while the set is measured (a file gone since the drag began, a folder named like a set).
    c.loadFile (missing);
    EXPECT_EQ (c.state, MainComponent::Measuring);
    gates.release (JobPoint::analysisFinished);
    ASSERT_TRUE (fixtures::waitForPlan (c));

    // The drop zone that shows the status text is gone: the info row tells it.
    EXPECT_EQ (c.analysis->file, set);
    EXPECT_EQ (c.noticeText, "missing.wav isn't a WAV, AIFF, FLAC or MP3 file.");
}

TEST_F (MainComponentJobs, APlanOfTheSetOpenWhileACutIsMeasuredIsDroppedAndTheExportWaitsOnForTheCutsPlan)
{
    auto& c = build();
    ASSERT_TRUE (fixtures::openAndPlan (c, makeSet ("set.wav", 40.0)));

    // EXPORT with a pending cut: the cut is measured first, then held before its result is posted.
    click (c.cutTab);
    c.cutView.setCut (5.0, 25.0);
    gates.hold (JobPoint::analysisFinished);
    c.startExport();
    ASSERT_TRUE (c.exportAfterCut);
    ASSERT_TRUE (gates.waitUntilHeld (JobPoint::analysisFinished));

    // A knob turned meanwhile (the controls stay live while a cut is measured) plans the whole
    // set, still open, under the cut's job number; that plan is held before it is posted.
    gates.hold (JobPoint::planFinished);
    c.amountKnob.slider.setValue (70.0, juce::sendNotificationSync);
    ASSERT_TRUE (gates.waitUntilHeld (JobPoint::planFinished));

    // The cut arrives first, then the whole set's plan; the cut's own plan is held after that.
    gates.release (JobPoint::analysisFinished);
    ASSERT_TRUE (trevanta::testing::pumpUntil ([&] { return c.state == MainComponent::Ready; }));
    ASSERT_EQ (c.analysis->numSamples, (int64_t) (20 * rate));
    gates.hold (JobPoint::planStarted);
    gates.release (JobPoint::planFinished);
    ASSERT_TRUE (gates.waitUntilHeld (JobPoint::planStarted));
    trevanta::testing::pumpFor (150);

    // The plan of the whole recording is neither shown nor heard on the cut.
    EXPECT_EQ (c.plan, nullptr);
    EXPECT_EQ (c.player->currentPlan.load(), nullptr);
    EXPECT_TRUE (c.exportAfterCut);
    EXPECT_TRUE (world.dialogs.empty());

    // The cut's plan opens the save dialog.
    gates.release (JobPoint::planStarted);
    ASSERT_TRUE (trevanta::testing::pumpUntil ([&] { return ! world.dialogs.empty(); }, 10000));
    EXPECT_TRUE (world.dialogs.back().save);
    EXPECT_EQ (c.plan->numSamples, c.analysis->numSamples);
    EXPECT_FLOAT_EQ (c.plan->settings.amount, 0.7f);
    EXPECT_FALSE (c.exportAfterCut);
}

TEST_F (MainComponentJobs, ACutWhoseThreadIsRefusedStillGetsThePlanOfTheNewestSettings)
{
    auto chosen = options();
    chosen.launchJobThread = refusingJobThreads (1);

    auto& c = build (std::move (chosen));
    ASSERT_TRUE (fixtures::openAndPlan (c, makeSet ("set.wav", 30.0)));

    // A knob change is being planned when CUT is pressed and the cut's thread is refused.
    gates.hold (JobPoint::planFinished);
    c.amountKnob.slider.setValue (50.0, juce::sendNotificationSync);
    ASSERT_TRUE (gates.waitUntilHeld (JobPoint::planFinished));
    click (c.cutTab);
    c.cutView.setCut (5.0, 20.0);
    click (c.cutView.cutButton);
    ASSERT_EQ (c.state, MainComponent::Ready);
    gates.release (JobPoint::planFinished);

    ASSERT_TRUE (trevanta::testing::pumpUntil ([&] { return c.plan->settings.amount == 0.5f; }, 10000));
    EXPECT_EQ (c.plan->numSamples, c.analysis->numSamples);
}

TEST_F (MainComponentJobs, ACancelledCutEndsWithThePlanOfTheNewestSettings)
{
    auto& c = build();
    ASSERT_TRUE (fixtures::openAndPlan (c, makeSet ("set.wav", 30.0)));

    // A knob change is being planned when CUT is pressed; the cut is then cancelled.
    gates.hold (JobPoint::planFinished);
    c.amountKnob.slider.setValue (50.0, juce::sendNotificationSync);
    ASSERT_TRUE (gates.waitUntilHeld (JobPoint::planFinished));
    click (c.cutTab);
    c.cutView.setCut (5.0, 20.0);
    gates.hold (JobPoint::analysisStarted);
    click (c.cutView.cutButton);
    ASSERT_TRUE (gates.waitUntilHeld (JobPoint::analysisStarted));
    gates.release (JobPoint::planFinished);

    c.cancelJob();
    ASSERT_TRUE (trevanta::testing::pumpUntil ([&] { return c.state == MainComponent::Ready; }));
    ASSERT_TRUE (trevanta::testing::pumpUntil ([&] { return c.plan->settings.amount == 0.5f; }, 10000));
    EXPECT_EQ (c.analysis, c.wholeSet);
    EXPECT_EQ (c.plan->numSamples, c.analysis->numSamples);
}

TEST_F (MainComponentJobs, TheBusyCardFollowsALanguageSwitchWhileTheJobRuns)
{
    auto& c = build();
    const auto set = makeSet ("set.wav", 20.0);

    // The SETTINGS menu stays open to the user while a set is measured.
    gates.hold (JobPoint::analysisStarted);
    c.loadFile (set);
    ASSERT_TRUE (gates.waitUntilHeld (JobPoint::analysisStarted));
    EXPECT_EQ (c.busyOverlay.title, "LISTENING THROUGH THE SET");
    EXPECT_EQ (c.busyOverlay.subtitle, "set.wav");

    setUiLanguage (UiLanguage::Spanish);
    c.applyTexts();
    EXPECT_EQ (c.busyOverlay.title, "ESCUCHANDO TODO EL SET");
    EXPECT_EQ (c.busyOverlay.subtitle, "set.wav");
    gates.release (JobPoint::analysisStarted);
    ASSERT_TRUE (fixtures::waitForPlan (c));

    // A cut's subtitle names the kept part in the language shown.
    click (c.cutTab);
    ASSERT_TRUE (c.cutViewActive);
    c.cutView.setCut (2.0, 12.0);
    gates.hold (JobPoint::analysisStarted);
    c.applyCut();
    ASSERT_TRUE (gates.waitUntilHeld (JobPoint::analysisStarted));
    EXPECT_EQ (c.busyOverlay.title, "CORTANDO EL SET");
    EXPECT_TRUE (c.busyOverlay.subtitle.contains ("conservando de")) << c.busyOverlay.subtitle;

    setUiLanguage (UiLanguage::English);
    c.applyTexts();
    EXPECT_EQ (c.busyOverlay.title, "CUTTING THE SET");
    EXPECT_TRUE (c.busyOverlay.subtitle.contains ("keeping")) << c.busyOverlay.subtitle;
    EXPECT_FALSE (c.busyOverlay.subtitle.contains ("conservando")) << c.busyOverlay.subtitle;
    gates.release (JobPoint::analysisStarted);
}
