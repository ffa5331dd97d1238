/*
 * Reads FLAC streams through libFLAC behind JUCE's reader interface and leaves writing to
 * writerFormat. Opening decodes the header and, where its length cannot be right, runs through the
 * frames once to count samples. Afterwards readSamples() copies from the one decoded block held in
 * channels, and decodes on or seeks when the wanted sample lies outside it. libFLAC answers
 * through the static callbacks, which find their reader by the client pointer and store headers
 * and frames with useStreamInfo() and useFrame(). Decoder and block are shared between reads, so
 * reads on one reader must not overlap.
 */
#include "engine/reading/FlacReader.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <climits>
#include <vector>

namespace trevanta
{
    namespace
    {
        /** Same name as JUCE's FLAC format: callers recognise FLAC by it. */
        const char* const flacFormatName = "FLAC file";

        class FlacReader : public juce::AudioFormatReader
        {
        public:
            // When this leaves early or finds no stream info, sampleRate and numChannels stay 0,
            // and createReaderFor() recognises the failure by that.
            explicit FlacReader (juce::InputStream* in)
                : juce::AudioFormatReader (in, flacFormatName)
            {
                lengthInSamples = 0;
                decoder = FLAC__stream_decoder_new();

                if (decoder == nullptr)
                    return;

                ok = FLAC__stream_decoder_init_stream (decoder, readCallback, seekCallback, tellCallback,
                                                       lengthCallback, eofCallback, writeCallback,
                                                       metadataCallback, errorCallback, this)
                        == FLAC__STREAM_DECODER_INIT_STATUS_OK;

                if (! ok)
                    return;

                // Runs metadataCallback(), which sets hasStreamInfo. That flag decides, since
                // without stream info there is no format to decode into.
                FLAC__stream_decoder_process_until_end_of_metadata (decoder);
                ok = hasStreamInfo;

                if (ok && ! headerLengthIsPlausible())
                {
                    // No length in the header (written to a pipe, or never rewritten), or
                    // one the file is far too small to hold: count the samples of every
                    // frame. Reading the header again after the reset puts its claim back,
                    // so the count is set last.
                    countingOnly = true;
                    countedSamples = 0;
                    // The frames end up in useFrame(), which only adds up block sizes in this
                    // mode, so the pass costs time but no memory for samples.
                    FLAC__stream_decoder_process_until_end_of_stream (decoder);
                    countingOnly = false;
                    const auto counted = countedSamples;
                    FLAC__stream_decoder_reset (decoder);
                    FLAC__stream_decoder_process_until_end_of_metadata (decoder);
                    lengthInSamples = counted;
                }

                bufferStart = bufferLength = 0;
            }

            ~FlacReader() override
            {
                // Runs before the base class deletes the input stream that the callbacks use.
                if (decoder != nullptr)
                    FLAC__stream_decoder_delete (decoder);
            }

            bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                              juce::int64 startSampleInFile, int numSamples) override
            {
                // Clears the destination when the request runs past the end and shortens
                // numSamples, which is passed by reference. A request wholly past the end leaves
                // nothing for the loop.
                clearSamplesBeyondAvailableLength (destSamples, numDestChannels, startOffsetInDestBuffer,
                                                   startSampleInFile, numSamples, lengthInSamples);

                // Bounded: a damaged stream may never deliver the wanted sample, and what
                // cannot be decoded reads as silence.
                int attempts = 0, failures = 0;

                // attempts counts tries since the last copied sample, failures those without
                // progress in the whole call. With ok false the loop is skipped and the request is
                // zeroed below.
                while (numSamples > 0 && ok && attempts < 32 && failures < 3)
                {
                    const auto bufferEnd = bufferStart + bufferLength;

                    if (startSampleInFile >= bufferStart && startSampleInFile < bufferEnd)
                    {
                        // With a held block from 8192 to 12288, a request for 1000 samples at
                        // 12000 gives from = 3808 and n = 288; the other 712 need the next block.
                        const auto from = (int) (startSampleInFile - bufferStart);
                        const auto n = (int) std::min ((juce::int64) numSamples, bufferEnd - startSampleInFile);

                        // A destination with more channels than the file repeats the file's last
                        // channel, so mono fills both sides of a stereo buffer.
                        for (int ch = 0; ch < numDestChannels; ++ch)
                            if (destSamples[ch] != nullptr)
                                std::memcpy (destSamples[ch] + startOffsetInDestBuffer,
                                             channels[(size_t) std::min (ch, (int) channels.size() - 1)].data() + from,
                                             (size_t) n * sizeof (int));

                        startOffsetInDestBuffer += n;
                        startSampleInFile += n;
                        numSamples -= n;
                        attempts = 0;
                        continue;
                    }

                    ++attempts;

                    // A little ahead of what is decoded: decode on; anywhere else: seek there.
                    bool decoded;

                    // Holding 4096 samples, the reader decodes on for a target up to 16383 samples
                    // past the block's end and seeks for one further away. An empty buffer gives
                    // no position to go on from, so it seeks too.
                    if (bufferLength > 0 && startSampleInFile >= bufferEnd && startSampleInFile - bufferEnd < 4 * bufferLength)
                        decoded = FLAC__stream_decoder_process_single (decoder) != 0;
                    else
                        decoded = FLAC__stream_decoder_seek_absolute (decoder, (FLAC__uint64) startSampleInFile) != 0;

                    const auto state = FLAC__stream_decoder_get_state (decoder);

                    // libFLAC does not decode on from these states until it has been flushed. The
                    // state was fetched before, as the flush changes it and the test below still
                    // needs it.
                    if (state == FLAC__STREAM_DECODER_SEEK_ERROR || state == FLAC__STREAM_DECODER_ABORTED)
                        FLAC__stream_decoder_flush (decoder);

                    // An unchanged buffer end is taken to mean that no new frame arrived. Emptying
                    // the buffer makes the next try a seek, and the third failure ends the loop.
                    if (! decoded || state == FLAC__STREAM_DECODER_END_OF_STREAM || bufferStart + bufferLength == bufferEnd)
                    {
                        ++failures;
                        bufferLength = 0;
                    }
                }

                // The rest of the request, from the first sample that could not be had, is cleared
                // so that the caller does not get stale memory.
                if (numSamples > 0)
                    for (int ch = 0; ch < numDestChannels; ++ch)
                        if (destSamples[ch] != nullptr)
                            std::memset (destSamples[ch] + startOffsetInDestBuffer, 0, (size_t) numSamples * sizeof (int));

                return true;
            }

