#include "engine/measuring/KWeighting.h"

#include <cmath>

namespace trevanta
{
    void makeKWeighting (double sampleRate, Biquad& shelf, Biquad& highPass)
    {
        // High-frequency shelf, +4 dB above about 1.7 kHz.
        constexpr double shelfCentre = 1681.974450955533;
        constexpr double piTimesShelfCentre = 5284.078578647628;
        constexpr double shelfQ = 0.7071752369554196;

        if (shelfCentre < sampleRate * 0.5)
        {
            const double k = std::tan (piTimesShelfCentre / sampleRate);
            const double vh = std::pow (10.0, 0.19999219269866736);
            const double vb = std::pow (vh, 0.4996667741545416);
            const double kk = k * k;
            const double a0 = 1.0 + k / shelfQ + kk;

            shelf.b0 = (vh + vb * k / shelfQ + kk) / a0;
            shelf.b1 = 2.0 * (kk - vh) / a0;
            shelf.b2 = (vh - vb * k / shelfQ + kk) / a0;
            shelf.a1 = 2.0 * (kk - 1.0) / a0;
            shelf.a2 = (1.0 - k / shelfQ + kk) / a0;
        }
        else
        {
            // The shelf's centre lies at or beyond Nyquist: tan() would wrap round and the
            // section would be unstable. Nothing of the shelf can be heard at such a rate.
            shelf.b0 = 1.0;
            shelf.b1 = 0.0;
            shelf.b2 = 0.0;
            shelf.a1 = 0.0;
            shelf.a2 = 0.0;
        }

        // High pass at about 38 Hz.
        constexpr double piTimesHighPassCentre = 119.8061151453059;
        constexpr double highPassQ = 0.5003270373238773;

        const double k = std::tan (piTimesHighPassCentre / sampleRate);
        const double kk = k * k;
        const double d = 1.0 + k / highPassQ + kk;

        highPass.b0 = 1.0;
        highPass.b1 = -2.0;
        highPass.b2 = 1.0;
        highPass.a1 = 2.0 * (kk - 1.0) / d;
        highPass.a2 = (1.0 - k / highPassQ + kk) / d;
    }

    float powerToLufs (double power) noexcept
    {
        if (power > 1e-13)
            return (float) (10.0 * std::log10 (power) - 0.691);

        return -120.0f;
    }
}
