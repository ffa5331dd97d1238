#pragma once

#include "engine/measuring/Analysis.h"

#include <atomic>
#include <memory>

namespace trevanta
{
    /** Measures one set, or the part of it that range names (in file positions), on worker
        threads. Blocks; call it on a job thread, never on the message thread. Returns the
        new Analysis, or null with error set: "Cancelled." when progress returned false,
        otherwise a translated message for the user. error is left alone on success. */
    std::unique_ptr<Analysis> analyseFile (const juce::File& file, juce::String& error,
                                           const ProgressCallback& progress, SampleRange range);

    /** How many workers measure a part of numChunks chunks when the platform reports
        hardwareThreads (0 when it cannot tell). The thread calling analyseFile only watches. */
    int analysisWorkerCount (int64_t numChunks, unsigned hardwareThreads) noexcept;

    /** What analyseFile shares with its workers during one call. */
    struct MeasureJob
    {
        Analysis* analysis = nullptr;       // the arrays are sized; workers fill disjoint ranges
        int64_t chunkSamples = 0;
        int64_t numChunks = 0;
        int64_t preRoll = 0;

        std::atomic<int64_t> nextChunk { 0 };
        std::atomic<int64_t> doneChunks { 0 };
        std::atomic<bool> failed { false };
        std::atomic<bool> cancelled { false };

        /** Set by a worker that could not get its buffers; the job is then short of
            memory rather than of a readable file. */
        std::atomic<bool> outOfMemory { false };

        /** Workers that have not ended yet. */
        std::atomic<int> runningWorkers { 0 };

        /** For trying out: every worker is refused its buffers. */
        bool refuseWorkerBuffers = false;
    };

    /** The body of each worker thread of one analyseFile call. */
    void measureChunksWorker (MeasureJob& job) noexcept;

    /** analyseFile with the platform's answers given, so that both can be tried out:
        hardwareThreads as platform::usableProcessorCount would report it, and
        startableThreads, when 0 or more, the number of worker threads the platform lets
        start before refusing the rest. */
    std::unique_ptr<Analysis> analyseFileWith (const juce::File& file, juce::String& error,
                                               const ProgressCallback& progress, SampleRange range,
                                               unsigned hardwareThreads, int startableThreads = -1);

    /** What the platform answers, for trying analyseFile out against refusals. */
    struct AnalysisPlatform
    {
        /** As platform::usableProcessorCount would report it (0: cannot tell). */
        unsigned hardwareThreads = 0;

        /** When 0 or more, the number of worker threads that start before the rest are refused. */
        int startableThreads = -1;

        /** A refused thread fails with std::bad_alloc rather than std::system_error. */
        bool refusalIsOutOfMemory = false;

        /** Every worker that starts is refused its buffers. */
        bool refuseWorkerBuffers = false;
    };

    std::unique_ptr<Analysis> analyseFileWith (const juce::File& file, juce::String& error,
                                               const ProgressCallback& progress, SampleRange range,
                                               const AnalysisPlatform& platform);
}
