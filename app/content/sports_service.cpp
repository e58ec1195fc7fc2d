/*
 * Chooses which streams of an event to offer and turns a chosen one into an address with the
 * headers a player needs. buildPlaybackSources selects and labels the sources without any request;
 * each entry carries a resolver that, when called, runs play and through it resolve. There a fresh
 * cached answer comes first, then the engine's resolvers one by one, then direct playback, and if
 * none of them gives a stream it throws. The cache, the resolver remembered per host and the
 * random generator sit in one state object that the playback entries co-own, so they can work
 * after the service is gone.
 */
#include "content/sports_service.h"

#include <QSet>
#include <QUrl>

#include <algorithm>
#include <utility>

namespace tavro::app {

namespace {
const QString kSports = QStringLiteral("sports");

// Compares names without regard to case, so a header that a resolver spelled "user-agent" counts
// as present.
bool hasHeader(const TextMap &headers, const QString &name) {
    return std::any_of(headers.keyBegin(), headers.keyEnd(),
                       [&](const QString &key) { return key.compare(name, Qt::CaseInsensitive) == 0; });
}

// Empty when the address has no host, which is why throughEngine checks for that before
// remembering a resolver.
QString lowerHost(const QString &url) { return QUrl(url).host().toLower(); }

// Which provider a source belongs to: its label, else its host, else its address.
QString bucketOf(const SportsStreamSource &source) {
    const QString label = source.providerLabel.trimmed().toLower();
    if (!label.isEmpty()) return label;
    const QUrl url(source.url);
    if (url.isValid() && !url.host().isEmpty()) return url.host().toLower();
    // With neither label nor host, each address is a provider of its own, so such sources do not
    // push one another into the overflow.
    return source.url;
}

void sortByQuality(QList<SportsStreamSource> &pool) {
    std::stable_sort(pool.begin(), pool.end(), [](const SportsStreamSource &a, const SportsStreamSource &b) {
        const int ta = sportsQualityTier(a.quality), tb = sportsQualityTier(b.quality);
        if (ta != tb) return ta > tb;
        // Breaking ties by address makes the order independent of the feed's order, since the
        // addresses in a pool are distinct by now.
        return a.url < b.url;
    });
}

std::optional<ResolvedSportsStream> directStream(const QString &url) {
    if (!isDirectPlayableHls(url)) return std::nullopt;
    // Keeps only scheme, host and port, so that user info, path and query of the stream address do
    // not end up in the Referer header.
    const QString origin =
        QUrl(url).adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
            .toString(QUrl::FullyEncoded);
    const QString referer = origin + QLatin1Char('/');
    return ResolvedSportsStream{url, referer,
                                TextMap{{QStringLiteral("User-Agent"), SportsService::kBrowserUserAgent},
                                        {QStringLiteral("Referer"), referer}},
                                std::nullopt};
}
} // namespace

struct SportsService::Shared {
    Shared(std::shared_ptr<TavroEngineClient> engine, const Clock &clock, Logger log, QRandomGenerator random)
        : engine(std::move(engine)), clock(clock), log(std::move(log)), random(random) {}

    std::shared_ptr<TavroEngineClient> engine;
    // The clock must outlive this state, which playback entries may hold longer than the service
    // exists.
    const Clock &clock;
    Logger log;
    // Carried from call to call, so a fixed seed repeats a result only for the same series of
    // selections.
    QRandomGenerator random;
    TimedCache<QString, ResolvedSportsStream> resolutions{kResolutionLifetimeMs};
    QHash<QString, QString> hostMemory;  // lower-cased stream host -> id of the source that last resolved it

