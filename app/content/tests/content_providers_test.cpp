// The providers of the content services against a loopback edge server, a real storage service over a
// private folder and scripted engine clients: one shared instance each, a fresh instance (empty caches,
// the old one let go) when the engine client changes, the reduced paths without an engine, the
// Asian-drama service's background refresh, and the matches family.

#include "content/content_providers.h"
#include "content/testing/fake_engine_client.h"
#include "core/net/testing/drive.h"
#include "core/net/testing/fake_http_server.h"
#include "core/stores/testing/store_fixture.h"
#include "tavro_engine/tavro_engine_exception.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>

#include <map>
#include <tuple>

namespace tavro::app {
namespace {

using testing::FakeAction;
using testing::FakeEngineClient;
using testing::FakeHttpServer;
using testing::RecordedRequest;

constexpr const char *kCataloguePath = "/azn/catalog.json";
constexpr const char *kPlaylistPath = "/iptv/playlist.m3u8";

QByteArray catalogue(const QList<std::pair<QString, qint64>> &shows) {
    QJsonArray out;
    for (const auto &[slug, tmdbId] : shows) {
        QJsonObject o{{"slug", slug}, {"url", "https://dramanice.example/" + slug}, {"title", "Show " + slug}};
        if (tmdbId) o.insert("tmdbId", tmdbId);
        out.append(o);
    }
    return QJsonDocument(out).toJson(QJsonDocument::Compact);
}

// The home-feed cache's form of a catalogue.
QVariantMap stored(const QByteArray &catalogueJson) {
    return {{"shows", QJsonDocument::fromJson(catalogueJson).array().toVariantList()}, {"fetchedAt", ""}};
}

QStringList slugs(const QList<AsianDramaShow> &shows) {
    QStringList out;
    for (const auto &s : shows) out.append(s.slug);
    return out;
}

QString firstChannel(const QList<IptvChannel> &channels) { return channels.isEmpty() ? "(none)" : channels.front().name; }

// An engine client that parses every playlist into one channel of the given name.
std::shared_ptr<FakeEngineClient> parsingEngine(const QString &channelName) {
    auto engine = std::make_shared<FakeEngineClient>();
    engine->onParseM3u = [channelName](const QString &) {
        IptvChannelDto dto;
        dto.id = channelName;
        dto.name = channelName;
        dto.streamUrl = "https://tv.example/" + channelName;
        dto.group = "Engine";
        return QList<IptvChannelDto>{dto};
    };
    return engine;
}

class ContentProvidersTest : public testing::StoreFixture {
protected:
    ContentProvidersTest() {
        server.setHandler([this](const RecordedRequest &r) {
            const auto found = routes.find(r.path);
            return found == routes.end() ? FakeAction::json(404, "{}") : found->second;
        });
        routes[kPlaylistPath] = FakeAction::json(200, "#EXTM3U\n#EXTINF:-1 group-title=\"News\",Own One\nhttps://tv.example/own\n");
        routes[kCataloguePath] = FakeAction::json(200, catalogue({{"a", 42}, {"b", 7}, {"c", 42}, {"d", 0}}));
        start();
    }

    ~ContentProvidersTest() override {
        // The catalogue load a built Asian-drama service started runs to its end, so that no coroutine is
        // left waiting on a connection the test tears down.
        if (const auto drama = content ? content->asianDramaService().peek() : nullptr) (void)go(drama->getCatalog());
    }

    ContentProviders &make() {
        content = std::make_unique<ContentProviders>(
            app.container, factory, *service, engine,
            ContentProvidersConfig{.edgeBaseUrl = server.origin(),
                                   .subtitles = {server.origin(), server.origin(), server.origin()},
                                   .anime = {.animeDefaultReferer = "https://anime.example/"},
                                   .sportsRandomSeed = 7u});
        return *content;
    }

