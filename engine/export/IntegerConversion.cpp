#include "engine/export/IntegerConversion.h"

#include <algorithm>
#include <cmath>

#if defined (__SSE2__) || defined (_M_X64) || (defined (_M_IX86_FP) && _M_IX86_FP >= 2)
 #include <emmintrin.h>
 #define TREVANTA_INTEGER_CONVERSION_SSE2 1
#endif

namespace trevanta
{
    namespace
    {
        struct Range
        {
            explicit Range (int bitsPerSample) noexcept
                : K (std::ldexp (1.0, bitsPerSample - 1)),
                  top (K - 1.0),
                  bottom (-K),
                  shift (32 - std::min (bitsPerSample, 32))
            {
            }

            const double K, top, bottom;
            const int shift;
        };

        /** Nearest integer with halves away from zero, for values already within the 32-bit
            range. */
        inline int64_t roundHalfAway (double v) noexcept
        {
            const auto i = (int64_t) v;         // truncates toward zero
            const double rest = v - (double) i; // exact: |v| < 2^32

            // Without branches: after dither the fraction is random, and a branch on it
            // would be mispredicted half of the time.
            return i + (int64_t) (rest >= 0.5) - (int64_t) (rest <= -0.5);
        }

        inline int convertOne (float sample, float noise, const Range& r) noexcept
        {
            double v = (double) sample * r.K + (double) noise;
            v = v == v ? v : 0.0;                             // NaN gives silence
            v = std::min (r.top, std::max (r.bottom, v));

            // The rounded value lies within the output's range, so the shift into the top
            // bits cannot overflow.
            return (int) (roundHalfAway (v) * ((int64_t) 1 << r.shift));
        }

       #if TREVANTA_INTEGER_CONVERSION_SSE2
        /** Two samples: returns their integers (before the shift) in the two low lanes. The
            steps are those of convertOne, in the same order and precision: the clipped value
            lies within [-2^31, 2^31 - 1], so truncating to 32 bits is exact, and so is the
            remainder. */
        inline __m128i convertTwo (__m128 samples, __m128 noise, __m128d K, __m128d top, __m128d bottom) noexcept
        {
            __m128d v = _mm_mul_pd (_mm_cvtps_pd (samples), K);
            v = _mm_add_pd (v, _mm_cvtps_pd (noise));
            v = _mm_and_pd (v, _mm_cmpord_pd (v, v));        // NaN gives +0
            v = _mm_min_pd (top, _mm_max_pd (bottom, v));

            const __m128i i = _mm_cvttpd_epi32 (v);
            const __m128d rest = _mm_sub_pd (v, _mm_cvtepi32_pd (i));
            const __m128i up   = _mm_castpd_si128 (_mm_cmpge_pd (rest, _mm_set1_pd (0.5)));
            const __m128i down = _mm_castpd_si128 (_mm_cmple_pd (rest, _mm_set1_pd (-0.5)));

            // The 64-bit masks into the two low 32-bit lanes; each is all ones (-1) where true.
            const __m128i up32   = _mm_shuffle_epi32 (up, _MM_SHUFFLE (3, 3, 2, 0));
            const __m128i down32 = _mm_shuffle_epi32 (down, _MM_SHUFFLE (3, 3, 2, 0));

            return _mm_add_epi32 (_mm_sub_epi32 (i, up32), down32);
        }
       #endif
    }

    void convertToIntegersScalar (const float* samples, const float* noise, int n, int bitsPerSample, int* out) noexcept
    {
        const Range r (bitsPerSample);

        for (int i = 0; i < n; ++i)
            out[i] = convertOne (samples[i], noise[i], r);
    }

    void convertToIntegers (const float* samples, const float* noise, int n, int bitsPerSample, int* out) noexcept
    {
        const Range r (bitsPerSample);
        int i = 0;

       #if TREVANTA_INTEGER_CONVERSION_SSE2
        const __m128d K = _mm_set1_pd (r.K), top = _mm_set1_pd (r.top), bottom = _mm_set1_pd (r.bottom);
        const __m128i shift = _mm_cvtsi32_si128 (r.shift);

        for (; i + 4 <= n; i += 4)
        {
            const __m128 s = _mm_loadu_ps (samples + i);
            const __m128 d = _mm_loadu_ps (noise + i);
            const __m128i low  = convertTwo (s, d, K, top, bottom);
            const __m128i high = convertTwo (_mm_movehl_ps (s, s), _mm_movehl_ps (d, d), K, top, bottom);
            const __m128i four = _mm_unpacklo_epi64 (low, high);
            _mm_storeu_si128 ((__m128i*) (out + i), _mm_sll_epi32 (four, shift));
        }
       #endif

        for (; i < n; ++i)
            out[i] = convertOne (samples[i], noise[i], r);
    }
}
