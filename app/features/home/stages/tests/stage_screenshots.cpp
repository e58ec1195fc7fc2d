// Renders the themed homes against the fixture feed (artwork generated per id) to PNG files in the build
// folder: each stage with the full feed and with an empty feed, dark and light, and a focus step or two.

#include "features/home/stages/tests/stage_scene.h"
#include "ui/fonts/app_fonts.h"

#include <gtest/gtest.h>

namespace tavro::app {
namespace {

using S = HomeFeedSection;
using P = ui::AppThemePreset;
using namespace testing;

// Shared steps for the shots: a test builds a HomeScene, may fill it, waits for the stage item to
// exist, then passes the scene to save().
class StageScreenshots : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        prepareScreenshots(QStringLiteral(TAVRO_FONTS_DIR), QStringLiteral(TAVRO_SCREENSHOT_DIR));
    }
    // A failed assertion in here returns from save() only; the calling test goes on with its next
    // step.
    static void save(HomeScene &s, const QString &name) {
        s.settle();
        ASSERT_TRUE(s.waitForImages());
        // The artwork has only just arrived, so the scene settles once more before the window is
        // captured.
        s.settle(30);
        ASSERT_TRUE(saveScreenshot(s.scene->window(), QStringLiteral(TAVRO_SCREENSHOT_DIR), name));
    }
    // History, live events and a recent channel, so the stages show their live and resume parts.
    static void fill(HomeScene &s) {
        // at() throws for a section without an answer, so fill() needs a scene with feed answers,
        // holding at least five popular movies and two shows.
        const auto &shows = s.sources.answers.at(S::popularTv).items;
        const auto &movies = s.sources.answers.at(S::popularMovies).items;
        run(s.history->record(movies[4]));
        run(s.history->record(shows[1]));
        // Saved under the id of the show just recorded, so history and progress meet on one title.
        run(s.storage->saveSeriesProgress("tv", shows[1].id, SeriesProgress{2, 3, 2, 1500000, 2400000}));
        run(s.recent->record(stageChannel("c2", {}, "Documentary")));
        run(s.recent->record(stageChannel("c1", "101", "News")));
        s.settle();
    }
    // Two shapes of event: the first gets both team names here, the second stays as stageEvent
    // built it.
    static QList<SportsEvent> events() {
        SportsEvent a = stageEvent("e1", "NBA", "basketball", 3);
        a.team1Name = "Harbour Hawks";
        a.team2Name = "Northern Lights";
        SportsEvent b = stageEvent("e2", {}, "football", 1);
        return {a, b};
    }
    static QString suffix(bool dark) { return dark ? QStringLiteral("dark") : QStringLiteral("light"); }
};

// The name does three jobs: it must equal the model's stageName(), it completes the "home-stage-"
// item name, and it goes into the file name.
struct StageShot {
    P preset;
    const char *name;
    std::string focus;
};
// A row added here is picked up by all four tests and gives nine PNGs, so these four rows make 36.
const StageShot kStages[] = {
    {P::cinemaProgram, "cinema", "cinema-watch"},
    {P::broadcastDeck, "deck", ""},
    {P::ambientStage, "ambient", ""},
    {P::kineticHub, "kinetic", ""},
};

TEST_F(StageScreenshots, EachStageWithTheFullFeedDarkAndLight) {
    for (const StageShot &stage : kStages) {
        for (bool dark : {true, false}) {
            HomeScene s({.preset = stage.preset, .dark = dark, .sportsEvents = eventsFetch(events())});
            fill(s);
            // Both are checked because the model can name the stage before its item exists; a
            // false result ends the whole test, including the stages still to come.
            ASSERT_TRUE(HomeScene::waitFor([&] { return s.model->stageName() == stage.name && s.item(QStringLiteral("home-stage-") + stage.name); }));
            s.settle();
            save(s, QStringLiteral("stage_%1_%2").arg(stage.name, suffix(dark)));
            // A step down the stage: the next part in focus.
            s.press(Qt::Key_Down);
            s.press(Qt::Key_Down);
            save(s, QStringLiteral("stage_%1_down_%2").arg(stage.name, suffix(dark)));
        }
    }
}

TEST_F(StageScreenshots, EachStageWithoutHistoryOrLive) {
    for (const StageShot &stage : kStages) {
        // Without fill() or sports events, the stage has only the feed to draw from.
        HomeScene s({.preset = stage.preset});
        ASSERT_TRUE(HomeScene::waitFor([&] { return s.model->stageName() == stage.name && s.item(QStringLiteral("home-stage-") + stage.name); }));
        s.settle();
        save(s, QStringLiteral("stage_%1_feed_only").arg(stage.name));
    }
}

TEST_F(StageScreenshots, EachStageWithAnEmptyFeedDarkAndLight) {
    for (const StageShot &stage : kStages) {
        for (bool dark : {true, false}) {
            // Every section came back empty: nothing failed, nothing to show.
            HomeScene s({.fixtureFeed = false, .preset = stage.preset, .dark = dark});
            ASSERT_TRUE(HomeScene::waitFor([&] { return s.item(QStringLiteral("home-stage-") + stage.name) != nullptr; }));
            s.settle(30);
            save(s, QStringLiteral("stage_%1_empty_%2").arg(stage.name, suffix(dark)));
        }
    }
}

TEST_F(StageScreenshots, EachStageWithFailedSections) {
    for (const StageShot &stage : kStages) {
        HomeScene s({.manual = true, .preset = stage.preset});
        const auto feed = fixtureHomeFeed(s.images);
        for (S section : kHomeFeedSections) {
            // The three that fail are the fixture's non-movie sections, so the rows that still
            // load hold movies alone.
            const bool fails = section == S::trending || section == S::popularTv || section == S::anime;
            // answer() just returns false when no fetch is waiting, and that result is not read
            // below, so without this wait an answer could be lost.
            ASSERT_TRUE(HomeScene::waitFor([&] { return s.sources.waiting(section) > 0; }));
            s.sources.answer(section, fails ? ScriptedHomeFeedSources::Answer{{}, QStringLiteral("offline")} : feed.at(section));
        }
        ASSERT_TRUE(HomeScene::waitFor([&] { return s.item(QStringLiteral("home-stage-") + stage.name) != nullptr; }));
        s.settle(30);
        save(s, QStringLiteral("stage_%1_failed_sections").arg(stage.name));
        // The failed rows further down.
        for (int i = 0; i < 8; ++i) s.press(Qt::Key_Down);
        save(s, QStringLiteral("stage_%1_failed_sections_down").arg(stage.name));
    }
}

} // namespace
} // namespace tavro::app
