/*
 * Drives AniListService against a local fake HTTP server and a fake clock, so requests, retries
 * and waits can be checked without the real service. A test queues answers, runs a service
 * coroutine to its end, then looks at the result, the recorded requests or the times they arrived.
 * The fixture's queue, request times and clock are shared by the calls within a test, so tests
 * with several cases clear what they count before the next case. The last tests call static
 * helpers of the service directly and need no server.
 */
#include "core/anilist/anilist_service.h"
#include "core/net/testing/drive.h"
#include "core/net/testing/fake_http_server.h"
#include "core/stores/testing/store_test_support.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QRegularExpression>

#include <deque>

namespace tavro::app {
namespace {

using testing::FakeAction;
using testing::FakeHttpServer;
using testing::FakeTime;
using testing::RecordedRequest;

QByteArray json(const QJsonObject &object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }
QJsonObject parse(const QByteArray &text) { return QJsonDocument::fromJson(text).object(); }

// Token sequence of a GraphQL document: white space runs folded, none around punctuation.
QString normalised(QString document) {
    // Folding must come first: it leaves single blanks, and the replacement then removes those
    // next to punctuation. For example, "query ($id: Int) { Media }" becomes
    // "query($id:Int){Media}". Layout changes in the client's text therefore do not fail a test,
    // while a changed, missing or reordered field does.
    document = document.simplified();
    static const QRegularExpression aroundPunctuation(QStringLiteral("\\s*([{}()\\[\\],:])\\s*"));
    document.replace(aroundPunctuation, QStringLiteral("\\1"));
    return document;
}

// The eight documents as AniList expects them, written out independently of the client's text.
const char *const kTitle = "title { romaji english native }";
const char *const kCover = "coverImage { extraLarge large }";

// Expands the $TITLE and $COVER placeholders before normalising. They are upper case and the
// replacement is case-sensitive, so GraphQL variables such as $search or $page are left alone.
QString golden(const char *text) {
    return normalised(QString::fromUtf8(text)
                          .replace(QStringLiteral("$TITLE"), QString::fromUtf8(kTitle))
                          .replace(QStringLiteral("$COVER"), QString::fromUtf8(kCover)));
}

// Still holds its placeholders, so it must pass through golden() before it is compared. The score
// is requested as POINT_10_DECIMAL whatever the user's own format is, so entries are read on the 0
// to 10 scale, while a save converts the score to the user's format.
const QString kEntrySelection = QStringLiteral(R"(
  id mediaId status score(format: POINT_10_DECIMAL) progress repeat updatedAt
  media {
    id $TITLE $COVER bannerImage description genres seasonYear averageScore format episodes duration
    nextAiringEpisode { episode airingAt timeUntilAiring }
  })");

// Builds a media object with its id worked into the titles and image addresses, so an assertion
// shows which object a value came from. The banner and native title are null, and status, format,
// type and nextAiringEpisode are absent unless extra adds them.
QJsonObject media(int id, QJsonObject extra = {}) {
    QJsonObject m{{"id", id},
                  {"title", QJsonObject{{"romaji", QStringLiteral("Romaji %1").arg(id)},
                                        {"english", QStringLiteral("English %1").arg(id)},
                                        {"native", QJsonValue()}}},
                  {"coverImage", QJsonObject{{"extraLarge", QStringLiteral("https://img/xl%1.jpg").arg(id)},
                                             {"large", QStringLiteral("https://img/l%1.jpg").arg(id)}}},
                  {"bannerImage", QJsonValue()},
                  {"description", "<p>Story</p>"},
                  {"genres", QJsonArray{"Action"}},
                  {"seasonYear", 2021},
                  {"averageScore", 78},
                  {"episodes", 12},
                  {"duration", 24}};
    // A key in extra replaces the default value whole; nested objects are not merged. Passing a
    // new title object, for instance, drops all three default titles.
    for (auto it = extra.begin(); it != extra.end(); ++it) m.insert(it.key(), it.value());
    return m;
}

QJsonObject listEntry(int id, int mediaId, const char *status, double score, int progress) {
    return QJsonObject{{"id", id},      {"mediaId", mediaId},     {"status", status},          {"score", score},
                       {"progress", progress}, {"repeat", 0}, {"updatedAt", 1700000000}, {"media", media(mediaId)}};
}

// Member order matters here, because C++ initialises members in the order of declaration: factory
// is built from network and time, and service from factory and the address of server. Moving
// service above server would ask for an address before the server exists.
class AniListServiceTest : public ::testing::Test {
protected:
    AniListServiceTest() {
        server.setHandler([this](const RecordedRequest &r) {
            // The time is noted on arrival, before an answer is chosen, so the difference between
            // two entries is the wait before a retry plus the time the exchange took.
            requestTimes.push_back(time.monotonicMs());
            if (answers.empty()) return FakeAction::json(200, R"({"data":{}})");
            FakeAction next = answers.front();
            // The last queued answer is never removed and serves further requests. One call of
            // answer() is thus enough for several operations, and a test that wants a different
            // answer has to clear the queue first, or the old one is still in front.
            if (answers.size() > 1) answers.pop_front();
            (void)r;
            return next;
        });
    }

    template <typename T>
    testing::Finished<T> run(QCoro::Task<T> task) {
        // The callback gives the milliseconds by which the clock moves on each turn: 100 on every
        // fourth turn and 0 on the others. The slow pace lets network events be handled between
        // steps, so a request does not seem to take seconds of fake time. The turn counter carries
        // on from one run to the next.
        return testing::drive(std::move(task), time, [this] { return ++turns % 4 == 0 ? 100 : 0; });
    }
    void answer(QByteArray body, int status = 200, QList<QPair<QByteArray, QByteArray>> headers = {}) {
        answers.push_back({FakeAction::Kind::Respond, status, std::move(body), std::move(headers)});
    }
    // The index counts from the last clearRequests(), and at() requires that the request was
    // really made.
    QJsonObject sentBody(int i = 0) const { return parse(server.requests().at(i).body); }

