#pragma once
// Cloud sync: keeps favourites, watch history, resume positions, series progress, the shared part of the
// settings and the AniList link the same on every machine signed in to one account. One exchange pushes
// the complete local state and then pulls what changed on the server since the last sync, merging it
// into the stores. SyncNotifier runs it and publishes its progress.
//
// Nothing here is periodic: a sync runs when the account signs in and when the user asks for one.

#include "core/logger.h"
#include "core/net/http_client.h"
#include "core/scheduling.h"
#include "core/state_holder.h"
#include "core/stores/hive_storage_service.h"

#include <QJsonObject>

#include <functional>
#include <memory>
#include <optional>

namespace tavro::app {

// What the sync needs of the account: who is signed in and with which token.
struct AccountState {
    std::optional<QVariantMap> user;
    std::optional<QString> token;
    bool isSignedIn() const { return user.has_value() && token.has_value(); }
    bool operator==(const AccountState &) const = default;
};

class SyncService {
public:
    // Reloads the AniList link state from storage after a pull changed it.
    using ReloadLink = std::function<QCoro::Task<>()>;
    using TokenSource = std::function<QCoro::Task<std::optional<QString>>()>;

    SyncService(const ApiClientFactory &factory, HiveStorageService &storage, TokenSource token, ReloadLink reloadLink,
                const Clock &clock, Logger log);

    // True when the exchange completed or there is no account token; false when the server refused, a
    // request failed or the exchange broke off (what was merged before that stays).
    QCoro::Task<bool> sync(bool force);

    // The push body for the start time `now`, members in the order the server reads them.
    QCoro::Task<QByteArray> buildPushBody(qint64 now);
    // Merges a pulled body; gives the time to record as the last sync. Throws on malformed numbers.
    QCoro::Task<qint64> applyPull(QJsonObject pulled, qint64 startTime);


private:
    QByteArray writePushBody(qint64 now, bool sendLink, const std::optional<QString> &anilistToken) const;
    QCoro::Task<bool> applyAnilistLink(const QJsonObject &link);
    void applySettings(const QJsonObject &settings);

    std::shared_ptr<ApiClient> m_client;
    HiveStorageService &m_storage;
    TokenSource m_token;
    ReloadLink m_reloadLink;
    const Clock &m_clock;
    Logger m_log;
};

enum class SyncStatus { idle, syncing, success, error };

struct SyncState {
    SyncStatus status = SyncStatus::idle;
    std::optional<qint64> lastSyncedAt;  // ms since the epoch, end of the last successful sync of this run
    std::optional<QString> errorMessage;
    bool operator==(const SyncState &) const = default;
};

class SyncNotifier {
public:
    static inline const QString kFailedMessage = QStringLiteral("Failed to synchronize with server.");

    // Starts a sync (without force) whenever the account goes from signed out to signed in.
    SyncNotifier(SyncService &service, StateHolder<AccountState> &account, const Clock &clock, Logger log);

    StateHolder<SyncState> &state() { return m_state; }
    QCoro::Task<bool> sync(bool force = false);

private:
    SyncService &m_service;
    StateHolder<AccountState> &m_account;
    const Clock &m_clock;
    Logger m_log;
    StateHolder<SyncState> m_state;
    Subscription m_accountSubscription;
};

} // namespace tavro::app
