#pragma once

#include "engine/reading/Mp3FrameScan.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace trevanta
{
    /** Reads the frames of a scan through the framework's MP3 decoder, giving at every
        position the samples that one decode of the whole frame stream from its start gives
        there, whatever was read before and in whatever order.

        The framework's own seek starts afresh a frame or so before the place and counts the
        samples that come out; a frame that borrows bytes from frames it never saw gives
        none, and everything after it slips by a frame. Here a read at a new place starts a
        decoder of its own a few frames earlier, at a frame chosen so that every frame from
        the place on has all the bytes it borrows and the synthesis filter is in the phase it
        has in the whole decode; the frames before the place are decoded and dropped. Reads
        that go on from where the last one ended keep decoding. */
    class Mp3FramesReader : public juce::AudioFormatReader
    {
    public:
        /** Null when the decoder cannot read the first frames. lengthInSamples is length. */
        static std::unique_ptr<Mp3FramesReader> create (const juce::File& file, std::shared_ptr<const Mp3Scan> scan,
                                                        juce::int64 length);

        ~Mp3FramesReader() override;

        bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                          juce::int64 startSampleInFile, int numSamples) override;

        /** How many decoders this reader has started (for checking that going on reading
            does not start another). */
        int decodersStarted() const noexcept     { return starts; }

    private:
        Mp3FramesReader (const juce::File& file, std::shared_ptr<const Mp3Scan> scan);

        /** The frame a fresh decoder starts at so that frame target and all after it come out
            as in the whole decode (0 when no later frame does). */
        int restartFrameFor (int target) const;

        /** A decoder whose next sample is output sample position. */
        bool startDecoderAt (juce::int64 position);

        /** Decodes and drops samples until the decoder's next one is at position. */
        bool decodeUpTo (juce::int64 position);

        /** The first frame that a decoder started at frame p puts samples out for. */
        int firstSoundingFrame (int p) const;

        juce::File file;
        std::shared_ptr<const Mp3Scan> scan;
        bool layerThree = false;

        /** Frames at the start of the stream that the whole decode puts nothing out for. */
        int silentLeadFrames = 0;

        std::unique_ptr<juce::AudioFormatReader> decoder;
        juce::int64 decoderBase = 0;    // the output position of the decoder's first sample
        juce::int64 decoderNext = -1;   // the output position it delivers next; -1: no decoder
        int starts = 0;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Mp3FramesReader)
    };
}
