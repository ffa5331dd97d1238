/*
 * Answers questions about a part that is already measured: its gated and short-term loudness,
 * where the music lies and how the source is described. The queries read the Analysis and change
 * nothing in it. Power is averaged in linear form and converted by powerToLufs, whose floor of
 * -120 also stands for nothing measured. findMusic builds on the other two loudness queries: the
 * gated figure sets its threshold and the short-term figures are tested against it. quantile
 * stands apart and works on whatever vector it is given.
 */
#include "engine/measuring/Analysis.h"
#include "engine/measuring/KWeighting.h"
#include "engine/texts/Translation.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

namespace trevanta
{
    namespace
    {
        // Points fall every 5 blocks (every half second at the usual 100 ms block).
        constexpr int64_t blocksPerPoint = 5;

        // Half of the 3-second short-term window, in blocks.
        constexpr int64_t shortTermHalfWindow = 15;

        int64_t hopOf (const Analysis& a)
        {
            // The default block of 4410 samples gives a hop of 22050. A block size of 0 or less
            // counts as 1, so dividing by the hop is always defined.
            return blocksPerPoint * (int64_t) std::max (1, a.blockSize);
        }

        /** Mean of the gating blocks whose loudness lies strictly above threshold; 0 when
            there are none. */
        double meanOfGatingBlocksAbove (const std::vector<double>& gatingBlocks, const std::vector<float>& loudness,
                                        double threshold)
        {
            double sum = 0.0;
            int64_t count = 0;

            for (size_t j = 0; j < gatingBlocks.size(); ++j)
            {
                // The gate is tested in LUFS but linear power is summed; averaging the LUFS values
                // would read too low whenever the blocks differ.
                if ((double) loudness[j] > threshold)
                {
                    sum += gatingBlocks[j];
                    ++count;
                }
            }

            return count > 0 ? sum / (double) count : 0.0;
        }

        float shortTermLoudness (const Analysis& a, int64_t point)
        {
            const auto numBlocks = (int64_t) a.blockPower.size();
            // Point 10 averages blocks 35 to 64, while point 0 has only blocks 0 to 14. The sum is
            // divided by the blocks really present, so a shortened window does not read as
            // quieter.
            const int64_t start = std::max ((int64_t) 0, blocksPerPoint * point - shortTermHalfWindow);
            const int64_t end = std::min (blocksPerPoint * point + shortTermHalfWindow, numBlocks);

            if (end <= start)
                return -120.0f;

            double sum = 0.0;

            for (int64_t b = start; b < end; ++b)
                sum += (double) a.blockPower[(size_t) b];

            return powerToLufs (sum / (double) (end - start));
        }

        /** A number with up to the given decimals, trailing zeros (and a bare point) dropped. */
        juce::String trimmedDecimal (double value, int decimals)
        {
            auto text = juce::String (value, decimals);

            // "44.10" becomes "44.1" and "48.00" becomes "48". Requiring a point ends the loop
            // once it is dropped, so the zeros of "100" survive.
            while (text.containsChar ('.') && (text.endsWithChar ('0') || text.endsWithChar ('.')))
                text = text.dropLastCharacters (1);

            return text;
        }
    }

    float Analysis::integratedLoudness (const std::vector<float>* weights) const
    {
        const auto numBlocks = (int64_t) blockPower.size();

        // One gating block needs four blocks. With fewer than three, the size computed below would
        // also be negative and wrap to a huge size_t.
        if (numBlocks < 4)
            return -120.0f;

        // Weights act before the gates, so they can move a block across one: a weight of 0.01
        // lowers its block by 20 dB.
        auto power = [this, weights] (int64_t k) -> double
        {
            const float p = blockPower[(size_t) k];
            return weights != nullptr ? (double) (p * (*weights)[(size_t) k]) : (double) p;
        };

        // 400 ms gating blocks starting at every 100 ms block.
        std::vector<double> gatingBlocks ((size_t) (numBlocks - 3));

        for (int64_t j = 0; j + 3 < numBlocks; ++j)
            gatingBlocks[(size_t) j] = (power (j) + power (j + 1) + power (j + 2) + power (j + 3)) * 0.25;

        // Each gating block's loudness once, for both gates.
        std::vector<float> loudness (gatingBlocks.size());

        for (size_t j = 0; j < gatingBlocks.size(); ++j)
            loudness[j] = powerToLufs (gatingBlocks[j]);

        const double aboveAbsoluteGate = meanOfGatingBlocksAbove (gatingBlocks, loudness, -70.0);

        // Without this return the relative gate would be -130, below the floor of powerToLufs, and
        // every block just rejected would pass it.
        if (aboveAbsoluteGate <= 0.0)
            return -120.0f;

        // A first mean of -14 LUFS puts the second gate at -24, which keeps quiet passages from
        // pulling the result down.
        const double relativeGate = (double) powerToLufs (aboveAbsoluteGate) - 10.0;
        return powerToLufs (meanOfGatingBlocksAbove (gatingBlocks, loudness, relativeGate));
    }

