#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace trevanta::platform
{
    /** True when the user's interface language is Spanish: the first of LC_ALL,
        LC_MESSAGES and LANG that is set (and not empty) starts with "es". */
    bool userLanguageIsSpanish();

    /** Same rule over given values, so that it can be checked without touching the
        process environment. Empty or null values count as not set. */
    bool languageIsSpanish (const char* lcAll, const char* lcMessages, const char* lang);

    /** A shared library loaded at run time. Null when it could not be loaded. */
    using LibraryHandle = void*;

    LibraryHandle openSharedLibrary (const juce::String& pathOrName);
    void* findLibrarySymbol (LibraryHandle library, const char* name);
    void closeSharedLibrary (LibraryHandle library);

    /** True when both paths exist and name the same file on disk (same device and
        same inode, so hard links and symbolic links count as the same file). */
    bool pathsNameSameFile (const juce::File& a, const juce::File& b);

    /** True when the path names a regular file, links followed: not a folder, FIFO, device
        or socket, whose open or reads could wait for ever or never end. Only looks at the
        path (stat); never opens it. */
    bool isRegularFile (const juce::File& file);

    /** Opens a regular file for reading without ever waiting: anything else is refused
        before the open (isRegularFile), and the open itself cannot block, so a path swapped
        for a FIFO or a device after that check is refused by a look at what was opened.
        Null when refused or when the file cannot be opened. The stream reads, seeks and
        tells its length as juce::FileInputStream does. */
    std::unique_ptr<juce::InputStream> openRegularFile (const juce::File& file);

    /** The open of openRegularFile without the look at the path before it: what was opened
        is checked, and anything but a regular file is closed again and refused. */
    std::unique_ptr<juce::InputStream> openRegularFileWithoutPathCheck (const juce::File& file);

    /** A write that meets the process's file-size limit fails (and the export reports it)
        instead of the system ending the process: call once at start. */
    void ignoreFileSizeLimitSignal();

    /** The folder that holds the running executable. */
    juce::File executableFolder();

    /** How many processors this process may keep busy: the processors its affinity mask
        allows, limited by a CPU quota of its control group when one is set (rounded up to
        whole processors). Falls back to std::thread::hardware_concurrency; 0 when nothing
        can tell. */
    unsigned usableProcessorCount();

    /** The rule of usableProcessorCount over given answers: affinityCpus (0: unknown),
        quotaCpus (0: no quota) and reportedThreads (hardware_concurrency; 0: unknown). */
    unsigned usableProcessorCountFrom (unsigned affinityCpus, unsigned quotaCpus, unsigned reportedThreads) noexcept;

    /** Whole processors a CPU quota of quota microseconds per period allows (rounded up,
        at least 1); 0 when there is no quota (quota or period 0 or less). */
    unsigned processorsForQuota (juce::int64 quota, juce::int64 period) noexcept;

    /** The quota of a control group's "cpu.max" text ("max 100000" or "<quota> <period>")
        in whole processors; 0 when there is none or the text cannot be read. */
    unsigned processorsForCpuMax (const juce::String& cpuMaxText);
}
