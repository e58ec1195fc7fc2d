#pragma once
// Playback's part of the run's state (the entry point builds it in AppState): the anime audio mode, the
// context the builders and launchers read, the skip-time service and the HTTP client of the playlist
// checks. Screens reach it through AppState::playback().
//
//   auto context = state.playback().context();
//   QList<PlaybackSource> sources = buildMovieSources(context, matches, tmdbId, imdbId);

#include "content/content_providers.h"
#include "core/app_container.h"
#include "core/state_holder.h"
#include "core/stores/hive_storage_service.h"
#include "core/stores/settings_notifier.h"
#include "features/player/playback/playback_context.h"
#include "features/player/playback/skip_service.h"
#include "features/player/playback/source_memory.h"

#include <QNetworkAccessManager>

#include <memory>

namespace tavro::app {

class PlaybackProviders {
public:
    // Everything passed in must outlive the providers and every source built from their context.
    PlaybackProviders(AppContainer &container, SettingsNotifier &settings, HiveStorageService &storage,
                      EngineClientState &engine, StateHolder<QList<SourceDto>> &engineSources,
                      ContentProviders &content, const ApiClientFactory &http, QNetworkAccessManager &network);
    PlaybackProviders(const PlaybackProviders &) = delete;
    PlaybackProviders &operator=(const PlaybackProviders &) = delete;

    // The current anime audio mode, "sub" or "dub": the stored preference at first and after every change
    // of it; the player and the title screen may set it meanwhile.
    StateHolder<QString> &animeAudioMode() { return m_animeAudioMode; }
    PlaybackContextPtr context() const { return m_context; }
    SkipService &skipService() { return m_skips; }
    // The title screens' anime-episodes state, once they keep one: the builders look up catalogue matches
    // there before asking the catalogues themselves.
    void setAnimeEpisodesReader(std::function<std::optional<AnimeEpisodesState>(const AnimeEpisodesQuery &)> reader) {
        m_animeEpisodes = std::move(reader);
    }
    // One client for the playlist checks of the player.
    const std::shared_ptr<ApiClient> &streamProbeClient() const { return m_probeClient; }
    // The source that last worked per kind of title, for this run (`sessionSourceMemoryProvider`).
    SessionSourceMemory &sourceMemory() { return m_sourceMemory; }
    // The race speed a re-selection forces until the next start-up that is not one
    // (`tvForcedSelectionSpeedProvider`).
    StateHolder<std::optional<StreamSelectionSpeed>> &forcedSelectionSpeed() { return m_forcedSpeed; }
    // What the context's preparePlayerRoute does to a player route before it is pushed (the run's state
    // gives it the player's services); until set, routes are pushed as they are.
    void setPlayerRoutePreparer(std::function<void(PageRoute &)> prepare) { m_preparePlayerRoute = std::move(prepare); }

private:
    StateHolder<QString> m_animeAudioMode;
    Subscription m_audioPreference;
    std::function<std::optional<AnimeEpisodesState>(const AnimeEpisodesQuery &)> m_animeEpisodes;
    PlaybackContextPtr m_context;
    SkipService m_skips;
    std::shared_ptr<ApiClient> m_probeClient;
    SessionSourceMemory m_sourceMemory;
    StateHolder<std::optional<StreamSelectionSpeed>> m_forcedSpeed;
    std::function<void(PageRoute &)> m_preparePlayerRoute;
};

} // namespace tavro::app
