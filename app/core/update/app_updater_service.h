#pragma once
// AppUpdaterService: keeps the installed application current. It reads the update manifest from the
// download site, decides whether it offers a newer version for this platform, downloads that package into
// the run's private download folder, checks its SHA-256 digest and hands a verified package to the
// installer launcher before asking the application to quit (so the stores flush). It also records a
// version the user chose to skip.
//
// The silent check 3 s after start-up, the settings screen's manual check and the update dialog use it.
// The platform whose package is read is configuration ("linux" on this desktop).

#include "core/app_container.h"
#include "core/cancel_token.h"
#include "core/logger.h"
#include "core/models/app_settings.h"
#include "core/scheduling.h"
#include "core/state_holder.h"
#include "core/update/update_manifest.h"
#include "core/update/update_package.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace tavro::app {

class ApiClient;

enum class UpdateCheckStatus { updateAvailable, upToDate, skipped, error };

struct UpdateCheckResult {
    UpdateCheckStatus status = UpdateCheckStatus::error;
    std::optional<UpdateManifest> manifest;  // every status except error
    QString errorMessage;                    // error only
};

// The installed package's version ("1.6.1") and build number (15).
struct PackageVersion {
    QString version;
    qint64 buildNumber = 1;
};

// The installed version from the product version text "1.6.1+15"; a build that is not an integer, or
// none, is 1. Throws std::runtime_error when there is no version at all.
PackageVersion packageVersionFrom(const QString &productVersion);
// packageVersionFrom(QCoreApplication::applicationVersion()).
PackageVersion installedPackageVersion();

struct AppUpdaterConfig {
    // The download site (https; plain http only to loopback, for local test servers). "/version.json"
    // is appended. Empty: checks fail with a clear message.
    QString siteUrl;
    QString platformKey = QStringLiteral("linux");
    // The installed version; throws when the platform cannot tell.
    std::function<PackageVersion()> packageVersion = installedPackageVersion;
    // The temporary folder the private download folder is made in; empty: none.
    std::function<QString()> temporaryFolder;
    std::shared_ptr<InstallerLauncher> launcher;
    // Asks the application to quit cleanly after the installer has started.
    std::function<void()> requestQuit;
    // The largest package accepted.
    qint64 maxPackageBytes = qint64(2) * 1024 * 1024 * 1024;
};

class AppUpdaterService {
public:
    static constexpr int kConnectTimeoutMs = 15000;
    static constexpr int kReceiveTimeoutMs = 60000;

    using Progress = std::function<void(qint64 received, qint64 total, double fraction)>;
    using StoreSkippedVersion = std::function<QCoro::Task<>(std::optional<QString>)>;

    AppUpdaterService(QNetworkAccessManager &network, AppContainer &container, StateHolder<AppSettings> &settings,
                      StoreSkippedVersion storeSkipped, AppUpdaterConfig config);
    ~AppUpdaterService();
    AppUpdaterService(const AppUpdaterService &) = delete;
    AppUpdaterService &operator=(const AppUpdaterService &) = delete;

    const AppUpdaterConfig &config() const { return m_config; }
    QString manifestUrl() const;
    // The download site's host name, shown by the settings screen.
    QString siteHost() const;

    // Never throws: every failure is an error result. `force` ignores a skipped version.
    QCoro::Task<UpdateCheckResult> checkForUpdate(bool force = false);

    // Downloads the platform's package into the private folder. Failures (no temporary folder, network,
    // status, cancellation as CancelledError, a package over the size limit) propagate.
    QCoro::Task<std::shared_ptr<DownloadedPackage>> downloadUpdate(UpdatePlatformInfo info, CancelToken cancel,
                                                                   Progress progress);
    // True only for a full 64-digit match (any case, spaces around); an empty digest is always refused.
    // A match marks the package verified.
    QCoro::Task<bool> verifyChecksum(std::shared_ptr<DownloadedPackage> package, QString expected);
    // Starts the verified package and asks the application to quit. Throws when it cannot start.
    void installUpdate(const DownloadedPackage &package);
    // Stores `version` as the skipped one; completes when the settings are saved.
    QCoro::Task<> skipVersion(QString version);

    QString fallbackFilename(const QString &name) const;

private:
    QCoro::Task<UpdateCheckResult> runCheck(bool force);

    AppContainer &m_container;
    StateHolder<AppSettings> &m_settings;
    StoreSkippedVersion m_storeSkipped;
    AppUpdaterConfig m_config;
    std::shared_ptr<ApiClient> m_client;
    UpdateDownloadFolder m_folder;
};

} // namespace tavro::app
