/*
 * Checks that encoded files read through the engine give exactly the samples of one uninterrupted
 * decode, whatever the order of reads, the number of workers or the damage in the file, and that a
 * leveled export of an MP3 keeps under its peak ceiling. Each test synthesises a WAV in its own
 * TempFolder and encodes it with a command-line tool; damaged inputs are then spliced together
 * byte by byte. The results are compared with a straight decode, with mpg123 or with a loudness
 * measurement of the exported file. The file-making helpers report failure as false or an empty
 * file, and the decoding ones as an empty vector, so the tests assert on those before going on.
 * lame, ffmpeg and mpg123 must be runnable.
 */
#include "engine/export/ExportLeveled.h"
#include "engine/measuring/AnalyseFile.h"
#include "engine/plan/Plan.h"
#include "engine/reading/Mp3FrameScan.h"
#include "engine/reading/Mp3FramesReader.h"
#include "engine/reading/SetReader.h"
#include "engine/platform/Platform.h"
#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <thread>

using namespace trevanta;
using namespace trevanta::test;

namespace
{
    /** A set-like signal with one sharp transient: a soft two-tone bed, and at
        transientAt seconds a single-sample click far above it. */
    bool makeTransientWav (const juce::File& out, double seconds, int rate, int channels, double transientAt)
    {
        juce::AudioBuffer<float> buffer (channels, (int) std::lround (seconds * rate));

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const double t = (double) i / rate;
                // The bed cannot exceed 0.12 + 0.05 = 0.17, so the click at 0.95 or -0.9 stands
                // more than five times above it and remains the loudest point after lossy coding.
                // The left channel hums at 110 Hz and the right at 130 Hz, so swapped channels
                // would show.
                const double bed = 0.12 * std::sin (2.0 * M_PI * (110.0 + 20.0 * ch) * t)
                                   + 0.05 * std::sin (2.0 * M_PI * 2500.0 * t) * (0.5 + 0.5 * std::sin (2.0 * M_PI * 0.3 * t));
                buffer.setSample (ch, i, (float) bed);
            }

        // transientAt must lie inside the signal, since the index is not clamped: 17.3 s at 44100
        // Hz gives sample 762930.
        const auto at = (int) std::lround (transientAt * rate);

        for (int ch = 0; ch < channels; ++ch)
            buffer.setSample (ch, at, ch == 0 ? 0.95f : -0.9f);

        // FileOutputStream opens an existing file at its end, and the tests reuse names within one
        // folder, so an earlier WAV has to go first or the new one would be appended to it.
        out.deleteFile();
        auto stream = std::make_unique<juce::FileOutputStream> (out);

        if (! stream->openedOk())
            return false;

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, (unsigned) channels, 16, {}, 0));

        if (writer == nullptr)
            return false;

        // A successfully created writer owns the stream and deletes it, so the unique_ptr must let
        // go here. When creation fails the stream still belongs to the unique_ptr, which is why
        // the release comes after the null check.
        stream.release();
        return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }

    bool encodeMp3 (const juce::File& wav, const juce::File& mp3, const juce::StringArray& lameArgs)
    {
        juce::StringArray args { "lame", "--quiet" };
        args.addArray (lameArgs);
        args.addArray ({ wav.getFullPathName(), mp3.getFullPathName() });
        return runTool (args);
    }

    /** Junk before the first frame, and in the middle (after frame gapAfterFrame) a gap of
        zeros and an ID3v2 tag: the kind of damage a recorder leaves. */
    std::vector<std::uint8_t> damageMp3 (const juce::File& intact, int gapAfterFrame)
    {
        const auto bytes = loadBytes (intact);
        const auto scan = scanMp3Frames (intact);
        Mp3FrameScanner scanner (intact);
        MpegFrameHeader h;
        // Throws if the intact file has no frames at all, so a failed encode cannot pass as a
        // damaged file.
        auto p = scan.ranges.at (0).start;

        // Steps from header to header, so p ends on a frame edge and the gap never cuts a frame in
        // two. If a header fails to parse, the walk stops early and the gap goes there.
        for (int i = 0; i < gapAfterFrame && scanner.parseMpegFrameHeader (p, h); ++i)
            p += h.frameLength;

        // A byte of 0x33 can never begin an MPEG frame sync, which needs eleven set bits in a row,
        // so the scan has to pass all 200000 bytes before it meets a frame.
        std::vector<std::uint8_t> damaged (200000, 0x33);
        damaged.insert (damaged.end(), bytes.begin(), bytes.begin() + p);
        damaged.insert (damaged.end(), 3000, 0);
        // A ten-byte ID3v2 header: the mark, version 4.0, no flags, then a size of 100 in four
        // bytes of seven bits each. The size leaves out the header itself, so it must equal the
        // number of filler bytes inserted next.
        damaged.insert (damaged.end(), { 'I', 'D', '3', 4, 0, 0, 0, 0, 0, 100 });
        damaged.insert (damaged.end(), 100, 0x20);
        damaged.insert (damaged.end(), bytes.begin() + p, bytes.end());
        return damaged;
    }

    unsigned allThreads()
    {
        // At least two, so that the work is still asked of several threads on a machine with a
        // single processor.
        return std::max (2u, platform::usableProcessorCount());
    }
}

