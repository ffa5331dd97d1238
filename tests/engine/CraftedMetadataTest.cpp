// Small crafted WAV and AIFF files whose metadata the framework's readers would trip over
// (counts that do not fit in their chunk, label lists that run past the file, XML that is
// not UTF-8, a format chunk of hundreds of channels) open quickly with the right answer,
// while the metadata of valid files reads exactly as the framework reads the plain file.

#include "engine/reading/SetReader.h"
#include "support/AudioFixtures.h"
#include "support/Deadline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>

using namespace trevanta;
using namespace trevanta::test;

namespace
{
    constexpr int frames = 40;

    /** FORM AIFF, COMM of one 16-bit channel at 44.1 kHz, SSND of `frames` frames, then
        `extra` chunks; the FORM size fits the file. */
    ByteWriter aiffWith (const std::vector<std::uint8_t>& extra)
    {
        ByteWriter w;
        w.id ("FORM").be32 (0).id ("AIFF");
        w.id ("COMM").be32 (18).be16 (1).be32 (frames).be16 (16);
        w.u8 (0x40).u8 (0x0E).u8 (0xAC).u8 (0x44).zeros (6);   // 44100 as an 80-bit extended number
        w.id ("SSND").be32 (8 + frames * 2).be32 (0).be32 (0);

        for (int i = 0; i < frames; ++i)
            w.be16 ((std::uint64_t) (i * 500));

        w.append (extra);
        w.setBe32 (4, w.size() - 8);
        return w;
    }

    /** The canonical PCM WAV of pcmWav with `extra` chunks after its data; the RIFF size fits. */
    ByteWriter wavWith (const std::vector<std::uint8_t>& extra, int channels = 2)
    {
        auto w = pcmWav (channels, 44100, 16, (juce::uint32) (frames * channels * 2), (size_t) (frames * channels * 2));
        w.append (extra);
        w.setLe32 (4, w.size() - 8);
        return w;
    }

    /** A WAVE_FORMAT_EXTENSIBLE PCM WAV of 16 bits with the given channel count and mask. */
    ByteWriter extensibleWav (int channels, juce::uint32 mask)
    {
        ByteWriter w;
        const auto blockAlign = (std::uint64_t) channels * 2;
        w.id ("RIFF").le32 (0).id ("WAVE");
        w.id ("fmt ").le32 (40).le16 (0xFFFE).le16 ((std::uint64_t) channels).le32 (44100).le32 (44100 * blockAlign)
         .le16 (blockAlign).le16 (16).le16 (22).le16 (16).le32 (mask);
        w.le32 (1).le16 (0).le16 (0x10).u8 (0x80).u8 (0).u8 (0).u8 (0xAA).u8 (0).u8 (0x38).u8 (0x9B).u8 (0x71);   // PCM
        w.id ("data").le32 (frames * blockAlign).zeros ((size_t) (frames * blockAlign));
        w.setLe32 (4, w.size() - 8);
        return w;
    }

    std::vector<std::uint8_t> chunk (const char* id, const ByteWriter& body, bool bigEndian)
    {
        ByteWriter w;
        w.id (id);
        bigEndian ? w.be32 (body.size()) : w.le32 (body.size());
        w.append (body.bytes);

        if ((body.size() & 1) != 0)
            w.u8 (0);

        return w.bytes;
    }

    std::vector<std::uint8_t> concat (std::initializer_list<std::vector<std::uint8_t>> parts)
    {
        std::vector<std::uint8_t> all;

        for (const auto& p : parts)
            all.insert (all.end(), p.begin(), p.end());

        return all;
    }

    /** A Pascal string padded to an even length, as markers hold their names. */
    ByteWriter& pascal (ByteWriter& w, const char* text)
    {
        const auto n = std::strlen (text);
        w.u8 ((unsigned) n);
        w.bytes.insert (w.bytes.end(), text, text + n);

        if ((n & 1) == 0)
            w.u8 (0);

        return w;
    }

    ByteWriter& comment (ByteWriter& w, juce::uint32 time, int marker, const char* text)
    {
        const auto n = std::strlen (text);
        w.be32 (time).be16 ((std::uint64_t) marker).be16 (n);
        w.bytes.insert (w.bytes.end(), text, text + n);

        if ((n & 1) != 0)
            w.u8 (0);

        return w;
    }

