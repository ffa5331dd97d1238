/*
 * Runs complete MP3 exports on small generated WAV files and examines the results from outside,
 * with a probe for the stream data, mpg123 for decoding and libebur128 for loudness and peak. Each
 * test works in its own temporary folder. The export functions return an empty text on success and
 * otherwise the message for the user, so the tests compare that text. Where an export must fail,
 * the folder's listing is compared as well, so that a leftover temporary file is noticed.
 */
#include "engine/measuring/AnalyseFile.h"
#include "engine/export/ExportLeveled.h"
#include "engine/export/ExportFormat.h"
#include "engine/export/Mp3Export.h"

#include "support/ExportFixtures.h"

#include <gtest/gtest.h>

using namespace trevanta;
using testsupport::TempFolder;

namespace
{
    struct Source
    {
        juce::File file;
        Analysis analysis;
    };

    // Writes a 16-bit sine WAV and returns it with the description the export needs. EXPECT is
    // used because the ASSERT macros return without a value and so do not compile in a function
    // that returns one.
    Source makeSet (const TempFolder& folder, const juce::String& name, int rate, int channels, int64_t frames,
                    double peak = 0.5)
    {
        const auto file = folder / name;
        // Below 48 kHz the tone is lowered in proportion to the rate, to about 166 Hz at 8 kHz, so
        // it stays far from the band limit. Higher rates keep 997 Hz.
        EXPECT_TRUE (testsupport::writePcmWav (file, rate, channels, 16, frames,
                                               testsupport::sineSignal (997.0 * std::min (1.0, rate / 48000.0), rate, peak, 16)));
        return { file, testsupport::describeFile (file) };
    }

    juce::MemoryBlock firstBytes (const juce::File& file, int count)
    {
        juce::MemoryBlock block;
        juce::FileInputStream in (file);
        // Filled with zeros first, so that a file shorter than count yields zeros at the end and
        // not random bytes.
        block.setSize ((size_t) count, true);
        in.read (block.getData(), count);
        return block;
    }

    /** Decodes an MP3 with mpg123 (gapless, so encoder delay and padding are taken from the
        tag frame) and returns the decoded WAV. */
    juce::File decodeMp3 (const juce::File& mp3)
    {
        // out.mp3 becomes out.decoded.wav, which cannot collide with a source or an exported WAV
        // of the same base name.
        const auto wav = mp3.withFileExtension ("decoded.wav");
        EXPECT_TRUE (testsupport::runTool ({ "mpg123", "-q", "-w", wav.getFullPathName(), mp3.getFullPathName() }));
        return wav;
    }

    // duration_ts counts in the stream's time base, which for a WAV is one sample, so this is the
    // length in sample frames.
    int64_t decodedLength (const juce::File& wav)
    {
        return testsupport::probe (wav)["duration_ts"].getLargeIntValue();
    }
}

TEST (Mp3Export, MissingEncoderIsReportedAndNothingIsWritten)
{
    TempFolder folder;
    auto source = makeSet (folder, "set.wav", 44100, 2, 44100);
    juce::WavAudioFormat wav;
    // The reader takes over the released stream, and the true makes the format delete it if no
    // reader can be made.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (source.file.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);

    LameApi missing;
    // The only path offered is a file that does not exist in the temporary folder, so loading has
    // to fail.
    loadLameApi (missing, { (folder / "libmp3lame.so.0").getFullPathName() });
    ASSERT_FALSE (missing.isLoaded());

    const auto format = chooseExportFormat (source.analysis, ExportType::Mp3);
    // exportMp3 is called directly because it accepts the encoder as an argument, which
    // exportLeveled does not.
    EXPECT_EQ (exportMp3 (missing, source.analysis, *reader, testsupport::flatPlan (source.analysis), format, folder / "out.mp3", {}),
               "The MP3 encoder is missing. Reinstall Trevanta, or pick WAV, AIFF or FLAC.");
    EXPECT_EQ (folder.entries(), juce::StringArray ("set.wav"));
}

