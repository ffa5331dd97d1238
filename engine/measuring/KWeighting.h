#pragma once

namespace trevanta
{
    /** One second-order filter section in transposed direct form II, coefficients and
        state in double. a0 is 1. A fresh Biquad passes its input through unchanged. */
    struct Biquad
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        double z1 = 0.0, z2 = 0.0;

        double tick (double x) noexcept
        {
            const double y = b0 * x + z1;
            z1 = b1 * x - a1 * y + z2;
            z2 = b2 * x - a2 * y;
            return y;
        }
    };

    /** Writes the coefficients of the BS.1770 K-weighting pair for sampleRate (Hz): the
        high-frequency shelf, then the high pass. Their state is left as it is. At or below
        twice the shelf's centre frequency the shelf cannot be designed and is left as a
        pass-through, so that measurement stays finite at very low rates. */
    void makeKWeighting (double sampleRate, Biquad& shelf, Biquad& highPass);

    /** 10 log10(power) - 0.691 in LUFS, or -120 at or below 1e-13. */
    float powerToLufs (double power) noexcept;
}
