/*
 * Supplies the live sports events and the AniList titles that the home shows beside its feed.
 * Building HomeLiveSports starts one load, which fetches both categories, merges them through
 * pickHomeLiveEvents and publishes the result in m_events. AnilistWatchingHome has no load of its
 * own: it recomputes its titles whenever its input changes.
 */
#include "features/home/home_live_rows.h"

#include <QSet>

namespace tavro::app {

// With three live basketball events and two live football ones, all with different ids, the result
// is the three and the first football event; the limit of four then ends both loops.
QList<SportsEvent> pickHomeLiveEvents(const QList<SportsEvent> &basketball, const QList<SportsEvent> &football) {
    QList<SportsEvent> out;
    QSet<QString> taken;
    for (const QList<SportsEvent> *category : {&basketball, &football}) {
        for (const SportsEvent &event : *category) {
            if (out.size() >= kHomeLiveEventLimit) return out;
            if (!event.isLive()) continue;
            if (!event.id.isEmpty()) {
                if (taken.contains(event.id)) continue;
                taken.insert(event.id);
            }
            out.push_back(event);
        }
    }
    return out;
}

namespace {

// fetch is taken by value so that the callable, and whatever it captured, stays alive in this
// frame while its task is suspended.
QCoro::Task<QList<SportsEvent>> fetchOrEmpty(SportsCategoryFetch fetch, QString category) {
    try {
        auto fetching = fetch(category);
        QList<SportsEvent> events = co_await std::move(fetching);
        co_return events;
    } catch (const std::exception &) {
        // A category that cannot be had shows nothing.
    }
    co_return QList<SportsEvent>{};
}

} // namespace

QCoro::Task<QList<SportsEvent>> fetchHomeLiveEvents(SportsCategoryFetch fetch) {
    // Both requests go out before either is awaited.
    auto basketball = fetchOrEmpty(fetch, QStringLiteral("basketball"));
    auto football = fetchOrEmpty(fetch, QStringLiteral("football"));
    QList<SportsEvent> first = co_await std::move(basketball);
    QList<SportsEvent> second = co_await std::move(football);
    co_return pickHomeLiveEvents(first, second);
}

HomeLiveSports::HomeLiveSports(AppContainer &container, SportsCategoryFetch fetch) {
    fireAndForget(load(std::move(fetch)), container.log(), QStringLiteral("[home] live sports"));
}

QCoro::Task<> HomeLiveSports::load(SportsCategoryFetch fetch) {
    Generation::Ticket alive = m_life.next();
    auto fetching = fetchHomeLiveEvents(std::move(fetch));
    QList<SportsEvent> events = co_await std::move(fetching);
    // A ticket that is no longer current ends the load before it writes to any member.
    if (!alive.isCurrent()) co_return;
    // Cleared before the events are set, so a listener called by set() already sees the loading as
    // over.
    m_loading = false;
    m_events.set(std::move(events));
}

QList<MediaItem> anilistWatchingItems(const AnilistWatchingInput &input) {
    QList<MediaItem> out;
    if (!input.linked) return out;
    for (const MediaItem &item : input.currentMedia)
        if (item.mediaType == QLatin1String("anilist")) out.push_back(item);
    return out;
}

AnilistWatchingHome::AnilistWatchingHome(StateHolder<AnilistWatchingInput> &input) {
    // The final true asks for a call at once, so the titles are filled from the input's present
    // value.
    m_input = input.listen([this](const auto &, const AnilistWatchingInput &next) { m_items.set(anilistWatchingItems(next)); },
                           true);
}

} // namespace tavro::app
