// The sports board and service against a loopback edge server and a scripted engine client: the feed's
// freshness, revalidation and load sharing; category views; source selection and labels; resolution
// through the engine's resolvers, its cache and host memory; and direct playback of public HLS.

#include "content/sports_service.h"
#include "content/testing/fake_engine_client.h"
#include "core/net/testing/drive.h"
#include "core/net/testing/fake_http_server.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>

#include <stdexcept>

namespace tavro::app {
namespace {

using testing::FakeAction;
using testing::FakeEngineClient;
using testing::FakeHttpServer;
using testing::FakeTime;
using testing::RecordedRequest;

// One of the engine's sports resolvers as a test scripts it.
struct Resolver {
    // The hooks find a resolver by this record's id and take the first match, so ids within one
    // test must differ.
    SourceDto dto;
    std::function<EngineJson()> probe;         // throws to fail
    std::function<PreparedStream()> resolve;  // throws to fail
};

// Builds the listed record and its two scripted answers together. A lower priority number is tried
// earlier; a disabled resolver is still listed, so that skipping it is left to the service.
Resolver resolver(const QString &id, qint64 priority, std::function<EngineJson()> probe,
                  std::function<PreparedStream()> resolve, bool enabled = true) {
    SourceDto dto;
    dto.id = id;
    dto.kind = "video";
    dto.priority = priority;
    dto.enabled = enabled;
    return {dto, std::move(probe), std::move(resolve)};
}

EngineJson canResolve(bool yes) { return EngineJson{{"canResolve", yes}}; }
PreparedStream prepared(const QString &url, TextMap headers = {}, std::optional<QString> session = {}) {
    PreparedStream p;
    p.url = url;
    p.headers = std::move(headers);
    p.sessionId = std::move(session);
    return p;
}
// It never returns, but the declared type lets it stand in for a probe that does.
[[noreturn]] EngineJson failingProbe() { throw std::runtime_error("probe crashed"); }

SportsStreamSource src(const QString &url, const QString &quality = "HD", bool live = false, const QString &provider = {}) {
    return SportsStreamSource{quality, url, live, provider};
}

QJsonObject eventJson(const QString &id, const QString &category, qint64 time = 0, bool live = false,
                      const QString &league = {}, const QString &name = "Match") {
    QJsonObject o{{"id", id}, {"name", name}, {"category", category}, {"matchTimestamp", time},
                  {"sources", QJsonArray{QJsonObject{{"url", "https://s.example/" + id}, {"live", live}}}}};
    if (!league.isEmpty()) o.insert("league", league);
    return o;
}

QByteArray body(const QJsonArray &array) { return QJsonDocument(array).toJson(QJsonDocument::Compact); }

// Rethrowing is how the message is read from an exception_ptr. The pointer must not be null, and
// an exception not derived from std::exception passes through to the caller.
QString errorOf(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

class SportsTest : public ::testing::Test {
protected:
    SportsTest() {
        server.setHandler([this](const RecordedRequest &) {
            // Answers are used up in order, but the last one stays and serves every later request.
            // With {first, 304}, request one gets first and all others get the 304. An empty queue
            // gives a 500.
            if (answers.isEmpty()) return FakeAction::json(500, "{}");
            return answers.size() == 1 ? answers.front() : answers.takeFirst();
        });
        // The hooks read resolvers and listFails when called, so a test may change either after
        // the service is built.
        engine->onListSources = [this](const ListSourcesFilter &filter) {
            EXPECT_EQ(filter.kind, "video");
            EXPECT_EQ(filter.mediaType, "sports");
            if (listFails) throw std::runtime_error("engine busy");
            QList<SourceDto> out;
            // Handed over in the order the test wrote them, unsorted and unfiltered.
            for (const auto &r : resolvers) out.append(r.dto);
            return out;
        };
        engine->onInvoke = [this](const QString &sourceId, const EngineJson &params) {
            // Probes are the one use of invoke expected here, so any other mode fails the test.
            EXPECT_EQ(params["mode"], "canResolve");
            return resolverFor(sourceId).probe();
        };
        engine->onResolve = [this](const QString &sourceId, const EngineJson &) { return resolverFor(sourceId).resolve(); };
    }

    const Resolver &resolverFor(const QString &id) const {
        for (const auto &r : resolvers) {
            if (r.dto.id == id) return r;
        }
        // A call for an id that was never listed is a mistake in the test or the service, and gets
        // its own error text.
        throw std::logic_error("unknown resolver");
    }
    // The engine calls in short: "list", "probe <id>", "resolve <id>"; a resolve for a media type other
    // than "sports" stays whole, so it shows.
    QStringList steps() const {
        QStringList out;
        for (const QString &call : engine->calls) {
            const QStringList words = call.split(' ');
            if (words[0] == "list") {
                out.append("list");
            } else if (words[0] == "invoke") {
                // value() gives empty text when the word is missing, where operator[] would be out
                // of bounds.
                out.append("probe " + words.value(1));
            } else if (words[0] == "resolve" && words.value(2) == "sports") {
                out.append("resolve " + words[1]);
            } else {
                out.append(call);
            }
        }
        return out;
    }
    // The parameters of every resolve call, in order.
    QList<EngineJson> resolveParams() const {
        QList<EngineJson> out;
        for (const QString &call : engine->calls) {
            // The recorded form is "resolve <id> <media type> <JSON>". Taking everything from the
            // fourth field on keeps JSON that itself contains spaces in one piece.
            if (call.startsWith("resolve ")) out.append(EngineJson::parse(call.section(' ', 3).toStdString()));
        }
        return out;
    }

    SportsService &make(std::shared_ptr<TavroEngineClient> withEngine) {
        // Replaces the service of an earlier call, along with its cached feed and streams.
        // References returned by that earlier call are dead from then on.
        sports = std::make_unique<SportsService>(factory, std::move(withEngine), time, Logger(),
                                                 SportsService::Options{server.origin(), 7u});
        return *sports;
    }
    template <typename T>
    testing::Finished<T> go(QCoro::Task<T> task) {
        // The exact limits tested below, such as 59,999 ms, hold only if running a task leaves the
        // clock alone and time.advance alone moves it.
        return testing::drive(std::move(task), time, [] { return 0; });
    }

    FakeTime time;
    QNetworkAccessManager network;
    FakeHttpServer server;
    ApiClientFactory factory{network, time};
    QList<FakeAction> answers;
    QList<Resolver> resolvers;
    bool listFails = false;
    // Member initialisers run before the constructor body, so the client exists when the hooks are
    // attached to it.
    std::shared_ptr<FakeEngineClient> engine = std::make_shared<FakeEngineClient>();
    // Declared last, so it is destroyed before the clock, server and factory it was built on.
    std::unique_ptr<SportsService> sports;
};

TEST_F(SportsTest, FeedIsFreshForSixtySecondsRevalidatesAndSharesOneRequest) {
    const QJsonArray feed{eventJson("a", "soccer"), 5, eventJson("b", "soccer")};
    FakeAction first = FakeAction::json(200, body(feed));
    first.headers.append({QByteArray("ETag"), QByteArray("\"e1\"")});
    answers = {first, FakeAction::json(304, "")};
    auto &s = make(nullptr);
    // Both calls are made before either is driven, so the second finds the first still in flight.
    // Driving them one after the other would not test the sharing.
    auto one = s.board().fetchAllEvents();
    auto two = s.board().fetchAllEvents(true);  // forced, but joins the running request
    EXPECT_EQ(go(std::move(one)).get().size(), 2) << "non-object elements are skipped";
    EXPECT_EQ(go(std::move(two)).get().size(), 2);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].path, "/sports/playable-streams.json");
    // Nothing is held yet, so the first request carries no validator.
    EXPECT_EQ(server.requests()[0].header("If-None-Match"), "");

