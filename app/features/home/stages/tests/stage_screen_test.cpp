// The themed homes on screen: each stage's key table on the fixture feed, and the live swap of the stage
// when the theme preset changes in the settings.

#include "features/home/stages/tests/stage_scene.h"

#include <QPointer>

#include <algorithm>

#include <gtest/gtest.h>

namespace tavro::app {
namespace {

using S = HomeFeedSection;
using P = ui::AppThemePreset;
using namespace testing;

// ------------------------------------------------------------------------------------------------ cinema

QString featuredTitle(HomeScene &s) { return s.model->stage()->property("featured").toMap().value("title").toString(); }

TEST(CinemaStageScreen, KeysOfTheSpreadStillsAndShelves) {
    HomeScene s({.preset = P::cinemaProgram});
    ASSERT_TRUE(waitForStage(s, "cinema", "cinema-watch"));
    const auto &trending = s.sources.answers.at(S::trending).items;
    const auto &movies = s.sources.answers.at(S::popularMovies).items;
    EXPECT_EQ(featuredTitle(s), trending[0].title);

    // "Watch": Left and Up return to the navigation; OK opens the featured title.
    s.press(Qt::Key_Left);
    s.press(Qt::Key_Up);
    EXPECT_EQ(s.backs(), 2);
    s.press(Qt::Key_Return);
    ASSERT_EQ(s.navigation.details.size(), 1);
    EXPECT_EQ(s.navigation.details[0], trending[0]);

    // "View Details": Up returns; OK opens the featured title too.
    s.press(Qt::Key_Right);
    ASSERT_EQ(s.focusedName(), "cinema-details");
    s.press(Qt::Key_Up);
    EXPECT_EQ(s.backs(), 3);
    s.press(Qt::Key_Return);
    ASSERT_EQ(s.navigation.details.size(), 2);

    // Down into the stills: focus makes each still the featured title.
    s.press(Qt::Key_Down);
    ASSERT_EQ(s.focusedName().rfind("cinema-still-", 0), 0u) << s.focusedName();
    const QString first = titleOfFocused(s);
    EXPECT_EQ(featuredTitle(s), first);
    s.press(Qt::Key_Right);
    const QString second = titleOfFocused(s);
    EXPECT_NE(second, first);
    EXPECT_EQ(featuredTitle(s), second);
    s.press(Qt::Key_Return);
    ASSERT_EQ(s.navigation.details.size(), 3);
    EXPECT_EQ(s.navigation.details[2].title, second);
    // Left along the stills reaches the first one; Left there returns to the navigation.
    for (int i = 0; i < 6 && s.backs() == 3; ++i) s.press(Qt::Key_Left);
    EXPECT_EQ(s.backs(), 4);
    EXPECT_EQ(s.focusedName(), "cinema-still-" + trending[0].libraryKey().toStdString());

    // Down to the first shelf: posters do not change the featured title; Left on the first card returns.
    s.press(Qt::Key_Right);
    const QString featured = featuredTitle(s);
    s.press(Qt::Key_Down);
    ASSERT_EQ(s.focusedName().rfind("cinema-card-popularMovies_", 0), 0u) << s.focusedName();
    EXPECT_EQ(featuredTitle(s), featured);
    s.press(Qt::Key_Return);
    ASSERT_EQ(s.navigation.details.size(), 4);
    EXPECT_EQ(s.navigation.details[3].title, titleOfFocused(s));
    for (int i = 0; i < 6 && s.backs() == 4; ++i) s.press(Qt::Key_Left);
    EXPECT_EQ(s.backs(), 5);
    EXPECT_EQ(s.focusedName(), "cinema-card-popularMovies_" + movies[0].libraryKey().toStdString());
    // The next shelves are reached downwards, and Up climbs back to the spread's actions at the top.
    s.press(Qt::Key_Down);
    EXPECT_EQ(s.focusedName().rfind("cinema-card-popularTv_", 0), 0u) << s.focusedName();
    for (int i = 0; i < 6 && s.focusedName().rfind("cinema-still-", 0) != 0; ++i) s.press(Qt::Key_Up);
    s.press(Qt::Key_Up);
    EXPECT_TRUE(s.focusedName() == "cinema-watch" || s.focusedName() == "cinema-details") << s.focusedName();
    EXPECT_EQ(s.item("cinema-page")->property("contentY").toDouble(), 0.0);
}

TEST(CinemaStageScreen, TheProgramRailResumesAndPlaysWhatIsOnAir) {
    const QList<SportsEvent> events{stageEvent("e1", "NBA"), stageEvent("e2", {}, "football")};
    HomeScene s({.preset = P::cinemaProgram, .sportsEvents = eventsFetch(events)});
    const auto &shows = s.sources.answers.at(S::popularTv).items;
    run(s.history->record(shows[2]));
    run(s.recent->record(stageChannel("c1", "101")));
    ASSERT_TRUE(waitForStage(s, "cinema", "cinema-watch"));
    ASSERT_TRUE(HomeScene::waitFor([&] { return s.item("cinema-onair-channel-0") != nullptr; }));
    s.settle();

    // Right of the actions: the rail; up the rail to the resume card. Up on it returns; OK opens its title.
    s.press(Qt::Key_Right);
    ASSERT_EQ(s.focusedName().rfind("cinema-", 0), 0u);
    EXPECT_TRUE(s.focusedName().rfind("cinema-onair-", 0) == 0 || s.focusedName() == "cinema-resume") << s.focusedName();
    for (int i = 0; i < 6 && s.focusedName() != "cinema-resume"; ++i) s.press(Qt::Key_Up);
    ASSERT_EQ(s.focusedName(), "cinema-resume");
    EXPECT_EQ(s.backs(), 0);
    s.press(Qt::Key_Up);
    EXPECT_EQ(s.backs(), 1);
    s.press(Qt::Key_Return);
    ASSERT_EQ(s.navigation.details.size(), 1);
    EXPECT_EQ(s.navigation.details[0], shows[2]);

    // Down the on-air section: two sports rows, then one... two channel rows (fewer than three events).
    s.press(Qt::Key_Down);
    ASSERT_EQ(s.focusedName(), "cinema-onair-sports-0");
    s.press(Qt::Key_Up);  // the rail has a resume card: Up moves there
    EXPECT_EQ(s.focusedName(), "cinema-resume");
    EXPECT_EQ(s.backs(), 1);
    s.press(Qt::Key_Down);
    s.press(Qt::Key_Return);
    ASSERT_EQ(s.navigation.live.size(), 1);
    EXPECT_EQ(s.navigation.live[0].title, "Event e1");
    s.press(Qt::Key_Down);
    s.press(Qt::Key_Down);
    ASSERT_EQ(s.focusedName(), "cinema-onair-channel-0");
    s.press(Qt::Key_Return);
    ASSERT_EQ(s.navigation.live.size(), 2);
    EXPECT_EQ(s.navigation.live[1].title, "Channel c1");
}

TEST(CinemaStageScreen, AnEmptyFeedShowsTheBrandAloneAndTheDotPulsesOnlyWithMotion) {
    {
        HomeScene s({.fixtureFeed = false, .preset = P::cinemaProgram});
        ASSERT_TRUE(HomeScene::waitFor([&] { return s.item("home-stage-cinema") != nullptr; }));
        s.settle();
        EXPECT_TRUE(s.item("cinema-empty")->isVisible());
        EXPECT_FALSE(s.item("cinema-page")->isVisible());
    }
    for (bool reduce : {true, false}) {
        const QList<SportsEvent> events{stageEvent("e1", "NBA")};
        HomeScene s({.preset = P::cinemaProgram, .reduceMotion = reduce, .sportsEvents = eventsFetch(events)});
        ASSERT_TRUE(waitForStage(s, "cinema", "cinema-watch"));
        ASSERT_TRUE(HomeScene::waitFor([&] { return s.item("cinema-live-dot") != nullptr; }));
        EXPECT_EQ(s.item("cinema-live-dot")->property("pulsing").toBool(), !reduce);
    }
}

// -------------------------------------------------------------------------------------------------- deck

QString monitorName(HomeScene &s) { return s.model->stage()->property("monitor").toMap().value("name").toString(); }
int selectedIndex(HomeScene &s) { return s.model->stage()->property("selectedIndex").toInt(); }
bool startsWith(const std::string &text, const std::string &prefix) { return text.rfind(prefix, 0) == 0; }
// Presses `key` until the focus is on `name` (at most `limit` times).
bool pressUntil(HomeScene &s, int key, const std::string &name, int limit = 8) {
    for (int i = 0; i < limit && s.focusedName() != name; ++i) s.press(key);
    return s.focusedName() == name;
}

TEST(DeckStageScreen, QueueMonitorAndCatalogueKeys) {
    const QList<SportsEvent> events{stageEvent("e1", "NBA"), stageEvent("e2", {}, "football")};
    HomeScene s({.preset = P::broadcastDeck, .sportsEvents = eventsFetch(events)});
    const auto &movies = s.sources.answers.at(S::popularMovies).items;
    run(s.history->record(movies[3]));
    run(s.recent->record(stageChannel("c1", "101")));
    const std::string resumeRow = "deck_queue_media_resume_" + movies[3].libraryKey().toStdString();
    ASSERT_TRUE(waitForStage(s, "deck", resumeRow));
    ASSERT_TRUE(HomeScene::waitFor([&] { return s.item("deck_queue_iptv_c1_https://iptv.test/c1.m3u8") != nullptr &&
                                                s.item("deck_queue_sports_e2") != nullptr; }));
    // The selection followed the first feed title while the queue filled around it; focus moves put it back.
    s.press(Qt::Key_Down);
    s.press(Qt::Key_Up);
    ASSERT_EQ(s.focusedName(), resumeRow);
    EXPECT_EQ(selectedIndex(s), 0);
    EXPECT_EQ(monitorName(s), movies[3].title);

    // Row 0: Up and Left return to the navigation.
    s.press(Qt::Key_Up);
    s.press(Qt::Key_Left);
    EXPECT_EQ(s.backs(), 2);
    // Down the queue: the monitor follows every row; Up on another row moves up.
    s.press(Qt::Key_Down);
    EXPECT_EQ(s.focusedName(), "deck_queue_sports_e1");
    EXPECT_EQ(selectedIndex(s), 1);
    EXPECT_EQ(monitorName(s), "Event e1");
    EXPECT_FALSE(s.item("deck-details")->isVisible());  // no Details for live entries
    s.press(Qt::Key_Up);
    EXPECT_EQ(selectedIndex(s), 0);
    EXPECT_EQ(s.backs(), 2);
    s.press(Qt::Key_Down);
    s.press(Qt::Key_Down);
    EXPECT_EQ(monitorName(s), "Event e2");
    // Right: "Launch Stream"; Left comes back to the selected row; OK there launches the event.
    s.press(Qt::Key_Right);
    ASSERT_EQ(s.focusedName(), "deck-launch");
    s.press(Qt::Key_Left);
    EXPECT_EQ(s.focusedName(), "deck_queue_sports_e2");
    s.press(Qt::Key_Right);
    s.press(Qt::Key_Return);
    ASSERT_EQ(s.navigation.live.size(), 1);
    EXPECT_EQ(s.navigation.live[0].title, "Event e2");
    s.press(Qt::Key_Up);  // Up on "Launch Stream" returns
    EXPECT_EQ(s.backs(), 3);

    // OK on the selected row launches it: the channel plays.
    s.press(Qt::Key_Left);
    s.press(Qt::Key_Down);
    ASSERT_EQ(s.focusedName(), "deck_queue_iptv_c1_https://iptv.test/c1.m3u8");
    s.press(Qt::Key_Return);
    ASSERT_EQ(s.navigation.live.size(), 2);
    EXPECT_EQ(s.navigation.live[1].title, "Channel c1");

    // The resume entry: "Launch Stream" and "Details" open its page (never playback).
    for (int i = 0; i < 4 && selectedIndex(s) != 0; ++i) s.press(Qt::Key_Up);
    ASSERT_EQ(selectedIndex(s), 0);
    s.press(Qt::Key_Right);
    s.press(Qt::Key_Return);
    ASSERT_EQ(s.navigation.details.size(), 1);
    EXPECT_EQ(s.navigation.details[0], movies[3]);
    s.press(Qt::Key_Right);
    ASSERT_EQ(s.focusedName(), "deck-details");
    s.press(Qt::Key_Return);
    ASSERT_EQ(s.navigation.details.size(), 2);
    s.press(Qt::Key_Up);
    EXPECT_EQ(s.backs(), 4);

    // Down to the catalogue rows: OK opens the card's title, Left on the first card returns.
    s.press(Qt::Key_Down);
    ASSERT_EQ(s.focusedName().rfind("deck_tv_card_", 0), 0u) << s.focusedName();
    s.press(Qt::Key_Return);
    ASSERT_EQ(s.navigation.details.size(), 3);
    EXPECT_EQ(s.navigation.details[2].title, titleOfFocused(s));
    for (int i = 0; i < 8 && s.backs() == 4; ++i) s.press(Qt::Key_Left);
    EXPECT_EQ(s.backs(), 5);
    EXPECT_EQ(s.focusedName(), "deck_tv_card_" + movies[0].libraryKey().toStdString() + "_0");
}

TEST(DeckStageScreen, DownFromTheMonitorActionsEntersTheCatalogueAndOtherKeysMoveNormally) {
    const QList<SportsEvent> events{stageEvent("e1", "NBA")};
    HomeScene s({.preset = P::broadcastDeck, .sportsEvents = eventsFetch(events)});
    ASSERT_TRUE(HomeScene::waitFor([&] { return s.item("home-stage-deck") != nullptr && s.item("deck_queue_sports_e1") != nullptr; }));
    ASSERT_TRUE(HomeScene::waitFor([&] {
        s.settle(1);
        return startsWith(s.focusedName(), "deck_queue_");
    }));
    ASSERT_TRUE(pressUntil(s, Qt::Key_Up, "deck_queue_sports_e1"));
    const int backs = s.backs();
    auto inCatalogue = [&] { return startsWith(s.focusedName(), "deck_tv_card_"); };

    // A live entry: "Launch Stream" alone (no "Details"); Down enters the first catalogue row.
    s.press(Qt::Key_Right);
    ASSERT_EQ(s.focusedName(), "deck-launch");
    EXPECT_FALSE(s.item("deck-details")->isVisible());
    s.press(Qt::Key_Down);
    EXPECT_TRUE(inCatalogue()) << s.focusedName();
    EXPECT_GT(s.item("deck-page")->property("contentY").toDouble(), 0.0);  // the row came into view
    // Up from the first row goes back into the panel, never to the navigation.
    s.press(Qt::Key_Up);
    EXPECT_TRUE(startsWith(s.focusedName(), "deck")) << s.focusedName();
    EXPECT_FALSE(inCatalogue());
    EXPECT_EQ(s.backs(), backs);

    // A title: Right goes on to "Details", Left comes back, Down from either enters the catalogue.
    s.scene->item("deck_queue_sports_e1")->forceActiveFocus();
    s.settle(2);
    ASSERT_EQ(s.focusedName(), "deck_queue_sports_e1");
    s.press(Qt::Key_Down);
    ASSERT_TRUE(startsWith(s.focusedName(), "deck_queue_media_")) << s.focusedName();
    EXPECT_EQ(selectedIndex(s), 1);
    // Up on a row below the first moves up the queue.
    s.press(Qt::Key_Up);
    EXPECT_EQ(s.focusedName(), "deck_queue_sports_e1");
    EXPECT_EQ(s.backs(), backs);
    s.press(Qt::Key_Down);
    s.press(Qt::Key_Right);
    ASSERT_EQ(s.focusedName(), "deck-launch");
    s.press(Qt::Key_Down);
    EXPECT_TRUE(inCatalogue()) << s.focusedName();
    s.press(Qt::Key_Up);
    ASSERT_TRUE(pressUntil(s, Qt::Key_Right, "deck-details"));
    s.press(Qt::Key_Left);
    EXPECT_EQ(s.focusedName(), "deck-launch");
    s.press(Qt::Key_Right);
    s.press(Qt::Key_Down);
    EXPECT_TRUE(inCatalogue()) << s.focusedName();
    EXPECT_EQ(s.backs(), backs);
}

TEST(DeckStageScreen, AFailedEmptyRowRetriesItsSectionAndAnEmptyQueueSaysSo) {
    HomeScene s({.manual = true, .preset = P::broadcastDeck});
    const auto feed = fixtureHomeFeed(s.images);
    for (S section : kHomeFeedSections) {
        ASSERT_TRUE(HomeScene::waitFor([&] { return s.sources.waiting(section) > 0; }));
        s.sources.answer(section, section == S::popularMovies ? ScriptedHomeFeedSources::Answer{{}, QStringLiteral("offline")}
                                                              : feed.at(section));
    }
    ASSERT_TRUE(waitForStage(s, "deck", "deck_queue_media_" + feed.at(S::trending).items[0].libraryKey().toStdString()));
    // Down the queue and on: the failed row's Retry comes first below it.
    for (int i = 0; i < 10 && s.focusedName() != "deck-row-retry-popularMovies"; ++i) s.press(Qt::Key_Down);
    ASSERT_EQ(s.focusedName(), "deck-row-retry-popularMovies");
    s.press(Qt::Key_Return);
    ASSERT_TRUE(HomeScene::waitFor([&] { return s.sources.waiting(S::popularMovies) > 0; }));

    HomeScene empty({.fixtureFeed = false, .preset = P::broadcastDeck});
    ASSERT_TRUE(HomeScene::waitFor([&] { return empty.item("home-stage-deck") != nullptr; }));
    empty.settle();
    EXPECT_TRUE(empty.item("deck-empty")->isVisible());
}

// ----------------------------------------------------------------------------------------------- ambient

QVariantMap stageProperty(HomeScene &s, const char *name) { return s.model->stage()->property(name).toMap(); }

TEST(AmbientStageScreen, PreviewPillsShelfAndLiveKeys) {
    const QList<SportsEvent> events{stageEvent("e1", "NBA")};
    HomeScene s({.preset = P::ambientStage, .sportsEvents = eventsFetch(events)});
    const auto &movies = s.sources.answers.at(S::popularMovies).items;
    const auto &shows = s.sources.answers.at(S::popularTv).items;
    run(s.history->record(shows[2]));
    run(s.recent->record(stageChannel("c1", "101")));
    ASSERT_TRUE(waitForStage(s, "ambient", "ambient-play"));
    ASSERT_TRUE(HomeScene::waitFor([&] { return s.item("ambient-pill-live") != nullptr; }));
    // The glow takes the artwork's accent once the palette has it.
    ASSERT_TRUE(HomeScene::waitFor([&] { return s.model->stage()->property("paletteAccent").value<QColor>().isValid(); }));

    // Play: Left and Up return; OK opens the previewed title. My List toggles and Up returns.
    const QString previewed = stageProperty(s, "preview").value("title").toString();
    s.press(Qt::Key_Left);
    s.press(Qt::Key_Up);
    EXPECT_EQ(s.backs(), 2);
    s.press(Qt::Key_Return);
    ASSERT_EQ(s.navigation.details.size(), 1);
    EXPECT_EQ(s.navigation.details[0].title, previewed);
    s.press(Qt::Key_Right);
    ASSERT_EQ(s.focusedName(), "ambient-mylist");
    s.press(Qt::Key_Return);
    ASSERT_TRUE(HomeScene::waitFor([&] { return s.model->stage()->property("inMyList").toBool(); }));
    EXPECT_EQ(s.favorites->state().size(), 1);
    s.press(Qt::Key_Up);
    EXPECT_EQ(s.backs(), 3);

    // Down to the pills: focus selects; Left on the first pill returns.
    s.press(Qt::Key_Down);
    ASSERT_TRUE(startsWith(s.focusedName(), "ambient-pill-")) << s.focusedName();
    ASSERT_TRUE(pressUntil(s, Qt::Key_Left, "ambient-pill-spotlight"));
    s.press(Qt::Key_Left);
    EXPECT_EQ(s.backs(), 4);
    s.press(Qt::Key_Right);
    EXPECT_EQ(s.focusedName(), "ambient-pill-continueWatching");
    EXPECT_EQ(s.model->stage()->property("activeCategory").toString(), "continueWatching");
    EXPECT_EQ(stageProperty(s, "preview").value("title").toString(), shows[2].title);
    s.press(Qt::Key_Right);
    EXPECT_EQ(s.model->stage()->property("activeCategory").toString(), "movies");
    EXPECT_EQ(stageProperty(s, "preview").value("title").toString(), movies[0].title);
    // The shelf's cards of the new category are built (the old ones go on the next turns).
    ASSERT_TRUE(HomeScene::waitFor([&] { return s.item(QStringLiteral("ambient_tv_card_") + movies[0].libraryKey()) != nullptr; }));
    s.settle();

    // The shelf: focus makes a card the active title; OK opens it; Left on the first card returns.
    s.press(Qt::Key_Down);
    ASSERT_TRUE(startsWith(s.focusedName(), "ambient_tv_card_")) << s.focusedName();
    ASSERT_TRUE(pressUntil(s, Qt::Key_Left, "ambient_tv_card_" + movies[0].libraryKey().toStdString()));
    s.press(Qt::Key_Right);
    EXPECT_EQ(stageProperty(s, "preview").value("title").toString(), movies[1].title);
    s.press(Qt::Key_Return);
    ASSERT_EQ(s.navigation.details.size(), 2);
    EXPECT_EQ(s.navigation.details[1], movies[1]);
    s.press(Qt::Key_Left);
    s.press(Qt::Key_Left);
    EXPECT_EQ(s.backs(), 5);

    // Live: the pill selects the first live item; its cards play; Watch Live plays the previewed one.
    s.press(Qt::Key_Up);
    ASSERT_TRUE(pressUntil(s, Qt::Key_Right, "ambient-pill-live"));
    EXPECT_EQ(stageProperty(s, "preview").value("kind").toString(), "live");
    EXPECT_EQ(stageProperty(s, "preview").value("title").toString(), "Event e1");
    s.press(Qt::Key_Down);
    ASSERT_TRUE(startsWith(s.focusedName(), "ambient-live-")) << s.focusedName();
    ASSERT_TRUE(pressUntil(s, Qt::Key_Left, "ambient-live-sports-e1"));
    EXPECT_EQ(stageProperty(s, "preview").value("title").toString(), "Event e1");
    s.press(Qt::Key_Right);
    EXPECT_EQ(stageProperty(s, "preview").value("title").toString(), "Channel c1");
    s.press(Qt::Key_Return);
    ASSERT_EQ(s.navigation.live.size(), 1);
    EXPECT_EQ(s.navigation.live[0].title, "Channel c1");
    // Up to the pills (focus selects the pill above), along to Live, up to Watch Live.
    s.press(Qt::Key_Up);
    ASSERT_TRUE(pressUntil(s, Qt::Key_Right, "ambient-pill-live"));
    s.press(Qt::Key_Up);
    ASSERT_EQ(s.focusedName(), "ambient-watch-live");
    s.press(Qt::Key_Return);
    ASSERT_EQ(s.navigation.live.size(), 2);
    EXPECT_EQ(s.navigation.live[1].title, "Event e1");
    s.press(Qt::Key_Left);
    EXPECT_EQ(s.backs(), 6);
}

TEST(AmbientStageScreen, PillsSwapKeptShelvesWithoutRebuildingTheirCards) {
    HomeScene s({.preset = P::ambientStage});
    const auto &movies = s.sources.answers.at(S::popularMovies).items;
    const auto &shows = s.sources.answers.at(S::popularTv).items;
    const QString movieCard = QStringLiteral("ambient_tv_card_") + movies[0].libraryKey();
    const QString showCard = QStringLiteral("ambient_tv_card_") + shows[0].libraryKey();
    ASSERT_TRUE(waitForStage(s, "ambient", "ambient-play"));
    s.press(Qt::Key_Down);
    ASSERT_TRUE(pressUntil(s, Qt::Key_Right, "ambient-pill-movies"));
    ASSERT_TRUE(HomeScene::waitFor([&] { return s.item(movieCard) != nullptr; }));
    QPointer<QQuickItem> kept = s.item(movieCard);
    s.press(Qt::Key_Right);
    ASSERT_EQ(s.model->stage()->property("activeCategory").toString(), "tvShows");
    ASSERT_TRUE(HomeScene::waitFor([&] { return s.item(showCard) != nullptr && s.item(showCard)->isVisible(); }));
    ASSERT_FALSE(kept.isNull());
    EXPECT_FALSE(kept->isVisible());  // the movies shelf is kept, hidden
    // Back to Movies: the same cards show again, from the start of the row, and Down enters them.
    s.press(Qt::Key_Left);
    s.settle();
    ASSERT_FALSE(kept.isNull());
    EXPECT_EQ(s.item(movieCard), kept.data());
    EXPECT_TRUE(kept->isVisible());
    EXPECT_FALSE(s.item(showCard)->isVisible());
    s.press(Qt::Key_Down);
    ASSERT_TRUE(startsWith(s.focusedName(), "ambient_tv_card_")) << s.focusedName();
    const QString focused = titleOfFocused(s);
    EXPECT_TRUE(std::any_of(movies.begin(), movies.end(), [&](const MediaItem &m) { return m.title == focused; })) << focused.toStdString();
    EXPECT_EQ(stageProperty(s, "preview").value("title").toString(), focused);
    ASSERT_TRUE(pressUntil(s, Qt::Key_Left, movieCard.toStdString()));
    s.press(Qt::Key_Left);
    EXPECT_EQ(s.backs(), 1);
}

// ----------------------------------------------------------------------------------------------- kinetic

TEST(KineticStageScreen, BentoDialChipsAndRowsKeys) {
    const QList<SportsEvent> events{stageEvent("e1", "NBA"), stageEvent("e2", {}, "football")};
    HomeScene s({.preset = P::kineticHub, .sportsEvents = eventsFetch(events)});
    const auto &shows = s.sources.answers.at(S::popularTv).items;
    run(s.history->record(shows[2]));
    run(s.recent->record(stageChannel("c1", "101")));
    ASSERT_TRUE(waitForStage(s, "kinetic", "kinetic-pick"));
    ASSERT_TRUE(HomeScene::waitFor([&] { return s.item("kinetic-score-e1") != nullptr && s.item("kinetic-tv-dial-c1-0") != nullptr; }));

    // The pick: Left returns, OK opens it.
    s.press(Qt::Key_Left);
    EXPECT_EQ(s.backs(), 1);
    s.press(Qt::Key_Return);
    ASSERT_EQ(s.navigation.details.size(), 1);
    EXPECT_EQ(s.navigation.details[0].title, stageProperty(s, "pick").value("title").toString());
    // The scoreboards play their event; the Jump Back In tiles open their title.
    s.press(Qt::Key_Right);
    ASSERT_TRUE(startsWith(s.focusedName(), "kinetic-score-")) << s.focusedName();
    s.press(Qt::Key_Return);
    ASSERT_EQ(s.navigation.live.size(), 1);
    s.press(Qt::Key_Right);
    ASSERT_EQ(s.focusedName(), "kinetic-jump-" + shows[2].libraryKey().toStdString());
    s.press(Qt::Key_Return);
    ASSERT_EQ(s.navigation.details.size(), 2);
    EXPECT_EQ(s.navigation.details[1], shows[2]);

    // Back along the bento to the pick, then down to the dial: Left on its first chip returns; OK plays it.
    s.press(Qt::Key_Left);
    s.press(Qt::Key_Left);
    ASSERT_EQ(s.focusedName(), "kinetic-pick");
    s.press(Qt::Key_Down);
    ASSERT_EQ(s.focusedName(), "kinetic-tv-dial-c1-0");
    s.press(Qt::Key_Left);
    EXPECT_EQ(s.backs(), 2);
    s.press(Qt::Key_Return);
    ASSERT_EQ(s.navigation.live.size(), 2);
    EXPECT_EQ(s.navigation.live[1].title, "Channel c1");

    // The chips: Left on the first returns; OK opens the title.
    s.press(Qt::Key_Down);
    ASSERT_TRUE(startsWith(s.focusedName(), "kinetic-tv-chip-")) << s.focusedName();
    for (int i = 0; i < 6 && s.backs() == 2; ++i) s.press(Qt::Key_Left);
    EXPECT_EQ(s.backs(), 3);
    s.press(Qt::Key_Return);
    ASSERT_EQ(s.navigation.details.size(), 3);
    EXPECT_EQ(s.navigation.details[2].title, titleOfFocused(s));

    // The poster rows: Left on the first card returns; OK opens it.
    s.press(Qt::Key_Down);
    ASSERT_TRUE(startsWith(s.focusedName(), "card-")) << s.focusedName();
    s.press(Qt::Key_Return);
    ASSERT_EQ(s.navigation.details.size(), 4);
    for (int i = 0; i < 6 && s.backs() == 3; ++i) s.press(Qt::Key_Left);
    EXPECT_EQ(s.backs(), 4);
}

// ------------------------------------------------------------------------------------------ live swap

TEST(StageSwap, AThemeChangeSwapsTheStageLiveWithoutReloadingTheFeed) {
    HomeScene s;
    ASSERT_TRUE(HomeScene::waitFor([&] { return s.item("home-page") != nullptr; }));
    s.settle();
    const qsizetype fetches = s.sources.fetches.size();
    EXPECT_EQ(s.model->stageName(), "classic");

    const struct {
        P preset;
        const char *name;
        const char *item;
    } steps[] = {{P::cinemaProgram, "cinema", "home-stage-cinema"},
                 {P::broadcastDeck, "deck", "home-stage-deck"},
                 {P::ambientStage, "ambient", "home-stage-ambient"},
                 {P::kineticHub, "kinetic", "home-stage-kinetic"},
                 {P::classic, "classic", "home-page"}};
    for (const auto &step : steps) {
        s.setPreset(step.preset);
        ASSERT_TRUE(HomeScene::waitFor([&] { return s.item(step.item) != nullptr; })) << step.name;
        EXPECT_EQ(s.model->stageName(), step.name);
        EXPECT_TRUE(s.app().log->lines().contains(QStringLiteral("[home] stage: ") + step.name));
    }
    // Nothing was fetched again: the stages show the feed the home already had.
    EXPECT_EQ(s.sources.fetches.size(), fetches);
}

} // namespace
} // namespace tavro::app
