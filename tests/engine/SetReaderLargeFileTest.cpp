// Sets beyond 2 and 4 GiB, built as sparse files so that they cost almost no disk.

#include "engine/reading/HeaderRepair.h"
#include "engine/reading/SetReader.h"
#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>

using namespace trevanta;
using namespace trevanta::test;

namespace
{
    /** Writes pieces of a file at given offsets; everything between stays a hole. */
    class SparseFile
    {
    public:
        // Opening with "wb" empties an existing file. If it fails, out stays null and write() and
        // close() return false.
        explicit SparseFile (const juce::File& f) : file (f), out (std::fopen (f.getFullPathName().toRawUTF8(), "wb")) {}
        ~SparseFile()   { close(); }

        // Seeking past the end before writing is what makes the hole. The offset passes through
        // fseeko as off_t because a long may be too small for these positions.
        bool write (std::int64_t offset, const std::vector<std::uint8_t>& bytes)
        {
            return out != nullptr && fseeko (out, (off_t) offset, SEEK_SET) == 0
                && std::fwrite (bytes.data(), 1, bytes.size(), out) == bytes.size();
        }

        // fclose flushes buffered bytes, so a late write error shows up here and the tests assert
        // the result. Clearing out makes the destructor's second call do nothing.
        bool close()
        {
            const bool ok = out != nullptr && std::fclose (out) == 0;
            out = nullptr;
            return ok;
        }

    private:
        juce::File file;
        std::FILE* out;
    };

    /** Bytes the file really occupies on disk. */
    std::int64_t diskUse (const juce::File& f)
    {
        // st_blocks counts units of 512 bytes whatever the block size of the file system, and
        // holes are not counted. The result is -1 when stat fails.
        struct stat s {};
        return ::stat (f.getFullPathName().toRawUTF8(), &s) == 0 ? (std::int64_t) s.st_blocks * 512 : -1;
    }

    bool roomForSparseFiles (const juce::File& folder)
    {
        return folder.getBytesFreeOnVolume() > 200 * 1024 * 1024;
    }

    // The byte pattern repeats every 256 bytes, since 29 is odd. Seed 1 gives 1, 30, 59 and so on;
    // different seeds for head and tail show which end of the file a sample came from.
    std::vector<std::uint8_t> ramp (size_t numBytes, unsigned seed)
    {
        std::vector<std::uint8_t> bytes (numBytes);

        for (size_t i = 0; i < numBytes; ++i)
            bytes[i] = (std::uint8_t) ((i * 29 + seed) & 0xFF);

        return bytes;
    }

    // Decodes one little-endian sample as the expected value. The cast to int16_t restores the
    // sign: bytes 1 and 30 give 0x1E01, which is 7681 / 32768, about 0.234.
    float sample16 (const std::vector<std::uint8_t>& bytes, size_t at)
    {
        return (float) (std::int16_t) (bytes[at] | (bytes[at + 1] << 8)) / 32768.0f;
    }
}

