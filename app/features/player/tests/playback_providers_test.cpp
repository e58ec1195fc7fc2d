// Playback's part of the run's state: the anime audio mode follows the stored preference (and may be set
// meanwhile), and the context the builders keep reads the engine, its sources, the stored series progress
// and the skip-time roots as they are when it is used, not as they were when it was made.

#include "content/testing/fake_engine_client.h"
#include "core/stores/settings_notifier.h"
#include "core/stores/testing/store_fixture.h"
#include "features/player/playback/playback_providers.h"

#include <gtest/gtest.h>

#include <QNetworkAccessManager>

namespace tavro::app {
namespace {

using testing::run;

class PlaybackProvidersTest : public testing::StoreFixture {
protected:
    PlaybackProvidersTest() {
        start();
        settings = std::make_unique<SettingsNotifier>(*service);
        content = std::make_unique<ContentProviders>(app.container, http, *service, engine);
        playback = std::make_unique<PlaybackProviders>(app.container, *settings, *service, engine, sources, *content, http,
                                                       network);
    }

    QNetworkAccessManager network;
    ApiClientFactory http{network, *app.time};
    EngineClientState engine{nullptr};
    StateHolder<QList<SourceDto>> sources;
    std::unique_ptr<SettingsNotifier> settings;
    std::unique_ptr<ContentProviders> content;
    std::unique_ptr<PlaybackProviders> playback;
};

TEST_F(PlaybackProvidersTest, TheAudioModeFollowsTheStoredPreferenceAndMayBeSetMeanwhile) {
    StateHolder<QString> &mode = playback->animeAudioMode();
    EXPECT_EQ(mode.value(), "sub");
    run(settings->setPreferredAnimeAudio("dub"));
    EXPECT_EQ(mode.value(), "dub");
    EXPECT_EQ(playback->context()->audioMode(), "dub");
    mode.set("sub");  // the player switched for this run
    run(settings->setDarkMode(false));  // another setting leaves it alone
    EXPECT_EQ(playback->context()->audioMode(), "sub");
    run(settings->setPreferredAnimeAudio("sub"));  // a change of the preference resets it
    EXPECT_EQ(mode.value(), "sub");
    mode.set("dub");
    run(settings->setPreferredAnimeAudio("anything"));  // stored as "sub" again: no change, no reset
    EXPECT_EQ(mode.value(), "dub");
}

TEST_F(PlaybackProvidersTest, TheContextReadsTheRunAsItIsNow) {
    const PlaybackContextPtr context = playback->context();
    EXPECT_EQ(context->engine(), nullptr);
    EXPECT_TRUE(context->sources().isEmpty());
    EXPECT_EQ(context->navigator, &app.container.navigator());

    auto client = std::make_shared<testing::FakeEngineClient>();
    engine.set(client);
    SourceDto dezo;
    dezo.id = "dezo";
    sources.set({dezo});
    EXPECT_EQ(context->engine(), client);
    ASSERT_EQ(context->sources().size(), 1);
    EXPECT_EQ(context->anime(), content->hianimeService().read());

    EXPECT_FALSE(context->seriesProgress("anime", 21));
    run(service->saveSeriesProgress("anime", 21, SeriesProgress{1, 4, 3, 65000, 1400000}));
    EXPECT_EQ(context->seriesProgress("anime", 21)->episodeIndex, 3);

    EXPECT_FALSE(context->presentAnimeEpisodes(AnimeEpisodesQuery{}));
    AnimeEpisodesState state;
    state.animeId = "x";
    playback->setAnimeEpisodesReader([&](const AnimeEpisodesQuery &) { return std::optional(state); });
    EXPECT_EQ(context->presentAnimeEpisodes(AnimeEpisodesQuery{})->animeId, "x");
}

} // namespace
} // namespace tavro::app
