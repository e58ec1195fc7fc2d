// Renders the title cards in every card metadata style (one per theme preset), dark and light, and the
// top-ten row, against generated artwork, to PNG files in the build folder for a look by eye.

#include "features/common/tests/media_scene.h"
#include "ui/fonts/app_fonts.h"

#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

namespace tavro::app {
namespace {

using testing::MediaScene;

// Shared setup and saving for the picture tests. They check that artwork settles and files are
// written; how the cards look is left to the person viewing them.
class MediaScreenshots : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, so fonts and the output folder are ready for
    // all the pictures.
    static void SetUpTestSuite() {
        testing::prepareScreenshots(QStringLiteral(TAVRO_FONTS_DIR), QStringLiteral(TAVRO_SCREENSHOT_DIR));
    }
    // The assertions are fatal to this function alone: on a failure it returns early, the test is
    // marked failed, and the caller's loop goes on to the next picture.
    static void save(MediaScene &s, const QString &name) {
        // Every artwork request answered (loaded or failed) before the picture is taken.
        ASSERT_TRUE(MediaScene::waitFor([&] {
            // Before the first request both counts are 0 and would compare equal, so at least one
            // request is demanded; otherwise the picture could be taken before any artwork was
            // asked for.
            const ImageLoaderStats st = s.loader->stats();
            return st.requested > 0 && st.requested == st.answered();
        }));
        // The condition is never true, so this just keeps waiting for 100 ms after the last
        // answer, giving the scene time to show the images. The result is ignored on purpose.
        MediaScene::waitFor([] { return false; }, 100);
        ASSERT_TRUE(testing::saveScreenshot(s.scene->window(), QStringLiteral(TAVRO_SCREENSHOT_DIR), name));
    }
};

// The upper row reads the `titles` model, while the lower cards take plain maps from `badgeItems`,
// which the test sets on the root once the scene exists.
const char *kCardsScene = R"(
Rectangle {
    id: root
    width: 1280; height: 720
    color: Theme.background
    property var badgeItems: []
    Column {
        y: 32
        width: parent.width
        spacing: 28
        TvMovieRow { objectName: "row"; width: parent.width; title: "Popular Movies"; model: titles }
        Text {
            x: 64
            text: "Badges on, two title lines · " + Theme.presetName + (Theme.dark ? " dark" : " light")
            color: Theme.textSecondary
            font.pixelSize: 15
        }
        Row {
            x: 64
            spacing: 14
            Repeater {
                model: root.badgeItems
                TvMovieCard {
                    width: 150; height: 250
                    item: modelData
                    titleMaxLines: 2
                    showMediaTypeBadge: true
                }
            }
        }
    }
})";

// Each sample brings out some card detail: a long name that has to wrap or be cut, a rating of 0,
// an empty release date, four media types and a poster that fails. The ids start at 101 and match
// the position, so index 1 is title 102.
QList<MediaItem> sampleTitles(const testing::FixtureImageServer &images) {
    using testing::fixtureTitle;
    QList<MediaItem> out = {
        fixtureTitle(images, 101, "The Long Night Over the Harbour"),
        fixtureTitle(images, 102, "Unrated Premiere", "movie", 0),
        fixtureTitle(images, 103, "No Date Yet", "movie", 6.8, ""),
        fixtureTitle(images, 104, "Frieren", "anilist", 9.1, "2023-09-29"),
        fixtureTitle(images, 105, "Harbour Lights", "tv", 8.2, "2019-01-04"),
        fixtureTitle(images, 106, "Moonlit Garden", "asian_drama", 7.9, "2022-03-02"),
        fixtureTitle(images, 107, "Missing Poster"),
        fixtureTitle(images, 108, "Eighth Title"),
    };
    // Index 6 is title 107. A failed request still counts as answered, so save() doesn't wait for
    // this poster until its timeout.
    out[6].posterPath = images.url("/missing/107.png");  // a poster that cannot load shows the title
    return out;
}

TEST_F(MediaScreenshots, CardStylesOfEveryPresetDarkAndLight) {
    // The second value names the metadata style and goes into the file name alone; the card takes
    // its style from the preset's theme. Keep the pairs in step, or a picture is filed under the
    // wrong style.
    const std::pair<ui::AppThemePreset, const char *> presets[] = {
        {ui::AppThemePreset::classic, "overlay"},          {ui::AppThemePreset::cinemaProgram, "belowArtwork"},
        {ui::AppThemePreset::broadcastDeck, "hairlineFooter"}, {ui::AppThemePreset::ambientStage, "cleanBelow"},
        {ui::AppThemePreset::kineticHub, "formatChip"}};
    for (auto [preset, style] : presets) {
        for (bool dark : {true, false}) {
            // A new scene for each of the ten combinations, so no focus, theme or loaded image
            // carries over from the picture before.
            MediaScene s(QString::fromUtf8(kCardsScene), {1280, 720}, preset, dark);
            const QList<MediaItem> items = sampleTitles(s.images);
            s.titles.setItems(items);
            QVariantList badges;
            // Picks titles 101, 102, 104, 105 and 106, so the badge cards cover movie, AniList,
            // series and drama types. The values are the same kind of maps the cards take as
            // `item`.
            for (int i : {0, 1, 3, 4, 5}) badges.push_back(mediaItemView(items[i]));
            s.scene->root()->setProperty("badgeItems", badges);
            QCoreApplication::processEvents();
            // The row's cards exist once the events after setItems have run. The second one is
            // focused so the picture shows a focused card beside unfocused ones.
            QQuickItem *second = s.item(QStringLiteral("card-movie_102"));
            ASSERT_NE(second, nullptr);
            second->forceActiveFocus();
            save(s, QStringLiteral("cards_%1_%2").arg(QLatin1String(style), dark ? QStringLiteral("dark") : QStringLiteral("light")));
        }
    }
}

// The second row has an error message and no model, so it shows its error block, while the first
// shows ten numbered cards. One picture therefore covers both states.
TEST_F(MediaScreenshots, TopTenRowAndRowErrorBlock) {
    for (bool dark : {true, false}) {
        MediaScene s(QStringLiteral(R"(
Rectangle {
    width: 1280; height: 720
    color: Theme.background
    Column {
        y: 40
        width: parent.width
        spacing: 24
        TvMovieRow { objectName: "row"; width: parent.width; title: "Top 10 Today"; model: titles; isTop10: true }
        TvMovieRow { width: parent.width; title: "Asian Drama"; errorMessage: "Failed to load titles" }
    }
})"), {1280, 720}, ui::AppThemePreset::classic, dark);
        QList<MediaItem> items;
        // Ids 201 to 210 in rank order: a card's number comes from its place in the row, so the
        // name "Top 3" should stand beside the number 3.
        for (int i = 1; i <= 10; ++i) items.push_back(testing::fixtureTitle(s.images, 200 + i, QStringLiteral("Top %1").arg(i)));
        s.titles.setItems(items);
        QCoreApplication::processEvents();
        save(s, dark ? QStringLiteral("cards_top10_dark") : QStringLiteral("cards_top10_light"));
    }
}

} // namespace
} // namespace tavro::app
