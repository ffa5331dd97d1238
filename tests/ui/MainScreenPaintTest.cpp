// What the main screen paints itself: the sheets of every skin and language for a reviewer,
// and the few painted states that can go wrong unseen.
#include "MainScreenTestSupport.h"

#include "engine/texts/Translation.h"
#include "support/PlayerFixtures.h"
#include "support/ImageCompare.h"
#include "support/PngSheet.h"
#include "engine/export/ExportFormat.h"
#include "ui/widgets/DisplayFont.h"
#include "ui/widgets/Skin.h"

#include <gtest/gtest.h>

#include <functional>

using namespace trevanta;
using namespace trevanta::mainscreen;
using trevanta::testing::samePixels;

namespace
{
    /** Puts a skin and a language in force for one test and the defaults back afterwards. */
    struct ScopedLook
    {
        ScopedLook (int skin, UiLanguage language)
        {
            loadSkinPalette (skin);
            previous = setUiLanguage (language);
        }

        ~ScopedLook()
        {
            setUiLanguage (previous);
            loadSkinPalette ((int) Skin::Medium);
        }

        UiLanguage previous;
    };

    void refreshLook (MainComponent& mc)
    {
        mc.applyColours();
        mc.applyTexts();
    }

    const char* skinName (int skin)
    {
        return skin == 0 ? "light" : skin == 1 ? "medium" : "dark";
    }

    juce::File screenFile (const juce::String& name)
    {
        return juce::File (TREVANTA_BUILD_FOLDER).getChildFile ("ui-screens").getChildFile (name + ".png");
    }

    /** Twelve minutes in four "tracks" of three minutes at clearly different levels, each a
        chord with a beat, the third with a quiet breakdown: enough for the plan to ride. */
    bool writeLongSet (const juce::File& file)
    {
        constexpr double rate = 44100.0;
        return test::writeSignalFile (file, rate, 2, 16, (int64_t) (12 * 60 * rate),
                                      [] (int64_t first, juce::AudioBuffer<float>& block)
        {
            constexpr double twoPi = 2.0 * juce::MathConstants<double>::pi;
            const float levels[] = { 0.10f, 0.34f, 0.17f, 0.45f };

            for (int i = 0; i < block.getNumSamples(); ++i)
            {
                const double t = (double) (first + i) / rate;
                const int track = juce::jlimit (0, 3, (int) (t / 180.0));
                const double inTrack = t - 180.0 * track;
                float level = levels[track];
                if (track == 2 && inTrack > 70.0 && inTrack < 110.0)
                    level *= 0.3f;

                const double beat = std::fmod (t, 0.5);
                const double envelope = 0.55 + 0.45 * std::exp (-beat * 9.0);
                const double v = std::sin (twoPi * 110.0 * t) + 0.5 * std::sin (twoPi * 165.0 * t)
                                 + 0.3 * std::sin (twoPi * 1320.0 * t);
                const float sample = level * (float) (envelope * v / 1.8);
                block.setSample (0, i, sample);
                block.setSample (1, i, sample * 0.96f);
            }
        });
    }

    class MainScreenPaint : public ::testing::Test
    {
    protected:
        static void SetUpTestSuite()
        {
            folder = std::make_unique<testsupport::TempFolder>();
            set = *folder / "Saturday Warehouse Set.wav";
            ASSERT_TRUE (writeSet (set, 90.0));
            longSet = *folder / "Warehouse Closing Set.wav";
            ASSERT_TRUE (writeLongSet (longSet));
        }

        static void TearDownTestSuite()
        {
            folder.reset();
        }

        /** The inner part of the info row that lies free between LEVELED and the export
            buttons: where a notice about the open set is drawn. */
        juce::Rectangle<int> noticeArea (const MainComponent& mc) const
        {
            const auto row = mc.getInfoRowArea().reduced (14, 6);
            return row.withLeft (mc.leveledButton.getRight() + 1).withRight (mc.formatButton.getX() - 1);
        }

        static inline std::unique_ptr<testsupport::TempFolder> folder;
        static inline juce::File set, longSet;
    };
}

