/*
 * Exercises the update check from the text of a feed up to a fetch that is still running when its
 * process quits. The UpdateFeed tests call the parsing, version, due-time and address functions
 * directly, mostly on tables. The UpdateFetch tests go through HTTP to a LocalHttpServer, which
 * plays a set answer or a misbehaving mode and keeps the requests it received. Asynchronous checks
 * deliver their result through the message loop, so those tests have to pump it. The two
 * UpdateQuit tests work as a pair: one starts this executable again to run the other.
 */
#include "ui/UpdateCheck.h"

#include "engine/platform/Launcher.h"
#include "support/FeedBodies.h"
#include "support/LocalHttpServer.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <chrono>

using namespace trevanta;
using namespace trevanta::updates;
using trevanta::testing::FeedBody;
using trevanta::testing::LocalHttpServer;

namespace
{
    // Joins the texts without JSON escaping, so an argument with a quote or a backslash would
    // change the structure of the body. The mac address is fixed; only the other three can be
    // chosen.
    std::string feed (const std::string& version, const std::string& page = "https://orvik.example/trevanta/1.0.7",
                      const std::string& windows = "https://orvik.example/get/Trevanta-1.0.7.exe")
    {
        return R"({"trevanta":{"version":")" + version + R"(","page":")" + page + R"(","mac":"https://orvik.example/get/Trevanta-1.0.7.dmg","windows":")"
               + windows + R"("}})";
    }

    // The steady clock does not move when the system time is set, so the time limits tested with
    // it hold.
    double millisecondsSince (std::chrono::steady_clock::time_point start)
    {
        return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
    }
}

TEST (UpdateFeed, ParseReleaseTakesTheFourStringsAndFiltersTheVersion)
{
    struct Case { const char* body; const char* version; const char* page; const char* mac; const char* windows; };

    // A version is kept only as dotted groups of digits: "2" has no dot, "v1.1" and "1.1-beta"
    // carry other characters, and the blank in " 1.0.7" is not trimmed. Nine digits always fit in
    // 32 bits, ten may not: 4294967297 would wrap to 1. Members are judged one by one, so a page
    // of 42 is dropped while version 1.0.8 beside it stays.
    const Case cases[] = {
        { R"({"trevanta":{"version":"1.0.7","page":"p","mac":"m","windows":"w"}})", "1.0.7", "p", "m", "w" },
        { R"({"trevanta":{"version":"2.0","extra":1},"other":{}})", "2.0", "", "", "" },
        { R"({"trevanta":{"version":"2"}})", "", "", "", "" },
        { R"({"trevanta":{"version":"v1.1"}})", "", "", "", "" },
        { R"({"trevanta":{"version":"1.1-beta"}})", "", "", "", "" },
        { R"({"trevanta":{"version":" 1.0.7"}})", "", "", "", "" },
        { R"({"trevanta":{"version":"1.999999999"}})", "1.999999999", "", "", "" },      // 9 digits
        { R"({"trevanta":{"version":"1.4294967297"}})", "", "", "", "" },                // 10 digits would wrap
        // Only strings count: numbers, arrays, objects and null leave a member empty.
        { R"({"trevanta":{"version":1.1,"page":["a"],"mac":{"x":1},"windows":null}})", "", "", "", "" },
        { R"({"trevanta":{"version":"1.0.8","page":42,"windows":true}})", "1.0.8", "", "", "" },
        // Not the feed.
        { R"({"trevanta":"1.0.7"})", "", "", "", "" },
        { R"({"other":{"version":"1.0.7"}})", "", "", "", "" },
        { R"([{"trevanta":{"version":"1.0.7"}}])", "", "", "", "" },
        { "<html><body>Not here</body></html>", "", "", "", "" },
        { "", "", "", "", "" },
    };

    for (const auto& c : cases)
    {
        const auto release = parseRelease (c.body, "trevanta");
        EXPECT_EQ (release.version, c.version) << c.body;
        EXPECT_EQ (release.page, c.page) << c.body;
        EXPECT_EQ (release.mac, c.mac) << c.body;
        EXPECT_EQ (release.windows, c.windows) << c.body;
    }
}

