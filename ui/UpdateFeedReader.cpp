/*
 * Picks four texts out of one named object in a JSON body while checking the whole body against
 * the grammar, without building a tree. readFeedMembers checks the encoding, then walks the top
 * object with one Cursor; readProduct walks the wanted object on that same Cursor, and skipValue
 * steps over what isn't wanted. The Cursor's position is the state they share, and a read or skip
 * that fails may already have moved it, so a failure ends the whole reading. The texts gather in a
 * local result that reaches the caller after the last check has passed.
 */
#include "ui/UpdateFeedReader.h"

#include "engine/texts/StrictUtf8.h"

#include <string>

namespace trevanta::updates
{
    namespace
    {
        /*  One pass over the body's bytes. Every step either moves forward or fails, and
            nothing here calls itself, so neither the stack nor the time can be driven up by
            what the body holds. */
        class Cursor
        {
        public:
            // Keeps pointers into the caller's bytes, not a copy, so those must outlive the
            // Cursor. Reading them as unsigned matters: with a signed char the bytes of non-ASCII
            // text would be negative and fail readString's test for control characters.
            Cursor (const char* bytes, size_t size) noexcept
                : p (reinterpret_cast<const unsigned char*> (bytes)), end (p + size)
            {
            }

            bool atEnd() const noexcept   { return p == end; }
            // -1 at the end equals no byte value (0 to 255), so callers can compare the result
            // with a character without a separate test for the end.
            int peek() const noexcept     { return p < end ? (int) *p : -1; }

            // Moves on a match only, so a caller can try one alternative after another, as
            // skipNumber does with 'e' and 'E'.
            bool take (unsigned char c) noexcept
            {
                if (p < end && *p == c)
                {
                    ++p;
                    return true;
                }

                return false;
            }

            void skipWhiteSpace() noexcept
            {
                while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
                    ++p;
            }

            /** At a '"': the string up to its closing quote, its text (UTF-8) appended to
                out when out is given. The bytes are known to be strict UTF-8 already, so
                characters outside the escapes are copied as they stand. */
            bool readString (std::string* out)
            {
                if (! take ('"'))
                    return false;

                for (;;)
                {
                    if (p == end)
                        return false;

                    const auto c = *p++;

                    if (c == '"')
                        return true;

                    // JSON wants control characters escaped, so a raw line break, tab or zero byte
                    // inside a string fails the body.
                    if (c < 0x20)
                        return false;

                    if (c != '\\')
                    {
                        if (out != nullptr)
                            out->push_back ((char) c);

                        continue;
                    }

                    if (p == end)
                        return false;

                    // Zero marks "no plain character": after the switch only the 'u' case leaves
                    // it so, and that leads on to the hexadecimal digits.
                    char plain = 0;

                    switch (*p++)
                    {
                        case '"':  plain = '"'; break;
                        case '\\': plain = '\\'; break;
                        case '/':  plain = '/'; break;
                        case 'b':  plain = '\b'; break;
                        case 'f':  plain = '\f'; break;
                        case 'n':  plain = '\n'; break;
                        case 'r':  plain = '\r'; break;
                        case 't':  plain = '\t'; break;
                        case 'u':  break;
                        default:   return false;
                    }

                    if (plain != 0)
                    {
                        if (out != nullptr)
                            out->push_back (plain);

                        continue;
                    }

                    juce::uint32 code = 0;

                    if (! readHex4 (code))
                        return false;

                    // A low half must follow a high half; a high half needs its low half.
                    if (code >= 0xdc00 && code <= 0xdfff)
                        return false;

                    if (code >= 0xd800 && code <= 0xdbff)
                    {
                        juce::uint32 low = 0;

                        // The order counts: low is compared with its range only after readHex4 has
                        // filled it.
                        if (! take ('\\') || ! take ('u') || ! readHex4 (low) || low < 0xdc00 || low > 0xdfff)
                            return false;

                        code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
                    }

                    // No text of the program can hold a zero character: it would cut it short.
                    if (code == 0)
                        return false;

                    // When the string is merely skipped the escape has still been checked in full;
                    // just the storing falls away.
                    if (out != nullptr)
                        appendUtf8 (*out, code);
                }
            }

