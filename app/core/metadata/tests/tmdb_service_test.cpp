#include "core/metadata/tmdb_service.h"
#include "core/net/testing/drive.h"
#include "core/net/testing/fake_http_server.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>

namespace tavro::app {
namespace {

using testing::FakeAction;
using testing::FakeHttpServer;
using testing::FakeTime;
using testing::RecordedRequest;
using Query = QList<QPair<QString, QString>>;

QByteArray json(const QJsonObject &object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

QJsonObject title(int id, bool poster = true, const char *type = nullptr) {
    QJsonObject o{{"id", id}, {"title", QStringLiteral("T%1").arg(id)}};
    if (poster) o.insert("poster_path", QStringLiteral("/p%1.jpg").arg(id));
    if (type) o.insert("media_type", type);
    return o;
}

QJsonArray titles(int from, int count, bool poster = true) {
    QJsonArray out;
    for (int i = 0; i < count; ++i) out.append(title(from + i, poster));
    return out;
}

class TmdbServiceTest : public ::testing::Test {
protected:
    TmdbServiceTest() {
        server.setHandler([this](const RecordedRequest &r) {
            const auto found = routes.find(r.path);
            return found == routes.end() ? FakeAction::json(404, R"({"status_message":"nope"})") : found->second;
        });
    }

    template <typename T>
    testing::Finished<T> run(QCoro::Task<T> task) {
        // Fake time moves only between network turns: enough for the retry's waits.
        return testing::drive(std::move(task), time, [this] { return ++turns % 4 == 0 ? 50 : 0; });
    }

    FakeTime time;
    QNetworkAccessManager network;
    FakeHttpServer server;
    ApiClientFactory factory{network, time};
    TmdbService service{factory, {.apiRoot = server.origin() + "/3", .readAccessToken = "read-token"}, "vi-VN"};
    std::map<QString, FakeAction> routes;
    int turns = 0;
};

// Every operation: the request it sends (path and query in order, after the client's language).
TEST_F(TmdbServiceTest, OperationsSendTheirExactRequests) {
    struct Case {
        const char *name;
        std::function<QCoro::Task<bool>(TmdbService &)> call;
        QString path;
        Query query;
    };
    const auto ignore = [](auto task) -> QCoro::Task<bool> {
        (void)co_await std::move(task);
        co_return true;
    };
    const Case cases[] = {
        {"trending", [&](TmdbService &s) { return ignore(s.getTrending()); }, "/3/trending/all/day", {}},
        {"popular", [&](TmdbService &s) { return ignore(s.getPopularMovies()); }, "/3/movie/popular", {{"page", "1"}}},
        {"top rated", [&](TmdbService &s) { return ignore(s.getTopRatedMovies()); }, "/3/movie/top_rated", {{"page", "1"}}},
        {"now playing", [&](TmdbService &s) { return ignore(s.getNowPlayingMovies()); }, "/3/movie/now_playing", {{"page", "1"}}},
        {"popular tv", [&](TmdbService &s) { return ignore(s.getPopularTv()); }, "/3/tv/popular", {{"page", "1"}}},
        {"by genre", [&](TmdbService &s) { return ignore(s.getByGenre(28)); }, "/3/discover/movie",
         {{"page", "1"}, {"include_adult", "false"}, {"include_video", "true"}, {"sort_by", "popularity.desc"},
          {"with_genres", "28"}}},
        {"discover tv, every filter", [&](TmdbService &s) {
             return ignore(s.discover("tv", {16, 35}, 3, "vote_average.desc",
                                      {.originCountry = "KR", .originalLanguage = "ko", .year = 2020}));
         }, "/3/discover/tv",
         {{"page", "3"}, {"include_adult", "false"}, {"include_video", "true"}, {"sort_by", "vote_average.desc"},
          {"with_genres", "16,35"}, {"vote_count.gte", "100"}, {"first_air_date_year", "2020"},
          {"with_origin_country", "KR"}, {"with_original_language", "ko"}}},
        {"discover movie, filters left out", [&](TmdbService &s) {
             return ignore(s.discover("movie", {}, 1, "", {.originCountry = "ALL", .originalLanguage = "ALL", .year = 1899}));
         }, "/3/discover/movie",
         {{"page", "1"}, {"include_adult", "false"}, {"include_video", "true"}, {"sort_by", "popularity.desc"}}},
        {"discover movie year", [&](TmdbService &s) { return ignore(s.discover("movie", {}, 2, "release_date.desc", {.year = 2001})); },
         "/3/discover/movie",
         {{"page", "2"}, {"include_adult", "false"}, {"include_video", "true"}, {"sort_by", "release_date.desc"},
          {"primary_release_year", "2001"}}},
        {"search", [&](TmdbService &s) { return ignore(s.searchMulti(" dune & co ")); }, "/3/search/multi",
         {{"query", " dune & co "}, {"page", "1"}, {"include_adult", "false"}}},
        {"details", [&](TmdbService &s) { return ignore(s.getDetails(550, "movie")); }, "/3/movie/550",
         {{"append_to_response", "videos,credits,recommendations,similar,external_ids"}}},
        {"season", [&](TmdbService &s) { return ignore(s.getTvSeasonEpisodes(1399, 2)); }, "/3/tv/1399/season/2", {}},
        {"person", [&](TmdbService &s) { return ignore(s.getPersonDetails(287)); }, "/3/person/287",
         {{"append_to_response", "combined_credits"}}},
        {"genres", [&](TmdbService &s) { return ignore(s.getGenres("tv")); }, "/3/genre/tv/list", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        routes[c.path] = FakeAction::json(200, R"({"id":1,"title":"x"})");
        auto done = run(c.call(service));
        ASSERT_FALSE(done.error);
        ASSERT_EQ(server.requests().size(), 1);
        const auto &r = server.requests().front();
        EXPECT_EQ(r.method, "GET");
        EXPECT_EQ(r.path, c.path);
        Query expected{{"language", "vi-VN"}};
        expected.append(c.query);
        EXPECT_EQ(r.query, expected);
        EXPECT_EQ(r.header("Authorization"), "Bearer read-token");
        EXPECT_EQ(r.header("Accept"), "application/json");
        EXPECT_EQ(r.header("Content-Type"), "application/json");
        EXPECT_EQ(r.header("User-Agent"), "TavroTV/1.0");
    }
}

// The run's configuration gives the root and the token; without a token no Authorization header goes out
// (not even an empty bearer), and the service's 401 is what the caller sees.
TEST_F(TmdbServiceTest, ConfigurationGivesRootAndTokenAndNoTokenSendsNoAuthorization) {
    const AppConfig config = AppConfig{}.withTmdbApiBaseUrl(server.origin() + "/3").withTmdbReadToken("run-token");
    EXPECT_EQ(TmdbServiceConfig::from(config).apiRoot, server.origin() + "/3");
    routes["/3/genre/movie/list"] = FakeAction::json(200, R"({"genres":[]})");
    TmdbService configured{factory, TmdbServiceConfig::from(config), "en-US"};
    ASSERT_FALSE(run(configured.getGenres("movie")).error);
    EXPECT_EQ(server.requests().back().header("Authorization"), "Bearer run-token");

    routes["/3/movie/popular"] = FakeAction::json(401, R"({"status_message":"Invalid API key"})");
    TmdbService tokenless{factory, TmdbServiceConfig::from(config.withTmdbReadToken({})), "en-US"};
    EXPECT_TRUE(run(tokenless.getPopularMovies()).error);
    const auto &r = server.requests().back();
    EXPECT_EQ(r.path, "/3/movie/popular");
    EXPECT_FALSE(std::any_of(r.headers.begin(), r.headers.end(),
                             [](const auto &h) { return h.first.compare("Authorization", Qt::CaseInsensitive) == 0; }));
}

TEST_F(TmdbServiceTest, ListsKeepOnlyUsableEntries) {
    routes["/3/trending/all/day"] = FakeAction::json(200, json({{"results", QJsonArray{title(1), title(2, false), title(3, false, "tv")}}}));
    routes["/3/tv/popular"] = FakeAction::json(200, json({{"results", QJsonArray{title(4, false)}}}));
    routes["/3/search/multi"] = FakeAction::json(200, json({{"results", QJsonArray{title(5, true, "person"), title(6, true, "tv"), title(7, false, "movie"), title(8, true, "movie")}}}));
    routes["/3/movie/popular"] = FakeAction::json(200, R"({"page":1})");

    auto trending = run(service.getTrending()).get();
    ASSERT_EQ(trending.size(), 1);
    EXPECT_EQ(trending[0].id, 1);
    auto tv = run(service.getPopularTv()).get();
    ASSERT_EQ(tv.size(), 1);  // no artwork filter on the plain rows
    EXPECT_EQ(tv[0].mediaType, "tv");
    auto found = run(service.searchMulti("x")).get();
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found[0].id, 6);
    EXPECT_EQ(found[1].id, 8);
    EXPECT_TRUE(run(service.getPopularMovies()).get().isEmpty());

    server.clearRequests();
    EXPECT_TRUE(run(service.searchMulti("   ")).get().isEmpty());
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(TmdbServiceTest, DetailsCollectRecommendationsSeasonsAndIds) {
    struct Case {
        const char *name;
        int firstPage;
        std::optional<FakeAction> page2;  // empty: must not be asked for
        int similar;
        int expectedRecommendations;
    };
    const Case cases[] = {
        {"full first page, second page fetched", 20, FakeAction::json(200, json({{"results", titles(200, 30)}})), 10, 40},
        // 18 usable on the first page (the title itself and one without a poster are not), then similar ones.
        {"full first page, second page fails", 20, FakeAction::json(500, "{}"), 30, 38},
        {"short first page", 19, std::nullopt, 5, 22},
        {"second page not JSON", 20, FakeAction::json(200, "<html>"), 3, 21},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        QJsonArray first = titles(100, c.firstPage);
        first.replace(0, title(1399));  // the title itself is never recommended
        first.replace(1, title(101, false));  // nor one without a poster
        QJsonObject body{{"id", 1399}, {"name", "Show"}, {"status", "Ended"},
                         {"recommendations", QJsonObject{{"results", first}}},
                         {"similar", QJsonObject{{"results", titles(300, c.similar)}}},
                         {"seasons", QJsonArray{QJsonObject{{"season_number", 0}, {"name", "Specials"}},
                                                QJsonObject{{"season_number", 1}, {"name", "S1"}, {"episode_count", 10}}}},
                         {"external_ids", QJsonObject{{"imdb_id", "tt0944947"}}},
                         {"videos", QJsonObject{{"results", QJsonArray{QJsonObject{{"key", "abc"}}}}}},
                         {"credits", QJsonObject{{"cast", titles(500, 15)}}}};
        routes["/3/tv/1399"] = FakeAction::json(200, json(body));
        if (c.page2) routes["/3/tv/1399/recommendations"] = *c.page2;
        else routes.erase("/3/tv/1399/recommendations");
        const auto started = server.requests().size();
        auto done = run(service.getDetails(1399, "tv"));
        const MediaDetails details = done.get();
        const bool askedPage2 = std::any_of(server.requests().begin() + started, server.requests().end(),
                                            [](const RecordedRequest &r) { return r.path.endsWith("/recommendations"); });
        EXPECT_EQ(askedPage2, c.page2.has_value());
        EXPECT_EQ(details.recommendations.size(), c.expectedRecommendations);
        QSet<qint64> ids;
        for (const auto &r : details.recommendations) {
            EXPECT_NE(r.id, 1399);
            EXPECT_TRUE(r.posterPath.has_value());
            EXPECT_EQ(r.mediaType, "tv");
            ids.insert(r.id);
        }
        EXPECT_EQ(ids.size(), details.recommendations.size());
        EXPECT_EQ(details.numberOfSeasons, 1);  // absent: one season
        ASSERT_EQ(details.seasons.size(), 1);
        EXPECT_EQ(details.seasons[0].seasonNumber, 1);
        EXPECT_EQ(details.imdbId, "tt0944947");
        EXPECT_EQ(details.status, "Ended");
        EXPECT_EQ(details.cast.size(), 12);
        ASSERT_EQ(details.videos.size(), 1);
        EXPECT_EQ(details.item.title, "Show");
    }
    // Similar titles fill at most 20 places, and only up to 40 in all.
    routes["/3/tv/1399"] = FakeAction::json(200, json({{"id", 1399}, {"name", "S"},
        {"similar", QJsonObject{{"results", titles(300, 30)}}}, {"number_of_seasons", 4}}));
    const MediaDetails onlySimilar = run(service.getDetails(1399, "tv")).get();
    EXPECT_EQ(onlySimilar.recommendations.size(), 20);
    EXPECT_EQ(onlySimilar.numberOfSeasons, 4);
    EXPECT_FALSE(onlySimilar.imdbId.has_value());

    // An imdb_id of another type is dropped (the external id then stands in); the detail still reads.
    const std::pair<QJsonValue, std::optional<QString>> ids[] = {
        {QJsonValue(12345), QString("tt1")}, {QJsonValue(QJsonObject{{"x", 1}}), QString("tt1")},
        {QJsonValue(QJsonValue::Null), QString("tt1")}, {QJsonValue(""), std::nullopt}};
    for (const auto &[value, expected] : ids) {
        routes["/3/tv/1399"] = FakeAction::json(200, json({{"id", 1399}, {"name", "S"}, {"imdb_id", value},
                                                           {"external_ids", QJsonObject{{"imdb_id", "tt1"}}}}));
        const auto read = run(service.getDetails(1399, "tv"));
        ASSERT_FALSE(read.error);
        EXPECT_EQ(read.get().imdbId, expected);
    }
}

// Bodies a broken or hostile server may send: the operations that pass failures on fail with a clear
// error, the person and the genres give their empty results, nothing crashes.
TEST_F(TmdbServiceTest, HostileBodiesGiveErrorsOrEmptyResults) {
    const struct {
        const char *name;
        FakeAction action;
    } bodies[] = {
        {"not JSON", FakeAction::json(200, "<html>oops</html>")},
        {"JSON array", FakeAction::json(200, "[1,2]")},
        {"results not a list", FakeAction::json(200, R"({"results":"x","episodes":7,"genres":{}})")},
        {"entries of the wrong type", FakeAction::json(200, R"({"results":[{"id":"1","title":5}],"episodes":[3],"genres":[{"id":"a"}],"name":7,"title":[]})")},
        {"truncated", FakeAction::truncated(R"({"results":[{"id":1,"title":"x","poster_path":"/p"}]})")},
        {"server error", FakeAction::json(404, "{}")},
    };
    for (const auto &b : bodies) {
        SCOPED_TRACE(b.name);
        for (const char *path : {"/3/movie/popular", "/3/tv/1/season/1", "/3/movie/1", "/3/person/1", "/3/genre/movie/list"}) {
            routes[path] = b.action;
        }
        EXPECT_TRUE(run(service.getPopularMovies()).error);
        EXPECT_TRUE(run(service.getTvSeasonEpisodes(1, 1)).error);
        EXPECT_TRUE(run(service.getDetails(1, "movie")).error);
        auto person = run(service.getPersonDetails(1));
        ASSERT_FALSE(person.error);
        EXPECT_FALSE(person.value->has_value());
        auto genres = run(service.getGenres("movie"));
        ASSERT_FALSE(genres.error);
        EXPECT_TRUE(genres.value->isEmpty());
    }
    // The service's order is the order shown (not the ids' order); an id listed twice counts once.
    routes["/3/genre/movie/list"] = FakeAction::json(
        200, R"({"genres":[{"id":28,"name":"Action"},{"id":12,"name":"Adventure"},{"id":28,"name":"Again"}]})");
    EXPECT_EQ(run(service.getGenres("movie")).get(), (TmdbGenreList{{28, "Action"}, {12, "Adventure"}}));
    routes["/3/person/1"] = FakeAction::json(200, R"({"id":1,"name":"Ann","combined_credits":{"cast":[]}})");
    const auto person = run(service.getPersonDetails(1)).get();
    ASSERT_TRUE(person.has_value());
    EXPECT_EQ(person->name, "Ann");
}

TEST(TmdbLanguage, FollowsTheLocaleCode) {
    for (const auto &[locale, tag] : std::initializer_list<std::pair<QString, QString>>{
             {"en", "en-US"}, {"vi", "vi-VN"}, {"zh", "zh-CN"}, {"fr", "en-US"}, {"", "en-US"}, {"zh-TW", "en-US"}}) {
        EXPECT_EQ(tmdbLanguageFor(locale), tag) << locale.toStdString();
    }
    FakeTime time;
    QNetworkAccessManager network;
    ApiClientFactory factory(network, time);
    TmdbServiceProvider provider(factory, {});
    const auto english = provider.serviceFor("en");
    EXPECT_EQ(provider.serviceFor("fr"), english);  // same language, same client
    const auto chinese = provider.serviceFor("zh");
    EXPECT_NE(chinese, english);
    EXPECT_EQ(chinese->language(), "zh-CN");
}

} // namespace
} // namespace tavro::app
