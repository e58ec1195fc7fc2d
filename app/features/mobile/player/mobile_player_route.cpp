/*
 * Swaps a television player route for its touch counterpart where the layout asks for it, then
 * hands the services to the model the route ends up with. A touch model is attached here; other
 * routes go on to bindPlayerRoute.
 */
#include "features/mobile/player/mobile_player_route.h"

#include "features/mobile/player/mobile_video_player_screen.h"

namespace tavro::app {

namespace {
const QUrl kTouchPlayerPage(QStringLiteral("qrc:/tavro/mobile-player/MobileVideoPlayerScreen.qml"));
} // namespace

PageRoute touchPlayerRouteFor(TvVideoPlayerScreen screen) {
    PageRoute route;
    route.name = QLatin1String(kTouchPlayerRouteName);
    route.component = kTouchPlayerPage;
    route.viewModel = std::make_shared<MobileVideoPlayerScreenModel>(std::move(screen));
    return route;
}

void preparePlayerRouteFor(PageRoute &route, const PlayerSessionServices &services, PlayerLayout layout) {
    if (layout == PlayerLayout::touch) {
        if (auto *television = qobject_cast<TvVideoPlayerScreenModel *>(route.viewModel.get())) {
            PageRoute touch = touchPlayerRouteFor(television->route());
            // touchPlayerRouteFor starts from a blank PageRoute, so the kind has to be carried
            // over before the original is replaced.
            touch.kind = route.kind;
            route = std::move(touch);
        }
    }
    if (auto *model = qobject_cast<MobileVideoPlayerScreenModel *>(route.viewModel.get())) {
        model->attach(services);
        return;
    }
    bindPlayerRoute(route, services);
}

} // namespace tavro::app
