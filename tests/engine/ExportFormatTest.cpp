/*
 * Pins down how an export picks its format and its file name. An Analysis holding only format
 * name, depth, sample kind and rate goes through chooseExportFormat together with the user's
 * choice, and the result and its label are compared with a table. Further tests cover the names
 * shown for the types and the names of the leveled files. The interface language is global state,
 * so the tests that switch it put the previous one back before they end.
 */
#include "engine/measuring/Analysis.h"
#include "engine/export/ExportFormat.h"
#include "engine/texts/Translation.h"

#include <gtest/gtest.h>

using trevanta::ExportType;

namespace
{
    // Sets just the four properties the tables vary; the other fields of the analysis keep their
    // defaults.
    trevanta::Analysis source (const char* formatName, int bits, bool isFloat, double rate)
    {
        trevanta::Analysis analysis;
        analysis.formatName = formatName;
        analysis.bitsPerSample = bits;
        analysis.usesFloatingPointData = isFloat;
        analysis.sampleRate = rate;
        return analysis;
    }

    const char* const wav = "WAV file";
    const char* const aiff = "AIFF file";
    const char* const flac = "FLAC file";
    const char* const mp3 = "MP3 file";
    // Blank, U+00B7 and blank as UTF-8 bytes. The string goes through fromUTF8 because
    // juce::String expects plain ASCII from an ordinary char pointer.
    const auto dot = juce::String::fromUTF8 (" \xc2\xb7 ");
}

