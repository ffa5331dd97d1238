#include "engine/reading/SetReader.h"

#include "engine/measuring/Analysis.h"
#include "engine/platform/Platform.h"
#include "engine/reading/FlacReader.h"
#include "engine/reading/HeaderRepair.h"
#include "engine/reading/Mp3FrameScan.h"
#include "engine/reading/Mp3FramesReader.h"

#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

namespace trevanta
{
    namespace
    {
        // setFileWildcard spells out the same extensions separately, so a change here has to be
        // made there as well.
        const char* const setFileExtensions = "wav;wave;aif;aiff;aifc;flac;mp3";

        using ReaderPtr = std::unique_ptr<juce::AudioFormatReader>;

        /** A fresh format object makes a reader from stream; the stream is deleted when that
            fails. A reader stays valid after the format object is gone. */
        ReaderPtr readerFromStream (juce::AudioFormat&& format, std::unique_ptr<juce::InputStream> stream)
        {
            // Accepting null lets callers pass the result of openStream straight in without
            // testing it first.
            if (stream == nullptr)
                return {};

            return ReaderPtr (format.createReaderFor (stream.release(), true));
        }

        /** Every open of a set file goes through here: only a regular file opens, and the
            open never waits (a FIFO named like a set would hold the job for ever). */
        std::unique_ptr<juce::InputStream> openStream (const juce::File& file)
        {
            return platform::openRegularFile (file);
        }

        /** The formats of the calling thread's manager that claim the file's extension, in
            their order, each on a stream of its own; the first reader made wins. */
        ReaderPtr readerFromManager (const juce::File& file)
        {
            auto& manager = getFormatManager();

            for (int i = 0; i < manager.getNumKnownFormats(); ++i)
                if (auto* format = manager.getKnownFormat (i); format->canHandleFile (file))
                    if (auto stream = openStream (file))
                        if (auto* reader = format->createReaderFor (stream.release(), true))
                            return ReaderPtr (reader);

            return {};
        }

        // An rf64DataSize of 0 or more also passes in a head made from the file's size and that
        // data size; the default of -1 means patches alone.
        ReaderPtr readerThroughPatches (juce::AudioFormat&& format, const juce::File& file, HeaderPatches patches,
                                        juce::int64 rf64DataSize = -1)
        {
            auto stream = openStream (file);

            if (stream == nullptr)
                return {};

            std::unique_ptr<juce::InputStream> fixed;

            if (rf64DataSize >= 0)
                fixed = std::make_unique<HeaderFixStream> (std::move (stream), std::move (patches),
                                                           makeRf64Head (file.getSize(), rf64DataSize), riffHeadSize);
            else
                fixed = std::make_unique<HeaderFixStream> (std::move (stream), std::move (patches));

            return readerFromStream (std::move (format), std::move (fixed));
        }

        bool formatNameHas (const juce::AudioFormatReader& reader, const char* name)
        {
            return reader.getFormatName().containsIgnoreCase (name);
        }

        // FLAC allows depths such as 12 or 20 bits, so a range is tested here instead of the short
        // list used for other integer formats.
        bool flacBitDepthIsUsable (unsigned int bits)   { return bits >= 4 && bits <= 32; }

        /** The MP3 decoder fails a read that reaches past the last frame it can decode, so a
            length must never promise more: counted frames at the end that do not decode are
            dropped, a few at most. */
        juce::int64 probeDecodableLength (juce::AudioFormatReader& reader, juce::int64 counted, int samplesPerFrame)
        {
            // This reader has not been through readerIsUsable, so the channel count is checked
            // before a buffer is allocated from it.
            if (reader.numChannels < 1 || reader.numChannels > 64)
                return counted;

            // One sample per channel is enough, because each try reads only the last sample of the
            // length being tested.
            juce::AudioBuffer<float> probe ((int) reader.numChannels, 1);

            for (int tries = 0; tries < 8 && counted > 0; ++tries)
            {
                reader.lengthInSamples = counted;

                // With 1152 samples per frame, a count of 27648 is tested by reading sample 27647;
                // if that fails, the next try uses 26496. Eight failures take off 9216 samples at
                // most.
                if (reader.read (&probe, 0, 1, counted - 1, true, true))
                    return counted;

                counted = std::max ((juce::int64) 0, counted - samplesPerFrame);
            }

            return counted;
        }

