/*
 * Checks the helpers an export relies on: the dither noise generator, the test for two paths
 * naming one file, and the handling of temporary files. The generator tests step backwards to
 * reach chosen states, then look at the distribution of the noise. The file tests build real links
 * and files in a temporary folder and compare both the return values and what is left on disk.
 * They need POSIX link calls and a file system that tells letter cases apart.
 */
#include "engine/export/ExportFile.h"
#include "engine/export/ExportLeveled.h"

#include "support/ExportFixtures.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace trevanta;

namespace
{
    // Inverses of the generator's three steps, to find the state that precedes a given one.
    uint32_t undoShiftLeft (uint32_t y, int s)
    {
        // The lowest s bits of y are already right, because the shift brought zeros in there, and
        // each pass gets s more bits right from low to high. For s = 5 the loop runs 7 times and
        // covers 5 + 35 = 40 bits, more than the 32 needed.
        uint32_t x = y;
        for (int i = 0; i < 32 / s + 1; ++i)
            x = y ^ (x << s);
        return x;
    }

    uint32_t undoShiftRight (uint32_t y, int s)
    {
        // Mirror image of undoShiftLeft: the top s bits are right at once and each pass extends
        // them downwards. For s = 17 two passes are enough.
        uint32_t x = y;
        for (int i = 0; i < 32 / s + 1; ++i)
            x = y ^ (x >> s);
        return x;
    }

    uint32_t stateBefore (uint32_t next)
    {
        // The steps are undone last first: shifts of 13 left, 17 right and 5 left need the 5
        // undone before the 17 and the 13.
        return undoShiftLeft (undoShiftRight (undoShiftLeft (next, 5), 17), 13);
    }
}

TEST (DitherRandom, StaysBelowOneAtTheTopOfTheRange)
{
    // Converting all 32 bits to float rounds these states to exactly 1.0.
    for (uint32_t top : { 0xffffffffu, 0xffffff80u, 0xffffff00u })
    {
        // The draw is made from the state after the step, so the generator is set one step before
        // the wanted state. That state equals top afterwards also proves the inverses.
        auto state = stateBefore (top);
        const auto value = nextDitherRandom (state);
        EXPECT_EQ (state, top);
        EXPECT_LT (value, 1.0f) << std::hex << top;
        EXPECT_GE (value, 0.999999f);
    }

    auto zeroNext = stateBefore (0x000000ffu);
    EXPECT_EQ (nextDitherRandom (zeroNext), 0.0f);   // the bottom 8 bits are dropped
}

TEST (DitherRandom, DifferenceOfTwoDrawsIsTriangularNoiseOfOneStep)
{
    uint32_t state = 0x9e3779b9u;
    const int n = 1 << 20;
    double sum = 0, sumSquares = 0, minimum = 0, maximum = 0;
    int nearZero = 0, nearEdge = 0;

    for (int i = 0; i < n; ++i)
    {
        const float a = nextDitherRandom (state);
        // Two statements fix the order of the draws; as operands of one subtraction they could run
        // in either order.
        const float b = nextDitherRandom (state);
        ASSERT_GE (a, 0.0f);
        ASSERT_LT (a, 1.0f);
        const double d = a - b;
        sum += d;
        sumSquares += d * d;
        minimum = std::min (minimum, d);
        maximum = std::max (maximum, d);
        // The mass within t of zero is 1 - (1 - t)^2, so t = 0.1 gives 1 - 0.81 = 0.19. Beyond 0.9
        // it is 0.1^2 = 0.01.
        nearZero += std::abs (d) < 0.1 ? 1 : 0;
        nearEdge += std::abs (d) > 0.9 ? 1 : 0;
    }

    EXPECT_NEAR (sum / n, 0.0, 0.005);
    EXPECT_NEAR (sumSquares / n, 1.0 / 6.0, 0.003);   // variance of a triangular noise on (-1, 1)
    EXPECT_GT (minimum, -1.0);
    EXPECT_LT (maximum, 1.0);
    // Triangular: |d| < 0.1 holds 19 % of the mass, |d| > 0.9 only 1 %.
    EXPECT_NEAR ((double) nearZero / n, 0.19, 0.01);
    EXPECT_NEAR ((double) nearEdge / n, 0.01, 0.003);
}

