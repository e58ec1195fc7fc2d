#pragma once
// The live-sports board feed: one JSON array of events on the maker's edge server, revalidated by ETag
// and fresh for 60 seconds, filtered and ordered per category. Concurrent loads share one request.

#include "content/common/in_flight.h"
#include "content/sports_models.h"
#include "core/net/http_client.h"
#include "core/scheduling.h"

#include <memory>
#include <optional>

namespace tavro::app {

class SportsBoardApi {
public:
    static constexpr qint64 kFreshForMs = 60'000;
    static constexpr int kTimeoutMs = 15'000;

    // `feedUrl`: the absolute address of the feed.
    SportsBoardApi(std::shared_ptr<ApiClient> client, const Clock &clock, QString feedUrl);
    ~SportsBoardApi();
    SportsBoardApi(const SportsBoardApi &) = delete;
    SportsBoardApi &operator=(const SportsBoardApi &) = delete;

    // Every event of the feed. Within 60 s of the last fetch no request is made unless `force`; a request
    // already running is joined even when forced.
    QCoro::Task<QList<SportsEvent>> fetchAllEvents(bool force = false);
    // The events of one category: live first, then NBA games, then those with a start time, by start
    // time, then by id.
    QCoro::Task<QList<SportsEvent>> fetchEvents(QString category, bool force = false);

    // Trimmed and lower-cased; "racing" is "motorsport".
    static QString normalizeCategory(const QString &category);

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
    InFlight<int, QList<SportsEvent>> m_loads;
};

// Whether an event is an NBA game: a word "nba" in its league and name.
bool isNbaEvent(const SportsEvent &event);

} // namespace tavro::app
