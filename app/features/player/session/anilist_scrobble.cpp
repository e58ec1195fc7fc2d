/*
 * Turns a playback position into an AniList update, or into false when any condition fails.
 * scrobbleAnimePlayback checks the account and the setting, then hands the tracker a title look-up
 * and the send call; maybeScrobble applies its checks, settles the id and sends. The tracker's
 * state lasts from call to call, so the same tracker has to be passed again for an episode to be
 * recognised as already sent.
 */
#include "features/player/session/anilist_scrobble.h"

namespace tavro::app {

std::shared_ptr<AnilistScrobbleTracker> AnilistScrobbleTracker::forMedia(const std::optional<MediaItem> &item) {
    auto tracker = std::make_shared<AnilistScrobbleTracker>();
    if (item && item->mediaType == QLatin1String("anilist")) tracker->m_anilistId = item->id;
    return tracker;
}

bool scrobbleThresholdReached(qint64 durationMs, qint64 positionMs) {
    // The earlier of the two limits decides. For 1,440,000 ms, 85 % is 1,224,000, well before
    // 1,425,000; below 100 s the other one comes first: for 60,000 ms it is 45,000 against 51,000.
    return double(positionMs) >= 0.85 * double(durationMs) || positionMs >= durationMs - 15000;
}

QCoro::Task<bool> AnilistScrobbleTracker::maybeScrobble(qint64 durationMs, int episodeNumber, qint64 positionMs,
                                                        std::optional<int> totalEpisodes,
                                                        LookUpAnilistId lookUpAnilistId, Scrobble scrobble) {
    // A duration of 0 would pass the threshold at any position, so it has to be refused before
    // that test.
    if (episodeNumber <= 0 || durationMs <= 10000 || positionMs <= 0) co_return false;
    if (m_scrobbled.contains(episodeNumber) || m_inFlight) co_return false;
    if (!scrobbleThresholdReached(durationMs, positionMs)) co_return false;
    // Set before the first suspension, so a call arriving during an await is turned away. Each
    // exit below has to clear it, or the tracker would refuse every later episode.
    m_inFlight = true;
    if (!m_anilistId && !m_lookUpTried) {
        // Marked before the await, so a look-up that throws or finds nothing is not repeated;
        // later calls then stop at the id check below.
        m_lookUpTried = true;
        bool failed = false;
        try {
            auto looking = lookUpAnilistId();
            m_anilistId = co_await std::move(looking);
        } catch (...) {
            failed = true;
        }
        if (failed) {
            m_inFlight = false;
            co_return false;
        }
    }
    if (!m_anilistId || *m_anilistId <= 0) {
        m_inFlight = false;
        co_return false;
    }
    // Entered before the send and taken out again if it throws, so scrobbledEpisodes() already
    // lists an episode whose update is still running.
    m_scrobbled.insert(episodeNumber);
    bool sent = true;
    try {
        auto sending = scrobble(*m_anilistId, episodeNumber, totalEpisodes);
        co_await std::move(sending);
    } catch (...) {
        sent = false;
    }
    if (!sent) m_scrobbled.remove(episodeNumber);
    m_inFlight = false;
    co_return sent;
}

namespace {
AnilistScrobbleTracker::LookUpAnilistId lookUpBy(std::function<QCoro::Task<std::optional<qint64>>(QString)> find,
                                                 QString title) {
    return [find = std::move(find), title = std::move(title)]() { return find(title); };
}
} // namespace

QCoro::Task<bool> scrobbleAnimePlayback(ScrobbleServices services, qint64 durationMs, int episodeNumber,
                                        qint64 positionMs, QString title, std::optional<int> totalEpisodes,
                                        std::shared_ptr<AnilistScrobbleTracker> tracker) {
    // Settings and account are read on each call, so a change made during playback counts from the
    // next call.
    const AppSettings settings = services.settings();
    const AniListAuthState auth = services.anilistAuth();
    if (!auth.viewer || !auth.accessToken || !settings.anilistAutoScrobble) co_return false;
    auto deciding = tracker->maybeScrobble(durationMs, episodeNumber, positionMs, totalEpisodes,
                                           lookUpBy(services.findAnilistId, title), services.scrobbleEpisode);
    const bool sent = co_await std::move(deciding);
    co_return sent;
}

} // namespace tavro::app
