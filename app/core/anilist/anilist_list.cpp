/*
 * Keeps the user's AniList anime list in memory, keyed by media id, and sends changes to AniList.
 * Changes are shown at once, then replaced by the server's answer or rolled back when it refuses
 * them. A watched episode that fails for a passing reason goes into a stored queue, which is sent
 * again after the next successful list load. Changes of the AniList link clear or reload the list,
 * and the per-status and per-media views at the end follow its state. Coroutines test a weak
 * reference to m_life after a wait, because the notifier may be gone by then.
 */
#include "core/anilist/anilist_list.h"

#include "core/async.h"
#include "core/models/field_reader.h"

#include <algorithm>
#include <cmath>

namespace tavro::app {

namespace {

// Compares in order and field by field with sameInEveryField. The four-iterator form of std::equal
// also covers lists of different length, which count as different.
bool sameEntries(const QList<AniListMediaEntry> &a, const QList<AniListMediaEntry> &b) {
    return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend(),
                      [](const auto &x, const auto &y) { return x.sameInEveryField(y); });
}

// A whole number of a stored scrobble; ModelError for anything that is not a number or does not fit.
std::optional<qint64> storedWhole(const QVariantMap &map, const QString &key, qint64 limit) {
    const QVariant value = map.value(key);
    if (isMissing(value)) return std::nullopt;
    if (!isNumberValue(value)) throw ModelError(QStringLiteral("\"%1\" is not a number").arg(key).toStdString());
    const double number = isIntegerValue(value) ? double(value.toLongLong()) : value.toDouble();
    // Finiteness has to be tested as well, because a comparison with NaN is false and would let it
    // through to the cast. With kIntLimit, 12.9 gives 12 and 3000000000 is out of range.
    if (!std::isfinite(number) || std::fabs(number) > double(limit)) {
        throw ModelError(QStringLiteral("\"%1\" is out of range").arg(key).toStdString());
    }
    return isIntegerValue(value) ? value.toLongLong() : qint64(std::trunc(number));
}

// Values checked against this limit can be narrowed to int without loss, which
// PendingScrobble::fromMap does.
constexpr qint64 kIntLimit = std::numeric_limits<int>::max();
// Stays below 2^53, so the comparison made in double is exact for whole numbers up to this limit.
constexpr qint64 kWholeLimit = 9'000'000'000'000'000LL;

// The card of an anime the list does not know yet, for a scrobble.
AniListMediaEntry placeholder(qint64 mediaId, std::optional<MediaItem> media = {}) {
    AniListMediaEntry entry;
    entry.mediaId = mediaId;
    if (media) {
        entry.media = *media;
    } else {
        // A scrobble knows just the media id, so the title stays empty until the server's answer
        // brings the real card.
        entry.media.id = mediaId;
        entry.media.title = QString();
        entry.media.mediaType = QStringLiteral("anilist");
    }
    return entry;
}

QList<QVariantMap> toMaps(const QList<PendingScrobble> &queue) {
    QList<QVariantMap> maps;
    maps.reserve(queue.size());
    for (const auto &item : queue) maps.append(item.toMap());
    return maps;
}

// An exception_ptr can be read only by throwing it again. A null pointer must not be rethrown, so
// it takes the same "unknown error" as an exception that is not a std::exception.
QString describe(const std::exception_ptr &error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("unknown error");
}

} // namespace

// ---- State ----

std::optional<AniListMediaEntry> AniListListState::entryFor(qint64 mediaId) const {
    // Hands out a copy, so callers can hold it across a wait and put it back later even though the
    // map has been replaced in between.
    const auto found = entriesByMediaId.constFind(mediaId);
    if (found == entriesByMediaId.cend()) return std::nullopt;
    return *found;
}

QList<AniListMediaEntry> AniListListState::entriesWithStatus(AniListListStatus status) const {
    QList<AniListMediaEntry> out;
    for (const auto &entry : entriesByMediaId) {
        if (entry.status == status) out.append(entry);
    }
    // The latest change comes first. The sort is stable and the map is walked by ascending media
    // id, so ties keep that order: with equal times, media 5 stays ahead of media 9.
    std::stable_sort(out.begin(), out.end(), [](const auto &a, const auto &b) { return a.updatedAt > b.updatedAt; });
    return out;
}

