#pragma once
// The player route that every launcher pushes: the page qml/TvVideoPlayerScreen.qml over a
// TvVideoPlayerScreenModel made from the launcher's values. The launchers hand the route to their
// context's `preparePlayerRoute`, which gives the model the run's services and so starts playback
// (bindPlayerRoute below does that for a set of services).

#include "features/player/playback/launch_plans.h"
#include "features/player/player_screen_model.h"

namespace tavro::app {

inline constexpr auto kPlayerRouteName = "player";

// An episode or a film from a title screen (EpisodeLaunch::buildPlayer).
PageRoute playerRoute(const EpisodeLaunchParams &params);
// A live channel or event (launchPlayback's builder).
PageRoute livePlayerRoute(const QString &title, const std::optional<QString> &subtitle, const QString &mediaType,
                          const QList<PlaybackSource> &sources);
// Any player route from its arguments.
PageRoute playerRouteFor(TvVideoPlayerScreen screen);

// Starts the route's player with `services`; nothing for a route that is not the player's.
void bindPlayerRoute(PageRoute &route, const PlayerSessionServices &services);

} // namespace tavro::app
