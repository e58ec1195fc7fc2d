#pragma once
// What playback's builders and launchers read of the application: the engine client and its source list,
// the anime service, the anime audio mode, the present state of a title's anime episodes and Asian-drama
// matches, the stored series progress, and the page stack. Every member is read when it is used, never
// copied at build time, so a source built by a screen that has gone still resolves with what the
// application holds now. The entry point makes the real one (PlaybackProviders); tests fill in what they
// need, and a missing member reads as nothing.

#include "content/anime_catalog_lookup.h"
#include "content/anime_service.h"
#include "content/asian_drama_show.h"
#include "core/logger.h"
#include "core/models/media_models.h"
#include "core/models/app_settings.h"
#include "tavro_engine/tavro_engine_client.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tavro::app {

class Navigator;
struct PageRoute;

struct PlaybackContext {
    Logger log;
    std::function<std::shared_ptr<TavroEngineClient>()> engineClient;
    std::function<QList<SourceDto>()> engineSources;
    std::function<std::shared_ptr<HiAnimeService>()> animeService;
    // "sub" or "dub", read afresh by every anime resolve.
    std::function<QString()> animeAudioMode;
    // The present value of the anime-episodes state of `query`, when that state exists now.
    std::function<std::optional<AnimeEpisodesState>(const AnimeEpisodesQuery &)> presentAnimeEpisodes;
    // The present Asian-drama matches of a TMDB id (empty while they load).
    std::function<QList<AsianDramaShow>(qint64 tmdbId)> presentDramaMatches;
    std::function<std::optional<SeriesProgress>(const QString &mediaType, qint64 id)> seriesProgress;
    // Where the launchers push the player.
    Navigator *navigator = nullptr;
    // Gives a player route the run's services before it is pushed (the player then starts); empty: the
    // route is pushed as it is.
    std::function<void(PageRoute &)> preparePlayerRoute;

    std::shared_ptr<TavroEngineClient> engine() const { return engineClient ? engineClient() : nullptr; }
    QList<SourceDto> sources() const { return engineSources ? engineSources() : QList<SourceDto>(); }
    std::shared_ptr<HiAnimeService> anime() const { return animeService ? animeService() : nullptr; }
    QString audioMode() const { return animeAudioMode ? animeAudioMode() : QStringLiteral("sub"); }
};

using PlaybackContextPtr = std::shared_ptr<const PlaybackContext>;

} // namespace tavro::app
