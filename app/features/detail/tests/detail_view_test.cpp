// The title, seasons and person pages on screen, driven with remote keys: the first focus, the action row,
// Back, the episode focused again after the player closes (carousel and grid), the section's controls and
// dialogs, recommendations against related titles, and the person page's sorting and Escape.

#include "features/detail/tests/detail_scene.h"

#include <QQmlProperty>

#include <gtest/gtest.h>

namespace tavro::app {
namespace {

using testing::animeDetails;
using testing::DetailScene;
using testing::detailItem;
using testing::movieDetails;
using testing::seasonEpisodes;
using testing::seriesDetails;

// Looks through all descendants for items named "label" and returns the text of the first, so the
// loop ends in its first pass. A missing item and an item without a label both give an empty
// string, which makes a comparison with a real caption fail instead of crashing on null.
QString textOf(QQuickItem *item) {
    if (!item) return {};
    for (QQuickItem *child : item->findChildren<QQuickItem *>(QStringLiteral("label"))) return child->property("text").toString();
    return {};
}

// Drives real key presses through one scene whose sources answer for whatever id a test opens. The
// answers are set in the constructor, so a test that wants other data replaces the callback before
// it opens the page.
class DetailViewTest : public ::testing::Test {
protected:
    DetailViewTest() {
        // Only "tv" gives a series, here with three seasons; any other type given to this callback
        // gets movie details.
        scene.world->sources.onDetails = [this](qint64 id, const QString &type) {
            return type == QLatin1String("tv") ? seriesDetails(id, 3, origin()) : movieDetails(id, origin());
        };
        // The 24 episodes come back in the AniList checks, as the total in "3/24" and in the
        // recorded "anilistEntry 21 24" requests.
        scene.world->sources.onAnilist = [this](qint64 id) { return std::optional<MediaDetails>(animeDetails(id, 24, origin())); };
        // Season 2 is the long one: 120 episodes make the pages 1–50, 51–100 and 101–120, which
        // gives a middle page and a short last one. Other seasons hold 10 and need no pages.
        scene.world->sources.onSeason = [this](qint64, int season) { return seasonEpisodes(season, season == 2 ? 120 : 10, origin()); };
    }
    QString origin() const { return scene.images.origin(); }
    QQuickItem *focusedItem() const { return scene.scene->focused(); }
    // Describes an item's place for a failure message: its rectangle in the scroller's
    // coordinates, then the scroll offset and content height. The last number is the item's y
    // inside its own parent, so it can differ from the mapped one.
    std::string where(const QString &name) const {
        QQuickItem *item = scene.item(name);
        QQuickItem *view = scene.item("detail-scroller");
        if (!item || !view) return "none";
        const QRectF r = item->mapRectToItem(view, QRectF(0, 0, item->width(), item->height()));
        return QStringLiteral("item %1,%2 %3x%4 in view %5x%6 contentY %7 contentHeight %8 itemY %9")
            .arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).arg(view->width()).arg(view->height())
            .arg(view->property("contentY").toDouble()).arg(view->property("contentHeight").toDouble()).arg(item->y()).toStdString();
    }
    // The item lies whole inside the page's scrolled view.
    bool shownWhole(const QString &name) const {
        // The check covers both axes, so a card that the page has scrolled to but that is cut off
        // at the left or right edge still counts as not shown. A missing item or scroller gives
        // false, which lets waitFor go on polling.
        QQuickItem *item = scene.item(name);
        QQuickItem *view = scene.item("detail-scroller");
        if (!item || !view) return false;
        const QRectF r = item->mapRectToItem(view, QRectF(0, 0, item->width(), item->height()));
        // Half a pixel of tolerance absorbs fractional positions: a top at -0.4 passes, one at
        // -0.6 does not.
        return r.top() >= -0.5 && r.bottom() <= view->height() + 0.5 && r.left() >= -0.5 && r.right() <= view->width() + 0.5;
    }