            /** A member's name and the colon after it, white space around both. */
            bool readMemberName (std::string* out)
            {
                skipWhiteSpace();

                if (! readString (out))
                    return false;

                skipWhiteSpace();
                // White space after the colon stays unread. skipValue skips it itself, and
                // readProduct does so before it looks for an object or a string.
                return take (':');
            }

            /** A value of any kind, nested inside depth levels already. Arrays and objects
                in it may reach maxNesting levels in all. */
            bool skipValue (int depth, int maxNesting)
            {
                // What closes each array or object opened so far, innermost last.
                std::string closers;

                // Each round starts at a value. In [1,{"a":2}] the first pushes ']' and the second
                // reads 1 and the comma; the third pushes '}' and reads the name a; the fourth
                // reads 2, after which the inner loop closes '}' and ']' and returns.
                for (;;)
                {
                    skipWhiteSpace();
                    const auto c = peek();

                    if (c == '{' || c == '[')
                    {
                        // Tested before the push, so closers never grows beyond maxNesting -
                        // depth. With depth 1 and a limit of 32, the 31st container inside is
                        // accepted and the 32nd refused.
                        if (depth + (int) closers.size() + 1 > maxNesting)
                            return false;

                        ++p;
                        closers.push_back (c == '{' ? '}' : ']');
                        skipWhiteSpace();

                        // A closing bracket is accepted here, straight after the opening one, or
                        // after a value, but not after a comma. So [] passes, while [1,] fails
                        // because ']' can't start a value.
                        if (! take ((unsigned char) closers.back()))
                        {
                            if (c == '{' && ! readMemberName (nullptr))
                                return false;

                            continue;   // to the first element's value
                        }

                        // The empty container is itself a finished value, so control goes on to
                        // the loop below as it does after a scalar.
                        closers.pop_back();
                    }
                    else if (! skipScalar())
                    {
                        return false;
                    }

                    // After a value: the next element, or the ends of the containers around it.
                    for (;;)
                    {
                        // Tested before white space is skipped, so the Cursor stops right behind
                        // the outermost value and the caller deals with what follows.
                        if (closers.empty())
                            return true;

                        skipWhiteSpace();

                        if (take ((unsigned char) closers.back()))
                        {
                            closers.pop_back();
                            // Closing a container completes a value of the one around it, which
                            // may end here too.
                            continue;
                        }

                        if (! take (','))
                            return false;

                        // After a comma an object needs a name and a colon before the next value;
                        // an array goes straight to the value.
                        if (closers.back() == '}' && ! readMemberName (nullptr))
                            return false;

                        break;
                    }
                }
            }

        private:
            // Takes exactly four digits, in either case, most significant first: 00e9 gives 0xe9.
            // A fifth digit is ordinary text of the string.
            bool readHex4 (juce::uint32& value) noexcept
            {
                value = 0;

                for (int i = 0; i < 4; ++i)
                {
                    if (p == end)
                        return false;

                    const auto digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) *p++);

                    if (digit < 0)
                        return false;

                    value = (value << 4) | (juce::uint32) digit;
                }

                return true;
            }

            // False when no digit was there, which is how skipNumber refuses "1." and "1e".
            bool skipDigits() noexcept
            {
                const auto* start = p;

                while (p < end && *p >= '0' && *p <= '9')
                    ++p;

                return p != start;
            }

            // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?, checked and never converted.
            bool skipNumber() noexcept
            {
                take ('-');

                // A leading zero stands alone. For 01 this method succeeds after the 0, and the
                // caller then fails at the 1, where it needs a comma or a closing bracket.
                if (! take ('0'))
                {
                    if (p == end || *p < '1' || *p > '9')
                        return false;

                    // The digit just tested hasn't been consumed, so at least one is found here
                    // and the result needs no test.
                    skipDigits();
                }

                if (take ('.') && ! skipDigits())
                    return false;

                if (take ('e') || take ('E'))
                {
                    if (! take ('+'))
                        take ('-');

                    if (! skipDigits())
                        return false;
                }

                return true;
            }

            // Matches exact lower case and doesn't look at what follows: "trueish" leaves "ish"
            // behind, which the caller refuses.
            bool skipWord (const char* word) noexcept
            {
                for (; *word != 0; ++word)
                    if (! take ((unsigned char) *word))
                        return false;

                return true;
            }

