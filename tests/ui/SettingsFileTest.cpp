// The settings file as bytes from outside: the reading of a settings document, what becomes of
// a damaged file at start-up (kept beside it, byte for byte, and replaced by a fresh one), and
// the numbers and texts read from it. JUCE's own XML reading is the reference for every
// document that is accepted.

#include "support/MainComponentTest.h"
#include "support/PropertiesByJuce.h"

#include "engine/texts/StrictUtf8.h"
#include "ui/SettingsFile.h"
#include "ui/SettingsKeys.h"
#include "ui/UpdateCheck.h"
#include "ui/widgets/Skin.h"

#include <gtest/gtest.h>

#include <pwd.h>

#include <cstdlib>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace trevanta;

namespace
{
    using Entries = std::vector<std::pair<juce::String, juce::String>>;

    // Tests also use the length of this text to cut documents at a known place, so a change here
    // moves those cuts.
    const std::string header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n";

    /** A document as JUCE writes it, with the entries' attribute texts as given (already escaped). */
    std::string document (const std::vector<std::pair<std::string, std::string>>& entries)
    {
        // Names and values go in without any escaping, which lets a test place broken references
        // or raw bytes inside an otherwise well-formed document.
        std::string text = header + "<PROPERTIES>\n";
        for (const auto& [name, value] : entries)
            text += "  <VALUE name=\"" + name + "\" val=\"" + value + "\"/>\n";
        return text + "</PROPERTIES>\n";
    }

    // An empty optional means the document was refused; an empty list means it was accepted and
    // holds no entries. The size is passed along, so a zero byte does not end the document.
    std::optional<Entries> read (const std::string& bytes)
    {
        return readSettingsDocument (bytes.data(), bytes.size());
    }

    Entries readByJuce (const std::string& bytes)
    {
        return trevanta::testing::propertiesReadByJuce (bytes);
    }

    // The load's own result is not looked at, so a file that cannot be read gives an empty string,
    // just as an empty file does.
    std::string bytesOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return { static_cast<const char*> (block.getData()), block.getSize() };
    }

    bool writeBytes (const juce::File& file, const std::string& bytes)
    {
        // The tests delete the whole settings folder between rounds, so it has to be made again
        // before the file can be written.
        file.getParentDirectory().createDirectory();
        if (bytes.empty())   // replaceWithData would delete the file
            return file.deleteFile() && file.create().wasOk();
        return file.replaceWithData (bytes.data(), bytes.size());
    }

    /** A juce::String holding exactly these bytes, valid UTF-8 or not (as JUCE's XML reading
        made them from a damaged file). */
    juce::String rawString (const std::string& bytes)
    {
        return juce::String (juce::CharPointer_UTF8 (bytes.data()), juce::CharPointer_UTF8 (bytes.data() + bytes.size()));
    }

    // Lists whatever was moved aside in the folder, of any type: files, folders, pipes and links.
    // Two searches are needed for that, and the contains check keeps an entry found by both from
    // being counted twice. The order of the result is not fixed.
    juce::Array<juce::File> keptAside (const juce::File& folder)
    {
        auto found = folder.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false,
                                            "Trevanta.settings.damaged-*");
        // Broken links are not found by the search above.
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
            if (entry.getFile().getFileName().startsWith ("Trevanta.settings.damaged-") && ! found.contains (entry.getFile()))
                found.add (entry.getFile());
        return found;
    }
}

//==============================================================================
TEST (SettingsDocument, WhatJuceWritesIsReadBackAsJuceReadsIt)
{
    // Values with every kind of character the program can store: a folder with quotes,
    // ampersands, angle brackets (not first), tabs, line breaks, a control character and
    // letters outside ASCII, which JUCE writes as character references.
    const juce::String values[] = {
        "/home/dj/Sets \"live\" & <b-sides>", juce::String::fromUTF8 ("/home/dj/M\xC3\xBAsica/a\xC3\xB1o 2024"), "tab\there", "line\nbreak\r\nend",
        juce::String::fromUTF8 ("\x01 control"), juce::String::fromUTF8 ("\xF0\x9F\x8E\xA7 emoji"), "370 162 1180 780 1.000 max",
        "", "  spaces around  ", "'single' quotes", "-14.100000381469727"
    };

    // createTempFile just picks an unused name and creates nothing, so the name can serve as a
    // folder here.
    const auto folder = juce::File::createTempFile ("trevanta-settings-doc");
    const auto file = folder.getChildFile ("Trevanta.settings");

    {
        // The inner scope closes the PropertiesFile before its bytes are read back.
        juce::PropertiesFile written (file, makeSettingsOptions());
        for (int i = 0; i < (int) std::size (values); ++i)
            written.setValue ("key" + juce::String (i), values[i]);
        // Saving here, and not on destruction, lets the test see whether the writing worked.
        ASSERT_TRUE (written.save());
    }

    const auto bytes = bytesOf (file);
    const auto entries = read (bytes);
    ASSERT_TRUE (entries.has_value()) << bytes;
    ASSERT_EQ (entries->size(), std::size (values));

    // The entries come back in the order they were set, so they can be compared by index: key0
    // holds the folder with the quotes, key10 the number.
    for (size_t i = 0; i < std::size (values); ++i)
    {
        EXPECT_EQ ((*entries)[i].first, "key" + juce::String ((int) i));
        EXPECT_EQ ((*entries)[i].second, values[i]) << i;
    }

    // The loop compares with what was stored, this line with what JUCE makes of the same bytes.
    EXPECT_EQ (*entries, readByJuce (bytes));
    EXPECT_EQ (checkSettingsFile (file).outcome, SettingsFileCheck::Outcome::valid);
    // Checking a valid file must not move anything aside.
    EXPECT_TRUE (keptAside (folder).isEmpty());
    folder.deleteRecursively();
}

