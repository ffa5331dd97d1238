/*
 * Opens real, damaged and hand-made audio files through openReader and compares length and samples
 * with what outside tools decode or with values known from construction. Most tests write a file
 * into a temporary folder, often patch its bytes, then open it and read it back. The patches
 * depend on exact header offsets, so the layout is asserted first where a tool wrote it. Other
 * tests cover the usable ranges, file names, the per-thread format manager, the scanning of MP3
 * frames and reading part of a set. The command-line encoders and decoders must be installed for
 * the tests that call them.
 */
#include "engine/measuring/AnalyseFile.h"
#include "engine/measuring/Analysis.h"
#include "engine/reading/HeaderRepair.h"
#include "engine/reading/Mp3FrameScan.h"
#include "engine/reading/SetReader.h"
#include "support/AudioFixtures.h"
#include "support/HandMadeFlac.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace trevanta;
using namespace trevanta::test;

namespace
{
    // Different lengths give infinity, so a caller's upper limit fails instead of comparing just
    // the common part. Two empty vectors give 0.
    float maxDifference (const std::vector<float>& a, const std::vector<float>& b)
    {
        if (a.size() != b.size())
            return INFINITY;

        float worst = 0;

        for (size_t i = 0; i < a.size(); ++i)
            worst = std::max (worst, std::abs (a[i] - b[i]));

        return worst;
    }

    /** Frames of a FLAC file as `flac -a` lists them: byte offset and first sample. */
    struct FlacFrameInfo { juce::int64 offset, firstSample, blockSize; };

    // Runs the flac tool in analysis mode and parses its text. If the tool fails the list is
    // empty, which the caller's check on the number of frames catches.
    std::vector<FlacFrameInfo> flacFrames (const TempFolder& temp, const juce::File& flac)
    {
        const auto analysis = temp / "analysis.ana";
        std::vector<FlacFrameInfo> frames;

        if (! runTool ({ "flac", "--silent", "-a", "-f", "-o", analysis.getFullPathName(), flac.getFullPathName() }))
            return frames;

        // The first sample of a frame is the sum of the block sizes before it: blocks of 4096
        // start at 0, 4096, 8192. This also holds when block sizes vary.
        juce::int64 sample = 0;

        for (auto& line : juce::StringArray::fromLines (analysis.loadFileAsString()))
        {
            if (! line.startsWith ("frame="))
                continue;

            const auto offset = line.fromFirstOccurrenceOf ("offset=", false, false).getLargeIntValue();
            const auto block = line.fromFirstOccurrenceOf ("blocksize=", false, false).getLargeIntValue();
            frames.push_back ({ offset, sample, block });
            sample += block;
        }

        analysis.deleteFile();
        return frames;
    }

    // Patches the claimed length in place. The high nibble of byte 21 belongs to the bit depth and
    // is kept. A total of 882000, or 0xD7550, puts 00 0D 75 50 into bytes 22 to 25.
    void setStreamInfoTotal (std::vector<std::uint8_t>& flac, std::uint64_t total)
    {
        // STREAMINFO starts at byte 8; the 36-bit total sits in bytes 21 (low nibble) to 25.
        flac[21] = (std::uint8_t) ((flac[21] & 0xF0) | ((total >> 32) & 0x0F));

        for (int i = 0; i < 4; ++i)
            flac[22 + (size_t) i] = (std::uint8_t) (total >> (8 * (3 - i)));
    }

    // Carries just the properties that readerIsUsable looks at, with no stream behind it, so that
    // extreme values need no file. Reading from it fails.
    struct FakeReader : juce::AudioFormatReader
    {
        FakeReader (const char* name, double rate, unsigned channels, juce::int64 length, unsigned bits, bool isFloat)
            : juce::AudioFormatReader (nullptr, name)
        {
            sampleRate = rate;
            numChannels = channels;
            lengthInSamples = length;
            bitsPerSample = bits;
            usesFloatingPointData = isFloat;
        }

        bool readSamples (int* const*, int, int, juce::int64, int) override { return false; }
    };
}

TEST (SetReader, ValidationRanges)
{
    struct Case { const char* format; double rate; unsigned channels; juce::int64 length; unsigned bits; bool isFloat; bool usable; };

    // The limits come in pairs of last accepted and first refused value: rates of 1000 to 1000000
    // Hz, 1 to 64 channels, lengths of 0 to 2^40 - 1. The accepted bit depths depend on the
    // format, so 12 bits pass for FLAC but not for WAV.
    const Case cases[] = {
        { "WAV file", 44100, 2, 1000, 16, false, true },
        { "WAV file", 1000, 1, 0, 8, false, true },
        { "WAV file", 999, 2, 1000, 16, false, false },
        { "WAV file", 1000000, 64, 1000, 24, false, true },
        { "WAV file", 1000001, 2, 1000, 24, false, false },
        { "WAV file", std::nan (""), 2, 1000, 16, false, false },
        { "WAV file", 44100, 0, 1000, 16, false, false },
        { "WAV file", 44100, 65, 1000, 16, false, false },
        { "WAV file", 44100, 2, -1, 16, false, false },
        { "WAV file", 44100, 2, 0xFFFFFFFFFFll, 16, false, true },
        { "WAV file", 44100, 2, 0x10000000000ll, 16, false, false },
        { "WAV file", 44100, 2, 1000, 32, false, true },
        { "WAV file", 44100, 2, 1000, 12, false, false },
        { "WAV file", 44100, 2, 1000, 32, true, true },
        { "WAV file", 44100, 2, 1000, 64, true, false },
        { "AIFF file", 44100, 2, 1000, 24, true, false },
        { "FLAC file", 44100, 2, 1000, 12, false, true },
        { "FLAC file", 44100, 2, 1000, 4, false, true },
        { "FLAC file", 44100, 2, 1000, 3, false, false },
        { "FLAC file", 44100, 2, 1000, 33, false, false },
        { "MP3 file", 44100, 2, 1000, 0, false, true },
        { "MP3 file", 44100, 2, 1000, 32, true, true },
        { "MP3 file", 500, 2, 1000, 32, true, false },
    };

    for (const auto& c : cases)
    {
        FakeReader reader (c.format, c.rate, c.channels, c.length, c.bits, c.isFloat);
        EXPECT_EQ (readerIsUsable (reader), c.usable)
            << c.format << " " << c.rate << " Hz, " << c.channels << " ch, " << c.length << " samples, " << c.bits << " bits";
    }
}

