#include "engine/measuring/AnalyseFile.h"

#include "engine/measuring/KWeighting.h"
#include "engine/reading/Mp3FrameScan.h"
#include "engine/reading/SampleSanitiser.h"
#include "engine/reading/SetReader.h"
#include "engine/texts/Translation.h"
#include "engine/measuring/TruePeak.h"
#include "engine/platform/Platform.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

namespace trevanta
{
    namespace
    {
        constexpr int blocksPerChunk = 256;
        constexpr int64_t samplesPerBin = 32;
        constexpr int maxWorkers = 16;

        // Samples of silence kept in front of each channel's data in a worker's buffer,
        // and room for the same after it: the true-peak filter reaches 15 samples back
        // and 16 forward.
        constexpr int bufferMargin = 17;

        // Samples read at a time, and true-peak samples filtered at a time (whole bins),
        // between looks at the cancel flag.
        constexpr int readPiece = 1 << 16;
        constexpr int64_t truePeakPiece = 1 << 16;

        const char* outOfMemoryText()
        {
            return "Trevanta ran out of memory or threads while measuring this file. Close other programs and try again.";
        }

        /** The MP3 rate for the message: whole kHz when it is a multiple of 1000, else with
            three decimals and the trailing zeros dropped (22050 gives 22.05). */
        juce::String mp3RateInKilohertz (int sampleRate)
        {
            if (sampleRate % 1000 == 0)
                return juce::String (sampleRate / 1000);

            auto text = juce::String ((double) sampleRate / 1000.0, 3);

            while (text.endsWithChar ('0'))
                text = text.dropLastCharacters (1);

            return text;
        }

        /** The bytes one worker needs for its sample buffer. */
        int64_t workerBufferBytes (const MeasureJob& job)
        {
            return (int64_t) job.analysis->numChannels * (job.preRoll + job.chunkSamples + 2 * bufferMargin)
                     * (int64_t) sizeof (float);
        }

        /** Fewer workers when their buffers together would take more than half the memory
            there is: running out of memory must not end the program. */
        int workersThatFitInMemory (const MeasureJob& job, int wanted)
        {
            const int64_t physical = (int64_t) juce::SystemStats::getMemorySizeInMegabytes() * 1024 * 1024;

            if (physical <= 0)
                return wanted;

            const int64_t fit = (physical / 2) / std::max ((int64_t) 1, workerBufferBytes (job));
            return (int) std::clamp (fit, (int64_t) 1, (int64_t) wanted);
        }

        struct WorkerBuffers
        {
            juce::AudioBuffer<float> samples;
            std::vector<double> blockSums;
            std::vector<double> secondSquares;     // one block of the second channel's squares
            std::vector<double> binSquares;
            std::vector<float> binPeaks;
        };

        /** One channel's K-weighting over a chunk: fresh filters settle over the pre-roll
            (buffer positions bufferMargin up to i0), then each block's squares are added. */
        void weightChannel (WorkerBuffers& b, const Biquad& shelf, const Biquad& highPass, const float* x,
                            int64_t i0, int64_t len, int64_t blockSize, int64_t numBlocks)
        {
            Biquad s = shelf, h = highPass;

            for (int64_t p = bufferMargin; p < i0; ++p)
                h.tick (s.tick ((double) x[p]));

            const float* chunk = x + i0;

            for (int64_t l = 0; l < numBlocks; ++l)
            {
                const int64_t end = std::min ((l + 1) * blockSize, len);
                double sum = b.blockSums[(size_t) l];

                for (int64_t k = l * blockSize; k < end; ++k)
                {
                    const double y = h.tick (s.tick ((double) chunk[k]));
                    sum += y * y;
                }

                b.blockSums[(size_t) l] = sum;
            }
        }

        /** Two lanes of doubles: one per channel of a pair. */
        typedef double DoublePair __attribute__((vector_size (16)));

        /** A Biquad's coefficients for both lanes, and one state per lane. Each lane does
            exactly what Biquad::tick does, operation for operation. */
        struct BiquadPair
        {
            explicit BiquadPair (const Biquad& f)
                : b0 { f.b0, f.b0 }, b1 { f.b1, f.b1 }, b2 { f.b2, f.b2 }, a1 { f.a1, f.a1 }, a2 { f.a2, f.a2 } {}

