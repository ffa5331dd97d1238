/*
 * Checks an MPEG header parser, a whole-file frame scan and a stream that shows just the byte
 * ranges the scan found. Header words and plain byte patterns are checked against fixed numbers,
 * while the scan runs on files that lame encodes, with ffprobe as an independent frame count.
 * Damaged inputs are spliced from the bytes of an intact encode, so the expected ranges and sample
 * totals are known beforehand. Both command-line tools must be runnable, or the encoding
 * assertions and frame counts fail.
 */
#include "engine/reading/Mp3FrameScan.h"
#include "engine/reading/SetReader.h"
#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

using namespace trevanta;
using namespace trevanta::test;

namespace
{
    /** Encodes a generated sine with lame; extra arguments choose rate, mode and tags. */
    bool lameEncode (const TempFolder& temp, const juce::File& out, double seconds, int rate, const juce::StringArray& lameArgs,
                     int channels = 2)
    {
        // The source takes its name from the output, so a.mp3 and b.mp3 in one folder get separate
        // WAV files.
        const auto wav = temp / (out.getFileNameWithoutExtension() + "-source.wav");

        if (! makeSine (wav, seconds, rate, channels, 16))
            return false;

        juce::StringArray args { "lame", "--quiet" };
        args.addArray (lameArgs);
        // lame takes the input path first and the output path last, after the options.
        args.addArray ({ wav.getFullPathName(), out.getFullPathName() });
        return runTool (args);
    }

    /** Audio frames as ffprobe counts them (it leaves out a Xing or Info frame). */
    juce::int64 ffprobeFrames (const juce::File& file)
    {
        // Counting packets makes ffprobe walk the whole stream instead of estimating from the
        // duration, and csv=p=0 leaves a bare number that can be parsed directly.
        const auto text = toolOutput ({ "ffprobe", "-v", "error", "-count_packets", "-select_streams", "a",
                                        "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", file.getFullPathName() });
        // With no output the callers compare against a negative total, not against a 0 that an
        // empty scan could match.
        return text.isEmpty() ? -1 : text.getLargeIntValue();
    }

    // Ranges are half-open, so { 4000, 4001 } gives one byte. They must lie inside the file,
    // because the iterators are not checked.
    std::vector<std::uint8_t> rangeBytes (const std::vector<std::uint8_t>& file, const std::vector<Mp3FrameRange>& ranges)
    {
        std::vector<std::uint8_t> out;

        for (const auto& r : ranges)
            out.insert (out.end(), file.begin() + r.start, file.begin() + r.end);

        return out;
    }

    // Reads until the stream returns 0 or less. The piece size decides where reads fall relative
    // to the range borders; it must be positive, or the loop ends at once with nothing read.
    std::vector<std::uint8_t> readStream (juce::InputStream& stream, int pieceSize)
    {
        std::vector<std::uint8_t> out;
        std::vector<std::uint8_t> piece ((size_t) pieceSize);

        for (int n; (n = stream.read (piece.data(), pieceSize)) > 0;)
            out.insert (out.end(), piece.begin(), piece.begin() + n);

        return out;
    }

    // An ID3v2.3 tag with a zero-filled body. The size field leaves out the 10-byte header, so
    // id3Tag (5000) returns 5010 bytes.
    std::vector<std::uint8_t> id3Tag (size_t bodySize)
    {
        ByteWriter w;
        w.id ("ID3").u8 (3).u8 (0).u8 (0);
        // The size is stored in four bytes of 7 bits, high part first, which keeps every top bit
        // clear. For 5000 the bytes are 0, 0, 39 and 8, since 39 * 128 + 8 = 5000.
        w.u8 ((unsigned) (bodySize >> 21) & 0x7F).u8 ((unsigned) (bodySize >> 14) & 0x7F)
         .u8 ((unsigned) (bodySize >> 7) & 0x7F).u8 ((unsigned) bodySize & 0x7F);
        w.zeros (bodySize);
        return w.bytes;
    }
}

