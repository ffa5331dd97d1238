// Which file a command line opens: the first token that names an existing set file by an
// absolute path. Files are made in a fresh folder; one lies in a folder whose name has a blank.
#include "app/CommandLine.h"

#include <gtest/gtest.h>

namespace
{
    class CommandLine : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            folder = juce::File::createTempFile ("cmdline");
            ASSERT_TRUE (folder.createDirectory());
            ASSERT_TRUE (folder.getChildFile ("My Sets").createDirectory());
            for (const auto* name : { "My Sets/Friday night.flac", "a.wav", "b.wav", "set.ogg", "notes.txt", "LOUD.WAV", "mixed.Mp3" })
                ASSERT_TRUE (folder.getChildFile (name).replaceWithText ("x"));
            ASSERT_TRUE (folder.getChildFile ("folder.wav").createDirectory());
        }

        void TearDown() override { folder.deleteRecursively(); }

        juce::String path (const char* name) const { return folder.getChildFile (name).getFullPathName(); }

        juce::File folder;
    };
}

TEST_F (CommandLine, JoinedLinesAsATable)
{
    struct Case
    {
        juce::String line;
        juce::String expected;
    };
    const Case cases[] = {
        { path ("My Sets/Friday night.flac").quoted(), path ("My Sets/Friday night.flac") },   // quoted, blanks inside
        { path ("My Sets/Friday night.flac"), {} },                                     // unquoted: split at the blank
        { "a.wav", {} },                                                        // relative
        { path ("folder.wav"), {} },                                            // a folder
        { path ("missing.wav"), {} },                                           // nothing there
        { path ("a.wav") + " " + path ("b.wav"), path ("a.wav") },             // two: the first
        { "relative.wav\t" + path ("b.wav"), path ("b.wav") },                 // the first accepted one
        { path ("set.ogg") + " " + path ("notes.txt"), {} },                   // other types
        { path ("LOUD.WAV"), path ("LOUD.WAV") },                               // letter case ignored
        { "\n" + path ("mixed.Mp3") + "\r\n", path ("mixed.Mp3") },
        { "\"\" " + path ("a.wav"), path ("a.wav") },                           // an empty quoted token
        { {}, {} },
    };

    for (const auto& c : cases)
        EXPECT_EQ (trevanta::findSetFileToOpen (trevanta::splitCommandLine (c.line)), c.expected) << c.line;
}

TEST_F (CommandLine, ParameterArrayKeepsBlanksQuotesAndTabsInOnePath)
{
    // Each program argument is one token, so a path may hold what the joined line breaks at.
    const auto odd = folder.getChildFile ("tab\there \"q\".wav");
    ASSERT_TRUE (odd.replaceWithText ("x"));

    EXPECT_EQ (trevanta::findSetFileToOpen ({ path ("My Sets/Friday night.flac") }), path ("My Sets/Friday night.flac"));
    EXPECT_EQ (trevanta::findSetFileToOpen ({ odd.getFullPathName() }), odd.getFullPathName());
    EXPECT_EQ (trevanta::findSetFileToOpen ({ "--flag", "", path ("notes.txt"), path ("b.wav"), path ("a.wav") }), path ("b.wav"));
}

TEST_F (CommandLine, TextIsReturnedUnchanged)
{
    // Not normalised: the open uses the path as it was given.
    const auto roundabout = folder.getFullPathName() + "/./a.wav";
    EXPECT_EQ (trevanta::findSetFileToOpen ({ roundabout }), roundabout);
}
