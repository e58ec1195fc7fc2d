// The binding against the stand-in engine library: every reply envelope fault and its message, the
// release of every returned text exactly once, the requests each operation sends, statuses, the
// loader's failures, and that quick calls do not wait behind long ones.

#include "tavro_engine/tavro_engine.h"
#include "tavro_engine/tavro_engine_exception.h"
#include "tavro_engine/tests/stub_engine_control.h"

#include "tavro_engine/tests/finish_task.h"

#include <gtest/gtest.h>

#include <QCoroTask>
#include <QThread>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace tavro::app {
namespace {

using testing::StubEngine;

// Gives each test its own stub and an engine already initialised against it, so one init call is
// on record before the test body starts.
class EngineBinding : public ::testing::Test {
protected:
    // Must stand before `engine`: members are initialised in this order, and options() asks the
    // stub for its path. They are destroyed in reverse, so the handle goes before the stub.
    StubEngine stub;
    std::shared_ptr<TavroEngine> engine = TavroEngine::init(QStringLiteral("/b"), QStringLiteral("/c"), options());

    TavroEngineOptions options() {
        TavroEngineOptions o;
        o.libraryName = stub.path();
        o.edgeBaseUrl = QStringLiteral("https://edge.example");
        return o;
    }

    // Runs `call` to its end and gives the message of the TavroEngineException it ended with ("" when
    // it succeeded, "<other>: …" for another error). A code on the exception is reported too.
    template <typename T>
    QString failureOf(QCoro::Task<T> task, std::optional<qint32> *code = nullptr) {
        try {
            testing::finish(std::move(task));
        } catch (const TavroEngineException &error) {
            // Written only for a TavroEngineException. With any other outcome the caller's value
            // stays as it was.
            if (code) *code = error.code();
            // This handler has to come before the std::exception one, which would catch the
            // derived type too.
            return error.message();
        } catch (const std::exception &error) {
            return QStringLiteral("<other>: ") + QString::fromUtf8(error.what());
        }
        // A null QString compares equal to an empty one, so tables can write {} for success.
        return QString();
    }
};

// Goes from no reply at all to a good envelope without its list, and checks for each the message,
// the absent code and the release of the reply.
TEST_F(EngineBinding, SourceListEnvelopeFaultsHaveExactMessagesAndReleaseTheReplyOnce) {
    struct Case {
        const char *reply;  // nullptr: the export returns a null pointer
        QString message;
    };
    // "ok" has to be the JSON value true: the string "true" and the number 1 are refused even with
    // a sources array present. An "error" replaces the general text only when it is a string, so 7
    // does not. The last two pass the envelope check and fail later, in arrayMember, which is why
    // their message lacks "from the engine".
    const std::vector<Case> cases = {
        {nullptr, QStringLiteral("the native engine returned no source list")},
        {"[1,2]", QStringLiteral("invalid source list payload from the engine")},
        {"\"ok\"", QStringLiteral("invalid source list payload from the engine")},
        {"{\"ok\":\"true\",\"sources\":[]}", QStringLiteral("native engine call failed (source list)")},
        {"{\"ok\":false}", QStringLiteral("native engine call failed (source list)")},
        {"{\"ok\":1,\"sources\":[]}", QStringLiteral("native engine call failed (source list)")},
        {"{\"ok\":false,\"error\":7}", QStringLiteral("native engine call failed (source list)")},
        {"{\"ok\":false,\"error\":\"catalogue <url> unreachable\"}", QStringLiteral("catalogue <url> unreachable")},
        {"{\"ok\":true}", QStringLiteral("invalid source list payload")},
        {"{\"ok\":true,\"sources\":{}}", QStringLiteral("invalid source list payload")},
    };
    int expectedFrees = 0;
    for (const Case &c : cases) {
        stub.reply("tavro_engine_list_sources", c.reply);
        // Starts at 99 so that the nullopt expected below proves the exception supplied it.
        std::optional<qint32> code = 99;
        EXPECT_EQ(failureOf(engine->listSources(), &code), c.message) << (c.reply ? c.reply : "null");
        EXPECT_EQ(code, std::nullopt) << (c.reply ? c.reply : "null");
        // The null reply counts as a release as well, so the total rises by one per case and
        // stands at ten after the loop.
        ++expectedFrees;
        const auto counters = stub.counters();
        EXPECT_EQ(counters.frees, expectedFrees) << (c.reply ? c.reply : "null");
        EXPECT_EQ(counters.outstanding, 0) << (c.reply ? c.reply : "null");
    }
    EXPECT_EQ(stub.counters().nullFrees, 1);  // the null reply was released too
}

TEST_F(EngineBinding, MalformedRepliesAreFormatErrorsOfTheirLabel) {
    // Cut off inside `true`. The parser's own words follow the prefix, and the test asks only that
    // there are some.
    stub.reply("tavro_engine_list_sources", "{\"ok\":tru");
    const QString parse = failureOf(engine->listSources());
    EXPECT_TRUE(parse.startsWith(QStringLiteral("invalid source list JSON: "))) << parse.toStdString();
    EXPECT_GT(parse.size(), QStringLiteral("invalid source list JSON: ").size());

    // 0xC3 opens a two-byte UTF-8 sequence and 0x28 is not a continuation byte. The text is
    // otherwise well-formed JSON, so the message must come from the encoding check.
    stub.reply("tavro_engine_list_sources", "{\"ok\":true,\"sources\":[],\"x\":\"\xC3\x28\"}");
    EXPECT_EQ(failureOf(engine->listSources()), QStringLiteral("invalid source list JSON: malformed UTF-8 in the reply"));
    EXPECT_EQ(stub.counters().outstanding, 0);
    // Two calls, two releases: a reply that cannot be decoded is still given back.
    EXPECT_EQ(stub.counters().frees, 2);
}

// Runs the other operations through three faults whose messages contain the label, so a label
// passed to the wrong call shows up here.
TEST_F(EngineBinding, EveryEnvelopeCallNamesItsOwnLabel) {
    struct Case {
        const char *exportName;
        QString label;
        std::function<QString()> call;
    };
    auto *self = this;
    const std::vector<Case> cases = {
        {"tavro_engine_resolve_source", QStringLiteral("prepared stream"),
         [self] { return self->failureOf(self->engine->resolveSource(QStringLiteral("s"), QStringLiteral("movie"), {})); }},
        {"tavro_engine_invoke_resolver", QStringLiteral("invoke result"),
         [self] { return self->failureOf(self->engine->invokeSource(QStringLiteral("s"), EngineJson::object())); }},
        {"tavro_engine_select_fastest", QStringLiteral("selection outcome"),
         [self] { return self->failureOf(self->engine->selectFastestStream({})); }},
        {"tavro_engine_prepare_playlist_rewrite", QStringLiteral("playlist rewrite"),
         [self] { return self->failureOf(self->engine->preparePlaylistRewrite(QStringLiteral("#EXTM3U"))); }},
        {"tavro_engine_convert_subtitle", QStringLiteral("converted subtitle"),
         [self] { return self->failureOf(self->engine->convertSubtitle(QByteArray("x"))); }},
        {"tavro_engine_parse_iptv_m3u", QStringLiteral("IPTV channels"),
         [self] { return self->failureOf(self->engine->parseIptvM3u(QStringLiteral("#EXTM3U"))); }},
        {"tavro_engine_sync_all", QStringLiteral("sync result"),
         [self] { return self->failureOf(self->engine->syncAll()); }},
    };
    // The three replies are a null pointer, a value that is not an object, and an object without
    // "ok". The last is reported as a failed call, not as a broken payload.
    for (const Case &c : cases) {
        stub.reply(c.exportName, nullptr);
        EXPECT_EQ(c.call(), QStringLiteral("the native engine returned no ") + c.label) << c.exportName;
        stub.reply(c.exportName, "[]");
        EXPECT_EQ(c.call(), QStringLiteral("invalid ") + c.label + QStringLiteral(" payload from the engine"));
        stub.reply(c.exportName, "{}");
        EXPECT_EQ(c.call(), QStringLiteral("native engine call failed (") + c.label + QStringLiteral(")"));
        // One export call per reply, three in all, which also shows that a failure is not retried.
        EXPECT_EQ(stub.calls(c.exportName), 3) << c.exportName;
    }
    const auto counters = stub.counters();
    // Seven exports with three replies each make 21 releases. The fixture's init does not add to
    // them, as it returns a status and no text.
    EXPECT_EQ(counters.frees, 3 * int(cases.size()));
    EXPECT_EQ(counters.outstanding, 0);
}

TEST_F(EngineBinding, InitSendsTheFoldersInOrderAndReportsItsStatus) {
    // This request was recorded when the fixture was built. The whole text is compared, so the
    // order of the keys is fixed too.
    EXPECT_EQ(stub.request("tavro_engine_init"),
              R"({"cacheDir":"/c","bundledDir":"/b","edgeBaseUrl":"https://edge.example","allowLoopback":false})");

    // Affects the next init only; the fixture's engine is already running.
    stub.status("tavro_engine_init", -2);
    try {
        TavroEngine::init(QStringLiteral("/b"), QStringLiteral("/c"), options());
        FAIL() << "init succeeded";
    } catch (const TavroEngineException &error) {
        // The message leaves the number out; it is found in code() and in the combined text of
        // toString().
        EXPECT_EQ(error.message(), QStringLiteral("native engine init failed"));
        EXPECT_EQ(error.code(), -2);
        EXPECT_EQ(error.toString(), QStringLiteral("TavroEngineException(-2): native engine init failed"));
    }
}

TEST_F(EngineBinding, CloseSessionPassesThePlainIdAndTurnsAStatusIntoACode) {
    engine->closeSession(QStringLiteral("00ff00ff00ff00ff"));
    // The recorded text has no quotes or braces around it, so the id was not sent as JSON.
    EXPECT_EQ(stub.request("tavro_engine_close_session"), "00ff00ff00ff00ff");

    stub.status("tavro_engine_close_session", -1);
    try {
        engine->closeSession(QStringLiteral("gone"));
        FAIL() << "close succeeded";
    } catch (const TavroEngineException &error) {
        // The id is part of the message, so a log line tells which session could not be closed.
        EXPECT_EQ(error.message(), QStringLiteral("failed to close session gone"));
        EXPECT_EQ(error.code(), -1);
        EXPECT_EQ(QString::fromUtf8(error.what()), QStringLiteral("TavroEngineException(-1): failed to close session gone"));
    }
}

// The binding checks the key before it looks for an export, and its clean-up still runs with no
// reply to give back.
TEST_F(EngineBinding, UnknownSymbolKeyFailsBeforeAnyExportAndStillReleasesANull) {
    try {
        // "stats" is not in the quick list, so this runs on a slow worker, and the error travels
        // from there to the awaiting thread with its own type.
        testing::finish(engine->callJsonObjectInIsolate(EngineJson::object(), QStringLiteral("stats"),
                                                       QStringLiteral("stats")));
        FAIL() << "an unknown key was called";
    } catch (const EngineArgumentError &error) {
        EXPECT_EQ(error.name(), QStringLiteral("symbolKey"));
        EXPECT_EQ(error.invalidValue(), QStringLiteral("stats"));
        EXPECT_EQ(error.message(), QStringLiteral("unknown FFI symbol"));
    }
    const auto counters = stub.counters();
    // The single release is the one of a null pointer: both counters stand at 1 and no export was
    // called.
    EXPECT_EQ(counters.frees, 1);
    EXPECT_EQ(counters.nullFrees, 1);
    EXPECT_EQ(stub.calls("tavro_engine_stats"), 0);
}

TEST_F(EngineBinding, ListSourcesSendsOnlyTheGivenFiltersAndSkipsNonObjects) {
    // Three entries, of which only the middle one is an object, so one record is expected.
    stub.reply("tavro_engine_list_sources",
               R"({"ok":true,"sources":[7,{"id":"a","domain":"vod","kind":"video","runtime":"recipe","version":"1",)"
               R"("displayName":"A","description":"","mediaTypes":["movie"],"priority":3,"enabled":true,)"
               R"("requiredDecoder":null},null]})");
    const QList<SourceDto> sources = testing::finish(engine->listSources());
    ASSERT_EQ(sources.size(), 1);
    EXPECT_EQ(sources[0].id, QStringLiteral("a"));
    EXPECT_EQ(sources[0].priority, 3);
    EXPECT_TRUE(sources[0].enabled);
    // A JSON null reads as an absent value, not as an empty string.
    EXPECT_EQ(sources[0].requiredDecoder, std::nullopt);
    EXPECT_EQ(stub.request("tavro_engine_list_sources"), "{}");

    // The braces fill the filter in the order of its fields: kind first, then mediaType.
    testing::finish(engine->listSources({QStringLiteral("video"), QStringLiteral("movie")}));
    EXPECT_EQ(stub.request("tavro_engine_list_sources"), R"({"kind":"video","mediaType":"movie"})");
    // An unset kind has to vanish from the request instead of being sent as null.
    testing::finish(engine->listSources({std::nullopt, QStringLiteral("tv")}));
    EXPECT_EQ(stub.request("tavro_engine_list_sources"), R"({"mediaType":"tv"})");

    // One bad entry fails the whole listing.
    stub.reply("tavro_engine_list_sources", R"({"ok":true,"sources":[{"id":"a"}]})");
    // Numbers and nulls are skipped, but an object without its required "domain" is an error. It
    // is not a TavroEngineException, hence the "<other>" prefix.
    EXPECT_EQ(failureOf(engine->listSources()), QStringLiteral("<other>: SourceDto.domain must be a string"));
}

TEST_F(EngineBinding, ResolveAndInvokeRequestsAndReplies) {
    stub.reply("tavro_engine_resolve_source",
               R"({"ok":true,"sourceId":"s","url":"http://127.0.0.1:1/s/x/master.m3u8","upstreamUrl":"https://u",)"
               R"("headers":{"Referer":"r"},"sessionId":"0123456789abcdef"})");
    const PreparedStream stream =
        testing::finish(engine->resolveSource(QStringLiteral("s"), QStringLiteral("tv"), EngineJson{{"episode", 2}}));
    // The parameters are nested as they were given, with 2 still a number, between the source id
    // and the media type.
    EXPECT_EQ(stub.request("tavro_engine_resolve_source"), R"({"sourceId":"s","params":{"episode":2},"mediaType":"tv"})");
    EXPECT_EQ(stream.sessionId, QStringLiteral("0123456789abcdef"));
    EXPECT_EQ(stream.headers, (TextMap{{QStringLiteral("Referer"), QStringLiteral("r")}}));

    stub.reply("tavro_engine_invoke_resolver", R"({"ok":true,"result":null})");
    // The key is present with the value null, which is a result and not a fault.
    EXPECT_TRUE(testing::finish(engine->invokeSource(QStringLiteral("s"), EngineJson{{"mode", "variants"}})).is_null());
    EXPECT_EQ(stub.request("tavro_engine_invoke_resolver"), R"({"sourceId":"s","params":{"mode":"variants"}})");
    stub.reply("tavro_engine_invoke_resolver", R"({"ok":true,"result":[1,{"a":2.5}]})");
    // The result may be any JSON value and comes back without the envelope around it.
    EXPECT_EQ(testing::finish(engine->invokeSource(QStringLiteral("s"), {})), EngineJson::parse(R"([1,{"a":2.5}])"));
    // The same reply without the key is the one case that fails here.
    stub.reply("tavro_engine_invoke_resolver", R"({"ok":true})");
    EXPECT_EQ(failureOf(engine->invokeSource(QStringLiteral("s"), {})), QStringLiteral("invalid invoke payload: no result"));
}

TEST_F(EngineBinding, SelectionReportsProgressAroundTheCallAndSendsItsFixedRequest) {
    stub.reply("tavro_engine_select_fastest",
               R"({"ok":true,"sourceId":"b","url":"u","upstreamUrl":"up","localUrl":"l","degraded":true,)"
               R"("bytesPerSec":1500000,"height":720,"sessionId":null})");
    std::vector<std::pair<int, int>> progress;
    SelectFastestRequest request;
    for (const char *id : {"a", "b", "c"}) request.sources.append({QString::fromLatin1(id), QStringLiteral("https://x/") + QLatin1String(id)});
    // Only "b" gets a height, so the request expected below has that key in the second source and
    // in neither of the others.
    request.sources[1].height = 720;
    request.speed = TavroSelectionSpeed::thorough;
    request.preferredResolution = 720;
    request.stage1Concurrency = 2;
    request.budgetMs = 9000;
    // Captures `progress` by reference, which holds because each selection is finished before this
    // test returns.
    request.onProgress = [&](int done, int total) { progress.emplace_back(done, total); };
    const SelectionOutcome outcome = testing::finish(engine->selectFastestStream(request));
    // Two reports for three sources: nothing in between, as the engine call is a single step.
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{0, 3}, {3, 3}}));
    // Pins the key order as well: the budget stands before the concurrency because it is added
    // first. expectedMinutes is 0 whatever the request says, since SelectFastestRequest has no
    // field for it.
    EXPECT_EQ(stub.request("tavro_engine_select_fastest"),
              R"({"sources":[{"sourceId":"a","url":"https://x/a","headers":{},"priorityRank":0},)"
              R"({"sourceId":"b","url":"https://x/b","headers":{},"height":720,"priorityRank":0},)"
              R"({"sourceId":"c","url":"https://x/c","headers":{},"priorityRank":0}],"speed":"thorough",)"
              R"("expectedMinutes":0,"preferredResolution":720,"budgetMs":9000,"stage1Concurrency":2})");
    EXPECT_TRUE(outcome.degraded);
    EXPECT_EQ(outcome.bytesPerSec, 1500000.0);
    EXPECT_EQ(outcome.height, 720);
    EXPECT_EQ(outcome.sessionId, std::nullopt);

    // Cleared so that the next comparison sees the failing run alone.
    progress.clear();
    request.budgetMs.reset();
    stub.reply("tavro_engine_select_fastest", R"({"ok":false,"error":"no candidate reachable"})");
    EXPECT_EQ(failureOf(engine->selectFastestStream(request)), QStringLiteral("no candidate reachable"));
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{0, 3}}));  // no completion after a failure
    // After reset() the key must be missing, not null.
    EXPECT_EQ(QString::fromStdString(stub.request("tavro_engine_select_fastest")).contains(QStringLiteral("budgetMs")), false);
}

