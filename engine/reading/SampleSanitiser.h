#pragma once

namespace trevanta
{
    /** In place over samples startSample up to startSample + numSamples of each channel:
        NaN and infinities become 0, values beyond plus or minus 10000 are clamped to
        10000 with their sign. Everything within that range stays as it is. */
    void sanitiseSamples (float* const* channels, int numChannels, int startSample, int numSamples) noexcept;
}