    ByteWriter validMarkers()
    {
        ByteWriter w;
        w.be16 (2);
        pascal (w.be16 (1).be32 (10), "Intro");
        pascal (w.be16 (2).be32 (30), "Drop");
        return w;
    }

    ByteWriter validComments()
    {
        ByteWriter w;
        w.be16 (2);
        comment (w, 0, 1, "hello");
        comment (w, 5, 2, "ok");
        return w;
    }

    ByteWriter validLabels()
    {
        ByteWriter w;
        w.id ("adtl");
        w.id ("labl").le32 (10).le32 (1).id ("Intr").u8 ('o').u8 (0);
        w.id ("note").le32 (8).le32 (2).id ("hey");   // with its terminating zero
        w.id ("ltxt").le32 (20).le32 (1).le32 (400).id ("rgn ").le16 (0).le16 (0).le16 (0).le16 (0);
        return w;
    }

    ByteWriter validInfo()
    {
        ByteWriter w;
        w.id ("INFO").id ("INAM").le32 (6).id ("Set ").u8 ('1').u8 (0).id ("IART").le32 (4).id ("DJ K");
        return w;
    }

    ByteWriter bytesOf (const char* text)
    {
        ByteWriter w;
        w.bytes.insert (w.bytes.end(), text, text + std::strlen (text));
        return w;
    }

    const char* const validAxml = "<ebucore:ebuCoreMain><ebucore:coreMetadata><ebucore:identifier>"
                                  "<dc:identifier>ISRC:XX0000000000</dc:identifier></ebucore:identifier>"
                                  "</ebucore:coreMetadata></ebucore:ebuCoreMain>";

    const char* const validIxml = "<?xml version=\"1.0\"?><BWFXML><ASWG><project>Set \xc3\xa9</project></ASWG></BWFXML>";

    /** The XML chunk of a file the fuzzer found: bytes that are not UTF-8 inside, and the
        framework's XML parser read past the end of its text. */
    const std::vector<std::uint8_t> fuzzedAxml = {
        0x3c, 0x65, 0x62, 0x75, 0x63, 0x6f, 0x72, 0x65, 0x33, 0x65, 0x62, 0x75, 0x43, 0x6f, 0x72, 0x65,
        0x4d, 0x61, 0x69, 0x6e, 0x3e, 0x3c, 0x65, 0x62, 0x75, 0x63, 0x6f, 0x72, 0x65, 0x3a, 0x63, 0x6f,
        0x72, 0x65, 0x4d, 0x65, 0x74, 0x61, 0x64, 0x61, 0x74, 0x61, 0x3e, 0x3c, 0x65, 0x62, 0x75, 0x63,
        0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
        0x5f, 0x0a, 0x1e, 0x14, 0xcd, 0x39, 0x14, 0xcd, 0x39, 0xcd, 0x76, 0x4d, 0xcd, 0x76, 0x4d, 0xd5,
        0xd1, 0x58, 0xd5, 0xd1, 0x58, 0x27, 0xf8, 0x58, 0x27, 0xf8, 0x58, 0x60, 0x39, 0x4f, 0x60, 0x39,
        0x4f, 0xb8, 0x79, 0x2b, 0x1f, 0xb0, 0x43, 0x1f, 0xb0, 0x43, 0xa4, 0xe7, 0x53, 0xa4, 0xe7, 0x53,
        0xa0, 0x31, 0x5a, 0xa0, 0x31, 0x5a, 0x20, 0xd3, 0x55, 0x20, 0xd3, 0x55, 0x6c, 0x4d, 0x47, 0x6c,
        0x4d, 0x47, 0x9d, 0x5a, 0x30, 0x9d, 0x5a, 0x30, 0x3b, 0xaf, 0x13, 0x3b, 0xaf, 0x13, 0xc5, 0xb0,
        0xf4, 0xc5, 0x2c, 0xb0, 0xf4, 0x10, 0x08, 0xd7, 0x10, 0x08, 0xd7, 0xd9, 0x37, 0xbe, 0xd9, 0x37,
        0xbe, 0x82, 0x2e, 0xad, 0x82, 0x2e, 0xad, 0x2a, 0xf0, 0xa5, 0x2a, 0xf0, 0xa5, 0xd7, 0x57, 0xa9,
        0xd7,
    };