            DoublePair tick (DoublePair x) noexcept
            {
                const DoublePair y = b0 * x + z1;
                z1 = b1 * x - a1 * y + z2;
                z2 = b2 * x - a2 * y;
                return y;
            }

            DoublePair b0, b1, b2, a1, a2;
            DoublePair z1 {}, z2 {};
        };

        /** weightChannel for two channels at once, with the same results: the second
            channel's squares wait in a block-long buffer until the first's are summed. */
        void weightChannelPair (WorkerBuffers& b, const Biquad& shelf, const Biquad& highPass, const float* x0,
                                const float* x1, int64_t i0, int64_t len, int64_t blockSize, int64_t numBlocks)
        {
            BiquadPair s (shelf), h (highPass);

            for (int64_t p = bufferMargin; p < i0; ++p)
                h.tick (s.tick (DoublePair { (double) x0[p], (double) x1[p] }));

            const float* chunk0 = x0 + i0;
            const float* chunk1 = x1 + i0;
            double* second = b.secondSquares.data();

            for (int64_t l = 0; l < numBlocks; ++l)
            {
                const int64_t begin = l * blockSize;
                const int64_t end = std::min (begin + blockSize, len);
                double sum = b.blockSums[(size_t) l];

                for (int64_t k = begin; k < end; ++k)
                {
                    const DoublePair y = h.tick (s.tick (DoublePair { (double) chunk0[k], (double) chunk1[k] }));
                    const DoublePair squares = y * y;
                    sum += squares[0];
                    second[k - begin] = squares[1];
                }

                for (int64_t k = 0; k < end - begin; ++k)
                    sum += second[k];

                b.blockSums[(size_t) l] = sum;
            }
        }

        /** Adds each sample's square to its bin of 32, in sample order within each bin.
            Four whole bins go side by side, each its own chain of additions. */
        void addBinSquares (const float* x, int64_t len, double* binSquares)
        {
            constexpr int64_t together = 4;
            const int64_t wholeBins = len / samplesPerBin;
            int64_t j = 0;

            for (; j + together <= wholeBins; j += together)
            {
                double sums[together];

                for (int64_t g = 0; g < together; ++g)
                    sums[g] = binSquares[j + g];

                for (int64_t k = 0; k < samplesPerBin; ++k)
                    for (int64_t g = 0; g < together; ++g)
                    {
                        const double v = (double) x[(j + g) * samplesPerBin + k];
                        sums[g] += v * v;
                    }

                for (int64_t g = 0; g < together; ++g)
                    binSquares[j + g] = sums[g];
            }

            for (; j * samplesPerBin < len; ++j)
            {
                const int64_t end = std::min ((j + 1) * samplesPerBin, len);
                double sum = binSquares[j];

                for (int64_t k = j * samplesPerBin; k < end; ++k)
                    sum += (double) x[k] * (double) x[k];

                binSquares[j] = sum;
            }
        }

