// Renders the title and person pages against fixture data (artwork generated per id) to PNG files in the
// build folder: a film, a series and an anime at 720 px wide (two columns) and 719 px (one column), the
// seasons section as a carousel, as a grid and paged, and the person page; each dark and light.

#include "features/common/testing/scene_support.h"
#include "features/detail/tests/detail_scene.h"

#include <gtest/gtest.h>

namespace tavro::app {
namespace {

using testing::DetailScene;
using testing::detailItem;

class DetailScreenshots : public ::testing::TestWithParam<bool> {
protected:
    static void SetUpTestSuite() {
        testing::prepareScreenshots(QStringLiteral(TAVRO_FONTS_DIR), QStringLiteral(TAVRO_SCREENSHOT_DIR));
    }
    static QString suffix() { return GetParam() ? QStringLiteral("_dark") : QStringLiteral("_light"); }
    static void script(DetailScene &s) {
        const QString origin = s.images.origin();
        s.world->sources.onDetails = [origin](qint64 id, const QString &type) {
            return type == QLatin1String("tv") ? testing::seriesDetails(id, 4, origin) : testing::movieDetails(id, origin);
        };
        s.world->sources.onAnilist = [origin, &s](qint64 id) {
            auto d = testing::animeDetails(id, 28, origin);
            d.nextAiring = AnimeNextAiring{13, s.app().time->nowMs() / 1000 + 26 * 3600};
            return std::optional<MediaDetails>(d);
        };
        s.world->sources.onSeason = [origin](qint64, int season) {
            return testing::seasonEpisodes(season, season == 2 ? 120 : 10, origin);
        };
        s.world->sources.onPerson = [origin](qint64) { return std::optional<PersonDetails>(testing::personDetails(origin, 14)); };
    }
    static void save(DetailScene &s, const QString &name) {
        s.frame();
        ASSERT_TRUE(s.waitForImages());
        s.settle(30);
        ASSERT_TRUE(testing::saveScreenshot(s.scene->window(), QStringLiteral(TAVRO_SCREENSHOT_DIR), name + suffix()));
    }
    static testing::DetailSceneOptions options(int width, int height = 900) {
        return {.size = {width, height}, .preset = ui::AppThemePreset::classic, .dark = GetParam()};
    }
};

TEST_P(DetailScreenshots, TitlesAtBothWidths) {
    for (int width : {720, 719}) {
        for (const auto &[type, id] : {std::pair{QStringLiteral("movie"), 550}, std::pair{QStringLiteral("tv"), 1399},
                                       std::pair{QStringLiteral("anilist"), 21}}) {
            DetailScene s(options(width));
            script(s);
            if (type == QLatin1String("tv"))
                testing::run(s.world->storage->saveSeriesProgress("tv", id, SeriesProgress{2, 5, 4, 61'000, 1'400'000}));
            s.openDetail(detailItem(id, type, QStringLiteral("Title")));
            const QString kind = type == QLatin1String("anilist") ? QStringLiteral("anime") : type;
            save(s, QStringLiteral("detail_%1_%2").arg(kind).arg(width));
            // Further down: the recommendations (and, for anime, the related titles and characters).
            if (QQuickItem *card = s.item(QStringLiteral("card-movie_901"))) {
                card->forceActiveFocus();
                save(s, QStringLiteral("detail_%1_%2_rows").arg(kind).arg(width));
            }
        }
    }
    // A film at a television's width, with its rows below the hero.
    DetailScene wide(options(1280, 720));
    script(wide);
    wide.openDetail(detailItem(550, "movie", "Title"));
    save(wide, QStringLiteral("detail_movie_1280"));
    wide.item("detail-cast-1")->forceActiveFocus();
    save(wide, QStringLiteral("detail_movie_rows_1280"));
}

TEST_P(DetailScreenshots, SeasonsSection) {
    DetailScene s(options(1280, 720));
    script(s);
    s.openDetail(detailItem(1399, "tv", "Title"));
    // The carousel of season 1, focused on its third episode.
    s.item("episode-2")->forceActiveFocus();
    save(s, QStringLiteral("detail_seasons_carousel"));
    // Season 2 is paged: 120 episodes, the second page shown.
    s.item("season-tab-2")->forceActiveFocus();
    s.press(Qt::Key_Return);
    s.item("page-chip-1")->forceActiveFocus();
    s.press(Qt::Key_Return);
    save(s, QStringLiteral("detail_seasons_paged"));
    s.item("episodes-view")->forceActiveFocus();
    s.press(Qt::Key_Return);
    s.item("episode-52")->forceActiveFocus();
    save(s, QStringLiteral("detail_seasons_grid"));
    s.item("episodes-jump")->forceActiveFocus();
    s.press(Qt::Key_Return);
    save(s, QStringLiteral("detail_seasons_jump_dialog"));
}

TEST_P(DetailScreenshots, PersonPage) {
    DetailScene s(options(1280, 720));
    script(s);
    s.world->pages->openPerson(501, QStringLiteral("Ada Marlowe"), {});
    s.frame();
    save(s, QStringLiteral("person"));
}

INSTANTIATE_TEST_SUITE_P(Brightness, DetailScreenshots, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "Dark" : "Light"; });

} // namespace
} // namespace tavro::app
