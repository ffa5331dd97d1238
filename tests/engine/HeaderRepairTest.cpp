/*
 * Checks how damaged size fields in WAV, RF64 and AIFF heads are repaired, using small files built
 * byte by byte. A scan of the file on disk yields patches, pairs of file offset and byte value;
 * the tests lay them over a copy of the same bytes and read the size fields back at fixed offsets.
 * The stream tests then check that HeaderFixStream delivers the patched bytes however it is read,
 * and the last test goes through openReader to the audio. Cases within a test mostly rewrite one
 * file, so each write must succeed before the scan that follows it.
 */
#include "engine/reading/HeaderRepair.h"
#include "engine/reading/SetReader.h"
#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

using namespace trevanta;
using namespace trevanta::test;

namespace
{
    // Takes the bytes by value, so the caller's array stays as written to disk and only the
    // returned copy carries the patches. A patch outside the array is dropped, so it shows up as a
    // wrong field or patch count, not as a stray write.
    std::vector<std::uint8_t> applied (std::vector<std::uint8_t> bytes, const HeaderPatches& patches)
    {
        for (const auto& [offset, value] : patches)
            if (offset >= 0 && offset < (juce::int64) bytes.size())
                bytes[(size_t) offset] = value;

        return bytes;
    }

    // Walks from the last byte to the first, so the byte at the highest offset ends up most
    // significant: 10 27 00 00 gives 0x2710, which is 10000. There is no bounds check: at + n must
    // lie within the array, and n may be at most 8.
    std::uint64_t le (const std::vector<std::uint8_t>& b, size_t at, int n)
    {
        std::uint64_t v = 0;

        for (int i = n; --i >= 0;)
            v = (v << 8) | b[at + (size_t) i];

        return v;
    }

    // The mirror of le for AIFF fields: the first byte is the most significant, so 00 00 27 10
    // gives 10000. The same limits on at and n hold.
    std::uint64_t be (const std::vector<std::uint8_t>& b, size_t at, int n)
    {
        std::uint64_t v = 0;

        for (int i = 0; i < n; ++i)
            v = (v << 8) | b[at + (size_t) i];

        return v;
    }

    /** Writes the bytes, scans them as a WAV and returns them as the patches show them. */
    std::vector<std::uint8_t> scanWavAndApply (const juce::File& file, const ByteWriter& bytes, bool expectPatches)
    {
        // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros return without a value and
        // so cannot be used in a function that returns one.
        EXPECT_TRUE (bytes.writeTo (file));
        const auto patches = scanWavHeader (file);
        EXPECT_EQ (! patches.empty(), expectPatches);
        return applied (bytes.bytes, patches);
    }

    /** An RF64 head with a ds64 chunk, a 16-bit stereo fmt chunk and a data chunk. */
    ByteWriter rf64Wav (std::uint64_t ds64Riff, std::uint64_t ds64Data, juce::uint32 dataField, size_t dataBytes)
    {
        ByteWriter w;
        w.id ("RF64").le32 (0xFFFFFFFF).id ("WAVE");
        // The body is 28 bytes: three 64-bit values and a 32-bit table length of zero. This fixes
        // the layout the RF64 test relies on: the RIFF size at 20, the data size at 28 and the
        // data chunk's own 32-bit size at 76.
        w.id ("ds64").le32 (28).le64 (ds64Riff).le64 (ds64Data).le64 (0).le32 (0);
        w.id ("fmt ").le32 (16).le16 (1).le16 (2).le32 (44100).le32 (44100 * 4).le16 (4).le16 (16);
        w.id ("data").le32 (dataField).zeros (dataBytes);
        return w;
    }
}

TEST (HeaderPatches, MultiByteValuesKeepTheirLowBytesInFileOrder)
{
    HeaderPatches p;
    // The value is wider than 32 bits on purpose: the top byte 0x11 must be cut off, leaving 55 44
    // 33 22 at offsets 4 to 7.
    patchLittleEndian32 (p, 4, 0x1122334455ull);
    patchBigEndian32 (p, 10, 0xAABBCCDD);
    patchLittleEndian64 (p, 20, 0x0102030405060708ull);
    patchLittleEndian32 (p, 6, 0xFFFF);   // later patch of offsets 6..9 replaces the earlier bytes

    // Eighteen distinct offsets: 4 to 9, 10 to 13 and 20 to 27. Overlapping patches share entries,
    // and the zeros at 8 and 9 must be present as patches, since a zero has to overwrite whatever
    // the file holds there.
    const std::vector<std::pair<juce::int64, int>> expected {
        { 4, 0x55 }, { 5, 0x44 }, { 6, 0xFF }, { 7, 0xFF }, { 8, 0 }, { 9, 0 },
        { 10, 0xAA }, { 11, 0xBB }, { 12, 0xCC }, { 13, 0xDD },
        { 20, 8 }, { 21, 7 }, { 22, 6 }, { 23, 5 }, { 24, 4 }, { 25, 3 }, { 26, 2 }, { 27, 1 },
    };

    ASSERT_EQ (p.size(), expected.size());

    for (const auto& [offset, value] : expected)
        EXPECT_EQ (p.at (offset), value) << offset;
}

