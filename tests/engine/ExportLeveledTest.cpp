/*
 * Runs complete exports on generated recordings and judges the files with outside tools: sox for
 * samples, ffprobe for properties, flac for integrity and an EBU R128 meter for loudness. A test
 * writes a source, describes it as an Analysis, pairs it with a plan and calls exportLeveled,
 * which answers with an empty string or a message for the user. The other half covers refusals,
 * cancelling, a full disk and several threads, where the source and an older target must survive
 * and no temporary file may stay behind. The plan's sample count has to match the analysis, or the
 * export is refused.
 */
#include "engine/export/ExportLeveled.h"
#include "engine/texts/Translation.h"

#include "support/ExportFixtures.h"
#include "support/HandMadeFlac.h"

#include <gtest/gtest.h>

#include <climits>

using namespace trevanta;
using testsupport::TempFolder;

namespace
{
    const juce::String diskFull = "Writing failed. Is the disk full?";

    /** Noise-like integer samples that use the whole range of the depth, with stretches of
        exact zeros (silence must stay silent). */
    testsupport::IntSignal busySignal (int bits)
    {
        return [bits] (int channel, int64_t i) -> int32_t
        {
            // Frames 3000 to 3999 are silent in all channels, then 10000 to 10999 and so on, one
            // thousand out of seven.
            if ((i / 1000) % 7 == 3)
                return 0;

            // Multiplying by a large odd constant scatters neighbouring frames, and the channel
            // term makes the channels differ. The result depends on channel and frame alone, so
            // the same signal can be made again.
            const auto h = (uint32_t) ((uint64_t) (i * 2654435761u + (uint64_t) channel * 97531u) >> 3);
            // The range is 64 bits wide so that a depth of 32 doesn't overflow the shift. At 16
            // bits it is 65536, and the result runs from -32768 to 32767.
            const auto range = (int64_t) 1 << bits;
            return (int32_t) ((int64_t) (h % (uint64_t) range) - range / 2);
        };
    }

    // The file and the analysis read from it. The analysis carries its own path too, and that is
    // what some tests change to point the export elsewhere.
    struct Source
    {
        juce::File file;
        Analysis analysis;
    };

    Source makeWav (const TempFolder& folder, const juce::String& name, int rate, int channels, int bits,
                    int64_t frames, const testsupport::IntSignal& signal)
    {
        const auto file = folder / name;
        // An EXPECT, because an ASSERT can't be used in a function that returns a value. After a
        // failed write the test goes on.
        EXPECT_TRUE (testsupport::writePcmWav (file, rate, channels, bits, frames, signal));
        return { file, testsupport::describeFile (file) };
    }

    // Makes a source in another container from a WAV that exists already, so both hold the same
    // signal.
    Source convert (const TempFolder& folder, const Source& wav, const juce::String& name,
                    const juce::StringArray& options = {})
    {
        const auto file = folder / name;
        EXPECT_TRUE (testsupport::convertWithSox (wav.file, file, options));
        return { file, testsupport::describeFile (file) };
    }
}

//==============================================================================
TEST (ExportLeveled, UnityGainIsBitExactInEveryIntegerFormat)
{
    // At a gain of 1 the samples must pass through without dither or rounding, so the decoded
    // result has to equal the decoded source. The names give the source's container: anything but
    // WAV is first written as WAV and then converted.
    TempFolder folder;

    struct Case { const char* source; int bits; int channels; ExportType type; const char* codec; int outBits; };
    const Case cases[] = {
        { "s8.wav",   8,  2, ExportType::AsOriginal, "pcm_u8",    8 },
        { "s16.wav",  16, 1, ExportType::AsOriginal, "pcm_s16le", 16 },
        { "s24.wav",  24, 2, ExportType::Wav,        "pcm_s24le", 24 },
        { "s24c6.wav",24, 6, ExportType::AsOriginal, "pcm_s24le", 24 },
        { "s16.aif",  16, 2, ExportType::AsOriginal, "pcm_s16be", 16 },
        { "s24.aif",  24, 2, ExportType::Aiff,       "pcm_s24be", 24 },
        { "s16.flac", 16, 2, ExportType::AsOriginal, "flac",      16 },
        { "s24.flac", 24, 2, ExportType::Flac,       "flac",      24 },
        { "s16f.wav", 16, 2, ExportType::Flac,       "flac",      16 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.source);
        const juce::String name (c.source);
        // With blocks of 65536 frames this makes two full blocks and a last one of 18929.
        const int64_t frames = 150001;   // more than two blocks, not a multiple of one
        auto wav = makeWav (folder, name.upToLastOccurrenceOf (".", false, false) + "_src.wav", 44100,
                            c.channels, c.bits, frames, busySignal (c.bits));
        auto source = name.endsWith (".wav") ? wav : convert (folder, wav, name);
        ASSERT_EQ (source.analysis.numSamples, frames);

        // The type decides the extension only for FLAC; the other cases stay in the container of
        // their source.
        const auto target = folder / ("out_" + name + (c.type == ExportType::Flac ? ".flac" : name.fromLastOccurrenceOf (".", true, false)));
        ASSERT_EQ (exportLeveled (source.analysis, testsupport::flatPlan (source.analysis), target, {}, c.type), "");

        auto info = testsupport::probe (target);
        EXPECT_EQ (info["codec_name"], c.codec);
        EXPECT_EQ (info["channels"], juce::String (c.channels));
        EXPECT_EQ (info["sample_rate"], "44100");
        EXPECT_EQ (info["duration_ts"], juce::String (frames));
        // ffprobe gives the depth of a FLAC in another field than that of PCM.
        EXPECT_EQ (info[juce::String (c.codec) == "flac" ? "bits_per_raw_sample" : "bits_per_sample"], juce::String (c.outBits));

        if (juce::String (c.codec) == "flac")
            EXPECT_TRUE (testsupport::runTool ({ "flac", "-t", "-s", target.getFullPathName() }));

        // Samples are compared, not files, because headers may differ. EXPECT_TRUE around the
        // comparison keeps a failure from printing two huge vectors.
        EXPECT_TRUE (testsupport::decodeWithSox (target) == testsupport::decodeWithSox (source.file));
    }

    // Nothing but the sources and the results is left in the folder.
    for (const auto& entry : folder.entries())
        EXPECT_FALSE (entry.contains ("_temp")) << entry;
}

