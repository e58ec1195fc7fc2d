#pragma once
// Live sports: the board feed, and the way from an event to something the player can open. An event's
// stream sources are de-duplicated and ranked (at most 16, one per provider first); a chosen source is
// resolved through the engine's sports resolvers, or played directly when it is a plain public HLS
// playlist. Resolutions are kept for 300 seconds.

#include "content/common/sports_labels.h"
#include "content/playback_source.h"
#include "content/common/timed_cache.h"
#include "content/sports_board_api.h"
#include "content/sports_models.h"
#include "core/logger.h"
#include "tavro_engine/tavro_engine_client.h"

#include <QHash>
#include <QRandomGenerator>

#include <memory>
#include <optional>

namespace tavro::app {

class SportsService {
public:
    static constexpr qint64 kResolutionLifetimeMs = 300'000;
    static constexpr int kMaxSources = 16;
    static inline const QString kBrowserUserAgent = QStringLiteral(
        "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.0.0 Safari/537.36");

    struct Options {
        QString edgeBaseUrl;  // the feed is <edgeBaseUrl>/sports/playable-streams.json
        // Tests fix the order of the shuffled tail; the application leaves it to the system's seed.
        std::optional<quint32> randomSeed;
    };

    // `engine` may be null: then only direct public HLS addresses resolve.
    SportsService(const ApiClientFactory &factory, std::shared_ptr<TavroEngineClient> engine, const Clock &clock,
                  Logger log, Options options);
    ~SportsService();
    SportsService(const SportsService &) = delete;
    SportsService &operator=(const SportsService &) = delete;

    QCoro::Task<QList<SportsEvent>> fetchEvents(QString category, bool force = false);
    SportsBoardApi &board() { return *m_board; }

    // At most 16 sources: distinct urls (a live copy wins), the best of each provider first, then the
    // others of the same providers in random order.
    QList<SportsStreamSource> selectPlaybackSources(const QList<SportsStreamSource> &sources);
    QList<PlaybackSource> buildPlaybackSources(const SportsEvent &event);
    // Throws ResponseFormatError "No resolver found for <url>" when neither a resolver nor direct playback
    // gives a stream.
    QCoro::Task<ResolvedSportsStream> resolveStream(SportsEvent event, SportsStreamSource source);

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<SportsBoardApi> m_board;
};

} // namespace tavro::app
