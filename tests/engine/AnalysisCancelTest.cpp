/*
 * Stops an analysis from its progress callback and checks that it ends with a null result, the
 * error "Cancelled." and no further callback. The first test encodes one WAV into the other
 * formats and refuses at the second call, with two thread counts. The second refuses an MP3 at the
 * first call, then opens the file again and uses the count of frame scans to show that the
 * abandoned one was not reused. Both run command-line encoders, so these must be installed.
 */
#include "engine/measuring/AnalyseFile.h"
#include "engine/reading/Mp3FrameScan.h"
#include "engine/reading/SetReader.h"
#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace trevanta;
using namespace trevanta::test;

TEST (AnalysisCancel, CancelMidWayEndsCancelledInEveryFormat)
{
    TempFolder temp;
    const auto wav = temp / "set.wav";
    ASSERT_TRUE (makeSine (wav, 240.0, 44100, 2, 24));   // ten chunks of 25.6 s

    // An empty tool means the WAV itself is analysed; otherwise it holds the encoder's command
    // without the two paths.
    struct Case { const char* name; const char* extension; juce::StringArray tool; };

    const Case cases[] = {
        { "WAV", "wav", {} },
        { "AIFF", "aiff", { "sox" } },
        { "FLAC", "flac", { "sox" } },
        { "MP3", "mp3", { "lame", "--quiet", "-b", "320" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto file = wav;

        if (! c.tool.isEmpty())
        {
            file = temp / (juce::String ("set.") + c.extension);
            auto args = c.tool;
            // Input first, then output; sox picks the output format from the extension.
            args.addArray ({ wav.getFullPathName(), file.getFullPathName() });
            ASSERT_TRUE (runTool (args));
        }

        // one worker and three: cancelled at the second look, while chunks are under way
        for (unsigned threads : { 2u, 4u })
        {
            SCOPED_TRACE (threads);
            std::vector<double> seen;
            juce::String error;
            const auto analysis = analyseFileWith (file, error, [&] (double fraction)
            {
                seen.push_back (fraction);
                // True on the first call, false on the second; a third entry would mean the
                // refusal was not final.
                return seen.size() < 2;
            }, { 0, -1 }, threads);

            EXPECT_EQ (analysis, nullptr);
            EXPECT_EQ (error, "Cancelled.");
            EXPECT_EQ (seen.size(), 2u);
            ASSERT_FALSE (seen.empty());
            EXPECT_LT (seen.back(), 1.0);
        }
    }
}

TEST (AnalysisCancel, CancelWhileTheFramesOfAnMp3AreWalked)
{
    // Long enough that opening it asks for the cancel before its walk ends.
    TempFolder temp;
    const auto wav = temp / "set.wav";
    const auto mp3 = temp / "set.mp3";
    ASSERT_TRUE (makeSine (wav, 400.0, 32000, 1, 16));
    ASSERT_TRUE (runTool ({ "lame", "--quiet", "-b", "32", "--resample", "32", "-m", "m", wav.getFullPathName(), mp3.getFullPathName() }));

    // Checked only as differences, so scans counted earlier do not matter.
    const auto before = mp3FrameScansSoFar();
    int calls = 0;
    juce::String error;
    EXPECT_EQ (analyseFile (mp3, error, [&] (double) { ++calls; return false; }, { 0, -1 }), nullptr);
    EXPECT_EQ (error, "Cancelled.");
    EXPECT_EQ (calls, 1);

    // the walk that was given up is not remembered: the next open walks the file again,
    // to its end
    EXPECT_EQ (mp3FrameScansSoFar() - before, 1);
    auto reader = openReader (mp3);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (mp3FrameScansSoFar() - before, 2);
    // 400 s at 32000 Hz is 12,800,000 samples; the bound of 12,768,000 fails a length short by a
    // second or more.
    EXPECT_GT (reader->lengthInSamples, (juce::int64) (399 * 32000));
}