TEST (SetReader, FileKindsAndWildcard)
{
    struct Case { const char* name; bool supported; };

    // Case is ignored and only the last extension counts, so "set.wav.bak" is refused, as is
    // "wav", a bare name without a dot.
    for (const auto& c : { Case { "set.wav", true }, Case { "set.WAVE", true }, Case { "a.b.Aif", true },
                           Case { "set.aiff", true }, Case { "set.AIFC", true }, Case { "set.flac", true },
                           Case { "set.Mp3", true }, Case { "set.ogg", false }, Case { "set.wav.bak", false },
                           Case { "wav", false }, Case { "set.m4a", false } })
        EXPECT_EQ (isSupportedSetFile (juce::File ("/tmp").getChildFile (c.name)), c.supported) << c.name;

    EXPECT_EQ (setFileWildcard(), "*.wav;*.wave;*.aif;*.aiff;*.aifc;*.flac;*.mp3");
}

TEST (SetReader, FormatManagerIsPerThreadWithFourFormats)
{
    auto& manager = getFormatManager();
    EXPECT_EQ (&manager, &getFormatManager());
    ASSERT_EQ (manager.getNumKnownFormats(), 4);

    const char* names[] = { "WAV", "AIFF", "FLAC", "MP3" };

    // The order matters as well as the set: the first format registered is also expected to be the
    // default one.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE (manager.getKnownFormat (i)->getFormatName().containsIgnoreCase (names[i])) << i;

    EXPECT_EQ (manager.getDefaultFormat(), manager.getKnownFormat (0));

    juce::AudioFormatManager* other = nullptr;
    // The join makes the write to other visible here. The pointer is only compared, never
    // followed, because the other thread's manager may be gone once that thread has ended.
    std::thread ([&] { other = &getFormatManager(); }).join();
    EXPECT_NE (other, &manager);
}

TEST (SetReader, RealFilesReadAsTheToolsDecodeThem)
{
    TempFolder temp;

    struct Case
    {
        const char* name;
        int bits;
        juce::StringArray soxArgs;
        const char* formatName;
    };

    // The bit depths cover integer and float samples. soxArgs sets the encoding where the depth
    // alone does not settle it, such as 32-bit integer against 32-bit float, or the container for
    // the .wave name.
    const Case cases[] = {
        { "pcm8.wav", 8, {}, "WAV" },
        { "pcm16.wav", 16, {}, "WAV" },
        { "pcm24.wav", 24, {}, "WAV" },
        { "pcm32.wav", 32, { "-e", "signed-integer" }, "WAV" },
        { "float.wav", 32, { "-e", "floating-point" }, "WAV" },
        { "pcm16.wave", 16, { "-t", "wav" }, "WAV" },
        { "pcm8.aiff", 8, {}, "AIFF" },
        { "pcm16.aif", 16, {}, "AIFF" },
        { "pcm24.aiff", 24, {}, "AIFF" },
        { "pcm32.aiff", 32, {}, "AIFF" },
        { "pcm16.aifc", 16, {}, "AIFF" },
        { "pcm16.flac", 16, {}, "FLAC" },
        { "pcm24.flac", 24, {}, "FLAC" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = temp / c.name;
        ASSERT_TRUE (makeSine (file, 1.5, 44100, 2, c.bits, c.soxArgs));

        auto reader = openReader (file);
        ASSERT_NE (reader, nullptr);
        EXPECT_TRUE (reader->getFormatName().containsIgnoreCase (c.formatName)) << reader->getFormatName();
        EXPECT_EQ (reader->lengthInSamples, soxiSamples (file));
        EXPECT_EQ ((int) reader->bitsPerSample, c.bits);
        // The tolerance leaves room for float rounding between two decoders. It is far below one
        // 16-bit step, about 3.1e-5, and equals roughly eight 24-bit steps.
        EXPECT_LE (maxDifference (readInterleaved (*reader), soxDecode (file)), 1.0e-6f);
    }

    // RF64 as ffmpeg writes it
    const auto source = temp / "source.wav";
    const auto rf64 = temp / "rf64.wav";
    ASSERT_TRUE (makeSine (source, 1.5, 48000, 2, 24));
    ASSERT_TRUE (runTool ({ "ffmpeg", "-v", "error", "-y", "-i", source.getFullPathName(), "-c:a", "pcm_s24le",
                            "-rf64", "always", rf64.getFullPathName() }));
    // A plain WAV starts with "RI", so these two letters prove that ffmpeg really wrote the 64-bit
    // form and that the test does not pass on an ordinary file.
    ASSERT_EQ (loadBytes (rf64)[0], 'R');
    ASSERT_EQ (loadBytes (rf64)[1], 'F');
    auto reader = openReader (rf64);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, soxiSamples (source));
    // The samples are compared with the source and not with the RF64 file, so the reference does
    // not depend on sox reading RF64.
    EXPECT_LE (maxDifference (readInterleaved (*reader), soxDecode (source)), 1.0e-6f);
}

