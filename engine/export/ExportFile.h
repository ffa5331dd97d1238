#pragma once

#include <juce_core/juce_core.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include "engine/plan/Plan.h"

#include <memory>

// What every export format shares, below both the leveled export and the MP3 export: the
// leveled block they read, and the temporary file they write that replaces the target only
// once it is complete.
namespace trevanta
{
    /** One block of the leveled signal, shared by every export format: reads n samples at
        part position pos into buffer, sanitises them when asked, fills gains with the plan's
        gain for those positions and multiplies every channel by it. False when the read
        failed. */
    bool readLeveledBlock (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& buffer, const Plan& plan,
                           float* gains, juce::int64 pos, int n, bool sanitise);

    /** True when writing target would overwrite source: the same path, a symbolic link
        from either one to the other, or two paths that name one file on disk (hard links,
        linked folders). Paths compare ignoring letter case only on Windows. */
    bool isSameFile (const juce::File& target, const juce::File& source);

    /** Moves the temporary file over its target: up to 20 attempts, 500 ms apart. True when
        the target now holds the temporary file's content; otherwise the temporary file is
        deleted (the object stays) and the result is false. */
    bool replaceTargetWithRetries (const juce::TemporaryFile& temporary);

    /** Deletes the temporary file (up to 20 attempts, 250 ms apart) and ends the object. */
    void discardTemporaryFile (std::unique_ptr<juce::TemporaryFile>& temporary);
}
