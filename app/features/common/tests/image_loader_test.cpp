/*
 * Checks the image path from the size calculation up to the QML item. The first tests call plain
 * functions, the middle ones drive ImageLoader against a loopback fixture server, and the last two
 * load TvNetworkImage in a scene. Loads finish through the event loop, so tests wait by spinning
 * it until a condition holds. The loader's counters and the server's request log then show which
 * route a load took.
 */
#include "features/common/image/image_loader.h"
#include "features/common/image/network_image_provider.h"
#include "features/common/tests/media_scene.h"

#include <QCoroTask>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tavro::app {
namespace {

using testing::MediaScene;

TEST(ImageDecodeSize, CoversTheShownBoxWithoutEnlarging) {
    struct Case {
        QSize original, requested, expected;
    };
    // The larger of the two side ratios sets the scale, capped at 1. For 1280 × 720 in a 300 × 450
    // box the ratios are 0.234 and 0.625, so the result is 800 × 450. A side given as 0 takes no
    // part: a width of 960 alone gives 0.75 and a height of 540.
    const Case cases[] = {
        {{500, 750}, {300, 450}, {300, 450}},    // a poster at card size
        {{1280, 720}, {400, 225}, {400, 225}},   // a backdrop at its card size
        {{1280, 720}, {300, 450}, {800, 450}},   // wider than the box: the height decides, the sides overhang
        {{1280, 720}, {960, 0}, {960, 540}},     // width only
        {{500, 750}, {0, 300}, {200, 300}},      // height only
        {{200, 300}, {300, 450}, {200, 300}},    // never enlarged
        {{500, 750}, {0, 0}, {500, 750}},        // no size asked: as it is
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(c.original.width()).arg(c.original.height()).toStdString());
        EXPECT_EQ(coverDecodeSize(c.original, c.requested), c.expected);
    }
}

