// Unit tests of the host's platform layer and plug-ins (no display needed).

#include "platform/arguments.h"
#include "platform/font_change_watcher.h"
#include "platform/portal_settings.h"
#include "platform/screen_dpi.h"
#include "platform/single_instance.h"
#include "platform/system_fonts.h"
#include "platform/title_bar_theme.h"
#include "plugins/host_plugins.h"
#include "test_fonts.h"

#include <gtest/gtest.h>

#include <QDBusVariant>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include <sys/stat.h>

namespace ostrel {
namespace {

using platform::ColorScheme;

// Each row goes through argumentFromBytes, and input that is not valid UTF-8 comes back as an
// empty string as a whole, with no part of it kept: "ab" followed by a bad byte loses the "ab"
// too. QString compares null and empty as equal, so the table does not tell those two apart.
TEST(Arguments, DecodedAsUtf8WithInvalidOnesEmptyAndLongOnesCut) {
    struct Case {
        const char *name;
        QByteArray bytes;
        QString expected;
    };
    const QByteArray pair = QByteArray("\xF0\x9F\x98\x80");  // one character, two UTF-16 units
    // The limit is 32767 UTF-16 units, and a surrogate pair is never split. 32766 letters plus the
    // pair make 32768 units, so the whole pair goes and 32766 remain; 32765 letters plus the pair
    // fit exactly, and only the "z" is cut. The literals break before "e" because a hex escape
    // would otherwise take that letter as another digit.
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

    // The program name is skipped, and the undecodable argument keeps its place as an empty
    // string, so the arguments after it do not move up. The count of 4 leaves out the closing
    // nullptr.
    const char *argv[] = {"/usr/bin/ostrel_tv", "one", "\xFF", "three", nullptr};
    EXPECT_EQ(platform::commandLineArguments(4, argv),
              (QStringList{QStringLiteral("one"), QString(), QStringLiteral("three")}));
}

TEST(ScreenDpi, GeometryIsScaledAndTruncated) {
    struct Case {
        double dpi;
        QRect expected;
    };
    // Every number is multiplied by dpi / 96 and its fraction dropped: at 100 dpi 1280 becomes
    // 1333.33 and so 1333, at 72 dpi 10 becomes 7.5 and so 7. A dpi of zero or below counts as 96,
    // and results too large for a window are held at 32767.
    const Case cases[] = {
        {96, {10, 10, 1280, 720}},  {120, {12, 12, 1600, 900}}, {144, {15, 15, 1920, 1080}},
        {192, {20, 20, 2560, 1440}}, {100, {10, 10, 1333, 750}}, {72, {7, 7, 960, 540}},
        {0, {10, 10, 1280, 720}},    {-5, {10, 10, 1280, 720}},  {1e12, {32767, 32767, 32767, 32767}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(platform::scaledWindowGeometry({10, 10}, {1280, 720}, c.dpi), c.expected) << c.dpi;
    }
    // Truncation goes toward zero for negative positions as well: -10 * 1.25 is -12.5 and gives
    // -12, where rounding down would give -13.
    EXPECT_EQ(platform::scaledWindowGeometry({-10, 10}, {1280, 720}, 120), QRect(-12, 12, 1600, 900));
}

TEST(PortalSettings, ColourSchemeAndMotionValues) {
    // A value nested in a D-Bus variant has to give the same answer as the bare number, so the
    // function must unwrap it first.
    const QVariant wrapped = QVariant::fromValue(QDBusVariant(QVariant::fromValue(1u)));
    EXPECT_EQ(platform::colorSchemeFromPortal(wrapped), ColorScheme::PreferDark);
    EXPECT_EQ(platform::colorSchemeFromPortal(QVariant(2u)), ColorScheme::PreferLight);
    // This zero is a signed int, unlike the unsigned values around it, and is still accepted. A
    // number out of range, a string holding a digit and an invalid QVariant all give nullopt.
    EXPECT_EQ(platform::colorSchemeFromPortal(QVariant(0)), ColorScheme::NoPreference);
    EXPECT_EQ(platform::colorSchemeFromPortal(QVariant(3u)), std::nullopt);
    EXPECT_EQ(platform::colorSchemeFromPortal(QVariant(QStringLiteral("1"))), std::nullopt);
    EXPECT_EQ(platform::colorSchemeFromPortal(QVariant()), std::nullopt);

    EXPECT_EQ(platform::themeVariantFor(ColorScheme::PreferDark), QByteArray("dark"));
    EXPECT_EQ(platform::themeVariantFor(ColorScheme::PreferLight), QByteArray("light"));
    // No preference is a real answer and maps to light, while an unknown scheme stays nullopt, so
    // a caller can tell "use light" from "nothing known".
    EXPECT_EQ(platform::themeVariantFor(ColorScheme::NoPreference), QByteArray("light"));
    EXPECT_EQ(platform::themeVariantFor(std::nullopt), std::nullopt);

    const QString appearance = QStringLiteral("org.freedesktop.appearance");
    const QString gnome = QStringLiteral("org.gnome.desktop.interface");
    EXPECT_EQ(platform::reducedMotionFromPortal(appearance, QStringLiteral("reduced-motion"), QVariant(1u)), true);
    EXPECT_EQ(platform::reducedMotionFromPortal(appearance, QStringLiteral("reduced-motion"), QVariant(0u)), false);
    // This key has the opposite sense to reduced-motion: animations switched off means reduced
    // motion is true. The value must be a real boolean; the unsigned 1 in the next check is not
    // converted and gives nullopt.
    EXPECT_EQ(platform::reducedMotionFromPortal(gnome, QStringLiteral("enable-animations"), QVariant(false)), true);
    EXPECT_EQ(platform::reducedMotionFromPortal(gnome, QStringLiteral("enable-animations"), QVariant(1u)), std::nullopt);
    EXPECT_EQ(platform::reducedMotionFromPortal(gnome, QStringLiteral("font-name"), QVariant(true)), std::nullopt);
}

// Runs an event loop until the condition holds or the time is up, and returns the condition as it
// stands at the end. With a condition that is always false it becomes a plain wait during which
// signals, sockets and timers still work. The condition is called many times, so it should only
// look at state and not change it.
bool spin(const std::function<bool()> &condition, int timeoutMs = 3000) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition()) loop.quit();
    });
    // The loop is the timer's context object, so when spin returns early and the loop is
    // destroyed, the pending timeout is dropped with it.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    poll.start(10);
    // A condition that already holds skips the loop, which saves waiting for the first poll after
    // 10 ms.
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
    // The mask drops the file type bits and leaves the permissions: the directory made by acquire
    // is open to its owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // A socket file left by an instance that crashed does not stop the new one from listening.
    QFile stale(first.socketPath());
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    first.startListening();
    int activations = 0;
    QObject::connect(&first, &platform::SingleInstance::activationRequested, [&] { ++activations; });

    // Both instances live in one process, so the lock has to conflict between two objects and not
    // just between two processes.
    platform::SingleInstance second(path, QStringLiteral("Test"));
    ASSERT_EQ(second.acquire(), platform::SingleInstance::Role::Second);
    EXPECT_TRUE(second.requestActivation(1000));
    // The first instance is on this same thread, so it can answer only while events are processed;
    // spin gives it that chance.
    EXPECT_TRUE(spin([&] { return activations == 1; }));

    // Anything but the one request is ignored.
    QLocalSocket noise;
    noise.connectToServer(first.socketPath());
    ASSERT_TRUE(noise.waitForConnected(1000));
    noise.write("raise now please\n");
    noise.waitForBytesWritten(1000);
    // A client that connects and sends nothing must not count as a request either. It stays
    // connected during the wait below.
    QLocalSocket silent;
    silent.connectToServer(first.socketPath());
    ASSERT_TRUE(silent.waitForConnected(1000));
    // The condition never holds, so this waits the full 300 ms. Checking at once would pass even
    // if a wrong activation were still on its way.
    spin([] { return false; }, 300);
    EXPECT_EQ(activations, 1);
}

