/*
 * Walks the engine's catalogues one after another, the one registered for the anime id first, and
 * takes the first usable answer. Both stream calls get their pairs from pairedSources, translate
 * the anime id for each catalogue with targetAnimeId and then ask the video source;
 * getStreamVariants falls back to getStream when no pair lists variants. A failure inside one
 * catalogue or pair is logged and the loop goes on, while getStream throws once its pairs are used
 * up. Registrations and the episode cache are plain hashes shared by the calls, so all calls
 * belong on one thread.
 */
#include "content/anime_service.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace tavro::app {

namespace {

// A reply value as text: texts as they are, numbers in decimal, booleans as true/false; null gives none.
std::optional<QString> jsonText(const EngineJson &value) {
    if (value.is_string()) return toQString(value.get<std::string>());
    if (value.is_number_integer()) return QString::number(value.get<qint64>());
    if (value.is_number_unsigned()) return QString::number(value.get<quint64>());
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // A whole float keeps its fraction mark: 12.0 gives "12.0", whereas the integer 12 gives
        // "12". The 1e15 limit keeps the cast in range and exact; other floats are written with up
        // to six significant digits, so 12.5 gives "12.5".
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15) return QString::number(qint64(d)) + QStringLiteral(".0");
        return QString::number(d);
    }
    if (value.is_boolean()) return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.is_null()) return std::nullopt;
    return toQString(value.dump());
}

std::optional<QString> member(const EngineJson &object, const char *key) {
    const auto found = object.find(key);
    if (found == object.end()) return std::nullopt;
    return jsonText(*found);
}

// A number member truncated to a whole number; a present value that is no number fails the reply.
std::optional<qint64> wholeMember(const EngineJson &object, const char *key) {
    const auto found = object.find(key);
    // A missing member and a null one both mean "not given", which is no error.
    if (found == object.end() || found->is_null()) return std::nullopt;
    // The throw leaves getStreamVariants' element loop, so one height given as text discards the
    // variants already read from that reply and moves on to the next pair.
    if (!found->is_number()) throw std::runtime_error(std::string(key) + " is not a number");
    if (found->is_number_integer()) return found->get<qint64>();
    const double d = found->get<double>();
    // The bound lies below the largest qint64, about 9.22e18, so the cast below is defined. The
    // fraction is cut, not rounded: 1080.9 gives 1080.
    if (!std::isfinite(d) || std::fabs(d) >= 9.0e18) throw std::runtime_error(std::string(key) + " is out of range");
    return qint64(std::trunc(d));
}

QString errorText(const std::exception &error) { return QString::fromUtf8(error.what()); }

} // namespace

// The plain HTTP client serves variantsOfStream, which reads playlists itself; everything else
// goes through the engine. Its base URL is empty because each request carries the whole stream URL
// as its path.
HiAnimeService::HiAnimeService(const ApiClientFactory &factory, std::shared_ptr<TavroEngineClient> engine,
                               AnimeServiceConfig config, Logger log)
    : m_http(factory.createPlain({.baseUrl = {},
                             .headers = {{"User-Agent", kUserAgent}},
                             .queryParameters = {},
                             .connectTimeoutMs = kTimeoutMs,
                             .receiveTimeoutMs = kTimeoutMs})),
      m_engine(std::move(engine)), m_config(std::move(config)), m_log(std::move(log)) {}

void HiAnimeService::registerCatalogMatch(const QString &matchedAnimeId, const QString &catalogSourceId,
                                          const QString &matchedTitle) {
    if (matchedAnimeId.isEmpty() || catalogSourceId.isEmpty()) return;
    // A later registration of the same anime id replaces the earlier one, so when two catalogues
    // report the same id the last call decides which is asked first and takes the id unchanged.
    m_registeredCatalog.insert(matchedAnimeId, catalogSourceId);
    // The title is what targetAnimeId searches for in the other catalogues; without one they are
    // skipped for this id.
    if (!matchedTitle.isEmpty()) m_registeredTitle.insert(matchedAnimeId, matchedTitle);
}

// ---- sources ----

QCoro::Task<QList<SourceDto>> HiAnimeService::catalogSources() {
    if (!m_engine) co_return {};
    QList<SourceDto> enabled;
    try {
        const ListSourcesFilter filter{QStringLiteral("html"), QStringLiteral("anime")};
        const QList<SourceDto> all = co_await m_engine->listSources(filter);
        for (const SourceDto &source : all) {
            if (source.enabled) enabled.append(source);
        }
    } catch (const std::exception &error) {
        m_log.debug(QStringLiteral("[anime] catalogue sources unavailable: ") + errorText(error));
        // A failed listing looks like an empty one to the callers: getStream then ends with its
        // "No playable stream" error, and the cause stands only in the debug log.
        co_return {};
    }
    // Equal priorities keep the engine's listing order, which makes the order of attempts
    // repeatable for the same listing.
    std::stable_sort(enabled.begin(), enabled.end(),
                     [](const SourceDto &a, const SourceDto &b) { return a.priority < b.priority; });
    co_return enabled;
}