    FakeTime time;
    QNetworkAccessManager network;
    FakeHttpServer server;
    ApiClientFactory factory{network, time};
    AniListService service{factory, {.endpoint = server.origin()}};
    std::deque<FakeAction> answers;
    std::vector<qint64> requestTimes;
    int turns = 0;
};

// Every operation: its document (token by token), its variables and its headers.
TEST_F(AniListServiceTest, OperationsSendTheirDocumentsAndVariables) {
    // The operations return different types, while the table needs one, so this wraps a task of
    // any type into one that gives true. Failures are swallowed because the default answer has an
    // empty data object, which an operation may refuse; only the request sent matters here. The
    // task is taken by value so that the coroutine owns it while it waits.
    const auto ignore = [](auto task) -> QCoro::Task<bool> {
        try {
            (void)co_await std::move(task);
        } catch (...) {
        }
        co_return true;
    };
    struct Case {
        const char *name;
        // A callable and not a task, because a QCoro::Task starts running as soon as it is
        // created. Stored tasks would send their requests while the table is being built, before
        // the loop clears the recorded ones.
        std::function<QCoro::Task<bool>()> call;
        QString document;
        QJsonObject variables;
        QByteArray authorization;
    };
    // Input handling shows in the variables: the id look-up trims its title to "Frieren", while
    // the search passes its text on with blanks, quote and brace. As the text travels as a
    // variable and not inside the document, such characters cannot change the query. The airing
    // range of 1000 to 605800 spans 604800 seconds, which is seven days.
    const Case cases[] = {
        {"id look-up", [&] { return ignore(service.findAniListIdsByTitle("  Frieren  ")); },
         golden("query ($search: String) { Media(search: $search, type: ANIME) { id idMal } }"),
         {{"search", "Frieren"}}, ""},
        {"browse", [&] {
             // The season goes in as fall and must go out as FALL, the spelling of the GraphQL
             // enum. The page size of 24 and isAdult false are not passed in here; the service
             // adds them.
             return ignore(service.browseAnime("TRENDING_DESC", {.page = 2, .genre = "Drama", .seasonYear = 2023,
                                                                 .season = "fall", .format = "TV"}));
         },
         golden(R"(query ($genre: String, $seasonYear: Int, $season: MediaSeason, $format: MediaFormat,
                          $isAdult: Boolean, $sort: [MediaSort], $page: Int, $perPage: Int) {
                     Page(page: $page, perPage: $perPage) {
                       pageInfo { hasNextPage currentPage total }
                       media(type: ANIME, genre: $genre, seasonYear: $seasonYear, season: $season, format: $format,
                             isAdult: $isAdult, sort: $sort) {
                         id $TITLE $COVER bannerImage description genres seasonYear season averageScore popularity
                         trending status format episodes duration
                       }
                     }
                   })"),
         {{"page", 2}, {"perPage", 24}, {"sort", QJsonArray{"TRENDING_DESC"}}, {"isAdult", false}, {"genre", "Drama"},
          {"seasonYear", 2023}, {"season", "FALL"}, {"format", "TV"}},
         ""},
        {"search", [&] { return ignore(service.searchAnime(" Spy x Family \"}")); },
         golden(R"(query ($search: String) { Page(page: 1, perPage: 24) { media(search: $search, type: ANIME) {
                     id $TITLE $COVER bannerImage description genres seasonYear averageScore format episodes duration
                   } } })"),
         {{"search", " Spy x Family \"}"}}, ""},
        {"airing", [&] { return ignore(service.getAiringSchedule(1000, 605800, 3)); },
         golden(R"(query ($page: Int, $perPage: Int, $start: Int, $end: Int) {
                     Page(page: $page, perPage: $perPage) {
                       pageInfo { hasNextPage }
                       airingSchedules(airingAt_greater: $start, airingAt_lesser: $end, sort: TIME) {
                         episode airingAt
                         media { id $TITLE $COVER bannerImage description genres seasonYear averageScore format
                                 episodes duration isAdult type }
                       }
                     }
                   })"),
         {{"page", 3}, {"perPage", 50}, {"start", 1000}, {"end", 605800}}, ""},
        {"details", [&] { return ignore(service.getAnimeDetails(154587)); },
         golden(R"(query ($id: Int) { Media(id: $id, type: ANIME) {
                     id idMal $TITLE $COVER bannerImage description genres seasonYear season averageScore status
                     format episodes duration
                     nextAiringEpisode { episode airingAt }
                     streamingEpisodes { title thumbnail }
                     trailer { id site }
                     studios(isMain: true) { nodes { name } }
                     relations { edges { relationType(version: 2) node { id type $TITLE $COVER bannerImage
                                 seasonYear averageScore format episodes } } }
                     characters(sort: [ROLE, RELEVANCE], perPage: 16) { edges { role
                         node { id name { full } image { large } }
                         voiceActors(language: JAPANESE, sort: RELEVANCE) { id name { full } image { large } } } }
                     recommendations(page: 1, perPage: 12, sort: RATING_DESC) { nodes { mediaRecommendation {
                         id $TITLE $COVER bannerImage description genres seasonYear averageScore episodes format } } }
                   } })"),
         {{"id", 154587}}, ""},
        {"list collection", [&] { return ignore(service.fetchUserAnimeListCollection("tok-1", 77)); },
         golden(("query ($userId: Int) { MediaListCollection(userId: $userId, type: ANIME) { "
                 "user { mediaListOptions { scoreFormat } } lists { entries { " + kEntrySelection + " } } } }")
                    .toUtf8().constData()),
         {{"userId", 77}}, "Bearer tok-1"},
        {"save with a score", [&] {
             // With POINT_100 the score 7.5 must go out as 75, so the scaling happens before the
             // variables are built.
             return ignore(service.saveMediaListEntry("tok-2", 21, 4, AniListListStatus::paused, 7.5, "POINT_100"));
         },
         golden(("mutation ($mediaId: Int, $status: MediaListStatus, $progress: Int, $score: Float) { "
                 "SaveMediaListEntry(mediaId: $mediaId, status: $status, progress: $progress, score: $score) { " +
                 kEntrySelection + " } }")
                    .toUtf8().constData()),
         {{"mediaId", 21}, {"status", "PAUSED"}, {"progress", 4}, {"score", 75}}, "Bearer tok-2"},
        {"save without a score", [&] {
             // A progress of 0 is a real value and is still sent, whereas a score that was not
             // given is left out of the variables. The document declares $score all the same;
             // GraphQL treats an omitted nullable variable as an argument that was not supplied,
             // which differs from sending null.
             return ignore(service.saveMediaListEntry("tok-2", 21, 0, AniListListStatus::repeating));
         },
         golden(("mutation ($mediaId: Int, $status: MediaListStatus, $progress: Int, $score: Float) { "
                 "SaveMediaListEntry(mediaId: $mediaId, status: $status, progress: $progress, score: $score) { " +
                 kEntrySelection + " } }")
                    .toUtf8().constData()),
         {{"mediaId", 21}, {"status", "REPEATING"}, {"progress", 0}}, "Bearer tok-2"},
        {"delete", [&] { return ignore(service.deleteMediaListEntry("tok-3", 555)); },
         golden("mutation ($id: Int) { DeleteMediaListEntry(id: $id) { deleted } }"), {{"id", 555}}, "Bearer tok-3"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        ASSERT_TRUE(run(c.call()).get());
        // Stops the test on a mismatch, since front() on an empty list would be undefined
        // behaviour. It also shows that no operation sends a second request after the default
        // answer.
        ASSERT_EQ(server.requests().size(), 1);
        const RecordedRequest &r = server.requests().front();
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.path, "/");
        const QJsonObject body = parse(r.body);
        // The query is compared as normalised text but the variables as JSON objects, so the order
        // of the variables does not matter.
        EXPECT_EQ(normalised(body.value("query").toString()), c.document);
        EXPECT_EQ(body.value("variables").toObject(), c.variables);
        // Just query and variables: an additional top-level member would otherwise go unnoticed.
        EXPECT_EQ(body.size(), 2);
        // Operations without a token expect an empty value, so a token from a list call must not
        // leak into a public query.
        EXPECT_EQ(r.header("Authorization"), c.authorization);
        EXPECT_EQ(r.header("Content-Type"), "application/json");
        EXPECT_EQ(r.header("Accept"), "application/json");
        // Only the start is compared, which leaves the rest of the browser string free to change.
        EXPECT_TRUE(r.header("User-Agent").startsWith("Mozilla/5.0 (Windows NT 10.0; Win64; x64)"));
    }
}

