#pragma once
// The live-TV channel list: one extended M3U playlist from the maker's edge server, parsed by the engine
// or, without one or when its parser fails, by the application's own parser, and kept for 15 minutes.
// Overlapping loads both download; the later to finish leaves its list in the cache.

#include "content/playback_source.h"
#include "core/logger.h"
#include "core/models/iptv_channel.h"
#include "core/net/http_client.h"
#include "tavro_engine/tavro_engine_client.h"

#include <QList>
#include <QThreadPool>

#include <memory>
#include <optional>

namespace tavro::app {

struct IptvServiceConfig {
    // The maker's edge server (AppConfig::edgeBaseUrl).
    QString edgeBaseUrl;
};

// Built as a shared instance (make_shared): a call in progress keeps it alive until the call ends.
class IptvService : public std::enable_shared_from_this<IptvService> {
public:
    static constexpr qint64 kCacheLifetimeMs = 900'000;
    static constexpr int kTimeoutMs = 20000;

    // `engine` may be null: the application's parser then reads every playlist.
    IptvService(const ApiClientFactory &factory, std::shared_ptr<TavroEngineClient> engine, Clock &clock,
                QThreadPool &workers, IptvServiceConfig config = {}, Logger log = {});

    // Download and network errors reach the caller and leave the cache as it was.
    QCoro::Task<QList<IptvChannel>> fetchChannels(bool forceRefresh = false);
    // Exactly one source, named after the channel's group, that plays the channel's stream.
    static QList<PlaybackSource> buildPlaybackSources(const IptvChannel &channel);

private:
    std::shared_ptr<ApiClient> m_http;
    std::shared_ptr<TavroEngineClient> m_engine;
    Clock &m_clock;
    QThreadPool &m_workers;
    IptvServiceConfig m_config;
    Logger m_log;
    struct Cached {
        QList<IptvChannel> channels;
        qint64 storedAtMs = 0;
    };
    std::optional<Cached> m_cache;
};

} // namespace tavro::app
