/*
 * Finds, downloads, checks and starts an update of the application. A check fetches the site's
 * version manifest, compares it with the installed package and answers with a status; a failure
 * there becomes a message in the result, whereas a failed download or install throws. The steps
 * build on each other through the package: downloadUpdate completes it, verifyChecksum marks it
 * verified when its digest matches, and installUpdate refuses one without that mark. Addresses are
 * tested before a request and again on its response, since a redirect may have changed them.
 */
#include "core/update/app_updater_service.h"

#include "core/async.h"
#include "core/net/http_client.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <unistd.h>

namespace tavro::app {

namespace {

const QString kIntegrityFailure = QStringLiteral("Package integrity verification failed (SHA-256 mismatch).");

// https, or plain http to this machine (local test servers); anything else would let a network attacker
// choose what is offered or downloaded.
bool isAcceptedUrl(const QUrl &url) {
    // The host test matters for an empty site setting: the manifest address is then just
    // /version.json, which is a valid URL but has no host.
    return url.isValid() && !url.host().isEmpty() && mayCarryCredentials(url);
}

// A SHA-256 digest is 32 bytes, written as 64 hex digits. Capital letters fail, so callers must
// lower-case the text first.
bool isHexDigest(const QString &digest) {
    if (digest.size() != 64) return false;
    return std::all_of(digest.begin(), digest.end(), [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
    });
}

} // namespace

// Splits at the first plus sign: 1.4.0+27 gives version 1.4.0 and build 27. Without a plus, or
// with text after it that is not a number, as in 1.4.0+beta, the build is 1. Blank text throws,
// because there would be nothing to compare a manifest with.
PackageVersion packageVersionFrom(const QString &productVersion) {
    const QString text = productVersion.trimmed();
    if (text.isEmpty()) throw std::runtime_error("The installed version is unknown");
    PackageVersion version;
    const qsizetype plus = text.indexOf(QLatin1Char('+'));
    version.version = plus >= 0 ? text.left(plus) : text;
    bool ok = false;
    const qint64 build = plus >= 0 ? text.mid(plus + 1).toLongLong(&ok) : 0;
    version.buildNumber = ok ? build : 1;
    return version;
}

PackageVersion installedPackageVersion() { return packageVersionFrom(QCoreApplication::applicationVersion()); }

// The folder is built from m_config because config has already been moved from; this relies on
// m_config being declared before m_folder. Without a configured folder function, the system's
// temporary path is used.
AppUpdaterService::AppUpdaterService(QNetworkAccessManager &network, AppContainer &container,
                                     StateHolder<AppSettings> &settings, StoreSkippedVersion storeSkipped,
                                     AppUpdaterConfig config)
    : m_container(container), m_settings(settings),
      m_storeSkipped(std::move(storeSkipped)), m_config(std::move(config)),
      m_client(std::make_shared<ApiClient>(network, container.timers(),
                                           ApiClientOptions{.connectTimeoutMs = kConnectTimeoutMs,
                                                            .receiveTimeoutMs = kReceiveTimeoutMs})),
      m_folder(m_config.temporaryFolder ? m_config.temporaryFolder : [] { return QDir::tempPath(); }) {}

AppUpdaterService::~AppUpdaterService() = default;

QString AppUpdaterService::manifestUrl() const {
    QString site = m_config.siteUrl.trimmed();
    while (site.endsWith(QLatin1Char('/'))) site.chop(1);
    return site + QStringLiteral("/version.json");
}

// A site written without a scheme is parsed as a path, so its host comes back empty.
QString AppUpdaterService::siteHost() const { return QUrl(m_config.siteUrl.trimmed()).host(); }

QString AppUpdaterService::fallbackFilename(const QString &name) const {
    return safeFallbackFilename(name, m_config.platformKey, m_container.clock().nowMs());
}

// Callers get errors derived from std::exception as a result with errorMessage set, not as an
// exception, so they must look at that field as well as the status.
QCoro::Task<UpdateCheckResult> AppUpdaterService::checkForUpdate(bool force) {
    try {
        auto checking = runCheck(force);
        UpdateCheckResult result = co_await std::move(checking);
        co_return result;
    } catch (const std::exception &error) {
        const QString message = QString::fromUtf8(error.what());
        m_container.log().debug(QStringLiteral("Error checking for updates: ") + message);
        UpdateCheckResult failed;
        failed.errorMessage = message;
        co_return failed;
    }
}

// Throws when the site, the response or the manifest is unusable; checkForUpdate turns that into a
// result. Otherwise the answer carries the manifest whatever its status, and the first matching
// case wins: not newer, then skipped by the user, then downloadable on this platform.
QCoro::Task<UpdateCheckResult> AppUpdaterService::runCheck(bool force) {
    // What the service was created with: the settings of the moment the check starts.
    const AppSettings settings = m_settings.value();
    const QUrl url(manifestUrl());
    if (m_config.siteUrl.trimmed().isEmpty() || !isAcceptedUrl(url))
        throw std::runtime_error("The update site is not configured as an https address");
    const PackageVersion installed = m_config.packageVersion();

    HttpRequest request;
    request.path = url.toString();
    request.headers = {{"Cache-Control", "no-cache"}, {"Accept", "application/json"}};
    auto sending = m_client->send(std::move(request));
    HttpResponse response = co_await std::move(sending);
    // Tested before the body is parsed, so a manifest that arrived by way of an unaccepted address
    // is not read at all.
    if (!isAcceptedUrl(response.url)) throw std::runtime_error("The update site redirected to an insecure address");
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        throw std::runtime_error("Invalid version manifest response format");
    UpdateManifest manifest = UpdateManifest::fromJson(document.object());

    UpdateCheckResult result;
    result.manifest = manifest;
    if (!isNewerVersion(installed.buildNumber, installed.version, manifest.buildNumber, manifest.version)) {
        result.status = UpdateCheckStatus::upToDate;
        co_return result;
    }
    // A forced check passes over the user's skip. The skip holds for exactly one version text:
    // with 1.5.0 skipped, 1.5.1 is offered again.
    if (!force && settings.skippedUpdateVersion && *settings.skippedUpdateVersion == manifest.version) {
        result.status = UpdateCheckStatus::skipped;
        co_return result;
    }
    // A newer version without a download address for this platform could not be installed, so it
    // is logged and reported as up to date.
    const auto entry = manifest.platforms.constFind(m_config.platformKey);
    if (entry != manifest.platforms.cend() && !entry->url.trimmed().isEmpty()) {
        result.status = UpdateCheckStatus::updateAvailable;
        co_return result;
    }
    m_container.log().debug(QStringLiteral("[AppUpdater] Newer version ") + manifest.version +
                QStringLiteral(" is available but manifest has no download URL for platform \"") + m_config.platformKey +
                QStringLiteral("\". Reporting up-to-date to suppress an un-installable update."));
    result.status = UpdateCheckStatus::upToDate;
    co_return result;
}

// Streams the body into a new package file and returns it complete but not yet verified. An
// unaccepted address throws before any file is made; a later failure or cancellation removes the
// file and is passed on to the caller.
QCoro::Task<std::shared_ptr<DownloadedPackage>> AppUpdaterService::downloadUpdate(UpdatePlatformInfo info,
                                                                                  CancelToken cancel,
                                                                                  Progress progress) {
    const QUrl url(info.url.trimmed());
    if (!isAcceptedUrl(url)) throw std::runtime_error("The update package is not offered over https");
    const QString folder = m_folder.path();
    // The name comes from the manifest and ends up in a local path, so one that is empty or fails
    // validation is replaced by a generated name instead of ending the download.
    QString name = info.filename;
    if (name.isEmpty() || !isValidUpdateFilename(name)) {
        m_container.log().debug(QStringLiteral("[AppUpdater] Rejecting unsafe manifest filename: ") +
                    (name.isEmpty() ? QStringLiteral("<empty>") : name) +
                    QStringLiteral(". Using generated safe name."));
        name = fallbackFilename(name);
    }
    std::shared_ptr<DownloadedPackage> package = DownloadedPackage::create(folder, name);

    HttpRequest request;
    request.path = url.toString();
    request.cancelToken = cancel;
    request.maxBodyBytes = m_config.maxPackageBytes;
    // Pieces go to the file as they arrive, so the whole package need not fit in memory. The
    // closure shares ownership, which keeps the package alive for as long as the request may still
    // write.
    request.bodySink = [package](const QByteArray &piece) { return package->append(piece); };
    request.progress = [progress](qint64 received, qint64 total) {
        if (!progress) return;
        // An unknown total, given as 0 or less, reports 0.0 and avoids a division by zero.
        // Otherwise 50 of 200 bytes gives 0.25, and the clamp stops at 1.0 if more arrives than
        // was announced.
        const double fraction = total >= 1 ? std::clamp(double(received) / double(total), 0.0, 1.0) : 0.0;
        progress(received, total, fraction);
    };
    try {
        auto sending = m_client->send(std::move(request));
        HttpResponse response = co_await std::move(sending);
        if (!isAcceptedUrl(response.url))
            throw std::runtime_error("The update package was redirected to an insecure address");
        package->complete();
    } catch (...) {
        // A partly written file is never used: it goes with the failure.
        ::unlink(QFile::encodeName(package->path()).constData());
        // Rethrows the same exception, so the caller can still tell a cancellation from a network
        // error.
        throw;
    }
    co_return package;
}

// Answers false for a missing checksum, an incomplete package or a digest that differs; only a
// match sets the mark that installUpdate asks for. Blanks and capitals in the expected text do not
// matter, as it is trimmed and lower-cased first.
QCoro::Task<bool> AppUpdaterService::verifyChecksum(std::shared_ptr<DownloadedPackage> package, QString expected) {
    const QString wanted = expected.trimmed().toLower();
    if (wanted.isEmpty()) {
        m_container.log().debug(QStringLiteral("[AppUpdater] REJECTING update: manifest missing checksum. This is a security risk. "
                                   "Set allowEmptyChecksum=true to override."));
        co_return false;
    }
    if (!package || !package->isComplete()) co_return false;
    std::shared_ptr<DownloadedPackage> held = package;
    // Hashing reads the whole file, so it runs on a worker and leaves the calling thread free. The
    // closure's own reference keeps the package alive until the worker is done.
    auto hashing = runOnWorker(m_container.workers(), [held] { return held->sha256Hex(); });
    const QString actual = co_await std::move(hashing);
    if (!isHexDigest(wanted) || actual != wanted) {
        m_container.log().debug(QStringLiteral("SHA-256 mismatch! Expected: ") + wanted + QStringLiteral(", got: ") + actual);
        co_return false;
    }
    package->markVerified(actual);
    co_return true;
}

// The quit request comes last: if the launcher throws, the application keeps running and the
// caller can show the error. A missing quit function means that the installer starts and nothing
// else happens here.
void AppUpdaterService::installUpdate(const DownloadedPackage &package) {
    if (!package.isVerified()) throw UpdateInstallError(kIntegrityFailure.toStdString());
    if (!m_config.launcher) throw UpdateInstallError("No installer is available on this platform.");
    m_config.launcher->start(package);
    m_container.log().debug(QStringLiteral("[AppUpdater] installer started for ") + package.fileName() +
                QStringLiteral("; quitting"));
    if (m_config.requestQuit) m_config.requestQuit();
}

// Without a store function this does nothing. Otherwise it finishes once the version is stored,
// and an error from storing reaches the caller.
QCoro::Task<> AppUpdaterService::skipVersion(QString version) {
    if (!m_storeSkipped) co_return;
    std::optional<QString> skipped = version;
    auto storing = m_storeSkipped(std::move(skipped));
    co_await std::move(storing);
}

} // namespace tavro::app
