// The title page's view model over fakes: labels of the action row per title kind, the source and audio
// toggles, the AniList button's three states, the launch flows and their guard, the focus handed to the
// seasons section after playback, recommendations (replace) against related titles (push), titles that
// are not out yet, load failures, and the history entry of an opened title.

#include "features/detail/testing/detail_world.h"

#include <gtest/gtest.h>

namespace tavro::app {
namespace {

using testing::animeDetails;
using testing::DetailWorld;
using testing::detailItem;
using testing::FakeApp;
using testing::movieDetails;
using testing::seasonEpisodes;
using testing::seriesDetails;

// Opens title pages through the real navigator over a world of fakes, then drives the view model
// by named actions and checks its labels, the recorded requests and the recorded launches. The
// scripted sources read the fixture's fields when a load runs, so a test changes a field first and
// opens a page afterwards. Loads finish when the world settles, unless a delay is set, in which
// case the fake clock has to be advanced as well. Opened pages stay stacked, so an earlier page's
// model can still be used until that page is popped or replaced.
class DetailModelTest : public ::testing::Test {
protected:
    DetailModelTest() {
        // Type "tv" gives a series and every other type gives a film. A test that replaces this
        // script also loses its link to `seasons` and `movieReleased`.
        world.sources.onDetails = [this](qint64 id, const QString &type) {
            if (type == QLatin1String("tv")) return seriesDetails(id, seasons);
            return movieDetails(id, {}, movieReleased);
        };
        // Goes through the `anime` member on each load, so assigning a new function to that member
        // is enough to change what later loads return.
        world.sources.onAnilist = [this](qint64 id) { return std::optional<MediaDetails>(anime(id)); };
        // Season 2 gets 120 episodes so that it is split into pages, while the others stay at 10.
        world.sources.onSeason = [](qint64, int season) { return seasonEpisodes(season, season == 2 ? 120 : 10); };
    }

    // Settling lets an undelayed load finish before the model is returned. It draws no frame and
    // does not move the fake clock, so work that waits for either is still pending when this
    // returns.
    TvDetailScreenModel *open(const MediaItem &item) {
        world.pages->openDetail(item);
        world.settle();
        return app.navigator->topViewModel<TvDetailScreenModel>();
    }
    TvDetailScreenModel *openMovie(qint64 id = 550) { return open(detailItem(id, "movie", "Movie")); }
    TvDetailScreenModel *openSeries(qint64 id = 1399) { return open(detailItem(id, "tv", "Series")); }
    // The item type is "anilist", which leads to the `onAnilist` script, yet stored progress for
    // the same title is saved under "anime".
    TvDetailScreenModel *openAnime(qint64 id = 21) { return open(detailItem(id, "anilist", "Anime")); }