TEST (SetReader, RefusedFormats)
{
    TempFolder temp;

    const auto wav64 = temp / "double.wav";
    ASSERT_TRUE (makeSine (wav64, 0.5, 44100, 2, 64, { "-e", "floating-point" }));
    EXPECT_EQ (openReader (wav64), nullptr) << "64-bit float";

    const auto wav12 = temp / "twelve.wav";
    ASSERT_TRUE (pcmWav (2, 44100, 12, 4000, 4000).writeTo (wav12));
    EXPECT_EQ (openReader (wav12), nullptr) << "12-bit WAV";

    struct Case { const char* name; int channels; int rate; bool opens; };

    for (const auto& c : { Case { "999 Hz", 2, 999, false }, Case { "1000 Hz", 2, 1000, true },
                           Case { "65 channels", 65, 44100, false }, Case { "64 channels", 64, 44100, true } })
    {
        const auto file = temp / "rate.wav";
        // 200 bytes per channel are 100 frames of 16 bits, whatever the channel count. The
        // header's size and the data agree, so only the rate or channel limit decides.
        ASSERT_TRUE (pcmWav (c.channels, c.rate, 16, (juce::uint32) c.channels * 200, (size_t) c.channels * 200).writeTo (file));
        auto reader = openReader (file);
        EXPECT_EQ (reader != nullptr, c.opens) << c.name;

        if (reader != nullptr)
            EXPECT_EQ (reader->lengthInSamples, 100) << c.name;
    }

    // a WAV under a name that no format claims is not opened
    const auto good = temp / "good.wav";
    ASSERT_TRUE (makeSine (good, 0.5, 44100, 2, 16));
    const auto bin = temp / "good.bin";
    // The copy has the same bytes as a file that would open, so the refusal can only come from its
    // extension.
    ASSERT_TRUE (good.copyFileTo (bin));
    EXPECT_EQ (openReader (bin), nullptr);
    EXPECT_EQ (openReader (temp / "missing.wav"), nullptr);
}

TEST (SetReader, DamagedWavAndAiffHeadersReadAsTheIntactFile)
{
    TempFolder temp;
    const auto intactWav = temp / "intact.wav";
    ASSERT_TRUE (makeSine (intactWav, 2.0, 44100, 2, 16, { "-e", "signed-integer" }));
    const auto wavBytes = loadBytes (intactWav);
    // The cases patch fixed offsets: the data size at byte 40 and the RIFF size at byte 4. This
    // holds only for the plain 44-byte header, with "data" at byte 36.
    ASSERT_EQ (std::string (wavBytes.begin() + 36, wavBytes.begin() + 40), "data");
    const auto expected = soxDecode (intactWav);
    const auto frames = soxiSamples (intactWav);

    struct Case { const char* name; size_t offset; juce::uint32 value; const char* extension; };

    const Case cases[] = {
        { "data size 0", 40, 0, "wav" },
        { "data size 0xFFFFFFFF", 40, 0xFFFFFFFF, "wav" },
        { "riff size 0", 4, 0, "wav" },
        { "data size 0 as .wave", 40, 0, "wave" },
        { "data size 0 in capitals", 40, 0, "WAV" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto bytes = wavBytes;
        ByteWriter w;
        w.bytes = bytes;
        w.setLe32 (c.offset, c.value);
        const auto file = temp / (juce::String ("damaged.") + c.extension);
        ASSERT_TRUE (w.writeTo (file));

        auto reader = openReader (file);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, frames);
        // Exact equality is meant here: the repair concerns sizes alone, so the samples must be
        // the same as those of the intact file, with no shift by even one byte.
        EXPECT_EQ (readInterleaved (*reader), expected);
        EXPECT_EQ (loadBytes (file), w.bytes) << "the source file is never written";
    }

    // AIFF whose sound chunk claims far more than the file holds, and one with COMM after SSND
    const auto intactAiff = temp / "intact.aiff";
    ASSERT_TRUE (makeSine (intactAiff, 2.0, 44100, 2, 16));
    const auto aiffBytes = loadBytes (intactAiff);
    const auto aiffExpected = soxDecode (intactAiff);
    size_t comm = 0, ssnd = 0;

    // Finds the two chunks whose fields are patched below. The sizes are big-endian, and size & 1
    // steps over the pad byte after an odd chunk.
    for (size_t p = 12; p + 8 <= aiffBytes.size();)
    {
        const std::string chunkId (aiffBytes.begin() + (long) p, aiffBytes.begin() + (long) p + 4);
        const auto size = ((size_t) aiffBytes[p + 4] << 24) | ((size_t) aiffBytes[p + 5] << 16) | ((size_t) aiffBytes[p + 6] << 8) | aiffBytes[p + 7];

        if (chunkId == "COMM") comm = p;
        if (chunkId == "SSND") ssnd = p;

        p += 8 + size + (size & 1);
    }

    ASSERT_GT (comm, 0u);
    ASSERT_GT (ssnd, comm);

    {
        ByteWriter w;
        w.bytes = aiffBytes;
        // The sound size and the frame count both claim 600 seconds, 105840000 bytes, where the
        // file holds 2. The FORM size is 0 too, so no header field gives the true length and the
        // file's own size has to.
        w.setBe32 (ssnd + 4, 44100 * 4 * 600);
        w.setBe32 (comm + 10, 44100 * 600);
        w.setBe32 (4, 0);
        const auto file = temp / "long.aiff";
        ASSERT_TRUE (w.writeTo (file));
        auto reader = openReader (file);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, frames);
        EXPECT_EQ (readInterleaved (*reader), aiffExpected);
    }

    // sizes a recorder never wrote: 0 or 0xFFFFFFFF in the frame count, the sound size or both
    {
        // A value of -1 leaves that field as sox wrote it. The fields are 64 bits wide so that
        // 0xFFFFFFFF stays positive and distinct from -1.
        struct Unwritten { const char* name; juce::int64 frames; juce::int64 sound; };

        const Unwritten unwritten[] = {
            { "frames 0", 0, -1 },
            { "frames 0xFFFFFFFF", 0xFFFFFFFF, -1 },
            { "sound size 0", -1, 0 },
            { "sound size 0xFFFFFFFF", -1, 0xFFFFFFFF },
            { "both 0", 0, 0 },
            { "both 0xFFFFFFFF", 0xFFFFFFFF, 0xFFFFFFFF },
        };

        for (const auto& u : unwritten)
        {
            SCOPED_TRACE (u.name);
            ByteWriter w;
            w.bytes = aiffBytes;

            if (u.frames >= 0)
                w.setBe32 (comm + 10, (juce::uint32) u.frames);

            if (u.sound >= 0)
                w.setBe32 (ssnd + 4, (juce::uint32) u.sound);

            const auto file = temp / "unwritten.aiff";
            ASSERT_TRUE (w.writeTo (file));
            auto reader = openReader (file);
            ASSERT_NE (reader, nullptr);
            EXPECT_EQ (reader->lengthInSamples, frames);
            EXPECT_EQ (readInterleaved (*reader), aiffExpected);
        }
    }

    {
        // move COMM after SSND
        const auto commSize = 8 + (((size_t) aiffBytes[comm + 6] << 8) | aiffBytes[comm + 7]);
        std::vector<std::uint8_t> moved (aiffBytes.begin(), aiffBytes.begin() + (long) comm);
        moved.insert (moved.end(), aiffBytes.begin() + (long) (comm + commSize), aiffBytes.end());
        // Moving the chunk keeps the total size, so the FORM size stays right and the order of the
        // chunks is the only difference. Such a file is refused, not read with a guessed format.
        moved.insert (moved.end(), aiffBytes.begin() + (long) comm, aiffBytes.begin() + (long) (comm + commSize));
        const auto file = temp / "late.aiff";
        ASSERT_TRUE (saveBytes (file, moved));
        EXPECT_EQ (openReader (file), nullptr);
    }
}

