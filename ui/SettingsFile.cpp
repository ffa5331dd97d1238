/*
 * Checks the settings file byte by byte before JUCE's own parser gets to read it. The path runs
 * from openSettingsFile through checkSettingsFile and readSettingsBytes to readSettingsDocument,
 * which accepts or refuses the whole text. A refused file is renamed beside its old place, so that
 * a fresh one can be written there. The check has to come before the juce::PropertiesFile is built
 * on the same path, since that constructor loads the file at once. The accepted entries serve only
 * as proof here: JUCE reads the file again for the values.
 */
#include "ui/SettingsFile.h"

#include "engine/platform/Platform.h"
#include "engine/texts/StrictUtf8.h"
#include "engine/texts/Translation.h"
#include "ui/SettingsKeys.h"
#include "ui/widgets/Skin.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
 #include <cerrno>
 #include <cstdio>
 #include <fcntl.h>
 #include <pwd.h>
 #include <sys/stat.h>
 #include <unistd.h>
 // Selects the stat, lstat and rename calls below; elsewhere the juce::File functions do that
 // work.
 #define TREVANTA_POSIX_SETTINGS 1
#else
 #define TREVANTA_POSIX_SETTINGS 0
#endif

namespace trevanta
{
    juce::PropertiesFile::Options makeSettingsOptions()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = "Trevanta";
        options.filenameSuffix = ".settings";
        options.folderName = "Orvik";
        options.osxLibrarySubFolder = "Application Support";
        options.commonToAllUsers = false;
        // Key names must match exactly: "targetlufs" would not find the value stored as
        // "targetLufs".
        options.ignoreCaseOfKeyNames = false;
        // openSettingsFile turns this on in its own copy when a damaged file could not be moved.
        options.doNotSave = false;
        options.millisecondsBeforeSaving = 3000;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        options.processLock = nullptr;
        return options;
    }

    juce::File settingsFileLocation (const juce::File& folder)
    {
        const auto options = makeSettingsOptions();
        const auto fileName = options.applicationName + options.filenameSuffix;

        if (folder != juce::File())
            return folder.getChildFile (fileName);

       #if JUCE_LINUX || JUCE_BSD
        // JUCE would use ~/Orvik; settings belong under the user's configuration folder. The
        // folders come from the environment and the user list: each is checked as bytes
        // first, since a path that is not UTF-8 can hang juce::File.
        const auto absoluteFolder = [] (const char* value) -> std::optional<juce::File>
        {
            // The null test comes first because strlen cannot take a null pointer. A relative path
            // or an empty variable fails the '/' test and counts as not set, so the next source is
            // tried.
            if (value != nullptr)
                if (auto text = stringFromStrictUtf8 (value, std::strlen (value)); text && text->startsWithChar ('/'))
                    return juce::File (*text);

            return std::nullopt;
        };

        auto base = absoluteFolder (std::getenv ("XDG_CONFIG_HOME"));

        if (! base)
        {
            auto home = absoluteFolder (std::getenv ("HOME"));

            if (! home)
            {
                // What JUCE would fall back to without HOME, checked the same way.
                if (const auto* account = ::getpwuid (::geteuid()))
                    home = absoluteFolder (account->pw_dir);
            }

            if (! home)
                return {};   // nowhere to keep them: the settings live in memory for this run

            // With HOME as /home/user and no usable XDG_CONFIG_HOME, the result is
            // /home/user/.config/Orvik/Trevanta.settings.
            base = home->getChildFile (".config");
        }

        return base->getChildFile (options.folderName).getChildFile (fileName);
       #else
        return options.getDefaultFile();
       #endif
    }

    //==============================================================================
    namespace
    {
        /** Reads one settings document front to back. Every step moves forward or fails, so
            it ends after at most one look at each byte. */
        class SettingsDocumentReader
        {
        public:
            // Keeps a view and copies nothing, so the bytes must outlive the reader.
            SettingsDocumentReader (const char* bytes, size_t size) : text (bytes, size) {}

            std::optional<std::vector<std::pair<juce::String, juce::String>>> read()
            {
                // Checking the encoding of the whole text first lets the later steps compare
                // single bytes: a quote, '&' or '<' can never be part of a longer UTF-8 sequence.
                // Ruling out zero bytes leaves '\0' from peek() with one meaning, the end of the
                // text.
                if (! isStrictUtf8 (text.data(), text.size()) || text.find ('\0') != std::string_view::npos)
                    return std::nullopt;

                // The byte order mark is optional, so the result of this call does not matter.
                take ("\xEF\xBB\xBF");
                skipSpace();

                if (take ("<?xml"))
                    if (! readDeclaration())
                        return std::nullopt;

                skipSpace();

                // JUCE looks for the outer element in the first 8 KiB only.
                if (position > maxPrologBytes || ! take ("<PROPERTIES"))
                    return std::nullopt;

                // Only white space may stand between the element's name and its end, so an
                // attribute on the outer element or a longer name such as "<PROPERTIESX>" is
                // refused below.
                skipSpace();
                std::vector<std::pair<juce::String, juce::String>> entries;

                // The short form "<PROPERTIES/>" skips the loop and gives an empty list, which is
                // a valid document and not a failure.
                if (! take ("/>"))
                {
                    if (! take (">"))
                        return std::nullopt;

                    for (;;)
                    {
                        skipSpace();

                        // Tried before the entry limit is tested, so a document with exactly
                        // maxSettingsEntries entries can still close.
                        if (take ("</PROPERTIES"))
                        {
                            skipSpace();

                            if (! take (">"))
                                return std::nullopt;

                            break;
                        }

                        // The limit counts stored entries; those that readEntry drops for want of
                        // a name do not add to it. Comments, text and unknown elements fail at
                        // "<VALUE".
                        if ((int) entries.size() >= maxSettingsEntries || ! take ("<VALUE") || ! readEntry (entries))
                            return std::nullopt;
                    }
                }

                skipSpace();

                // Anything but white space after the outer element, even a comment, refuses the
                // document.
                if (position != text.size())
                    return std::nullopt;

                // A name that occurs twice gives two pairs here; nothing is merged.
                return entries;
            }

        private:
            // Limits the offset at which "<PROPERTIES" starts, counting the mark, the declaration
            // and the white space before it: 1024 passes, 1025 does not. That stays well inside
            // the part JUCE searches.
            static constexpr size_t maxPrologBytes = 1024;

            static bool isSpace (char c) noexcept
            {
                return c == ' ' || c == '\t' || c == '\n' || c == '\r';
            }

            bool atEnd() const noexcept { return position >= text.size(); }
            // At the end this gives '\0', which is neither kind of quote, so callers that expect a
            // quote need no separate end test.
            char peek() const noexcept { return atEnd() ? '\0' : text[position]; }

            // Moves past the literal only on a full match. A failed call leaves position alone,
            // which lets callers try alternatives one after the other. Near the end substr gives a
            // shorter piece, which simply compares unequal.
            bool take (std::string_view literal) noexcept
            {
                if (text.substr (position, literal.size()) != literal)
                    return false;

                position += literal.size();
                return true;
            }

            /** Skips white space; whether there was any. */
            bool skipSpace() noexcept
            {
                const auto start = position;

                while (! atEnd() && isSpace (text[position]))
                    ++position;

                return position > start;
            }

            /** After "<?xml": pseudo-attributes of letters, digits and ". _ -" up to "?>";
                an encoding, when named, is UTF-8. */
            bool readDeclaration()
            {
                for (;;)
                {
                    // White space is needed before each pseudo-attribute but not before "?>", so
                    // version="1.0"encoding="UTF-8" is refused while "<?xml?>" passes.
                    const bool spaced = skipSpace();

                    if (take ("?>"))
                        return true;

                    if (! spaced)
                        return false;

                    std::string_view name;

                    // The order of the names is free and none of them is required. Any other name
                    // leaves name empty and ends the reading.
                    for (auto candidate : { std::string_view ("version"), std::string_view ("encoding"),
                                            std::string_view ("standalone") })
                    {
                        if (take (candidate))
                        {
                            name = candidate;
                            break;
                        }
                    }

                    if (name.empty())
                        return false;

                    skipSpace();

                    if (! take ("="))
                        return false;

                    skipSpace();
                    // Remembered because the value has to close with the same kind of quote that
                    // opened it.
                    const auto quote = peek();

                    if (quote != '"' && quote != '\'')
                        return false;

                    ++position;
                    const auto start = position;

                    while (! atEnd() && (juce::CharacterFunctions::isLetterOrDigit (text[position])
                                         || text[position] == '.' || text[position] == '_' || text[position] == '-'))
                        ++position;

                    const auto value = text.substr (start, position - start);

                    // The run above stops at the first character outside its set, so a value with
                    // a space in it fails here, where the quote is expected. A value has 1 to 32
                    // characters.
                    if (value.empty() || value.size() > 32 || ! take (std::string_view (&quote, 1)))
                        return false;

                    // The bytes were already checked as UTF-8, so a declaration naming another
                    // encoding would contradict them. Case does not matter: "utf-8" passes.
                    if (name == "encoding" && ! juce::String (value.data(), value.size()).equalsIgnoreCase ("UTF-8"))
                        return false;
                }
            }

            /** After "<VALUE": the attributes name and val (each at most once, in either
                order), then "/>" or "></VALUE>". An entry without a name is dropped, as
                JUCE's reading drops it. */
            bool readEntry (std::vector<std::pair<juce::String, juce::String>>& entries)
            {
                // An optional tells an attribute that is absent from one that is present but
                // empty, which is also how a second occurrence is noticed.
                std::optional<std::string> name, value;

                for (;;)
                {
                    const bool spaced = skipSpace();

                    if (take ("/>"))
                        break;

                    // The long form may hold white space only; text or a child element fails at
                    // "</VALUE".
                    if (take (">"))
                    {
                        skipSpace();

                        if (! take ("</VALUE"))
                            return false;

                        skipSpace();

                        if (! take (">"))
                            return false;

                        break;
                    }

                    if (! spaced)
                        return false;

                    std::optional<std::string>* target = nullptr;

                    // This matches a mere beginning too, but a longer word such as "names" then
                    // fails at the "=" below.
                    if (take ("name"))
                        target = &name;
                    else if (take ("val"))
                        target = &value;

                    // Catches both an unknown attribute and a repeated one.
                    if (target == nullptr || target->has_value())
                        return false;

                    skipSpace();

                    if (! take ("="))
                        return false;

                    skipSpace();
                    std::string decoded;

                    if (! readQuoted (decoded))
                        return false;

                    *target = std::move (decoded);
                }

                // Tested on the decoded text, because readQuoted refuses a plain '<' but lets
                // "&lt;" through: val="&lt;b&gt;" becomes "<b>" and refuses the document. This
                // holds for an entry without a name as well.
                if (value && startsLikeAnElement (*value))
                    return false;

                // An entry with a name but no val is kept with an empty text.
                if (name && ! name->empty())
                    entries.emplace_back (juce::String::fromUTF8 (name->data(), (int) name->size()),
                                          value ? juce::String::fromUTF8 (value->data(), (int) value->size())
                                                : juce::String());

                return true;
            }

            /** A quoted attribute value, its entities decoded into UTF-8. */
            bool readQuoted (std::string& out)
            {
                const auto quote = peek();

                if (quote != '"' && quote != '\'')
                    return false;

                ++position;

                while (! atEnd())
                {
                    const auto c = text[position];

                    // Only the opening kind of quote ends the value; the other kind is ordinary
                    // text inside it.
                    if (c == quote)
                    {
                        ++position;
                        return true;
                    }

                    if (c == '<')
                        return false;

                    // Without the cast, bytes from 0x80 up would be negative where char is signed,
                    // and every non-ASCII letter would be refused as a control character.
                    if ((unsigned char) c < 0x20 && ! isSpace (c))
                        return false;

                    if (c == '&')
                    {
                        // readEntity moves position past the entity itself, so the step at the end
                        // of the loop must be left out.
                        if (! readEntity (out))
                            return false;

                        continue;
                    }

                    out += c;
                    ++position;
                }

                // The text ended before the closing quote.
                return false;
            }

            bool readEntity (std::string& out)
            {
                // Each entity is decoded once and its result is not scanned again: "&amp;lt;"
                // gives the text "&lt;", not '<'.
                static constexpr std::pair<std::string_view, char> named[] = {
                    { "&amp;", '&' }, { "&lt;", '<' }, { "&gt;", '>' }, { "&quot;", '"' }, { "&apos;", '\'' }
                };

                for (const auto& [entity, character] : named)
                {
                    if (take (entity))
                    {
                        out += character;
                        return true;
                    }
                }

                // The longer prefix has to be tried first, since "&#" would also match the start
                // of "&#x" and leave the 'x' as a bad digit. A capital 'X' is refused in just that
                // way.
                const bool hex = take ("&#x");

                if (! hex && ! take ("&#"))
                    return false;

                // Enough digits for the largest code point, 10FFFF in hex or 1114111 in decimal,
                // and few enough that code cannot overflow 32 bits. Leading zeros count as digits.
                const size_t maxDigits = hex ? 6 : 7;
                size_t digits = 0;
                juce::uint32 code = 0;

                for (; ! atEnd() && text[position] != ';'; ++position)
                {
                    const auto value = hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) text[position])
                                           : (juce::CharacterFunctions::isDigit (text[position]) ? text[position] - '0' : -1);

                    if (value < 0 || ++digits > maxDigits)
                        return false;

                    // For "&#x41;" code goes from 0 to 4 and then to 4 * 16 + 65 - 65 + 1 = 65,
                    // the letter 'A'.
                    code = code * (hex ? 16u : 10u) + (juce::uint32) value;
                }

                // Refuses "&#;", which has no digits, and a reference cut off by the end of the
                // text.
                if (digits == 0 || ! take (";"))
                    return false;

                // A scalar value other than 0: JUCE puts the number into its text as it is.
                if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
                    return false;

                appendUtf8 (out, code);
                return true;
            }

            /** Whether the value's first character after white space (of any kind JUCE's
                parser skips) is '<': JUCE's writer would take such a value for XML and store
                it as a child element, which is no settings document any more. */
            static bool startsLikeAnElement (const std::string& value)
            {
                // Compared as whole sequences. The run of spaces covered by the range test below
                // needs no entries here.
                static constexpr std::string_view wideSpaces[] = {
                    "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF",
                    "\xE2\x81\x9F", "\xE3\x80\x80"
                };

                std::string_view rest (value);

                for (;;)
                {
                    // Covers control characters as well as the space, since a reference such as
                    // "&#1;" can put them into a value.
                    if (! rest.empty() && (unsigned char) rest.front() <= 0x20)
                    {
                        rest.remove_prefix (1);
                        continue;
                    }

                    // U+2000 .. U+200A
                    if (rest.size() >= 3 && rest.substr (0, 2) == "\xE2\x80" && (unsigned char) rest[2] <= 0x8A)
                    {
                        // An upper limit on the third byte is enough, because a UTF-8 continuation
                        // byte is never below 0x80.
                        rest.remove_prefix (3);
                        continue;
                    }

                    bool skipped = false;

                    for (auto space : wideSpaces)
                    {
                        if (rest.substr (0, space.size()) == space)
                        {
                            rest.remove_prefix (space.size());
                            skipped = true;
                            break;
                        }
                    }

                    // Reached when no kind of space matched in this round, so mixed runs have been
                    // skipped in full. A value of nothing but spaces is no element.
                    if (! skipped)
                        return ! rest.empty() && rest.front() == '<';
                }
            }

            std::string_view text;
            // Never passes text.size(), because it grows only by matched literals or after an end
            // test. take() relies on this: substr throws for a start beyond the end, and take() is
            // noexcept.
            size_t position = 0;
        };

        juce::String twoDigits (int value)
        {
            // 7 becomes "07", which keeps the stamp at a fixed width.
            return juce::String (value).paddedLeft ('0', 2);
        }

        /** "<name>.damaged-20260131-235959", with "-2", "-3", ... when that is taken. */
        juce::File moveAside (const juce::File& location)
        {
            const auto now = juce::Time::getCurrentTime();
            // getMonth() counts from 0 for January, hence the + 1. The time is local.
            const auto stamp = juce::String (now.getYear()) + twoDigits (now.getMonth() + 1) + twoDigits (now.getDayOfMonth())
                             + "-" + twoDigits (now.getHours()) + twoDigits (now.getMinutes()) + twoDigits (now.getSeconds());
            const auto base = location.getFileName() + ".damaged-" + stamp;

            // The limit keeps a folder full of such names from holding the start for long.
            for (int n = 1; n <= 100; ++n)
            {
                const auto target = location.getSiblingFile (n == 1 ? base : base + "-" + juce::String (n));

               #if TREVANTA_POSIX_SETTINGS
                // lstat looks at the name itself, so even a link to nothing counts as taken. The
                // test matters because rename would silently replace an existing file, and with it
                // an earlier kept copy.
                struct stat info {};

                if (::lstat (target.getFullPathName().toRawUTF8(), &info) == 0)
                    continue;

                // If location is a link, the link is moved and not the file it points to. A failed
                // rename ends the search, without a try at the next number.
                return ::rename (location.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0
                           ? target : juce::File();
               #else
                if (target.exists())
                    continue;

                return location.moveFileTo (target) ? target : juce::File();
               #endif
            }

            // All the names were taken. Callers read the empty file as "not moved".
            return {};
        }

        // The value read says only that the bytes were fetched; whether they form a settings
        // document is decided in checkSettingsFile.
        enum class Bytes { missing, read, damaged };

        /** The file's bytes, when it is a regular file of at most maxSettingsFileBytes that
            can be read. Opened without blocking, so that a pipe put in its place cannot hold
            the start. */
        Bytes readSettingsBytes (const juce::File& location, std::string& bytes)
        {
           #if TREVANTA_POSIX_SETTINGS
            const auto path = location.getFullPathName().toStdString();
            struct stat info {};

            if (::stat (path.c_str(), &info) != 0)
            {
                // Saved at once, because a later call may overwrite errno.
                const auto error = errno;

                // Nothing there (or a link to nothing, which JUCE sees as missing too).
                if (error == ENOENT || error == ENOTDIR)
                    return Bytes::missing;

                // For other errors, such as a loop of links, what counts is whether the name
                // itself exists. If lstat fails too, as in a folder that may not be searched, the
                // file is treated as missing.
                return ::lstat (path.c_str(), &info) == 0 ? Bytes::damaged : Bytes::missing;
            }
           #else
            if (! location.exists())
                return Bytes::missing;
           #endif

            const auto in = platform::openRegularFile (location);

            if (in == nullptr || in->getTotalLength() > (juce::int64) maxSettingsFileBytes)
                return Bytes::damaged;

            juce::MemoryBlock block;

            // Asks for one byte more than allowed: a result of 1048577 bytes shows that the file
            // is too large even if it grew after its length was tested.
            if (in->readIntoMemoryBlock (block, (ssize_t) maxSettingsFileBytes + 1) > maxSettingsFileBytes)
                return Bytes::damaged;

            bytes.assign (static_cast<const char*> (block.getData()), block.getSize());
            return Bytes::read;
        }
    }

    std::optional<std::vector<std::pair<juce::String, juce::String>>>
        readSettingsDocument (const char* bytes, size_t size)
    {
        // Repeated here for callers that bring bytes from somewhere other than readSettingsBytes.
        if (size > maxSettingsFileBytes)
            return std::nullopt;

        return SettingsDocumentReader (bytes, size).read();
    }

    SettingsFileCheck checkSettingsFile (const juce::File& location)
    {
        std::string bytes;
        SettingsFileCheck check;

        switch (readSettingsBytes (location, bytes))
        {
            case Bytes::missing:
                check.outcome = SettingsFileCheck::Outcome::missing;
                return check;

            case Bytes::read:
                // The entries are dropped; only their presence counts. An empty file is refused
                // here, since it has no outer element, and so ends up as damaged.
                if (readSettingsDocument (bytes.data(), bytes.size()))
                {
                    check.outcome = SettingsFileCheck::Outcome::valid;
                    return check;
                }
                break;

            case Bytes::damaged:
                break;
        }

        // Reached both when the bytes could not be fetched and when they were refused.
        check.outcome = SettingsFileCheck::Outcome::damaged;
        check.keptAside = moveAside (location);
        return check;
    }

    std::unique_ptr<juce::PropertiesFile> openSettingsFile (const juce::File& location)
    {
        const auto check = checkSettingsFile (location);
        auto options = makeSettingsOptions();

        // A missing file needs no special care: the settings start empty and the file appears with
        // the first save.
        if (check.outcome != SettingsFileCheck::Outcome::damaged)
            return std::make_unique<juce::PropertiesFile> (location, options);

        // keptAside is empty for a missing or valid file too, so it tells of a failed move only
        // after the outcome has been tested above.
        if (check.keptAside == juce::File())
        {
            // It stays where it is, unread: the settings live in memory for this run.
            options.doNotSave = true;
            return std::make_unique<juce::PropertiesFile> (juce::File(), options);
        }

        auto file = std::make_unique<juce::PropertiesFile> (location, options);
        // A newly built PropertiesFile has no changes, and saveIfNeeded would write nothing
        // without this mark.
        file->setNeedsToBeSaved (true);
        file->saveIfNeeded();
        return file;
    }

    void loadStoredSkinAndLanguage (const std::optional<juce::File>& location)
    {
        // Both defaults are set first, so they stand when there is no location.
        juce::String skin = settingKeys::skin.defaultText;
        juce::String language = defaultLanguageKey();

        if (location)
        {
            // The object lives only in this block. Nothing is set on it here, so its destructor
            // finds no change to save.
            const auto file = openSettingsFile (*location);
            skin = readTextSetting (*file, settingKeys::skin);
            // The default is passed in instead of using readTextSetting, because the language key
            // has no default text of its own.
            language = file->getValue (settingKeys::language.name, language);
        }

        loadSkinPalette (skinFromKey (skin));
        // Only the exact text "es" selects Spanish; any other stored text, "ES" included, gives
        // English even for a Spanish-speaking user.
        setUiLanguage (language == "es" ? UiLanguage::Spanish : UiLanguage::English);
    }
}
