/*
 * Holds one update offer and runs its download, check and install as a single coroutine,
 * publishing progress through changed. The manifest is looked up once both the services and the
 * offer id are known, and the text getters derive from it. m_downloading locks out Later, Skip and
 * a second start, while m_shown tells every resumed step whether a view is still there. After each
 * await the coroutine tests that the model exists and is shown before touching members.
 */
#include "features/update/update_dialog_model.h"

#include "core/async.h"

namespace tavro::app {

// Divides by 1024 until the value is below it or GB is reached. For example 1536 bytes is divided
// once and gives "1.5 KB"; 5 TB stops after three divisions as "5120.0 GB". Zero and negative
// sizes give "0 B".
QString formatFileSize(qint64 bytes) {
    if (bytes < 1) return QStringLiteral("0 B");
    static const char *const kUnits[] = {"B", "KB", "MB", "GB"};
    double value = double(bytes);
    int divisions = 0;
    while (value >= 1024 && divisions < 3) {
        value /= 1024;
        ++divisions;
    }
    return QString::number(value, 'f', 1) + QLatin1Char(' ') + QLatin1String(kUnits[divisions]);
}

UpdateDialogModel::UpdateDialogModel(QObject *parent) : QObject(parent) {}

UpdateDialogModel::UpdateDialogModel(SettingsServices &services, int offerId, QObject *parent) : QObject(parent) {
    setServicesObject(&services);
    setOfferId(offerId);
}

// Covers a model destroyed without a dismissal; after an earlier dismissed() the call does
// nothing, so the offer is released once.
UpdateDialogModel::~UpdateDialogModel() { dismissed(); }

void UpdateDialogModel::setServicesObject(QObject *services) {
    m_services = qobject_cast<SettingsServices *>(services);
    // QML may set the two properties in either order, so each setter does the lookup when the
    // other value is present. The unique connection below keeps a repeated set from doubling the
    // language updates.
    if (m_services && m_offerId) m_manifest = m_services->offer(m_offerId);
    if (m_services) connect(&m_services->l10n(), &ui::LocalizationState::changed, this, &UpdateDialogModel::changed,
                            Qt::UniqueConnection);
    Q_EMIT changed();
}

void UpdateDialogModel::setOfferId(int id) {
    m_offerId = id;
    if (m_services) m_manifest = m_services->offer(id);
    Q_EMIT changed();
}

// Returns a copy, so startUpdate() can keep the entry across its awaits whatever happens to the
// manifest.
std::optional<UpdatePlatformInfo> UpdateDialogModel::platformEntry() const {
    if (!m_manifest || !m_services) return std::nullopt;
    const auto found = m_manifest->platforms.constFind(m_services->updater().config().platformKey);
    if (found == m_manifest->platforms.cend()) return std::nullopt;
    return *found;
}

QString UpdateDialogModel::versionText() const {
    if (!m_services || !m_manifest) return {};
    return m_services->texts().text(ui::TextKey::updateDialogVersion, {m_manifest->version});
}

QString UpdateDialogModel::sizeText() const {
    const auto entry = platformEntry();
    if (!entry || entry->size <= 0) return {};
    return m_services->texts().text(ui::TextKey::updateDialogSize, {formatFileSize(entry->size)});
}

QString UpdateDialogModel::changelog() const {
    if (!m_services) return {};
    if (!m_manifest || m_manifest->changelog.isEmpty()) return m_services->texts().updateDialogDefaultChangelog();
    return m_manifest->changelog;
}

QString UpdateDialogModel::mainButtonText() const {
    if (!m_services) return {};
    return m_error ? m_services->texts().updateDialogRetry() : m_services->texts().updateDialogUpdateNow();
}

QString UpdateDialogModel::stateName() const {
    // The phase counts only while a download runs; otherwise the presence of an error alone
    // separates failed from idle.
    if (!m_downloading) return m_error ? QStringLiteral("failed") : QStringLiteral("idle");
    switch (m_phase) {
    case Phase::verifying: return QStringLiteral("verifying");
    case Phase::installing: return QStringLiteral("installing");
    default: return QStringLiteral("downloading");
    }
}

void UpdateDialogModel::later() {
    if (m_downloading) return;
    Q_EMIT closeRequested();
}

void UpdateDialogModel::skip() {
    if (m_downloading || !m_services || !m_manifest) return;
    fireAndForget(skipVersion(), m_services->container().log(), QStringLiteral("[AppUpdater] skip version"));
}

QCoro::Task<> UpdateDialogModel::skipVersion() {
    QPointer<UpdateDialogModel> self(this);
    auto skipping = m_services->updater().skipVersion(m_manifest->version);
    co_await std::move(skipping);
    // The dialog may have been dismissed while the choice was being stored, and then there is
    // nothing left to close.
    if (self && self->m_shown) Q_EMIT self->closeRequested();
}

void UpdateDialogModel::dismissed() {
    if (!m_shown) return;
    // Lowered before the cancel, so a download that ends because of it finds the view gone and
    // reports no failure.
    m_shown = false;
    if (m_cancel) m_cancel->cancel(QStringLiteral("Dialog dismissed"));
    if (m_services && m_offerId) m_services->releaseOffer(m_offerId);
}

void UpdateDialogModel::updateNow() {
    if (m_downloading || !m_services || !m_shown) return;
    fireAndForget(startUpdate(), m_services->container().log(), QStringLiteral("[AppUpdater] update"));
}

void UpdateDialogModel::fail(const QString &message) {
    QString text = message;
    // The prefix is 10 characters long, so "Exception: disk full" is shown as "disk full".
    if (text.startsWith(QLatin1String("Exception:"))) text = text.mid(10).trimmed();
    m_downloading = false;
    m_phase = Phase::idle;
    m_error = text;
    Q_EMIT changed();
}

QCoro::Task<> UpdateDialogModel::startUpdate() {
    const auto entry = platformEntry();
    const ui::AppLocalizations texts = m_services->texts();
    // Fails before m_downloading is set, so the dialog stays closable and shows the error with
    // Retry.
    if (!entry || entry->url.isEmpty()) {
        m_error = texts.text(ui::TextKey::updateDialogNoPackage, {m_services->updater().config().platformKey});
        Q_EMIT changed();
        co_return;
    }
    QPointer<UpdateDialogModel> self(this);
    AppUpdaterService &updater = m_services->updater();
    m_downloading = true;
    m_phase = Phase::downloading;
    m_progress = 0.0;
    m_status = texts.text(ui::TextKey::updateDialogDownloading, {QStringLiteral("0")});
    // Clears the last failure so that a retry does not carry its message into the new run.
    m_error.reset();
    if (m_cancel) m_cancel->cancel(QStringLiteral("Restarted"));
    m_cancel = CancelToken();
    const CancelToken cancel = *m_cancel;
    Q_EMIT changed();

    QString failure;
    try {
        auto downloading = updater.downloadUpdate(*entry, cancel, [self](qint64, qint64, double fraction) {
            // Progress can arrive after the dialog has gone, so the callback holds the guarded
            // pointer instead of this.
            if (!self || !self->m_shown || !self->m_services) return;
            self->m_progress = fraction;
            // Truncated, not rounded: a fraction of 0.756 shows as 75.
            self->m_status = self->m_services->texts().text(ui::TextKey::updateDialogDownloading,
                                                            {QString::number(int(fraction * 100))});
            Q_EMIT self->changed();
        });
        std::shared_ptr<DownloadedPackage> package = co_await std::move(downloading);
        if (!self || !self->m_shown) co_return;
        m_phase = Phase::verifying;
        m_status = m_services->texts().updateDialogVerifying();
        Q_EMIT changed();
        auto verifying = updater.verifyChecksum(package, entry->sha256);
        const bool verified = co_await std::move(verifying);
        if (!self || !self->m_shown) co_return;
        // Thrown so that a digest mismatch takes the same path as a failed download, and
        // installUpdate() is not reached.
        if (!verified) throw std::runtime_error(kIntegrityFailure.toStdString());
        m_phase = Phase::installing;
        m_status = m_services->texts().updateDialogInstalling();
        Q_EMIT changed();
        updater.installUpdate(*package);
        // m_downloading stays true on success, so the state remains "installing" and the buttons
        // stay locked.
        co_return;
    } catch (const CancelledError &) {
        // Cancellation gets its own text here and must be caught ahead of the general handler.
        failure = QStringLiteral("Download cancelled");
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    // Runs outside the try block for every failure; a dismissed or destroyed model swallows the
    // message.
    if (self && self->m_shown) fail(failure);
}

} // namespace tavro::app