TEST_F(EngineBinding, PlaylistRewriteSubtitleAndM3uCalls) {
    stub.reply("tavro_engine_prepare_playlist_rewrite", R"({"ok":true,"sessionId":"s1","localUrl":"http://l/r.m3u8"})");
    EXPECT_EQ(testing::finish(engine->preparePlaylistRewrite(QStringLiteral("#EXTM3U\n"))),
              (ProxySessionHandle{QStringLiteral("s1"), QStringLiteral("http://l/r.m3u8")}));
    // In this raw literal \n is a backslash and an n: the JSON escape of the line break in the
    // body.
    EXPECT_EQ(stub.request("tavro_engine_prepare_playlist_rewrite"), R"({"playlistBody":"#EXTM3U\n"})");
    // Passing an id adds the "sessionId" key to the same export's request.
    testing::finish(engine->preparePlaylistRewrite(QStringLiteral("#EXTM3U"), QStringLiteral("s1")));
    EXPECT_EQ(stub.request("tavro_engine_prepare_playlist_rewrite"), R"({"playlistBody":"#EXTM3U","sessionId":"s1"})");

    // An empty buffer is still a valid pointer, passed with the count 0; the hint is always "xz".
    stub.reply("tavro_engine_convert_subtitle", R"({"ok":true,"text":"WEBVTT\n"})");
    EXPECT_EQ(testing::finish(engine->convertSubtitle(QByteArray())), QStringLiteral("WEBVTT\n"));
    EXPECT_EQ(stub.convertArguments(), (std::pair<std::size_t, bool>{0, false}));
    EXPECT_EQ(stub.request("tavro_engine_convert_subtitle"), "xz");
    testing::finish(engine->convertSubtitle(QByteArray(5, 'a')));
    // The length is passed as a count, so nothing depends on a terminating zero.
    EXPECT_EQ(stub.convertArguments().first, 5u);
    // A number in place of the text is refused with the same message as a missing key.
    stub.reply("tavro_engine_convert_subtitle", R"({"ok":true,"text":3})");
    EXPECT_EQ(failureOf(engine->convertSubtitle(QByteArray("x"))), QStringLiteral("invalid subtitle payload: no text"));

    stub.reply("tavro_engine_parse_iptv_m3u",
               R"({"ok":true,"channels":[{"id":"1","name":"One","streamUrl":"https://s/1","group":null,"channelNumber":7},"x"]})");
    const auto channels = testing::finish(engine->parseIptvM3u(QStringLiteral("#EXTM3U\n#EXTINF:-1,One\nhttps://s/1\n")));
    // Unlike the playlist body above, the M3U text is passed as it is, so the line breaks in the
    // record are real ones.
    EXPECT_EQ(stub.request("tavro_engine_parse_iptv_m3u"), "#EXTM3U\n#EXTINF:-1,One\nhttps://s/1\n");
    ASSERT_EQ(channels.size(), 1);
    // A null group is given a name, so a channel always has one to be listed under.
    EXPECT_EQ(channels[0].group, QStringLiteral("Uncategorized"));
    // The reply holds the number 7 and the record still has no value: a channelNumber given as a
    // JSON number is treated as absent.
    EXPECT_EQ(channels[0].channelNumber, std::nullopt);
    stub.reply("tavro_engine_parse_iptv_m3u", R"({"ok":true})");
    EXPECT_EQ(failureOf(engine->parseIptvM3u(QString())), QStringLiteral("invalid IPTV payload: no channels"));
    EXPECT_EQ(stub.counters().outstanding, 0);
}

TEST_F(EngineBinding, SyncSucceedsWhenAnyDomainDidAndOtherwiseNamesTheFirstFailure) {
    struct Case {
        const char *reply;
        QString failure;  // empty: success
    };
    // One success is enough in the first case. In the second both domains failed and the first
    // one's "e1" is reported. In the third the first has no error text, so the general one is used
    // although the second says "e2". The empty list and the value that is not an array have their
    // own messages. The last case fails at the envelope, before the domains are read.
    const std::vector<Case> cases = {
        {R"({"ok":true,"domains":[{"domain":"vod","ok":false,"error":"e1"},{"domain":"sports","ok":true,"revision":4,"resolverCount":2}]})", {}},
        {R"({"ok":true,"domains":[{"domain":"vod","ok":false,"error":"e1"},{"domain":"sports","ok":false}]})", QStringLiteral("e1")},
        {R"({"ok":true,"domains":[{"domain":"vod","ok":false},{"domain":"sports","ok":false,"error":"e2"}]})", QStringLiteral("OTA sync failed")},
        {R"({"ok":true,"domains":[]})", QStringLiteral("no OTA domains configured")},
        {R"({"ok":true,"domains":{}})", QStringLiteral("invalid sync payload: no domains")},
        {R"({"ok":false,"error":"engine not initialized"})", QStringLiteral("engine not initialized")},
    };
    for (const Case &c : cases) {
        stub.reply("tavro_engine_sync_all", c.reply);
        EXPECT_EQ(failureOf(engine->syncAll()), c.failure) << c.reply;
        // Holds for each case, so the way the call is made does not depend on what comes back.
        EXPECT_EQ(stub.request("tavro_engine_sync_all"), "no-force");
    }
    // Called once more because failureOf throws the result away.
    stub.reply("tavro_engine_sync_all", cases[0].reply);
    const SyncAllResult result = testing::finish(engine->syncAll());
    EXPECT_TRUE(result.hasSuccess());
    // Index 1 is "sports": the failed "vod" keeps its place in front of it.
    EXPECT_EQ(result.domains[1].revision, 4);
}

TEST_F(EngineBinding, CallsRunOffTheCallingThreadAndQuickCallsDoNotWaitBehindLongOnes) {
    // Fill every long-call worker with syncs the stub holds, then list sources.
    stub.hold("tavro_engine_sync_all", true);
    std::vector<QCoro::Task<SyncAllResult>> syncs;
    // QCoro tasks start when created, so all ten are handed to the slow pool here, before anything
    // is awaited.
    for (int i = 0; i < 10; ++i) syncs.push_back(engine->syncAll());
    // Eight is that pool's thread limit. The other two syncs stay in its queue and never reach the
    // stub while the hold lasts, so waiting for ten would not end.
    stub.waitForHeld("tavro_engine_sync_all", 8);
    stub.reply("tavro_engine_list_sources", R"({"ok":true,"sources":[]})");
    // All slow workers are busy at this point, so the listing can finish only if it has workers of
    // its own.
    EXPECT_TRUE(testing::finish(engine->listSources()).isEmpty());
    // Set before the hold is lifted, as the released syncs may answer at once.
    stub.reply("tavro_engine_sync_all", R"({"ok":true,"domains":[{"domain":"vod","ok":true}]})");
    stub.hold("tavro_engine_sync_all", false);
    // Every sync is run to its end, so none is left in flight when the counters are read and the
    // fixture goes away.
    for (auto &sync : syncs) EXPECT_TRUE(testing::finish(std::move(sync)).hasSuccess());
    EXPECT_EQ(stub.counters().outstanding, 0);
}

TEST_F(EngineBinding, DroppingTheEngineDoesNotWaitForACallInFlight) {
    stub.hold("tavro_engine_resolve_source", true);
    stub.reply("tavro_engine_resolve_source", R"({"ok":true,"sourceId":"s","url":"https://v/1.m3u8","upstreamUrl":"https://v/1.m3u8","headers":{}})");
    auto resolving = engine->resolveSource(QStringLiteral("s"), QStringLiteral("movie"), EngineJson::object());
    // Without this wait the handle could be dropped before the call had entered the engine, and
    // the test would show nothing.
    stub.waitForHeld("tavro_engine_resolve_source", 1);
    // Off the test thread, so that a wait would show as a drop that never ends rather than a hang here.
    std::atomic<bool> dropped{false};
    std::thread dropping([&] {
        engine.reset();
        dropped = true;
    });
    // Polls every 5 ms for at most 20 seconds, and normally leaves the loop as soon as the flag is
    // set.
    for (int waited = 0; !dropped && waited < 20000; waited += 5) QThread::msleep(5);
    // An EXPECT and not an ASSERT: the lines below must run even on failure, because leaving the
    // function with an unjoined std::thread ends the process.
    EXPECT_TRUE(dropped) << "dropping the engine waited for the call in the engine";
    // Has to precede join(): if dropping did wait for the call, the thread could end only once the
    // call is let go.
    stub.hold("tavro_engine_resolve_source", false);
    dropping.join();
    // The call, started before, finishes on its own.
    EXPECT_EQ(testing::finish(std::move(resolving)).url, QStringLiteral("https://v/1.m3u8"));
}

// Uses no fixture, since these libraries are meant to fail in init and a fixture would need one
// that loads.
TEST(EngineLibrary, AMissingExportOrLibraryIsALoadFailure) {
    StubEngine incomplete(TAVRO_STUB_ENGINE_INCOMPLETE);
    struct Case {
        QByteArray library;
        const char *mentions;
    };
    // The first library exists but lacks an export; the second does not exist at all. Both arrive
    // as the same exception, and only the loader's text after the prefix tells which name was
    // missing.
    for (const Case &c : {Case{incomplete.path(), "tavro_engine_stats"}, Case{"libtavro_ffi_absent.so", "libtavro_ffi_absent.so"}}) {
        TavroEngineOptions options;
        options.libraryName = c.library;
        try {
            TavroEngine::init(QStringLiteral("/b"), QStringLiteral("/c"), options);
            FAIL() << "loaded " << c.library.constData();
        } catch (const TavroEngineException &error) {
            EXPECT_TRUE(error.message().startsWith(QStringLiteral("failed to load libtavro_ffi: "))) << error.what();
            EXPECT_TRUE(error.message().contains(QLatin1String(c.mentions))) << error.what();
            // No code here: the engine never ran, so there is no status to report.
            EXPECT_EQ(error.code(), std::nullopt);
        }
    }
    EXPECT_EQ(incomplete.calls("tavro_engine_init"), 0);  // nothing was called on a refused library
}

} // namespace
} // namespace tavro::app
