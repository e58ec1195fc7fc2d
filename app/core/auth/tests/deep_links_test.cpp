#include "core/auth/deep_links.h"
#include "core/testing/fake_time.h"

#include <gtest/gtest.h>

namespace tavro::app {
namespace {

TEST(DeepLinkStream, EveryListenerGetsEveryLink) {
    DeepLinkStream stream;
    QList<QString> first, second;
    auto a = stream.listen([&](const QUrl &link) { first.append(link.toString()); });
    Subscription b;
    b = stream.listen([&](const QUrl &link) {
        second.append(link.toString());
        b.reset();  // a listener may leave while it is called
    });
    stream.deliver(QUrl("zevozurezuz://auth?token=x"));
    stream.deliver(QUrl("zevozurezuz://auth?token=x"));
    EXPECT_EQ(first.size(), 2);  // the same link twice is two links
    EXPECT_EQ(second.size(), 1);
    EXPECT_EQ(stream.listenerCount(), 1);
    a.reset();
    stream.deliver(QUrl("zevozurezuz://auth"));
    EXPECT_EQ(first.size(), 2);
}

TEST(DeepLinks, DescriptionsLeaveSecretsOut) {
    EXPECT_EQ(describeDeepLink(QUrl("zevozurezuz://auth/anilist?ticket=secret#frag")), "zevozurezuz://auth/anilist");
    EXPECT_EQ(describeDeepLink(QUrl("zevozurezuz://user:pw@auth:9/x?token=secret")), "zevozurezuz://auth/x");
}

TEST(DeepLinks, CredentialsAreCheckedForShape) {
    const std::pair<QString, bool> cases[] = {
        {"abcdefgh", true},
        {"eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl", true},
        {"A-Z_a~z.0+9/8=", true},
        {"abcdefg", false},
        {QString(2048, 'a'), true},
        {QString(2049, 'a'), false},
        {"abcd efgh", false},
        {"abcdefgh\n", false},
        {"abcd<script>", false},
        {"abcdéfgh", false},
        {"abcd%20efgh", false},
    };
    for (const auto &[value, plausible] : cases) EXPECT_EQ(isPlausibleLinkCredential(value), plausible) << value.left(20).toStdString();
    EXPECT_FALSE(isPlausibleLinkCredential(QString(1025, 'a'), 1024));
}

TEST(PendingLinkFlows, OpenRecentAndOneLinkPerOpening) {
    testing::FakeTime time;
    PendingLinkFlows flows(time);
    EXPECT_FALSE(flows.isPending());
    EXPECT_FALSE(flows.take());
    {
        auto handle = flows.open();
        EXPECT_TRUE(flows.isPending());
        EXPECT_TRUE(flows.take());
        EXPECT_FALSE(flows.take());  // taken until the next opening
        auto again = flows.open();
        EXPECT_TRUE(flows.take());
        again.close();
        auto moved = std::move(handle);
        auto third = flows.open();
        third.close();
        EXPECT_TRUE(flows.isPending());  // `moved` still holds it open
    }
    EXPECT_FALSE(flows.isPending());  // every handle closed

    auto late = flows.open();
    time.advance(PendingLinkFlows::kLifetimeMs);
    EXPECT_TRUE(flows.isPending());
    time.advance(1);
    EXPECT_FALSE(flows.take());
}

} // namespace
} // namespace tavro::app