TEST (SettingsDocument, AcceptedShapesReadAsJuceReadsThem)
{
    // The expected entries are written out although JUCE's reading is compared as well, so a case
    // passes when all three agree.
    struct Case
    {
        const char* name;
        std::string bytes;
        Entries expected;
    };

    // The list keeps what a map would lose: a key given twice appears twice, in document order.
    // References are resolved to UTF-8, so &#233; becomes C3 A9, while &#1114111; and &#x10FFFF;
    // are two spellings of the same last code point and both become F4 8F BF BF.
    const Case cases[] = {
        { "empty properties", header + "<PROPERTIES/>\n", {} },
        { "no declaration", "<PROPERTIES><VALUE name=\"skin\" val=\"dark\"/></PROPERTIES>", { { "skin", "dark" } } },
        { "byte order mark", "\xEF\xBB\xBF" + document ({ { "skin", "light" } }), { { "skin", "light" } } },
        { "single quotes", header + "<PROPERTIES>\n<VALUE name='view' val='compare'/>\n</PROPERTIES>", { { "view", "compare" } } },
        { "val before name", header + "<PROPERTIES><VALUE val=\"7\" name=\"ride\" /></PROPERTIES>", { { "ride", "7" } } },
        { "open and close tags", header + "<PROPERTIES>\n<VALUE name=\"ride\" val=\"2\">  </VALUE>\n</PROPERTIES>", { { "ride", "2" } } },
        { "attributes over lines", header + "<PROPERTIES>\n  <VALUE name=\"lastFolder\"\n         val=\"/a\"/>\n</PROPERTIES>",
          { { "lastFolder", "/a" } } },
        { "no value", header + "<PROPERTIES><VALUE name=\"skin\"/></PROPERTIES>", { { "skin", "" } } },
        { "no name is dropped", header + "<PROPERTIES><VALUE val=\"x\"/><VALUE name=\"\" val=\"y\"/></PROPERTIES>", {} },
        { "entities", document ({ { "a", "&amp;&lt;&gt;&quot;&apos;" }, { "b", "caf&#233; &#x1F3A7; &#10;" } }),
          { { "a", "&<>\"'" }, { "b", juce::String::fromUTF8 ("caf\xC3\xA9 \xF0\x9F\x8E\xA7 \n") } } },
        { "highest scalar value", document ({ { "a", "&#1114111;&#x10FFFF;" } }),
          { { "a", juce::String::fromUTF8 ("\xF4\x8F\xBF\xBF\xF4\x8F\xBF\xBF") } } },
        { "duplicated key, both in order", document ({ { "ride", "0" }, { "ride", "2" } }), { { "ride", "0" }, { "ride", "2" } } },
        { "angle bracket inside a value", document ({ { "lastFolder", "/sets/&lt;live&gt;" } }), { { "lastFolder", "/sets/<live>" } } },
        { "standalone declaration", "<?xml version='1.0' encoding='utf-8' standalone='yes' ?><PROPERTIES/>", {} },
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        const auto entries = read (k.bytes);
        // The lines below dereference the optional, so the test stops here if the document was
        // refused.
        ASSERT_TRUE (entries.has_value());
        EXPECT_EQ (*entries, k.expected);
        EXPECT_EQ (*entries, readByJuce (k.bytes));
    }
}

namespace
{
    // The bytes are a std::string and not a C string because some cases contain zero bytes.
    struct HostileFile
    {
        const char* name;
        std::string bytes;
    };

    // Keeps the text up to and including the first occurrence of part. Cutting after C3 leaves the
    // first half of a two-byte character at the end. The part has to occur in the text: otherwise
    // npos plus its size wraps round and the cut lands near the start.
    std::string cutAfter (const std::string& text, const std::string& part)
    {
        return text.substr (0, text.find (part) + part.size());
    }

