// The world speaks what the product reads: the application's own service clients (metadata, sports
// board, IPTV, subtitles, Asian-drama catalogue, library sync) against the fixture world over real
// TLS inside the test network namespace, with the world's CA trusted as the product trusts it.
#include "content/asian_drama_service.h"
#include "content/iptv_service.h"
#include "content/sports_service.h"
#include "content/subtitle_service.h"
#include "core/anilist/anilist_auth.h"
#include "core/anilist/anilist_service.h"
#include "core/app_config.h"
#include "core/auth/auth_service.h"
#include "core/metadata/tmdb_service.h"
#include "core/net/testing/drive.h"
#include "core/stores/testing/store_fixture.h"
#include "core/sync/sync_service.h"
#include "features/player/playback/skip_service.h"
#include "hosts.hpp"
#include "world.hpp"
#include "world_session.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>

namespace tavro::app {
namespace {

// The world is shared by the whole suite, while the configuration, network manager and client
// factory are members and so are made anew for each test. What a test changes in the world can
// therefore be seen by the tests that run after it.
class WorldServices : public testing::StoreFixture {
protected:
    static void SetUpTestSuite() {
        const char *pki = std::getenv("TAVRO_TEST_PKI_DIR");
        ASSERT_NE(pki, nullptr) << "run inside the test network namespace";
        world::WorldOptions options = world::WorldOptions::build_defaults();
        // build_defaults() leaves the certificate folder empty, so it has to be filled in before
        // the World is built.
        options.pki_dir = pki;
        s_world = std::make_unique<world::World>(options);
    }
    static void TearDownTestSuite() { s_world.reset(); }

    // Builds the store on the test's own folder and the world's account address, then runs its
    // initialisation to the end, so a test body starts with a store that is ready for use.
    void SetUp() override {
        service = std::make_unique<HiveStorageService>(
            app.container.log(), app.container.clock(), app.container.workers(), secure,
            HiveStorageService::Options{dir.path(), config.accountBaseUrl});
        testing::run(service->init());
    }

    // Runs a client's coroutine to its end, moving the test clock on with a step suited to
    // retries, and returns its value. A task that failed throws from done.get(), so tests that
    // expect a failure call drive() themselves and inspect the outcome.
    template <typename T>
    T get(QCoro::Task<T> task) {
        auto done = testing::drive(std::move(task), *app.time, testing::retryingStep());
        EXPECT_TRUE(done.done);
        return done.get();
    }

    // Signs in to the world's account server with e-mail and password, as the sign-in screen does.
    QString signIn() {
        // The AuthService lives just for this call and the token is what remains of it. A failed
        // sign-in records the server's error and returns an empty string, so the caller has to
        // check the token before using it.
        AuthService auth(factory, *service, app.container.log());
        const AuthState state = get(auth.signInWithEmail(QStringLiteral("viewer@world.test"), QStringLiteral("world-password")));
        EXPECT_TRUE(state.isSignedIn()) << state.error.value_or(QString()).toStdString();
        return state.token.value_or(QString());
    }