TEST_F(AniListServiceTest, BrowseLeavesOutFiltersThatDoNotApply) {
    struct Case {
        AniListBrowseOptions options;
        QStringList present;
        QJsonValue season;
    };
    // "All" and the empty string both mean no filter and must not be sent as values. A season is
    // upper-cased and sent only when it is known, so "Winter" becomes WINTER while "autumn" is
    // dropped. The names in present have to be in alphabetical order, because QJsonObject gives
    // its keys sorted.
    const Case cases[] = {
        {{.genre = "All", .season = "fall"}, {"season"}, "FALL"},
        {{.genre = "", .season = "autumn"}, {}, QJsonValue::Undefined},
        {{.season = "All", .format = ""}, {}, QJsonValue::Undefined},
        {{.season = "Winter", .format = "MOVIE"}, {"format", "season"}, "WINTER"},
    };
    for (const auto &c : cases) {
        // sentBody() reads the first recorded request, so without this each later case would look
        // at the request of the first one.
        server.clearRequests();
        (void)run(service.browseAnime("POPULARITY_DESC", c.options));
        const QJsonObject variables = sentBody().value("variables").toObject();
        QStringList optional = variables.keys();
        for (const char *fixed : {"page", "perPage", "sort", "isAdult"}) optional.removeAll(fixed);
        EXPECT_EQ(optional, c.present);
        // A missing key reads as Undefined, which is not equal to null, so sending the season as
        // an explicit null would fail as well.
        EXPECT_EQ(variables.value("season"), c.season);
        EXPECT_EQ(variables.value("page"), 1);
    }
}

