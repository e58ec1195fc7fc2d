#include "content/iptv_service.h"

#include "content/m3u_parser.h"
#include "core/async.h"

#ifndef TAVRO_EDGE_BASE_URL
#define TAVRO_EDGE_BASE_URL ""
#endif

namespace tavro::app {

QString defaultEdgeBaseUrl() { return QStringLiteral(TAVRO_EDGE_BASE_URL); }

namespace {

QCoro::Task<PlaybackResolveResult> channelStream(QString url, TextMap headers) {
    PlaybackResolveResult result;
    result.url = std::move(url);
    result.headers = std::move(headers);
    co_return result;
}

IptvChannel fromEngine(const IptvChannelDto &dto) {
    IptvChannel channel;
    channel.id = dto.id;
    channel.name = dto.name;
    channel.streamUrl = dto.streamUrl;
    channel.logoUrl = dto.logoUrl;
    channel.group = dto.group;
    channel.channelNumber = dto.channelNumber;
    channel.headers = dto.headers;
    return channel;
}

} // namespace

IptvService::IptvService(const ApiClientFactory &factory, std::shared_ptr<TavroEngineClient> engine, Clock &clock,
                         QThreadPool &workers, IptvServiceConfig config, Logger log)
    : m_http(factory.create({.baseUrl = {},
                             .headers = {},
                             .queryParameters = {},
                             .connectTimeoutMs = kTimeoutMs,
                             .receiveTimeoutMs = kTimeoutMs})),
      m_engine(std::move(engine)), m_clock(clock), m_workers(workers), m_config(std::move(config)),
      m_log(std::move(log)) {}

QCoro::Task<QList<IptvChannel>> IptvService::fetchChannels(bool forceRefresh) {
    if (!forceRefresh && m_cache && m_clock.nowMs() - m_cache->storedAtMs < kCacheLifetimeMs) {
        co_return m_cache->channels;
    }
    const HttpResponse response = co_await m_http->get(m_config.edgeBaseUrl + QStringLiteral("/iptv/playlist.m3u8"));
    const QString text = QString::fromUtf8(response.body);  // malformed sequences become U+FFFD

    std::optional<QList<IptvChannel>> channels;
    if (m_engine) {
        try {
            const QList<IptvChannelDto> parsed = co_await m_engine->parseIptvM3u(text);
            QList<IptvChannel> list;
            list.reserve(parsed.size());
            for (const IptvChannelDto &dto : parsed) list.append(fromEngine(dto));
            channels = std::move(list);
        } catch (const std::exception &error) {
            m_log.debug(QStringLiteral("[iptv] Engine M3U parse failed, falling back to local parser: ") +
                        QString::fromUtf8(error.what()));
        }
    }
    if (!channels) channels = co_await runOnWorker(m_workers, [text] { return parseM3uPlaylist(text); });
    m_cache = Cached{*channels, m_clock.nowMs()};
    co_return *channels;
}

QList<PlaybackSource> IptvService::buildPlaybackSources(const IptvChannel &channel) {
    PlaybackSource source;
    source.id = channel.group;
    source.label = channel.group;
    // The episode index means nothing for a channel.
    source.resolve = [url = channel.streamUrl, headers = channel.headers](int) { return channelStream(url, headers); };
    return {source};
}

} // namespace tavro::app