TEST_F (MainScreenPaint, SheetsOfEverySkinLanguageAndState)
{
    // Each state of the screen painted in every skin and language, for a reviewer's eyes.
    // perLook sets what is translated when it is set (messages), in the language of the look.
    auto paintEveryLook = [] (MainComponent& mc, const juce::String& state, std::function<void()> perLook = {})
    {
        for (int skin = 0; skin < 3; ++skin)
        {
            for (auto language : { UiLanguage::English, UiLanguage::Spanish })
            {
                ScopedLook look (skin, language);
                refreshLook (mc);
                if (perLook)
                    perLook();
                const auto name = state + "-" + skinName (skin) + (language == UiLanguage::Spanish ? "-es" : "-en");
                EXPECT_TRUE (trevanta::testing::writePng (paintComponent (mc), screenFile (name))) << name;
            }
        }
        refreshLook (mc);
    };

    {
        Screen mc;
        paintEveryLook (*mc, "empty");

        // The drop zone highlighted under a drag, with the message of a refused file.
        const auto notASet = *folder / "tracklist.txt";
        mc->fileDragEnter ({ set.getFullPathName() }, 300, 300);
        paintEveryLook (*mc, "empty-drag", [&mc, notASet] { mc->loadFile (notASet); });
        EXPECT_TRUE (mc->statusText.contains ("tracklist.txt"));
        mc->fileDragExit ({});
    }

    {
        Screen mc;
        mc.gates.hold (JobPoint::analysisStarted);
        mc->loadFile (longSet);
        ASSERT_TRUE (mc.gates.waitUntilHeld (JobPoint::analysisStarted));
        mc->progress = 0.37;
        mc->tick();
        // The card's title is translated when the job starts: here in the language of each look.
        paintEveryLook (*mc, "measuring", [&mc] { mc->busyOverlay.title = translate ("LISTENING THROUGH THE SET"); });
        mc.gates.release (JobPoint::analysisStarted);
    }

    {
        Screen mc;
        ASSERT_TRUE (openAndPlan (*mc, longSet));
        mc->seekTransport (310.0);
        mc->rideView.setPlayhead (310.0);

        // A saved export, as after EXPORT.
        const auto saved = *folder / "Warehouse Closing Set (Leveled).wav";
        ASSERT_TRUE (saved.replaceWithText ("x"));
        mc->lastExportFile = saved;
        mc->tick();
        ASSERT_TRUE (mc->showInExplorerButton.isVisible());
        paintEveryLook (*mc, "ready");

        // The same at the window's smallest size.
        mc->setSize (1000, 600);
        paintEveryLook (*mc, "ready-smallest");
        mc->setSize (1180, 780);

        // A notice while the set stays open, with the ORIGINAL side chosen.
        mc->setListenLeveled (false);
        paintEveryLook (*mc, "ready-notice", [&mc] { mc->noticeText = translate ("Can't play this file."); });
        mc->noticeText.clear();
        mc->setListenLeveled (true);

        // The cut view with its handles moved in.
        mc->setCutViewActive (true);
        mc->cutView.setCut (95.0, 640.0);
        mc->cutView.setPlayhead (300.0);
        paintEveryLook (*mc, "cut");

        // The cut measured, exported as another format: the longest file line.
        mc->outputFormat = (int) ExportType::Flac;
        mc->applyCut();
        ASSERT_TRUE (waitForPlan (*mc));
        ASSERT_GT (mc->analysis->startSample, 0);
        paintEveryLook (*mc, "ready-cut");

        // The cut being exported: the busy card over the views, the saved line gone.
        ASSERT_TRUE (holdExport (mc, *folder / "Warehouse Closing Set (Leveled).flac"));
        mc->progress = 0.58;
        mc->tick();
        paintEveryLook (*mc, "exporting", [&mc] { mc->busyOverlay.title = translate ("EXPORTING THE LEVELED SET"); });
        mc.gates.release (JobPoint::exportStarted);
    }
}

TEST_F (MainScreenPaint, SavedLineFollowsTheFileOnDiskLookedAtOnceASecond)
{
    Screen mc;
    ASSERT_TRUE (openAndPlan (*mc, set));

    const auto saved = *folder / "exported.wav";
    ASSERT_TRUE (saved.replaceWithText ("x"));
    mc->lastExportFile = saved;

    // A new export file is looked at on the next tick.
    mc->tick();
    EXPECT_TRUE (mc->lastExportExists);
    EXPECT_TRUE (mc->showInExplorerButton.isVisible());
    const auto savedLine = juce::Rectangle<int> (540, 554, 152, 44);
    const int withFile = countPixelsNear (paintComponent (*mc), savedLine, SkinPalette::success, 16);
    EXPECT_GT (withFile, 20);

    // Not while a job runs (the state alone is what the paint reads).
    for (auto busy : { MainComponent::Measuring, MainComponent::Exporting })
    {
        mc->state = busy;
        EXPECT_EQ (countPixelsNear (paintComponent (*mc), savedLine, SkinPalette::success, 16), 0) << (int) busy;
    }
    mc->state = MainComponent::Ready;

    // Painting never looks at the disk, and the timer looks only once a second.
    ASSERT_TRUE (saved.deleteFile());
    EXPECT_EQ (countPixelsNear (paintComponent (*mc), savedLine, SkinPalette::success, 16), withFile);
    mc.world.counterMs += 999;
    mc->tick();
    EXPECT_TRUE (mc->lastExportExists);

    mc.world.counterMs += 1;
    mc->tick();
    EXPECT_FALSE (mc->lastExportExists);
    EXPECT_FALSE (mc->showInExplorerButton.isVisible());
    EXPECT_EQ (countPixelsNear (paintComponent (*mc), savedLine, SkinPalette::success, 16), 0);
}

