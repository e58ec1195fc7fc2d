// Launch plans and the launchers: the preferred source first, where a series and an anime start and
// resume, and what each launcher pushes on the (fake) navigator, when it completes, and the live
// launcher's 2-second snack bar.

#include "core/net/testing/drive.h"
#include "core/testing/fake_app.h"
#include "features/player/playback/launch_plans.h"

#include <gtest/gtest.h>

namespace tavro::app {
namespace {

using testing::FakeApp;

// Exercises the plan builders and launchers directly, against one shared PlaybackContext whose
// callbacks read the fixture's fields each time they are called. A test therefore changes a field
// such as listed, matches or progress, and the next call sees it without a new context. Plans are
// compared by the ids and order of their sources. Launches are judged by the routes pushed on the
// fake navigator and by the parameters the route builder recorded. An episode launch stays pending
// until its route is popped, so the tests hold its task while they look at the open player.
PlaybackSource named(const char *id) {
    PlaybackSource s;
    s.id = QString::fromLatin1(id);
    s.label = s.id.toUpper();
    return s;
}

// Reduces sources to their ids, because the tests care about which sources are offered and in what
// order. A failed comparison then prints a short list of names.
QStringList idsOf(const QList<PlaybackSource> &sources) {
    QStringList ids;
    for (const auto &s : sources) ids.append(s.id);
    return ids;
}

// Runs a plan's coroutine to its end within the call. The result holder is shared, since the
// capturing coroutine writes into it while this function reads it. Nothing here turns an event
// loop, so a plan that suspended would be reported as not done instead of being waited for.
template <typename T>
T runAtOnce(QCoro::Task<T> task) {
    auto out = std::make_shared<testing::Finished<T>>();
    auto runner = testing::captureInto(std::move(task), out);
    EXPECT_TRUE(out->done);  // nothing in a plan waits
    return out->get();
}

// Only the number varies and the season is fixed at 1, so in a list built from 1 upwards episode n
// sits at index n - 1.
TvEpisode episode(int number) {
    TvEpisode e;
    e.seasonNumber = 1;
    e.episodeNumber = number;
    e.name = QStringLiteral("Episode %1").arg(number);
    return e;
}

TEST(LaunchPlans, ThePreferredSourceMovesToTheFront) {
    const QList<PlaybackSource> four{named("a"), named("b"), named("c"), named("d")};
    // The chosen source moves and the others keep their order: index 2 takes c out of a, b, c, d
    // and gives c, a, b, d. Index 0 changes nothing, and the out-of-range values -1 and 4 leave
    // the list as it was.
    const std::pair<int, QStringList> cases[] = {
        {2, {"c", "a", "b", "d"}}, {3, {"d", "a", "b", "c"}}, {1, {"b", "a", "c", "d"}},
        {0, {"a", "b", "c", "d"}}, {-1, {"a", "b", "c", "d"}}, {4, {"a", "b", "c", "d"}},
    };
    for (const auto &[index, ids] : cases) EXPECT_EQ(idsOf(orderPlaybackSources(four, index)), ids) << index;
}

class LaunchTest : public ::testing::Test {
protected:
    // The callbacks capture the fixture, so the context is usable only while the fixture lives.
    // presentAnimeEpisodes is left unset here; the anime test relies on that for its cases without
    // a fallback resolver, and sets it later.
    LaunchTest() {
        context->log = app.container.log();
        context->navigator = &app.container.navigator();
        context->engineSources = [this] { return listed; };
        // Keeps each id asked for, so a test can check both that the drama lookup used the title's
        // id and how often it ran.
        context->presentDramaMatches = [this](qint64 id) {
            askedMatches.append(id);
            return matches;
        };
        // The expectations sit inside the callback, so a lookup under another key fails the test.
        // The anime item is typed "anilist", yet its progress has to be looked up under "anime".
        context->seriesProgress = [this](const QString &type, qint64 id) -> std::optional<SeriesProgress> {
            EXPECT_EQ(type, "anime");
            EXPECT_EQ(id, 154587);
            return progress;
        };
        // Six episodes, with episode 1 at index 0 and episode 6 at index 5.
        for (int i = 1; i <= 6; ++i) season.append(episode(i));
    }

    // The player route of the tests: records the values it was built from.
    BuildPlayer recordingPlayer() {
        // Runs when a launcher builds its route, so the size of launched counts the players
        // opened. The route's name is what topName() reports while that player is on top.
        return [this](const EpisodeLaunchParams &params) {
            launched.append(params);
            PageRoute route;
            route.name = "player";
            return route;
        };
    }