TEST (SetReader, FlacLengthIsShortenedToItsLastConfirmedFrame)
{
    TempFolder temp;
    const auto intact = temp / "intact.flac";
    const int rate = 44100;
    ASSERT_TRUE (makeSine (intact, 20.0, rate, 2, 16));
    const auto bytes = loadBytes (intact);
    const auto frames = flacFrames (temp, intact);
    // Guards against an empty or short list from the tool, which the frame lookups below could not
    // work with.
    ASSERT_GT (frames.size(), 100u);
    const auto claimed = soxiSamples (intact);
    ASSERT_EQ (toolOutput ({ "metaflac", "--show-total-samples", intact.getFullPathName() }).getLargeIntValue(), claimed);
    EXPECT_EQ (flacTrueLength (intact), claimed);

    const auto expected = soxDecode (intact);

    // cut by 10 %: the frames end where the last frame whose header is complete ends
    {
        const auto cutSize = bytes.size() * 9 / 10;
        const auto file = temp / "cut.flac";
        ASSERT_TRUE (saveBytes (file, { bytes.begin(), bytes.begin() + (long) cutSize }));

        juce::int64 end = -1;

        // A FLAC frame header is at most 16 bytes long, so offset + 16 within the cut means a
        // complete header. The frame's whole block counts towards the length even if its audio is
        // cut short.
        for (const auto& f : frames)
            if (f.offset + 16 <= (juce::int64) cutSize)
                end = f.firstSample + f.blockSize;

        EXPECT_EQ (flacTrueLength (file), end);
        auto reader = openReader (file);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, end);

        // what is complete reads as the intact file
        const auto complete = frames[frames.size() * 8 / 10].firstSample;
        const auto part = readInterleaved (*reader, 0, complete);
        EXPECT_LE (maxDifference (part, { expected.begin(), expected.begin() + (long) (complete * 2) }), 1.0e-6f);
    }

    // claims a little more than the frames hold (less than 0.1 s), or less: the claim stands
    for (const auto extra : { (juce::int64) (0.05 * rate), (juce::int64) -10000 })
    {
        SCOPED_TRACE (extra);
        auto changed = bytes;
        setStreamInfoTotal (changed, (std::uint64_t) (claimed + extra));
        const auto file = temp / "claim.flac";
        ASSERT_TRUE (saveBytes (file, changed));
        EXPECT_EQ (flacTrueLength (file), claimed);
        auto reader = openReader (file);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, claimed + extra);
    }

    // claims 0.2 s more: shortened
    {
        auto changed = bytes;
        // 8820 samples too many is over the tolerance of 0.1 s, which is 4410 samples at this
        // rate, so the reader falls back to the counted 882000.
        setStreamInfoTotal (changed, (std::uint64_t) (claimed + rate / 5));
        const auto file = temp / "long.flac";
        ASSERT_TRUE (saveBytes (file, changed));
        auto reader = openReader (file);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, claimed);
        EXPECT_EQ (readInterleaved (*reader), expected);
    }

    // not FLAC at all, or too short to tell
    EXPECT_EQ (flacTrueLength (temp / "missing.flac"), -1);
    const auto tiny = temp / "tiny.flac";
    // The marker and STREAMINFO take 42 of the 50 bytes. The 8 that remain cannot hold an audio
    // frame, so there is nothing to count and the result is -1.
    ASSERT_TRUE (saveBytes (tiny, { bytes.begin(), bytes.begin() + 50 }));
    EXPECT_EQ (flacTrueLength (tiny), -1);
}

