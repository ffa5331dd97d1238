// Files dragged onto the main screen, the drop zone's highlight, and the click on the empty
// drop zone.
#include "MainScreenTestSupport.h"

#include <gtest/gtest.h>

using namespace trevanta;
using namespace trevanta::mainscreen;

namespace
{
    class MainDrop : public ::testing::Test
    {
    protected:
        static void SetUpTestSuite()
        {
            folder = std::make_unique<testsupport::TempFolder>();
            wav = *folder / "set.wav";
            mp3 = *folder / "Friday Set.MP3";
            text = *folder / "notes.txt";
            ASSERT_TRUE (writeSet (wav, 20.0));
            ASSERT_TRUE (writeSetAs (mp3, 20.0));
            ASSERT_TRUE (text.replaceWithText ("tracklist"));
        }

        static void TearDownTestSuite()
        {
            folder.reset();
        }

        Screen mc;

        static inline std::unique_ptr<testsupport::TempFolder> folder;
        static inline juce::File wav, mp3, text;
    };

    juce::MouseEvent mouseEventAt (juce::Component& component, juce::Point<float> position)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const auto now = juce::Time::getCurrentTime();
        return { source, position, juce::ModifierKeys(), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                 &component, &component, now, position, now, 1, false };
    }
}

TEST_F (MainDrop, WhichDragsAreWelcome)
{
    struct Case
    {
        const char* name;
        juce::StringArray files;
        bool interested;
    };

    const Case table[] = {
        { "an MP3 with upper-case extension", { mp3.getFullPathName() },                          true },
        { "a text file and an MP3",           { text.getFullPathName(), mp3.getFullPathName() },  true },
        { "only a text file",                 { text.getFullPathName() },                         false },
        { "a folder",                         { folder->get().getFullPathName() },                false },
        // A file on another host arrives as a relative path: never taken for a local file.
        { "a relative path",                  { "otherhost/music/set.wav" },                      false },
        { "nothing",                          {},                                                 false },
    };

    for (const auto& c : table)
        EXPECT_EQ (mc->isInterestedInFileDrag (c.files), c.interested) << c.name;
}

TEST_F (MainDrop, TextFileWithAnMp3OpensTheMp3)
{
    const juce::StringArray files { text.getFullPathName(), "otherhost/set.wav", mp3.getFullPathName(), wav.getFullPathName() };
    ASSERT_TRUE (mc->isInterestedInFileDrag (files));

    mc->fileDragEnter (files, 300, 300);
    EXPECT_TRUE (mc->dragHover);

    mc->filesDropped (files, 300, 300);
    EXPECT_FALSE (mc->dragHover);
    EXPECT_EQ (mc->state, MainComponent::Measuring);
    EXPECT_EQ (mc->jobFileName, mp3.getFileName());

    ASSERT_TRUE (trevanta::testing::pumpUntil ([this] { return mc->state == MainComponent::Ready && mc->analysis != nullptr; }, 30000));
    EXPECT_EQ (mc->analysis->file, mp3);
    EXPECT_TRUE (mc->statusText.isEmpty());
}

TEST_F (MainDrop, DragLeavingTheWindowTurnsTheHighlightOff)
{
    const juce::StringArray files { wav.getFullPathName() };
    mc->fileDragEnter (files, 10, 10);
    EXPECT_TRUE (mc->dragHover);
    mc->fileDragExit (files);
    EXPECT_FALSE (mc->dragHover);
    EXPECT_EQ (mc->state, MainComponent::Empty);
}

TEST_F (MainDrop, HighlightOfASwallowedDropGoesOffOnTheTimer)
{
    // A drop on a window behind a modal box arrives neither as a drop nor as an exit. No
    // mouse button is held here, so no drag can still be over the window.
    const juce::StringArray files { wav.getFullPathName() };
    mc->fileDragEnter (files, 10, 10);
    ASSERT_TRUE (mc->dragHover);

    mc->tick();
    EXPECT_FALSE (mc->dragHover);
    EXPECT_EQ (mc->state, MainComponent::Empty);
}

TEST_F (MainDrop, DragDuringAnExportIsRefused)
{
    ASSERT_TRUE (openAndPlan (*mc, wav));

    // A drag that came in just before the export started.
    const juce::StringArray files { mp3.getFullPathName() };
    ASSERT_TRUE (mc->isInterestedInFileDrag (files));
    mc->fileDragEnter (files, 10, 10);

    ASSERT_TRUE (holdExport (mc, *folder / "exported.wav"));
    EXPECT_FALSE (mc->isInterestedInFileDrag (files));
    mc->tick();
    EXPECT_FALSE (mc->dragHover);

    // A drop that still arrives opens nothing.
    mc->filesDropped (files, 10, 10);
    EXPECT_EQ (mc->state, MainComponent::Exporting);
    EXPECT_EQ (mc->analysis->file, wav);
    mc.gates.release (JobPoint::exportStarted);
}

TEST_F (MainDrop, ClickInTheEmptyDropZoneOpensTheDialog)
{
    struct Case
    {
        const char* name;
        juce::Point<float> position;
        int dialogsAfter;
    };

    // Main area (16, 72, 1148, 464): its right and bottom edges are outside.
    const Case table[] = {
        { "header",              { 300.0f, 40.0f },  0 },
        { "info row",            { 300.0f, 570.0f }, 0 },
        { "right edge",          { 1164.0f, 300.0f }, 0 },
        { "inside",              { 300.0f, 300.0f }, 1 },
        { "top left corner",     { 16.0f, 72.0f },   2 },
        { "bottom edge",         { 300.0f, 536.0f }, 2 },
    };

    for (const auto& c : table)
    {
        mc->mouseUp (mouseEventAt (*mc, c.position));
        EXPECT_EQ ((int) mc.world.dialogs.size(), c.dialogsAfter) << c.name;
    }

    // Once a set is open the area belongs to the views.
    ASSERT_TRUE (openAndPlan (*mc, wav));
    mc->mouseUp (mouseEventAt (*mc, { 300.0f, 300.0f }));
    EXPECT_EQ ((int) mc.world.dialogs.size(), 2);
}
