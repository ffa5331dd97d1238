#pragma once

#include <cstdint>

namespace trevanta
{
    /** Turns leveled float samples plus their noise (in output steps, zero where none is
        added) into integers of bitsPerSample (8 to 32), left-justified in 32 bits as the
        framework's integer writers expect: v = sample * 2^(bits - 1) + noise, NaN gives
        silence, v is clipped to the integer range, then rounded to the nearest integer
        with halves away from zero. Runs several samples at a time where the processor
        allows; the result is the same as convertToIntegersScalar, bit for bit. */
    void convertToIntegers (const float* samples, const float* noise, int n, int bitsPerSample, int* out) noexcept;

    /** The same conversion one sample at a time. */
    void convertToIntegersScalar (const float* samples, const float* noise, int n, int bitsPerSample, int* out) noexcept;
}
