// The update service against a real HTTPS server on loopback (a throw-away CA that the test trusts).

#include "core/update/app_updater_service.h"

#include "core/net/http_client.h"
#include "core/net/testing/drive.h"
#include "core/testing/fake_app.h"
#include "tavro/test_net/fixture_server.hpp"

#include <QCryptographicHash>
#include <QFile>
#include <QNetworkAccessManager>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include <sys/stat.h>
#include <unistd.h>

namespace tavro::app {
namespace {

using testing::drive;
using test_net::FixtureRequest;
using test_net::FixtureResponse;
using test_net::FixtureServer;

// Lower-case hex, 64 digits for SHA-256. Tests compute the expected digest from the bytes they
// serve, so body and digest cannot drift apart.
std::string digestOf(const std::string &body) {
    return QCryptographicHash::hash(QByteArray::fromStdString(body), QCryptographicHash::Sha256).toHex().toStdString();
}

// Takes the launcher's place without starting anything: it notes the path it was given. It does
// not look at whether the package is verified, so a refusal seen with this launcher comes from the
// service. With `fail` set it throws before noting the path.
struct RecordingLauncher final : InstallerLauncher {
    QStringList started;
    bool fail = false;
    void start(const DownloadedPackage &package) override {
        if (fail) throw UpdateInstallError("cannot start");
        started.append(package.path());
    }
};

// One certificate authority serves the whole suite, while the server, folder, settings and
// launcher are new for each test. The service is given the network, container and settings as
// objects of the fixture, so it must not outlive the test body; the tests keep it in a local
// variable for that reason.
class AppUpdater : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::random_device random;
        // The random number keeps test processes that run at the same time out of each other's
        // certificate folder.
        s_dir = std::filesystem::temp_directory_path() / ("tavro-update-pki-" + std::to_string(random()));
        test_net::PkiNames names;
        names.dns = {"localhost"};
        names.ips = {"127.0.0.1"};
        s_pki = std::make_unique<test_net::TestPki>(test_net::TestPki::generate(s_dir, names));
        // The service's requests carry no TLS settings from the test, so the authority is added to
        // the process-wide default. This has to happen before the first HTTPS connection, hence in
        // the suite's set-up.
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(QSslCertificate::fromData(QByteArray::fromStdString(s_pki->ca_pem())));
        QSslConfiguration::setDefaultConfiguration(tls);
    }
    static void TearDownTestSuite() {
        s_pki.reset();
        std::filesystem::remove_all(s_dir);
    }

    void SetUp() override {
        // Port 0 lets the system pick a free port, so the address is known only once the server
        // exists; origin() asks the server for it.
        server = std::make_unique<FixtureServer>(s_pki->leaf(), std::vector<test_net::ListenAddress>{{"127.0.0.1", 0}}, 2);
        ASSERT_TRUE(temp.isValid());
        launcher = std::make_shared<RecordingLauncher>();
    }

    QString origin() const { return QStringLiteral("https://127.0.0.1:%1").arg(server->port()); }

    // The platform is just a key into the manifest's "platforms", so "windows" works on whatever
    // system runs the test. The installed version is fixed at 1.6.1 build 15, which the manifests
    // are chosen around.
    std::unique_ptr<AppUpdaterService> service(QString platform = QStringLiteral("windows")) {
        AppUpdaterConfig config;
        // The site address ends in a slash on purpose: the request is still expected at
        // "/version.json", not "//version.json".
        config.siteUrl = origin() + QStringLiteral("/");
        config.platformKey = std::move(platform);
        config.packageVersion = [this] {
            // Read when the service asks for the version, not when it is built, so a test can set
            // versionFails on a service it already has.
            if (versionFails) throw std::runtime_error("no version information");
            return PackageVersion{QStringLiteral("1.6.1"), 15};
        };
        config.temporaryFolder = [this] { return temp.path(); };
        config.launcher = launcher;
        config.requestQuit = [this] { ++quitRequests; };
        return std::make_unique<AppUpdaterService>(
            network, app.container, settings,
            [this](std::optional<QString> version) -> QCoro::Task<> {
                // Puts the version into the same holder the service reads from, so the next check
                // sees the skipped version without any settings file.
                settings.set(settings.value().withSkippedUpdateVersion(std::move(version)));
                // Nothing is awaited here, but co_return is what makes the lambda a coroutine and
                // lets it yield a Task.
                co_return;
            },
            config);
    }

    void serveManifest(const std::string &json) { server->route("/version.json", test_net::respond(200, json)); }