bool operator==(const AniListListState &a, const AniListListState &b) {
    // Entries are compared through sameEntries, so a change in one field of one entry is enough to
    // make two states differ.
    return a.isLoading == b.isLoading && a.lastFetchedAt == b.lastFetchedAt && a.error == b.error &&
           a.scoreFormat == b.scoreFormat && a.entriesByMediaId.keys() == b.entriesByMediaId.keys() &&
           sameEntries(a.entriesByMediaId.values(), b.entriesByMediaId.values());
}

std::optional<PendingScrobble> PendingScrobble::fromMap(const QVariantMap &map) {
    const auto mediaId = storedWhole(map, QStringLiteral("mediaId"), kWholeLimit);
    const auto episode = storedWhole(map, QStringLiteral("episodeNumber"), kIntLimit);
    const auto total = storedWhole(map, QStringLiteral("totalEpisodes"), kIntLimit);
    const auto queuedAt = storedWhole(map, QStringLiteral("queuedAt"), kWholeLimit);
    const auto attempts = storedWhole(map, QStringLiteral("attempts"), kIntLimit);
    // The five values are read before this test, so a malformed optional value refuses the item
    // with a ModelError, while a missing media id or episode gives nothing. readQueue drops the
    // item in both cases.
    if (!mediaId || !episode) return std::nullopt;
    PendingScrobble item;
    item.mediaId = *mediaId;
    item.episodeNumber = int(*episode);
    if (total) item.totalEpisodes = int(*total);
    item.queuedAt = queuedAt.value_or(0);
    item.attempts = int(attempts.value_or(0));
    return item;
}

QVariantMap PendingScrobble::toMap() const {
    QVariantMap map{{QStringLiteral("mediaId"), mediaId},
                    {QStringLiteral("episodeNumber"), qint64(episodeNumber)},
                    {QStringLiteral("queuedAt"), queuedAt},
                    {QStringLiteral("attempts"), qint64(attempts)}};
    // An unknown total leaves its key out, and fromMap reads the missing key as unknown again.
    if (totalEpisodes) map.insert(QStringLiteral("totalEpisodes"), qint64(*totalEpisodes));
    return map;
}

// ---- Rules ----

std::optional<EpisodeWatchedPlan> AnilistListNotifier::planEpisodeWatched(const std::optional<AniListMediaEntry> &current,
                                                                          int episodeNumber,
                                                                          std::optional<int> totalEpisodes) {
    const int progress = current ? current->progress.value_or(0) : 0;
    const std::optional<AniListListStatus> status = current ? current->status : std::nullopt;
    const bool repeating = status == AniListListStatus::repeating;
    // An episode at or below the known progress changes nothing: with progress 5, episode 3 gives
    // no plan. A rewatch is exempt, because it starts over: repeating with progress 12, episode 1
    // gives progress 1.
    if (current && progress >= episodeNumber && !repeating) return std::nullopt;
    // The caller's total wins over the one in the list, which serves as a fallback.
    const std::optional<int> total = totalEpisodes ? totalEpisodes : current ? current->totalEpisodes : std::nullopt;
    // A total below 1 is treated as unknown; otherwise a total of 0 would make the first episode
    // complete the series.
    const bool completes = total && *total >= 1 && episodeNumber >= *total;

    EpisodeWatchedPlan plan;
    plan.totalEpisodes = total;
    // Completing caps the progress at the total: episode 13 of 12 is saved as 12. Short of the end
    // the episode itself counts, so episode 7 after progress 5 gives 7. A rewatch takes the
    // episode number as it is.
    plan.progress = repeating ? episodeNumber : completes ? *total : std::max(progress, episodeNumber);
    // A rewatch is not completed here even at its last episode; it falls through to the last
    // branch and stays repeating.
    if (completes && !repeating) {
        plan.status = AniListListStatus::completed;
    } else if (!current || !status || *status == AniListListStatus::planning || *status == AniListListStatus::paused ||
               *status == AniListListStatus::dropped) {
        // Watching an episode brings a new, planned, paused or dropped anime back to the running
        // ones.
        plan.status = AniListListStatus::current;
    } else {
        plan.status = *status;
    }
    return plan;
}

