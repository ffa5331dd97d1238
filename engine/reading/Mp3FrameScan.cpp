/*
 * Finds the frames of an MPEG audio file and serves their bytes as one gapless stream. Header
 * parsing turns four bytes into a frame length, and the scanner uses that length to hop from frame
 * to frame, confirming a start by the frames behind it. scanMp3Frames drives the scanner over the
 * whole file: it steps over an information frame, searches again after foreign data and collects
 * frames, contiguous byte ranges and a sample total. The ranges are what Mp3FramesStream takes to
 * map its own positions onto file offsets. One atomic counter of scans is shared by the whole
 * process.
 */
#include "engine/reading/Mp3FrameScan.h"

#include "engine/platform/Platform.h"

#include <algorithm>
#include <atomic>

namespace trevanta
{
    namespace
    {
        // Counted from the end of a skipped ID3v2 tag, so a large tag does not use up the search.
        constexpr juce::int64 searchLimit = 0x100000;   // 1 MiB
        constexpr int bufferSize = 65536;
        constexpr int confirmingRun = 4;    // consecutive frames that make a stream MP3

        // kbit/s by bitrate index, per column
        constexpr int bitrates[5][16] = {
            { 0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0 },   // MPEG-1 Layer I
            { 0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0 },      // MPEG-1 Layer II
            { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0 },       // MPEG-1 Layer III
            { 0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0 },      // MPEG-2/2.5 Layer I
            { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0 },           // MPEG-2/2.5 Layers II, III
        };

        // The rates of MPEG-1, by rate index; MPEG-2 halves them and MPEG-2.5 quarters them.
        constexpr int baseRates[3] = { 44100, 48000, 32000 };

        std::atomic<juce::int64> scansSoFar { 0 };
    }

    juce::int64 mp3FrameScansSoFar() noexcept
    {
        return scansSoFar.load();
    }

    // Decodes a header whose first file byte is the top byte of h. On false, header is left
    // untouched. For example 0xFFFB9000 is MPEG-1 Layer III, 128 kbit/s, 44100 Hz, stereo, no
    // padding: 144 * 128000 / 44100 gives a frame of 417 bytes.
    bool parseMpegFrameHeader (juce::uint32 h, MpegFrameHeader& header)
    {
        const auto version = (h >> 19) & 3;     // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
        const auto layerBits = (h >> 17) & 3;   // 3 Layer I, 2 Layer II, 1 Layer III
        const auto bitrateIndex = (h >> 12) & 15;
        const auto rateIndex = (h >> 10) & 3;
        const auto padding = (int) ((h >> 9) & 1);
        const auto mode = (h >> 6) & 3;

        // Besides the 11 sync bits, this refuses the reserved values and bitrate index 0 (free
        // format), whose frame length the header does not tell. It must come before the table
        // lookups: rate index 3 would read past baseRates.
        if ((h & 0xFFE00000u) != 0xFFE00000u || version == 1 || layerBits == 0
             || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3 || (h & 3) == 2)
            return false;

        const bool mpeg1 = version == 3;
        const int layer = 4 - (int) layerBits;
        // MPEG-1 has a column for each layer (0 to 2); the lower rates have one for Layer I (3)
        // and share one for Layers II and III (4).
        const int column = mpeg1 ? layer - 1 : (layer == 1 ? 3 : 4);
        const int bitrate = bitrates[column][bitrateIndex] * 1000;

        int sampleRate = baseRates[rateIndex];

        if (version == 2)
            sampleRate /= 2;
        else if (version == 0)
            sampleRate /= 4;

        MpegFrameHeader parsed;
        parsed.sampleRate = sampleRate;

        if (layer == 1)
        {
            parsed.samplesPerFrame = 384;
            parsed.frameLength = (12 * bitrate / sampleRate + padding) * 4;
        }
        else
        {
            parsed.samplesPerFrame = (layer == 3 && ! mpeg1) ? 576 : 1152;
            parsed.frameLength = (parsed.samplesPerFrame / 8) * bitrate / sampleRate + padding;
        }

        const bool mono = mode == 3;
        parsed.sideInfoSize = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
        // The bits that must agree between frames of one stream: sync, version, layer, sample
        // rate, and whether it is mono. Bitrate, padding, the checksum bit and the kind of
        // two-channel mode are left out, as they may change from frame to frame.
        parsed.fixedBits = (int) ((h & 0xFFFE0C00u) | (mono ? 0xC0u : 0u));

        if (parsed.frameLength <= 4)
            return false;

        header = parsed;
        return true;
    }

