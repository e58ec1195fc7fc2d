/*
 * Checks the accent colour at three levels: the pixel sampler on hand-built buffers, the service
 * with in-memory loaders, and the HTTP loader against a local TLS server. The service tests run
 * the coroutine through drive with the fake app's clock, so the three-second time-out needs no
 * real waiting. Request counts and cache sizes show which answers came from the cache and which
 * were loaded. The recurring 0xFFD22D2D is pure red after its saturation has been held at 0.65.
 */
#include "ui/palette/artwork_palette_service.h"

#include "core/net/testing/drive.h"
#include "core/testing/fake_app.h"

#include <gtest/gtest.h>

#include <map>

namespace tavro::app {
namespace {

using testing::drive;

// QRgb packs alpha in the top byte, so the channels are written one by one in the sampler's order:
// 0xFFFF0000 becomes the bytes FF 00 00 FF.
QByteArray pixels(std::initializer_list<QRgb> colours) {
    QByteArray out;
    for (QRgb c : colours) {
        out.append(char(qRed(c)));
        out.append(char(qGreen(c)));
        out.append(char(qBlue(c)));
        out.append(char(qAlpha(c)));
    }
    return out;
}

QByteArray filled(int count, QRgb colour) {
    QByteArray out;
    for (int i = 0; i < count; ++i) out.append(pixels({colour}));
    return out;
}

std::optional<QRgb> extract(const QByteArray &bytes, int width, int height) {
    const auto colour = extractDominantAccentFromRgba(reinterpret_cast<const uchar *>(bytes.constData()), bytes.size(),
                                                      width, height);
    if (!colour) return std::nullopt;
    return colour->rgba();
}

// The rejected colours each meet a different limit: 0x7F is alpha 127, one below the threshold of
// 128; black and white fall outside the lightness range; the grey has a middling lightness of
// about 0.5 but saturation 0.
TEST(ArtworkPalette, DominantAccentOfSyntheticImages) {
    // Pure red: hue 0, saturation held at 0.65, lightness 0.5.
    EXPECT_EQ(extract(filled(48 * 48, 0xFFFF0000), 48, 48), QRgb(0xFFD22D2D));
    // Nothing qualifies: transparent, black, white, grey.
    for (QRgb c : {QRgb(0x00FF0000), QRgb(0x7FFF0000), QRgb(0xFF000000), QRgb(0xFFFFFFFF), QRgb(0xFF808080)})
        EXPECT_FALSE(extract(filled(16, c), 4, 4)) << std::hex << c;
    // Half red, half green at equal saturation: the lower hue wins the tie.
    QByteArray split = filled(2, 0xFF00FF00);
    // Both colours have two pixels of saturation 1, so buckets 0 (red) and 8 (green, 120°) weigh 2
    // each. Buckets are compared in hue order, so the pixel order does not matter.
    split.prepend(filled(2, 0xFFFF0000));
    EXPECT_EQ(extract(split, 4, 1), QRgb(0xFFD22D2D));
    // A greater weight wins whatever its hue.
    EXPECT_EQ(extract(pixels({0xFFFF0000, 0xFF0000FF, 0xFF0000FF}), 3, 1), QColor::fromHslF(240 / 360.0, 0.65, 0.5).rgba());
    // A short buffer and empty sizes give nothing.
    EXPECT_FALSE(extract(filled(15, 0xFFFF0000), 4, 4));
    // With width 0 the required length is 0 as well, so it is the size check and not the length
    // check that refuses this.
    EXPECT_FALSE(extract(filled(4, 0xFFFF0000), 0, 4));
    // 1 × 1 samples its pixel; 5 × 3 samples each pixel once (a lone blue pixel in the middle decides
    // only when it is sampled).
    EXPECT_EQ(extract(pixels({0xFF0000FF}), 1, 1), QColor::fromHslF(240 / 360.0, 0.65, 0.5).rgba());
    // Pixel 7 of a 5 × 3 image is row 1, column 2. The grey around it never qualifies, so a result
    // proves that this one pixel was sampled.
    QByteArray grid = filled(15, 0xFF808080);
    grid.replace(7 * 4, 4, pixels({0xFF0000FF}));
    EXPECT_EQ(extract(grid, 5, 3), QColor::fromHslF(240 / 360.0, 0.65, 0.5).rgba());
    // Lightness is held within its band: a pale pink comes out at 0.52.
    const auto pale = extractDominantAccentFromRgba(reinterpret_cast<const uchar *>(filled(1, 0xFFF0B0B0).constData()),
                                                    4, 1, 1);
    // 0xF0B0B0 has a lightness of about 0.82, under the 0.88 limit for sampling but above the 0.52
    // cap. The tolerance below covers rounding to 8-bit channels, and the assertion stops the test
    // before an empty optional is dereferenced.
    ASSERT_TRUE(pale);
    EXPECT_NEAR(pale->lightnessF(), 0.52, 0.01);
}

QImage solid(QRgb colour) {
    QImage image(48, 48, QImage::Format_ARGB32);
    image.fill(QColor::fromRgba(colour));
    return image;
}

// Stands in for the network and counts every call. The returned function captures this, so a
// Loader must outlive the service that uses it. An unknown URL throws inside the coroutine, so the
// failure appears when the task is awaited and not at the call.
struct Loader {
    std::map<QString, QRgb> images;
    int requests = 0;
    ArtworkPaletteService::ImageLoader function() {
        return [this](QString url, QSize size, CancelToken) -> QCoro::Task<QImage> {
            ++requests;
            EXPECT_EQ(size, QSize(48, 48));
            const auto found = images.find(url);
            if (found == images.end()) throw std::runtime_error("404");
            co_return solid(found->second);
        };
    }
};

TEST(ArtworkPalette, ResolvesCachesAndForgetsFailures) {
    testing::FakeApp app;
    Loader loader;
    loader.images[QStringLiteral("https://img/red")] = 0xFFFF0000;
    loader.images[QStringLiteral("https://img/grey")] = 0xFF808080;
    ArtworkPaletteService palette(app.container, loader.function());
    const QColor fallback(0xFF123456);
    const auto resolve = [&](const char *url) {
        return drive(palette.resolveAccentColor(fallback, QString::fromLatin1(url)), *app.time, [] { return 0; }).get();
    };

    EXPECT_EQ(resolve(""), fallback);
    EXPECT_EQ(loader.requests, 0);
    EXPECT_EQ(resolve("https://img/red").rgba(), QRgb(0xFFD22D2D));
    EXPECT_EQ(palette.cachedColor(QStringLiteral("https://img/red"))->rgba(), QRgb(0xFFD22D2D));
    EXPECT_EQ(resolve("https://img/red").rgba(), QRgb(0xFFD22D2D));
    EXPECT_EQ(loader.requests, 1);  // the second answer came from the cache
    // No qualifying pixel and a failed load: the fallback, nothing cached, tried again next time.
    EXPECT_EQ(resolve("https://img/grey"), fallback);
    EXPECT_EQ(resolve("https://img/missing"), fallback);
    EXPECT_EQ(resolve("https://img/missing"), fallback);
    // One request for red, one for grey and two for the missing image, since failures are not
    // cached.
    EXPECT_EQ(loader.requests, 4);
    EXPECT_EQ(palette.cacheSize(), 1);
    EXPECT_FALSE(palette.cachedColor(QString()));
}

TEST(ArtworkPalette, LeastRecentlyUsedOf64) {
    testing::FakeApp app;
    Loader loader;
    const auto url = [](int i) { return QStringLiteral("https://img/%1").arg(i); };
    for (int i = 0; i < 66; ++i) loader.images[url(i)] = 0xFFFF0000;
    ArtworkPaletteService palette(app.container, loader.function());
    for (int i = 0; i < 64; ++i) drive(palette.resolveAccentColor(Qt::black, url(i)), *app.time, [] { return 0; }).get();
    EXPECT_EQ(palette.cacheSize(), 64);
    // Reading the oldest protects it; the 65th URL evicts the next oldest.
    EXPECT_TRUE(palette.cachedColor(url(0)));
    drive(palette.resolveAccentColor(Qt::black, url(64)), *app.time, [] { return 0; }).get();
    EXPECT_EQ(palette.cacheSize(), 64);
    // Reading URL 0 moved it behind 63, leaving URL 1 at the front, so adding URL 64 pushed out 1.
    EXPECT_TRUE(palette.cachedColor(url(0)));
    EXPECT_FALSE(palette.cachedColor(url(1)));
    EXPECT_TRUE(palette.cachedColor(url(64)));
}

TEST(ArtworkPalette, ImageLaterThanThreeSecondsGivesTheFallback) {
    testing::FakeApp app;
    bool cancelled = false;
    Subscription onCancel;
    // The loader sleeps for 5000 ms, past the 3000 ms time-out, and does not stop on the cancel;
    // it only records it. That lets the test see both the cancel and a late image.
    ArtworkPaletteService palette(app.container, [&](QString, QSize, CancelToken cancel) -> QCoro::Task<QImage> {
        onCancel = cancel.onCancel([&] { cancelled = true; });
        co_await sleepFor(app.container.timers(), 5000);
        co_return solid(0xFFFF0000);
    });
    const QColor fallback(0xFF445566);
    auto finished = drive(palette.resolveAccentColor(fallback, QStringLiteral("https://img/slow")), *app.time,
                          [] { return 100; });
    EXPECT_EQ(finished.get(), fallback);
    EXPECT_TRUE(cancelled);
    // The bound lies between the time-out and the loader's sleep, so the fallback cannot have come
    // from waiting for the image.
    EXPECT_LT(app.time->monotonicMs(), 3500);
    // The late image arrives and is dropped.
    app.time->advance(3000);
    // The clock has now passed the end of the sleep; finish finds the state already done and
    // ignores the image, so nothing reaches the cache.
    EXPECT_EQ(palette.cacheSize(), 0);
}

} // namespace
} // namespace tavro::app

