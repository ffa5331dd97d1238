/*
 * Tests how the LAME MP3 library is found, bound and released at run time, using both the
 * installed library and small fakes compiled on the spot. A list of candidates goes to
 * loadLameApi, the tests look at isLoaded and the bound pointers, and releaseLameLibrary undoes a
 * load. Two marks tell which library was bound: a fake's lame_init returns 4242, and systemSymbol
 * gives the installed library's own addresses. TREVANTA_LAME belongs to the whole process, so it
 * is changed only through ScopedEnvironment, which puts the old value back.
 */
#include "engine/export/LameEncoder.h"
#include "engine/platform/Platform.h"

#include "support/ExportFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace trevanta;

namespace
{
    // Drives both the generated source and the loop that leaves out one name at a time. A name the
    // loader requires but this list lacks would stop even the complete fake from loading.
    const char* const entryPoints[] = {
        "lame_init", "lame_set_num_channels", "lame_set_in_samplerate", "lame_set_out_samplerate",
        "lame_set_mode", "lame_set_VBR", "lame_set_brate", "lame_set_quality",
        "lame_set_write_id3tag_automatic", "lame_init_params", "lame_encode_buffer_ieee_float",
        "lame_encode_flush", "lame_get_lametag_frame", "lame_close"
    };

    /** Builds a shared library exporting every entry point name except `omitted` (empty:
        all of them); its lame_init returns the marker 4242, so a test can tell it apart
        from the real encoder. Returns an empty file when no C compiler is available. */
    juce::File buildFakeLame (const juce::File& folder, const juce::String& omitted)
    {
        juce::String source;

        for (auto* name : entryPoints)
            if (omitted != name)
                source << (juce::String (name) == "lame_init" ? "void* lame_init (void) { return (void*) 4242; }\n"
                                                               : "int " + juce::String (name) + " (void) { return 0; }\n");

        // The omitted name is part of the file name, so variants built in one folder do not
        // overwrite each other.
        const auto c = folder.getChildFile ("fake_" + (omitted.isEmpty() ? juce::String ("complete") : omitted) + ".c");
        const auto so = c.withFileExtension ("so");
        c.replaceWithText (source);

        if (! testsupport::runTool ({ "cc", "-shared", "-fPIC", "-o", so.getFullPathName(), c.getFullPathName() }))
            return {};

        return so;
    }

    juce::String realLameName()   { return "libmp3lame.so.0"; }

    // Opens a second handle to the installed library. The dynamic loader keeps one copy per
    // process, so the address equals the one the api bound. Call it before releaseLameLibrary, or
    // the address may point at unmapped code.
    void* systemSymbol (const char* name)
    {
        auto library = platform::openSharedLibrary (realLameName());
        auto* symbol = platform::findLibrarySymbol (library, name);
        platform::closeSharedLibrary (library);   // still loaded by the api under test
        return symbol;
    }

    // Sets a variable for one scope and restores it on the way out, also when a failed ASSERT
    // returns early. An empty value removes the variable instead of setting it to an empty string.
    struct ScopedEnvironment
    {
        ScopedEnvironment (const char* nameToSet, const juce::String& value) : name (nameToSet)
        {
            // The old value is copied before setenv or unsetenv runs, since either may invalidate
            // the pointer from getenv. hadValue keeps a variable that was set but empty apart from
            // one that was not set.
            if (auto* old = std::getenv (name))
                previous = old, hadValue = true;

            if (value.isEmpty())
                unsetenv (name);
            else
                setenv (name, value.toRawUTF8(), 1);
        }

        ~ScopedEnvironment()
        {
            if (hadValue)
                setenv (name, previous.toRawUTF8(), 1);
            else
                unsetenv (name);
        }

        // Held as a bare pointer, so the string must outlive the object; the tests pass literals.
        const char* name;
        juce::String previous;
        bool hadValue = false;
    };
}