        /** What tells one state of a file from another: its size, its time and a digest of
            its first and last 64 KiB (all of a small file), so that a file rewritten within
            the clock's resolution is not taken for the one before. */
        struct FileStamp
        {
            juce::int64 size = -1;
            juce::int64 modified = 0;
            juce::uint64 digest = 0;

            bool operator== (const FileStamp& other) const noexcept
            {
                return size == other.size && modified == other.modified && digest == other.digest;
            }

            static FileStamp of (const juce::File& file)
            {
                FileStamp stamp;
                stamp.size = file.getSize();
                stamp.modified = file.getLastModificationTime().toMilliseconds();

                const auto opened = openStream (file);

                if (opened == nullptr)
                    return stamp;

                auto& in = *opened;

                constexpr int piece = 65536;
                std::vector<char> bytes ((size_t) piece);
                juce::uint64 hash = 14695981039346656037ull;   // FNV-1a

                auto add = [&] (juce::int64 from)
                {
                    if (! in.setPosition (from))
                        return;

                    const auto n = in.read (bytes.data(), piece);

                    for (int i = 0; i < n; ++i)
                        hash = (hash ^ (juce::uint8) bytes[(size_t) i]) * 1099511628211ull;
                };

                add (0);

                if (stamp.size > piece)
                    add (std::max ((juce::int64) piece, stamp.size - piece));

                stamp.digest = hash;
                return stamp;
            }
        };

        /** One MP3 file as a scan saw it, with what its last frames decode to. */
        struct Mp3FileFacts
        {
            juce::String path;
            FileStamp stamp;
            Mp3Scan scan;
            // In samples; openReader uses this as the length of its MP3 reader.
            juce::int64 decodable = 0;
        };

        /** The last few files scanned, so that the job, every analysis worker, the player
            and the export walk a long file once between them, not once each. A file that
            changed (its stamp) is scanned again. */
        class Mp3FactsCache
        {
        public:
            // A hit does not move its entry forward, so entries leave by the time they were added,
            // not by last use. The returned pointer keeps the facts alive after their entry is
            // dropped.
            std::shared_ptr<const Mp3FileFacts> find (const juce::File& file, const FileStamp& stamp)
            {
                const std::lock_guard<std::mutex> lock (guard);

                for (const auto& entry : entries)
                    if (entry->stamp == stamp && entry->path == file.getFullPathName())
                        return entry;

                return {};
            }

            void add (std::shared_ptr<const Mp3FileFacts> facts)
            {
                const std::lock_guard<std::mutex> lock (guard);

                // A path has one entry at most, so new facts replace those of an earlier state of
                // the file. The loop must stop after erase, which invalidates the iterator.
                for (auto it = entries.begin(); it != entries.end(); ++it)
                    if ((*it)->path == facts->path)
                    {
                        entries.erase (it);
                        break;
                    }

                entries.insert (entries.begin(), std::move (facts));

                // New entries go in at the front, so the one dropped here is the oldest.
                if (entries.size() > 4)
                    entries.pop_back();
            }

        private:
            std::mutex guard;
            std::vector<std::shared_ptr<const Mp3FileFacts>> entries;
        };

        // A function-local static is constructed once even when several threads make the first
        // call together.
        Mp3FactsCache& mp3FactsCache()
        {
            static Mp3FactsCache cache;
            return cache;
        }

        /** What an open on this thread asks while it walks a long MP3; empty: nothing. */
        thread_local const std::function<bool()>* openKeepGoing = nullptr;

        struct ScopedKeepGoing
        {
            explicit ScopedKeepGoing (const std::function<bool()>& keepGoing) : previous (openKeepGoing)
            {
                openKeepGoing = &keepGoing;
            }

            ~ScopedKeepGoing()      { openKeepGoing = previous; }

            const std::function<bool()>* previous;
        };

