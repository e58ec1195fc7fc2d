/*
 * Builds the playable sources of episodes, films and anime, and resolves them to stream URLs when
 * the player asks. Building makes no stream request: a source holds callbacks that start
 * coroutines, which read the engine and the anime service from the shared context at that moment.
 * Series and films ask the engine for variants and fall back to a single stream. Anime first finds
 * the title and episode in the source's catalogue, then tries the chosen audio mode and after it
 * the other one. Stream URLs must pass isPlayableStreamUrl, and sessions that come with refused
 * streams are closed.
 */
#include "features/player/playback/source_builders.h"

#include "content/common/in_flight.h"
#include "content/subtitle_service.h"
#include "core/async.h"
#include "tavro_engine/tavro_engine_exception.h"

#include <QUrl>

#include <cmath>
#include <limits>
#include <map>

namespace tavro::app {

namespace {

// The one source that can fall back from the engine to the anime service, and the id under which
// that service's dropped streams are logged.
const QString kArtemis = QStringLiteral("artemis");
// The source whose parameters carry a drama match and whose variants are read for subtitles.
const QString kRerezo = QStringLiteral("rerezo");

QString tagged(const QString &text) { return QStringLiteral("[playback_sources] ") + text; }

// Engine exceptions are written out by their own toString(); others give their what() text.
QString errorText(const std::exception &error) {
    if (const auto *engine = dynamic_cast<const TavroEngineException *>(&error)) return engine->toString();
    return QString::fromUtf8(error.what());
}

// Anything that is not "dub" is treated as "sub", so the other mode is then "dub".
QString otherMode(const QString &mode) { return mode == QLatin1String("dub") ? QStringLiteral("sub") : QStringLiteral("dub"); }

// A session that came with something we drop would otherwise stay open until the proxy evicts it.
QCoro::Task<> closeSession(std::shared_ptr<TavroEngineClient> engine, QString sessionId, Logger log) {
    // Nobody awaits this task, so a failure is caught and logged here; it would reach no caller.
    try {
        auto closing = engine->closeSession(sessionId);
        co_await std::move(closing);
    } catch (const std::exception &error) {
        log.debug(tagged(QStringLiteral("close session ") + sessionId + QStringLiteral(" failed: ") + errorText(error)));
    }
}

// Starts the close and returns without waiting for it. A QCoro task runs on after its handle is
// dropped, and closeSession takes its arguments by value, so the engine stays alive until the
// close has ended. Without an engine or a session id there is nothing to do.
void closeDropped(const std::shared_ptr<TavroEngineClient> &engine, const std::optional<QString> &sessionId,
                  const Logger &log) {
    if (!engine || !sessionId || sessionId->isEmpty()) return;
    [[maybe_unused]] auto closing = closeSession(engine, *sessionId, log);
}

// A resolver's URL we will not play (file:, data:, rtmp: …): said once, with its source only.
void dropStream(const QString &sourceId, const std::shared_ptr<TavroEngineClient> &engine,
                const std::optional<QString> &sessionId, const Logger &log) {
    log.debug(tagged(QStringLiteral("Dropped a stream of ") + sourceId + QStringLiteral(" that is not http(s)")));
    closeDropped(engine, sessionId, log);
}

// --- JSON members as the resolvers write them -----------------------------------------------------------

const EngineJson *presentMember(const EngineJson &object, const char *key) {
    // Null is treated as absent, so the readers below have one case to handle for both.
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

// A value that is not a string is given as its JSON text, so the number 12 reads as "12" and not
// as an error.
QString asText(const EngineJson &value) {
    return value.is_string() ? toQString(value.get<std::string>()) : toQString(value.dump());
}

std::optional<QString> textMember(const EngineJson &object, const char *key) {
    const EngineJson *value = presentMember(object, key);
    return value ? std::optional(asText(*value)) : std::nullopt;
}

// A whole number, a fractional one cut to its integer part; anything else present is an error that
// sends the whole variants request to its fall-back.
std::optional<qint64> wholeMember(const EngineJson &object, const char *key) {
    const EngineJson *value = presentMember(object, key);
    if (!value) return std::nullopt;
    // The JSON library also reports unsigned numbers as integers, so they are tested first; a
    // value above the qint64 maximum then falls through to the throw instead of wrapping to a
    // negative number.
    if (value->is_number_unsigned()) {
        const auto n = value->get<std::uint64_t>();
        if (n <= std::uint64_t(std::numeric_limits<qint64>::max())) return qint64(n);
    } else if (value->is_number_integer()) {
        return value->get<qint64>();
    } else if (value->is_number_float()) {
        // 1080.9 becomes 1080, and -0.5 becomes 0.
        const double d = std::trunc(value->get<double>());
        // 2^63 is exactly representable; anything at or beyond it does not fit.
        if (std::isfinite(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0) return qint64(d);
    }
    throw std::runtime_error("\"" + std::string(key) + "\" is not a number");
}

// A missing member or one that is not an object gives an empty map, and values that are not
// strings are kept as their JSON text. Unlike wholeMember, this does not reject the answer.
TextMap textMapMember(const EngineJson &object, const char *key) {
    TextMap out;
    const EngineJson *value = presentMember(object, key);
    if (!value || !value->is_object()) return out;
    for (auto it = value->begin(); it != value->end(); ++it) out.insert(toQString(it.key()), asText(it.value()));
    return out;
}

// --- results --------------------------------------------------------------------------------------------

// The stream of a prepared engine answer, or nothing (no URL, or not one we may play).
std::optional<PlaybackResolveResult> acceptStream(const PreparedStream &stream, const QString &sourceId,
                                                  const std::shared_ptr<TavroEngineClient> &engine, const Logger &log) {
    // An answer without a URL can still have opened a session, so that is closed before the stream
    // is given up.
    if (stream.url.isEmpty()) {
        closeDropped(engine, stream.sessionId, log);
        return std::nullopt;
    }
    if (!isPlayableStreamUrl(stream.url)) {
        dropStream(sourceId, engine, stream.sessionId, log);
        return std::nullopt;
    }
    // The MyAnimeList id stays unset here, as the engine's stream doesn't supply it; the anime
    // resolvers add their own.
    PlaybackResolveResult result;
    result.url = stream.url;
    result.headers = stream.headers;
    result.sessionId = stream.sessionId;
    return result;
}

// Wraps a single resolved stream as a variant for callers that expect a list. Height and bandwidth
// are left unset because a single result doesn't tell them.
StreamVariant variantOf(const SourceIdentity &identity, const PlaybackResolveResult &result) {
    StreamVariant variant;
    variant.sourceId = identity.id;
    variant.label = identity.label;
    variant.url = result.url;
    variant.headers = result.headers;
    variant.sessionId = result.sessionId;
    variant.malId = result.malId;
    return variant;
}

// Reads the tracks listed in `raw` and uses `subtitlesUrl` only when that list yields none. The
// stream's Referer header is copied to each track, because a subtitle is described apart from the
// stream and its headers.
QList<SubtitleTrack> parseSubtitlesList(const std::optional<QString> &subtitlesUrl, const TextMap &headers,
                                        const EngineJson *raw, const QString &sourceId, const Logger &log) {
    const auto referer = headers.contains(QStringLiteral("Referer")) ? std::optional(headers.value(QStringLiteral("Referer")))
                                                                      : std::nullopt;
    // The extension may stand anywhere in the URL, so "/a.SRT?x=1" is "srt"; whatever lacks it is
    // taken as "vtt".
    auto formatOf = [](const QString &url) {
        return url.toLower().contains(QLatin1String(".srt")) ? QStringLiteral("srt") : QStringLiteral("vtt");
    };
    auto playable = [&](const QString &url) {
        if (isPlayableStreamUrl(url)) return true;
        log.debug(tagged(QStringLiteral("Dropped a subtitle of ") + sourceId + QStringLiteral(" that is not http(s)")));
        return false;
    };
    QList<SubtitleTrack> tracks;
    if (raw && raw->is_array()) {
        for (std::size_t i = 0; i < raw->size(); ++i) {
            const EngineJson &element = (*raw)[i];
            if (!element.is_object()) continue;
            std::optional<QString> url;
            // The first key that is present wins, even with empty text. An element with an empty
            // "url" is therefore skipped although its "file" may be filled.
            for (const char *key : {"url", "src", "file"})
                if (!url) url = textMember(element, key);
            if (!url || url->isEmpty() || !playable(*url)) continue;
            std::optional<QString> language;
            for (const char *key : {"srclang", "lang", "language"})
                if (!language) language = textMember(element, key);
            SubtitleTrack track;
            // The number is the element's place in the answer, skipped elements included: if
            // element 0 has no URL, the first track of "rerezo" gets the id "rerezo-1". Ids stay
            // distinct within the list.
            track.id = sourceId + QLatin1Char('-') + QString::number(i);
            track.source = sourceId;
            // "und" is the standard language code for undetermined.
            track.language = language.value_or(QStringLiteral("und"));
            const auto label = textMember(element, "label");
            track.label = label && !label->trimmed().isEmpty() ? *label
                                                               : VidaruSubtitleService::formatLanguageName(track.language);
            track.url = *url;
            track.format = formatOf(*url);
            track.referer = referer;
            tracks.append(track);
        }
    }
    // The lone URL comes without a language or a label, so it is presented as English. It has to
    // pass the same http(s) check as the listed ones.
    if (tracks.isEmpty() && subtitlesUrl && !subtitlesUrl->isEmpty() && playable(*subtitlesUrl)) {
        SubtitleTrack track;
        track.id = sourceId + QStringLiteral("-default");
        track.source = sourceId;
        track.language = QStringLiteral("en");
        track.label = QStringLiteral("English");
        track.url = *subtitlesUrl;
        track.format = formatOf(*subtitlesUrl);
        track.referer = referer;
        tracks.append(track);
    }
    return tracks;
}

// The variants of an engine answer. Throws on a number field of the wrong type. Sessions that arrive with
// an element that is skipped are listed for closing.
QList<StreamVariant> parseVariants(const EngineJson &answer, const SourceIdentity &identity, QStringList &dropped,
                                   const Logger &log) {
    // An answer that is not an array gives no variants and no error, which sends the caller to its
    // single-stream fall-back.
    QList<StreamVariant> variants;
    if (!answer.is_array()) return variants;
    for (const EngineJson &element : answer) {
        if (!element.is_object()) continue;
        const EngineJson *url = presentMember(element, "url");
        // Read before the URL is judged, so that a refused element's session can still be handed
        // to the caller for closing.
        const std::optional<QString> sessionId = textMember(element, "sessionId");
        if (!url || !isPlayableStreamUrl(asText(*url))) {
            if (url) log.debug(tagged(QStringLiteral("Dropped a stream of ") + identity.id + QStringLiteral(" that is not http(s)")));
            if (sessionId) dropped.append(*sessionId);  // closed by the caller, which holds the engine
            continue;
        }
        StreamVariant variant;
        variant.sourceId = identity.id;
        variant.label = identity.label;
        variant.url = asText(*url);
        variant.headers = textMapMember(element, "headers");
        // From here on a bad number throws and the variants read so far are lost. The caller then
        // closes the sessions of the whole answer, not just those in `dropped`.
        variant.height = wholeMember(element, "height");
        variant.declaredBandwidthBps = wholeMember(element, "declaredBandwidthBps");
        variant.malId = wholeMember(element, "malId");
        variant.proxyDecoderId = textMember(element, "proxyDecoderId");
        variant.sessionId = sessionId;
        if (const EngineJson *params = presentMember(element, "proxyParams"); params && params->is_object())
            variant.proxyParams = *params;
        // Subtitles are read for this one source; for the others the variant's subtitle fields
        // keep their defaults.
        if (identity.id == kRerezo) {
            variant.subtitlesUrl = textMember(element, "subtitlesUrl");
            variant.subtitles = parseSubtitlesList(variant.subtitlesUrl, variant.headers,
                                                   presentMember(element, "subtitles"), identity.id, log);
        }
        variants.append(std::move(variant));
    }
    return variants;
}

// Every session an answer carries, for when the whole answer is thrown away.
QStringList sessionsIn(const EngineJson &answer) {
    QStringList sessions;
    if (!answer.is_array()) return sessions;
    for (const EngineJson &element : answer)
        if (element.is_object())
            if (auto session = textMember(element, "sessionId")) sessions.append(*session);
    return sessions;
}

// --- engine steps ---------------------------------------------------------------------------------------

QCoro::Task<std::optional<PlaybackResolveResult>> tryEngineResolve(PlaybackContextPtr context, QString mediaType,
                                                                   EngineJson params, QString sourceId) {
    // The engine is fetched once and held for the whole call, so the session of a refused stream
    // is closed on the same engine that opened it.
    const std::shared_ptr<TavroEngineClient> engine = context->engine();
    if (!engine) co_return std::nullopt;
    std::optional<PlaybackResolveResult> result;
    try {
        auto resolving = engine->resolveSource(sourceId, mediaType, std::move(params));
        const PreparedStream stream = co_await std::move(resolving);
        // An unplayable stream and an exception both end as an empty result, which callers read as
        // "try the next way".
        result = acceptStream(stream, sourceId, engine, context->log);
    } catch (const std::exception &error) {
        context->log.debug(tagged(QStringLiteral("Engine resolve failed for ") + sourceId +
                                  QStringLiteral(", falling back: ") + errorText(error)));
    }
    co_return result;
}

// Asks the engine for all variants of a stream at once. Nothing is returned without an engine, on
// an error or when no variant is usable, so a caller that gets a list can rely on it holding at
// least one.
QCoro::Task<std::optional<QList<StreamVariant>>> tryEngineVariants(PlaybackContextPtr context, SourceIdentity identity,
                                                                   EngineJson params) {
    const std::shared_ptr<TavroEngineClient> engine = context->engine();
    if (!engine) co_return std::nullopt;
    EngineJson request = EngineJson::object();
    request["mode"] = "variants";
    // The caller's parameters are copied in after "mode", so a "mode" among them would replace
    // "variants". That is why the anime variants request names its audio mode "audioMode".
    for (auto it = params.begin(); it != params.end(); ++it) request[it.key()] = it.value();
    std::optional<QList<StreamVariant>> result;
    // Declared outside the try block so that the handler can still see the sessions of an answer
    // whose parsing threw.
    EngineJson answer;
    try {
        auto invoking = engine->invokeSource(identity.id, std::move(request));
        answer = co_await std::move(invoking);
        QStringList dropped;
        QList<StreamVariant> variants = parseVariants(answer, identity, dropped, context->log);
        for (const QString &session : dropped) closeDropped(engine, session, context->log);
        if (!variants.isEmpty()) result = std::move(variants);
    } catch (const std::exception &error) {
        context->log.debug(tagged(QStringLiteral("Engine variants unavailable for ") + identity.id +
                                  QStringLiteral(", falling back: ") + errorText(error)));
        // If parsing threw, the loop that closes dropped sessions had not started, so no session
        // is closed twice. If the request itself failed, `answer` is still null and there is
        // nothing to close.
        for (const QString &session : sessionsIn(answer)) closeDropped(engine, session, context->log);
    }
    co_return result;
}

// --- series, dramas and films ---------------------------------------------------------------------------

using ParamsFor = std::function<std::optional<EngineJson>(int episodeIndex)>;

QCoro::Task<PlaybackResolveResult> resolveWithEngine(PlaybackContextPtr context, SourceIdentity identity,
                                                     QString mediaType, std::optional<EngineJson> params) {
    // No parameters means the episode index lies outside the season, so the engine isn't asked.
    if (!params) throw SourceUnavailableError();
    auto resolving = tryEngineResolve(context, mediaType, std::move(*params), identity.id);
    std::optional<PlaybackResolveResult> result = co_await std::move(resolving);
    // The step before reports failure as an empty result; here it becomes the exception that a
    // source's `resolve` gives its caller.
    if (!result) throw SourceUnavailableError();
    PlaybackResolveResult found = std::move(*result);
    co_return found;
}

// Prefers the engine's variants and otherwise resolves one stream and returns it as a list of one.
// It either gives a non-empty list or throws SourceUnavailableError.
QCoro::Task<QList<StreamVariant>> variantsWithEngine(PlaybackContextPtr context, SourceIdentity identity,
                                                     QString mediaType, std::optional<EngineJson> params) {
    if (!params) throw SourceUnavailableError();
    // The parameters are copied here, since the fall-back below needs them again and moves them.
    auto asking = tryEngineVariants(context, identity, *params);
    std::optional<QList<StreamVariant>> variants = co_await std::move(asking);
    if (variants) {
        QList<StreamVariant> found = std::move(*variants);
        co_return found;
    }
    auto resolving = tryEngineResolve(context, mediaType, std::move(*params), identity.id);
    const std::optional<PlaybackResolveResult> single = co_await std::move(resolving);
    if (!single) throw SourceUnavailableError();
    QList<StreamVariant> one;
    one.append(variantOf(identity, *single));
    co_return one;
}

// Makes a source whose two callbacks share the identity and the parameter builder. The lambdas are
// plain functions that pass their captures by value to a coroutine, so a resolve already running
// doesn't depend on the source still existing.
PlaybackSource engineSource(PlaybackContextPtr context, const SourceIdentity &identity, const QString &mediaType,
                            ParamsFor paramsFor) {
    PlaybackSource source;
    source.id = identity.id;
    source.key = identity.id;
    source.label = identity.label;
    source.resolve = [context, identity, mediaType, paramsFor](int episodeIndex) {
        // `paramsFor` runs at each call with the index asked for, so one source serves every
        // episode of its list.
        return resolveWithEngine(context, identity, mediaType, paramsFor(episodeIndex));
    };
    source.variants = [context, identity, mediaType, paramsFor](int episodeIndex) {
        return variantsWithEngine(context, identity, mediaType, paramsFor(episodeIndex));
    };
    return source;
}

void addShow(EngineJson &params, const SourceIdentity &identity, const QList<AsianDramaShow> &dramaMatches) {
    // Only the first drama match is sent, and only to this source; without a match the parameters
    // go out unchanged.
    if (identity.id != kRerezo || dramaMatches.isEmpty()) return;
    EngineJson show = EngineJson::object();
    show["url"] = toStdString(dramaMatches.first().url);
    show["title"] = toStdString(dramaMatches.first().title);
    params["show"] = std::move(show);
}

DecoderTest decoderTestOf(const PlaybackContextPtr &context) {
    // Every decoder runs in the engine's proxy: available exactly when there is an engine.
    return [context](const QString &) { return context->engine() != nullptr; };
}

// --- anime ----------------------------------------------------------------------------------------------

struct AnimeTarget {
    // The title's AniList id for the sources that are addressed by it, otherwise the id found in
    // the source's catalogue.
    QString animeId;
    // Equal to the episode number when the source has no episode list of its own to take an id
    // from.
    QString episodeId;
    QString episodeNumber;
};

using MatchState = detail::SharedLoadState<std::optional<AnimeProviderMatch>>;

// What the sources of one anime list share: the title, and the catalogue look-up of each source, made
// once for the list however many callbacks ask at once.
struct AnimeList {
    PlaybackContextPtr context;
    qint64 anilistId = 0;
    AnimeEpisodesQuery query;
    // The episodes state as it was when the sources were built; resolveMatch looks here before it
    // asks for the present one.
    std::optional<AnimeEpisodesState> state;
    // Turns an episode index into an episode number. It may be empty, in which case the number is
    // the index plus one.
    QList<TvEpisode> episodes;
    std::optional<qint64> malId;
    // Look-ups by source id. Entries are not removed, so a finished one, even one that failed or
    // found nothing, answers later calls on the same list without a new search.
    std::map<QString, std::shared_ptr<MatchState>> lookups;
};
using AnimeListPtr = std::shared_ptr<AnimeList>;

// These sources take the AniList id and the episode number directly, so resolveAnimeTarget skips
// the catalogue search for them.
bool addressedByAnilistId(const QString &sourceId) {
    return sourceId == QLatin1String("hades") || sourceId == QLatin1String("nereus") ||
           sourceId == QLatin1String("orion") || sourceId == QLatin1String("erebus");
}

// Runs one catalogue search and stores either its value or its exception in `state`. Everything is
// caught because callers wait on the state and not on this task: an exception that escaped would
// skip finish() and leave them waiting.
QCoro::Task<> runLookup(AnimeListPtr list, QString sourceId, std::shared_ptr<MatchState> state) {
    const PlaybackContextPtr &context = list->context;
    try {
        auto looking = lookupAnimeCatalogMatch(resolveAnimeCatalogTarget(context->sources(), sourceId), context->engine(),
                                               context->anime(), list->query.romajiTitle, list->query.title, sourceId,
                                               context->log);
        state->value.emplace(co_await std::move(looking));
    } catch (...) {
        state->error = std::current_exception();
    }
    state->finish();
}

QCoro::Task<std::optional<AnimeProviderMatch>> resolveMatch(AnimeListPtr list, QString sourceId) {
    // The cheap answers come first: the state given at build time, then the state the application
    // holds now, which may have gained a match since. Only if neither has one for this source is a
    // search made or joined.
    if (list->state)
        if (auto match = list->state->matchFor(sourceId)) co_return match;
    if (list->context->presentAnimeEpisodes)
        if (const auto present = list->context->presentAnimeEpisodes(list->query))
            if (auto match = present->matchFor(sourceId)) co_return match;
    std::shared_ptr<MatchState> state;
    if (const auto it = list->lookups.find(sourceId); it != list->lookups.end()) {
        state = it->second;
    } else {
        state = std::make_shared<MatchState>();
        // The entry is stored before the search starts, so a second caller that arrives while it
        // runs finds it and waits for the same result.
        list->lookups.emplace(sourceId, state);
        [[maybe_unused]] auto running = runLookup(list, sourceId, state);
    }
    detail::SharedLoadAwaiter<std::optional<AnimeProviderMatch>> awaiter{state};
    std::optional<AnimeProviderMatch> match = co_await awaiter;
    co_return match;
}

// Turns an episode index into the ids the source expects. The match and the source's own episode
// list are fetched in turn, and each gap has a fall-back except a missing match, which throws
// NoAnimeCatalogMatchError.
QCoro::Task<AnimeTarget> resolveAnimeTarget(AnimeListPtr list, QString sourceId, int episodeIndex) {
    // The list's own numbering counts: index 2 gives 14 if the third episode listed is number 14.
    // With no such entry, index 2 gives 3.
    const qint64 number = episodeIndex >= 0 && episodeIndex < list->episodes.size()
                              ? list->episodes[episodeIndex].episodeNumber
                              : qint64(episodeIndex) + 1;
    const QString numberText = QString::number(number);
    if (addressedByAnilistId(sourceId)) co_return AnimeTarget{QString::number(list->anilistId), numberText, numberText};
    auto matching = resolveMatch(list, sourceId);
    const std::optional<AnimeProviderMatch> match = co_await std::move(matching);
    if (!match) throw NoAnimeCatalogMatchError(sourceId);
    QList<HiAnimeEpisode> providerEpisodes;
    if (const auto anime = list->context->anime()) {
        auto listing = anime->getEpisodes(match->id);
        providerEpisodes = co_await std::move(listing);
    }
    std::optional<HiAnimeEpisode> chosen;
    for (const HiAnimeEpisode &episode : providerEpisodes) {
        bool ok = false;
        const qint64 parsed = episode.number.toLongLong(&ok);
        // The numeric comparison lets "07" match episode 7; the text comparison covers entries
        // that don't parse as a whole number. The first entry that fits is taken.
        if ((ok && parsed == number) || episode.number == numberText) {
            chosen = episode;
            break;
        }
    }
    // With no entry of that number, the one at the same position is used, which helps where the
    // source numbers its episodes differently.
    if (!chosen && episodeIndex >= 0 && episodeIndex < providerEpisodes.size()) chosen = providerEpisodes[episodeIndex];
    // As a last resort the number itself serves as both id and number, also when the list is empty
    // or there is no anime service.
    if (!chosen) chosen = HiAnimeEpisode{numberText, numberText};
    co_return AnimeTarget{match->id, chosen->id, chosen->number};
}

EngineJson animeParams(const AnimeTarget &target) {
    EngineJson params = EngineJson::object();
    params["animeId"] = toStdString(target.animeId);
    params["episodeId"] = toStdString(target.episodeId);
    params["episodeNumber"] = toStdString(target.episodeNumber);
    return params;
}

// The single-stream request names the audio mode "mode", whereas the variants request uses that
// key for the kind of request.
EngineJson animeResolveParams(const AnimeTarget &target, const QString &mode) {
    EngineJson params = animeParams(target);
    params["mode"] = toStdString(mode);
    return params;
}

// Makes one attempt in one audio mode: the engine first, then, for "artemis" alone, the anime
// service. Every path without a playable stream throws, which lets resolveAnimeEpisode decide on a
// second attempt.
QCoro::Task<DetailedResolveResult> resolveAnimeEpisodeSingle(AnimeListPtr list, SourceIdentity identity,
                                                             int episodeIndex, QString mode) {
    auto targeting = resolveAnimeTarget(list, identity.id, episodeIndex);
    const AnimeTarget target = co_await std::move(targeting);
    const PlaybackContextPtr &context = list->context;
    const bool isArtemis = identity.id == kArtemis;
    DetailedResolveResult result;
    result.malId = list->malId;
    if (const std::shared_ptr<TavroEngineClient> engine = context->engine()) {
        std::exception_ptr failure;
        std::optional<PlaybackResolveResult> accepted;
        try {
            auto resolving = engine->resolveSource(identity.id, QStringLiteral("anime"), animeResolveParams(target, mode));
            const PreparedStream stream = co_await std::move(resolving);
            accepted = acceptStream(stream, identity.id, engine, context->log);
        } catch (const std::exception &error) {
            context->log.debug(tagged(QStringLiteral("Engine resolveStream failed for ") + identity.id +
                                      QStringLiteral(", falling back: ") + errorText(error)));
            // For other sources the engine's own error is kept and thrown on, so the log of the
            // retry tells the real cause. For "artemis" it is logged and the anime service gets
            // its turn.
            if (!isArtemis) failure = std::current_exception();
        }
        if (failure) std::rethrow_exception(failure);
        if (accepted) {
            result.url = accepted->url;
            result.headers = accepted->headers;
            result.sessionId = accepted->sessionId;
            co_return result;
        }
    }
    // Reached when there is no engine or its stream was refused, and for "artemis" also after an
    // engine error. The other sources have nothing left to try.
    if (!isArtemis) throw SourceUnavailableError();
    const std::shared_ptr<HiAnimeService> anime = context->anime();
    if (!anime) throw SourceUnavailableError();
    auto streaming = anime->getStream(target.animeId, target.episodeNumber, mode);
    const HiAnimeStreamResult stream = co_await std::move(streaming);
    if (!isPlayableStreamUrl(stream.url)) {
        // The stream came from the anime service, but its session is closed through the engine, if
        // there is one now.
        dropStream(identity.id, context->engine(), stream.sessionId, context->log);
        throw SourceUnavailableError();
    }
    result.url = stream.url;
    result.headers = stream.headers();
    result.sessionId = stream.sessionId;
    co_return result;
}

QCoro::Task<DetailedResolveResult> resolveAnimeEpisode(AnimeListPtr list, SourceIdentity identity, int episodeIndex) {
    // Read once at the start, so a change of the setting during the first attempt can't make both
    // attempts use the same mode.
    const QString mode = list->context->audioMode();
    QString failure;
    try {
        auto first = resolveAnimeEpisodeSingle(list, identity, episodeIndex, mode);
        DetailedResolveResult result = co_await std::move(first);
        co_return result;
    } catch (const NoAnimeCatalogMatchError &) {
        // The catalogue search doesn't depend on the audio mode, so a second attempt would end the
        // same way.
        throw;
    } catch (const std::exception &error) {
        // C++ doesn't allow co_await inside a handler, so the text is kept and the retry runs
        // after the block.
        failure = errorText(error);
    }
    const QString other = otherMode(mode);
    list->context->log.debug(tagged(QStringLiteral("Episode resolve failed with mode ") + mode +
                                    QStringLiteral(", retrying with ") + other + QStringLiteral(": ") + failure));
    // An error of this second attempt goes to the caller unchanged.
    auto second = resolveAnimeEpisodeSingle(list, identity, episodeIndex, other);
    DetailedResolveResult result = co_await std::move(second);
    co_return result;
}

// Gives the detailed result as the plain type that `resolve` promises, without a subtitle URL.
QCoro::Task<PlaybackResolveResult> resolveAnimeEpisodeReduced(AnimeListPtr list, SourceIdentity identity,
                                                              int episodeIndex) {
    auto resolving = resolveAnimeEpisode(list, identity, episodeIndex);
    const DetailedResolveResult detailed = co_await std::move(resolving);
    PlaybackResolveResult result = detailed;
    result.subtitlesUrl.reset();
    co_return result;
}

// Makes one attempt at the variants in one audio mode. The order is the engine's variants, then a
// single engine stream, or the anime service's variants in the case of "artemis". The first
// fall-back throws when it fails, while the second may return an empty list;
// resolveAnimeEpisodeVariants accepts both as a reason to try the other mode.
QCoro::Task<QList<StreamVariant>> resolveAnimeEpisodeVariantsSingle(AnimeListPtr list, SourceIdentity identity,
                                                                    int episodeIndex, QString mode) {
    auto targeting = resolveAnimeTarget(list, identity.id, episodeIndex);
    const AnimeTarget target = co_await std::move(targeting);
    const PlaybackContextPtr &context = list->context;
    EngineJson params = animeParams(target);
    params["audioMode"] = toStdString(mode);
    auto asking = tryEngineVariants(context, identity, std::move(params));
    std::optional<QList<StreamVariant>> variants = co_await std::move(asking);
    if (variants) {
        QList<StreamVariant> found = std::move(*variants);
        // An id that came with the variant is kept; the title's own fills the gaps.
        for (StreamVariant &variant : found)
            if (!variant.malId) variant.malId = list->malId;
        co_return found;
    }
    if (identity.id != kArtemis) {
        auto resolving = tryEngineResolve(context, QStringLiteral("anime"), animeResolveParams(target, mode), identity.id);
        std::optional<PlaybackResolveResult> single = co_await std::move(resolving);
        if (!single) throw SourceUnavailableError();
        single->malId = list->malId;
        QList<StreamVariant> one;
        one.append(variantOf(identity, *single));
        co_return one;
    }
    QList<StreamVariant> out;
    const std::shared_ptr<HiAnimeService> anime = context->anime();
    // Without the service the list is empty rather than an error, which still lets the caller try
    // the other mode.
    if (!anime) co_return out;
    auto listing = anime->getStreamVariants(target.animeId, target.episodeNumber, mode);
    const QList<StreamVariant> served = co_await std::move(listing);
    for (const StreamVariant &from : served) {
        // One unplayable variant is dropped with its session, and the rest of the list is still
        // used.
        if (!isPlayableStreamUrl(from.url)) {
            dropStream(identity.id, context->engine(), from.sessionId, context->log);
            continue;
        }
        // The service's stream, under this source's name: no subtitles, no decoder of its own.
        StreamVariant variant = from;
        variant.sourceId = identity.id;
        variant.label = identity.label;
        variant.subtitlesUrl.reset();
        variant.subtitles.clear();
        variant.proxyDecoderId.reset();
        variant.proxyParams.reset();
        variant.priorityRank = 0;
        if (!variant.malId) variant.malId = list->malId;
        out.append(std::move(variant));
    }
    co_return out;
}

// Tries the current audio mode, then the other one, like resolveAnimeEpisode, with two
// differences: an empty list also counts as a failed first attempt, and a title without a
// catalogue match gives an empty list instead of an exception.
QCoro::Task<QList<StreamVariant>> resolveAnimeEpisodeVariants(AnimeListPtr list, SourceIdentity identity,
                                                              int episodeIndex) {
    const QString mode = list->context->audioMode();
    bool noMatch = false;
    try {
        auto first = resolveAnimeEpisodeVariantsSingle(list, identity, episodeIndex, mode);
        QList<StreamVariant> variants = co_await std::move(first);
        if (!variants.isEmpty()) co_return variants;
    } catch (const NoAnimeCatalogMatchError &) {
        noMatch = true;
    } catch (const std::exception &error) {
        list->context->log.debug(tagged(QStringLiteral("Variant resolve failed with mode ") + mode + QStringLiteral(": ") +
                                        errorText(error)));
    }
    // A missing match holds for both audio modes, so the second attempt is skipped.
    if (noMatch) co_return QList<StreamVariant>();
    const QString other = otherMode(mode);
    list->context->log.debug(tagged(QStringLiteral("Retrying variant resolve with ") + other));
    // The result of this attempt is final: it may be an empty list, and its exceptions reach the
    // caller.
    auto second = resolveAnimeEpisodeVariantsSingle(list, identity, episodeIndex, other);
    QList<StreamVariant> variants = co_await std::move(second);
    co_return variants;
}

// Resolves an episode by its place in the service's own list, for a title whose anime id is
// already known. No audio mode is passed here, so the choice is left to getStream's default.
QCoro::Task<PlaybackResolveResult> resolveThroughAnimeService(PlaybackContextPtr context, QString animeId,
                                                              std::optional<qint64> malId, int episodeIndex) {
    const std::shared_ptr<HiAnimeService> anime = context->anime();
    if (!anime) throw SourceUnavailableError();
    auto listing = anime->getEpisodes(animeId);
    const QList<HiAnimeEpisode> episodes = co_await std::move(listing);
    // Beyond the end of the list the number is guessed from the position: index 12 in a list of 12
    // episodes asks for episode "13".
    const QString number = episodeIndex >= 0 && episodeIndex < episodes.size() ? episodes[episodeIndex].number
                                                                                : QString::number(qint64(episodeIndex) + 1);
    auto streaming = anime->getStream(animeId, number);
    const HiAnimeStreamResult stream = co_await std::move(streaming);
    if (!isPlayableStreamUrl(stream.url)) {
        dropStream(kArtemis, context->engine(), stream.sessionId, context->log);
        throw SourceUnavailableError();
    }
    PlaybackResolveResult result;
    result.url = stream.url;
    result.headers = stream.headers();
    result.sessionId = stream.sessionId;
    result.malId = malId;
    co_return result;
}

} // namespace

bool isPlayableStreamUrl(const QString &url) {
    // Tolerant parsing: resolvers hand out URLs with unencoded spaces and the like, which still play.
    const QUrl parsed(url);
    if (!parsed.isValid() || parsed.host().isEmpty()) return false;
    const QString scheme = parsed.scheme();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// Lists the series sources that can be offered now. A source needing a decoder depends on an
// engine being present at the time of the call.
QList<SourceIdentity> episodeSourceIdentities(const PlaybackContextPtr &context, bool hasDramaMatches) {
    return availableSourceIdentities(hasDramaMatches, context->sources(), QStringLiteral("tv"), decoderTestOf(context));
}

// Makes one source per available identity, in the order the identities come in. The set is fixed
// at this call, while the engine behind it is looked up anew at each resolve.
QList<PlaybackSource> buildEpisodeSources(PlaybackContextPtr context, QList<AsianDramaShow> dramaMatches,
                                          QList<TvEpisode> episodes, qint64 tmdbId) {
    const QList<SourceIdentity> identities = episodeSourceIdentities(context, !dramaMatches.isEmpty());
    QList<PlaybackSource> sources;
    for (const SourceIdentity &identity : identities) {
        // The episodes and drama matches are captured by value, so a source keeps working on this
        // season after the caller's lists have changed or gone.
        ParamsFor paramsFor = [identity, dramaMatches, episodes, tmdbId](int index) -> std::optional<EngineJson> {
            // An index outside the season gives no parameters, which the resolvers turn into
            // SourceUnavailableError.
            if (index < 0 || index >= episodes.size()) return std::nullopt;
            EngineJson params = EngineJson::object();
            params["tmdbId"] = tmdbId;
            params["season"] = episodes[index].seasonNumber;
            params["episode"] = episodes[index].episodeNumber;
            addShow(params, identity, dramaMatches);
            return params;
        };
        sources.append(engineSource(context, identity, QStringLiteral("tv"), std::move(paramsFor)));
    }
    return sources;
}

QList<PlaybackSource> buildMovieSources(PlaybackContextPtr context, QList<AsianDramaShow> dramaMatches, qint64 tmdbId,
                                        std::optional<QString> imdbId) {
    const QList<SourceIdentity> identities = availableSourceIdentities(!dramaMatches.isEmpty(), context->sources(),
                                                                       QStringLiteral("movie"), decoderTestOf(context));
    QList<PlaybackSource> sources;
    for (const SourceIdentity &identity : identities) {
        EngineJson params = EngineJson::object();
        params["tmdbId"] = tmdbId;
        if (imdbId) params["imdbId"] = toStdString(*imdbId);
        addShow(params, identity, dramaMatches);
        // A film has no episodes, so the index is ignored and every call sends the same
        // parameters.
        ParamsFor paramsFor = [params](int) -> std::optional<EngineJson> { return params; };
        sources.append(engineSource(context, identity, QStringLiteral("movie"), std::move(paramsFor)));
    }
    return sources;
}

QList<PlaybackSource> buildAnimeSources(PlaybackContextPtr context, qint64 anilistId, AnimeEpisodesQuery episodesQuery,
                                        std::optional<AnimeEpisodesState> episodeState,
                                        std::optional<QList<TvEpisode>> episodes, std::optional<qint64> malId) {
    // All sources made here share this one object, and their callbacks keep it alive. This is how
    // a catalogue search started by one callback also serves the others of the same source.
    auto list = std::make_shared<AnimeList>();
    list->context = context;
    list->anilistId = anilistId;
    list->query = std::move(episodesQuery);
    list->malId = malId;
    // An empty episode list counts like a missing one, and the state's episodes are used instead.
    // This has to come before `episodeState` is moved into the list below.
    if (episodes && !episodes->isEmpty())
        list->episodes = *episodes;
    else if (episodeState)
        list->episodes = episodeState->episodes;
    list->state = std::move(episodeState);

    QList<PlaybackSource> sources;
    for (const SourceIdentity &identity : availableAnimeSourceIdentities(decoderTestOf(context), context->sources())) {
        PlaybackSource source;
        source.id = identity.id;
        source.key = identity.id;
        source.label = identity.label;
        // The same episode in three forms: the full result, the plain one and the list of
        // variants. They resolve separately but share the catalogue look-up.
        source.resolveDetailed = [list, identity](int i) { return resolveAnimeEpisode(list, identity, i); };
        source.resolve = [list, identity](int i) { return resolveAnimeEpisodeReduced(list, identity, i); };
        source.variants = [list, identity](int i) { return resolveAnimeEpisodeVariants(list, identity, i); };
        sources.append(std::move(source));
    }
    return sources;
}

std::optional<PlaybackSource::Resolve> buildArtemisFallbackResolver(PlaybackContextPtr context,
                                                                    std::optional<AnimeEpisodesState> episodeState,
                                                                    std::optional<qint64> malId) {
    // The anime id comes from the episodes state, so without one there is no resolver, and the
    // launcher has to manage with its sources.
    if (!episodeState) return std::nullopt;
    // Only the id is kept for the callback, not the whole state with its episode list.
    const QString animeId = episodeState->animeId;
    return PlaybackSource::Resolve([context, animeId, malId](int episodeIndex) {
        return resolveThroughAnimeService(context, animeId, malId, episodeIndex);
    });
}

} // namespace tavro::app