    /** What the framework's own reader makes of the file, without anything of ours. */
    std::unique_ptr<juce::AudioFormatReader> plainReader (const juce::File& file)
    {
        std::unique_ptr<juce::AudioFormat> format;

        if (file.hasFileExtension ("wav"))
            format = std::make_unique<juce::WavAudioFormat>();
        else
            format = std::make_unique<juce::AiffAudioFormat>();

        return std::unique_ptr<juce::AudioFormatReader> (format->createReaderFor (new juce::FileInputStream (file), true));
    }

    /** Opens the file on a thread of its own; false when it has not returned within the
        deadline (the framework's reader loops for ever on some of these files). */
    bool opensBeforeDeadline (const juce::File& file, std::shared_ptr<std::unique_ptr<juce::AudioFormatReader>> result)
    {
        return trevanta::testing::finishesWithin (std::chrono::seconds (20), [file, result] { *result = openReader (file); });
    }

    bool hasKeyStartingWith (const juce::StringPairArray& values, const char* prefix)
    {
        for (const auto& key : values.getAllKeys())
            if (key.startsWith (prefix))
                return true;

        return false;
    }
}

TEST (CraftedMetadata, ValidMetadataReadsAsTheFrameworkReadsThePlainFile)
{
    TempFolder temp;

    struct Case { const char* name; ByteWriter bytes; const char* key; const char* value; };
    const Case cases[] = {
        { "markers.aiff",  aiffWith (chunk ("MARK", validMarkers(), true)), "CueLabel1Text", "Drop" },
        { "comments.aiff", aiffWith (chunk ("COMT", validComments(), true)), "CueNote0Text", "hello" },
        { "both.aiff",     aiffWith (concat ({ chunk ("MARK", validMarkers(), true), chunk ("COMT", validComments(), true) })),
                           "NumCueNotes", "2" },
        { "labels.wav",    wavWith (chunk ("LIST", validLabels(), false)), "CueLabel0Text", "Intro" },
        { "info.wav",      wavWith (chunk ("LIST", validInfo(), false)), "INAM", "Set 1" },
        { "axml.wav",      wavWith (chunk ("axml", bytesOf (validAxml), false)), "ISRC", "XX0000000000" },
        { "ixml.wav",      wavWith (chunk ("iXML", bytesOf (validIxml), false)), "project", "Set \xc3\xa9" },
        { "ext2.wav",      extensibleWav (2, 3), "ChannelMask", "3" },
        { "ext64.wav",     extensibleWav (64, 0), "ChannelMask", "0" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = temp / c.name;
        ASSERT_TRUE (c.bytes.writeTo (file));

        auto ours = openReader (file);
        auto theirs = plainReader (file);
        ASSERT_NE (ours, nullptr);
        ASSERT_NE (theirs, nullptr);
        EXPECT_EQ (ours->lengthInSamples, frames);
        EXPECT_EQ (ours->numChannels, theirs->numChannels);
        EXPECT_EQ (ours->metadataValues, theirs->metadataValues);
        EXPECT_EQ (ours->metadataValues[c.key], c.value);
        EXPECT_EQ (readInterleaved (*ours), readInterleaved (*theirs));
    }
}

TEST (CraftedMetadata, MetadataTheReaderWouldTripOverIsSkippedAndTheAudioStillReads)
{
    TempFolder temp;

    // A tiny AIFF whose comments claim 57,000 entries: seconds of the framework's walk.
    ByteWriter manyComments;
    manyComments.be16 (57000);
    comment (manyComments, 0, 1, "abc");

    ByteWriter manyMarkers;
    manyMarkers.be16 (5000);
    pascal (manyMarkers.be16 (1).be32 (10), "Intro");

    ByteWriter markerNamePastTheEnd;   // the count fits, the last name runs past the chunk
    markerNamePastTheEnd.be16 (2);
    pascal (markerNamePastTheEnd.be16 (1).be32 (10), "Intro");
    markerNamePastTheEnd.be16 (2).be32 (30).u8 (200).id ("Drop");

    ByteWriter commentTextPastTheEnd;
    commentTextPastTheEnd.be16 (1).be32 (0).be16 (1).be16 (3000).id ("long");

    ByteWriter countWithoutEntries;
    countWithoutEntries.be16 (3);

    ByteWriter emptyLabels;   // labels too short for their identifier, each reading the rest of the file
    emptyLabels.id ("adtl");
    for (int i = 0; i < 4000; ++i)
        emptyLabels.id ("labl").le32 (0);

    ByteWriter shortRegion;
    shortRegion.id ("adtl").id ("ltxt").le32 (8).le32 (1).le32 (400);

    ByteWriter labelPastTheList;
    labelPastTheList.id ("adtl").id ("labl").le32 (500).le32 (1).id ("Intr");

    // A label list whose size runs past the end of the file: the framework's walk never ends.
    ByteWriter listPastTheFile;
    listPastTheFile.id ("LIST").le32 (1000).id ("adtl");

    struct Case { const char* name; ByteWriter bytes; const char* hiddenKeys; };
    const Case cases[] = {
        { "comments57000.aiff",   aiffWith (chunk ("COMT", manyComments, true)), "CueNote" },
        { "markers5000.aiff",     aiffWith (chunk ("MARK", manyMarkers, true)), "Cue" },
        { "markerpastend.aiff",   aiffWith (chunk ("MARK", markerNamePastTheEnd, true)), "Cue" },
        { "commentpastend.aiff",  aiffWith (chunk ("COMT", commentTextPastTheEnd, true)), "CueNote" },
        { "countonly.aiff",       aiffWith (chunk ("COMT", countWithoutEntries, true)), "CueNote" },
        { "emptylabels.wav",      wavWith (chunk ("LIST", emptyLabels, false)), "CueLabel" },
        { "shortregion.wav",      wavWith (chunk ("LIST", shortRegion, false)), "CueRegion" },
        { "labelpastlist.wav",    wavWith (chunk ("LIST", labelPastTheList, false)), "CueLabel" },
        { "listpastfile.wav",     wavWith (listPastTheFile.bytes), "CueLabel" },
        { "fuzzedaxml.wav",       wavWith (chunk ("axml", ByteWriter().append (fuzzedAxml), false)), "ISRC" },
        { "ixmlnotutf8.wav",      wavWith (chunk ("iXML", bytesOf ("<BWFXML><ASWG><project>\xc0\x80\xff</project></ASWG></BWFXML>"), false)), "project" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = temp / c.name;
        ASSERT_TRUE (c.bytes.writeTo (file));

        auto result = std::make_shared<std::unique_ptr<juce::AudioFormatReader>>();
        ASSERT_TRUE (opensBeforeDeadline (file, result)) << "the reader is still walking its metadata";
        auto& reader = *result;
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, frames);
        EXPECT_FALSE (hasKeyStartingWith (reader->metadataValues, c.hiddenKeys));

        // The audio is the file's own: the same file without its metadata chunks reads the same.
        auto samples = readInterleaved (*reader);
        ASSERT_EQ (samples.size(), (size_t) (frames * reader->numChannels));
        const auto plain = file.hasFileExtension ("wav") ? wavWith ({}) : aiffWith ({});
        const auto plainFile = temp / (juce::String ("plain-") + c.name);
        ASSERT_TRUE (plain.writeTo (plainFile));
        auto plainReaderOfOurs = openReader (plainFile);
        ASSERT_NE (plainReaderOfOurs, nullptr);
        EXPECT_EQ (samples, readInterleaved (*plainReaderOfOurs));
    }
}

TEST (CraftedMetadata, FormatChunkOfMoreChannelsThanASetHoldsIsRefused)
{
    // The framework's reader lays out a channel for each of them before anything checks the
    // count; past 128 unnamed channels its channel types run out of their range. Such a file
    // is refused as any file of more than 64 channels is.
    TempFolder temp;

    struct Case { int channels; juce::uint32 mask; bool opens; };
    const Case cases[] = {
        { 64, 0, true }, { 65, 0, false }, { 200, 0, false }, { 200, 0x3F, false }, { 1000, 0xFFFFFFFFu, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.channels) + " channels, mask " + juce::String::toHexString ((int) c.mask));
        const auto file = temp / ("ext" + juce::String (c.channels) + "-" + juce::String::toHexString ((int) c.mask) + ".wav");
        ASSERT_TRUE (extensibleWav (c.channels, c.mask).writeTo (file));
        auto reader = openReader (file);
        EXPECT_EQ (reader != nullptr, c.opens);

        if (reader != nullptr)
            EXPECT_EQ (reader->numChannels, (unsigned) c.channels);
    }
}

