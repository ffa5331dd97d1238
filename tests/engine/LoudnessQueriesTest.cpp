/*
 * Checks the questions that can be asked of a finished analysis, without decoding any audio. Most
 * tests write block powers straight into an Analysis, with 0.1 s per block, and compare gated
 * loudness, short-term loudness and the music range with values worked out by hand. Points on the
 * short-term curve lie five blocks, or 22050 samples, apart, and each looks at up to 30 blocks
 * around it. The rest covers the source type, the description text in two languages and the
 * quantile helper.
 */
#include "engine/measuring/Analysis.h"
#include "engine/texts/Translation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace trevanta;

namespace
{
    // The inverse of the loudness formula L = -0.691 + 10 log10(P): -0.691 LUFS gives a power of
    // 1, and -20 LUFS about 0.0117. The result stands for the power of all channels together.
    float powerOfLufs (double lufs)
    {
        return (float) std::pow (10.0, (lufs + 0.691) / 10.0);
    }

    /** An analysis at 44.1 kHz whose blocks hold the given steady levels, each for the
        given number of blocks. A level of -200 stands for digital silence. */
    Analysis analysisOfLevels (std::initializer_list<std::pair<double, int>> segments)
    {
        Analysis a;
        a.sampleRate = 44100.0;
        a.blockSize = 4410;

        for (const auto& [lufs, blocks] : segments)
            for (int i = 0; i < blocks; ++i)
                a.blockPower.push_back (lufs <= -200.0 ? 0.0f : powerOfLufs (lufs));

        // The length is kept in step with the blocks, since the queries use both. The cast comes
        // first so that the product is computed in 64 bits.
        a.numSamples = (int64_t) a.blockPower.size() * a.blockSize;
        return a;
    }

    // Sets the UI language for one scope. setUiLanguage returns the language it replaces, which
    // the destructor puts back, so other tests are not affected even if an assertion leaves the
    // scope early.
    struct LanguageScope
    {
        explicit LanguageScope (UiLanguage l) : previous (setUiLanguage (l)) {}
        ~LanguageScope() { setUiLanguage (previous); }
        UiLanguage previous;
    };
}

