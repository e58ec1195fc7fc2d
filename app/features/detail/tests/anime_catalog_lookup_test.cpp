// The anime catalogue look-up: its plan, the query it sends, how it reads answers, and the 2500 ms budget
// on fake time against a scripted engine.

#include "content/anime_catalog_lookup.h"
#include "core/net/testing/drive.h"
#include "core/testing/fake_app.h"
#include "features/detail/testing/scripted_engine.h"

#include <QNetworkAccessManager>

#include <gtest/gtest.h>

namespace tavro::app {
namespace {

using testing::catalogue;
using testing::FakeApp;
using testing::ScriptedEngine;

// Flattens a plan to "catalogue>resolver" strings, so that one comparison checks both the order of
// the entries and which video resolver each catalogue feeds.
QStringList planIds(const QList<AnimeCatalogPlanEntry> &plan) {
    QStringList out;
    for (const auto &e : plan) out.append(e.catalogId + QStringLiteral(">") + e.videoResolverId);
    return out;
}

TEST(AnimeCatalogPlan, BuiltInEngineOrderAndExclusions) {
    // With no sources listed at all, the plan falls back to four built-in catalogues in a fixed
    // order.
    EXPECT_EQ(planIds(animeCatalogPlan({})),
              (QStringList{"artemis_catalog>artemis", "demeter_catalog>demeter", "hestia_catalog>hestia",
                           "dionysus_catalog>dionysus"}));
    // Video sources only, or catalogues for other media: still the built-in plan.
    EXPECT_EQ(animeCatalogPlan({catalogue("artemis", 0, true, {"anime"}, "video"), catalogue("x_catalog", 0, true, {"movie"})}).size(), 4);

    // hades and orion carry priorities 0 and 1, so they would lead the plan if they were not
    // excluded. With the disabled entry gone as well, priorities 2, 3 and 7 remain, which gives
    // hera, ares, zeus whatever the order of the list.
    const QList<SourceDto> listed{catalogue("zeus_catalog", 7), catalogue("hades_catalog", 0), catalogue("off_catalog", 0, false),
                                  catalogue("hera_catalog_catalog", 2), catalogue("orion_catalog", 1),
                                  catalogue("ares_catalog", 3)};
    const auto plan = animeCatalogPlan(listed);
    // By priority; disabled and excluded dropped; only the first "_catalog" goes.
    EXPECT_EQ(planIds(plan), (QStringList{"hera_catalog_catalog>hera_catalog", "ares_catalog>ares", "zeus_catalog>zeus"}));
    // An entry made from a listed source carries that source along. The assertion guards the
    // dereference on the next line.
    ASSERT_TRUE(plan[0].descriptor.has_value());
    EXPECT_EQ(plan[0].descriptor->id, "hera_catalog_catalog");
    // The exclusion check takes the bare resolver id, without the "_catalog" ending.
    for (const char *excluded : {"hades", "nereus", "orion", "erebus"}) EXPECT_TRUE(isExcludedAnimeVideoSource(excluded));
    EXPECT_FALSE(isExcludedAnimeVideoSource("artemis"));
    // The way back: from a video resolver id to the id of the catalogue to ask for it.
    EXPECT_EQ(resolveAnimeCatalogTarget(listed, "artemis"), "artemis_catalog");
}

TEST(AnimeEpisodesStateTest, MatchForStoredAndArtemisFallback) {
    // Matches are keyed by video resolver id. The first field is the anime id that the fallback
    // below relies on.
    AnimeEpisodesState state{"42", {}, {{"demeter", {"demeter", "d1", {}}}}};
    EXPECT_EQ(state.matchFor("demeter")->id, "d1");
    EXPECT_FALSE(state.matchFor("artemis"));  // there are matches, so no fallback
    AnimeEpisodesState bare{"42", {}, {}};
    ASSERT_TRUE(bare.matchFor("artemis"));
    // With no matches stored, the state's own anime id serves as the artemis match. Other
    // resolvers get nothing, and neither does artemis when that id is empty.
    EXPECT_EQ(bare.matchFor("artemis")->id, "42");
    EXPECT_FALSE(bare.matchFor("hestia"));
    EXPECT_FALSE((AnimeEpisodesState{"", {}, {}}.matchFor("artemis")));
}

// Runs single look-ups to their end on fake time. The members are declared in dependency order:
// the factory needs the network and the clock, and the anime service needs the factory and the
// engine.
class LookupTest : public ::testing::Test {
protected:
    std::optional<AnimeProviderMatch> lookup(const QString &catalogId, std::optional<QString> romaji, const QString &title) {
        // "artemis" is the video resolver id that a match is filed under, whichever catalogue id
        // is asked. The tests below rely on the two being separate.
        auto task = lookupAnimeCatalogMatch(catalogId, engine, anime, std::move(romaji), title, "artemis", app.container.log());
        return testing::drive(std::move(task), *app.time).get();
    }

