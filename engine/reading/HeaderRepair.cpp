#include "engine/reading/HeaderRepair.h"

#include "engine/platform/Platform.h"
#include "engine/texts/StrictUtf8.h"

#include <vector>

namespace trevanta
{
    namespace
    {
        constexpr juce::int64 walkLimit = 0x4000000;          // chunks starting later are never looked at
        // All 32 bits set serves two purposes: the mark of a size that was not filled in, and the
        // largest value a 32-bit size field can hold.
        constexpr juce::uint64 noSize = 0xFFFFFFFFu;
        // The metadata walks go past the audio and ignore walkLimit, so this count is what bounds
        // them in a file made of very many tiny chunks.
        constexpr int maxMetadataChunks = 100000;
        constexpr juce::int64 maxFormSize = 0x7FFFFFFF;

        // The first character goes into the lowest byte, the same order PatchedBytes::id uses, so
        // the two results can be compared directly. "RIFF" gives 0x46464952.
        juce::uint32 fourCC (const char* id)
        {
            return (juce::uint32) (juce::uint8) id[0]
                 | ((juce::uint32) (juce::uint8) id[1] << 8)
                 | ((juce::uint32) (juce::uint8) id[2] << 16)
                 | ((juce::uint32) (juce::uint8) id[3] << 24);
        }

        /** Reads a file at given offsets, showing the patches already listed; every value
            that cannot be read is 0. */
        class PatchedBytes
        {
        public:
            PatchedBytes (const juce::File& file, const HeaderPatches* patchesToShow = nullptr)
                : patches (patchesToShow)
            {
                // Only regular files open: a folder may open as a stream whose every read
                // fails, and a FIFO or a device would hold the open or the reads. The walks
                // read a few bytes at a time, mostly close together: through a buffer.
                if (auto opened = platform::openRegularFile (file))
                {
                    size = opened->getTotalLength();
                    stream = std::make_unique<juce::BufferedInputStream> (opened.release(), 65536, true);
                }
            }

            // The constructor leaves size at -1 when the file could not be opened; an empty file
            // has size 0 and still counts as open.
            bool isOpen() const                 { return size >= 0; }
            juce::int64 fileSize() const        { return size; }

            bool read (juce::int64 offset, juce::uint8* dest, int numBytes)
            {
                std::fill (dest, dest + numBytes, (juce::uint8) 0);

                if (offset < 0 || offset + numBytes > size || ! stream->setPosition (offset)
                     || stream->read (dest, numBytes) != numBytes)
                {
                    std::fill (dest, dest + numBytes, (juce::uint8) 0);
                    return false;
                }

                if (patches != nullptr)
                    for (auto it = patches->lower_bound (offset); it != patches->end() && it->first < offset + numBytes; ++it)
                        dest[it->first - offset] = it->second;

                return true;
            }

            juce::uint8 byte (juce::int64 offset)
            {
                juce::uint8 b = 0;
                read (offset, &b, 1);
                return b;
            }

            juce::uint32 id (juce::int64 offset)
            {
                juce::uint8 b[4];
                read (offset, b, 4);
                return (juce::uint32) b[0] | ((juce::uint32) b[1] << 8) | ((juce::uint32) b[2] << 16) | ((juce::uint32) b[3] << 24);
            }

            // numBytes may be at most 8, the size of the buffer. Bytes are taken from last to
            // first, so 24 08 00 00 gives 0x824. A failed read gives 0, which callers cannot tell
            // from a stored 0.
            juce::uint64 little (juce::int64 offset, int numBytes)
            {
                juce::uint8 b[8];
                read (offset, b, numBytes);
                juce::uint64 v = 0;

                for (int i = numBytes; --i >= 0;)
                    v = (v << 8) | b[i];

                return v;
            }

            juce::uint64 big (juce::int64 offset, int numBytes)
            {
                juce::uint8 b[8];
                read (offset, b, numBytes);
                juce::uint64 v = 0;

                for (int i = 0; i < numBytes; ++i)
                    v = (v << 8) | b[i];

                return v;
            }

