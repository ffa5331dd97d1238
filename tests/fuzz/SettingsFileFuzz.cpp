// libFuzzer target: arbitrary bytes as the settings file, through the whole reading at start-up:
// the check of the file (a damaged one is moved aside and replaced), the properties file made
// from what passed, and every key of the table read with its limits. A document that the
// check accepts must read exactly as JUCE's own XML reading reads it.

#include "ui/SettingsFile.h"
#include "ui/SettingsKeys.h"
#include "tests/fuzz/FuzzInputFile.h"
#include "tests/support/PropertiesByJuce.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <unistd.h>

namespace
{
    // The folder is made on the first call and shared by every later run in this process, so each
    // run has to leave it empty.
    juce::File workFolder()
    {
        return trevanta::fuzzing::workFolder ("settings");
    }

    // Aborting is what makes libFuzzer record the input as a crash; the message on stderr tells
    // which rule broke.
    void check (bool condition, const char* what)
    {
        if (! condition)
        {
            std::fprintf (stderr, "settings fuzz: %s\n", what);
            std::abort();
        }
    }

    // Runs twice for an accepted document: on a plain property set filled from it, then on the
    // properties file opened from disk. Whatever text the values hold, each reader must return
    // something within the key's limits.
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
                    // Either result is valid for a flag, so only the reading itself is exercised.
                    trevanta::readFlagSetting (values, *key);
                    break;
                case Kind::text:
                {
                    const auto text = trevanta::readTextSetting (values, *key);
                    // Every text key in the table is held to being a skin name; a text key with
                    // another meaning would need its own check here.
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
        check (*document == trevanta::testing::propertiesReadByJuce (std::string (bytes, size)), "accepted document read differently by JUCE");

        juce::PropertySet values;
        // Setting a name again replaces its value, so the last of repeated entries is the one
        // read.
        for (const auto& [name, value] : *document)
            values.setValue (name, value);
        readEveryKey (values);
    }

    const auto folder = workFolder();
    const auto location = folder.getChildFile ("Trevanta.settings");

    if (trevanta::fuzzing::writeInput (location, data, size))
    {
        {
            // The inner block ends this object's life before the folder is searched and its files
            // are deleted.
            const auto file = trevanta::openSettingsFile (location);
            readEveryKey (*file);
            if (document)
            {
                std::set<juce::String> names;
                for (const auto& entry : *document)
                    names.insert (entry.first);
                // Distinct names are counted, not entries: a=1 followed by a=2 gives two entries
                // but one property.
                check ((size_t) file->getAllProperties().size() == names.size(), "the properties hold the document's entries");
            }
            else
            {
                check (file->getAllProperties().size() == 0, "damaged bytes reached the properties");
            }
        }

        // A damaged file was moved aside: the fresh one in its place is a document again.
        const auto aside = folder.findChildFiles (juce::File::findFiles, false, "Trevanta.settings.damaged-*");
        // The count relies on the folder having been empty before this run. Passing it with no
        // document also guarantees that aside[0] exists below.
        check (aside.size() == (document ? 0 : 1), "the damaged file is kept aside exactly when it is damaged");

        if (! document)
        {
            juce::MemoryBlock fresh;
            location.loadFileAsData (fresh);
            check (trevanta::readSettingsDocument (static_cast<const char*> (fresh.getData()), fresh.getSize()).has_value(),
                   "the fresh file is a settings document");

            juce::MemoryBlock kept;
            aside[0].loadFileAsData (kept);
            // The size is tested first, so memcmp never sees an empty block's pointer.
            check (kept.getSize() == size && (size == 0 || std::memcmp (kept.getData(), data, size) == 0),
                   "the damaged file is kept byte for byte");
        }

        // A damaged copy left behind would make the next damaged input count two files instead of
        // one.
        for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*"))
            f.deleteFile();
    }

    return 0;
}