TEST(SingleInstance, ALaterStartHandsOverItsDeepLinkAndNothingElse) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/instance");
    platform::SingleInstance first(path, QStringLiteral("Test"));
    ASSERT_EQ(first.acquire(), platform::SingleInstance::Role::First);
    first.startListening();
    int activations = 0;
    QList<QUrl> links;
    QObject::connect(&first, &platform::SingleInstance::activationRequested, [&] { ++activations; });
    QObject::connect(&first, &platform::SingleInstance::linkReceived, [&](const QUrl &link) { links.append(link); });

    platform::SingleInstance second(path, QStringLiteral("Test"));
    ASSERT_EQ(second.acquire(), platform::SingleInstance::Role::Second);
    // The escaped space, the ampersand and the non-ASCII letter check that the address survives
    // being sent as text and parsed again into an equal QUrl.
    const QUrl link(QStringLiteral("zevozurezuz://auth/callback?token=abc%20def&x=\u00e9"));
    EXPECT_TRUE(second.requestActivation(1000, link));
    ASSERT_TRUE(spin([&] { return links.size() == 1; }));
    EXPECT_EQ(links[0], link);
    EXPECT_EQ(activations, 1);  // the window comes forward too

    // Links of another scheme, and overlong ones, are not sent: the later start only asks to come forward.
    EXPECT_TRUE(second.requestActivation(1000, QUrl(QStringLiteral("https://example.com/?token=x"))));
    // The repeated letters alone fill kMaxLinkBytes, so with the scheme and query in front the
    // link is over the limit. Both calls still return true, because the plain activation request
    // was sent.
    EXPECT_TRUE(second.requestActivation(
        1000, QUrl(QStringLiteral("zevozurezuz://auth?token=") + QString(platform::SingleInstance::kMaxLinkBytes, 'a'))));
    // One activation came with the accepted link and one from each of the two calls above, which
    // makes three; the list of links stays at one.
    EXPECT_TRUE(spin([&] { return activations == 3; }));

    // Requests a later start would never send are ignored.
    for (const QByteArray &noise : {QByteArray("link https://example.com/\n"), QByteArray("link zevozurezuz://auth?a=\x01\n"),
                                    QByteArray("link zevozurezuz://auth?a=b"), QByteArray("link  zevozurezuz://auth\n"),
                                    QByteArray(platform::SingleInstance::kMaxLinkBytes + 64, 'x')}) {
        // Each malformed request gets its own connection, so one cannot spoil the next. They are,
        // in order: another scheme, a control character in the link, a missing line end, a doubled
        // space, and more bytes than the longest link plus 64.
        QLocalSocket socket;
        socket.connectToServer(first.socketPath());
        ASSERT_TRUE(socket.waitForConnected(1000));
        socket.write(noise);
        socket.waitForBytesWritten(1000);
        // Closing ends the input, so the request without a line end is complete as far as it will
        // ever be, and must still be ignored.
        socket.disconnectFromServer();
    }
    spin([] { return false; }, 300);
    EXPECT_EQ(links.size(), 1);
    EXPECT_EQ(activations, 3);
}

