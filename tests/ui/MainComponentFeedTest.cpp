// What the user sees when asking for updates while the site serves a hostile or an unusual
// body: a body that is not the feed says the site could not be reached and shows no banner;
// a valid feed still shows its release. One window checks every body in turn against a local
// server.

#include "support/FeedBodies.h"
#include "support/LocalHttpServer.h"
#include "support/MainComponentFixtures.h"

#include "engine/texts/Translation.h"
#include "ui/UpdateCheck.h"

#include <gtest/gtest.h>

using namespace trevanta;
using trevanta::fixtures::JobGates;
using trevanta::fixtures::OutsideWorld;
using trevanta::testing::FeedBody;
using trevanta::testing::LocalHttpServer;

namespace
{
    class MainComponentFeed : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (server.isListening());
            auto options = fixtures::makeOptions (world, gates, temp / "settings");
            options.updateFeedAddress = server.address();
            component = fixtures::makeComponent (std::move (options), gates);
        }

        void TearDown() override
        {
            if (component != nullptr)
                fixtures::destroy (component, gates);

            trevanta::testing::pumpFor (20);
        }

        /** One manual check against whatever the server answers now. */
        void expectWhatTheUserSees (const FeedBody& c)
        {
            auto& notice = component->updateNotice;
            notice.setVisible (false);
            world.alerts.clear();

            component->checkForUpdates (true);
            ASSERT_TRUE (trevanta::testing::pumpUntil ([&] { return notice.isVisible() || ! world.alerts.empty(); }, 20000))
                << c.name;

            const bool banner = c.isFeed && ! c.version.empty();
            EXPECT_EQ (notice.isVisible(), banner) << c.name;

            if (banner)
            {
                EXPECT_TRUE (world.alerts.empty()) << c.name;
                EXPECT_EQ (notice.getRelease().version.toStdString(), c.version) << c.name;
                return;
            }

            ASSERT_EQ (world.alerts.size(), 1u) << c.name;
            EXPECT_EQ (world.alerts[0].first, translate ("Updates")) << c.name;
            EXPECT_EQ (world.alerts[0].second,
                       c.isFeed ? translateWithArg ("You have the latest version of Trevanta (%1).", updates::runningVersion)
                                : translate (updateSiteUnreachableText()))
                << c.name;
        }

        LocalHttpServer server;
        testsupport::TempFolder temp;
        OutsideWorld world;
        JobGates gates;
        std::unique_ptr<MainComponent> component;
    };
}

TEST_F (MainComponentFeed, HostileBodiesSayTheSiteCouldNotBeReached)
{
    // Every refused body must come from a server that otherwise answers well.
    for (const auto& c : trevanta::testing::hostileFeedBodies())
    {
        server.respondWith (200, c.body);
        expectWhatTheUserSees (c);
    }

    // Over the size limit: 64 KiB and one byte.
    auto tooLong = trevanta::testing::feedBody ("1.2.0");
    tooLong += std::string ((size_t) updates::maxFeedBodyBytes + 1 - tooLong.size(), ' ');
    server.respondWith (200, tooLong);
    expectWhatTheUserSees ({ "64 KiB and one byte", tooLong, false, "" });
}

TEST_F (MainComponentFeed, ValidFeedsShowTheirRelease)
{
    for (const auto& c : trevanta::testing::validFeedBodies())
    {
        server.respondWith (200, c.body);
        expectWhatTheUserSees (c);
    }
}

TEST_F (MainComponentFeed, RedirectToPlainHttpSaysTheSiteCouldNotBeReached)
{
    LocalHttpServer target;
    target.respondWith (200, trevanta::testing::feedBody ("1.2.0"));

    // Not the first header line, which JUCE's stream drops.
    server.setResponse ("HTTP/1.1 302 Found\r\nContent-Length: 0\r\nLocation: " + target.address().toStdString()
                        + "\r\nConnection: close\r\n\r\n");
    expectWhatTheUserSees ({ "302 to http", {}, false, "" });
    EXPECT_TRUE (target.requests().empty());
}
