#pragma once
// The home hub as the application builds it: the real feed sources and cache, the AniList row's input
// and the screen's view model, over the run's services. The root view hands `model()` to the shell's
// home slot.

#include "content/content_providers.h"
#include "core/accounts/account_providers.h"
#include "core/metadata/tmdb_service.h"
#include "core/navigation/navigator.h"
#include "features/home/home_screen_model.h"
#include "features/home/home_sources.h"
#include "features/player/playback/playback_context.h"

#include <memory>

namespace tavro::app {

// Where the home's actions lead: pages on the application's navigator. The detail page is a stand-in page
// (TvPageStandIn) until that screen is part of the build; the sports page is the live screens' (a
// stand-in without them); live playback goes
// through the live launcher (the player route, or its message as a snack bar). The home neither waits for
// them nor reads their result.
class PageHomeNavigation final : public HomeNavigation {
public:
    static inline const QUrl kStandIn = QUrl(QStringLiteral("qrc:/tavro/home/TvPageStandIn.qml"));

    // `playback`: the run's playback context, whose player routes play (without it they are pushed bare).
    PageHomeNavigation(Navigator &navigator, Logger log, PlaybackContextPtr playback = nullptr)
        : m_navigator(navigator), m_log(std::move(log)), m_playback(std::move(playback)) {}
    // The application's title page: once given, titles open it instead of the stand-in.
    void setTitleOpener(std::function<void(const MediaItem &)> opener) { m_titleOpener = std::move(opener); }
    // The sports screen's page, once the live screens are part of the run (the stand-in until then).
    void setSportsPage(std::function<PageRoute()> sportsPage) { m_sportsPage = std::move(sportsPage); }
    void openDetail(const MediaItem &item) override;
    void openSportsScreen() override;
    void launchLive(QList<PlaybackSource> sources, QString title, std::optional<QString> subtitle,
                    std::optional<QString> emptySourcesMessage) override;

private:
    void open(QString name, QVariantMap properties);
    Navigator &m_navigator;
    Logger m_log;
    std::function<void(const MediaItem &)> m_titleOpener;
    std::function<PageRoute()> m_sportsPage;
    PlaybackContextPtr m_playback;
};

struct HomeHubServices {
    TmdbServiceProvider &metadata;
    StateHolder<AppSettings> &settings;
    ContentProviders &content;
    HiveStorageService &storage;
    FavoritesNotifier &favorites;
    HistoryNotifier &history;
    RecentIptvChannelsNotifier &recentChannels;
    ui::LocalizationState &l10n;
    HomeNavigation &navigation;
    // The AniList client (the anime row) and the AniList link and list (the "AniList · Watching" row).
    AccountProviders &accounts;
    // The artwork palette the ambient stage's glow follows; absent: the skin's accent.
    ArtworkPaletteService *palette = nullptr;
};

class HomeHub {
public:
    HomeHub(AppContainer &container, HomeHubServices services);
    ~HomeHub();
    HomeHub(const HomeHub &) = delete;
    HomeHub &operator=(const HomeHub &) = delete;

    TvHomeScreenModel &model() { return *m_model; }
    // What the AniList row reads: the link and the entries being watched, kept in step with the account.
    StateHolder<AnilistWatchingInput> &anilist() { return m_anilist; }

private:
    void updateAnilist();

    AccountProviders &m_accounts;
    ServiceHomeFeedSources m_sources;
    HiveHomeFeedCache m_cache;
    StateHolder<AnilistWatchingInput> m_anilist;
    ProviderFamily<AniListListStatus, AniListEntriesByStatus>::Handle m_watching;
    Subscription m_linkWatch;
    Subscription m_entriesWatch;
    std::unique_ptr<TvHomeScreenModel> m_model;
};

} // namespace tavro::app