TEST (ExportLeveled, GainIsAppliedWithTriangularDitherBelowOneStep)
{
    // Two exports of one plan must give the same bytes. The samples are then held against the
    // exact product of input and gain, which shows the size of the noise, its presence and its
    // lack of bias.
    TempFolder folder;
    const int64_t frames = 3 * 48000;
    auto source = makeWav (folder, "set.wav", 48000, 2, 24, frames, busySignal (24));
    const float gain = 0.7f;
    const auto plan = testsupport::flatPlan (source.analysis, gain);

    const auto first = folder / "first.wav", second = folder / "second.wav";
    ASSERT_EQ (exportLeveled (source.analysis, plan, first, {}, ExportType::AsOriginal), "");
    ASSERT_EQ (exportLeveled (source.analysis, plan, second, {}, ExportType::AsOriginal), "");
    EXPECT_TRUE (testsupport::contentOf (first) == testsupport::contentOf (second));   // the noise starts from the same state every time

    const auto in = testsupport::decodeWithSox (source.file);
    const auto out = testsupport::decodeWithSox (first);
    ASSERT_EQ (in.size(), out.size());

    int64_t differing = 0, nonZero = 0;
    double errorSum = 0;

    for (size_t i = 0; i < in.size(); ++i)
    {
        // sox delivers 32-bit samples, so shifting right by 8 brings them back to the 24-bit scale
        // on which one step is 1.
        const double exact = (double) (in[i] >> 8) * (double) gain;   // in 24-bit steps
        const double got = (double) (out[i] >> 8);

        // A zero sample must stay an exact zero; dither added here would turn silence into hiss.
        if (in[i] == 0)
        {
            ASSERT_EQ (out[i], 0) << i;
            continue;
        }

        ++nonZero;
        // The noise lies strictly between -1 and 1 and rounding adds at most a half. An exact
        // value of 700.0 with noise of -0.6 becomes 699.4 and is stored as 699.
        ASSERT_LT (std::abs (got - exact), 1.5) << i;   // noise within one step, then rounding
        // Plain rounding would give no difference at all, so the count of samples that moved shows
        // that noise was added.
        differing += got != std::round (exact) ? 1 : 0;
        // The sign is kept so that errors cancel out. A mean away from zero would show an offset,
        // such as the one from cutting off fractions instead of rounding.
        errorSum += got - exact;
    }

    EXPECT_GT (differing, nonZero / 10);   // dither is really there
    EXPECT_NEAR (errorSum / (double) nonZero, 0.0, 0.01);
}

TEST (ExportLeveled, LoudnessAndPeakOfTheResultFollowThePlan)
{
    TempFolder folder;
    const int rate = 48000;
    // A 1 kHz stereo sine whose channels peak at -23 dBFS reads -23 LUFS.
    auto source = makeWav (folder, "sine.wav", rate, 2, 24, 10 * rate,
                           [] (int, int64_t i)
                           {
                               // The factor 10^(-23/20) is about 0.0708, which puts the peak near
                               // 594000 of 8388607 steps.
                               return (int32_t) std::lround (std::pow (10.0, -23.0 / 20.0) * 8388607.0
                                                             * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * (double) i / 48000.0));
                           });

    double lufs = 0, peak = 0;
    // Measuring the source first checks the signal and the meter themselves; if they were off, the
    // figures below would mean nothing.
    ASSERT_TRUE (testsupport::measureWithEbur128 (source.file, 2, rate, lufs, peak));
    EXPECT_NEAR (lufs, -23.0, 0.05);

    // The expected readings are -23 + 9 = -14 and -23 - 6 = -29. The second round also replaces
    // the file written by the first.
    for (float gainDb : { 9.0f, -6.0f })
    {
        SCOPED_TRACE (gainDb);
        const auto target = folder / "out.flac";
        ASSERT_EQ (exportLeveled (source.analysis, testsupport::flatPlan (source.analysis, juce::Decibels::decibelsToGain (gainDb)),
                                  target, {}, ExportType::Flac), "");
        ASSERT_TRUE (testsupport::measureWithEbur128 (target, 2, rate, lufs, peak));
        EXPECT_NEAR (lufs, -23.0 + gainDb, 0.05);
        EXPECT_NEAR (peak, -23.0 + gainDb, 0.1);
    }
}

