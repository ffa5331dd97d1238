#include "engine/platform/Platform.h"

#include <gtest/gtest.h>
#include <unistd.h>

using namespace trevanta::platform;

TEST (Platform, LanguageComesFromFirstSetVariable)
{
    struct Case { const char* lcAll; const char* lcMessages; const char* lang; bool spanish; };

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
    ASSERT_TRUE (a.replaceWithText ("x"));
    ASSERT_TRUE (b.replaceWithText ("x"));

    const auto hard = dir.getChildFile ("hard.wav");
    ASSERT_EQ (link (a.getFullPathName().toRawUTF8(), hard.getFullPathName().toRawUTF8()), 0);
    const auto soft = dir.getChildFile ("soft.wav");
    ASSERT_TRUE (a.createSymbolicLink (soft, true));

    EXPECT_TRUE (pathsNameSameFile (a, a));
    EXPECT_TRUE (pathsNameSameFile (a, hard));
    EXPECT_TRUE (pathsNameSameFile (soft, a));
    EXPECT_FALSE (pathsNameSameFile (a, b));
    EXPECT_FALSE (pathsNameSameFile (a, dir.getChildFile ("missing.wav")));
    EXPECT_FALSE (pathsNameSameFile (dir.getChildFile ("missing.wav"), dir.getChildFile ("missing.wav")));

    dir.deleteRecursively();
}

TEST (Platform, LoadsLibraryAndResolvesSymbols)
{
    auto* lib = openSharedLibrary ("libm.so.6");
    ASSERT_NE (lib, nullptr);

    using CosFn = double (*) (double);
    auto cosFn = reinterpret_cast<CosFn> (findLibrarySymbol (lib, "cos"));
    ASSERT_NE (cosFn, nullptr);
    EXPECT_DOUBLE_EQ (cosFn (0.0), 1.0);
    EXPECT_EQ (findLibrarySymbol (lib, "no_such_symbol_here"), nullptr);
    closeSharedLibrary (lib);

    EXPECT_EQ (openSharedLibrary ("/no/such/libnothing.so"), nullptr);
    EXPECT_EQ (openSharedLibrary (""), nullptr);
    EXPECT_EQ (findLibrarySymbol (nullptr, "cos"), nullptr);
    closeSharedLibrary (nullptr);
}

TEST (Platform, ExecutableFolderHoldsTheTestBinary)
{
    const auto folder = executableFolder();
    EXPECT_TRUE (folder.isDirectory());
    EXPECT_TRUE (folder.getChildFile ("trevanta_engine_tests").existsAsFile());
}
