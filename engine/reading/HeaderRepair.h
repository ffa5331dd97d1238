#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <memory>

namespace trevanta
{
    /** Byte patches for a file header, by file offset. A later patch of the same offset
        replaces the earlier one. Multi-byte values go in through the patch functions below,
        which keep the low bytes of values wider than the field. */
    using HeaderPatches = std::map<juce::int64, juce::uint8>;

    void patchLittleEndian32 (HeaderPatches& patches, juce::int64 offset, juce::uint64 value);
    void patchLittleEndian64 (HeaderPatches& patches, juce::int64 offset, juce::uint64 value);
    void patchBigEndian32 (HeaderPatches& patches, juce::int64 offset, juce::uint64 value);

    /** What a damaged WAV header needs before a WAV reader can see all of its audio.

        patches are in file offsets. When rf64DataSize is 0 or more, the file is a RIFF WAVE
        whose audio runs past what 32-bit sizes can hold: it must be read through a view whose
        first 12 bytes are replaced by makeRf64Head (fileSize, rf64DataSize), so the reader
        sees the 64-bit sizes of an RF64 header. */
    struct WavRepair
    {
        HeaderPatches patches;
        juce::int64 rf64DataSize = -1;
    };

    /** Walks the chunks of a RIFF or RF64 WAVE and lists what its size fields need. */
    WavRepair planWavRepair (const juce::File& file);

    /** The byte patches of planWavRepair: empty when nothing needs patching or the file is
        not a RIFF or RF64 WAVE that can be walked. */
    HeaderPatches scanWavHeader (const juce::File& file);

    /** Walks the chunks of a FORM AIFF or AIFC and fills patches for damaged sizes.
        False means the file must be refused. */
    bool scanAiffHeader (const juce::File& file, HeaderPatches& patches);

    /** Size of the head that makeRf64Head builds, and how many bytes of the file it replaces. */
    constexpr int rf64HeadSize = 48;
    constexpr int riffHeadSize = 12;

    /** "RF64", -1, "WAVE" and a 28-byte "ds64" chunk with the 64-bit sizes of a RIFF WAVE of
        fileSize bytes whose data chunk holds dataSize bytes. It stands in for the file's own
        12-byte RIFF head, so every later chunk moves by rf64HeadSize - riffHeadSize bytes. */
    juce::MemoryBlock makeRf64Head (juce::int64 fileSize, juce::int64 dataSize);

    /** The most channels a set may have; readers of more are refused. */
    constexpr juce::uint64 maxSetChannels = 64;

    /** Chunks that the format reader would trip over are renamed, so that it steps over
        them, and what a valid file gives stays as it is:
        - metadata chunks whose size claims more than the file holds (the reader would
          allocate what the size field says);
        - metadata whose entries do not fit in the chunk: WAV label lists ("LIST" "adtl")
          that run past the file or hold entries shorter than their kind, AIFF markers and
          comments whose count claims more entries than the chunk holds (the reader would
          loop over entries that are not there, for seconds or for ever);
        - WAV XML chunks ("axml", "iXML") that are not strict UTF-8 (the framework's XML
          parser reads past the end of such text);
        - a WAV format chunk of more than maxSetChannels channels (the reader would lay out
          each of them first; the file is refused either way).
        The walk follows the chunk sizes as the reader will see them, patches applied;
        rf64DataSize as in WavRepair (-1 for none). */
    void hideUnsafeWavChunks (const juce::File& file, HeaderPatches& patches, juce::int64 rf64DataSize);
    void hideUnsafeAiffChunks (const juce::File& file, HeaderPatches& patches);

    /** Serves a file with some of its bytes patched, and optionally its first bytes replaced
        by another head. Owns the stream under it. */
    class HeaderFixStream : public juce::InputStream
    {
    public:
        HeaderFixStream (std::unique_ptr<juce::InputStream> inner, HeaderPatches patches);

        /** The first replacedBytes bytes of inner appear as head; patches stay in the
            offsets of inner. */
        HeaderFixStream (std::unique_ptr<juce::InputStream> inner, HeaderPatches patches,
                         juce::MemoryBlock head, juce::int64 replacedBytes);

        ~HeaderFixStream() override;

        juce::int64 getTotalLength() override;
        bool isExhausted() override;
        int read (void* destBuffer, int maxBytesToRead) override;
        juce::int64 getPosition() override;
        bool setPosition (juce::int64 newPosition) override;

    private:
        int readInner (char* dest, int numBytes);

        std::unique_ptr<juce::InputStream> inner;
        HeaderPatches patches;
        juce::MemoryBlock head;
        juce::int64 replacedBytes = 0;
        juce::int64 position = 0;   // used only when a head replaces the start

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HeaderFixStream)
    };
}