TEST (Mp3Reading, DamagedFileOpensEveryTimeOnAllThreads)
{
    TempFolder temp;
    const auto wav = temp / "source.wav";
    const auto intact = temp / "intact.mp3";
    const auto file = temp / "damaged.mp3";
    // more chunks than workers, so that workers read one place after another
    ASSERT_TRUE (makeTransientWav (wav, 410.0, 44100, 2, 40.0));
    ASSERT_TRUE (encodeMp3 (wav, intact, { "-V", "2" }));
    // A frame holds 1152 samples here, so 7000 frames put the gap at about 182.9 s, well inside
    // the 410 s.
    ASSERT_TRUE (saveBytes (file, damageMp3 (intact, 7000)));

    for (int run = 0; run < 20; ++run)
    {
        SCOPED_TRACE (run);

        // a fresh stamp each run, so that the frames are walked again as for a new file
        ASSERT_TRUE (file.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::seconds (run + 1)));
        juce::String error;
        const auto analysis = analyseFileWith (file, error, {}, { 0, -1 }, allThreads());
        ASSERT_NE (analysis, nullptr) << error;
        // The damage was inserted between whole frames, so the damaged file must come out exactly
        // as long as the intact one: no frame lost at the gap and none found in the junk.
        EXPECT_EQ (analysis->numSamples, openReader (intact)->lengthInSamples);
    }
}

namespace
{
    /** The framework's decoder run once over the whole frame stream, from its first frame
        to the end: the samples every read must give. */
    std::vector<float> straightDecode (const juce::File& file, juce::int64 length)
    {
        const auto scan = scanMp3Frames (file);
        // The stream hands the framework's decoder just the scanned frame ranges, so it never sees
        // junk, gaps or tags. The final true makes createReaderFor delete the stream if it cannot
        // open it.
        juce::MP3AudioFormat format;
        std::unique_ptr<juce::AudioFormatReader> reader (
            format.createReaderFor (new Mp3FramesStream (std::make_unique<juce::FileInputStream> (file), scan.ranges), true));

        if (reader == nullptr)
            return {};

        // The caller's length replaces the one the decoder worked out for itself, so that both
        // sides of a comparison cover the same span.
        reader->lengthInSamples = length;
        bool ok = false;
        auto samples = readInterleaved (*reader, 0, length, &ok);
        return ok ? samples : std::vector<float>();
    }

    /** Samples [start, start + count) of a whole interleaved decode. */
    std::vector<float> slice (const std::vector<float>& all, int channels, juce::int64 start, juce::int64 count)
    {
        // Positions count frames while the vector counts single values: start 1151 and count 2 in
        // stereo take elements 2302 to 2305. The range must lie within the decode, as nothing is
        // clamped.
        return { all.begin() + start * channels, all.begin() + (start + count) * channels };
    }

    struct EncodedCase
    {
        const char* name;
        // A first entry of "ffmpeg" is just a marker that selects the ffmpeg branch in
        // makeEncodedCase; anything else is passed to lame as it stands.
        juce::StringArray encoder;     // lame arguments, or ffmpeg's for Layer II
        int rate;
        int channels;
        bool damaged;
    };