    // Runs a task to its end; fake time moves a little now and then, for the client's retry waits.
    template <typename T>
    testing::Finished<T> go(QCoro::Task<T> task) {
        return testing::drive(std::move(task), *app.time, testing::retryingStep());
    }
    testing::Finished<bool> go(QCoro::Task<> task) { return go(testing::ended(std::move(task))); }
    // Lets the event loop run (and fake time move as above) until `done`, or for `limitMs` of real time.
    template <typename Done>
    bool settle(Done done, int limitMs = 20000) {
        QElapsedTimer real;
        real.start();
        while (!done() && real.elapsed() < limitMs) {
            QCoreApplication::processEvents();
            if (const int ms = step(); ms > 0) {
                app.time->advance(ms);
            } else {
                testing::spinEvents(1);
            }
        }
        return done();
    }
    int requestsFor(const QString &path) const {
        int n = 0;
        for (const auto &r : server.requests()) n += r.path == path ? 1 : 0;
        return n;
    }
    // Weak references to the instance each provider holds now (building them where needed).
    auto instances(ContentProviders &c) {
        return std::make_tuple(std::weak_ptr(c.vidaruSubtitleService().read()), std::weak_ptr(c.hianimeService().read()),
                               std::weak_ptr(c.asianDramaService().read()), std::weak_ptr(c.iptvService().read()),
                               std::weak_ptr(c.sportsService().read()));
    }