        std::shared_ptr<const Mp3FileFacts> mp3FactsFor (const juce::File& file)
        {
            const auto stamp = FileStamp::of (file);

            if (auto known = mp3FactsCache().find (file, stamp))
                return known;

            auto facts = std::make_shared<Mp3FileFacts>();
            facts->path = file.getFullPathName();
            facts->stamp = stamp;
            facts->scan = scanMp3Frames (file, openKeepGoing != nullptr ? *openKeepGoing : std::function<bool()>());

            if (facts->scan.stopped)
                return facts;

            facts->decodable = facts->scan.valid && facts->scan.samplesPerFrame == 1152
                                   ? mp3DecodableLength (file, facts->scan)
                                   : facts->scan.totalSamples;

            // A file that changed while it was scanned is not remembered.
            if (FileStamp::of (file) == stamp)
                mp3FactsCache().add (facts);

            return facts;
        }
    }

    //==============================================================================
    juce::AudioFormatManager& getFormatManager()
    {
        // No lock is needed because each thread has its own manager. The returned reference ends
        // with the thread, so it must not be kept beyond it.
        thread_local std::unique_ptr<juce::AudioFormatManager> manager;

        if (manager == nullptr)
        {
            manager = std::make_unique<juce::AudioFormatManager>();
            // registerFormat takes ownership of the new object, and its second argument marks the
            // default format.
            manager->registerFormat (new juce::WavAudioFormat(), true);
            manager->registerFormat (new juce::AiffAudioFormat(), false);
            manager->registerFormat (new FlacFormat(), false);
            manager->registerFormat (new juce::MP3AudioFormat(), false);
        }

        return *manager;
    }

    bool readerIsUsable (const juce::AudioFormatReader& reader)
    {
        const auto rate = reader.sampleRate;

        if (! (rate >= 1000.0 && rate <= 1000000.0))
            return false;

        if (reader.numChannels < 1 || reader.numChannels > maxSetChannels)
            return false;

        if (reader.lengthInSamples < 0 || reader.lengthInSamples > 0xFFFFFFFFFFll)
            return false;

        const auto bits = reader.bitsPerSample;

        if (formatNameHas (reader, "MP3"))
            return true;

        if (reader.usesFloatingPointData)
            return bits == 32;

        if (formatNameHas (reader, "FLAC"))
            return flacBitDepthIsUsable (bits);

        return bits == 8 || bits == 16 || bits == 24 || bits == 32;
    }

    ReaderPtr openReader (const juce::File& file)
    {
        // Only a regular file: a folder opens as a stream on some systems whose every read
        // fails (the framework's MP3 decoder would wait for its data for ever), and a FIFO or
        // a device would hold the open or the reads. Every open below checks again.
        if (! platform::isRegularFile (file))
            return {};

        ReaderPtr reader;
        bool metadataWasRenamed = false;

        if (file.hasFileExtension ("wav;wave"))
        {
            auto repair = planWavRepair (file);
            const auto patchCount = repair.patches.size();
            hideUnsafeWavChunks (file, repair.patches, repair.rf64DataSize);
            metadataWasRenamed = repair.patches.size() != patchCount;

            if (! repair.patches.empty() || repair.rf64DataSize >= 0)
                reader = readerThroughPatches (juce::WavAudioFormat(), file, std::move (repair.patches), repair.rf64DataSize);
        }
        else if (file.hasFileExtension ("aif;aiff;aifc"))
        {
            HeaderPatches patches;

            if (! scanAiffHeader (file, patches))
                return {};

            const auto patchCount = patches.size();
            hideUnsafeAiffChunks (file, patches);
            metadataWasRenamed = patches.size() != patchCount;

            if (! patches.empty())
                reader = readerThroughPatches (juce::AiffAudioFormat(), file, std::move (patches));
        }

        // Without its renamed chunks the file would make the reader allocate what their sizes
        // claim or walk entries that are not there; such a file is read through its patches
        // or not at all.
        if (reader == nullptr && ! metadataWasRenamed)
        {
            if (file.hasFileExtension ("wave"))
                reader = readerFromStream (juce::WavAudioFormat(), openStream (file));
            else if (file.hasFileExtension ("aifc"))
                reader = readerFromStream (juce::AiffAudioFormat(), openStream (file));
            else if (! file.hasFileExtension ("mp3"))   // the frame scan decides first, below
                reader = readerFromManager (file);
        }

        if (reader != nullptr && formatNameHas (*reader, "FLAC"))
        {
            const auto frames = flacTrueLength (file);

            if (frames > 0 && frames + (juce::int64) (reader->sampleRate / 10.0) < reader->lengthInSamples)
                reader->lengthInSamples = frames;
        }

        if ((reader == nullptr && file.hasFileExtension ("mp3")) || (reader != nullptr && formatNameHas (*reader, "MP3")))
        {
            const auto facts = mp3FactsFor (file);
            const auto& scan = facts->scan;

            if (scan.valid && scan.samplesPerFrame != 1152)
                return {};

            // The framework's decoder takes almost any bytes for MP3 and then fails part-way;
            // without a run of frames that the scan confirms, the file is no MP3 to read.
            if (! scan.valid)
                return {};

            if (auto framesReader = Mp3FramesReader::create (file, std::shared_ptr<const Mp3Scan> (facts, &facts->scan),
                                                             facts->decodable))
                reader = std::move (framesReader);

            // The framework's decoder meets the file's own bytes only once the scan has found
            // MPEG-1 frames in it: on anything else it reads out of its tables.
            if (reader == nullptr)
                reader = readerFromManager (file);
        }

        if (reader == nullptr || ! readerIsUsable (*reader))
            return {};

        return reader;
    }