AniListMediaEntry AnilistListNotifier::mergeSaved(const AniListMediaEntry &saved,
                                                  const std::optional<AniListMediaEntry> &previous) {
    // The server's answer is the base, and the previous entry fills just the gaps the answer
    // leaves: the card, the episode total and the next airing episode. Without a previous entry
    // the answer is taken as it is.
    AniListMediaEntry merged = saved;
    if (!previous) return merged;
    // An empty title is the sign that the answer came without a card, so the whole card is kept
    // from before rather than single fields of it.
    if (saved.media.title.isEmpty()) merged.media = previous->media;
    if (!saved.totalEpisodes) merged.totalEpisodes = previous->totalEpisodes;
    if (!saved.nextAiringEpisode) merged.nextAiringEpisode = previous->nextAiringEpisode;
    return merged;
}

// Decides between trying again and giving up. Status 429, 500 and above, timeouts and connection
// errors may pass with time; a 404, for example, is a refusal, and so is an exception of another
// type. A null pointer is not transient.
bool AnilistListNotifier::isTransient(const std::exception_ptr &error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const HttpError &http) {
        if (http.response() && (http.response()->statusCode == 429 || http.response()->statusCode >= 500)) return true;
        switch (http.kind()) {
        case HttpErrorKind::ConnectionTimeout:
        case HttpErrorKind::SendTimeout:
        case HttpErrorKind::ReceiveTimeout:
        case HttpErrorKind::ConnectionError: return true;
        default: return false;
        }
    } catch (...) {
        return false;
    }
}

// ---- Notifier ----

AnilistListNotifier::AnilistListNotifier(AniListListApi &api, HiveStorageService &storage,
                                         StateHolder<AniListAuthState> &auth, const Clock &clock, Timers &timers,
                                         Logger log)
    : m_api(api), m_storage(storage), m_auth(auth), m_clock(clock), m_timers(timers), m_log(std::move(log)) {
    // The subscription covers later changes of the link; one that exists already at this point is
    // picked up by the check below.
    m_authSubscription = m_auth.listen(
        [this](const AniListAuthState &previous, const AniListAuthState &next) { handleAuthChange(previous, next); });
    if (m_auth.value().isLinked()) scheduleRefresh();
}

AnilistListNotifier::~AnilistListNotifier() = default;

// Returns copies of token and viewer, so a coroutine can compare them with the link that holds
// after a wait. It is stricter than isLinked(), as an empty token counts as none.
std::optional<AnilistListNotifier::Token> AnilistListNotifier::token() const {
    const AniListAuthState &auth = m_auth.value();
    if (!auth.viewer || !auth.accessToken || auth.accessToken->isEmpty()) return std::nullopt;
    return Token{*auth.accessToken, *auth.viewer};
}

void AnilistListNotifier::putEntry(const AniListMediaEntry &entry) {
    // The map is copied, changed and set as part of a new state, so the change goes out to the
    // listeners. An entry with the same media id is replaced.
    m_state.update([&](AniListListState s) {
        QMap<qint64, AniListMediaEntry> entries = s.entriesByMediaId;
        entries.insert(entry.mediaId, entry);
        return s.withEntriesByMediaId(std::move(entries));
    });
}

void AnilistListNotifier::removeFromList(qint64 mediaId) {
    // Returns early when there is nothing to remove, so no state update is made for an unchanged
    // list.
    if (!m_state.value().entriesByMediaId.contains(mediaId)) return;
    m_state.update([&](AniListListState s) {
        QMap<qint64, AniListMediaEntry> entries = s.entriesByMediaId;
        entries.remove(mediaId);
        return s.withEntriesByMediaId(std::move(entries));
    });
}

