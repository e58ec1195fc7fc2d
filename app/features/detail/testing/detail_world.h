#pragma once
// Everything a title or person page reads, over fakes, for the view-model tests, the Qt Quick tests and
// the screenshots: real stores in a private folder, scripted detail sources and engine, a scripted
// AniList list, the real page navigation over the container's navigator, and a playback that pushes a
// "player" route and publishes the episode it plays.
//
//   FakeApp app;
//   DetailWorld world(app, l10n);
//   world.sources.onDetails = [](qint64 id, const QString &type) { return fixtureDetails(...); };
//   world.pages->openDetail(item);
//   auto *page = app.navigator->topViewModel<TvDetailScreenModel>();

#include "content/content_providers.h"
#include "core/accounts/testing/fake_anilist_list_api.h"
#include "core/anilist/anilist_list.h"
#include "core/stores/library_notifiers.h"
#include "core/stores/testing/fake_secure_store.h"
#include "core/stores/testing/store_test_support.h"
#include "core/testing/fake_app.h"
#include "features/detail/detail_pages.h"
#include "features/detail/testing/fake_detail_sources.h"
#include "features/detail/testing/scripted_engine.h"

#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <memory>

namespace tavro::app::testing {

// A playback that pushes a route named "player" for every launch and completes when it is popped. While
// the route is open it has published `played` (when set) as the episode the player plays.
class FakeTitlePlayback final : public TitlePlayback {
public:
    FakeTitlePlayback(AppContainer &container, StateHolder<PlayedEpisodeState> &played)
        : m_container(container), m_played(played) {}

    // Sources by id; labels are the ids with a capital first letter.
    QStringList movieSourceIds{QStringLiteral("dezo"), QStringLiteral("vevara")};
    QStringList animeSourceIds{QStringLiteral("artemis"), QStringLiteral("demeter")};
    bool animeFallback = true;
    // The episode the player publishes when it opens (its media id is set to the title's).
    std::optional<PlayedEpisode> publish;
    // "movie <title> <sources>", "series <title> E<n> <source index>", "anime <title> <source index>",
    // "episode <title> #<index> <source index>"; one per player opened.
    QStringList launches;
    // The player's QML page (the views need one to draw the route).
    QUrl playerPage;

    static QString labelOf(const QString &id) { return id.left(1).toUpper() + id.mid(1); }
    static QList<PlaybackSource> sourcesOf(const QStringList &ids);

    QList<PlaybackSource> movieSources(const QList<AsianDramaShow> &, qint64, const std::optional<QString> &) override {
        return sourcesOf(movieSourceIds);
    }
    QList<PlaybackSource> animeSources(qint64, const AnimeEpisodesQuery &, const std::optional<AnimeEpisodesState> &,
                                       const QList<TvEpisode> &, std::optional<qint64>) override {
        return sourcesOf(animeSourceIds);
    }
    std::optional<EpisodeResolver> animeFallbackResolver(const std::optional<AnimeEpisodesState> &state,
                                                         std::optional<qint64>) override;
    QStringList seriesSourceLabels(bool hasDramaMatches) override;
    QCoro::Task<> playMovie(MovieLaunchRequest request) override;
    QCoro::Task<std::optional<PlayerLaunch>> prepareSeries(SeriesLaunchRequest request) override;
    std::optional<PlayerLaunch> prepareAnime(AnimeLaunchRequest request) override;
    QCoro::Task<> playEpisode(EpisodeLaunchRequest request) override;

    QCoro::Task<> openPlayer(QString launch, qint64 mediaId);

private:
    AppContainer &m_container;
    StateHolder<PlayedEpisodeState> &m_played;
};

struct DetailWorld {
    DetailWorld(FakeApp &app, ui::LocalizationState &l10n);
    ~DetailWorld();

    FakeApp &app;
    ui::LocalizationState &l10n;
    QTemporaryDir storeDir;
    std::shared_ptr<FakeSecureStore> secure = std::make_shared<FakeSecureStore>();
    std::unique_ptr<HiveStorageService> storage;
    std::unique_ptr<FavoritesNotifier> favorites;
    std::unique_ptr<HistoryNotifier> history;
    QNetworkAccessManager network;
    std::unique_ptr<ApiClientFactory> http;
    std::shared_ptr<ScriptedEngine> engine;
    EngineClientState engineState;
    StateHolder<QList<SourceDto>> engineSources;
    std::unique_ptr<ContentProviders> content;
    FakeDetailSources sources;
    std::unique_ptr<DetailProviders> detail;
    StateHolder<AniListAuthState> anilistAuth;
    FakeAniListListApi anilistApi;
    std::unique_ptr<AnilistListNotifier> anilistList;
    std::unique_ptr<ProviderFamily<qint64, AniListEntryForMedia>> anilistEntries;
    StateHolder<QString> audioMode{QStringLiteral("sub")};
    StateHolder<PlayedEpisodeState> played;
    std::unique_ptr<FakeTitlePlayback> playback;
    std::unique_ptr<DetailPages> pages;

    // What the pages asked of the rest of the application.
    QStringList requests;
    // Also runs for every trailer request (a test's trailer launcher).
    std::function<void(const QString &title, const VideoItem &video)> onTrailer;

    // Links AniList (viewer 7, token "t") and loads `entries` as the list.
    void linkAnilist(QList<AniListMediaEntry> entries = {});
    // The linked viewer's list becomes `entries`, loaded afresh.
    void replaceAnilistList(QList<AniListMediaEntry> entries);
    // Runs the event loop's queued work and the fake timers due now.
    void settle(int turns = 5);
    // Settles until `done` holds, for at most `realMs` of real time (store writes run on their own thread).
    bool waitFor(const std::function<bool()> &done, int realMs = 30000);
};

// An entry of the viewer's AniList list: "current" (watching) with the progress and score given.
AniListMediaEntry anilistEntry(qint64 mediaId, std::optional<int> progress, std::optional<double> score = std::nullopt);

// Titles and details with fixture artwork (`origin` of a FixtureImageServer; empty: none).
MediaItem detailItem(qint64 id, const QString &mediaType, const QString &title, const QString &origin = {});
MediaDetails movieDetails(qint64 id, const QString &origin = {}, bool released = true);
MediaDetails seriesDetails(qint64 id, int seasons, const QString &origin = {});
MediaDetails animeDetails(qint64 id, int episodes, const QString &origin = {});
// A season of `count` episodes with stills on `origin`.
QList<TvEpisode> seasonEpisodes(int season, int count, const QString &origin = {});
PersonDetails personDetails(const QString &origin, int credits);

} // namespace tavro::app::testing