    // Other tests pick entries by index: 0 for constant bit rate, 3 for variable and 6 for the
    // damaged file. New cases belong at the end, or those indices must change with them.
    const EncodedCase encodedCases[] = {
        { "CBR 320 stereo", { "-b", "320" }, 44100, 2, false },
        { "CBR 128 joint stereo with ID3v2", { "-b", "128", "--tt", "Set", "--add-id3v2" }, 44100, 2, false },
        { "CBR 32, frames smaller than what they borrow", { "-b", "32", "--resample", "32" }, 32000, 2, false },
        { "VBR", { "-V", "2" }, 44100, 2, false },
        { "VBR mono 48 kHz", { "-V", "5", "-m", "m" }, 48000, 1, false },
        { "Layer II", { "ffmpeg" }, 44100, 2, false },
        { "CBR 192 with junk before, a gap and a tag in the middle", { "-b", "192" }, 44100, 2, true },
    };

    // Leaves the result in set.mp3, replacing that of the case before, so a reader of an earlier
    // case should be gone by then. Returns an empty File if any step fails.
    juce::File makeEncodedCase (const TempFolder& temp, const EncodedCase& c, double seconds, double transientAt)
    {
        const auto wav = temp / "source.wav";
        const auto mp3 = temp / "encoded.mp3";
        const auto out = temp / "set.mp3";

        if (! makeTransientWav (wav, seconds, c.rate, c.channels, transientAt))
            return {};

        if (c.encoder[0] == "ffmpeg")
        {
            if (! runTool ({ "ffmpeg", "-v", "error", "-y", "-i", wav.getFullPathName(), "-c:a", "mp2", "-b:a", "192k",
                             "-f", "mp2", mp3.getFullPathName() }))
                return {};
        }
        else if (! encodeMp3 (wav, mp3, c.encoder))
            return {};

        // The intact encoding stays behind as encoded.mp3 for a damaged case, and the analysis
        // test later gives it to mpg123. Frame 400 lies at about 10.4 s, before the transient in
        // each use, so a wrongly bridged gap would shift the transient.
        if (c.damaged)
            return saveBytes (out, damageMp3 (mp3, 400)) ? out : juce::File();

        return mp3.moveFileTo (out) ? out : juce::File();
    }
}

TEST (Mp3Reading, ReadsAnywhereInAnyOrderGiveTheSamplesOfOneStraightDecode)
{
    TempFolder temp;

    for (const auto& c : encodedCases)
    {
        SCOPED_TRACE (c.name);
        const auto file = makeEncodedCase (temp, c, 40.0, 17.3);
        ASSERT_TRUE (file.existsAsFile());

        auto reader = openReader (file);
        ASSERT_NE (reader, nullptr);
        const auto length = reader->lengthInSamples;
        const int channels = (int) reader->numChannels;
        ASSERT_EQ (channels, c.channels);
        const auto whole = straightDecode (file, length);
        ASSERT_EQ ((juce::int64) whole.size(), length * channels);

        // one reader, read through in pieces: it keeps decoding, never starting again
        bool ok = false;
        EXPECT_TRUE (readInterleaved (*reader, 0, length, &ok) == whole);
        EXPECT_TRUE (ok);
        const auto* framesReader = dynamic_cast<const Mp3FramesReader*> (reader.get());
        ASSERT_NE (framesReader, nullptr);
        // The read above went straight through, so a second decoder would mean that the reader had
        // started over between adjoining pieces.
        EXPECT_EQ (framesReader->decodersStarted(), 1);

        // the same reader and a fresh one for each read, at places in a shuffled order,
        // backwards and forwards, short and long, across frame edges
        std::mt19937 random (7);
        std::vector<std::pair<juce::int64, juce::int64>> reads;

        for (int i = 0; i < 40; ++i)
        {
            // The start is at most length - 2, so the count, once cut to what is left, is never
            // zero. The fixed seed repeats the same reads on each run.
            const auto start = (juce::int64) (random() % (std::uint32_t) (length - 1));
            const auto count = std::min (length - start, (juce::int64) (1 + random() % 200000));
            reads.push_back ({ start, count });
        }

        // These fixed reads take the last sample, jump back to the very first, straddle the edge
        // between the first two frames at 1152, and cover exactly the fifth frame, samples 4608 to
        // 5759.
        reads.push_back ({ length - 1, 1 });
        reads.push_back ({ 0, 1 });
        reads.push_back ({ 1151, 2 });
        reads.push_back ({ 1152 * 4, 1152 });

        for (const auto& [start, count] : reads)
        {
            SCOPED_TRACE (juce::String (start) + " + " + juce::String (count));
            const auto expected = slice (whole, channels, start, count);
            EXPECT_TRUE (readInterleaved (*reader, start, count, &ok) == expected);
            EXPECT_TRUE (ok);

            // A fresh reader has no decoding history, and a Layer III frame may need data from
            // earlier frames. At 32 kbit/s and 32 kHz a frame is 144 bytes, 108 of them after the
            // header and stereo side information, while the data may begin up to 511 bytes back,
            // which is five frames. Starting too near the wanted place would give different
            // samples.
            auto fresh = openReader (file);
            ASSERT_NE (fresh, nullptr);
            EXPECT_TRUE (readInterleaved (*fresh, start, count, &ok) == expected);
        }
    }
}

