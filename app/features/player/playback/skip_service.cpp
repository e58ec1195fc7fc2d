/*
 * Asks two web services for the skippable parts of a title and turns their JSON into intervals in
 * milliseconds. Each lookup sends one request through the shared HTTP client and hands the body to
 * a reader in `detail`, which needs no network. Inside the readers an unusable entry is skipped,
 * while a WrongType exception throws away the whole answer, including intervals already gathered.
 * Request errors are logged at debug level and end in the same empty list, so a caller can't tell
 * a failure from a title without segments.
 */
#include "features/player/playback/skip_service.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <stdexcept>

namespace tavro::app {

namespace {

// A value of the wrong JSON type where a lookup expects one: the whole lookup gives nothing.
struct WrongType : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A member that is null counts as absent, so callers test one pointer for both cases.
const EngineJson *member(const EngineJson &object, const char *key) {
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

// The limit lies just below 2^63 (about 9.22e18), so the cast to qint64 can't overflow; NaN and
// infinity give nothing too.
std::optional<qint64> roundedMs(double ms) {
    const double rounded = std::round(ms);  // halves away from zero
    if (!std::isfinite(rounded) || std::abs(rounded) >= 9.2e18) return std::nullopt;
    return qint64(rounded);
}

// The first key present decides, millisecond keys before the others. If its value can't be read,
// the result is nothing and no later key is tried.
std::optional<qint64> parseBoundary(const EngineJson &record, std::initializer_list<const char *> millisecondKeys,
                                    std::initializer_list<const char *> otherKeys) {
    for (const char *key : millisecondKeys)
        if (const EngineJson *value = member(record, key)) return detail::extractDurationMs(*value, true);
    for (const char *key : otherKeys)
        if (const EngineJson *value = member(record, key)) return detail::extractDurationMs(*value);
    return std::nullopt;
}

// An interval needs both ends and a positive length. With {"start": 5, "end": 90} it becomes 5000
// to 90000 ms; with an end missing, or equal to the start, nothing is added.
void addSegment(const EngineJson &record, const QString &label, QList<SkipInterval> &out) {
    const auto start = parseBoundary(record, {"start_ms"}, {"start", "startTime"});
    const auto end = parseBoundary(record, {"end_ms"}, {"end", "endTime"});
    if (start && end && *start < *end) out.append(SkipInterval{*start, *end, label});
}

QString textOf(const EngineJson &value) {
    return value.is_string() ? toQString(value.get<std::string>()) : toQString(value.dump());
}

// Reads both layouts a record may use, one after the other: a member per kind, holding one object
// or an array of them, and a "segments" array whose elements name their own kind. A record with
// both contributes from both.
void parseSegments(const EngineJson &record, QList<SkipInterval> &out) {
    static constexpr std::pair<const char *, const char *> kKinds[] = {
        {"intro", "Intro"}, {"recap", "Recap"}, {"credits", "Credits"}, {"outro", "Outro"}, {"preview", "Preview"}};
    for (const auto &[key, label] : kKinds) {
        const EngineJson *value = member(record, key);
        if (!value) continue;
        if (value->is_array()) {
            for (const EngineJson &element : *value)
                if (element.is_object()) addSegment(element, QString::fromLatin1(label), out);
        } else if (value->is_object()) {
            addSegment(*value, QString::fromLatin1(label), out);
        }
    }
    const EngineJson *segments = member(record, "segments");
    if (!segments) return;
    // Unlike an odd value under a kind's own key, which is passed over, a "segments" member that
    // is not an array rejects the whole answer.
    if (!segments->is_array()) throw WrongType("segments");
    for (const EngineJson &element : *segments) {
        if (!element.is_object()) continue;
        const EngineJson *type = member(element, "type");
        if (!type) type = member(element, "segment_type");
        // An element that names no type at all counts as an intro.
        const QString kind = type ? textOf(*type).toLower() : QStringLiteral("intro");
        // Matching is by part of the word, so "credits" and "end_credits" both become "Credits".
        // The first test that fits wins, and a type that fits none is labelled "Intro".
        const char *label = kind.contains(QLatin1String("credit")) ? "Credits"
                            : kind.contains(QLatin1String("recap")) ? "Recap"
                            : kind.contains(QLatin1String("out"))   ? "Outro"
                                                                    : "Intro";
        addSegment(element, QString::fromLatin1(label), out);
    }
}

// A fractional number such as 1.0 is refused as well, because the JSON library keeps it as a
// float.
std::optional<qint64> integerOf(const EngineJson &value) {
    if (value.is_number_integer()) return value.get<qint64>();
    throw WrongType("not an integer");
}

// The sort is stable, so intervals with the same start stay in the order of the answer.
QList<SkipInterval> sortedByStart(QList<SkipInterval> intervals) {
    std::stable_sort(intervals.begin(), intervals.end(),
                     [](const SkipInterval &a, const SkipInterval &b) { return a.startMs < b.startMs; });
    return intervals;
}

std::optional<double> secondsOf(const EngineJson &interval, const char *key) {
    const EngineJson *value = member(interval, key);
    if (!value) return std::nullopt;
    if (!value->is_number()) throw WrongType(key);
    return value->get<double>();
}

} // namespace

// Integer division cuts the milliseconds off: 1500 to 90999 prints as 1s - 90s.
QString SkipInterval::toString() const {
    return QStringLiteral("SkipInterval(%1: %2s - %3s)").arg(type).arg(startMs / 1000).arg(endMs / 1000);
}

size_t qHash(const SkipInterval &interval, size_t seed) {
    return qHashMulti(seed, interval.startMs, interval.endMs, interval.type);
}

// Worked values: 90 gives 90000, "85.5" gives 85500, 1000 still counts as seconds and gives
// 1000000, and 1001 is taken as 1001 ms. With `forceMillis`, 500 stays 500.
std::optional<qint64> detail::extractDurationMs(const EngineJson &value, bool forceMillis) {
    double number = 0;
    if (value.is_number()) {
        number = value.get<double>();
    } else if (value.is_string()) {
        bool ok = false;
        number = toQString(value.get<std::string>()).trimmed().toDouble(&ok);
        if (!ok) return std::nullopt;
    } else {
        return std::nullopt;
    }
    // Text such as "nan" or "inf" can parse as a number, so this check is needed after the
    // conversion too.
    if (!std::isfinite(number)) return std::nullopt;
    return roundedMs(!forceMillis && number <= 1000 ? number * 1000 : number);
}

QList<SkipInterval> detail::parseIntroDbAnswer(const QByteArray &body, std::optional<int> season,
                                               std::optional<int> episode) {
    // With exceptions switched off, a body that is not JSON gives a discarded value, which is
    // neither array nor object, so the result stays empty.
    const EngineJson json = EngineJson::parse(body.constBegin(), body.constEnd(), nullptr, false);
    QList<SkipInterval> out;
    try {
        if (json.is_array()) {
            for (const EngineJson &element : json) {
                if (!element.is_object()) continue;
                if (season && episode) {
                    const EngineJson *s = member(element, "season");
                    const EngineJson *e = member(element, "episode");
                    // An element is left out only when it carries both numbers and one of them
                    // differs; one without a season or episode is kept as it may apply.
                    if (s && e && (integerOf(*s) != *season || integerOf(*e) != *episode)) continue;
                }
                parseSegments(element, out);
            }
        } else if (json.is_object()) {
            // The records may be wrapped in a "data" array; otherwise the object itself is read as
            // the one record.
            const EngineJson *data = member(json, "data");
            if (data && data->is_array()) {
                for (const EngineJson &element : *data)
                    if (element.is_object()) parseSegments(element, out);
            } else {
                parseSegments(json, out);
            }
        }
    } catch (const WrongType &) {
        return {};
    }
    return sortedByStart(std::move(out));
}

QList<SkipInterval> detail::parseAniSkipAnswer(const QByteArray &body) {
    const EngineJson json = EngineJson::parse(body.constBegin(), body.constEnd(), nullptr, false);
    if (!json.is_object()) return {};
    QList<SkipInterval> out;
    try {
        const EngineJson *found = member(json, "found");
        if (found && !found->is_boolean()) throw WrongType("found");
        // A missing or null "found" means the same as false: no intervals, even if results are
        // present.
        if (!found || !found->get<bool>()) return {};
        const EngineJson *results = member(json, "results");
        if (results && !results->is_array()) throw WrongType("results");
        if (!results) return {};
        for (const EngineJson &element : *results) {
            if (!element.is_object()) continue;
            const EngineJson *interval = member(element, "interval");
            if (!interval) continue;
            if (!interval->is_object()) throw WrongType("interval");
            const auto start = secondsOf(*interval, "startTime");
            const auto end = secondsOf(*interval, "endTime");
            const EngineJson *skipType = member(element, "skipType");
            if (skipType && !skipType->is_string()) throw WrongType("skipType");
            if (!start || !end || !(*end > *start)) continue;
            QString kind = skipType ? toQString(skipType->get<std::string>()).toLower() : QStringLiteral("op");
            // The prefix has to go before the label is chosen: "mixed-op" contains "ed" in "mixed"
            // and would be labelled "Ending".
            if (kind.startsWith(QLatin1String("mixed-"))) kind = kind.mid(6);
            const char *label = kind.contains(QLatin1String("ed"))      ? "Ending"
                                : kind.contains(QLatin1String("recap")) ? "Recap"
                                                                        : "Opening";
            const auto startMs = roundedMs(*start * 1000);
            const auto endMs = roundedMs(*end * 1000);
            // The ends are compared again after rounding, since 10.0001 s and 10.0003 s both
            // become 10000 ms and would leave an empty interval.
            if (startMs && endMs && *startMs < *endMs) out.append(SkipInterval{*startMs, *endMs, QString::fromLatin1(label)});
        }
    } catch (const WrongType &) {
        return {};
    }
    return sortedByStart(std::move(out));
}

SkipService::SkipService(const ApiClientFactory &factory, const AppConfig &config, Logger log)
    : m_introDbRoot(config.introdbBaseUrl), m_aniSkipRoot(config.aniskipBaseUrl), m_log(std::move(log)) {
    ApiClientOptions options;
    options.headers = {{"User-Agent", kUserAgent}, {"Accept", "application/json"}};
    options.connectTimeoutMs = kTimeoutMs;
    options.receiveTimeoutMs = kTimeoutMs;
    m_http = factory.create(std::move(options));
}

QCoro::Task<QList<SkipInterval>> SkipService::getTmdbSkipTimes(qint64 tmdbId, std::optional<int> season,
                                                               std::optional<int> episode) {
    QList<SkipInterval> intervals;
    if (m_introDbRoot.isEmpty()) co_return intervals;
    QueryParameters query{{QStringLiteral("tmdb_id"), QString::number(tmdbId)}};
    // Season and episode go out together or not at all, so a lone value is ignored.
    if (season && episode) {
        query.append({QStringLiteral("season"), QString::number(*season)});
        query.append({QStringLiteral("episode"), QString::number(*episode)});
    }
    try {
        auto asking = m_http->get(m_introDbRoot + QStringLiteral("/v2/media"), query);
        const HttpResponse response = co_await std::move(asking);
        intervals = detail::parseIntroDbAnswer(response.body, season, episode);
    } catch (const std::exception &error) {
        m_log.debug(QStringLiteral("[skip] IntroDB lookup failed: ") + QString::fromUtf8(error.what()));
    }
    co_return intervals;
}

QCoro::Task<QList<SkipInterval>> SkipService::getAnimeSkipTimes(qint64 malId, int episode) {
    QList<SkipInterval> intervals;
    if (m_aniSkipRoot.isEmpty()) co_return intervals;
    QueryParameters query;
    // The same key is appended once per type, which asks for all five kinds in one request.
    for (const char *type : {"op", "ed", "recap", "mixed-op", "mixed-ed"})
        query.append({QStringLiteral("types"), QString::fromLatin1(type)});
    query.append({QStringLiteral("episodeLength"), QStringLiteral("0")});
    try {
        auto asking = m_http->get(m_aniSkipRoot + QStringLiteral("/v2/skip-times/%1/%2").arg(malId).arg(episode), query);
        const HttpResponse response = co_await std::move(asking);
        intervals = detail::parseAniSkipAnswer(response.body);
    } catch (const std::exception &error) {
        m_log.debug(QStringLiteral("[skip] AniSkip lookup failed: ") + QString::fromUtf8(error.what()));
    }
    co_return intervals;
}

} // namespace tavro::app
