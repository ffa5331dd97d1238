// Which file a command line opens: the first token that names an existing set file by an
// absolute path. Files are made in a fresh folder; one lies in a folder whose name has a blank.
#include "app/CommandLine.h"

#include <gtest/gtest.h>

namespace
{
    // Gives each test its own folder of small files, so tests cannot see each other's paths.
    class CommandLine : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // createTempFile only picks an unused name; the folder itself is made on the next
            // line.
            folder = juce::File::createTempFile ("cmdline");
            ASSERT_TRUE (folder.createDirectory());
            ASSERT_TRUE (folder.getChildFile ("My Sets").createDirectory());
            // The content is a single letter, not audio: the lookup is tested on names, types and
            // existence alone. "My Sets" must exist before its file is written.
            for (const auto* name : { "My Sets/Friday night.flac", "a.wav", "b.wav", "set.ogg", "notes.txt", "LOUD.WAV", "mixed.Mp3" })
                ASSERT_TRUE (folder.getChildFile (name).replaceWithText ("x"));
            // A folder with a set's extension, so that a lookup going by the extension alone would
            // be caught.
            ASSERT_TRUE (folder.getChildFile ("folder.wav").createDirectory());
        }

        // Runs also when an assertion in SetUp has failed, so a half-made folder is removed too.
        void TearDown() override { folder.deleteRecursively(); }

        juce::String path (const char* name) const { return folder.getChildFile (name).getFullPathName(); }

        juce::File folder;
    };
}

// Runs splitCommandLine and findSetFileToOpen as a pair: the line is cut into tokens, and the
// first acceptable token is the answer. An empty expected text means that nothing is to be opened.
TEST_F (CommandLine, JoinedLinesAsATable)
{
    struct Case
    {
        juce::String line;
        juce::String expected;
    };
    // The unquoted path breaks into three tokens, one ending in "My", then "Sets/Friday" and
    // "night.flac", and none of them names an existing set by an absolute path.
    const Case cases[] = {
        { path ("My Sets/Friday night.flac").quoted(), path ("My Sets/Friday night.flac") },   // quoted, blanks inside
        { path ("My Sets/Friday night.flac"), {} },                                     // unquoted: split at the blank
        { "a.wav", {} },                                                        // relative
        { path ("folder.wav"), {} },                                            // a folder
        { path ("missing.wav"), {} },                                           // nothing there
        { path ("a.wav") + " " + path ("b.wav"), path ("a.wav") },             // two: the first
        { "relative.wav\t" + path ("b.wav"), path ("b.wav") },                 // the first accepted one
        { path ("set.ogg") + " " + path ("notes.txt"), {} },                   // other types
        { path ("LOUD.WAV"), path ("LOUD.WAV") },                               // letter case ignored
        { "\n" + path ("mixed.Mp3") + "\r\n", path ("mixed.Mp3") },
        { "\"\" " + path ("a.wav"), path ("a.wav") },                           // an empty quoted token
        { {}, {} },
    };

    for (const auto& c : cases)
        EXPECT_EQ (trevanta::findSetFileToOpen (trevanta::splitCommandLine (c.line)), c.expected) << c.line;
}

TEST_F (CommandLine, ParameterArrayKeepsBlanksQuotesAndTabsInOnePath)
{
    // Each program argument is one token, so a path may hold what the joined line breaks at.
    const auto odd = folder.getChildFile ("tab\there \"q\".wav");
    // The file has to exist under this odd name, or an empty answer would say nothing about how
    // the name is treated.
    ASSERT_TRUE (odd.replaceWithText ("x"));

    EXPECT_EQ (trevanta::findSetFileToOpen ({ path ("My Sets/Friday night.flac") }), path ("My Sets/Friday night.flac"));
    EXPECT_EQ (trevanta::findSetFileToOpen ({ odd.getFullPathName() }), odd.getFullPathName());
    // b.wav stands before a.wav here, so the answer shows that the order of the arguments decides,
    // not the order of the names.
    EXPECT_EQ (trevanta::findSetFileToOpen ({ "--flag", "", path ("notes.txt"), path ("b.wav"), path ("a.wav") }), path ("b.wav"));
}

TEST_F (CommandLine, TextIsReturnedUnchanged)
{
    // Not normalised: the open uses the path as it was given.
    const auto roundabout = folder.getFullPathName() + "/./a.wav";
    EXPECT_EQ (trevanta::findSetFileToOpen ({ roundabout }), roundabout);
}

