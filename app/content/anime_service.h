#pragma once
// Episodes and streams of an anime through the engine's anime resolvers. The engine lists catalogue
// sources (kind "html"), which search and list episodes, and video sources (kind "video"), which turn an
// episode into streams; catalogue "x_catalog" belongs to video source "x". The detail screen registers
// which catalogue matched an anime id; other catalogues find their own id for it by a title search.
// Pairs are asked one after another until one answers.
//
// Without an engine every look-up is empty and getStream fails. getEpisodes and getStreamVariants never
// fail.

#include "content/playback_source.h"
#include "core/logger.h"
#include "core/net/http_client.h"
#include "tavro_engine/tavro_engine_client.h"

#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

namespace tavro::app {

struct HiAnimeEpisode {
    QString id;      // what the resolver addresses the episode by
    QString number;  // as shown
    friend bool operator==(const HiAnimeEpisode &, const HiAnimeEpisode &) = default;
};

struct HiAnimeStreamResult {
    QString url;
    QString referer;
    QString userAgent;
    QList<SubtitleTrack> subtitles;
    std::optional<QString> sessionId;

    TextMap headers() const { return {{QStringLiteral("Referer"), referer}, {QStringLiteral("User-Agent"), userAgent}}; }
};

struct AnimeServiceConfig {
    // The anime site's root, the Referer of streams that name none (empty: such streams get an empty one).
    QString animeDefaultReferer;
};

// Built as a shared instance (make_shared): a call in progress keeps it alive until the call ends.
class HiAnimeService : public std::enable_shared_from_this<HiAnimeService> {
public:
    static constexpr const char *kUserAgent =
        "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
        "Chrome/124.0.0.0 Safari/537.36";
    static constexpr int kTimeoutMs = 15000;

    HiAnimeService(const ApiClientFactory &factory, std::shared_ptr<TavroEngineClient> engine,
                   AnimeServiceConfig config = {}, Logger log = {});

    // Both ids non-empty, else nothing is recorded; an empty title leaves an earlier one in place.
    void registerCatalogMatch(const QString &matchedAnimeId, const QString &catalogSourceId,
                              const QString &matchedTitle = {});
    QCoro::Task<QList<HiAnimeEpisode>> getEpisodes(QString animeId);
    // Fails with "No episodes found for <id>" without an engine, "No playable stream found for <id> episode
    // <n>" when no pair gives a stream.
    QCoro::Task<HiAnimeStreamResult> getStream(QString animeId, QString episodeNumber,
                                               QString mode = QStringLiteral("sub"));
    QCoro::Task<QList<StreamVariant>> getStreamVariants(QString animeId, QString episodeNumber, QString audioMode);

    using SourcePair = std::pair<SourceDto, SourceDto>;  // catalogue, video
    QCoro::Task<QList<SourcePair>> pairedSources(QString animeId);

private:
    QCoro::Task<QList<SourceDto>> catalogSources();
    QCoro::Task<QHash<QString, SourceDto>> videoSources();
    QList<SourceDto> inRegisteredOrder(QList<SourceDto> catalogues, const QString &animeId) const;
    QCoro::Task<std::optional<QString>> targetAnimeId(QString animeId, QString catalogueId);
    QCoro::Task<EngineJson> invokeCatalog(QString catalogueId, EngineJson request);
    QCoro::Task<QList<StreamVariant>> variantsOfStream(HiAnimeStreamResult stream);

    std::shared_ptr<ApiClient> m_http;
    std::shared_ptr<TavroEngineClient> m_engine;
    AnimeServiceConfig m_config;
    Logger m_log;
    QHash<QString, QList<HiAnimeEpisode>> m_episodes;  // only non-empty lists
    QHash<QString, QString> m_registeredCatalog;
    QHash<QString, QString> m_registeredTitle;
};

} // namespace tavro::app