TEST (ExportLeveled, IntegerOutputClampsAtFullScaleWhileFloatKeepsOvershoot)
{
    // A gain of 2 pushes the sine past full scale. Integer output has to stop at the limits, while
    // float output has to keep the higher values.
    TempFolder folder;
    const int rate = 44100;
    auto full = testsupport::sineSignal (100.0, rate, 0.9, 16);
    auto source16 = makeWav (folder, "s16.wav", rate, 1, 16, rate, full);

    const auto out16 = folder / "out16.wav";
    ASSERT_EQ (exportLeveled (source16.analysis, testsupport::flatPlan (source16.analysis, 2.0f), out16, {}, ExportType::Wav), "");
    const auto samples = testsupport::decodeWithSox (out16);
    ASSERT_EQ (samples.size(), (size_t) rate);
    // The 16-bit limits as sox shows them in 32 bits: 32767 * 65536 at the top, and -32768 *
    // 65536, which is INT_MIN, at the bottom.
    EXPECT_EQ (*std::max_element (samples.begin(), samples.end()), 32767 << 16);
    EXPECT_EQ (*std::min_element (samples.begin(), samples.end()), INT_MIN);
    // A clipped sine rests on the limit for a good part of its period, so far more than a tenth of
    // a second's samples must sit there. Values that wrapped around would touch it only now and
    // then.
    EXPECT_GT (std::count (samples.begin(), samples.end(), 32767 << 16), rate / 10);

    const auto floatSource = folder / "float.wav";
    ASSERT_TRUE (testsupport::writeFloatWav (floatSource, rate, 2, rate, [] (int, int64_t i)
                                             { return 0.9f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 100.0 * (double) i / 44100.0); }));
    const auto floatAnalysis = testsupport::describeFile (floatSource);
    const auto outFloat = folder / "outf.wav";
    ASSERT_EQ (exportLeveled (floatAnalysis, testsupport::flatPlan (floatAnalysis, 2.0f), outFloat, {}, ExportType::AsOriginal), "");
    EXPECT_EQ (testsupport::probe (outFloat)["codec_name"], "pcm_f32le");

    // ffmpeg hands the floats over as they are (sox would clip them on reading).
    const auto raw = folder / "outf.raw";
    ASSERT_TRUE (testsupport::runTool ({ "ffmpeg", "-v", "error", "-i", outFloat.getFullPathName(), "-f", "f32le", raw.getFullPathName() }));
    const auto data = testsupport::contentOf (raw);
    // The raw file is little-endian, so reading it in place needs a host with the same byte order.
    const auto* floats = static_cast<const float*> (data.getData());
    const auto count = data.getSize() / sizeof (float);
    ASSERT_EQ (count, (size_t) (2 * rate));
    // 0.9 * 2 = 1.8, well above the 1.0 at which integer output stops.
    EXPECT_NEAR (*std::max_element (floats, floats + count), 1.8f, 1.0e-4f);
    EXPECT_NEAR (*std::min_element (floats, floats + count), -1.8f, 1.0e-4f);
}

TEST (ExportLeveled, ThirtyTwoBitIntegerSourceStaysIntegerPcm)
{
    TempFolder folder;
    const int64_t frames = 70000;
    auto source = makeWav (folder, "s32.wav", 48000, 2, 32, frames, [] (int c, int64_t i)
                           {
                               // Values that a float holds exactly, full scale included.
                               if (i == 0) return INT_MIN;
                               // The remainder minus 32768 fits in 16 bits, and the shift leaves
                               // the low 16 bits zero. A float keeps 24 significant bits, so
                               // nothing is lost on the way through.
                               return (int32_t) ((int64_t) ((i * 7919 + c * 104729) % 65536 - 32768) << 16);
                           });
    // The checks below mean something only if the source is really seen as 32-bit.
    ASSERT_EQ (source.analysis.bitsPerSample, 32);

    const auto target = folder / "out.wav";
    ASSERT_EQ (exportLeveled (source.analysis, testsupport::flatPlan (source.analysis), target, {}, ExportType::AsOriginal), "");

    auto info = testsupport::probe (target);
    EXPECT_EQ (info["codec_name"], "pcm_s32le");
    EXPECT_EQ (info["duration_ts"], juce::String (frames));
    EXPECT_TRUE (testsupport::decodeWithSox (target) == testsupport::decodeWithSox (source.file));

    // As AIFF it becomes 24-bit.
    const auto aiff = folder / "out.aif";
    ASSERT_EQ (exportLeveled (source.analysis, testsupport::flatPlan (source.analysis), aiff, {}, ExportType::Aiff), "");
    EXPECT_EQ (testsupport::probe (aiff)["codec_name"], "pcm_s24be");
}

TEST (ExportLeveled, UnditheredOutputRoundsHalvesAwayFromZero)
{
    // 32-bit integer output has no dither, so half a step shows the rounding itself.
    TempFolder folder;
    // Halved, these are 0.5, 1.5, 2.5 and 3 with both signs, then 0. The 2.5 tells the rule apart
    // from rounding halves to even, which would give 2 instead of 3. The array has as many entries
    // as the file has frames, because the signal indexes it without a check.
    const int32_t values[] = { 1, -1, 3, -3, 5, -5, 6, -6, 0 };
    auto source = makeWav (folder, "s32.wav", 48000, 1, 32, 9, [&] (int, int64_t i) { return values[i]; });
    const auto target = folder / "half.wav";
    ASSERT_EQ (exportLeveled (source.analysis, testsupport::flatPlan (source.analysis, 0.5f), target, {}, ExportType::Wav), "");

    const auto out = testsupport::decodeWithSox (target);
    EXPECT_EQ (out, (std::vector<int32_t> { 1, -1, 2, -2, 3, -3, 3, -3, 0 }));
}

