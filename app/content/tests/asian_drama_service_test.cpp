// The Asian-drama catalogue against a loopback edge server and a real storage service over a private
// folder: revalidation, the memory and disk caches, fallbacks, and the catalogue's views.

#include "content/asian_drama_service.h"
#include "core/net/testing/drive.h"
#include "core/net/testing/fake_http_server.h"
#include "core/stores/testing/store_fixture.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>

namespace tavro::app {
namespace {

using testing::FakeAction;
using testing::FakeHttpServer;
using testing::RecordedRequest;

// In milliseconds, the unit in which the tests advance the fake clock.
constexpr qint64 kMinute = 60'000;

// The site goes into the url's host, which is what the service ranks shows by. A tmdbId of 0
// leaves the key out, so the show has no id at all.
QJsonObject show(const QString &slug, const QString &site = "dramanice", qint64 tmdbId = 0) {
    QJsonObject o{{"slug", slug}, {"url", QStringLiteral("https://%1.example/%2").arg(site, slug)},
                  {"title", "Show " + slug}};
    if (tmdbId) o.insert("tmdbId", tmdbId);
    return o;
}

// Slugs are padded to three digits (s000, s001), so text order and number order agree.
QJsonArray shows(int count, const QString &site = "dramanice") {
    QJsonArray out;
    for (int i = 0; i < count; ++i) out.append(show(QStringLiteral("s%1").arg(i, 3, 10, QLatin1Char('0')), site));
    return out;
}

QByteArray compactJson(const QJsonArray &array) { return QJsonDocument(array).toJson(QJsonDocument::Compact); }
QByteArray compactJson(const QJsonObject &object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

FakeAction withEtag(QByteArray content, QByteArray etag) {
    FakeAction action = FakeAction::json(200, std::move(content));
    action.headers.append({"ETag", std::move(etag)});
    return action;
}

QStringList showSlugs(const QList<AsianDramaShow> &list) {
    QStringList out;
    for (const auto &s : list) out.append(s.slug);
    return out;
}

class AsianDramaServiceTest : public testing::StoreFixture {
protected:
    // With nothing queued the server answers 500. The handler reads the list at call time, which
    // lets a test replace the answers between requests.
    AsianDramaServiceTest() {
        server.setHandler([this](const RecordedRequest &) {
            if (answers.isEmpty()) return FakeAction::json(500, "{}");
            return answers.size() == 1 ? answers.front() : answers.takeFirst();
        });
        start();
    }

    // Replaces the service under test with one whose memory is empty, while the storage in
    // `service` keeps what was written. getCatalog() on such a service goes to the network without
    // looking at the disk copy; getMatchesForTmdbId() does read it.
    AsianDramaService &make() {
        drama = std::make_unique<AsianDramaService>(factory, *service, app.container.clock(), app.container.log(),
                                                    AsianDramaService::Options{server.origin()});
        return *drama;
    }

    // Runs a task without moving fake time, unless `moveTime` (for the client's retry waits).
    template <typename T>
    testing::Finished<T> go(QCoro::Task<T> task, bool moveTime = false) {
        // A step of 0 keeps the clock still, so the age of an entry changes only where a test
        // advances it.
        return testing::drive(std::move(task), *app.time, moveTime ? testing::retryingStep() : [] { return 0; });
    }
    // Wraps a task without a result as one of bool so the template above can drive it; callers
    // look at its error.
    testing::Finished<bool> go(QCoro::Task<> task) { return go(testing::ended(std::move(task))); }
    QList<AsianDramaShow> catalog() { return go(drama->getCatalog()).get(); }
    const QList<RecordedRequest> &requests() const { return server.requests(); }

    QNetworkAccessManager network;
    FakeHttpServer server;
    ApiClientFactory factory{network, *app.time};
    QList<FakeAction> answers;  // one per request; the last one repeats
    // Declared last, so it is destroyed before the factory and the server it was built with.
    std::unique_ptr<AsianDramaService> drama;
};

TEST_F(AsianDramaServiceTest, FetchesOnceSharesTheLoadAndRevalidatesWithTheEtagAfterThirtyMinutes) {
    // k and kai are sent last, so their place at the front of the result can come only from the
    // ranking by site.
    QJsonArray catalogue = shows(3, "dramanice");
    catalogue.append(show("k", "kissasiantv"));
    catalogue.append(show("kai", "KaiDrama"));
    answers = {withEtag(compactJson(catalogue), "\"v1\""), FakeAction::json(304, "")};
    auto &s = make();

    // Both tasks exist before either is driven, so the second finds the first one's load still
    // running and has to join it instead of sending its own request.
    auto first = s.getCatalog();
    auto second = s.getCatalog();  // while the first fetch runs
    const auto a = go(std::move(first)).get();
    const auto b = go(std::move(second)).get();
    ASSERT_EQ(requests().size(), 1);
    EXPECT_EQ(a, b);
    EXPECT_EQ(showSlugs(a).mid(0, 2), (QStringList{"k", "kai"})) << "kissasiantv, then kaidrama (any letter case)";
    const auto &r = requests().front();
    EXPECT_EQ(r.path, "/azn/catalog.json");
    EXPECT_EQ(r.header("If-None-Match"), "");
    EXPECT_EQ(r.header("Accept"), "application/json");
    EXPECT_TRUE(r.header("User-Agent").startsWith("Mozilla/5.0 (Macintosh;"));

    const auto storedAfterFetch = service->readAsianCatalogCache();
    ASSERT_TRUE(storedAfterFetch);
    EXPECT_EQ(storedAfterFetch->value("etag").toString(), "\"v1\"");
    EXPECT_EQ(storedAfterFetch->value("serverSorted"), QVariant(false));
    // Ranking applies to the list handed out, not to the stored one: on disk k and kai still stand
    // last.
    EXPECT_EQ(QJsonArray::fromVariantList(storedAfterFetch->value("shows").toList()), catalogue)
        << "the array exactly as received";

    // The limit is 1,800,000 ms: one less is fresh, that value itself is stale.
    app.time->advance(30 * kMinute - 1);
    catalog();
    EXPECT_EQ(requests().size(), 1) << "still fresh";
    app.time->advance(1);
    EXPECT_EQ(catalog(), a);
    ASSERT_EQ(requests().size(), 2) << "exactly 30 minutes old is stale";
    EXPECT_EQ(requests().back().header("If-None-Match"), "\"v1\"");
    EXPECT_EQ(service->readAsianCatalogCache(), storedAfterFetch) << "a 304 does not rewrite the stored form";

    // This is 60 minutes less 1 ms after the first fetch, so the absence of a request shows that
    // the age counts from the 304.
    app.time->advance(30 * kMinute - 1);
    catalog();
    EXPECT_EQ(requests().size(), 2) << "the 304 renewed the entry's age";
}

// The failing answers are tried twice: on a service that never had a catalogue, where they give an
// error, and on one holding five stale shows, which must survive them.
TEST_F(AsianDramaServiceTest, DocumentShapesAndFailuresWithAndWithoutAPreviousCatalogue) {
    struct Case {
        const char *name;
        FakeAction answer;
        const char *errorWithoutPrevious;  // nullptr: the answer is a catalogue of two
    };
    QJsonObject wrapped{{"shows", shows(2)}, {"total", 2}};
    // One record with a title of the wrong type rejects the whole document, whereas elements that
    // are not objects are skipped: `mixed` has four elements and gives two shows.
    QJsonArray wrongType = shows(1);
    wrongType.append(QJsonObject{{"slug", "x"}, {"title", 5}});
    QJsonArray mixed = shows(2);
    mixed.append(7);
    mixed.append("text");
    const Case cases[] = {
        {"object with shows", FakeAction::json(200, compactJson(wrapped)), nullptr},
        {"array with non-object elements", FakeAction::json(200, compactJson(mixed)), nullptr},
        {"object without shows", FakeAction::json(200, R"({"total":0})"), "Empty Asian Drama catalog"},
        {"shows null", FakeAction::json(200, R"({"shows":null})"), "Empty Asian Drama catalog"},
        {"empty array", FakeAction::json(200, "[]"), "Empty Asian Drama catalog"},
        {"bare number", FakeAction::json(200, "42"), "Empty Asian Drama catalog"},
        {"shows of the wrong type", FakeAction::json(200, R"({"shows":"all"})"), "must be an array"},
        {"a field of the wrong type", FakeAction::json(200, compactJson(wrongType)), "field \"title\" must be text"},
        {"not JSON", FakeAction::json(200, "<html>"), "not JSON"},
        {"invalid UTF-8", FakeAction::json(200, "[{\"slug\":\"\xff\xfe\"}]"), "not JSON"},
        {"status 404", FakeAction::json(404, "[]"), ""},
        {"over the body limit", FakeAction::json(200, QByteArray(kMaxResponseBytes + 10, ' ')), ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Nothing ever loaded: a catalogue, or the failure.
        answers = {c.answer};
        // Earlier rounds leave a catalogue on disk. If getCatalog() turned to it, the errors
        // expected here would be masked.
        auto &s = make();
        const auto done = go(s.getCatalog());
        if (!c.errorWithoutPrevious) {
            EXPECT_EQ(done.get().size(), 2);
            continue;
        }
        ASSERT_TRUE(done.error);
        try {
            std::rethrow_exception(done.error);
        } catch (const std::exception &e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(c.errorWithoutPrevious)) << e.what();
        }
        // A previous catalogue, now stale: kept through the same answer.
        answers = {FakeAction::json(200, compactJson(shows(5)))};
        // Five shows tell the old catalogue from an answer of two. After 31 minutes it is stale,
        // so the second call does ask the server.
        auto &again = make();
        ASSERT_EQ(go(again.getCatalog()).get().size(), 5);
        app.time->advance(31 * kMinute);
        answers = {c.answer};
        EXPECT_EQ(go(again.getCatalog()).get().size(), 5);
        // A document that can be read but holds no shows keeps the old catalogue silently. The
        // other answers count as failed refreshes and leave a log line.
        const bool failed = QString(c.errorWithoutPrevious) != "Empty Asian Drama catalog";
        EXPECT_EQ(app.log->linesStartingWith("[asian_drama] refresh failed, keeping the catalog held: ").isEmpty(), !failed);
        // The log outlives the round, so a line left here would satisfy the next round's check.
        app.log->clear();
    }
}

TEST_F(AsianDramaServiceTest, ADroppedConnectionFallsBackToTheHeldCatalogueAtOnce) {
    answers = {FakeAction::json(200, compactJson(shows(4))), FakeAction::close()};
    auto &s = make();
    ASSERT_EQ(catalog().size(), 4);
    app.time->advance(31 * kMinute);
    // Fake time may move here, so that a retry by the client would run and push the request count
    // over the bound.
    const auto done = go(s.getCatalog(), true);
    EXPECT_EQ(done.get().size(), 4);
    // One fetch, then one try that fails: the service's own client does not retry (Qt itself may
    // resend once on a dropped connection).
    EXPECT_GE(requests().size(), 2);
    EXPECT_LE(requests().size(), 3);
}

// getMatchesForTmdbId() loads the disk copy and answers from it without a request, however old it
// is. The age matters only for the getCatalog() that follows.
TEST_F(AsianDramaServiceTest, SeedingFromDiskServesMatchesAtOnceAndAnUnreadableTimeCountsAsStale) {
    QJsonArray stored = shows(2);
    stored.append(show("kai", "kaidrama", 77));
    // Stored after kai yet returned before it, so seeded shows are ranked too, even when the
    // stored form says serverSorted.
    stored.append(show("kiss", "kissasiantv", 77));
    struct Case {
        const char *name;
        QVariant fetchedAt;
        int requestsAfterGetCatalog;
    };
    // A missing or unreadable time cannot show freshness, so it costs one request. The current
    // time, written as local time without an offset, counts as fresh and costs none.
    const Case cases[] = {
        {"unparseable time", "yesterday", 1},
        {"missing time", QVariant(), 1},
        {"time of now", QDateTime::fromMSecsSinceEpoch(app.time->nowMs()).toString("yyyy-MM-ddTHH:mm:ss.zzz"), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        testing::run(service->writeAsianCatalogCache(QVariantMap{{"shows", stored.toVariantList()}, {"etag", "\"disk\""},
                                                       {"fetchedAt", c.fetchedAt}, {"serverSorted", true}}));
        answers = {FakeAction::json(304, "")};
        auto &s = make();
        const auto matches = go(s.getMatchesForTmdbId(77)).get();
        EXPECT_EQ(showSlugs(matches), (QStringList{"kiss", "kai"}));
        EXPECT_TRUE(requests().isEmpty());
        // The 304 brings no shows, so these four can come only from the disk copy.
        EXPECT_EQ(catalog().size(), 4);
        ASSERT_EQ(requests().size(), c.requestsAfterGetCatalog);
        if (c.requestsAfterGetCatalog) {
            EXPECT_EQ(requests().front().header("If-None-Match"), "\"disk\"");
        }
        EXPECT_TRUE(go(s.getMatchesForTmdbId(5)).get().isEmpty());
    }
}

TEST_F(AsianDramaServiceTest, AStoredCatalogueThatNoLongerParsesFailsMatchesButNotTheBackgroundRefresh) {
    QJsonArray stored = shows(1);
    // The cast breaks this record: text in place of a list is an error there, while for genres it
    // reads as no genres.
    stored.append(QJsonObject{{"slug", "bad"}, {"genres", "x"}, {"cast", "not a list"}});
    testing::run(service->writeAsianCatalogCache(QVariantMap{{"shows", stored.toVariantList()}}));
    answers = {FakeAction::json(200, compactJson(shows(3)))};
    auto &s = make();
    EXPECT_TRUE(go(s.getMatchesForTmdbId(1)).error);
    // The unreadable disk copy does not stop the refresh, which fetches three shows and so gives
    // later calls something to serve.
    EXPECT_FALSE(go(s.refreshCatalogInBackground()).error);
    EXPECT_EQ(requests().size(), 1);
    EXPECT_EQ(catalog().size(), 3);
    EXPECT_EQ(requests().size(), 1) << "the background refresh loaded it";
}

TEST_F(AsianDramaServiceTest, ANewServiceSeedsFromDiskAndRefreshesInTheBackground) {
    testing::run(service->writeAsianCatalogCache(QVariantMap{{"shows", QJsonArray{show("a", "kaidrama", 9)}.toVariantList()},
                                                             {"fetchedAt", "2020-01-01T00:00:00.000"}}));
    answers = {FakeAction::json(200, compactJson(QJsonArray{show("a", "kaidrama", 9), show("b", "kissasiantv", 9)}))};
    // Unlike make(), startNew() seeds from disk and starts a refresh on its own. The stored time
    // is years old, so the copy is stale from the start.
    drama = AsianDramaService::startNew(factory, *service, app.container.clock(), app.container.log(),
                                        AsianDramaService::Options{server.origin()});
    EXPECT_EQ(showSlugs(go(drama->getMatchesForTmdbId(9)).get()), QStringList{"a"}) << "the disk copy, at once";
    // Gives the background request a chance to reach the server. The count bounds the wait, so a
    // refresh that never starts cannot hang the test here.
    for (int i = 0; i < 2000 && requests().isEmpty(); ++i) testing::spinEvents(1);
    EXPECT_EQ(showSlugs(catalog()), (QStringList{"b", "a"}));
    // getCatalog() used the background load and sent no second request.
    EXPECT_EQ(requests().size(), 1);
    EXPECT_EQ(showSlugs(go(drama->getMatchesForTmdbId(9)).get()), (QStringList{"b", "a"})) << "rebuilt by the fetch";
}

// Home cards, matches and the background refresh swallow a failed first load. Pages, facets,
// sorting and search pass it on, so their callers must be ready for an exception.
TEST_F(AsianDramaServiceTest, NeverHavingACatalogueTurnsListsEmptyAndPassesFailuresOfTheOthers) {
    answers = {FakeAction::json(404, "")};
    auto &s = make();
    EXPECT_TRUE(go(s.getShowsForHome()).get().isEmpty());
    EXPECT_TRUE(go(s.getMatchesForTmdbId(1)).get().isEmpty());
    EXPECT_FALSE(go(s.refreshCatalogInBackground()).error);
    EXPECT_TRUE(go(s.getCatalogPage()).error);
    EXPECT_TRUE(go(s.getFacets()).error);
    EXPECT_TRUE(go(s.getSortedCatalog()).error);
    EXPECT_TRUE(go(s.search({})).error);
}

TEST_F(AsianDramaServiceTest, TheMemoryCacheKeepsTheEightNewestCatalogues) {
    auto &s = make();
    // Key 0 gets time 1000 and key 9 gets 991, so entries go in newest first and dropping the
    // earliest inserted would lose the wrong ones. The eight newest are those from 1000 down to
    // 993.
    for (int i = 0; i < 10; ++i) {
        s.putCatalogue(QString::number(i), makeAsianCatalogEntry({}, 1000 - i, std::nullopt));  // 0 is the newest
    }
    EXPECT_EQ(s.cachedCatalogues(), 8u);
    // The newest held entry is the fallback of a first load that fails: it is the one stored at 1000.
    answers = {FakeAction::json(404, "")};
    // Overwrites key 0 with the same time but with a show in it. The others hold empty lists, so
    // the slug tells which entry served as the fallback.
    s.putCatalogue("0", makeAsianCatalogEntry({AsianDramaShow{.slug = "newest"}}, 1000, std::nullopt));
    EXPECT_EQ(showSlugs(catalog()), QStringList{"newest"});
}

TEST_F(AsianDramaServiceTest, ViewsPagesFacetsAndHomeCards) {
    QJsonArray catalogue;
    // Odd numbers are on kaidrama, so 15 of the 30 rank first. Multiples of 3 are Romance and the
    // rest Drama, with Action on top, which gives the facets three distinct names in alphabetical
    // order.
    for (int i = 0; i < 30; ++i) {
        QJsonObject o = show(QStringLiteral("s%1").arg(i, 2, 10, QLatin1Char('0')), i % 2 ? "kaidrama" : "other");
        o.insert("genres", QJsonArray{i % 3 ? "Drama" : "Romance", "", "Action"});
        catalogue.append(o);
    }
    answers = {FakeAction::json(200, compactJson(catalogue))};
    auto &s = make();
    const auto all = catalog();
    ASSERT_EQ(all.size(), 30);
    for (int i = 0; i < 15; ++i) EXPECT_TRUE(all[i].url.contains("kaidrama"));
    EXPECT_EQ(go(s.getCatalogPage()).get(), all.mid(0, 24));
    // s00 is not on kaidrama, so its place at the front shows that this view does not keep the
    // site ranking.
    const auto sorted = go(s.getSortedCatalog()).get().shows;
    EXPECT_EQ(sorted.first().slug, "s00");
    EXPECT_EQ(sorted.last().slug, "s29");
    EXPECT_EQ(go(s.getFacets()).get().genres, (QStringList{"Action", "Drama", "Romance"}));
    // Home is cut to 20 cards, starting at the front of the ranked catalogue.
    const auto home = go(s.getShowsForHome()).get();
    ASSERT_EQ(home.size(), 20);
    EXPECT_EQ(home.first(), all.first().toMediaItem());
}

TEST_F(AsianDramaServiceTest, SearchFiltersSortsAndPages) {
    QJsonArray catalogue;
    // The index fixes the counts below: country follows i % 2 and year i % 5, while i % 4 gives a
    // rating of 6, 7 or 8, or none for 15 of the 60.
    for (int i = 0; i < 60; ++i) {
        QJsonObject o = show(QStringLiteral("s%1").arg(i, 2, 10, QLatin1Char('0')));
        // 50 shows carry both genres, in assorted letter case; ten only one of them.
        o.insert("genres", i < 50 ? QJsonArray{" ROMANCE", "Comedy "} : QJsonArray{"romance"});
        o.insert("country", i % 2 ? "Korea" : "China");
        o.insert("year", QString::number(2000 + i % 5));
        if (i % 4) o.insert("tmdbRating", 5 + i % 4);
        o.insert("episodeCount", 60 - i);
        catalogue.append(o);
    }
    answers = {FakeAction::json(200, compactJson(catalogue))};
    auto &s = make();
    auto search = [&](AsianDramaQuery q) { return go(s.search(q)).get(); };

    // The filter is split at commas, trimmed and compared without regard to case, as are the
    // shows' own genres. Both must match, which leaves 50, and offset 48 leaves two for the page.
    // The total counts matches before paging.
    const auto genres = search({.genres = " Romance , comedy ,", .offset = 48});
    EXPECT_EQ(genres.total, 50);
    EXPECT_EQ(genres.items.size(), 2);
    EXPECT_EQ(search({.genres = "romance"}).total, 60);
    EXPECT_EQ(search({.genres = "romance", .offset = 24}).items.size(), 24);
    EXPECT_TRUE(search({.genres = "romance", .offset = 60}).items.isEmpty());
    // Odd i with i % 5 equal to 1 are 1, 11, 21, 31, 41 and 51, hence six.
    EXPECT_EQ(search({.country = "KOREA", .year = "2001"}).total, 6);
    EXPECT_EQ(search({.genres = "thriller"}).total, 0);

    QList<AsianDramaShow> rating;
    // Collects pages of 24, 24 and 12, so the order is checked across page borders too. The
    // direction is accepted in capitals.
    for (int offset : {0, 24, 48}) rating += search({.offset = offset, .order = "DESC", .sort = "rating"}).items;
    ASSERT_EQ(rating.size(), 60);
    double last = 100;
    bool reachedUnrated = false;
    for (const auto &item : rating) {
        // A missing rating counts as 0 for the descending check; the flag then makes sure that no
        // rated show follows an unrated one.
        const double r = item.tmdbRating.value_or(0);
        EXPECT_LE(r, last);
        last = r;
        if (!item.tmdbRating) reachedUnrated = true;
        if (reachedUnrated) {
            EXPECT_FALSE(item.tmdbRating) << "unrated shows come after every rated one";
        }
    }
    // episodeCount is 60 - i, so s59 has a single episode and leads in ascending order.
    const auto episodes = search({.order = "asc", .sort = "episodes"});
    EXPECT_EQ(episodes.items.first().slug, "s59");
    const auto byTitle = search({.order = "desc", .sort = "title"});
    EXPECT_EQ(byTitle.items.first().slug, "s59");
    // Without a direction the sort ascends, so 2000 comes first.
    const auto byYear = search({.sort = "year"});
    EXPECT_EQ(byYear.items.first().year, "2000");
    EXPECT_EQ(search({.sort = "popularity"}).items, catalog().mid(0, 24)) << "an unknown key keeps the order";
    // A negative offset is an error, whereas one at the end of the matches just gives an empty
    // page.
    EXPECT_TRUE(go(s.search({.offset = -1})).error);
}

TEST(AsianDramaShowTest, ReadingRulesDerivedValuesAndTheMediaItem) {
    const auto read = [](const char *json) {
        return AsianDramaShow::fromJson(QJsonDocument::fromJson(json).object());
    };
    // Scalars are converted where the field allows it: the number 12 becomes a slug, the text
    // "345" an id, and 16.9 is cut to 16. The type is compared without regard to case.
    const auto loose = read(R"({"slug":12,"year":2020,"genres":[1,"Drama",true],"tmdbId":"345","episodeCount":16.9,
                               "tmdbRating":"7.5","type":"Movie","sources":[{"source":"a","url":null}],"cast":[]})");
    EXPECT_EQ(loose.slug, "12");
    EXPECT_EQ(loose.year, "2020");
    EXPECT_EQ(loose.genres, (QStringList{"1", "Drama", "true"}));
    EXPECT_EQ(loose.tmdbId, 345);
    EXPECT_EQ(loose.episodeCount, 16);
    EXPECT_EQ(loose.tmdbRating, 7.5);
    EXPECT_EQ(loose.toMediaItem().mediaType, "movie");
    // Optional numbers that cannot be read are left unset instead of failing the show. A missing
    // type becomes drama, which maps to the media type tv.
    const auto absent = read(R"({"tmdbId":"abc","tmdbRating":"high","episodeCount":true,"genres":"Drama"})");
    EXPECT_EQ(absent.tmdbId, std::nullopt);
    EXPECT_EQ(absent.tmdbRating, std::nullopt);
    EXPECT_EQ(absent.episodeCount, std::nullopt);
    EXPECT_TRUE(absent.genres.isEmpty());
    EXPECT_EQ(absent.type, "drama");
    EXPECT_EQ(absent.toMediaItem().mediaType, "tv");
    // Here a wrong type does reject the show: title takes no number although slug does, and cast
    // and sources must have the right structure. In a fetched catalogue one such show fails the
    // whole document.
    for (const char *bad : {R"({"title":5})", R"({"url":[]})", R"({"cast":"x"})", R"({"sources":[{"url":1}]})",
                            R"({"sources":[3]})", R"({"director":false})", R"({"tmdbTitle":{}})"}) {
        EXPECT_THROW(read(bad), ResponseFormatError) << bad;
    }

    struct Title {
        QString title;
        std::optional<QString> tmdbTitle;
        QString shown;
    };
    // A tmdbTitle that is more than blanks wins and is trimmed; otherwise a closing year is cut
    // from the title. The year is exactly four ASCII digits in parentheses at the very end, so
    // (20201) stays.
    const Title titles[] = {
        {"Love Story (2020)", std::nullopt, "Love Story"},
        {"Love Story (2020)", QString("  "), "Love Story"},
        {"Love Story (2020)", QString(" Metadata Title "), "Metadata Title"},
        {"Love Story\u00A0(2020)", std::nullopt, "Love Story"},  // a Unicode blank before the year
        {"Love Story (2020)\n", std::nullopt, "Love Story (2020)"},  // the year must end the text
        {"Love Story (\u0662\u0660\u0662\u0660)", std::nullopt, "Love Story (\u0662\u0660\u0662\u0660)"},
        {"Love Story (20201)", std::nullopt, "Love Story (20201)"},
    };
    for (const auto &t : titles) {
        AsianDramaShow s;
        s.title = t.title;
        s.tmdbTitle = t.tmdbTitle;
        EXPECT_EQ(s.displayTitle(), t.shown) << t.title.toStdString();
    }

    // A tmdbId of 0 counts as none, so the id is hashed from the slug. The fixed number pins the
    // hash: with a different one the same show would get another id.
    AsianDramaShow hashed{.slug = "a-b", .url = "https://kaidrama.example/show-1", .tmdbId = 0};
    EXPECT_EQ(hashed.mediaItemId(), 713678691);
    hashed.slug.clear();
    EXPECT_EQ(hashed.mediaItemId(), 1701530806) << "an empty slug hashes the url";
    hashed.tmdbId = 42;
    EXPECT_EQ(hashed.mediaItemId(), 42);

    AsianDramaShow pictures{.poster = "p", .description = "d", .tmdbPoster = "", .tmdbBackdrop = ""};
    auto item = pictures.toMediaItem();
    EXPECT_EQ(item.posterPath, "p");
    EXPECT_EQ(item.backdropPath, "p");
    EXPECT_EQ(item.overview, "d");
    EXPECT_EQ(item.releaseDate, "");
    EXPECT_EQ(item.voteAverage, 0);
    // Once set, the metadata fields win: tp over p, syn over d, and 8.1 over the 0 of an unrated
    // show. The backdrop follows the poster in both rounds.
    pictures.tmdbPoster = "tp";
    pictures.synopsis = "syn";
    pictures.tmdbRating = 8.1;
    item = pictures.toMediaItem();
    EXPECT_EQ(item.posterPath, "tp");
    EXPECT_EQ(item.backdropPath, "tp");
    EXPECT_EQ(item.overview, "syn");
    EXPECT_EQ(item.voteAverage, 8.1);
    EXPECT_TRUE(item.genreIds.isEmpty());
}

} // namespace
} // namespace tavro::app