        private:
            std::unique_ptr<juce::InputStream> stream;
            const HeaderPatches* patches;
            juce::int64 size = -1;
        };

        // An odd-sized chunk is followed by one pad byte that its size field does not count: 5
        // becomes 6, 4 stays 4.
        juce::int64 padded (juce::uint64 size)
        {
            return (juce::int64) (size + (size & 1));
        }
    }

    //==============================================================================
    void patchLittleEndian32 (HeaderPatches& patches, juce::int64 offset, juce::uint64 value)
    {
        // The lowest byte goes to the lowest offset: 0x12345678 at offset 4 puts 78 56 34 12 at
        // offsets 4 to 7.
        for (int i = 0; i < 4; ++i)
            patches[offset + i] = (juce::uint8) (value >> (8 * i));
    }

    void patchLittleEndian64 (HeaderPatches& patches, juce::int64 offset, juce::uint64 value)
    {
        for (int i = 0; i < 8; ++i)
            patches[offset + i] = (juce::uint8) (value >> (8 * i));
    }

    void patchBigEndian32 (HeaderPatches& patches, juce::int64 offset, juce::uint64 value)
    {
        // The shift runs 24, 16, 8, 0, so the highest of the four bytes lands at the lowest
        // offset.
        for (int i = 0; i < 4; ++i)
            patches[offset + i] = (juce::uint8) (value >> (8 * (3 - i)));
    }

