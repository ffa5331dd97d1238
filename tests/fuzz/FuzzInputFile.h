#pragma once

// What the fuzz targets that read their input from a file share: a folder of this process's
// own for the file, and a plain write of the input into it.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstdio>
#include <unistd.h>

namespace trevanta::fuzzing
{
    /** The folder for this process's input files, named for the target and removed when the
        fuzzer ends normally. In memory where there is such a folder: some readers write
        beside their input with a flush to the disk, which would slow every run down. */
    inline juce::File workFolder (const char* name)
    {
        struct WorkFolder
        {
            explicit WorkFolder (const char* n)
            {
                const juce::File shared ("/dev/shm");
                const auto base = shared.isDirectory() ? shared : juce::File::getSpecialLocation (juce::File::tempDirectory);
                folder = base.getChildFile (juce::String ("trevanta-fuzz-") + n + "-" + juce::String ((int) ::getpid()));
                folder.createDirectory();
            }

            ~WorkFolder()   { folder.deleteRecursively(); }

            juce::File folder;
        };

        static WorkFolder work (name);
        return work.folder;
    }

    /** A plain write: the input is rewritten for every run, so it must not wait for the disk. */
    inline bool writeInput (const juce::File& file, const uint8_t* data, size_t size)
    {
        auto* out = std::fopen (file.getFullPathName().toRawUTF8(), "wb");

        if (out == nullptr)
            return false;

        const bool written = size == 0 || std::fwrite (data, 1, size, out) == size;
        return std::fclose (out) == 0 && written;
    }
}