TEST (WavHeaderScan, SizeFieldsAreRepairedFromTheFileLength)
{
    TempFolder temp;
    const auto file = temp / "set.wav";

    // expectPatches is kept apart from the sizes because a field that is accepted as it stands
    // must produce no patch at all, not one that rewrites the same value.
    struct Case
    {
        const char* name;
        ByteWriter bytes;
        bool expectPatches;
        std::uint64_t riffSize, dataSize;   // as read after patching
    };

    // 44 header bytes and 1,000,001 data bytes of 16-bit stereo: the data is 1,000,000 bytes
    // of whole frames; the file is 1,000,045 bytes.
    const size_t n = 1000001;
    const std::uint64_t fileSize = 44 + n;

    // Twelve bytes of RIFF head and a JUNK header stand before a complete WAV. The inner WAV has a
    // data size of 0 that would need repair, so an empty result shows that the scan did not go on
    // into it.
    auto junkFirst = ByteWriter().id ("RIFF").le32 (0).id ("WAVE").id ("JUNK").le32 (0xFFFFFFFF);
    junkFirst.append (pcmWav (2, 44100, 16, 0, 16).bytes);

    auto trailing = pcmWav (2, 44100, 16, 1000000, n, 36 + 1000000);

    // Small differences are tolerated. A RIFF size of 1,000,038 ends one byte past the file and
    // stays, as does one that ends a byte early; a size of 1,000,045 ends 8 bytes past it and
    // becomes 1,000,037. A data size is cut to whole 4-byte frames, hence 1,000,000 from 1,000,001
    // bytes present.
    const Case cases[] = {
        { "data size 0", pcmWav (2, 44100, 16, 0, n), true, fileSize - 8, 1000000 },
        { "data size 0xFFFFFFFF", pcmWav (2, 44100, 16, 0xFFFFFFFF, n), true, fileSize - 8, 1000000 },
        { "data size larger than the file", pcmWav (2, 44100, 16, 2000000, n), true, fileSize - 8, 1000000 },
        { "riff size 0, data exact", pcmWav (2, 44100, 16, 1000000, n, 0), true, fileSize - 8, 1000000 },
        { "riff size beyond the file", pcmWav (2, 44100, 16, 1000000, n, (juce::int64) fileSize), true, fileSize - 8, 1000000 },
        { "riff size one byte long", pcmWav (2, 44100, 16, 1000000, n, (juce::int64) fileSize - 7), false, fileSize - 7, 1000000 },
        { "trailing bytes after the data", trailing, false, 36 + 1000000, 1000000 },
        { "intact", pcmWav (2, 44100, 16, 1000000, n - 1, 36 + 1000000), false, 36 + 1000000, 1000000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto fixed = scanWavAndApply (file, c.bytes, c.expectPatches);
        // In the 44-byte head the RIFF size is at offset 4 and the data size at 40.
        EXPECT_EQ (le (fixed, 4, 4), c.riffSize);
        EXPECT_EQ (le (fixed, 40, 4), c.dataSize);
    }

    ASSERT_TRUE (junkFirst.writeTo (file));
    EXPECT_TRUE (scanWavHeader (file).empty()) << "a JUNK chunk of 0xFFFFFFFF bytes ends the walk";

    // The data size of 0 would be patched under a RIFF id, as the first case shows, so the empty
    // result here comes from the id alone.
    for (const char* notWave : { "RIFX", "FORM" })
    {
        auto other = pcmWav (2, 44100, 16, 0, 100);
        std::memcpy (other.bytes.data(), notWave, 4);
        ASSERT_TRUE (other.writeTo (file));
        EXPECT_TRUE (scanWavHeader (file).empty()) << notWave;
    }

    // A file that cannot be opened gives the same empty result as an intact one; callers cannot
    // tell them apart from the patches.
    EXPECT_TRUE (scanWavHeader (temp / "missing.wav").empty());
}

TEST (WavHeaderScan, Rf64SizesComeFromTheDs64Chunk)
{
    TempFolder temp;
    const auto file = temp / "set.wav";
    const size_t n = 100002;                 // 25,000 frames and 2 stray bytes
    const auto fileSize = (std::uint64_t) (12 + 36 + 24 + 8 + n);
    // Both offsets follow the chunk order in rf64Wav: 12 bytes of head and the 8-byte ds64 header
    // give 20; head, ds64, fmt and the data id give 76.
    const size_t ds64 = 20, dataField = 12 + 36 + 24 + 4;

    struct Case
    {
        const char* name;
        ByteWriter bytes;
        bool expectPatches;
        std::uint64_t ds64Riff, ds64Data, dataSize;
    };

    const Case cases[] = {
        // a correct ds64 with the usual 0xFFFFFFFF: the 32-bit field gets the 64-bit size
        { "usual", rf64Wav (fileSize - 8, 100000, 0xFFFFFFFF, n), true, fileSize - 8, 100000, 100000 },
        { "ds64 data size not whole frames", rf64Wav (fileSize - 8, 100001, 0xFFFFFFFF, n), true, fileSize - 8, 100000, 100000 },
        { "ds64 data size 0", rf64Wav (0, 0, 0xFFFFFFFF, n), true, fileSize - 8, 100000, 100000 },
        { "ds64 data size beyond the file", rf64Wav (fileSize - 8, 1 << 30, 0xFFFFFFFF, n), true, fileSize - 8, 100000, 100000 },
        { "consistent", rf64Wav (fileSize - 8, 100000, 100000, n), false, fileSize - 8, 100000, 100000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto fixed = scanWavAndApply (file, c.bytes, c.expectPatches);
        EXPECT_EQ (le (fixed, ds64, 8), c.ds64Riff);
        EXPECT_EQ (le (fixed, ds64 + 8, 8), c.ds64Data);
        EXPECT_EQ (le (fixed, dataField, 4), c.dataSize);
    }
}

namespace
{
    /** FORM AIFF: COMM (stereo 16-bit, frames as given), then SSND with its size field. */
    ByteWriter aiff (juce::uint32 formSize, juce::uint32 commFrames, juce::uint32 ssndSize, size_t soundBytes,
                     juce::uint32 commSize = 18, bool commAfterSsnd = false)
    {
        ByteWriter comm;
        comm.id ("COMM").be32 (commSize).be16 (2).be32 (commFrames).be16 (16)
            .append ({ 0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0 });   // 44100 as 80-bit extended
        // The test on commSize also keeps the unsigned subtraction from wrapping when the size is
        // below 18.
        comm.zeros (commSize > 18 ? commSize - 18 : 0);

        ByteWriter ssnd;
        // The two zero fields after the size are SSND's offset and block size. They count towards
        // the chunk size, so 1000 frames of 4 bytes need an ssndSize of 4008.
        ssnd.id ("SSND").be32 (ssndSize).be32 (0).be32 (0).zeros (soundBytes);

        ByteWriter w;
        w.id ("FORM").be32 (formSize).id ("AIFF");

        // Trims the body to the claimed size so that the next chunk still starts where the walk
        // expects it. At 16 bytes the sample rate loses its last two.
        if (commSize < 18)
            comm.bytes.resize (8 + commSize);

        if (commAfterSsnd)
            w.append (ssnd.bytes).append (comm.bytes);
        else
            w.append (comm.bytes).append (ssnd.bytes);

        return w;
    }
}

TEST (AiffHeaderScan, CutSoundDataAndWrongFormSize)
{
    TempFolder temp;
    const auto file = temp / "set.aiff";

    // 10 minutes claimed at 44.1 kHz stereo 16-bit, 1000 frames present.
    const juce::uint32 claimedFrames = 44100 * 600;
    const size_t present = 1000 * 4;
    // 12 bytes of FORM head, 26 of COMM, 16 of SSND header and fields, then 4000 of sound: 4054 in
    // all, so a right FORM size is 4046.
    const std::uint64_t fileSize = 12 + 26 + 16 + present;
    const size_t formField = 4, commFrames = 12 + 8 + 2, ssndField = 12 + 26 + 4;

    struct Case
    {
        const char* name;
        ByteWriter bytes;
        std::uint64_t formSize, frames, ssndSize;
        bool expectPatches;
    };

    // For a cut file the frame count in COMM and the SSND size must be repaired together:
    // 26,460,000 claimed frames become 1000 and the chunk size becomes 4008. A FORM size one byte
    // short is left as it is, while 1234 is replaced by 4046.
    const Case cases[] = {
        { "cut short", aiff (8 + 26 + claimedFrames * 4 + 8, claimedFrames, claimedFrames * 4 + 8, present),
          fileSize - 8, 1000, present + 8, true },
        { "cut, form size matches the file", aiff ((juce::uint32) fileSize - 8, claimedFrames, claimedFrames * 4 + 8, present),
          fileSize - 8, 1000, present + 8, true },
        { "form size one byte short of the file", aiff ((juce::uint32) fileSize - 9, 1000, present + 8, present),
          fileSize - 9, 1000, present + 8, false },
        { "form size wrong, chunks intact", aiff (1234, 1000, present + 8, present),
          fileSize - 8, 1000, present + 8, true },
        { "intact", aiff ((juce::uint32) fileSize - 8, 1000, present + 8, present),
          fileSize - 8, 1000, present + 8, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (c.bytes.writeTo (file));
        HeaderPatches patches;
        // The return value says whether the file can be read, and the patches say what needs
        // changing; an intact file gives true with no patches.
        ASSERT_TRUE (scanAiffHeader (file, patches));
        EXPECT_EQ (! patches.empty(), c.expectPatches);

        const auto fixed = applied (c.bytes.bytes, patches);
        EXPECT_EQ (be (fixed, formField, 4), c.formSize);
        EXPECT_EQ (be (fixed, commFrames, 4), c.frames);
        EXPECT_EQ (be (fixed, ssndField, 4), c.ssndSize);
    }
}

TEST (AiffHeaderScan, RefusesWhatCannotBeRead)
{
    TempFolder temp;
    const auto file = temp / "set.aif";
    const size_t present = 4000;

    auto oversizedBeforeSound = ByteWriter().id ("FORM").be32 (0).id ("AIFF").id ("MARK").be32 (100000);
    oversizedBeforeSound.append (aiff (0, 1000, present + 8, present).bytes);

    // Only the SSND id is overwritten. The chunk keeps its valid size, so the walk passes over it
    // and reaches the end without finding sound.
    auto noSound = aiff (0, 1000, present + 8, present);
    std::memcpy (noSound.bytes.data() + 12 + 26, "XXXX", 4);

    // SSND still claims its 8 bytes of offset and block size, but only 4 of them are left in the
    // file.
    auto shortSound = aiff (0, 0, 8, 0);
    shortSound.bytes.resize (shortSound.size() - 4);

    auto aifc = aiff (0, 1000, present + 8, present);
    std::memcpy (aifc.bytes.data() + 8, "AIFC", 4);

    struct Case { const char* name; ByteWriter bytes; bool readable; };

    // The FORM size is 0 in all of these, the readable ones included, so it is not what causes a
    // refusal. A COMM behind the sound is refused even though both chunks are complete.
    const Case cases[] = {
        { "COMM after SSND", aiff (0, 1000, present + 8, present, 18, true), false },
        { "short COMM", aiff (0, 1000, present + 8, present, 16), false },
        { "chunk before SSND claims more than the file", ByteWriter().id ("FORM").be32 (0).id ("AIFF").id ("MARK").be32 (100000).zeros (20), false },
        { "no SSND", noSound, false },
        { "SSND with less than 8 bytes", shortSound, false },
        { "AIFC form", aifc, true },
        { "intact with a longer COMM", aiff (0, 1000, present + 8, present, 24), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (c.bytes.writeTo (file));
        HeaderPatches patches;
        EXPECT_EQ (scanAiffHeader (file, patches), c.readable);
    }

    HeaderPatches patches;
    EXPECT_FALSE (scanAiffHeader (temp / "missing.aif", patches));
    // The file keeps its .aif name but holds a WAV, so the refusal rests on the content and not on
    // the extension.
    ASSERT_TRUE (pcmWav (2, 44100, 16, 0, 100).writeTo (file));
    EXPECT_FALSE (scanAiffHeader (file, patches));
}

TEST (HeaderFixStream, ReadInSingleBytesEqualsOneWholeRead)
{
    TempFolder temp;
    const auto file = temp / "set.wav";
    const auto bytes = pcmWav (2, 44100, 16, 0, 3001);
    ASSERT_TRUE (bytes.writeTo (file));

    auto patches = scanWavHeader (file);
    ASSERT_FALSE (patches.empty());
    // Offset 3000 lies in the audio of this 3045-byte file, so the overlay is checked beyond the
    // header fields.
    patches[3000] = 0xAB;   // one patch far from the header too
    const auto expected = applied (bytes.bytes, patches);

    struct Variant { const char* name; bool withHead; };

    for (const auto& v : { Variant { "patches", false }, Variant { "patches and an RF64 head", true } })
    {
        SCOPED_TRACE (v.name);
        // Patches are applied before the head is swapped, because their offsets count from the
        // start of the file on disk. With a head of another length, the byte patched at 3000
        // appears shifted by the difference.
        auto want = expected;
        const auto head = makeRf64Head ((juce::int64) bytes.size(), 3000);

        if (v.withHead)
        {
            want.erase (want.begin(), want.begin() + riffHeadSize);
            want.insert (want.begin(), static_cast<const std::uint8_t*> (head.getData()),
                         static_cast<const std::uint8_t*> (head.getData()) + head.getSize());
        }

        auto makeStream = [&]
        {
            // Each stream gets its own file stream, since the fixing stream takes ownership of it;
            // the patches and head are passed without a move because the lambda runs three times.
            auto inner = std::make_unique<juce::FileInputStream> (file);
            return v.withHead ? std::make_unique<HeaderFixStream> (std::move (inner), patches, head, riffHeadSize)
                              : std::make_unique<HeaderFixStream> (std::move (inner), patches);
        };

        auto whole = makeStream();
        ASSERT_EQ (whole->getTotalLength(), (juce::int64) want.size());
        // Ten bytes more than the stream holds are asked for, so the read must stop at the end and
        // report the shorter count.
        std::vector<std::uint8_t> all (want.size() + 10);
        ASSERT_EQ (whole->read (all.data(), (int) all.size()), (int) want.size());
        all.resize (want.size());
        EXPECT_EQ (all, want);
        EXPECT_TRUE (whole->isExhausted());

        auto single = makeStream();
        std::vector<std::uint8_t> pieces;

        for (std::uint8_t b; single->read (&b, 1) == 1;)
            pieces.push_back (b);

        EXPECT_EQ (pieces, want);

        // positioned reads across the head's end
        auto positioned = makeStream();
        // Without a head, offset 40 is the patched data size and 44 the first audio byte, so these
        // 20 bytes span patched and plain data.
        ASSERT_TRUE (positioned->setPosition (40));
        std::uint8_t part[20];
        ASSERT_EQ (positioned->read (part, 20), 20);
        EXPECT_EQ (std::vector<std::uint8_t> (part, part + 20), std::vector<std::uint8_t> (want.begin() + 40, want.begin() + 60));
        EXPECT_EQ (positioned->getPosition(), 60);
    }
}

TEST (HeaderRepairRead, OversizedMetadataChunkIsSteppedOver)
{
    TempFolder temp;
    const auto file = temp / "set.wav";

    // A bext chunk whose size claims 4 GiB after the audio: the reader must not try to hold it.
    auto bytes = pcmWav (1, 44100, 16, 2000, 2000, 36 + 2000 + 16);
    bytes.id ("bext").le32 (0xFFFFFFF0).zeros (8);
    ASSERT_TRUE (bytes.writeTo (file));

    HeaderPatches patches;
    hideUnsafeWavChunks (file, patches, -1);
    // Four patches starting at 2044, where the bext id stands: the chunk is hidden by replacing
    // its id, and its size field is not the first thing touched.
    ASSERT_EQ (patches.size(), 4u);
    EXPECT_EQ (patches.begin()->first, 44 + 2000);

    auto reader = openReader (file);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 1000);

    juce::AudioBuffer<float> buffer (1, 1000);
    ASSERT_TRUE (reader->read (&buffer, 0, 1000, 0, true, false));
    // The fixture's first two audio bytes are 3 and 10, low byte first: 3 + 2560 = 2563, or about
    // 0.078 of full scale. A reader that started at a wrong offset would give another value.
    const auto expectedFirst = (float) (juce::int16) (3 | (10 << 8)) / 32768.0f;
    EXPECT_FLOAT_EQ (buffer.getSample (0, 0), expectedFirst);

    // the same in AIFF, where INST is the chunk read whole
    const auto aif = temp / "set.aiff";
    auto form = aiff (0, 1000, 4008, 4000);
    form.id ("INST").be32 (0xFFFFFF00).zeros (20);
    // The FORM size is made to fit the file, so the oversized INST chunk is the only thing wrong
    // with it.
    form.setBe32 (4, form.size() - 8);
    ASSERT_TRUE (form.writeTo (aif));
    HeaderPatches aiffPatches;
    hideUnsafeAiffChunks (aif, aiffPatches);
    EXPECT_EQ (aiffPatches.size(), 4u);
    auto aiffReader = openReader (aif);
    ASSERT_NE (aiffReader, nullptr);
    EXPECT_EQ (aiffReader->lengthInSamples, 1000);
}