TEST (UpdateFeed, TellsTheFeedFromOtherAnswers)
{
    struct Case { std::string body; bool isFeed; };

    // The deep part goes under a key that the product does not use, which shows that the limit
    // covers the whole body and not just the part that is read.
    const std::string nested31 = std::string (31, '[') + std::string (31, ']');
    const std::string nested32 = std::string (32, '[') + std::string (32, ']');

    // An object under the product key is enough to be the feed, even an empty one; an array or
    // null there is not. The last row starts its page with an escaped quote: a scan that took it
    // for the end of the string would count the brackets after it as nesting.
    const Case cases[] = {
        { feed ("1.0.7"), true },
        { R"({"trevanta":{"version":"unusable"}})", true },      // a feed all the same
        { R"({"trevanta":{}})", true },
        { R"({"trevanta":[]})", false },
        { R"({"trevanta":null})", false },
        { "{}", false },
        { "null", false },
        { "<!DOCTYPE html><html></html>", false },
        // One level for the outer object, the rest in a sibling: 32 in all is taken, 33 not.
        { R"({"trevanta":{"version":"1.0.7"},"x":)" + nested31 + "}", true },
        { R"({"trevanta":{"version":"1.0.7"},"x":)" + nested32 + "}", false },
        // Brackets inside strings are text, not nesting.
        { R"({"trevanta":{"version":"1.0.7","page":")" + std::string (100, '[') + R"("}})", true },
        { R"({"trevanta":{"version":"1.0.7","page":"\"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["}})", true },
    };

    for (const auto& c : cases)
    {
        Release release;
        // The return value tells what parseRelease cannot: there, a feed with an unusable version
        // and a body that is no feed both give an empty version.
        EXPECT_EQ (parseReleaseFeed (juce::String::fromUTF8 (c.body.data(), (int) c.body.size()), "trevanta", release), c.isFeed)
            << c.body.substr (0, 80);
    }
}

TEST (UpdateFeed, DeepNestingIsRefusedWithoutParsing)
{
    // JUCE's parser recurses per level and overflows the stack near this depth.
    const auto deep = juce::String::repeatedString ("[", 100000) + juce::String::repeatedString ("]", 100000);
    Release release;
    // The refusal has to come before the recursive parser is entered, since a stack overflow would
    // end the whole test process instead of failing this one line.
    EXPECT_FALSE (parseReleaseFeed (deep, "trevanta", release));

    // Here the depth comes from braces, inside the product's own object and after a valid version.
    // Counting square brackets alone, or stopping once the version is found, would not refuse it.
    const auto deepObjects = "{\"trevanta\":{\"version\":\"1.0.7\",\"x\":" + juce::String::repeatedString ("{\"a\":", 100000)
                             + "1" + juce::String::repeatedString ("}", 100000) + "}}";
    EXPECT_FALSE (parseReleaseFeed (deepObjects, "trevanta", release));
}

namespace
{
    /** What the fetch or the parse gave matches the case: refused with nothing filled in, or
        read with the case's version (and page, where the case names one). */
    void expectOutcome (const FeedBody& c, bool isFeed, const Release& release)
    {
        EXPECT_EQ (isFeed, c.isFeed) << c.name;
        EXPECT_EQ (release.version.toStdString(), c.version) << c.name;

        if (! c.isFeed)
        {
            EXPECT_TRUE (release.page.isEmpty() && release.mac.isEmpty() && release.windows.isEmpty()) << c.name;
        }
        else if (! c.page.empty())
        {
            EXPECT_EQ (release.page.toStdString(), c.page) << c.name;
        }
    }
}