TEST (CraftedMetadata, FramesOtherThanMpegOneNamedMp3AreRefusedBeforeTheDecoderSeesThem)
{
    // A file the fuzzer found: a FLAC head, junk and MPEG-2 Layer III frames whose side
    // information sends the framework's decoder out of its tables. The frame scan refuses
    // frames of 576 samples, and the decoder must never see the file's bytes before it.
    const std::vector<std::uint8_t> fuzzed = {
        0x66, 0x4c, 0x61, 0x43, 0x00, 0x00, 0x00, 0x22, 0x10, 0x00, 0x10, 0x00, 0x00, 0x01, 0x5f, 0x00,
        0x01, 0x5f, 0x01, 0xf4, 0x00, 0xf0, 0x00, 0x00, 0x01, 0x90, 0xdd, 0x80, 0x76, 0x97, 0x06, 0x1d,
        0x77, 0x24, 0xc4, 0xb4, 0xac, 0x80, 0x74, 0xc9, 0x22, 0xcb, 0x03, 0x00, 0x00, 0x12, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x90,
        0x84, 0x00, 0x00, 0x28, 0x20, 0x00, 0x00, 0x00, 0x72, 0x65, 0x66, 0x65, 0x72, 0x65, 0x6e, 0x63,
        0x65, 0x20, 0x6c, 0x69, 0x62, 0x46, 0x4c, 0x41, 0x43, 0x20, 0x31, 0x2e, 0x34, 0x2e, 0x32, 0x20,
        0x32, 0x30, 0x32, 0x32, 0x31, 0x30, 0x32, 0x32, 0x00, 0x00, 0x00, 0x00, 0xff, 0xf8, 0x74, 0x08,
        0x00, 0x01, 0x8f, 0x24, 0x4a, 0x03, 0x46, 0x1e, 0x0a, 0x39, 0xcd, 0x4d, 0x76, 0x58, 0xd1, 0x58,
        0xf7, 0xb4, 0xb5, 0xd4, 0x69, 0x7d, 0xcb, 0x01, 0x5e, 0xc9, 0x75, 0x08, 0x68, 0xa2, 0xeb, 0x97,
        0x7d, 0xbe, 0xd6, 0x2b, 0x30, 0xf1, 0x43, 0x4b, 0x2d, 0xe9, 0xe5, 0x72, 0x2e, 0xb6, 0x45, 0x3a,
        0xa4, 0x3c, 0xd3, 0x45, 0x8c, 0x30, 0xe6, 0xa5, 0x57, 0x5b, 0x54, 0xeb, 0x7d, 0xec, 0xfc, 0xf2,
        0x46, 0x0e, 0x24, 0x8e, 0x38, 0x8c, 0x76, 0x44, 0x8b, 0xe4, 0x7e, 0xac, 0x50, 0xe1, 0x47, 0x8c,
        0x10, 0x59, 0x49, 0x41, 0x75, 0xdd, 0x42, 0xea, 0xb6, 0xbe, 0x24, 0x81, 0x46, 0x0d, 0x12, 0x59,
        0x2f, 0x5d, 0x15, 0xdd, 0x74, 0xaa, 0xe8, 0xd6, 0x49, 0x23, 0xcf, 0x11, 0x01, 0x00, 0x00, 0x9f,
        0x55, 0x6c, 0xda, 0xaf, 0xaf, 0x09, 0x71, 0x63, 0x0f, 0x3c, 0x59, 0x04, 0x12, 0x1d, 0x4d, 0xf7,
        0xdd, 0x7d, 0x79, 0xcb, 0x48, 0x18, 0x78, 0xb1, 0x05, 0xb9, 0xa4, 0xee, 0x4c, 0xba, 0x6e, 0xa1,
        0x59, 0x57, 0x4b, 0x3c, 0x59, 0xa3, 0xda, 0x21, 0xde, 0x1b, 0xa0, 0xde, 0x47, 0xd2, 0xe9, 0xde,
        0x29, 0x63, 0xd3, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
        0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xf3, 0x94,
        0x55, 0x52, 0x36, 0xd7, 0xf7, 0x1d, 0x77, 0x48, 0xf6, 0x05, 0x2a, 0x00, 0x12, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x90, 0x84,
        0x00, 0x00, 0x28, 0x20, 0x00, 0x00, 0x00, 0x72, 0x65, 0x66, 0x65, 0x72, 0x65, 0x6e, 0x63, 0x65,
        0x20, 0x6c, 0x69, 0x62, 0x46, 0x4c, 0x41, 0x43, 0x20, 0x31, 0x2e, 0x34, 0x2e, 0x32, 0x20, 0x32,
        0x30, 0x32, 0x32, 0x31, 0x30, 0x32, 0x32, 0x00, 0x00, 0x00, 0x00, 0xff, 0xf8, 0x74, 0x08, 0x00,
        0x01, 0x8f, 0x24, 0x4a, 0x03, 0x46, 0x1e, 0x0a, 0x39, 0xcd, 0x4d, 0x76, 0x58, 0xd1, 0x58, 0xf7,
        0xb4, 0xb5, 0xd4, 0x69, 0x7d, 0xcb, 0x01, 0x5e, 0xc9, 0x75, 0x08, 0x68, 0xa2, 0xeb, 0x97, 0x7d,
        0xbe, 0xd6, 0x2b, 0x30, 0xf1, 0x43, 0x4b, 0x2d, 0xe9, 0xe5, 0x72, 0x2e, 0xb6, 0x45, 0x3a, 0xa4,
        0x3c, 0xd3, 0x45, 0x8c, 0x30, 0xe6, 0xa5, 0x57, 0x5b, 0x54, 0xeb, 0x7d, 0xec, 0xfc, 0xf2, 0x46,
        0x0e, 0x24, 0x8e, 0x38, 0x8c, 0x76, 0x44, 0x8b, 0xe4, 0x7e, 0xac, 0x50, 0xe1, 0x47, 0x8c, 0x10,
        0x59, 0x49, 0x41, 0x75, 0xdd, 0x42, 0xea, 0xb6, 0xbe, 0x24, 0x81, 0x46, 0x0d, 0x12, 0x59, 0x2f,
        0x5d, 0x15, 0xdd, 0x74, 0xaa, 0xe8, 0xd6, 0x49, 0x23, 0xcf, 0x11, 0x01, 0x00, 0x00, 0x9f, 0x55,
        0x6c, 0xda, 0xaf, 0xaf, 0x09, 0x71, 0x63, 0x0f, 0x3c, 0x59, 0x04, 0x12, 0x1d, 0x4d, 0xf7, 0xdd,
        0x7d, 0x79, 0xcb, 0x48, 0x18, 0x78, 0xb1, 0x05, 0xb9, 0xa4, 0xee, 0x4c, 0xba, 0x6e, 0xa1, 0x59,
        0x57, 0x4b, 0x3c, 0x59, 0xa3, 0xda, 0x21, 0xde, 0x1b, 0xa0, 0xde, 0x47, 0xd2, 0xe9, 0xde, 0x29,
        0x63, 0xd3, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
        0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xf3, 0x94, 0x55,
        0x52, 0x36, 0xd7, 0xf7, 0x1d, 0x77, 0x48, 0xf6, 0x05, 0x19, 0x62, 0xcc, 0x5c, 0xb8, 0x95, 0xa4,
        0x13, 0x3c, 0xa4, 0x22, 0x4c, 0x61, 0x3a, 0x0a, 0x00, 0x50, 0xd3,
    };

    TempFolder temp;
    const auto file = temp / "fuzzed.mp3";
    ASSERT_TRUE (saveBytes (file, fuzzed));
    EXPECT_EQ (openReader (file), nullptr);
}