            bool skipScalar()
            {
                switch (peek())
                {
                    case '"': return readString (nullptr);
                    case 't': return skipWord ("true");
                    case 'f': return skipWord ("false");
                    case 'n': return skipWord ("null");
                    // The end of the body (-1) lands here as well and fails, since a number needs
                    // a digit.
                    default:  return skipNumber();
                }
            }

            // p never passes end: each read or step is preceded by a test against end, directly or
            // through peek.
            const unsigned char* p;
            const unsigned char* end;
        };

        juce::String textOf (const std::string& utf8)
        {
            // readString refuses zero characters, raw or escaped, so nothing inside the bytes can
            // end the text early.
            return juce::String::fromUTF8 (utf8.data(), (int) utf8.size());
        }

        /** The product's object: the four members picked out, everything else skipped. */
        bool readProduct (Cursor& in, int maxNesting, FeedMembers& out)
        {
            in.skipWhiteSpace();

            // This object sits at level two, so a limit below 2 can't admit it. A value that is no
            // object fails the whole feed.
            if (maxNesting < 2 || ! in.take ('{'))
                return false;

            // names, targets and seen share one index, so a new member needs an entry in both
            // lists and a higher count in seen and in the search loop.
            const char* const names[] = { "version", "page", "mac", "windows" };
            juce::String* const targets[] = { &out.version, &out.page, &out.mac, &out.windows };
            bool seen[4] = {};

            in.skipWhiteSpace();

            if (in.take ('}'))
                return true;

            for (;;)
            {
                std::string name;

                if (! in.readMemberName (&name))
                    return false;

                int which = -1;

                for (int i = 0; i < 4; ++i)
                    if (name == names[i])
                        which = i;

                if (which >= 0)
                {
                    // Two values for one name: which one is meant is anybody's guess.
                    if (seen[which])
                        return false;

                    // Set before the value is examined, so a value of the wrong kind counts too:
                    // {"page":1,"page":"x"} is refused.
                    seen[which] = true;
                    // The test for '"' below needs the value's first byte; for other names
                    // skipValue skips the white space.
                    in.skipWhiteSpace();
                }

                if (which >= 0 && in.peek() == '"')
                {
                    std::string text;

                    if (! in.readString (&text))
                        return false;

                    *targets[which] = textOf (text);
                }
                else if (! in.skipValue (2, maxNesting))
                {
                    return false;
                }

                in.skipWhiteSpace();

                if (in.take ('}'))
                    return true;

                if (! in.take (','))
                    return false;
            }
        }
    }

    bool readFeedMembers (const char* bytes, size_t size, const juce::String& key, int maxNesting,
                          FeedMembers& out)
    {
        // Cleared first, so every failure below leaves the caller with empty texts.
        out = {};

        if ((bytes == nullptr && size > 0) || ! isStrictUtf8 (bytes, size))
            return false;

        Cursor in (bytes, size);
        // Compared byte for byte with the decoded names, so upper and lower case differ.
        const auto wanted = key.toStdString();
        FeedMembers found;
        bool sawKey = false;

        in.skipWhiteSpace();

        if (maxNesting < 1 || ! in.take ('{'))
            return false;

        in.skipWhiteSpace();

        // An empty object is valid JSON but holds no key, so it fails at the sawKey test at the
        // end.
        if (! in.take ('}'))
        {
            for (;;)
            {
                std::string name;

                if (! in.readMemberName (&name))
                    return false;

                if (name == wanted)
                {
                    // A second member with the wanted name fails before its value is read.
                    if (sawKey || ! readProduct (in, maxNesting, found))
                        return false;

                    sawKey = true;
                }
                else if (! in.skipValue (1, maxNesting))
                {
                    return false;
                }

                in.skipWhiteSpace();

                if (in.take ('}'))
                    break;

                if (! in.take (','))
                    return false;
            }
        }

        in.skipWhiteSpace();

        // The walk goes on after the wanted object, so an error behind it, or text after the
        // closing brace, still fails the body.
        if (! in.atEnd() || ! sawKey)
            return false;

        // Copied only now: a body that breaks after its texts were found must not hand them out.
        out = found;
        return true;
    }
}