QCoro::Task<QHash<QString, SourceDto>> HiAnimeService::videoSources() {
    if (!m_engine) co_return {};
    QHash<QString, SourceDto> byId;
    try {
        const ListSourcesFilter filter{QStringLiteral("video"), QStringLiteral("anime")};
        const QList<SourceDto> all = co_await m_engine->listSources(filter);
        for (const SourceDto &source : all) {
            // A hash is enough here because the order of attempts comes from the catalogues; video
            // sources are only looked up by id.
            if (source.enabled) byId.insert(source.id, source);
        }
    } catch (const std::exception &error) {
        m_log.debug(QStringLiteral("[anime] video sources unavailable: ") + errorText(error));
        co_return {};
    }
    co_return byId;
}

QList<SourceDto> HiAnimeService::inRegisteredOrder(QList<SourceDto> catalogues, const QString &animeId) const {
    const QString registered = m_registeredCatalog.value(animeId);
    if (registered.isEmpty()) return catalogues;
    // Only the registered catalogue moves, the others keep their priority order: a, b, c with b
    // registered becomes b, a, c. A registered catalogue that is not in the list, for instance a
    // disabled one, changes nothing.
    std::stable_partition(catalogues.begin(), catalogues.end(),
                          [&](const SourceDto &source) { return source.id == registered; });
    return catalogues;
}

QCoro::Task<QList<HiAnimeService::SourcePair>> HiAnimeService::pairedSources(QString animeId) {
    // The service lives until this call ends, also when its provider lets it go meanwhile: every step
    // below touches it after a wait.
    const auto keepAlive = weak_from_this().lock();
    // The registration is read after the listing has arrived, so a match registered during that
    // wait still counts.
    const QList<SourceDto> catalogues = inRegisteredOrder(co_await catalogSources(), animeId);
    const QHash<QString, SourceDto> videos = co_await videoSources();
    QList<SourcePair> pairs;
    for (const SourceDto &catalogue : catalogues) {
        QString videoId = catalogue.id;
        const qsizetype suffix = videoId.indexOf(QLatin1String("_catalog"));
        // 8 is the length of "_catalog". An id without the suffix stays whole and pairs with a
        // video source of the same id.
        if (suffix >= 0) videoId.remove(suffix, 8);
        const auto video = videos.constFind(videoId);
        // A catalogue whose video source is disabled or not listed gives no pair, so the stream
        // calls never ask it.
        if (video != videos.constEnd()) pairs.append({catalogue, *video});
    }
    co_return pairs;
}

QCoro::Task<EngineJson> HiAnimeService::invokeCatalog(QString catalogueId, EngineJson request) {
    // The null reply fails the callers' object and array tests, so it counts as no answer.
    if (!m_engine) co_return EngineJson();
    EngineJson reply = co_await m_engine->invokeSource(catalogueId, std::move(request));
    co_return reply;
}

// Gives the id under which `catalogueId` knows the anime, or nothing, which makes the callers skip
// the pair. For an id registered to "demeter_catalog", that catalogue gets the id itself, while
// "hestia_catalog" gets whatever its own search for the registered title returns.
QCoro::Task<std::optional<QString>> HiAnimeService::targetAnimeId(QString animeId, QString catalogueId) {
    const auto registered = m_registeredCatalog.constFind(animeId);
    // An id that was never registered goes to every catalogue unchanged. The iterator must not be
    // used after the wait below, since a registration made meanwhile can rehash the hash.
    if (registered == m_registeredCatalog.constEnd() || *registered == catalogueId) co_return animeId;
    const QString title = m_registeredTitle.value(animeId);
    if (title.isEmpty()) co_return std::nullopt;
    try {
        EngineJson request = EngineJson::object();
        request["mode"] = "searchBestMatch";
        request["title"] = toStdString(title);
        const EngineJson reply = co_await invokeCatalog(catalogueId, std::move(request));
        if (reply.is_object()) {
            // The id found is not stored, so the next stream call for this pair searches again.
            if (auto id = member(reply, "id")) co_return id;
        }
    } catch (const std::exception &error) {
        m_log.debug(QStringLiteral("[anime] ") + catalogueId + QStringLiteral(" search failed: ") + errorText(error));
    }
    co_return std::nullopt;
}

// ---- episodes ----

