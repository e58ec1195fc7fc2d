/*
 * SettingsWorld wires real settings, update and service objects to test doubles, so a view model
 * runs as in the application but without accounts, installers or an outside server. Tests change
 * the world through the notifier's state, the account holder, the served manifest and the fake
 * clock, then read the results from the model or from the recorded calls. Update checks go over
 * real TLS to the loopback server and so need the event loop to run, for which waitFor is there.
 */
#pragma once
// What the settings tests share: a settings notifier over an unopened store (writes are skipped, values
// published), a scripted account port, and an update service against a loopback HTTPS server.

#include "core/net/testing/drive.h"
#include "core/stores/hive_storage_service.h"
#include "core/stores/testing/fake_secure_store.h"
#include "core/testing/fake_app.h"
#include "features/settings/settings_services.h"
#include "tavro/test_net/fixture_server.hpp"

#include <QNetworkAccessManager>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>

#include <filesystem>
#include <random>

namespace tavro::app::testing {

// Records the order of the actions and changes no state itself; a test sets `holder` to play the
// providers' answer.
struct ScriptedAccountPort final : SettingsAccountPort {
    StateHolder<SettingsAccountState> holder{SettingsAccountState{}};
    QStringList calls;
    StateHolder<SettingsAccountState> &state() override { return holder; }
    void syncNow() override { calls.append(QStringLiteral("sync")); }
    void signOut() override { calls.append(QStringLiteral("signOut")); }
    void refreshAniList() override { calls.append(QStringLiteral("refreshAniList")); }
    void disconnectAniList() override { calls.append(QStringLiteral("disconnectAniList")); }
};

// Notes the package path instead of starting an installer.
struct RecordingLauncher final : InstallerLauncher {
    QStringList started;
    void start(const DownloadedPackage &package) override { started.append(package.path()); }
};

// One test PKI per program, trusted by Qt's default TLS configuration.
inline const test_net::TestPki &sharedPki() {
    static const auto pki = [] {
        // The random suffix keeps test programs that run at the same time out of each other's
        // folder.
        std::random_device random;
        const auto dir = std::filesystem::temp_directory_path() / ("tavro-settings-pki-" + std::to_string(random()));
        test_net::PkiNames names;
        // The certificate has to name the loopback IP, because origin() addresses the server by it
        // and TLS checks the host.
        names.dns = {"localhost"};
        names.ips = {"127.0.0.1"};
        auto made = std::make_unique<test_net::TestPki>(test_net::TestPki::generate(dir, names));
        // defaultConfiguration() returns a copy, so the extended one must be set again to take
        // effect.
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(QSslCertificate::fromData(QByteArray::fromStdString(made->ca_pem())));
        QSslConfiguration::setDefaultConfiguration(tls);
        std::filesystem::remove_all(dir);
        return made;
    }();
    return *pki;
}

// Members are destroyed in reverse order: `services` goes first, while the notifier, account port,
// updater and language it refers to are still alive.
struct SettingsWorld {
    explicit SettingsWorld(AppSettings initial = {}, QString platform = QStringLiteral("windows")) {
        // Port 0 lets the system choose a free port; origin() reads the real one, so the server
        // must exist before the updater's configuration is filled in.
        server = std::make_unique<test_net::FixtureServer>(sharedPki().leaf(),
                                                           std::vector<test_net::ListenAddress>{{"127.0.0.1", 0}}, 2);
        storage = std::make_unique<HiveStorageService>(
            app.container.log(), app.container.clock(), app.container.workers(), secure,
            HiveStorageService::Options{dir.path(), QStringLiteral("https://accounts.example")});
        notifier = std::make_unique<SettingsNotifier>(*storage);
        // Publishes the starting values directly, with no write to the store.
        notifier->states().set(initial);
        launcher = std::make_shared<RecordingLauncher>();
        AppUpdaterConfig config;
        config.siteUrl = origin();
        config.platformKey = std::move(platform);
        config.packageVersion = [this] {
            // The flag is read when the version is asked for, so a test can set it after the world
            // is built.
            if (versionFails) throw std::runtime_error("no version");
            return PackageVersion{QStringLiteral("1.6.1"), 15};
        };
        config.temporaryFolder = [this] { return dir.path(); };
        config.launcher = launcher;
        config.requestQuit = [this] { ++quits; };
        updater = std::make_unique<AppUpdaterService>(
            network, app.container, notifier->states(),
            [this](std::optional<QString> version) { return notifier->setSkippedUpdateVersion(std::move(version)); },
            config);
        // These links feed texts such as the share address and the host on the update card. The
        // checks themselves go to siteUrl, which is the loopback server.
        links = MakerLinks{.updateSiteUrl = QStringLiteral("https://get.tavrotv.app"),
                           .updatePlatform = QStringLiteral("windows"),
                           .shareShortCode = QStringLiteral("4817302"),
                           .communityChatUrl = QStringLiteral("https://t.me/tavrotv"),
                           .communityInviteUrl = QStringLiteral("https://discord.gg/tavrotv")};
        services = std::make_unique<SettingsServices>(app.container, *notifier, account, *updater, links, l10n);
    }

    QString origin() const { return QStringLiteral("https://127.0.0.1:%1").arg(server->port()); }
    // A later call changes the answer for the checks that follow.
    void serveManifest(const std::string &json) { server->route("/version.json", test_net::respond(200, json)); }
    // Real events until `done` holds (or two seconds pass).
    template <typename Done>
    bool waitFor(Done done, int realMs = 5000) {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < realMs) spinEvents(2);
        // Tests the condition once more, so one that came true in the last round of events still
        // counts when the time is up.
        return done();
    }

    FakeApp app;
    QTemporaryDir dir;
    std::shared_ptr<FakeSecureStore> secure = std::make_shared<FakeSecureStore>();
    std::unique_ptr<HiveStorageService> storage;
    std::unique_ptr<SettingsNotifier> notifier;
    ScriptedAccountPort account;
    QNetworkAccessManager network;
    std::unique_ptr<test_net::FixtureServer> server;
    std::shared_ptr<RecordingLauncher> launcher;
    std::unique_ptr<AppUpdaterService> updater;
    ui::LocalizationState l10n;
    MakerLinks links;
    std::unique_ptr<SettingsServices> services;
    bool versionFails = false;
    int quits = 0;
};

} // namespace tavro::app::testing
