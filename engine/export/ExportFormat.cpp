/*
 * Turns the type a user picks and the properties of the analysed source into the concrete format
 * to write, its label and a proposed file name. chooseExportFormat settles type, depth and rate
 * together, and label works from that result alone. The file name is derived separately, from the
 * source's extension, so its switch has to agree with the type resolution, above all in that an
 * MP3 exported as original becomes a WAV.
 */
#include "engine/export/ExportFormat.h"

#include "engine/measuring/Analysis.h"
#include "engine/texts/Translation.h"

#include <cmath>

namespace trevanta
{
    namespace
    {
        // A blank, U+00B7 MIDDLE DOT, a blank.
        const juce::String separator = juce::String::fromUTF8 (" \xc2\xb7 ");
    }

    ExportFormat chooseExportFormat (const Analysis& analysis, ExportType choice)
    {
        const auto source = analysis.sourceType();
        const int bits = analysis.bitsPerSample;
        const bool floatSource = analysis.usesFloatingPointData;
        const bool mp3Source = source == ExportType::Mp3;

        ExportFormat format;
        format.isFloat = false;
        format.bitsPerSample = 24;
        format.sampleRate = analysis.sampleRate;
        format.type = choice;

        // An MP3 source exported as original gives a WAV; picking MP3 outright still gives an MP3.
        if (choice == ExportType::AsOriginal)
            format.type = mp3Source ? ExportType::Wav : source;

        switch (format.type)
        {
            case ExportType::Wav:
                // Integer depths up to 32 bits round up to the next one offered, so no bits are
                // lost: 12 becomes 16, 20 becomes 24, 32 stays 32.
                if (mp3Source)
                    format.bitsPerSample = 24;
                else if (floatSource)
                {
                    format.bitsPerSample = 32;
                    format.isFloat = true;
                }
                else
                    format.bitsPerSample = bits <= 8 ? 8 : bits <= 16 ? 16 : bits > 24 ? 32 : 24;
                break;

            case ExportType::Aiff:
                // Float sources and depths above 24 bits come down to 24 here, where WAV would
                // keep 32.
                if (mp3Source || floatSource)
                    format.bitsPerSample = 24;
                else
                    format.bitsPerSample = bits <= 8 ? 8 : bits <= 16 ? 16 : 24;
                break;

            case ExportType::Flac:
                // An 8-bit source is written as 16, a 20-bit one as 24.
                format.bitsPerSample = (mp3Source || floatSource || bits > 16) ? 24 : 16;
                break;

            case ExportType::Mp3:
                // The remainder below is the distance to the nearest multiple of 11025: 22050 and
                // 88200 give 0 and go to 44.1 kHz, while 32000 gives -1075 and goes to 48 kHz.
                format.bitsPerSample = 0;
                // 44.1 kHz for the 11025 Hz family, 48 kHz for everything else.
                format.sampleRate = std::abs (std::remainder (analysis.sampleRate, 11025.0)) < 0.5 ? 44100.0 : 48000.0;
                break;

            case ExportType::AsOriginal:
            default:
                break;
        }

        return format;
    }

    juce::String ExportFormat::label() const
    {
        if (type == ExportType::Mp3)
            return "MP3" + separator + "320 kb/s";

        return exportFormatName (type) + separator + juce::String (bitsPerSample) + (isFloat ? "-bit float" : "-bit");
    }

    juce::String exportFormatName (ExportType type)
    {
        switch (type)
        {
            case ExportType::Wav:  return "WAV";
            case ExportType::Aiff: return "AIFF";
            case ExportType::Flac: return "FLAC";
            case ExportType::Mp3:  return "MP3";
            case ExportType::AsOriginal:
            default:               return translate ("AS ORIGINAL");
        }
    }

    juce::File leveledOutputFile (const juce::File& source, ExportType type)
    {
        // keep means that the source's own extension already fits the type and is reused as
        // spelled: set.aiff exported as AIFF gives "set (Leveled).aiff", while set.wav gives "set
        // (Leveled).aif".
        bool keep = false;
        const char* extension = ".wav";

        switch (type)
        {
            case ExportType::AsOriginal: keep = ! source.hasFileExtension ("mp3"); break;
            case ExportType::Wav:        keep = source.hasFileExtension ("wav;wave"); break;
            case ExportType::Aiff:       keep = source.hasFileExtension ("aif;aiff;aifc"); extension = ".aif"; break;
            case ExportType::Flac:       keep = source.hasFileExtension ("flac"); extension = ".flac"; break;
            case ExportType::Mp3:        keep = source.hasFileExtension ("mp3"); extension = ".mp3"; break;
            default:                     keep = source.hasFileExtension ("mp3"); break;
        }

        return source.getSiblingFile (source.getFileNameWithoutExtension() + " (Leveled)"
                                      + (keep ? source.getFileExtension() : juce::String (extension)));
    }
}