TEST (Mp3Export, MoreThanTwoChannelsAreRefusedBeforeAnyFileExists)
{
    TempFolder folder;
    auto source = makeSet (folder, "surround.wav", 48000, 6, 48000);
    int progressCalls = 0;
    // The callback counts its calls: zero shows that the refusal comes before any audio is
    // processed.
    EXPECT_EQ (exportLeveled (source.analysis, testsupport::flatPlan (source.analysis), folder / "out.mp3",
                              [&] (double) { ++progressCalls; return true; }, ExportType::Mp3),
               "MP3 holds mono or stereo only. Pick WAV, AIFF or FLAC for this file.");
    EXPECT_EQ (progressCalls, 0);
    EXPECT_EQ (folder.entries(), juce::StringArray ("surround.wav"));
}

TEST (Mp3Export, MonoAndStereoAreConstant320WithTheTagFrameFirst)
{
    TempFolder folder;

    for (int channels : { 1, 2 })
    {
        SCOPED_TRACE (channels);
        // 132423 frames is not a multiple of the 1152 samples in an MP3 frame, so the last frame
        // needs padding, and the decoded length is right only if the tag records it.
        const int64_t frames = 3 * 44100 + 123;
        auto source = makeSet (folder, "set" + juce::String (channels) + ".wav", 44100, channels, frames);
        const auto target = folder / ("out" + juce::String (channels) + ".mp3");
        ASSERT_EQ (exportLeveled (source.analysis, testsupport::flatPlan (source.analysis), target, {}, ExportType::Mp3), "");

        auto info = testsupport::probe (target);
        EXPECT_EQ (info["codec_name"], "mp3");
        EXPECT_EQ (info["channels"], juce::String (channels));
        EXPECT_EQ (info["sample_rate"], "44100");
        EXPECT_EQ (info["bit_rate"], "320000");

        // Byte 0 starts the encoder's tag frame: an MPEG-1 Layer III header (mono or joint
        // stereo) whose side information is followed by "Info" (constant bit rate) and
        // the encoder's own tag.
        const auto head = firstBytes (target, 256);
        const auto* b = static_cast<const juce::uint8*> (head.getData());
        EXPECT_EQ (b[0], 0xff);
        // The lowest bit tells whether the frame has a checksum and is masked out, as either is
        // fine. The rest completes the sync word and says MPEG-1, Layer III.
        EXPECT_EQ (b[1] & 0xfe, 0xfa);
        // The upper four bits are the bit rate index, and 14 is the highest one in MPEG-1 Layer
        // III.
        EXPECT_EQ (b[2] >> 4, 14);                          // 320 kb/s
        EXPECT_EQ (b[3] >> 6, channels == 1 ? 3 : 1);       // mono or joint stereo
        // The tag follows the 4-byte header and the side information, which takes 17 bytes for
        // mono and 32 for stereo: 4 + 17 = 21 and 4 + 32 = 36.
        const int tagAt = channels == 1 ? 21 : 36;
        EXPECT_EQ (juce::String ((const char*) b + tagAt, 4), "Info");
        // The Info tag takes 120 bytes when all its fields are there: 4 each for name, flags,
        // frame count, byte count and quality, and 100 for the seek table. The 256 bytes read
        // above are enough for both layouts.
        EXPECT_EQ (juce::String ((const char*) b + tagAt + 120, 4), "LAME");

        // The tag's frame count and gapless fields are final: a gapless decode gives back
        // exactly the source's length.
        const auto decoded = decodeMp3 (target);
        EXPECT_EQ (decodedLength (decoded), frames);

        double sourceLufs = 0, sourcePeak = 0, lufs = 0, peak = 0;
        ASSERT_TRUE (testsupport::measureWithEbur128 (source.file, channels, 44100, sourceLufs, sourcePeak));
        ASSERT_TRUE (testsupport::measureWithEbur128 (decoded, channels, 44100, lufs, peak));
        // Compares the decoded MP3 with its source, so a wrong gain or a channel lost on the way
        // to the encoder shows up even though the header is right.
        EXPECT_NEAR (lufs, sourceLufs, 0.1);
    }
}