    QNetworkAccessManager network;
    FakeHttpServer server;
    ApiClientFactory factory{network, *app.time};
    std::map<QString, FakeAction> routes;
    EngineClientState engine;
    std::unique_ptr<ContentProviders> content;
    std::function<int()> step = testing::retryingStep();
};

TEST_F(ContentProvidersTest, EachProviderBuildsOnItsFirstReadAndSharesThatInstance) {
    auto &c = make();
    settle([] { return false; }, 50);
    EXPECT_TRUE(server.requests().isEmpty()) << "nothing is built, so nothing is fetched, before a read";

    const auto subtitles = c.vidaruSubtitleService().read();
    const auto anime = c.hianimeService().read();
    const auto drama = c.asianDramaService().read();
    const auto iptv = c.iptvService().read();
    const auto sports = c.sportsService().read();
    for (const void *built : {static_cast<const void *>(subtitles.get()), static_cast<const void *>(anime.get()),
                              static_cast<const void *>(drama.get()), static_cast<const void *>(iptv.get()),
                              static_cast<const void *>(sports.get())}) {
        EXPECT_NE(built, nullptr);
    }
    EXPECT_EQ(c.vidaruSubtitleService().read(), subtitles);
    EXPECT_EQ(c.hianimeService().read(), anime);
    EXPECT_EQ(c.asianDramaService().read(), drama);
    EXPECT_EQ(c.iptvService().read(), iptv);
    EXPECT_EQ(c.sportsService().read(), sports);
    EXPECT_EQ(c.asianDramaService().rebuilds().value(), 0);
}

TEST_F(ContentProvidersTest, TheAsianDramaServiceStartsItsBackgroundRefreshOnceAsItIsBuilt) {
    auto &c = make();
    const auto drama = c.asianDramaService().read();
    // Nobody awaits anything: the refresh the provider started fetches the catalogue on its own.
    ASSERT_TRUE(settle([&] { return requestsFor(kCataloguePath) == 1; }));
    ASSERT_TRUE(settle([&] { return service->readAsianCatalogCache().has_value(); }))
        << "the refresh ran to its end and stored the catalogue";
    for (int i = 0; i < 3; ++i) EXPECT_EQ(c.asianDramaService().read(), drama);
    settle([] { return false; }, 100);
    EXPECT_EQ(requestsFor(kCataloguePath), 1) << "further reads start no refresh";
    EXPECT_EQ(slugs(go(drama->getCatalog()).get()).size(), 4);
    EXPECT_EQ(requestsFor(kCataloguePath), 1) << "the refreshed catalogue answers from memory";
}

TEST_F(ContentProvidersTest, AChangedEngineClientRebuildsEveryServiceFreshAndLetsTheOldOnesGo) {
    const auto first = parsingEngine("first");
    engine.set(first);
    auto &c = make();
    const auto before = instances(c);
    const auto iptv = c.iptvService().read();
    EXPECT_EQ(firstChannel(go(iptv->fetchChannels()).get()), "first");
    EXPECT_EQ(firstChannel(go(iptv->fetchChannels()).get()), "first");
    EXPECT_EQ(requestsFor(kPlaylistPath), 1) << "the second list came from the cache";
    ASSERT_TRUE(settle([&] { return requestsFor(kCataloguePath) == 1; }));

    // The same client again is no change.
    engine.set(first);
    EXPECT_EQ(c.iptvService().read(), iptv);

    int rebuilds = 0;
    auto watch = c.iptvService().rebuilds().listen([&](int, int) { ++rebuilds; });
    const auto second = parsingEngine("second");
    engine.set(second);
    EXPECT_EQ(rebuilds, 1);
    // Only the test holds the old IPTV service now; every other old instance is gone.
    EXPECT_TRUE(std::get<0>(before).expired());
    EXPECT_TRUE(std::get<1>(before).expired());
    EXPECT_TRUE(std::get<2>(before).expired());
    EXPECT_FALSE(std::get<3>(before).expired()) << "a holder keeps its instance";
    EXPECT_TRUE(std::get<4>(before).expired());
    const auto after = instances(c);
    EXPECT_NE(c.iptvService().read(), iptv);

    // The new IPTV service starts with an empty cache and parses with the new client.
    EXPECT_EQ(firstChannel(go(c.iptvService().read()->fetchChannels()).get()), "second");
    EXPECT_EQ(requestsFor(kPlaylistPath), 2);
    EXPECT_EQ(second->calls, QStringList{"m3u"});
    // The old service still answers whoever holds it, from its own cache.
    EXPECT_EQ(firstChannel(go(iptv->fetchChannels()).get()), "first");
    EXPECT_EQ(requestsFor(kPlaylistPath), 2);
    // The new Asian-drama service seeds its memory from the catalogue the old one stored, still fresh: its
    // own background refresh needs no second download.
    const auto drama = std::get<2>(after).lock();
    ASSERT_TRUE(drama);
    EXPECT_EQ(slugs(go(drama->getCatalog()).get()).size(), 4);
    settle([] { return false; }, 50);
    EXPECT_EQ(requestsFor(kCataloguePath), 1);
}

TEST_F(ContentProvidersTest, TheStreamProxyServiceClosesItsSessionsWhenItIsLetGo) {
    const auto first = std::make_shared<FakeEngineClient>();
    engine.set(first);
    auto &c = make();
    const auto proxy = c.streamProxyService().read();
    ASSERT_TRUE(proxy);
    EXPECT_EQ(c.streamProxyService().read(), proxy);
    // A stream the player still holds, and one it disposed of itself.
    PreparedPlayableStream playing = proxy->adoptEngineSession(QStringLiteral("u"), {}, QStringLiteral("p1"));
    PreparedPlayableStream done = proxy->adoptEngineSession(QStringLiteral("u"), {}, QStringLiteral("p2"));
    go(done.dispose());
    EXPECT_EQ(first->calls, QStringList{"close p2"});

    // A new engine: the old service is let go and closes what it still holds, even while it is held.
    engine.set(std::make_shared<FakeEngineClient>());
    settle([&] { return first->calls.size() == 2; });
    EXPECT_EQ(first->calls, (QStringList{"close p2", "close p1"}));
    EXPECT_NE(c.streamProxyService().read(), proxy);

    // The providers end (the run ends): the same for the current one.
    const auto second = std::make_shared<FakeEngineClient>();
    engine.set(second);
    c.streamProxyService().read()->adoptEngineSession(QStringLiteral("u"), {}, QStringLiteral("q"));
    content.reset();
    settle([&] { return !second->calls.isEmpty(); });
    EXPECT_EQ(second->calls, QStringList{"close q"});
}

TEST_F(ContentProvidersTest, TheCatalogueAndSubtitleClientsAskOnceAndDoNotRetry) {
    // A server in trouble: these services answer at once with what they have, rather than after the
    // retry waits of the shared client factory.
    const QString subtitlePath = "/v1/by-tmdb/movie/603";
    for (const char *path : {kPlaylistPath, kCataloguePath}) routes[path] = FakeAction::json(503, "{}");
    routes[subtitlePath] = FakeAction::json(503, "{}");
    auto &c = make();
    EXPECT_TRUE(go(c.vidaruSubtitleService().read()->getSubtitles({.mediaType = "movie", .tmdbId = 603})).get().isEmpty());
    EXPECT_TRUE(go(c.iptvService().read()->fetchChannels()).error);
    EXPECT_TRUE(go(c.asianDramaService().read()->getCatalog()).error);
    settle([] { return false; }, 100);
    EXPECT_EQ(requestsFor(subtitlePath), 1);
    EXPECT_EQ(requestsFor(kPlaylistPath), 1);
    EXPECT_EQ(requestsFor(kCataloguePath), 1);
}

TEST_F(ContentProvidersTest, AServiceLetGoWhileItsCallWaitsLivesUntilTheCallEnds) {
    const QString subtitlePath = "/v1/by-tmdb/movie/603";
    routes[subtitlePath] = FakeAction::silent();
    routes[kPlaylistPath] = FakeAction::silent();
    auto &c = make();
    const std::weak_ptr<VidaruSubtitleService> subtitles = c.vidaruSubtitleService().read();
    const std::weak_ptr<IptvService> iptv = c.iptvService().read();
    auto looking = subtitles.lock()->getSubtitles({.mediaType = "movie", .tmdbId = 603});
    auto fetching = iptv.lock()->fetchChannels();
    ASSERT_TRUE(settle([&] { return requestsFor(subtitlePath) == 1 && requestsFor(kPlaylistPath) == 1; }));

    engine.set(std::make_shared<FakeEngineClient>());  // the providers let both go while their calls wait
    EXPECT_FALSE(subtitles.expired());
    EXPECT_FALSE(iptv.expired());
    const auto halfSeconds = [] { return 500; };
    EXPECT_TRUE(testing::drive(std::move(looking), *app.time, halfSeconds).get().isEmpty());
    EXPECT_TRUE(testing::drive(std::move(fetching), *app.time, halfSeconds).error);
    EXPECT_TRUE(subtitles.expired());
    EXPECT_TRUE(iptv.expired());

    // The anime service, whose calls wait on the engine.
    const auto busy = std::make_shared<FakeEngineClient>();
    busy->holdListings = true;
    busy->onListSources = [](const ListSourcesFilter &) { return QList<SourceDto>{}; };
    engine.set(busy);
    const std::weak_ptr<HiAnimeService> anime = c.hianimeService().read();
    auto episodes = anime.lock()->getEpisodes(QStringLiteral("a1"));
    ASSERT_EQ(busy->heldListings(), 1);
    engine.set(std::make_shared<FakeEngineClient>());
    EXPECT_FALSE(anime.expired());
    busy->releaseListings();
    EXPECT_TRUE(testing::drive(std::move(episodes), *app.time, halfSeconds).get().isEmpty());
    EXPECT_TRUE(anime.expired());
}

TEST_F(ContentProvidersTest, AnEngineChangeBeforeAnyReadBuildsNothing) {
    auto &c = make();
    engine.set(parsingEngine("late"));
    EXPECT_EQ(c.iptvService().rebuilds().value(), 0);
    settle([] { return false; }, 50);
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(firstChannel(go(c.iptvService().read()->fetchChannels()).get()), "late");
}

TEST_F(ContentProvidersTest, WithoutAnEngineEachServiceTakesItsReducedPath) {
    auto &c = make();  // the engine client state holds none
    app.log->clear();

    // IPTV: the application's own parser reads the playlist, without a word about a failed engine parse.
    const auto channels = go(c.iptvService().read()->fetchChannels()).get();
    ASSERT_EQ(channels.size(), 1);
    EXPECT_EQ(channels[0].name, "Own One");
    EXPECT_EQ(channels[0].group, "News");
    EXPECT_TRUE(app.log->linesStartingWith("[iptv] ").isEmpty());

    // Subtitles: compressed tracks need the engine.
    routes["/files/t.srt.xz"] = FakeAction::json(200, "xz bytes");
    const auto xz = go(c.vidaruSubtitleService().read()->fetchClosedCaptionFile(
        {.url = server.origin() + "/files/t.srt.xz", .format = "xz"}, 0));
    ASSERT_TRUE(xz.error);
    try {
        std::rethrow_exception(xz.error);
    } catch (const TavroEngineException &error) {
        EXPECT_EQ(error.message(), "tavro_engine unavailable for .xz subtitles");
    } catch (...) {
        ADD_FAILURE() << "another error";
    }

    // Anime: no episodes, no streams.
    const auto anime = c.hianimeService().read();
    EXPECT_TRUE(go(anime->getEpisodes("q")).get().isEmpty());
    EXPECT_TRUE(go(anime->getStreamVariants("q", "1", "sub")).get().isEmpty());
    EXPECT_TRUE(go(anime->getStream("q", "1")).error);

    // Sports: a public HLS address plays directly; any other page has no way to a stream.
    const auto sports = c.sportsService().read();
    SportsEvent event;
    event.id = "e";
    const QString playlist = "https://cdn.example.com/live/index.m3u8";
    EXPECT_EQ(go(sports->resolveStream(event, SportsStreamSource{"HD", playlist, true, {}})).get().url, playlist);
    EXPECT_TRUE(go(sports->resolveStream(event, SportsStreamSource{"HD", "https://cdn.example.com/embed/1", true, {}})).error);
}

TEST_F(ContentProvidersTest, MatchesShareOneEntryPerTmdbIdAndFollowARebuiltService) {
    auto &c = make();
    auto &family = c.asianDramaMatches();
    auto one = family.watch(42);
    auto again = family.watch(42);
    auto other = family.watch(7);
    EXPECT_EQ(one.entry(), again.entry());
    EXPECT_NE(one.entry(), other.entry());
    EXPECT_EQ(family.size(), 2);
    EXPECT_TRUE(one->state().value().loading);

    ASSERT_TRUE(settle([&] { return !one->state().value().loading && !other->state().value().loading; }));
    EXPECT_EQ(slugs(one->state().value().shows), (QStringList{"a", "c"}));
    EXPECT_EQ(slugs(other->state().value().shows), QStringList{"b"});
    EXPECT_EQ(requestsFor(kCataloguePath), 1) << "the background refresh and both entries shared one load";

    // Kept for the run once watched: dropping every handle leaves the entry, answers and all.
    const auto kept = one.entry().get();
    one = {};
    again = {};
    EXPECT_EQ(family.watch(42).entry().get(), kept);

    // A rebuilt service: the entry loads again from the new one and publishes its answer.
    auto held = family.watch(42);
    QList<AsianDramaMatchesState> seen;
    auto watch = held->state().listen([&](const auto &, const auto &next) { seen.append(next); });
    // The new service seeds itself from the stored catalogue, which the old one never read.
    routes[kCataloguePath] = FakeAction::json(200, catalogue({{"z", 42}}));
    go(service->writeAsianCatalogCache(stored(catalogue({{"z", 42}})))).get();
    engine.set(parsingEngine("new"));
    ASSERT_TRUE(settle([&] { return !held->state().value().loading; }));
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_TRUE(seen.front().loading);
    EXPECT_EQ(slugs(seen.front().shows), (QStringList{"a", "c"})) << "the old answer stays while loading";
    EXPECT_EQ(slugs(held->state().value().shows), QStringList{"z"});
}

TEST_F(ContentProvidersTest, MatchesAreAnEmptyListWhenTheCatalogueCannotBeLoaded) {
    routes[kCataloguePath] = FakeAction::json(500, "{}");
    auto &c = make();
    auto none = c.asianDramaMatches().watch(42);
    ASSERT_TRUE(settle([&] { return !none->state().value().loading; }));
    EXPECT_TRUE(none->state().value().shows.isEmpty());
    EXPECT_GE(requestsFor(kCataloguePath), 1);

    // A stored catalogue that no longer reads fails the look-up: the state is an empty list all the same.
    go(service->writeAsianCatalogCache(stored(R"([{"slug":[],"title":5}])"))).get();
    content.reset();
    auto &fresh = make();
    auto broken = fresh.asianDramaMatches().watch(42);
    ASSERT_TRUE(settle([&] { return !broken->state().value().loading; }));
    EXPECT_TRUE(broken->state().value().shows.isEmpty());
}

} // namespace
} // namespace tavro::app
