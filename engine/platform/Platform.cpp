#include "engine/platform/Platform.h"

#if JUCE_WINDOWS
 #include <windows.h>
#else
 #include <dlfcn.h>
 #include <sys/stat.h>
 #include <unistd.h>
 #include <climits>
 #include <cstdlib>
#endif

namespace trevanta::platform
{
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
        return dlopen (pathOrName.toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
       #endif
    }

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

    bool pathsNameSameFile (const juce::File& a, const juce::File& b)
    {
       #if JUCE_WINDOWS
        auto open = [] (const juce::File& f)
        {
            return CreateFileW (f.getFullPathName().toWideCharPointer(), 0,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        };

        auto ha = open (a), hb = open (b);
        BY_HANDLE_FILE_INFORMATION ia {}, ib {};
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

        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
       #endif
    }

    juce::File executableFolder()
    {
       #if JUCE_LINUX
        char buffer[PATH_MAX + 1] = {};
        const auto n = readlink ("/proc/self/exe", buffer, PATH_MAX);

        if (n > 0)
            return juce::File (juce::String::fromUTF8 (buffer, (int) n)).getParentDirectory();
       #endif

        return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
    }
}
