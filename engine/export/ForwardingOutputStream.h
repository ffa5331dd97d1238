#pragma once

#include <juce_core/juce_core.h>

namespace trevanta
{
    /** An output stream that passes everything on to a stream it does not own, and counts
        how far into the file anything was written.

        The framework's writers delete their stream when they finish, and whatever went wrong
        while they wrote their last bytes and headers is lost with it. Handing them one of
        these instead keeps the real stream alive, so its status can be checked after the
        writer is gone. The extent matters because a file stream reports a short write (the
        disk filled up part-way through a buffer) as no error at all: a complete file is one
        whose size on disk reaches the extent. */
    class ForwardingOutputStream : public juce::OutputStream
    {
    public:
        ForwardingOutputStream (juce::OutputStream& destination, juce::int64& extentToTrack)
            : target (destination), extent (extentToTrack)
        {
        }

        void flush() override                              { target.flush(); }
        bool setPosition (juce::int64 position) override   { return target.setPosition (position); }
        juce::int64 getPosition() override                 { return target.getPosition(); }

        bool write (const void* data, size_t numBytes) override
        {
            const auto end = target.getPosition() + (juce::int64) numBytes;
            extent = juce::jmax (extent, end);
            return target.write (data, numBytes);
        }

        bool writeRepeatedByte (juce::uint8 byte, size_t numTimesToRepeat) override
        {
            const auto end = target.getPosition() + (juce::int64) numTimesToRepeat;
            extent = juce::jmax (extent, end);
            return target.writeRepeatedByte (byte, numTimesToRepeat);
        }

    private:
        juce::OutputStream& target;
        juce::int64& extent;
        JUCE_DECLARE_NON_COPYABLE (ForwardingOutputStream)
    };
}
