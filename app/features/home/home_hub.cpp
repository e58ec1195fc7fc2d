/*
 * Wires the home's view model to the run's services and turns its navigation requests into page
 * pushes. The HomeHub constructor prepares the feed sources, the cache and the AniList input
 * first, because the view model it builds last keeps references to them. From then on a change of
 * the link or of the watched entries runs through updateAnilist into m_anilist, which the view
 * model's AniList row listens to. PageHomeNavigation works on its own: detail, sports and live
 * requests end as a push on the navigator or in launchPlayback.
 */
#include "features/home/home_hub.h"

#include "features/player/player_route.h"

namespace tavro::app {

namespace {

// AniList's trending anime, first page.
AnimeTrendingFetch trendingAnime(AniListService &anilist) {
    // A lambda coroutine's captures live in the lambda object, not in the coroutine frame, so
    // anilist is used only before the co_await.
    return [&anilist]() -> QCoro::Task<QList<MediaItem>> {
        auto browsing = anilist.browseAnime(QStringLiteral("TRENDING_DESC"));
        QList<MediaItem> items = co_await std::move(browsing);
        co_return items;
    };
}

} // namespace

HomeHub::HomeHub(AppContainer &container, HomeHubServices services)
    : m_accounts(services.accounts),
      m_sources(services.metadata, services.settings, services.content.asianDramaService(),
                trendingAnime(services.accounts.anilistService())),
      m_cache(services.storage) {
    // The row follows the link and the entries being watched (most recently updated first).
    m_watching = m_accounts.anilistEntriesByStatus().watch(AniListListStatus::current);
    m_linkWatch = m_accounts.anilistAuth().state().listen([this](const auto &, const auto &) { updateAnilist(); });
    m_entriesWatch = m_watching->state().listen([this](const auto &, const auto &) { updateAnilist(); });
    // Neither listener above asks for an immediate call, so this one fills the input before the
    // view model first reads it.
    updateAnilist();

    ContentProviders &content = services.content;
    SportsCategoryFetch sportsEvents = [&content](QString category) -> QCoro::Task<QList<SportsEvent>> {
        // The service read at the moment; it stays alive in this frame while its answer comes.
        std::shared_ptr<SportsService> service = content.sportsService().read();
        // category is a by-value parameter and so lives in the coroutine frame, still valid while
        // the fetch is suspended.
        auto fetching = service->fetchEvents(category);
        QList<SportsEvent> events = co_await std::move(fetching);
        co_return events;
    };
    // The service is read on each call instead of being captured once, so an event opened later
    // uses whichever service is in force then.
    auto sportsSources = [&content](const SportsEvent &event) {
        return content.sportsService().read()->buildPlaybackSources(event);
    };
    m_model = std::make_unique<TvHomeScreenModel>(
        container, HomeScreenDeps{.sources = m_sources,
                                  .cache = m_cache,
                                  .settings = services.settings,
                                  .l10n = services.l10n,
                                  .favorites = services.favorites,
                                  .history = services.history,
                                  .recentChannels = services.recentChannels,
                                  .storage = services.storage,
                                  .anilist = m_anilist,
                                  .sportsEvents = std::move(sportsEvents),
                                  .sportsSources = std::move(sportsSources),
                                  .navigation = services.navigation,
                                  .palette = services.palette});
}

// Members go in reverse order of declaration: the model first, then the two subscriptions whose
// callbacks use m_watching and m_anilist, and only then those two and the sources.
HomeHub::~HomeHub() = default;

void HomeHub::updateAnilist() {
    AnilistWatchingInput input;
    input.linked = m_accounts.anilistAuth().state().value().isLinked();
    // The entries are copied even while no account is linked; anilistWatchingItems is what leaves
    // the row empty in that case.
    for (const AniListMediaEntry &entry : m_watching->state().value().entries) input.currentMedia.push_back(entry.media);
    m_anilist.set(std::move(input));
}

void PageHomeNavigation::open(QString name, QVariantMap properties) {
    PageRoute route;
    route.name = name;
    route.component = kStandIn;
    // A "kind" already present in the caller's properties is replaced by the page name.
    properties.insert(QStringLiteral("kind"), name);
    route.properties = std::move(properties);
    fireAndForget(m_navigator.push(std::move(route)), m_log, QStringLiteral("[home] ") + name + QStringLiteral(" page"));
}

void PageHomeNavigation::openDetail(const MediaItem &item) {
    if (m_titleOpener) {
        m_titleOpener(item);
        return;
    }
    open(QStringLiteral("detail"), {{QStringLiteral("item"), mediaItemView(item)}});
}

void PageHomeNavigation::openSportsScreen() {
    if (!m_sportsPage) {
        open(QStringLiteral("sports"), {});
        return;
    }
    // The factory is called anew for each push, since the route is moved into the navigator.
    fireAndForget(m_navigator.push(m_sportsPage()), m_log, QStringLiteral("[home] sports page"));
}

void PageHomeNavigation::launchLive(QList<PlaybackSource> sources, QString title, std::optional<QString> subtitle,
                                    std::optional<QString> emptySourcesMessage) {
    // The live launcher: the player route, or the message as a snack bar when there is nothing to play.
    PlaybackContextPtr context = m_playback;
    // Without a playback context a minimal one is made for this launch, holding just the log and
    // the navigator.
    if (!context) {
        auto bare = std::make_shared<PlaybackContext>();
        bare->log = m_log;
        bare->navigator = &m_navigator;
        context = std::move(bare);
    }
    launchPlayback(context, [&sources] { return sources; }, livePlayerRoute, title, subtitle, emptySourcesMessage);
}

} // namespace tavro::app
