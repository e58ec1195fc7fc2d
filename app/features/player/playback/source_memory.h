#pragma once
// What the player remembers about sources, and how it decides after a failure:
//  - SessionSourceMemory: the source that last worked per kind of title, for this run only;
//  - the stream-source cache key under which the storage keeps a title's (and episode's) preferred
//    source for 7 days, and the stored failure counts of the last 24 hours that move failing sources to
//    the end (demoteFailingSources) and make them forgotten as remembered or preferred;
//  - PlaybackRecoveryTracker: after a failure while playing, one fall-back to the next source, then one
//    retry of the same source, then the error view.
// A source matches a stored key when its key or its id equals it.

#include "content/playback_source.h"
#include "core/logger.h"
#include "core/scheduling.h"
#include "features/player/playback/source_identities.h"

#include <QCoroTask>
#include <QHash>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tavro::app {

class HiveStorageService;

enum class PlaybackRecovery { fallbackSource, retrySource, surfaceError };
// "PlaybackRecovery.<member>"
QString textForm(PlaybackRecovery recovery);

class PlaybackRecoveryTracker {
public:
    static constexpr int kRetryLimit = 1;

    // The decision after a failure while playing; `canFallback`: a source follows the current one.
    PlaybackRecovery decide(bool canFallback);
    void reset();
    // A start-up's own failure moved to the next source: the one fall-back is spent.
    void markFallbackUsed() { m_fallbackUsed = true; }
    bool fallbackUsed() const { return m_fallbackUsed; }
    int retryCount() const { return m_retryCount; }

private:
    bool m_fallbackUsed = false;
    int m_retryCount = 0;
};

// Which source last worked for a movie, a series, an anime, a sports event or an Asian drama during this
// run of the application. Nothing is persisted.
class SessionSourceMemory {
public:
    // Nothing for no category or an empty key.
    void remember(std::optional<MediaCategory> category, const QString &key);
    void forget(std::optional<MediaCategory> category);
    std::optional<QString> remembered(std::optional<MediaCategory> category) const;

private:
    QHash<int, QString> m_keys;
};

// "<mediaType>:<title id>:<episode index>", the title id being the TMDB id, else the MyAnimeList id, else
// the item's id, else "none".
QString streamSourceCacheKey(int episodeIndex, const std::optional<QString> &itemId, std::optional<qint64> malId,
                             const QString &mediaType, std::optional<qint64> tmdbId);

// The source is the one filed under `key` (its key or its id equals it).
bool sourceMatches(const PlaybackSource &source, const QString &key);

// Sources with fewer than 2 stored failures first, then the others, each group in its order.
QList<PlaybackSource> demoteFailingSources(const QList<PlaybackSource> &sources,
                                           const std::function<int(const QString &key)> &failuresOf);

// Records one stored failure of the source's key unless this start-up already counted that key.
QCoro::Task<> recordFailureOncePerEvent(std::shared_ptr<QSet<QString>> attemptFailures, PlaybackSource source,
                                        std::function<QCoro::Task<>(QString key)> record);

// Forgets the source as the remembered source of the media type's category and as the preferred source
// stored under `cacheKey` (that write is not awaited). Nothing for a media type without a category.
void forgetRememberedSourceIfMatched(const QString &cacheKey, const QString &mediaType, SessionSourceMemory &memory,
                                     HiveStorageService &storage, const PlaybackSource &source, const Logger &log);

// Watches for a stalled stream. Nothing starts its timer in this player; it is cancelled at every
// start-up and failure and disposed with the screen.
class StallWatchdog {
public:
    explicit StallWatchdog(std::function<void()> onStall) : m_onStall(std::move(onStall)) {}
    void cancel() { m_timer.cancel(); }
    void dispose() {
        if (m_disposed) return;
        m_disposed = true;
        cancel();
    }
    bool disposed() const { return m_disposed; }

private:
    std::function<void()> m_onStall;
    TimerHandle m_timer;
    bool m_disposed = false;
};

} // namespace tavro::app
