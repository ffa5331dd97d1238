// The update check on the main component: what a result shows and stores, the automatic
// schedule, the banner's addresses and skip, and a window closed while a check runs. Feeds
// come from a local server.

#include "support/LocalHttpServer.h"
#include "support/MainComponentFixtures.h"

#include "engine/platform/Launcher.h"
#include "engine/texts/Translation.h"
#include "ui/UpdateCheck.h"

#include <gtest/gtest.h>

using namespace trevanta;
using trevanta::fixtures::JobGates;
using trevanta::fixtures::OutsideWorld;
using trevanta::testing::LocalHttpServer;
using trevanta::updates::Release;

namespace
{
    // The texts are pasted in without escaping, so a caller can pass JSON escapes of its own, and
    // a bare quote would break the feed. The mac address is always empty.
    std::string feedWith (const std::string& version, const std::string& page = "https://orvik.example/trevanta/notes",
                          const std::string& windows = "https://orvik.example/get/setup.exe")
    {
        return R"({"trevanta":{"version":")" + version + R"(","page":")" + page + R"(","mac":"","windows":")" + windows + R"("}})";
    }

    // Components pile up in one list and share a single world and its gates. A test with several
    // of them gives each its own settings folder and clears the alerts between them.
    class MainComponentUpdates : public ::testing::Test
    {
    protected:
        void TearDown() override
        {
            for (auto& c : components)
                if (c != nullptr)
                    fixtures::destroy (c, gates);

            // Lets messages that were posted late run while the world and the gates still exist.
            trevanta::testing::pumpFor (20);
            setUiLanguage (UiLanguage::English);
        }

        // Settings are written before the component is made, since it reads them while being
        // built. An empty map writes no file.
        MainComponent& build (const juce::String& feed = {}, const juce::String& folderName = "settings",
                              const std::map<juce::String, juce::String>& settings = {})
        {
            if (! settings.empty())
                fixtures::writeSettings (temp / folderName, settings);

            auto options = fixtures::makeOptions (world, gates, temp / folderName);
            options.updateFeedAddress = feed;
            components.push_back (fixtures::makeComponent (std::move (options), gates));
            // The reference is to the component and not to its slot in the vector, so it stays
            // good when later calls make the vector grow.
            return *components.back();
        }

        std::map<juce::String, juce::String> stored (MainComponent& c, const juce::String& folderName = "settings")
        {
            // The properties file delays its writes, so reading the folder without this could miss
            // a value that was just set. It needs a living component with settings, and the folder
            // name that was given to build().
            c.settings->saveIfNeeded();
            return fixtures::readSettings (temp / folderName);
        }

        testsupport::TempFolder temp;
        OutsideWorld world;
        JobGates gates;
        // Declared last and so destroyed first, before the gates, the world and the folder that
        // the components use.
        std::vector<std::unique_ptr<MainComponent>> components;
    };
}