TEST (Mp3Export, EverySampleRateFrom8To96kHzEncodes)
{
    // Below 44.1 kHz the encoder resamples upward, so one block of input gives several
    // blocks of output: the output buffer must be sized for that.
    TempFolder folder;
    const int rates[] = { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 88200, 96000 };

    for (int rate : rates)
    {
        SCOPED_TRACE (rate);
        const int64_t frames = 100000;   // more than one block at every rate
        auto source = makeSet (folder, "set" + juce::String (rate) + ".wav", rate, 2, frames);
        // Asked separately for the output rate, which can differ from the source's: MP3 has no
        // rate above 48 kHz, so 88.2 and 96 kHz have to come down.
        const auto format = chooseExportFormat (source.analysis, ExportType::Mp3);
        const auto target = folder / ("out" + juce::String (rate) + ".mp3");
        ASSERT_EQ (exportLeveled (source.analysis, testsupport::flatPlan (source.analysis), target, {}, ExportType::Mp3), "");

        auto info = testsupport::probe (target);
        EXPECT_EQ (info["sample_rate"], juce::String ((int) format.sampleRate));
        EXPECT_EQ (info["bit_rate"], "320000");

        // The length scales with the rates: at twice the source rate 100000 frames become 200000.
        // The result need not be a whole number, hence the tolerance of two frames below.
        const auto expected = (double) frames * format.sampleRate / rate;
        EXPECT_NEAR ((double) decodedLength (decodeMp3 (target)), expected, 2.0);
    }
}

TEST (Mp3Export, SameExportTwiceGivesTheSameFile)
{
    TempFolder folder;
    auto source = makeSet (folder, "set.wav", 48000, 2, 2 * 48000);
    const auto plan = testsupport::flatPlan (source.analysis, 0.5f);
    ASSERT_EQ (exportLeveled (source.analysis, plan, folder / "a.mp3", {}, ExportType::Mp3), "");
    ASSERT_EQ (exportLeveled (source.analysis, plan, folder / "b.mp3", {}, ExportType::Mp3), "");
    // Compared byte by byte, so neither a time stamp nor state left over from the first export may
    // get into the file.
    EXPECT_TRUE (testsupport::contentOf (folder / "a.mp3") == testsupport::contentOf (folder / "b.mp3"));
}

TEST (Mp3Export, CancelLeavesTheOldTargetAndNoTemporaryFile)
{
    TempFolder folder;
    // Two full blocks of 65536 frames and one of 10, which gives the three progress calls expected
    // below.
    auto source = makeSet (folder, "set.wav", 44100, 2, 2 * 65536 + 10);
    const auto target = folder / "out.mp3";
    target.replaceWithText ("previous export");
    int calls = 0;

    // The callback agrees until the fraction reaches 1.0, so the cancel comes at the last possible
    // moment, with all the audio read. Even then the old target must not be replaced.
    EXPECT_EQ (exportLeveled (source.analysis, testsupport::flatPlan (source.analysis), target,
                              [&] (double f) { ++calls; return f < 1.0; }, ExportType::Mp3), "Cancelled.");
    EXPECT_EQ (calls, 3);
    EXPECT_EQ (target.loadFileAsString(), "previous export");
    EXPECT_EQ (folder.entries(), juce::StringArray ("out.mp3", "set.wav"));
}

TEST (Mp3Export, FullDiskIsAFailureAndKeepsTheOldTarget)
{
    TempFolder folder;
    auto source = makeSet (folder, "set.wav", 44100, 2, 4 * 65536);
    const auto target = folder / "out.mp3";
    const auto plan = testsupport::flatPlan (source.analysis);
    ASSERT_EQ (exportLeveled (source.analysis, plan, target, {}, ExportType::Mp3), "");
    // A complete export is made first to learn its size, from which the limits below are taken.
    // This relies on the same export giving the same size each time.
    const auto fullSize = target.getSize();

    // Half the size fails in the middle of the audio. One byte less than needed fails only at the
    // very end, so an error in the last write has to be noticed too.
    for (auto limit : { fullSize / 2, fullSize - 1 })
    {
        SCOPED_TRACE (limit);
        target.replaceWithText ("previous export");
        EXPECT_EQ (testsupport::runWithFileSizeLimit (limit, [&] { return exportLeveled (source.analysis, plan, target, {}, ExportType::Mp3); }),
                   "Writing failed. Is the disk full?");
        EXPECT_EQ (target.loadFileAsString(), "previous export");
        EXPECT_EQ (folder.entries(), juce::StringArray ("out.mp3", "set.wav"));
    }
}