    /** Files that are no settings document: each is refused, and at start-up kept aside. */
    std::vector<HostileFile> hostileFiles()
    {
        // The sound document that several cases damage. Its first 19 bytes end right after the
        // version's value, inside the declaration, and the cut at "dark" leaves "da" as the last
        // bytes.
        const auto valid = document ({ { "skin", "dark" }, { "ride", "2" } });
        // Literals with zero bytes state their length, since std::string would otherwise stop at
        // the first zero. The literal after C0 89 is split because a hex escape takes in every hex
        // digit that follows, and "1180" starts with one. The 13 skipped after the header are
        // "<PROPERTIES>" and its line break. Many cases differ from an accepted one in a single
        // point: "/sets/<live>" is a valid value, but a value whose first character after white
        // space opens a tag is not.
        std::vector<HostileFile> files {
            { "window state with a lone A0 byte", document ({ { "windowState", "100 80 1180 780 1.000\xA0" } }) },
            { "window state with overlong C0 89", document ({ { "windowState", "100 80\xC0\x89" "1180 780 1.000" } }) },
            { "unquoted high bytes after a broken declaration",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?\n\n<PROPERTIES>\n  <VALUE name=\"skin\" val=\xE7\xFF\xFF\xFF/>\n"
              + document ({ { "ride", "1" } }).substr (header.size() + 13) },
            { "cut after 19 bytes", valid.substr (0, 19) },
            { "cut inside a value", valid.substr (0, valid.find ("dark") + 2) },
            { "cut inside a character", cutAfter (document ({ { "lastFolder", "/M\xC3\xBAsica" } }), "\xC3") },
            { "empty file", "" },
            { "only white space", " \n\t\n" },
            { "only a byte order mark", "\xEF\xBB\xBF" },
            { "only a declaration", header },
            { "byte order mark of UTF-16", std::string ("\xFF\xFE<\0P\0", 6) },
            { "surrogate", document ({ { "skin", "\xED\xA0\x80" } }) },
            { "zero byte", document ({ { "skin", std::string ("da\0rk", 5) } }) },
            { "nested elements", header + "<PROPERTIES><VALUE name=\"skin\" val=\"dark\"><a><b><c/></b></a></VALUE></PROPERTIES>" },
            { "deep nesting", header + "<PROPERTIES>" + std::string (3000, '<') + "</PROPERTIES>" },
            { "another element", header + "<PROPERTIES><ITEM name=\"skin\" val=\"dark\"/></PROPERTIES>" },
            { "another root", header + "<SETTINGS><VALUE name=\"skin\" val=\"dark\"/></SETTINGS>" },
            { "another attribute", header + "<PROPERTIES><VALUE name=\"skin\" val=\"dark\" x=\"1\"/></PROPERTIES>" },
            { "attribute twice", header + "<PROPERTIES><VALUE name=\"skin\" name=\"ride\" val=\"2\"/></PROPERTIES>" },
            { "unquoted value", header + "<PROPERTIES><VALUE name=\"skin\" val=dark/></PROPERTIES>" },
            { "text inside a value", header + "<PROPERTIES><VALUE name=\"skin\" val=\"dark\">light</VALUE></PROPERTIES>" },
            { "comment", header + "<!-- made by hand --><PROPERTIES/>" },
            { "processing instruction", header + "<PROPERTIES><?x y?></PROPERTIES>" },
            { "document type with an entity", "<!DOCTYPE p [<!ENTITY e SYSTEM \"/etc/passwd\">]>" + document ({ { "skin", "&e;" } }) },
            { "character data", header + "<PROPERTIES><![CDATA[x]]></PROPERTIES>" },
            { "reference to character 0", document ({ { "skin", "&#0;" } }) },
            { "reference to a surrogate", document ({ { "skin", "&#xD800;" } }) },
            { "reference past Unicode", document ({ { "skin", "&#x110000;" } }) },
            { "reference with too many digits", document ({ { "skin", "&#000000065;" } }) },
            { "reference without digits", document ({ { "skin", "&#;" } }) },
            { "reference without its semicolon", document ({ { "skin", "&#65" } }) },
            { "decimal reference with a letter", document ({ { "skin", "&#6a;" } }) },
            { "unknown entity", document ({ { "skin", "&nbsp;" } }) },
            { "entity in capitals", document ({ { "skin", "&AMP;" } }) },
            { "bare ampersand", document ({ { "skin", "a & b" } }) },
            { "bare angle bracket", document ({ { "skin", "a < b" } }) },
            { "raw control character", document ({ { "skin", "a\x01" "b" } }) },
            { "value that is XML", document ({ { "skin", "&lt;PROPERTIES/&gt;" } }) },
            { "value that is XML after spaces", document ({ { "lastFolder", " &#10;&#x3000;&lt;a/&gt;" } }) },
            { "trailing text", valid + "x" },
            { "two roots", valid + "<PROPERTIES/>" },
            { "no closing tag", header + "<PROPERTIES>\n  <VALUE name=\"skin\" val=\"dark\"/>\n" },
            { "closing tag of another element", header + "<PROPERTIES></VALUE>" },
            { "encoding other than UTF-8", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><PROPERTIES/>" },
            { "declaration with odd text", "<?xml version=\"1.0\" \xC3\xA9?><PROPERTIES/>" },
            { "declaration not closed", "<?xml version=\"1.0\"<PROPERTIES/>" },
            { "two names run together",   "<?xml versionencoding=\"UTF-8\"?><PROPERTIES/>" },
            { "three names run together", "<?xml versionencodingstandalone=\"yes\"?><PROPERTIES/>" },
            { "long prolog", std::string (2000, ' ') + "<PROPERTIES/>" },
            { "huge attribute name", header + "<PROPERTIES><VALUE " + std::string (5000, 'n') + "=\"1\"/></PROPERTIES>" },
            { "binary properties", std::string ("PROP\x01\0\0\0skin\0dark\0", 18) },
        };

        std::string many = header + "<PROPERTIES>";
        // The loop runs one past the limit, and each key is distinct, so the number of entries is
        // the one thing wrong with this document.
        for (int i = 0; i <= maxSettingsEntries; ++i)
            many += "<VALUE name=\"k" + std::to_string (i) + "\" val=\"1\"/>";
        files.push_back ({ "more entries than any file of ours", many + "</PROPERTIES>" });

        // The value alone is as long as the whole file may be; the markup around it takes the
        // document over the limit.
        files.push_back ({ "larger than a settings file can be",
                           document ({ { "lastFolder", std::string (maxSettingsFileBytes, 'a') } }) });
        return files;
    }
}

// Each document must be refused as a whole. A reader that returned the entries found before the
// damage would fail here.
TEST (SettingsDocument, HostileBytesAreRefused)
{
    for (const auto& k : hostileFiles())
    {
        SCOPED_TRACE (k.name);
        EXPECT_FALSE (read (k.bytes).has_value());
    }

    // A huge attribute within the size limit is still a document.
    const auto big = document ({ { "lastFolder", "/" + std::string (900 * 1024, 'a') } });
    // The refusal above is about total size, not about a long value: this one has 900 * 1024 + 1 =
    // 921601 characters, the slash included, and comes back whole.
    const auto entries = read (big);
    ASSERT_TRUE (entries.has_value());
    EXPECT_EQ ((*entries)[0].second.length(), 900 * 1024 + 1);
}

//==============================================================================
namespace
{
    // Runs the program's start against whatever a test has put at the file's place, in a folder
    // below the test's temporary one. One build and one destroy stand for one run of the program,
    // so two of them in a row show what a later start finds.
    class SettingsFileAtStart : public fixtures::MainComponentTest
    {
    protected:
        // The skin is state of the whole process, and a test can leave it at another value, as the
        // one with the dark skin does. It is put back to 1 so that the next test does not depend
        // on the order.
        void TearDown() override
        {
            MainComponentTest::TearDown();
            loadSkinPalette (1);
        }

