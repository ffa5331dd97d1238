/*
 * Checks the platform helpers in two ways. Tables with fixed inputs pin down the pure rules, such
 * as language choice and processor counts, so those results do not depend on the machine. The
 * other cases work on the real system: they create files and links, open the math library and
 * change a thread's processor mask. The cases share no state and can run in any order.
 */
#include "engine/platform/Platform.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <sched.h>
#include <thread>

using namespace trevanta;
using namespace trevanta::platform;

TEST (Platform, LanguageComesFromFirstSetVariable)
{
    struct Case { const char* lcAll; const char* lcMessages; const char* lang; bool spanish; };

    // The three values stand in order of precedence. The single letter "e" is shorter than the
    // language code and must not match as a prefix of it.
    const Case cases[] = {
        { nullptr, nullptr, nullptr, false },
        { nullptr, nullptr, "es_ES.UTF-8", true },
        { nullptr, nullptr, "en_GB.UTF-8", false },
        { "es_AR.UTF-8", nullptr, "en_US.UTF-8", true },
        { "en_US.UTF-8", "es_ES.UTF-8", "es_ES.UTF-8", false },   // LC_ALL wins
        { "", "es_MX", "en_US", true },                           // empty counts as unset
        { nullptr, "C", "es_ES", false },                         // the first set one decides
        { nullptr, nullptr, "es", true },
        { nullptr, nullptr, "e", false },
        { nullptr, nullptr, "ES_es", false },                     // locale names are lower case
    };

    // A null pointer must not be streamed as a C string, so unset variables are printed as "-".
    for (const auto& c : cases)
        EXPECT_EQ (languageIsSpanish (c.lcAll, c.lcMessages, c.lang), c.spanish)
            << (c.lcAll ? c.lcAll : "-") << " / " << (c.lcMessages ? c.lcMessages : "-") << " / " << (c.lang ? c.lang : "-");
}

TEST (Platform, SameFileByDeviceAndInode)
{
    const auto dir = juce::File::createTempFile ("platform");
    ASSERT_TRUE (dir.createDirectory());

    const auto a = dir.getChildFile ("a.wav");
    const auto b = dir.getChildFile ("b.wav");
    // Both files get the same contents, so a comparison by content would wrongly call a and b the
    // same file.
    ASSERT_TRUE (a.replaceWithText ("x"));
    ASSERT_TRUE (b.replaceWithText ("x"));

    const auto hard = dir.getChildFile ("hard.wav");
    // A hard link is a second name for a's inode, while a symbolic link has an inode of its own
    // and matches only if it is followed.
    ASSERT_EQ (link (a.getFullPathName().toRawUTF8(), hard.getFullPathName().toRawUTF8()), 0);
    const auto soft = dir.getChildFile ("soft.wav");
    ASSERT_TRUE (a.createSymbolicLink (soft, true));

    EXPECT_TRUE (pathsNameSameFile (a, a));
    EXPECT_TRUE (pathsNameSameFile (a, hard));
    EXPECT_TRUE (pathsNameSameFile (soft, a));
    EXPECT_FALSE (pathsNameSameFile (a, b));
    EXPECT_FALSE (pathsNameSameFile (a, dir.getChildFile ("missing.wav")));
    // A missing file has no inode to compare, so even two identical paths give false.
    EXPECT_FALSE (pathsNameSameFile (dir.getChildFile ("missing.wav"), dir.getChildFile ("missing.wav")));

    dir.deleteRecursively();
}

TEST (Platform, LoadsLibraryAndResolvesSymbols)
{
    auto* lib = openSharedLibrary ("libm.so.6");
    ASSERT_NE (lib, nullptr);

    using CosFn = double (*) (double);
    // The function type must match the real signature of cos, because the cast removes any check
    // by the compiler.
    auto cosFn = reinterpret_cast<CosFn> (findLibrarySymbol (lib, "cos"));
    ASSERT_NE (cosFn, nullptr);
    EXPECT_DOUBLE_EQ (cosFn (0.0), 1.0);
    EXPECT_EQ (findLibrarySymbol (lib, "no_such_symbol_here"), nullptr);
    closeSharedLibrary (lib);

    EXPECT_EQ (openSharedLibrary ("/no/such/libnothing.so"), nullptr);
    EXPECT_EQ (openSharedLibrary (""), nullptr);
    // Lookup and close both accept a null handle, so a caller can carry on after a failed open.
    EXPECT_EQ (findLibrarySymbol (nullptr, "cos"), nullptr);
    closeSharedLibrary (nullptr);
}

TEST (Platform, ExecutableFolderHoldsTheTestBinary)
{
    const auto folder = executableFolder();
    EXPECT_TRUE (folder.isDirectory());
    EXPECT_TRUE (folder.getChildFile ("trevanta_engine_tests").existsAsFile());
}

TEST (Platform, ProcessorCountRule)
{
    // Zero means unknown. The rows all follow the smallest figure that is not zero: 14, 4 and 14
    // give 4.
    struct Case { unsigned affinity, quota, reported, expected; };
    const Case cases[] = {
        { 8, 0, 14, 8 },     // taskset to 8 of 14
        { 0, 0, 14, 14 },    // the mask cannot be read
        { 14, 4, 14, 4 },    // a container limited to 4 processors
        { 2, 4, 14, 2 },     // the mask is the tighter limit
        { 0, 3, 0, 3 },      // only the quota is known
        { 0, 0, 0, 0 },      // nothing is known
    };

    for (const auto& c : cases)
        EXPECT_EQ (platform::usableProcessorCountFrom (c.affinity, c.quota, c.reported), c.expected)
            << c.affinity << " in the mask, quota " << c.quota << ", " << c.reported << " reported";

    EXPECT_EQ (platform::processorsForQuota (-1, 100000), 0u);
    // Quota over period is rounded up: 250000 / 100000 is 2.5 and gives 3. A negative quota or a
    // zero period means no limit, returned as 0.
    EXPECT_EQ (platform::processorsForQuota (250000, 100000), 3u);
    EXPECT_EQ (platform::processorsForQuota (50000, 100000), 1u);
    EXPECT_EQ (platform::processorsForQuota (400000, 100000), 4u);
    EXPECT_EQ (platform::processorsForQuota (100000, 0), 0u);

    EXPECT_EQ (platform::processorsForCpuMax ("max 100000\n"), 0u);
    EXPECT_EQ (platform::processorsForCpuMax ("200000 100000\n"), 2u);
    EXPECT_EQ (platform::processorsForCpuMax ("150000 100000"), 2u);
    EXPECT_EQ (platform::processorsForCpuMax (""), 0u);
    EXPECT_EQ (platform::processorsForCpuMax ("junk"), 0u);
}

#if JUCE_LINUX
TEST (Platform, ProcessorCountFollowsTheAffinityMask)
{
    // A thread limited to two processors (as taskset limits a process) counts two at most.
    unsigned seen = 0;
    bool limited = false;

    std::thread worker ([&]
    {
        cpu_set_t set;
        CPU_ZERO (&set);
        CPU_SET (0, &set);
        CPU_SET (1, &set);
        // Process id 0 means the calling thread, so the mask is changed on a worker and the test's
        // main thread keeps its own.
        limited = sched_setaffinity (0, sizeof (set), &set) == 0;
        seen = platform::usableProcessorCount();
    });

    // The join must come before seen and limited are read, as neither is atomic.
    worker.join();
    ASSERT_TRUE (limited);
    EXPECT_GE (seen, 1u);
    EXPECT_LE (seen, 2u);
    EXPECT_GE (platform::usableProcessorCount(), seen);
}
#endif
