/*
 * Finds an MP3 encoder library at run time and resolves its functions into a table of pointers
 * that the exporter calls through. The first getLameApi call builds the candidate list, hands it
 * to loadLameApi and registers the unload at exit; later calls return the same table. That table,
 * held in processWideApi, is the only shared state. Its pointers lead into the loaded module, so
 * an encoder has to be closed before the library is released.
 */
#include "engine/export/LameEncoder.h"

#include <cstdlib>

namespace trevanta
{
    namespace
    {
        LameApi& processWideApi()
        {
            static LameApi api;
            return api;
        }

        // The field's own type drives the cast, so one template serves every signature. Nothing
        // checks the match: a declaration in LameApi that differs from the library's function
        // still binds, and goes wrong only when called.
        template <typename FunctionPointer>
        bool bindEntryPoint (platform::LibraryHandle library, const char* name, FunctionPointer& field)
        {
            auto* symbol = platform::findLibrarySymbol (library, name);

            if (symbol == nullptr)
                return false;

            field = reinterpret_cast<FunctionPointer> (symbol);
            return true;
        }

        // Stops at the first missing entry point, in the order of the record.
        bool bindAllEntryPoints (LameApi& api)
        {
            auto* m = api.module;

            // lame_close has to stay last, because isLoaded() tests that field alone: if
            // lame_encode_flush is missing, the chain stops there and lame_close remains null.
            return bindEntryPoint (m, "lame_init", api.lame_init)
                && bindEntryPoint (m, "lame_set_num_channels", api.lame_set_num_channels)
                && bindEntryPoint (m, "lame_set_in_samplerate", api.lame_set_in_samplerate)
                && bindEntryPoint (m, "lame_set_out_samplerate", api.lame_set_out_samplerate)
                && bindEntryPoint (m, "lame_set_mode", api.lame_set_mode)
                && bindEntryPoint (m, "lame_set_VBR", api.lame_set_VBR)
                && bindEntryPoint (m, "lame_set_brate", api.lame_set_brate)
                && bindEntryPoint (m, "lame_set_quality", api.lame_set_quality)
                && bindEntryPoint (m, "lame_set_write_id3tag_automatic", api.lame_set_write_id3tag_automatic)
                && bindEntryPoint (m, "lame_init_params", api.lame_init_params)
                && bindEntryPoint (m, "lame_encode_buffer_ieee_float", api.lame_encode_buffer_ieee_float)
                && bindEntryPoint (m, "lame_encode_flush", api.lame_encode_flush)
                && bindEntryPoint (m, "lame_get_lametag_frame", api.lame_get_lametag_frame)
                && bindEntryPoint (m, "lame_close", api.lame_close);
        }

        const char* libraryFileName()
        {
           #if JUCE_WINDOWS
            return "libmp3lame.dll";
           #else
            return "libmp3lame.so.0";
           #endif
        }
    }

    juce::StringArray lameLibraryCandidates()
    {
        juce::StringArray candidates;
        const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable ("TREVANTA_LAME", {});

        if (fromEnvironment.isNotEmpty())
        {
            // Both branches yield an absolute path, so loadLameApi checks for a file instead of
            // passing the text to the system loader's search.
            if (juce::File::isAbsolutePath (fromEnvironment))
                candidates.add (juce::File (fromEnvironment).getFullPathName());
            else
                candidates.add (juce::File::getCurrentWorkingDirectory().getChildFile (fromEnvironment).getFullPathName());
        }

        candidates.add (platform::executableFolder().getChildFile (libraryFileName()).getFullPathName());

       #if ! JUCE_WINDOWS
        // Debian's libmp3lame0 lives where the loader looks by itself.
        candidates.add (libraryFileName());
       #endif

        return candidates;
    }

    void loadLameApi (LameApi& api, const juce::StringArray& candidates)
    {
        // This drops the module handle without closing it, so a table that is already loaded must
        // go through releaseLameLibrary first.
        api = LameApi {};

        for (const auto& candidate : candidates)
        {
            if (candidate.isEmpty())
                continue;

            if (juce::File::isAbsolutePath (candidate))
            {
                const juce::File file (candidate);

                if (! file.exists() || file.isDirectory())
                    continue;
            }

            if (api.module != nullptr)
            {
                platform::closeSharedLibrary (api.module);
                api.module = nullptr;
            }

            api.module = platform::openSharedLibrary (candidate);

            if (api.module == nullptr)
                continue;

            if (bindAllEntryPoints (api))
                return;

            // The fields bound so far still point into the library being closed, so isLoaded()
            // must stay false to keep callers off them.
            api.lame_close = nullptr;
            platform::closeSharedLibrary (api.module);
            api.module = nullptr;
        }
    }

    void releaseLameLibrary (LameApi& api)
    {
        // Closing comes before clearing, which would lose the handle. A second call finds a null
        // module and closes nothing.
        if (api.module != nullptr)
            platform::closeSharedLibrary (api.module);

        api = LameApi {};
    }

    void releaseLameLibrary()
    {
        releaseLameLibrary (processWideApi());
    }

    const LameApi& getLameApi()
    {
        // Threads that arrive during the first call wait here until loading has finished, so none
        // sees a half-filled table.
        static const bool once = []
        {
            loadLameApi (processWideApi(), lameLibraryCandidates());
            std::atexit ([] { releaseLameLibrary(); });
            return true;
        }();

        juce::ignoreUnused (once);
        return processWideApi();
    }

    bool isMp3EncoderAvailable()
    {
        return getLameApi().isLoaded();
    }
}
