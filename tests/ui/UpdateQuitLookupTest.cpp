// Quitting while the update check waits for a name lookup that does not answer (a resolver
// that is down or unreachable holds a lookup for many seconds). Cancelling a fetch in that
// state waits for the lookup to end inside libcurl, so the quit must not be the one to wait.
#include "ui/UpdateCheck.h"

#include "support/MessagePump.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <netdb.h>
#include <thread>

namespace
{
    constexpr const char* stalledHost = "stalled-lookup.invalid";
    constexpr auto stallTime = std::chrono::seconds (45);

    std::atomic<int> stalledLookups { 0 };
}

// This executable's own name lookup: the one host above is held as an unanswering resolver
// holds it; every other name is looked up by the C library as usual.
extern "C" int getaddrinfo (const char* node, const char* service, const addrinfo* hints, addrinfo** result)
{
    if (node != nullptr && std::strcmp (node, stalledHost) == 0)
    {
        ++stalledLookups;
        std::this_thread::sleep_for (stallTime);
        return EAI_AGAIN;
    }

    using Lookup = int (*) (const char*, const char*, const addrinfo*, addrinfo**);
    static const auto next = reinterpret_cast<Lookup> (::dlsym (RTLD_NEXT, "getaddrinfo"));
    return next != nullptr ? next (node, service, hints, result) : EAI_SYSTEM;
}

TEST (UpdateQuit, ChildQuitsWhileANameLookupHangs)
{
    // The process ends right after this test, so it runs in the child process of
    // UpdateQuit.QuittingWhileANameLookupHangsIsQuick, or alone (as CTest runs each test).
    if (std::getenv ("TREVANTA_UPDATE_LOOKUP_CHILD") == nullptr
        && ::testing::UnitTest::GetInstance()->test_to_run_count() != 1)
        GTEST_SKIP() << "needs a process of its own (run alone, or by UpdateQuit.QuittingWhileANameLookupHangsIsQuick)";

    ASSERT_TRUE (trevanta::updates::checkForUpdatesAsync ([] (bool, const trevanta::updates::Release&)
                                                          { ADD_FAILURE() << "no result after quitting"; },
                                                          juce::String ("https://") + stalledHost + "/feed", 60000));

    // The check is inside the lookup when the process quits.
    ASSERT_TRUE (trevanta::testing::pumpUntil ([] { return stalledLookups.load() > 0; }, 10000));
}

TEST (UpdateQuit, QuittingWhileANameLookupHangsIsQuick)
{
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);

    setenv ("TREVANTA_UPDATE_LOOKUP_CHILD", "1", 1);
    juce::ChildProcess child;
    const auto start = std::chrono::steady_clock::now();
    const bool started = child.start (juce::StringArray { self.getFullPathName(),
                                                          "--gtest_filter=UpdateQuit.ChildQuitsWhileANameLookupHangs" });
    unsetenv ("TREVANTA_UPDATE_LOOKUP_CHILD");
    ASSERT_TRUE (started);

    const auto output = child.readAllProcessOutput();
    ASSERT_TRUE (child.waitForProcessToFinish (90000));
    const auto elapsed = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();

    EXPECT_EQ (child.getExitCode(), 0u) << output;
    EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test")) << output;
    EXPECT_FALSE (output.contains ("Failure")) << output;

    // The lookup holds on for 45 s; the shut-down asks the fetch to stop and waits two
    // seconds at most, so the child ends long before the lookup would.
    EXPECT_LT (elapsed, 15000.0) << output;
}