        private:
            /** A header's count is a claim: even the smallest frame takes a few bytes, so a
                file can hold at most so many samples per byte. A claim beyond that (a few
                kilobytes promising days) must not decide how much memory the measurement
                takes. */
            bool headerLengthIsPlausible() const
            {
                if (lengthInSamples <= 0)
                    return false;

                const auto bytes = input->getTotalLength();

                // A stream of unknown size offers nothing to compare with, so the header's count
                // stands.
                if (bytes < 0)
                    return true;

                // Frame header at least 6 bytes, CRC 2, and a byte per channel's subframe.
                const auto smallestFrame = (juce::int64) (8 + std::max (1u, numChannels));
                // Stereo with blocks of 4096 in a file of 5000 bytes: 5000 / 10 + 1 = 501 frames,
                // so a claim of up to 2052096 samples passes. A header without a largest block
                // gets FLAC's limit of 65535.
                const auto largestBlock = (juce::int64) (maxBlockSize > 0 ? maxBlockSize : 65535);
                return lengthInSamples <= (bytes / smallestFrame + 1) * largestBlock;
            }

            void useStreamInfo (const FLAC__StreamMetadata_StreamInfo& info)
            {
                hasStreamInfo = true;
                sampleRate = info.sample_rate;
                bitsPerSample = info.bits_per_sample;
                numChannels = info.channels;
                // FLAC uses 0 for an unknown length, which headerLengthIsPlausible() turns down.
                lengthInSamples = (juce::int64) info.total_samples;
                maxBlockSize = info.max_blocksize;
                usesFloatingPointData = false;
                channels.assign (numChannels, {});
            }

            void useFrame (const FLAC__Frame& frame, const FLAC__int32* const buffer[])
            {
                const auto blockSize = (int) frame.header.blocksize;

                if (countingOnly)
                {
                    countedSamples += blockSize;
                    return;
                }

                // Moves samples to the top of the 32 bits, as JUCE expects of integer readers: at
                // 16 bits, 1000 becomes 65536000 and -1 becomes -65536. The shift below is done
                // unsigned because shifting a negative int was undefined before C++20.
                const auto shift = 32 - (int) bitsPerSample;
                const auto frameChannels = (int) frame.header.channels;

                for (int ch = 0; ch < (int) channels.size(); ++ch)
                {
                    auto& dest = channels[(size_t) ch];
                    dest.resize ((size_t) blockSize);
                    // A frame with fewer channels than the header promised repeats its last one,
                    // so the index stays within what libFLAC delivered.
                    const auto* src = buffer[std::min (ch, frameChannels - 1)];

                    for (int i = 0; i < blockSize; ++i)
                        dest[(size_t) i] = (int) ((juce::uint32) src[i] << shift);
                }

                // Set before bufferLength, since a frame without a sample number is placed right
                // behind the previous block, whose length is still needed here.
                bufferStart = frame.header.number_type == FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER
                                ? (juce::int64) frame.header.number.sample_number
                                : bufferStart + bufferLength;
                bufferLength = blockSize;
            }