TEST(SingleInstance, LockIsReleasedWithItsOwnerAndUnsafeDirectoriesAreNotUsed) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/instance");
    {
        // The inner scope destroys the holder, and that alone must free the lock: the next object
        // on the same path becomes First again.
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
    // The link points to the temporary directory, which exists and belongs to this user, so being
    // a link is the only reason left for refusing it.
    ASSERT_TRUE(QFile::link(dir.path(), link));
    platform::SingleInstance trapped(link, QStringLiteral("Test"));
    EXPECT_EQ(trapped.acquire(), platform::SingleInstance::Role::Unguarded);
    platform::SingleInstance nowhere(QString(), QStringLiteral("Test"));
    EXPECT_EQ(nowhere.acquire(), platform::SingleInstance::Role::Unguarded);
}

// Creates missing parent folders, then the file. The result of mkpath is not needed, since open
// fails if the folder is not there. A short write also counts as failure.
bool writeFile(const QString &path, const QByteArray &bytes = "font") {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Takes the list by value and sorts the copy, so two lists can be compared without relying on the
// order in which folders were found.
QStringList sorted(QStringList list) {
    list.sort();
    return list;
}

TEST(FontChangeWatcher, WatchesTheFontTreeAndTheParentsOfMissingFolders) {
    QTemporaryDir dir;
    const QString root = dir.path();
    for (const char *sub : {"/fonts/a/b", "/fonts/.hidden", "/elsewhere/deep"}) ASSERT_TRUE(QDir().mkpath(root + QLatin1String(sub)));
    // A link back up the tree is not followed.
    ASSERT_TRUE(QFile::link(root, root + QStringLiteral("/fonts/loop")));
    // The four entries are an existing tree, a path missing from its first level on, a folder
    // already inside the first tree but written with a trailing slash, and an empty string.
    const QStringList fontDirectories{root + QStringLiteral("/fonts"), root + QStringLiteral("/missing/deeper/fonts"),
                                      root + QStringLiteral("/fonts/a/"), QString()};

    platform::FontChangeWatcher watcher(fontDirectories);
    // The root is listed only as the nearest existing parent of the missing path, and is watched
    // without its subfolders: "elsewhere" does not appear. "fonts/a" appears once although two
    // entries lead to it, hidden folders count, and the empty entry adds nothing.
    EXPECT_EQ(sorted(watcher.watchedDirectories()),
              sorted({root, root + QStringLiteral("/fonts"), root + QStringLiteral("/fonts/.hidden"),
                      root + QStringLiteral("/fonts/a"), root + QStringLiteral("/fonts/a/b")}));

    platform::FontChangeWatcher capped(fontDirectories, {.maxDirectories = 2});
    // The same input yields five folders without a limit, so the cap of two is what ends the list
    // here.
    EXPECT_EQ(capped.watchedDirectories().size(), 2);
}

TEST(FontChangeWatcher, ReportsEachBurstOnceWhenTheFoldersFallQuiet) {
    QTemporaryDir dir;
    const QString fonts = dir.path() + QStringLiteral("/data/fonts");  // missing at the start
    platform::FontChangeWatcher watcher({fonts}, {.quietMs = 150});
    int reports = 0;
    QObject::connect(&watcher, &platform::FontChangeWatcher::fontsChanged, [&] { ++reports; });
    const auto quietFor = [](int ms) { spin([] { return false; }, ms); };

    // Something else changing beside the missing folder is no font change.
    ASSERT_TRUE(writeFile(dir.path() + QStringLiteral("/notes.txt")));
    // Four times the quiet period, long enough for a mistaken report to show up.
    quietFor(600);
    EXPECT_EQ(reports, 0);

    // The folder is created with a family's files in a subfolder: one report for all of it.
    for (const char *file : {"/family/Regular.ttf", "/family/Bold.ttf", "/family/Italic.ttf"})
        ASSERT_TRUE(writeFile(fonts + QLatin1String(file)));
    EXPECT_TRUE(spin([&] { return reports == 1; }));
    // Waits over three more quiet periods, so a burst wrongly split into two reports would be
    // caught by the next check.
    quietFor(500);
    EXPECT_EQ(reports, 1);
    EXPECT_TRUE(watcher.watchedDirectories().contains(fonts + QStringLiteral("/family")));

    // The new folders are watched from now on: adding and removing a file there are changes too.
    ASSERT_TRUE(writeFile(fonts + QStringLiteral("/family/Light.ttf")));
    // Each change waits for its own report before the next one is made. Without the wait, the
    // added and the removed file could merge into one burst and the count would stop at 2.
    EXPECT_TRUE(spin([&] { return reports == 2; }));
    ASSERT_TRUE(QFile::remove(fonts + QStringLiteral("/family/Bold.ttf")));
    EXPECT_TRUE(spin([&] { return reports == 3; }));
    quietFor(500);
    EXPECT_EQ(reports, 3);
}

TEST(FontChangeWatcher, AFontStillBeingWrittenHoldsTheReportBack) {
    using Clock = std::chrono::steady_clock;
    QTemporaryDir dir;
    const QString fonts = dir.path() + QStringLiteral("/fonts");
    ASSERT_TRUE(QDir().mkpath(fonts));
    // A slow copy: the file appears at once and then grows until `stop` (or for at most 5 s).
    struct SlowCopy {
        // The flag and the time below are atomic because the writer thread and the test thread
        // both use them. They are declared before the thread, so they are initialised before it
        // starts to read them.
        std::atomic<bool> stop{false};
        std::atomic<Clock::time_point> lastWrite{Clock::now()};
        std::thread thread;
        explicit SlowCopy(const QString &path)
            : thread([this, path] {
                  QFile file(path);
                  if (!file.open(QIODevice::WriteOnly)) return;
                  const auto end = Clock::now() + std::chrono::seconds(5);
                  while (!stop && Clock::now() < end) {
                      file.write("x");
                      // Without the flush the single bytes would sit in QFile's buffer, and the
                      // watcher would see no growth.
                      file.flush();
                      lastWrite = Clock::now();
                      std::this_thread::sleep_for(std::chrono::milliseconds(10));
                  }
              }) {}
        // Stops the copy; returns the time of its last write.
        Clock::time_point finish() {
            stop = true;
            // The joinable check lets finish run twice: a test may call it, and the destructor
            // calls it again.
            if (thread.joinable()) thread.join();
            return lastWrite;
        }
        ~SlowCopy() { finish(); }
    };

    {
        // The writes come about every 10 ms, so a quiet period of 400 ms cannot pass while the
        // copy runs. The longest delay of 10 s lies beyond the copy's own 5 s limit, so it cannot
        // be what causes the report.
        platform::FontChangeWatcher watcher({fonts}, {.quietMs = 400, .maxDelayMs = 10000});
        std::optional<Clock::time_point> reported;
        QObject::connect(&watcher, &platform::FontChangeWatcher::fontsChanged, [&] { reported = Clock::now(); });
        SlowCopy copy(fonts + QStringLiteral("/Slow.ttf"));
        // Three quiet periods long: a watcher that counted from the file's creation and not from
        // its last write would have reported by now.
        spin([] { return false; }, 1200);
        EXPECT_FALSE(reported.has_value());
        const Clock::time_point lastWrite = copy.finish();
        EXPECT_TRUE(spin([&] { return reported.has_value(); }, 5000));
        ASSERT_TRUE(reported.has_value());
        EXPECT_GT(*reported, lastWrite);
    }
    {
        // A file that never stops growing is reported all the same, after the longest delay.
        platform::FontChangeWatcher watcher({fonts}, {.quietMs = 300, .maxDelayMs = 800});
        bool reported = false;
        QObject::connect(&watcher, &platform::FontChangeWatcher::fontsChanged, [&] { reported = true; });
        // The copy may run for 5 s and the wait below ends after 3 s, so the file is still growing
        // when the report comes, and only the 800 ms limit can have caused it.
        SlowCopy copy(fonts + QStringLiteral("/Endless.ttf"));
        EXPECT_TRUE(spin([&] { return reported; }, 3000));
    }
}

TEST(SystemFonts, ReloadHandsNewFontFilesToTheUiEngineOnce) {
    // fontconfig reads the user's font folder from XDG_DATA_HOME each time its configuration is loaded.
    QTemporaryDir dir;
    // Set before SystemFonts is created and before any reload, so the new folder is the one read.
    // The change applies to the whole process and is not undone after the test.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path()));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(dir.path() + QStringLiteral("/cache")));
    platform::SystemFonts fonts;
    // If the family were already known, the later checks would prove nothing, so the test stops
    // here.
    ASSERT_FALSE(QFontDatabase::hasFamily(testing::kUninstalledFamily));
    EXPECT_EQ(fonts.reload(), QStringList());

    ASSERT_TRUE(testing::writeUninstalledFamilyFont(dir.path() + QStringLiteral("/fonts/zqxjkv/ZqxjkvSansMono.ttf")));
    // A file that is no font is passed over.
    ASSERT_TRUE(writeFile(dir.path() + QStringLiteral("/fonts/Broken.ttf"), QByteArray(4096, '\x7f')));
    // Only the new family is returned, and the broken file beside it does not keep the good one
    // from being registered.
    EXPECT_EQ(fonts.reload(), QStringList{testing::kUninstalledFamily});
    EXPECT_TRUE(QFontDatabase::hasFamily(testing::kUninstalledFamily));
    // Known files are not registered again.
    EXPECT_EQ(fonts.reload(), QStringList());
}

TEST(Plugins, DeepLinksAndUrlLaunching) {
    EXPECT_EQ(DeepLinkPlugin({QStringLiteral("zevozurezuz://auth?token=abc")}).initialLink(),
              QUrl(QStringLiteral("zevozurezuz://auth?token=abc")));
    EXPECT_TRUE(DeepLinkPlugin({QStringLiteral("https://example.com")}).initialLink().isEmpty());
    // A link in second place is not taken as the initial link, even when the first argument is no
    // link at all.
    EXPECT_TRUE(DeepLinkPlugin({QStringLiteral("movie.mkv"), QStringLiteral("zevozurezuz://auth")}).initialLink().isEmpty());
    EXPECT_TRUE(DeepLinkPlugin({}).initialLink().isEmpty());

    QList<QUrl> opened;
    // The opener is passed in as a function, so the test records the addresses and starts no
    // browser.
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
    DeepLinkPlugin *registered = registerHostPlugins(engine, {QStringLiteral("zevozurezuz://auth?token=t")});
    EXPECT_EQ(engine.property("ostrel.plugins").toStringList(),
              (QStringList{QStringLiteral("deep_links"), QStringLiteral("url_launcher")}));
    // A plug-in is published as a QObject pointer under a property ending in its name, so the
    // reader casts it back to its own type. The pointer must be the object that
    // registerHostPlugins returned.
    auto *links = qobject_cast<DeepLinkPlugin *>(engine.property("ostrel.plugin.deep_links").value<QObject *>());
    ASSERT_NE(links, nullptr);
    EXPECT_EQ(links, registered);
    EXPECT_EQ(links->initialLink().scheme(), QStringLiteral("zevozurezuz"));
    // The application reaches the keyring itself: the host offers no second way to it.
    EXPECT_FALSE(engine.property("ostrel.plugin.secure_storage").isValid());
}

TEST(Plugins, LinksWaitForTheirFirstListener) {
    DeepLinkPlugin plugin({});
    // Two links more than the queue holds. The oldest are kept and the late ones dropped, which is
    // why the first one received below is number 0.
    for (int i = 0; i < DeepLinkPlugin::kMaxWaitingLinks + 2; ++i) {
        plugin.deliver(QUrl(QStringLiteral("zevozurezuz://auth?n=%1").arg(i)));
    }
    QList<QUrl> received;
    QObject::connect(&plugin, &DeepLinkPlugin::linkReceived, [&](const QUrl &link) { received.append(link); });
    EXPECT_TRUE(spin([&] { return received.size() == DeepLinkPlugin::kMaxWaitingLinks; }));
    EXPECT_EQ(received.first(), QUrl(QStringLiteral("zevozurezuz://auth?n=0")));
    // From now on a link goes straight through.
    plugin.deliver(QUrl(QStringLiteral("zevozurezuz://auth?n=last")));
    // Checked without running the event loop again, so with a listener connected deliver has to
    // emit at once. The count also shows that the two dropped links did not turn up later.
    EXPECT_EQ(received.size(), DeepLinkPlugin::kMaxWaitingLinks + 1);
}

} // namespace
} // namespace ostrel