    //==============================================================================
    WavRepair planWavRepair (const juce::File& file)
    {
        WavRepair result;
        PatchedBytes bytes (file);

        if (! bytes.isOpen())
            return result;

        const auto fileSize = bytes.fileSize();
        // A file too short for these fields reads as zeros and so fails the marker test below.
        const auto marker = bytes.id (0);
        const auto riffSize = bytes.little (4, 4);
        const bool isRf64 = marker == fourCC ("RF64");

        if ((marker != fourCC ("RIFF") && ! isRf64) || bytes.id (8) != fourCC ("WAVE"))
            return result;

        juce::int64 ds64Pos = -1;
        juce::uint64 ds64RiffSize = 0, dataSize64 = 0, blockAlign = 0;

        // Chunks start after the 12 bytes of marker, size and "WAVE". Each round moves on by at
        // least 8 bytes, so the walk ends even on zero sizes. Patches are made only at the data
        // chunk, so a walk that ends before one returns an empty result.
        for (juce::int64 pos = 12; pos + 8 <= fileSize && pos < walkLimit;)
        {
            const auto chunkId = bytes.id (pos);
            const auto size = bytes.little (pos + 4, 4);

            if (chunkId == fourCC ("ds64"))
            {
                // The ds64 payload starts with the 64-bit RIFF size, followed by the 64-bit data
                // size.
                ds64Pos = pos + 8;
                ds64RiffSize = bytes.little (ds64Pos, 8);
                dataSize64 = bytes.little (ds64Pos + 8, 8);
            }
            else if (chunkId == fourCC ("fmt "))
            {
                // The block alignment is 12 bytes into the fmt payload. It stays 0 when no fmt
                // chunk comes before the data, and the size is then not rounded.
                blockAlign = bytes.little (pos + 8 + 12, 2);
            }
            else if (chunkId == fourCC ("data"))
            {
                const auto chunkStart = pos;
                // What the file really holds after the 8-byte chunk header. With 1044 bytes and
                // data at 36, avail is 1000, so a stored size of 0 or 2000 counts as damaged and
                // becomes 1000.
                const auto avail = (juce::uint64) (fileSize - chunkStart - 8);
                auto dataSize = isRf64 ? dataSize64 : size;
                bool damaged = dataSize == 0 || dataSize == noSize || dataSize > avail;

                // A recorder that counts its sizes in 32 bits leaves a RIFF file past 4 GiB with
                // the size's low bits only: the data chunk then ends a whole number of 4 GiB
                // steps before the file does.
                if (! isRf64 && ! damaged && avail > noSize && (avail - dataSize) % 0x100000000ull == 0)
                    damaged = true;

                if (damaged)
                    dataSize = avail;

                // Drops a partly written last frame: 1003 bytes with a block alignment of 4 become
                // 1000.
                if (blockAlign > 0)
                    dataSize -= dataSize % blockAlign;

                const auto wholeRiff = (juce::uint64) (fileSize - 8);
                auto& patches = result.patches;

                // In an RF64 file dataSize came from ds64 while size is the 32-bit field, which
                // often holds 0xFFFFFFFF. That is why size is tested on its own: a field larger
                // than the file's remainder is rewritten even when ds64 is right.
                if (! damaged && size <= avail)
                {
                    // One byte of excess is tolerated, and a size that is too small is left alone.
                    // In a 1044-byte file 1036 and 1037 stay, while 1038 is replaced by 1036.
                    if (! isRf64 && (riffSize == 0 || riffSize + 8 > (juce::uint64) fileSize + 1))
                        patchLittleEndian32 (patches, 4, std::min (wholeRiff, noSize));
                }
                else if (isRf64)
                {
                    // Without a ds64 chunk there is no 64-bit field to correct, and just the
                    // chunk's own 32-bit size is patched.
                    if (ds64Pos >= 0)
                    {
                        patchLittleEndian64 (patches, ds64Pos + 8, dataSize);

                        if (ds64RiffSize == 0 || ds64RiffSize + 8 > (juce::uint64) fileSize + 1)
                            patchLittleEndian64 (patches, ds64Pos, wholeRiff);
                    }

                    // The cap is one below noSize, so a data size beyond 32 bits does not turn
                    // back into the unwritten mark.
                    patchLittleEndian32 (patches, chunkStart + 4, std::min (dataSize, noSize - 1));
                }
                else if (wholeRiff > noSize)
                {
                    // The sizes do not fit in 32 bits: patching their low bits would read a
                    // fraction of the recording. The reader gets an RF64 head instead.
                    patchLittleEndian32 (patches, chunkStart + 4, noSize);
                    // The true size travels beside the patches because a RIFF file has no 64-bit
                    // field to hold it. A value of 0 or more is what tells the caller that a new
                    // head is needed.
                    result.rf64DataSize = (juce::int64) dataSize;
                }
                else
                {
                    // Both values fit here: wholeRiff is at most noSize, and the data size is
                    // smaller than wholeRiff.
                    patchLittleEndian32 (patches, chunkStart + 4, dataSize);
                    patchLittleEndian32 (patches, 4, wholeRiff);
                }

                break;
            }

            // A chunk other than data with this size has no known end, so there is no next chunk
            // to go to.
            if (size == noSize)
                break;

            pos += 8 + padded (size);
        }

        return result;
    }

    HeaderPatches scanWavHeader (const juce::File& file)
    {
        return planWavRepair (file).patches;
    }