            static FlacReader& self (void* clientData)    { return *static_cast<FlacReader*> (clientData); }

            static FLAC__StreamDecoderReadStatus readCallback (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* clientData)
            {
                // JUCE takes the size as an int; a shorter read does no harm, as libFLAC asks
                // again for more.
                const auto wanted = (int) std::min (*bytes, (size_t) INT_MAX);
                const auto got = wanted > 0 ? self (clientData).input->read (buffer, wanted) : 0;

                if (got <= 0)
                {
                    *bytes = 0;
                    // A negative count is treated like the end of the stream.
                    return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
                }

                *bytes = (size_t) got;
                return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
            }

            static FLAC__StreamDecoderSeekStatus seekCallback (const FLAC__StreamDecoder*, FLAC__uint64 offset, void* clientData)
            {
                // JUCE positions are signed 64-bit, so a larger offset cannot be expressed.
                if (offset > (FLAC__uint64) std::numeric_limits<juce::int64>::max())
                    return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;

                return self (clientData).input->setPosition ((juce::int64) offset) ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
                                                                                   : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
            }

            static FLAC__StreamDecoderTellStatus tellCallback (const FLAC__StreamDecoder*, FLAC__uint64* offset, void* clientData)
            {
                *offset = (FLAC__uint64) std::max ((juce::int64) 0, self (clientData).input->getPosition());
                return FLAC__STREAM_DECODER_TELL_STATUS_OK;
            }

            static FLAC__StreamDecoderLengthStatus lengthCallback (const FLAC__StreamDecoder*, FLAC__uint64* length, void* clientData)
            {
                const auto total = self (clientData).input->getTotalLength();

                if (total < 0)
                    return FLAC__STREAM_DECODER_LENGTH_STATUS_UNSUPPORTED;

                *length = (FLAC__uint64) total;
                return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
            }

            static FLAC__bool eofCallback (const FLAC__StreamDecoder*, void* clientData)
            {
                return self (clientData).input->isExhausted();
            }

            static FLAC__StreamDecoderWriteStatus writeCallback (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                                 const FLAC__int32* const buffer[], void* clientData)
            {
                // libFLAC's buffers are only valid during this call, so useFrame() copies the
                // samples.
                self (clientData).useFrame (*frame, buffer);
                return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
            }

            static void metadataCallback (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* clientData)
            {
                if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO)
                    self (clientData).useStreamInfo (metadata->data.stream_info);
            }

            static void errorCallback (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*)
            {
                // Damaged frames are skipped; their samples read as silence.
            }

            FLAC__StreamDecoder* decoder = nullptr;
            std::vector<std::vector<int>> channels;
            // channels holds the samples from bufferStart to just before bufferStart +
            // bufferLength. A length of 0 means that nothing is held, whatever the vectors still
            // contain.
            juce::int64 bufferStart = 0, bufferLength = 0, countedSamples = 0;
            unsigned maxBlockSize = 0;
            bool ok = false, hasStreamInfo = false, countingOnly = false;

            JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FlacReader)
        };
    }

    //==============================================================================
    FlacFormat::FlacFormat() : juce::AudioFormat (flacFormatName, ".flac") {}
    FlacFormat::~FlacFormat() = default;

    // What can be written is decided by writerFormat, so these answers come from it; FlacReader
    // has no part in them.
    juce::Array<int> FlacFormat::getPossibleSampleRates()    { return writerFormat.getPossibleSampleRates(); }
    juce::Array<int> FlacFormat::getPossibleBitDepths()      { return writerFormat.getPossibleBitDepths(); }
    bool FlacFormat::canDoStereo()                           { return true; }
    bool FlacFormat::canDoMono()                             { return true; }
    bool FlacFormat::isCompressed()                          { return true; }
    juce::StringArray FlacFormat::getQualityOptions()        { return writerFormat.getQualityOptions(); }

    juce::AudioFormatReader* FlacFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
    {
        auto reader = std::make_unique<FlacReader> (sourceStream);

        if (reader->sampleRate > 0 && reader->numChannels > 0)
            return reader.release();

        // The base class deletes its input along with the reader; clearing the pointer leaves the
        // stream to the caller.
        if (! deleteStreamIfOpeningFails)
            reader->input = nullptr;

        return nullptr;
    }

    juce::AudioFormatWriter* FlacFormat::createWriterFor (juce::OutputStream* streamToWriteTo, double sampleRateToUse,
                                                          unsigned int numberOfChannels, int bitsPerSample,
                                                          const juce::StringPairArray& metadataValues, int qualityOptionIndex)
    {
        return writerFormat.createWriterFor (streamToWriteTo, sampleRateToUse, numberOfChannels, bitsPerSample,
                                             metadataValues, qualityOptionIndex);
    }
}