    ReaderPtr openReader (const juce::File& file, const std::function<bool()>& keepGoing)
    {
        const ScopedKeepGoing scope (keepGoing);
        return openReader (file);
    }

    ReaderPtr openPartReader (const Analysis& analysis, const std::function<bool()>& keepGoing)
    {
        const ScopedKeepGoing scope (keepGoing);
        return openPartReader (analysis);
    }

    juce::int64 mp3DecodableLength (const juce::File& file, const Mp3Scan& scan)
    {
        if (! scan.valid || scan.lastFrameStarts.empty())
            return scan.totalSamples;

        // Only the last frames are decoded, through a stream of just them. The decoder keeps
        // a seek point every fourth frame and starts afresh at it: the tail starts at such a
        // point of the whole stream, so its end decodes as the whole stream's end does.
        const auto totalFrames = scan.totalSamples / scan.samplesPerFrame;
        // With 24 frames kept, the tail gets 20 to 23 frames so that it starts at a multiple of
        // four. For 1003 frames, 983 % 4 is 3, so 23 frames are taken and the tail starts at frame
        // 980. A stream no longer than the kept frames is decoded whole.
        const auto kept = (juce::int64) scan.lastFrameStarts.size();
        auto tailFrames = kept;

        if (totalFrames > kept)
            tailFrames = kept - 4 + (totalFrames - (kept - 4)) % 4;

        // The list is in file order, so the frames to skip are at its front: 23 of 24 kept frames
        // start at entry 1.
        const auto tailStart = scan.lastFrameStarts[(size_t) (kept - tailFrames)];
        std::vector<Mp3FrameRange> tail;

        // Ranges that end at or before the tail's start are left out, and the one containing it is
        // cut to begin there.
        for (const auto& range : scan.ranges)
            if (range.end > tailStart)
                tail.push_back ({ std::max (range.start, tailStart), range.end });

        auto stream = openStream (file);

        // When the tail cannot be opened or decoded, the counted total stands as the answer.
        if (stream == nullptr)
            return scan.totalSamples;

        auto reader = readerFromStream (juce::MP3AudioFormat(), std::make_unique<Mp3FramesStream> (std::move (stream), tail));

        if (reader == nullptr)
            return scan.totalSamples;

        // Only the shortfall of the tail is taken from the total. If the last of 23 frames fails,
        // 26496 - 25344 = 1152 samples come off, and 1003 frames give 1154304 samples instead of
        // 1155456.
        const auto tailSamples = tailFrames * scan.samplesPerFrame;
        const auto decodable = probeDecodableLength (*reader, tailSamples, scan.samplesPerFrame);
        return scan.totalSamples - (tailSamples - decodable);
    }

