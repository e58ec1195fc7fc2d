// Opening the video library on the player's first use: what the loader answers for a library that is not
// there, for one that is not mpv, and for mpv itself; and a player whose library cannot be opened fails
// its start with the player's error, never a crash, with the loader's reason in the log.

#include "features/player/tests/session_fixture.h"
#include "features/player/video/mpv_library.h"
#include "features/player/video/mpv_player.h"
#include "tavro_engine/tests/finish_task.h"

#include <gtest/gtest.h>

namespace tavro::app {
namespace {

const QString kMissing = QStringLiteral("libtavro-absent-video.so.2");

TEST(MpvLibrary, OpensMpvOnceAndRefusesWhatIsMissingOrNotMpv) {
    struct Case {
        QString library;
        bool loads;
        const char *reasonMentions;  // a piece of the loader's text on failure
    };
    const Case cases[] = {
        {kMissing, false, "libtavro-absent-video.so.2"},
        // A real shared library without mpv's functions: the first one looked up is named.
        {QStringLiteral("libz.so.1"), false, "mpv_client_api_version"},
        {QStringLiteral("libmpv.so.2"), true, ""},
    };
    for (const Case &c : cases) {
        const auto loaded = loadMpvApi(c.library);
        ASSERT_EQ(loaded.has_value(), c.loads) << c.library.toStdString();
        if (!c.loads) {
            EXPECT_TRUE(loaded.error().contains(QLatin1String(c.reasonMentions))) << loaded.error().toStdString();
            continue;
        }
        const MpvApi *api = *loaded;
        EXPECT_EQ(api->client_api_version() >> 16, MPV_CLIENT_API_VERSION >> 16);
        EXPECT_STREQ(api->error_string(MPV_ERROR_NOMEM), "memory allocation failed");
        // Later uses get the same table, without opening the library again.
        EXPECT_EQ(loadMpvApi(c.library).value_or(nullptr), api);
    }
}

class MpvLibraryMissing : public testing::SessionFixture {};

TEST_F(MpvLibraryMissing, ThePlayerShowsItsErrorAndLogsTheLoadersReason) {
    // The controller alone: its start fails with the player's error.
    {
        MpvOptions options;
        options.libraryName = kMissing;
        MpvVideoPlayerController controller(
            VideoOpenRequest{QStringLiteral("https://media.example/film.mp4"), {}, VideoFormatHint::none},
            app.container.log(), *app.time, options);
        EXPECT_THROW(testing::finish(controller.initialize()), VideoPlayerError);
        EXPECT_EQ(controller.core(), nullptr);
        controller.dispose();
    }
    const QStringList reasons = app.log->linesStartingWith(QStringLiteral("[PLAYER] the video library could not be loaded: "));
    ASSERT_EQ(reasons.size(), 1);
    EXPECT_TRUE(reasons.first().contains(kMissing)) << reasons.first().toStdString();

    // In a session: the page shows the player's error, as for any stream that cannot start.
    app.log->clear();
    script(QStringLiteral("only"), {testing::SourceAnswer{QStringLiteral("https://a.example/film.mp4"), false}});
    TvVideoPlayerScreen route = movie({});
    route.sources.reset();
    route.resolver = [this](int episode) { return resolveFor(QStringLiteral("only"), episode); };
    PlayerSessionServices s = services();
    s.createController = [this](const VideoOpenRequest &request) {
        MpvOptions options;
        options.libraryName = kMissing;
        return std::static_pointer_cast<VideoPlayerController>(
            std::make_shared<MpvVideoPlayerController>(request, app.container.log(), *app.time, options));
    };
    session = TvVideoPlayerScreenState::create(std::move(route), std::move(s));
    session->start();
    ASSERT_TRUE(waitUntil([this] { return session->current().errorMessage.has_value(); }));
    EXPECT_EQ(session->current().errorMessage, "Video playback failed. Try again.");
    EXPECT_EQ(session->controller(), nullptr);
    EXPECT_EQ(app.log->linesStartingWith(QStringLiteral("[PLAYER] the video library could not be loaded: ")).size(), 1);
    closeAndCheckLedger();
}

} // namespace
} // namespace tavro::app