    static bool isLayerThree (const MpegFrameHeader& header)
    {
        // The layer bits survive in fixedBits at their header position; the unsigned cast keeps
        // the sign bit out of the shift.
        return (((juce::uint32) header.fixedBits >> 17) & 3) == 1;
    }

    //==============================================================================
    Mp3FrameScanner::Mp3FrameScanner (const juce::File& file)
    {
        // Only a regular file: a FIFO or a device would hold the open or the reads.
        auto fileStream = platform::openRegularFile (file);

        if (fileStream == nullptr)
            return;

        fileSize = fileStream->getTotalLength();
        // Small files get a buffer of their own size, but at least 32 bytes, even when the file is
        // empty.
        const auto size = (int) juce::jlimit ((juce::int64) 32, (juce::int64) bufferSize, fileSize);
        stream = std::make_unique<juce::BufferedInputStream> (fileStream.release(), size, true);
    }

    bool Mp3FrameScanner::readAt (juce::int64 position, void* dest, int numBytes)
    {
        // All or nothing: a range that leaves the file or a short read gives false. A file that
        // did not open has no stream and fails here too, so callers need no check of their own.
        return stream != nullptr && position >= 0 && position + numBytes <= fileSize
            && stream->setPosition (position) && stream->read (dest, numBytes) == numBytes;
    }

    bool Mp3FrameScanner::parseMpegFrameHeader (juce::int64 position, MpegFrameHeader& header)
    {
        juce::uint8 b[4];

        if (! readAt (position, b, 4))
            return false;

        // The namespace must be spelled out: the member function of the same name would otherwise
        // hide the free one.
        return trevanta::parseMpegFrameHeader (((juce::uint32) b[0] << 24) | ((juce::uint32) b[1] << 16)
                                                 | ((juce::uint32) b[2] << 8) | (juce::uint32) b[3], header);
    }

    juce::int64 Mp3FrameScanner::skipId3v2Tag (juce::int64 position)
    {
        juce::uint8 b[10];

        // A tag has no 0xFF in its version bytes and no top bit set in its size bytes. Anything
        // else is taken as no tag, and the position comes back unchanged.
        if (! readAt (position, b, 10) || b[0] != 'I' || b[1] != 'D' || b[2] != '3'
             || b[3] == 0xFF || b[4] == 0xFF || ((b[6] | b[7] | b[8] | b[9]) & 0x80) != 0)
            return position;

        // Each size byte carries 7 bits: 0, 0, 2, 1 means 2 * 128 + 1 = 257. The size leaves out
        // the tag's 10-byte header, so such a tag ends 267 bytes after its start.
        const auto size = ((juce::int64) b[6] << 21) | ((juce::int64) b[7] << 14) | ((juce::int64) b[8] << 7) | (juce::int64) b[9];
        auto end = position + size + 10;

        // This flag announces a 10-byte footer, which the size does not count either.
        if ((b[5] & 0x10) != 0)
            end += 10;

        return std::min (end, fileSize);
    }

    // Returns the offset of the first confirmed frame at or after start, or -1, and writes header
    // only when it finds one. Without expectedFixedBits any format will do; with it, a search that
    // resumes inside a stream cannot switch to another format.
    juce::int64 Mp3FrameScanner::findFirstMpegFrame (juce::int64 start, std::optional<int> expectedFixedBits, MpegFrameHeader& header)
    {
        const auto from = skipId3v2Tag (start);

        for (auto i = from; i <= from + searchLimit && i + 4 <= fileSize; ++i)
        {
            MpegFrameHeader candidate, next;

            if (! parseMpegFrameHeader (i, candidate))
                continue;

            if (expectedFixedBits.has_value() && candidate.fixedBits != *expectedFixedBits)
                continue;

            // A header alone is four bytes that any data holds now and then: it counts only
            // when the frames after it follow on, a run of them (or the file ends first).
            auto pos = i;
            auto current = candidate;
            bool confirmed = false;

            // The candidate needs three matching headers behind it, so confirmed turns true at k =
            // 3. A frame that ends exactly at the end of the file confirms the run early, which
            // lets very short files and the last frames pass.
            for (int k = 1; k < confirmingRun; ++k)
            {
                const auto nextPos = pos + current.frameLength;

                if (nextPos == fileSize)
                {
                    confirmed = true;
                    break;
                }

                if (! parseMpegFrameHeader (nextPos, next) || next.fixedBits != candidate.fixedBits)
                    break;

                pos = nextPos;
                current = next;
                confirmed = k == confirmingRun - 1;
            }

            if (confirmed)
            {
                header = candidate;
                return i;
            }
        }

        return -1;
    }