// Results are handed in directly here, without a server, so each row tests only what is made of a
// result.
TEST_F (MainComponentUpdates, ResultsShowTheBannerOrAnAlert)
{
    const juce::String latest = "You have the latest version of Trevanta (1.0.6).";
    const juce::String unreachable = updateSiteUnreachableText();

    struct Case
    {
        const char* name;
        bool ok;
        const char* version;
        bool manual;
        const char* skipped;     // "skippedVersion" in the file
        bool banner;
        juce::String alert;      // empty: none
    };

    // A skipped version holds back only itself and only in automatic checks: with 1.0.7 skipped,
    // 1.0.8 still shows, and so does 1.0.7 when asked for by hand. Automatic checks never raise an
    // alert. A manual one always answers, with the banner, the latest version text or the failure
    // text. An empty version from a successful fetch counts as nothing newer.
    const Case cases[] = {
        { "newer, automatic", true, "1.0.7", false, "", true, {} },
        { "newer, manual", true, "1.0.7", true, "", true, {} },
        { "skipped, automatic", true, "1.0.7", false, "1.0.7", false, {} },
        { "skipped, manual", true, "1.0.7", true, "1.0.7", true, {} },
        { "another skipped, automatic", true, "1.0.8", false, "1.0.7", true, {} },
        { "same, automatic", true, "1.0.6", false, "", false, {} },
        { "same, manual", true, "1.0.6", true, "", false, latest },
        { "older, manual", true, "1.0.5", true, "", false, latest },
        { "unusable version, manual", true, "", true, "", false, latest },
        { "failed, automatic", false, "", false, "", false, {} },
        { "failed, manual", false, "", true, "", false, unreachable },
    };

    for (const auto& entry : cases)
    {
        // The pointer difference is the row number, giving settings-0, settings-1 and so on.
        // Earlier components stay alive until TearDown, so a shared folder would mix their files.
        const auto folder = juce::String ("settings-") + juce::String (&entry - cases);
        auto& c = build ({}, folder, { { "skippedVersion", entry.skipped } });
        world.alerts.clear();
        // Each row gets a clock of its own, so the stored time can only come from this result: row
        // 3 expects 1800000000003.
        world.nowMs = 1'800'000'000'000LL + (&entry - cases);

        c.handleUpdateResult (entry.ok, { entry.version, "https://orvik.example/notes", "", "" }, entry.manual);

        EXPECT_EQ (c.updateNotice.isVisible(), entry.banner) << entry.name;

        if (entry.banner)
            EXPECT_EQ (c.updateNotice.getRelease().version, entry.version) << entry.name;

        if (entry.alert.isEmpty())
        {
            EXPECT_TRUE (world.alerts.empty()) << entry.name;
        }
        else
        {
            // Stops the test before alerts[0] is read from an empty list.
            ASSERT_EQ (world.alerts.size(), 1u) << entry.name;
            EXPECT_EQ (world.alerts[0].first, "Updates") << entry.name;
            EXPECT_EQ (world.alerts[0].second, entry.alert) << entry.name;
        }

        // Only a successful fetch is remembered.
        const auto values = stored (c, folder);
        if (entry.ok)
            EXPECT_EQ (values.at ("lastUpdateCheck"), juce::String (world.nowMs)) << entry.name;
        else
            EXPECT_EQ (values.count ("lastUpdateCheck"), 0u) << entry.name;
    }
}

TEST_F (MainComponentUpdates, ManualCheckAgainstTheFeed)
{
    struct Case { const char* name; int status; std::string body; bool banner; bool reachable; };

    // The 404 row carries a valid feed with a newer version, so the status has to decide and not
    // the body. The last row nests 5000 arrays and must end as an ordinary failure. Answers that
    // are empty, not JSON or without a trevanta object are reported as unreachable, not as up to
    // date.
    const Case cases[] = {
        { "newer", 200, feedWith ("1.0.7"), true, true },
        { "same", 200, feedWith ("1.0.6"), false, true },
        { "404", 404, feedWith ("1.0.7"), false, false },
        { "empty", 200, "", false, false },
        { "HTML", 200, "<html><body>Under maintenance</body></html>", false, false },
        { "no trevanta object", 200, R"({"other":{"version":"1.0.7"}})", false, false },
        { "too deep", 200, std::string (5000, '[') + std::string (5000, ']'), false, false },
    };

    for (const auto& entry : cases)
    {
        LocalHttpServer server;
        // Reading body[0] is allowed for the empty row too: a std::string gives a null character
        // there, so that row is sent as JSON.
        server.respondWith (entry.status, entry.body, entry.status == 200 && entry.body[0] == '<' ? "text/html" : "application/json");

        const auto folder = juce::String ("manual-") + juce::String (&entry - cases);
        auto& c = build (server.address(), folder);
        world.alerts.clear();

        c.checkForUpdates (true);
        // The check answers later through the message loop, and a manual one ends in either a
        // banner or an alert, so waiting for one of the two covers every row.
        ASSERT_TRUE (trevanta::testing::pumpUntil ([&] { return c.updateNotice.isVisible() || ! world.alerts.empty(); }, 20000))
            << entry.name;

        EXPECT_EQ (c.updateNotice.isVisible(), entry.banner) << entry.name;

        if (! entry.banner)
        {
            ASSERT_EQ (world.alerts.size(), 1u) << entry.name;
            EXPECT_EQ (world.alerts[0].second, entry.reachable ? translateWithArg ("You have the latest version of Trevanta (%1).", "1.0.6")
                                                               : translate (updateSiteUnreachableText()))
                << entry.name;
        }

        // Finding the same version is a successful check and is remembered; a failed one leaves no
        // time behind.
        EXPECT_EQ (stored (c, folder).count ("lastUpdateCheck"), entry.reachable ? 1u : 0u) << entry.name;
    }
}

