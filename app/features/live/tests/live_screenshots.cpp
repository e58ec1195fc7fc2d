// Renders the live screens on fixture data to PNG files in the build folder: the live TV grid, its error
// and empty bodies; the sports board with live and upcoming cards, and its empty body; dark and light.

#include "features/live/tests/live_scene.h"
#include "ui/fonts/app_fonts.h"

#include <gtest/gtest.h>

namespace tavro::app {
namespace {

using testing::channel;
using testing::event;
using testing::LiveKind;
using testing::LiveScene;

class LiveScreenshots : public ::testing::Test {
protected:
    // Runs once before the first scene of the suite, so the fonts are prepared before any text is
    // drawn.
    static void SetUpTestSuite() {
        testing::prepareScreenshots(QStringLiteral(TAVRO_FONTS_DIR), QStringLiteral(TAVRO_SCREENSHOT_DIR));
    }
    // The first settle lets the items request their images, since waitForImages() would otherwise
    // pass with nothing requested. The longer settle afterwards gives the answered images time to
    // reach the view. A failed ASSERT leaves only this function, so the test goes on to its next
    // picture.
    static void save(LiveScene &s, const QString &name) {
        s.settle();
        ASSERT_TRUE(s.waitForImages());
        s.settle(30);
        ASSERT_TRUE(testing::saveScreenshot(s.scene->window(), QStringLiteral(TAVRO_SCREENSHOT_DIR), name));
    }
    static QString suffix(bool dark) { return dark ? QStringLiteral("_dark") : QStringLiteral("_light"); }
};

// Takes the image server because the logo addresses point at it. The even indexes 0, 2, 6 and 8
// get working logos, index 4 is then overwritten with an address on a reserved domain that never
// resolves, and the odd ones stay without. Some channels also lack a number, so the grid shows
// these variants side by side.
QList<IptvChannel> fixturePlaylist(const testing::FixtureImageServer &images) {
    QList<IptvChannel> out = {
        channel("World News 24", "News", "101"), channel("Metro Sports", "Sports", "7"),
        channel("Cartoon Town", "Kids", "55"),   channel("Cinema Classics", "Movies", "310"),
        channel("Nature & Planet", "Documentary"), channel("Morning Headlines", "News", "102"),
        channel("Arena Live", "Sports", "8"),    channel("Music Box Hits", "Music", "401"),
        channel("Ocean Explorers", "Documentary", "212"), channel("Family Movie Night", "Movies"),
    };
    // Every other channel has a logo; one address fails, so its name stands in.
    for (int i = 0; i < out.size(); i += 2) out[i].logoUrl = images.posterUrl(900 + i);
    out[4].logoUrl = QStringLiteral("https://logos.invalid/none.png");
    return out;
}

TEST_F(LiveScreenshots, LiveTvGridErrorAndEmpty) {
    for (bool dark : {true, false}) {
        {
            // No answers are scripted, so the load at construction ends with an empty list and
            // cannot overwrite the state set by hand below. The groups are set along with the
            // channels because the state stores them separately.
            LiveScene grid({.dark = dark});
            // The playlist needs the scene's image server, so it is answered after the first load.
            grid.iptv()->notifier().state().set(grid.iptv()->notifier().value().copyWith(
                {.channels = fixturePlaylist(grid.images), .groups = iptvGroupsOf(fixturePlaylist(grid.images)), .isLoading = false}));
            grid.settle();
            // Moves the focus from the chips to the first tile, so the picture shows a focused
            // tile.
            grid.press(Qt::Key_Down);
            save(grid, QStringLiteral("live_tv_grid") + suffix(dark));
        }
        {
            LiveScene failed({.dark = dark, .channels = {{{}, 0, QStringLiteral("Connection refused: edge.example")}}});
            save(failed, QStringLiteral("live_tv_error") + suffix(dark));
        }
        {
            LiveScene empty({.dark = dark, .channels = {{{}}}});
            save(empty, QStringLiteral("live_tv_empty") + suffix(dark));
        }
    }
}

TEST_F(LiveScreenshots, SportsLiveAndUpcomingAndEmpty) {
    // Matches the scene's fixed clock, which keeps the kickoff offsets stable from run to run: now
    // + 1800 is always 30 minutes ahead.
    const qint64 now = QDateTime(QDate(2026, 3, 14), QTime(20, 0), QTimeZone::utc()).toSecsSinceEpoch();
    for (bool dark : {true, false}) {
        {
            LiveScene board({.kind = LiveKind::sports, .dark = dark});
            // Mixes started, soon, later today and days ahead, with one event that has no league,
            // to cover the different card texts.
            QList<SportsEvent> events = {
                event("Northport Lights vs Southbay Owls", "NBA", true, now - 1800, 3),
                event("Harbor City vs Riverside", "Euroleague", true, now - 600, 2),
                event("Capital Kings vs Mountain Hawks", "NBA", false, now + 1800, 2),
                event("Valley Stars vs Coast Giants", "ACB", false, now + 3 * 3600, 1),
                event("Summer Invitational Final", std::nullopt, false, now + 3 * 86400, 0),
                event("Desert Suns vs Lake Pilots", "NBA", false, now + 5 * 3600, 1),
            };
            // Artwork goes to one live and one upcoming card, so both kinds appear with and
            // without a picture.
            events[0].viewers = 18250;
            events[0].thumbnailUrl = board.images.backdropUrl(41);
            events[2].thumbnailUrl = board.images.backdropUrl(42);
            board.sports()->notifier().state().set(
                board.sports()->notifier().value().copyWith({.events = events, .isLoading = false}));
            board.settle();
            // The first Down goes from the categories to the leagues, the second to the cards.
            board.press(Qt::Key_Down);
            board.press(Qt::Key_Down);
            save(board, QStringLiteral("sports_board") + suffix(dark));
        }
        {
            LiveScene empty({.kind = LiveKind::sports, .dark = dark, .events = {{{}}}});
            save(empty, QStringLiteral("sports_empty") + suffix(dark));
        }
    }
    // Taken once, outside the loop: dark is the default option, which is why the name carries a
    // fixed suffix.
    LiveScene failed({.kind = LiveKind::sports, .events = {{{}, 0, QStringLiteral("HTTP 503 from the sports feed")}}});
    save(failed, QStringLiteral("sports_error_dark"));
}

} // namespace
} // namespace tavro::app