TEST (LameEncoder, RealLibraryBindsAllEntryPointsAndEncodes)
{
    LameApi api;
    loadLameApi (api, { realLameName() });
    ASSERT_TRUE (api.isLoaded());
    ASSERT_NE (api.module, nullptr);

    // A short encode through the bound pointers proves the types match the library.
    auto* encoder = api.lame_init();
    ASSERT_NE (encoder, nullptr);
    api.lame_set_num_channels (encoder, 1);
    api.lame_set_in_samplerate (encoder, 44100);
    api.lame_set_out_samplerate (encoder, 44100);
    api.lame_set_mode (encoder, 3);
    api.lame_set_VBR (encoder, 0);
    api.lame_set_brate (encoder, 320);
    api.lame_set_quality (encoder, 2);
    api.lame_set_write_id3tag_automatic (encoder, 0);
    // Checks the settings made above, so it has to follow every setter and precede the first
    // encode.
    ASSERT_GE (api.lame_init_params (encoder), 0);

    std::vector<float> samples (44100);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * (double) i / 44100.0);

    // One second at 320 kb/s is 40000 bytes, so this leaves five times the room needed.
    std::vector<unsigned char> out (200000);
    const int m = api.lame_encode_buffer_ieee_float (encoder, samples.data(), samples.data(), (int) samples.size(), out.data(), (int) out.size());
    // Flushing appends what the encoder still holds, so it writes behind the first m bytes and
    // gets only the remaining capacity.
    const int f = api.lame_encode_flush (encoder, out.data() + m, (int) out.size() - m);
    // 320000 / 8 = 40000 bytes, and nine tenths of that is 36000, which leaves slack for frame
    // boundaries.
    EXPECT_GT (m + f, 320000 / 8 * 9 / 10);   // about one second at 320 kb/s

    unsigned char tag[4096];
    // The tag frame describes the finished stream, so it is asked for after the flush and before
    // lame_close frees the encoder.
    const auto t = api.lame_get_lametag_frame (encoder, tag, sizeof (tag));
    EXPECT_GT (t, 0u);
    EXPECT_LE (t, sizeof (tag));
    EXPECT_EQ (tag[0], 0xff);   // a frame header
    api.lame_close (encoder);

    // The encoder is closed first because lame_close itself lives in the library being released.
    releaseLameLibrary (api);
    EXPECT_FALSE (api.isLoaded());
    EXPECT_EQ (api.module, nullptr);
}

TEST (LameEncoder, MissingFilesAndFoldersLeaveItUnloaded)
{
    testsupport::TempFolder folder;
    LameApi api;
    // Four kinds of useless candidate: an empty string, a missing file, a folder and a bare name
    // the system cannot resolve.
    loadLameApi (api, { "", folder.get().getChildFile ("libmp3lame.so.0").getFullPathName(),
                        folder.get().getFullPathName(), "libnot-a-real-encoder.so.0" });
    EXPECT_FALSE (api.isLoaded());
    EXPECT_EQ (api.module, nullptr);

    loadLameApi (api, {});
    EXPECT_FALSE (api.isLoaded());
}

TEST (LameEncoder, LibraryLackingAnyOneEntryPointCountsAsMissing)
{
    testsupport::TempFolder folder;
    const auto complete = buildFakeLame (folder.get(), {});

    if (complete == juce::File())
        GTEST_SKIP() << "no C compiler";

    // The complete fake loads: the refusals below come from the one missing name alone.
    LameApi api;
    loadLameApi (api, { complete.getFullPathName() });
    ASSERT_TRUE (api.isLoaded());
    // The marker is only compared as a number and must never be used as an encoder.
    EXPECT_EQ ((long) (intptr_t) api.lame_init(), 4242);
    releaseLameLibrary (api);

    for (auto* omitted : entryPoints)
    {
        SCOPED_TRACE (omitted);
        const auto fake = buildFakeLame (folder.get(), omitted);
        // An assertion, not a skip: the complete fake was built, so a compiler is known to exist.
        ASSERT_TRUE (fake.existsAsFile());

        // The same api is used for every variant, so each refusal must leave it empty for the next
        // round.
        loadLameApi (api, { fake.getFullPathName() });
        EXPECT_FALSE (api.isLoaded());
        EXPECT_EQ (api.module, nullptr);
    }
}