QCoro::Task<QList<HiAnimeEpisode>> HiAnimeService::getEpisodes(QString animeId) {
    // The service lives until this call ends, also when its provider lets it go meanwhile: every step
    // below touches it after a wait.
    const auto keepAlive = weak_from_this().lock();
    // The cache is keyed by anime id alone and has no expiry: once a list is stored, later calls
    // return it without asking the engine, even after a new registration.
    if (const auto cached = m_episodes.constFind(animeId); cached != m_episodes.constEnd()) co_return *cached;
    const QList<SourceDto> catalogues = inRegisteredOrder(co_await catalogSources(), animeId);
    for (const SourceDto &catalogue : catalogues) {
        try {
            EngineJson request = EngineJson::object();
            request["mode"] = "fetchEpisodes";
            request["animeId"] = toStdString(animeId);
            const EngineJson reply = co_await invokeCatalog(catalogue.id, std::move(request));
            // A reply that is no list, null included, passes the turn to the next catalogue.
            if (!reply.is_array()) continue;
            QList<HiAnimeEpisode> episodes;
            for (const EngineJson &element : reply) {
                if (!element.is_object()) continue;
                HiAnimeEpisode episode;
                // The id falls back to the slug and then to the number: an element with only
                // number 3 gets id "3" and number "3". The fallback applies to missing or null
                // members; an id given as an empty text stays empty and the element is dropped
                // below.
                episode.id = member(element, "id")
                                 .value_or(member(element, "episodeSlug").value_or(member(element, "number").value_or(QString())));
                episode.number = member(element, "number").value_or(QString());
                if (!episode.id.isEmpty() && !episode.number.isEmpty()) episodes.append(std::move(episode));
            }
            // A list without one usable episode counts as no answer. It is not cached either, so a
            // later call asks again.
            if (episodes.isEmpty()) continue;
            m_episodes.insert(animeId, episodes);
            co_return episodes;
        } catch (const std::exception &error) {
            m_log.debug(QStringLiteral("[anime] ") + catalogue.id + QStringLiteral(" episodes failed: ") + errorText(error));
        }
    }
    co_return {};
}

// ---- streams ----

QCoro::Task<HiAnimeStreamResult> HiAnimeService::getStream(QString animeId, QString episodeNumber, QString mode) {
    // The service lives until this call ends, also when its provider lets it go meanwhile: every step
    // below touches it after a wait.
    const auto keepAlive = weak_from_this().lock();
    // Checked before the pairs, because without an engine the pair list would be empty and the
    // call would end with the other error message.
    if (!m_engine) throw std::runtime_error((QStringLiteral("No episodes found for ") + animeId).toStdString());
    const QList<SourcePair> pairs = co_await pairedSources(animeId);
    // The bindings refer into `pairs`, which lives in the coroutine's frame and so stays valid
    // across the waits in the loop.
    for (const auto &[catalogue, video] : pairs) {
        try {
            const std::optional<QString> target = co_await targetAnimeId(animeId, catalogue.id);
            if (!target) continue;
            EngineJson params = EngineJson::object();
            params["animeId"] = toStdString(*target);
            params["episodeNumber"] = toStdString(episodeNumber);
            params["mode"] = toStdString(mode);
            const PreparedStream stream = co_await m_engine->resolveSource(video.id, QStringLiteral("anime"), std::move(params));
            // A reply without a URL is treated like a failure: the next pair gets its turn.
            if (stream.url.isEmpty()) continue;
            HiAnimeStreamResult result;
            result.url = stream.url;
            // Headers named by the resolver win; the configured referer and the service's own user
            // agent only fill gaps.
            result.referer = stream.headers.value(QStringLiteral("Referer"), m_config.animeDefaultReferer);
            result.userAgent = stream.headers.value(QStringLiteral("User-Agent"), QString::fromLatin1(kUserAgent));
            result.sessionId = stream.sessionId;
            co_return result;
        } catch (const std::exception &error) {
            m_log.debug(QStringLiteral("[anime] ") + video.id + QStringLiteral(" resolve failed: ") + errorText(error));
        }
    }
    // Reached when there were no pairs, when all were skipped for want of an id, and when all
    // failed or gave no URL; the message does not tell these apart.
    throw std::runtime_error(
        (QStringLiteral("No playable stream found for ") + animeId + QStringLiteral(" episode ") + episodeNumber)
            .toStdString());
}

