#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace trevanta
{
    /** One parsed 4-byte MPEG audio frame header. */
    struct MpegFrameHeader
    {
        /** The header with every field cleared that may change between frames of one
            stream; mono streams keep their channel mode. */
        int fixedBits = 0;
        int frameLength = 0;        // bytes, header included
        int samplesPerFrame = 0;
        int sideInfoSize = 0;       // bytes of Layer III side information after the header
        int sampleRate = 0;
    };

    /** Byte range [start, end) of consecutive frames. */
    struct Mp3FrameRange
    {
        juce::int64 start = 0;
        juce::int64 end = 0;
    };

    /** One counted frame: where it starts in the file, and what its Layer III side
        information says about the bytes it borrows from the frames before it. */
    struct Mp3FrameInfo
    {
        juce::int64 start = 0;
        juce::uint16 mainDataBegin = 0;     // bytes of earlier frames its audio data begins in (0 for Layer II)
        juce::uint16 slotBytes = 0;         // bytes after its header and side information
    };

    struct Mp3Scan
    {
        std::vector<Mp3FrameRange> ranges;
        juce::int64 totalSamples = 0;
        int samplesPerFrame = 1152;
        int sampleRate = 0;
        bool valid = false;

        /** File positions of the last frames counted (up to lastFramesKept), in file order:
            the end of the stream can be decoded without the rest. */
        std::vector<juce::int64> lastFrameStarts;
        static constexpr int lastFramesKept = 24;

        /** Every counted frame, in file order: a reader can start decoding at any of them. */
        std::vector<Mp3FrameInfo> frames;

        /** The walk was stopped by its caller before the end; such a scan is not valid. */
        bool stopped = false;
    };

    /** Parses a big-endian 4-byte header word; true when it is usable and its frame is longer
        than its header. */
    bool parseMpegFrameHeader (juce::uint32 headerWord, MpegFrameHeader& header);

    /** Walks an MP3 file through a buffered stream, frame by frame. */
    class Mp3FrameScanner
    {
    public:
        explicit Mp3FrameScanner (const juce::File& file);

        bool isOpen() const                 { return stream != nullptr; }
        juce::int64 getFileSize() const     { return fileSize; }

        /** True when the 4 bytes at position form a usable header. */
        bool parseMpegFrameHeader (juce::int64 position, MpegFrameHeader& header);

        /** The position after an ID3v2 tag starting at position, else position itself. */
        juce::int64 skipId3v2Tag (juce::int64 position);

        /** Position of a header confirmed by the three frames after it (or by the file
            ending before them), within 1 MiB after start and any ID3v2 tag there; -1 when
            there is none. */
        juce::int64 findFirstMpegFrame (juce::int64 start, std::optional<int> expectedFixedBits, MpegFrameHeader& header);

        bool readAt (juce::int64 position, void* dest, int numBytes);

    private:
        std::unique_ptr<juce::InputStream> stream;
        juce::int64 fileSize = 0;
    };

    /** Collects the byte ranges of a consistent run of MPEG audio frames and the samples
        they carry. Not valid when the file cannot be opened or no frame was counted.
        keepGoing, when set, is asked every few thousand frames; when it answers false the
        walk stops at once and the scan comes back stopped and not valid. */
    Mp3Scan scanMp3Frames (const juce::File& file, const std::function<bool()>& keepGoing = {});

    /** How many times scanMp3Frames has walked a file in this process (for checking that
        an analysis walks each file once). */
    juce::int64 mp3FrameScansSoFar() noexcept;

    /** Shows only the frames of a scan, back to back. Owns the file stream. */
    class Mp3FramesStream : public juce::InputStream
    {
    public:
        struct Segment
        {
            juce::int64 virtualStart = 0;
            juce::int64 fileStart = 0;
            juce::int64 length = 0;
        };

        Mp3FramesStream (std::unique_ptr<juce::InputStream> fileStream, const std::vector<Mp3FrameRange>& ranges);
        ~Mp3FramesStream() override;

        juce::int64 getTotalLength() override;
        bool isExhausted() override;
        int read (void* destBuffer, int maxBytesToRead) override;
        juce::int64 getPosition() override;
        bool setPosition (juce::int64 newPosition) override;

    private:
        std::unique_ptr<juce::InputStream> file;
        std::vector<Segment> segments;
        juce::int64 total = 0;
        juce::int64 position = 0;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Mp3FramesStream)
    };
}