namespace
{
    /** Samples as a 32-bit float WAV: read back they are the same floats. */
    bool writeFloatWav (const juce::File& out, const std::vector<float>& interleaved, int channels, double rate)
    {
        out.deleteFile();
        auto stream = std::make_unique<juce::FileOutputStream> (out);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, (unsigned) channels, 32, {}, 0));

        if (writer == nullptr)
            return false;

        stream.release();
        const auto frames = (int) (interleaved.size() / (size_t) channels);
        juce::AudioBuffer<float> buffer (channels, frames);

        for (int i = 0; i < frames; ++i)
            for (int ch = 0; ch < channels; ++ch)
                buffer.setSample (ch, i, interleaved[(size_t) (i * channels + ch)]);

        // The writer is destroyed on return, which completes the WAV header, so the file can be
        // read as soon as this function is done.
        return writer->writeFromAudioSampleBuffer (buffer, 0, frames);
    }

    /** Interleaved 16-bit samples as mpg123 decodes the file, encoder and decoder delay
        kept. */
    std::vector<std::int16_t> mpg123Decode (const juce::File& file)
    {
        const auto raw = file.getSiblingFile ("mpg123.raw");

        if (! runTool ({ "mpg123", "-q", "--no-gapless", "-s", "-w", raw.getFullPathName(), file.getFullPathName() }))
            return {};

        juce::MemoryBlock block;
        raw.loadFileAsData (block);
        const auto* bytes = static_cast<const std::uint8_t*> (block.getData());
        std::vector<std::int16_t> samples;

        // a WAV from mpg123: the samples follow the "data" chunk header
        for (size_t i = 12; i + 8 <= block.getSize();)
        {
            // Chunk sizes are little-endian. The walk starts at 12, past "RIFF", the file size and
            // "WAVE".
            const auto size = (size_t) bytes[i + 4] | ((size_t) bytes[i + 5] << 8) | ((size_t) bytes[i + 6] << 16) | ((size_t) bytes[i + 7] << 24);

            if (std::memcmp (bytes + i, "data", 4) == 0)
            {
                // The size in the header is capped by the bytes really present, so an overstated
                // size cannot make the copy run past the block. Two bytes make one sample.
                const auto n = std::min (size, block.getSize() - i - 8) / 2;
                samples.resize (n);
                std::memcpy (samples.data(), bytes + i + 8, n * 2);
                break;
            }

            // RIFF chunks are padded to an even length: a chunk of 5 bytes moves the walk on by 8
            // + 5 + 1 = 14.
            i += 8 + size + (size & 1);
        }

        raw.deleteFile();
        return samples;
    }

    // Gives the frame, not the element, that holds the largest magnitude in any channel. The first
    // of equals wins, and empty input gives 0. Widening to double before std::abs keeps -32768
    // from overflowing a 16-bit sample.
    template <typename Sample>
    juce::int64 loudestFrame (const std::vector<Sample>& interleaved, int channels)
    {
        juce::int64 best = 0;
        double bestValue = -1.0;

        for (size_t i = 0; i < interleaved.size(); ++i)
            if (std::abs ((double) interleaved[i]) > bestValue)
            {
                bestValue = std::abs ((double) interleaved[i]);
                best = (juce::int64) (i / (size_t) channels);
            }

        return best;
    }
}