TEST (LameEncoder, IncompleteFirstCandidateFallsThroughToTheNext)
{
    testsupport::TempFolder folder;
    const auto fake = buildFakeLame (folder.get(), "lame_get_lametag_frame");

    if (fake == juce::File())
        GTEST_SKIP() << "no C compiler";

    LameApi api;
    loadLameApi (api, { fake.getFullPathName(), realLameName() });
    ASSERT_TRUE (api.isLoaded());
    // The refused fake does export lame_init, so this would catch a pointer left over from the
    // first candidate. The next check covers the name that fake lacked.
    EXPECT_EQ ((void*) api.lame_init, systemSymbol ("lame_init"));
    EXPECT_EQ ((void*) api.lame_get_lametag_frame, systemSymbol ("lame_get_lametag_frame"));
    releaseLameLibrary (api);
}

TEST (LameEncoder, CandidatesFollowTheEnvironmentThenTheExecutableThenTheSystem)
{
    const auto besideExecutable = platform::executableFolder().getChildFile ("libmp3lame.so.0").getFullPathName();

    {
        ScopedEnvironment unset ("TREVANTA_LAME", {});
        EXPECT_EQ (lameLibraryCandidates(), juce::StringArray (besideExecutable, "libmp3lame.so.0"));
    }
    {
        ScopedEnvironment absolute ("TREVANTA_LAME", "/opt/lame/libmp3lame.so.0");
        EXPECT_EQ (lameLibraryCandidates(),
                   juce::StringArray ("/opt/lame/libmp3lame.so.0", besideExecutable, "libmp3lame.so.0"));
    }
    {
        ScopedEnvironment relative ("TREVANTA_LAME", "lib/custom.so");
        // A relative path is expected to be resolved against the working directory, so the loader
        // receives a full path and does not search its own folders for it.
        const auto expected = juce::File::getCurrentWorkingDirectory().getChildFile ("lib/custom.so").getFullPathName();
        EXPECT_EQ (lameLibraryCandidates()[0], expected);
        EXPECT_EQ (lameLibraryCandidates().size(), 3);
    }
}

TEST (LameEncoder, EnvironmentNamingAFolderOrAMissingFileIsSkipped)
{
    testsupport::TempFolder folder;

    for (const auto& value : { folder.get().getFullPathName(), folder.get().getChildFile ("none.so").getFullPathName() })
    {
        ScopedEnvironment env ("TREVANTA_LAME", value);
        LameApi api;
        loadLameApi (api, lameLibraryCandidates());
        ASSERT_TRUE (api.isLoaded());
        // Shows that the search went on to the installed library. This counts on no other copy of
        // the encoder lying beside the test executable.
        EXPECT_EQ ((void*) api.lame_close, systemSymbol ("lame_close"));
        releaseLameLibrary (api);
    }
}

TEST (LameEncoder, EnvironmentNamingAFakeLibraryIsUsedFirst)
{
    // Declared before the environment guard and so destroyed after it: the variable is restored
    // before the folder it names goes away.
    testsupport::TempFolder folder;
    const auto fake = buildFakeLame (folder.get(), {});

    if (fake == juce::File())
        GTEST_SKIP() << "no C compiler";

    ScopedEnvironment env ("TREVANTA_LAME", fake.getFullPathName());
    LameApi api;
    loadLameApi (api, lameLibraryCandidates());
    ASSERT_TRUE (api.isLoaded());
    EXPECT_EQ ((long) (intptr_t) api.lame_init(), 4242);
    releaseLameLibrary (api);
}

TEST (LameEncoder, ProcessWideBindingFindsTheInstalledEncoder)
{
    EXPECT_TRUE (isMp3EncoderAvailable());
    // Comparing addresses shows that both calls return the same object, not a fresh binding each
    // time.
    EXPECT_EQ (&getLameApi(), &getLameApi());
}
