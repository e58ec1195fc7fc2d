// The content services over the real engine library: xz subtitles through its converter and the IPTV
// playlist through its M3U parser, with the application's own parser as the reference.

#include "content/iptv_service.h"
#include "content/m3u_parser.h"
#include "content/subtitle_service.h"
#include "content/tests/printers.h"
#include "core/net/testing/drive.h"
#include "core/net/testing/fake_http_server.h"
#include "core/testing/fake_app.h"
#include "tavro_engine/engine_startup.h"
#include "tavro_engine/tavro_engine_exception.h"

#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QTemporaryDir>

namespace tavro::app {
namespace {

using testing::FakeAction;
using testing::FakeHttpServer;
using testing::RecordedRequest;

// xz (CRC64) of a SubRip file with CRLF line ends whose second cue is an advertisement.
const QByteArray kSubRipXz(
    "\xfd\x37\x7a\x58\x5a\x00\x00\x04\xe6\xd6\xb4\x46\x02\x00\x21\x01\x16\x00\x00\x00\x74\x2f\xe5\xa3\xe0\x00\x9e\x00"
    "\x60\x5d\x00\x18\x83\x3d\x4d\x2e\x25\xaa\xc9\x2d\xeb\xd3\xcc\x6f\x31\xd5\xec\x55\x73\x90\x17\xfc\xe6\x79\x8c\x32"
    "\x86\x92\x9c\xcc\x96\x65\xbc\x99\x1b\x18\x76\x3b\x00\x25\x6c\xe8\x6c\x12\x3d\x04\x0c\x0c\x92\xea\x53\x6e\x34\x00"
    "\xc3\x0b\x5d\x59\xda\xda\x79\xb5\x9c\x8b\xa0\x97\xff\x3f\xd1\x5b\xbd\x92\x79\xac\x99\xb7\xea\xc7\xd2\x09\x8e\x28"
    "\x3d\xb5\xba\x50\x18\x66\x16\xc4\x57\xe0\x1d\x96\xcd\xee\x60\x00\xe9\xb1\xe4\x82\x94\x63\xb5\x06\x00\x01\x7c\x9f"
    "\x01\x00\x00\x00\xc3\xce\x5f\x54\xb1\xc4\x67\xfb\x02\x00\x00\x00\x00\x04\x59\x5a",
    160);

// Joins the real engine to a local HTTP server and fake time. Members are destroyed in reverse
// order, so the fixture lets go of the engine before the server, the network manager and the
// temporary folder go away.
class ContentOverRealEngine : public ::testing::Test {
protected:
    void SetUp() override {
        // Routes are looked up when a request arrives, so a test may fill the map after SetUp; a
        // path without a route gets a 404.
        server.setHandler([this](const RecordedRequest &r) {
            const auto found = routes.find(r.path);
            return found == routes.end() ? FakeAction::json(404, "") : found->second;
        });
        EngineStartupSettings settings;
        settings.supportDir = support.path();
        engine = initTavroEngine(app.container.log(), settings);
        // A fatal failure here keeps the test body from running with a null engine, and the log
        // lines tell why the start failed.
        ASSERT_NE(engine, nullptr) << app.log->lines().join(u'\n').toStdString();
    }

    template <typename T>
    T run(QCoro::Task<T> task) {
        // An exception from the task comes out of get(), which lets a test wrap run() in
        // EXPECT_THROW.
        return testing::drive(std::move(task), *app.time, testing::retryingStep()).get();
    }