TEST (SetReader, FlacWithoutSampleCountKeepsTheCountedLength)
{
    TempFolder temp;
    const auto wav = temp / "source.wav";
    ASSERT_TRUE (makeSine (wav, 3.0, 44100, 2, 16, { "-e", "signed-integer" }));
    const auto frames = soxiSamples (wav);
    const auto expected = soxDecode (wav);

    // ffmpeg writing to a pipe cannot go back to fill in the header's count
    const auto piped = temp / "piped.flac";
    // The paths are handed over as $1 and $2 and not pasted into the script, so spaces in them do
    // no harm. The second "sh" only fills $0.
    ASSERT_TRUE (runTool ({ "sh", "-c", "ffmpeg -v error -i \"$1\" -f flac pipe:1 > \"$2\"", "sh",
                            wav.getFullPathName(), piped.getFullPathName() }));
    ASSERT_TRUE (runTool ({ "flac", "-s", "-t", piped.getFullPathName() })) << "the tool accepts it";
    // In STREAMINFO a total of 0 means unknown, not empty. The file is valid FLAC, and the reader
    // has to find the length from the frames.
    ASSERT_EQ (toolOutput ({ "metaflac", "--show-total-samples", piped.getFullPathName() }), "0");

    // a recorder that stopped before rewriting the header
    const auto written = temp / "written.flac";
    ASSERT_TRUE (runTool ({ "flac", "-s", "-f", "-o", written.getFullPathName(), wav.getFullPathName() }));
    auto zeroed = loadBytes (written);
    setStreamInfoTotal (zeroed, 0);
    const auto unwritten = temp / "unwritten.flac";
    ASSERT_TRUE (saveBytes (unwritten, zeroed));

    for (const auto& file : { piped, unwritten })
    {
        SCOPED_TRACE (file.getFileName());
        auto reader = openReader (file);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, frames);
        EXPECT_LE (maxDifference (readInterleaved (*reader), expected), 1.0e-6f);
        reader.reset();

        juce::String error;
        // The part starts at 0 and its length of -1 stands for everything up to the end, which is
        // why numSamples must equal the full frame count.
        const auto analysis = analyseFile (file, error, {}, { 0, -1 });
        ASSERT_NE (analysis, nullptr) << error;
        EXPECT_EQ (analysis->numSamples, frames);
    }
}

TEST (SetReader, FlacLengthClaimBeyondWhatTheFileHoldsIsCounted)
{
    // One frame of a second at 48 kHz (48 KB), whose header claims 54 hours. With a single
    // frame the frames near the end cannot confirm a length, so only the claim is left.
    TempFolder temp;
    HandMadeFlac flac (10, 8, false);
    std::vector<int> samples (48000);

    // An amplitude of 60 stays within the 8-bit range of this stream, -128 to 127.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = (int) std::lround (60.0 * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * (double) i / 48000.0));

    flac.addFrame (samples);
    // The product is 9331200000, more than 32 bits hold, hence the cast before multiplying. It is
    // still below 2^40, so the range check on lengths alone would let the claim through.
    const auto claimed = (long long) 54 * 3600 * 48000;
    const auto file = temp / "claims.flac";
    ASSERT_TRUE (saveBytes (file, flac.file (48000, claimed)));
    ASSERT_LT (file.getSize(), 50000);
    // Confirms the precondition of this test: the frames give no answer, so the length of 48000
    // below must come from weighing the claim against the file.
    ASSERT_EQ (flacTrueLength (file), -1);

    auto reader = openReader (file);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 48000);
    reader.reset();

    // so the measurement's arrays follow the audio, not the header
    juce::String error;
    const auto analysis = analyseFile (file, error, {}, { 0, -1 });
    ASSERT_NE (analysis, nullptr) << error;
    EXPECT_EQ (analysis->numSamples, 48000);
    // 1500 entries are one for every 32 samples, and the 10 block powers one for every 4800. Sized
    // by the claim, truePeak alone would need 291600000 entries.
    EXPECT_EQ (analysis->truePeak.size(), 1500u);
    EXPECT_EQ (analysis->blockPower.size(), 10u);

    // a claim the file could hold stands (the frames decide only when they can be confirmed)
    const auto plausible = temp / "plausible.flac";
    // Twice the real length is still accepted, so a claim is not replaced merely because it is
    // wrong, and a reader's length can exceed the audio present.
    ASSERT_TRUE (saveBytes (plausible, flac.file (48000, 96000)));
    auto second = openReader (plausible);
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (second->lengthInSamples, 96000);
}