TEST (ExportLeveled, MetadataFollowsTheContainerAndTheCut)
{
    // Tags, cue points and loops survive a full copy within WAV. A cut drops what is counted in
    // samples from the old start, and another container carries nothing over.
    TempFolder folder;
    const auto file = folder / "tagged.wav";
    const int rate = 48000;
    const int64_t frames = 4 * rate;

    {
        juce::StringPairArray metadata;
        metadata.set (juce::WavAudioFormat::bwavDescription, "Friday night");
        // At 48000 Hz this is 3600 seconds, one hour.
        metadata.set (juce::WavAudioFormat::bwavTimeReference, "172800000");
        metadata.set ("NumCuePoints", "1");
        metadata.set ("Cue0Identifier", "1");
        metadata.set ("Cue0Offset", "96000");
        metadata.set ("NumSampleLoops", "1");
        metadata.set ("Loop0Start", "1000");
        metadata.set ("Loop0End", "2000");
        metadata.set ("Loop0Type", "0");
        metadata.set ("Loop0Identifier", "0");

        juce::WavAudioFormat wav;
        // The writer takes over the stream, and the inner block ends its life before the file is
        // read. Only then is the header complete.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), rate, 2, 24, metadata, 0));
        ASSERT_NE (writer, nullptr);
        juce::AudioBuffer<float> buffer (2, (int) frames);
        buffer.clear();
        for (int i = 0; i < (int) frames; ++i)
            buffer.setSample (0, i, 0.25f * (float) std::sin (0.05 * i)), buffer.setSample (1, i, buffer.getSample (0, i));
        writer->writeFromAudioSampleBuffer (buffer, 0, (int) frames);
    }

    const auto whole = testsupport::describeFile (file);
    ASSERT_EQ (whole.metadata[juce::WavAudioFormat::bwavTimeReference], "172800000");
    ASSERT_EQ (whole.metadata["Cue0Offset"], "96000");

    // Reads the metadata back from the finished file, so the checks see what a reader finds and
    // not what the export was asked to write.
    auto exportAndRead = [&] (const Analysis& analysis, const juce::String& name, ExportType type)
    {
        const auto target = folder / name;
        EXPECT_EQ (exportLeveled (analysis, testsupport::flatPlan (analysis), target, {}, type), "");
        return testsupport::describeFile (target).metadata;
    };

    const auto wholeCopy = exportAndRead (whole, "whole.wav", ExportType::AsOriginal);
    EXPECT_EQ (wholeCopy[juce::WavAudioFormat::bwavDescription], "Friday night");
    EXPECT_EQ (wholeCopy[juce::WavAudioFormat::bwavTimeReference], "172800000");
    EXPECT_EQ (wholeCopy["Cue0Offset"], "96000");
    EXPECT_EQ (wholeCopy["Loop0Start"], "1000");
    // ffprobe confirms the field independently of JUCE, which both wrote the file and read it
    // above.
    EXPECT_EQ (testsupport::probe (folder / "whole.wav")["TAG:time_reference"], "172800000");

    // The part starts one second in and lasts two. A cue at frame 96000 of the original would
    // belong at 48000 here, and the loop from 1000 to 2000 lies before the cut, so the old
    // positions would be wrong.
    const auto cut = testsupport::describeFile (file, rate, 2 * rate);
    const auto cutCopy = exportAndRead (cut, "cut.wav", ExportType::Wav);
    EXPECT_EQ (cutCopy[juce::WavAudioFormat::bwavDescription], "Friday night");
    EXPECT_EQ (testsupport::probe (folder / "cut.wav")["duration_ts"], juce::String (2 * rate));

    for (const auto& key : cutCopy.getAllKeys())
    {
        // The writer rewrites the sampler chunk from the other keys it kept, with no loops.
        if (key == "NumSampleLoops")
            EXPECT_EQ (cutCopy[key], "0");
        else
            EXPECT_FALSE (key.startsWith ("Cue") || key.startsWith ("NumCue") || key.startsWith ("Loop")) << key;

        // The writer always writes a time reference field; a cut must not carry the old one.
        if (key.containsIgnoreCase ("time reference"))
            EXPECT_EQ (cutCopy[key].getLargeIntValue(), 0) << key;
    }

    // A change of container carries nothing over.
    const auto aiffCopy = exportAndRead (whole, "whole.aif", ExportType::Aiff);
    // AIFF can hold cue points of its own, so the WAV keys are looked for by name instead of
    // expecting an empty list.
    for (const auto& key : aiffCopy.getAllKeys())
        EXPECT_FALSE (key.startsWith ("Cue") || key.contains ("bwav") || key.startsWith ("Loop")) << key;

    const auto flac = folder / "whole.flac";
    ASSERT_EQ (exportLeveled (whole, testsupport::flatPlan (whole), flac, {}, ExportType::Flac), "");
    juce::String tags;
    // For FLAC the tags are read with ffprobe, and the search is for the old values, whatever key
    // they might be stored under.
    ASSERT_TRUE (testsupport::runTool ({ "ffprobe", "-v", "error", "-show_entries", "format_tags", "-of", "default=nw=1", flac.getFullPathName() }, &tags));
    EXPECT_FALSE (tags.contains ("Friday"));
    EXPECT_FALSE (tags.contains ("172800000"));
}

