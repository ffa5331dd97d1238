// libFuzzer target: arbitrary bytes as the settings file, through the whole reading at start-up:
// the check of the file (a damaged one is moved aside and replaced), the properties file made
// from what passed, and every key of the table read with its limits. A document that the
// check accepts must read exactly as JUCE's own XML reading reads it.

#include "ui/SettingsFile.h"
#include "ui/SettingsKeys.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <unistd.h>

namespace
{
    /** The folder for this process's settings file, removed when the fuzzer ends normally. */
    struct WorkFolder
    {
        WorkFolder()    { folder.createDirectory(); }
        ~WorkFolder()   { folder.deleteRecursively(); }

        // In memory where there is such a folder: a damaged file's replacement is written
        // with a flush to the disk, which would slow every run down.
        static juce::File base()
        {
            const juce::File shared ("/dev/shm");
            return shared.isDirectory() ? shared : juce::File::getSpecialLocation (juce::File::tempDirectory);
        }

        juce::File folder = base().getChildFile ("trevanta-fuzz-settings-" + juce::String ((int) ::getpid()));
    };

    juce::File workFolder()
    {
        static WorkFolder work;
        return work.folder;
    }

    void check (bool condition, const char* what)
    {
        if (! condition)
        {
            std::fprintf (stderr, "settings fuzz: %s\n", what);
            std::abort();
        }
    }

    /** A plain write: the input is rewritten for every run, so it must not wait for the disk. */
    bool writeInput (const juce::File& file, const uint8_t* data, size_t size)
    {
        auto* out = std::fopen (file.getFullPathName().toRawUTF8(), "wb");

        if (out == nullptr)
            return false;

        const bool written = size == 0 || std::fwrite (data, 1, size, out) == size;
        return std::fclose (out) == 0 && written;
    }

    /** The entries JUCE's properties file takes from the text, read by JUCE. */
    std::vector<std::pair<juce::String, juce::String>> readByJuce (const char* bytes, size_t size)
    {
        if (size >= 3 && std::memcmp (bytes, "\xEF\xBB\xBF", 3) == 0)
        {
            bytes += 3;
            size -= 3;
        }

        std::vector<std::pair<juce::String, juce::String>> entries;

        if (auto xml = juce::parseXMLIfTagMatches (juce::String::fromUTF8 (bytes, (int) size), "PROPERTIES"))
            for (auto* e : xml->getChildWithTagNameIterator ("VALUE"))
                if (const auto name = e->getStringAttribute ("name"); name.isNotEmpty())
                    entries.emplace_back (name, e->getFirstChildElement() != nullptr
                                                    ? e->getFirstChildElement()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                                    : e->getStringAttribute ("val"));
        return entries;
    }

    void readEveryKey (const juce::PropertySet& values)
    {
        using Kind = trevanta::SettingKey::Kind;

        for (const auto* key : trevanta::settingKeys::all)
        {
            switch (key->kind)
            {
                case Kind::number:
                {
                    const auto v = trevanta::readNumberSetting (values, *key);
                    check (std::isfinite (v) && v >= key->minimum && v <= key->maximum, "number outside its range");
                    break;
                }
                case Kind::integer:
                {
                    const auto v = trevanta::readIntegerSetting (values, *key);
                    check (v >= (int) key->minimum && v <= (int) key->maximum, "integer outside its range");
                    break;
                }
                case Kind::flag:
                    trevanta::readFlagSetting (values, *key);
                    break;
                case Kind::text:
                {
                    const auto text = trevanta::readTextSetting (values, *key);
                    check (trevanta::skinFromKey (text) >= 0, "skin");
                    break;
                }
            }
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto* bytes = reinterpret_cast<const char*> (data);
    const auto document = trevanta::readSettingsDocument (bytes, size);

    if (document)
    {
        check (*document == readByJuce (bytes, size), "accepted document read differently by JUCE");

        juce::PropertySet values;
        for (const auto& [name, value] : *document)
            values.setValue (name, value);
        readEveryKey (values);
    }

    const auto folder = workFolder();
    const auto location = folder.getChildFile ("Trevanta.settings");

    if (writeInput (location, data, size))
    {
        {
            const auto file = trevanta::openSettingsFile (location);
            readEveryKey (*file);
            if (document)
            {
                std::set<juce::String> names;
                for (const auto& entry : *document)
                    names.insert (entry.first);
                check ((size_t) file->getAllProperties().size() == names.size(), "the properties hold the document's entries");
            }
            else
            {
                check (file->getAllProperties().size() == 0, "damaged bytes reached the properties");
            }
        }

        // A damaged file was moved aside: the fresh one in its place is a document again.
        const auto aside = folder.findChildFiles (juce::File::findFiles, false, "Trevanta.settings.damaged-*");
        check (aside.size() == (document ? 0 : 1), "the damaged file is kept aside exactly when it is damaged");

        if (! document)
        {
            juce::MemoryBlock fresh;
            location.loadFileAsData (fresh);
            check (trevanta::readSettingsDocument (static_cast<const char*> (fresh.getData()), fresh.getSize()).has_value(),
                   "the fresh file is a settings document");

            juce::MemoryBlock kept;
            aside[0].loadFileAsData (kept);
            check (kept.getSize() == size && (size == 0 || std::memcmp (kept.getData(), data, size) == 0),
                   "the damaged file is kept byte for byte");
        }

        for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*"))
            f.deleteFile();
    }

    return 0;
}
