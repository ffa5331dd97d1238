#include "engine/export/Mp3Export.h"

#include "engine/export/ExportFile.h"
#include "engine/export/ForwardingOutputStream.h"
#include "engine/texts/Translation.h"

#include <cmath>
#include <vector>

namespace trevanta
{
    namespace
    {
        constexpr int blockSamples = 65536;

        /** Room for what one encode call of a full block can produce. The encoder's own
            worst case, 1.25 bytes a sample plus 7200, counts output samples: when it
            resamples upward (an 8 kHz set becomes a 48 kHz MP3) one block of input yields
            several blocks of output. */
        int outputCapacityFor (double inputRate, double outputRate)
        {
            const double ratio = juce::jmax (1.0, outputRate / juce::jmax (1.0, inputRate));
            return (int) std::ceil (1.25 * blockSamples * ratio) + 7200;
        }

        /** Closes the encoder once, whichever way the export ends. */
        struct EncoderSession
        {
            EncoderSession (const LameApi& apiToUse, LameApi::Encoder h) : api (apiToUse), handle (h) {}
            ~EncoderSession()   { if (handle != nullptr) api.lame_close (handle); }

            const LameApi& api;
            LameApi::Encoder handle;
        };
    }

    juce::String exportMp3 (const Analysis& analysis, juce::AudioFormatReader& reader, const Plan& plan,
                            const ExportFormat& format, const juce::File& target, const ProgressCallback& progress)
    {
        return exportMp3 (getLameApi(), analysis, reader, plan, format, target, progress);
    }

    juce::String exportMp3 (const LameApi& lame, const Analysis& analysis, juce::AudioFormatReader& reader,
                            const Plan& plan, const ExportFormat& format, const juce::File& target,
                            const ProgressCallback& progress)
    {
        if (! lame.isLoaded())
            return translate ("The MP3 encoder is missing. Reinstall Trevanta, or pick WAV, AIFF or FLAC.");

        const int numChannels = analysis.numChannels;

        if (numChannels > 2)
            return translate ("MP3 holds mono or stereo only. Pick WAV, AIFF or FLAC for this file.");

        auto temporary = std::make_unique<juce::TemporaryFile> (target);
        auto fileStream = std::make_unique<juce::FileOutputStream> (temporary->getFile(), 32768);
        juce::int64 extent = 0;
        auto stream = std::make_unique<ForwardingOutputStream> (*fileStream, extent);

        auto fail = [&] (const juce::String& message)
        {
            stream.reset();
            fileStream.reset();
            discardTemporaryFile (temporary);
            return message;
        };

        if (! fileStream->openedOk())
            return fail (translateWithArg ("Can't write to %1.", target.getParentDirectory().getFullPathName()));

        const auto encoderRefused = translateWithArg ("The MP3 encoder can't take this file (%1).", analysis.describe());
        EncoderSession session (lame, lame.lame_init());
        auto* handle = session.handle;

        if (handle == nullptr)
            return fail (encoderRefused);

        lame.lame_set_num_channels (handle, numChannels);
        lame.lame_set_in_samplerate (handle, (int) std::lround (analysis.sampleRate));
        lame.lame_set_out_samplerate (handle, (int) format.sampleRate);
        lame.lame_set_mode (handle, numChannels == 1 ? 3 : 1);
        lame.lame_set_VBR (handle, 0);
        lame.lame_set_brate (handle, 320);
        lame.lame_set_quality (handle, 2);
        lame.lame_set_write_id3tag_automatic (handle, 0);

        if (lame.lame_init_params (handle) < 0)
            return fail (encoderRefused);

        const int capacity = outputCapacityFor (analysis.sampleRate, format.sampleRate);
        juce::AudioBuffer<float> buffer (numChannels, blockSamples);
        std::vector<float> gains ((size_t) blockSamples);
        std::vector<unsigned char> output ((size_t) capacity);
        const auto writingFailed = translate ("Writing failed. Is the disk full?");
        const auto total = analysis.numSamples;

        for (juce::int64 pos = 0; pos < total; pos += blockSamples)
        {
            const int n = (int) juce::jmin ((juce::int64) blockSamples, total - pos);

            // Every source is sanitised here: the encoder takes the floats as they are.
            if (! readLeveledBlock (reader, buffer, plan, gains.data(), pos, n, true))
                return fail (translateWithArg ("Reading %1 failed.", analysis.file.getFileName()));

            const int m = lame.lame_encode_buffer_ieee_float (handle, buffer.getReadPointer (0),
                                                              buffer.getReadPointer (numChannels - 1), n,
                                                              output.data(), capacity);
            if (m < 0)
                return fail (encoderRefused);

            if (m > 0 && ! stream->write (output.data(), (size_t) m))
                return fail (writingFailed);

            if (progress && ! progress ((double) (pos + n) / (double) total))
                return fail ("Cancelled.");
        }

        const int last = lame.lame_encode_flush (handle, output.data(), capacity);

        if (last < 0 || (last > 0 && ! stream->write (output.data(), (size_t) last)))
            return fail (writingFailed);

        // The encoder reserved the first frame for its tag (frame count, delays); without
        // ID3 tags the file starts with it. When the seek fails the first frame keeps the
        // encoder's initial version, which players still read.
        const auto tagSize = lame.lame_get_lametag_frame (handle, output.data(), (size_t) capacity);

        if (tagSize > 0 && tagSize <= (size_t) capacity && stream->setPosition (0))
            stream->write (output.data(), tagSize);

        // A short write near a full disk leaves no error in the stream's status: the file
        // is complete only when its size reaches what was written.
        fileStream->flush();   // also syncs the file to disk
        const bool streamOk = fileStream->getStatus().wasOk();
        stream.reset();
        fileStream.reset();

        if (! streamOk || temporary->getFile().getSize() != extent)
            return fail (writingFailed);

        const bool replaced = replaceTargetWithRetries (*temporary);
        lame.lame_close (handle);
        session.handle = nullptr;
        discardTemporaryFile (temporary);

        return replaced ? juce::String() : translateWithArg ("Can't replace %1.", target.getFullPathName());
    }
}
