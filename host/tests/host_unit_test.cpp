// Unit tests of the host's platform layer and plug-ins (no display needed).

#include "platform/arguments.h"
#include "platform/portal_settings.h"
#include "platform/screen_dpi.h"
#include "platform/single_instance.h"
#include "platform/title_bar_theme.h"
#include "plugins/host_plugins.h"

#include <gtest/gtest.h>

#include <QDBusVariant>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/stat.h>

namespace ostrel {
namespace {

using platform::ColorScheme;

TEST(Arguments, DecodedAsUtf8WithInvalidOnesEmptyAndLongOnesCut) {
    struct Case {
        const char *name;
        QByteArray bytes;
        QString expected;
    };
    const QByteArray pair = QByteArray("\xF0\x9F\x98\x80");  // one character, two UTF-16 units
    const Case cases[] = {
        {"ascii", "movie.mkv", QStringLiteral("movie.mkv")},
        {"non-ascii", "F\xC3\xBC\xC3\x9F" "e", QString::fromUtf8("F\xC3\xBC\xC3\x9F" "e")},
        {"invalid byte", "ab\xFF", QString()},
        {"truncated sequence", "ab\xE6\x97", QString()},
        {"overlong", "\xC0\xAF", QString()},
        {"encoded surrogate", "\xED\xA0\x80", QString()},
        {"empty", "", QString()},
        {"at the limit", QByteArray(32767, 'a'), QString(32767, QLatin1Char('a'))},
        {"over the limit", QByteArray(32768, 'a'), QString(32767, QLatin1Char('a'))},
        {"pair across the cut", QByteArray(32766, 'a') + pair, QString(32766, QLatin1Char('a'))},
        {"pair before the cut", QByteArray(32765, 'a') + pair + "z", QString(32765, QLatin1Char('a')) + QString::fromUtf8(pair)},
    };
    for (const auto &c : cases) EXPECT_EQ(platform::argumentFromBytes(c.bytes), c.expected) << c.name;

    const char *argv[] = {"/usr/bin/ostrel_tv", "one", "\xFF", "three", nullptr};
    EXPECT_EQ(platform::commandLineArguments(4, argv),
              (QStringList{QStringLiteral("one"), QString(), QStringLiteral("three")}));
}

TEST(ScreenDpi, GeometryIsScaledAndTruncated) {
    struct Case {
        double dpi;
        QRect expected;
    };
    const Case cases[] = {
        {96, {10, 10, 1280, 720}},  {120, {12, 12, 1600, 900}}, {144, {15, 15, 1920, 1080}},
        {192, {20, 20, 2560, 1440}}, {100, {10, 10, 1333, 750}}, {72, {7, 7, 960, 540}},
        {0, {10, 10, 1280, 720}},    {-5, {10, 10, 1280, 720}},  {1e12, {32767, 32767, 32767, 32767}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(platform::scaledWindowGeometry({10, 10}, {1280, 720}, c.dpi), c.expected) << c.dpi;
    }
    EXPECT_EQ(platform::scaledWindowGeometry({-10, 10}, {1280, 720}, 120), QRect(-12, 12, 1600, 900));
}

TEST(PortalSettings, ColourSchemeAndMotionValues) {
    const QVariant wrapped = QVariant::fromValue(QDBusVariant(QVariant::fromValue(1u)));
    EXPECT_EQ(platform::colorSchemeFromPortal(wrapped), ColorScheme::PreferDark);
    EXPECT_EQ(platform::colorSchemeFromPortal(QVariant(2u)), ColorScheme::PreferLight);
    EXPECT_EQ(platform::colorSchemeFromPortal(QVariant(0)), ColorScheme::NoPreference);
    EXPECT_EQ(platform::colorSchemeFromPortal(QVariant(3u)), std::nullopt);
    EXPECT_EQ(platform::colorSchemeFromPortal(QVariant(QStringLiteral("1"))), std::nullopt);
    EXPECT_EQ(platform::colorSchemeFromPortal(QVariant()), std::nullopt);

    EXPECT_EQ(platform::themeVariantFor(ColorScheme::PreferDark), QByteArray("dark"));
    EXPECT_EQ(platform::themeVariantFor(ColorScheme::PreferLight), QByteArray("light"));
    EXPECT_EQ(platform::themeVariantFor(ColorScheme::NoPreference), QByteArray("light"));
    EXPECT_EQ(platform::themeVariantFor(std::nullopt), std::nullopt);

    const QString appearance = QStringLiteral("org.freedesktop.appearance");
    const QString gnome = QStringLiteral("org.gnome.desktop.interface");
    EXPECT_EQ(platform::reducedMotionFromPortal(appearance, QStringLiteral("reduced-motion"), QVariant(1u)), true);
    EXPECT_EQ(platform::reducedMotionFromPortal(appearance, QStringLiteral("reduced-motion"), QVariant(0u)), false);
    EXPECT_EQ(platform::reducedMotionFromPortal(gnome, QStringLiteral("enable-animations"), QVariant(false)), true);
    EXPECT_EQ(platform::reducedMotionFromPortal(gnome, QStringLiteral("enable-animations"), QVariant(1u)), std::nullopt);
    EXPECT_EQ(platform::reducedMotionFromPortal(gnome, QStringLiteral("font-name"), QVariant(true)), std::nullopt);
}

bool spin(const std::function<bool()> &condition, int timeoutMs = 3000) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition()) loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    poll.start(10);
    if (!condition()) loop.exec();
    return condition();
}

TEST(SingleInstance, FirstHoldsTheLockAndSecondAsksItToActivate) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/instance");
    platform::SingleInstance first(path, QStringLiteral("Test"));
    ASSERT_EQ(first.acquire(), platform::SingleInstance::Role::First);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // A socket file left by an instance that crashed does not stop the new one from listening.
    QFile stale(first.socketPath());
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    first.startListening();
    int activations = 0;
    QObject::connect(&first, &platform::SingleInstance::activationRequested, [&] { ++activations; });