    DetailScene scene;
};

// One continuous walk: most steps start from the focus the previous step left, so a key added or
// removed in the middle shifts everything after it.
TEST_F(DetailViewTest, MoviePageKeys) {
    scene.openDetail(detailItem(550, "movie", "Movie"));
    ASSERT_EQ(scene.topName(), "detail");
    EXPECT_EQ(scene.focusedName(), "detail-action-play");
    EXPECT_EQ(textOf(scene.item("detail-action-play")), "Play Movie");

    // Right walks the action row; OK on the source selector cycles it.
    scene.press(Qt::Key_Right);
    EXPECT_EQ(scene.focusedName(), "detail-action-source");
    EXPECT_EQ(textOf(scene.item("detail-action-source")), "Source: Dezo");
    // The selector changes its value in place and keeps the focus. The choice made here matters
    // further down, where the launch record lists vevara before dezo.
    scene.press(Qt::Key_Return);
    EXPECT_EQ(textOf(scene.item("detail-action-source")), "Source: Vevara");
    EXPECT_EQ(scene.focusedName(), "detail-action-source");
    scene.press(Qt::Key_Right);
    EXPECT_EQ(scene.focusedName(), "detail-action-trailer");
    // The trailer is only recorded as a request and opens no page here, so the next Right still
    // starts from the trailer button.
    scene.press(Qt::Key_Return);
    EXPECT_EQ(scene.world->requests.last(), "trailer The Lantern Keepers trailer-key");
    scene.press(Qt::Key_Right);
    EXPECT_EQ(scene.focusedName(), "detail-action-mylist");
    scene.press(Qt::Key_Enter);
    // The caption is polled because the new list state need not have reached the button when the
    // key press returns.
    EXPECT_TRUE(scene.waitFor([&] { return textOf(scene.item("detail-action-mylist")) == "In My List"; }));
    EXPECT_EQ(scene.focusedName(), "detail-action-mylist");

    // Up reaches the hero's back control; Down goes into the rows below.
    scene.press(Qt::Key_Up);
    EXPECT_EQ(scene.focusedName(), "detail-back");
    scene.press(Qt::Key_Down);
    scene.press(Qt::Key_Down);
    // Only the prefix is compared, which leaves open which of the cast cards takes the focus.
    EXPECT_EQ(scene.focusedName().rfind("detail-cast-", 0), 0u) << scene.focusedName();
    // The page updating around it (My List changed elsewhere) keeps the card and its focus.
    const std::string castCard = scene.focusedName();
    // Goes to the favorites directly instead of through the button. The title was added above, so
    // this toggle takes it off the list again and the page has a real change to show.
    testing::run(scene.world->favorites->toggle(detailItem(550, "movie", "Movie")));
    scene.frame();
    EXPECT_EQ(scene.focusedName(), castCard);

    // OK on the play button opens the player; Back there returns to the play button.
    scene.item("detail-action-play")->forceActiveFocus();
    scene.press(Qt::Key_Return);
    EXPECT_EQ(scene.topName(), "player");
    // The source picked with the selector comes first in the launch, followed by the other one.
    EXPECT_EQ(scene.world->playback->launches.last(), "movie The Lantern Keepers vevara,dezo");
    // Leaves a second of app time between the OK that opened the player and the Back that closes
    // it. The other returns from the player do the same.
    scene.app().time->advance(1000);
    scene.press(Qt::Key_Escape);
    EXPECT_EQ(scene.topName(), "detail");
    EXPECT_EQ(scene.focusedName(), "detail-action-play");

    // Back leaves the page for what was below it.
    scene.press(Qt::Key_Escape);
    // The depth counts what is stacked above the base, so 0 means that neither the player nor the
    // title page is left.
    EXPECT_EQ(scene.depth(), 0);
    EXPECT_EQ(scene.focusedName(), "base-tile");
}

// Both presses go to the inner scene, and scene.frame() is called only after the second, so the
// second OK follows directly on the first.
TEST_F(DetailViewTest, DoubleOkOpensOnePlayer) {
    scene.openDetail(detailItem(550, "movie", "Movie"));
    scene.scene->press(Qt::Key_Return);
    scene.scene->press(Qt::Key_Return);
    scene.frame();
    EXPECT_EQ(scene.world->playback->launches.size(), 1);
    // Two levels are the title page and a single player; a second launch would add a third.
    EXPECT_EQ(scene.depth(), 2);
}

TEST_F(DetailViewTest, BackToTheEpisodeThatPlayedInCarouselAndGrid) {
    // Must be stored before the page opens, because the button's caption and the section's first
    // season come from it. Season 2 and episode number 73 give "S2E73"; 72 is the same episode
    // counted from zero, as the card names count it.
    testing::run(scene.world->storage->saveSeriesProgress("tv", 1399, SeriesProgress{2, 73, 72, 30'000, 1'400'000}));
    scene.openDetail(detailItem(1399, "tv", "Series"));
    EXPECT_EQ(textOf(scene.item("detail-action-play")), "Continue S2E73");
    ASSERT_TRUE(scene.item("seasons-section"));
    // The section opens on the stored season, on its first page.
    EXPECT_TRUE(scene.item("episode-0"));

    // Sets what the fake player reports as last played: index 72 in season 2. With 50 episodes to
    // a page that is page 72 / 50 = 1, hence page-chip-1 below, although the section opened on
    // page 0.
    scene.world->playback->publish = PlayedEpisode{72, 0, 2};
    scene.press(Qt::Key_Return);
    ASSERT_EQ(scene.topName(), "player");
    scene.app().time->advance(1000);
    scene.press(Qt::Key_Escape);
    // Polled, since the section first has to turn to the other page before the card for index 72
    // exists to take the focus.
    ASSERT_TRUE(scene.waitFor([&] { return scene.focusedName() == "episode-72"; })) << scene.focusedName();
    EXPECT_TRUE(scene.item("page-chip-1")->property("highlighted").toBool());
    // Waited for separately from the focus: a card can already have the focus while the view is
    // still scrolling towards it.
    EXPECT_TRUE(scene.waitFor([&] { return shownWhole("episode-72"); }));

    // A card played from its place in the carousel has the focus and is in view again after Back.
    scene.item("episode-74")->forceActiveFocus();
    scene.press(Qt::Key_Right);
    ASSERT_EQ(scene.focusedName(), "episode-75");
    ASSERT_TRUE(scene.waitFor([&] { return shownWhole("episode-75"); }));
    // The report now names the very card that is played. Left at 72, it would draw the focus away
    // to another card after Back.
    scene.world->playback->publish = PlayedEpisode{75, 0, 2};
    scene.press(Qt::Key_Return);
    ASSERT_EQ(scene.topName(), "player");
    scene.app().time->advance(1000);
    scene.press(Qt::Key_Escape);
    ASSERT_TRUE(scene.waitFor([&] { return scene.focusedName() == "episode-75"; })) << scene.focusedName();
    EXPECT_TRUE(scene.waitFor([&] { return shownWhole("episode-75"); }));
    // Back to index 72, so that the grid part plays one episode and returns to a different one.
    scene.world->playback->publish = PlayedEpisode{72, 0, 2};

    // The grid: a card of another page plays, and the player moves on to episode 73 again.
    scene.item("episodes-view")->forceActiveFocus();
    scene.press(Qt::Key_Return);
    ASSERT_TRUE(scene.item("episodes-grid")->isVisible());
    // The focus is on page 1 here, which holds indexes 50 to 99; card 3 exists only after the
    // first page is chosen.
    scene.item("page-chip-0")->forceActiveFocus();
    scene.press(Qt::Key_Return);
    ASSERT_TRUE(scene.item("episode-3"));
    scene.item("episode-3")->forceActiveFocus();
    scene.press(Qt::Key_Return);
    ASSERT_EQ(scene.topName(), "player");
    // The launch names the card by its index in the season, 3 for the fourth episode, and ends
    // with the index of the source in use.
    EXPECT_EQ(scene.world->playback->launches.last(), "episode Harbour Lights #3 0");
    scene.app().time->advance(1000);
    scene.press(Qt::Key_Escape);
    // The card played was on page 0 and the reported episode is on page 1, so the section has to
    // turn the page as well as move the focus, and must stay in the grid while doing it.
    ASSERT_TRUE(scene.waitFor([&] { return scene.focusedName() == "episode-72"; })) << scene.focusedName();
    EXPECT_TRUE(scene.item("episodes-grid")->isVisible());
    EXPECT_TRUE(scene.waitFor([&] { return shownWhole("episode-72"); })) << where("episode-72");
}

TEST_F(DetailViewTest, SectionControlsAndJumpDialogKeys) {
    scene.openDetail(detailItem(1399, "tv", "Series"));
    // Season 2 holds 120 episodes.
    scene.item("season-tab-2")->forceActiveFocus();
    scene.press(Qt::Key_Return);
    ASSERT_TRUE(scene.item("page-chip-2"));
    // The third page starts at 2 * 50 + 1 = 101 and stops at the season's 120 instead of running
    // on to 150.
    EXPECT_EQ(textOf(scene.item("page-chip-2")), QString::fromUtf8("101–120"));

    // The order toggle reverses the page; the view toggle switches to the grid and back.
    scene.item("episodes-order")->forceActiveFocus();
    scene.press(Qt::Key_Return);
    // The caption names the order now in force, not the one the next press would bring.
    EXPECT_EQ(textOf(scene.item("episodes-order")), QString::fromUtf8("N \u2192 1"));
    scene.press(Qt::Key_Return);
    EXPECT_EQ(textOf(scene.item("episodes-order")), QString::fromUtf8("1 \u2192 N"));

    // The jump dialog: Go has the focus; +50 twice then Go shows 101–120.
    scene.item("episodes-jump")->forceActiveFocus();
    scene.press(Qt::Key_Return);
    ASSERT_EQ(scene.topName(), "jumpToEpisode");
    EXPECT_EQ(scene.focusedName(), "jump-go");
    // The target starts at the first episode of the page shown, and page 0 starts at 1.
    EXPECT_EQ(scene.item("jump-target")->property("text").toString(), "Episode 1 of 120");
    scene.press(Qt::Key_Left);
    EXPECT_EQ(scene.focusedName(), "jump-cancel");
    scene.press(Qt::Key_Up);
    EXPECT_EQ(scene.focusedName().rfind("jump-", 0), 0u);
    scene.item("jump-plus50")->forceActiveFocus();
    scene.press(Qt::Key_Return);
    scene.press(Qt::Key_Return);
    EXPECT_EQ(scene.item("jump-target")->property("text").toString(), "Episode 101 of 120");
    scene.item("jump-go")->forceActiveFocus();
    scene.press(Qt::Key_Return);
    EXPECT_EQ(scene.topName(), "detail");
    // Episode 101 lies on page (101 - 1) / 50 = 2 and has the index 100, which is the card looked
    // up next.
    EXPECT_TRUE(scene.item("page-chip-2")->property("highlighted").toBool());
    EXPECT_TRUE(scene.item("episode-100"));
    // The focus returns to the button that opened the dialog, and the next OK relies on that to
    // open it again.
    EXPECT_EQ(scene.focusedName(), "episodes-jump");

    // Back closes the dialog like Cancel.
    scene.press(Qt::Key_Return);
    ASSERT_EQ(scene.topName(), "jumpToEpisode");
    scene.app().time->advance(1000);
    scene.press(Qt::Key_Escape);
    EXPECT_EQ(scene.topName(), "detail");
    EXPECT_EQ(scene.focusedName(), "episodes-jump");
}

// Nine seasons are needed because the button for all seasons is offered only above eight; the
// default series has three.
TEST_F(DetailViewTest, AllSeasonsDialogKeys) {
    scene.world->sources.onDetails = [this](qint64 id, const QString &) { return seriesDetails(id, 9, origin()); };
    scene.openDetail(detailItem(77, "tv", "Long"));
    ASSERT_TRUE(scene.item("seasons-all"));
    scene.item("seasons-all")->forceActiveFocus();
    scene.press(Qt::Key_Return);
    ASSERT_EQ(scene.topName(), "allSeasons");
    // No tile takes the focus by itself; an arrow moves into them.
    EXPECT_EQ(scene.focusedName(), "seasons-dialog");
    scene.press(Qt::Key_Right);
    EXPECT_EQ(scene.focusedName().rfind("season-tile-", 0), 0u) << scene.focusedName();
    scene.item("season-tile-7")->forceActiveFocus();
    scene.press(Qt::Key_Return);
    EXPECT_EQ(scene.topName(), "detail");
    // Choosing a tile closes the dialog and selects its season in one step, without a separate
    // confirmation.
    EXPECT_TRUE(scene.item("season-tab-7")->property("highlighted").toBool());
}

// Two ways to reach another title are told apart by the depth. From 21 a related title stacks 801
// on top, while a recommendation on 801 puts 903 in its place, so a single Back leads to 21.
TEST_F(DetailViewTest, RecommendationsReplaceRelatedTitlesStack) {
    scene.openDetail(detailItem(21, "anilist", "Anime"));
    ASSERT_EQ(scene.depth(), 1);
    QQuickItem *related = scene.item("detail-related-0");
    ASSERT_TRUE(related);
    related->forceActiveFocus();
    EXPECT_EQ(scene.focusedName(), "detail-related-0");
    scene.press(Qt::Key_Return);
    scene.frame();
    ASSERT_EQ(scene.depth(), 2) << scene.app().log->lines().join("\n").toStdString();
    EXPECT_EQ(scene.app().navigator->topViewModel<TvDetailScreenModel>()->screenItem().id, 801);

    QQuickItem *card = scene.item("card-movie_903");
    ASSERT_TRUE(card);
    card->forceActiveFocus();
    scene.press(Qt::Key_Return);
    scene.frame();
    // The depth is unchanged while the top title is now 903, which shows that the page was
    // replaced and not stacked.
    EXPECT_EQ(scene.depth(), 2);
    EXPECT_EQ(scene.app().navigator->topViewModel<TvDetailScreenModel>()->screenItem().id, 903);
    scene.app().time->advance(1000);
    scene.press(Qt::Key_Escape);
    EXPECT_EQ(scene.app().navigator->topViewModel<TvDetailScreenModel>()->screenItem().id, 21);

    // The cast opens the person page on top.
    scene.item("detail-cast-0")->forceActiveFocus();
    scene.press(Qt::Key_Return);
    EXPECT_EQ(scene.topName(), "person");
}

TEST_F(DetailViewTest, AnimeButtonsByKeys) {
    scene.openDetail(detailItem(21, "anilist", "Anime"));
    EXPECT_EQ(scene.focusedName(), "detail-action-play");
    EXPECT_EQ(textOf(scene.item("detail-action-play")), "Play Episode 1");
    scene.item("detail-action-audio")->forceActiveFocus();
    scene.press(Qt::Key_Return);
    EXPECT_EQ(textOf(scene.item("detail-action-audio")), "Audio: DUB (DUB)");
    // The AniList button's three states: not linked, linked without an entry, with an entry.
    scene.item("detail-action-anilist")->forceActiveFocus();
    EXPECT_EQ(textOf(scene.item("detail-action-anilist")), "Connect AniList");
    scene.press(Qt::Key_Return);
    EXPECT_EQ(scene.world->requests.last(), "anilistLink");

    // The account is linked while the page is open, so the button has to change its caption in
    // place and keep the focus it has.
    scene.world->linkAnilist();
    scene.settle();
    EXPECT_EQ(textOf(scene.item("detail-action-anilist")), "+ AniList");
    EXPECT_EQ(scene.focusedName(), "detail-action-anilist");
    scene.press(Qt::Key_Return);
    // The request carries the title's id, its 24 episodes and whether a list entry exists, "none"
    // here and "entry" further down.
    EXPECT_EQ(scene.world->requests.last(), "anilistEntry 21 24 none");

    // The entry's progress of 3 and score of 8 appear in the caption as 3/24 and 8.0.
    scene.world->replaceAnilistList({testing::anilistEntry(21, 3, 8)});
    scene.settle();
    EXPECT_EQ(textOf(scene.item("detail-action-anilist")), QString::fromUtf8("Watching \u00B7 3/24 \u00B7 \u2605 8.0"));
    EXPECT_EQ(scene.focusedName(), "detail-action-anilist");
    scene.press(Qt::Key_Return);
    EXPECT_EQ(scene.world->requests.last(), "anilistEntry 21 24 entry");
}

TEST_F(DetailViewTest, UnreleasedTitleHasNoPlayButton) {
    // The last argument makes the movie an unreleased one, and has to be in place before the page
    // loads.
    scene.world->sources.onDetails = [this](qint64 id, const QString &) { return movieDetails(id, origin(), false); };
    scene.openDetail(detailItem(5, "movie", "Soon"));
    // The play button still exists as an item and is only hidden, whereas a movie has no seasons
    // section at all.
    EXPECT_FALSE(scene.item("detail-action-play")->isVisible());
    EXPECT_TRUE(scene.item("detail-action-trailer")->isVisible());
    EXPECT_FALSE(scene.item("seasons-section"));
    // Without a play button the page itself holds the focus, and the Down below must still lead
    // from there to a control.
    EXPECT_EQ(scene.focusedName(), "detail-page");
    scene.press(Qt::Key_Down);
    EXPECT_NE(scene.focusedName(), "detail-page");
}

TEST_F(DetailViewTest, ErrorPageGoBack) {
    // An exception from the source stands for a failed load; the error page offers one focused
    // button that leaves the page.
    scene.world->sources.onDetails = [](qint64, const QString &) -> MediaDetails { throw std::runtime_error("HTTP 500"); };
    scene.openDetail(detailItem(5, "movie", "Broken"));
    EXPECT_EQ(scene.focusedName(), "detail-go-back");
    scene.press(Qt::Key_Return);
    EXPECT_EQ(scene.depth(), 0);
}

TEST_F(DetailViewTest, PersonPageKeys) {
    // Id 2 is the person without credits; other ids get twelve.
    scene.world->sources.onPerson = [this](qint64 id) {
        return std::optional<PersonDetails>(testing::personDetails(origin(), id == 2 ? 0 : 12));
    };
    scene.world->pages->openPerson(1, "Ada", "");
    scene.frame();
    scene.frame();
    ASSERT_EQ(scene.topName(), "person");
    EXPECT_EQ(scene.focusedName().rfind("credit-", 0), 0u) << scene.focusedName();
    auto *model = scene.app().navigator->topViewModel<TvPersonScreenModel>();
    // The page opens sorted by newest, so the first id is remembered to show that sorting by title
    // puts another credit in front.
    const qint64 newest = model->creditModel().items().first().id;
    EXPECT_EQ(scene.focusedName(), "credit-" + model->creditModel().items().first().libraryKey().toStdString());

    // The sort chips: "A-Z" re-sorts the grid.
    scene.item("person-sort-title")->forceActiveFocus();
    scene.press(Qt::Key_Return);
    EXPECT_EQ(model->sortCode(), "title");
    EXPECT_NE(model->creditModel().items().first().id, newest);
    // Sorting refills the grid, yet the focus stays on the chip, so the next Left moves along the
    // chips.
    EXPECT_EQ(scene.focusedName(), "person-sort-title");
    scene.press(Qt::Key_Left);
    EXPECT_EQ(scene.focusedName(), "person-sort-rating");

    // OK on a card opens its title; Escape closes the person page wherever the focus is.
    scene.press(Qt::Key_Down);
    ASSERT_EQ(scene.focusedName().rfind("credit-", 0), 0u) << scene.focusedName();
    scene.press(Qt::Key_Escape);
    EXPECT_EQ(scene.depth(), 0);

    // No credits: the Back button has the focus, OK closes.
    scene.world->pages->openPerson(2, "Ada", "");
    scene.frame();
    scene.frame();
    EXPECT_EQ(scene.focusedName(), "person-back");
    // With nothing to sort, the chips are hidden as well, which leaves the Back button as the
    // place for the focus.
    EXPECT_FALSE(scene.item("person-sorts")->isVisible());
    EXPECT_TRUE(scene.item("person-no-credits")->isVisible());
    scene.press(Qt::Key_Return);
    EXPECT_EQ(scene.depth(), 0);

    // Nobody found: the error's Back.
    scene.world->pages->openPerson(404, "Ada", "");
    // An empty optional means that nobody was found, which is a different answer from a person
    // with no credits.
    scene.world->sources.onPerson = [](qint64) { return std::optional<PersonDetails>(); };
    scene.world->pages->openPerson(405, "Ada", "");
    scene.frame();
    scene.frame();
    EXPECT_EQ(scene.focusedName(), "person-back-error");
    scene.press(Qt::Key_Escape);
    // Escape closes only the error page of 405; the person page opened for 404 lies below it and
    // is on top again.
    EXPECT_EQ(scene.topName(), "person");
}

} // namespace
} // namespace tavro::app