TEST (MpegFrameHeader, ParsesTheTablesOfBothStandards)
{
    struct Case
    {
        juce::uint32 word;
        bool ok;
        // Compared only in rows where ok is true; refused words carry zeros as fillers.
        int frameLength, samplesPerFrame, sideInfoSize, sampleRate;
    };

    const Case cases[] = {
        { 0xFFFB9064, true, 417, 1152, 32, 44100 },     // MPEG-1 Layer III 128k 44.1k joint stereo
        { 0xFFFB9264, true, 418, 1152, 32, 44100 },     // same, padded
        { 0xFFFBE0C4, true, 1044, 1152, 17, 44100 },    // 320k mono
        { 0xFFFB9464, true, 384, 1152, 32, 48000 },     // 128k 48k
        { 0xFFFB9864, true, 576, 1152, 32, 32000 },     // 128k 32k
        { 0xFFF38064, true, 208, 576, 17, 22050 },      // MPEG-2 Layer III 64k 22.05k
        { 0xFFE38064, true, 417, 576, 17, 11025 },      // MPEG-2.5 Layer III 64k 11.025k
        { 0xFFFDA004, true, 626, 1152, 32, 44100 },     // MPEG-1 Layer II 192k
        { 0xFFF5A004, true, 626, 1152, 17, 22050 },     // MPEG-2 Layer II 96k 22.05k
        { 0xFFFF9004, true, 312, 384, 32, 44100 },      // MPEG-1 Layer I 288k
        { 0xFFEB9064, false, 0, 0, 0, 0 },              // reserved version
        { 0xFFF99064, false, 0, 0, 0, 0 },              // layer 00
        { 0xFFFB0064, false, 0, 0, 0, 0 },              // free format
        { 0xFFFBF064, false, 0, 0, 0, 0 },              // bitrate index 15
        { 0xFFFB9C64, false, 0, 0, 0, 0 },              // sample-rate index 3
        { 0xFFFB9066, false, 0, 0, 0, 0 },              // emphasis 2
        { 0xFF7B9064, false, 0, 0, 0, 0 },              // sync broken
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String::toHexString ((int) c.word).toStdString());
        MpegFrameHeader h;
        ASSERT_EQ (parseMpegFrameHeader (c.word, h), c.ok);

        if (! c.ok)
            continue;

        EXPECT_EQ (h.frameLength, c.frameLength);
        EXPECT_EQ (h.samplesPerFrame, c.samplesPerFrame);
        EXPECT_EQ (h.sideInfoSize, c.sideInfoSize);
        EXPECT_EQ (h.sampleRate, c.sampleRate);
    }

    // fixed bits ignore bitrate, padding, protection and the choice among the stereo modes
    MpegFrameHeader a, b, mono;
    ASSERT_TRUE (parseMpegFrameHeader (0xFFFB9064, a));
    ASSERT_TRUE (parseMpegFrameHeader (0xFFFAE200, b));     // 320k, padded, CRC, plain stereo
    ASSERT_TRUE (parseMpegFrameHeader (0xFFFB90C4, mono));
    // The last bytes, 0x64 and 0x00, also differ in the mode extension and the original bit, so
    // those must not count either. The mono word differs from the first one in its last byte
    // alone, which shows that mono against stereo does count.
    EXPECT_EQ (a.fixedBits, b.fixedBits);
    EXPECT_NE (a.fixedBits, mono.fixedBits);
}

