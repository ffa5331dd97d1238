// The audio thread must never allocate or free memory. This executable replaces the global
// allocation functions with counting ones (which is why it is kept apart from the other
// engine tests) and drives the player's audio callback from a thread of its own while the
// message thread hands over plans, switches LEVELED/ORIGINAL and releases old plans.

#include "engine/playback/Player.h"

#include "engine/plan/Plan.h"
#include "support/ExportFixtures.h"
#include "support/PlayerFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <thread>

namespace
{
    // Set only on the thread being watched, only around the calls being watched.
    thread_local bool watchThisThread = false;
    std::atomic<int> watchedAllocations { 0 };
    std::atomic<int> watchedReleases { 0 };

    void noteAllocation() noexcept
    {
        if (watchThisThread)
            watchedAllocations.fetch_add (1, std::memory_order_relaxed);
    }

    void noteRelease (void* p) noexcept
    {
        if (p != nullptr && watchThisThread)
            watchedReleases.fetch_add (1, std::memory_order_relaxed);
    }
}

// Without a sanitizer (which brings its own allocator) the C allocation functions are
// counted too, so that JUCE's heap blocks are seen as well as operator new.
#if ! defined (__SANITIZE_ADDRESS__) && ! defined (__SANITIZE_THREAD__)
 #define TREVANTA_COUNTS_MALLOC 1

extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void __libc_free (void*);

    void* malloc (size_t size) noexcept                 { noteAllocation(); return __libc_malloc (size); }
    void* calloc (size_t count, size_t size) noexcept   { noteAllocation(); return __libc_calloc (count, size); }
    void* realloc (void* p, size_t size) noexcept       { noteAllocation(); return __libc_realloc (p, size); }
    void free (void* p) noexcept                        { noteRelease (p); __libc_free (p); }
}

namespace
{
    // operator new counts for itself: beneath it, the uncounted allocator.
    void* rawMalloc (std::size_t size) noexcept  { return __libc_malloc (size); }
    void rawFree (void* p) noexcept              { __libc_free (p); }
}
#else
 #define TREVANTA_COUNTS_MALLOC 0

namespace
{
    void* rawMalloc (std::size_t size) noexcept  { return std::malloc (size); }
    void rawFree (void* p) noexcept              { std::free (p); }
}
#endif

namespace
{
    void* allocate (std::size_t size)
    {
        noteAllocation();

        if (void* p = rawMalloc (size == 0 ? 1 : size))
            return p;

        throw std::bad_alloc();
    }

    void* allocateAligned (std::size_t size, std::align_val_t alignment)
    {
        noteAllocation();
        const auto a = std::max ((std::size_t) alignment, sizeof (void*));
        void* p = nullptr;

        if (posix_memalign (&p, a, size == 0 ? a : size) == 0)
            return p;

        throw std::bad_alloc();
    }

    void release (void* p) noexcept
    {
        noteRelease (p);
        rawFree (p);
    }
}

