#pragma once
// Which player page a launcher's route opens. Every launcher builds the one player route (the television
// page over the route's arguments); where the application runs in its touch layout the route is turned
// into the touch-layout page over the same arguments before it is given the run's services.

#include "features/player/player_route.h"

namespace tavro::app {

inline constexpr auto kTouchPlayerRouteName = "touch-player";

enum class PlayerLayout { television, touch };

// The touch-layout page over the route's arguments.
PageRoute touchPlayerRouteFor(TvVideoPlayerScreen screen);

// Gives a player route the run's services (the player then starts); with the touch layout a television
// player route becomes the touch-layout page first. Other routes are left alone.
void preparePlayerRouteFor(PageRoute &route, const PlayerSessionServices &services, PlayerLayout layout);

} // namespace tavro::app