    UpdateCheckResult check(AppUpdaterService &updater, bool force = false) {
        return drive(updater.checkForUpdate(force), *app.time, [] { return 0; }).get();
    }

    // Hands back the finished task rather than its value, so the test decides when to call get(),
    // which gives the package or rethrows the failure, HttpError for instance.
    testing::Finished<std::shared_ptr<DownloadedPackage>> download(AppUpdaterService &updater, UpdatePlatformInfo info,
                                                                  CancelToken cancel = {},
                                                                  AppUpdaterService::Progress progress = {}) {
        return drive(updater.downloadUpdate(std::move(info), cancel, std::move(progress)), *app.time, [] { return 0; });
    }

    // The digest and size stay at their defaults: these tests pass the expected digest to
    // verifyChecksum themselves.
    UpdatePlatformInfo package(const std::string &path, const std::string &name = "setup.exe") {
        UpdatePlatformInfo info;
        info.url = origin() + QString::fromStdString(path);
        info.filename = QString::fromStdString(name);
        return info;
    }

    static inline std::filesystem::path s_dir;
    static inline std::unique_ptr<test_net::TestPki> s_pki;

    testing::FakeApp app;
    QNetworkAccessManager network;
    StateHolder<AppSettings> settings{AppSettings{}};
    std::unique_ptr<FixtureServer> server;
    QTemporaryDir temp;
    std::shared_ptr<RecordingLauncher> launcher;
    bool versionFails = false;
    int quitRequests = 0;
};

// Newer than the installed 1.6.1 and with an address for "windows", which is all an offer needs.
// The empty digest does not matter to the check, and the package address is never fetched.
constexpr const char *kNewer = R"({"version": "1.7.0", "buildNumber": 16, "changelog": "New look",
    "platforms": {"windows": {"url": "https://example.invalid/setup.exe", "sha256": "", "size": 58000000,
                              "filename": "setup.exe"}}})";

TEST_F(AppUpdater, CheckSendsNoCacheAndReportsEachStatus) {
    auto updater = service();
    serveManifest(kNewer);
    UpdateCheckResult result = check(*updater);
    EXPECT_EQ(result.status, UpdateCheckStatus::updateAvailable);
    ASSERT_TRUE(result.manifest);
    EXPECT_EQ(result.manifest->version, QStringLiteral("1.7.0"));
    const auto requests = server->requests();
    // Exactly one request: the check reads the manifest and leaves the package alone.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/version.json");
    EXPECT_EQ(requests[0].header("Cache-Control"), "no-cache");

    // The skipped version is skipped only without force.
    drive(testing::ended(updater->skipVersion(QStringLiteral("1.7.0"))), *app.time);
    EXPECT_EQ(settings.value().skippedUpdateVersion, QStringLiteral("1.7.0"));
    EXPECT_EQ(check(*updater).status, UpdateCheckStatus::skipped);
    EXPECT_EQ(check(*updater, true).status, UpdateCheckStatus::updateAvailable);
    // A skip holds for that one version. With 1.6.9 stored, 1.7.0 is offered again even without
    // force.
    settings.set(settings.value().withSkippedUpdateVersion(QStringLiteral("1.6.9")));
    EXPECT_EQ(check(*updater).status, UpdateCheckStatus::updateAvailable);

    // Same version and same build as installed. The manifest comes back with the result all the
    // same, as only an error leaves it out.
    serveManifest(R"({"version": "1.6.1", "buildNumber": 15})");
    result = check(*updater);
    EXPECT_EQ(result.status, UpdateCheckStatus::upToDate);
    EXPECT_TRUE(result.manifest);
}

// The version is newer in all four manifests, but "windows" has no entry, a blank address, no
// address, or a plain string in place of an object. The user must not be offered something that
// cannot be downloaded, so the result is upToDate and a log line gives the reason.
TEST_F(AppUpdater, NewerVersionWithoutAPackageForThisPlatformIsUpToDate) {
    const char *manifests[] = {
        R"({"version": "1.7.0", "platforms": {"linux": {"url": "https://x/a"}}})",
        R"({"version": "1.7.0", "platforms": {"windows": {"url": "   "}}})",
        R"({"version": "1.7.0", "platforms": {"windows": {}}})",
        R"({"version": "1.7.0", "platforms": {"windows": "https://x/setup.exe"}})",
    };
    auto updater = service();
    for (const char *manifest : manifests) {
        SCOPED_TRACE(manifest);
        // Cleared for each manifest, so that the count of 1 below belongs to this case alone.
        app.log->clear();
        serveManifest(manifest);
        EXPECT_EQ(check(*updater).status, UpdateCheckStatus::upToDate);
        EXPECT_EQ(app.log->linesStartingWith(QStringLiteral("[AppUpdater] Newer version 1.7.0 is available but manifest "
                                                             "has no download URL for platform \"windows\".")).size(),
                  1);
    }
    // The platform is configuration: the same manifest offers the Linux package to a Linux build.
    serveManifest(manifests[0]);
    EXPECT_EQ(check(*service(QStringLiteral("linux"))).status, UpdateCheckStatus::updateAvailable);
}

