#pragma once

#include <juce_core/juce_core.h>

namespace trevanta
{
    /** An output stream that passes everything on to a stream it does not own.

        The framework's writers delete their stream when they finish, and whatever went wrong
        while they wrote their last bytes and headers is lost with it. Handing them one of
        these instead keeps the real stream alive, so its status can be checked (and the file
        synced) after the writer is gone. */
    class ForwardingOutputStream : public juce::OutputStream
    {
    public:
        explicit ForwardingOutputStream (juce::OutputStream& destination) : target (destination) {}

        void flush() override                                     { target.flush(); }
        bool setPosition (juce::int64 position) override          { return target.setPosition (position); }
        juce::int64 getPosition() override                        { return target.getPosition(); }
        bool write (const void* data, size_t numBytes) override   { return target.write (data, numBytes); }

        bool writeRepeatedByte (juce::uint8 byte, size_t numTimesToRepeat) override
        {
            return target.writeRepeatedByte (byte, numTimesToRepeat);
        }

    private:
        juce::OutputStream& target;
        JUCE_DECLARE_NON_COPYABLE (ForwardingOutputStream)
    };
}