namespace
{
    // The arguments the framework gets once the entry has filtered argv, made into text as
    // the framework makes them.
    juce::StringArray argumentsAfterTheEntry (const std::vector<std::string>& arguments, int& keptCount)
    {
        // Laid out as main receives it: program name first, null pointer last. The pointers borrow
        // from the strings in arguments, which must stay unchanged while argv and the kept list
        // are in use.
        std::vector<const char*> argv { "Trevanta" };
        for (const auto& a : arguments)
            argv.push_back (a.c_str());
        argv.push_back (nullptr);

        // The count leaves out the closing null pointer, as argc does.
        const auto kept = trevanta::keepStrictUtf8Arguments ((int) argv.size() - 1, argv.data());
        EXPECT_EQ (kept.back(), nullptr);
        EXPECT_STREQ (kept.front(), "Trevanta");
        // Takes off the program name and the closing null pointer, so only real arguments are
        // counted.
        keptCount = (int) kept.size() - 2;

        juce::StringArray parameters;
        // Starts after the program name and stops before the null pointer. CharPointer_UTF8 does
        // not check its bytes, so this step relies on the filter having run first.
        for (size_t i = 1; i + 1 < kept.size(); ++i)
            parameters.add (juce::String (juce::CharPointer_UTF8 (kept[i])));
        return parameters;
    }

    std::string bytes (const juce::String& text) { return text.toStdString(); }
}

TEST_F (CommandLine, ArgumentsThatAreNotStrictUtf8AreLeftOutAndTheOthersGoOn)
{
    // A set whose own name is not UTF-8: it exists, but its name cannot become text.
    const auto badName = folder.getFullPathName().toStdString() + "/\xD6.wav";
    ASSERT_TRUE (juce::File (folder.getFullPathName()).isDirectory());
    {
        // Made with fopen from raw bytes, because a juce::File would need the name as a
        // juce::String first.
        auto* f = std::fopen (badName.c_str(), "wb");
        ASSERT_NE (f, nullptr);
        std::fclose (f);
    }

    const auto set = bytes (path ("a.wav"));
    // 120006 bytes of valid UTF-8 that lead to "/a.wav": the filter has to keep it, and the search
    // has to go on to the set behind it.
    const auto hugeButValid = "/" + juce::String::repeatedString ("./", 60000).toStdString() + "a.wav";
    const auto slashes = bytes (folder.getFullPathName()) + "//a.wav";

    // kept is how many arguments pass the filter, whether or not they name a set; expected is what
    // the search then picks from them.
    struct Case
    {
        const char* what;
        std::vector<std::string> arguments;
        int kept;
        juce::String expected;
    };
    // Kept and found are separate results: the three relative paths all pass the filter, yet none
    // is opened. In the overlong slash row, C0 AF would decode to 2F, a slash, in a lenient reader
    // and so spell the real path of a.wav; only the plain argument after it may count. In the
    // stray byte row both bad arguments go, the second because E2 82 lacks its third byte.
    const Case cases[] = {
        { "D6 before a double slash",         { "/\xD6//x.wav" },                            0, {} },
        { "D6 beside a valid set",            { "/\xD6//x.wav", set },                       1, path ("a.wav") },
        { "overlong slash",                   { "\xC0\xAF" + set.substr (1), set },          1, path ("a.wav") },
        { "overlong letter",                  { "/\xC0\x89.wav", set },                      1, path ("a.wav") },
        { "surrogate",                        { "/x\xED\xA0\x80.wav", set },                 1, path ("a.wav") },
        { "above U+10FFFF",                   { "/x\xF4\x90\x80\x80.wav", set },             1, path ("a.wav") },
        { "stray continuation byte",          { "/\x80", "/x\xE2\x82", set },                1, path ("a.wav") },
        { "existing file, name not UTF-8",    { badName },                                   0, {} },
        { "valid path after a bad one",       { badName, bytes (path ("b.wav")) },           1, path ("b.wav") },
        { "valid UTF-8 in a name",            { bytes (path ("mixed.Mp3")) + "\xC3\xB1" },   1, {} },
        { "double slash, valid",              { slashes },                                   1, juce::String (slashes) },
        { "dot folder, valid",                { bytes (folder.getFullPathName()) + "/./a.wav" }, 1, folder.getFullPathName() + "/./a.wav" },
        { "parent folder, valid",             { bytes (folder.getFullPathName()) + "/My Sets/../b.wav" }, 1, folder.getFullPathName() + "/My Sets/../b.wav" },
        { "relative",                         { "a.wav", "./a.wav", "../a.wav" },            3, {} },
        { "home and user forms",              { "~/a.wav", "~trevanta-no-such-user/a.wav", "~root/a.wav" }, 3, {} },
        { "huge argument then a set",         { hugeButValid, set },                         2, path ("a.wav") },
        { "nothing",                          {},                                            0, {} },
    };

    for (const auto& c : cases)
    {
        int kept = -1;
        const auto parameters = argumentsAfterTheEntry (c.arguments, kept);
        EXPECT_EQ (kept, c.kept) << c.what;
        EXPECT_EQ (trevanta::findSetFileToOpen (parameters), c.expected) << c.what;
    }
}