TEST (UpdateFeed, HostileBodiesAreRefusedOrReadWithoutHarm)
{
    for (const auto& c : trevanta::testing::hostileFeedBodies())
    {
        // A new Release for each case, so that values left by the case before cannot pass for a
        // result.
        Release release;
        const auto isFeed = parseReleaseFeed (c.body.data(), c.body.size(), "trevanta", release);
        expectOutcome (c, isFeed, release);
    }
}

TEST (UpdateFeed, ValidFeedsGiveTheirRelease)
{
    for (const auto& c : trevanta::testing::validFeedBodies())
    {
        Release release;
        const auto isFeed = parseReleaseFeed (c.body.data(), c.body.size(), "trevanta", release);
        expectOutcome (c, isFeed, release);
    }

    // All four texts of the usual feed.
    const auto body = trevanta::testing::feedBody ("1.2.0");
    Release release;
    ASSERT_TRUE (parseReleaseFeed (body.data(), body.size(), "trevanta", release));
    EXPECT_EQ (release.version, "1.2.0");
    EXPECT_EQ (release.page, "https://orvik.example/trevanta/notes");
    EXPECT_EQ (release.mac, "https://orvik.example/get/Trevanta.dmg");
    EXPECT_EQ (release.windows, "https://orvik.example/get/Trevanta.exe");
}

TEST (UpdateFeed, OnlyTheProductKeyCounts)
{
    // One body holds two products, so it is the key that decides and not the position. A key that
    // is absent gives an empty version from parseRelease and a refusal from parseReleaseFeed.
    const auto body = R"({"trevanta":{"version":"1.2.0"},"other":{"version":"3.0"}})";
    EXPECT_EQ (parseRelease (body, "other").version, "3.0");
    EXPECT_EQ (parseRelease (body, "trevanta").version, "1.2.0");
    EXPECT_EQ (parseRelease (body, "missing").version, "");

    Release release;
    EXPECT_FALSE (parseReleaseFeed (body, "missing", release));
}

TEST (UpdateFeed, CompareVersions)
{
    struct Case { const char* a; const char* b; int expected; };

    const Case cases[] = {
        { "1.0.10", "1.0.6", 1 },
        { "1.1", "1.0.6", 1 },
        { "1.0.6.0", "1.0.6", 0 },
        { "1.0.6", "1.0.6", 0 },
        { "1.0.5", "1.0.6", -1 },
        { "0.9.99", "1.0.6", -1 },
        { "2.0", "1.99.99", 1 },
        { " 1.0.7 ", "1.0.7", 0 },
        { "1..7", "1.0.7", 0 },          // an empty token is 0
        { "1.0.", "1.0", 0 },
        { "", "0.0", 0 },
        { "", "0.1", -1 },
        { "1.0.6a", "1.0.6", 0 },        // the leading number of a token counts
        { "a.b", "0.0", 0 },
        { "-1", "0", -1 },
        { "+2", "2", 0 },
        { "99999999999", "4294967295", 1 },   // no wrap at 2^32
        { "1.4294967296", "1.1", 1 },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (compareVersions (c.a, c.b), c.expected) << c.a << " vs " << c.b;
        // Swapping the two must flip the sign, so each row also tests the opposite order, and a 0
        // has to stay 0.
        EXPECT_EQ (compareVersions (c.b, c.a), -c.expected) << c.b << " vs " << c.a;
    }
}