    ReaderPtr openPartReader (const juce::File& file, juce::int64 startSample, juce::int64 numSamples,
                              juce::int64 fileLengthInSamples)
    {
        auto reader = openReader (file);

        if (reader == nullptr)
            return {};

        // Compared with the length the caller measured, not with the length of the reader just
        // opened.
        if (startSample <= 0 && numSamples >= fileLengthInSamples)
            return reader;

        // A negative start becomes 0 without shortening numSamples. With 1000 samples in the
        // reader, start 900 and 500 wanted give 100, and start 1200 gives an empty part.
        const auto start = std::max ((juce::int64) 0, startSample);
        const auto length = std::min (numSamples, std::max ((juce::int64) 0, reader->lengthInSamples - start));
        // The subsection reader takes ownership of the full reader. The outer max turns a negative
        // numSamples into 0.
        return std::make_unique<juce::AudioSubsectionReader> (reader.release(), start, std::max ((juce::int64) 0, length), true);
    }

    ReaderPtr openPartReader (const Analysis& analysis)
    {
        return openPartReader (analysis.file, analysis.startSample, analysis.numSamples, analysis.fileLengthInSamples);
    }

    //==============================================================================
    namespace
    {
        // CRC-8 with polynomial 0x07, start value 0 and the highest bit first, as FLAC frame
        // headers use. The cast drops the bit shifted out: the single byte 0x01 gives 0x07.
        juce::uint8 crc8 (const juce::uint8* data, int numBytes)
        {
            juce::uint8 crc = 0;

            for (int i = 0; i < numBytes; ++i)
            {
                crc ^= data[i];

                for (int bit = 0; bit < 8; ++bit)
                    crc = (juce::uint8) ((crc & 0x80) != 0 ? (crc << 1) ^ 0x07 : crc << 1);
            }

            return crc;
        }

        struct FlacFrameStart
        {
            // As coded in the header: a frame index in streams of fixed block size, the first
            // sample's position in the others.
            juce::uint64 number = 0;
            juce::uint64 firstSample = 0;
            juce::uint64 blockSize = 0;
        };

        /** A frame header at data[0], with at least 16 bytes readable. */
        bool parseFlacFrameHeader (const juce::uint8* data, bool fixedBlocks, juce::uint8 firstByte2, juce::uint8 firstByte3,
                                   juce::uint64 nominalBlock, FlacFrameStart& frame)
        {
            // Fourteen sync bits and a zero bit, then the blocking bit, which must agree with the
            // stream's fixed or variable block size.
            if (data[0] != 0xFF || (data[1] & 0xFE) != 0xF8 || (data[1] & 1) != (fixedBlocks ? 0 : 1))
                return false;

            const int blockCode = data[2] >> 4;
            const int rateCode = data[2] & 15;

            // Code 0 is reserved. Requiring the first frame's rate code weeds out sync patterns
            // that occur by chance inside audio data.
            if (blockCode == 0 || rateCode != (firstByte2 & 15))
                return false;

            // The low four bits hold the sample size and a reserved bit and must equal the first
            // frame's; channel codes above 10 are reserved.
            if ((data[3] & 15) != (firstByte3 & 15) || (data[3] >> 4) > 10)
                return false;

            int i = 4;
            const auto lead = data[i++];
            juce::uint64 number;
            int more;

            // The number is coded as in UTF-8, extended to seven bytes: the lead byte tells how
            // many follow, and each of those adds six bits. 0xC3 0xA8 gives (3 << 6) | 40 = 232.
            if (lead < 0x80)               { number = lead;        more = 0; }
            else if ((lead & 0xE0) == 0xC0) { number = lead & 0x1F; more = 1; }
            else if ((lead & 0xF0) == 0xE0) { number = lead & 0x0F; more = 2; }
            else if ((lead & 0xF8) == 0xF0) { number = lead & 0x07; more = 3; }
            else if ((lead & 0xFC) == 0xF8) { number = lead & 0x03; more = 4; }
            else if ((lead & 0xFE) == 0xFC) { number = lead & 0x01; more = 5; }
            else if (lead == 0xFE)          { number = 0;           more = 6; }
            else                            return false;

            for (int k = 0; k < more; ++k)
            {
                const auto b = data[i++];

                if ((b & 0xC0) != 0x80)
                    return false;

                number = (number << 6) | (b & 0x3F);
            }

            juce::uint64 blockSize;

            // Codes 6 and 7 store the size minus one after the number, so 0x0F 0xFF means 4096.
            // The other codes are computed: 5 gives 576 << 3 = 4608 and 12 gives 256 << 4 = 4096.
            if (blockCode == 6)
                blockSize = (juce::uint64) data[i++] + 1;
            else if (blockCode == 7)
            {
                blockSize = (((juce::uint64) data[i] << 8) | data[i + 1]) + 1;
                i += 2;
            }
            else if (blockCode == 1)
                blockSize = 192;
            else if (blockCode <= 5)
                blockSize = 576ull << (blockCode - 2);
            else
                blockSize = 256ull << (blockCode - 8);

            // The explicit rate is not needed, but its bytes must be stepped over for i to land on
            // the checksum.
            if (rateCode == 12)
                i += 1;
            else if (rateCode == 13 || rateCode == 14)
                i += 2;

            // The checksum covers all header bytes before it. In the longest header i is 4 + 7 + 2
            // + 2 = 15, which is why 16 readable bytes are required.
            if (data[i] != crc8 (data, i))
                return false;

            frame.number = number;
            // In fixed streams every frame before the last is full, so frame 232 with blocks of
            // 4096 starts at sample 950272, even if it is itself shorter.
            frame.firstSample = fixedBlocks ? number * nominalBlock : number;
            frame.blockSize = blockSize;
            return true;
        }