    // `world` is built from `app` and `l10n`, so both must stay declared before it.
    FakeApp app;
    ui::LocalizationState l10n;
    DetailWorld world{app, l10n};
    int seasons = 3;
    bool movieReleased = true;
    std::function<MediaDetails(qint64)> anime = [](qint64 id) { return animeDetails(id, 24); };
};

TEST_F(DetailModelTest, PlayLabelsPerTitleKindAndStoredProgress) {
    EXPECT_EQ(openMovie()->playLabel(), "Play Movie");
    EXPECT_EQ(openSeries(1)->playLabel(), "Play S1E1");

    // Season 2, episode 5, with the episode's zero-based index 4 as the third value. The first two
    // values give the "S2E5" of the label.
    testing::run(world.storage->saveSeriesProgress("tv", 2, SeriesProgress{2, 5, 4, 61'000, 1'400'000}));
    EXPECT_EQ(openSeries(2)->playLabel(), "Continue S2E5");

    EXPECT_EQ(openAnime(30)->playLabel(), "Play Episode 1");
    // Episode 0 is a record with no usable episode, so the label falls back to "Play Episode 1"
    // rather than offering to continue.
    testing::run(world.storage->saveSeriesProgress("anime", 31, SeriesProgress{1, 0, 0, 1, 2}));
    EXPECT_EQ(openAnime(31)->playLabel(), "Play Episode 1");
    testing::run(world.storage->saveSeriesProgress("anime", 32, SeriesProgress{1, 7, 6, 1, 2}));
    auto *continuing = openAnime(32);
    EXPECT_EQ(continuing->playLabel(), "Continue Episode 7");
    // The label follows the stored progress as the player saves it.
    testing::run(world.storage->saveSeriesProgress("anime", 32, SeriesProgress{1, 8, 7, 1, 2}));
    // The save reaches the open page through queued work, so the label is read after settling,
    // with no reopening.
    world.settle();
    EXPECT_EQ(continuing->playLabel(), "Continue Episode 8");

    // For an anime in MOVIE format the label ignores the stored episode 7. The changed details are
    // given to an id that has not been opened before.
    anime = [](qint64 id) {
        auto d = animeDetails(id, 1);
        d.format = "MOVIE";
        return d;
    };
    testing::run(world.storage->saveSeriesProgress("anime", 33, SeriesProgress{1, 7, 6, 1, 2}));
    EXPECT_EQ(openAnime(33)->playLabel(), "Play Movie");

    l10n.setLocaleCode("vi");
    EXPECT_EQ(openSeries(2)->playLabel(), QString::fromUtf8("Xem tiếp S2E5"));
    l10n.setLocaleCode("zh");
    EXPECT_EQ(openAnime(32)->playLabel(), QString::fromUtf8("继续观看第 8 集"));
}

TEST_F(DetailModelTest, SourceSelectorCyclesAndEveryPageStartsAtTheFirstSource) {
    auto *page = openMovie();
    EXPECT_EQ(page->sourceLabel(), "Source: Dezo");
    page->activate("source");
    EXPECT_EQ(page->sourceLabel(), "Source: Vevara");
    page->activate("source");
    EXPECT_EQ(page->sourceLabel(), "Source: Dezo");
    page->activate("source");
    // Three presses over two sources go 0, 1, 0, 1. Ending on 1 matters, because the next page can
    // then be seen to reset the index to 0.
    EXPECT_EQ(world.detail->preferredSourceIndex().value(), 1);

    // The next page opened starts over.
    auto *other = openMovie(551);
    // The index belongs to the shared `world.detail`, not to a page, so opening a page has to
    // reset it.
    EXPECT_EQ(world.detail->preferredSourceIndex().value(), 0);
    EXPECT_EQ(other->sourceLabel(), "Source: Dezo");

    // One source: no selector.
    world.playback->movieSourceIds = {"dezo"};
    EXPECT_EQ(openMovie(552)->sourceLabel(), "");
    // A stored index outside the list shows the first label, and pressing continues from it.
    world.playback->movieSourceIds = {"dezo", "vevara", "poseidon", "rerezo"};
    auto *four = openMovie(553);
    // Index 7 is outside the four sources and counts as 0, so one press gives 1. Merely wrapping
    // the stored number would give (7 + 1) % 4 = 0, which the check below would catch.
    world.detail->preferredSourceIndex().set(7);
    EXPECT_EQ(four->sourceLabel(), "Source: Dezo");
    four->activate("source");
    EXPECT_EQ(world.detail->preferredSourceIndex().value(), 1);
    // From the last valid index the press wraps: (3 + 1) % 4 = 0.
    world.detail->preferredSourceIndex().set(3);
    four->activate("source");
    EXPECT_EQ(world.detail->preferredSourceIndex().value(), 0);

    // The chosen source goes first when the film plays.
    four->activate("source");
    four->activate("source");
    four->activate("play");
    // Two presses from 0 select index 2, poseidon. It moves to the front and the other three keep
    // their order, so they remain as fallbacks.
    EXPECT_EQ(world.playback->launches.last(), "movie The Lantern Keepers poseidon,dezo,vevara,rerezo");
}

TEST_F(DetailModelTest, AudioToggleChangesTheModeButNotTheStoredSetting) {
    auto *page = openAnime();
    EXPECT_EQ(page->audioLabel(), "Audio: SUB (SUB)");
    page->activate("audio");
    EXPECT_EQ(world.audioMode.value(), "dub");
    EXPECT_EQ(page->audioLabel(), "Audio: DUB (DUB)");
    page->activate("audio");
    EXPECT_EQ(page->audioLabel(), "Audio: SUB (SUB)");
    // The toggle changes the shared `audioMode` alone; the user's saved preference must still read
    // "sub" after it.
    EXPECT_EQ(world.storage->getSettings().preferredAnimeAudio, "sub");
    l10n.setLocaleCode("zh");
    EXPECT_EQ(page->audioLabel(), QString::fromUtf8("音频： 字幕 (SUB)"));
    // Films and series have no audio button.
    EXPECT_EQ(openMovie()->audioLabel(), "");
}

TEST_F(DetailModelTest, AnilistButtonThreeStates) {
    auto *page = openAnime(21);
    EXPECT_EQ(page->anilistState(), "connect");
    EXPECT_EQ(page->anilistLabel(), "Connect AniList");
    page->activate("anilist");
    // Without a linked account the button asks for linking instead of opening an entry.
    EXPECT_EQ(world.requests, QStringList{"anilistLink"});

    world.linkAnilist();
    EXPECT_EQ(page->anilistState(), "add");
    EXPECT_EQ(page->anilistLabel(), "+ AniList");
    page->activate("anilist");
    // The request carries the title id, the episode count of 24 from the details, and whether a
    // list entry exists.
    EXPECT_EQ(world.requests.last(), "anilistEntry 21 24 none");

    // Progress 3 and score 8 become "3/24" and "8.0" in the label. The page that is already open
    // picks up the new list.
    world.replaceAnilistList({testing::anilistEntry(21, 3, 8)});
    EXPECT_EQ(page->anilistState(), "entry");
    EXPECT_EQ(page->anilistLabel(), QString::fromUtf8("Watching \u00B7 3/24 \u00B7 \u2605 8.0"));
    page->activate("anilist");
    EXPECT_EQ(world.requests.last(), "anilistEntry 21 24 entry");

    // No score, no status, unknown episode count.
    anime = [](qint64 id) {
        auto d = animeDetails(id, 5);
        d.episodes = std::nullopt;
        return d;
    };
    // A missing status reads as "Watching", missing progress as 0 and an unknown episode count as
    // "?". The star part is left out when there is no score.
    world.replaceAnilistList({testing::anilistEntry(22, std::nullopt).withStatus(std::nullopt)});
    auto *bare = openAnime(22);
    EXPECT_EQ(bare->anilistLabel(), QString::fromUtf8("Watching \u00B7 0/?"));
    // Films have no AniList button.
    EXPECT_EQ(openMovie()->anilistState(), "");
}

TEST_F(DetailModelTest, MoreLikeThisReplacesTheRelatedAndCastOpenOnTop) {
    auto *first = openMovie();
    ASSERT_EQ(app.navigator->depth(), 1);
    first->openRecommendation(2);
    world.settle();
    // Depth stays at 1 because the recommendation took the first page's place. From here the model
    // is fetched again from the navigator instead of using `first`.
    EXPECT_EQ(app.navigator->depth(), 1);
    auto *second = app.navigator->topViewModel<TvDetailScreenModel>();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->screenItem().id, 902);

    auto *anime = openAnime();
    ASSERT_EQ(app.navigator->depth(), 2);
    anime->openRelated(0);
    world.settle();
    // A related title is pushed, so the anime page stays below it and `anime` can be used again
    // after the pop.
    EXPECT_EQ(app.navigator->depth(), 3);
    EXPECT_EQ(app.navigator->topViewModel<TvDetailScreenModel>()->screenItem().id, 801);
    app.navigator->pop();
    // Cast indexes start at 0, so 1 is "Actor 2". Nothing settles before the name is checked, so
    // the name has to be there as soon as the page opens.
    anime->openCast(1);
    EXPECT_EQ(app.navigator->topName(), "person");
    auto *person = app.navigator->topViewModel<TvPersonScreenModel>();
    EXPECT_EQ(person->personId(), 501);
    EXPECT_EQ(person->name(), "Actor 2");
}

TEST_F(DetailModelTest, ATitleNotOutYetHasNoPlayButtonNorSection) {
    movieReleased = false;
    auto *page = openMovie();
    EXPECT_EQ(page->phase(), "ready");
    EXPECT_FALSE(page->released());
    EXPECT_EQ(page->playLabel(), "");
    EXPECT_EQ(page->sourceLabel(), "");
    EXPECT_TRUE(page->hasTrailer());
    EXPECT_EQ(page->myListLabel(), "Add to My List");
    EXPECT_EQ(page->cast().size(), 6);
    EXPECT_EQ(page->section(), nullptr);
    // The action is sent directly, although there is no button for it, to show that the model
    // itself refuses to launch an unreleased title.
    page->activate("play");
    EXPECT_TRUE(world.playback->launches.isEmpty());

    // An AniList title without details: no play, no section, no rows; My List and AniList stay.
    anime = [](qint64) -> MediaDetails { throw std::logic_error("unused"); };
    // This bypasses the throwing `anime` function. An empty result is not a failure: the phase is
    // still "ready" and the title comes from the item the page was opened with.
    world.sources.onAnilist = [](qint64) { return std::optional<MediaDetails>(); };
    auto *bare = openAnime(40);
    EXPECT_EQ(bare->phase(), "ready");
    EXPECT_EQ(bare->playLabel(), "");
    EXPECT_EQ(bare->section(), nullptr);
    EXPECT_TRUE(bare->cast().isEmpty());
    EXPECT_EQ(bare->anilistState(), "connect");
    EXPECT_EQ(bare->title(), "Anime");
}

TEST_F(DetailModelTest, LoadingAndFailure) {
    world.sources.delayMs = 500;
    auto *page = openMovie();
    EXPECT_EQ(page->phase(), "loading");
    // Settling inside `open` left the page loading, since the 500 ms pass on the fake clock and
    // not in real time.
    app.time->advance(500);
    EXPECT_EQ(page->phase(), "ready");

    world.sources.delayMs = 0;
    // The exception's text becomes the second line of the message shown to the user.
    world.sources.onDetails = [](qint64, const QString &) -> MediaDetails { throw std::runtime_error("HTTP 404"); };
    auto *failed = openMovie(9);
    EXPECT_EQ(failed->phase(), "error");
    EXPECT_EQ(failed->errorText(), "Failed to load details:\nHTTP 404");
    failed->goBack();
    EXPECT_EQ(app.navigator->topViewModel<TvDetailScreenModel>(), page);
}

TEST_F(DetailModelTest, MetaLineTexts) {
    auto *movie = openMovie();
    QStringList meta;
    for (const QVariant &v : movie->metaItems()) meta.append(v.toMap().value("text").toString());
    EXPECT_EQ(meta, (QStringList{"7.8", "2023", "2h 8m"}));
    EXPECT_EQ(movie->metaItems()[0].toMap().value("spoken").toString(), "Rating: 7.8 out of 10");
    EXPECT_EQ(movie->tagline(), QString::fromUtf8("\u201CEvery light hides a door.\u201D"));
    EXPECT_EQ(movie->starring(), "Actor 1, Actor 2, Actor 3, Actor 4, Actor 5");
    EXPECT_EQ(movie->genres(), "Drama, Mystery");
    // A genre without a name (an id the feed's genre list lacks) leaves no stray comma.
    world.sources.onDetails = [](qint64 id, const QString &) {
        auto d = movieDetails(id);
        // Both the empty name and the one holding just a space must be dropped before joining,
        // leaving two of the four.
        d.item.genreNames = {"Drama", "", "Romance", " "};
        return d;
    };
    EXPECT_EQ(openMovie(551)->genres(), "Drama, Romance");
    // The script above returned a film whatever the type, so series have to be scripted again
    // before the season counts are checked.
    world.sources.onDetails = [this](qint64 id, const QString &type) {
        return type == QLatin1String("tv") ? seriesDetails(id, seasons) : movieDetails(id);
    };

    seasons = 1;
    auto *one = openSeries(5);
    EXPECT_EQ(one->metaItems()[2].toMap().value("text").toString(), "1 Season");
    seasons = 3;
    EXPECT_EQ(openSeries(6)->metaItems()[2].toMap().value("text").toString(), "3 Seasons");

    anime = [this](qint64 id) {
        auto d = animeDetails(id, 24);
        // Air time is in seconds, hence the division of the millisecond clock. 90 * 60 seconds
        // ahead reads as "1h 30m".
        d.nextAiring = AnimeNextAiring{13, app.time->nowMs() / 1000 + 90 * 60};
        return d;
    };
    auto *airing = openAnime(50);
    meta.clear();
    for (const QVariant &v : airing->metaItems()) meta.append(v.toMap().value("text").toString());
    EXPECT_EQ(meta, (QStringList{"7.8", "2023", "2h 8m", "Madhouse", "Fall 2023", "TV", "Ep 13 in 1h 30m"}));
    anime = [this](qint64 id) {
        auto d = animeDetails(id, 24);
        // An air time one minute in the past must add no countdown, so the last item is something
        // else.
        d.nextAiring = AnimeNextAiring{13, app.time->nowMs() / 1000 - 60};
        return d;
    };
    EXPECT_FALSE(openAnime(51)->metaItems().last().toMap().value("text").toString().startsWith("Ep "));
}

TEST_F(DetailModelTest, MyListComparesIdsOnlyAndToggles) {
    auto favourite = detailItem(550, "tv", "Same id, other type");
    // Stores a series with the film's id. The label matches on the id alone and says "In My List",
    // but the toggle also compares the type, so pressing adds the film as a second entry instead
    // of removing the series.
    testing::run(world.favorites->toggle(favourite));
    auto *page = openMovie(550);
    EXPECT_TRUE(page->inMyList());
    EXPECT_EQ(page->myListLabel(), "In My List");
    // The shown film goes in beside the series, and out again.
    page->activate("mylist");
    EXPECT_TRUE(world.waitFor([&] { return world.favorites->state().size() == 2; }));
    page->activate("mylist");
    EXPECT_TRUE(world.waitFor([&] { return world.favorites->state().size() == 1; }));
    // The entry left over is the series, which shows that the second press removed the film and
    // not the other title with the same id.
    EXPECT_EQ(world.favorites->state().first().mediaType, "tv");
}

TEST_F(DetailModelTest, TrailerGoesToTheLauncher) {
    openMovie()->activate("trailer");
    EXPECT_EQ(world.requests.last(), "trailer The Lantern Keepers trailer-key");
}

TEST_F(DetailModelTest, HistoryRecordsTheTitleAfterTheFirstFrame) {
    openMovie(777);
    EXPECT_TRUE(world.favorites->state().isEmpty());
    // The load has finished by now but no frame was drawn, so the history is still empty.
    EXPECT_TRUE(world.history->state().isEmpty());
    app.frames->pumpFrame();
    ASSERT_TRUE(world.waitFor([&] { return world.history->state().size() == 1; }));
    EXPECT_EQ(world.history->state().first().id, 777);

    // A page closed before it was drawn records nothing.
    openMovie(778)->goBack();
    // A frame is pumped after the page has closed, to give a leftover callback its chance to run;
    // the count must stay at 1.
    app.frames->pumpFrame();
    world.settle();
    EXPECT_EQ(world.history->state().size(), 1);
}

TEST_F(DetailModelTest, PlayingTwiceQuicklyOpensOnePlayer) {
    auto *movie = openMovie();
    movie->activate("play");
    movie->activate("play");
    EXPECT_EQ(world.playback->launches.size(), 1);
    // Leaving the player and settling releases the guard, so the next press launches again.
    app.navigator->pop();
    world.settle();
    movie->activate("play");
    EXPECT_EQ(world.playback->launches.size(), 2);
    app.navigator->pop();

    // The series flow holds its guard while the season still loads.
    world.sources.delayMs = 300;
    auto *series = openSeries();
    // The first 300 ms load the title. The play action then waits for the season, and the second
    // press arrives during that wait, so the next 300 ms yield one launch: 2 + 1 = 3.
    app.time->advance(300);
    series->activate("play");
    series->activate("play");
    app.time->advance(300);
    world.settle();
    EXPECT_EQ(world.playback->launches.size(), 3);
    EXPECT_EQ(world.playback->launches.last(), "series Harbour Lights E1 0");
}

TEST_F(DetailModelTest, NoSourceShowsTheMessage) {
    world.playback->movieSourceIds.clear();
    openMovie()->activate("play");
    EXPECT_EQ(world.requests.last(), "message 2000 No playback sources available. Please try again later.");
    world.playback->animeSourceIds.clear();
    // Anime has a fallback besides its source list, so both are switched off to reach the message.
    world.playback->animeFallback = false;
    openAnime()->activate("play");
    EXPECT_EQ(world.requests.filter("message").size(), 2);
    EXPECT_TRUE(world.playback->launches.isEmpty());
}

TEST_F(DetailModelTest, AfterPlaybackTheSectionFocusesTheEpisodeThatPlayed) {
    testing::run(world.storage->saveSeriesProgress("tv", 1399, SeriesProgress{2, 7, 6, 30'000, 1'400'000}));
    auto *page = openSeries();
    ASSERT_TRUE(page->section());
    EXPECT_EQ(page->section()->selectedSeason(), 2);
    // Moves away from season 2 so that the return to it after playback is visible.
    page->section()->selectSeason(1);

    world.playback->publish = PlayedEpisode{72, 0, 2};
    page->activate("play");
    world.settle();
    EXPECT_EQ(world.playback->launches.last(), "series Harbour Lights E7 0");
    // While the player is on top nothing is handed to the section; the hand-over comes once the
    // player page is popped.
    EXPECT_EQ(page->section()->pendingFocus(), -1);
    app.navigator->pop();
    world.settle();
    TvSeasonsSectionModel *section = page->section();
    EXPECT_EQ(section->selectedSeason(), 2);
    EXPECT_EQ(section->currentPage(), 1);
    EXPECT_EQ(section->pendingFocus(), 72);
    // Episode 72 lies on the second page, index 1, after the 50 of the first page: 72 - 50 = 22.
    EXPECT_EQ(section->pendingFocusPosition(), 22);
    // Acknowledging clears the pending focus, so the 72 seen after the second playback is a new
    // request and not the old one.
    section->focusApplied();

    // The same episode again: the section hears it again.
    page->activate("play");
    world.settle();
    app.navigator->pop();
    world.settle();
    EXPECT_EQ(section->pendingFocus(), 72);
    section->focusApplied();

    // A record of another title changes nothing.
    world.playback->publish.reset();
    // `publish` is cleared so that the fake player does not overwrite this record. Its title id is
    // 999, not the open 1399, so the pending focus stays at -1, meaning none.
    world.played.set(PlayedEpisode{3, 999, 1});
    page->activate("play");
    world.settle();
    app.navigator->pop();
    world.settle();
    EXPECT_EQ(section->pendingFocus(), -1);
}

TEST_F(DetailModelTest, AnimeSectionGetsTheListSourcesAndResolver) {
    auto *page = openAnime();
    ASSERT_TRUE(page->section());
    EXPECT_FALSE(page->section()->seasonMode());
    EXPECT_EQ(page->section()->heading(), "Episodes");
    EXPECT_EQ(page->section()->sourceLabels(), (QStringList{"Artemis", "Demeter"}));
    EXPECT_EQ(page->sourceLabel(), "Source: Artemis");
    // The section and the action row share one source choice, so cycling it in the section changes
    // the page's label too.
    page->section()->cycleSource();
    EXPECT_EQ(page->sourceLabel(), "Source: Demeter");
    page->activate("play");
    EXPECT_EQ(world.playback->launches.last(), "anime Frieren 1");
}

} // namespace
} // namespace tavro::app
