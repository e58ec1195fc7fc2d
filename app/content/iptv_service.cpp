#include "content/iptv_service.h"

#include "content/m3u_parser.h"
#include "core/async.h"

namespace tavro::app {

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

// The worker gets its own copy of the text and nothing else. Built outside the coroutine: GCC 12 destroys
// a lambda's captures made inside a coroutine's co_await expression one time too many.
QCoro::Task<QList<IptvChannel>> parseOnWorker(QThreadPool &workers, QString text) {
    return runOnWorker(workers, [text = std::move(text)] { return parseM3uPlaylist(text); });
}

} // namespace

IptvService::IptvService(const ApiClientFactory &factory, std::shared_ptr<TavroEngineClient> engine, Clock &clock,
                         QThreadPool &workers, IptvServiceConfig config, Logger log)
    : m_http(factory.createPlain({.baseUrl = {},
                             .headers = {},
                             .queryParameters = {},
                             .connectTimeoutMs = kTimeoutMs,
                             .receiveTimeoutMs = kTimeoutMs})),
      m_engine(std::move(engine)), m_clock(clock), m_workers(workers), m_config(std::move(config)),
      m_log(std::move(log)) {}

QCoro::Task<QList<IptvChannel>> IptvService::fetchChannels(bool forceRefresh) {
    // The service lives until this call ends, also when its provider lets it go meanwhile: every step
    // below touches it after a wait.
    const auto keepAlive = weak_from_this().lock();
    if (!forceRefresh && m_cache && m_clock.nowMs() - m_cache->storedAtMs < kCacheLifetimeMs) {
        // Returned as a copy: the task's promise moves from any non-const lvalue handed to co_return, and
        // handing it the cached list itself would empty the cache for the next caller.
        QList<IptvChannel> cached = m_cache->channels;
        co_return cached;
    }
    const HttpResponse response = co_await m_http->get(m_config.edgeBaseUrl + QStringLiteral("/iptv/playlist.m3u8"));
    const QString text = QString::fromUtf8(response.body);  // malformed sequences become U+FFFD

    QList<IptvChannel> channels;
    bool parsed = false;
    if (m_engine) {
        try {
            const QList<IptvChannelDto> records = co_await m_engine->parseIptvM3u(text);
            channels.reserve(records.size());
            for (const IptvChannelDto &dto : records) channels.append(fromEngine(dto));
            parsed = true;
        } catch (const std::exception &error) {
            m_log.debug(QStringLiteral("[iptv] Engine M3U parse failed, falling back to local parser: ") +
                        QString::fromUtf8(error.what()));
        }
    }
    if (!parsed) {
        QList<IptvChannel> own = co_await parseOnWorker(m_workers, text);
        channels = std::move(own);
    }
    m_cache = Cached{channels, m_clock.nowMs()};
    co_return channels;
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