TEST (LoudnessQueries, IntegratedLoudnessGatesLikeTech3341)
{
    // EBU Tech 3341 cases 1 to 5 as block levels: each must read -23 LUFS within 0.1 LU
    // (cases 1 and 2 are steady at -23 and -33 LUFS).
    struct Case { const char* name; Analysis analysis; double expected; };
    // In the third case the mean of all blocks is about -24.2, so the relative gate 10 LU below
    // drops the -36 parts; without it the result would miss by more than 1 LU. The -72 parts of
    // the fourth case fall under the absolute gate at -70. In the last case nothing is dropped:
    // 400 blocks at -26 and 201 at -20 average to -23.0.
    const Case cases[] = {
        { "steady -23", analysisOfLevels ({ { -23.0, 200 } }), -23.0 },
        { "steady -33", analysisOfLevels ({ { -33.0, 200 } }), -33.0 },
        { "-36/-23/-36", analysisOfLevels ({ { -36.0, 100 }, { -23.0, 600 }, { -36.0, 100 } }), -23.0 },
        { "-72/-36/-23/-36/-72", analysisOfLevels ({ { -72.0, 100 }, { -36.0, 100 }, { -23.0, 600 }, { -36.0, 100 }, { -72.0, 100 } }), -23.0 },
        { "-26/-20/-26", analysisOfLevels ({ { -26.0, 200 }, { -20.0, 201 }, { -26.0, 200 } }), -23.0 },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (c.analysis.integratedLoudness(), c.expected, 0.1) << c.name;
}

TEST (LoudnessQueries, QuietHalfFallsBelowTheRelativeGate)
{
    // The mean of both halves is near -23, which puts the relative gate near -33 and the -45 half
    // well below it.
    const auto a = analysisOfLevels ({ { -20.0, 300 }, { -45.0, 300 } });
    const float loudness = a.integratedLoudness();

    // Only the three gating blocks straddling the change pull it below -20.
    EXPECT_LT (loudness, -20.0f);
    // The three straddling blocks are 3/4, 1/2 and 1/4 loud and all pass the gate. Together with
    // the 297 loud ones that makes 298.5/300 of the power, or -20.02.
    EXPECT_GT (loudness, -20.05f);
}

TEST (LoudnessQueries, SilenceAndTooFewBlocksGiveMinus120)
{
    struct Case { const char* name; Analysis analysis; };
    // Four ways to end up with nothing to average: no blocks, fewer than the four that make up one
    // 400 ms gating block, zero power, and levels under the absolute gate. Each must give the
    // floor value and not the logarithm of zero.
    const Case cases[] = {
        { "no blocks", analysisOfLevels ({}) },
        { "three loud blocks", analysisOfLevels ({ { -10.0, 3 } }) },
        { "digital silence", analysisOfLevels ({ { -200.0, 100 } }) },
        { "below the absolute gate", analysisOfLevels ({ { -75.0, 100 } }) },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.analysis.integratedLoudness(), -120.0f) << c.name;

    // Four blocks make exactly one gating block, which is enough for a result.
    EXPECT_NEAR (analysisOfLevels ({ { -10.0, 4 } }).integratedLoudness(), -10.0f, 1e-4);
}

TEST (LoudnessQueries, WeightsScaleEachBlocksPower)
{
    const auto a = analysisOfLevels ({ { -20.0, 200 }, { -30.0, 200 } });

    // Weights are factors on power, one for each block, so ones must leave the result exactly as
    // it is.
    const std::vector<float> ones (400, 1.0f);
    EXPECT_EQ (a.integratedLoudness (&ones), a.integratedLoudness());

    // -10 dB on everything lowers the result by exactly 10 LU (up to float rounding).
    const std::vector<float> tenth (400, 0.1f);
    // A factor of 0.1 is -10 dB. The shift is exact because the relative gate moves along with the
    // signal and even the quiet half, now at -40, stays above the absolute gate, so the same
    // blocks count.
    EXPECT_NEAR (a.integratedLoudness (&tenth), a.integratedLoudness() - 10.0f, 1e-3);

    // Lifting the quiet half by 10 dB makes the whole part steady at -20.
    std::vector<float> lift (400, 1.0f);
    // Ten times the power of -30 is -20, the level of the first half.
    for (size_t i = 200; i < 400; ++i)
        lift[i] = 10.0f;

    EXPECT_NEAR (a.integratedLoudness (&lift), -20.0f, 1e-3);

    // Weights longer than the blocks are fine: only the first ones count.
    std::vector<float> longer (1000, 0.1f);
    EXPECT_NEAR (a.integratedLoudness (&longer), a.integratedLoudness (&tenth), 1e-6);
}

TEST (LoudnessQueries, ShortTermWindowIsCentredAndShortenedAtTheEnds)
{
    // Blocks 0..14 at -30, then -10 up to the last 15 blocks, which are at -40.
    const auto a = analysisOfLevels ({ { -30.0, 15 }, { -10.0, 70 }, { -40.0, 15 } });
    const int lastPoint = (int) (a.blockPower.size() / 5);   // block 100: the window holds blocks 85..99

    struct Case { int point; float expected; };
    // Point p covers blocks 5p - 15 to 5p + 14, cut to those that exist, and the mean is taken
    // over the blocks left: point 0 reads -30 from 15 blocks, not 3 dB less. At point 3 the 15
    // blocks at -30 add a hundredth of the power of the others, so the result is about -12.97.
    const Case cases[] = {
        { 0, -30.0f },                       // blocks 0..14 only
        { 3, -10.0f + 10.0f * std::log10 ((15.0f * 0.01f + 15.0f) / 30.0f) },   // 0..29: half at -30
        { 10, -10.0f },                      // 35..64
        { lastPoint, -40.0f },               // 85..99 only
    };

    for (const auto& c : cases)
        EXPECT_NEAR (a.shortTermLoudnessAt (c.point), c.expected, 1e-3) << c.point;

    // Here the window holds no block at all: point -4 ends at block -6, and lastPoint + 3 starts
    // at block 100 while the last one is 99.
    for (int outside : { -4, -100, lastPoint + 3, 100000 })
        EXPECT_EQ (a.shortTermLoudnessAt (outside), -120.0f) << outside;
}

TEST (LoudnessQueries, NumPoints)
{
    Analysis a;
    a.blockSize = 4410;

    struct Case { int64_t numSamples; int points; };
    // A point every 22050 samples, counting the one at 0: 441000 / 22050 + 1 = 21. One sample less
    // loses the last point, and an empty part still has one.
    const Case cases[] = { { 441000, 21 }, { 441000 - 1, 20 }, { 0, 1 }, { 22049, 1 }, { 22050, 2 } };

    for (const auto& c : cases)
    {
        a.numSamples = c.numSamples;
        EXPECT_EQ (a.numPoints(), c.points) << c.numSamples;
    }
}

TEST (LoudnessQueries, FindMusicTrimsSilenceWithAMargin)
{
    // 20 s of silence, 60 s at -23 LUFS, 20 s of silence; a cut that starts at sample 10^6.
    auto a = analysisOfLevels ({ { -200.0, 200 }, { -23.0, 600 }, { -200.0, 200 } });
    // A start other than 0 shows that the range is given in samples of the source file and not
    // relative to the part.
    a.startSample = 1000000;

    // Point p's window covers blocks 5p - 15 .. 5p + 14: the first to reach block 200 is
    // p = 38, the last to reach block 799 is p = 162.
    const auto range = a.findMusic();
    // Five loud blocks of 30 already make a point count, at about -30.8. The margin is one second
    // before the first such point and two seconds after the last, so relative to the part the
    // range runs from 18 s to 83 s around music from 20 s to 80 s.
    EXPECT_EQ (range.start, 1000000 + 38 * 22050 - 44100);
    EXPECT_EQ (range.start + range.length, 1000000 + 162 * 22050 + 88200);
}

TEST (LoudnessQueries, FindMusicClampsToThePart)
{
    // Loud from the first block to the last, so both margins would reach outside the part and have
    // to be cut back to it.
    const auto a = analysisOfLevels ({ { -23.0, 300 } });
    const auto range = a.findMusic();

    EXPECT_EQ (range.start, 0);
    EXPECT_EQ (range.length, a.numSamples);
}

TEST (LoudnessQueries, FindMusicOnSilenceGivesTheWholePart)
{
    // No point is loud enough to mark a start or an end. The answer is then the whole part, still
    // offset by its start sample, and not an empty range.
    auto a = analysisOfLevels ({ { -200.0, 300 } });
    a.startSample = 12345;
    const auto range = a.findMusic();

    EXPECT_EQ (range.start, 12345);
    EXPECT_EQ (range.length, a.numSamples);
}

TEST (LoudnessQueries, SourceTypeFollowsTheFormatName)
{
    struct Case { const char* formatName; ExportType type; };
    // Upper and lower case are treated alike, and a name that matches none of the four types falls
    // back to Wav.
    const Case cases[] = { { "WAV file", ExportType::Wav }, { "AIFF file", ExportType::Aiff },
                           { "FLAC file", ExportType::Flac }, { "MP3 file", ExportType::Mp3 },
                           { "flac file", ExportType::Flac }, { "", ExportType::Wav },
                           { "Ogg-Vorbis file", ExportType::Wav } };

    Analysis a;
    for (const auto& c : cases)
    {
        a.formatName = c.formatName;
        EXPECT_EQ (a.sourceType(), c.type) << c.formatName;
    }
}

TEST (LoudnessQueries, DescribeTheSource)
{
    struct Case { double rate; int bits; bool isFloat; int channels; const char* format; UiLanguage language; const char* text; };
    // The rate is given in kHz without trailing zeros, such as 22.05 or 100, and more than two
    // channels are shown as a number. MP3 leaves out the bit depth even though 16 is set. When
    // adding a row, note that a hex escape swallows any hex digits that follow it, so the next
    // character must not be one.
    const Case cases[] = {
        { 44100.0, 16, false, 1, "WAV file", UiLanguage::English, "44.1 kHz \xc2\xb7 16-bit \xc2\xb7 mono \xc2\xb7 WAV" },
        { 48000.0, 24, false, 2, "WAV file", UiLanguage::Spanish, "48 kHz \xc2\xb7 24-bit \xc2\xb7 est\xc3\xa9reo \xc2\xb7 WAV" },
        { 96000.0, 24, false, 6, "FLAC file", UiLanguage::English, "96 kHz \xc2\xb7 24-bit \xc2\xb7 6 ch \xc2\xb7 FLAC" },
        { 44100.0, 16, false, 2, "MP3 file", UiLanguage::English, "44.1 kHz \xc2\xb7 stereo \xc2\xb7 MP3" },
        { 88200.0, 32, true, 2, "WAV file", UiLanguage::English, "88.2 kHz \xc2\xb7 32-bit float \xc2\xb7 stereo \xc2\xb7 WAV" },
        { 22050.0, 8, false, 1, "AIFF file", UiLanguage::English, "22.05 kHz \xc2\xb7 8-bit \xc2\xb7 mono \xc2\xb7 AIFF" },
        { 1000.0, 16, false, 2, "WAV", UiLanguage::English, "1 kHz \xc2\xb7 16-bit \xc2\xb7 stereo \xc2\xb7 WAV" },
        { 100000.0, 24, false, 2, "wav file", UiLanguage::English, "100 kHz \xc2\xb7 24-bit \xc2\xb7 stereo \xc2\xb7 WAV" },
    };

    for (const auto& c : cases)
    {
        // Lives for one round of the loop, so the Spanish row does not carry over into the next.
        LanguageScope language (c.language);
        Analysis a;
        a.sampleRate = c.rate;
        a.bitsPerSample = c.bits;
        a.usesFloatingPointData = c.isFloat;
        a.numChannels = c.channels;
        a.formatName = c.format;
        // The expected text is UTF-8, so it is wrapped to be decoded as such and not as plain
        // ASCII.
        EXPECT_EQ (a.describe(), juce::String (juce::CharPointer_UTF8 (c.text)));
    }
}

TEST (LoudnessQueries, Quantile)
{
    struct Case { std::vector<float> values; float q; float expected; };
    // The result is one of the values, not a mix of two: a quarter of the way through 0, 3, 5, 6,
    // 7, 8, 9 lies between 3 and 5, and 5 is expected. A q outside 0 to 1 is clamped to the
    // smallest or largest value.
    const Case cases[] = {
        { { 5, 1, 3 }, 0.5f, 3 }, { { 5, 1, 3 }, 0.9f, 5 }, { { 5, 1, 3 }, 0.0f, 1 },
        { { 5, 1, 3 }, 1.0f, 5 }, { { 5, 1, 3 }, -2.0f, 1 }, { { 5, 1, 3 }, 7.0f, 5 },
        { { 4 }, 0.5f, 4 }, { { 8, 6, 7, 5, 3, 0, 9 }, 0.25f, 5 },
    };

    // Taken by copy, so that quantile gets a vector it is free to change.
    for (auto c : cases)
        EXPECT_EQ (quantile (c.values, c.q), c.expected);

    std::vector<float> empty;
    // NaN is not equal to itself, so EXPECT_EQ could not check this.
    EXPECT_TRUE (std::isnan (quantile (empty, 0.5f)));
}
