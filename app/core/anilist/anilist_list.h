#pragma once
// The linked user's AniList anime list in memory (`anilistListProvider`), with optimistic edits and a
// persistent queue of episode scrobbles.
//
// Edits and scrobbles show at once; AniList's refusal rolls them back, while a passing failure (429, 5xx,
// time-outs, connection errors) keeps them shown. A scrobble that fails for a passing reason waits in the
// queue (settings key "anilist_scrobble_queue", at most one per anime) until the next successful list
// load sends it. The list follows the AniList link: unlinking empties it, linking or switching accounts
// loads it again.
//
// The screens read the list through the two families at the end: the entries of one status, newest
// change first, and the entry of one anime.

#include "core/anilist/anilist_auth.h"
#include "core/anilist/anilist_models.h"
#include "core/anilist/anilist_service.h"
#include "core/provider_family.h"
#include "core/record.h"
#include "core/scheduling.h"
#include "core/state_holder.h"
#include "core/stores/hive_storage_service.h"

#include <QMap>

#include <exception>
#include <memory>
#include <optional>

namespace tavro::app {

struct AniListListState {
    static inline const QString kDefaultScoreFormat = QStringLiteral("POINT_10_DECIMAL");

    QMap<qint64, AniListMediaEntry> entriesByMediaId;
    bool isLoading = false;
    std::optional<qint64> lastFetchedAt;  // ms since the epoch: the end of the last successful load
    std::optional<QString> error;
    QString scoreFormat = kDefaultScoreFormat;

    TAVRO_WITH(entriesByMediaId, withEntriesByMediaId)
    TAVRO_WITH(isLoading, withIsLoading)
    TAVRO_WITH(lastFetchedAt, withLastFetchedAt)
    TAVRO_WITH(error, withError)
    TAVRO_WITH(scoreFormat, withScoreFormat)

    std::optional<AniListMediaEntry> entryFor(qint64 mediaId) const;
    // Entries of `status`, most recently updated first (equal times: by media id).
    QList<AniListMediaEntry> entriesWithStatus(AniListListStatus status) const;

    friend bool operator==(const AniListListState &a, const AniListListState &b);
};

// One queued episode scrobble, as the settings store keeps it.
struct PendingScrobble {
    qint64 mediaId = 0;
    int episodeNumber = 0;
    std::optional<int> totalEpisodes;
    qint64 queuedAt = 0;  // ms since the epoch when first queued
    int attempts = 0;     // failed retries so far

    TAVRO_WITH(attempts, withAttempts)
    bool operator==(const PendingScrobble &) const = default;

    // Nothing when "mediaId" or "episodeNumber" is missing; ModelError when a value is not a number.
    static std::optional<PendingScrobble> fromMap(const QVariantMap &map);
    QVariantMap toMap() const;
};

// What watching episode N changes in an entry.
struct EpisodeWatchedPlan {
    int progress = 0;
    AniListListStatus status = AniListListStatus::current;
    std::optional<int> totalEpisodes;  // the total the rule went by
    bool operator==(const EpisodeWatchedPlan &) const = default;
};

class AnilistListNotifier {
public:
    static inline const QString kLoadFailed = QStringLiteral("Failed to load your AniList list.");
    static constexpr qint64 kRefreshThrottleMs = 300'000;

    // Follows `auth` from now on (without a first call); when AniList is linked already, a load starts on
    // the next turn of the event loop.
    AnilistListNotifier(AniListListApi &api, HiveStorageService &storage, StateHolder<AniListAuthState> &auth,
                        const Clock &clock, Timers &timers, Logger log);
    ~AnilistListNotifier();
    AnilistListNotifier(const AnilistListNotifier &) = delete;
    AnilistListNotifier &operator=(const AnilistListNotifier &) = delete;

    StateHolder<AniListListState> &state() { return m_state; }
    const AniListListState &value() const { return m_state.value(); }
    // A load, or the queue drain that follows it, is running.
    bool isRefreshing() const { return m_refreshing; }

    // Loads the list unless one is loading; without `force`, not within 5 minutes of the last load while
    // the queue is empty. Never fails: a failure becomes the state's error.
    QCoro::Task<> refresh(bool force = false);
    // The player's (and the library's "+1") report that an episode counts as watched. Never fails.
    QCoro::Task<> scrobbleEpisode(qint64 mediaId, int episodeNumber, std::optional<int> totalEpisodes = {});
    // True when AniList saved the entry. `media` is the card shown for an anime not yet on the list.
    QCoro::Task<bool> updateEntry(MediaItem media, qint64 mediaId, int progress, AniListListStatus status,
                                  std::optional<double> score);
    // True when AniList deleted the entry; otherwise it is put back.
    QCoro::Task<bool> removeEntry(qint64 mediaId);
    // Sends the queued scrobbles; runs after every successful load.
    QCoro::Task<> drainScrobbleQueue();
    void handleAuthChange(const AniListAuthState &previous, const AniListAuthState &next);

    // The episode-watched rule: nothing when entry `current` already covers episode N.
    static std::optional<EpisodeWatchedPlan> planEpisodeWatched(const std::optional<AniListMediaEntry> &current,
                                                                int episodeNumber, std::optional<int> totalEpisodes);
    // The saved entry, keeping the card and episode counts of `previous` where the answer lacks them.
    static AniListMediaEntry mergeSaved(const AniListMediaEntry &saved, const std::optional<AniListMediaEntry> &previous);
    // 429 and 5xx answers, time-outs and connection errors.
    static bool isTransient(const std::exception_ptr &error);

private:
    struct Token {
        QString accessToken;
        AniListViewer viewer;
    };
    std::optional<Token> token() const;
    void putEntry(const AniListMediaEntry &entry);
    void removeFromList(qint64 mediaId);
    void scheduleRefresh();
    // The queue as stored, unreadable entries dropped (and the queue rewritten without them).
    QCoro::Task<QList<PendingScrobble>> readQueue();
    QCoro::Task<> enqueueScrobble(PendingScrobble item);

    AniListListApi &m_api;
    HiveStorageService &m_storage;
    StateHolder<AniListAuthState> &m_auth;
    const Clock &m_clock;
    Timers &m_timers;
    Logger m_log;
    StateHolder<AniListListState> m_state;
    bool m_refreshing = false;
    TimerHandle m_scheduledRefresh;
    Subscription m_authSubscription;
    std::shared_ptr<char> m_life = std::make_shared<char>();
};

// `anilistEntriesByStatusProvider(status)`: the entries of one status, newest change first.
class AniListEntriesByStatus {
public:
    struct Value {
        QList<AniListMediaEntry> entries;
        friend bool operator==(const Value &a, const Value &b);
    };
    AniListEntriesByStatus(AnilistListNotifier &list, AniListListStatus status);
    AniListListStatus status() const { return m_status; }
    StateHolder<Value> &state() { return m_state; }

private:
    AniListListStatus m_status;
    StateHolder<Value> m_state;
    Subscription m_subscription;
};

// `anilistEntryForMediaProvider(mediaId)`: one anime's entry, or nothing.
class AniListEntryForMedia {
public:
    struct Value {
        std::optional<AniListMediaEntry> entry;
        friend bool operator==(const Value &a, const Value &b);
    };
    AniListEntryForMedia(AnilistListNotifier &list, qint64 mediaId);
    qint64 mediaId() const { return m_mediaId; }
    StateHolder<Value> &state() { return m_state; }

private:
    qint64 m_mediaId;
    StateHolder<Value> m_state;
    Subscription m_subscription;
};

} // namespace tavro::app
