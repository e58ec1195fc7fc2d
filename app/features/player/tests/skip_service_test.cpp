// Skip times: IntroDB and AniSkip answers into sorted intervals, the time-value heuristic, the rule that a
// value of the wrong type empties the whole lookup, and the requests as they go out (loopback server).

#include "core/net/testing/drive.h"
#include "core/net/testing/fake_http_server.h"
#include "core/testing/fake_app.h"
#include "features/player/playback/skip_service.h"

#include <gtest/gtest.h>

#include <QNetworkAccessManager>

namespace tavro::app {
namespace {

using detail::extractDurationMs;
using detail::parseAniSkipAnswer;
using detail::parseIntroDbAnswer;
using testing::FakeAction;

SkipInterval iv(qint64 start, qint64 end, const char *type) { return {start, end, QString::fromLatin1(type)}; }

// A number up to and including 1000 counts as seconds and is multiplied by 1000; a larger one is
// taken as milliseconds already. The flag switches that guess off, so 1000 gives 1000000 without
// it and 1000 with it.
TEST(SkipTimes, TimeValuesAreSecondsUpTo1000UnlessGivenInMilliseconds) {
    // Results are rounded to whole milliseconds, halves away from zero: 12.3456 s is 12345.6 ms
    // and becomes 12346, -0.0005 s is -0.5 ms and becomes -1, and 2.5 ms becomes 3. Numbers inside
    // text count, with spaces around them ignored. Other JSON types, unreadable text and a huge
    // value such as 1e300 give no value instead of zero.
    const std::tuple<const char *, bool, std::optional<qint64>> cases[] = {
        {"30", false, 30000},      {"1000", false, 1000000},  {"1001", false, 1001},  {"1000", true, 1000},
        {"12.3456", false, 12346}, {"-0.0005", false, -1},    {"2.5", true, 3},       {"\"90.5\"", false, 90500},
        {"\" 45 \"", false, 45000}, {"\"soon\"", false, std::nullopt}, {"true", false, std::nullopt},
        {"null", false, std::nullopt}, {"[1]", false, std::nullopt}, {"1e300", false, std::nullopt},
    };
    for (const auto &[json, millis, ms] : cases)
        EXPECT_EQ(extractDurationMs(EngineJson::parse(json), millis), ms) << json << " " << millis;
}

// The seconds-or-milliseconds guess also decides the order here: the credits at 3000 stay 3000 ms
// and come before the preview at 5, which becomes 5000 ms.
TEST(SkipTimes, IntroDbShapesLabelsAndSorting) {
    struct Case {
        const char *what;
        const char *body;
        // The requested episode. With 1 and 2 set, a list entry for episode 3 is dropped while an
        // entry that names no episode stays; left empty, both count.
        std::optional<int> season, episode;
        QList<SkipInterval> intervals;
    };
    // A damaged time costs only its own interval, as with the start "x", but a season given as
    // text or segments given as an object empties the answer, valid intervals included. Under
    // segments a missing, numeric or unlisted type falls back to Intro, so "preview" there gives
    // Intro although the top-level key preview gives Preview.
    const Case cases[] = {
        {"one intro in seconds", R"({"intro": {"start": 30, "end": 90}})", {}, {}, {iv(30000, 90000, "Intro")}},
        {"the same in milliseconds", R"({"intro": {"start_ms": 30000, "end_ms": 90000}})", {}, {}, {iv(30000, 90000, "Intro")}},
        {"start_ms wins over start", R"({"recap": {"start_ms": 1000, "start": 5, "endTime": 20}})", {}, {},
         {iv(1000, 20000, "Recap")}},
        {"lists, kinds and sorting",
         R"({"credits": [{"start": 3000, "end": 3100}], "outro": {"start": 2900, "end": 2950},
             "preview": [{"start": 5, "end": 6}, 7], "intro": "garbage"})",
         {}, {}, {iv(2900, 2950, "Outro"), iv(3000, 3100, "Credits"), iv(5000, 6000, "Preview")}},
        {"segments by type",
         R"({"segments": [{"type": "END_CREDITS", "start": 100, "end": 200}, {"type": "outro", "start": 300, "end": 400},
                          {"segment_type": "Recap", "start": 1, "end": 2}, {"start": 50, "end": 60},
                          {"type": "preview", "start": 70, "end": 80}, {"type": 7, "start": 90, "end": 95}]})",
         {}, {}, {iv(1000, 2000, "Recap"), iv(50000, 60000, "Intro"), iv(70000, 80000, "Intro"),
                  iv(90000, 95000, "Intro"), iv(100000, 200000, "Credits"), iv(300000, 400000, "Outro")}},
        {"end not after start, missing or unreadable times",
         R"({"intro": [{"start": 90, "end": 90}, {"start": 10}, {"start": "x", "end": 20}, {"start": "5", "end": "9"}]})",
         {}, {}, {iv(5000, 9000, "Intro")}},
        {"data list", R"({"data": [{"intro": {"start": 1, "end": 2}}, 5, {"outro": {"start": 8, "end": 9}}]})", {}, {},
         {iv(1000, 2000, "Intro"), iv(8000, 9000, "Outro")}},
        {"a list keeps the requested episode and entries without one",
         R"([{"season": 1, "episode": 2, "intro": {"start": 10, "end": 20}},
             {"season": 1, "episode": 3, "intro": {"start": 30, "end": 40}},
             {"intro": {"start": 50, "end": 60}}, "text"])",
         1, 2, {iv(10000, 20000, "Intro"), iv(50000, 60000, "Intro")}},
        {"without a requested episode every entry counts",
         R"([{"season": 1, "episode": 3, "intro": {"start": 30, "end": 40}}])", {}, {}, {iv(30000, 40000, "Intro")}},
        {"a season that is not an integer empties the lookup",
         R"([{"season": "1", "episode": 2, "intro": {"start": 10, "end": 20}}, {"intro": {"start": 50, "end": 60}}])",
         1, 2, {}},
        {"segments that are not a list empty the lookup",
         R"({"intro": {"start": 1, "end": 2}, "segments": {"start": 3, "end": 4}})", {}, {}, {}},
        {"not JSON", "<html>", {}, {}, {}},
        {"another JSON value", "42", {}, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(parseIntroDbAnswer(c.body, c.season, c.episode), c.intervals);
    }
}