TEST_F (MainScreenPaint, NoticeShowsInTheInfoRowWhileASetIsOpen)
{
    Screen mc;
    ASSERT_TRUE (openAndPlan (*mc, set));

    const auto area = noticeArea (*mc);
    EXPECT_EQ (countPixelsNear (paintComponent (*mc), area, SkinPalette::warning, 16), 0);

    // The drop zone that shows statusText is hidden now, so the notice goes to the info row.
    mc->noticeText = translate ("Can't play this file.");
    EXPECT_GT (countPixelsNear (paintComponent (*mc), area, SkinPalette::warning, 16), 20);

    mc->noticeText.clear();
    EXPECT_EQ (countPixelsNear (paintComponent (*mc), area, SkinPalette::warning, 16), 0);
}

TEST_F (MainScreenPaint, TimeReadoutInTheCutViewCountsTheWholeRecording)
{
    // The cut view plays and shows the whole recording: its total is the recording's length
    // also while a cut is open, painted as the same text a whole-set screen paints.
    auto totalArea = [] (const MainComponent& mc)
    {
        const auto row = mc.getInfoRowArea().reduced (0, 6);
        return juce::Rectangle<int> (180, row.getY(), mc.originalButton.getX() - 4 - 180, row.getHeight());
    };

    Screen whole;
    ASSERT_TRUE (openAndPlan (*whole, set));
    whole->setCutViewActive (true);

    Screen cut;
    ASSERT_TRUE (openAndPlan (*cut, set));
    cut->setCutViewActive (true);
    cut->cutView.setCut (20.0, 50.0);
    cut->applyCut();
    ASSERT_TRUE (waitForPlan (*cut));
    ASSERT_GT (cut->analysis->startSample, 0);
    cut->setCutViewActive (true);
    ASSERT_TRUE (cut->cutViewActive);

    const auto area = totalArea (*whole);
    EXPECT_TRUE (samePixels (paintComponent (*whole), paintComponent (*cut), area));

    // Outside the cut view the total is the open part's length again.
    cut->setCutViewActive (false);
    EXPECT_FALSE (samePixels (paintComponent (*whole), paintComponent (*cut), area));
}

TEST_F (MainScreenPaint, FileLineShowsTheExportAndCutPartsOnlyWhenTheyApply)
{
    // The file line is drawn right-aligned, so where its ink starts tells how long it is:
    // that must match the text it ought to hold, measured in the same font.
    Screen empty;
    const auto background = paintComponent (*empty);

    // Right of the title (with the logo), left of the header buttons: the file line's 20 px.
    const juce::Rectangle<int> lineArea (16 + 44 + 14 + 220, 14 + 24, 1164 - 220 - (16 + 44 + 14 + 220), 20);

    auto inkStart = [&background, lineArea] (const juce::Image& image)
    {
        for (int x = lineArea.getX(); x < lineArea.getRight(); ++x)
            for (int y = lineArea.getY(); y < lineArea.getBottom(); ++y)
                if (image.getPixelAt (x, y) != background.getPixelAt (x, y))
                    return x;
        return lineArea.getRight();
    };

    auto wav = test::wholeFileAnalysis (set, 44100.0, 2, 60 * 44100);
    wav.formatName = "WAV file";
    wav.bitsPerSample = 16;
    auto mp3 = wav;
    mp3.formatName = "MP3 file";
    auto cut = wav;
    cut.startSample = 10 * 44100;
    cut.numSamples = 30 * 44100;

    const auto dot = juce::String::fromUTF8 ("  \xc2\xb7  ");
    const auto arrow = juce::String::fromUTF8 ("  \xe2\x86\x92  ");

    struct Case
    {
        const char* name;
        Analysis analysis;
        ExportType format;
        juce::String expected;
    };

    const Case table[] = {
        { "whole WAV as original", wav, ExportType::AsOriginal, "1:00" + dot + wav.describe() },
        { "whole WAV as FLAC", wav, ExportType::Flac,
          "1:00" + dot + wav.describe() + arrow + "exported as " + chooseExportFormat (wav, ExportType::Flac).label() },
        { "MP3 as original", mp3, ExportType::AsOriginal,
          "1:00" + dot + mp3.describe() + arrow + "exported as " + chooseExportFormat (mp3, ExportType::AsOriginal).label() },
        { "cut WAV as original", cut, ExportType::AsOriginal, "0:30" + dot + cut.describe() + dot + "cut 0:00:10 to 0:00:40" },
    };

    for (const auto& c : table)
    {
        empty->analysis = std::make_shared<const Analysis> (c.analysis);
        empty->outputFormat = (int) c.format;
        const float width = makeFont (11.0f).getStringWidthFloat (c.expected);
        ASSERT_LT (width, (float) lineArea.getWidth()) << c.name;
        EXPECT_NEAR ((float) inkStart (paintComponent (*empty)), (float) lineArea.getRight() - width, 3.0f)
            << c.name << ": " << c.expected;
    }

    empty->analysis = nullptr;
    empty->outputFormat = 0;
}

