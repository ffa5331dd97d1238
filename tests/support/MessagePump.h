#pragma once

#include <juce_events/juce_events.h>

#include <chrono>
#include <functional>
#include <thread>

namespace juce
{
    // JUCE's Linux message loop exposes this without a header; with modal loops switched
    // off it is the only way for a test to run posted messages, timers and async clicks.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace trevanta::testing
{
    /** Runs JUCE's message loop on this (the message) thread until the condition holds or the
        deadline passes; returns whether the condition held. */
    inline bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 10000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
        while (! condition())
        {
            if (std::chrono::steady_clock::now() >= deadline)
                return condition();
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        return true;
    }

    /** Runs whatever the message loop has for the given time. */
    inline void pumpFor (int milliseconds)
    {
        pumpUntil ([] { return false; }, milliseconds);
    }
}