    FakeApp app;
    QNetworkAccessManager network;
    ApiClientFactory factory{network, *app.time};
    std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>(*app.time);
    std::shared_ptr<HiAnimeService> anime = std::make_shared<HiAnimeService>(factory, engine);
};

TEST_F(LookupTest, QueryParametersAndRomaji) {
    // The fields are delay, result and error. An empty last field means the call succeeds.
    engine->answers["a_catalog"] = {0, EngineJson{{"id", "x"}}, {}};
    // A missing romaji title leaves the key out of the query, while an empty one is still sent as
    // "".
    lookup("a_catalog", std::nullopt, "Frieren");
    lookup("a_catalog", QString(""), "Frieren");
    lookup("a_catalog", QString("Sousou no Frieren"), "Frieren");
    // The parameters are compared as dumped text, so key order counts: mode, title, then
    // romajiTitle. A dump with sorted keys would put romajiTitle before title and fail here.
    EXPECT_EQ(engine->calls, (QStringList{
                                 R"(invoke a_catalog {"mode":"searchBestMatch","title":"Frieren"})",
                                 R"(invoke a_catalog {"mode":"searchBestMatch","title":"Frieren","romajiTitle":""})",
                                 R"(invoke a_catalog {"mode":"searchBestMatch","title":"Frieren","romajiTitle":"Sousou no Frieren"})",
                             }));
}

TEST_F(LookupTest, AnswersReadAsMatchOrNothing) {
    struct Case {
        EngineJson result;
        std::optional<QString> id;
    };
    // A match needs an object with a usable "id". A number is turned into text, so 123 reads as
    // "123", while an empty, missing or null id gives nothing. An array or a bare string gives
    // nothing either, even when the string looks like an id.
    const Case cases[] = {
        {EngineJson{{"id", 123}}, QString("123")},
        {EngineJson{{"id", "abc"}, {"title", "Frieren"}}, QString("abc")},
        {EngineJson{{"id", ""}}, std::nullopt},
        {EngineJson{{"title", "no id"}}, std::nullopt},
        {EngineJson{{"id", nullptr}}, std::nullopt},
        {EngineJson::array({1, 2}), std::nullopt},
        {EngineJson("123"), std::nullopt},
    };
    for (const Case &c : cases) {
        engine->answers["a_catalog"] = {0, c.result, {}};
        const auto match = lookup("a_catalog", std::nullopt, "T");
        // Stops the test on a mismatch, so that `*c.id` below is read only when both sides hold a
        // value.
        ASSERT_EQ(match.has_value(), c.id.has_value()) << c.result.dump();
        if (match) {
            EXPECT_EQ(match->id, *c.id);
            // The match names the video resolver passed to the look-up, not "a_catalog", which was
            // the source queried.
            EXPECT_EQ(match->sourceId, "artemis");
            EXPECT_TRUE(match->episodes.isEmpty());
        }
    }
}

TEST_F(LookupTest, ErrorsAreLoggedAndGiveNothingNoEngineAsksNothing) {
    // The engine throws this message. The look-up catches it, writes one log line with the
    // catalogue id and returns no match, so a caller never sees the exception.
    engine->answers["a_catalog"] = {0, {}, QString("resolver exploded")};
    EXPECT_FALSE(lookup("a_catalog", std::nullopt, "T"));
    EXPECT_EQ(app.log->linesStartingWith("[animeEpisodesProvider] "),
              QStringList{"[animeEpisodesProvider] Failed to query a_catalog: TavroEngineException: resolver exploded"});
    // A null engine is accepted, and so is leaving out the log.
    auto task = lookupAnimeCatalogMatch("a_catalog", nullptr, anime, std::nullopt, "T", "artemis");
    EXPECT_FALSE(testing::drive(std::move(task), *app.time).get());
    // The single call is the one from the failing look-up above; the look-up without an engine
    // added none.
    EXPECT_EQ(engine->calls.size(), 1);
}

TEST_F(LookupTest, AMatchRegistersItsCatalogueWithTheAnimeService) {
    // artemis comes before hestia by priority, so hestia can lead the pairs below only because its
    // match was registered. The two "video" entries are the counterparts the catalogues are paired
    // with.
    engine->sources = {catalogue("artemis_catalog", 0), catalogue("hestia_catalog", 1), catalogue("artemis", 0, true, {"anime"}, "video"),
                       catalogue("hestia", 0, true, {"anime"}, "video")};
    engine->answers["hestia_catalog"] = {0, EngineJson{{"id", "h-9"}, {"title", "Frieren"}}, {}};
    ASSERT_TRUE(lookup("hestia_catalog", std::nullopt, "Frieren"));
    // Requests for that anime id now ask the matching catalogue first.
    const auto pairs = testing::drive(anime->pairedSources("h-9"), *app.time).get();
    // Registering a match only changes the order: both pairs are still offered.
    ASSERT_EQ(pairs.size(), 2);
    EXPECT_EQ(pairs[0].first.id, "hestia_catalog");
}

// The budgeted run over four catalogues, each scripted with a delay and an answer.
class BudgetTest : public LookupTest {
protected:
    // `done` is kept apart from `state` because a run may properly end with no state, which would
    // otherwise look like one that has not ended.
    struct Outcome {
        bool done = false;
        qint64 atMs = -1;
        std::optional<AnimeEpisodesState> state;
    };

