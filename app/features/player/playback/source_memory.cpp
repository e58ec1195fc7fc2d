/*
 * Decides how the player recovers from a failure and keeps track of which sources worked or
 * failed. The recovery tracker only counts its own steps, while the session memory holds one
 * source key per media category. Failures are counted under a source's memoryKey(), and
 * sourceMatches() also accepts the plain id when a remembered or preferred key is compared.
 */
#include "features/player/playback/source_memory.h"

#include "core/async.h"
#include "core/stores/hive_storage_service.h"

namespace tavro::app {

QString textForm(PlaybackRecovery recovery) {
    // Indexed by the enum value, so the order must follow PlaybackRecovery.
    static const char *const names[] = {"fallbackSource", "retrySource", "surfaceError"};
    return QStringLiteral("PlaybackRecovery.") + QLatin1String(names[int(recovery)]);
}

// Each call spends a step. With a next source available, successive calls give fallbackSource,
// retrySource and then surfaceError until reset(). Without one they start at retrySource, and the
// unspent fall-back stays open for a later call that passes true.
PlaybackRecovery PlaybackRecoveryTracker::decide(bool canFallback) {
    if (canFallback && !m_fallbackUsed) {
        m_fallbackUsed = true;
        return PlaybackRecovery::fallbackSource;
    }
    if (m_retryCount >= kRetryLimit) return PlaybackRecovery::surfaceError;
    ++m_retryCount;
    return PlaybackRecovery::retrySource;
}

void PlaybackRecoveryTracker::reset() {
    m_fallbackUsed = false;
    m_retryCount = 0;
}

void SessionSourceMemory::remember(std::optional<MediaCategory> category, const QString &key) {
    if (!category || key.isEmpty()) return;
    m_keys.insert(int(*category), key);
}

void SessionSourceMemory::forget(std::optional<MediaCategory> category) {
    if (category) m_keys.remove(int(*category));
}

std::optional<QString> SessionSourceMemory::remembered(std::optional<MediaCategory> category) const {
    if (!category) return std::nullopt;
    const auto found = m_keys.constFind(int(*category));
    if (found == m_keys.cend()) return std::nullopt;
    return *found;
}

QString streamSourceCacheKey(int episodeIndex, const std::optional<QString> &itemId, std::optional<qint64> malId,
                             const QString &mediaType, std::optional<qint64> tmdbId) {
    // The first id present wins, so TMDB id 12 at index 0 of a "tv" title gives "tv:12:0" even if
    // a malId is set too. Changing this order or the format would make preferences stored under
    // the old keys unreachable.
    QString titleId = QStringLiteral("none");
    if (tmdbId) titleId = QString::number(*tmdbId);
    else if (malId) titleId = QString::number(*malId);
    else if (itemId) titleId = *itemId;
    return mediaType + QLatin1Char(':') + titleId + QLatin1Char(':') + QString::number(episodeIndex);
}

bool sourceMatches(const PlaybackSource &source, const QString &key) {
    return source.memoryKey() == key || source.id == key;
}

// Failing sources are moved, not dropped, so they can still be tried last. Failure counts 0, 2, 1
// for a, b, c give a, c, b.
QList<PlaybackSource> demoteFailingSources(const QList<PlaybackSource> &sources,
                                           const std::function<int(const QString &key)> &failuresOf) {
    QList<PlaybackSource> healthy;
    QList<PlaybackSource> failing;
    for (const PlaybackSource &source : sources) {
        (failuresOf(source.memoryKey()) < 2 ? healthy : failing).append(source);
    }
    return healthy + failing;
}

// The parameters are taken by value because the coroutine can be suspended after the caller's own
// variables are gone. The set is shared between the calls of one start-up.
QCoro::Task<> recordFailureOncePerEvent(std::shared_ptr<QSet<QString>> attemptFailures, PlaybackSource source,
                                        std::function<QCoro::Task<>(QString key)> record) {
    const QString key = source.memoryKey();
    if (attemptFailures->contains(key)) co_return;
    // Marked before the wait, so a second report of the same key that arrives while the first is
    // still being written returns at once.
    attemptFailures->insert(key);
    auto recording = record(key);
    co_await std::move(recording);
}

void forgetRememberedSourceIfMatched(const QString &cacheKey, const QString &mediaType, SessionSourceMemory &memory,
                                     HiveStorageService &storage, const PlaybackSource &source, const Logger &log) {
    const auto category = mediaCategoryFor(mediaType);
    if (!category) return;
    if (const auto remembered = memory.remembered(category); remembered && sourceMatches(source, *remembered))
        memory.forget(category);
    if (const auto preferred = storage.getPreferredStreamSource(cacheKey); preferred && sourceMatches(source, *preferred))
        fireAndForget(storage.clearPreferredStreamSource(cacheKey), log, QStringLiteral("[PLAYER] clear preferred source"));
}

} // namespace tavro::app