#include "core/net/http_client.h"
#include "tavro/test_net/fixture_server.hpp"

#include <QBuffer>
#include <QNetworkAccessManager>
#include <QSslCertificate>
#include <QSslConfiguration>

#include <filesystem>
#include <random>

namespace tavro::app {
namespace {

// Runs the real client, decoder and service together over TLS. The generated CA has to be in the
// default configuration before the request, or the server's certificate would be rejected; that
// default is process-wide and stays changed after this test. The random directory suffix keeps
// parallel runs apart.
TEST(ArtworkPalette, HttpLoaderDecodesArtworkFromAServer) {
    std::random_device random;
    const auto dir = std::filesystem::temp_directory_path() / ("tavro-palette-pki-" + std::to_string(random()));
    test_net::PkiNames names;
    names.ips = {"127.0.0.1"};
    const test_net::TestPki pki = test_net::TestPki::generate(dir, names);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(QSslCertificate::fromData(QByteArray::fromStdString(pki.ca_pem())));
    QSslConfiguration::setDefaultConfiguration(tls);
    test_net::FixtureServer server(pki.leaf(), {{"127.0.0.1", 0}}, 1);
    QByteArray png;
    {
        // Larger than 48 × 48 and not square, so the loader has to scale it without keeping the
        // aspect.
        QImage red(300, 200, QImage::Format_RGB32);
        red.fill(Qt::red);
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        red.save(&buffer, "PNG");
    }
    server.route("/red.png", test_net::respond(200, png.toStdString(), {{"Content-Type", "image/png"}}));
    server.route("/text", test_net::respond(200, "not an image"));

    testing::FakeApp app;
    QNetworkAccessManager network;
    auto client = std::make_shared<ApiClient>(network, app.container.timers(), ApiClientOptions{});
    ArtworkPaletteService palette(app.container, ArtworkPaletteService::httpLoader(client, app.container.workers()));
    const QString origin = QStringLiteral("https://127.0.0.1:%1").arg(server.port());
    const QColor fallback(0xFF010203);
    const auto resolve = [&](const QString &url) {
        return drive(palette.resolveAccentColor(fallback, url), *app.time, [] { return 0; }).get();
    };
    EXPECT_EQ(resolve(origin + QStringLiteral("/red.png")).rgba(), QRgb(0xFFD22D2D));
    // The server answers 200 here, so it is the decoder that fails, not the request.
    EXPECT_EQ(resolve(origin + QStringLiteral("/text")), fallback);
    EXPECT_EQ(resolve(QStringLiteral("file:///etc/passwd")), fallback);
    EXPECT_EQ(palette.cacheSize(), 1);
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace tavro::app