    //==============================================================================
    bool scanAiffHeader (const juce::File& file, HeaderPatches& patches)
    {
        // Patches are added only in the SSND branch, after its last refusal, so a false return
        // leaves the caller's map as it was.
        PatchedBytes bytes (file);

        if (! bytes.isOpen())
            return false;

        const auto fileSize = bytes.fileSize();

        if (bytes.id (0) != fourCC ("FORM"))
            return false;

        const auto formSize = (juce::int64) bytes.big (4, 4);
        const auto formType = bytes.id (8);

        if (formType != fourCC ("AIFF") && formType != fourCC ("AIFC"))
            return false;

        bool commSeen = false;
        juce::int64 commData = -1, numFrames = 0, bytesPerFrame = 0;

        for (juce::int64 pos = 12; pos + 8 <= fileSize && pos < walkLimit;)
        {
            const auto chunkId = bytes.id (pos);
            const auto size = (juce::int64) bytes.big (pos + 4, 4);
            const auto avail = fileSize - pos - 8;

            if (chunkId == fourCC ("COMM"))
            {
                // The COMM fields take at least 18 bytes: 2 for channels, 4 for the frame count, 2
                // for the sample size and 10 for the rate.
                if (size < 18 || size > avail)
                    return false;

                commSeen = true;
                commData = pos + 8;
                const auto channels = (juce::int64) bytes.big (commData, 2);
                numFrames = (juce::int64) bytes.big (commData + 2, 4);
                const auto sampleSize = (juce::int64) bytes.big (commData + 6, 2);
                // Two channels of 24 bits give 6 bytes. The result can be 0, which the frame
                // calculation below checks before dividing.
                bytesPerFrame = channels * sampleSize / 8;
            }
            else if (chunkId == fourCC ("SSND"))
            {
                // COMM has to come first because the frame count is worked out from it. The 8
                // bytes are the offset and block size fields that open the SSND payload.
                if (! commSeen || avail < 8)
                    return false;

                // A recorder that never came back to write its sizes leaves 0 or 0xFFFFFFFF
                // in them: such sizes, like ones beyond the file, run as far as the file goes.
                const bool sizeUnwritten = size == 0 || (juce::uint64) size == noSize || size > avail;
                const bool framesUnwritten = numFrames == 0 || (juce::uint64) numFrames == noSize;

                if (sizeUnwritten || framesUnwritten)
                {
                    const auto dataBytes = sizeUnwritten ? avail : size;

                    if (sizeUnwritten && dataBytes != size)
                        patchBigEndian32 (patches, pos + 4, (juce::uint64) std::min (dataBytes, (juce::int64) noSize));

                    // The sound starts offset bytes after those 8 bytes. With 6008 data bytes,
                    // offset 0 and 6 bytes per frame, (6008 - 0 - 8) / 6 gives 1000 frames. An
                    // offset beyond the data would go negative and is held at 0.
                    const auto offset = (juce::int64) bytes.big (pos + 8, 4);
                    const auto frames = std::max ((juce::int64) 0, bytesPerFrame > 0 ? (dataBytes - offset - 8) / bytesPerFrame : 0);

                    // An unwritten count takes whatever was worked out, but a written one is only
                    // ever lowered. With room for 1000 frames, 5000 becomes 1000 and 800 stays.
                    if (framesUnwritten ? frames != numFrames : frames < numFrames)
                        patchBigEndian32 (patches, commData + 2, (juce::uint64) frames);
                }

                // The AIFF reader takes the FORM size as a signed 32-bit number: from 2 GiB on
                // it would stop before the first chunk. Its chunks all lie well below that.
                if ((formSize + 8 != fileSize && formSize + 9 != fileSize) || formSize > maxFormSize)
                    patchBigEndian32 (patches, 4, (juce::uint64) std::min (fileSize - 8, maxFormSize));

                // An intact header gets here too and gives true with nothing added, so true does
                // not mean that something was patched.
                return true;
            }
            else if (size > avail)
            {
                // Before the sound data, a chunk running past the end of the file leaves no way to
                // reach SSND, so the file is refused.
                return false;
            }

            pos += 8 + padded ((juce::uint64) size);
        }

        // The walk reached the end of the file or walkLimit without meeting an SSND chunk.
        return false;
    }

    //==============================================================================
    juce::MemoryBlock makeRf64Head (juce::int64 fileSize, juce::int64 dataSize)
    {
        // The integers are written little-endian. The 28 bytes of ds64 payload are three 64-bit
        // values and one 32-bit value; with the 12-byte head and the 8-byte chunk header that
        // makes 48.
        juce::MemoryOutputStream out;
        out.write ("RF64", 4);
        out.writeInt (-1);
        out.write ("WAVE", 4);
        out.write ("ds64", 4);
        out.writeInt (28);
        // The view is 36 bytes longer than the file, since 48 bytes replace 12. A file of
        // 5000000000 bytes gives 4999999992 + 36 = 5000000028.
        out.writeInt64 (fileSize - 8 + (rf64HeadSize - riffHeadSize));   // RIFF size as the reader sees it
        out.writeInt64 (dataSize);
        out.writeInt64 (0);                                              // sample count: not used for PCM
        out.writeInt (0);                                                // no table
        jassert ((int) out.getDataSize() == rf64HeadSize);
        return out.getMemoryBlock();
    }