// The table fixes these rules: an MP3 source turned into PCM or FLAC gets 24 bits, whatever depth
// it reports. Float survives only in WAV. Odd depths go up to the next usual one, 12 to 16 and 20
// to 24, and 8 bits become 16 for FLAC. AIFF and FLAC stop at 24 bits, while WAV keeps 32.
TEST (ExportFormat, ChoosesTypeDepthAndRate)
{
    struct Case
    {
        // The first row of fields is the source and the user's choice, the second the expected
        // result. MP3 rows expect 0 bits, as that format has no sample depth. Their rate is 44100
        // for sources related to it by a whole factor, such as 22050 or 176400, and 48000 for the
        // others. 44100.4 counts as 44100, but 44100.6 is nearer to 44101 and gets 48000.
        const char* format; int bits; bool isFloat; double rate; ExportType choice;
        ExportType type; int outBits; bool outFloat; double outRate; const char* label;
    };

    const Case cases[] = {
        { aiff, 16, false, 44100, ExportType::AsOriginal, ExportType::Aiff, 16, false, 44100, "AIFF|16-bit" },
        { wav, 32, true, 48000, ExportType::AsOriginal, ExportType::Wav, 32, true, 48000, "WAV|32-bit float" },
        { mp3, 16, false, 44100, ExportType::AsOriginal, ExportType::Wav, 24, false, 44100, "WAV|24-bit" },
        { mp3, 16, false, 32000, ExportType::Wav, ExportType::Wav, 24, false, 32000, "WAV|24-bit" },
        { flac, 24, false, 96000, ExportType::AsOriginal, ExportType::Flac, 24, false, 96000, "FLAC|24-bit" },
        { wav, 32, false, 44100, ExportType::Aiff, ExportType::Aiff, 24, false, 44100, "AIFF|24-bit" },
        { wav, 32, false, 44100, ExportType::Wav, ExportType::Wav, 32, false, 44100, "WAV|32-bit" },
        { wav, 8, false, 22050, ExportType::Wav, ExportType::Wav, 8, false, 22050, "WAV|8-bit" },
        { wav, 8, false, 22050, ExportType::Aiff, ExportType::Aiff, 8, false, 22050, "AIFF|8-bit" },
        { wav, 8, false, 22050, ExportType::Flac, ExportType::Flac, 16, false, 22050, "FLAC|16-bit" },
        { wav, 12, false, 44100, ExportType::Wav, ExportType::Wav, 16, false, 44100, "WAV|16-bit" },
        { wav, 12, false, 44100, ExportType::Aiff, ExportType::Aiff, 16, false, 44100, "AIFF|16-bit" },
        { wav, 12, false, 44100, ExportType::Flac, ExportType::Flac, 16, false, 44100, "FLAC|16-bit" },
        { wav, 20, false, 44100, ExportType::Wav, ExportType::Wav, 24, false, 44100, "WAV|24-bit" },
        { wav, 20, false, 44100, ExportType::Aiff, ExportType::Aiff, 24, false, 44100, "AIFF|24-bit" },
        { wav, 20, false, 44100, ExportType::Flac, ExportType::Flac, 24, false, 44100, "FLAC|24-bit" },
        { wav, 32, true, 44100, ExportType::Aiff, ExportType::Aiff, 24, false, 44100, "AIFF|24-bit" },
        { wav, 32, true, 44100, ExportType::Flac, ExportType::Flac, 24, false, 44100, "FLAC|24-bit" },
        { mp3, 16, false, 48000, ExportType::Aiff, ExportType::Aiff, 24, false, 48000, "AIFF|24-bit" },
        { mp3, 16, false, 48000, ExportType::Flac, ExportType::Flac, 24, false, 48000, "FLAC|24-bit" },
        { wav, 16, false, 44100, ExportType::Flac, ExportType::Flac, 16, false, 44100, "FLAC|16-bit" },
        { wav, 24, false, 32000, ExportType::Mp3, ExportType::Mp3, 0, false, 48000, "MP3|320 kb/s" },
        { wav, 24, false, 22050, ExportType::Mp3, ExportType::Mp3, 0, false, 44100, "MP3|320 kb/s" },
        { wav, 24, false, 44100.4, ExportType::Mp3, ExportType::Mp3, 0, false, 44100, "MP3|320 kb/s" },
        { wav, 24, false, 44100.6, ExportType::Mp3, ExportType::Mp3, 0, false, 48000, "MP3|320 kb/s" },
        { wav, 32, true, 176400, ExportType::Mp3, ExportType::Mp3, 0, false, 44100, "MP3|320 kb/s" },
        { flac, 16, false, 8000, ExportType::Mp3, ExportType::Mp3, 0, false, 48000, "MP3|320 kb/s" },
        { wav, 24, false, 96000, ExportType::Mp3, ExportType::Mp3, 0, false, 48000, "MP3|320 kb/s" },
        { mp3, 16, false, 44100, ExportType::Mp3, ExportType::Mp3, 0, false, 44100, "MP3|320 kb/s" },
    };

    for (const auto& c : cases)
    {
        const auto f = trevanta::chooseExportFormat (source (c.format, c.bits, c.isFloat, c.rate), c.choice);
        const auto what = juce::String (c.format) + " " + juce::String (c.bits) + (c.isFloat ? " float " : " ")
                        + juce::String (c.rate) + " as " + juce::String ((int) c.choice);
        EXPECT_EQ (f.type, c.type) << what;
        EXPECT_EQ (f.bitsPerSample, c.outBits) << what;
        EXPECT_EQ (f.isFloat, c.outFloat) << what;
        EXPECT_EQ (f.sampleRate, c.outRate) << what;
        // The table writes the separator as a bar, which keeps its labels plain ASCII; the real
        // one is put in here.
        EXPECT_EQ (f.label(), juce::String (c.label).replace ("|", dot)) << what;
    }
}

TEST (ExportFormat, LabelSeparatorIsBlankMiddleDotBlank)
{
    trevanta::ExportFormat f;
    f.type = ExportType::Flac;
    f.bitsPerSample = 16;

    const auto utf8 = f.label().toStdString();
    // The literal is split before 16-bit because a hex escape takes in all hex digits that follow:
    // \x20 written straight before 16 would be read as one longer escape. Spelling out the bytes
    // also keeps this check independent of the dot constant above.
    EXPECT_EQ (utf8, std::string ("FLAC\x20\xc2\xb7\x20" "16-bit"));
}

