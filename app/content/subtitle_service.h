#pragma once
// External subtitles for the title being played. Films and TV episodes come from a subtitle database
// keyed by TMDB ids ("tsdb"), anime from a subtitle archive keyed by AniList or MyAnimeList ids
// ("tsukihime") whose files are xz-compressed attachments that the engine decompresses and converts.
// A chosen track is downloaded, stripped of advertisement cues, parsed and cached; the user's delay is
// applied by wrapping the cached file, never by parsing again.
//
// Look-ups never fail outward (every problem gives an empty list); fetchClosedCaptionFile passes its
// failures on and caches nothing then.

#include "content/caption_file.h"
#include "content/subtitle_track.h"
#include "core/app_config.h"
#include "core/logger.h"
#include "core/net/http_client.h"
#include "tavro_engine/tavro_engine_client.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tavro::app {

// Origins without a trailing slash; an empty one turns its look-ups off (they give no tracks).
struct SubtitleServiceConfig {
    QString subtitleDatabaseBaseUrl;
    QString animeSubtitleArchiveBaseUrl;
    QString animeSubtitleStorageBaseUrl;

    static SubtitleServiceConfig from(const AppConfig &config);
};

struct SubtitleLookup {
    QString mediaType;  // "movie", "tv" or "anime"
    std::optional<qint64> tmdbId;
    std::optional<qint64> season;
    std::optional<qint64> episode;
    std::optional<qint64> anilistId;
    std::optional<qint64> malId;
};

// Built as a shared instance (make_shared): a call in progress keeps it alive until the call ends.
class VidaruSubtitleService : public std::enable_shared_from_this<VidaruSubtitleService> {
public:
    static constexpr const char *kUserAgent =
        "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
        "Chrome/120.0.0.0 Safari/537.36";
    static constexpr int kTimeoutMs = 10000;
    static constexpr int kDatabaseLimit = 40;
    static constexpr int kMaxArchiveTracks = 40;
    static constexpr int kArchiveTorrents = 3;
    static constexpr qint64 kToshoTorrentIdFloor = 1'000'000'000;

    // `engine` may be null: xz tracks then fail with "tavro_engine unavailable for .xz subtitles".
    VidaruSubtitleService(const ApiClientFactory &factory, std::shared_ptr<TavroEngineClient> engine,
                          SubtitleServiceConfig config = {}, Logger log = {});

    QCoro::Task<QList<SubtitleTrack>> getSubtitles(SubtitleLookup lookup);
    // A zero offset gives the cached file itself; any other offset wraps it in an OffsetCaptionFile.
    QCoro::Task<std::shared_ptr<const CaptionFile>> fetchClosedCaptionFile(SubtitleTrack track, qint64 offsetUs = 0);

    static QList<SubtitleTrack> groupTracksByLanguage(const QList<SubtitleTrack> &tracks);
    // Display language -> its tracks, keys in order of first appearance.
    static std::vector<std::pair<QString, QList<SubtitleTrack>>> groupByDisplayLanguage(const QList<SubtitleTrack> &tracks);
    static QString formatLanguageName(const QString &text);
    static QString stripAdCues(const QString &text);

private:
    QCoro::Task<QList<SubtitleTrack>> fromDatabase(QString path);
    QCoro::Task<QList<SubtitleTrack>> fromArchive(std::optional<qint64> anilistId, std::optional<qint64> malId,
                                                 qint64 episode);
    QCoro::Task<std::optional<qint64>> archiveId(QString path);
    QCoro::Task<QJsonValue> getJson(QString url);
    QCoro::Task<std::shared_ptr<const CaptionFile>> download(SubtitleTrack track);

    std::shared_ptr<ApiClient> m_http;
    std::shared_ptr<TavroEngineClient> m_engine;
    SubtitleServiceConfig m_config;
    Logger m_log;
    QHash<QString, std::shared_ptr<const CaptionFile>> m_cache;  // "format|url" -> file without delay
};

// SubRip text for WebVTT text: cue blocks renumbered from 1, commas before the milliseconds.
QString webVttToSrt(const QString &text);
// The player's delay label: "+1.5s", "-0.5s", "0.0s".
QString formatSubtitleOffset(qint64 offsetUs);
// The language name as the player shows it (the tables spell "English" alike in every language).
inline QString subtitleLanguageDisplay(const QString &name) { return name; }

// Pieces of the archive's storage address, exposed for their tests.
QString attachmentDirectory(qint64 attachmentId);        // 8 upper-case hex digits
QString encodeUriComponent(const QString &text);         // RFC 2396 unreserved kept, the rest %XX of UTF-8
QString subtitleFileStem(const QString &fileName);       // last path part without its extension

} // namespace tavro::app
