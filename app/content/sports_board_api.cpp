/*
 * Loads the event list over HTTP, holds it in memory and hands out either the whole list or one
 * category in display order. A category request goes through fetchAllEvents, which answers from
 * the held list while that is fresh and otherwise starts or joins a load. The load sends a
 * conditional request and lets accept decide what the response means for the held list. List,
 * fetch time and validator sit in one state object that a running load co-owns, so they can
 * outlast the API object. Filtering and sorting work on copies and leave the held list alone.
 */
#include "content/sports_board_api.h"

#include "content/common/conditional_get.h"
#include "content/common/timed_cache.h"
#include "content/common/json_fields.h"

#include <QJsonArray>

#include <algorithm>
#include <tuple>
#include <vector>

namespace tavro::app {

struct SportsBoardApi::Shared {
    Shared(std::shared_ptr<ApiClient> client, const Clock &clock, QString feedUrl)
        : client(std::move(client)), clock(clock), feedUrl(std::move(feedUrl)) {}

    std::shared_ptr<ApiClient> client;
    // Held by reference, so the clock must outlive this state, including a load that is still
    // running after the API object is gone.
    const Clock &clock;
    QString feedUrl;
    // Unset until a feed has been read. An empty list inside is a valid result and is served from
    // memory like any other.
    std::optional<QList<SportsEvent>> events;
    qint64 fetchedAtMs = 0;
    std::optional<QString> etag;