    /** Where a frame starts, and for Layer III the first 9 bits of its side information
        (how far back its audio data begins) and the bytes that follow the side information. */
    static Mp3FrameInfo describeFrame (Mp3FrameScanner& scanner, juce::int64 position, const MpegFrameHeader& header,
                                       bool layerThree)
    {
        Mp3FrameInfo info;
        info.start = position;

        if (! layerThree)
            return info;

        // header, the checksum when there is one, and the side information's first bytes
        juce::uint8 b[8];

        // Eight bytes are enough: with a checksum the side information starts at byte 6, and only
        // its first two bytes are used.
        if (! scanner.readAt (position, b, 8))
            return info;

        const bool checksum = (b[1] & 1) == 0;
        const auto sideStart = checksum ? 6 : 4;
        info.mainDataBegin = (juce::uint16) (((unsigned) b[sideStart] << 1) | ((unsigned) b[sideStart + 1] >> 7));
        // What remains for audio data: a 417-byte MPEG-1 stereo frame leaves 417 - 4 - 32 = 381
        // bytes, or 379 with a checksum.
        info.slotBytes = (juce::uint16) std::max (0, header.frameLength - sideStart - header.sideInfoSize);
        return info;
    }

    //==============================================================================
    Mp3Scan scanMp3Frames (const juce::File& file, const std::function<bool()>& keepGoing)
    {
        scansSoFar.fetch_add (1);
        Mp3Scan scan;
        Mp3FrameScanner scanner (file);
        // A ring: frame k lies in slot k % lastFramesKept, so older starts are overwritten.
        juce::int64 lastStarts[Mp3Scan::lastFramesKept];
        juce::int64 framesCounted = 0;

        if (! scanner.isOpen())
            return scan;

        const auto fileSize = scanner.getFileSize();
        MpegFrameHeader first;
        auto f = scanner.findFirstMpegFrame (0, std::nullopt, first);

        if (f < 0)
            return scan;

        // From here on header describes the frame at f, while first stays the reference for the
        // format.
        auto header = first;

        if (isLayerThree (first))
        {
            char tag[4];

            // The tag sits right behind the side information, 36 bytes into an MPEG-1 stereo
            // frame.
            if (scanner.readAt (f + 4 + first.sideInfoSize, tag, 4)
                 && (std::memcmp (tag, "Xing", 4) == 0 || std::memcmp (tag, "Info", 4) == 0))
            {
                // An information frame carries no audio.
                const auto afterInfo = f + first.frameLength;

                if (afterInfo < fileSize)
                {
                    MpegFrameHeader next;

                    if (scanner.parseMpegFrameHeader (afterInfo, next) && next.fixedBits == first.fixedBits)
                    {
                        f = afterInfo;
                        header = next;
                    }
                    else
                    {
                        f = scanner.findFirstMpegFrame (afterInfo, first.fixedBits, header);

                        if (f < 0)
                            return scan;
                    }
                }
            }
        }

        const bool layerThree = isLayerThree (first);
        // Only an estimate from one frame's length; with a varying bitrate the vector may still
        // grow.
        scan.frames.reserve ((size_t) ((fileSize - f) / std::max (1, header.frameLength) + 16));

        // A last frame cut off by the end of the file is not counted.
        while (f + header.frameLength <= fileSize)
        {
            // Asks once per 4096 frames, first at frame 4095. An empty keepGoing never stops the
            // scan; a stopped one gives up everything collected so far.
            if ((framesCounted & 4095) == 4095 && keepGoing && ! keepGoing())
            {
                scan = {};
                scan.stopped = true;
                return scan;
            }

            // Frames that touch share a range: 417-byte frames at 1000 and 1417 give one from 1000
            // to 1834. A gap opens a new one.
            if (scan.ranges.empty() || scan.ranges.back().end != f)
                scan.ranges.push_back ({ f, f });

            scan.frames.push_back (describeFrame (scanner, f, header, layerThree));

            scan.ranges.back().end = f + header.frameLength;
            // The first frame's count holds for each frame, since equal fixedBits mean equal
            // version and layer.
            scan.totalSamples += first.samplesPerFrame;
            lastStarts[framesCounted++ % Mp3Scan::lastFramesKept] = f;
            f += header.frameLength;

            MpegFrameHeader next;

            if (scanner.parseMpegFrameHeader (f, next) && next.fixedBits == first.fixedBits)
            {
                header = next;
                continue;
            }

            // Foreign data or the end of the file: look for the next run of the same format,
            // stepping over an ID3v2 tag at f. With none found, the frames so far are the result.
            f = scanner.findFirstMpegFrame (f, first.fixedBits, header);

            if (f < 0)
                break;
        }

        const auto kept = std::min (framesCounted, (juce::int64) Mp3Scan::lastFramesKept);

        // Unrolls the ring, oldest kept start first.
        for (auto k = framesCounted - kept; k < framesCounted; ++k)
            scan.lastFrameStarts.push_back (lastStarts[k % Mp3Scan::lastFramesKept]);

        scan.samplesPerFrame = first.samplesPerFrame;
        scan.sampleRate = first.sampleRate;
        scan.valid = scan.totalSamples > 0;
        return scan;
    }

