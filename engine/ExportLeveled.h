#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>

namespace trevanta
{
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

    /** One step of the dither noise generator (xorshift32 with shifts 13, 17, 5); returns
        a value in [0, 1) made from the top 24 bits of the new state. */
    float nextDitherRandom (uint32_t& state) noexcept;
}
