#include "engine/reading/Mp3FramesReader.h"

#include "engine/platform/Platform.h"

#include <algorithm>

namespace trevanta
{
    namespace
    {
        constexpr int samplesPerFrame = 1152;

        /** A fresh decoder's first frame has no overlap from the frame before it, and the
            synthesis filter is filled only part-way through it: the frames it puts out become
            those of the whole decode one frame later. One spare frame on top. */
        constexpr int framesBeforeTheFirstExact = 2;

        /** 36 synthesis steps a frame over a filter of 16 positions: the phase comes round
            every 4 frames. */
        constexpr int phasePeriod = 4;

        /** How far back a new start is looked for; beyond it, the decode starts at the top. */
        constexpr int furthestStart = 96;

        /** A read this little ahead of the decoder is reached by decoding on. */
        constexpr juce::int64 decodeOnWithin = 8 * samplesPerFrame;

        constexpr int skipPiece = 4096;

        std::unique_ptr<juce::AudioFormatReader> decoderFrom (const juce::File& file, const Mp3Scan& scan, int frame)
        {
            auto stream = platform::openRegularFile (file);

            if (stream == nullptr)
                return {};

            const auto from = scan.frames[(size_t) frame].start;
            std::vector<Mp3FrameRange> ranges;

            for (const auto& range : scan.ranges)
                if (range.end > from)
                    ranges.push_back ({ std::max (range.start, from), range.end });

            juce::MP3AudioFormat format;
            return std::unique_ptr<juce::AudioFormatReader> (
                format.createReaderFor (new Mp3FramesStream (std::move (stream), ranges), true));
        }
    }

    Mp3FramesReader::Mp3FramesReader (const juce::File& f, std::shared_ptr<const Mp3Scan> s)
        : juce::AudioFormatReader (nullptr, "MP3 file"), file (f), scan (std::move (s))
    {
        if (! scan->frames.empty())
        {
            juce::uint32 word = 0;
            const auto in = platform::openRegularFile (file);

            if (in != nullptr && in->setPosition (scan->frames[0].start))
                word = (juce::uint32) in->readIntBigEndian();

            layerThree = ((word >> 17) & 3) == 1;
        }

        silentLeadFrames = scan->frames.empty() ? 0 : firstSoundingFrame (0);
    }

    Mp3FramesReader::~Mp3FramesReader() = default;

    std::unique_ptr<Mp3FramesReader> Mp3FramesReader::create (const juce::File& file, std::shared_ptr<const Mp3Scan> scan,
                                                              juce::int64 length)
    {
        if (scan == nullptr || ! scan->valid || scan->frames.empty())
            return {};

        std::unique_ptr<Mp3FramesReader> reader (new Mp3FramesReader (file, std::move (scan)));

        if (! reader->startDecoderAt (0))
            return {};

        const auto& d = *reader->decoder;
        reader->sampleRate = d.sampleRate;
        reader->numChannels = d.numChannels;
        reader->bitsPerSample = d.bitsPerSample;
        reader->usesFloatingPointData = d.usesFloatingPointData;
        reader->lengthInSamples = length;

        if (reader->numChannels < 1 || reader->numChannels > 2)
            return {};

        return reader;
    }

    int Mp3FramesReader::firstSoundingFrame (int p) const
    {
        // A Layer III frame that borrows bytes from before the decoder's start is dropped
        // whole by the decoder.
        return layerThree && scan->frames[(size_t) p].mainDataBegin > 0 ? p + 1 : p;
    }

    int Mp3FramesReader::restartFrameFor (int target) const
    {
        const auto& frames = scan->frames;
        target = std::clamp (target, 0, (int) frames.size() - 1);

        for (int p = target - framesBeforeTheFirstExact; p >= std::max (1, target - furthestStart); --p)
        {
            const int sounding = firstSoundingFrame (p);

            if (sounding > target - framesBeforeTheFirstExact || (sounding - silentLeadFrames) % phasePeriod != 0)
                continue;

            if (! layerThree)
                return p;

            // The decoder keeps, of the frames it has seen, a run of bytes ending with the
            // last frame's: a frame may borrow from within that run only.
            int held = frames[(size_t) p].slotBytes;
            bool allHeld = true;

            for (int j = p + 1; j <= target && allHeld; ++j)
            {
                const int borrowed = frames[(size_t) j].mainDataBegin;
                allHeld = borrowed <= held;
                held = frames[(size_t) j].slotBytes + std::min (borrowed, held);
            }

            if (allHeld)
                return p;
        }

        return 0;
    }

    bool Mp3FramesReader::startDecoderAt (juce::int64 position)
    {
        decoder.reset();
        decoderNext = -1;

        const auto target = (int) std::min ((juce::int64) scan->frames.size() - 1,
                                            position / samplesPerFrame + silentLeadFrames);
        const int start = restartFrameFor (target);
        auto fresh = decoderFrom (file, *scan, start);

        if (fresh == nullptr)
            return false;

        ++starts;
        decoder = std::move (fresh);
        decoderBase = (juce::int64) (firstSoundingFrame (start) - silentLeadFrames) * samplesPerFrame;
        decoderNext = decoderBase;
        return decodeUpTo (position);
    }

    bool Mp3FramesReader::decodeUpTo (juce::int64 position)
    {
        if (decoderNext >= position)
            return true;

        // Decode up to the place and drop what comes out before it.
        juce::HeapBlock<int> scratch ((size_t) (2 * skipPiece));
        int* channels[2] = { scratch.get(), scratch.get() + skipPiece };

        while (decoderNext < position)
        {
            const auto n = (int) std::min ((juce::int64) skipPiece, position - decoderNext);

            if (! decoder->read (channels, 2, decoderNext - decoderBase, n, false))
            {
                decoder.reset();
                decoderNext = -1;
                return false;
            }

            decoderNext += n;
        }

        return true;
    }

    bool Mp3FramesReader::readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                                       juce::int64 startSampleInFile, int numSamples)
    {
        clearSamplesBeyondAvailableLength (destSamples, numDestChannels, startOffsetInDestBuffer, startSampleInFile,
                                           numSamples, lengthInSamples);

        if (numSamples <= 0)
            return true;

        const bool goOn = decoder != nullptr && decoderNext >= 0 && startSampleInFile >= decoderNext
                          && startSampleInFile - decoderNext <= decodeOnWithin;

        if (! goOn && ! startDecoderAt (startSampleInFile))
        {
            for (int i = numDestChannels; --i >= 0;)
                if (destSamples[i] != nullptr)
                    juce::zeromem (destSamples[i] + startOffsetInDestBuffer, (size_t) numSamples * sizeof (int));

            return false;
        }

        if (goOn && ! decodeUpTo (startSampleInFile))
            return false;

        int* channels[2] = {};

        for (int i = 0; i < std::min (numDestChannels, 2); ++i)
            channels[i] = destSamples[i] != nullptr ? destSamples[i] + startOffsetInDestBuffer : nullptr;

        if (! decoder->read (channels, std::min (numDestChannels, 2), decoderNext - decoderBase, numSamples, false))
        {
            decoder.reset();
            decoderNext = -1;
            return false;
        }

        decoderNext += numSamples;
        return true;
    }
}
