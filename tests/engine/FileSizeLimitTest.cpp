// An export that meets the process's file-size limit exactly where a write begins: the system
// would end the process there (SIGXFSZ) unless the program's start ignored that signal, as the
// test main does. The export must end in its message and leave nothing behind.

#include "engine/export/ExportLeveled.h"

#include "support/ExportFixtures.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace trevanta;
using testsupport::TempFolder;

TEST (FileSizeLimit, WriteThatStartsAtTheLimitEndsTheExportInItsMessage)
{
    TempFolder folder;
    const int channels = 2, bytesPerSample = 3;
    const int64_t frames = 4 * 65536 + 500;
    const auto source = folder / "set.wav";
    ASSERT_TRUE (testsupport::writePcmWav (source, 44100, channels, 24, frames, testsupport::sineSignal (440.0, 44100, 0.5, 24)));
    const auto analysis = testsupport::describeFile (source);
    const auto plan = testsupport::flatPlan (analysis, 0.8f);
    const auto target = folder / "out.wav";

    // The writer writes each block of 65536 samples in one piece after the header, so these
    // limits are where writes begin.
    ASSERT_EQ (exportLeveled (analysis, plan, target, {}, ExportType::Wav), "");
    const auto blockBytes = (int64_t) 65536 * channels * bytesPerSample;
    const auto headerBytes = target.getSize() - frames * channels * bytesPerSample;
    ASSERT_GT (headerBytes, 0);

    struct Case { const char* what; int64_t limit; };
    const Case cases[] = {
        { "at the first block", headerBytes },
        { "after two blocks", headerBytes + 2 * blockBytes },
        { "before the last, short block", headerBytes + 4 * blockBytes },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (target.replaceWithText ("previous export"));

        const auto result = testsupport::runWithFileSizeLimit (c.limit, [&]
        {
            return exportLeveled (analysis, plan, target, {}, ExportType::Wav);
        });

        EXPECT_EQ (result, "Writing failed. Is the disk full?");
        EXPECT_EQ (target.loadFileAsString(), "previous export");
        EXPECT_EQ (folder.entries(), juce::StringArray ("out.wav", "set.wav"));
    }
}

TEST (FileSizeLimit, TheProcessIgnoresTheFileSizeSignal)
{
    struct sigaction current {};
    ASSERT_EQ (sigaction (SIGXFSZ, nullptr, &current), 0);
    EXPECT_EQ (current.sa_handler, SIG_IGN);
}