// AniSkip times are seconds whatever their size: 1300.5 becomes 1300500, where the guess used for
// IntroDB would read a value above 1000 as milliseconds.
TEST(SkipTimes, AniSkipLabelsAndTheWrongTypeRule) {
    // Of the nine results three are dropped without harm to the rest: the one whose end equals its
    // start, the one with no interval and the one with no endTime. A missing skipType counts as an
    // opening, so the 50 to 60 entry is kept.
    const char *results = R"({"found": true, "results": [
        {"skipType": "ed", "interval": {"startTime": 1300.5, "endTime": 1390}},
        {"skipType": "op", "interval": {"startTime": 90, "endTime": 180.25}},
        {"skipType": "mixed-op", "interval": {"startTime": 10, "endTime": 20}},
        {"skipType": "mixed-ed", "interval": {"startTime": 30, "endTime": 40}},
        {"skipType": "recap", "interval": {"startTime": 0, "endTime": 5}},
        {"interval": {"startTime": 50, "endTime": 60}},
        {"skipType": "op", "interval": {"startTime": 70, "endTime": 70}},
        {"skipType": "op"},
        {"skipType": "op", "interval": {"startTime": 70}}
    ]})";
    EXPECT_EQ(parseAniSkipAnswer(results),
              (QList<SkipInterval>{iv(0, 5000, "Recap"), iv(10000, 20000, "Opening"), iv(30000, 40000, "Ending"),
                                   iv(50000, 60000, "Opening"), iv(90000, 180250, "Opening"), iv(1300500, 1390000, "Ending")}));
    // found has to be the boolean true; absent, false or the text "yes" gives nothing. The rows
    // with a second result start with a valid 1 to 2 interval, so an empty list shows that one
    // wrong type discards the readable entries too, unlike a missing field, which skips just its
    // own entry.
    const char *empty[] = {
        R"({"found": false, "results": [{"interval": {"startTime": 1, "endTime": 2}}]})",
        R"({"results": [{"interval": {"startTime": 1, "endTime": 2}}]})",
        R"({"found": "yes", "results": [{"interval": {"startTime": 1, "endTime": 2}}]})",
        R"({"found": true, "results": {"interval": {"startTime": 1, "endTime": 2}}})",
        R"({"found": true, "results": [{"interval": {"startTime": 1, "endTime": 2}}, {"interval": [1, 2]}]})",
        R"({"found": true, "results": [{"interval": {"startTime": 1, "endTime": 2}}, {"interval": {"startTime": "1", "endTime": 2}}]})",
        R"({"found": true, "results": [{"interval": {"startTime": 1, "endTime": 2}}, {"skipType": 3, "interval": {"startTime": 5, "endTime": 6}}]})",
        R"({"found": true})",
        "[]",
        "nope",
    };
    for (const char *body : empty) EXPECT_TRUE(parseAniSkipAnswer(body).isEmpty()) << body;
    // Seconds are cut, not rounded: 90999 ms prints as 90s.
    EXPECT_EQ(iv(30000, 90999, "Intro").toString(), "SkipInterval(Intro: 30s - 90s)");
}

