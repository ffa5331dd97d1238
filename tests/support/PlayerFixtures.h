#pragma once

// Helpers for tests that drive the Player without a sound card: a hand-made Analysis of a
// whole file, hand-made plans, and pulling device blocks. Files are written with the
// export tests' writers (ExportFixtures.h).

#include "engine/measuring/Analysis.h"
#include "engine/plan/Plan.h"
#include "engine/playback/Player.h"
#include "support/ExportFixtures.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace trevanta::test
{
    using SampleFunction = std::function<float (int channel, int64_t frame)>;

    /** What analyseFile records about the whole of a file, without the measurements: all
        that loading a set for playback reads. */
    inline Analysis wholeFileAnalysis (const juce::File& file, double rate, int numChannels, juce::int64 numSamples)
    {
        Analysis a;
        a.file = file;
        a.sampleRate = rate;
        a.numChannels = numChannels;
        a.numSamples = numSamples;
        a.startSample = 0;
        a.fileLengthInSamples = numSamples;
        return a;
    }

    /** A plan whose gain is the same everywhere. */
    inline std::shared_ptr<const Plan> flatPlan (float gain)
    {
        auto plan = std::make_shared<Plan>();
        plan->numSamples = 1 << 30;
        plan->rideGain = { gain };
        plan->rideDb = { 20.0f * std::log10 (gain) };
        plan->limiterGain = { 1.0f };
        return plan;
    }

    /** A plan whose gain runs in a straight line from `from` at position 0 to `to` at
        position length, held after that. */
    inline std::shared_ptr<const Plan> rampPlan (float from, float to, juce::int64 length, int hop)
    {
        auto plan = std::make_shared<Plan>();
        plan->numSamples = length;
        plan->hop = hop;
        const auto points = (int) (length / hop) + 1;

        for (int p = 0; p < points; ++p)
            plan->rideGain.push_back (from + (to - from) * (float) ((double) p * hop / (double) length));

        plan->limiterGain = { 1.0f };
        return plan;
    }

    /** Pulls device blocks of blockSize samples from the player until count samples have
        come, and returns them (numChannels channels). pauseMs between blocks gives the
        read-ahead thread time to keep ahead of playback. */
    inline juce::AudioBuffer<float> pullBlocks (Player& player, int count, int blockSize, int numChannels = 2, int pauseMs = 0)
    {
        juce::AudioBuffer<float> all (numChannels, count);
        juce::AudioBuffer<float> block (numChannels, blockSize);

        for (int done = 0; done < count;)
        {
            const int n = std::min (blockSize, count - done);
            block.clear();
            player.getNextAudioBlock (juce::AudioSourceChannelInfo (&block, 0, n));

            for (int c = 0; c < numChannels; ++c)
                all.copyFrom (c, done, block, c, 0, n);

            done += n;

            if (pauseMs > 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (pauseMs));
        }

        return all;
    }
}