TEST (SetReaderLargeFiles, DamagedRiffBeyondFourGiBReadsToItsEnd)
{
    TempFolder temp;

    if (! roomForSparseFiles (temp.get()))
        GTEST_SKIP() << "not enough free disk space";

    // That is 4831838254 bytes. Without the 44 header bytes the low 32 bits are 536870914, so the
    // third case claims about 512 MiB, a believable but wrong size.
    const std::int64_t fileSize = 4608ll * 1024 * 1024 + 44 + 2;   // 4.5 GiB of audio, 2 stray bytes
    const auto head = ramp (4000, 1);
    const auto tail = ramp (4000, 7);

    struct Case { const char* name; std::uint64_t dataField; };

    // 0 and 0xFFFFFFFF are the usual marks of a size never written; a recorder counting in
    // 32 bits leaves the real size's low bits.
    for (const auto& c : { Case { "data size 0", 0 }, Case { "data size 0xFFFFFFFF", 0xFFFFFFFF },
                           Case { "low 32 bits of the size", (std::uint64_t) (fileSize - 44) & 0xFFFFFFFF } })
    {
        SCOPED_TRACE (c.name);
        const auto file = temp / "huge.wav";
        file.deleteFile();
        {
            SparseFile sparse (file);
            // The header is written with no audio behind it; head and tail then fill the two ends,
            // and the tail's write sets the length of the file.
            ASSERT_TRUE (sparse.write (0, pcmWav (2, 44100, 16, (juce::uint32) c.dataField, 0, 0).bytes));
            ASSERT_TRUE (sparse.write (44, head));
            ASSERT_TRUE (sparse.write (fileSize - (std::int64_t) tail.size(), tail));
            ASSERT_TRUE (sparse.close());
        }

        ASSERT_EQ (file.getSize(), fileSize);

        // A file system that fills the holes would store gigabytes for each case, so the test is
        // skipped once more than 64 MiB is really in use.
        if (diskUse (file) > 64 * 1024 * 1024)
            GTEST_SKIP() << "the file system does not keep sparse files";

        const auto repair = planWavRepair (file);
        // 46 is the 44-byte header plus the 2 stray bytes, which do not make up a whole 4-byte
        // frame and must not be counted.
        EXPECT_EQ (repair.rf64DataSize, fileSize - 46);
        // Byte 40 is the lowest byte of the 32-bit data size. RF64 puts 0xFFFFFFFF there and keeps
        // the real size in a 64-bit field.
        EXPECT_EQ (scanWavHeader (file).at (40), 0xFF) << "never the low bits of the size";

        auto reader = openReader (file);
        ASSERT_NE (reader, nullptr);
        const auto frames = (fileSize - 46) / 4;
        EXPECT_EQ (reader->lengthInSamples, frames);

        juce::AudioBuffer<float> buffer (2, 100);
        ASSERT_TRUE (reader->read (&buffer, 0, 100, 0, true, true));
        EXPECT_EQ (buffer.getSample (0, 0), sample16 (head, 0));
        EXPECT_EQ (buffer.getSample (1, 99), sample16 (head, 99 * 4 + 2));

        // the last frame: the tail's last 4 bytes stand 2 stray bytes after its end
        ASSERT_TRUE (reader->read (&buffer, 0, 100, frames - 100, true, true));
        // With a 4000-byte tail the last frame starts at 3994: left at 3994, right at 3996, and
        // the stray bytes at 3998 and 3999.
        const auto lastFrame = tail.size() - 2 - 4;
        EXPECT_EQ (buffer.getSample (0, 99), sample16 (tail, lastFrame));
        EXPECT_EQ (buffer.getSample (1, 99), sample16 (tail, lastFrame + 2));

        // the middle is a hole: silence
        ASSERT_TRUE (reader->read (&buffer, 0, 100, frames / 2, true, true));
        EXPECT_EQ (buffer.getMagnitude (0, 100), 0.0f);
        file.deleteFile();
    }
}

TEST (SetReaderLargeFiles, AiffBeyondTwoGiBOpens)
{
    TempFolder temp;

    if (! roomForSparseFiles (temp.get()))
        GTEST_SKIP() << "not enough free disk space";

    // sox's header of a 16-bit stereo AIFF, with sizes for 3 GiB of sound; the sound chunk
    // is the last chunk.
    const auto small = temp / "small.aiff";
    ASSERT_TRUE (makeSine (small, 0.01, 44100, 2, 16));
    auto header = loadBytes (small);
    size_t comm = 0, ssnd = 0;

    // Chunks follow the 12-byte FORM header. Each has a 4-byte name and a big-endian size, and an
    // odd size is followed by one pad byte that the size leaves out.
    for (size_t p = 12; p + 8 <= header.size();)
    {
        const std::string chunkId (header.begin() + (long) p, header.begin() + (long) p + 4);
        const auto size = ((size_t) header[p + 4] << 24) | ((size_t) header[p + 5] << 16) | ((size_t) header[p + 6] << 8) | header[p + 7];

        if (chunkId == "COMM") comm = p;
        if (chunkId == "SSND") ssnd = p;

        p += 8 + size + (size & 1);
    }

    // COMM has to come first, because the header is cut off at the start of the sound and the
    // frame count inside COMM is patched afterwards.
    ASSERT_GT (ssnd, comm);
    // The 16 bytes are the chunk's name and size and then its offset and block size fields, 4
    // bytes each.
    const auto soundStart = (std::int64_t) ssnd + 16;
    // 805306368 frames of 4 bytes make 3221225472 bytes: beyond a signed 32-bit number, yet still
    // within the unsigned 32-bit size fields of AIFF.
    const std::int64_t frames = (3ll << 30) / 4;
    const auto fileSize = soundStart + frames * 4;
    header.resize ((size_t) soundStart);

    struct Case { const char* name; std::uint64_t formSize, ssndSize; };

    // The FORM size leaves out its own 8-byte header. The SSND size includes the 8 bytes of offset
    // and block size in front of the samples.
    for (const auto& c : { Case { "sizes right", (std::uint64_t) fileSize - 8, (std::uint64_t) frames * 4 + 8 },
                           Case { "sizes never written", 0, 0xFFFFFFFF } })
    {
        SCOPED_TRACE (c.name);
        ByteWriter w;
        w.bytes = header;
        w.setBe32 (4, c.formSize);
        w.setBe32 (ssnd + 4, c.ssndSize);
        // The frame count stands 10 bytes into COMM, after the 8-byte chunk header and the 2-byte
        // channel count. It is right in both cases, so only the sizes differ.
        w.setBe32 (comm + 10, (std::uint64_t) frames);

        const auto head = ramp (4000, 3);
        const auto tail = ramp (4000, 9);
        const auto file = temp / "huge.aiff";
        file.deleteFile();
        {
            SparseFile sparse (file);
            ASSERT_TRUE (sparse.write (0, w.bytes));
            ASSERT_TRUE (sparse.write (soundStart, head));
            ASSERT_TRUE (sparse.write (fileSize - (std::int64_t) tail.size(), tail));
            ASSERT_TRUE (sparse.close());
        }

        if (diskUse (file) > 64 * 1024 * 1024)
            GTEST_SKIP() << "the file system does not keep sparse files";

        auto reader = openReader (file);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, frames);

        auto big16 = [] (const std::vector<std::uint8_t>& b, size_t at)
        {
            return (float) (std::int16_t) ((b[at] << 8) | b[at + 1]) / 32768.0f;
        };

        juce::AudioBuffer<float> buffer (2, 10);
        ASSERT_TRUE (reader->read (&buffer, 0, 10, 0, true, true));
        EXPECT_EQ (buffer.getSample (0, 1), big16 (head, 4));
        ASSERT_TRUE (reader->read (&buffer, 0, 10, frames - 10, true, true));
        EXPECT_EQ (buffer.getSample (0, 9), big16 (tail, tail.size() - 4));
        EXPECT_EQ (buffer.getSample (1, 9), big16 (tail, tail.size() - 2));
        file.deleteFile();
    }
}