    // Starts a run and returns its owner. The caller has to hold on to it, since dropping it
    // cancels the result. The callback writes to the fixture and not through the returned pointer,
    // because a run with nothing to ask ends before the caller has that pointer.
    std::unique_ptr<AnimeCatalogLookup> start(const QList<SourceDto> &sources, int budgetMs = kAnimeLookupBudgetMs) {
        // The backdrop address is there so that a test can check it is never sent to a catalogue.
        AnimeCatalogLookup::Inputs inputs{animeCatalogPlan(sources), engine, anime,
                                          AnimeEpisodesQuery{QString("https://img/backdrop.jpg"), std::nullopt, "Frieren"}, budgetMs};
        return std::make_unique<AnimeCatalogLookup>(std::move(inputs), *app.time, app.container.log(),
                                                    [this](std::optional<AnimeEpisodesState> state) {
                                                        outcome.done = true;
                                                        outcome.atMs = app.time->monotonicMs();
                                                        outcome.state = std::move(state);
                                                    });
    }
    static EngineJson id(const char *value) { return EngineJson{{"id", value}}; }

    Outcome outcome;
    const QList<SourceDto> twoCatalogues{catalogue("artemis_catalog", 0), catalogue("demeter_catalog", 1)};
};

TEST_F(BudgetTest, AMatchAt300MsEndsTheWaitAtTheBudgetWhileAnotherIsSilent) {
    // artemis stays silent far past the budget. demeter's match at 300 ms cannot end the wait by
    // itself, because a catalogue ahead of it in the plan may still answer in time.
    engine->answers["artemis_catalog"] = {10'000, EngineJson(), {}};
    engine->answers["demeter_catalog"] = {300, id("d-1"), {}};
    auto run = start(twoCatalogues);
    // One millisecond short of the 2500 ms budget, to pin the exact moment at which the wait ends.
    app.time->advance(2499);
    EXPECT_FALSE(outcome.done);
    app.time->advance(1);
    ASSERT_TRUE(outcome.done);
    EXPECT_EQ(outcome.atMs, 2500);
    ASSERT_TRUE(outcome.state);
    EXPECT_EQ(outcome.state->animeId, "d-1");
    EXPECT_EQ(outcome.state->matches.values(), (QList<AnimeProviderMatch>{{"demeter", "d-1", {}}}));
    // Both started at once; the backdrop went nowhere.
    EXPECT_EQ(engine->calls.size(), 2);
    EXPECT_FALSE(engine->calls.join(' ').contains("backdrop"));
}

TEST_F(BudgetTest, NoMatchWaitsForEveryCatalogueNotJustTheBudget) {
    // An empty object and a null value are both answers without a match. The budget passes at 2500
    // ms with nothing found, so the run goes on until the last catalogue has answered at 10000 ms.
    engine->answers["artemis_catalog"] = {10'000, EngineJson::object(), {}};
    engine->answers["demeter_catalog"] = {100, EngineJson(), {}};
    auto run = start(twoCatalogues);
    app.time->advance(9'999);
    EXPECT_FALSE(outcome.done);
    app.time->advance(1);
    ASSERT_TRUE(outcome.done);
    EXPECT_EQ(outcome.atMs, 10'000);
    EXPECT_FALSE(outcome.state);
}

TEST_F(BudgetTest, ThePriorityCatalogueWinsTheIdNotTheFirstToAnswer) {
    // demeter answers 800 ms earlier, but artemis is first in the plan, so its id becomes the
    // anime id. Both matches are kept in the state.
    engine->answers["artemis_catalog"] = {900, id("a-1"), {}};
    engine->answers["demeter_catalog"] = {100, id("d-1"), {}};
    auto run = start(twoCatalogues);
    app.time->advance(900);
    ASSERT_TRUE(outcome.done);
    EXPECT_EQ(outcome.atMs, 900);  // every catalogue answered before the budget
    EXPECT_EQ(outcome.state->animeId, "a-1");
    EXPECT_EQ(outcome.state->matches.values(), (QList<AnimeProviderMatch>{{"artemis", "a-1", {}}, {"demeter", "d-1", {}}}));
}

TEST_F(BudgetTest, AfterTheBudgetTheFirstMatchEndsTheWaitAndLateMatchesStillRegister) {
    const QList<SourceDto> three{catalogue("artemis_catalog", 0), catalogue("demeter_catalog", 1), catalogue("hestia_catalog", 2)};
    engine->sources = three;
    engine->sources.append({catalogue("artemis", 0, true, {"anime"}, "video"), catalogue("hestia", 0, true, {"anime"}, "video")});
    // The timeline: demeter finds nothing at 100 ms, the budget passes at 2500 ms without a match,
    // hestia's match ends the wait at 3000 ms, and artemis answers at 8000 ms, after the result
    // was delivered.
    engine->answers["artemis_catalog"] = {8'000, id("late"), {}};
    engine->answers["demeter_catalog"] = {100, EngineJson(), {}};
    engine->answers["hestia_catalog"] = {3'000, id("h-1"), {}};
    auto run = start(three);
    app.time->advance(2'999);
    EXPECT_FALSE(outcome.done);
    app.time->advance(1);
    ASSERT_TRUE(outcome.done);
    EXPECT_EQ(outcome.state->animeId, "h-1");
    EXPECT_EQ(outcome.state->matches.size(), 1);
    // Moves the clock from 3000 to 8000 ms, just far enough for the artemis answer.
    app.time->advance(5'000);
    EXPECT_EQ(outcome.state->matches.size(), 1);  // the late match is not in the state
    const auto pairs = testing::drive(anime->pairedSources("late"), *app.time).get();
    ASSERT_FALSE(pairs.isEmpty());
    EXPECT_EQ(pairs[0].first.id, "artemis_catalog");  // but it registered itself
}

TEST_F(BudgetTest, FailedQueriesCountAsNoMatchEmptyPlanAndNoEngineEndAtOnce) {
    // The failure at 50 ms counts as an answer, so the run is complete when demeter replies at 60
    // ms and need not wait for the budget.
    engine->answers["artemis_catalog"] = {50, {}, QString("boom")};
    engine->answers["demeter_catalog"] = {60, id("d-2"), {}};
    auto run = start(twoCatalogues);
    app.time->advance(60);
    ASSERT_TRUE(outcome.done);
    EXPECT_EQ(outcome.state->animeId, "d-2");
    EXPECT_EQ(app.log->linesStartingWith("[animeEpisodesProvider] Failed to query artemis_catalog").size(), 1);

    // Only excluded catalogues: nothing to ask.
    outcome = {};
    // Unlike an empty source list, a list whose only anime catalogue is excluded gives an empty
    // plan and no built-in fallback. The run ends without the clock moving.
    auto empty = start({catalogue("hades_catalog", 0)});
    EXPECT_TRUE(outcome.done);
    EXPECT_FALSE(outcome.state);

    outcome = {};
    // Clears only the fixture's pointer, so `start` passes a null engine; the anime service was
    // built with the engine and is unaffected.
    engine.reset();
    auto noEngine = start(twoCatalogues);
    app.time->flush();
    EXPECT_TRUE(outcome.done);
    EXPECT_FALSE(outcome.state);
    // A finished run leaves no budget timer behind.
    EXPECT_EQ(app.time->pendingTimers(), 0);
}

TEST_F(BudgetTest, DroppingTheRunCancelsItsTimerAndItsResult) {
    engine->answers["artemis_catalog"] = {5'000, id("a"), {}};
    engine->answers["demeter_catalog"] = {5'000, id("d"), {}};
    auto run = start(twoCatalogues);
    // Dropped while both queries are under way. The callback refers to the fixture, so it must not
    // be called once its run is gone.
    run.reset();
    app.time->advance(6'000);
    EXPECT_FALSE(outcome.done);
    EXPECT_EQ(engine->finished.size(), 2);  // the queries themselves ran to their end
}

} // namespace
} // namespace tavro::app
