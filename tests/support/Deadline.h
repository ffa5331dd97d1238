#pragma once

// Work that may wait for ever (an open of a FIFO, a reader walking metadata that is not
// there, a stop waiting for a device block) run on a thread of its own with a deadline, so
// that a wait shows as a failing test instead of a hung suite.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace trevanta::testing
{
    /** Runs work on a thread of its own; true when it finished by the deadline. Late work is
        waited for up to 30 s more, with unblock (when given) called every few milliseconds to
        let it through; work still stuck after that is left running (detached), so work that
        may never end must own what it uses. The test has failed in that case already. */
    inline bool finishesWithin (std::chrono::milliseconds deadline, std::function<void()> work,
                                const std::function<void()>& unblock = {})
    {
        auto done = std::make_shared<std::atomic<bool>> (false);
        std::thread worker ([work = std::move (work), done]
        {
            work();
            done->store (true);
        });

        const auto start = std::chrono::steady_clock::now();

        while (! done->load() && std::chrono::steady_clock::now() < start + deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (2));

        const bool inTime = done->load();

        while (! done->load() && std::chrono::steady_clock::now() < start + deadline + std::chrono::seconds (30))
        {
            if (unblock)
                unblock();

            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }

        if (done->load())
            worker.join();
        else
            worker.detach();

        return inTime;
    }
}