    float Analysis::shortTermLoudnessAt (int p) const
    {
        return shortTermLoudness (*this, p);
    }

    int Analysis::numPoints() const
    {
        // Point 0 counts too: 100000 samples at a hop of 22050 give points 0 to 4, and a part
        // shorter than one hop still has one.
        const int64_t points = numSamples / hopOf (*this) + 1;
        return (int) std::min (points, (int64_t) INT_MAX);
    }

    SampleRange Analysis::findMusic() const
    {
        const int64_t hop = hopOf (*this);
        const int64_t n = numSamples / hop;
        // For a silent part this is -140, which even the -120 floor reaches, so the search below
        // keeps every point.
        const float threshold = integratedLoudness() - 20.0f;

        int64_t first = n;

        for (int64_t p = 0; p < n; ++p)
        {
            if (shortTermLoudness (*this, p) >= threshold)
            {
                first = p;
                break;
            }
        }

        int64_t last = n;

        // Stopping at first keeps last from passing it, even when no point reaches the threshold.
        while (last > first && shortTermLoudness (*this, last) < threshold)
            --last;

        const int64_t s = std::max ((int64_t) 0, first * hop - (int64_t) sampleRate);
        const int64_t e = std::min (numSamples, last * hop + (int64_t) (2.0 * sampleRate));

        // The search ran in positions relative to the part; startSample turns them into file
        // positions. The length is held at 0 or more because a negative one means up to the end of
        // the file.
        return { startSample + s, std::max ((int64_t) 0, e - s) };
    }

    ExportType Analysis::sourceType() const
    {
        const auto upper = formatName.toUpperCase();

        if (upper.contains ("AIFF"))  return ExportType::Aiff;
        if (upper.contains ("FLAC"))  return ExportType::Flac;
        if (upper.contains ("MP3"))   return ExportType::Mp3;

        // Also the answer for a name that none of the tests matched.
        return ExportType::Wav;
    }

    juce::String Analysis::describe() const
    {
        const auto rate = trimmedDecimal (sampleRate / 1000.0, 2) + " kHz";
        const auto depth = juce::String (bitsPerSample) + (usesFloatingPointData ? "-bit float" : "-bit");

        const auto channels = numChannels == 1 ? translate ("mono")
                            : numChannels == 2 ? translate ("stereo")
                                               : juce::String (numChannels) + " ch";

        const auto separator = juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 "));

        if (formatName.containsIgnoreCase ("MP3"))
            return rate + separator + channels + separator + "MP3";

        const auto formatWord = formatName.upToFirstOccurrenceOf (" ", false, false).toUpperCase();
        return rate + separator + depth + separator + channels + separator + formatWord;
    }

    float quantile (std::vector<float>& values, float q)
    {
        if (values.empty())
            return std::numeric_limits<float>::quiet_NaN();

        const auto last = (long) values.size() - 1;
        // Nearest rank, without interpolation: ten values at q = 0.9 give 8.1, so index 8. The
        // clamp keeps a q outside 0 to 1 within the vector.
        const long i = std::clamp (std::lroundf ((float) last * q), 0L, last);

        // Only the element at i is sure to be in its sorted place afterwards. The values must hold
        // no NaN, which would break the ordering this relies on.
        std::nth_element (values.begin(), values.begin() + i, values.end());
        return values[(size_t) i];
    }
}