TEST_F(AppUpdater, FailuresBecomeErrorResults) {
    auto updater = service();
    struct Case {
        unsigned status;
        const char *body;
    };
    // A list, broken JSON and two members of the wrong type fail in parsing. In the last two cases
    // "{}" would parse, with version 0.0.0 by default, so only the HTTP status can make them
    // errors.
    const Case cases[] = {{200, "[1, 2]"}, {200, "not json"}, {200, R"({"version": 1})"},
                          {200, R"({"platforms": []})"}, {404, "{}"}, {500, "{}"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        server->route("/version.json", test_net::respond(c.status, c.body));
        const UpdateCheckResult result = check(*updater);
        EXPECT_EQ(result.status, UpdateCheckStatus::error);
        EXPECT_FALSE(result.manifest);
        EXPECT_FALSE(result.errorMessage.isEmpty());
    }
    server->route("/version.json", test_net::respond(200, "[]"));
    EXPECT_EQ(check(*updater).errorMessage, QStringLiteral("Invalid version manifest response format"));
    EXPECT_FALSE(app.log->linesStartingWith(QStringLiteral("Error checking for updates: ")).isEmpty());

    // The manifest is a good one now, so the failure can come only from the version callback; its
    // exception text becomes the error message.
    versionFails = true;
    serveManifest(kNewer);
    EXPECT_EQ(check(*updater).errorMessage, QStringLiteral("no version information"));
}

TEST_F(AppUpdater, PlainHttpSiteIsRefusedUnlessLoopback) {
    AppUpdaterConfig config;
    config.siteUrl = QStringLiteral("http://updates.example.invalid");
    // The empty store callback is enough because nothing is skipped here. The address is refused
    // for its scheme, and the message has to name https so that the user can tell why.
    AppUpdaterService updater(network, app.container, settings, {}, config);
    const UpdateCheckResult result = check(updater);
    EXPECT_EQ(result.status, UpdateCheckStatus::error);
    EXPECT_TRUE(result.errorMessage.contains(QStringLiteral("https")));
}

TEST_F(AppUpdater, DownloadsWithProgressAndVerifiesTheDigest) {
    const std::string body(300000, 'p');
    server->route("/pkg/setup.exe", test_net::respond(200, body));
    auto updater = service();
    QList<std::tuple<qint64, qint64, double>> events;
    // The progress callback refers to the local `events`, which therefore has to live until the
    // download has ended.
    auto done = download(*updater, package("/pkg/setup.exe"), {},
                         [&](qint64 r, qint64 t, double f) { events.append({r, t, f}); });
    std::shared_ptr<DownloadedPackage> file = done.get();
    ASSERT_FALSE(events.isEmpty());
    // The response has a known length, so the last report must show 300000 of 300000 bytes and a
    // fraction of 1.0.
    EXPECT_EQ(std::get<0>(events.last()), qint64(body.size()));
    EXPECT_EQ(std::get<1>(events.last()), qint64(body.size()));
    EXPECT_DOUBLE_EQ(std::get<2>(events.last()), 1.0);
    EXPECT_EQ(file->fileName(), QStringLiteral("setup.exe"));
    EXPECT_EQ(file->size(), qint64(body.size()));

    // The folder is private to this user.
    struct stat info {};
    // lstat looks at the folder entry itself and would not follow a link. The mask 0777 drops the
    // file type bits, leaving the permissions: 0700 lets only the owner in.
    ASSERT_EQ(::lstat(QFile::encodeName(QFileInfo(file->path()).path()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    const auto verify = [&](const std::string &digest) {
        return drive(updater->verifyChecksum(file, QString::fromStdString(digest)), *app.time, [] { return 0; }).get();
    };
    // An empty digest and a blank one both count as missing, which gives the two log lines
    // expected below. Without a digest there is nothing to check against, so the package is
    // refused.
    EXPECT_FALSE(verify(""));
    EXPECT_FALSE(verify("   "));
    EXPECT_EQ(app.log->linesStartingWith(QStringLiteral("[AppUpdater] REJECTING update: manifest missing checksum.")).size(), 2);
    // A wrong digest of full length and a right one cut to 63 digits both count as a mismatch,
    // hence two lines again. A matching beginning is not enough.
    EXPECT_FALSE(verify(std::string(64, '0')));
    EXPECT_FALSE(verify(digestOf(body).substr(0, 63)));
    EXPECT_EQ(app.log->linesStartingWith(QStringLiteral("SHA-256 mismatch! Expected: ")).size(), 2);
    EXPECT_FALSE(file->isVerified());
    // After four refusals the package is still unverified, so the service throws before it reaches
    // the launcher, whose list stays empty.
    EXPECT_THROW(updater->installUpdate(*file), UpdateInstallError);
    EXPECT_TRUE(launcher->started.isEmpty());

    // Upper case and spaces around the digest are accepted, since neither changes its value.
    EXPECT_TRUE(verify("  " + QString::fromStdString(digestOf(body)).toUpper().toStdString() + " "));
    EXPECT_TRUE(file->isVerified());
    updater->installUpdate(*file);
    EXPECT_EQ(launcher->started, QStringList{file->path()});
    EXPECT_EQ(quitRequests, 1);

    // A launcher that cannot start leaves the application running.
    launcher->fail = true;
    EXPECT_THROW(updater->installUpdate(*file), UpdateInstallError);
    // Still 1 from the successful start above: quitting is requested only after the launcher has
    // returned without an exception.
    EXPECT_EQ(quitRequests, 1);
}

TEST_F(AppUpdater, WithoutALengthTheFractionStaysZero) {
    server->route("/pkg/a.bin", test_net::sized_body(100000, true));
    auto updater = service();
    QList<double> fractions;
    QList<qint64> totals;
    // With no length in the response the total is reported as -1 and the fraction stays 0.0, so a
    // progress display must treat -1 as unknown and not divide by it.
    download(*updater, package("/pkg/a.bin", "a.bin"), {}, [&](qint64, qint64 t, double f) {
        fractions.append(f);
        totals.append(t);
    }).get();
    ASSERT_FALSE(fractions.isEmpty());
    for (double f : fractions) EXPECT_EQ(f, 0.0);
    for (qint64 t : totals) EXPECT_EQ(t, -1);
}

TEST_F(AppUpdater, UnsafeNameFallsBackAndAPlantedLinkIsNotFollowed) {
    server->route("/pkg/*", test_net::respond(200, "new package"));
    auto updater = service();
    // The clock's value goes into the generated name, so fixing it makes the name predictable. The
    // extension ".exe" is carried over from the rejected name.
    app.time->setNowMs(1700000000000);
    auto first = download(*updater, package("/pkg/x", "../../evil.exe")).get();
    EXPECT_EQ(first->fileName(), QStringLiteral("update-windows-1700000000000.exe"));
    EXPECT_EQ(app.log->linesStartingWith(QStringLiteral("[AppUpdater] Rejecting unsafe manifest filename: ../../evil.exe. "
                                                        "Using generated safe name.")).size(), 1);
    // An empty name is refused like an unsafe one and shows up in the log as <empty>.
    download(*updater, package("/pkg/x", "")).get();
    EXPECT_EQ(app.log->linesStartingWith(QStringLiteral("[AppUpdater] Rejecting unsafe manifest filename: <empty>.")).size(), 1);

    // Someone plants a link where the next download goes; the link is replaced, its target untouched.
    const QString folder = QFileInfo(first->path()).path();
    const QString victim = temp.filePath(QStringLiteral("victim.txt"));
    {
        QFile f(victim);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    // "setup.exe" is the default name in package(), so the next download is sure to go to the path
    // where the link lies.
    const QString target = folder + QStringLiteral("/setup.exe");
    ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(target).constData()), 0);
    auto second = download(*updater, package("/pkg/x")).get();
    EXPECT_EQ(second->path(), target);
    EXPECT_FALSE(QFileInfo(target).isSymLink());
    QFile kept(victim);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("keep me"));
    QFile written(target);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("new package"));

    // The folder itself swapped for a link: a new private folder is made instead.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    // The link leads to a real folder, so a mere test for existence would accept it. The service
    // has to notice that the entry itself is a link.
    ASSERT_EQ(::symlink(QFile::encodeName(temp.path()).constData(), QFile::encodeName(folder).constData()), 0);
    auto third = download(*updater, package("/pkg/x")).get();
    EXPECT_NE(QFileInfo(third->path()).path(), folder);
}

TEST_F(AppUpdater, TheVerifiedFileIsHashedThroughItsOwnDescriptor) {
    const std::string body = "genuine";
    server->route("/pkg/setup.exe", test_net::respond(200, body));
    auto updater = service();
    auto file = download(*updater, package("/pkg/setup.exe")).get();
    // The path is swapped after the download: the check still reads the file that was downloaded.
    ASSERT_TRUE(QFile::remove(file->path()));
    // The new file has the old path but other bytes. A check that opened the path again would hash
    // "forged" and return false.
    QFile swapped(file->path());
    ASSERT_TRUE(swapped.open(QIODevice::WriteOnly));
    swapped.write("forged");
    swapped.close();
    EXPECT_TRUE(drive(updater->verifyChecksum(file, QString::fromStdString(digestOf(body))), *app.time, [] { return 0; }).get());
}

TEST_F(AppUpdater, FailedAndCancelledDownloadsLeaveNoFile) {
    auto gate = std::make_shared<test_net::Gate>();
    // The gate holds the response back, so the download is certain to be unfinished when it is
    // cancelled.
    server->route("/pkg/slow", [gate](const FixtureRequest &) {
        FixtureResponse response{200, {}, std::string(50000, 's')};
        response.hold = gate;
        return response;
    });
    server->route("/pkg/missing", test_net::respond(404, "no"));
    auto updater = service();

    auto missing = download(*updater, package("/pkg/missing", "m.bin"));
    EXPECT_THROW(missing.get(), HttpError);
    CancelToken cancel;
    // Started directly instead of through download(), because the test has to act while it is
    // still running. Turning the event loop for a moment lets the request get under way.
    auto running = updater->downloadUpdate(package("/pkg/slow", "s.bin"), cancel, {});
    testing::spinEvents(50);
    cancel.cancel(QStringLiteral("Dialog dismissed"));
    auto cancelled = drive(std::move(running), *app.time, [] { return 0; });
    // Opened only after the cancellation, so that the cancellation and not the end of the body
    // decides the outcome.
    gate->open();
    EXPECT_THROW(cancelled.get(), CancelledError);
    // Nothing but the (empty) private folder is left.
    const QStringList folders = QDir(temp.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Both downloads used the same private folder, so there is one folder and not one for each
    // attempt.
    ASSERT_EQ(folders.size(), 1);
    EXPECT_TRUE(QDir(temp.filePath(folders[0])).entryList(QDir::Files).isEmpty());
}

TEST_F(AppUpdater, DesktopLauncherStartsOnlyVerifiedPackages) {
    // A real executable and a document, downloaded and verified as the dialog does.
    QFile trueProgram(QStringLiteral("/bin/true"));
    ASSERT_TRUE(trueProgram.open(QIODevice::ReadOnly));
    const std::string executable = trueProgram.readAll().toStdString();
    server->route("/pkg/app.AppImage", test_net::respond(200, executable));
    server->route("/pkg/notes.txt", test_net::respond(200, "plain text"));
    auto updater = service();
    QStringList opened;
    // Takes the place of opening a document on the desktop; returning true reports that it was
    // opened.
    DesktopInstallerLauncher desktop([&](const QString &path) {
        opened.append(path);
        return true;
    });

    auto program = download(*updater, package("/pkg/app.AppImage", "app.AppImage")).get();
    EXPECT_THROW(desktop.start(*program), UpdateInstallError);  // not verified yet
    ASSERT_TRUE(drive(updater->verifyChecksum(program, QString::fromStdString(digestOf(executable))), *app.time,
                      [] { return 0; }).get());
    EXPECT_NO_THROW(desktop.start(*program));
    // The program is started itself and not passed to the open callback, and its file ends up
    // executable.
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(QFileInfo(program->path()).isExecutable());

    auto document = download(*updater, package("/pkg/notes.txt", "notes.txt")).get();
    ASSERT_TRUE(drive(updater->verifyChecksum(document, QString::fromStdString(digestOf("plain text"))), *app.time,
                      [] { return 0; }).get());
    // The text file takes the other way: it goes to the callback and must not become executable.
    desktop.start(*document);
    EXPECT_EQ(opened, QStringList{document->path()});
    EXPECT_FALSE(QFileInfo(document->path()).isExecutable());
}

} // namespace
} // namespace tavro::app
