#pragma once

#include <juce_core/juce_core.h>

#include "engine/platform/Platform.h"

#include <cstddef>

namespace trevanta
{
    /** The entry points of the LAME MP3 encoder library, bound at run time, in the order in
        which they are resolved. The library is not linked: MP3 export exists only when a
        complete copy of it can be loaded.

        isLoaded() is true exactly when lame_close is set. A successful load sets all of them;
        after a failed one the other fields may hold stale values and are never used. */
    struct LameApi
    {
        /** The encoder's state (lame_global_flags), opaque to us. */
        using Encoder = void*;

        Encoder (*lame_init) () = nullptr;
        int (*lame_set_num_channels) (Encoder, int) = nullptr;
        int (*lame_set_in_samplerate) (Encoder, int) = nullptr;
        int (*lame_set_out_samplerate) (Encoder, int) = nullptr;
        int (*lame_set_mode) (Encoder, int) = nullptr;                        // 1 joint stereo, 3 mono
        int (*lame_set_VBR) (Encoder, int) = nullptr;                         // 0 constant bit rate
        int (*lame_set_brate) (Encoder, int) = nullptr;                       // kb/s
        int (*lame_set_quality) (Encoder, int) = nullptr;
        void (*lame_set_write_id3tag_automatic) (Encoder, int) = nullptr;
        int (*lame_init_params) (Encoder) = nullptr;                          // < 0: settings refused
        int (*lame_encode_buffer_ieee_float) (Encoder, const float* left, const float* right, int numSamples,
                                              unsigned char* output, int outputCapacity) = nullptr;
        int (*lame_encode_flush) (Encoder, unsigned char* output, int outputCapacity) = nullptr;
        size_t (*lame_get_lametag_frame) (const void* encoder, unsigned char* output, size_t outputCapacity) = nullptr;
        int (*lame_close) (Encoder) = nullptr;

        platform::LibraryHandle module = nullptr;

        bool isLoaded() const noexcept   { return lame_close != nullptr; }
    };

    /** The process-wide binding: loaded from lameLibraryCandidates() on the first call (once,
        thread-safe) and kept until the process ends. A library installed later is found only
        after a restart. */
    const LameApi& getLameApi();

    /** True when the process-wide binding holds all entry points. */
    bool isMp3EncoderAvailable();

    /** Where the library is looked for, in order. An entry that is an absolute path names a
        file; any other entry is a library name left to the system loader's search.
        - TREVANTA_LAME when set and not empty (a relative path counts from the working folder);
        - the library beside the running executable;
        - on Linux, the system's libmp3lame.so.0. */
    juce::StringArray lameLibraryCandidates();

    /** Fills api from the first candidate that loads and provides all entry points. Missing
        files and folders are skipped; a library lacking an entry point is released and the
        next candidate tried. When none fits, api stays unloaded (module null). */
    void loadLameApi (LameApi& api, const juce::StringArray& candidates);

    /** Unloads the library of api, when one is loaded, and clears every field. */
    void releaseLameLibrary (LameApi& api);

    /** Unloads the process-wide binding; registered to run at process exit. */
    void releaseLameLibrary();
}