        juce::File folder() const { return temp / "settings"; }
        juce::File file() const { return folder().getChildFile ("Trevanta.settings"); }

        // The reference is good until fixtures::destroy is called on the component. Tests that
        // start again destroy the old one first, so that two of them do not work on the same
        // settings file.
        MainComponent& build()
        {
            component = fixtures::makeComponent (fixtures::makeOptions (world, gates, folder()), gates);
            return *component;
        }

        /** Starts with whatever lies at the file's place and checks the outcome: defaults, the
            damaged thing kept beside (checked by keptAsExpected), and a fresh, valid file. */
        void expectStartFromDefaults (const std::function<void (const juce::File& kept)>& keptAsExpected)
        {
            // Skin 0 and Spanish both differ from the defaults expected below, skin 1 and English,
            // so the checks show that the start itself set them.
            loadSkinPalette (0);
            setUiLanguage (UiLanguage::Spanish);

            auto& c = build();
            const auto& s = c.planSettings;
            EXPECT_TRUE (s.autoTarget);
            EXPECT_FLOAT_EQ (s.rangeDb, 6.0f);
            EXPECT_EQ (s.rideStyle, 1);
            EXPECT_FLOAT_EQ (s.limitDb, 1.0f);
            EXPECT_FLOAT_EQ (s.ceilingDbtp, -0.1f);
            EXPECT_EQ (c.outputFormat, 0);
            EXPECT_EQ (currentSkin, 1);
            EXPECT_EQ (getUiLanguage(), UiLanguage::English);

            const auto kept = keptAside (folder());
            // Exactly one: the folder must hold nothing kept from an earlier start when this is
            // called, which is why callers that loop or try several things delete it first.
            ASSERT_EQ (kept.size(), 1);
            keptAsExpected (kept[0]);

            // The fresh file must be there right after the start, before any setting is changed.
            ASSERT_TRUE (file().existsAsFile());
            EXPECT_TRUE (read (bytesOf (file())).has_value()) << bytesOf (file());

            // What is written from now on is read again at the next start.
            c.rideStyleButtons[2].setToggleState (true, juce::sendNotification);
            // Both c and s refer to the component, so neither may be used after this line.
            fixtures::destroy (component, gates);
            // The default style is 1, so reading 2 shows that the value came from the new file.
            EXPECT_EQ (build().planSettings.rideStyle, 2);
            // Still one: the second start found a valid file and moved nothing aside.
            EXPECT_EQ (keptAside (folder()).size(), 1);
            fixtures::destroy (component, gates);
        }
    };
}

TEST_F (SettingsFileAtStart, ADamagedFileIsKeptBesideByteForByteAndDefaultsAreUsed)
{
    for (const auto& k : hostileFiles())
    {
        SCOPED_TRACE (k.name);
        // Each round starts from an empty place, so that the kept file found afterwards belongs to
        // this case.
        folder().deleteRecursively();
        ASSERT_TRUE (writeBytes (file(), k.bytes));

        expectStartFromDefaults ([&] (const juce::File& kept)
        {
            EXPECT_TRUE (kept.getFileName().matchesWildcard ("Trevanta.settings.damaged-????????" "-??????*", false))
                << kept.getFileName();
            // The copy is compared as raw bytes, so zero bytes, broken UTF-8 and an empty file all
            // have to survive the move.
            EXPECT_EQ (bytesOf (kept), k.bytes);
        });
    }
}

// Four things that a plain read of the file cannot cope with, each of which must be moved as it
// is: a folder, a pipe, a link and an unreadable file. After each one the start must end in
// defaults and a fresh file, as for damaged text.
TEST_F (SettingsFileAtStart, SomethingElseAtThePlaceOfTheFileIsMovedAside)
{
    // A folder (with a file inside, which goes with it).
    ASSERT_TRUE (folder().getChildFile ("Trevanta.settings").createDirectory());
    ASSERT_TRUE (folder().getChildFile ("Trevanta.settings/inside.txt").replaceWithText ("kept"));
    expectStartFromDefaults ([] (const juce::File& kept)
    {
        // The folder must be moved whole; a copy or a new folder of the same name would lack the
        // file inside.
        EXPECT_TRUE (kept.isDirectory());
        EXPECT_EQ (kept.getChildFile ("inside.txt").loadFileAsString(), "kept");
    });

    // A named pipe: opening it for reading would wait for a writer for ever.
    folder().deleteRecursively();
    ASSERT_TRUE (folder().createDirectory());
    // If the start opened this pipe before looking at its type, the test would hang here instead
    // of failing.
    ASSERT_EQ (::mkfifo (file().getFullPathName().toRawUTF8(), 0600), 0);
    expectStartFromDefaults ([] (const juce::File& kept)
    {
        // lstat looks at the entry itself without opening it, so the check cannot block on the
        // pipe either.
        struct stat info {};
        ASSERT_EQ (::lstat (kept.getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_TRUE (S_ISFIFO (info.st_mode));
    });

    // A link to itself.
    folder().deleteRecursively();
    ASSERT_TRUE (folder().createDirectory());
    // The target is relative and names the link itself, so following it fails with a loop. The
    // link has to be recognised without being followed.
    ASSERT_EQ (::symlink ("Trevanta.settings", file().getFullPathName().toRawUTF8()), 0);
    expectStartFromDefaults ([] (const juce::File& kept) { EXPECT_TRUE (kept.isSymbolicLink()); });

    // A file that cannot be read (only when the tests do not run with every permission).
    if (::geteuid() != 0)
    {
        folder().deleteRecursively();
        // The document itself is valid and sets the ride to 2, while the defaults expected by the
        // helper have 1. The missing permission is thus the sole reason for it to be set aside.
        ASSERT_TRUE (writeBytes (file(), document ({ { "ride", "2" } })));
        ASSERT_EQ (::chmod (file().getFullPathName().toRawUTF8(), 0), 0);
        // The permission is given back before the comparison, since the kept file still has mode 0
        // and could not be read.
        expectStartFromDefaults ([] (const juce::File& kept)
        {
            ::chmod (kept.getFullPathName().toRawUTF8(), 0600);
            EXPECT_EQ (bytesOf (kept), document ({ { "ride", "2" } }));
        });
    }
}

TEST_F (SettingsFileAtStart, AValidFileStaysAndAMissingOneIsNotCreatedByReading)
{
    // A whole run without a change of settings, on an empty place: neither the start nor the end
    // may leave a file behind.
    build();
    fixtures::destroy (component, gates);
    EXPECT_FALSE (file().exists());

    // Both values differ from the defaults, ride 1 and skin 1, so reading 0 and 2 below shows that
    // the file was used.
    const auto valid = document ({ { "ride", "0" }, { "skin", "dark" } });
    ASSERT_TRUE (writeBytes (file(), valid));
    EXPECT_EQ (build().planSettings.rideStyle, 0);
    EXPECT_EQ (currentSkin, 2);
    fixtures::destroy (component, gates);
    EXPECT_TRUE (keptAside (folder()).isEmpty());
    // The file is byte for byte the same after a complete run, so a valid file is not rewritten in
    // the program's own layout.
    EXPECT_EQ (bytesOf (file()), valid);
}

// The folder is not emptied between the rounds here. The three starts follow each other directly,
// so the names of the kept files have to differ even when hardly any time lies between them.
TEST_F (SettingsFileAtStart, EveryDamagedFileOfARunIsKeptUnderItsOwnName)
{
    for (int i = 0; i < 3; ++i)
    {
        // This replaces the fresh file that the round before left in the same place.
        ASSERT_TRUE (writeBytes (file(), "damaged " + std::to_string (i)));
        build();
        fixtures::destroy (component, gates);
    }

    const auto kept = keptAside (folder());
    ASSERT_EQ (kept.size(), 3);
    // The folder listing has no fixed order, so the contents are compared as a set. Three distinct
    // texts also show that no kept file overwrote another.
    std::set<std::string> contents;
    for (const auto& f : kept)
        contents.insert (bytesOf (f));
    EXPECT_EQ (contents, (std::set<std::string> { "damaged 0", "damaged 1", "damaged 2" }));
}

TEST_F (SettingsFileAtStart, TextsOfTheUsersOwnFileThatJuceWroteComeBackUnchanged)
{
    // A folder name with characters JUCE's writer escapes, stored and read at the next start.
    const auto odd = temp / juce::String::fromUTF8 ("Sets \"A&B\" <1> caf\xC3\xA9 \xF0\x9F\x8E\xA7");
    // The folder really exists, so the stored path is one that a user could have chosen.
    ASSERT_TRUE (odd.createDirectory());

    {
        auto& c = build();
        c.settings->setValue (settingKeys::lastFolder.name, odd.getFullPathName());
        c.settings->setValue (settingKeys::windowState.name, "10 20 1100 700 1.000 max");
        // The first run ends here, and c with it. What the second run knows comes from the file.
        fixtures::destroy (component, gates);
    }

    auto& c = build();
    EXPECT_TRUE (keptAside (folder()).isEmpty());
    EXPECT_EQ (readTextSetting (*c.settings, settingKeys::lastFolder), odd.getFullPathName());
    // The window state is read through a newly opened settings file and not through the
    // component's settings, so it is checked as it stands on disk.
    EXPECT_EQ (readTextSetting (*openSettingsFile (file()), settingKeys::windowState), "10 20 1100 700 1.000 max");
}

//==============================================================================
TEST (SettingsValues, NumbersAreReadOnlyInTheirPlainForm)
{
    // No number means that the text must be refused, not that it reads as 0.
    struct Case
    {
        juce::String text;
        std::optional<double> number;
    };

    // Spaces around a number are allowed, spaces inside are not, and one side of the point may be
    // empty but not both. 1e308 still fits a double, while 1e999 would become infinity and is
    // refused like the words nan and inf. Forty-one nines would fit a double too, but are refused
    // all the same. Digits of other scripts do not count as digits, and a broken byte after a
    // valid digit spoils the whole text.
    const Case cases[] = {
        { "-14", -14.0 }, { " 6.5 ", 6.5 }, { "+2", 2.0 }, { "-2e1", -20.0 }, { "1E-2", 0.01 }, { ".5", 0.5 },
        { "5.", 5.0 }, { "-14.100000381469727", -14.100000381469727 }, { "1e308", 1e308 },
        { "", std::nullopt }, { " ", std::nullopt }, { "12abc", std::nullopt }, { "nan", std::nullopt },
        { "NaN", std::nullopt }, { "inf", std::nullopt }, { "-inf", std::nullopt }, { "1e999", std::nullopt },
        { "1e1000", std::nullopt }, { "0x10", std::nullopt }, { "1.2.3", std::nullopt }, { "--1", std::nullopt },
        { "1e", std::nullopt }, { ".", std::nullopt }, { "e5", std::nullopt }, { "1 2", std::nullopt },
        { juce::String::fromUTF8 ("\xD9\xA3"), std::nullopt },                          // an Arabic-Indic three
        { juce::String::fromUTF8 ("\xEF\xBC\x91"), std::nullopt },                      // a full-width one
        { juce::String::repeatedString ("9", 41), std::nullopt },
        { rawString ("1\xC0"), std::nullopt }, { rawString ("\xF0"), std::nullopt },
    };

    for (const auto& k : cases)
    {
        const auto number = parseSettingNumber (k.text);
        // Both must agree on whether there is a number before the values can be compared.
        ASSERT_EQ (number.has_value(), k.number.has_value()) << k.text;
        if (number)
            EXPECT_DOUBLE_EQ (*number, *k.number) << k.text;
    }
}

TEST (SettingsValues, IntegersAndFlags)
{
    struct IntegerCase
    {
        juce::String text;
        std::optional<juce::int64> value;
    };

    // Whole numbers too large for 64 bits are not refused: they stop at 10 to the 15th, with their
    // sign. 4294967296 is one past the largest unsigned 32-bit value and has to come back whole.
    // 1.5 is refused, not cut to 1.
    const IntegerCase integers[] = {
        { "2", 2 }, { " -3 ", -3 }, { "+4", 4 }, { "4294967296", 4294967296LL },
        { "99999999999999999999999", 1000000000000000LL }, { "-99999999999999999999999", -1000000000000000LL },
        { "1.5", std::nullopt }, { "", std::nullopt }, { "-", std::nullopt }, { "2x", std::nullopt },
        { "0x2", std::nullopt }, { rawString ("2\xE7"), std::nullopt },
    };

    // This compares the optionals themselves, so a refusal matches an expected refusal without a
    // separate check.
    for (const auto& k : integers)
        EXPECT_EQ (parseSettingInteger (k.text), k.value) << k.text;

    struct FlagCase
    {
        const char* text;
        bool value;
    };

    // The default of the key here is true.
    const FlagCase flags[] = {
        { "1", true }, { "0", false }, { "true", true }, { "FALSE", false }, { " 0 ", false }, { "7", true },
        { "no", true }, { "", true }, { "0.0", true }
    };

    // Each text goes through a property set of its own. "no", "0.0" and the empty text give true
    // because they are not understood and the key's default takes over; "0" and "FALSE" are
    // understood and switch the flag off.
    for (const auto& k : flags)
    {
        juce::PropertySet values;
        values.setValue (settingKeys::autoTarget.name, k.text);
        EXPECT_EQ (readFlagSetting (values, settingKeys::autoTarget), k.value) << k.text;
    }
}

TEST (SettingsValues, EveryKeyOfTheTableIsDistinctAndItsDefaultLiesInItsRange)
{
    std::set<std::string> names;

    for (const auto* key : settingKeys::all)
    {
        // insert reports false for a name already in the set, so two keys that would share one
        // entry in the file are caught.
        EXPECT_TRUE (names.insert (key->name).second) << key->name;

        // Just these two kinds have a range to check; a flag or a text has no minimum and maximum.
        if (key->kind == SettingKey::Kind::number || key->kind == SettingKey::Kind::integer)
        {
            EXPECT_LT (key->minimum, key->maximum) << key->name;
            EXPECT_GE (key->defaultValue, key->minimum) << key->name;
            EXPECT_LE (key->defaultValue, key->maximum) << key->name;
            // Limiting the default has to give it back, so a value read at its default does not
            // shift. The small tolerance leaves room for rounding.
            EXPECT_NEAR (limitToSetting (*key, key->defaultValue), key->defaultValue, 1e-9) << key->name;
        }
    }
}

TEST (SettingsValues, ALastCheckThatIsNotPlainDigitsIsNoCheckYet)
{
    const juce::int64 now = 1'700'000'000'000LL;
    // A check 1000 before now is recent, so the undamaged text is not due. The damaged texts are
    // mostly built from the same digits, so a reader that skipped the bad bytes would wrongly call
    // them recent.
    const auto recent = std::to_string (now - 1000);

    struct Case
    {
        juce::String text;
        bool due;
    };

    // C0 B0 is a two-byte spelling of the digit 0, which UTF-8 forbids. A lenient decoder would
    // take it for one more digit in the middle of the number.
    const Case cases[] = {
        { juce::String (recent), false },
        { rawString (recent + "\xA0"), true },
        { rawString (recent.substr (0, 5) + "\xC0\xB0" + recent.substr (5)), true },   // overlong "0"
        { rawString ("\xE7\xFF\xFF\xFF"), true },
        { rawString (recent + "\xF0"), true },
        { juce::String::fromUTF8 ("\xD9\xA1\xD9\xA7"), true },                           // Arabic-Indic digits
        { juce::String (recent) + "abc", true },
    };

    for (const auto& k : cases)
        EXPECT_EQ (updates::isUpdateCheckDue (k.text, now), k.due) << k.text.toStdString();
}

TEST (SettingsValues, AConfigurationFolderThatIsNotUtf8IsNotUsed)
{
    const char* previous = std::getenv ("XDG_CONFIG_HOME");
    // The text is copied because the pointer from getenv may no longer be valid once setenv has
    // run. The pointer is kept just to tell an unset variable from an empty one.
    const std::string kept = previous != nullptr ? previous : "";

    // juce::File would never return from a path like this one.
    ::setenv ("XDG_CONFIG_HOME", "/tmp/\xD6//x", 1);
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    // D6 announces a second byte, and the slash after it is not one, so the folder is passed over
    // for .config below the home folder.
    EXPECT_EQ (settingsFileLocation ({}), home.getChildFile (".config/Orvik/Trevanta.settings"));

    ::setenv ("XDG_CONFIG_HOME", "/tmp/\xC3\xA9t\xC3\xA9", 1);
    // The counterpart: letters outside ASCII in valid UTF-8 are no reason to pass a folder over,
    // and the path is taken as it stands.
    EXPECT_EQ (settingsFileLocation ({}).getFullPathName(), juce::String::fromUTF8 ("/tmp/\xC3\xA9t\xC3\xA9/Orvik/Trevanta.settings"));

    // The environment belongs to the whole process, so later tests would otherwise look for
    // settings below /tmp. A variable that was not set is removed again, not set to an empty text.
    if (previous != nullptr)
        ::setenv ("XDG_CONFIG_HOME", kept.c_str(), 1);
    else
        ::unsetenv ("XDG_CONFIG_HOME");
}

TEST (SettingsValues, AHomeFolderThatIsNotUtf8IsNotUsed)
{
    const char* previousConfig = std::getenv ("XDG_CONFIG_HOME");
    // Both variables are copied before the first change, for the same reason as in the test above.
    const std::string keptConfig = previousConfig != nullptr ? previousConfig : "";
    const char* previousHome = std::getenv ("HOME");
    const std::string keptHome = previousHome != nullptr ? previousHome : "";

    // Without a configuration folder the settings go under the home folder, which juce::File
    // would never return from either when its text is like this one: the user's home folder
    // from the system's user list is taken instead.
    ::unsetenv ("XDG_CONFIG_HOME");
    // The entry of the user the tests run as. Its memory belongs to the system library and can be
    // overwritten by a later call, so the folder is copied into a juce::File straight away.
    const auto* account = ::getpwuid (::geteuid());
    ASSERT_NE (account, nullptr);
    const auto listed = juce::File (juce::String::fromUTF8 (account->pw_dir));

    struct Case
    {
        std::string home;
        juce::File expected;
    };

    // The first three are not UTF-8: a lead byte without its second byte, an overlong spelling of
    // the slash and a surrogate. The fourth is valid text but not an absolute path, and it falls
    // back in the same way. The last one, accents and all, is used directly, which shows that HOME
    // is still read.
    const Case cases[] = {
        { "/tmp/\xD6//x",            listed.getChildFile (".config/Orvik/Trevanta.settings") },
        { "/tmp/\xC0\xAF//x",        listed.getChildFile (".config/Orvik/Trevanta.settings") },
        { "/tmp/a\xED\xA0\x80",      listed.getChildFile (".config/Orvik/Trevanta.settings") },
        { "relative/home",           listed.getChildFile (".config/Orvik/Trevanta.settings") },
        { "/tmp/\xC3\xA9t\xC3\xA9",   juce::File (juce::String::fromUTF8 ("/tmp/\xC3\xA9t\xC3\xA9/.config/Orvik/Trevanta.settings")) },
    };

    for (const auto& c : cases)
    {
        ::setenv ("HOME", c.home.c_str(), 1);
        // The location is worked out anew for each HOME; a result remembered from the first case
        // would fail at the last.
        EXPECT_EQ (settingsFileLocation ({}), c.expected) << c.home;
    }

    // HOME is restored before XDG_CONFIG_HOME, but the order does not matter: each is put back
    // from its own copy, or removed if it was not set.
    if (previousHome != nullptr)
        ::setenv ("HOME", keptHome.c_str(), 1);
    else
        ::unsetenv ("HOME");

    if (previousConfig != nullptr)
        ::setenv ("XDG_CONFIG_HOME", keptConfig.c_str(), 1);
    else
        ::unsetenv ("XDG_CONFIG_HOME");
}
