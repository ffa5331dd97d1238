// Times computePlan on synthetic 2-hour and 4-hour sets at 44.1 kHz, for every ride
// style, on 1, 4 and all the threads this process may use, with the peak heap memory of
// the call. The reference beside it is one plain read of the analysis arrays (the least
// any plan computation must do), so the ratio says how many such passes the plan costs.
// Each plan is released before the next is computed, as a re-plan releases the one it
// replaces, so its gain curve is there for the next to reuse.

#include "engine/measuring/Analysis.h"
#include "engine/plan/Plan.h"
#include "engine/platform/Platform.h"

#include "tests/support/SyntheticAnalysis.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>

namespace
{
    std::atomic<long long> liveBytes { 0 };
    std::atomic<long long> peakBytes { 0 };

    void* allocate (std::size_t size)
    {
        void* p = std::malloc (size == 0 ? 1 : size);

        if (p == nullptr)
            throw std::bad_alloc();

        const long long now = liveBytes += (long long) malloc_usable_size (p);
        long long peak = peakBytes.load();

        while (now > peak && ! peakBytes.compare_exchange_weak (peak, now))
        {
        }

        return p;
    }

    void release (void* p) noexcept
    {
        if (p != nullptr)
        {
            liveBytes -= (long long) malloc_usable_size (p);
            std::free (p);
        }
    }
}

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }

namespace
{
    using Clock = std::chrono::steady_clock;

    double millisecondsSince (Clock::time_point start)
    {
        return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
    }

    // One read of every entry of the analysis arrays the plan works on.
    double plainPass (const trevanta::Analysis& analysis, double& sink)
    {
        const auto start = Clock::now();
        double power = 0.0;
        float peak = 0.0f;

        for (float v : analysis.blockPower)
            power += v;

        for (float v : analysis.truePeak)
            peak = std::max (peak, v);

        sink += power + peak;
        return millisecondsSince (start);
    }
}

int main()
{
    const char* styles[] = { "Smooth", "Normal", "Tight" };
    const int runs = 5;
    double sink = 0.0;

    const int all = (int) std::max (1u, trevanta::platform::usableProcessorCount());

    std::printf ("computePlan, %d runs each (median and fastest); reference: one plain pass over blockPower\n"
                 "and truePeak (median); ratio = median plan / median pass\n", runs);
    std::printf ("%-5s %-7s %8s %10s %10s %10s %8s %14s\n", "set", "style", "threads", "plan ms", "fastest", "pass ms",
                 "ratio", "peak heap MB");

    for (double hours : { 2.0, 4.0 })
    {
        const auto analysis = testsupport::makeSyntheticAnalysis (testsupport::syntheticDjSet (hours, 42), 44100.0, 42, 1.0f);

        std::vector<double> passes;
        for (int i = 0; i < runs; ++i)
            passes.push_back (plainPass (analysis, sink));

        std::sort (passes.begin(), passes.end());
        const double pass = passes[runs / 2];

        for (int style = 0; style < 3; ++style)
        {
            for (int threads : { 1, 4, all })
            {
                trevanta::PlanSettings settings;
                settings.rideStyle = style;
                std::vector<double> times;
                long long peak = 0;

                for (int i = 0; i < runs; ++i)
                {
                    const long long before = liveBytes.load();
                    peakBytes = before;
                    const auto start = Clock::now();
                    auto plan = trevanta::computePlan (analysis, settings, threads);
                    times.push_back (millisecondsSince (start));
                    peak = std::max (peak, peakBytes.load() - before);
                    sink += plan->integratedAfter;
                }

                std::sort (times.begin(), times.end());
                const double t = times[runs / 2];
                std::printf ("%-5s %-7s %8d %10.1f %10.1f %10.2f %8.1f %14.1f\n", hours == 2.0 ? "2 h" : "4 h", styles[style],
                             threads, t, times.front(), pass, t / pass, (double) peak / (1024.0 * 1024.0));
            }
        }
    }

    std::printf ("(checksum %g)\n", sink);
    return 0;
}