        void measureChunk (MeasureJob& job, juce::AudioFormatReader& reader, WorkerBuffers& b,
                           const TruePeakTable& table, int64_t chunk, bool sanitise, Biquad shelf, Biquad highPass)
        {
            Analysis& a = *job.analysis;
            const int64_t n = a.numSamples;
            const int64_t blockSize = a.blockSize;
            const int numChannels = a.numChannels;

            const int64_t chunkStart = chunk * job.chunkSamples;
            const int64_t chunkEnd = std::min (chunkStart + job.chunkSamples, n);
            const int64_t len = chunkEnd - chunkStart;
            const int64_t readStart = std::max ((int64_t) 0, chunkStart - job.preRoll);
            const int64_t readEnd = std::min (chunkEnd + bufferMargin, n);
            const int readLength = (int) (readEnd - readStart);

            b.samples.clear();

            // Read in pieces, and look for a cancel between them and between the steps
            // below: a chunk takes a good part of a second on a busy machine, and a cancel
            // must not wait for it. A cancelled chunk stores nothing.
            for (int done = 0; done < readLength;)
            {
                if (job.cancelled.load())
                    return;

                const int piece = std::min (readPiece, readLength - done);

                if (! reader.read (&b.samples, bufferMargin + done, piece, readStart + done, true, true))
                {
                    job.failed.exchange (true);
                    return;
                }

                done += piece;
            }

            if (sanitise)
                sanitiseSamples (b.samples.getArrayOfWritePointers(), numChannels, bufferMargin, readLength);

            const int64_t numBlocks = (len + blockSize - 1) / blockSize;
            const int64_t numBins = (len + samplesPerBin - 1) / samplesPerBin;

            std::fill (b.blockSums.begin(), b.blockSums.end(), 0.0);
            std::fill (b.binSquares.begin(), b.binSquares.end(), 0.0);
            std::fill (b.binPeaks.begin(), b.binPeaks.end(), 0.0f);

            const int64_t i0 = chunkStart - readStart + bufferMargin;

            // K-weighting, two channels at a time: each filter is a chain of dependent
            // steps, so running two side by side keeps the processor busy. The block sums
            // still add the first channel's squares, then the second's, in sample order.
            for (int ch = 0; ch < numChannels; ch += 2)
            {
                if (job.cancelled.load())
                    return;

                if (ch + 1 < numChannels)
                    weightChannelPair (b, shelf, highPass, b.samples.getReadPointer (ch), b.samples.getReadPointer (ch + 1),
                                       i0, len, blockSize, numBlocks);
                else
                    weightChannel (b, shelf, highPass, b.samples.getReadPointer (ch), i0, len, blockSize, numBlocks);
            }

            // True peak and plain mean square per bin of 32.
            for (int ch = 0; ch < numChannels; ++ch)
            {
                const float* chunkSamples = b.samples.getReadPointer (ch) + i0;

                // Each bin's peak depends only on the samples around it, so the pieces
                // (whole bins) give the same peaks as one pass.
                for (int64_t from = 0; from < len; from += truePeakPiece)
                {
                    if (job.cancelled.load())
                        return;

                    accumulateTruePeakBins (chunkSamples + from, std::min (truePeakPiece, len - from),
                                            b.binPeaks.data() + from / samplesPerBin, table);
                }

                addBinSquares (chunkSamples, len, b.binSquares.data());
            }

            if (job.cancelled.load())
                return;

            const int64_t firstBlock = chunkStart / blockSize;

            for (int64_t l = 0; l < numBlocks; ++l)
                a.blockPower[(size_t) (firstBlock + l)]
                    = (float) (b.blockSums[(size_t) l] / (double) std::min (len - l * blockSize, blockSize));

            const int64_t firstBin = chunkStart / samplesPerBin;

            for (int64_t j = 0; j < numBins; ++j)
            {
                a.truePeak[(size_t) (firstBin + j)] = b.binPeaks[(size_t) j];
                a.meanSquare[(size_t) (firstBin + j)]
                    = (float) (b.binSquares[(size_t) j]
                                / (double) (std::min (len - j * samplesPerBin, samplesPerBin) * numChannels));
            }

            job.doneChunks.fetch_add (1);
        }

        void runWorker (MeasureJob& job)
        {
            Analysis& a = *job.analysis;

            auto reader = openPartReader (a, [&job] { return ! job.cancelled.load(); });

            if (reader == nullptr && job.cancelled.load())
                return;

            if (reader == nullptr)
            {
                job.failed.exchange (true);
                return;
            }

            const auto& table = getTruePeakTable();

            WorkerBuffers buffers;

            try
            {
                if (job.refuseWorkerBuffers)
                    throw std::bad_alloc();

                buffers.samples.setSize (a.numChannels, (int) (job.preRoll + job.chunkSamples + 2 * bufferMargin));
                buffers.blockSums.resize ((size_t) blocksPerChunk);
                buffers.secondSquares.resize ((size_t) a.blockSize);
                buffers.binSquares.resize ((size_t) (job.chunkSamples / samplesPerBin));
                buffers.binPeaks.resize ((size_t) (job.chunkSamples / samplesPerBin));
            }
            catch (const std::bad_alloc&)
            {
                // Another worker may still have what it needs; only when none has does the
                // job end short of memory.
                job.outOfMemory.exchange (true);
                return;
            }

            const bool sanitise = a.usesFloatingPointData || a.formatName.containsIgnoreCase ("MP3");

            Biquad shelf, highPass;
            makeKWeighting (a.sampleRate, shelf, highPass);

            for (int64_t c = job.nextChunk.fetch_add (1); c < job.numChunks; c = job.nextChunk.fetch_add (1))
            {
                if (job.cancelled.load() || job.failed.load())
                    break;

                measureChunk (job, *reader, buffers, table, c, sanitise, shelf, highPass);

                if (job.failed.load())
                    break;
            }
        }
    }