// Both addresses of the feed are replaced, the one for the download and the one for the notes,
// while the banner itself still appears.
TEST_F (MainComponentUpdates, FeedAddressesThatCouldRunCommandsBecomeTheHomePage)
{
    // In the first row the backslashes belong to the JSON, so the address holds plain quotes once
    // it is parsed. The others show that a command needs no blanks to be refused, and that neither
    // a file address nor a bare path is accepted.
    const std::pair<const char*, std::string> cases[] = {
        { "quote", R"(https://orvik.example/\"; touch /tmp/trevanta-ran; \")" },
        { "command", "https://orvik.example/$(touch /tmp/trevanta-ran)" },
        { "command without blanks", "https://orvik.example/$(reboot)" },
        { "file scheme", "file:///usr/bin/xterm" },
        { "executable", "/usr/bin/xterm" },
    };

    for (const auto& [name, address] : cases)
    {
        LocalHttpServer server;
        server.respondWith (200, feedWith ("1.0.7", address, address));

        auto& c = build (server.address(), juce::String ("feed-") + name);
        juce::StringArray opened;
        // Set before the check starts, so that a click is recorded here and nothing is launched.
        // The list lives for one pass only, while the component stays until TearDown, so no click
        // may come later.
        c.updateNotice.openAddress = [&opened] (const juce::String& a) { opened.add (a); return true; };

        c.checkForUpdates (false);
        ASSERT_TRUE (trevanta::testing::pumpUntil ([&] { return c.updateNotice.isVisible(); }, 20000)) << name;

        // triggerClick only posts the click, so messages must be pumped before the address
        // arrives.
        c.updateNotice.getDownloadButton().triggerClick();
        ASSERT_TRUE (trevanta::testing::pumpUntil ([&] { return opened.size() == 1; }, 5000)) << name;
        EXPECT_EQ (opened[0], makerHomePage()) << name;

        c.updateNotice.getWhatsNewButton().triggerClick();
        ASSERT_TRUE (trevanta::testing::pumpUntil ([&] { return opened.size() == 2; }, 5000)) << name;
        EXPECT_EQ (opened[1], makerHomePage()) << name;
    }
}

TEST_F (MainComponentUpdates, SkipRemembersTheVersion)
{
    auto& c = build();
    // The banner gets its place from the layout, so the component needs a size before the bounds
    // can be checked.
    c.setSize (1180, 780);
    c.handleUpdateResult (true, { "1.0.9", "https://orvik.example/notes", "", "" }, false);
    ASSERT_TRUE (c.updateNotice.isVisible());
    EXPECT_FALSE (c.updateNotice.getBounds().isEmpty());

    c.updateNotice.getSkipButton().triggerClick();
    ASSERT_TRUE (trevanta::testing::pumpUntil ([&] { return ! c.updateNotice.isVisible(); }, 5000));
    EXPECT_EQ (stored (c)["skippedVersion"], "1.0.9");

    // The next automatic check with that version stays quiet; a manual one still shows it.
    c.handleUpdateResult (true, { "1.0.9", "", "", "" }, false);
    EXPECT_FALSE (c.updateNotice.isVisible());
    c.handleUpdateResult (true, { "1.0.9", "", "", "" }, true);
    EXPECT_TRUE (c.updateNotice.isVisible());
    // This result has no page address, so there is nothing for the button to open.
    EXPECT_FALSE (c.updateNotice.getWhatsNewButton().isVisible());
}

