#pragma once
// Skip times: the skippable segments of a title (intros, recaps, credits, openings, endings) from two
// community services, IntroDB (by TMDB id, with season and episode for series) and AniSkip (by
// MyAnimeList id and episode). Both give intervals sorted by start. A lookup never fails and never holds
// playback up: every problem (no connection, a time-out, an error status, a body that is not JSON, a
// value of the wrong JSON type where a lookup expects one) gives an empty list. The services' API roots
// are the run's configuration (AppConfig::introdbBaseUrl / aniskipBaseUrl); an empty root turns its
// lookup off.

#include "core/app_config.h"
#include "core/logger.h"
#include "core/net/http_client.h"
#include "tavro_engine/engine_json.h"

#include <QCoroTask>
#include <QHashFunctions>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace tavro::app {

struct SkipInterval {
    qint64 startMs = 0;
    qint64 endMs = 0;  // always after the start
    // "Intro", "Recap", "Credits", "Outro", "Preview" (IntroDB); "Opening", "Ending", "Recap" (AniSkip)
    QString type;
    friend bool operator==(const SkipInterval &, const SkipInterval &) = default;
    // "SkipInterval(<type>: <start>s - <end>s)", whole seconds.
    QString toString() const;
};
size_t qHash(const SkipInterval &interval, size_t seed = 0);

class SkipService {
public:
    static constexpr const char *kUserAgent =
        "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
        "Chrome/124.0.0.0 Safari/537.36";
    static constexpr int kTimeoutMs = 10000;

    SkipService(const ApiClientFactory &factory, const AppConfig &config, Logger log = {});

    QCoro::Task<QList<SkipInterval>> getTmdbSkipTimes(qint64 tmdbId, std::optional<int> season = {},
                                                      std::optional<int> episode = {});
    QCoro::Task<QList<SkipInterval>> getAnimeSkipTimes(qint64 malId, int episode);

private:
    std::shared_ptr<ApiClient> m_http;
    QString m_introDbRoot;
    QString m_aniSkipRoot;
    Logger m_log;
};

namespace detail {
// One JSON time value as milliseconds: numbers up to 1000 are seconds unless `forceMillis`, larger ones
// milliseconds; text holding a decimal number reads as that number; halves round away from zero.
// Nothing for anything else.
std::optional<qint64> extractDurationMs(const EngineJson &value, bool forceMillis = false);
// The readers of the two answers (exposed for the tests): the intervals, sorted by start.
QList<SkipInterval> parseIntroDbAnswer(const QByteArray &body, std::optional<int> season, std::optional<int> episode);
QList<SkipInterval> parseAniSkipAnswer(const QByteArray &body);
} // namespace detail

} // namespace tavro::app