    int analysisWorkerCount (int64_t numChunks, unsigned hardwareThreads) noexcept
    {
        if (hardwareThreads < 2)
            return 1;

        const int64_t count = std::min ({ numChunks, (int64_t) maxWorkers, (int64_t) hardwareThreads - 1 });
        return (int) std::max ((int64_t) 1, count);
    }

    void measureChunksWorker (MeasureJob& job) noexcept
    {
        try
        {
            runWorker (job);
        }
        catch (const std::bad_alloc&)
        {
            job.outOfMemory.exchange (true);
        }
        catch (...)
        {
            job.failed.exchange (true);
        }

        job.runningWorkers.fetch_sub (1);
    }

    std::unique_ptr<Analysis> analyseFile (const juce::File& file, juce::String& error,
                                           const ProgressCallback& progress, SampleRange range)
    {
        // The processors this process may use, not all those the machine has: under an
        // affinity mask or a container's CPU limit, more workers would only take turns.
        return analyseFileWith (file, error, progress, range, platform::usableProcessorCount());
    }

    std::unique_ptr<Analysis> analyseFileWith (const juce::File& file, juce::String& error,
                                               const ProgressCallback& progress, SampleRange range,
                                               unsigned hardwareThreads, int startableThreads)
    {
        AnalysisPlatform platform;
        platform.hardwareThreads = hardwareThreads;
        platform.startableThreads = startableThreads;
        return analyseFileWith (file, error, progress, range, platform);
    }

