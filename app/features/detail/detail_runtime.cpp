/*
 * Connects the title and person pages to the running application. It builds the playback hand-over
 * first, then the trailer launcher, then the pages, which are given both along with callbacks for
 * the AniList pages and the snack bar. It also lends the playback providers a reader into the
 * anime look-ups, which is taken back on destruction.
 */
#include "features/detail/detail_runtime.h"

#include "features/player/player_route.h"

#include "core/async.h"

namespace tavro::app {

DetailRuntime::DetailRuntime(DetailRuntimeServices services) : m_services(std::move(services)) {
    AppContainer &container = m_services.container;
    m_playback = std::make_unique<LaunchingTitlePlayback>(m_services.playback.context(), m_services.playedEpisode,
                                                          BuildPlayer(playerRoute));
    // The anime sources look for catalogue matches in the look-up a title page keeps.
    DetailProviders &detail = m_services.detail;
    // Reads only what a look-up already holds; asking for sources starts no look-up of its own.
    m_services.playback.setAnimeEpisodesReader([&detail](const AnimeEpisodesQuery &query) { return detail.presentAnimeEpisodes(query); });

    const Logger log = container.log();
    // Trailers open in the desktop's browser (the application has no embedded video-site player).
    m_trailers = m_services.trailers ? m_services.trailers
                                     : std::make_shared<DefaultTrailerLauncher>(
                                           container, std::make_shared<UrlLauncherExternalLauncher>(m_services.openUrl));
    m_pages = std::make_unique<DetailPages>(DetailPagesServices{
        container, m_services.detail, m_services.favorites, m_services.history, m_services.content.asianDramaMatches(),
        m_services.accounts.anilistAuth().state(), m_services.accounts.anilistEntryForMedia(),
        m_services.playback.animeAudioMode(), m_services.playedEpisode, m_services.l10n, *m_playback,
        [this, log] {
            // Tested on each call rather than at construction, so setAnilistPages() may come after
            // the pages are built. Until then the request is only logged.
            if (m_openLink) m_openLink();
            else log.debug(QStringLiteral("[detail] no AniList link page in this build"));
        },
        [this, log](const MediaItem &item, std::optional<int> total, std::optional<AniListMediaEntry> entry) {
            if (m_editEntry) m_editEntry(item, total, std::move(entry));
            else log.debug(QStringLiteral("[detail] no AniList entry dialog in this build"));
        },
        [this, log](const QString &title, const VideoItem &video) {
            fireAndForget(m_trailers->play(title, video), log, QStringLiteral("[trailer] play"));
        },
        [&container](const QString &text, int durationMs) { container.navigator().showSnackBar(text, {}, durationMs); }});
}

DetailRuntime::~DetailRuntime() {
    // The playback providers are referenced, not owned, and may live on. Without this reset they
    // would keep a reader that refers to the detail providers.
    m_services.playback.setAnimeEpisodesReader({});
    // The pages were built on the playback object, so they go before it.
    m_pages.reset();
    m_playback.reset();
}

void DetailRuntime::setAnilistPages(
    std::function<void()> openLink,
    std::function<void(const MediaItem &, std::optional<int>, std::optional<AniListMediaEntry>)> editEntry) {
    m_openLink = std::move(openLink);
    m_editEntry = std::move(editEntry);
}

} // namespace tavro::app
