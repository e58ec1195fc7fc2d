#include "features/common/tests/media_scene.h"
#include "features/home/home_hub.h"
#include "features/home/tests/home_scene.h"

#include "features/player/player_route.h"

#include <QPointer>

#include <gtest/gtest.h>

namespace tavro::app {
namespace {

using S = HomeFeedSection;
using testing::HomeScene;
using testing::HomeSceneOptions;

QString billboardTitle(HomeScene &s) { return s.model->billboard().item().value("title").toString(); }

QString titleOfFocusedCard(HomeScene &s) {
    for (QQuickItem *item = s.scene->focused(); item; item = item->parentItem()) {
        const QVariant value = item->property("item");
        if (value.isValid() && value.toMap().contains("title")) return value.toMap().value("title").toString();
    }
    return {};
}

// The home loaded from the fixture feed, focus on the billboard's Play control.
void loadHome(HomeScene &s) {
    ASSERT_TRUE(HomeScene::waitFor([&] { return s.model->status() == TvHomeScreenModel::Status::Content &&
                                                s.item("home-row-trending") != nullptr; }));
    s.settle();
    ASSERT_EQ(s.focusedName(), "billboard-play");
}

TEST(HomeScreen, FocusingACardMovesTheBillboardAndLeftAtTheEdgesGoesBack) {
    HomeScene s;
    loadHome(s);
    const auto &feed = s.sources.answers.at(S::trending).items;
    EXPECT_EQ(billboardTitle(s), feed[0].title);

    s.press(Qt::Key_Left);  // Left on a billboard control: back to the navigation
    EXPECT_EQ(s.backs(), 1);

    // No history, no AniList: Down reaches the trending row (the card under Play).
    s.press(Qt::Key_Down);
    int at = -1;
    for (int i = 0; i < feed.size(); ++i)
        if (feed[i].title == titleOfFocusedCard(s)) at = i;
    ASSERT_GE(at, 0);
    EXPECT_EQ(billboardTitle(s), feed[at].title);
    s.press(Qt::Key_Right);
    EXPECT_EQ(titleOfFocusedCard(s), feed[at + 1].title);
    EXPECT_EQ(billboardTitle(s), feed[at + 1].title);
    s.press(Qt::Key_Down);  // the top-ten row
    EXPECT_EQ(billboardTitle(s), titleOfFocusedCard(s));

    // Left along the row reaches its first card without leaving; once more goes back to the navigation.
    for (int i = 0; i < 8 && s.backs() == 1; ++i) s.press(Qt::Key_Left);
    EXPECT_EQ(s.backs(), 2);
    EXPECT_EQ(titleOfFocusedCard(s), feed[0].title);
    // The billboard alone followed focus: nothing was written for it.
    const int writes = s.cache.writes.size();
    s.press(Qt::Key_Right);
    s.settle();
    EXPECT_EQ(s.cache.writes.size(), writes);
}

TEST(HomeScreen, PlayAndMoreInfoOpenTheDetailAndMyListTogglesItsLabel) {
    HomeScene s;
    loadHome(s);
    const MediaItem first = s.sources.answers.at(S::trending).items[0];
    s.press(Qt::Key_Return);
    ASSERT_EQ(s.navigation.details.size(), 1);
    EXPECT_EQ(s.navigation.details[0], first);

    s.press(Qt::Key_Right);
    ASSERT_EQ(s.focusedName(), "billboard-mylist");
    auto label = [&] {
        QQuickItem *control = s.item("billboard-mylist");
        return control->property("label").toString();
    };
    EXPECT_EQ(label(), "My List");
    s.press(Qt::Key_Return);
    ASSERT_TRUE(HomeScene::waitFor([&] { return label() == "In My List"; }));
    EXPECT_EQ(s.favorites->state().size(), 1);
    s.press(Qt::Key_Return);
    ASSERT_TRUE(HomeScene::waitFor([&] { return label() == "My List"; }));
    EXPECT_TRUE(s.favorites->state().isEmpty());

    s.press(Qt::Key_Right);
    ASSERT_EQ(s.focusedName(), "billboard-moreinfo");
    s.press(Qt::Key_Return);
    ASSERT_EQ(s.navigation.details.size(), 2);
    EXPECT_EQ(s.navigation.details[1], first);

    // OK on a card opens that title.
    s.press(Qt::Key_Down);
    s.press(Qt::Key_Right);
    s.press(Qt::Key_Return);
    ASSERT_EQ(s.navigation.details.size(), 3);
    EXPECT_EQ(s.navigation.details[2].title, titleOfFocusedCard(s));
}

TEST(HomeScreen, RetryReloadsOneSectionAndEmptyRowsTakeNoSpace) {
    HomeScene s({.manual = true});
    EXPECT_NE(s.item("home-loading"), nullptr);
    const auto feed = testing::fixtureHomeFeed(s.images);
    s.sources.answer(S::trending, feed.at(S::trending));
    ASSERT_TRUE(HomeScene::waitFor([&] { return s.item("home-row-trending") != nullptr; }));
    // Still loading: its row takes no space (waited for: the list may build it a frame later).
    ASSERT_TRUE(HomeScene::waitFor([&] { return s.item("home-row-popularMovies") != nullptr; }));
    s.settle();
    QQuickItem *popular = s.item("home-row-popularMovies");
    ASSERT_NE(popular, nullptr);
    EXPECT_EQ(popular->height(), 0);
    EXPECT_FALSE(popular->isVisible());

    s.sources.answer(S::popularMovies, {{}, QStringLiteral("server down")});
    s.settle();
    ASSERT_TRUE(popular->isVisible());
    EXPECT_EQ(popular->property("errorMessage").toString(), "Failed to load titles");
    QQuickItem *retry = s.item("row-retry-host")->childItems().value(0);
    ASSERT_NE(retry, nullptr);
    retry->forceActiveFocus();
    const auto fetches = s.sources.fetches.size();
    s.press(Qt::Key_Return);
    ASSERT_EQ(s.sources.fetches.size(), fetches + 1);
    EXPECT_EQ(s.sources.fetches.last(), S::popularMovies);
    s.sources.answer(S::popularMovies, feed.at(S::popularMovies));
    s.settle();
    EXPECT_EQ(popular->property("errorMessage").toString(), "");
    EXPECT_GT(popular->height(), 200);
}

TEST(HomeScreen, LoadingThenErrorScreenWhoseRetryReloadsEverySection) {
    HomeScene s({.manual = true, .fixtureFeed = false});
    EXPECT_NE(s.item("home-loading"), nullptr);
    for (S section : kHomeFeedSections) {
        if (section == S::asianDrama)
            s.sources.answer(section, {});  // the catalogue answers empty rather than failing
        else
            s.sources.answer(section, {{}, QStringLiteral("offline")});
    }
    s.settle();
    ASSERT_EQ(s.model->status(), TvHomeScreenModel::Status::Error);
    ASSERT_NE(s.item("home-error"), nullptr);
    ASSERT_EQ(s.focusedName(), "home-error-retry");
    s.press(Qt::Key_Return);
    EXPECT_EQ(s.sources.fetches.size(), 2 * kHomeFeedSectionCount);
    EXPECT_EQ(s.model->status(), TvHomeScreenModel::Status::Loading);
    EXPECT_NE(s.item("home-loading"), nullptr);
}

TEST(HomeScreen, ContinueWatchingFollowsHistoryAndSavedPositions) {
    HomeScene s;
    loadHome(s);
    EXPECT_FALSE(s.item("home-continue")->isVisible());  // no history: no row
    const MediaItem watched = s.sources.answers.at(S::popularMovies).items[2];
    testing::run(s.history->record(watched));
    s.settle();
    ASSERT_TRUE(s.item("home-continue")->isVisible());
    QQuickItem *card = s.item(QStringLiteral("continue-") + watched.libraryKey());
    ASSERT_NE(card, nullptr);
    EXPECT_LT(card->property("progress").toDouble(), 0);  // nothing saved: no bar

    // A position saved while the home is shown moves the bar; a moment's watching shows at least 5 %.
    testing::run(s.storage->savePlaybackPosition("movie", watched.id, 1000, 6000000));
    s.settle();
    EXPECT_DOUBLE_EQ(card->property("progress").toDouble(), 0.05);
    testing::run(s.storage->savePlaybackPosition("movie", watched.id, 3000000, 6000000));
    s.settle();
    EXPECT_DOUBLE_EQ(card->property("progress").toDouble(), 0.5);

    // Down from Play reaches the row; its card moves the billboard and opens the title. Focus moves by
    // the items' places, which the window lays out in its next frame: the row must be on screen first,
    // as it is for someone watching it (events alone may all run before that frame).
    ASSERT_TRUE(s.scene->waitForFrame());
    s.press(Qt::Key_Down);
    EXPECT_EQ(s.focusedName(), (QStringLiteral("continue-") + watched.libraryKey()).toStdString());
    EXPECT_EQ(billboardTitle(s), watched.title);
    s.press(Qt::Key_Left);
    EXPECT_EQ(s.backs(), 1);
    s.press(Qt::Key_Return);
    ASSERT_EQ(s.navigation.details.size(), 1);
    EXPECT_EQ(s.navigation.details[0], watched);
}

// A title opened far down the home (the last row, its second card) covers the home with its page, as the
// page stack does: the page takes the focus, then the home is hidden. Meanwhile the playback adds the
// continue-watching row above every row. Back shows the home and hands the focus back to the card, as the
// stack does: the card that opened the title has it again, in view.
TEST(HomeScreen, BackFromATitleFocusesItsCardThoughARowWasAddedAboveMeanwhile) {
    HomeScene s;
    loadHome(s);
    const QList<MediaItem> anime = s.sources.answers.at(S::anime).items;
    // The row around the focus.
    const auto focusedRow = [&] {
        for (QQuickItem *item = s.scene->focused(); item; item = item->parentItem())
            if (item->objectName().startsWith(QStringLiteral("home-row-"))) return item->objectName();
        return QString();
    };
    for (int i = 0; i < 16 && focusedRow() != QStringLiteral("home-row-anime"); ++i) s.press(Qt::Key_Down);
    ASSERT_EQ(focusedRow(), QStringLiteral("home-row-anime")) << "Down never reached the last row";
    s.press(Qt::Key_Right);
    s.press(Qt::Key_Return);
    ASSERT_EQ(s.navigation.details.size(), 1);
    const MediaItem opened = s.navigation.details[0];
    int at = -1;
    for (int i = 0; i < anime.size(); ++i)
        if (anime[i].id == opened.id) at = i;
    ASSERT_GE(at, 1);
    QPointer<QQuickItem> card = s.scene->focused();
    const std::string cardName = s.focusedName();

    QQuickItem *home = s.item("home");
    auto page = std::make_unique<QQuickItem>(s.scene->root());
    page->setSize(home->size());
    page->forceActiveFocus();
    home->setVisible(false);
    s.settle();
    testing::run(s.history->record(anime[at]));
    testing::run(s.storage->savePlaybackPosition("anilist", anime[at].id, 60000, 1440000));
    s.settle();
    ASSERT_EQ(s.model->continueWatching().rowCount(), 1);

    home->setVisible(true);
    if (card)
        card->forceActiveFocus();
    else
        home->forceActiveFocus();
    page.reset();
    s.settle();
    EXPECT_EQ(s.focusedName(), cardName);
    EXPECT_EQ(focusedRow(), QStringLiteral("home-row-anime"));
    QQuickItem *focused = s.scene->focused();
    ASSERT_NE(focused, nullptr);
    const QRectF shown = focused->mapRectToScene(QRectF(0, 0, focused->width(), focused->height()));
    EXPECT_GE(shown.top(), 0);
    EXPECT_LE(shown.bottom(), 720);
}

TEST(HomeScreen, AniListRowOnlyWithALinkedAccount) {
    HomeScene s;
    loadHome(s);
    QQuickItem *row = s.item("home-row-anilist");
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->isVisible());
    const QList<MediaItem> anime = s.sources.answers.at(S::anime).items;
    s.anilist.set({true, anime.mid(0, 3)});
    s.settle();
    EXPECT_TRUE(row->isVisible());
    EXPECT_EQ(row->property("title").toString(), "AniList · Watching");
    s.anilist.set({false, anime.mid(0, 3)});
    s.settle();
    EXPECT_FALSE(row->isVisible());
}

TEST(HomeScreen, StartsFromTheCacheAndKeepsItsTitlesWhenSectionsFail) {
    testing::FixtureImageServer images;
    HomeFeedState cached;
    for (const auto &[section, answer] : testing::fixtureHomeFeed(images, 4)) cached = cached.withItems(section, answer.items);
    HomeScene s({.manual = true, .cached = homeFeedStateToJson(cached, 0)});
    ASSERT_TRUE(HomeScene::waitFor([&] { return s.item("home-row-trending") != nullptr; }));
    EXPECT_EQ(s.model->status(), TvHomeScreenModel::Status::Content);  // at once, while every section reloads
    s.sources.answer(S::trending, {{}, QStringLiteral("offline")});
    s.settle();
    QQuickItem *trending = s.item("home-row-trending");
    EXPECT_TRUE(trending->isVisible());
    EXPECT_EQ(trending->property("errorMessage").toString(), "");  // titles shown, no error block
    EXPECT_EQ(trending->property("count").toInt(), 4);
}

TEST(HomeScreen, LiveSportsAreFetchedOnceWhileHeldAndAnewAfterwards) {
    int fetches = 0;
    HomeScene s({.sportsEvents = [&fetches](QString) -> QCoro::Task<QList<SportsEvent>> {
        ++fetches;
        co_return QList<SportsEvent>{};
    }});
    auto first = s.model->liveSports();
    auto second = s.model->liveSports();
    EXPECT_EQ(first, second);
    EXPECT_EQ(fetches, 2);  // basketball and football, once
    first.reset();
    second.reset();
    auto again = s.model->liveSports();
    EXPECT_EQ(fetches, 4);
}

TEST(HomeScreen, LiveEventsAndChannelsLeaveTheHome) {
    HomeScene s;
    SportsEvent live;
    live.name = "Finals";
    live.league = "NBA";
    SportsStreamSource source;
    source.live = true;
    live.sources = {source};
    s.model->openSportsEvent(live);
    ASSERT_EQ(s.navigation.live.size(), 1);
    EXPECT_EQ(s.navigation.live[0].title, "Finals");
    EXPECT_EQ(s.navigation.live[0].subtitle, "NBA");
    EXPECT_EQ(s.navigation.live[0].sources, 0);  // no sources: the player is not pushed, the message shows
    EXPECT_EQ(s.navigation.live[0].emptySourcesMessage, "No streams available");

    live.sources[0].live = false;
    s.model->openSportsEvent(live);
    EXPECT_EQ(s.navigation.sportsScreens, 1);

    IptvChannel channel;
    channel.id = "c1";
    channel.name = "News 24";
    channel.group = "News";
    channel.streamUrl = "https://tv.example/news.m3u8";
    s.model->openIptvChannel(channel);
    ASSERT_EQ(s.navigation.live.size(), 2);
    EXPECT_EQ(s.navigation.live[1].sources, 1);
    EXPECT_EQ(s.navigation.live[1].subtitle, "News");
    EXPECT_FALSE(s.navigation.live[1].emptySourcesMessage);
    ASSERT_TRUE(HomeScene::waitFor([&] { return s.recent->state().size() == 1; }));
}

} // namespace
} // namespace tavro::app