void* operator new (std::size_t size)                                          { return allocate (size); }
void* operator new[] (std::size_t size)                                        { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept          { try { return allocate (size); } catch (...) { return nullptr; } }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept        { try { return allocate (size); } catch (...) { return nullptr; } }
void* operator new (std::size_t size, std::align_val_t a)                      { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a)                    { return allocateAligned (size, a); }
void operator delete (void* p) noexcept                                        { release (p); }
void operator delete[] (void* p) noexcept                                      { release (p); }
void operator delete (void* p, std::size_t) noexcept                           { release (p); }
void operator delete[] (void* p, std::size_t) noexcept                         { release (p); }
void operator delete (void* p, std::align_val_t) noexcept                      { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept                    { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept         { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept       { release (p); }

using namespace trevanta;

namespace
{
    std::atomic<juce::uint32> fakeNowMs { 0 };
    juce::uint32 fakeClock() { return fakeNowMs.load(); }

    // A plan with a ride, a limiter and fades, so that every branch of the gain is taken.
    std::shared_ptr<const Plan> busyPlan (std::mt19937& random, juce::int64 length)
    {
        std::uniform_real_distribution<float> gain (0.3f, 1.5f);
        auto plan = std::make_shared<Plan>();
        plan->numSamples = length;
        plan->hop = 4800;

        for (juce::int64 p = 0; p <= length / plan->hop; ++p)
            plan->rideGain.push_back (gain (random));

        for (juce::int64 b = 0; b < length / 32 + 1; ++b)
            plan->limiterGain.push_back (std::min (1.0f, gain (random)));

        plan->fadeInStart = 0.0;
        plan->fadeInEnd = 24000.0;
        plan->fadeOutStart = (double) length - 48000.0;
        plan->fadeOutEnd = (double) length - 1000.0;
        plan->microFadeIn = 441.0;
        plan->microFadeOut = 441.0;
        return plan;
    }
}

TEST (PlayerAllocation, TheCounterSeesAllocationsOnTheWatchedThreadOnly)
{
    const int before = watchedAllocations.load();
    const int releasesBefore = watchedReleases.load();
    {
        int* volatile p = new int (3);
        delete p;
    }
    EXPECT_EQ (watchedAllocations.load(), before);

    watchThisThread = true;
    int* volatile p = new int (3);
    delete p;
#if TREVANTA_COUNTS_MALLOC
    void* volatile q = std::malloc (16);
    std::free (q);
#endif
    watchThisThread = false;

    EXPECT_EQ (watchedAllocations.load(), before + 1 + TREVANTA_COUNTS_MALLOC);
    EXPECT_EQ (watchedReleases.load() - releasesBefore, 1 + TREVANTA_COUNTS_MALLOC);
}

TEST (PlayerAllocation, TheAudioThreadAllocatesNothingWhilePlansAndModesChange)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    testsupport::TempFolder temp;

    // A 48 kHz part on a 44.1 kHz device, so the transport resamples as well.
    const int fileRate = 48000;
    const juce::int64 length = 6 * fileRate;
    const auto file = temp / "set.wav";
    std::mt19937 random (7);
    ASSERT_TRUE (testsupport::writeFloatWav (file, fileRate, 2, length, [&] (int, int64_t)
                 { return std::uniform_real_distribution<float> (-0.5f, 0.5f) (random); }));

    Player player (false);
    player.millisecondCounter = &fakeClock;
    const int blockSize = 512;
    player.prepareToPlay (blockSize, 44100.0);
    ASSERT_TRUE (player.load (test::wholeFileAnalysis (file, fileRate, 2, length)));
    player.setPlan (busyPlan (random, length));
    player.play();

    const int numBlocks = 400;
    std::atomic<int> blocksDone { 0 };
    const int allocationsBefore = watchedAllocations.load();
    const int releasesBefore = watchedReleases.load();

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, blockSize);

        for (int b = 0; b < numBlocks; ++b)
        {
            watchThisThread = true;
            player.getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, blockSize));
            watchThisThread = false;

            blocksDone.store (b + 1);
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    // The message thread: new plans every few milliseconds (several within one crossfade),
    // LEVELED/ORIGINAL changes, meter readings, and the sweep with a clock that runs fast
    // so that replaced plans are released while the audio runs.
    std::vector<std::weak_ptr<const Plan>> handedOver;
    bool stoppedOnce = false;

    for (int i = 0; blocksDone.load() < numBlocks; ++i)
    {
        fakeNowMs += 150;

        if (i % 2 == 0)
        {
            auto plan = busyPlan (random, length);
            handedOver.push_back (plan);
            player.setPlan (std::move (plan));
        }

        if (i % 5 == 0)
            player.setLeveled (i % 10 != 0);

        if (i % 7 == 0)
            player.setPlan (nullptr);

        if (! stoppedOnce && blocksDone.load() > numBlocks / 2)
        {
            player.stop();
            player.play();
            stoppedOnce = true;
        }

        player.getLevels();
        player.timerCallback();
        std::this_thread::sleep_for (std::chrono::milliseconds (3));
    }

    audio.join();

    EXPECT_EQ (watchedAllocations.load() - allocationsBefore, 0) << "allocations on the audio thread";
    EXPECT_EQ (watchedReleases.load() - releasesBefore, 0) << "memory freed on the audio thread";

    // The run did hand over and release plans while the audio thread used them.
    const auto released = std::count_if (handedOver.begin(), handedOver.end(), [] (auto& w) { return w.expired(); });
    EXPECT_GT (handedOver.size(), 20u);
    EXPECT_GT (released, 10);
    EXPECT_TRUE (stoppedOnce);
}
