/*
 * Wraps what differs between Windows and POSIX systems: the user's language, shared libraries,
 * file identity, opening of regular files, a signal setting, the program's folder and the number
 * of processors it may use. Most functions stand alone and hold no state between calls; failure
 * comes back as false, null or zero. Two groups work together. Opening a file on POSIX checks the
 * descriptor after the open and then hands it to a stream that owns it. The processor count is
 * gathered from affinity and control group quotas, where 0 means "no answer" or "no limit", and
 * small pure functions turn those figures into one number.
 */
#include "engine/platform/Platform.h"

#if JUCE_WINDOWS
 #include <windows.h>
#else
 #include <dlfcn.h>
 #include <fcntl.h>
 #include <sched.h>
 #include <sys/stat.h>
 #include <unistd.h>
 #include <cerrno>
 #include <climits>
 #include <csignal>
 #include <cstdlib>
#endif

#include <algorithm>
#include <thread>

namespace trevanta::platform
{
    // The first value that is set and not empty decides alone, in the order POSIX gives these
    // variables. With LC_ALL "C" and LANG "es_ES.UTF-8" the answer is false, because LANG is never
    // reached. A one-letter value compares its terminator with 's' and fails.
    bool languageIsSpanish (const char* lcAll, const char* lcMessages, const char* lang)
    {
        for (const char* value : { lcAll, lcMessages, lang })
            if (value != nullptr && value[0] != 0)
                return value[0] == 'e' && value[1] == 's';

        return false;
    }

    bool userLanguageIsSpanish()
    {
       #if JUCE_WINDOWS
        wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};

        if (GetUserDefaultLocaleName (name, LOCALE_NAME_MAX_LENGTH) > 0)
            return name[0] == L'e' && name[1] == L's';