TEST_F (MainComponentUpdates, AutomaticCheckRunsThreeSecondsAfterStartWhenDue)
{
    struct Case { const char* name; std::map<juce::String, juce::String> settings; bool checks; };

    // The rows are worked out from the same clock that the components see, which makes the limit
    // exact: 86,400,000 ms ago is a full day and due, one millisecond less is not. A time in the
    // future or one that is no number also counts as due, so a bad value cannot stop the checks.
    const auto now = world.nowMs;
    const Case cases[] = {
        { "never checked", {}, true },
        { "a day old", { { "lastUpdateCheck", juce::String (now - 86'400'000LL) } }, true },
        { "in the future", { { "lastUpdateCheck", juce::String (now + 1000) } }, true },
        { "letters", { { "lastUpdateCheck", "soon" } }, true },
        { "recent", { { "lastUpdateCheck", juce::String (now - 86'399'999LL) } }, false },
        { "switched off", { { "autoUpdateCheck", "0" } }, false },
    };

    // The servers, the components and the rows share one index, so each is added exactly once per
    // row and in the same order.
    std::vector<std::unique_ptr<LocalHttpServer>> servers;

    for (const auto& entry : cases)
    {
        servers.push_back (std::make_unique<LocalHttpServer>());
        servers.back()->respondWith (200, feedWith ("1.0.7"));
        // The row without settings gets a harmless skin key, so that a file exists but holds no
        // time of a check. All components are built in one go and wait out their three seconds
        // together.
        build (servers.back()->address(), juce::String ("auto-") + entry.name,
               entry.settings.empty() ? std::map<juce::String, juce::String> { { "skin", "medium" } } : entry.settings);
    }

    // Nothing within the first 2.5 s.
    trevanta::testing::pumpFor (2500);

    for (size_t i = 0; i < servers.size(); ++i)
        EXPECT_TRUE (servers[i]->requests().empty()) << cases[i].name;

    // The outcome is not asserted here; if the wait runs out, the checks below name the row that
    // failed.
    trevanta::testing::pumpUntil ([&]
    {
        for (size_t i = 0; i < servers.size(); ++i)
            if (cases[i].checks && ! components[i]->updateNotice.isVisible())
                return false;
        return true;
    }, 10000);
    // Gives requests that should not happen a little time to show up before they are counted.
    trevanta::testing::pumpFor (200);

    for (size_t i = 0; i < servers.size(); ++i)
    {
        EXPECT_EQ (servers[i]->requests().size(), cases[i].checks ? 1u : 0u) << cases[i].name;
        EXPECT_EQ (components[i]->updateNotice.isVisible(), cases[i].checks) << cases[i].name;
    }

    // The manual check works with the automatic one switched off.
    components.back()->checkForUpdates (true);
    // The last component is the one with automatic checks switched off.
    ASSERT_TRUE (trevanta::testing::pumpUntil ([&] { return components.back()->updateNotice.isVisible(); }, 20000));
}

TEST_F (MainComponentUpdates, ClosingTheWindowWhileACheckRunsDropsTheResult)
{
    LocalHttpServer server;
    server.respondWith (200, feedWith ("1.0.7"));
    // The answer is held back for 400 ms, which leaves time to close the window between request
    // and answer.
    server.setAnswerDelay (400);

    auto& c = build (server.address());
    c.checkForUpdates (true);
    // Once the request has reached the server, the check is certain to be under way.
    ASSERT_TRUE (trevanta::testing::pumpUntil ([&] { return ! server.requests().empty(); }, 5000));

    // From here on c refers to a component that is gone and must not be used.
    fixtures::destroy (components.back(), gates);
    // Longer than the server's delay, so the answer has time to come in while messages are still
    // being handled.
    trevanta::testing::pumpFor (1000);

    EXPECT_TRUE (world.alerts.empty());
}