void AnilistListNotifier::scheduleRefresh() {
    // The zero delay moves the refresh out of the caller, which may be in the middle of an auth
    // notification or of a refresh that is just ending.
    m_scheduledRefresh = m_timers.singleShot(0, [this] {
        fireAndForget(refresh(), m_log, QStringLiteral("[anilist] list refresh"));
    });
}

void AnilistListNotifier::handleAuthChange(const AniListAuthState &previous, const AniListAuthState &next) {
    if (!next.isLinked()) {
        const AniListListState &s = m_state.value();
        // Resets just when there is something to clear, so loading or error updates of an unlinked
        // account do not set the same empty state again.
        if (previous.isLinked() || !s.entriesByMediaId.isEmpty() || s.lastFetchedAt || s.error) {
            m_state.set(AniListListState());
        }
        return;
    }
    // The same viewer id means the same list, so a renewed token or a changed loading flag does
    // not start a reload.
    if (previous.isLinked() && previous.viewer->id == next.viewer->id) return;
    if (previous.isLinked()) {
        // Another account: nothing of the previous list may show under it.
        m_state.set(AniListListState().withScoreFormat(
            next.viewer->scoreFormat.value_or(AniListListState::kDefaultScoreFormat)));
    } else if (next.viewer->scoreFormat) {
        m_state.update([&](AniListListState s) { return s.withScoreFormat(*next.viewer->scoreFormat); });
    }
    scheduleRefresh();
}

QCoro::Task<QList<PendingScrobble>> AnilistListNotifier::readQueue() {
    // The storage reference and the logger copy are local, so nothing after the wait below needs
    // the notifier itself.
    HiveStorageService &storage = m_storage;
    const Logger log = m_log;
    QList<PendingScrobble> queue;
    QList<QVariantMap> kept;
    bool dropped = false;
    for (const QVariantMap &map : storage.getAnilistScrobbleQueue()) {
        try {
            // An item that lacks a needed value gives nothing, and a malformed one throws; both
            // end at the dropped mark, since only a readable item reaches the continue.
            if (auto item = PendingScrobble::fromMap(map)) {
                queue.append(*item);
                kept.append(item->toMap());
                continue;
            }
        } catch (const ModelError &) {
        }
        dropped = true;
    }
    if (dropped) {
        // One bad entry must not stop every later scrobble: it goes, the others stay.
        log.warning(QStringLiteral("[anilist] dropping unreadable entries of the scrobble queue"));
        co_await storage.setAnilistScrobbleQueue(kept);
    }
    co_return queue;
}

QCoro::Task<> AnilistListNotifier::enqueueScrobble(PendingScrobble item) {
    HiveStorageService &storage = m_storage;
    QList<PendingScrobble> queue = co_await readQueue();
    // The queue holds one scrobble per media, the latest. Progress is a single number, so episode
    // 5 queued after episode 4 makes the older one needless.
    queue.removeIf([&](const PendingScrobble &queued) { return queued.mediaId == item.mediaId; });
    queue.append(item);
    co_await storage.setAnilistScrobbleQueue(toMaps(queue));
}