    // Declared before the context, so it is destroyed after it: the context keeps a raw pointer to
    // this app's navigator.
    FakeApp app;
    std::shared_ptr<PlaybackContext> context = std::make_shared<PlaybackContext>();
    QList<SourceDto> listed;
    QList<AsianDramaShow> matches;
    QList<qint64> askedMatches;
    std::optional<SeriesProgress> progress;
    QList<TvEpisode> season;
    QList<EpisodeLaunchParams> launched;
};

TEST_F(LaunchTest, ASeriesPlanStartsAtItsEpisodeResumesAndOrdersItsSources) {
    int preferred = 1;
    // The preference is passed as a function, not a number. Without one the fall-back order is
    // dezo, vevara, razidere; index 1 brings vevara to the front. Episode number 4 becomes index
    // 3.
    auto plan = runAtOnce(buildPlaybackLaunchPlan(context, season, 5000, [&] { return preferred; }, 4, 1396));
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->startEpisodeIndex, 3);
    EXPECT_EQ(plan->startPositionMs, 5000);
    EXPECT_EQ(plan->episodes.size(), 6);
    // No engine source and no drama match: the fall-back identities, the chosen one first.
    EXPECT_EQ(idsOf(plan->sources), (QStringList{"vevara", "dezo", "razidere"}));
    // Exactly one lookup so far: the plan asked for this title once.
    EXPECT_EQ(askedMatches, (QList<qint64>{1396}));

    // An empty function stands for no preference and must be accepted. Episode 99 is not among the
    // six, so the plan starts at the first one.
    plan = runAtOnce(buildPlaybackLaunchPlan(context, season, 0, {}, 99, 1396));
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->startEpisodeIndex, 0);  // not in the season
    EXPECT_FALSE(plan->startPositionMs);    // 0 ms is no resume point

    // A drama match adds rerezo ahead of the three fall-back sources, which keep their own order.
    AsianDramaShow show;
    show.url = "https://drama.example/s";
    matches = {show};
    plan = runAtOnce(buildPlaybackLaunchPlan(context, season, std::nullopt, {}, 1, 1396));
    EXPECT_EQ(idsOf(plan->sources), (QStringList{"rerezo", "dezo", "vevara", "razidere"}));

    // Only rerezo offered and no drama match: no sources, no plan.
    matches.clear();
    // Once the engine lists a source, the fall-back identities no longer apply. rerezo depends on
    // a drama match, and there is none, so nothing is left to play and the result is empty.
    SourceDto rerezo;
    rerezo.id = "rerezo";
    rerezo.kind = "video";
    rerezo.mediaTypes = {"tv"};
    rerezo.enabled = true;
    listed = {rerezo};
    EXPECT_FALSE(runAtOnce(buildPlaybackLaunchPlan(context, season, 1000, {}, 1, 1396)));
}