    static QCoro::Task<QList<SportsEvent>> fetch(std::shared_ptr<Shared> self);
    // The list a response gives (the held one after a 304); throws when the feed does not read.
    QList<SportsEvent> accept(const HttpResponse &response);
};

namespace {
QList<SportsEvent> parseFeed(const QByteArray &body) {
    const QString notArray = QStringLiteral("Playable streams feed: expected JSON array");
    QJsonValue document;
    try {
        document = parseJsonValue(body);
    } catch (const ResponseFormatError &) {
        throw ResponseFormatError(notArray);
    }
    if (!document.isArray()) throw ResponseFormatError(notArray);
    QList<SportsEvent> events;
    for (const QJsonValue &element : document.toArray()) {
        // Elements that are not objects are skipped, but an object with a wrongly typed field
        // throws out of fromJson and so refuses the whole feed.
        if (element.isObject()) events.append(SportsEvent::fromJson(element.toObject()));
    }
    return events;
}
} // namespace

// Takes the state by value so that the coroutine frame keeps it alive while send is suspended.
QCoro::Task<QList<SportsEvent>> SportsBoardApi::Shared::fetch(std::shared_ptr<Shared> self) {
    HttpRequest request;
    request.path = self->feedUrl;
    // A validator without the list it validates would make a 304 useless.
    addIfNoneMatch(request, self->events ? self->etag : std::nullopt);
    // 304 is let through with the 2xx codes because accept has to see it as an ordinary response.
    request.validateStatus = [](int status) { return (status >= 200 && status < 300) || status == kHttpNotModified; };
    request.connectTimeoutMs = kTimeoutMs;
    request.receiveTimeoutMs = kTimeoutMs;
    const HttpResponse response = co_await self->client->send(std::move(request));
    QList<SportsEvent> events = self->accept(response);
    co_return events;
}

QList<SportsEvent> SportsBoardApi::Shared::accept(const HttpResponse &response) {
    // A 304 has no list of its own, so it counts only when one is held; otherwise the response
    // goes to the parser and is judged by its body.
    if (isNotModified(response) && events) {
        fetchedAtMs = clock.nowMs();
        return *events;
    }
    QList<SportsEvent> parsed = parseFeed(response.body);
    // Only a feed that read completely replaces the list, its time and its validator.
    events = parsed;
    fetchedAtMs = clock.nowMs();
    etag = responseEtag(response);
    return parsed;
}

SportsBoardApi::SportsBoardApi(std::shared_ptr<ApiClient> client, const Clock &clock, QString feedUrl)
    : m_shared(std::make_shared<Shared>(std::move(client), clock, std::move(feedUrl))) {}

SportsBoardApi::~SportsBoardApi() = default;

QCoro::Task<QList<SportsEvent>> SportsBoardApi::fetchAllEvents(bool force) {
    if (!force && m_shared->events && isFresh(m_shared->fetchedAtMs, m_shared->clock.nowMs(), kFreshForMs)) {
        // A const copy: QCoro's Task moves from any non-const lvalue handed to co_return, which would
        // empty the cached list.
        const QList<SportsEvent> cached = *m_shared->events;
        co_return cached;
    }
    auto shared = m_shared;
    // Named locals: GCC 12 mishandles temporaries inside a co_await expression.
    std::function<QCoro::Task<QList<SportsEvent>>()> start = [shared] { return Shared::fetch(shared); };
    // The key is constant because there is one feed. The force flag is not part of it, so forced
    // and unforced loads meet here.
    auto load = m_loads.run(0, std::move(start));
    QList<SportsEvent> events = co_await std::move(load);
    co_return events;
}

QString SportsBoardApi::normalizeCategory(const QString &category) {
    const QString key = category.trimmed().toLower();
    return key == QLatin1String("racing") ? QStringLiteral("motorsport") : key;
}

// League "NBA" with name "Finals" gives "nba finals" and matches, while "WNBA" gives the single
// word "wnba" and does not. The space put between the two texts keeps the last word of the league
// from running into the name.
bool isNbaEvent(const SportsEvent &event) {
    const QString text = (event.league.value_or(QString()) + QLatin1Char(' ') + event.name).toLower();
    // Words are runs of a-z and 0-9; everything else (accented letters too) separates them.
    qsizetype start = -1;
    // Runs one step past the end, where word is false, so that a word ending the text is closed
    // and compared too.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool word = i < text.size() && ((text[i] >= QLatin1Char('a') && text[i] <= QLatin1Char('z')) ||
                                              (text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9')));
        if (word && start < 0) start = i;
        if (!word && start >= 0) {
            if (QStringView(text).mid(start, i - start) == QLatin1String("nba")) return true;
            start = -1;
        }
    }
    return false;
}

namespace {
QList<SportsEvent> eventsOfCategory(const QList<SportsEvent> &all, const QString &key) {
    struct Ranked {
        // The flags are negated because false sorts before true: what should come first must be
        // false.
        bool notLive, notNba, noTime;
        qint64 time;
        // Points into the caller's list, which must stay unchanged until the copies below are
        // made.
        const SportsEvent *event;
    };
    std::vector<Ranked> ranked;
    for (const auto &event : all) {
        if (SportsBoardApi::normalizeCategory(event.category) != key) continue;
        // Zero and negative times both count as unknown; without the flag they would sort ahead of
        // real start times.
        ranked.push_back({!event.isLive(), !isNbaEvent(event), event.matchTimestamp <= 0, event.matchTimestamp, &event});
    }
    std::sort(ranked.begin(), ranked.end(), [](const Ranked &a, const Ranked &b) {
        return std::tie(a.notLive, a.notNba, a.noTime, a.time, a.event->id) <
               std::tie(b.notLive, b.notNba, b.noTime, b.time, b.event->id);
    });
    QList<SportsEvent> ordered;
    ordered.reserve(qsizetype(ranked.size()));
    for (const auto &r : ranked) ordered.append(*r.event);
    return ordered;
}
} // namespace

QCoro::Task<QList<SportsEvent>> SportsBoardApi::fetchEvents(QString category, bool force) {
    // The category lives by value in this coroutine's frame, so it is still there after the wait.
    // One that matches no event gives an empty list, not an error.
    const QList<SportsEvent> all = co_await fetchAllEvents(force);
    co_return eventsOfCategory(all, normalizeCategory(category));
}

} // namespace tavro::app