    //==============================================================================
    namespace
    {
        /** Chunks that a WAV reader reads whole into memory sized by their size field. */
        bool wavChunkIsReadWhole (juce::uint32 chunkId)
        {
            // The ids are compared as four exact bytes, so upper and lower case differ and the
            // space in "cue " counts.
            for (auto* name : { "bext", "smpl", "inst", "INST", "cue " })
                if (chunkId == fourCC (name))
                    return true;

            return false;
        }

        // Changes the id and leaves the size, so the chunk still ends where it did and the
        // positions of later chunks do not move.
        void renameChunk (HeaderPatches& patches, juce::int64 pos)
        {
            for (int i = 0; i < 4; ++i)
                patches[pos + i] = (juce::uint8) "JUNK"[i];
        }

        /** Whether the reader can walk a WAV "LIST" chunk at pos of the given size. Its
            "adtl" walk (labels, notes, texts) runs to the chunk's end: it never ends when
            the end lies beyond the file, and a label or note shorter than its identifier
            reads the whole rest of the file, once per entry. Every entry must be at least
            what its kind holds and lie inside the chunk (a missing pad byte at the very end
            is let pass). An "INFO" list is read entry by entry and stops at the file's end. */
        bool wavListIsWalkable (PatchedBytes& bytes, juce::int64 pos, juce::uint64 size)
        {
            if (size < 4 || bytes.id (pos + 8) != fourCC ("adtl"))
                return true;

            const auto end = pos + 8 + padded (size);

            if (end > bytes.fileSize())
                return false;

            for (auto entry = pos + 12; entry < end;)
            {
                if (entry + 8 > end)
                    return false;

                const auto kind = bytes.id (entry);
                const auto length = (juce::int64) bytes.little (entry + 4, 4);

                if ((kind == fourCC ("labl") || kind == fourCC ("note")) && length < 4)
                    return false;

                if (kind == fourCC ("ltxt") && length < 20)
                    return false;

                if (entry + 8 + length > end)
                    return false;

                entry += 8 + padded ((juce::uint64) length);
            }

            return true;
        }

        /** Whether the XML of a WAV "axml" or "iXML" chunk at pos is strict UTF-8, as XML must
            be: the reader parses it with the framework's XML parser, which reads past the end
            of text that is not. */
        bool wavXmlIsStrictUtf8 (PatchedBytes& bytes, juce::int64 pos, juce::uint64 size)
        {
            const auto available = std::min (size, (juce::uint64) (bytes.fileSize() - pos - 8));

            if (available > 0x7FFFFFFF)
                return false;

            std::vector<char> text ((size_t) available);
            return available == 0
                || (bytes.read (pos + 8, reinterpret_cast<juce::uint8*> (text.data()), (int) available)
                    && isStrictUtf8 (text.data(), text.size()));
        }