    static QCoro::Task<ResolvedSportsStream> resolve(std::shared_ptr<Shared> self, SportsEvent event,
                                                     SportsStreamSource source);
    // What a playback source's resolver gives. A function of its own, not a coroutine lambda: a lambda's
    // captures die with the lambda, while these parameters live in the coroutine's frame.
    static QCoro::Task<PlaybackResolveResult> play(std::shared_ptr<Shared> self, SportsEvent event,
                                                SportsStreamSource source);
    static QCoro::Task<std::optional<ResolvedSportsStream>> throughEngine(std::shared_ptr<Shared> self,
                                                                          SportsEvent event, SportsStreamSource source);
};

SportsService::SportsService(const ApiClientFactory &factory, std::shared_ptr<TavroEngineClient> engine,
                             const Clock &clock, Logger log, Options options)
    : m_shared(std::make_shared<Shared>(std::move(engine), clock, std::move(log),
                                        options.randomSeed ? QRandomGenerator(*options.randomSeed)
                                                           : QRandomGenerator::securelySeeded())),
      m_board(std::make_unique<SportsBoardApi>(factory.create(), clock,
                                               options.edgeBaseUrl + QStringLiteral("/sports/playable-streams.json"))) {}

SportsService::~SportsService() = default;

QCoro::Task<QList<SportsEvent>> SportsService::fetchEvents(QString category, bool force) {
    QList<SportsEvent> events = co_await m_board->fetchEvents(std::move(category), force);
    co_return events;
}

// Works in passes: drop empty and repeated addresses, split live from other sources, take the best
// of each provider, then fill the room left from the shuffled remainder. Live sources go first in
// both rounds.
QList<SportsStreamSource> SportsService::selectPlaybackSources(const QList<SportsStreamSource> &sources) {
    // Distinct urls in order of first appearance; a live copy takes the place of an earlier non-live one.
    QList<SportsStreamSource> distinct;
    // Maps an address to its index in distinct. The indexes stay right because entries are
    // appended or overwritten in place, never removed.
    QHash<QString, qsizetype> position;
    for (const auto &source : sources) {
        if (source.url.isEmpty()) continue;
        const auto seen = position.constFind(source.url);
        if (seen == position.constEnd()) {
            position.insert(source.url, distinct.size());
            distinct.append(source);
        } else if (source.live && !distinct[*seen].live) {
            // Of several live copies the first stays, because a later one no longer finds a
            // non-live entry to replace.
            distinct[*seen] = source;
        }
    }
    QList<SportsStreamSource> livePool, otherPool;
    for (const auto &source : distinct) (source.live ? livePool : otherPool).append(source);

    QList<SportsStreamSource> selection, liveOverflow, otherOverflow;
    QSet<QString> buckets;
    // Both rounds share buckets, so a provider that already gave a live source has its other
    // sources sent to the overflow. The pairs hold pointers so that the loop fills the outer
    // lists.
    for (auto [pool, overflow] : {std::pair{&livePool, &liveOverflow}, std::pair{&otherPool, &otherOverflow}}) {
        sortByQuality(*pool);
        for (const auto &source : *pool) {
            const QString bucket = bucketOf(source);
            if (buckets.contains(bucket)) {
                overflow->append(source);
                continue;
            }
            buckets.insert(bucket);
            // With 20 providers the first 16 are taken and the best of the other four is dropped.
            // It need not go to the overflow, which is not used once the selection is full.
            if (selection.size() < kMaxSources) selection.append(source);
        }
    }
    for (QList<SportsStreamSource> *overflow : {&liveOverflow, &otherOverflow}) {
        if (selection.size() >= kMaxSources) break;
        // A Fisher-Yates shuffle: bounded(i + 1) draws from 0 to i, so an item may also stay where
        // it is. For three items it draws from 0 to 2, then from 0 to 1.
        for (qsizetype i = overflow->size() - 1; i > 0; --i) {
            overflow->swapItemsAt(i, qsizetype(m_shared->random.bounded(quint64(i + 1))));
        }
        for (const auto &source : *overflow) {
            if (selection.size() >= kMaxSources) break;
            selection.append(source);
        }
    }
    return selection;
}

QList<PlaybackSource> SportsService::buildPlaybackSources(const SportsEvent &event) {
    QList<PlaybackSource> out;
    QHash<QString, int> labelUses;
    for (const auto &source : selectPlaybackSources(event.sources)) {
        QString label = sportsQualityLabel(source.quality);
        if (!source.providerLabel.isEmpty()) {
            label += QStringLiteral(" (") + sportsProviderAlias(source.providerLabel) + QLatin1Char(')');
        }
        // Counts the label before a number is added, so three equal labels become "X", "X 2" and
        // "X 3". A label seen for the first time starts from zero.
        const int uses = ++labelUses[label];
        if (uses > 1) label += QLatin1Char(' ') + QString::number(uses);

        PlaybackSource playback;
        // The address keeps ids apart within one event, since the selection holds each address
        // once, while quality alone may repeat.
        playback.id = event.id + QLatin1Char('_') + source.quality + QLatin1Char('_') + source.url;
        if (!source.providerLabel.isEmpty()) playback.key = source.providerLabel;
        playback.label = label;
        // The source keeps the service's state alive, not the service: the player may hold it longer.
        playback.resolve = [shared = m_shared, event, source](int) { return Shared::play(shared, event, source); };
        out.append(std::move(playback));
    }
    return out;
}

// Adds default headers to a resolved stream. Values from the resolver win and the defaults only
// fill gaps; an error from resolve passes through to whoever awaits the playback entry.
QCoro::Task<PlaybackResolveResult> SportsService::Shared::play(std::shared_ptr<Shared> self, SportsEvent event,
                                                            SportsStreamSource source) {
    const ResolvedSportsStream stream = co_await resolve(self, std::move(event), std::move(source));
    TextMap headers = stream.headers;
    if (!hasHeader(headers, QStringLiteral("user-agent"))) headers.insert(QStringLiteral("User-Agent"), kBrowserUserAgent);
    if (stream.referer && !stream.referer->isEmpty() && !hasHeader(headers, QStringLiteral("referer"))) {
        headers.insert(QStringLiteral("Referer"), *stream.referer);
    }
    PlaybackResolveResult info{stream.url, headers, stream.sessionId, std::nullopt, std::nullopt};
    co_return info;
}

// Returns the stream as resolve gives it, without the default headers that play adds.
QCoro::Task<ResolvedSportsStream> SportsService::resolveStream(SportsEvent event, SportsStreamSource source) {
    ResolvedSportsStream stream = co_await Shared::resolve(m_shared, std::move(event), std::move(source));
    co_return stream;
}

// Needs a non-null engine, which resolve checks. When no candidate gives a stream it returns
// nothing instead of throwing, so that resolve can still try direct playback.
QCoro::Task<std::optional<ResolvedSportsStream>> SportsService::Shared::throughEngine(std::shared_ptr<Shared> self,
                                                                                      SportsEvent event,
                                                                                      SportsStreamSource source) {
    QList<SourceDto> candidates;
    try {
        ListSourcesFilter filter;
        filter.kind = QStringLiteral("video");
        filter.mediaType = kSports;
        const QList<SourceDto> listed = co_await self->engine->listSources(filter);
        for (const auto &dto : listed) {
            if (dto.enabled) candidates.append(dto);
        }
    } catch (const std::exception &error) {
        // A failed listing leaves no candidates, so the loops below do nothing and the result is
        // empty.
        self->log.debug(QStringLiteral("[sports] source list unavailable: ") + QString::fromUtf8(error.what()));
    }
    // Lower numbers are tried first, and a stable sort keeps the engine's order among equals.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const SourceDto &a, const SourceDto &b) { return a.priority < b.priority; });
    const QString host = lowerHost(source.url);
    // The iterator is used up before the next co_await. Kept across one, it could be invalidated
    // by another resolve that inserts into hostMemory meanwhile.
    if (const auto remembered = self->hostMemory.constFind(host); remembered != self->hostMemory.constEnd()) {
        const auto first = std::find_if(candidates.begin(), candidates.end(),
                                        [&](const SourceDto &dto) { return dto.id == *remembered; });
        // Moves only the remembered resolver and keeps the others in order: A B C D with C
        // remembered becomes C A B D. An id that is no longer listed or enabled changes nothing.
        if (first != candidates.end()) std::rotate(candidates.begin(), first, first + 1);
    }

    for (const SourceDto &candidate : candidates) {
        EngineJson probe = EngineJson::object();
        probe["mode"] = "canResolve";
        probe["embedUrl"] = source.url.toStdString();
        try {
            const EngineJson answer = co_await self->engine->invokeSource(candidate.id, probe);
            // Only an explicit boolean false declines. A missing field, another type or an answer
            // that is not an object leaves the candidate in play, so a resolver that does not know
            // the probe is still asked.
            const bool declines = answer.is_object() && answer.contains("canResolve") &&
                                  answer["canResolve"].is_boolean() && !answer["canResolve"].get<bool>();
            if (declines) continue;
        } catch (const std::exception &) {
            // A probe that fails says nothing: the candidate still gets its try.
        }
        EngineJson params = EngineJson::object();
        params["eventId"] = event.id.toStdString();
        params["eventName"] = event.name.toStdString();
        params["embedUrl"] = source.url.toStdString();
        params["quality"] = source.quality.toStdString();
        try {
            const PreparedStream prepared = co_await self->engine->resolveSource(candidate.id, kSports, params);
            // An empty address counts as a failure, and the next candidate gets its turn.
            if (prepared.url.isEmpty()) continue;
            // Written only after a stream was obtained, replacing any earlier id, so the next
            // source on this host starts with the resolver that worked last.
            if (!host.isEmpty()) self->hostMemory.insert(host, candidate.id);
            const auto referer = prepared.headers.constFind(QStringLiteral("Referer"));
            co_return ResolvedSportsStream{prepared.url,
                                           referer == prepared.headers.constEnd() ? std::nullopt : std::optional(*referer),
                                           prepared.headers, prepared.sessionId};
        } catch (const std::exception &error) {
            // One resolver's failure is logged and goes no further, so the loop continues with the
            // next candidate.
            self->log.debug(QStringLiteral("[sports] resolver ") + candidate.id + QStringLiteral(" failed: ") +
                            QString::fromUtf8(error.what()));
        }
    }
    co_return std::nullopt;
}

QCoro::Task<ResolvedSportsStream> SportsService::Shared::resolve(std::shared_ptr<Shared> self, SportsEvent event,
                                                                 SportsStreamSource source) {
    // The control character between the parts keeps pairs apart that would otherwise join to the
    // same text, such as "a" with "bc" and "ab" with "c".
    const QString key = event.id + QChar(0x0001) + source.url;
    // The pointer leads into the cache, so it is copied from at once, before any wait during which
    // another resolve could change the cache.
    if (const auto *cached = self->resolutions.fresh(key, self->clock.nowMs())) co_return *cached;

    std::optional<ResolvedSportsStream> stream;
    // The source is passed as a copy because its address is still needed below when the engine has
    // no answer.
    if (self->engine) stream = co_await throughEngine(self, event, source);
    if (!stream) stream = directStream(source.url);
    if (!stream) throw ResponseFormatError(QStringLiteral("No resolver found for ") + source.url);
    // The clock is read again because the engine may have taken a while: the lifetime counts from
    // the answer, not from the request. Failures throw before this point and are not cached, so
    // the next call tries afresh.
    self->resolutions.put(key, *stream, self->clock.nowMs());
    co_return *stream;
}

} // namespace tavro::app