// The retry-after rule: at most two retries, at most 5 s of waiting in all.
TEST_F(AniListServiceTest, RateLimitRetriesFollowRetryAfterWithinFiveSeconds) {
    struct Case {
        const char *name;
        std::vector<std::pair<int, const char *>> replies;  // status, retry-after (null: none)
        int requests;
        bool succeeds;
        std::vector<qint64> gapsMs;  // wait before each retry
    };
    // Waits are added up before a retry is made: 3 s is allowed, but a further 3 s would bring the
    // total to 6 s, so the second 429 goes to the caller. A wait of 60 s is cut to 5 s and uses up
    // the whole budget, so even 1 s more is refused. In the last case 1 s and 2 s fit, and the
    // limit of two retries ends it at the third answer.
    const Case cases[] = {
        {"3 s then 3 s would make 6 s", {{429, "3"}, {429, "3"}}, 2, false, {3000}},
        {"no header: twice at once, then the failure", {{429, nullptr}, {429, nullptr}, {429, nullptr}}, 3, false, {0, 0}},
        {"60 s is clamped to 5 s, once", {{429, "60"}, {429, "1"}}, 2, false, {5000}},
        {"a date counts as no wait", {{429, "Wed, 21 Oct 2015 07:28:00 GMT"}, {200, nullptr}}, 2, true, {0}},
        {"1 s twice, then the third answer stands", {{429, "1"}, {429, " 2 "}, {429, "0"}}, 3, false, {1000, 2000}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        answers.clear();
        // Request times are kept by the fixture and not by the server, so clearing the requests
        // does not reset them; old entries would spoil the gaps below.
        requestTimes.clear();
        for (const auto &[status, retryAfter] : c.replies) {
            QList<QPair<QByteArray, QByteArray>> headers;
            if (retryAfter) headers.append(QPair<QByteArray, QByteArray>("Retry-After", retryAfter));
            answer(status == 200 ? R"({"data":{"Page":{"media":[]}}})" : R"({"errors":[{"message":"Too Many Requests"}]})",
                   status, headers);
        }
        // Without this entry the last 429 would be repeated for any surplus request. With it, one
        // retry too many ends in a 500 and fails the status check as well as the request count.
        answers.push_back(FakeAction::json(500, "{}"));  // never reached
        const auto done = run(service.searchAnime("x"));
        EXPECT_EQ(int(server.requests().size()), c.requests);
        if (c.succeeds) {
            EXPECT_FALSE(done.error);
        } else {
            try {
                (void)done.get();
                ADD_FAILURE() << "expected the 429 to reach the caller";
            } catch (const HttpError &error) {
                ASSERT_TRUE(error.response());
                EXPECT_EQ(error.response()->statusCode, 429);
            }
        }
        // There is one more request than there are waits. The check has to stop the test, because
        // the loop reads requestTimes[i + 1].
        ASSERT_EQ(requestTimes.size(), c.gapsMs.size() + 1);
        for (size_t i = 0; i < c.gapsMs.size(); ++i) {
            const qint64 gap = requestTimes[i + 1] - requestTimes[i];
            // Fake time also moves while a request travels: the bound above leaves room for that, and
            // stays below the next wait a wrong rule could pick.
            EXPECT_GE(gap, c.gapsMs[i]);
            EXPECT_LT(gap, c.gapsMs[i] + 1000);
        }
    }
}

TEST_F(AniListServiceTest, RejectedTokensRaiseTheUnauthorizedException) {
    struct Case {
        const char *name;
        int status;
        QByteArray body;
        QString message;
    };
    // The rejection can sit in the HTTP status, in the status of an error entry or in a message,
    // even when the answer itself is a 200. The text is the first message that is not blank,
    // trimmed: the first row skips "  " and gives "Invalid token". If there is none, or the body
    // is not JSON, the fixed fallback is used.
    const Case cases[] = {
        {"401 with a message", 401, R"({"errors":[{"message":"  "},{"message":" Invalid token "}]})", "Invalid token"},
        {"401 without a message", 401, "<html>nope</html>", AniListService::kUnauthorizedFallback},
        {"400 whose error entry has status 401", 400, R"({"errors":[{"status":401,"message":"Bad"}]})", "Bad"},
        {"400 with invalid_token", 400, R"({"errors":[{"message":"invalid_token: expired"}]})", "invalid_token: expired"},
        {"200 naming the token", 200, R"({"data":null,"errors":[{"message":"Invalid Token"}]})", "Invalid Token"},
        {"200 unauthorized without text", 200, R"({"errors":[{"status":401}]})", AniListService::kUnauthorizedFallback},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        answers.clear();
        // Queued once for the three operations below, as the handler keeps repeating its last
        // answer.
        answer(c.body, c.status);
        for (int op = 0; op < 3; ++op) {
            // These lambdas are coroutines that reach the service through their captures, and a
            // coroutine does not keep its lambda alive. The array therefore has to outlive run();
            // a temporary lambda would leave the suspended coroutine with dangling captures.
            std::function<QCoro::Task<bool>()> call[] = {
                [&]() -> QCoro::Task<bool> { (void)co_await service.fetchUserAnimeListCollection("t", 1); co_return true; },
                [&]() -> QCoro::Task<bool> { (void)co_await service.saveMediaListEntry("t", 1, 1, AniListListStatus::current); co_return true; },
                [&]() -> QCoro::Task<bool> { co_return co_await service.deleteMediaListEntry("t", 1); },
            };
            try {
                (void)run(call[op]()).get();
                ADD_FAILURE() << "operation " << op << " did not fail";
            } catch (const AniListUnauthorizedException &error) {
                EXPECT_EQ(error.message(), c.message);
                EXPECT_EQ(QString::fromUtf8(error.what()), "AniListUnauthorizedException: " + c.message);
            }
        }
    }
    // Browse knows no token: an unauthorized entry in a 200 answer is an invalid answer there.
    answers.clear();
    // The same text that raises the unauthorized exception in the list operations must come out as
    // a plain AniListError here.
    answer(R"({"errors":[{"message":"Invalid token"}]})");
    EXPECT_THROW((void)run(service.browseAnime("TRENDING_DESC")).get(), AniListError);
    // Details and the id look-up give nothing instead.
    answers.clear();
    // Both calls turn even a 401 into an empty result, so their callers cannot tell a refusal from
    // a title that was not found.
    answer(R"({"errors":[{"message":"Invalid token"}]})", 401);
    EXPECT_EQ(run(service.getAnimeDetails(1)).get(), std::nullopt);
    EXPECT_EQ(run(service.findAniListIdsByTitle("x")).get(), AniListIds{});
}

TEST_F(AniListServiceTest, ErrorAnswersGiveTheirTexts) {
    struct Case {
        const char *name;
        int op;  // 0 collection, 1 save, 2 delete, 3 browse, 4 search, 5 airing
        QByteArray body;
        QString message;
    };
    // Error entries are read leniently: " a " is trimmed, the blank text, the null and the object
    // without a message are skipped, and the bare string and number are taken as text, which gives
    // "a; plain; 5". When nothing is left, the text of the operation is used. For browse, the mere
    // presence of errors is a failure: the list in that row is empty and the data is usable, yet
    // the answer is refused.
    const Case cases[] = {
        {"messages joined", 0, R"({"errors":[{"message":" a "},{"message":""},"plain",null,5,{"other":1}]})", "a; plain; 5"},
        {"nothing to say", 0, R"({"errors":[{"message":"  "}]})", AniListService::kCollectionFailed},
        {"errors not a list", 1, R"({"errors":{"message":"x"}})", AniListService::kSaveFailed},
        {"empty body", 2, "", AniListService::kDeleteFailed},
        {"save answer missing", 1, R"({"data":{"SaveMediaListEntry":null}})", AniListService::kSaveFailed},
        {"saved entry without media", 1, R"({"data":{"SaveMediaListEntry":{"id":3}}})", AniListService::kSavedEntryInvalid},
        {"browse error", 3, R"({"data":{"Page":{"media":[]}},"errors":[]})", AniListService::kBrowseInvalid},
        {"browse without body", 3, "", AniListService::kBrowseInvalid},
        {"search error", 4, R"({"errors":[{"message":"x"}]})", AniListService::kSearchInvalid},
        {"airing error", 5, R"({"errors":[{"message":"x"}]})", AniListService::kAiringInvalid},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        answers.clear();
        answer(c.body);
        // Kept in a named variable for the length of the case, since the coroutine uses c and
        // service through the captures of this lambda.
        const auto call = [&]() -> QCoro::Task<bool> {
            switch (c.op) {
            case 0: (void)co_await service.fetchUserAnimeListCollection("t", 1); break;
            case 1: (void)co_await service.saveMediaListEntry("t", 1, 1, AniListListStatus::current); break;
            case 2: (void)co_await service.deleteMediaListEntry("t", 1); break;
            case 3: (void)co_await service.browseAnime("X"); break;
            case 4: (void)co_await service.searchAnime("x"); break;
            default: (void)co_await service.getAiringSchedule(0, 1); break;
            }
            co_return true;
        };
        try {
            (void)run(call()).get();
            ADD_FAILURE() << "no failure";
        } catch (const AniListError &error) {
            EXPECT_EQ(error.message(), c.message);
        }
    }
}

TEST_F(AniListServiceTest, ListOperationsReadTheirAnswers) {
    // Two usable lists with a junk string between them. From the first, entry 1 survives, while
    // the number 5 and the object without media are dropped; from the second, entries 3 and 4
    // survive. That makes three entries, in the order of the answer.
    answer(json({{"data", QJsonObject{{"MediaListCollection",
                                       QJsonObject{{"user", QJsonObject{{"mediaListOptions", QJsonObject{{"scoreFormat", "POINT_5"}}}}},
                                                   {"lists", QJsonArray{QJsonObject{{"entries", QJsonArray{listEntry(1, 21, "current", 7.5, 3), 5, QJsonObject{{"id", 2}}}}},
                                                                        "junk",
                                                                        QJsonObject{{"entries", QJsonArray{listEntry(3, 21, "REPEATING", 9, 1), listEntry(4, 22, "SOMETHING", 0, 0)}}}}}}}}}}));
    const AniListListCollection collection = run(service.fetchUserAnimeListCollection("t", 5)).get();
    EXPECT_EQ(collection.scoreFormat, "POINT_5");
    ASSERT_EQ(collection.entries.size(), 3);  // the same anime twice stays twice
    EXPECT_EQ(collection.entries[0].status, AniListListStatus::current);
    EXPECT_EQ(collection.entries[0].score, 7.5);
    EXPECT_EQ(collection.entries[0].media.title, "English 21");
    EXPECT_EQ(collection.entries[1].status, AniListListStatus::repeating);
    // An unknown status leaves the field empty but keeps the entry, so a status added by AniList
    // does not make anime vanish from the list.
    EXPECT_EQ(collection.entries[2].status, std::nullopt);

    answers.clear();
    answer(R"({"data":{"DeleteMediaListEntry":{"deleted":true}}})");
    EXPECT_TRUE(run(service.deleteMediaListEntry("t", 1)).get());
    answers.clear();
    // Only the JSON boolean true counts as deleted. The string "true" gives false, without an
    // exception.
    answer(R"({"data":{"DeleteMediaListEntry":{"deleted":"true"}}})");
    EXPECT_FALSE(run(service.deleteMediaListEntry("t", 1)).get());
    answers.clear();
    answer(json({{"data", QJsonObject{{"SaveMediaListEntry", listEntry(8, 30, "COMPLETED", 8, 12)}}}}));
    const AniListMediaEntry saved = run(service.saveMediaListEntry("t", 30, 12, AniListListStatus::completed)).get();
    EXPECT_EQ(saved.id, 8);
    EXPECT_EQ(saved.progress, 12);
    // The total is not part of the list entry itself; it comes from the episodes value of the
    // nested media, which is 12 by default.
    EXPECT_EQ(saved.totalEpisodes, 12);
}

TEST_F(AniListServiceTest, MediaBecomesACatalogueCard) {
    // The overview shows the order of cleaning: tags are removed first, giving "Line", the blank
    // run and "onetwo &amp;", and then the white space is folded to one blank. The entity stays as
    // it is.
    const MediaItem full = AniListService::mediaToMediaItem(media(5, {{"bannerImage", "https://img/banner.jpg"},
                                                                      {"description", "<b>Line</b>\n\n one<br>two &amp;"}}));
    EXPECT_EQ(full.id, 5);
    EXPECT_EQ(full.title, "English 5");
    EXPECT_EQ(full.overview, "Line onetwo &amp;");  // tags go without a trace
    EXPECT_EQ(full.posterPath, "https://img/xl5.jpg");
    EXPECT_EQ(full.backdropPath, "https://img/banner.jpg");
    // AniList's average is out of 100 and the card's out of 10, so 78 becomes 7.8.
    EXPECT_DOUBLE_EQ(full.voteAverage, 7.8);
    // Only the season year is known, so the first of January stands in to make a full date.
    EXPECT_EQ(full.releaseDate, "2021-01-01");
    EXPECT_EQ(full.mediaType, "anilist");
    EXPECT_TRUE(full.genreIds.isEmpty());
    EXPECT_EQ(full.genreNames, QStringList{"Action"});
    EXPECT_EQ(full.runtime, 24);
    EXPECT_EQ(full.tagline, "Romaji 5");
    EXPECT_EQ(full.romajiTitle, "Romaji 5");
    EXPECT_EQ(full.originalLanguage, std::nullopt);

    // Leaves out most members to show the fallbacks: romaji for a missing English title, the large
    // cover for a missing extra large one, and empty or zero values for the rest.
    const MediaItem bare = AniListService::mediaToMediaItem(
        QJsonObject{{"id", 6}, {"title", QJsonObject{{"english", QJsonValue()}, {"romaji", "Sousou"}}},
                    {"coverImage", QJsonObject{{"large", "https://img/l.jpg"}}}});
    EXPECT_EQ(bare.title, "Sousou");  // no English title
    EXPECT_EQ(bare.posterPath, "https://img/l.jpg");
    EXPECT_EQ(bare.backdropPath, "https://img/l.jpg");  // the poster stands in for the banner
    EXPECT_EQ(bare.voteAverage, 0);
    EXPECT_EQ(bare.releaseDate, std::nullopt);
    EXPECT_EQ(bare.runtime, std::nullopt);
    EXPECT_EQ(bare.overview, "");
    EXPECT_EQ(AniListService::mediaToMediaItem(QJsonObject{{"id", 7}}).title, "Unknown");

    // Absent and null members are tolerated, as above, but a member of the wrong type rejects the
    // whole item. Numbers are not read from strings, and an id with a fraction such as 7.5 is
    // refused and not rounded.
    const QJsonObject wrongTypes[] = {
        {{"id", "7"}},
        {{"id", 7.5}},
        {{"id", 7}, {"title", "x"}},
        {{"id", 7}, {"title", QJsonObject{{"english", 3}}}},
        {{"id", 7}, {"coverImage", QJsonArray{}}},
        {{"id", 7}, {"genres", "Action"}},
        {{"id", 7}, {"averageScore", "80"}},
        {{"id", 7}, {"description", QJsonObject{}}},
    };
    for (const auto &m : wrongTypes) {
        EXPECT_THROW(AniListService::mediaToMediaItem(m), ResponseFormatError) << json(m).toStdString();
    }
}

TEST_F(AniListServiceTest, DetailsSynthesiseEpisodesAndSeasons) {
    const auto ep = [](const char *title, const char *thumb) { return QJsonObject{{"title", title}, {"thumbnail", thumb}}; };
    struct Case {
        const char *name;
        QJsonObject extra;
        QStringList names;  // synthesised episode names in order
        QStringList stills;
        QString season;     // "" for none
    };
    // A default QJsonValue is null. It is needed to cancel the count of 12 that media() sets,
    // since otherwise the paths for an unknown count would not be reached.
    const QJsonValue none;
    // With no count, a releasing show has the episodes before the next one: next episode 8 gives
    // 7, and next episode 1 gives none and hence no season. A movie counts as one episode, and
    // failing that the streaming list sets the number. Without a banner or thumbnail, the still is
    // the poster, whose address ends in xl9 because the media id is 9. In the row with "Episode 5"
    // first, episode 1 may not take that entry by position, so it gets a made-up name and the
    // poster.
    const Case cases[] = {
        {"twelve episodes, no streaming list", {{"episodes", 12}, {"bannerImage", "https://img/b.jpg"}},
         {"Episode 1", "Episode 2", "Episode 3", "Episode 4", "Episode 5", "Episode 6", "Episode 7", "Episode 8",
          "Episode 9", "Episode 10", "Episode 11", "Episode 12"},
         QStringList(12, "https://img/b.jpg"), "Season 1"},
        {"releasing, next episode 8", {{"episodes", none}, {"status", "RELEASING"},
                                       {"nextAiringEpisode", QJsonObject{{"episode", 8}, {"airingAt", 99}}}},
         {"Episode 1", "Episode 2", "Episode 3", "Episode 4", "Episode 5", "Episode 6", "Episode 7"},
         QStringList(7, "https://img/xl9.jpg"), "Season 1"},
        {"releasing, next episode 1", {{"episodes", none}, {"status", "RELEASING"},
                                       {"nextAiringEpisode", QJsonObject{{"episode", 1}, {"airingAt", 99}}}},
         {}, {}, ""},
        {"a movie without a count", {{"episodes", none}, {"format", "MOVIE"}}, {"Episode 1"}, {"https://img/xl9.jpg"}, "Movie"},
        {"five streaming episodes, not releasing",
         {{"episodes", none}, {"streamingEpisodes", QJsonArray{ep("A", "t1"), ep("B", "t2"), ep("C", "t3"), ep("D", "t4"), ep("E", "t5")}}},
         {"A", "B", "C", "D", "E"}, {"t1", "t2", "t3", "t4", "t5"}, "Season 1"},
        {"numbers in the titles win over positions",
         {{"episodes", 3}, {"streamingEpisodes", QJsonArray{ep("Episode 2 - Two", "t2"), ep("EPISODE   1 - One", "t1"), ep("Extra", "tx")}}},
         {"EPISODE   1 - One", "Episode 2 - Two", "Extra"}, {"t1", "t2", "tx"}, "Season 1"},
        {"a position whose title names another number is skipped",
         {{"episodes", 2}, {"streamingEpisodes", QJsonArray{ep("Episode 5", "t5"), ep("Episode 2", "t2")}}},
         {"Episode 1", "Episode 2"}, {"https://img/xl9.jpg", "t2"}, "Season 1"},
        {"the first of two with one number keeps it",
         {{"episodes", 1}, {"streamingEpisodes", QJsonArray{ep("Episode 1 a", "ta"), ep("Episode 1 b", "tb")}}},
         {"Episode 1 a"}, {"ta"}, "Season 1"},
        {"a hostile count is capped", {{"episodes", 2000000000}}, {}, {}, "Season 1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const MediaDetails details = AniListService::detailsFromMedia(media(9, c.extra));
        // This row leaves its name lists empty and checks only the length. The cap keeps a count
        // of 2000000000 from building a list of that size in memory.
        if (QString(c.name) == "a hostile count is capped") {
            EXPECT_EQ(details.episodeList.size(), AniListService::kMaxSynthesisedEpisodes);
            continue;
        }
        QStringList names, stills;
        for (const auto &e : details.episodeList) {
            names.append(e.name);
            // A missing still becomes "-", so it shows as a mismatch in the comparison below and
            // does not throw in the middle of the loop.
            stills.append(e.stillPath.value_or("-"));
            EXPECT_EQ(e.seasonNumber, 1);
            EXPECT_EQ(e.id, e.episodeNumber);
            EXPECT_EQ(e.voteAverage, 0);
            // The media's duration of 24 minutes is not copied to the single episodes.
            EXPECT_EQ(e.runtime, std::nullopt);
        }
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(stills, c.stills);
        if (c.season.isEmpty()) {
            EXPECT_TRUE(details.seasons.isEmpty());
            EXPECT_EQ(details.numberOfSeasons, 0);
        } else {
            ASSERT_EQ(details.seasons.size(), 1);
            EXPECT_EQ(details.seasons[0].name, c.season);
            // The season's count follows the episodes that were built, so the two cannot disagree
            // when the list comes from streaming entries or the next airing number.
            EXPECT_EQ(details.seasons[0].episodeCount, names.size());
            EXPECT_EQ(details.numberOfSeasons, 1);
        }
    }
}

TEST_F(AniListServiceTest, DetailsReadTheirParts) {
    // Each nested list mixes good entries with broken ones, to show that a bad part is skipped or
    // given a default without losing the details as a whole. The id of each media tells which
    // entry got through.
    answer(json({{"data", QJsonObject{{"Media", media(1, {
        {"idMal", 52991},
        {"season", "fall"},
        {"status", "FINISHED"},
        {"format", "TV"},
        {"trailer", QJsonObject{{"id", "abc"}, {"site", QJsonValue()}}},
        {"studios", QJsonObject{{"nodes", QJsonArray{QJsonObject{{"name", "Madhouse"}}, "x", QJsonObject{}}}}},
        {"nextAiringEpisode", QJsonObject{{"episode", 13}}},
        {"relations", QJsonObject{{"edges", QJsonArray{
            QJsonObject{{"relationType", "SEQUEL"}, {"node", media(2, {{"type", "ANIME"}})}},
            QJsonObject{{"relationType", "SOURCE"}, {"node", media(3, {{"type", "MANGA"}})}},
            QJsonObject{{"node", media(4, {{"type", "ANIME"}})}}}}}},
        {"characters", QJsonObject{{"edges", QJsonArray{
            QJsonObject{{"node", QJsonObject{{"name", QJsonObject{{"full", "Frieren"}}}, {"image", QJsonObject{{"large", "f.jpg"}}}}},
                        {"voiceActors", QJsonArray{QJsonObject{{"name", QJsonObject{{"full", "Atsumi Tanezaki"}}}}}}},
            QJsonObject{{"node", QJsonObject{{"image", QJsonObject{{"medium", "m.jpg"}}}}}, {"voiceActors", QJsonArray{"x"}}},
            QJsonObject{{"role", "MAIN"}}}}}},
        {"recommendations", QJsonObject{{"nodes", QJsonArray{QJsonObject{{"mediaRecommendation", media(8)}},
                                                             QJsonObject{{"mediaRecommendation", QJsonValue()}}}}}},
    })}}}}));
    const std::optional<MediaDetails> details = run(service.getAnimeDetails(1)).get();
    ASSERT_TRUE(details);
    EXPECT_EQ(details->idMal, 52991);
    EXPECT_EQ(details->season, "FALL");
    EXPECT_EQ(details->seasonYear, 2021);
    EXPECT_EQ(details->romaji, "Romaji 1");
    EXPECT_EQ(details->episodes, 12);
    EXPECT_EQ(details->imdbId, std::nullopt);
    EXPECT_TRUE(details->cast.isEmpty());
    // The trailer's site is null in the answer, and YouTube is the default for it.
    EXPECT_EQ(details->videos, (QList<VideoItem>{{"abc", "YouTube", "Trailer"}}));
    EXPECT_EQ(details->studios, QStringList{"Madhouse"});
    EXPECT_EQ(details->nextAiring, std::nullopt);  // no airing time
    // Three edges went in: the manga source is dropped by its type, and the edge without a
    // relation type is kept as RELATED.
    ASSERT_EQ(details->relations.size(), 2);
    EXPECT_EQ(details->relations[0].relationType, "SEQUEL");
    EXPECT_EQ(details->relations[1].relationType, "RELATED");
    EXPECT_EQ(details->relations[1].item.id, 4);
    ASSERT_EQ(details->characters.size(), 2);
    EXPECT_EQ(details->characters[0], (AnimeCharacter{"Frieren", "f.jpg", "Atsumi Tanezaki"}));
    // The second character has no name, no large image and an unusable voice actor, so it gets
    // "Unknown", the medium image and no voice. The third edge has a role but no node and is left
    // out.
    EXPECT_EQ(details->characters[1], (AnimeCharacter{"Unknown", "m.jpg", std::nullopt}));
    ASSERT_EQ(details->recommendations.size(), 1);
    EXPECT_EQ(details->recommendations[0].id, 8);

    answers.clear();
    answer(R"({"data":{"Media":null}})");
    EXPECT_EQ(run(service.getAnimeDetails(1)).get(), std::nullopt);
    answers.clear();
    // An id given as a string makes mediaToMediaItem() throw, but getAnimeDetails() turns that
    // into an empty result too.
    answer(json({{"data", QJsonObject{{"Media", QJsonObject{{"id", "1"}}}}}}));
    EXPECT_EQ(run(service.getAnimeDetails(1)).get(), std::nullopt);
}

TEST_F(AniListServiceTest, AiringScheduleKeepsOnlyUsableSlots) {
    // The defaults make a usable slot, so each row below spells out only what is wrong or special
    // about it.
    const auto slot = [](QJsonObject m, QJsonValue episode = 3, QJsonValue at = 100) {
        return QJsonObject{{"episode", episode}, {"airingAt", at}, {"media", m}};
    };
    // Slot 1 passes although it names neither type nor isAdult, and slot 4 passes with a null
    // type, so missing information does not exclude a slot. Manga, adult titles, a null episode,
    // media that is not an object and a bare number are dropped, which leaves two of seven.
    answer(json({{"data", QJsonObject{{"Page", QJsonObject{{"airingSchedules", QJsonArray{
        slot(media(1)),
        slot(media(2, {{"type", "MANGA"}})),
        slot(media(3, {{"isAdult", true}})),
        slot(media(4, {{"type", QJsonValue()}, {"isAdult", false}})),
        slot(media(5), QJsonValue()),
        QJsonObject{{"episode", 1}, {"airingAt", 1}, {"media", "x"}},
        7}}}}}}}));
    const auto slots = run(service.getAiringSchedule(0, 604800)).get();
    ASSERT_EQ(slots.size(), 2);
    EXPECT_EQ(slots[0].item.id, 1);
    EXPECT_EQ(slots[1].item.id, 4);

    answers.clear();
    // A null episode only loses its own slot, but an episode given as the string "3" fails the
    // whole call, as a wrong type does elsewhere.
    answer(json({{"data", QJsonObject{{"Page", QJsonObject{{"airingSchedules", QJsonArray{slot(media(1), "3")}}}}}}}));
    EXPECT_THROW((void)run(service.getAiringSchedule(0, 1)).get(), ResponseFormatError);
}

TEST_F(AniListServiceTest, IdLookUpNeverFails) {
    EXPECT_EQ(run(service.findAniListIdsByTitle("   ")).get(), AniListIds{});
    // A blank title is answered without asking AniList. This must be checked before the next
    // look-up, which does send a request.
    EXPECT_TRUE(server.requests().isEmpty());
    answer(R"({"data":{"Media":{"id":154587,"idMal":52991.0}}})");
    EXPECT_EQ(run(service.findAniListIdsByTitle("Frieren")).get(), (AniListIds{154587, 52991}));
    // Uses the answer queued above again and gives only the second id. In that answer idMal is
    // written 52991.0, which is accepted because it has no fraction.
    EXPECT_EQ(run(service.findMalIdByTitle("Frieren")).get(), 52991);
    answers.clear();
    answer("garbage", 500);
    EXPECT_EQ(run(service.findAniListIdsByTitle("x")).get(), AniListIds{});
}

TEST_F(AniListServiceTest, CancelledSearchIsNotRetriedOrReportedAsAFailure) {
    // The 2 s wait leaves a window for the cancellation to fall into before a retry could be due.
    answer(R"({"data":{}})", 429, {{"Retry-After", "2"}});
    CancelToken token;
    auto task = service.searchAnime("x", token);
    // Cancelled once AniList has seen the request: while its answer travels or while the retry waits.
    const auto done = testing::drive(std::move(task), time, [&] {
        if (!server.requests().isEmpty()) token.cancel();
        return server.requests().isEmpty() ? 0 : 100;
    });
    // The cancellation must arrive as such, and not as the 429 that the server gave.
    EXPECT_TRUE(isCancellation(done.error));
    EXPECT_EQ(server.requests().size(), 1);
}

TEST(AniListPure, CleanHtml) {
    // A tag needs both brackets, so "x < y" is left alone. Tags leave no blank behind, which joins
    // "a<br/>b" to "ab", and entities are not decoded.
    const std::pair<const char *, const char *> cases[] = {
        {"", ""},
        {"<p>A <i>b</i></p>", "A b"},
        {"  a\n\n\tb  ", "a b"},
        {"x < y", "x < y"},
        {"a<br/>b", "ab"},
        {"Tom &amp; Jerry &quot;", "Tom &amp; Jerry &quot;"},
        {"<a href=\"x\">link</a> (Source: <i>AniList</i>)", "link (Source: AniList)"},
    };
    for (const auto &[in, out] : cases) EXPECT_EQ(AniListService::cleanHtml(in), out) << in;
}

TEST(AniListPure, RetryAfterHeader) {
    // Only whole, non-negative seconds count, with blanks around them allowed. Anything else means
    // no wait, and 60 is cut to 5000 ms for a single wait; the limit on the sum is applied by the
    // retry loop.
    const std::pair<const char *, int> cases[] = {{"3", 3000}, {" 4 ", 4000}, {"60", 5000}, {"-2", 0},
                                                 {"1.5", 0},   {"", 0},       {"soon", 0}};
    for (const auto &[value, ms] : cases) {
        HttpResponse response;
        response.headers = {{"retry-after", value}};
        EXPECT_EQ(AniListService::retryAfterDelayMs(response), ms) << value;
    }
    // A response without the header also gives 0, which means a retry at once and not no retry.
    EXPECT_EQ(AniListService::retryAfterDelayMs(HttpResponse{}), 0);
}

TEST(AniListPure, UnauthorizedErrorEntries) {
    // The status has to be the number 401, as the string does not count, while messages are
    // matched by part and without regard to case. A bare string is not recognised even with the
    // right words, although such strings are used when error texts are joined.
    const std::pair<QJsonValue, bool> cases[] = {
        {QJsonObject{{"status", 401}}, true},
        {QJsonObject{{"status", "401"}}, false},
        {QJsonObject{{"message", "UNAUTHORIZED access"}}, true},
        {QJsonObject{{"message", "Invalid Token"}}, true},
        {QJsonObject{{"message", "Not Found"}, {"status", 404}}, false},
        {QJsonValue("invalid token"), false},
    };
    for (const auto &[entry, expected] : cases) EXPECT_EQ(AniListService::isUnauthorizedErrorEntry(entry), expected);
}

} // namespace
} // namespace tavro::app