        bool readAt (juce::InputStream& in, juce::int64 pos, void* dest, int numBytes)
        {
            return pos >= 0 && in.setPosition (pos) && in.read (dest, numBytes) == numBytes;
        }
    }

    juce::int64 flacTrueLength (const juce::File& file)
    {
        const auto opened = openStream (file);

        if (opened == nullptr)
            return -1;

        auto& in = *opened;

        const auto fileSize = in.getTotalLength();
        juce::uint8 head[42];

        if (! readAt (in, 0, head, 42) || std::memcmp (head, "fLaC", 4) != 0 || (head[4] & 0x7F) != 0)
            return -1;

        const auto minBlock = ((juce::uint64) head[8] << 8) | head[9];
        const auto maxBlock = ((juce::uint64) head[10] << 8) | head[11];
        const bool fixedBlocks = minBlock == maxBlock && minBlock != 0;

        juce::int64 pos = 4;

        for (int block = 0; block < 1000; ++block)
        {
            juce::uint8 h[4];

            if (! readAt (in, pos, h, 4))
                return -1;

            pos += 4 + (((juce::int64) h[1] << 16) | ((juce::int64) h[2] << 8) | h[3]);

            if ((h[0] & 0x80) != 0)
                break;
        }

        juce::uint8 first[4];

        if (! readAt (in, pos, first, 4) || first[0] != 0xFF || (first[1] & 0xFE) != 0xF8)
            return -1;

        const auto tail = (int) std::min (fileSize - pos, (juce::int64) 131072);

        if (tail < 16)
            return -1;

        std::vector<juce::uint8> data ((size_t) tail);

        if (! readAt (in, fileSize - tail, data.data(), tail))
            return -1;

        std::vector<FlacFrameStart> candidates;

        for (int k = 0; k <= tail - 16; ++k)
        {
            FlacFrameStart frame;

            if (parseFlacFrameHeader (data.data() + k, fixedBlocks, first[2], first[3], minBlock, frame))
                candidates.push_back (frame);
        }

        if (candidates.size() < 2)
            return -1;

        for (auto c = (int) candidates.size() - 1; c >= 1; --c)
        {
            const auto& frame = candidates[(size_t) c];

            for (int p = c - 1; p >= std::max (0, c - 7); --p)
            {
                const auto& before = candidates[(size_t) p];
                const bool direct = fixedBlocks ? before.number + 1 == frame.number
                                                : before.firstSample + before.blockSize == frame.firstSample;

                if (direct)
                    return (juce::int64) std::min (frame.firstSample + frame.blockSize, (juce::uint64) std::numeric_limits<juce::int64>::max());
            }
        }

        return -1;
    }

    bool isSupportedSetFile (const juce::File& file)
    {
        return file.hasFileExtension (setFileExtensions);
    }

    juce::String setFileWildcard()
    {
        return "*.wav;*.wave;*.aif;*.aiff;*.aifc;*.flac;*.mp3";
    }
}