TEST (UpdateFeed, IsUpdateCheckDue)
{
    // A fixed present makes the table independent of the clock. Both values are in milliseconds; a
    // day is 24 * 60 * 60 * 1000.
    const juce::int64 now = 1'700'000'000'000LL;
    const juce::int64 day = 86'400'000LL;

    struct Case { juce::String last; bool due; };

    // Text that is not a plain number makes a check due, so a damaged entry leads to one check
    // more and not to none. Blanks around the number are accepted, but a plus sign or a fraction
    // is not, even when the time itself is recent. A time in the future is due as well, otherwise
    // a clock that was set back would hold off checks until it caught up. The limit is inclusive:
    // exactly one day is due, a millisecond less is not.
    const Case cases[] = {
        { "", true },
        { "   ", true },
        { "abc", true },
        { "12ab", true },
        { "+" + juce::String (now - 1000), true },
        { "-5", true },
        { "0", true },
        { "1234567890123456", true },                       // sixteen digits
        { juce::String (now + 1), true },                   // the future
        { juce::String (now - day + 1), false },            // 86,399,999 ms old
        { juce::String (now - day), true },                 // 86,400,000 ms old
        { juce::String (now - 1000), false },
        { "  " + juce::String (now - 1000) + "\n", false },
        { juce::String (now), false },
        { "1", true },                                      // 1970
        { juce::String (now - 1000) + ".5", true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (isUpdateCheckDue (c.last, now), c.due) << c.last;
}

TEST (UpdateFeed, AddressesToOpenFallBackToTheMakersHomePage)
{
    const auto home = makerHomePage();

    struct Case { Release release; juce::String download; juce::String page; };

    // The inner braces fill Release in the order version, page, mac, windows, so reordering its
    // members would change what these rows mean. Starting with https is not enough for an address
    // to be kept: the rows with a quote and with $(reboot) do so and still give the home page.
    const Case cases[] = {
        // On Linux DOWNLOAD opens the release page: the feed's download is a Windows installer.
        { { "1.0.7", "https://orvik.example/notes", "https://orvik.example/mac", "https://orvik.example/win.exe" },
          "https://orvik.example/notes", "https://orvik.example/notes" },
        { { "1.0.7", "", "", "https://orvik.example/win.exe" }, home, home },
        { { "1.0.7", "", "", "" }, home, home },
        // Addresses the launcher refuses are replaced by the home page.
        { { "1.0.7", "file:///usr/bin/xterm", "", "" }, home, home },
        { { "1.0.7", "https://orvik.example/\"; rm -rf ~; \"", "", "" }, home, home },
        { { "1.0.7", "https://orvik.example/$(reboot)", "", "" }, home, home },
        { { "1.0.7", "/usr/bin/xterm", "", "" }, home, home },
        { { "1.0.7", "http://orvik.example/notes", "", "" }, home, home },
    };

    for (const auto& c : cases)
    {
       #if ! JUCE_WINDOWS
        // The download column expects the release page even where the feed names a Windows
        // installer, so it is compared only off Windows. The page column holds on every platform.
        EXPECT_EQ (releaseDownloadUrl (c.release), c.download) << c.release.page;
       #endif
        EXPECT_EQ (releasePageUrl (c.release), c.page) << c.release.page;
    }
}

TEST (UpdateFeed, DefaultFeedAddress)
{
    // The host comes from a macro, so this test follows whatever host is configured and pins only
    // the scheme and the path.
    EXPECT_EQ (defaultFeedAddress(), juce::String ("https://") + TREVANTA_UPDATE_HOST + "/wp-json/orvk/v1/latest");
}

// ---------------------------------------------------------------------------------------
// The fetch against a local server.

TEST (UpdateFetch, FeedIsFetchedWithTheAcceptHeader)
{
    LocalHttpServer server;
    ASSERT_TRUE (server.isListening());
    server.respondWith (200, feed ("1.0.7"));

    Release release;
    ASSERT_TRUE (fetchLatestRelease (release, server.address()));
    EXPECT_EQ (release.version, "1.0.7");
    EXPECT_EQ (release.page, "https://orvik.example/trevanta/1.0.7");
    EXPECT_EQ (release.mac, "https://orvik.example/get/Trevanta-1.0.7.dmg");
    EXPECT_EQ (release.windows, "https://orvik.example/get/Trevanta-1.0.7.exe");

    const auto requests = server.requests();
    ASSERT_EQ (requests.size(), 1u);
    // Searching backwards from position 0 can only match at the very start, which makes this a
    // test for a prefix; a failed search gives npos, not 0.
    EXPECT_EQ (requests[0].rfind ("GET /wp-json/orvk/v1/latest HTTP/1.1\r\n", 0), 0u) << requests[0];
    // HTTP header names ignore case, and so does this search. The line breaks on both sides make
    // sure that the whole header line matches and not a part of a longer one.
    EXPECT_NE (juce::String (requests[0]).indexOfIgnoreCase ("\r\nAccept: application/json\r\n"), -1) << requests[0];
}

TEST (UpdateFetch, AnswersThatAreNotTheFeedFail)
{
    struct Case { const char* name; int status; std::string body; const char* type; bool ok; };

    // The last column is the result of the fetch, which is not the same as having a version: a
    // feed with an unusable version still succeeds. The 404 row carries a valid feed, so the
    // status alone has to make it fail.
    const Case cases[] = {
        { "404", 404, feed ("1.0.7"), "application/json", false },
        { "200 empty", 200, "", "application/json", false },
        { "200 HTML", 200, "<!DOCTYPE html><html><body>Maintenance</body></html>", "text/html", false },
        { "200 other JSON", 200, R"({"status":"ok"})", "application/json", false },
        { "200 nested 100000 deep (and too long)", 200, std::string (100000, '[') + std::string (100000, ']'), "application/json", false },
        { "200 nested 40 deep", 200, std::string (40, '[') + std::string (40, ']'), "application/json", false },
        { "200 unusable version", 200, feed ("1.1-beta"), "application/json", true },
        { "200 body of exactly 64 KiB", 200, [] {
              auto body = feed ("1.0.7");
              // JSON allows blanks after the value, so the padding changes nothing but the size.
              // This body has exactly maxFeedBodyBytes bytes, the largest size that is still
              // accepted.
              return body + std::string ((size_t) maxFeedBodyBytes - body.size(), ' ');
          }(), "application/json", true },
        { "200 body of 64 KiB + 1", 200, [] {
              auto body = feed ("1.0.7");
              // One byte above the limit. The feed at the front is complete, so a fetch that cut
              // the body at the limit and parsed the rest would succeed here.
              return body + std::string ((size_t) maxFeedBodyBytes + 1 - body.size(), ' ');
          }(), "application/json", false },
    };

    for (const auto& c : cases)
    {
        LocalHttpServer server;
        server.respondWith (c.status, c.body, c.type);

        Release release;
        EXPECT_EQ (fetchLatestRelease (release, server.address()), c.ok) << c.name;

        // Only failures are checked for an empty version, since a row that succeeds may have one
        // or not.
        if (! c.ok)
            EXPECT_EQ (release.version, "") << c.name;
    }
}

TEST (UpdateFetch, HostileBodiesFromTheServerAreRefusedOrReadWithoutHarm)
{
    // One server plays all the bodies: respondWith sets the answer before each fetch, so the cases
    // have to run one after the other.
    LocalHttpServer server;

    for (const auto& c : trevanta::testing::hostileFeedBodies())
    {
        server.respondWith (200, c.body);

        Release release;
        const auto ok = fetchLatestRelease (release, server.address());
        // The same cases and the same check as for direct parsing, so the way over the network
        // must not change an outcome.
        expectOutcome (c, ok, release);
    }
}

TEST (UpdateFetch, ValidFeedsFromTheServerGiveTheirRelease)
{
    LocalHttpServer server;

    for (const auto& c : trevanta::testing::validFeedBodies())
    {
        server.respondWith (200, c.body);

        Release release;
        const auto ok = fetchLatestRelease (release, server.address());
        expectOutcome (c, ok, release);
    }
}

namespace
{
    // The Location is not the first header: JUCE's stream loses the first header line of
    // every answer (as real servers send a Date or Server line first, that one is lost there).
    std::string redirectTo (int status, const std::string& location)
    {
        // The length of zero and the closed connection end the answer with its headers, so the
        // client has no body to wait for.
        return "HTTP/1.1 " + std::to_string (status) + " Moved\r\nContent-Length: 0\r\nLocation: " + location
               + "\r\nConnection: close\r\n\r\n";
    }

    std::string hostAndPort (const LocalHttpServer& server)
    {
        // Leaves the scheme out, so that a test can put any scheme, or just two slashes, in front
        // of it.
        return "127.0.0.1:" + std::to_string (juce::URL (server.address()).getPort());
    }
}

TEST (UpdateFetch, RedirectsAreNotFollowedOffHttps)
{
    // The feed's own address is https in use; here it is the local server's plain http. A
    // redirect may lead only to https, so each of these ends the check without a request to
    // the place it names (which would serve a valid feed).
    struct Case { const char* name; int status; std::string location; };

    LocalHttpServer target;
    target.respondWith (200, feed ("1.0.9"));
    const auto elsewhere = hostAndPort (target) + "/wp-json/orvk/v1/latest";

    // The Locations without a scheme take over that of the request, which is http here, and so
    // must be refused too. The two https rows have the right scheme and are refused for their form
    // alone: a blank in the path, and no host.
    const Case cases[] = {
        { "302 to http", 302, "http://" + elsewhere },
        { "301 to http", 301, "http://" + elsewhere },
        { "303 to http", 303, "http://" + elsewhere },
        { "307 to http", 307, "http://" + elsewhere },
        { "308 to http", 308, "http://" + elsewhere },
        { "302 to HTTP in capitals", 302, "HTTP://" + elsewhere },
        { "302 to the same scheme by //", 302, "//" + elsewhere },
        { "302 to a path on the same http host", 302, "/elsewhere" },
        { "302 to a relative path", 302, "elsewhere" },
        { "302 to ftp", 302, "ftp://" + elsewhere },
        { "302 to a file", 302, "file:///etc/passwd" },
        { "302 to https with a blank inside", 302, "https://" + hostAndPort (target) + "/a b" },
        { "302 to https without a host", 302, "https:///wp-json/orvk/v1/latest" },
        { "302 without a Location", 302, "" },
    };

    for (const auto& c : cases)
    {
        LocalHttpServer server;
        // An empty location stands for an answer with no Location header at all, not for a header
        // with an empty value.
        server.setResponse (c.location.empty() ? "HTTP/1.1 302 Moved\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"
                                               : redirectTo (c.status, c.location));

        Release release;
        EXPECT_FALSE (fetchLatestRelease (release, server.address(), 5000)) << c.name;
        EXPECT_EQ (release.version, "") << c.name;
        // Relative Locations lead back to this very server, so a redirect that was followed would
        // show here as a second request.
        EXPECT_EQ (server.requests().size(), 1u) << c.name;
    }

    // The target outlives the loop, so its list of requests covers all the rows at once.
    EXPECT_TRUE (target.requests().empty());
}

TEST (UpdateFetch, RedirectsToHttpsAreFollowed)
{
    // No TLS server here: what shows that the redirect was followed is the TLS handshake
    // (a record of type 22) arriving at the address it names.
    for (const char* scheme : { "https://", "HTTPS://" })
    {
        LocalHttpServer target;
        target.setResponse ("");

        LocalHttpServer server;
        server.setResponse (redirectTo (302, scheme + hostAndPort (target) + "/feed"));

        Release release;
        // The fetch fails even when the redirect is followed, because the target cannot complete a
        // handshake. The result alone therefore says nothing about the redirect; the target's
        // requests do.
        EXPECT_FALSE (fetchLatestRelease (release, server.address(), 5000)) << scheme;

        const auto arrived = target.requests();
        // These two stop the test on failure, as the last line reads the first byte of the first
        // request and both have to exist.
        ASSERT_EQ (arrived.size(), 1u) << scheme;
        ASSERT_FALSE (arrived[0].empty()) << scheme;
        EXPECT_EQ ((unsigned char) arrived[0][0], 0x16u) << scheme;
    }
}

TEST (UpdateFetch, TenMegabytesAreNotRead)
{
    LocalHttpServer server;
    // The body starts with a complete feed, so nothing but its size can make the fetch fail.
    server.respondWith (200, feed ("1.0.7") + std::string (10 * 1024 * 1024, ' '));

    Release release;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE (fetchLatestRelease (release, server.address()));
    EXPECT_EQ (release.version, "");
    EXPECT_LT (millisecondsSince (start), 5000.0);
}

namespace
{
    /** A fetch with a 1-second deadline from a server in the mode fails at that deadline:
        well before the connection's own 5-second low-speed limit would end it. */
    void expectFetchEndsAtTheDeadline (LocalHttpServer::Mode mode)
    {
        LocalHttpServer server (mode);

        Release release;
        const auto start = std::chrono::steady_clock::now();
        // The deadline of 1000 ms is handed to the fetch itself; the server in either mode does
        // nothing to end the connection in time.
        EXPECT_FALSE (fetchLatestRelease (release, server.address(), 1000));
        const auto elapsed = millisecondsSince (start);

        // The lower bound rules out an early failure, such as a refused connection, and leaves 100
        // ms for imprecise timers. The upper bound stays below 5 s, so the low-speed limit cannot
        // pass for the deadline.
        EXPECT_GE (elapsed, 900.0);
        EXPECT_LT (elapsed, 3500.0);
    }
}

TEST (UpdateFetch, ServerThatNeverAnswersEndsAtTheDeadline)
{
    expectFetchEndsAtTheDeadline (LocalHttpServer::Mode::NeverAnswer);
}

TEST (UpdateFetch, TrickleFasterThanTheLowSpeedLimitEndsAtTheDeadline)
{
    // 10 KiB/s keeps a connection time-out alone happy for more than 6 s before the size cap.
    expectFetchEndsAtTheDeadline (LocalHttpServer::Mode::Trickle);
}

TEST (UpdateFetch, RefusedConnectionFails)
{
    int port = 0;
    {
        // The inner block ends the server's life before the fetch begins, so the port number was
        // valid a moment ago but nobody listens on it now.
        LocalHttpServer closed;
        port = juce::URL (closed.address()).getPort();
    }

    Release release;
    EXPECT_FALSE (fetchLatestRelease (release, "http://127.0.0.1:" + juce::String (port) + "/wp-json/orvk/v1/latest", 3000));
}

TEST (UpdateFetch, AsyncCheckReportsOnTheMessageThread)
{
    LocalHttpServer server;
    server.respondWith (200, feed ("1.0.9"));

    // The callback writes to these locals by reference, so they have to outlive it; the pump below
    // keeps the test here until the result is in.
    bool called = false, ok = false, onMessageThread = false;
    Release received;

    // The return value only says that the check was started. Its outcome arrives later, through
    // the callback.
    ASSERT_TRUE (checkForUpdatesAsync ([&] (bool success, const Release& release)
                                       {
                                           called = true;
                                           ok = success;
                                           received = release;
                                           // Recorded inside the callback, because the same
                                           // question asked after the pump would only describe the
                                           // thread of the test.
                                           onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
                                       },
                                       server.address()));

    // The callback needs the message loop, which runs in this test only while it is pumped; a
    // plain wait would block its delivery.
    ASSERT_TRUE (trevanta::testing::pumpUntil ([&] { return called; }, 10000));
    EXPECT_TRUE (ok);
    EXPECT_TRUE (onMessageThread);
    EXPECT_EQ (received.version, "1.0.9");
}

TEST (UpdateFetch, AsyncCheckOfAnUnreachableSiteReportsFailure)
{
    LocalHttpServer server (LocalHttpServer::Mode::NeverAnswer);

    // The flag starts as true, so the last check passes only if the callback really stored a
    // failure.
    bool called = false, ok = true;
    ASSERT_TRUE (checkForUpdatesAsync ([&] (bool success, const Release&) { called = true; ok = success; },
                                       server.address(), 500));

    // The check gives up after 500 ms, so 10 s leave ample time to tell a late report from one
    // that never comes.
    ASSERT_TRUE (trevanta::testing::pumpUntil ([&] { return called; }, 10000));
    EXPECT_FALSE (ok);
}

// ---------------------------------------------------------------------------------------
// Quitting while a check runs: the check thread is never waited for, yet must not be caught
// in the middle of JUCE's network code by the end of the process.

TEST (UpdateQuit, ChildStartsACheckAndQuits)
{
    // The process must end right after this test: so it runs in the child process of
    // UpdateQuit.QuittingDuringACheckIsQuickAndClean, or alone (as CTest runs each test), and
    // stands aside in a run of many tests, where the check would outlive it.
    if (std::getenv ("TREVANTA_UPDATE_QUIT_CHILD") == nullptr
        && ::testing::UnitTest::GetInstance()->test_to_run_count() != 1)
        GTEST_SKIP() << "needs a process of its own (run alone, or by UpdateQuit.QuittingDuringACheckIsQuickAndClean)";

    // Static: it stays up (and silent) until after JUCE has shut down.
    static LocalHttpServer server (LocalHttpServer::Mode::NeverAnswer);
    // With a deadline of a minute the check cannot end by itself while the test runs. A callback
    // that still arrives is recorded as a failure.
    ASSERT_TRUE (checkForUpdatesAsync ([] (bool, const Release&) { ADD_FAILURE() << "no result after quitting"; },
                                       server.address(), 60000));
    // Waiting for the request makes sure that the check thread is inside the fetch when the test
    // returns; without it the process could quit before the fetch had begun. The lambda can use
    // the server without capturing it because it is static.
    ASSERT_TRUE (trevanta::testing::pumpUntil ([] { return ! server.requests().empty(); }, 5000));
}

TEST (UpdateQuit, QuittingDuringACheckIsQuickAndClean)
{
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);

    // The child copies the environment when it starts, so the variable has to be set before that
    // and can go right after. If it stayed, the child's test would no longer stand aside in this
    // process.
    setenv ("TREVANTA_UPDATE_QUIT_CHILD", "1", 1);
    juce::ChildProcess child;
    const auto start = std::chrono::steady_clock::now();
    const bool started = child.start (juce::StringArray { self.getFullPathName(), "--gtest_filter=UpdateQuit.ChildStartsACheckAndQuits" });
    unsetenv ("TREVANTA_UPDATE_QUIT_CHILD");
    // Checked only after the variable is removed, since a failed ASSERT leaves the test at once
    // and would leave it set.
    ASSERT_TRUE (started);

    // The output is read before the wait: a child that fills its pipe while nobody reads would
    // block and never finish.
    const auto output = child.readAllProcessOutput();
    ASSERT_TRUE (child.waitForProcessToFinish (30000));
    const auto elapsed = millisecondsSince (start);

    EXPECT_EQ (child.getExitCode(), 0u) << output;
    // An exit code of 0 is not enough, as a run whose only test was skipped, or whose filter
    // matches nothing, also ends with 0. The summary has to count one passed test.
    EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test")) << output;
    // A failure raised during the shut-down comes after the summary has been printed, so it is
    // looked for in the text as well.
    EXPECT_FALSE (output.contains ("Failure")) << output;
    EXPECT_FALSE (output.contains ("JUCE Assertion")) << output;

    // The fetch had a minute left; the shut-down cancels it and waits at most two seconds.
    EXPECT_LT (elapsed, 8000.0) << output;
}