TEST(ImageSources, OnlyHttpAndHttpsAddressesLoad) {
    struct Case {
        const char *url;
        bool loads;
    };
    // Besides other schemes, a relative path, an https address without a host and an empty string
    // must be refused.
    const Case cases[] = {
        {"https://image.tmdb.org/t/p/w500/a.jpg", true},
        {"http://127.0.0.1:8080/poster/1.png", true},
        {"file:///etc/passwd", false},
        {"qrc:/tavro/ui/TvFocusable.qml", false},
        {"data:image/png;base64,iVBORw0KGgo=", false},
        {"/t/p/w500/a.jpg", false},
        {"ftp://example.org/a.png", false},
        {"https:///no-host.png", false},
        {"", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        const QString source = networkImageSource(QString::fromUtf8(c.url));
        EXPECT_EQ(!source.isEmpty(), c.loads);
        if (c.loads) {
            EXPECT_TRUE(source.startsWith("image://tavro-net/"));
            EXPECT_EQ(networkImageAddress(source.mid(18)), QUrl(QString::fromUtf8(c.url)));
        }
    }
    // Addresses with characters an image URL would otherwise mangle come through whole.
    const QString odd = "https://img.example.org/p/a%20b.jpg?x=1&y=/2#frag";
    // Comparing the fully encoded form shows that the escape, the slash inside the query and the
    // fragment all survive.
    EXPECT_EQ(networkImageAddress(networkImageSource(odd).mid(18)).toString(QUrl::FullyEncoded), odd);
    // An asterisk is not in the base64 alphabet, so the id must give an empty address and not a
    // partly decoded one.
    EXPECT_TRUE(networkImageAddress("not*base64").isEmpty());
}

// Runs a load to its end while the test's loopback server answers on this thread.
struct LoadResult {
    // A failed load leaves the image null and fills the error; a successful one does the reverse.
    QImage image;
    QString error;
};
// The server answers on this same thread, so a blocking wait would keep it from ever replying.
// Spinning the event loop lets both sides make progress.
LoadResult loadNow(ImageLoader &loader, const QString &url, QSize size) {
    LoadResult result;
    bool done = false;
    // The coroutine reaches its captures through the lambda object, so the lambda is a named local
    // that outlives the suspended load.
    auto run = [&]() -> QCoro::Task<> {
        try {
            // Just ImageLoadError is turned into a result. If another kind of exception ends the
            // load, done stays false and the check below fails.
            result.image = co_await loader.load(QUrl(url), size);
        } catch (const ImageLoadError &error) {
            result.error = QString::fromUtf8(error.what());
        }
        done = true;
    };
    auto task = run();
    MediaScene::waitFor([&] { return done; });
    EXPECT_TRUE(done);
    return result;
}

TEST(ImageLoader, DecodesAtTheShownSizeAndAnswersRepeatsFromTheDiskCache) {
    QTemporaryDir cache;
    testing::FixtureImageServer images;
    {
        // The inner block ends this loader before a second one opens the same folder.
        ImageLoader loader({.cacheDirectory = cache.path()});
        const LoadResult first = loadNow(loader, images.posterUrl(7), {300, 450});
        ASSERT_FALSE(first.image.isNull()) << first.error.toStdString();
        EXPECT_EQ(first.image.size(), QSize(300, 450));
        // The second load asks for another size of the same address and must still come from the
        // cache, so a cached answer is not tied to one decode size.
        const LoadResult again = loadNow(loader, images.posterUrl(7), {150, 225});
        EXPECT_EQ(again.image.size(), QSize(150, 225));
        EXPECT_EQ(loader.stats().fromNetwork, 1);
        EXPECT_EQ(loader.stats().fromCache, 1);
    }
    // A new loader (a new run) over the same folder still finds it.
    ImageLoader later({.cacheDirectory = cache.path()});
    EXPECT_FALSE(loadNow(later, images.posterUrl(7), {300, 450}).image.isNull());
    // One request covers three loads by two loaders. The new loader's own counters start at zero,
    // so its single cache hit is the load just made.
    EXPECT_EQ(images.requestsFor("/poster/7.png"), 1);
    EXPECT_EQ(later.stats().fromCache, 1);
}

TEST(ImageLoader, RefusesOtherSchemesAndReportsBadAnswers) {
    testing::FixtureImageServer images;
    // The body is 256 KiB against a limit of 128 KiB, so it is too large by a clear margin.
    images.hugeBytes = 256 * 1024;
    ImageLoader loader({.maxBodyBytes = 128 * 1024});
    struct Case {
        QString url;
        QString error;
    };
    // An empty expected error means that any non-empty text will do.
    const Case cases[] = {
        {"file:///etc/hostname", "unsupported image address"},
        {"data:image/png;base64,iVBORw0KGgo=", "unsupported image address"},
        {images.url("/missing/1.png"), ""},  // the transfer's own error text
        {images.url("/text/1.png"), "not an image"},
        {images.url("/huge/1.png"), "image too large"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        const LoadResult result = loadNow(loader, c.url, {300, 450});
        EXPECT_TRUE(result.image.isNull());
        EXPECT_FALSE(result.error.isEmpty());
        if (!c.error.isEmpty()) {
            EXPECT_EQ(result.error, c.error);
        }
    }
    // The first two cases are refused by their scheme; the 404, the text body and the oversized
    // body count as failures. That leaves three requests on the server for five loads.
    EXPECT_EQ(loader.stats().refused, 2);
    EXPECT_EQ(loader.stats().failed, 3);
    // The refused addresses never reached any server.
    EXPECT_EQ(images.server().requests().size(), 3);
}

TEST(ImageLoader, CancellingAbortsTheTransferAndAnswersOnce) {
    testing::FixtureImageServer images;
    ImageLoader loader;
    // The atomic counter and the mutex allow the callback to run on a thread other than the
    // test's.
    std::atomic<int> answers{0};
    QString reason;
    QMutex mutex;
    auto ticket = loader.start(QUrl(images.url("/silent/3.png")), {300, 450}, [&](const QImage &, const QString &why) {
        QMutexLocker lock(&mutex);
        // The reason is stored before the counter goes up, so a test that sees one answer also
        // sees its reason.
        reason = why;
        ++answers;
    });
    // Cancelling waits until the request has arrived, so it meets a transfer under way. The silent
    // path never answers, so nothing else can end the load first.
    ASSERT_TRUE(MediaScene::waitFor([&] { return images.server().requests().size() == 1; }));
    ticket->cancel();
    // A second cancel must have no effect: neither another answer nor another count in aborted.
    ticket->cancel();
    ASSERT_TRUE(MediaScene::waitFor([&] { return answers.load() == 1; }));
    // The condition never holds, so this just runs the event loop for 50 ms to give a wrong second
    // answer time to show up.
    MediaScene::waitFor([] { return false; }, 50);
    EXPECT_EQ(answers.load(), 1);
    EXPECT_EQ(reason, "cancelled");
    EXPECT_EQ(loader.stats().aborted, 1);
}

// Here the load is ended through the caller's token and not a ticket, and the awaiting coroutine
// sees it as a CancelledError.
TEST(ImageLoader, ALoadWhoseTokenIsCancelledEndsCancelled) {
    testing::FixtureImageServer images;
    ImageLoader loader;
    CancelToken token;
    bool cancelled = false;
    auto run = [&]() -> QCoro::Task<> {
        try {
            auto loading = loader.load(QUrl(images.url("/silent/4.png")), QSize(48, 48), token);
            co_await std::move(loading);
        } catch (const CancelledError &) {
            cancelled = true;
        }
    };
    auto task = run();
    // The token is cancelled once the request is on the server, so the count in aborted stands for
    // a real transfer.
    ASSERT_TRUE(MediaScene::waitFor([&] { return images.server().requests().size() == 1; }));
    token.cancel();
    ASSERT_TRUE(MediaScene::waitFor([&] { return cancelled; }));
    EXPECT_EQ(loader.stats().aborted, 1);
}

TEST(ImageLoader, AnImageItemThatGoesAwayAbortsItsTransfer) {
    MediaScene s(R"(
Item {
    width: 400; height: 300
    property alias showing: holder.active
    Loader {
        id: holder
        objectName: "holder"
        sourceComponent: TvNetworkImage { objectName: "art"; width: 150; height: 225; decodeWidth: 300; decodeHeight: 450 }
    }
})");
    QQuickItem *art = s.item("art");
    ASSERT_NE(art, nullptr);
    // The address is set from C++ because the server's origin is known only at run time.
    art->setProperty("url", s.images.url("/silent/9.png"));
    ASSERT_TRUE(MediaScene::waitFor([&] { return s.images.server().requests().size() == 1; }));
    EXPECT_TRUE(art->property("loading").toBool());
    // The alias drives the Loader's active property, so setting it to false destroys the image
    // item in mid-transfer. Nothing cancels the load directly; the abort has to follow from the
    // item going away.
    s.scene->root()->setProperty("showing", false);
    ASSERT_TRUE(MediaScene::waitFor([&] { return s.loader->stats().aborted == 1; }));
}

TEST(ImageLoader, AnImageItemShowsArtworkOrFailsWithoutARequest) {
    MediaScene s(R"(
Column {
    width: 400; height: 600
    TvNetworkImage { objectName: "good"; width: 150; height: 225; decodeWidth: 300; decodeHeight: 450 }
    TvNetworkImage { objectName: "local"; width: 150; height: 225; url: "file:///etc/hostname" }
})");
    s.item("good")->setProperty("url", s.images.posterUrl(11));
    ASSERT_TRUE(MediaScene::waitFor([&] { return s.item("good")->property("status").toInt() == 1; }));  // Ready
    EXPECT_EQ(s.item("good")->implicitWidth(), 300);  // decoded at the asked size, not the file's 500 × 750
    EXPECT_EQ(s.item("good")->implicitHeight(), 450);
    // By now the event loop has run long enough for the good image to arrive, and the single
    // request below belongs to that poster. The file address therefore failed without touching the
    // server.
    EXPECT_TRUE(s.item("local")->property("failed").toBool());
    EXPECT_EQ(s.images.server().requests().size(), 1);
}

} // namespace
} // namespace tavro::app
