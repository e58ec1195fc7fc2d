// The detail providers: keep-alive times on the fake clock, the two detail sources, the season cache, the
// series progress following the playback store, the anime look-up following its inputs.

#include "core/net/testing/drive.h"
#include "core/stores/testing/store_fixture.h"
#include "features/detail/detail_providers.h"
#include "features/detail/testing/fake_detail_sources.h"
#include "features/detail/testing/scripted_engine.h"

#include <QNetworkAccessManager>

#include <gtest/gtest.h>

namespace tavro::app {
namespace {

using testing::catalogue;
using testing::FakeDetailSources;
using testing::makeEpisodes;
using testing::ScriptedEngine;

// The smallest details a test can recognise: the id and type echo the request, which shows that
// the answer belongs to it.
MediaDetails detailsOf(qint64 id, const QString &type, const QString &title = QStringLiteral("Title")) {
    MediaDetails d;
    d.item.id = id;
    d.item.mediaType = type;
    d.item.title = title;
    return d;
}

class DetailProvidersTest : public testing::StoreFixture {
protected:
    // The providers are built in the constructor body, when all the members they refer to exist.
    // Details are scripted by default; seasons, people and AniList titles are left to the tests
    // that need them.
    DetailProvidersTest() {
        start();
        sources.onDetails = [](qint64 id, const QString &type) { return detailsOf(id, type); };
        providers = std::make_unique<DetailProviders>(
            app.container, DetailProvidersServices{sources, *service, engineState, engineSources, anime});
    }
    // Widened before multiplying, so the milliseconds are not computed in int.
    void advanceSeconds(int s) { app.time->advance(qint64(s) * 1000); }

