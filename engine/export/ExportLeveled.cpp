/*
 * Writes the leveled recording to a WAV, AIFF or FLAC file and hands MP3 over to its own exporter.
 * Target, plan, source and format are checked before the temporary file is created. Blocks are
 * then read, gained, turned into integers unless the output is float, and written by the calling
 * thread, either in one pass or from batches that helper threads prepare. Both ways follow the
 * same sequence of dither noise, so the thread count doesn't change the samples. The finished file
 * is read back and only then moved over the target.
 */
#include "engine/export/ExportLeveled.h"

#include "engine/export/ExportFormat.h"
#include "engine/export/ForwardingOutputStream.h"
#include "engine/export/IntegerConversion.h"
#include "engine/export/Mp3Export.h"
#include "engine/export/Pcm32WavWriter.h"
#include "engine/plan/PlanRide.h"
#include "engine/platform/Platform.h"
#include "engine/reading/FlacReader.h"
#include "engine/reading/SetReader.h"
#include "engine/texts/Translation.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace trevanta
{
    namespace
    {
        // Counted in samples per channel, about 1.5 seconds at 44.1 kHz. The noise, gain and
        // sample buffers are sized by it, so no block may be longer.
        constexpr int blockSamples = 65536;

        // JUCE's AIFF writer stops accepting audio data at this many bytes.
        constexpr juce::uint64 aiffDataLimit = 0xfff00000;

        // Matches keys whose values refer to places in the file, such as cue points and loops.
        // metadataForExport drops them for a partial export, where positions counted from the
        // start of the whole file would no longer fit.
        bool isPositionKey (const juce::String& key)
        {
            // The framework names the BWF time reference "bwav time reference".
            return key.startsWith ("Cue") || key.startsWith ("NumCue") || key.startsWith ("Loop")
                || key.startsWith ("NumSampleLoops")
                || key.containsIgnoreCase ("TimeReference") || key.containsIgnoreCase ("time reference");
        }

        juce::StringPairArray metadataForExport (const Analysis& analysis, const ExportFormat& format)
        {
            juce::StringPairArray metadata;

            if (analysis.sourceType() != format.type)
                return metadata;

            // True when the analysed part covers the whole file. A part that starts at sample 1000
            // keeps its other metadata but loses the position keys.
            const bool wholeSet = analysis.startSample <= 0 && analysis.numSamples >= analysis.fileLengthInSamples;
            const auto& keys = analysis.metadata.getAllKeys();
            const auto& values = analysis.metadata.getAllValues();

            for (int i = 0; i < keys.size(); ++i)
                if (wholeSet || ! isPositionKey (keys[i]))
                    metadata.set (keys[i], values[i]);

            return metadata;
        }

        bool flacCanTakeRate (double sampleRate)
        {
            // The rate is judged as a whole number, its fraction cut off. From 1 to 65535 any rate
            // passes; above that only multiples of 10, up to 655350. So 44100 and 88200 pass and
            // 88201 is refused.
            const auto r = (juce::int64) sampleRate;
            return ! (r < 1 || (r > 65535 && r % 10 != 0) || r > 655359);
        }

        juce::String cannotWriteWithSettings (const Analysis& analysis, const ExportFormat& format)
        {
            return translateWithArgs ("Can't write a %1 with these settings (%2).",
                                      exportFormatName (format.type), analysis.describe());
        }

        // Also used by exportedFileIsComplete, which reads WAV and AIFF back through the same
        // classes. Types without a writer of their own here fall to WAV.
        std::unique_ptr<juce::AudioFormat> writerFormatFor (ExportType type)
        {
            switch (type)
            {
                case ExportType::Aiff:  return std::make_unique<juce::AiffAudioFormat>();
                case ExportType::Flac:  return std::make_unique<juce::FlacAudioFormat>();
                case ExportType::AsOriginal:
                case ExportType::Wav:
                case ExportType::Mp3:
                default:                return std::make_unique<juce::WavAudioFormat>();
            }
        }

        /** Turns gained float samples into integers of the output's depth, left-justified in
            32 bits as the framework's integer writers expect. At 24 bits and below every
            sample whose gain is not exactly 1 and which is not silent gets triangular noise of
            one step first (two draws of the generator, whose state runs on across samples,
            channels and blocks); unity gain and silence stay bit-exact. */
        class IntegerSamples
        {
        public:
            // noise exists even without dither, because the conversion takes a noise array either
            // way; it then stays all zero. secondNoise is empty in that case and must not be read.
            explicit IntegerSamples (int bitsPerSample)
                : bits (bitsPerSample),
                  dither (bitsPerSample <= 24),
                  noise ((size_t) blockSamples, 0.0f),
                  secondNoise (dither ? (size_t) blockSamples : 0, 0.0f)
            {
            }

            // Moves the member state on, so calls must go block by block and channel by channel,
            // unless setGeneratorState is called first. n may not exceed blockSamples.
            void convert (const float* samples, const float* gains, int n, int* out)
            {
                // The generator is a chain of dependent steps: drawing the noise in its own
                // pass keeps that chain apart from the conversion, which then runs without
                // branches.
                if (dither)
                {
                    for (int i = 0; i < n; ++i)
                    {
                        float d = 0.0f;

                        // The samples are already gained, so a gain of 0 gives silence and no
                        // noise. samplesTakingNoise repeats this condition and must change with
                        // it, or the parallel start states would no longer match.
                        if (gains[i] != 1.0f && samples[i] != 0.0f)   // a NaN takes noise too
                        {
                            // Exactly two draws for each noisy sample: prepare doubles its counts
                            // on that basis, so another number here has to change there as well.
                            const float a = nextDitherRandom (state);
                            const float b = nextDitherRandom (state);
                            d = a - b;
                        }

                        noise[(size_t) i] = d;
                    }
                }

                convertToIntegers (samples, noise.data(), n, bits, out);   // noise all zero without dither
            }

            /** Two channels at once, each from its own generator state: the two chains of
                draws are independent, so the processor runs them side by side. Each channel
                gets the noise convert would give it from the same state. */
            void convertPair (const float* first, const float* second, const float* gains, int n,
                              uint32_t firstState, uint32_t secondState, int* firstOut, int* secondOut)
            {
                if (dither)
                {
                    // Works on local copies. The member state is neither read nor changed, so
                    // convert can't carry on from a pair without setGeneratorState.
                    uint32_t s0 = firstState, s1 = secondState;

                    for (int i = 0; i < n; ++i)
                    {
                        float d0 = 0.0f, d1 = 0.0f;
                        // The gain is shared by both channels, but silence is judged for each:
                        // where only the first is silent, only s1 moves on.
                        const bool gained = gains[i] != 1.0f;

                        if (gained && first[i] != 0.0f)
                        {
                            const float a = nextDitherRandom (s0);
                            const float b = nextDitherRandom (s0);
                            d0 = a - b;
                        }

                        if (gained && second[i] != 0.0f)
                        {
                            const float a = nextDitherRandom (s1);
                            const float b = nextDitherRandom (s1);
                            d1 = a - b;
                        }

                        noise[(size_t) i] = d0;
                        secondNoise[(size_t) i] = d1;
                    }
                }

                convertToIntegers (first, noise.data(), n, bits, firstOut);
                convertToIntegers (second, dither ? secondNoise.data() : noise.data(), n, bits, secondOut);
            }

            /** Samples of a block that take noise (two draws each). */
            static uint64_t samplesTakingNoise (const float* samples, const float* gains, int n) noexcept
            {
                uint64_t count = 0;

                for (int i = 0; i < n; ++i)
                    count += (gains[i] != 1.0f && samples[i] != 0.0f) ? 1 : 0;

                return count;
            }

            bool dithers() const noexcept                   { return dither; }
            uint32_t generatorState() const noexcept        { return state; }
            void setGeneratorState (uint32_t s) noexcept    { state = s; }

            static constexpr uint32_t firstState = 0x9e3779b9u;   // the same start for every export

        private:
            const int bits;
            const bool dither;
            uint32_t state = firstState;
            std::vector<float> noise, secondNoise;
        };

        /** Blocks read, leveled and turned into integers on several threads, then written in
            order by the calling thread while the next batch is being prepared. The noise of
            each channel of each block starts from the generator's state after all the draws
            before it, so the file is the one a single pass writes. */
        class ParallelBlocks
        {
        public:
            // One block with the scratch it needs, allocated once and reused for batch after
            // batch. prepare sets n and readOk; when readOk is false the integers are left over
            // from earlier use and must not be written.
            struct Block
            {
                juce::AudioBuffer<float> samples;
                std::vector<float> gains;
                std::vector<std::vector<int>> integers;
                std::vector<const int*> integerPointers;
                std::vector<uint32_t> startStates;
                std::vector<uint64_t> takingNoise;
                int n = 0;
                bool readOk = true;
            };

            // Allocates both batches and opens the readers up front. A reader that can't be opened
            // is stored as null, so readersAreOpen has to be checked before run.
            ParallelBlocks (const Analysis& analysisToUse, const Plan& planToUse, int bitsToUse, bool integerOutputToUse,
                            bool sanitiseToUse, int workersToUse, int readersToUse, int blocksPerBatch)
                : analysis (analysisToUse), plan (planToUse), bits (bitsToUse), integerOutput (integerOutputToUse),
                  sanitise (sanitiseToUse), workers (workersToUse)
            {
                const int numChannels = analysis.numChannels;

                for (auto* batch : { &current, &next })
                {
                    batch->resize ((size_t) blocksPerBatch);

                    for (auto& block : *batch)
                    {
                        block.samples.setSize (numChannels, blockSamples);
                        block.gains.resize ((size_t) blockSamples);
                        block.startStates.resize ((size_t) numChannels);
                        block.takingNoise.resize ((size_t) numChannels);

                        if (integerOutput)
                        {
                            block.integers.assign ((size_t) numChannels, std::vector<int> ((size_t) blockSamples));

                            for (auto& channel : block.integers)
                                block.integerPointers.push_back (channel.data());

                            // The framework's integer write expects the list of channel pointers
                            // to end with a null. The pointers stay valid when run swaps the
                            // batches, as the blocks themselves don't move in memory.
                            block.integerPointers.push_back (nullptr);
                        }
                    }
                }

                for (int k = 0; k < readersToUse; ++k)
                    readers.push_back (openPartReader (analysis));

                // One converter for each worker, since the noise buffers inside can't be shared
                // between threads.
                for (int k = 0; k < workers; ++k)
                    converters.push_back (std::make_unique<IntegerSamples> (bits));
            }

            // An empty list counts as not open too, as prepare needs a reader to give the blocks
            // to.
            bool readersAreOpen() const
            {
                for (const auto& r : readers)
                    if (r == nullptr)
                        return false;

                return ! readers.empty();
            }

            /** Writes every block through write (block), in order; false as soon as it does. */
            template <typename Write>
            bool run (Write&& write)
            {
                const auto total = analysis.numSamples;
                // Rounded up, so a short rest gets its own block: 200000 samples make 4 blocks,
                // three of 65536 and one of 3392.
                const auto blocks = (total + blockSamples - 1) / blockSamples;
                const auto perBatch = (juce::int64) current.size();
                juce::int64 first = 0;
                prepare (current, first, blocks);

                while (first < blocks)
                {
                    const auto nextFirst = first + perBatch;
                    std::thread preparer;

                    // The helper fills next while this thread writes current, so they share no
                    // block. Only one prepare runs at a time, which is why ditherState needs no
                    // lock.
                    if (nextFirst < blocks)
                    {
                        try
                        {
                            preparer = std::thread ([this, nextFirst, blocks] { prepare (next, nextFirst, blocks); });
                        }
                        catch (...)
                        {
                            prepare (next, nextFirst, blocks);   // no thread: the same work here
                        }
                    }

                    bool ok = true;
                    // The last batch may be partly filled: with 20 blocks and 16 to a batch, the
                    // second round writes 4.
                    const auto count = std::min (perBatch, blocks - first);

                    for (juce::int64 i = 0; i < count && ok; ++i)
                        ok = write (current[(size_t) i]);

                    // Joined even after a failed write: destroying a std::thread that is still
                    // joinable ends the program, and the helper still uses next and the readers.
                    if (preparer.joinable())
                        preparer.join();

                    if (! ok)
                        return false;

                    std::swap (current, next);
                    first = nextFirst;
                }

                return true;
            }

        private:
            // Works in three steps: read and count on several threads, fix the noise starts on
            // one, convert on several. The middle step needs the counts of all earlier blocks, so
            // it can't be merged into the others. As the method is noexcept, an exception that
            // left it would end the program; a read that throws is therefore turned into readOk =
            // false.
            void prepare (std::vector<Block>& batch, juce::int64 first, juce::int64 blocks) noexcept
            {
                const auto count = (int) std::min ((juce::int64) batch.size(), blocks - first);
                const auto total = analysis.numSamples;
                const int numChannels = analysis.numChannels;
                const int numReaders = (int) readers.size();
                const bool dither = integerOutput && converters.front()->dithers();

                // Read and level, each reader on a run of consecutive blocks.
                planride::runOnThreads (numReaders, [&] (int k)
                {
                    // Integer division cuts the batch into runs that meet without gap or overlap:
                    // 5 blocks for 2 readers give 0 to 1 and 2 to 4. With fewer blocks than
                    // readers some runs are empty.
                    for (int i = count * k / numReaders; i < count * (k + 1) / numReaders; ++i)
                    {
                        auto& block = batch[(size_t) i];
                        const auto pos = (first + i) * (juce::int64) blockSamples;
                        block.n = (int) std::min ((juce::int64) blockSamples, total - pos);

                        try
                        {
                            block.readOk = readLeveledBlock (*readers[(size_t) k], block.samples, plan, block.gains.data(),
                                                             pos, block.n, sanitise);
                        }
                        catch (...)
                        {
                            block.readOk = false;
                        }

                        // How many draws each channel takes, counted here beside the reading
                        // so that only the jumps below are left to one thread.
                        if (dither && block.readOk)
                            for (int c = 0; c < numChannels; ++c)
                                block.takingNoise[(size_t) c] = IntegerSamples::samplesTakingNoise (block.samples.getReadPointer (c),
                                                                                                    block.gains.data(), block.n);
                    }
                });

                // Float output needs neither noise nor conversion; the gained samples are written
                // as they are.
                if (! integerOutput)
                    return;

                // Where each channel's noise starts: in block order, one channel after another.
                for (int i = 0; i < count; ++i)
                {
                    auto& block = batch[(size_t) i];

                    for (int c = 0; c < numChannels; ++c)
                    {
                        // Stored before the jump, so that a channel starts where the previous one
                        // stopped. If channel 0 has 1000 noisy samples, channel 1 starts 2000
                        // steps later. A block whose read failed moves nothing, which doesn't
                        // matter because writing stops at that block.
                        block.startStates[(size_t) c] = ditherState;

                        if (dither && block.readOk)
                            ditherState = ditherStateAfter (ditherState, 2 * block.takingNoise[(size_t) c]);
                    }
                }

                planride::runOnThreads (workers, [&] (int k)
                {
                    auto& converter = *converters[(size_t) k];

                    for (int i = count * k / workers; i < count * (k + 1) / workers; ++i)
                    {
                        auto& block = batch[(size_t) i];

                        if (! block.readOk)
                            continue;

                        int c = 0;

                        // Channels go in pairs, and an odd one is left for the loop below: with 3
                        // channels, 0 and 1 go together and 2 goes alone.
                        for (; c + 2 <= numChannels; c += 2)
                            converter.convertPair (block.samples.getReadPointer (c), block.samples.getReadPointer (c + 1),
                                                   block.gains.data(), block.n,
                                                   block.startStates[(size_t) c], block.startStates[(size_t) c + 1],
                                                   block.integers[(size_t) c].data(), block.integers[(size_t) c + 1].data());

                        for (; c < numChannels; ++c)
                        {
                            // The converter's own state is left over from other work, so the
                            // block's start state has to be set first.
                            converter.setGeneratorState (block.startStates[(size_t) c]);
                            converter.convert (block.samples.getReadPointer (c), block.gains.data(), block.n,
                                               block.integers[(size_t) c].data());
                        }
                    }
                });
            }

            // The analysis and the plan are held by reference and must outlive this object.
            const Analysis& analysis;
            const Plan& plan;
            const int bits;
            const bool integerOutput, sanitise;
            const int workers;
            std::vector<std::unique_ptr<juce::AudioFormatReader>> readers;
            std::vector<std::unique_ptr<IntegerSamples>> converters;
            std::vector<Block> current, next;
            // The generator's state after the draws of all blocks prepared so far; it carries over
            // from batch to batch.
            uint32_t ditherState = IntegerSamples::firstState;
        };

        // Does the whole export for one plan and returns an empty string on success or the message
        // to show. For WAV, AIFF and FLAC, a failure before the final replacement leaves an
        // existing target as it was. mayReplan is false when the function calls itself, which
        // limits that to one repeat.
        juce::String exportWithPlan (const Analysis& analysis, const Plan& plan, const juce::File& target,
                                     const ProgressCallback& progress, ExportType type, bool mayReplan, int threads)
        {
            if (isSameFile (target, analysis.file))
                return translate ("Pick another name: Trevanta never overwrites the original recording.");

            if (target.isDirectory())
                return translateWithArg ("Can't replace %1.", target.getFullPathName());

            // Gains are looked up by position within the part, so a plan of another length would
            // put them on the wrong samples.
            if (plan.numSamples != analysis.numSamples)
                return translate ("The leveling doesn't match this part of the set. Try again in a moment.");

            const auto format = chooseExportFormat (analysis, type);

            // Written as a negation so that a NaN ceiling is capped too. A plan made for -0.3 is
            // computed anew for -1.0; one already at -2.0 is used as it is.
            if (format.type == ExportType::Mp3 && ! (plan.settings.ceilingDbtp <= -1.0f) && mayReplan)
            {
                const auto capped = computePlan (analysis, clampCeilingForMp3 (plan.settings, ExportType::Mp3));
                return exportWithPlan (analysis, *capped, target, progress, type, false, threads);
            }

            const auto sourceName = analysis.file.getFileName();
            std::unique_ptr<juce::AudioFormatReader> reader (openPartReader (analysis));

            if (reader == nullptr)
                return translateWithArg ("Can't open %1 any more. Was it moved?", sourceName);

            if (reader->lengthInSamples != analysis.numSamples)
                return translateWithArg ("%1 has changed since it was analysed. Load it again.", sourceName);

            if (format.type == ExportType::Mp3)
                return exportMp3 (analysis, *reader, plan, format, target, progress);

            const int numChannels = analysis.numChannels;
            auto writerFormat = writerFormatFor (format.type);

            if (format.type == ExportType::Flac)
            {
                if (numChannels > 8)
                    return translate ("FLAC holds up to 8 channels. Pick WAV or AIFF for this file.");

                if (! flacCanTakeRate (analysis.sampleRate))
                    return cannotWriteWithSettings (analysis, format);
            }

            // Refused up front: the AIFF writer would only fail near the end of a long export.
            if (format.type == ExportType::Aiff
                 && (juce::uint64) analysis.numSamples * (juce::uint64) numChannels
                        * (juce::uint64) (format.bitsPerSample / 8) >= aiffDataLimit)
                return cannotWriteWithSettings (analysis, format);

            // The temporary file lies in the target's folder, so the final replacement stays on
            // one volume.
            auto temporary = std::make_unique<juce::TemporaryFile> (target);
            auto fileStream = std::make_unique<juce::FileOutputStream> (temporary->getFile(), 32768);

            if (! fileStream->openedOk())
            {
                // The stream is closed before the deletion, because Windows doesn't delete a file
                // that is still open here.
                fileStream.reset();
                discardTemporaryFile (temporary);
                return translateWithArg ("Can't write to %1.", target.getParentDirectory().getFullPathName());
            }

            const auto metadata = metadataForExport (analysis, format);
            const bool integerOutput = ! format.isFloat;
            const int bits = format.bitsPerSample;

            // The writer gets a stream that forwards to ours, so that our stream outlives the
            // writer and its final state can be checked.
            juce::int64 extent = 0;
            auto forwarder = std::make_unique<ForwardingOutputStream> (*fileStream, extent);
            std::unique_ptr<juce::AudioFormatWriter> writer;

            // The framework's WAV writer takes 32 bits to mean float, so 32-bit integers need a
            // writer of their own.
            if (format.type == ExportType::Wav && bits == 32 && integerOutput)
            {
                writer = Pcm32WavWriter::create (forwarder.get(), analysis.sampleRate, numChannels, metadata);
            }
            else
            {
                // FLAC lists its compression levels as options and gets number 5; a format without
                // such a list gets 0.
                const int quality = writerFormat->getQualityOptions().size() > 5 ? 5 : 0;
                writer.reset (writerFormat->createWriterFor (forwarder.get(), analysis.sampleRate,
                                                             (unsigned int) numChannels, bits, metadata, quality));
            }

            auto fail = [&] (const juce::String& message)
            {
                // The order follows who writes through whom: the writer may still write through
                // the forwarder into fileStream while it is being deleted, and the file is deleted
                // only once its stream is closed. Pointers already emptied or released are passed
                // over, so finish can call this too.
                writer.reset();
                forwarder.reset();
                fileStream.reset();
                discardTemporaryFile (temporary);
                return message;
            };

            // Deleting the writer writes the final headers and the last bytes; only our own
            // stream can tell whether that worked. flush() also syncs the file to disk.
            auto finish = [&]
            {
                writer.reset();
                // Has to follow the end of the writer, which is when the final headers arrive, and
                // to come before the status is read, so that a late write error still shows.
                fileStream->flush();
                const bool streamOk = fileStream->getStatus().wasOk();
                fileStream.reset();

                // Three separate signs of a whole file: no stream error, a size on disk equal to
                // extent, and a header that reads back as expected. If one is missing, fail
                // removes the temporary file and the target is not touched.
                if (! streamOk || temporary->getFile().getSize() != extent
                     || ! exportedFileIsComplete (temporary->getFile(), format, analysis.numSamples, numChannels))
                    return fail (translate ("Writing failed. Is the disk full?"));

                const bool replaced = replaceTargetWithRetries (*temporary);
                discardTemporaryFile (temporary);

                return replaced ? juce::String() : translateWithArg ("Can't replace %1.", target.getFullPathName());
            };

            // When no writer was made the forwarder still belongs to us, so it may be released
            // only after this check.
            if (writer == nullptr)
                return fail (cannotWriteWithSettings (analysis, format));

            forwarder.release();   // owned by the writer now

            IntegerSamples integerSamples (bits);
            // Integer samples can't turn into NaN or infinity, so only float and MP3 sources take
            // the extra pass.
            const bool sanitise = analysis.usesFloatingPointData || analysis.formatName.containsIgnoreCase ("MP3");
            const auto total = analysis.numSamples;

            // Several threads prepare blocks beside the one that writes them. An MP3 source is
            // read by one reader from start to end, as its decoder gives the same samples only
            // when it runs on without seeking.
            const int workers = std::min (8, threads - 1);
            // Memory for one block: samples and integers for each channel plus one row of gains.
            // Stereo comes to 1310720 bytes.
            const auto blockBytes = (juce::int64) numChannels * blockSamples * (juce::int64) (sizeof (float) + sizeof (int))
                                      + blockSamples * (juce::int64) sizeof (float);
            // Each of the two batches aims at 64 MiB, within 2 blocks and twice the workers. With
            // 8 workers, stereo would allow 51 blocks and gets 16, while 8 channels get 15. With
            // 64 channels only one block fits, and the lower bound raises that to 2. The max keeps
            // the upper bound from falling below the lower one, which std::clamp requires.
            const int perBatch = (int) std::clamp ((juce::int64) (64 << 20) / blockBytes, (juce::int64) 2, (juce::int64) 2 * std::max (1, workers));

            // Recordings of up to 262144 samples, about 6 seconds at 44.1 kHz, go through the
            // single pass without extra readers and buffers.
            if (workers >= 2 && total > 4 * (juce::int64) blockSamples)
            {
                const bool mp3Source = analysis.formatName.containsIgnoreCase ("MP3");
                std::unique_ptr<ParallelBlocks> parallel;

                try
                {
                    // These readers are separate from reader above, which stays unused for the
                    // single pass in case memory runs out here.
                    parallel = std::make_unique<ParallelBlocks> (analysis, plan, bits, integerOutput, sanitise, workers,
                                                                 mp3Source ? 1 : workers, perBatch);
                }
                catch (const std::bad_alloc&)
                {
                    parallel.reset();   // the single pass below needs far less
                }

                if (parallel != nullptr && ! parallel->readersAreOpen())
                    return fail (translateWithArg ("Can't open %1 any more. Was it moved?", sourceName));

                if (parallel != nullptr)
                {
                    juce::int64 done = 0;
                    // run reports only true or false, so the callback leaves the reason here
                    // before it returns false.
                    juce::String failure;

                    const bool complete = parallel->run ([&] (ParallelBlocks::Block& block)
                    {
                        if (! block.readOk)
                        {
                            failure = translateWithArg ("Reading %1 failed.", sourceName);
                            return false;
                        }

                        const bool written = integerOutput
                                               ? writer->write (block.integerPointers.data(), block.n)
                                               : writer->writeFromFloatArrays (block.samples.getArrayOfReadPointers(), numChannels, block.n);

                        if (! written)
                        {
                            failure = translate ("Writing failed. Is the disk full?");
                            return false;
                        }

                        done += block.n;

                        // Called on the writing thread after the block is written. done reaches
                        // total with the last block, so the final call gets 1.0.
                        if (progress && ! progress ((double) done / (double) total))
                        {
                            failure = "Cancelled.";
                            return false;
                        }

                        return true;
                    });

                    // Frees the batches and closes the extra readers before the file is finished
                    // and read back.
                    parallel.reset();

                    if (! complete)
                        return fail (failure);

                    return finish();
                }
            }

            juce::AudioBuffer<float> buffer (numChannels, blockSamples);
            std::vector<float> gains ((size_t) blockSamples);
            std::vector<std::vector<int>> integers;
            std::vector<const int*> integerPointers;

            if (integerOutput)
            {
                integers.assign ((size_t) numChannels, std::vector<int> ((size_t) blockSamples));

                for (auto& channel : integers)
                    integerPointers.push_back (channel.data());

                integerPointers.push_back (nullptr);
            }

            for (juce::int64 pos = 0; pos < total; pos += blockSamples)
            {
                const int n = (int) juce::jmin ((juce::int64) blockSamples, total - pos);

                if (! readLeveledBlock (*reader, buffer, plan, gains.data(), pos, n, sanitise))
                    return fail (translateWithArg ("Reading %1 failed.", sourceName));

                bool written;

                if (integerOutput)
                {
                    // Block by block and channel by channel on one running state; this is the
                    // order that prepare reproduces with its jumps.
                    for (int c = 0; c < numChannels; ++c)
                        integerSamples.convert (buffer.getReadPointer (c), gains.data(), n, integers[(size_t) c].data());

                    written = writer->write (integerPointers.data(), n);
                }
                else
                {
                    written = writer->writeFromFloatArrays (buffer.getArrayOfReadPointers(), numChannels, n);
                }

                if (! written)
                    return fail (translate ("Writing failed. Is the disk full?"));

                if (progress && ! progress ((double) (pos + n) / (double) total))
                    return fail ("Cancelled.");
            }

            return finish();
        }
    }

    juce::String exportLeveled (const Analysis& analysis, const Plan& plan, const juce::File& target,
                                const ProgressCallback& progress, ExportType type)
    {
        return exportLeveled (analysis, plan, target, progress, type, 0);
    }

    juce::String exportLeveled (const Analysis& analysis, const Plan& plan, const juce::File& target,
                                const ProgressCallback& progress, ExportType type, int threads)
    {
        // The count includes the writing thread: 4 threads mean 3 workers, and with fewer than 3
        // threads the export runs as a single pass.
        if (threads <= 0)
            threads = (int) std::max (1u, platform::usableProcessorCount());

        return exportWithPlan (analysis, plan, target, progress, type, true, threads);
    }

    // Jumps the generator ahead without drawing, in at most 64 table steps. It relies on a step
    // being linear over XOR: the result for a state is the XOR of the results for its set bits. A
    // nextDitherRandom that added a constant or multiplied would break this, and parallel exports
    // would then differ from single-pass ones.
    uint32_t ditherStateAfter (uint32_t state, uint64_t steps) noexcept
    {
        // One step maps each bit of the state to a fixed pattern; the patterns of 2^k steps
        // are those of 2^(k - 1) steps applied to themselves.
        struct Powers
        {
            // columns[k][bit] is the state 2^k steps after one in which only that bit is set. The
            // table takes 8 KB.
            uint32_t columns[64][32];

            static uint32_t apply (const uint32_t* columns, uint32_t x) noexcept
            {
                // Combines the columns of the bits set in x: for x = 5 these are columns 0 and 2.
                uint32_t y = 0;

                for (int bit = 0; bit < 32; ++bit)
                    y ^= ((x >> bit) & 1u) != 0 ? columns[bit] : 0u;

                return y;
            }

            Powers()
            {
                for (int bit = 0; bit < 32; ++bit)
                {
                    auto x = (uint32_t) 1u << bit;
                    nextDitherRandom (x);
                    columns[0][bit] = x;
                }

                // Applying a row to its own columns doubles the distance: row 1 stands for 2
                // steps, row 2 for 4. Each row needs the one before it finished, so k is the outer
                // loop.
                for (int k = 1; k < 64; ++k)
                    for (int bit = 0; bit < 32; ++bit)
                        columns[k][bit] = apply (columns[k - 1], columns[k - 1][bit]);
            }
        };

        // Built on the first call and only read afterwards; the language makes other threads wait
        // while one builds it.
        static const Powers powers;

        // Goes through the binary digits of steps: 2000 is 11111010000, so the rows for 16, 64,
        // 128, 256, 512 and 1024 steps are applied.
        for (int k = 0; k < 64 && steps != 0; ++k, steps >>= 1)
            if ((steps & 1) != 0)
                state = Powers::apply (powers.columns[k], state);

        return state;
    }

    // Judges what the reader finds in the header, not the audio itself: length, channels, depth
    // and number type must match what was asked for. The file has to be fully written and closed
    // before the call.
    bool exportedFileIsComplete (const juce::File& file, const ExportFormat& format, juce::int64 numSamples, int numChannels)
    {
        auto stream = std::make_unique<juce::FileInputStream> (file);

        if (! stream->openedOk())
            return false;

        // FLAC is read back with our own reader: the framework's cuts the sample count to
        // 32 bits, which a set of 27 hours at 44.1 kHz (6 at 192 kHz) already exceeds.
        std::unique_ptr<juce::AudioFormat> readerFormat;

        if (format.type == ExportType::Flac)
            readerFormat = std::make_unique<FlacFormat>();
        else
            readerFormat = writerFormatFor (format.type);

        std::unique_ptr<juce::AudioFormatReader> reader (readerFormat->createReaderFor (stream.get(), true));

        if (reader == nullptr)
            return false;

        stream.release();
        return reader->lengthInSamples == numSamples
            && (int) reader->numChannels == numChannels
            && (int) reader->bitsPerSample == format.bitsPerSample
            && reader->usesFloatingPointData == format.isFloat;
    }

    // For MP3 the result is never above -1: -0.3 becomes -1.0, -2.0 stays, and a NaN comes out as
    // -1.0, because jmin returns its first argument unless the second is smaller. exportWithPlan
    // relies on this when it plans anew.
    PlanSettings clampCeilingForMp3 (PlanSettings settings, ExportType type)
    {
        if (type == ExportType::Mp3)
            settings.ceilingDbtp = juce::jmin (-1.0f, settings.ceilingDbtp);

        return settings;
    }
}
