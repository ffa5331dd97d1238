#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace trevanta
{
    /** A millisecond counter that wraps at 2^32, as JUCE's Time::getMillisecondCounter. Widgets
        that animate or estimate from elapsed time read one of these, so tests can step time. */
    using MillisecondClock = std::function<juce::uint32()>;

    /** A high-resolution millisecond counter, as JUCE's Time::getMillisecondCounterHiRes. */
    using HiResMillisecondClock = std::function<double()>;

    /** JUCE's millisecond counter. */
    inline MillisecondClock systemMillisecondClock()
    {
        return [] { return juce::Time::getMillisecondCounter(); };
    }

    /** JUCE's high-resolution millisecond counter. */
    inline HiResMillisecondClock systemHiResMillisecondClock()
    {
        return [] { return juce::Time::getMillisecondCounterHiRes(); };
    }
}