TEST_F (MainScreenPaint, TimeReadoutShowsHoursFromAnHourOn)
{
    // Both readouts are left-aligned: where their ink ends tells the text's length.
    Screen empty;
    const auto background = paintComponent (*empty);
    const auto row = empty->getInfoRowArea().reduced (0, 6);

    auto inkEnd = [&background, row] (const juce::Image& image, int left, int right)
    {
        for (int x = right - 1; x >= left; --x)
            for (int y = row.getY(); y < row.getBottom(); ++y)
                if (image.getPixelAt (x, y) != background.getPixelAt (x, y))
                    return x + 1;
        return left;
    };

    struct Case
    {
        double seconds;
        const char* position;
        const char* total;
    };

    for (const auto& c : { Case { 3600.0, "0:00:00", "/ 1:00:00" }, Case { 3599.9, "0:00", "/ 59:59" } })
    {
        auto analysis = test::wholeFileAnalysis (set, 44100.0, 2, juce::roundToInt (c.seconds * 10.0) * 4410);
        empty->analysis = std::make_shared<const Analysis> (analysis);
        const auto image = paintComponent (*empty);

        EXPECT_NEAR ((float) inkEnd (image, 88, 180), 88.0f + makeFont (20.0f).getStringWidthFloat (c.position), 3.0f)
            << c.seconds;
        EXPECT_NEAR ((float) inkEnd (image, 180, empty->originalButton.getX()), 180.0f + makeFont (13.0f).getStringWidthFloat (c.total), 3.0f)
            << c.seconds;
    }

    empty->analysis = nullptr;
}

TEST_F (MainScreenPaint, LimiterLineTurnsToAWarningAbove3dB)
{
    Screen mc;
    mc->analysis = std::make_shared<const Analysis> (test::wholeFileAnalysis (set, 44100.0, 2, 90 * 44100));

    // The bottom row of the result panel, right of the RIDE figures.
    const auto panel = mc->getResultPanelArea().reduced (16, 12);
    const auto limiterRow = juce::Rectangle<int> (panel.getX() + 132, panel.getY() + 18 + 6 + 66 + 6, panel.getWidth() - 132, 18);

    struct Case
    {
        float reductionDb;
        bool warning;
    };

    for (const auto& c : { Case { 0.04f, false }, Case { 3.0f, false }, Case { 3.1f, true } })
    {
        auto plan = std::make_shared<Plan>();
        plan->maxLimiterReductionDb = c.reductionDb;
        mc->plan = plan;
        const int warningPixels = countPixelsNear (paintComponent (*mc), limiterRow, SkinPalette::warning, 16);
        const int dimPixels = countPixelsNear (paintComponent (*mc), limiterRow, SkinPalette::textDim, 16);
        EXPECT_EQ (warningPixels > 10, c.warning) << c.reductionDb;
        EXPECT_EQ (dimPixels > 10, ! c.warning) << c.reductionDb;
    }

    mc->plan = nullptr;
    mc->analysis = nullptr;
}

TEST_F (MainScreenPaint, KeptBackdropFollowsSkinAndSize)
{
    // A screen painted once, then switched to another skin and resized, paints exactly what a
    // screen made in that skin and at that size paints.
    Screen reused;
    const auto first = paintComponent (*reused);

    for (int skin : { (int) Skin::Light, (int) Skin::Dark })
    {
        Screen fresh;
        ScopedLook look (skin, UiLanguage::English);
        reused->applyColours();
        fresh->applyColours();

        const auto repainted = paintComponent (*reused);
        EXPECT_FALSE (samePixels (repainted, first)) << skin;
        EXPECT_TRUE (samePixels (repainted, paintComponent (*fresh))) << skin;

        reused->setSize (1320, 830);
        fresh->setSize (1320, 830);
        EXPECT_TRUE (samePixels (paintComponent (*reused), paintComponent (*fresh))) << skin;
        reused->setSize (1180, 780);
    }
}
