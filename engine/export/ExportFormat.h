#pragma once

#include <juce_core/juce_core.h>

#include "engine/export/ExportType.h"

namespace trevanta
{
    struct Analysis;

    /** What an export actually writes: container, sample format and rate. */
    struct ExportFormat
    {
        ExportType type = ExportType::Wav;   // never AsOriginal once chosen
        int bitsPerSample = 24;              // 8, 16, 24 or 32; 0 for MP3
        bool isFloat = false;                // only 32-bit float WAV
        double sampleRate = 44100.0;

        /** e.g. "WAV · 24-bit", "WAV · 32-bit float", "MP3 · 320 kb/s". */
        juce::String label() const;
    };

    /** Resolves the user's choice against the measured source. */
    ExportFormat chooseExportFormat (const Analysis& analysis, ExportType choice);

    /** "WAV", "AIFF", "FLAC", "MP3"; anything else is the translated "AS ORIGINAL". */
    juce::String exportFormatName (ExportType type);

    /** The file the save dialog proposes: beside the source, named
        "<name> (Leveled)<extension>". */
    juce::File leveledOutputFile (const juce::File& source, ExportType type);
}
