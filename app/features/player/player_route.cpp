/*
 * Builds the page route of the player from a launcher's values. Both launcher functions fill a
 * TvVideoPlayerScreen and pass it to playerRouteFor(), which wraps it in a model and ties the
 * route's Back handling to that model. No session exists until bindPlayerRoute() attaches the
 * services.
 */
#include "features/player/player_route.h"

namespace tavro::app {

namespace {
const QUrl kPlayerPage(QStringLiteral("qrc:/tavro/player/TvVideoPlayerScreen.qml"));
} // namespace

PageRoute playerRouteFor(TvVideoPlayerScreen screen) {
    PageRoute route;
    route.name = QLatin1String(kPlayerRouteName);
    route.component = kPlayerPage;
    auto model = std::make_shared<TvVideoPlayerScreenModel>(std::move(screen));
    // Back leaves only while no popup is open and no pop suppression holds; a refused Back is the popup's.
    std::weak_ptr<TvVideoPlayerScreenModel> weak = model;
    // Both guards hold the model weakly, so they do not prolong its life. Once it is gone, Back is
    // allowed and a refusal does nothing.
    route.popGuard.canPop = [weak] {
        auto page = weak.lock();
        return !page || page->canPop();
    };
    route.popGuard.onRefused = [weak] {
        if (auto page = weak.lock()) page->popRefused();
    };
    route.viewModel = std::move(model);
    return route;
}

PageRoute playerRoute(const EpisodeLaunchParams &params) {
    TvVideoPlayerScreen screen;
    screen.title = params.title;
    screen.mediaType = params.mediaType;
    screen.item = params.item;
    screen.episodes = params.episodes;
    screen.initialEpisodeIndex = params.episodeIndex;
    screen.startPositionMs = params.initialPositionMs;
    screen.resolver = params.resolver;
    screen.sources = params.sources;
    screen.malId = params.malId;
    screen.tmdbId = params.tmdbId;
    screen.totalEpisodes = params.totalEpisodes;
    return playerRouteFor(std::move(screen));
}

PageRoute livePlayerRoute(const QString &title, const std::optional<QString> &subtitle, const QString &mediaType,
                          const QList<PlaybackSource> &sources) {
    TvVideoPlayerScreen screen;
    screen.title = title;
    screen.subtitle = subtitle;
    screen.mediaType = mediaType;
    screen.sources = sources;
    return playerRouteFor(std::move(screen));
}

void bindPlayerRoute(PageRoute &route, const PlayerSessionServices &services) {
    // The cast gives null for another page's model or for none at all. Binding the same route
    // twice is harmless, because attach() ignores a second call.
    if (auto *model = qobject_cast<TvVideoPlayerScreenModel *>(route.viewModel.get())) model->attach(services);
}

} // namespace tavro::app