    platform::SingleInstance second(path, QStringLiteral("Test"));
    ASSERT_EQ(second.acquire(), platform::SingleInstance::Role::Second);
    EXPECT_TRUE(second.requestActivation(1000));
    EXPECT_TRUE(spin([&] { return activations == 1; }));

    // Anything but the one request is ignored.
    QLocalSocket noise;
    noise.connectToServer(first.socketPath());
    ASSERT_TRUE(noise.waitForConnected(1000));
    noise.write("raise now please\n");
    noise.waitForBytesWritten(1000);
    QLocalSocket silent;
    silent.connectToServer(first.socketPath());
    ASSERT_TRUE(silent.waitForConnected(1000));
    spin([] { return false; }, 300);
    EXPECT_EQ(activations, 1);
}

TEST(SingleInstance, LockIsReleasedWithItsOwnerAndUnsafeDirectoriesAreNotUsed) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/instance");
    {
        platform::SingleInstance first(path, QStringLiteral("Test"));
        ASSERT_EQ(first.acquire(), platform::SingleInstance::Role::First);
    }
    platform::SingleInstance again(path, QStringLiteral("Test"));
    EXPECT_EQ(again.acquire(), platform::SingleInstance::Role::First);
    // No instance to talk to: the request fails quietly.
    platform::SingleInstance lonely(dir.path() + QStringLiteral("/other"), QStringLiteral("Test"));
    EXPECT_FALSE(lonely.requestActivation(200));

    // A directory that is a symbolic link (someone else's trap) is refused: the program runs unguarded.
    const QString link = dir.path() + QStringLiteral("/link");
    ASSERT_TRUE(QFile::link(dir.path(), link));
    platform::SingleInstance trapped(link, QStringLiteral("Test"));
    EXPECT_EQ(trapped.acquire(), platform::SingleInstance::Role::Unguarded);
    platform::SingleInstance nowhere(QString(), QStringLiteral("Test"));
    EXPECT_EQ(nowhere.acquire(), platform::SingleInstance::Role::Unguarded);
}

TEST(Plugins, DeepLinksAndUrlLaunching) {
    EXPECT_EQ(DeepLinkPlugin({QStringLiteral("zevozurezuz://auth?token=abc")}).initialLink(),
              QUrl(QStringLiteral("zevozurezuz://auth?token=abc")));
    EXPECT_TRUE(DeepLinkPlugin({QStringLiteral("https://example.com")}).initialLink().isEmpty());
    EXPECT_TRUE(DeepLinkPlugin({QStringLiteral("movie.mkv"), QStringLiteral("zevozurezuz://auth")}).initialLink().isEmpty());
    EXPECT_TRUE(DeepLinkPlugin({}).initialLink().isEmpty());

    QList<QUrl> opened;
    UrlLauncherPlugin launcher([&](const QUrl &url) {
        opened.append(url);
        return true;
    });
    struct Case {
        const char *url;
        bool allowed;
    };
    const Case cases[] = {{"https://tavrotv.app/help", true}, {"http://example.com", true},
                          {"mailto:help@tavrotv.app", true},  {"file:///etc/passwd", false},
                          {"javascript:alert(1)", false},     {"zevozurezuz://auth", false},
                          {"https://", false},                {"", false}};
    for (const auto &c : cases) EXPECT_EQ(launcher.launch(QUrl(QString::fromUtf8(c.url))), c.allowed) << c.url;
    EXPECT_EQ(opened.size(), 3);
}

TEST(Plugins, RegisteredInOrderAndPublishedOnTheEngine) {
    QQmlEngine engine;
    registerHostPlugins(engine, {QStringLiteral("zevozurezuz://auth?token=t")});
    EXPECT_EQ(engine.property("ostrel.plugins").toStringList(),
              (QStringList{QStringLiteral("deep_links"), QStringLiteral("secure_storage"), QStringLiteral("url_launcher")}));
    auto *links = qobject_cast<DeepLinkPlugin *>(engine.property("ostrel.plugin.deep_links").value<QObject *>());
    ASSERT_NE(links, nullptr);
    EXPECT_EQ(links->initialLink().scheme(), QStringLiteral("zevozurezuz"));
    EXPECT_NE(qobject_cast<SecureStoragePlugin *>(engine.property("ostrel.plugin.secure_storage").value<QObject *>()), nullptr);
}

} // namespace
} // namespace ostrel