TEST (Mp3Reading, AnalysisIsTheSameOnOneAndOnAllWorkersAndMatchesAStraightDecode)
{
    TempFolder temp;
    const EncodedCase cases[] = { encodedCases[0], encodedCases[3], encodedCases[6] };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // 200 s: eight chunks, the transient in the sixth, away from any chunk's edge
        const auto file = makeEncodedCase (temp, c, 200.0, 141.7);
        ASSERT_TRUE (file.existsAsFile());

        juce::String error;
        const auto one = analyseFileWith (file, error, {}, { 0, -1 }, 1);
        ASSERT_NE (one, nullptr) << error;
        // Far more workers than the eight chunks. The comparisons below are exact, so neither the
        // split into chunks nor the order in which they finish may change a single bit.
        const auto all = analyseFileWith (file, error, {}, { 0, -1 }, 64);
        ASSERT_NE (all, nullptr) << error;

        EXPECT_TRUE (one->blockPower == all->blockPower);
        EXPECT_TRUE (one->truePeak == all->truePeak);
        EXPECT_TRUE (one->meanSquare == all->meanSquare);

        // The straight decode, measured as a float WAV: the same samples by another path.
        const auto whole = straightDecode (file, one->numSamples);
        ASSERT_FALSE (whole.empty());
        const auto wav = temp / "decoded.wav";
        ASSERT_TRUE (writeFloatWav (wav, whole, one->numChannels, one->sampleRate));
        const auto reference = analyseFileWith (wav, error, {}, { 0, -1 }, 1);
        ASSERT_NE (reference, nullptr) << error;
        ASSERT_EQ (reference->numSamples, one->numSamples);

        EXPECT_TRUE (one->blockPower == reference->blockPower);
        EXPECT_TRUE (one->truePeak == reference->truePeak);

        // The click sits at sample 6248970 of a 44.1 kHz source, which is bin 195280, but coding
        // adds a delay. The bin is therefore compared between decoders and not with the place in
        // the source.
        const auto peakBin = std::max_element (all->truePeak.begin(), all->truePeak.end()) - all->truePeak.begin();
        EXPECT_EQ (peakBin, std::max_element (reference->truePeak.begin(), reference->truePeak.end()) - reference->truePeak.begin());

        // mpg123, an independent decoder, puts the transient in the same bin of 32
        const auto independent = mpg123Decode (c.damaged ? temp / "encoded.mp3" : file);
        ASSERT_FALSE (independent.empty());
        EXPECT_EQ (peakBin, loudestFrame (independent, one->numChannels) / 32);
        EXPECT_EQ (peakBin, loudestFrame (whole, one->numChannels) / 32);
    }
}