TEST (Mp3FrameScan, CbrAndVbrFilesWithTagsAndInformationFrames)
{
    TempFolder temp;

    struct Case
    {
        const char* name;
        juce::StringArray lameArgs;
        int rate;
        int channels;
    };

    const Case cases[] = {
        { "CBR 320k with ID3v2 and Info frame", { "-b", "320", "--tt", "A title", "--id3v2-only" }, 44100, 2 },
        { "VBR with Xing frame", { "-V", "2", "--tt", "A title", "--add-id3v2" }, 44100, 2 },
        { "CBR 128k 48 kHz mono", { "-b", "128", "-m", "m" }, 48000, 1 },
        { "CBR 32 kHz without information frame", { "-b", "96", "-t" }, 32000, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = temp / "set.mp3";
        ASSERT_TRUE (lameEncode (temp, file, 2.0, c.rate, c.lameArgs, c.channels));

        const auto scan = scanMp3Frames (file);
        ASSERT_TRUE (scan.valid);
        EXPECT_EQ (scan.samplesPerFrame, 1152);
        EXPECT_EQ (scan.sampleRate, c.rate);
        // An undamaged stream is one unbroken run of frames, whatever tags stand around it.
        ASSERT_EQ (scan.ranges.size(), 1u);
        EXPECT_EQ (scan.totalSamples, 1152 * ffprobeFrames (file));

        const auto bytes = loadBytes (file);
        // A frame begins with the sync byte 0xFF, so a range that began at the ID3v2 tag would
        // fail here with the letter I.
        EXPECT_EQ (bytes[(size_t) scan.ranges[0].start], 0xFF);
        EXPECT_LE (scan.ranges[0].end, (juce::int64) bytes.size());
    }
}

TEST (Mp3FrameScan, GapsJunkTagsAndCutFramesAreLeftOut)
{
    TempFolder temp;
    const auto intact = temp / "intact.mp3";
    // Without an information frame, each frame in the range is audio, so the walk below and the
    // scan count the same frames.
    ASSERT_TRUE (lameEncode (temp, intact, 3.0, 44100, { "-b", "192", "-t" }));

    const auto scanIntact = scanMp3Frames (intact);
    ASSERT_TRUE (scanIntact.valid);
    ASSERT_EQ (scanIntact.ranges.size(), 1u);
    const auto bytes = loadBytes (intact);
    const auto start = (size_t) scanIntact.ranges[0].start;
    const auto end = (size_t) scanIntact.ranges[0].end;

    // the frame boundary closest to the middle
    std::vector<size_t> frameStarts;
    {
        Mp3FrameScanner scanner (intact);
        MpegFrameHeader h;

        // Steps from header to header by the frame length, so each stored offset is a frame start.
        for (auto p = (juce::int64) start; p < (juce::int64) end && scanner.parseMpegFrameHeader (p, h); p += h.frameLength)
            frameStarts.push_back ((size_t) p);
    }
    // Three seconds hold about 115 frames. The check also protects the index of the middle frame
    // and the later use of back().
    ASSERT_GT (frameStarts.size(), 20u);
    const auto middle = frameStarts[frameStarts.size() / 2];
    // Cutting at a frame start leaves whole frames on both sides, so no sample may be lost when
    // foreign bytes go in between.
    const std::vector<std::uint8_t> firstHalf (bytes.begin() + (long) start, bytes.begin() + (long) middle);
    const std::vector<std::uint8_t> secondHalf (bytes.begin() + (long) middle, bytes.begin() + (long) end);
    const auto frames = (juce::int64) frameStarts.size();

    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> between;
        std::vector<std::uint8_t> before;
        size_t expectedRanges;
    };

    std::vector<std::uint8_t> junk (3000);

    // The odd multiplier runs through all 256 byte values, 0xFF included, but 0xFF is followed by
    // 0x82, which lacks the upper three bits of a sync. The junk therefore holds sync bytes but no
    // complete sync word.
    for (size_t i = 0; i < junk.size(); ++i)
        junk[i] = (std::uint8_t) (i * 131 + 7);

    // Bytes between the halves split the frames into two ranges; bytes in front just move the
    // single range. The 500000 bytes stay below the 1 MiB search limit tested further down.
    const Case cases[] = {
        { "3 KB of zeros", std::vector<std::uint8_t> (3000, 0), {}, 2 },
        { "3 KB of junk", junk, {}, 2 },
        { "ID3v2 tag mid-stream", id3Tag (5000), {}, 2 },
        { "500 KB of junk before the first frame", {}, std::vector<std::uint8_t> (500000, 0x55), 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = temp / "damaged.mp3";
        std::vector<std::uint8_t> damaged (c.before);
        damaged.insert (damaged.end(), firstHalf.begin(), firstHalf.end());
        damaged.insert (damaged.end(), c.between.begin(), c.between.end());
        damaged.insert (damaged.end(), secondHalf.begin(), secondHalf.end());
        ASSERT_TRUE (saveBytes (file, damaged));

        const auto scan = scanMp3Frames (file);
        ASSERT_TRUE (scan.valid);
        EXPECT_EQ (scan.ranges.size(), c.expectedRanges);
        EXPECT_EQ (scan.totalSamples, 1152 * frames);

        // the frame stream shows both halves back to back, in pieces of 1000 bytes
        auto stream = std::make_unique<Mp3FramesStream> (std::make_unique<juce::FileInputStream> (file), scan.ranges);
        // Frames at 192k are 626 or 627 bytes long, so pieces of 1000 bytes start and end inside
        // frames and have to be joined across the gap.
        auto shown = readStream (*stream, 1000);
        std::vector<std::uint8_t> want (firstHalf);
        want.insert (want.end(), secondHalf.begin(), secondHalf.end());
        EXPECT_EQ (shown, want);
        // The check above ties the output to the bytes put in, this one to the reported ranges.
        // Alone, this one would also pass with wrong ranges that the stream followed faithfully.
        EXPECT_EQ (shown, rangeBytes (damaged, scan.ranges));
    }

    // a last frame cut short is not counted
    {
        const auto file = temp / "cut.mp3";
        // Keeps the last frame's header and 100 bytes in total, so the header still parses but the
        // frame runs past the end of the file.
        std::vector<std::uint8_t> cut (bytes.begin(), bytes.begin() + (long) frameStarts.back() + 100);
        ASSERT_TRUE (saveBytes (file, cut));
        const auto scan = scanMp3Frames (file);
        ASSERT_TRUE (scan.valid);
        EXPECT_EQ (scan.totalSamples, 1152 * (frames - 1));
        EXPECT_EQ (scan.ranges.back().end, (juce::int64) frameStarts.back());
    }

    // more than 1 MiB of junk before the first frame: no frame is found
    {
        const auto file = temp / "junk.mp3";
        std::vector<std::uint8_t> damaged (0x100000 + 5000, 0);
        damaged.insert (damaged.end(), bytes.begin() + (long) start, bytes.begin() + (long) end);
        ASSERT_TRUE (saveBytes (file, damaged));
        EXPECT_FALSE (scanMp3Frames (file).valid);
    }

    EXPECT_FALSE (scanMp3Frames (temp / "missing.mp3").valid);
}

TEST (Mp3FrameScan, AFrameOfAnotherKindEndsTheScan)
{
    TempFolder temp;
    const auto a = temp / "a.mp3", b = temp / "b.mp3";
    // Same bitrate and options for both files, so the sample rate is what sets the second kind of
    // frame apart.
    ASSERT_TRUE (lameEncode (temp, a, 1.0, 44100, { "-b", "128", "-t" }));
    ASSERT_TRUE (lameEncode (temp, b, 1.0, 48000, { "-b", "128", "-t" }));

    const auto scanA = scanMp3Frames (a);
    const auto scanB = scanMp3Frames (b);
    // Each file scans well alone, so a short total for the joined file comes from the change of
    // kind.
    ASSERT_TRUE (scanA.valid && scanB.valid);

    const auto file = temp / "joined.mp3";
    auto joined = loadBytes (a);
    const auto tail = loadBytes (b);
    joined.insert (joined.end(), tail.begin(), tail.end());
    ASSERT_TRUE (saveBytes (file, joined));

    const auto scan = scanMp3Frames (file);
    ASSERT_TRUE (scan.valid);
    EXPECT_EQ (scan.sampleRate, 44100);
    EXPECT_EQ (scan.totalSamples, scanA.totalSamples);
}

TEST (Mp3FrameScan, MpegTwoLayerThreeIsScannedAndRefused)
{
    TempFolder temp;
    const auto file = temp / "low.mp3";
    ASSERT_TRUE (lameEncode (temp, file, 2.0, 22050, { "-b", "64" }));

    const auto scan = scanMp3Frames (file);
    ASSERT_TRUE (scan.valid);
    EXPECT_EQ (scan.samplesPerFrame, 576);
    EXPECT_EQ (scan.sampleRate, 22050);
    EXPECT_EQ (scan.totalSamples, 576 * ffprobeFrames (file));
    // The scan accepts 576-sample frames; it is opening a reader that refuses the file.
    EXPECT_EQ (openReader (file), nullptr);
}

TEST (Mp3FramesStream, PositionsClampToTheShownBytes)
{
    TempFolder temp;
    const auto file = temp / "bytes.bin";
    std::vector<std::uint8_t> bytes (10000);

    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = (std::uint8_t) (i * 13);

    ASSERT_TRUE (saveBytes (file, bytes));
    // Covers ranges that touch, a range of one byte and one that ends with the file. The lengths
    // 1000 + 400 + 1 + 1000 show 2401 bytes, with shown position 1400 at file byte 4000 and 1401
    // at 9000.
    const std::vector<Mp3FrameRange> ranges { { 100, 1100 }, { 1100, 1500 }, { 4000, 4001 }, { 9000, 10000 } };
    Mp3FramesStream stream (std::make_unique<juce::FileInputStream> (file), ranges);
    const auto want = rangeBytes (bytes, ranges);

    EXPECT_EQ (stream.getTotalLength(), (juce::int64) want.size());
    EXPECT_EQ (readStream (stream, 1), want);
    EXPECT_TRUE (stream.isExhausted());

    // These are the first and last positions around the range borders. A read of 700 from 1399
    // takes 1, 1 and 698 bytes from three ranges. At least 1000 bytes remain at each position, so
    // a short read is an error.
    for (juce::int64 p : { (juce::int64) 0, (juce::int64) 999, (juce::int64) 1399, (juce::int64) 1400, (juce::int64) 1401 })
    {
        ASSERT_TRUE (stream.setPosition (p));
        std::uint8_t piece[700];
        const auto n = stream.read (piece, 700);
        const auto expected = std::min ((juce::int64) 700, (juce::int64) want.size() - p);
        ASSERT_EQ (n, expected);
        EXPECT_EQ (std::vector<std::uint8_t> (piece, piece + n), std::vector<std::uint8_t> (want.begin() + p, want.begin() + p + n)) << p;
    }

    // Seeking outside the shown bytes still returns true; the position is clamped to 2401 here and
    // to 0 below, where the stream must also stop reporting that it is exhausted.
    ASSERT_TRUE (stream.setPosition (1 << 30));
    EXPECT_EQ (stream.getPosition(), (juce::int64) want.size());
    EXPECT_TRUE (stream.isExhausted());
    std::uint8_t b;
    EXPECT_EQ (stream.read (&b, 1), 0);
    ASSERT_TRUE (stream.setPosition (-5));
    EXPECT_EQ (stream.getPosition(), 0);
    EXPECT_FALSE (stream.isExhausted());
}
