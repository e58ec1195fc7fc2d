// The product against the fixture world, end to end: ostrel_tv starts on a private display inside
// the test network namespace, its engine syncs the world's signed catalogues, the home loads its rows
// and pictures from the world's services, every request it makes is answered, and remote keys reach
// it (its log tells its page stack's pushes and pops). Screenshots go to the build folder's
// screenshots/e2e/.

#include "world_session.h"

#include <gtest/gtest.h>

#include <QJsonObject>

namespace tavro::world::testing {
namespace {

QString describe(const QList<QJsonObject> &requests) {
    QString out;
    for (const auto &r : requests) {
        out += QStringLiteral("%1 %2%3 -> %4\n")
                   .arg(r.value(QStringLiteral("method")).toString(), r.value(QStringLiteral("host")).toString(),
                        r.value(QStringLiteral("target")).toString())
                   .arg(r.value(QStringLiteral("status")).toInt());
    }
    return out;
}

TEST(WorldSmoke, TheProductRunsAgainstTheWorld) {
    WorldSession world;
    ASSERT_TRUE(world.ok()) << world.error();
    ASSERT_TRUE(world.startProduct()) << world.error();

    // The engine's background sync fetched both signed catalogues and their artifacts from the edge...
    const QString edge = QStringLiteral("edge.world.test");
    EXPECT_TRUE(world.waitForRequest(edge, QStringLiteral("/vod/manifest.json"))) << describe(world.requests()).toStdString();
    EXPECT_TRUE(world.waitForRequest(edge, QStringLiteral("/vod/modules/")));
    EXPECT_TRUE(world.waitForRequest(edge, QStringLiteral("/vod/decoders/")));
    EXPECT_TRUE(world.waitForRequest(edge, QStringLiteral("/sports/recipes/")));
    // ...verified them with the key the build pins, and stored them: the world's revision is in force.
    EXPECT_TRUE(world.x().waitUntil([&] { return world.catalogueRevision(QStringLiteral("vod")) == 100; }, 30000))
        << "vod revision " << world.catalogueRevision(QStringLiteral("vod")) << "\n"
        << world.productOutput().toStdString();
    EXPECT_TRUE(world.x().waitUntil([&] { return world.catalogueRevision(QStringLiteral("sports")) == 100; }, 30000));

    // The home fetched its rows from the metadata service with the read token, and their pictures.
    const QString tmdb = QStringLiteral("tmdb.world.test");
    EXPECT_TRUE(world.waitForRequest(
        [&](const QJsonObject &r) {
            return r.value(QStringLiteral("host")).toString() == tmdb &&
                   r.value(QStringLiteral("target")).toString().startsWith(QStringLiteral("/3/trending/all/day")) &&
                   r.value(QStringLiteral("auth")).toBool();
        }));
    EXPECT_TRUE(world.waitForRequest(QStringLiteral("images.world.test"), QStringLiteral("/t/p/w500/")));

    // After the splash the shell asks a first-time user to pick a look (a dialog on the product's page
    // stack): the product is up. The remote's Back closes the dialog; Down and OK move on in the shell.
    ASSERT_TRUE(world.waitForOutput(QStringLiteral("[nav] push dialog"))) << world.productOutput().toStdString();
    EXPECT_FALSE(world.screenshot(QStringLiteral("world_smoke_start")).isEmpty());
    EXPECT_TRUE(world.press(QStringLiteral("Escape")));
    EXPECT_TRUE(world.waitForOutput(QStringLiteral("[nav] pop dialog"))) << world.productOutput().toStdString();
    EXPECT_TRUE(world.press(QStringLiteral("Down")));
    EXPECT_TRUE(world.press(QStringLiteral("Return")));
    EXPECT_EQ(world.product()->state(), QProcess::Running) << world.productOutput().toStdString();
    EXPECT_FALSE(world.screenshot(QStringLiteral("world_smoke_after_keys")).isEmpty());

    // Every request the product made went to a world host and was answered as the product needs.
    const auto requests = world.requests();
    ASSERT_FALSE(requests.isEmpty());
    for (const auto &r : requests) {
        EXPECT_LT(r.value(QStringLiteral("status")).toInt(), 400) << describe({r}).toStdString();
    }
    std::printf("requests:\n%s", qPrintable(describe(requests)));
    std::printf("product:\n%s", world.productOutput().constData());
}

} // namespace
} // namespace tavro::world::testing