TEST (Mp3Export, PlanAboveMinusOneDbtpIsComputedAgainWithThatCeiling)
{
    TempFolder folder;
    const int rate = 44100;
    const auto file = folder / "loud.wav";
    ASSERT_TRUE (testsupport::writePcmWav (file, rate, 2, 16, 20 * rate, [] (int c, int64_t i)
    {
        // A quiet tone with short loud bursts: the ride wants a boost that the ceiling holds back.
        const double t = (double) i / 44100.0;
        // Bursts of 10 ms, twice a second: short enough to add little loudness but enough to set
        // the peak.
        const bool burst = std::fmod (t, 0.5) < 0.01;
        // The two parts add up to at most 0.87, so the 16-bit conversion does not clip. The tone
        // is shifted by one radian on the right channel, so the channels differ.
        const double x = 0.12 * std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t + c)
                       + (burst ? 0.75 * std::sin (2.0 * juce::MathConstants<double>::pi * 3150.0 * t) : 0.0);
        return (int32_t) std::lround (x * 32767.0);
    }));

    juce::String error;
    const auto analysis = analyseFile (file, error, {}, { 0, -1 });
    ASSERT_NE (analysis, nullptr) << error;

    // Everything but the ceiling is the same for all the plans, so any difference between the
    // exports comes from it.
    auto planWithCeiling = [&] (float ceiling)
    {
        PlanSettings settings;
        settings.autoTarget = false;
        settings.targetLufs = -6.0f;   // asks for more than the ceiling allows
        settings.ceilingDbtp = ceiling;
        return computePlan (*analysis, settings);
    };

    const auto high = planWithCeiling (-0.1f), capped = planWithCeiling (-1.0f), low = planWithCeiling (-3.0f);
    // Without this distance the file comparisons below would prove nothing, as equal gains give
    // equal files whatever the ceiling.
    ASSERT_GT (high->truePeakAfter, capped->truePeakAfter + 0.5f);   // the ceilings really lead to other gains
    ASSERT_GT (capped->truePeakAfter, low->truePeakAfter + 0.5f);
    const auto fromHigh = folder / "high.mp3", fromCapped = folder / "capped.mp3", fromLow = folder / "low.mp3";
    ASSERT_EQ (exportLeveled (*analysis, *high, fromHigh, {}, ExportType::Mp3), "");
    ASSERT_EQ (exportLeveled (*analysis, *capped, fromCapped, {}, ExportType::Mp3), "");
    ASSERT_EQ (exportLeveled (*analysis, *low, fromLow, {}, ExportType::Mp3), "");

    // The -0.1 dBTP plan was replaced by the -1 dBTP one; the -3 dBTP plan was used as it is.
    EXPECT_TRUE (testsupport::contentOf (fromHigh) == testsupport::contentOf (fromCapped));
    // Guards against the opposite mistake of forcing every plan to -1 dBTP, which would raise the
    // peaks of one that asked for less.
    EXPECT_FALSE (testsupport::contentOf (fromLow) == testsupport::contentOf (fromCapped));

    double lufs = 0, peakHigh = 0, peakLow = 0;
    ASSERT_TRUE (testsupport::measureWithEbur128 (decodeMp3 (fromHigh), 2, rate, lufs, peakHigh));
    ASSERT_TRUE (testsupport::measureWithEbur128 (decodeMp3 (fromLow), 2, rate, lufs, peakLow));
    EXPECT_LT (peakHigh, -0.5);              // the -1 dBTP ceiling plus the encoder's overshoot
    EXPECT_GT (peakHigh, -1.6);
    // Encoding shifts the peaks a little, so the tolerance is wide, yet it is far from reaching
    // the -1 dBTP of the other plan.
    EXPECT_NEAR (peakLow, -3.0, 0.6);

    // The WAV export of the high plan keeps its own ceiling.
    const auto wav = folder / "high.wav";
    ASSERT_EQ (exportLeveled (*analysis, *high, wav, {}, ExportType::Wav), "");
    double wavPeak = 0;
    ASSERT_TRUE (testsupport::measureWithEbur128 (wav, 2, rate, lufs, wavPeak));
    // A plan held to -1 dBTP would stay below this limit, so passing it shows that the cap applies
    // to the MP3 export and not to the WAV.
    EXPECT_GT (wavPeak, -0.6);
}
