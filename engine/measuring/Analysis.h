#pragma once

#include <juce_core/juce_core.h>

#include "engine/export/ExportType.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace trevanta
{
    /** A stretch of a set in samples. As input to analyseFile it is in file positions:
        a start below 0 counts as 0, a start past the end as the end, and a length below 0
        (or longer than what remains) means up to the end of the file. The whole set is
        {0, -1}. */
    struct SampleRange
    {
        int64_t start = 0;
        int64_t length = -1;
    };

    /** Called with a fraction from 0 to 1; returning false asks the running job to stop.
        An empty callback is allowed and is then never called. */
    using ProgressCallback = std::function<bool (double fraction)>;

    /** One measured set, or one part of a set. Made and filled only by analyseFile, then
        handed out read-only and never changed.

        Block b covers the part's samples b * blockSize up to (b + 1) * blockSize, bin j
        covers 32j up to 32j + 32, both cut at numSamples; the last block and the last bin
        may be short and are averaged over their own length. Array positions are relative
        to startSample. Samples are full scale at 1.0. */
    struct Analysis
    {
        juce::File file;
        juce::String formatName;
        double sampleRate = 44100.0;
        int numChannels = 2;
        int bitsPerSample = 24;
        bool usesFloatingPointData = false;
        int64_t numSamples = 0;
        int64_t startSample = 0;
        int64_t fileLengthInSamples = 0;
        juce::StringPairArray metadata { true };    // keys compared ignoring case
        int blockSize = 4410;

        /** Per 100 ms block: sum over all channels of the mean square of the K-weighted
            signal (linear power). */
        std::vector<float> blockPower;

        /** Per bin of 32 samples: highest linear 8x oversampled true-peak magnitude over
            those samples and all channels. */
        std::vector<float> truePeak;

        /** Per bin of 32 samples: mean of x squared over those samples and all channels,
            not weighted. */
        std::vector<float> meanSquare;

        /** Gated integrated loudness of the part in LUFS, -120 when nothing is above the
            gate. weights, when given, holds one factor per block (at least as many as
            blockPower) that multiplies each block's power before gating. */
        float integratedLoudness (const std::vector<float>* weights = nullptr) const;

        /** The 3-second loudness centred on point p (every 5 blocks), in LUFS, shortened
            at the ends of the part; -120 when its window is empty. */
        float shortTermLoudnessAt (int p) const;

        /** numSamples / (5 * blockSize) + 1. */
        int numPoints() const;

        /** Where the music starts and ends, in file positions, with a second before and two
            seconds after; the whole part when it is silent. */
        SampleRange findMusic() const;

        /** The export type matching the source: Wav, Aiff, Flac or Mp3, never AsOriginal. */
        ExportType sourceType() const;

        /** One line describing the source, e.g. "44.1 kHz · 24-bit · stereo · WAV". */
        juce::String describe() const;
    };

    /** The value at rank q (0 to 1) of values, reordering the vector; NaN when empty. */
    float quantile (std::vector<float>& values, float q);
}
