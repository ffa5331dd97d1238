#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>

namespace trevanta
{
    struct Analysis;
    struct Mp3Scan;

    /** The calling thread's format manager: WAV (the default), AIFF, FLAC and MP3, made on
        the thread's first call and destroyed when the thread ends. */
    juce::AudioFormatManager& getFormatManager();

    /** Opens a set for reading, repairing damaged WAV and AIFF headers, reading MP3 files
        through their frames and shortening FLAC files whose frames end early. Null when the
        file cannot be read or its reader is outside the ranges this program handles.
        Callable on any thread; the file is never written. */
    std::unique_ptr<juce::AudioFormatReader> openReader (const juce::File& file);

    /** openReader that gives up when keepGoing answers false: it is asked now and then
        while the frames of a long MP3 are walked. Null when it gave up. */
    std::unique_ptr<juce::AudioFormatReader> openReader (const juce::File& file, const std::function<bool()>& keepGoing);

    /** A reader of the part of a file that starts at startSample and holds numSamples samples;
        the plain reader when the part is the whole file (fileLengthInSamples as measured). */
    std::unique_ptr<juce::AudioFormatReader> openPartReader (const juce::File& file, juce::int64 startSample,
                                                             juce::int64 numSamples, juce::int64 fileLengthInSamples);

    /** The same for the part that an analysis measured: reads its file, startSample,
        numSamples and fileLengthInSamples. */
    std::unique_ptr<juce::AudioFormatReader> openPartReader (const Analysis& analysis);

    /** The same, giving up as openReader with keepGoing does. */
    std::unique_ptr<juce::AudioFormatReader> openPartReader (const Analysis& analysis, const std::function<bool()>& keepGoing);

    /** The number of samples that a FLAC file's frames really hold, judged from the frames
        near its end; -1 when it cannot tell. */
    juce::int64 flacTrueLength (const juce::File& file);

    /** How many samples the MP3 decoder delivers from the frames of a scan: the counted
        ones, less any at the end that do not decode. Decodes only the last few frames. */
    juce::int64 mp3DecodableLength (const juce::File& file, const Mp3Scan& scan);

    /** The file's extension is one that a set may have. */
    bool isSupportedSetFile (const juce::File& file);

    /** The pattern of set files for a file chooser. */
    juce::String setFileWildcard();

    /** True when a reader's values are ones this program handles: rate, channels, length and
        bit depth. */
    bool readerIsUsable (const juce::AudioFormatReader& reader);
}