        return false;
       #else
        return languageIsSpanish (std::getenv ("LC_ALL"), std::getenv ("LC_MESSAGES"), std::getenv ("LANG"));
       #endif
    }

    LibraryHandle openSharedLibrary (const juce::String& pathOrName)
    {
        if (pathOrName.isEmpty())
            return nullptr;

       #if JUCE_WINDOWS
        return (LibraryHandle) LoadLibraryW (pathOrName.toWideCharPointer());
       #else
        // RTLD_NOW resolves the library's function references here, so a library with a missing
        // dependency fails now and not in the middle of a later call. RTLD_LOCAL keeps its symbols
        // from satisfying those of libraries loaded afterwards.
        return dlopen (pathOrName.toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
       #endif
    }

    // The pointer holds only while the library stays loaded; it must not be used after
    // closeSharedLibrary has released the last reference.
    void* findLibrarySymbol (LibraryHandle library, const char* name)
    {
        if (library == nullptr || name == nullptr)
            return nullptr;

       #if JUCE_WINDOWS
        return (void*) GetProcAddress ((HMODULE) library, name);
       #else
        return dlsym (library, name);
       #endif
    }

    void closeSharedLibrary (LibraryHandle library)
    {
        if (library == nullptr)
            return;

       #if JUCE_WINDOWS
        FreeLibrary ((HMODULE) library);
       #else
        dlclose (library);
       #endif
    }

    // Compares the identity the file system gives, not the text of the paths, so two hard links or
    // a symbolic link and its target count as the same file. If either path cannot be looked up
    // the answer is false, even for two equal paths.
    bool pathsNameSameFile (const juce::File& a, const juce::File& b)
    {
       #if JUCE_WINDOWS
        auto open = [] (const juce::File& f)
        {
            // Access 0 asks for metadata only, and the full sharing flags let the open succeed
            // beside other users of the file. Without FILE_FLAG_BACKUP_SEMANTICS a folder could
            // not be opened.
            return CreateFileW (f.getFullPathName().toWideCharPointer(), 0,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        };

        auto ha = open (a), hb = open (b);
        BY_HANDLE_FILE_INFORMATION ia {}, ib {};
        // Both handles stay open until the comparison is done, since a file index is only
        // dependable while the file is held open.
        const bool same = ha != INVALID_HANDLE_VALUE && hb != INVALID_HANDLE_VALUE
                       && GetFileInformationByHandle (ha, &ia) && GetFileInformationByHandle (hb, &ib)
                       && ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber
                       && ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
        if (ha != INVALID_HANDLE_VALUE) CloseHandle (ha);
        if (hb != INVALID_HANDLE_VALUE) CloseHandle (hb);
        return same;
       #else
        struct stat sa {}, sb {};

        if (stat (a.getFullPathName().toRawUTF8(), &sa) != 0 || stat (b.getFullPathName().toRawUTF8(), &sb) != 0)
            return false;

        // An inode number is unique only within its device, so both must match.
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
       #endif
    }

   #if ! JUCE_WINDOWS
    namespace
    {
        /** A file opened by its descriptor, read as juce::FileInputStream reads one (the same
            positions after a failed seek), but never opened by path a second time. */
        class DescriptorInputStream final : public juce::InputStream
        {
        public:
            // Takes over the descriptor: the destructor closes it, so the caller must not.
            explicit DescriptorInputStream (int descriptor) : fd (descriptor) {}
            ~DescriptorInputStream() override   { ::close (fd); }

            juce::int64 getTotalLength() override
            {
                // Asked afresh on each call, so a file that grows while being read reports its new
                // length.
                struct stat info {};
                return ::fstat (fd, &info) == 0 ? (juce::int64) info.st_size : 0;
            }

            bool isExhausted() override         { return position >= getTotalLength(); }
            juce::int64 getPosition() override  { return position; }

            int read (void* dest, int numBytes) override
            {
                jassert (dest != nullptr && numBytes >= 0);

                if (dest == nullptr || numBytes <= 0)
                    return 0;

                ssize_t result;

                do
                    result = ::read (fd, dest, (size_t) numBytes);
                while (result < 0 && errno == EINTR);

                // An error looks like the end of the file to the caller, and the position stays
                // where it was.
                if (result < 0)
                    return 0;

                position += (juce::int64) result;
                return (int) result;
            }

            bool setPosition (juce::int64 newPosition) override
            {
                // A seek to the current position costs no system call. A failed one leaves -1, so
                // the next request for a real position seeks again instead of trusting a stale
                // value.
                if (newPosition != position)
                    position = ::lseek (fd, (off_t) newPosition, SEEK_SET) == (off_t) newPosition ? newPosition : -1;

                return position == newPosition;
            }

        private:
            const int fd;
            juce::int64 position = 0;

            JUCE_DECLARE_NON_COPYABLE (DescriptorInputStream)
        };
    }
   #endif

    bool isRegularFile (const juce::File& file)
    {
        const auto path = file.getFullPathName();

        if (path.isEmpty())
            return false;

       #if JUCE_WINDOWS
        return file.existsAsFile();
       #else
        struct stat info {};
        return ::stat (path.toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
       #endif
    }

    // Opens first and then examines the open descriptor on POSIX, so the verdict concerns the very
    // file that will be read, even if the path is replaced meanwhile. Null when the open fails or,
    // on POSIX, when the file is not regular.
    std::unique_ptr<juce::InputStream> openRegularFileWithoutPathCheck (const juce::File& file)
    {
        const auto path = file.getFullPathName();

        if (path.isEmpty())
            return {};

       #if JUCE_WINDOWS
        auto stream = std::make_unique<juce::FileInputStream> (file);

        if (! stream->openedOk())
            return {};

        return stream;
       #else
        // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
        int fd;

        // O_NOCTTY keeps a terminal device from becoming the controlling terminal, and O_CLOEXEC
        // keeps the descriptor out of programs started later. An open interrupted by a signal is
        // tried again.
        do
            fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        while (fd < 0 && errno == EINTR);

        if (fd < 0)
            return {};

        struct stat info {};

        // No stream owns the descriptor yet, so this path has to close it itself.
        if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
        {
            ::close (fd);
            return {};
        }

        // The flag only had to keep the open from waiting; reads go on as they always do.
        const auto flags = ::fcntl (fd, F_GETFL);

        if (flags != -1)
            ::fcntl (fd, F_SETFL, flags & ~O_NONBLOCK);

        return std::make_unique<DescriptorInputStream> (fd);
       #endif
    }

    // The check by path comes first because merely opening some devices has effects; the POSIX
    // open then checks again on the descriptor.
    std::unique_ptr<juce::InputStream> openRegularFile (const juce::File& file)
    {
        if (! isRegularFile (file))
            return {};

        return openRegularFileWithoutPathCheck (file);
    }

    // By default, writing past the process's file size limit ends the process with SIGXFSZ.
    // Ignored, the write fails with EFBIG and can be handled as an ordinary error. The setting
    // holds for the whole process and is inherited by programs it starts.
    void ignoreFileSizeLimitSignal()
    {
       #if ! JUCE_WINDOWS
        struct sigaction action {};
        action.sa_handler = SIG_IGN;
        sigemptyset (&action.sa_mask);
        ::sigaction (SIGXFSZ, &action, nullptr);
       #endif
    }

    juce::File executableFolder()
    {
       #if JUCE_LINUX
        char buffer[PATH_MAX + 1] = {};
        // readlink adds no terminator, so the length it returns is what bounds the string. On
        // failure the JUCE lookup below answers instead.
        const auto n = readlink ("/proc/self/exe", buffer, PATH_MAX);

        if (n > 0)
            return juce::File (juce::String::fromUTF8 (buffer, (int) n)).getParentDirectory();
       #endif

        return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
    }

    //==============================================================================
    unsigned processorsForQuota (juce::int64 quota, juce::int64 period) noexcept
    {
        if (quota <= 0 || period <= 0)
            return 0;

        // Rounds up, so part of a processor counts as a whole one: 150000 over 100000 gives 2, and
        // 50000 over 100000 gives 1.
        const auto whole = (quota + period - 1) / period;
        return (unsigned) std::clamp (whole, (juce::int64) 1, (juce::int64) 65536);
    }

    // The text holds a quota and a period: "200000 100000" gives 2, "max 100000" gives 0 for no
    // limit. Empty text, as from a file that does not exist, also gives 0.
    unsigned processorsForCpuMax (const juce::String& cpuMaxText)
    {
        const auto fields = juce::StringArray::fromTokens (cpuMaxText.trim(), " \t", "");

        if (fields.size() < 1 || fields[0] == "max" || ! fields[0].containsOnly ("0123456789"))
            return 0;

        // 100000 microseconds is the kernel's default period, used when the second field is absent
        // or not a number.
        const auto period = fields.size() > 1 && fields[1].containsOnly ("0123456789") ? fields[1].getLargeIntValue() : 100000;
        return processorsForQuota (fields[0].getLargeIntValue(), period);
    }

    // Affinity replaces the reported count when known, and a quota can only lower the result:
    // affinity 8 with quota 2 gives 2, affinity 4 with quota 6 gives 4. With all three at 0 the
    // result is 0, which callers must expect.
    unsigned usableProcessorCountFrom (unsigned affinityCpus, unsigned quotaCpus, unsigned reportedThreads) noexcept
    {
        const auto allowed = affinityCpus > 0 ? affinityCpus : reportedThreads;

        if (quotaCpus == 0)
            return allowed;

        return allowed > 0 ? std::min (allowed, quotaCpus) : quotaCpus;
    }

    namespace
    {
       #if JUCE_LINUX
        unsigned affinityProcessorCount()
        {
            cpu_set_t set;
            CPU_ZERO (&set);

            // This also fails when the kernel's mask is larger than cpu_set_t; the 0 then makes
            // the reported thread count stand in.
            if (sched_getaffinity (0, sizeof (set), &set) != 0)
                return 0;

            return (unsigned) CPU_COUNT (&set);
        }

        /** The smallest quota of the control group's folder and of every folder above it,
            up to the hierarchy's root. */
        unsigned smallestQuotaUpwards (const juce::File& root, const juce::String& groupPath, bool version2)
        {
            unsigned smallest = 0;
            // The leading slash has to go, because getChildFile takes an absolute path as it is
            // and would leave root.
            auto folder = root.getChildFile (groupPath.trimCharactersAtStart ("/"));

            if (! folder.isDirectory())
                folder = root;   // the group's path as the host sees it, inside a container

            // A parent's quota binds its children too: 4 processors in the group and 2 in its
            // parent give 2. The depth bound ends the walk in any case.
            for (int depth = 0; depth < 64; ++depth)
            {
                unsigned cpus = 0;

                if (version2)
                {
                    cpus = processorsForCpuMax (folder.getChildFile ("cpu.max").loadFileAsString());
                }
                else
                {
                    const auto quota = folder.getChildFile ("cpu.cfs_quota_us").loadFileAsString().trim();
                    const auto period = folder.getChildFile ("cpu.cfs_period_us").loadFileAsString().trim();

                    if (quota.isNotEmpty() && period.isNotEmpty() && ! quota.startsWithChar ('-'))
                        cpus = processorsForQuota (quota.getLargeIntValue(), period.getLargeIntValue());
                }

                if (cpus > 0)
                    smallest = smallest == 0 ? cpus : std::min (smallest, cpus);

                // Tested after the reading, so root's own quota is included.
                if (folder == root || ! folder.isAChildOf (root))
                    break;

                folder = folder.getParentDirectory();
            }

            return smallest;
        }

        unsigned quotaProcessorCount()
        {
            const juce::File cgroups ("/sys/fs/cgroup");
            unsigned smallest = 0;

            auto take = [&smallest] (unsigned cpus)
            {
                if (cpus > 0)
                    smallest = smallest == 0 ? cpus : std::min (smallest, cpus);
            };

            for (const auto& line : juce::StringArray::fromLines (juce::File ("/proc/self/cgroup").loadFileAsString()))
            {
                // "id:controllers:path"; version 2 has the id 0 and no controllers.
                const auto controllers = line.fromFirstOccurrenceOf (":", false, false).upToFirstOccurrenceOf (":", false, false);
                // Everything after the second colon, so a path that holds colons itself stays
                // whole.
                const auto path = line.fromFirstOccurrenceOf (":", false, false).fromFirstOccurrenceOf (":", false, false);

                if (line.startsWith ("0::"))
                {
                    take (smallestQuotaUpwards (cgroups, path, true));
                }
                else if (juce::StringArray::fromTokens (controllers, ",", "").contains ("cpu"))
                {
                    // The combined cpu hierarchy goes by different folder names; the first that
                    // exists is used, so one hierarchy is not read twice.
                    for (const auto* mount : { "cpu", "cpu,cpuacct", "cpuacct,cpu" })
                    {
                        const auto root = cgroups.getChildFile (mount);

                        if (root.isDirectory())
                        {
                            take (smallestQuotaUpwards (root, path, false));
                            break;
                        }
                    }
                }
            }

            return smallest;
        }
       #elif JUCE_WINDOWS
        unsigned affinityProcessorCount()
        {
            DWORD_PTR processMask = 0, systemMask = 0;

            if (! GetProcessAffinityMask (GetCurrentProcess(), &processMask, &systemMask))
                return 0;

            unsigned count = 0;

            // Each pass clears the lowest set bit, so the passes equal the processors allowed:
            // binary 1011 takes three.
            for (; processMask != 0; processMask &= processMask - 1)
                ++count;

            return count;
        }

        unsigned quotaProcessorCount()   { return 0; }
       #else
        unsigned affinityProcessorCount()   { return 0; }
        unsigned quotaProcessorCount()      { return 0; }
       #endif
    }

    // Nothing is cached: each call asks the system again and so follows a changed affinity or
    // quota.
    unsigned usableProcessorCount()
    {
        return usableProcessorCountFrom (affinityProcessorCount(), quotaProcessorCount(), std::thread::hardware_concurrency());
    }
}
