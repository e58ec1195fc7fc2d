#pragma once
// The episode the player is playing, as it publishes it for the screen that opened it: the title screen
// and its seasons section read it when the player closes, to focus that episode. One holder for the run
// (AppState::playedEpisode()); the player sets it, nothing else does.

#include <QtGlobal>

#include <optional>

namespace tavro::app {

struct PlayedEpisode {
    int episodeIndex = 0;  // in the episode list the player was given
    qint64 mediaId = 0;    // the TMDB id, else the title's id
    int seasonNumber = 1;
    friend bool operator==(const PlayedEpisode &, const PlayedEpisode &) = default;
};

using PlayedEpisodeState = std::optional<PlayedEpisode>;

} // namespace tavro::app
