#pragma once

#include <juce_core/juce_core.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include "engine/measuring/Analysis.h"
#include "engine/export/ExportFile.h"
#include "engine/export/ExportFormat.h"
#include "engine/export/ExportType.h"
#include "engine/plan/Plan.h"

#include <cstdint>
#include <memory>

namespace trevanta
{
    /** Writes the measured set (or part) with the plan's gain applied, as WAV, AIFF or FLAC,
        or as MP3 through exportMp3. Writes into a temporary file beside the target and
        replaces the target only with a complete file; the source is never written.
        Returns an empty text on success, "Cancelled." when progress returned false, and
        otherwise a translated message. Blocking: call it on a job thread. */
    juce::String exportLeveled (const Analysis& analysis, const Plan& plan, const juce::File& target,
                                const ProgressCallback& progress, ExportType type);

    /** The same with up to threads threads preparing the blocks (0 or less: as many as this
        process may use). The file is the same, byte for byte, for any number. */
    juce::String exportLeveled (const Analysis& analysis, const Plan& plan, const juce::File& target,
                                const ProgressCallback& progress, ExportType type, int threads);

    /** Reads a finished export back: the writers' last steps (final headers, the encoder's
        closing frames) report no errors of their own. True when the file opens as format
        with numSamples samples of numChannels channels at the format's depth. */
    bool exportedFileIsComplete (const juce::File& file, const ExportFormat& format, juce::int64 numSamples, int numChannels);

    /** The settings with the ceiling capped at -1 dBTP when the type is MP3 (the encoder's
        own overshoot needs that headroom); unchanged for any other type. */
    PlanSettings clampCeilingForMp3 (PlanSettings settings, ExportType type);

    /** One step of the dither noise generator (xorshift32 with shifts 13, 17, 5); returns
        a value in [0, 1) made from the top 24 bits of the new state. Inline: the export
        draws it twice for most samples. */
    inline float nextDitherRandom (uint32_t& state) noexcept
    {
        auto x = state;
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        state = x;

        // All 32 bits would round to 1.0f near the top; 24 bits fit a float exactly.
        return (float) (x >> 8) * (1.0f / 16777216.0f);
    }

    /** The dither generator's state after steps more steps of nextDitherRandom, found
        without taking them: the generator is linear over the bits of its state. */
    uint32_t ditherStateAfter (uint32_t state, uint64_t steps) noexcept;
}