    FakeDetailSources sources{*app.time};
    QNetworkAccessManager network;
    ApiClientFactory factory{network, *app.time};
    std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>(*app.time);
    EngineClientState engineState{engine};
    StateHolder<QList<SourceDto>> engineSources;
    EngineServiceProvider<HiAnimeService> anime{
        engineState, [this](const std::shared_ptr<TavroEngineClient> &e) { return std::make_shared<HiAnimeService>(factory, e); }};
    // Declared last and so destroyed first, before the sources and the engine state it refers to.
    std::unique_ptr<DetailProviders> providers;
};

TEST_F(DetailProvidersTest, DetailsStayThreeHundredSecondsFromTheFirstRequest) {
    const DetailKey key{550, "movie"};
    {
        // With no delay scripted, the details are loaded by the time the handle is returned. The
        // handle is let go at the closing brace.
        auto handle = providers->movieDetail(key);
        ASSERT_FALSE(handle->state().value().loading);
        EXPECT_EQ(handle->state().value().value->value().item.id, 550);
    }
    // Closed after 10 s: a return within the 300 s is served from the entry.
    advanceSeconds(10);
    // Now 299 s after the first request, one second before the entry expires.
    advanceSeconds(289);
    EXPECT_EQ(providers->liveMovieDetails(), 1);
    { auto again = providers->movieDetail(key); }
    EXPECT_EQ(sources.calls, QStringList{"details movie 550"});
    // The 300 s count from the first request. Opening the entry again at 299 s did not extend
    // them, so it goes now.
    advanceSeconds(1);
    EXPECT_EQ(providers->liveMovieDetails(), 0);
    { auto later = providers->movieDetail(key); }
    EXPECT_EQ(sources.calls.size(), 2);

    // Watched past the 300 s: kept while watched, dropped at once when let go after that.
    sources.calls.clear();
    // Opened at 300 s and held for 400 s, well past its own keep-alive time.
    auto watched = providers->movieDetail({551, "tv"});
    advanceSeconds(400);
    EXPECT_EQ(providers->liveMovieDetails(), 1);  // 550's second entry went at its own 300 s
    watched = {};
    EXPECT_EQ(providers->liveMovieDetails(), 0);
}

TEST_F(DetailProvidersTest, AnilistTitlesAskAnilistAndItsFailureIsNoDetailsWhileTmdbFailuresAreErrors) {
    sources.onAnilist = [](qint64) { return std::optional<MediaDetails>(); };
    auto anilist = providers->movieDetail({21, "anilist"});
    EXPECT_EQ(sources.calls, QStringList{"anilist 21"});
    const MovieDetailValue value = anilist->state().value();
    EXPECT_FALSE(value.loading);
    EXPECT_FALSE(value.error);
    // Two levels of optional: the outer one says that loading finished with a value, the inner one
    // whether there are details. An AniList title that is not found has the first without the
    // second, and no error.
    ASSERT_TRUE(value.value.has_value());
    EXPECT_FALSE(value.value->has_value());

    // For a TMDB title the exception's text becomes the error of the state.
    sources.onDetails = [](qint64, const QString &) -> MediaDetails { throw std::runtime_error("HTTP 500"); };
    auto failed = providers->movieDetail({9, "movie"});
    EXPECT_TRUE(failed->state().value().hasError());
    EXPECT_EQ(*failed->state().value().error, "HTTP 500");
}

TEST_F(DetailProvidersTest, ANewMetadataClientLoadsTmdbDataAgainButNotAnilist) {
    sources.delayMs = 100;
    sources.onAnilist = [](qint64 id) { return std::optional<MediaDetails>(detailsOf(id, "anilist")); };
    sources.onSeason = [](qint64, int season) { return makeEpisodes(3, season); };
    auto movie = providers->movieDetail({1, "movie"});
    auto anime = providers->movieDetail({2, "anilist"});
    // The season number comes first in the key and the series id second, the reverse of the
    // recorded call "season 7 1".
    auto season = providers->seasonEpisodes({1, 7});
    EXPECT_TRUE(movie->state().value().loading);
    app.time->advance(100);
    EXPECT_FALSE(movie->state().value().loading);
    sources.calls.clear();

    // The new requests are recorded at once, before their 100 ms delay. The AniList title is open
    // too, but asks nothing again.
    sources.changes.set(1);
    EXPECT_EQ(sources.calls, (QStringList{"details movie 1", "season 7 1"}));
    // While it loads again the earlier value stays.
    EXPECT_TRUE(movie->state().value().loading);
    EXPECT_TRUE(movie->state().value().value.has_value());
    app.time->advance(100);
    EXPECT_FALSE(season->state().value().loading);
}

TEST_F(DetailProvidersTest, SeasonsAreKeptForTheRunFailuresToo) {
    // Counts how often the script runs. Only the first run throws, so a repeated request for
    // season 2 would succeed and reveal that the failure had not been cached.
    int calls = 0;
    sources.onSeason = [&](qint64, int season) -> QList<TvEpisode> {
        if (++calls == 1) throw std::runtime_error("season down");
        return makeEpisodes(5, season);
    };
    {
        auto season = providers->seasonEpisodes({2, 7});
        EXPECT_EQ(*season->state().value().error, "season down");
        // Waiting for the episodes of a failed season rethrows the failure.
        EXPECT_THROW(testing::drive(season->episodes(), *app.time).get(), std::runtime_error);
    }
    // An hour is far beyond the 300 s that movie details are kept.
    advanceSeconds(3600);
    auto again = providers->seasonEpisodes({2, 7});
    EXPECT_EQ(*again->state().value().error, "season down");  // still the cached failure
    auto other = providers->seasonEpisodes({3, 7});
    EXPECT_EQ(testing::drive(other->episodes(), *app.time).get().size(), 5);
    // One run for season 2 and one for season 3; opening season 2 again caused none.
    EXPECT_EQ(calls, 2);
}

TEST_F(DetailProvidersTest, EpisodesAwaitsALoadInProgress) {
    sources.delayMs = 700;
    sources.onSeason = [](qint64, int season) { return makeEpisodes(4, season); };
    auto season = providers->seasonEpisodes({1, 5});
    // The load is still under way here, so the result cannot be ready before the clock reaches 700
    // ms.
    auto result = testing::drive(season->episodes(), *app.time, [] { return 100; });
    EXPECT_EQ(result.get().size(), 4);
    EXPECT_GE(app.time->monotonicMs(), 700);
}

TEST_F(DetailProvidersTest, SeriesProgressFollowsThePlaybackStore) {
    auto progress = providers->seriesProgress({77, "tv"});
    EXPECT_FALSE(progress->state().value());
    // Season 2, episode 5. The provider was opened before this save, so the value has to reach it
    // as a change in the store.
    testing::run(service->saveSeriesProgress("tv", 77, SeriesProgress{2, 5, 4, 61'000, 1'400'000}));
    app.time->flush();
    ASSERT_TRUE(progress->state().value());
    EXPECT_EQ(progress->state().value()->seasonNumber, 2);
    EXPECT_EQ(progress->state().value()->episodeNumber, 5);
    // Another title's progress, or the same id under another type, changes nothing.
    testing::run(service->saveSeriesProgress("anime", 77, SeriesProgress{1, 9, 8, 1, 2}));
    app.time->flush();
    EXPECT_EQ(progress->state().value()->episodeNumber, 5);
    // Progress has no keep-alive time: the entry goes as soon as its last handle does.
    progress = {};
    EXPECT_EQ(providers->liveSeriesProgress(), 0);
}

TEST_F(DetailProvidersTest, PeopleStayThreeHundredSecondsAndFailuresAreNobody) {
    // An unknown person is an empty answer, not an exception, so the state below has a value with
    // nobody in it.
    sources.onPerson = [](qint64 id) {
        if (id == 404) return std::optional<PersonDetails>();
        PersonDetails p;
        p.name = "Ada";
        return std::optional<PersonDetails>(p);
    };
    {
        auto person = providers->personDetails(31);
        EXPECT_EQ(person->state().value().value->value().name, "Ada");
        auto missing = providers->personDetails(404);
        EXPECT_FALSE(missing->state().value().value->has_value());
    }
    advanceSeconds(299);
    // The entry for the missing person is kept as well, so opening it again would not repeat the
    // request.
    EXPECT_EQ(providers->livePeople(), 2);
    { auto again = providers->personDetails(31); }
    EXPECT_EQ(sources.calls.filter("person 31").size(), 1);
    advanceSeconds(1);
    EXPECT_EQ(providers->livePeople(), 0);
}

TEST_F(DetailProvidersTest, AnimeLookupRunsAgainWhenItsInputsChange) {
    engineSources.set({catalogue("artemis_catalog", 0)});
    // Both catalogues are scripted from the start, so the id found shows which source list the
    // look-up used.
    engine->answers["artemis_catalog"] = {200, EngineJson{{"id", "a-1"}}, {}};
    engine->answers["demeter_catalog"] = {200, EngineJson{{"id", "d-1"}}, {}};
    const AnimeEpisodesQuery key{std::nullopt, QString("Sousou no Frieren"), "Frieren"};
    auto lookup = providers->animeEpisodes(key);
    EXPECT_TRUE(lookup->state().value().loading);
    // The only catalogue in the plan has answered, so the result comes at 200 ms without waiting
    // for the budget.
    app.time->advance(200);
    EXPECT_EQ(lookup->state().value().value->value().animeId, "a-1");

    // The catalogue sync replaced the list.
    engineSources.set({catalogue("demeter_catalog", 0)});
    // The running handle follows the new list by itself and shows loading again straight away.
    EXPECT_TRUE(lookup->state().value().loading);
    app.time->advance(200);
    EXPECT_EQ(lookup->state().value().value->value().animeId, "d-1");

    // No engine: no state, at once.
    engineState.set(nullptr);
    app.time->flush();
    EXPECT_FALSE(lookup->state().value().loading);
    // The look-up finished with a value, and that value is empty: having no engine is not an
    // error.
    EXPECT_FALSE(lookup->state().value().value->has_value());

    // The budget is a provider too.
    EXPECT_EQ(providers->animeLookupBudgetMs().value(), 2500);
    lookup = {};
    EXPECT_EQ(providers->liveAnimeLookups(), 0);
}

TEST_F(DetailProvidersTest, PreferredSourceIndexStartsAtZero) {
    EXPECT_EQ(providers->preferredSourceIndex().value(), 0);
}

} // namespace
} // namespace tavro::app