        /** Whether the count of an AIFF "MARK" (markers) or "COMT" (comments) chunk at pos
            fits in its size. The reader goes through as many entries as the count says,
            wherever they end, so a tiny chunk claiming tens of thousands of them costs
            seconds. A marker is an identifier, a position and a padded Pascal string (at
            least 8 bytes); a comment a time, a marker, a length and that many bytes, padded
            (at least 8 bytes). */
        bool aiffEntriesFit (PatchedBytes& bytes, juce::int64 pos, juce::int64 size, bool markers)
        {
            const auto data = pos + 8;
            const auto end = data + std::min (size, bytes.fileSize() - data);
            const auto count = (juce::int64) bytes.big (data, 2);

            if (count == 0)
                return true;

            if (2 + count * 8 > end - data)
                return false;

            auto entry = data + 2;

            for (juce::int64 i = 0; i < count; ++i)
            {
                if (markers)
                {
                    const auto length = (juce::int64) bytes.byte (entry + 6);
                    entry += 7 + length + ((length & 1) == 0 ? 1 : 0);
                }
                else
                {
                    const auto length = (juce::int64) bytes.big (entry + 6, 2);
                    entry += 8 + length + (length & 1);
                }

                if (entry > end)
                    return false;
            }

            return true;
        }
    }

    void hideUnsafeWavChunks (const juce::File& file, HeaderPatches& patches, juce::int64 rf64DataSize)
    {
        PatchedBytes bytes (file, &patches);

        if (! bytes.isOpen())
            return;

        const auto fileSize = bytes.fileSize();
        const bool isRf64 = rf64DataSize >= 0 || bytes.id (0) == fourCC ("RF64");

        if (bytes.id (8) != fourCC ("WAVE"))
            return;

        // The reader takes the 64-bit data size only from a ds64 chunk right after the head.
        juce::uint64 ds64DataSize = 0;

        if (rf64DataSize >= 0)
            ds64DataSize = (juce::uint64) rf64DataSize;
        else if (isRf64 && bytes.id (12) == fourCC ("ds64"))
            ds64DataSize = bytes.little (12 + 8 + 8, 8);

        HeaderPatches renames;
        juce::int64 pos = 12;

        for (int count = 0; pos + 8 <= fileSize && count < maxMetadataChunks; ++count)
        {
            const auto chunkId = bytes.id (pos);
            auto size = bytes.little (pos + 4, 4);

            if (chunkId == fourCC ("data") && isRf64 && ds64DataSize > 0)
                size = ds64DataSize;
            else if (size > (juce::uint64) (fileSize - pos - 8) && wavChunkIsReadWhole (chunkId))
                renameChunk (renames, pos);
            else if (chunkId == fourCC ("LIST") && ! wavListIsWalkable (bytes, pos, size))
                renameChunk (renames, pos);
            else if ((chunkId == fourCC ("axml") || chunkId == fourCC ("iXML")) && ! wavXmlIsStrictUtf8 (bytes, pos, size))
                renameChunk (renames, pos);
            else if (chunkId == fourCC ("fmt ") && bytes.little (pos + 8 + 2, 2) > maxSetChannels)
                renameChunk (renames, pos);   // the reader would lay out every channel first; refused either way

            if (size > (juce::uint64) fileSize)
                break;

            pos += 8 + padded (size);
        }

        patches.insert (renames.begin(), renames.end());
    }

    void hideUnsafeAiffChunks (const juce::File& file, HeaderPatches& patches)
    {
        PatchedBytes bytes (file, &patches);

        if (! bytes.isOpen())
            return;

        const auto fileSize = bytes.fileSize();
        HeaderPatches renames;
        juce::int64 pos = 12;

        for (int count = 0; pos + 8 <= fileSize && count < maxMetadataChunks; ++count)
        {
            const auto chunkId = bytes.id (pos);
            const auto size = (juce::int64) bytes.big (pos + 4, 4);

            if (chunkId == fourCC ("INST") && size > fileSize - pos - 8)
                renameChunk (renames, pos);
            else if ((chunkId == fourCC ("MARK") || chunkId == fourCC ("COMT"))
                      && ! aiffEntriesFit (bytes, pos, size, chunkId == fourCC ("MARK")))
                renameChunk (renames, pos);

            if (size > fileSize)
                break;

            // The reader aligns each chunk's end to an even address.
            const auto end = pos + 8 + size;
            pos = end + (end & 1);
        }

        patches.insert (renames.begin(), renames.end());
    }