TEST (SameFile, RecognisesEveryPathThatNamesTheSource)
{
    testsupport::TempFolder folder;
    const auto source = folder / "set.wav";
    const auto other = folder / "other.wav";
    source.replaceWithText ("source");
    other.replaceWithText ("other");

    const auto linkToSource = folder / "link-to-set.wav";
    const auto relativeLink = folder / "relative-link.wav";
    const auto linkToLink = folder / "link-to-link.wav";
    const auto hardLink = folder / "hard.wav";
    const auto linkedFolder = folder / "linked-folder";
    ASSERT_EQ (symlink (source.getFullPathName().toRawUTF8(), linkToSource.getFullPathName().toRawUTF8()), 0);
    // The text of a relative link is resolved from the folder that holds the link, so this works
    // whatever the current directory is.
    ASSERT_EQ (symlink ("set.wav", relativeLink.getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (symlink (linkToSource.getFullPathName().toRawUTF8(), linkToLink.getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (link (source.getFullPathName().toRawUTF8(), hardLink.getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (symlink (folder.get().getFullPathName().toRawUTF8(), linkedFolder.getFullPathName().toRawUTF8()), 0);

    struct Case { const char* what; juce::File target, source; bool same; };
    const Case cases[] = {
        { "the very path", source, source, true },
        { "target links to the source", linkToSource, source, true },
        { "relative link to the source", relativeLink, source, true },
        { "source is a link to the target", source, linkToSource, true },
        { "chain of links", linkToLink, source, true },
        { "hard link", hardLink, source, true },
        { "through a linked folder", linkedFolder.getChildFile ("set.wav"), source, true },
        { "another file", other, source, false },
        { "a new name", folder / "set (Leveled).wav", source, false },
        { "other letter case is another file here", folder / "SET.wav", source, false },
        { "the folder", folder.get(), source, false },
        { "no path", juce::File(), source, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (isSameFile (c.target, c.source), c.same) << c.what;

    EXPECT_EQ (source.loadFileAsString(), "source");
}

TEST (TemporaryFiles, ReplaceMovesTheContentAndDiscardLeavesNothing)
{
    testsupport::TempFolder folder;
    const auto target = folder / "out.wav";
    target.replaceWithText ("old");

    {
        // JUCE puts the temporary file next to its target, so a leftover would show up in
        // folder.entries().
        auto temporary = std::make_unique<juce::TemporaryFile> (target);
        temporary->getFile().replaceWithText ("new");
        EXPECT_TRUE (replaceTargetWithRetries (*temporary));
        discardTemporaryFile (temporary);
        EXPECT_EQ (temporary, nullptr);
    }

    EXPECT_EQ (target.loadFileAsString(), "new");
    EXPECT_EQ (folder.entries(), juce::StringArray ("out.wav"));

    // A plain delete fails on a folder with something in it, so the second round needs the discard
    // to remove the content too.
    for (bool asFolder : { false, true })
    {
        auto temporary = std::make_unique<juce::TemporaryFile> (target);

        if (asFolder)
            temporary->getFile().createDirectory(), temporary->getFile().getChildFile ("inner").replaceWithText ("x");
        else
            temporary->getFile().replaceWithText ("partial");

        ASSERT_TRUE (temporary->getFile().exists());
        discardTemporaryFile (temporary);
        EXPECT_EQ (folder.entries(), juce::StringArray ("out.wav"));
        EXPECT_EQ (target.loadFileAsString(), "new");
    }

    std::unique_ptr<juce::TemporaryFile> none;
    discardTemporaryFile (none);   // nothing to do, no crash
}
