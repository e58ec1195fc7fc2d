#pragma once
// The title and person pages in the running application: the playback hand-over, the pages' navigation
// and what they reach beyond themselves (the AniList pages when the build has them, the trailer through
// the desktop's browser, the snack bar). The root view builds one and hands `pages()` to every screen
// that opens titles.

#include "features/detail/detail_pages.h"
#include "features/detail/title_playback.h"
#include "features/player/playback/playback_providers.h"
#include "features/player/trailer/trailer_launcher.h"

#include <QUrl>

#include <functional>
#include <memory>

namespace tavro::app {

struct DetailRuntimeServices {
    AppContainer &container;
    DetailProviders &detail;
    FavoritesNotifier &favorites;
    HistoryNotifier &history;
    ContentProviders &content;
    AccountProviders &accounts;
    PlaybackProviders &playback;
    StateHolder<PlayedEpisodeState> &playedEpisode;
    ui::LocalizationState &l10n;
    // Hands a web address to the desktop (the host's URL launcher); false when it could not.
    std::function<bool(const QUrl &)> openUrl;
    // The trailer launcher; empty: one that opens the watch page through `openUrl`.
    std::shared_ptr<TrailerLauncher> trailers = {};
};

class DetailRuntime {
public:
    explicit DetailRuntime(DetailRuntimeServices services);
    ~DetailRuntime();
    DetailRuntime(const DetailRuntime &) = delete;
    DetailRuntime &operator=(const DetailRuntime &) = delete;

    DetailPages &pages() { return *m_pages; }
    // The AniList pages, once the application has them.
    void setAnilistPages(std::function<void()> openLink,
                         std::function<void(const MediaItem &, std::optional<int>, std::optional<AniListMediaEntry>)> editEntry);

private:
    DetailRuntimeServices m_services;
    std::function<void()> m_openLink;
    std::function<void(const MediaItem &, std::optional<int>, std::optional<AniListMediaEntry>)> m_editEntry;
    std::shared_ptr<TrailerLauncher> m_trailers;
    std::unique_ptr<LaunchingTitlePlayback> m_playback;
    std::unique_ptr<DetailPages> m_pages;
};

} // namespace tavro::app