    //==============================================================================
    HeaderFixStream::HeaderFixStream (std::unique_ptr<juce::InputStream> innerStream, HeaderPatches patchesToApply)
        : inner (std::move (innerStream)), patches (std::move (patchesToApply))
    {
    }

    HeaderFixStream::HeaderFixStream (std::unique_ptr<juce::InputStream> innerStream, HeaderPatches patchesToApply,
                                      juce::MemoryBlock newHead, juce::int64 bytesReplaced)
        : inner (std::move (innerStream)), patches (std::move (patchesToApply)),
          head (std::move (newHead)), replacedBytes (bytesReplaced)
    {
        // With a head in use, position counts in the view, while inner stands at the matching
        // place in the file, or at replacedBytes while position is still inside the head.
        inner->setPosition (replacedBytes);
    }

    HeaderFixStream::~HeaderFixStream() = default;

    // Patches are matched against inner's own position, taken before the read moves it. That keeps
    // them in file offsets whether or not a head is in front.
    int HeaderFixStream::readInner (char* dest, int numBytes)
    {
        const auto start = inner->getPosition();
        const auto numRead = inner->read (dest, numBytes);

        // Looking at the last patch first lets reads beyond the header, the bulk of the audio,
        // skip the search.
        if (numRead > 0 && ! patches.empty() && patches.rbegin()->first >= start)
            for (auto it = patches.lower_bound (start); it != patches.end() && it->first < start + numRead; ++it)
                dest[it->first - start] = (char) it->second;

        return numRead;
    }

    // Without a head, inner keeps the position and reads pass straight through. With one, a read
    // may straddle the join: for a 48-byte head replacing 12 bytes, reading 20 at position 40
    // takes 8 bytes from the head and 12 from file offset 12.
    int HeaderFixStream::read (void* destBuffer, int maxBytesToRead)
    {
        auto* dest = static_cast<char*> (destBuffer);

        if (head.isEmpty())
            return readInner (dest, maxBytesToRead);

        if (maxBytesToRead <= 0)
            return 0;

        int done = 0;
        const auto headSize = (juce::int64) head.getSize();

        if (position < headSize)
        {
            done = (int) std::min ((juce::int64) maxBytesToRead, headSize - position);
            std::memcpy (dest, static_cast<const char*> (head.getData()) + position, (size_t) done);
            position += done;

            if (done == maxBytesToRead)
                return done;

            inner->setPosition (replacedBytes);
        }

        const auto numRead = readInner (dest + done, maxBytesToRead - done);

        // A failed or empty inner read adds nothing, and the bytes already copied from the head
        // are still reported.
        if (numRead > 0)
        {
            position += numRead;
            done += numRead;
        }

        return done;
    }

    juce::int64 HeaderFixStream::getTotalLength()
    {
        if (head.isEmpty())
            return inner->getTotalLength();

        const auto innerLength = inner->getTotalLength();
        // A negative length from inner means it is unknown and is passed on unchanged.
        return innerLength < 0 ? innerLength : innerLength - replacedBytes + (juce::int64) head.getSize();
    }

    bool HeaderFixStream::isExhausted()
    {
        if (head.isEmpty())
            return inner->isExhausted();

        // Both conditions are needed: inner can be at its end while part of the head is still
        // unread.
        return position >= (juce::int64) head.getSize() && inner->isExhausted();
    }

    juce::int64 HeaderFixStream::getPosition()
    {
        return head.isEmpty() ? inner->getPosition() : position;
    }

    bool HeaderFixStream::setPosition (juce::int64 newPosition)
    {
        if (head.isEmpty())
            return inner->setPosition (newPosition);

        const auto headSize = (juce::int64) head.getSize();
        position = std::max ((juce::int64) 0, newPosition);
        // Moves inner to match: with a 48-byte head replacing 12 bytes, position 100 becomes file
        // offset 12 + 52 = 64, and a position inside the head parks inner at 12.
        return inner->setPosition (replacedBytes + std::max ((juce::int64) 0, position - headSize));
    }
}