TEST (Mp3Reading, LeveledExportOfAnMp3StaysUnderItsCeiling)
{
    // Tracks raised by up to 12 dB whose beats the ride may push 3 dB into the limiter:
    // the limiter must meet the peaks where they are in what the export reads.
    TempFolder temp;
    const auto wav = temp / "source.wav";
    const auto mp3 = temp / "set.mp3";
    constexpr double rate = 44100.0;
    juce::AudioBuffer<float> buffer (2, (int) (120 * rate));
    // From 0.08 to 0.9 is about 21 dB. The envelope peaks at 1 and the three tones add up to at
    // most 1, so no sample exceeds 0.9 and the source itself does not clip.
    const double gains[] = { 0.08, 0.5, 0.16, 0.9 };

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        // four tracks at very different levels, each with a beat every half second
        const double t = i / rate;
        const int track = std::min (3, (int) (t / 30.0));
        const double envelope = 0.3 + 0.7 * std::exp (-std::fmod (t, 0.5) * 14.0);

        for (int ch = 0; ch < 2; ++ch)
        {
            const double phase = ch == 0 ? 0.0 : 0.7;
            const double tone = 0.55 * std::sin (2.0 * M_PI * 110.0 * t + phase) + 0.3 * std::sin (2.0 * M_PI * 1250.0 * t)
                              + 0.15 * std::sin (2.0 * M_PI * 4100.0 * t + 2.0 * phase);
            buffer.setSample (ch, i, (float) (gains[track] * envelope * tone));
        }
    }

    {
        // The enclosing block ends the writer's life, and with it completes the WAV header, before
        // lame opens the file.
        auto stream = std::make_unique<juce::FileOutputStream> (wav);
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), rate, 2, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release();
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()));
    }

    ASSERT_TRUE (encodeMp3 (wav, mp3, { "-b", "320" }));

    // one worker: it reads every chunk through the same reader, one place after another
    juce::String error;
    const auto analysis = analyseFileWith (mp3, error, {}, { 0, -1 }, 2);
    ASSERT_NE (analysis, nullptr) << error;

    PlanSettings settings;
    settings.rangeDb = 12.0f;
    settings.autoTarget = false;
    settings.targetLufs = -7.0f;
    settings.ceilingDbtp = -0.1f;
    settings.limitDb = 3.0f;
    const auto plan = computePlan (*analysis, settings);
    ASSERT_NE (plan, nullptr);

    const auto target = temp / "leveled.wav";
    ASSERT_EQ (exportLeveled (*analysis, *plan, target, {}, ExportType::Wav), "");

    double lufs = 0, peak = 0;
    // The peak is measured from the written file, so it includes whatever the export did after the
    // plan was made.
    ASSERT_TRUE (testsupport::measureWithEbur128 (target, 2, rate, lufs, peak));
    EXPECT_LE (peak, -0.1);

    // the quiet track was really raised into the limiter
    EXPECT_GT (plan->maxLimiterReductionDb, 0.5f);
}

TEST (Mp3Reading, ReadersOnManyThreadsShareOneWalkOfTheFrames)
{
    // Readers opened and read on several threads at once, while the file's frames are
    // walked for the first time: each gets the samples of the straight decode.
    TempFolder temp;
    const auto file = makeEncodedCase (temp, encodedCases[6], 30.0, 11.1);
    ASSERT_TRUE (file.existsAsFile());
    const auto length = openReader (file)->lengthInSamples;
    const auto whole = straightDecode (file, length);
    ASSERT_FALSE (whole.empty());

    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE (round);
        // Stamped before any thread starts, and differently each round, so the threads meet a file
        // that counts as new although it was already opened above.
        ASSERT_TRUE (file.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::seconds (round + 1)));
        // The threads only count their successes, and the one assertion runs on the main thread. A
        // thread that returns early or finds a difference leaves the count below six.
        std::atomic<int> good { 0 };
        std::vector<std::thread> threads;

        for (int t = 0; t < 6; ++t)
            threads.emplace_back ([&, t]
            {
                auto reader = openReader (file);

                if (reader == nullptr || reader->lengthInSamples != length)
                    return;

                // Seeds are 0 to 5, 10 to 15 and 20 to 25 over the three rounds, so no two threads
                // follow the same sequence of places.
                std::mt19937 random ((unsigned) (t + 10 * round));
                bool allSame = true;

                for (int i = 0; i < 4; ++i)
                {
                    // Keeps the whole read of 50000 samples inside the file, so slice needs no
                    // clamping.
                    const auto start = (juce::int64) (random() % (std::uint32_t) (length - 50000));
                    bool ok = false;
                    // Evaluation runs left to right, so ok is tested after the read has set it,
                    // and once a read differs the later ones are skipped. The 2 is the channel
                    // count of the chosen case.
                    allSame = allSame && readInterleaved (*reader, start, 50000, &ok) == slice (whole, 2, start, 50000) && ok;
                }

                if (allSame)
                    ++good;
            });

        // Joining first makes the count final, and keeps the locals captured by reference alive
        // for as long as a thread may use them.
        for (auto& t : threads)
            t.join();

        EXPECT_EQ (good.load(), 6);
    }
}