TEST (ExportFormat, NamesAreNeverTranslatedExceptAsOriginal)
{
    // The checks in the loop are EXPECTs, which carry on after a failure, so the restoring call
    // below is still reached. An ASSERT would return early and leave later tests in Spanish.
    const auto previous = trevanta::getUiLanguage();

    for (auto language : { trevanta::UiLanguage::English, trevanta::UiLanguage::Spanish })
    {
        trevanta::setUiLanguage (language);
        EXPECT_EQ (trevanta::exportFormatName (ExportType::Wav), "WAV");
        EXPECT_EQ (trevanta::exportFormatName (ExportType::Aiff), "AIFF");
        EXPECT_EQ (trevanta::exportFormatName (ExportType::Flac), "FLAC");
        EXPECT_EQ (trevanta::exportFormatName (ExportType::Mp3), "MP3");
        EXPECT_EQ (trevanta::exportFormatName (ExportType::AsOriginal), trevanta::translate ("AS ORIGINAL"));
        // A number outside the enum gets the same name as AsOriginal.
        EXPECT_EQ (trevanta::exportFormatName (static_cast<ExportType> (9)), trevanta::translate ("AS ORIGINAL"));
    }

    trevanta::setUiLanguage (previous);
    // Holds only if the language before the test was one that shows this text unchanged, such as
    // English.
    EXPECT_EQ (trevanta::exportFormatName (ExportType::AsOriginal), "AS ORIGINAL");
}

// The source's extension is kept, in its own spelling, when it already suits the type: WAVE stays
// for WAV and aifc for AIFF. Otherwise the type's usual one is used: wav, aif, flac or mp3.
// AsOriginal turns mp3 into wav, while a type outside the enum leaves the extension alone.
TEST (ExportFormat, LeveledOutputFileNames)
{
    const auto folder = juce::File ("/tmp/Sets");

    // Only the last extension is cut off, so Night.out.aiff becomes Night.out (Leveled).wav.
    struct Case { const char* name; ExportType type; const char* expected; };
    const Case cases[] = {
        { "Friday.WAVE", ExportType::Wav, "Friday (Leveled).WAVE" },
        { "Friday.WAVE", ExportType::Flac, "Friday (Leveled).flac" },
        { "Friday.WAVE", ExportType::AsOriginal, "Friday (Leveled).WAVE" },
        { "Friday.mp3", ExportType::AsOriginal, "Friday (Leveled).wav" },
        { "Friday.MP3", ExportType::AsOriginal, "Friday (Leveled).wav" },
        { "Friday.mp3", ExportType::Mp3, "Friday (Leveled).mp3" },
        { "Friday.MP3", ExportType::Mp3, "Friday (Leveled).MP3" },
        { "Friday.aifc", ExportType::Aiff, "Friday (Leveled).aifc" },
        { "Friday.AIF", ExportType::Aiff, "Friday (Leveled).AIF" },
        { "Friday.wav", ExportType::Aiff, "Friday (Leveled).aif" },
        { "Friday.wav", ExportType::Mp3, "Friday (Leveled).mp3" },
        { "Friday.flac", ExportType::Wav, "Friday (Leveled).wav" },
        { "Friday.Flac", ExportType::Flac, "Friday (Leveled).Flac" },
        { "Friday.flac", ExportType::AsOriginal, "Friday (Leveled).flac" },
        { "Night.out.aiff", ExportType::Wav, "Night.out (Leveled).wav" },
        { "Friday.wav", static_cast<ExportType> (7), "Friday (Leveled).wav" },
        { "Friday.mp3", static_cast<ExportType> (7), "Friday (Leveled).mp3" },
    };

    for (const auto& c : cases)
    {
        const auto result = trevanta::leveledOutputFile (folder.getChildFile (c.name), c.type);
        EXPECT_EQ (result.getFileName(), juce::String (c.expected)) << c.name << " as " << (int) c.type;
        EXPECT_EQ (result.getParentDirectory(), folder) << c.name;
    }
}

TEST (ExportFormat, LeveledSuffixStaysEnglish)
{
    const auto previous = trevanta::getUiLanguage();
    trevanta::setUiLanguage (trevanta::UiLanguage::Spanish);
    // The file name must not depend on the interface language, so Spanish is switched on just for
    // this call.
    EXPECT_EQ (trevanta::leveledOutputFile (juce::File ("/a/b/Set.wav"), ExportType::Wav).getFullPathName(),
               "/a/b/Set (Leveled).wav");
    trevanta::setUiLanguage (previous);
}