    testing::FakeApp app;
    QTemporaryDir support;
    QNetworkAccessManager network;
    FakeHttpServer server;
    // Built from the network manager and the fake clock, so it has to be declared after both.
    ApiClientFactory factory{network, *app.time};
    std::map<QString, FakeAction> routes;
    std::shared_ptr<TavroEngineClient> engine;
};

TEST_F(ContentOverRealEngine, CompressedSubRipIsConvertedStrippedAndParsed) {
    // The same bytes are served under two names, so any difference between the two results comes
    // from the file name alone.
    routes["/store/attach/00000001/ep_track1.eng.srt.xz"] = FakeAction::json(200, kSubRipXz);
    routes["/store/attach/00000001/ep_track1.eng.ass.xz"] = FakeAction::json(200, kSubRipXz);
    routes["/store/attach/00000001/broken.ass.xz"] = FakeAction::json(200, "not xz at all");
    VidaruSubtitleService service(factory, engine, {"", "", server.origin() + "/store"});

    // The engine writes cues without identifiers; the advertisement in the second cue goes alone, the
    // captions around it stay. ".srt.xz" goes back through SubRip (which keeps the markup as text).
    const auto srt = run(service.fetchClosedCaptionFile(
        {.url = server.origin() + "/store/attach/00000001/ep_track1.eng.srt.xz", .format = "xz"}, 0));
    // "Bye" follows the removed advertisement and still carries number 2, so captions are numbered
    // without a gap for the stripped cue.
    EXPECT_EQ(srt->captions(), (QList<Caption>{{1, 1'000'000, 2'500'000, "Hello <b>there</b>"},
                                               {2, 5'000'000, 6'000'000, "Bye"}}));
    const auto vtt = run(service.fetchClosedCaptionFile(
        {.url = server.origin() + "/store/attach/00000001/ep_track1.eng.ass.xz", .format = "xz"}, 0));
    // For ".ass.xz" the bold markup is gone from the text, while the times and numbers equal those
    // of the SubRip route.
    EXPECT_EQ(vtt->captions(), (QList<Caption>{{1, 1'000'000, 2'500'000, "Hello there"}, {2, 5'000'000, 6'000'000, "Bye"}}));
    const SubtitleTrack broken{.url = server.origin() + "/store/attach/00000001/broken.ass.xz", .format = "xz"};
    // The download itself succeeds with status 200, so the error arises in the conversion, and it
    // has to reach the caller rather than turn into an empty caption file.
    EXPECT_THROW(run(service.fetchClosedCaptionFile(broken, 0)), TavroEngineException);
}

TEST_F(ContentOverRealEngine, TheEnginesChannelsMatchTheOwnParsersOnAPlainPlaylist) {
    // The first channel carries an id, a logo, a group and a player option line; the second has
    // only a group, so the comparison also covers how both parsers leave absent fields.
    const QByteArray playlist =
        "#EXTM3U\n#EXTINF:-1 tvg-id=\"a\" tvg-logo=\"https://l/a.png\" group-title=\"News\",Alpha\n"
        "#EXTVLCOPT:http-user-agent=Agent/1\nhttps://s/a.m3u8\n"
        "#EXTINF:-1 group-title=\"Kids\",Beta\nhttp://s/b\n";
    routes["/edge/iptv/playlist.m3u8"] = FakeAction::json(200, playlist);
    // The service appends "/iptv/playlist.m3u8" to the base address it is given, which together
    // with "/edge" makes the route above.
    IptvService service(factory, engine, *app.time, app.container.workers(), {server.origin() + "/edge"},
                        app.container.log());
    const QList<IptvChannel> channels = run(service.fetchChannels());
    // A failed engine parse would be logged under this prefix. Without this check the
    // application's own parser could have produced the list, and the comparison below would only
    // set that parser against itself.
    EXPECT_TRUE(app.log->linesStartingWith("[iptv] ").isEmpty()) << app.log->lines().join(u'\n').toStdString();
    const QList<IptvChannel> own = parseM3uPlaylist(QString::fromUtf8(playlist));
    // This has to be fatal, since the loop indexes the engine's list by the length of the other
    // one and a shorter list would be read past its end.
    ASSERT_EQ(channels.size(), own.size());
    for (qsizetype i = 0; i < own.size(); ++i) {
        // Both channels are printed on a mismatch, so the differing field can be read from the
        // failure message.
        EXPECT_TRUE(channels[i].sameFields(own[i])) << channels[i].toString().toStdString() << "\n"
                                                    << own[i].toString().toStdString();
    }
}

} // namespace
} // namespace tavro::app