TEST (ExportLeveled, FlacRefusesRatesAndChannelCountsItCannotHold)
{
    TempFolder folder;

    struct Case { int rate; int channels; bool ok; };
    // A FLAC frame header can give a rate in whole Hz up to 65535 or in tens of Hz up to 655350.
    // 96001 is too high for the first and no multiple of ten, and 705600 is too high for both.
    // 96000 and 192000 have codes of their own.
    const Case cases[] = {
        { 96000, 2, true }, { 96001, 2, false }, { 705600, 2, false }, { 192000, 2, true },
        { 44100, 8, true }, { 44100, 9, false }, { 44100, 12, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, " + juce::String (c.channels) + " channels");
        // A fresh folder for each case, so the list of entries below shows only what this export
        // left.
        TempFolder local;
        auto source = makeWav (local, "set.wav", c.rate, c.channels, 16, 4000, testsupport::sineSignal (440.0, c.rate, 0.5, 16));
        const auto target = local / "set.flac";
        const auto result = exportLeveled (source.analysis, testsupport::flatPlan (source.analysis), target, {}, ExportType::Flac);

        if (c.ok)
        {
            EXPECT_EQ (result, "");
            EXPECT_TRUE (testsupport::runTool ({ "flac", "-t", "-s", target.getFullPathName() }));
            EXPECT_EQ (testsupport::probe (target)["sample_rate"], juce::String (c.rate));
        }
        else
        {
            // Too many channels get a message that names the way out; a rate that doesn't fit gets
            // the general one with the description of the source.
            const auto expected = c.channels > 8
                ? juce::String ("FLAC holds up to 8 channels. Pick WAV or AIFF for this file.")
                : "Can't write a FLAC with these settings (" + source.analysis.describe() + ").";
            EXPECT_EQ (result, expected);
            EXPECT_EQ (local.entries(), juce::StringArray ("set.wav"));
        }
    }
}

TEST (ExportLeveled, AiffBeyondWhatTheWriterHoldsIsRefusedBeforeWriting)
{
    TempFolder folder;
    const auto file = folder / "long.wav";
    // 0xfff00000 is 4293918720 bytes, or 715653120 frames of 6 bytes. One frame more takes the
    // data 6 bytes over.
    const int64_t frames = (int64_t) 0xfff00000 / 6 + 1;   // 24-bit stereo AIFF: just past the writer's limit
    const int64_t dataBytes = frames * 6;

    {
        // An RF64 header over a sparse data chunk: no disk space is used.
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        out.write ("RF64", 4);
        // RF64 sets its 32-bit sizes to -1, here and at the data chunk; the real ones stand in the
        // ds64 chunk.
        out.writeInt (-1);
        out.write ("WAVE", 4);
        out.write ("ds64", 4);
        // The 28 bytes are three 64-bit numbers, for the file, the data and the frames, and a
        // 32-bit table length of zero.
        out.writeInt (28);
        // Counts what follows the size field: 4 for WAVE, 36 for ds64, 24 for fmt, 8 for the head
        // of the data chunk, then the data.
        out.writeInt64 (4 + 36 + 24 + 8 + dataBytes);
        out.writeInt64 (dataBytes);
        out.writeInt64 (frames);
        out.writeInt (0);
        out.write ("fmt ", 4);
        out.writeInt (16);
        out.writeShort (1);
        out.writeShort (2);
        out.writeInt (48000);
        out.writeInt (48000 * 6);
        out.writeShort (6);
        out.writeShort (24);
        out.write ("data", 4);
        out.writeInt (-1);
        out.flush();
        ASSERT_TRUE (out.getStatus().wasOk());
    }

    // The stream is closed by now and the file holds its 80 header bytes. Growing it with truncate
    // leaves a hole that reads as zeros.
    ASSERT_EQ (truncate (file.getFullPathName().toRawUTF8(), (off_t) (file.getSize() + dataBytes)), 0);
    const auto analysis = testsupport::describeFile (file);
    ASSERT_EQ (analysis.numSamples, frames);

    const auto target = folder / "long.aif";
    int progressCalls = 0;
    // A callback that returns false stops the export at once if the refusal should ever fail to
    // come, instead of letting it write about 4 GB. The count below shows it was never asked.
    const auto result = exportLeveled (analysis, testsupport::flatPlan (analysis), target,
                                       [&] (double) { ++progressCalls; return false; }, ExportType::Aiff);
    EXPECT_EQ (result, "Can't write a AIFF with these settings (" + analysis.describe() + ").");
    EXPECT_EQ (progressCalls, 0);
    EXPECT_EQ (folder.entries(), juce::StringArray ("long.wav"));
}

TEST (ExportLeveled, RefusesToOverwriteTheSourceByAnyPath)
{
    TempFolder folder;
    auto source = makeWav (folder, "set.wav", 44100, 2, 16, 44100, testsupport::sineSignal (440.0, 44100, 0.5, 16));
    const auto before = testsupport::contentOf (source.file);

    const auto link = folder / "link.wav";
    const auto hard = folder / "hard.wav";
    const auto linkedFolder = folder / "again";
    ASSERT_EQ (symlink (source.file.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    // The leading colons are needed because the local variable link hides the function of that
    // name.
    ASSERT_EQ (::link (source.file.getFullPathName().toRawUTF8(), hard.getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (symlink (folder.get().getFullPathName().toRawUTF8(), linkedFolder.getFullPathName().toRawUTF8()), 0);

    for (const auto& target : { source.file, link, hard, linkedFolder.getChildFile ("set.wav") })
    {
        SCOPED_TRACE (target.getFullPathName());
        // The gain of 0.5 would change the samples, so a source that was written to would show in
        // the comparison below.
        EXPECT_EQ (exportLeveled (source.analysis, testsupport::flatPlan (source.analysis, 0.5f), target, {}, ExportType::Wav),
                   "Pick another name: Trevanta never overwrites the original recording.");
    }

    // The link given as the source and the real file as the target.
    auto throughLink = source.analysis;
    throughLink.file = link;
    EXPECT_EQ (exportLeveled (throughLink, testsupport::flatPlan (throughLink), source.file, {}, ExportType::Wav),
               "Pick another name: Trevanta never overwrites the original recording.");

    EXPECT_TRUE (testsupport::contentOf (source.file) == before);
    EXPECT_EQ (folder.entries(), juce::StringArray ("again", "hard.wav", "link.wav", "set.wav"));
}

TEST (ExportLeveled, ChecksBeforeWritingGiveTheirMessages)
{
    // Each check is set off by changing one thing in an otherwise valid export. The list of
    // entries at the end shows that none of them created a file.
    TempFolder folder;
    auto source = makeWav (folder, "set.wav", 44100, 2, 16, 44100, testsupport::sineSignal (440.0, 44100, 0.5, 16));
    const auto plan = testsupport::flatPlan (source.analysis);

    const auto aFolder = folder / "a folder.wav";
    aFolder.createDirectory();
    EXPECT_EQ (exportLeveled (source.analysis, plan, aFolder, {}, ExportType::Wav), "Can't replace " + aFolder.getFullPathName() + ".");

    auto otherPlan = plan;
    // One sample too many is enough: plan and analysis must cover exactly the same length.
    otherPlan.numSamples += 1;
    EXPECT_EQ (exportLeveled (source.analysis, otherPlan, folder / "out.wav", {}, ExportType::Wav),
               "The leveling doesn't match this part of the set. Try again in a moment.");

    auto moved = source.analysis;
    moved.file = folder / "gone.wav";
    EXPECT_EQ (exportLeveled (moved, plan, folder / "out.wav", {}, ExportType::Wav), "Can't open gone.wav any more. Was it moved?");

    auto longer = source.analysis;
    // The plan is lengthened along with the analysis, so the two still agree and the refusal can
    // only come from the comparison with the file, which is 10 samples shorter.
    longer.numSamples += 10;
    longer.fileLengthInSamples += 10;
    auto longerPlan = plan;
    longerPlan.numSamples = longer.numSamples;
    EXPECT_EQ (exportLeveled (longer, longerPlan, folder / "out.wav", {}, ExportType::Wav),
               "set.wav has changed since it was analysed. Load it again.");

    const auto noFolder = folder.get().getChildFile ("missing").getChildFile ("out.wav");
    EXPECT_EQ (exportLeveled (source.analysis, plan, noFolder, {}, ExportType::Wav),
               "Can't write to " + noFolder.getParentDirectory().getFullPathName() + ".");

    EXPECT_EQ (folder.entries(), juce::StringArray ("a folder.wav", "set.wav"));
}

TEST (ExportLeveled, MessagesComeInTheCurrentLanguageButCancelDoesNot)
{
    TempFolder folder;
    auto source = makeWav (folder, "set.wav", 44100, 2, 16, 44100, testsupport::sineSignal (440.0, 44100, 0.5, 16));
    auto plan = testsupport::flatPlan (source.analysis);
    // A wrong length brings up a message before anything is written, which makes it a cheap way to
    // get one in each language.
    plan.numSamples = 1;
    const auto english = exportLeveled (source.analysis, plan, folder / "out.wav", {}, ExportType::Wav);

    const auto previous = setUiLanguage (UiLanguage::Spanish);
    const auto spanish = exportLeveled (source.analysis, plan, folder / "out.wav", {}, ExportType::Wav);
    // This has to run while Spanish is on, since translate follows the current language.
    const auto expected = translate ("The leveling doesn't match this part of the set. Try again in a moment.");
    const auto cancelled = exportLeveled (source.analysis, testsupport::flatPlan (source.analysis), folder / "out.wav",
                                          [] (double) { return false; }, ExportType::Wav);
    // The language is restored before the checks, so a failure among them can't leave it switched.
    setUiLanguage (previous);

    EXPECT_EQ (english, "The leveling doesn't match this part of the set. Try again in a moment.");
    // Guards against a missing translation: with the English text returned for both, the next
    // check would pass all the same.
    EXPECT_NE (spanish, english);
    EXPECT_EQ (spanish, expected);
    EXPECT_EQ (cancelled, "Cancelled.");
}

TEST (ExportLeveled, CancellingInTheLastBlockLeavesTheOldTargetAndNoTemporaryFile)
{
    TempFolder folder;
    // 196708 frames, that is three full blocks and one of 100, so progress is reported four times.
    auto source = makeWav (folder, "set.wav", 44100, 2, 24, 3 * 65536 + 100, busySignal (24));
    const auto target = folder / "out.wav";
    target.replaceWithText ("previous export");

    for (auto type : { ExportType::Wav, ExportType::Flac, ExportType::Aiff })
    {
        std::vector<double> seen;
        const auto result = exportLeveled (source.analysis, testsupport::flatPlan (source.analysis, 0.5f), target,
                                           [&] (double f) { seen.push_back (f); return f < 1.0; }, type);
        EXPECT_EQ (result, "Cancelled.");
        ASSERT_EQ (seen.size(), 4u);
        EXPECT_DOUBLE_EQ (seen.back(), 1.0);
        // 65536 / 196708, about 0.333: the first report comes after the first block, not before
        // it.
        EXPECT_DOUBLE_EQ (seen.front(), 65536.0 / (3 * 65536 + 100));
        EXPECT_EQ (target.loadFileAsString(), "previous export");
        EXPECT_EQ (folder.entries(), juce::StringArray ("out.wav", "set.wav"));
    }

    // Without an old target, nothing appears at all.
    target.deleteFile();
    EXPECT_EQ (exportLeveled (source.analysis, testsupport::flatPlan (source.analysis), target,
                              [] (double f) { return f < 1.0; }, ExportType::Wav), "Cancelled.");
    EXPECT_EQ (folder.entries(), juce::StringArray ("set.wav"));
}

TEST (ExportLeveled, FullDiskMidWayOrAtTheVeryEndIsAFailureAndKeepsTheOldTarget)
{
    TempFolder folder;
    const int64_t frames = 5 * 65536 + 777;
    auto source = makeWav (folder, "set.wav", 44100, 2, 24, frames, busySignal (24));
    const auto target = folder / "out.wav";
    const auto plan = testsupport::flatPlan (source.analysis, 0.8f);

    // The size of a complete export, then limits that cut it half-way and just short.
    ASSERT_EQ (exportLeveled (source.analysis, plan, target, {}, ExportType::Wav), "");
    const auto fullSize = target.getSize();
    const auto flacTarget = folder / "out.flac";
    ASSERT_EQ (exportLeveled (source.analysis, plan, flacTarget, {}, ExportType::Flac), "");
    const auto flacSize = flacTarget.getSize();

    struct Case { const char* what; juce::File target; ExportType type; int64_t limit; };
    const Case cases[] = {
        { "WAV half-way", target, ExportType::Wav, fullSize / 2 },
        { "WAV last bytes", target, ExportType::Wav, fullSize - 1 },
        { "FLAC half-way", flacTarget, ExportType::Flac, flacSize / 2 },
        { "FLAC last bytes", flacTarget, ExportType::Flac, flacSize - 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The complete export from above, or from the case before, is replaced by a known text, so
        // a changed target can't go unnoticed.
        c.target.replaceWithText ("previous export");
        // The limit applies in a child process. Its message comes back as the result, and the
        // files it leaves are checked here.
        const auto result = testsupport::runWithFileSizeLimit (c.limit, [&]
        {
            return exportLeveled (source.analysis, plan, c.target, {}, c.type);
        });

        // Just short of the full size, the error may show only when the last bytes are flushed. It
        // must still reach the user as a failure.
        EXPECT_EQ (result, diskFull);
        EXPECT_EQ (c.target.loadFileAsString(), "previous export");
        EXPECT_EQ (folder.entries(), juce::StringArray ("out.flac", "out.wav", "set.wav"));
    }

    // With room for the whole file the same export succeeds in the child as well.
    EXPECT_EQ (testsupport::runWithFileSizeLimit (fullSize, [&] { return exportLeveled (source.analysis, plan, target, {}, ExportType::Wav); }), "");
    EXPECT_EQ (target.getSize(), fullSize);
}

TEST (ExportLeveled, TargetThatCannotBeReplacedGivesUpAndCleansUp)
{
    TempFolder folder;
    auto source = makeWav (folder, "set.wav", 44100, 2, 16, 70000, testsupport::sineSignal (440.0, 44100, 0.5, 16));
    const auto target = folder / "out.wav";

    // While the export runs, something else puts a folder with content where the target
    // should go: the finished file can never be moved there.
    const auto result = exportLeveled (source.analysis, testsupport::flatPlan (source.analysis), target, [&] (double f)
    {
        // Creating the inner file makes out.wav a folder on the way. It has to happen during the
        // export, because a folder already there at the start is refused before writing.
        if (f >= 1.0)
            target.getChildFile ("keep.txt").create();
        return true;
    }, ExportType::Wav);

    EXPECT_EQ (result, "Can't replace " + target.getFullPathName() + ".");
    EXPECT_EQ (folder.entries(), juce::StringArray ("out.wav", "set.wav"));
    // Giving up must not remove what the other program put there.
    EXPECT_TRUE (target.getChildFile ("keep.txt").existsAsFile());
}

TEST (ExportLeveled, CeilingRuleForMp3)
{
    PlanSettings settings;
    settings.ceilingDbtp = -0.1f;
    // For MP3 the ceiling is at most -1 dBTP: -0.1 comes down to -1, while -3 is lower already and
    // stays. Other types and other settings are left alone.
    EXPECT_EQ (clampCeilingForMp3 (settings, ExportType::Mp3).ceilingDbtp, -1.0f);
    EXPECT_EQ (clampCeilingForMp3 (settings, ExportType::Wav).ceilingDbtp, -0.1f);
    settings.ceilingDbtp = -3.0f;
    EXPECT_EQ (clampCeilingForMp3 (settings, ExportType::Mp3).ceilingDbtp, -3.0f);
    settings.targetLufs = -14.0f;
    EXPECT_EQ (clampCeilingForMp3 (settings, ExportType::Mp3).targetLufs, -14.0f);
}

TEST (ExportLeveled, FlacLongerThanThirtyTwoBitsOfSamplesCountsAsComplete)
{
    // A FLAC whose header counts 2^32 + 10 blocks of samples, as an export of 27 hours at
    // 44.1 kHz would write it. Its ten frames of the largest block keep the count one the
    // file could hold, so only the count's width is in question.
    TempFolder temp;
    trevanta::test::HandMadeFlac flac (9, 16, false);

    for (int f = 0; f < 10; ++f)
        flac.addFrame (std::vector<int> (65535, f));

    // 4294967296 + 655350. Cut to 32 bits, this would be just 655350, which is also the number of
    // samples really in the ten frames, so a narrow comparison would take the file for a much
    // shorter one.
    const auto count = (long long) (1ll << 32) + 10 * 65535;
    const auto file = temp / "long.flac";
    const auto bytes = flac.file (44100, count);
    ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));

    ExportFormat format;
    format.type = ExportType::Flac;
    format.bitsPerSample = 16;

    // The file passes only when everything asked for agrees; the checks that follow change one
    // expectation at a time.
    EXPECT_TRUE (exportedFileIsComplete (file, format, count, 1));
    EXPECT_FALSE (exportedFileIsComplete (file, format, count - 1, 1));
    EXPECT_FALSE (exportedFileIsComplete (file, format, count, 2));

    format.bitsPerSample = 24;
    EXPECT_FALSE (exportedFileIsComplete (file, format, count, 1));
}

TEST (ExportLeveled, DitherStateJumpsAheadAsItsStepsGo)
{
    uint32_t state = 0x9e3779b9u;
    uint64_t taken = 0;

    // Zero steps must leave the state as it is. The other counts range from a single step to
    // values with several bits set, such as 31 and 65537.
    for (uint64_t steps : { 0ull, 1ull, 2ull, 31ull, 1000ull, 65537ull, 123457ull })
    {
        // A copy, because nextDitherRandom changes the state it is given and the original is
        // needed for the jump.
        auto walked = state;

        for (uint64_t i = 0; i < steps; ++i)
            nextDitherRandom (walked);

        EXPECT_EQ (ditherStateAfter (state, steps), walked) << steps << " steps after " << taken;
        // The next jump starts where this one ended, so the counts are tried from different
        // states.
        state = walked;
        taken += steps;
    }

    // the generator's period is 2^32 - 1: that many steps come back to the start
    EXPECT_EQ (ditherStateAfter (0x12345678u, 0xFFFFFFFFull), 0x12345678u);
}

TEST (ExportLeveled, FileIsTheSameOnAnyNumberOfThreads)
{
    // Half a minute of busy 24-bit stereo with silent stretches, under a plan that rides the
    // gain (dither everywhere but the silences), exported by one thread and by several.
    TempFolder folder;
    const int rate = 44100;
    const auto source = makeWav (folder, "set.wav", rate, 2, 24, (int64_t) rate * 31 + 77, busySignal (24));
    auto plan = testsupport::flatPlan (source.analysis, 0.8f);

    // A third of the points stay at 1, the others lie between 0.6 and 0.92, so the gain keeps
    // moving across the places where threads hand over.
    for (size_t p = 0; p < plan.rideGain.size(); ++p)
        plan.rideGain[p] = p % 3 == 1 ? 1.0f : 0.6f + 0.02f * (float) (p % 17);

    // Scattered dips make the limiter's part of the gain vary as well, in a rhythm unrelated to
    // that of the ride.
    for (size_t b = 0; b < plan.limiterGain.size(); b += 331)
        plan.limiterGain[b] = 0.9f;

    const auto flacSource = convert (folder, source, "set.flac");

    // Three channels at 16 bits: the channels are dithered two at a time and the odd one alone.
    const auto threeChannels = makeWav (folder, "three.wav", rate, 3, 16, (int64_t) rate * 31 + 77, busySignal (16));
    struct Case { const Source* from; ExportType type; const char* name; };
    const Case cases[] = { { &source, ExportType::Wav, "wav" }, { &source, ExportType::Flac, "flac" },
                           { &source, ExportType::Aiff, "aiff" }, { &flacSource, ExportType::Wav, "wav" },
                           { &threeChannels, ExportType::Wav, "wav" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.from->file.getFileName() + " to " + c.name);
        auto sourcePlan = plan;
        // The plan was made for the first source, so its length is set to that of the source in
        // hand, or the export would refuse it.
        sourcePlan.numSamples = c.from->analysis.numSamples;
        const auto one = folder / (juce::String ("one.") + c.name), many = folder / (juce::String ("many.") + c.name);
        // The file written by one thread is the reference; the others must match it byte for byte,
        // headers included.
        ASSERT_EQ (exportLeveled (c.from->analysis, sourcePlan, one, {}, c.type, 1), "");

        for (int threads : { 3, 9 })
        {
            ASSERT_EQ (exportLeveled (c.from->analysis, sourcePlan, many, {}, c.type, threads), "");
            EXPECT_TRUE (testsupport::contentOf (one) == testsupport::contentOf (many)) << threads << " threads";
        }
    }

    // cancelling part-way through the threaded export still leaves nothing behind
    const auto cancelled = folder / "cancelled.wav";
    // Progress is refused on the fifth call, well before the end of about 21 blocks. The counter
    // is a plain int, so the callback must not be called by two threads at the same time.
    int calls = 0;
    EXPECT_EQ (exportLeveled (source.analysis, plan, cancelled, [&] (double) { return ++calls < 5; }, ExportType::Wav, 4),
               "Cancelled.");
    EXPECT_FALSE (cancelled.exists());

    // JUCE by default starts the name of a temporary file with that of its target, so this prefix
    // finds a leftover as well as a finished file.
    for (const auto& name : folder.entries())
        EXPECT_FALSE (name.startsWith ("cancelled")) << name;
}
