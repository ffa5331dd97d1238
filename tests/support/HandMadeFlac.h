/*
 * Builds a FLAC stream in memory. Each added frame is encoded complete with its checksums and
 * appended to a buffer, while running counts and block-size extremes are kept alongside. The
 * finished file is the marker, a STREAMINFO block made from those counts and the buffered frames,
 * so it holds the frames added up to that call. One bit writer packs both the samples and
 * STREAMINFO.
 */
#pragma once

// A tiny FLAC writer for fixtures that the flac tool cannot make: variable block sizes,
// odd bit depths. Mono, verbatim subframes, CRCs as the format wants them.

#include <cstdint>
#include <vector>

namespace trevanta::test
{
    class HandMadeFlac
    {
    public:
        // sampleRateCode is the four-bit code of the frame header, not a rate in Hz. Codes 12 to
        // 14 call for extra rate bytes, which addFrame does not write. bitsPerSample must stay
        // below 32 for the sample mask.
        HandMadeFlac (int sampleRateCode, int bitsPerSample, bool variableBlocks)
            : rateCode (sampleRateCode), bits (bitsPerSample), variable (variableBlocks) {}

        /** Appends one frame holding these samples (each fits in bitsPerSample bits). */
        void addFrame (const std::vector<int>& samples)
        {
            // Sync code and blocking strategy, then block-size code 7, which puts the size minus
            // one in 16 bits after the coded number. Rate code 9 makes the third byte 0x79, and
            // 16-bit samples make the fourth 0x08.
            std::vector<std::uint8_t> frame { 0xFF, (std::uint8_t) (0xF8 | (variable ? 1 : 0)),
                                              (std::uint8_t) ((7 << 4) | rateCode),
                                              (std::uint8_t) (sizeCode() << 1) };
            // Variable streams number a frame by its first sample, fixed ones by its index. After
            // blocks of 100 and 50 samples, the third frame carries 150 or 2.
            appendCodedNumber (frame, variable ? (std::uint64_t) samplesSoFar : (std::uint64_t) framesSoFar);
            const auto blockSize = (unsigned) samples.size() - 1;
            frame.push_back ((std::uint8_t) (blockSize >> 8));
            frame.push_back ((std::uint8_t) blockSize);
            frame.push_back (crc8 (frame));

            BitWriter bitsOut { frame };
            bitsOut.put (0x02, 8);                      // verbatim subframe, no wasted bits

            // The mask cuts off the sign extension: -1 at 12 bits is written as 0xFFF.
            for (auto s : samples)
                bitsOut.put ((std::uint32_t) s & ((1u << bits) - 1), bits);

            // Padding has to come before the CRC, which covers the whole frame so far, header
            // included.
            bitsOut.flush();
            const auto crc = crc16 (frame);
            frame.push_back ((std::uint8_t) (crc >> 8));
            frame.push_back ((std::uint8_t) crc);

            frames.insert (frames.end(), frame.begin(), frame.end());
            samplesSoFar += samples.size();
            ++framesSoFar;
            minBlock = std::min (minBlock, (unsigned) samples.size());
            maxBlock = std::max (maxBlock, (unsigned) samples.size());
        }

        /** The whole file; totalSamples is what STREAMINFO claims (-1: the frames' count). */
        std::vector<std::uint8_t> file (int sampleRate, long long totalSamples = -1) const
        {
            const auto total = totalSamples < 0 ? (std::uint64_t) samplesSoFar : (std::uint64_t) totalSamples;
            const auto minB = variable ? minBlock : maxBlock;   // fixed streams: every block but the last is the maximum
            std::vector<std::uint8_t> out { 'f', 'L', 'a', 'C', 0x80, 0, 0, 34 };
            BitWriter info { out };
            info.put (minB, 16);
            info.put (maxBlock, 16);
            info.put (0, 24);
            info.put (0, 24);
            info.put ((std::uint32_t) sampleRate, 20);
            info.put (0, 3);                             // one channel
            info.put ((std::uint32_t) bits - 1, 5);
            // The 36-bit total goes out in two parts, as put takes at most 32 bits.
            info.put ((std::uint32_t) (total >> 32), 4);
            info.put ((std::uint32_t) total, 32);

            for (int i = 0; i < 16; ++i)
                info.put (0, 8);                         // no MD5

            out.insert (out.end(), frames.begin(), frames.end());
            return out;
        }

    private:
        struct BitWriter
        {
            std::vector<std::uint8_t>& out;
            std::uint32_t pending = 0;
            int pendingBits = 0;

            void put (std::uint32_t value, int numBits)
            {
                for (int i = numBits; --i >= 0;)
                {
                    pending = (pending << 1) | ((value >> i) & 1);

                    if (++pendingBits == 8)
                    {
                        out.push_back ((std::uint8_t) pending);
                        pending = 0;
                        pendingBits = 0;
                    }
                }
            }

            void flush()
            {
                if (pendingBits > 0)
                    put (0, 8 - pendingBits);
            }
        };

        // An unlisted depth gives 0, which sends the decoder to STREAMINFO for it; odd depths such
        // as 10 bits are carried this way.
        int sizeCode() const
        {
            switch (bits)
            {
                case 8:  return 1;
                case 12: return 2;
                case 16: return 4;
                case 20: return 5;
                case 24: return 6;
                default: return 0;
            }
        }

        // Extends the UTF-8 scheme to 36 bits: the lead byte marks how many bytes follow, and each
        // of those carries six bits. 200 is 3 * 64 + 8, so it becomes C3 88.
        static void appendCodedNumber (std::vector<std::uint8_t>& out, std::uint64_t v)
        {
            if (v < 0x80)
            {
                out.push_back ((std::uint8_t) v);
                return;
            }

            int more = 1;

            while (more < 6 && v >= (1ull << (6 * more + (6 - more))))
                ++more;

            const std::uint8_t leadMarks[] = { 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE };
            out.push_back ((std::uint8_t) (leadMarks[more] | (v >> (6 * more))));

            for (int i = more; --i >= 0;)
                out.push_back ((std::uint8_t) (0x80 | ((v >> (6 * i)) & 0x3F)));
        }

        // Polynomial 0x07, starting at 0, high bit first; the single byte 0x01 gives 0x07.
        static std::uint8_t crc8 (const std::vector<std::uint8_t>& data)
        {
            std::uint8_t crc = 0;

            for (auto b : data)
            {
                crc ^= b;

                for (int i = 0; i < 8; ++i)
                    crc = (std::uint8_t) ((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
            }

            return crc;
        }

        // Works like crc8 with each byte fed into the upper half; the single byte 0x01 gives
        // 0x8005.
        static std::uint16_t crc16 (const std::vector<std::uint8_t>& data)
        {
            std::uint16_t crc = 0;

            for (auto b : data)
            {
                crc ^= (std::uint16_t) (b << 8);

                for (int i = 0; i < 8; ++i)
                    crc = (std::uint16_t) ((crc & 0x8000) ? (crc << 1) ^ 0x8005 : crc << 1);
            }

            return crc;
        }

        int rateCode, bits;
        bool variable;
        std::vector<std::uint8_t> frames;
        size_t samplesSoFar = 0, framesSoFar = 0;
        unsigned minBlock = 65535, maxBlock = 0;
    };
}