QCoro::Task<QList<StreamVariant>> HiAnimeService::getStreamVariants(QString animeId, QString episodeNumber,
                                                                    QString audioMode) {
    // The service lives until this call ends, also when its provider lets it go meanwhile: every step
    // below touches it after a wait.
    const auto keepAlive = weak_from_this().lock();
    // Without an engine control goes straight to getStream below, whose exception is caught there
    // and ends in an empty list.
    if (m_engine) {
        const QList<SourcePair> pairs = co_await pairedSources(animeId);
        for (const auto &[catalogue, video] : pairs) {
            try {
                const std::optional<QString> target = co_await targetAnimeId(animeId, catalogue.id);
                if (!target) continue;
                EngineJson request = EngineJson::object();
                request["mode"] = "variants";
                request["audioMode"] = toStdString(audioMode);
                request["animeId"] = toStdString(*target);
                request["episodeNumber"] = toStdString(episodeNumber);
                const EngineJson reply = co_await m_engine->invokeSource(video.id, std::move(request));
                if (!reply.is_array() || reply.empty()) continue;
                QList<StreamVariant> variants;
                for (const EngineJson &element : reply) {
                    if (!element.is_object()) continue;
                    StreamVariant variant;
                    variant.sourceId = video.id;
                    variant.label = video.displayName;
                    variant.url = member(element, "url").value_or(QString());
                    if (const auto headers = element.find("headers"); headers != element.end() && headers->is_object()) {
                        for (auto it = headers->begin(); it != headers->end(); ++it) {
                            // A null header value is kept as the text "null", so the header's name
                            // is not lost.
                            variant.headers.insert(toQString(it.key()), jsonText(it.value()).value_or(QStringLiteral("null")));
                        }
                    }
                    variant.height = wholeMember(element, "height");
                    variant.declaredBandwidthBps = wholeMember(element, "declaredBandwidthBps");
                    variant.malId = wholeMember(element, "malId");
                    variant.subtitlesUrl = member(element, "subtitlesUrl");
                    variant.proxyDecoderId = member(element, "proxyDecoderId");
                    variant.sessionId = member(element, "sessionId");
                    // An element without a URL cannot be played and is left out; the others in the
                    // reply still count.
                    if (!variant.url.isEmpty()) variants.append(std::move(variant));
                }
                // The first pair with a usable variant ends the search, so variants of different
                // video sources are never mixed in one list.
                if (!variants.isEmpty()) co_return variants;
            } catch (const std::exception &error) {
                m_log.debug(QStringLiteral("[anime] ") + video.id + QStringLiteral(" variants failed: ") + errorText(error));
            }
        }
    }
    try {
        // The fallback goes through the pairs afresh, this time with resolveSource, and the audio
        // mode becomes getStream's `mode`. Its exception when nothing plays is turned into an
        // empty list below.
        HiAnimeStreamResult stream = co_await getStream(animeId, episodeNumber, audioMode);
        QList<StreamVariant> variants = co_await variantsOfStream(std::move(stream));
        co_return variants;
    } catch (const std::exception &error) {
        m_log.debug(QStringLiteral("[anime] no stream variants for ") + animeId + QStringLiteral(": ") + errorText(error));
    }
    co_return {};
}

// The resolved stream as one variant, or, for an HLS master playlist, its renditions.
QCoro::Task<QList<StreamVariant>> HiAnimeService::variantsOfStream(HiAnimeStreamResult stream) {
    // This variant is also the fallback for every failure further down, so it is complete before
    // the playlist is requested.
    StreamVariant direct;
    direct.url = stream.url;
    direct.headers = stream.headers();
    direct.sessionId = stream.sessionId;
    QList<StreamVariant> single;
    single.append(direct);
    // The test looks for ".m3u8" anywhere in the lowered URL, so upper case and a query string
    // after it do not matter. Other streams return without a network request.
    if (!stream.url.toLower().contains(QLatin1String(".m3u8"))) co_return single;
    try {
        HttpRequest request;
        request.path = stream.url;
        // The playlist is requested with the same referer and user agent that the variants carry
        // for playback.
        request.headers = {{"User-Agent", kUserAgent}, {"Referer", stream.referer.toUtf8()}};
        const HttpResponse response = co_await m_http->send(std::move(request));
        const QString body = QString::fromUtf8(response.body);
        // A bot challenge page can arrive as an ordinary body. Throwing here keeps it away from
        // the playlist parser; the catch below logs it and the single variant is returned.
        if (body.toLower().contains(QLatin1String("just a moment"))) {
            throw std::runtime_error("Blocked by Cloudflare bot protection.");
        }
        if (!body.isEmpty()) {
            QList<StreamVariant> variants = parseMasterVariants(stream.url, body, direct.headers);
            // A playlist that yields no renditions is no error: the stream is then returned as the
            // single variant.
            if (!variants.isEmpty()) co_return variants;
        }
    } catch (const std::exception &error) {
        m_log.debug(QStringLiteral("[anime] master playlist unread, playing the stream as it is: ") + errorText(error));
    }
    co_return single;
}

} // namespace tavro::app