QCoro::Task<> AnilistListNotifier::refresh(bool force) {
    std::weak_ptr<char> life = m_life;
    const std::optional<Token> token = this->token();
    // One load runs at a time. A call made during another returns at once, even with force, and is
    // not remembered here.
    if (!token || m_refreshing) co_return;
    if (!force) {
        const AniListListState &s = m_state.value();
        // The throttle holds just for an empty queue: waiting scrobbles are sent as part of a
        // refresh, so they are a reason to load early.
        if (m_storage.getAnilistScrobbleQueue().isEmpty() && s.lastFetchedAt &&
            m_clock.nowMs() - *s.lastFetchedAt < kRefreshThrottleMs) {
            co_return;
        }
    }
    // An id of 0 is what a viewer read without an id gets, and there is no list to ask for under
    // it.
    if (token->viewer.id <= 0) co_return;
    m_refreshing = true;
    m_state.update([](AniListListState s) { return s.withIsLoading(true).withError(std::nullopt); });

    AniListListApi &api = m_api;
    std::optional<AniListListCollection> collection;
    std::exception_ptr failure;
    // The error is kept and handled further down, because a coroutine cannot wait inside a catch
    // block and the checks after the load are shared by both outcomes.
    try {
        collection = co_await api.fetchUserAnimeListCollection(token->accessToken, token->viewer.id);
    } catch (...) {
        failure = std::current_exception();
    }
    if (life.expired()) co_return;

    if (!failure) {
        const std::optional<Token> now = this->token();
        if (!now || now->viewer.id != token->viewer.id || now->accessToken != token->accessToken) {
            // The link changed while this load ran: its answer belongs to nobody now.
            m_refreshing = false;
            if (m_state.value().isLoading) m_state.update([](AniListListState s) { return s.withIsLoading(false); });
            // The new link's own refresh may have returned early because m_refreshing was still
            // set, so it is scheduled again here, after the flag is cleared.
            if (now) scheduleRefresh();
            co_return;
        }
        QMap<qint64, AniListMediaEntry> entries;
        // An anime that occurs in several of the user's lists ends up as one entry, the last one
        // read.
        for (const auto &entry : collection->entries) entries.insert(entry.mediaId, entry);
        // The format that came with the list is the freshest; next comes the one stored with the
        // viewer, then the one already in the state.
        const QString format = collection->scoreFormat ? *collection->scoreFormat
                               : token->viewer.scoreFormat ? *token->viewer.scoreFormat
                                                            : m_state.value().scoreFormat;
        AniListListState loaded;
        loaded.entriesByMediaId = std::move(entries);
        loaded.scoreFormat = format;
        loaded.lastFetchedAt = m_clock.nowMs();
        // The fresh list must be in place before the queue is sent, because the drain plans
        // against it: a queued episode 5 is dropped when the loaded progress is already 7.
        m_state.set(loaded);
        try {
            co_await drainScrobbleQueue();
        } catch (...) {
            failure = std::current_exception();
        }
        if (life.expired()) co_return;
    }
    if (failure) {
        m_log.debug(QStringLiteral("[anilist] list load failed: ") + describe(failure));
        // Entries and the last load time stay, so a failed load still shows the earlier list and
        // does not count as a fetch for the throttle.
        m_state.update([](AniListListState s) { return s.withIsLoading(false).withError(kLoadFailed); });
    }
    m_refreshing = false;
}

// Sends the queued scrobbles one after another and writes the remainder back once, at the end. If
// it stops halfway, the stored queue still holds the items already sent; the next drain plans them
// against the list and skips those it finds done.
QCoro::Task<> AnilistListNotifier::drainScrobbleQueue() {
    std::weak_ptr<char> life = m_life;
    const std::optional<Token> token = this->token();
    if (!token) co_return;
    AniListListApi &api = m_api;
    HiveStorageService &storage = m_storage;
    const Logger log = m_log;
    const QList<PendingScrobble> snapshot = co_await readQueue();
    if (life.expired() || snapshot.isEmpty()) co_return;

    QList<PendingScrobble> stayed;
    for (const PendingScrobble &item : snapshot) {
        const auto plan = planEpisodeWatched(m_state.value().entryFor(item.mediaId), item.episodeNumber, item.totalEpisodes);
        // No plan means the list has reached this episode already, so the item leaves the queue
        // without a request.
        if (!plan) continue;
        std::optional<AniListMediaEntry> saved;
        try {
            saved = co_await api.saveMediaListEntry(token->accessToken, item.mediaId, plan->progress, plan->status);
        } catch (const std::exception &error) {
            log.debug(QStringLiteral("[anilist] queued scrobble failed again: ") + QString::fromUtf8(error.what()));
        }
        // Gone: what is stored stays as it is, and the next drain after a load goes on from there.
        if (life.expired()) co_return;
        if (saved) {
            putEntry(mergeSaved(*saved, std::nullopt));
        } else {
            // A failed save keeps the item for the next drain with its attempt counted, so an item
            // with attempts 2 goes back as 3.
            stayed.append(item.withAttempts(item.attempts + 1));
        }
    }

    // An unlink meanwhile emptied the queue with the link; nothing of it comes back.
    const std::optional<Token> now = this->token();
    // Just the viewer id is compared, so a token renewed for the same account still lets the
    // remainder be written.
    if (!now || now->viewer.id != token->viewer.id) co_return;
    // Scrobbles queued while the drain ran are newer than what it read, so they win over the remainder.
    const QList<PendingScrobble> current = co_await readQueue();
    for (const PendingScrobble &queued : current) {
        // An item equal to one of the snapshot was dealt with above, so it is skipped. If episode
        // 4 failed and episode 5 of the same media was queued meanwhile, 5 replaces 4.
        if (snapshot.contains(queued)) continue;
        stayed.removeIf([&](const PendingScrobble &s) { return s.mediaId == queued.mediaId; });
        stayed.append(queued);
    }
    co_await storage.setAnilistScrobbleQueue(toMaps(stayed));
}