TEST(SkipTimes, RequestsGoToTheConfiguredRootsAndNeverFail) {
    testing::FakeApp app;
    QNetworkAccessManager network;
    ApiClientFactory factory(network, *app.time);
    testing::FakeHttpServer server;
    // The handler matches the path without its query, while target in the checks below includes
    // it.
    server.setHandler([](const testing::RecordedRequest &request) {
        if (request.path == "/v2/media")
            return FakeAction::json(200, R"({"intro": {"start": 30, "end": 90}})");
        // This answer is for the path without the /aniskip prefix. The configured root adds the
        // prefix, so the request misses this branch and gets the 500; a service that lost the
        // prefix would find an opening here and fail the empty check.
        if (request.path == "/v2/skip-times/21/7")
            return FakeAction::json(200, R"({"found": true, "results": [{"skipType": "op", "interval": {"startTime": 1, "endTime": 2}}]})");
        return FakeAction::json(500, "{}");
    });
    const AppConfig config = AppConfig{}.withIntrodbBaseUrl(server.origin()).withAniskipBaseUrl(server.origin() + "/aniskip");
    SkipService skips(factory, config, app.container.log());
    const auto fast = [] { return 0; };

    auto movie = testing::drive(skips.getTmdbSkipTimes(550), *app.time, fast);
    EXPECT_EQ(movie.get(), (QList<SkipInterval>{iv(30000, 90000, "Intro")}));
    const auto &first = server.requests().back();
    EXPECT_EQ(first.target, "/v2/media?tmdb_id=550");
    EXPECT_TRUE(first.header("User-Agent").startsWith("Mozilla/5.0 (Windows NT 10.0; Win64; x64)"));
    EXPECT_EQ(first.header("Accept"), "application/json");

    auto episode = testing::drive(skips.getTmdbSkipTimes(1399, 2, 5), *app.time, fast);
    // The handler gives the same body for every media query, so the size shows only that an answer
    // was read; the target check is what tells the episode request apart.
    EXPECT_EQ(episode.get().size(), 1);
    EXPECT_EQ(server.requests().back().target, "/v2/media?tmdb_id=1399&season=2&episode=5");

    // AniSkip's path under its own root; the server answers it with 500 (retried, then empty, never thrown).
    auto anime = testing::drive(skips.getAnimeSkipTimes(21, 7), *app.time, testing::retryingStep());
    EXPECT_TRUE(anime.get().isEmpty());
    // The path of the configured root is kept in front of the API path, and types is repeated once
    // per kind instead of being joined into one value.
    EXPECT_EQ(server.requests().back().target,
              "/aniskip/v2/skip-times/21/7?types=op&types=ed&types=recap&types=mixed-op&types=mixed-ed&episodeLength=0");

    // No configured root: no request, nothing found.
    const auto before = server.requests().size();
    SkipService off(factory, AppConfig{}, app.container.log());
    EXPECT_TRUE(testing::drive(off.getAnimeSkipTimes(21, 7), *app.time, fast).get().isEmpty());
    // The count was taken after the retries above, so an unchanged number means the unconfigured
    // service sent nothing.
    EXPECT_EQ(server.requests().size(), before);
}

} // namespace
} // namespace tavro::app