TEST (SetReader, VariableBlockFlacIsMeasuredBySampleNumbers)
{
    TempFolder temp;
    HandMadeFlac flac (9, 16, true);
    std::vector<int> all;
    // Uneven sizes make it impossible to get a position by multiplying a frame number by one block
    // size. They add up to 23940 samples, so four rounds give 95760.
    const int sizes[] = { 1000, 3000, 500, 4096, 2000, 777, 4000, 4000, 1234, 3333 };

    for (int round = 0; round < 4; ++round)
        for (auto size : sizes)
        {
            std::vector<int> block ((size_t) size);

            for (auto& s : block)
            {
                // The phase comes from the running total, so the wave goes on smoothly across
                // block borders and a sample placed wrongly shows as a wrong value.
                s = (int) (20000.0 * std::sin ((double) all.size() * 0.01));
                all.push_back (s);
            }

            flac.addFrame (block);
        }

    const auto total = (juce::int64) all.size();
    const auto file = temp / "variable.flac";
    ASSERT_TRUE (saveBytes (file, flac.file (44100)));
    ASSERT_TRUE (runTool ({ "flac", "--silent", "-t", file.getFullPathName() }));
    EXPECT_EQ (flacTrueLength (file), total);

    auto reader = openReader (file);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, total);
    const auto samples = readInterleaved (*reader);
    // The interleaved data has as many values as there are samples, since the stream has one
    // channel. The indices below therefore need no channel factor.
    ASSERT_EQ ((juce::int64) samples.size(), total);

    for (size_t i = 0; i < all.size(); i += 97)
        ASSERT_EQ (samples[i], (float) all[i] / 32768.0f) << i;

    // a seek into the middle of a block
    const auto middle = readInterleaved (*reader, 12345, 10);

    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (middle[(size_t) i], (float) all[(size_t) (12345 + i)] / 32768.0f);

    // the header claims a whole block more than the frames hold
    const auto claimed = temp / "claimed.flac";
    ASSERT_TRUE (saveBytes (claimed, flac.file (44100, total + 44100)));
    EXPECT_EQ (flacTrueLength (claimed), total);
    auto shortened = openReader (claimed);
    ASSERT_NE (shortened, nullptr);
    EXPECT_EQ (shortened->lengthInSamples, total);
}

TEST (SetReader, TwelveBitFlacPassesTheBitDepthCheck)
{
    TempFolder temp;
    HandMadeFlac flac (9, 12, false);
    std::vector<int> block (4096);

    for (int f = 0; f < 20; ++f)
    {
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = (int) ((i * 37 + (size_t) f) % 4096) - 2048;

        flac.addFrame (block);
    }

    const auto file = temp / "twelve.flac";
    ASSERT_TRUE (saveBytes (file, flac.file (44100)));
    auto reader = openReader (file);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->bitsPerSample, 12u);
    EXPECT_EQ (reader->lengthInSamples, 20 * 4096);

    juce::AudioBuffer<float> buffer (1, 4);
    ASSERT_TRUE (reader->read (&buffer, 0, 4, 4096 * 3 + 1, true, false));
    // Position 4096 * 3 + 1 is sample 1 of frame 3: (37 + 3) - 2048 = -2008, and divided by 2048
    // that is about -0.98. The divisor is 2^11, full scale for 12 bits.
    EXPECT_EQ (buffer.getSample (0, 0), (float) ((int) ((37 + 3) % 4096) - 2048) / 2048.0f);
}