    std::unique_ptr<Analysis> analyseFileWith (const juce::File& file, juce::String& error,
                                               const ProgressCallback& progress, SampleRange range,
                                               const AnalysisPlatform& platform)
    {
        const auto hardwareThreads = platform.hardwareThreads;
        const auto startableThreads = platform.startableThreads;
        std::unique_ptr<Analysis> analysis;
        MeasureJob job;
        std::vector<std::thread> workers;

        try
        {
            // Opening a long MP3 walks all its frames first; a cancel must not wait for that.
            bool stoppedWhileOpening = false;
            auto lastAsked = std::chrono::steady_clock::now() - std::chrono::hours (1);

            const std::function<bool()> keepGoing = [&]
            {
                const auto now = std::chrono::steady_clock::now();

                if (! progress || now - lastAsked < std::chrono::milliseconds (30))
                    return true;

                lastAsked = now;
                stoppedWhileOpening = ! progress (0.0);
                return ! stoppedWhileOpening;
            };

            auto reader = openReader (file, keepGoing);

            if (reader == nullptr && stoppedWhileOpening)
            {
                error = "Cancelled.";
                return nullptr;
            }

            if (reader == nullptr)
            {
                error = translate ("Trevanta can't read this file. Use a WAV, AIFF, FLAC or MP3 file.");

                if (file.getFileExtension().equalsIgnoreCase (".mp3"))
                {
                    const auto scan = scanMp3Frames (file, keepGoing);

                    if (scan.stopped)
                    {
                        error = "Cancelled.";
                        return nullptr;
                    }

                    if (scan.valid && scan.samplesPerFrame != 1152)
                        error = translateWithArg ("Trevanta reads MP3s at 32, 44.1 or 48 kHz; this one is %1 kHz. "
                                                  "Export the set as a WAV, or as an MP3 at 44.1 kHz.",
                                                  mp3RateInKilohertz (scan.sampleRate));
                }

                return nullptr;
            }

            const int64_t fileLength = std::max ((juce::int64) 0, reader->lengthInSamples);
            const int64_t start = std::clamp (range.start, (int64_t) 0, fileLength);
            const int64_t n = (range.length >= 0 && range.length <= fileLength - start) ? range.length
                                                                                        : fileLength - start;

            if (n < (int64_t) reader->sampleRate || reader->numChannels < 1)
            {
                error = translate ("This file is too short (or empty) to level.");
                return nullptr;
            }

            analysis = std::make_unique<Analysis>();
            Analysis& a = *analysis;
            a.file = file;
            a.formatName = reader->getFormatName();
            a.sampleRate = reader->sampleRate;
            a.numChannels = (int) reader->numChannels;
            a.bitsPerSample = (int) reader->bitsPerSample;
            a.usesFloatingPointData = reader->usesFloatingPointData;
            a.metadata = reader->metadataValues;
            a.fileLengthInSamples = fileLength;
            a.startSample = start;
            a.numSamples = n;
            reader.reset();

            a.blockSize = (int) std::max (1L, std::lround (0.1 * a.sampleRate));

            // Ask for all three arrays before touching any of them, so that a set too long
            // for the memory there is fails here without first filling pages.
            const auto numBlocks = (size_t) ((n + a.blockSize - 1) / a.blockSize);
            const auto numBins = (size_t) ((n + samplesPerBin - 1) / samplesPerBin);
            a.blockPower.reserve (numBlocks);
            a.truePeak.reserve (numBins);
            a.meanSquare.reserve (numBins);
            a.blockPower.assign (numBlocks, 0.0f);
            a.truePeak.assign (numBins, 0.0f);
            a.meanSquare.assign (numBins, 0.0f);

            job.analysis = analysis.get();
            job.chunkSamples = (int64_t) blocksPerChunk * a.blockSize;
            job.numChunks = (n + job.chunkSamples - 1) / job.chunkSamples;
            job.preRoll = (int64_t) std::lround (a.sampleRate);

            const int wanted = workersThatFitInMemory (job, analysisWorkerCount (job.numChunks, hardwareThreads));
            workers.reserve ((size_t) wanted);

            job.refuseWorkerBuffers = platform.refuseWorkerBuffers;

            for (int i = 0; i < wanted; ++i)
            {
                // Counted before the start, so that a worker ending at once cannot take the
                // count below zero; a thread that does not start is taken off again,
                // whichever way it was refused.
                job.runningWorkers.fetch_add (1);

                try
                {
                    if (startableThreads >= 0 && i >= startableThreads)
                    {
                        if (platform.refusalIsOutOfMemory)
                            throw std::bad_alloc();

                        throw std::system_error (std::make_error_code (std::errc::resource_unavailable_try_again));
                    }

                    workers.emplace_back (measureChunksWorker, std::ref (job));
                }
                catch (const std::system_error&)
                {
                    // The platform would not start another thread; those already running
                    // share out the chunks between them.
                    job.runningWorkers.fetch_sub (1);
                    break;
                }
                catch (const std::bad_alloc&)
                {
                    job.runningWorkers.fetch_sub (1);
                    break;
                }
            }
        }
        catch (const std::bad_alloc&)
        {
            job.outOfMemory.exchange (true);
        }
        catch (const std::length_error&)
        {
            job.outOfMemory.exchange (true);
        }

        if (workers.empty())
        {
            error = translate (outOfMemoryText());
            return nullptr;
        }

        // Watch; the workers do the measuring.
        while (job.doneChunks.load() < job.numChunks)
        {
            if (job.failed.load() || job.runningWorkers.load() == 0)
                break;

            if (progress && ! progress ((double) job.doneChunks.load() / (double) job.numChunks))
            {
                job.cancelled.exchange (true);
                break;
            }

            std::this_thread::sleep_until (std::chrono::steady_clock::now() + std::chrono::milliseconds (30));
        }

        for (auto& w : workers)
            w.join();

        if (job.cancelled.load())
        {
            error = "Cancelled.";
            return nullptr;
        }

        if (job.failed.load() || job.doneChunks.load() < job.numChunks)
        {
            error = job.outOfMemory.load() && ! job.failed.load()
                        ? translate (outOfMemoryText())
                        : translate ("Reading the file failed part-way. Is it complete?");
            return nullptr;
        }

        if (progress)
            progress (1.0);

        return analysis;
    }
}