namespace tavro::app {
namespace {

TEST(HomePages, DetailSportsAndLivePlaybackOpenPagesOnTheNavigator) {
    testing::FakeApp app;
    PageHomeNavigation pages(app.container.navigator(), app.container.log());
    MediaItem item;
    item.id = 7;
    item.title = "Harbour Lights";
    item.mediaType = "tv";
    pages.openDetail(item);
    pages.openSportsScreen();
    PlaybackSource source;
    source.id = "news";
    source.label = "News";
    pages.launchLive({source}, "News 24", std::nullopt, std::nullopt);
    pages.launchLive({}, "Finals", "NBA", QStringLiteral("No streams available"));  // nothing to push: the message
    EXPECT_EQ(app.navigator->snackBarText(), "No streams available");

    const auto &pushes = app.navigator->pushes;
    ASSERT_EQ(pushes.size(), 3);
    EXPECT_EQ(pushes[0].name, "detail");
    EXPECT_EQ(pushes[0].component, PageHomeNavigation::kStandIn);
    EXPECT_EQ(pushes[0].properties.value("item").toMap().value("title").toString(), "Harbour Lights");
    EXPECT_EQ(pushes[0].properties.value("kind").toString(), "detail");
    EXPECT_EQ(pushes[1].name, "sports");
    EXPECT_EQ(pushes[2].name, "player");  // the live launcher's player route
    const auto player = std::dynamic_pointer_cast<TvVideoPlayerScreenModel>(pushes[2].viewModel.lock());
    ASSERT_TRUE(player);
    EXPECT_EQ(player->title(), "News 24");
    EXPECT_EQ(player->mediaType(), "sports");
    EXPECT_EQ(player->servers(), QStringList{"News"});
}

TEST(HomePages, TheStandInPageShowsTheTitleAndBackClosesIt) {
    registerHomeModule();
    testing::MediaScene s(R"(
import Tavro.Home
Item {
    width: 1280; height: 720
    property int closes: 0
    TvPageStandIn {
        objectName: "page"
        anchors.fill: parent
        focus: true
        item: ({ title: "Harbour Lights", overview: "A quiet town.", backdropUrl: "" })
        onCloseRequested: parent.closes += 1
    }
})");
    QQuickItem *page = s.item("page");
    ASSERT_NE(page, nullptr);
    QMetaObject::invokeMethod(page, "takeFocus");
    EXPECT_EQ(s.focusedName(), "stand-in-back");
    s.press(Qt::Key_Return);
    EXPECT_EQ(s.scene->root()->property("closes").toInt(), 1);
}

} // namespace
} // namespace tavro::app