    //==============================================================================
    Mp3FramesStream::Mp3FramesStream (std::unique_ptr<juce::InputStream> fileStream, const std::vector<Mp3FrameRange>& ranges)
        : file (std::move (fileStream))
    {
        segments.reserve (ranges.size());

        for (const auto& range : ranges)
        {
            const auto length = range.end - range.start;

            // Leaving out empty ranges keeps virtualStart strictly rising, which the search in
            // read relies on.
            if (length <= 0)
                continue;

            // Ranges 100 to 500 and 700 to 900 become segments at virtual 0 and 400, with a total
            // of 600.
            segments.push_back ({ total, range.start, length });
            total += length;
        }
    }

    Mp3FramesStream::~Mp3FramesStream() = default;

    juce::int64 Mp3FramesStream::getTotalLength()    { return total; }
    bool Mp3FramesStream::isExhausted()              { return position >= total; }
    juce::int64 Mp3FramesStream::getPosition()       { return position; }

    bool Mp3FramesStream::setPosition (juce::int64 newPosition)
    {
        // Positions outside the stream are clamped, not refused; at total, read returns 0.
        position = juce::jlimit ((juce::int64) 0, total, newPosition);
        return true;
    }

    int Mp3FramesStream::read (void* destBuffer, int maxBytesToRead)
    {
        if (maxBytesToRead < 1)
            return 0;

        auto* dest = static_cast<char*> (destBuffer);
        int done = 0;

        while (position < total && done < maxBytesToRead)
        {
            // Finds the first segment that starts after position; the one before it holds
            // position. It exists because the first segment starts at 0 and position is below
            // total. With segments at 0 and 400, position 450 lands 50 bytes into the second.
            auto it = std::upper_bound (segments.begin(), segments.end(), position,
                                        [] (juce::int64 p, const Segment& s) { return p < s.virtualStart; });
            const auto& segment = *(it - 1);
            const auto offset = position - segment.virtualStart;

            if (! file->setPosition (segment.fileStart + offset))
                break;

            // Stops at the segment's end, so the next turn of the loop seeks across the gap.
            const auto wanted = (int) std::min (segment.length - offset, (juce::int64) (maxBytesToRead - done));
            const auto numRead = file->read (dest + done, wanted);

            // On a failed seek or read the bytes already gathered are still returned, and position
            // matches them.
            if (numRead < 1)
                break;

            position += numRead;
            done += numRead;
        }

        return done;
    }
}