QCoro::Task<> AnilistListNotifier::scrobbleEpisode(qint64 mediaId, int episodeNumber, std::optional<int> totalEpisodes) {
    std::weak_ptr<char> life = m_life;
    const std::optional<Token> token = this->token();
    if (!token || episodeNumber < 1) co_return;
    // This copy is what the list returns to if the server refuses; empty means the anime was not
    // in the list before.
    const std::optional<AniListMediaEntry> current = m_state.value().entryFor(mediaId);
    const auto plan = planEpisodeWatched(current, episodeNumber, totalEpisodes);
    if (!plan) co_return;
    // AniList counts update times in seconds, so the millisecond clock is divided: 5900 ms gives
    // 5.
    const AniListMediaEntry optimistic = (current ? *current : placeholder(mediaId))
                                             .withStatus(plan->status)
                                             .withProgress(plan->progress)
                                             .withUpdatedAt(m_clock.nowMs() / 1000);
    putEntry(optimistic);

    AniListListApi &api = m_api;
    // Taken before the request, so a queued scrobble carries the time of watching and not the time
    // of a late timeout.
    const qint64 queuedAt = m_clock.nowMs();
    std::optional<AniListMediaEntry> saved;
    std::exception_ptr failure;
    try {
        saved = co_await api.saveMediaListEntry(token->accessToken, mediaId, plan->progress, plan->status);
    } catch (...) {
        failure = std::current_exception();
    }
    if (life.expired()) co_return;
    if (saved) {
        putEntry(mergeSaved(*saved, optimistic));
        co_return;
    }
    // The shown entry stays as changed, because the queued item is still meant to reach the
    // server.
    if (isTransient(failure)) {
        PendingScrobble item;
        item.mediaId = mediaId;
        item.episodeNumber = episodeNumber;
        // Takes the total from the plan, which may come from the list entry, so that a later drain
        // can still tell the last episode when the caller gave no total.
        item.totalEpisodes = plan->totalEpisodes;
        item.queuedAt = queuedAt;
        const Logger log = m_log;
        try {
            co_await enqueueScrobble(item);
        } catch (const std::exception &error) {
            log.error(QStringLiteral("[anilist] queueing a scrobble failed: ") + QString::fromUtf8(error.what()));
        }
        co_return;
    }
    m_log.debug(QStringLiteral("[anilist] scrobble refused: ") + describe(failure));
    // A refusal undoes the early change: the former entry returns, or the placeholder goes when
    // there was none.
    if (current) {
        putEntry(*current);
    } else {
        removeFromList(mediaId);
    }
}

