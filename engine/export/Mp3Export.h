#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include "engine/measuring/Analysis.h"
#include "engine/export/ExportFormat.h"
#include "engine/export/LameEncoder.h"
#include "engine/plan/Plan.h"

namespace trevanta
{
    /** The MP3 branch of exportLeveled: encodes the leveled part at 320 kb/s constant bit
        rate, with the encoder's tag frame at the start of the file, into a temporary file
        that then replaces the target. reader is the part reader exportLeveled opened (and
        still owns). Same result convention as exportLeveled. */
    juce::String exportMp3 (const Analysis& analysis, juce::AudioFormatReader& reader, const Plan& plan,
                            const ExportFormat& format, const juce::File& target, const ProgressCallback& progress);

    /** The same with a given encoder binding instead of the process-wide one. */
    juce::String exportMp3 (const LameApi& encoder, const Analysis& analysis, juce::AudioFormatReader& reader,
                            const Plan& plan, const ExportFormat& format, const juce::File& target,
                            const ProgressCallback& progress);
}
