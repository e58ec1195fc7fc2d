// The sports resolution path through the real engine binding over the stand-in engine library: the
// requests the probe and the resolve send, and the prepared stream read back from the engine's reply.

#include "content/sports_service.h"
#include "core/testing/fake_time.h"
#include "tavro_engine/tavro_engine.h"
#include "tavro_engine/tests/finish_task.h"
#include "tavro_engine/tests/stub_engine_control.h"

#include <gtest/gtest.h>

#include <QNetworkAccessManager>

namespace tavro::app {
namespace {

TEST(SportsThroughTheEngineBinding, ProbeAndResolveRequestsAndThePreparedStream) {
    // Declared first because the options take its path; locals are destroyed in reverse order, so
    // it outlives the engine and the service.
    testing::StubEngine stub;
    TavroEngineOptions options;
    options.libraryName = stub.path();
    options.edgeBaseUrl = QStringLiteral("https://edge.invalid");
    auto engine = TavroEngine::init(QStringLiteral("/b"), QStringLiteral("/c"), options);
    // Replies are set before the service runs, one per engine function. The single listed source
    // is enabled and takes sports, which makes it the candidate for the probe and the resolve.
    stub.reply("tavro_engine_list_sources",
               R"({"ok":true,"sources":[{"id":"sp","domain":"sports","kind":"video","runtime":"js","version":"1",)"
               R"("displayName":"Sp","description":"d","mediaTypes":["sports"],"priority":0,"enabled":true}]})");
    stub.reply("tavro_engine_invoke_resolver", R"({"ok":true,"result":{"canResolve":true}})");
    // The reply carries two addresses, and the Referer sits inside the headers, so the checks
    // below can tell which field each result came from.
    stub.reply("tavro_engine_resolve_source",
               R"({"ok":true,"sourceId":"sp","url":"http://127.0.0.1:1/s/0123456789abcdef/master.m3u8","upstreamUrl":"https://cdn.invalid/x.m3u8",)"
               R"("headers":{"Referer":"https://embed.invalid/"},"sessionId":"0123456789abcdef"})");

    testing::FakeTime time;
    QNetworkAccessManager network;
    ApiClientFactory factory(network, time);
    SportsService sports(factory, std::make_shared<TavroEngineClientAdapter>(engine), time, Logger(),
                         {QStringLiteral("http://127.0.0.1:9"), 1u});
    SportsEvent event;
    event.id = QStringLiteral("ev1");
    event.name = QStringLiteral("Cup Final");
    const SportsStreamSource source{QStringLiteral("1080p"), QStringLiteral("https://embed.invalid/e/1"), true, {}};
    const auto stream = testing::finish(sports.resolveStream(event, source));

    // Requests are compared as whole text, so the order of the JSON members counts as well as
    // their values.
    EXPECT_EQ(stub.request("tavro_engine_list_sources"), R"({"kind":"video","mediaType":"sports"})");
    EXPECT_EQ(stub.request("tavro_engine_invoke_resolver"),
              R"({"sourceId":"sp","params":{"mode":"canResolve","embedUrl":"https://embed.invalid/e/1"}})");
    // The resolve drops the probe's mode and adds the event and quality. The media type stands
    // beside params, not inside it.
    EXPECT_EQ(stub.request("tavro_engine_resolve_source"),
              R"({"sourceId":"sp","params":{"eventId":"ev1","eventName":"Cup Final","embedUrl":"https://embed.invalid/e/1",)"
              R"("quality":"1080p"},"mediaType":"sports"})");
    // The player gets the local address from "url", not the upstream one.
    EXPECT_EQ(stream.url, QStringLiteral("http://127.0.0.1:1/s/0123456789abcdef/master.m3u8"));
    // Lifted out of the reply's headers into a field of its own.
    EXPECT_EQ(stream.referer, QStringLiteral("https://embed.invalid/"));
    EXPECT_EQ(stream.sessionId, QStringLiteral("0123456789abcdef"));
    EXPECT_EQ(stub.counters().outstanding, 0);
}

} // namespace
} // namespace tavro::app
