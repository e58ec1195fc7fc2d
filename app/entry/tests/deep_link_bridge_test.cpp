// The host's deep links reach the accounts' link stream: the initial link and those handed over later;
// without a plug-in the application runs on without links.

#include "core/logger.h"
#include "entry/deep_link_bridge.h"

#include <gtest/gtest.h>

#include <QQmlEngine>

namespace tavro::app {
namespace {

// What the host publishes: an initial link and a signal for the later ones.
class FakeDeepLinkPlugin final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QUrl initialLink READ initialLink CONSTANT)
public:
    explicit FakeDeepLinkPlugin(QUrl initial) : m_initial(std::move(initial)) {}
    QUrl initialLink() const { return m_initial; }

Q_SIGNALS:
    void linkReceived(const QUrl &link);

private:
    QUrl m_initial;
};

TEST(DeepLinkBridge, HandsTheHostsLinksToTheStream) {
    QQmlEngine engine;
    auto sink = std::make_shared<TestLogSink>();
    DeepLinkStream stream;
    QList<QUrl> received;
    auto subscription = stream.listen([&](const QUrl &link) { received.append(link); });

    DeepLinkBridge bridge(engine, stream, Logger(sink));
    EXPECT_FALSE(bridge.attach());  // nothing published yet
    EXPECT_EQ(sink->linesStartingWith(QStringLiteral("[main] the host offers no deep links")).size(), 1);

    FakeDeepLinkPlugin plugin(QUrl(QStringLiteral("zevozurezuz://auth?token=first-token-1")));
    engine.setProperty(DeepLinkBridge::kPluginProperty, QVariant::fromValue<QObject *>(&plugin));
    EXPECT_TRUE(bridge.attach());
    EXPECT_TRUE(bridge.attach());  // once only
    Q_EMIT plugin.linkReceived(QUrl(QStringLiteral("zevozurezuz://auth/anilist?ticket=second-ticket")));
    ASSERT_EQ(received.size(), 2);
    EXPECT_EQ(received[0].host(), QStringLiteral("auth"));
    EXPECT_EQ(received[1].path(), QStringLiteral("/anilist"));
    // Logged by scheme, host and path only.
    EXPECT_EQ(sink->linesStartingWith(QStringLiteral("[main] deep link received: zevozurezuz://auth/anilist")).size(), 1);
    EXPECT_TRUE(sink->lines().filter(QStringLiteral("second-ticket")).isEmpty());
    EXPECT_TRUE(sink->lines().filter(QStringLiteral("first-token")).isEmpty());
}

} // namespace
} // namespace tavro::app

#include "deep_link_bridge_test.moc"