    static inline std::unique_ptr<world::World> s_world;
    // The product's configuration for the world, read as the product reads it.
    const AppConfig config = loadAppConfig(
        AppConfig::builtIn(), {.environment = world::testing::WorldSession::productEnvironment()}, app.container.log());
    // Must stay above the factory, which is built from it: members are initialised in the order of
    // declaration and destroyed in reverse.
    QNetworkAccessManager network;
    ApiClientFactory factory{network, *app.time};
};

TEST_F(WorldServices, TheProductTakesEveryValueOfTheWorldsConfiguration) {
    // Every variable the world sets is accepted (none refused, no feature left off).
    const QStringList log = app.log->linesStartingWith(QStringLiteral("[config] "));
    for (const auto &line : log) {
        EXPECT_FALSE(line.contains(QStringLiteral("refused")) || line.contains(QStringLiteral("off for want"))) << line.toStdString();
    }
    // Writes a line for each feature the configuration leaves switched off. The lines read above
    // date from loading, so the log is read again after this call.
    logDisabledFeatures(config, app.container.log());
    EXPECT_TRUE(app.log->linesStartingWith(QStringLiteral("[config] off")).isEmpty());
    EXPECT_EQ(config.tmdbApiBaseUrl, QStringLiteral("https://tmdb.world.test/3"));
    EXPECT_EQ(config.videoSiteHost, QStringLiteral("video.world.test"));
}

TEST_F(WorldServices, MetadataAnswersEveryOperationOfTheClient) {
    TmdbService tmdb(factory, TmdbServiceConfig::from(config), QStringLiteral("en-US"));
    const auto trending = get(tmdb.getTrending());
    ASSERT_GE(trending.size(), 15);
    // An item may lack one of its two pictures but not both, or it would have nothing to show in a
    // list.
    EXPECT_TRUE(std::all_of(trending.begin(), trending.end(), [](const MediaItem &i) { return i.posterPath || i.backdropPath; }));
    EXPECT_EQ(get(tmdb.getPopularMovies()).size(), 14);
    // The first id stands for the order of the whole list: the top-rated and now-playing lists
    // each have to begin with a different film from the same catalogue.
    EXPECT_EQ(get(tmdb.getTopRatedMovies()).front().id, 1006);
    EXPECT_EQ(get(tmdb.getNowPlayingMovies()).front().id, 1009);
    EXPECT_EQ(get(tmdb.getPopularTv()).size(), 8);

    const MediaDetails film = get(tmdb.getDetails(1001, QStringLiteral("movie")));
    EXPECT_EQ(film.item.title, QStringLiteral("The Lantern Keeper"));
    EXPECT_EQ(film.cast.size(), 3);
    EXPECT_EQ(film.primaryTrailer()->key, QStringLiteral("wlk-lantern-1"));
    EXPECT_EQ(film.imdbId, QStringLiteral("tt9100101"));
    EXPECT_FALSE(film.recommendations.isEmpty());
    EXPECT_TRUE(film.isReleased());

    const MediaDetails series = get(tmdb.getDetails(2001, QStringLiteral("tv")));
    EXPECT_EQ(series.numberOfSeasons, 3);
    EXPECT_EQ(series.seasons.size(), 3) << "the specials are not a season";
    const auto episodes = get(tmdb.getTvSeasonEpisodes(2001, 2));
    // Fatal on a wrong count, since the fourth episode is read by index 3 right after.
    ASSERT_EQ(episodes.size(), 6);
    EXPECT_FALSE(episodes[3].stillPath) << "every fourth episode has no still";

    const auto person = get(tmdb.getPersonDetails(3001));
    ASSERT_TRUE(person);
    EXPECT_GE(person->credits.size(), 3);
    EXPECT_EQ(get(tmdb.getGenres(QStringLiteral("tv"))).size(), 16);

    // Browse pages go on past the hand-written titles; filters and search narrow them.
    EXPECT_EQ(get(tmdb.discover(QStringLiteral("movie"), {}, 3, QStringLiteral("popularity.desc"))).size(), 20);
    // Combines a genre with an original language. A lower bound is used rather than an exact
    // count, so more matching titles in the catalogue would not break the test.
    const auto korean = get(tmdb.discover(QStringLiteral("tv"), {18}, 1, {}, {.originalLanguage = QStringLiteral("ko")}));
    EXPECT_GE(korean.size(), 2);
    const auto found = get(tmdb.searchMulti(QStringLiteral("harbour")));
    // A multi-search mixes films and series, so the hit is identified by id and media type
    // together.
    EXPECT_TRUE(std::any_of(found.begin(), found.end(), [](const MediaItem &i) { return i.id == 2001 && i.mediaType == QStringLiteral("tv"); }));

    // Takes a copy of the configuration with a wrong token and leaves the shared one as it was.
    // The result is inspected through drive(), because get() would throw the refusal; an empty
    // value means that the request failed.
    TmdbService stranger(factory, TmdbServiceConfig::from(config.withTmdbReadToken(QStringLiteral("wrong"))),
                         QStringLiteral("en-US"));
    EXPECT_FALSE(testing::drive(stranger.getPopularMovies(), *app.time, testing::retryingStep()).value);
}

TEST_F(WorldServices, TheEdgeFeedsSportsChannelsAndDramas) {
    // The null pointer takes the place of the engine, so this part shows what the service can do
    // by itself.
    SportsService sports(factory, nullptr, app.container.clock(), app.container.log(),
                         {.edgeBaseUrl = config.edgeBaseUrl});
    const auto football = get(sports.fetchEvents(QStringLiteral("football")));
    ASSERT_EQ(football.size(), 2);
    EXPECT_EQ(football.front().id, QStringLiteral("northport-southbay")) << "live events first";
    // The padded, capitalised name must find the same events as the plain one, which shows that
    // the service tidies the category before comparing it.
    EXPECT_EQ(get(sports.fetchEvents(QStringLiteral(" Motorsport "))).size(), 1) << "racing is motorsport";
    const auto sources = sports.selectPlaybackSources(football.front().sources);
    EXPECT_EQ(sources.size(), 3) << "the not-live copy of a live address is dropped";
    // Without an engine only the direct HLS address plays.
    const auto direct = get(sports.resolveStream(football.front(), sources.back()));
    EXPECT_EQ(direct.url, QStringLiteral("https://media.world.test/live/northport-southbay/index.m3u8"));

    IptvService iptv(factory, nullptr, *app.time, app.container.workers(),
                     {.edgeBaseUrl = config.edgeBaseUrl});
    const auto channels = get(iptv.fetchChannels());
    // The indexes 2 and 7 below need all eight channels. The last one shows the group name given
    // to a channel whose playlist entry has none.
    ASSERT_EQ(channels.size(), 8);
    EXPECT_EQ(channels[2].headers.value(QStringLiteral("Referer")), QStringLiteral("https://world.test/"));
    EXPECT_EQ(channels[7].group, QStringLiteral("Uncategorized"));

    AsianDramaService dramas(factory, *service, app.container.clock(), app.container.log(),
                             {.edgeBaseUrl = config.edgeBaseUrl});
    EXPECT_EQ(get(dramas.getCatalog()).size(), 10);
    const auto matches = get(dramas.getMatchesForTmdbId(2003));
    // Two catalogue pages match one series. The first must be the page of the site that the drama
    // recipe understands, as a caller may simply take the front entry.
    ASSERT_EQ(matches.size(), 2);
    EXPECT_TRUE(matches.front().url.contains(QStringLiteral("kissasiantv")));
    EXPECT_EQ(get(dramas.getShowsForHome()).size(), 10);
}

TEST_F(WorldServices, SubtitleServicesListAndServeTracks) {
    // Again without an engine: listing the tracks and reading this caption file both have to work
    // in the application's own code.
    VidaruSubtitleService subtitles(factory, nullptr, SubtitleServiceConfig::from(config));
    const auto film = get(subtitles.getSubtitles({.mediaType = QStringLiteral("movie"), .tmdbId = 1001}));
    ASSERT_EQ(film.size(), 4) << "the item without a download address is skipped";
    EXPECT_EQ(film[3].id, QStringLiteral("tsdb_4_English"));
    const auto captions = get(subtitles.fetchClosedCaptionFile(film[0]))->captions();
    ASSERT_EQ(captions.size(), 4) << "the advertisement cue is gone";
    // Cue times are in microseconds, so the first remaining cue starts one second into the film.
    EXPECT_EQ(captions.front().startUs, 1'000'000);

    const auto episode = get(subtitles.getSubtitles(
        {.mediaType = QStringLiteral("tv"), .tmdbId = 2001, .season = 2, .episode = 3}));
    EXPECT_EQ(episode.size(), 4);
    // Anime is looked up by AniList id and episode number, while films and series above go by TMDB
    // id.
    const auto anime = get(subtitles.getSubtitles({.mediaType = QStringLiteral("anime"), .episode = 2, .anilistId = 5103}));
    ASSERT_EQ(anime.size(), 2) << "the forced track is left out";
    EXPECT_TRUE(anime.front().isDefault);
    EXPECT_TRUE(anime.front().url.startsWith(QStringLiteral("https://animesubs-files.world.test/tosho/attach/")));
    // Known to the archive only by its MyAnimeList id.
    EXPECT_EQ(get(subtitles.getSubtitles({.mediaType = QStringLiteral("anime"), .episode = 1, .anilistId = 5104,
                                          .malId = 41004})).size(), 2);
}

// The entries are compared by position, so the service has to return them in playback order, for
// example a film's intro from 1000 to 4000 ahead of its credits from 10000 to 12000.
TEST_F(WorldServices, SkipTimesFallWithinTheClips) {
    SkipService skip(factory, config, app.container.log());
    const auto film = get(skip.getTmdbSkipTimes(1001));
    ASSERT_EQ(film.size(), 2);
    EXPECT_EQ(film[0], (SkipInterval{1000, 4000, QStringLiteral("Intro")}));
    EXPECT_EQ(film[1], (SkipInterval{10000, 12000, QStringLiteral("Credits")}));
    const auto episode = get(skip.getTmdbSkipTimes(2001, 2, 3));
    ASSERT_EQ(episode.size(), 3) << "the other episode of the answer is left out";
    EXPECT_EQ(episode[0].type, QStringLiteral("Recap"));
    EXPECT_EQ(episode[2], (SkipInterval{10000, 11900, QStringLiteral("Credits")}));
    // The first argument is the MyAnimeList id: 41001 belongs to the show that AniList knows as
    // 5101.
    const auto anime = get(skip.getAnimeSkipTimes(41001, 2));
    ASSERT_EQ(anime.size(), 2);
    EXPECT_EQ(anime[0], (SkipInterval{1000, 4000, QStringLiteral("Opening")}));
    EXPECT_EQ(anime[1].type, QStringLiteral("Ending"));
    // No data is an empty list and not an error, since get() would throw if the task had failed.
    EXPECT_TRUE(get(skip.getAnimeSkipTimes(41001, 20)).isEmpty()) << "an episode not yet aired";
}

TEST_F(WorldServices, ASyncPushesTheLibraryAndPullsTheAccountsOwn) {
    // The account server has to issue a real token first; the sync service then asks for it
    // through the coroutine passed to its constructor.
    const QString token = signIn();
    ASSERT_FALSE(token.isEmpty());
    SyncService sync(factory, *service, [token]() -> QCoro::Task<std::optional<QString>> { co_return token; },
                     []() -> QCoro::Task<> { co_return; }, app.container.clock(), app.container.log());
    EXPECT_TRUE(get(sync.sync(true)));
    // The test itself puts nothing into the local store, so the favourite and the history entry
    // found here must have come from the account.
    const auto favorites = service->getFavorites();
    ASSERT_EQ(favorites.size(), 1);
    EXPECT_EQ(favorites.front().id, 1003);
    EXPECT_EQ(service->getHistory().size(), 1);

    SyncService stranger(factory, *service, []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("nobody"); },
                         []() -> QCoro::Task<> { co_return; }, app.container.clock(), app.container.log());
    // A refused token makes sync() return false instead of throwing, so get() can be used here.
    EXPECT_FALSE(get(stranger.sync(false))) << "the server refuses an unknown token";
}

TEST_F(WorldServices, AniListAnswersEveryOperationOfTheClient) {
    AniListService anilist(factory, {.endpoint = config.anilistApiUrl});
    const auto trending = get(anilist.browseAnime(QStringLiteral("TRENDING_DESC")));
    ASSERT_EQ(trending.size(), 8);
    EXPECT_EQ(trending.front().id, 5101);
    EXPECT_EQ(trending.front().mediaType, QStringLiteral("anilist"));
    // Genre and season narrow the list together. The season is given in lower case, and the client
    // has to turn it into a form the service accepts.
    const auto comedies = get(anilist.browseAnime(
        QStringLiteral("POPULARITY_DESC"), {.genre = QStringLiteral("Comedy"), .season = QStringLiteral("fall")}));
    ASSERT_EQ(comedies.size(), 1);
    EXPECT_EQ(comedies.front().id, 5107);
    EXPECT_EQ(get(anilist.searchAnime(QStringLiteral("post office"))).size(), 2);
    // The window runs from the current time over seven days of 86400 seconds, 604800 in all. It
    // uses the system clock rather than the fixture's test clock.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    EXPECT_EQ(get(anilist.getAiringSchedule(now, now + 7 * 86400)).size(), 2) << "the two shows on air, once each";

    const auto releasing = get(anilist.getAnimeDetails(5101));
    ASSERT_TRUE(releasing);
    EXPECT_EQ(releasing->episodeList.size(), 7) << "the episodes aired before the next one";
    EXPECT_EQ(releasing->relations.size(), 1);
    EXPECT_EQ(releasing->characters.size(), 2);
    EXPECT_EQ(releasing->idMal, 41001);
    // A film has no seasons of its own, yet the client presents it as one entry named "Movie", so
    // screens built around seasons can show it too.
    const auto film = get(anilist.getAnimeDetails(5106));
    ASSERT_TRUE(film);
    ASSERT_EQ(film->seasons.size(), 1);
    EXPECT_EQ(film->seasons.front().name, QStringLiteral("Movie"));
    // The title leads to both ids at once, and the pair is compared as a whole.
    EXPECT_EQ(get(anilist.findAniListIdsByTitle(QStringLiteral("Cloud Travel Agency"))),
              (AniListIds{.anilistId = 5105, .malId = 41005}));

    // The viewer's lists need the token the account server's link hands out.
    const QString token = QString::fromLatin1(world::Accounts::kAniListToken);
    const auto lists = get(anilist.fetchUserAnimeListCollection(token, 777001));
    EXPECT_EQ(lists.entries.size(), 4);
    EXPECT_EQ(lists.scoreFormat, QStringLiteral("POINT_100"));
    // Saves progress 3 and score 8.5 for anime 5105 and expects both back unchanged under the
    // 100-point format. The deletion below uses the id of the saved list entry, which is not the
    // id of the anime.
    const auto saved = get(anilist.saveMediaListEntry(token, 5105, 3, AniListListStatus::current, 8.5,
                                                      QStringLiteral("POINT_100")));
    EXPECT_EQ(saved.progress, 3);
    EXPECT_EQ(saved.score, 8.5);
    EXPECT_TRUE(get(anilist.deleteMediaListEntry(token, saved.id)));
    // drive() keeps the failure in its result, and refused.get() rethrows it. The type matters: a
    // stale token has to surface as the unauthorized exception, not as a general network error.
    const auto refused = testing::drive(anilist.fetchUserAnimeListCollection(QStringLiteral("stale"), 777001), *app.time,
                                        testing::retryingStep());
    EXPECT_THROW(refused.get(), AniListUnauthorizedException);
}

// The steps depend on each other: the AniList link is built on the signed-in account, so signing
// in comes before it and signing out comes last.
TEST_F(WorldServices, TheAccountServerSignsInAndLinksAniList) {
    AuthService auth(factory, *service, app.container.log());
    const DeviceCodeResponse code = get(auth.requestDeviceCode());
    EXPECT_TRUE(code.verificationUriComplete.startsWith(QStringLiteral("https://accounts.world.test/activate")));
    // The world approves a device code by counting polls, so an extra poll between these two lines
    // would change what the second one returns.
    EXPECT_FALSE(get(auth.pollDeviceToken(code.deviceCode))) << "pending at first";
    EXPECT_TRUE(get(auth.pollDeviceToken(code.deviceCode))) << "approved on the second poll";

    // A wrong password is an ordinary answer: the returned state carries the server's message and
    // nothing is thrown.
    EXPECT_EQ(get(auth.signInWithEmail(QStringLiteral("viewer@world.test"), QStringLiteral("x"))).error,
              QStringLiteral("Invalid email or password"));
    const AuthState signedIn = get(auth.signInWithEmail(QStringLiteral("viewer@world.test"), QStringLiteral("world-password")));
    ASSERT_TRUE(signedIn.isSignedIn());
    EXPECT_EQ(signedIn.user->email, QStringLiteral("viewer@world.test"));
    EXPECT_TRUE(get(auth.getSession()).isSignedIn());

    // Shares the AuthService signed in above, so linking acts for that account.
    AnilistAuthService link(auth, *service, app.container.clock(), app.container.log());
    const AniListDeviceCode linkCode = get(link.requestDeviceCode());
    EXPECT_EQ(get(link.pollDeviceToken(linkCode.deviceCode)).status, AniListDevicePollStatus::pending);
    // The link code goes through pending, success and expired on three polls in a row, which shows
    // that it can be redeemed once: after success the same code is refused.
    const auto linked = get(link.pollDeviceToken(linkCode.deviceCode));
    ASSERT_EQ(linked.status, AniListDevicePollStatus::success);
    EXPECT_EQ(linked.state->viewer->id, 777001);
    EXPECT_EQ(get(link.pollDeviceToken(linkCode.deviceCode)).status, AniListDevicePollStatus::expired);
    // The other way to link: a ticket is exchanged for a token and viewer in one step, without
    // polling. The exchange alone does not store the link on the account; saveRemoteLink() does
    // that with the values it returned.
    const auto ticket = get(link.exchangeMobileTicket(QStringLiteral("world-anilist-ticket")));
    ASSERT_TRUE(ticket);
    EXPECT_TRUE(get(link.saveRemoteLink(*ticket->accessToken, ticket->expiresAt, ticket->viewer)));

    testing::drive(testing::ended(auth.signOut()), *app.time);
    // Asks for the session again through the same service, so a session still held by the client
    // or accepted by the server would show up here.
    EXPECT_FALSE(get(auth.getSession()).isSignedIn());
}

} // namespace
} // namespace tavro::app
