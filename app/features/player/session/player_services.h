#pragma once
// The player's services as the running application provides them: the stores, the settings, the watch
// history, the stream preparation and subtitles of the content services, skip times, AniList, the run's
// source memory and forced race speed, the played-episode holder, the race and its dialog, and the video
// player on libmpv.

#include "content/content_providers.h"
#include "core/accounts/account_providers.h"
#include "core/stores/library_notifiers.h"
#include "core/stores/settings_notifier.h"
#include "features/player/session/player_session.h"
#include "features/player/video/mpv_player.h"

namespace tavro::app {

class PlaybackProviders;

struct PlayerRun {
    AppContainer &container;
    HiveStorageService &storage;
    SettingsNotifier &settings;
    HistoryNotifier &history;
    ContentProviders &content;
    PlaybackProviders &playback;
    AccountProviders &accounts;
    EngineClientState &engine;
    StateHolder<PlayedEpisodeState> &playedEpisode;
    MpvOptions video;
};

PlayerSessionServices makePlayerSessionServices(const PlayerRun &run);

} // namespace tavro::app