TEST_F (CommandLine, ThousandsOfArgumentsEndInTheSetAfterThem)
{
    // "/" is valid text and an absolute path that exists, but it is a folder, so all 20000 are
    // kept and passed over.
    std::vector<std::string> arguments (20000, "/");
    for (int i = 0; i < 5000; ++i)
        arguments.push_back ("/\xD6//" + std::to_string (i));
    arguments.push_back (bytes (path ("b.wav")));
    arguments.push_back (bytes (path ("a.wav")));

    int kept = -1;
    const auto parameters = argumentsAfterTheEntry (arguments, kept);
    // The 5000 arguments with D6 are dropped, which leaves 20000 + 2.
    EXPECT_EQ (kept, 20002);
    EXPECT_EQ (trevanta::findSetFileToOpen (parameters), path ("b.wav"));
}

// Needs no files, so it does without the fixture.
TEST (CommandLineFilter, AnEmptyOrCutArgumentVectorIsSafe)
{
    const char* none[] = { nullptr };
    // Even with no arguments the result holds its closing null pointer, so a caller may walk to it
    // without checking for an empty list.
    EXPECT_EQ (trevanta::keepStrictUtf8Arguments (0, none), std::vector<const char*> { nullptr });
    EXPECT_EQ (trevanta::keepStrictUtf8Arguments (0, nullptr), std::vector<const char*> { nullptr });

    // A count larger than the vector stops at its null pointer.
    const char* cut[] = { "Trevanta", "/a.wav", nullptr };
    const auto kept = trevanta::keepStrictUtf8Arguments (5, cut);
    // Fatal on purpose: kept[1] below may only be read once the size is known. Of the 5 claimed
    // entries, two strings and the closing null pointer remain.
    ASSERT_EQ (kept.size(), 3u);
    EXPECT_STREQ (kept[1], "/a.wav");
}

// HOME is pointed at the test folder, where a.wav exists. An empty answer therefore means that the
// form was refused, not that the file was missing.
TEST_F (CommandLine, HomeFormsAreNotTakenEvenWhenTheyNameASet)
{
    // "~" would be filled in from HOME, a text from outside that is not checked there.
    const auto hadHome = std::getenv ("HOME") != nullptr;
    // Copied into a string because the pointer from getenv may become invalid once setenv changes
    // the variable.
    const std::string savedHome = hadHome ? std::getenv ("HOME") : "";
    ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);

    EXPECT_EQ (trevanta::findSetFileToOpen ({ "~/a.wav" }), juce::String());
    EXPECT_EQ (trevanta::findSetFileToOpen ({ "~/a.wav", path ("b.wav") }), path ("b.wav"));

    // The environment belongs to the whole process, so later tests would see the changed value. An
    // unset HOME is unset again rather than left empty. The checks above are EXPECT, so a failure
    // still reaches this point.
    if (hadHome)
        ::setenv ("HOME", savedHome.c_str(), 1);
    else
        ::unsetenv ("HOME");
}

TEST_F (CommandLine, StepsAboveTheRootAreNotTakenRelativeToTheCurrentFolder)
{
    // "/../a.wav" is "/a.wav", which is no set; taken as it stands it would open the a.wav of
    // whatever folder the program was started in.
    const auto previous = juce::File::getCurrentWorkingDirectory();
    // This folder holds an a.wav, so a path wrongly read as relative would find it and fail the
    // test.
    ASSERT_TRUE (folder.setAsCurrentWorkingDirectory());

    struct Case
    {
        juce::String path;
        juce::String expected;
    };
    // In "/x/../../a.wav" the first ".." undoes "x" and the second steps above the root, so it is
    // refused. With the folder in front, ".." only undoes "My Sets" or "..." and the path is
    // taken, although SetUp makes no folder named "...".
    const Case cases[] = {
        { "/../a.wav",                                        {} },
        { "/x/../../a.wav",                                   {} },
        { "/..",                                              {} },
        { "/./.",                                             {} },
        { "/",                                                {} },
        { folder.getFullPathName() + "/My Sets/../a.wav",     folder.getFullPathName() + "/My Sets/../a.wav" },
        { folder.getFullPathName() + "/.../../a.wav",         folder.getFullPathName() + "/.../../a.wav" },   // "..." is a name
        { "/..." + folder.getFullPathName(),                  {} },
    };

    for (const auto& c : cases)
        EXPECT_EQ (trevanta::findSetFileToOpen ({ c.path }), c.expected) << c.path;

    // The working folder is shared by the whole process and has to be put back before TearDown
    // deletes the one in use.
    previous.setAsCurrentWorkingDirectory();
}
