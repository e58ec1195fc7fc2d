#pragma once
// The two rows of the home that do not come from the feed: the live sports events the home stages show,
// and the classic home's "AniList · Watching" row.

#include "content/sports_models.h"
#include "core/app_container.h"
#include "core/async.h"
#include "core/models/media_models.h"
#include "core/state_holder.h"

#include <QCoroTask>
#include <QList>

#include <functional>
#include <memory>

namespace tavro::app {

inline constexpr int kHomeLiveEventLimit = 4;

// Live events only, basketball before football, each category in the order received; an event whose id
// was taken already is skipped (an empty id never counts as taken); at most four.
QList<SportsEvent> pickHomeLiveEvents(const QList<SportsEvent> &basketball, const QList<SportsEvent> &football);

// The events of one sports category (SportsService::fetchEvents); throws on failure.
using SportsCategoryFetch = std::function<QCoro::Task<QList<SportsEvent>>(QString category)>;

// Fetches "basketball" and "football" together; a failed category counts as no events. Never fails.
QCoro::Task<QList<SportsEvent>> fetchHomeLiveEvents(SportsCategoryFetch fetch);

// The home's live events, fetched once when built (the home builds it when a stage that shows them is on
// screen): an empty list while loading or after a failure.
class HomeLiveSports {
public:
    HomeLiveSports(AppContainer &container, SportsCategoryFetch fetch);
    StateHolder<QList<SportsEvent>> &events() { return m_events; }
    bool isLoading() const { return m_loading; }

private:
    QCoro::Task<> load(SportsCategoryFetch fetch);
    StateHolder<QList<SportsEvent>> m_events;
    bool m_loading = true;
    Generation m_life;
};

// What the AniList row reads of the user's AniList state: whether an account is linked (a viewer and an
// access token), and the anime of the entries being watched, most recently updated first.
struct AnilistWatchingInput {
    bool linked = false;
    QList<MediaItem> currentMedia;
    bool operator==(const AnilistWatchingInput &) const = default;
};

// Nothing without a linked account; otherwise the entries' titles of media type "anilist", in order.
QList<MediaItem> anilistWatchingItems(const AnilistWatchingInput &input);

// The row's titles, following the input.
class AnilistWatchingHome {
public:
    explicit AnilistWatchingHome(StateHolder<AnilistWatchingInput> &input);
    StateHolder<QList<MediaItem>> &items() { return m_items; }

private:
    StateHolder<QList<MediaItem>> m_items;
    Subscription m_input;
};

} // namespace tavro::app