    time.advance(59'999);
    go(s.board().fetchAllEvents());
    EXPECT_EQ(server.requests().size(), 1);
    // An age of exactly 60,000 ms is stale. The 304 has no body, so the two events returned next
    // are the ones already held.
    time.advance(1);
    EXPECT_EQ(go(s.board().fetchAllEvents()).get().size(), 2);
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests()[1].header("If-None-Match"), "\"e1\"");
    // This is 119,999 ms after the list was downloaded but 59,999 ms after the 304, so it counts
    // as fresh only if the 304 restarted the period.
    time.advance(59'999);
    go(s.board().fetchAllEvents());
    EXPECT_EQ(server.requests().size(), 2) << "the 304 renewed the fetch time";
    // Force skips the freshness check when no request is running to join.
    go(s.board().fetchAllEvents(true));
    EXPECT_EQ(server.requests().size(), 3);
}

TEST_F(SportsTest, FeedFailuresReachTheCallerAndLeaveTheCacheAsItWas) {
    struct Case {
        const char *name;
        FakeAction answer;
        // A fragment the message must contain. Empty text is contained in any message, so those
        // rows require just that the fetch fails.
        const char *error;
    };
    // The rows cover a wrong outer shape, wrong field types, a number that does not fit and
    // transport failures. One badly typed field fails the whole feed, unlike an element that is
    // not an object, which is skipped.
    const Case cases[] = {
        {"object", FakeAction::json(200, R"({"events":[]})"), "Playable streams feed: expected JSON array"},
        {"not JSON", FakeAction::json(200, "nope"), "Playable streams feed: expected JSON array"},
        {"304 without a list", FakeAction::json(304, ""), "Playable streams feed: expected JSON array"},
        {"text id", FakeAction::json(200, R"([{"id":7}])"), "field \"id\" must be text"},
        {"live not boolean", FakeAction::json(200, R"([{"sources":[{"live":"yes"}]}])"), "field \"live\" must be a boolean"},
        {"sources not array", FakeAction::json(200, R"([{"sources":{}}])"), "field \"sources\" must be an array"},
        {"timestamp text", FakeAction::json(200, R"([{"matchTimestamp":"now"}])"), "must be a number"},
        {"huge timestamp", FakeAction::json(200, R"([{"matchTimestamp":1e300}])"), "64-bit range"},
        {"boards not array", FakeAction::json(200, R"([{"boards":"x"}])"), "field \"boards\" must be an array"},
        {"status 404", FakeAction::json(404, "[]"), ""},
        {"invalid UTF-8", FakeAction::json(200, "[{\"id\":\"\xc3\x28\"}]"), "expected JSON array"},
        {"over the body limit", FakeAction::json(200, "[" + QByteArray(kMaxResponseBytes, ' ') + "]"), ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        answers = {c.answer};
        // A new service for each row, so no list or validator is carried over. The 304 row depends
        // on this: with a held list it would succeed.
        auto &s = make(nullptr);
        const auto done = go(s.board().fetchAllEvents());
        ASSERT_TRUE(done.error);
        EXPECT_TRUE(errorOf(done.error).contains(c.error)) << errorOf(done.error).toStdString();
    }
    // A body that is not JSON at all fails with the feed's own text, nothing added.
    for (const QByteArray &bad : {QByteArray("nope"), QByteArray("[{\"id\":\"\xc3\x28\"}]")}) {
        answers = {FakeAction::json(200, bad)};
        auto &n = make(nullptr);
        EXPECT_EQ(errorOf(go(n.board().fetchAllEvents()).error), "Playable streams feed: expected JSON array");
    }
    // With a list held: a failed refresh leaves it, its time and its validator.
    FakeAction good = FakeAction::json(200, body(QJsonArray{eventJson("a", "soccer")}));
    // Lower case here, "ETag" in the test above: both must be recognised, as header names ignore
    // case.
    good.headers.append({QByteArray("etag"), QByteArray("\"keep\"")});
    // In order: a list with a validator, a JSON object that is refused, and a 304 that is useful
    // just while the first list is still held.
    answers = {good, FakeAction::json(200, "{}"), FakeAction::json(304, "")};
    auto &s = make(nullptr);
    go(s.board().fetchAllEvents());
    EXPECT_TRUE(go(s.board().fetchAllEvents(true)).error);
    // If the failed refresh had dropped the list, this 304 would end in the "expected JSON array"
    // error instead of one event.
    EXPECT_EQ(go(s.board().fetchAllEvents(true)).get().size(), 1);
    EXPECT_EQ(server.requests().back().header("If-None-Match"), "\"keep\"");
}

TEST_F(SportsTest, CategoriesAreNormalisedAndOrderedLiveThenNbaThenTimeThenId) {
    const QJsonArray feed{
        eventJson("m1", "Motorsport", 300),
        eventJson("m2", "racing", 100),
        eventJson("b5", "basketball", 0),
        eventJson("b4", "basketball", 50),
        eventJson("b3", "basketball", 40, false, "NBA"),
        eventJson("b2", "Basketball ", 900, true),
        eventJson("b1", "basketball", 10, false, "", "Lakers vs Celtics (nba-playoffs)"),
        eventJson("b0", "basketball", 10, false, "", "Snbax league"),
        eventJson("b6", "basketball", 0, false, "", "Unknown"),
    };
    answers = {FakeAction::json(200, body(feed))};
    auto &s = make(nullptr);
    auto ids = [&](const QString &category) {
        QStringList out;
        for (const auto &e : go(s.fetchEvents(category)).get()) out.append(e.id);
        return out;
    };
    // "Motorsport" and "racing" are one category, whether in the feed or in the request, and m2
    // leads because 100 is before 300.
    EXPECT_EQ(ids("racing"), (QStringList{"m2", "m1"}));
    EXPECT_EQ(ids("  Motorsport "), (QStringList{"m2", "m1"}));
    // b2 is live and leads despite the latest time. b1 and b3 follow as NBA games, by name and by
    // league, at times 10 and 40. "Snbax" merely contains the letters inside a word, so b0 stays
    // with the others at 10, then b4 at 50. A time of 0 sorts last, and b5 and b6 tie there and
    // fall back to the id.
    EXPECT_EQ(ids("basketball"), (QStringList{"b2", "b1", "b3", "b0", "b4", "b5", "b6"}));
    EXPECT_TRUE(ids("tennis").isEmpty());
    // Four category reads share one download, as they are views of the same cached feed.
    EXPECT_EQ(server.requests().size(), 1);
}

TEST(SportsRulesTest, QualityTiersAndHosts) {
    // The more specific mark must win: "FHD" and "HD 720p" both contain "HD" but rank 5 and 4, not
    // 3. Unknown or empty text gets 2, level with 540p and above SD.
    const std::pair<const char *, int> tiers[] = {
        {"4K", 6}, {"2160p", 6}, {"FHD", 5}, {"1080p", 5}, {"HD 720p", 4}, {"HD", 3}, {"540p", 2}, {"SD", 1},
        {"Auto", 2}, {"", 2},
    };
    for (const auto &[quality, tier] : tiers) EXPECT_EQ(sportsQualityTier(quality), tier) << quality;

    const std::pair<const char *, bool> hosts[] = {
        {"", true}, {"localhost", true}, {"LOCALHOST.", true}, {"cdn.localhost", true}, {"[::1]", true},
        {"::", true}, {"10.1.2.3", true}, {"127.0.0.1", true}, {"0.1.2.3", true}, {"224.0.0.1", true},
        {"169.254.1.1", true}, {"172.16.0.1", true}, {"172.31.255.255", true}, {"172.32.0.1", false},
        {"192.168.1.5", true}, {"100.64.0.1", true}, {"100.128.0.1", false}, {"8.8.8.8", false},
        {"a.b.c.d", true}, {"1.2.3.256", true}, {"fc00::1", true}, {"FD12::1", true}, {"ff02::1", true},
        {"fe80::1", true}, {"febf::1", true}, {"fec0::1", false}, {"2001:db8::1", false},
        // A mapped address in dotted form has four dot-separated parts, one of them not a number: reserved
        // whatever the address. In QUrl's hexadecimal form it is judged as the IPv4 address it carries.
        {"::ffff:192.168.1.5", true}, {"::ffff:8.8.8.8", true}, {"::ffff:c0a8:105", true},
        {"::ffff:808:808", false}, {"cdn.example.com", false}, {"example.com.", false}, {".", false},
    };
    for (const auto &[host, reserved] : hosts) EXPECT_EQ(isPrivateOrReservedHost(host), reserved) << host;

    // Direct play needs https, a host that is not reserved, and .m3u8 in any case at the end of
    // the path or just before a query or fragment; it may also end the query itself. The row with
    // a trailing newline checks that the end means the very end of the text.
    const std::pair<const char *, bool> direct[] = {
        {"https://cdn.example.com/live/index.m3u8?token=1", true},
        {"https://cdn.example.com/live/INDEX.M3U8", true},
        {"https://cdn.example.com/live/index.m3u8#t=1", true},
        {"https://cdn.example.com/play?u=index.m3u8", true},
        {"https://cdn.example.com/live/index.m3u8x", false},
        {"https://cdn.example.com/live/index.m3u8\n", false},
        {"http://cdn.example.com/live/index.m3u8", false},
        {"https://192.168.1.5/live/index.m3u8", false},
        {"https://a.b.c.d/live/index.m3u8", false},
        {"https://[::ffff:192.168.1.5]/index.m3u8", false},
        {"https://localhost/index.m3u8", false},
        {"https:///index.m3u8", false},
    };
    for (const auto &[url, playable] : direct) EXPECT_EQ(isDirectPlayableHls(url), playable) << url;
}

TEST_F(SportsTest, SelectionDeduplicatesRanksAndKeepsOnePerProviderFirst) {
    auto &s = make(nullptr);
    // The same url twice: the live copy takes the first one's place; an empty url is dropped.
    const auto deduped = s.selectPlaybackSources(
        {src("https://a.example/1", "SD", false, "A"), src(""), src("https://b.example/1", "HD", false, "B"),
         src("https://a.example/1", "HD", true, "A2")});
    ASSERT_EQ(deduped.size(), 2);
    EXPECT_TRUE(deduped[0].live);
    // The whole entry is replaced, not just its live flag, so the label comes from the live copy
    // too.
    EXPECT_EQ(deduped[0].providerLabel, "A2");

    // Live before non-live; within a pool by tier, then url; one per bucket (label, else host, else url).
    const auto ranked = s.selectPlaybackSources({
        src("https://x.example/2", "SD", false, "X"), src("https://x.example/1", "1080p", false, " x "),
        src("https://y.example/9", "720p", true), src("https://y.example/1", "SD", true),
        src("not a url at all", "4K", false), src("https://z.example/1", "HD", true, "Z"),
    });
    QStringList urls;
    for (const auto &r : ranked) urls.append(r.url);
    // Live entries rank y/9 (tier 4), z/1 (3), y/1 (1); the others rank the 4K one (6), x/1 (5),
    // x/2 (1). The first of each bucket is taken from the live pool, then from the other: y/9,
    // z/1, the 4K one, x/1. The leftovers y/1 and x/2 follow. "X" and " x " are one bucket, so
    // case and outer spaces do not matter, and text without a host is its own bucket.
    EXPECT_EQ(urls, (QStringList{"https://y.example/9", "https://z.example/1", "not a url at all",
                                 "https://x.example/1", "https://y.example/1", "https://x.example/2"}));

    // Twenty sources of one provider: the best one first, fifteen more from the shuffled overflow.
    QList<SportsStreamSource> many;
    // Addresses run from 00 to 19 with two digits, so text order matches number order. Number 13
    // alone has a higher tier, which puts it first although it is neither the first in the input
    // nor the lowest address.
    for (int i = 0; i < 20; ++i) many.append(src(QStringLiteral("https://p.example/%1").arg(i, 2, 10, QLatin1Char('0')), i == 13 ? "FHD" : "SD", false, "P"));
    const auto first = s.selectPlaybackSources(many);
    ASSERT_EQ(first.size(), 16);
    EXPECT_EQ(first[0].url, "https://p.example/13");
    // Guards against a shuffle that repeats one source while losing another, which the size alone
    // would not show.
    QSet<QString> distinct;
    for (const auto &r : first) distinct.insert(r.url);
    EXPECT_EQ(distinct.size(), 16);
    bool tailChanged = false;
    // Two shuffles may come out alike by chance, so several rounds are allowed and the loop stops
    // at the first difference.
    for (int round = 0; round < 5 && !tailChanged; ++round) tailChanged = s.selectPlaybackSources(many) != first;
    EXPECT_TRUE(tailChanged) << "the overflow is shuffled on every call";
}

TEST_F(SportsTest, PlaybackSourcesCarryLabelsIdsMemoryKeysAndHeaderRules) {
    resolvers = {resolver("r1", 0, [] { return canResolve(true); }, [] {
        return prepared("https://cdn.example/out.m3u8", {{"Referer", "https://site.example/"}, {"X-K", "v"}}, "sess1");
    })};
    auto &s = make(engine);
    SportsEvent event;
    event.id = "ev";
    event.name = "Final";
    event.sources = {src("https://a.example/1", "HD", true, "DaddyLive HD"), src("https://a.example/2", "hd", true, "daddylive"),
                     src("https://b.example/1", "1080i", false)};
    const auto sources = s.buildPlaybackSources(event);
    ASSERT_EQ(sources.size(), 3);
    EXPECT_EQ(sources[0].label, "HD (Anubis)");
    EXPECT_EQ(sources[1].label, "hd (Anubis)") << "quality labels keep their case, so these two differ";
    // A quality of 1080i is shown as "HD", and without a provider there is no name in brackets.
    EXPECT_EQ(sources[2].label, "HD");
    // The id joins event id, quality as given and address, so it stays distinct even where labels
    // repeat.
    EXPECT_EQ(sources[0].id, "ev_HD_https://a.example/1");
    EXPECT_EQ(sources[0].key, "DaddyLive HD");
    // An empty provider label gives no key at all, not an empty one that unrelated sources would
    // share.
    EXPECT_EQ(sources[2].key, std::nullopt);

    event.sources = {src("https://a.example/1", "HD", true, "DaddyLive"), src("https://a.example/2", "HD", true, "thedaddy")};
    const auto twins = s.buildPlaybackSources(event);
    ASSERT_EQ(twins.size(), 2);
    EXPECT_EQ(twins[0].label, "HD (Anubis)");
    // Equal labels are numbered from the second on, so the viewer can tell the entries apart.
    EXPECT_EQ(twins[1].label, "HD (Anubis) 2");

    const auto stream = go(twins[0].resolve(3)).get();
    EXPECT_EQ(stream.url, "https://cdn.example/out.m3u8");
    EXPECT_EQ(stream.sessionId, "sess1");
    EXPECT_EQ(stream.headers.value("Referer"), "https://site.example/");
    EXPECT_EQ(stream.headers.value("X-K"), "v");
    // The resolver sent no user agent, so the browser one is filled in; its own headers pass
    // through unchanged.
    EXPECT_EQ(stream.headers.value("User-Agent"), SportsService::kBrowserUserAgent);
    EXPECT_EQ(stream.subtitlesUrl, std::nullopt);

    // Headers the resolver set in another letter case are not doubled.
    resolvers[0].resolve = [] {
        return prepared("https://cdn.example/o2.m3u8", {{"user-agent", "Custom"}, {"REFERER", "https://r.example/"}});
    };
    // The second twin has another address. Resolving the first again would return the stream
    // cached a moment ago and never reach the new answer.
    const auto own = go(twins[1].resolve(0)).get();
    EXPECT_EQ(own.headers, (TextMap{{"user-agent", "Custom"}, {"REFERER", "https://r.example/"}}));
}

TEST_F(SportsTest, ResolutionProbesCandidatesInPriorityOrderCachesAndRemembersTheHost) {
    int resolvesOfB = 0;
    // Listed out of order on purpose. By priority "off" would be first but is disabled, and
    // "declines" is dropped by its plain false. A probe reply of the wrong shape ("empty") or a
    // probe that throws ("b") does not rule a resolver out. An empty address counts as failure, so
    // the search moves on to "b" and stops before "late".
    resolvers = {
        resolver("late", 9, [] { return canResolve(true); }, [] { return prepared("https://late.example/x.m3u8"); }),
        resolver("off", 0, [] { return canResolve(true); }, [] { return prepared("https://off.example/x"); }, false),
        resolver("declines", 1, [] { return canResolve(false); }, [] { return prepared("https://never"); }),
        resolver("empty", 2, [] { return EngineJson("maybe"); }, [] { return prepared(""); }),
        resolver("b", 3, failingProbe, [&] {
            ++resolvesOfB;
            return prepared("https://b.example/out.m3u8", {{"Referer", "https://embed.example/"}});
        }),
    };
    auto &s = make(engine);
    SportsEvent event;
    event.id = "e1";
    event.name = "Derby";
    // The mixed-case host is matched against a lower-case one further down, so the host memory
    // must ignore case.
    const auto source = src("https://Embed.Example/watch/1", "FHD", true);
    const auto stream = go(s.resolveStream(event, source)).get();
    EXPECT_EQ(stream.url, "https://b.example/out.m3u8");
    EXPECT_EQ(stream.referer, "https://embed.example/");
    EXPECT_EQ(steps(), (QStringList{"list", "probe declines", "probe empty", "resolve empty", "probe b", "resolve b"}));
    ASSERT_EQ(resolveParams().size(), 2);
    // The address goes to the resolver exactly as given, with its capitals.
    EXPECT_EQ(resolveParams().back(),
              (EngineJson{{"eventId", "e1"}, {"eventName", "Derby"}, {"embedUrl", "https://Embed.Example/watch/1"}, {"quality", "FHD"}}));

    // Within 300 s: from the cache, no engine call.
    engine->calls.clear();
    // One millisecond before the limit. Equality with the first stream alone would not prove a
    // cache hit, so the engine's call list must be empty as well.
    time.advance(299'999);
    EXPECT_EQ(go(s.resolveStream(event, source)).get(), stream);
    EXPECT_TRUE(engine->calls.isEmpty());

    // After 300 s, and for another event on the same host: the remembered resolver goes first.
    time.advance(1);
    EXPECT_EQ(go(s.resolveStream(event, source)).get(), stream);
    // "declines" and "empty" have lower priority numbers but are not asked again, because "b" last
    // succeeded for this host.
    EXPECT_EQ(steps(), (QStringList{"list", "probe b", "resolve b"}));
    engine->calls.clear();
    SportsEvent other = event;
    other.id = "e2";
    go(s.resolveStream(other, src("https://embed.example/watch/2")));
    EXPECT_EQ(steps().mid(0, 3), (QStringList{"list", "probe b", "resolve b"}));
    // The first call, the one after expiry and the one for the other event; the cached call added
    // none.
    EXPECT_EQ(resolvesOfB, 3);
}

TEST_F(SportsTest, WithoutAResolverOnlyPublicHlsPlaysDirectlyAndFailuresAreNotCached) {
    // The port matters: it must survive in the Referer, which is made of scheme, host and port
    // with a closing slash.
    const QString playlist = "https://cdn.example.com:8443/live/index.m3u8?token=abc";
    auto &bare = make(nullptr);
    SportsEvent event;
    event.id = "e";
    const auto direct = go(bare.resolveStream(event, src(playlist))).get();
    EXPECT_EQ(direct.url, playlist);
    EXPECT_EQ(direct.referer, "https://cdn.example.com:8443/");
    EXPECT_EQ(direct.headers, (TextMap{{"User-Agent", SportsService::kBrowserUserAgent},
                                       {"Referer", "https://cdn.example.com:8443/"}}));
    // No engine took part, so there is no session to report.
    EXPECT_EQ(direct.sessionId, std::nullopt);

    // Each address breaks one condition for direct play: a private host, four dotted parts that
    // are not numbers, plain http, and a page that is not a playlist.
    for (const QString url : {"https://192.168.1.5/live/index.m3u8?x=1", "https://a.b.c.d/live/index.m3u8?x=1",
                              "http://cdn.example.com/live/index.m3u8?x=1", "https://cdn.example.com/embed/1"}) {
        const auto failed = go(bare.resolveStream(event, src(url)));
        ASSERT_TRUE(failed.error) << url.toStdString();
        EXPECT_EQ(errorOf(failed.error), "No resolver found for " + url);
    }

    // Every resolver failing (and the source list too): direct playback still serves a public playlist,
    // and a failure leaves nothing cached, so the next call asks the engine again.
    listFails = true;
    // Builds a new service, so the stream cached for this playlist above cannot answer, and the
    // earlier reference must not be used after this.
    auto &s = make(engine);
    EXPECT_EQ(go(s.resolveStream(event, src(playlist))).get().url, playlist);
    listFails = false;
    resolvers = {resolver("x", 0, failingProbe, [] () -> PreparedStream { throw std::runtime_error("down"); })};
    // Not a playlist, so direct play cannot hide the resolver's failure.
    const QString page = "https://cdn.example.com/embed/1";
    EXPECT_TRUE(go(s.resolveStream(event, src(page))).error);
    engine->calls.clear();
    EXPECT_TRUE(go(s.resolveStream(event, src(page))).error);
    // The full sequence runs again on the second call. A remembered failure would have left the
    // list empty or shorter.
    EXPECT_EQ(steps(), (QStringList{"list", "probe x", "resolve x"}));

    // A playback source outlives the service that built it: the player may keep it longer.
    event.sources = {src(playlist, "HD", true)};
    const auto sources = make(nullptr).buildPlaybackSources(event);
    // Destroys the service while the source is still held, so the source must own or share what it
    // needs from it. The factory, clock and server belong to the fixture and are still alive.
    sports.reset();
    const auto info = go(sources[0].resolve(0)).get();
    EXPECT_EQ(info.url, playlist);
    EXPECT_EQ(info.headers.value("Referer"), "https://cdn.example.com:8443/");
}

} // namespace
} // namespace tavro::app