TEST (SetReaderLargeFiles, FlacSeeksBeyondTwoGiB)
{
    TempFolder temp;

    if (! roomForSparseFiles (temp.get()))
        GTEST_SKIP() << "not enough free disk space";

    // A small FLAC whose frames are moved past 2 GiB by padding blocks (holes in the file).
    const auto small = temp / "small.flac";
    ASSERT_TRUE (makeSine (small, 10.0, 44100, 2, 16, {}, 440.0));
    const auto bytes = loadBytes (small);
    const auto expected = soxDecode (small);
    ASSERT_EQ (std::string (bytes.begin(), bytes.begin() + 4), "fLaC");
    ASSERT_EQ (bytes[4] & 0x7F, 0);
    ASSERT_EQ (bytes[4] & 0x80, 0) << "STREAMINFO is followed by other blocks";
    // The 4-byte marker, a 4-byte block header and the 34-byte STREAMINFO body end at byte 42,
    // where further metadata blocks may be inserted.
    const size_t afterStreamInfo = 4 + 4 + 34;

    const auto big = temp / "big.flac";
    const int paddingBlocks = 130;
    const std::int64_t paddingLength = 0xFFFFFF;
    {
        SparseFile sparse (big);
        ASSERT_TRUE (sparse.write (0, { bytes.begin(), bytes.begin() + (long) afterStreamInfo }));
        std::int64_t pos = (std::int64_t) afterStreamInfo;

        for (int i = 0; i < paddingBlocks; ++i)
        {
            // Type 1 is padding, and the clear top bit says that more blocks follow. The three
            // length bytes give 16777215, the largest a block can have, so 130 blocks add
            // 2181038470 bytes.
            ASSERT_TRUE (sparse.write (pos, { 1, 0xFF, 0xFF, 0xFF }));
            pos += 4 + paddingLength;
        }

        ASSERT_GT (pos, 0x80000000ll);
        // The original blocks follow the padding, so the one carrying the last-block flag still
        // stands directly before the audio frames.
        ASSERT_TRUE (sparse.write (pos, { bytes.begin() + (long) afterStreamInfo, bytes.end() }));
        ASSERT_TRUE (sparse.close());
    }

    if (diskUse (big) > 64 * 1024 * 1024)
        GTEST_SKIP() << "the file system does not keep sparse files";

    // Only metadata was inserted, so the frames and their sample count must be the same as in the
    // small file.
    EXPECT_EQ (flacTrueLength (big), soxiSamples (small));

    auto reader = openReader (big);
    ASSERT_NE (reader, nullptr);
    ASSERT_EQ (reader->lengthInSamples, soxiSamples (small));

    // seeks backwards and forwards across the set
    for (const juce::int64 start : { (juce::int64) 300000, (juce::int64) 1000, (juce::int64) 441000 - 50, (juce::int64) 200017 })
    {
        const auto got = readInterleaved (*reader, start, 50);
        // The decoded samples are interleaved stereo, hence the factor 2: frame 300000 starts at
        // element 600000. The start at 440950 reads exactly up to the end of the set.
        const std::vector<float> want (expected.begin() + start * 2, expected.begin() + (start + 50) * 2);
        EXPECT_EQ (got, want) << start;
    }
}