TEST_F(LaunchTest, AnAnimePlanResumesFromTheStoredProgressUnlessItIsAFilmOrStartsOver) {
    MediaItem item;
    item.id = 154587;
    item.mediaType = "anilist";
    MediaDetails details;
    details.item = item;
    details.idMal = 52991;
    details.episodes = 28;
    details.episodeList = season;
    AnimeEpisodesQuery query{std::nullopt, std::nullopt, "Frieren"};
    // The second value is the episode number and the third its index in the list: episode 3 is
    // stored with index 2, at 61000 ms.
    progress = SeriesProgress{1, 3, 2, 61000, 1400000};

    struct Case {
        const char *what;
        std::optional<QString> format;
        bool startOver;
        std::optional<SeriesProgress> stored;
        int start;
        std::optional<qint64> position;
    };
    // The rows copy progress now, before the loop overwrites it. An episode number of 0 discards
    // the whole record, so neither its index 4 nor its 9000 ms is used. A position of 0 discards
    // only the position: the plan still starts at index 1.
    const Case cases[] = {
        {"stored progress", std::nullopt, false, progress, 2, 61000},
        {"a film starts at the beginning", QStringLiteral("MOVIE"), false, progress, 0, std::nullopt},
        {"start over ignores the progress", std::nullopt, true, progress, 0, std::nullopt},
        {"no progress", std::nullopt, false, std::nullopt, 0, std::nullopt},
        {"an episode number below 1", std::nullopt, false, SeriesProgress{1, 0, 4, 9000, 0}, 0, std::nullopt},
        {"a position of 0", std::nullopt, false, SeriesProgress{1, 2, 1, 0, 0}, 1, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Has to be set before the plan is built, because the builder reads it through the
        // context's callback.
        progress = c.stored;
        details.format = c.format;
        // Preferred index 2 brings hestia to the front here; without the preference the order is
        // artemis, demeter, hestia, dionysus.
        const auto plan = buildAnimePlaybackLaunchPlan(context, query, details, item, [] { return 2; }, c.startOver);
        ASSERT_TRUE(plan);
        EXPECT_EQ(plan->startEpisodeIndex, c.start);
        EXPECT_EQ(plan->startPositionMs, c.position);
        EXPECT_EQ(idsOf(plan->sources), (QStringList{"hestia", "artemis", "demeter", "dionysus"}));
        EXPECT_EQ(plan->malId, 52991);
        EXPECT_EQ(plan->totalEpisodes, 28);
        EXPECT_EQ(plan->episodes.size(), 6);
        EXPECT_FALSE(plan->fallbackResolver);  // no anime-episodes state
    }

    // With a present anime-episodes state: its episodes when the details list none, and the fall-back.
    AnimeEpisodesState state;
    state.animeId = "art-1";
    state.episodes = {episode(1), episode(2)};
    context->presentAnimeEpisodes = [&](const AnimeEpisodesQuery &asked) -> std::optional<AnimeEpisodesState> {
        EXPECT_EQ(asked, query);
        return state;
    };
    // With the list emptied, the two episodes of the state are used; otherwise the season's six
    // would win.
    details.episodeList.clear();
    const auto plan = buildAnimePlaybackLaunchPlan(context, query, details, item, {});
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->episodes.size(), 2);
    EXPECT_TRUE(plan->fallbackResolver);
}

TEST_F(LaunchTest, TheEpisodeLauncherPushesThePlayerAndCompletesWhenItCloses) {
    MediaDetails anilist;
    anilist.item.id = 154587;
    anilist.item.title = "Frieren";
    anilist.item.mediaType = "anilist";
    anilist.idMal = 52991;
    anilist.episodes = 28;
    int noSources = 0, after = 0;
    // Every launch shares these counters, so the totals at the end cover all four launches: three
    // players closed and one notice.
    auto launch = [&](EpisodeLaunch l) {
        l.onNoSources = [&] { ++noSources; };
        l.afterPlayback = [&] { ++after; };
        l.buildPlayer = recordingPlayer();
        return launchEpisodePlayback(context, std::move(l));
    };

    // An AniList title with neither sources nor a resolver: the notice, nothing opened, done at once.
    bool done = false;
    // The lambda is kept in a named variable because a coroutine lambda reads its captures from
    // the lambda object, which must outlive any suspension.
    auto awaitNothing = [&]() -> QCoro::Task<> {
        auto running = launch(EpisodeLaunch{.details = anilist, .episodes = season});
        co_await std::move(running);
        done = true;
    };
    auto nothing = awaitNothing();
    // The coroutine starts running when it is called, so done is already true only if the launch
    // never suspended.
    EXPECT_TRUE(done);
    EXPECT_EQ(noSources, 1);
    EXPECT_TRUE(app.navigator->pushes.isEmpty());
    // afterPlayback belongs to a player that was opened and closed; a launch that opens nothing
    // must not call it.
    EXPECT_EQ(after, 0);

    // With prebuilt anime sources: ordered, played as "anime", done when the player closes.
    done = false;
    auto awaitPlaying = [&]() -> QCoro::Task<> {
        auto running = launch(EpisodeLaunch{.animeSources = QList<PlaybackSource>{named("a"), named("b"), named("c")},
                                            .details = anilist,
                                            .episodeIndex = 3,
                                            .episodes = season,
                                            .preferredSourceIndex = 2,
                                            .initialPositionMs = 42000});
        co_await std::move(running);
        done = true;
    };
    auto playing = awaitPlaying();
    // The launch is suspended for as long as its route is on the navigator.
    EXPECT_FALSE(done);
    EXPECT_EQ(app.navigator->topName(), "player");
    ASSERT_EQ(launched.size(), 1);
    EXPECT_EQ(launched[0].title, "Frieren");
    EXPECT_EQ(launched[0].mediaType, "anime");
    EXPECT_EQ(launched[0].episodeIndex, 3);
    EXPECT_EQ(idsOf(*launched[0].sources), (QStringList{"c", "a", "b"}));
    EXPECT_EQ(launched[0].malId, 52991);
    EXPECT_EQ(launched[0].totalEpisodes, 28);
    EXPECT_EQ(launched[0].initialPositionMs, 42000);
    // 154587 is an AniList id, so it must not be handed on as a TMDB id.
    EXPECT_FALSE(launched[0].tmdbId);
    // Popping the route resumes the launch within this call: afterPlayback has run and done is set
    // before the next line.
    app.navigator->pop();
    EXPECT_TRUE(done);
    EXPECT_EQ(after, 1);

    // A series without a resolver: its episode sources and its TMDB id.
    MediaDetails series;
    series.item.id = 1396;
    series.item.title = "Breaking Bad";
    series.item.mediaType = "tv";
    auto seriesRun = launch(EpisodeLaunch{.details = series, .episodes = season, .preferredSourceIndex = 1});
    ASSERT_EQ(launched.size(), 2);
    EXPECT_EQ(launched[1].mediaType, "tv");
    EXPECT_EQ(launched[1].tmdbId, 1396);
    EXPECT_EQ(idsOf(*launched[1].sources), (QStringList{"vevara", "dezo", "razidere"}));
    EXPECT_FALSE(launched[1].resolver);
    app.navigator->pop();

    // A series with a resolver plays through it alone.
    PlaybackSource::Resolve resolver = [](int) -> QCoro::Task<PlaybackResolveResult> { co_return PlaybackResolveResult{}; };
    auto resolverRun = launch(EpisodeLaunch{.details = series, .episodes = season, .resolver = resolver});
    ASSERT_EQ(launched.size(), 3);
    // The sources are absent, not an empty list, so the player has only the resolver to go by.
    EXPECT_FALSE(launched[2].sources);
    EXPECT_TRUE(launched[2].resolver);
    EXPECT_EQ(launched[2].tmdbId, 1396);
    app.navigator->pop();
    EXPECT_EQ(after, 3);
    EXPECT_EQ(noSources, 1);
}

