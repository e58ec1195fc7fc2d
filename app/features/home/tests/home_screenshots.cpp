// Renders the home hub against the fixture feed (artwork generated per id) to PNG files in the build
// folder: the classic home loaded (dark and light, so the billboard in both), focus on a card, the
// continue-watching bars, the loading and the error screens.

#include "features/home/tests/home_scene.h"
#include "ui/fonts/app_fonts.h"

#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

namespace tavro::app {
namespace {

using S = HomeFeedSection;
using testing::HomeScene;

class HomeScreenshots : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        testing::prepareScreenshots(QStringLiteral(TAVRO_FONTS_DIR), QStringLiteral(TAVRO_SCREENSHOT_DIR));
    }
    static void save(HomeScene &s, const QString &name) {
        s.settle();
        ASSERT_TRUE(s.waitForImages());
        s.settle(30);  // reveal animations are off; let the last textures land
        ASSERT_TRUE(testing::saveScreenshot(s.scene->window(), QStringLiteral(TAVRO_SCREENSHOT_DIR), name));
    }
    static void loaded(HomeScene &s) {
        ASSERT_TRUE(HomeScene::waitFor([&] { return s.model->status() == TvHomeScreenModel::Status::Content &&
                                                    s.item("home-row-trending") != nullptr; }));
    }
};

TEST_F(HomeScreenshots, ClassicHomeDarkAndLight) {
    for (bool dark : {true, false}) {
        HomeScene s({.dark = dark});
        loaded(s);
        save(s, dark ? QStringLiteral("home_classic_dark") : QStringLiteral("home_classic_light"));
        // Down into the rows: the billboard follows the focused card; then the top-ten row.
        s.press(Qt::Key_Down);
        s.press(Qt::Key_Right);
        save(s, dark ? QStringLiteral("home_classic_card_focus_dark") : QStringLiteral("home_classic_card_focus_light"));
        s.press(Qt::Key_Down);
        save(s, dark ? QStringLiteral("home_top10_dark") : QStringLiteral("home_top10_light"));
    }
}

TEST_F(HomeScreenshots, ContinueWatchingBars) {
    HomeScene s;
    loaded(s);
    const auto &movies = s.sources.answers.at(S::popularMovies).items;
    const auto &shows = s.sources.answers.at(S::popularTv).items;
    // Oldest first: the last one recorded is first in the row.
    testing::run(s.history->record(movies[3]));
    testing::run(s.history->record(shows[1]));
    testing::run(s.history->record(movies[0]));
    testing::run(s.storage->savePlaybackPosition("movie", movies[0].id, 2400000, 6000000));
    testing::run(s.storage->saveSeriesProgress("tv", shows[1].id, SeriesProgress{1, 3, 2, 1500000, 2400000}));
    s.settle();
    s.press(Qt::Key_Down);
    save(s, QStringLiteral("home_continue_watching"));
}

TEST_F(HomeScreenshots, LoadingAndErrorScreens) {
    for (bool dark : {true, false}) {
        HomeScene s({.manual = true, .fixtureFeed = false, .dark = dark});
        s.settle();
        ASSERT_TRUE(testing::saveScreenshot(s.scene->window(), QStringLiteral(TAVRO_SCREENSHOT_DIR),
                                            QStringLiteral("home_loading_%1").arg(dark ? "dark" : "light")));
        for (S section : kHomeFeedSections) s.sources.answer(section, {{}, QStringLiteral("offline")});
        s.settle();
        ASSERT_EQ(s.model->status(), TvHomeScreenModel::Status::Error);
        ASSERT_TRUE(testing::saveScreenshot(s.scene->window(), QStringLiteral(TAVRO_SCREENSHOT_DIR),
                                            QStringLiteral("home_error_%1").arg(dark ? "dark" : "light")));
    }
}

} // namespace
} // namespace tavro::app