TEST (SetReader, Mp3IsReadThroughItsFrames)
{
    TempFolder temp;
    const auto wav = temp / "source.wav";
    ASSERT_TRUE (makeSine (wav, 3.0, 44100, 2, 16));

    struct Case { const char* name; juce::StringArray encoder; };

    const Case cases[] = {
        { "CBR with ID3v2 and Info", { "lame", "--quiet", "-b", "256", "--tt", "Set", "--id3v2-only" } },
        { "VBR with Xing", { "lame", "--quiet", "-V", "4" } },
        { "Layer II", { "ffmpeg", "-v", "error", "-y", "-f", "wav" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = temp / "set.mp3";
        auto args = c.encoder;

        // ffmpeg needs its input marked with -i and its output codec after it, so the "-f wav"
        // already in the list applies to the input. lame simply takes the input and output paths.
        if (args[0] == "ffmpeg")
            args.addArray ({ "-i", wav.getFullPathName(), "-c:a", "mp2", "-b:a", "192k", "-f", "mp2", file.getFullPathName() });
        else
            args.addArray ({ wav.getFullPathName(), file.getFullPathName() });

        ASSERT_TRUE (runTool (args));
        const auto scan = scanMp3Frames (file);
        ASSERT_TRUE (scan.valid);

        auto reader = openReader (file);
        ASSERT_NE (reader, nullptr);
        EXPECT_TRUE (reader->getFormatName().containsIgnoreCase ("MP3"));
        EXPECT_EQ (reader->sampleRate, 44100.0);
        EXPECT_EQ (reader->numChannels, 2u);
        EXPECT_LE (reader->lengthInSamples, scan.totalSamples);
        // The reader may be shorter than the counted frames by up to 1152 samples, one frame, when
        // the decoder cannot deliver the last one. It must never be longer.
        EXPECT_GE (reader->lengthInSamples, scan.totalSamples - 1152);

        // the last sample reads, and so does the whole file
        juce::AudioBuffer<float> buffer (2, 1);
        EXPECT_TRUE (reader->read (&buffer, 0, 1, reader->lengthInSamples - 1, true, true));
        bool allRead = false;
        const auto all = readInterleaved (*reader, 0, -1, &allRead);
        EXPECT_TRUE (allRead);
        float peak = 0;

        for (auto s : all)
            peak = std::max (peak, std::abs (s));

        // The test tone peaks at 0.5. Lossy coding shifts the peak a little, so the margin is
        // wide, but silence or wrongly scaled samples still fail.
        EXPECT_NEAR (peak, 0.5f, 0.05f);
    }
}

TEST (SetReader, Mp3LengthFromTheLastFramesMatchesDecodingTheWholeStream)
{
    // The reference: the decoder run over every frame, probing back from the counted end
    // until the last sample reads, as a reader of the whole stream would.
    const auto wholeStreamLength = [] (const juce::File& file, const Mp3Scan& scan)
    {
        auto stream = std::make_unique<juce::FileInputStream> (file);
        juce::MP3AudioFormat format;
        // The reader takes over the stream; passing true also has it deleted if opening fails. The
        // decoder gets the frame ranges only, without the tags or junk between them.
        std::unique_ptr<juce::AudioFormatReader> reader (
            format.createReaderFor (new Mp3FramesStream (std::move (stream), scan.ranges), true));

        if (reader == nullptr)
            return (juce::int64) -1;

        juce::AudioBuffer<float> probe ((int) reader->numChannels, 1);
        auto counted = scan.totalSamples;

        // Steps back one frame of 1152 samples at a time, at most 8 times. The result is the first
        // length whose last sample decodes, or the value left after the final step.
        for (int tries = 0; tries < 8 && counted > 0; ++tries, counted -= 1152)
        {
            // Set before each probe so that the sample asked for is the last one inside the
            // reader's own length.
            reader->lengthInSamples = counted;

            if (reader->read (&probe, 0, 1, counted - 1, true, true))
                break;
        }

        return counted;
    };

    TempFolder temp;
    const auto wav = temp / "source.wav";
    const auto file = temp / "set.mp3";

    struct Case { const char* name; double seconds; juce::StringArray encoder; };

    // lengths chosen so that the frame count falls on every remainder of 4
    const Case cases[] = {
        { "CBR 320 with Info", 4.0, { "lame", "--quiet", "-b", "320" } },
        { "CBR 320, a frame longer", 4.03, { "lame", "--quiet", "-b", "320" } },
        { "CBR 128, two frames longer", 4.06, { "lame", "--quiet", "-b", "128" } },
        { "VBR with Xing", 4.09, { "lame", "--quiet", "-V", "2" } },
        { "shorter than the kept tail", 0.3, { "lame", "--quiet", "-b", "192" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (makeSine (wav, c.seconds, 44100, 2, 16));
        auto args = c.encoder;
        args.addArray ({ wav.getFullPathName(), file.getFullPathName() });
        ASSERT_TRUE (runTool (args));

        const auto scan = scanMp3Frames (file);
        ASSERT_TRUE (scan.valid);
        const auto expected = wholeStreamLength (file, scan);
        ASSERT_GT (expected, 0);
        EXPECT_EQ (mp3DecodableLength (file, scan), expected);

        // a file cut inside its last frame
        auto bytes = loadBytes (file);
        // A 128 kbit/s frame at 44.1 kHz has 417 or 418 bytes, so taking off 300 leaves its header
        // in place while its audio is incomplete. Frames at the higher constant rates are larger
        // still.
        bytes.resize (bytes.size() - 300);
        const auto cut = temp / "cut.mp3";
        ASSERT_TRUE (saveBytes (cut, bytes));
        const auto cutScan = scanMp3Frames (cut);
        ASSERT_TRUE (cutScan.valid);
        // The cut file gets its own reference, because the scan and the decoder may both see a
        // different end from that of the intact file.
        EXPECT_EQ (mp3DecodableLength (cut, cutScan), wholeStreamLength (cut, cutScan));

        auto reader = openReader (cut);
        ASSERT_NE (reader, nullptr);
        juce::AudioBuffer<float> last (2, 1);
        EXPECT_TRUE (reader->read (&last, 0, 1, reader->lengthInSamples - 1, true, true));
    }
}

TEST (SetReader, AnalysingAnMp3WalksItsFramesOnce)
{
    TempFolder temp;
    const auto wav = temp / "source.wav";
    const auto file = temp / "set.mp3";
    ASSERT_TRUE (makeSine (wav, 60.0, 44100, 2, 16));
    ASSERT_TRUE (runTool ({ "lame", "--quiet", "-b", "128", wav.getFullPathName(), file.getFullPathName() }));

    // three chunks of 25.6 s: the job and three workers each open the file
    const auto before = mp3FrameScansSoFar();
    juce::String error;
    const auto analysis = analyseFileWith (file, error, {}, { 0, -1 }, 64);
    ASSERT_NE (analysis, nullptr) << error;
    EXPECT_EQ (mp3FrameScansSoFar() - before, 1);

    // opening it again (the player, the export) walks it no more, until the file changes
    EXPECT_NE (openReader (file), nullptr);
    EXPECT_EQ (mp3FrameScansSoFar() - before, 1);

    // The bytes stay the same and only the time moves, so a remembered scan must be dropped on the
    // time alone. The new walk then finds the same length.
    ASSERT_TRUE (file.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::seconds (5)));
    auto reader = openReader (file);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (mp3FrameScansSoFar() - before, 2);
    EXPECT_EQ (reader->lengthInSamples, analysis->fileLengthInSamples);
    reader.reset();

    // rewritten with other bytes of the same size, the same time kept: walked again
    const auto time = file.getLastModificationTime();
    auto bytes = loadBytes (file);
    // At 128 kbit/s, 20000 bytes are about 1.25 s of frames. Zeroed, they hold no frame headers,
    // so a fresh walk gives a shorter length, while a remembered scan would still give the old
    // one.
    std::fill (bytes.end() - 20000, bytes.end(), (std::uint8_t) 0);
    ASSERT_TRUE (saveBytes (file, bytes));
    // Saving changes the time, so it is put back afterwards. Size and time then match the earlier
    // state, and the change can be noticed only from the content.
    ASSERT_TRUE (file.setLastModificationTime (time));
    auto rewritten = openReader (file);
    ASSERT_NE (rewritten, nullptr);
    EXPECT_EQ (mp3FrameScansSoFar() - before, 3);
    EXPECT_LT (rewritten->lengthInSamples, analysis->fileLengthInSamples);
}

TEST (SetReader, Mp3WithJunkReadsAsTheIntactFile)
{
    TempFolder temp;
    const auto intact = temp / "intact.mp3";
    const auto wav = temp / "source.wav";
    ASSERT_TRUE (makeSine (wav, 3.0, 44100, 2, 16));
    ASSERT_TRUE (runTool ({ "lame", "--quiet", "-b", "192", wav.getFullPathName(), intact.getFullPathName() }));
    const auto bytes = loadBytes (intact);
    const auto scan = scanMp3Frames (intact);
    ASSERT_TRUE (scan.valid);

    auto intactReader = openReader (intact);
    ASSERT_NE (intactReader, nullptr);
    const auto expected = readInterleaved (*intactReader);

    // 500 KB of junk before the first frame, and a tag and gap between two frames
    Mp3FrameScanner scanner (intact);
    MpegFrameHeader h;
    auto p = scan.ranges[0].start;

    // Steps from header to header by frame length, so p ends on a frame border. Splitting there
    // keeps every frame whole and lets the test demand identical samples.
    for (int i = 0; i < 40 && scanner.parseMpegFrameHeader (p, h); ++i)
        p += h.frameLength;

    std::vector<std::uint8_t> damaged (500000, 0x33);
    damaged.insert (damaged.end(), bytes.begin(), bytes.begin() + p);
    damaged.insert (damaged.end(), 3000, 0);
    // A 10-byte ID3v2.4 header announcing a body of 100 bytes, which the next line supplies.
    // Together with the 3000 zero bytes it forms a gap that the frame search has to cross.
    damaged.insert (damaged.end(), { 'I', 'D', '3', 4, 0, 0, 0, 0, 0, 100 });
    damaged.insert (damaged.end(), 100, 0x20);
    damaged.insert (damaged.end(), bytes.begin() + p, bytes.end());

    const auto file = temp / "damaged.mp3";
    ASSERT_TRUE (saveBytes (file, damaged));
    auto reader = openReader (file);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, intactReader->lengthInSamples);
    EXPECT_EQ (readInterleaved (*reader), expected);
}

TEST (SetReader, PartReaderCoversTheMeasuredPart)
{
    TempFolder temp;
    const auto file = temp / "set.wav";
    ASSERT_TRUE (makeSine (file, 2.0, 44100, 2, 24));
    const auto length = soxiSamples (file);
    const auto all = soxDecode (file);

    // Fills in just the fields that describe the file and the measured part; the rest of Analysis
    // keeps its defaults.
    auto part = [] (const juce::File& f, juce::int64 start, juce::int64 num, juce::int64 fileLength)
    {
        Analysis a;
        a.file = f;
        a.startSample = start;
        a.numSamples = num;
        a.fileLengthInSamples = fileLength;
        return a;
    };

    auto whole = openPartReader (part (file, 0, length, length));
    ASSERT_NE (whole, nullptr);
    // When the part is the whole file the plain reader is handed out, with no subsection wrapper
    // around it.
    EXPECT_EQ (dynamic_cast<juce::AudioSubsectionReader*> (whole.get()), nullptr);
    EXPECT_EQ (whole->lengthInSamples, length);

    auto cut = openPartReader (part (file, 10000, 20000, length));
    ASSERT_NE (cut, nullptr);
    EXPECT_NE (dynamic_cast<juce::AudioSubsectionReader*> (cut.get()), nullptr);
    EXPECT_EQ (cut->lengthInSamples, 20000);
    EXPECT_EQ (cut->bitsPerSample, 24u);
    EXPECT_EQ (cut->numChannels, 2u);
    EXPECT_TRUE (cut->getFormatName().containsIgnoreCase ("WAV"));
    // The part runs from frame 10000 up to 30000. In interleaved stereo these are elements 20000
    // up to 60000.
    EXPECT_EQ (readInterleaved (*cut), std::vector<float> (all.begin() + 20000, all.begin() + 60000));

    // the file has shrunk since it was measured
    auto late = openPartReader (part (file, length - 1000, 5000, length + 4000));
    ASSERT_NE (late, nullptr);
    EXPECT_EQ (late->lengthInSamples, 1000);

    EXPECT_EQ (openPartReader (part (temp / "missing.wav", 0, 10, 10)), nullptr);
}

TEST (SetReader, OpensOnSeveralThreadsAtOnce)
{
    TempFolder temp;
    const auto flac = temp / "set.flac";
    const auto wav = temp / "set.wav";
    ASSERT_TRUE (makeSine (flac, 1.0, 44100, 2, 16));
    // The data size of 0 sends this file through the header repair, so that path runs on several
    // threads too. Its 40000 bytes are 10000 frames.
    ASSERT_TRUE (pcmWav (2, 44100, 16, 0, 40000).writeTo (wav));

    std::atomic<int> opened { 0 };
    std::vector<std::thread> threads;

    for (int t = 0; t < 8; ++t)
        threads.emplace_back ([&, t]
        {
            for (int i = 0; i < 5; ++i)
                if (auto reader = openReader ((t + i) % 2 == 0 ? flac : wav))
                    if (reader->lengthInSamples == ((t + i) % 2 == 0 ? 44100 : 10000))
                        ++opened;
        });

    for (auto& t : threads)
        t.join();

    EXPECT_EQ (opened.load(), 40);
}