TEST_F(LaunchTest, TheLiveLauncherOpensAtOnceOrShowsItsMessageForTwoSeconds) {
    QList<std::tuple<QString, std::optional<QString>, QString, int>> built;
    const BuildLivePlayer player = [&](const QString &title, const std::optional<QString> &subtitle, const QString &type,
                                       const QList<PlaybackSource> &sources) {
        built.append({title, subtitle, type, int(sources.size())});
        PageRoute route;
        route.name = "player";
        return route;
    };
    int builds = 0;
    // Counts its calls to show that the launcher asks for the sources just once, even when it
    // finds none.
    auto none = [&] {
        ++builds;
        return QList<PlaybackSource>();
    };

    // A sports event without streams: the message, nothing opened.
    launchPlayback(context, none, player, "Final", QStringLiteral("Premier League"), QStringLiteral("No streams available"),
                   QStringLiteral("#FF202020"));
    EXPECT_EQ(builds, 1);
    EXPECT_TRUE(app.navigator->pushes.isEmpty());
    EXPECT_EQ(app.navigator->snackBarText(), "No streams available");
    EXPECT_EQ(app.navigator->snackBarColor(), "#FF202020");
    // One millisecond short of the limit the message still shows; the next millisecond removes it.
    app.time->advance(kEmptySourcesSnackBarMs - 1);
    EXPECT_EQ(app.navigator->snackBarText(), "No streams available");
    app.time->advance(1);
    EXPECT_EQ(app.navigator->snackBarText(), "");

    // An IPTV channel passes no message: the player opens even without sources.
    launchPlayback(context, none, player, "Channel 5", QStringLiteral("News"));
    ASSERT_EQ(built.size(), 1);
    // The type is "sports" for a news channel too: the live launcher gives this type to whatever
    // it opens.
    EXPECT_EQ(built[0], std::make_tuple(QString("Channel 5"), std::optional<QString>("News"), QString("sports"), 0));
    EXPECT_EQ(app.navigator->depth(), 1);
    EXPECT_EQ(app.navigator->snackBarText(), "");

    // Sources: the player opens, the launcher has already returned.
    launchPlayback(context, [] { return QList<PlaybackSource>{named("x"), named("y")}; }, player, "Derby", std::nullopt,
                   QStringLiteral("No streams available"));
    ASSERT_EQ(built.size(), 2);
    EXPECT_EQ(std::get<3>(built[1]), 2);
    // The channel's player was never closed, so this one is pushed on top of it.
    EXPECT_EQ(app.navigator->depth(), 2);
    app.navigator->closeAll();
}

} // namespace
} // namespace tavro::app
