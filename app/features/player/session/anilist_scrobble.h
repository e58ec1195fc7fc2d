#pragma once
// AniList scrobbling from the player: once enough of an anime episode was seen (85 %, or the last 15 s of
// an episode longer than 10 s), the episode is marked watched on the user's AniList list, at most once per
// episode and player screen. The list update itself, with its retry queue, is the AniList list state's
// (AnilistListNotifier::scrobbleEpisode).

#include "core/anilist/anilist_auth.h"
#include "core/models/app_settings.h"
#include "core/models/media_models.h"

#include <QCoroTask>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>

namespace tavro::app {

class AnilistScrobbleTracker {
public:
    using LookUpAnilistId = std::function<QCoro::Task<std::optional<qint64>>()>;
    using Scrobble = std::function<QCoro::Task<>(qint64 mediaId, int episodeNumber, std::optional<int> totalEpisodes)>;

    // The AniList id is the item's own when it is an AniList catalogue entry; otherwise it is looked up
    // by title once, at the first qualifying save.
    static std::shared_ptr<AnilistScrobbleTracker> forMedia(const std::optional<MediaItem> &item);

    // True when the episode was sent. A second decision while one runs is refused; a failed send lets a
    // later save try again.
    QCoro::Task<bool> maybeScrobble(qint64 durationMs, int episodeNumber, qint64 positionMs,
                                    std::optional<int> totalEpisodes, LookUpAnilistId lookUpAnilistId,
                                    Scrobble scrobble);

    const QSet<int> &scrobbledEpisodes() const { return m_scrobbled; }
    std::optional<qint64> anilistId() const { return m_anilistId; }
    bool lookUpTried() const { return m_lookUpTried; }
    bool inFlight() const { return m_inFlight; }

private:
    QSet<int> m_scrobbled;
    std::optional<qint64> m_anilistId;
    bool m_lookUpTried = false;
    bool m_inFlight = false;
};

// Whether a position counts as watched for scrobbling.
bool scrobbleThresholdReached(qint64 durationMs, qint64 positionMs);

// What scrobbling reads of the application when it runs.
struct ScrobbleServices {
    std::function<AppSettings()> settings;
    std::function<AniListAuthState()> anilistAuth;
    // AniList's id of an anime title, or nothing.
    std::function<QCoro::Task<std::optional<qint64>>(QString title)> findAnilistId;
    AnilistScrobbleTracker::Scrobble scrobbleEpisode;
};

// Nothing (false) without a linked AniList account or with automatic scrobbling off; otherwise the
// tracker decides.
QCoro::Task<bool> scrobbleAnimePlayback(ScrobbleServices services, qint64 durationMs, int episodeNumber,
                                        qint64 positionMs, QString title, std::optional<int> totalEpisodes,
                                        std::shared_ptr<AnilistScrobbleTracker> tracker);

} // namespace tavro::app