QCoro::Task<bool> AnilistListNotifier::updateEntry(MediaItem media, qint64 mediaId, int progress,
                                                   AniListListStatus status, std::optional<double> score) {
    std::weak_ptr<char> life = m_life;
    const std::optional<Token> token = this->token();
    if (!token) co_return false;
    const std::optional<AniListMediaEntry> current = m_state.value().entryFor(mediaId);
    // A new entry gets the caller's media card, so unlike a scrobble it shows a title before the
    // server answers.
    const AniListMediaEntry optimistic = (current ? *current : placeholder(mediaId, media))
                                             .withStatus(status)
                                             .withProgress(progress)
                                             .withScore(score)
                                             .withUpdatedAt(m_clock.nowMs() / 1000);
    putEntry(optimistic);

    AniListListApi &api = m_api;
    // Read before the wait and sent with the score, so both belong to the same moment even if the
    // format changes during the request.
    const QString scoreFormat = m_state.value().scoreFormat;
    std::optional<AniListMediaEntry> saved;
    std::exception_ptr failure;
    try {
        saved = co_await api.saveMediaListEntry(token->accessToken, mediaId, progress, status, score, scoreFormat);
    } catch (...) {
        failure = std::current_exception();
    }
    if (saved) {
        // The state needs a living notifier, but the change on AniList is made either way, so the
        // caller gets true regardless.
        if (!life.expired()) putEntry(mergeSaved(*saved, optimistic));
        co_return true;
    }
    if (isTransient(failure) || life.expired()) co_return false;
    m_log.debug(QStringLiteral("[anilist] entry change refused: ") + describe(failure));
    if (current) {
        putEntry(*current);
    } else {
        removeFromList(mediaId);
    }
    co_return false;
}

QCoro::Task<bool> AnilistListNotifier::removeEntry(qint64 mediaId) {
    std::weak_ptr<char> life = m_life;
    const std::optional<Token> token = this->token();
    // The copy serves twice: its id names the entry to delete, and the whole entry is put back
    // when the removal fails.
    const std::optional<AniListMediaEntry> entry = m_state.value().entryFor(mediaId);
    if (!token || !entry) co_return false;
    // The entry disappears before the request is sent, so the list reacts at once.
    removeFromList(mediaId);
    AniListListApi &api = m_api;
    bool deleted = false;
    try {
        deleted = co_await api.deleteMediaListEntry(token->accessToken, entry->id);
    } catch (const std::exception &error) {
        if (!life.expired()) m_log.debug(QStringLiteral("[anilist] removal failed: ") + QString::fromUtf8(error.what()));
    }
    if (deleted) co_return true;
    // Reached both after an exception and after an answer that nothing was deleted; in each case
    // the entry still counts as present and returns to the list.
    if (!life.expired()) putEntry(*entry);
    co_return false;
}

// ---- Families ----

bool operator==(const AniListEntriesByStatus::Value &a, const AniListEntriesByStatus::Value &b) {
    return sameEntries(a.entries, b.entries);
}

// The first value is taken from the list as it stands, and from then on each list change derives
// the value anew, so this view holds no edits of its own.
AniListEntriesByStatus::AniListEntriesByStatus(AnilistListNotifier &list, AniListListStatus status)
    : m_status(status), m_state(Value{list.value().entriesWithStatus(status)}) {
    m_subscription = list.state().listen([this](const AniListListState &, const AniListListState &next) {
        m_state.set(Value{next.entriesWithStatus(m_status)});
    });
}

bool operator==(const AniListEntryForMedia::Value &a, const AniListEntryForMedia::Value &b) {
    // Two absent entries are equal; the presence test comes first, so neither side is dereferenced
    // while empty.
    return a.entry.has_value() == b.entry.has_value() && (!a.entry || a.entry->sameInEveryField(*b.entry));
}

AniListEntryForMedia::AniListEntryForMedia(AnilistListNotifier &list, qint64 mediaId)
    : m_mediaId(mediaId), m_state(Value{list.value().entryFor(mediaId)}) {
    // A removed anime yields an empty value here and not an end of the view, so the same object
    // shows the entry again if it returns.
    m_subscription = list.state().listen([this](const AniListListState &, const AniListListState &next) {
        m_state.set(Value{next.entryFor(m_mediaId)});
    });
}

} // namespace tavro::app
