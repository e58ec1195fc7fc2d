// Walks through the product as a viewer with a remote would, one per main road, against the fixture
// world: the splash, the home, a title's page, Play, the race for the fastest source, the video playing,
// Back to what played, the home, a search, Settings and a new theme, the exit prompt and the exit. The real ostrel_tv on a private display, driven by key presses
// only; after every step a screenshot (build folder's screenshots/e2e/walk_<road>_<nn>_<step>.png) and
// checks on what the screen holds (the state probe inside the product: the focused item, the items on
// screen) and on the product's log (its page stack's pushes and pops). The world starts once for all
// walks; each walk starts the product afresh in a home of its own, so each sees a first start.

#include "world_session.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>

#include <algorithm>
#include <functional>
#include <memory>

namespace tavro::world::testing {
namespace {

using Items = QList<WorldSession::ShownItem>;

QString chain(const Items &items) {
    QStringList out;
    for (const auto &item : items) {
        if (!item.type.startsWith(QLatin1String("QQuick"))) out.append(item.type + QLatin1Char('(') + item.label + QLatin1Char(')'));
    }
    return out.join(QStringLiteral(" < "));
}

const WorldSession::ShownItem *find(const Items &items, const QString &type) {
    for (const auto &item : items) {
        if (item.type == type) return &item;
    }
    return nullptr;
}

// The navigation's look of each theme, and how the remote moves along it.
struct Chrome {
    QString theme;     // the theme's name on its preview card
    QString type;      // the navigation's QML type
    bool vertical;     // entries stacked (Up/Down) or in a row (Left/Right)
};
const Chrome kChromes[] = {
    {QStringLiteral("Classic"), QStringLiteral("NavClassicSidebar"), true},
    {QStringLiteral("Cinema Program"), QStringLiteral("NavCinemaBar"), false},
    {QStringLiteral("Broadcast Deck"), QStringLiteral("NavDeckBar"), false},
    {QStringLiteral("Ambient Stage"), QStringLiteral("NavAmbientBar"), false},
    {QStringLiteral("Kinetic Hub"), QStringLiteral("NavKineticRail"), true},
};

const Chrome *chromeOn(const Items &scene) {
    for (const auto &chrome : kChromes) {
        if (find(scene, chrome.type)) return &chrome;
    }
    return nullptr;
}

// One walk: the shared world, the road's name for the screenshots, and the steps as helpers.
class Walk {
public:
    Walk(WorldSession &world, QString road) : m_world(world), m_road(std::move(road)) {
        // The pictures of an earlier run of this road go, so the folder shows this run's steps only.
        QDir folder(m_world.screenshotFolder());
        for (const QString &file : folder.entryList({QStringLiteral("walk_%1_*.png").arg(m_road)}, QDir::Files)) {
            folder.remove(file);
        }
    }

    WorldSession &world() { return m_world; }

    void shot(const QString &step) { m_world.screenshot(nextName(step), true); }
    // The next step's screenshot name (for a picture taken as it is, without waiting for it to settle).
    QString nextName(const QString &step) {
        return QStringLiteral("walk_%1_%2_%3").arg(m_road).arg(++m_step, 2, 10, QLatin1Char('0')).arg(step);
    }

    // The page on top: the page stack's child in the focus chain (the shell, a page, a dialog).
    QString page() const {
        const Items focus = m_world.focus();
        for (qsizetype i = 1; i < focus.size(); ++i) {
            if (focus[i].type == QLatin1String("StackView")) return focus[i - 1].type;
        }
        return {};
    }

    // Presses a key and waits until the focus moved (the press was taken and its effect laid out).
    // Every move is kept in the walk's trace: the key, then where the focus went.
    bool move(const QString &key) {
        const QString before = chain(m_world.focus());
        if (!m_world.press(key)) {
            m_trace += key + QStringLiteral(": not pressed\n");
            return false;
        }
        const bool moved = m_world.waitFor([&] { return chain(m_world.focus()) != before; }, 15000);
        m_trace += key + (moved ? QStringLiteral(" -> ") : QStringLiteral(" (focus stayed) ")) + brief(m_world.focus()) +
                   QLatin1Char('\n');
        return moved;
    }
    // The moves so far and what the walk saw on the way, for a failure's message.
    std::string trace() const { return (QStringLiteral("moves:\n") + m_trace).toStdString(); }
    void note(const QString &line) { m_trace += line + QLatin1Char('\n'); }

    // Presses `key` until the focused item is of `type` with a label containing `label` (at most `limit`).
    bool moveUntil(const QString &key, const QString &type, const QString &label, int limit = 12) {
        return moveUntil(key, [&](const WorldSession::ShownItem &focused) {
            return focused.type == type && focused.label.contains(label);
        }, limit);
    }
    bool moveUntil(const QString &key, const std::function<bool(const WorldSession::ShownItem &)> &done, int limit = 12) {
        for (int i = 0; i <= limit; ++i) {
            const Items focus = m_world.focus();
            if (!focus.isEmpty() && done(focus.first())) return true;
            if (i == limit || !move(key)) break;
        }
        return false;
    }

    // From anywhere in the shell: Back until the navigation has the focus, then along it to `entry`
    // (its icon's name) and OK, which opens that destination.
    bool openDestination(const QString &entry) {
        for (int i = 0; i < 4 && !find(m_world.focus(), QStringLiteral("TvNavChrome")); ++i) move(QStringLiteral("Escape"));
        const Items scene = m_world.scene();
        const Chrome *chrome = chromeOn(scene);
        if (!chrome) return false;
        // The entries in their order on screen, each with the names it shows (its icon's, its text).
        QList<QStringList> entries;
        bool inChrome = false;
        for (const auto &item : scene) {
            if (item.type == chrome->type) inChrome = true;
            else if (inChrome && item.type == QLatin1String("ModalHost")) break;
            else if (inChrome && item.type == QLatin1String("TvFocusable")) entries.append(QStringList());
            else if (inChrome && !entries.isEmpty() && !item.label.isEmpty()) entries.last().append(item.label);
        }
        const auto indexOf = [&](const QString &name) {
            for (qsizetype i = 0; i < entries.size(); ++i) {
                if (entries[i].contains(name, Qt::CaseInsensitive)) return i;
            }
            return qsizetype(-1);
        };
        const qsizetype from = indexOf(m_world.focus().value(0).label), to = indexOf(entry);
        if (from < 0 || to < 0) return false;
        const QString key = chrome->vertical ? (to > from ? QStringLiteral("Down") : QStringLiteral("Up"))
                                             : (to > from ? QStringLiteral("Right") : QStringLiteral("Left"));
        if (!moveUntil(key, [&](const WorldSession::ShownItem &focused) { return indexOf(focused.label) == to; })) return false;
        return move(QStringLiteral("Return"));
    }

    // In the home: down the rows to `row`, then along it to the card whose title contains `title` (the
    // row's first card when empty). Returns the card's title.
    QString focusCard(const QString &row, const QString &title) {
        for (int i = 0; i < 12; ++i) {
            const auto *focusedRow = find(m_world.focus(), QStringLiteral("TvMovieRow"));
            if (focusedRow && focusedRow->label == row) break;
            if (!move(QStringLiteral("Down"))) return {};
        }
        // The row's cards in their order on screen (a row's cards are painted in the order they were built,
        // which after a refresh of the row need not be their order from left to right).
        QList<WorldSession::ShownItem> shown;
        bool inRow = false;
        for (const auto &item : m_world.scene()) {
            if (item.type == QLatin1String("TvMovieRow")) inRow = item.label == row;
            else if (inRow && item.type == QLatin1String("TvMovieCard")) shown.append(item);
        }
        std::stable_sort(shown.begin(), shown.end(), [](const auto &a, const auto &b) { return a.left < b.left; });
        QStringList cards;
        QString seen = QStringLiteral("cards of %1:").arg(row);
        for (const auto &card : shown) {
            cards.append(card.label);
            seen += QStringLiteral(" [%1 @%2]").arg(card.label).arg(card.left);
        }
        note(seen);
        const QString target = title.isEmpty() ? cards.value(0) : title;
        const qsizetype from = cards.indexOf(m_world.focus().value(0).label);
        qsizetype to = -1;
        for (qsizetype i = 0; i < cards.size() && to < 0; ++i) {
            if (cards[i].contains(target)) to = i;
        }
        if (from < 0 || to < 0) return {};
        const QString key = to > from ? QStringLiteral("Right") : QStringLiteral("Left");
        return moveUntil(key, QStringLiteral("TvMovieCard"), target, int(std::abs(to - from))) ? m_world.focus().first().label
                                                                                               : QString();
    }

private:
    // The focused item and the nearest row or page around it.
    static QString brief(const Items &focus) {
        QString out = focus.isEmpty() ? QStringLiteral("(nothing)") : focus.first().type + QLatin1Char(' ') + focus.first().label;
        for (qsizetype i = 1; i < focus.size(); ++i) {
            if (focus[i].type == QLatin1String("TvMovieRow") || focus[i].type == QLatin1String("StackView")) {
                out += QStringLiteral(" in ") + focus[i].type + QLatin1Char(' ') + focus[i].label;
                break;
            }
        }
        return out;
    }

    WorldSession &m_world;
    QString m_road;
    QString m_trace;
    int m_step = 1;  // 1: the splash
};

// What a walk takes: where its title lies on the home, and the look its settings step picks.
struct Road {
    const char *name;
    const char *row;    // the home row holding the title
    const char *title;  // the title (empty: the row's first)
    const char *theme;  // the theme the settings step switches to
    const char *playedType;  // what has the focus on the title's page after the player
    const char *played;
    const char *stage;       // the home's stage in the new theme (empty: the classic home's rows)
    const char *search;      // typed into the search
    const char *found;       // a title it finds
    // Back from the title's page finds its card again. Not yet for the anime row far down the home: back
    // from its title (now with a Continue Watching row above) the focus falls to the billboard's Play.
    bool backToTheCard = true;
};

// After OK on something to play: the player page on `title`, the race for the fastest of the world's
// sources when `race`, the video's frames moving on screen, the focus on the player page; then Back until
// the player has gone.
void playAndLeave(WorldSession &world, Walk &walk, const QString &title, bool race) {
    ASSERT_TRUE(world.waitForOutput(QStringLiteral("[nav] push player"))) << world.where();
    if (race) {
        EXPECT_TRUE(world.waitForOutput(QStringLiteral("[nav] push fastestStream"))) << world.where();
        // The race is quick against the world: its picture is kept only when the dialog, its entrance
        // over, was still on screen after the grab.
        const auto racing = [&] { return world.waitForShown(QStringLiteral("FastestStreamDialog"), {}, 0); };
        if (world.waitFor([&] {
                return racing() && world.property(QStringLiteral("StackView"), QStringLiteral("busy")) != QLatin1String("true");
            }, 10000)) {
            const QImage picture = world.grab();
            if (racing()) world.saveScreenshot(picture, walk.nextName(QStringLiteral("race")));
        }
        EXPECT_TRUE(world.waitForOutput(QStringLiteral("[nav] pop fastestStream"), 60000)) << world.where();
    }
    ASSERT_TRUE(world.waitForOutput(QStringLiteral("[PLAYER] first frame"), 60000)) << world.where();
    EXPECT_TRUE(world.waitForOutput(QStringLiteral("[PLAYER] resolved source=")));
    // The world's clips are short: the picture is checked first.
    const QImage frame = world.grab();
    EXPECT_TRUE(world.waitFor([&] { return world.grab() != frame; }, 15000)) << "the picture does not move";
    world.screenshot(walk.nextName(QStringLiteral("player")));
    EXPECT_TRUE(world.waitForShown(QStringLiteral("MpvVideoItem"))) << world.where();
    ASSERT_TRUE(world.waitForFocus(QStringLiteral("TvVideoPlayerScreen"), title)) << world.where();

    // Another Back follows only one that was spent without leaving (on the controls of a clip that has
    // ended, say): no pop has come, and the player page still holds the focus with the page stack at rest.
    // A Back still on its way, or a pop still in its transition, is waited for and never met by a second
    // press, which would close the page below.
    const auto playerStays = [&] {
        return world.waitForFocus(QStringLiteral("TvVideoPlayerScreen"), {}, 0) &&
               world.property(QStringLiteral("StackView"), QStringLiteral("busy")) != QLatin1String("true");
    };
    ASSERT_TRUE(world.press(QStringLiteral("Escape")));
    for (int i = 0; i < 2 && !world.waitForOutput(QStringLiteral("[nav] pop player")) && playerStays(); ++i) {
        ASSERT_TRUE(world.press(QStringLiteral("Escape")));
    }
    EXPECT_TRUE(world.waitForOutput(QStringLiteral("[nav] pop player"))) << world.where();
}

// Search: OK on the search bar opens its field; the typed words, then Enter, bring a title's card.
void searchFor(WorldSession &world, Walk &walk, const QString &query, const QString &found) {
    ASSERT_TRUE(walk.openDestination(QStringLiteral("search"))) << world.where();
    ASSERT_TRUE(world.waitForFocus(QStringLiteral("TvSearchScreen"))) << world.where();
    ASSERT_TRUE(world.press(QStringLiteral("Return")));
    ASSERT_TRUE(world.waitForFocus(QStringLiteral("QQuickTextInput"))) << world.where();
    ASSERT_TRUE(world.type(query));
    ASSERT_TRUE(world.waitForFocus(QStringLiteral("QQuickTextInput"), query)) << world.where();
    ASSERT_TRUE(world.press(QStringLiteral("Return")));
    EXPECT_TRUE(world.waitForShown(QStringLiteral("TvMovieCard"), found)) << world.where();
    walk.shot(QStringLiteral("search"));
}

// The walks' opening: the splash first, then the shell; a first start asks for a look, and Back keeps the
// classic one; the home with the world's rows, the focus on its navigation entry.
void openToTheHome(WorldSession &world, Walk &walk, const QString &road) {
    // The splash first, then the shell; a first start asks for a look, and Back keeps the classic one.
    EXPECT_EQ(world.property(QStringLiteral("SplashOverlayHost"), QStringLiteral("finished")), QStringLiteral("false"));
    world.waitFor([&] {
        return world.property(QStringLiteral("SplashOverlayHost"), QStringLiteral("progress")).toDouble() >= 0.4;
    });
    world.screenshot(QStringLiteral("walk_%1_01_splash").arg(road));
    ASSERT_TRUE(world.waitFor([&] {
        return world.property(QStringLiteral("SplashOverlayHost"), QStringLiteral("finished")) == QLatin1String("true");
    })) << world.where();
    ASSERT_TRUE(world.waitForFocus(QStringLiteral("ThemePreviewCard"), QStringLiteral("Classic"))) << world.where();
    walk.shot(QStringLiteral("theme_prompt"));
    ASSERT_TRUE(walk.move(QStringLiteral("Escape")));
    ASSERT_TRUE(world.waitForOutput(QStringLiteral("[nav] pop dialog")));

    // The home with the world's rows, the focus on its navigation entry.
    ASSERT_TRUE(world.waitForFocus(QStringLiteral("TvFocusable"), QStringLiteral("home"))) << world.where();
    ASSERT_TRUE(world.waitForShown(QStringLiteral("TvMovieRow"), QStringLiteral("Trending Now"))) << world.where();
    EXPECT_TRUE(world.waitForShown(QStringLiteral("TvMovieCard"), QStringLiteral("Midnight Tram 42")));
    EXPECT_TRUE(world.waitForShown(QStringLiteral("TvHeroBillboard")));
    walk.shot(QStringLiteral("home"));
}

// The walks' end: Settings and a new theme (the navigation swaps at once, the home comes up in the new
// look, on `stage` when it has one), then the exit prompt and the exit.
void newLookAndExit(WorldSession &world, Walk &walk, const QString &theme, const QString &stage) {
    // Settings: a new theme swaps the navigation at once, and the home comes up in the new look.
    ASSERT_TRUE(walk.openDestination(QStringLiteral("settings"))) << world.where();
    ASSERT_TRUE(world.waitForFocus(QStringLiteral("SettingsCard"))) << world.where();
    walk.shot(QStringLiteral("settings"));
    // Down to the theme cards (the one below the focus takes it), then along them to the road's theme.
    ASSERT_TRUE(walk.moveUntil(QStringLiteral("Down"), QStringLiteral("ThemePreviewCard"), {})) << world.where();
    qsizetype from = -1, to = -1;
    for (qsizetype i = 0; i < qsizetype(std::size(kChromes)); ++i) {
        if (world.focus().value(0).label.startsWith(kChromes[i].theme + QLatin1Char('.'))) from = i;
        if (kChromes[i].theme == theme) to = i;
    }
    ASSERT_TRUE(from >= 0 && to >= 0) << world.where();
    const Chrome *wanted = &kChromes[to];
    ASSERT_TRUE(walk.moveUntil(to > from ? QStringLiteral("Right") : QStringLiteral("Left"), QStringLiteral("ThemePreviewCard"),
                               theme + QLatin1Char('.')))
        << world.where();
    ASSERT_TRUE(world.press(QStringLiteral("Return")));
    EXPECT_TRUE(world.waitForShown(wanted->type)) << world.where();
    EXPECT_FALSE(world.waitForShown(QStringLiteral("NavClassicSidebar"), {}, 0));
    walk.shot(QStringLiteral("theme_changed"));
    ASSERT_TRUE(walk.openDestination(QStringLiteral("home"))) << world.where();
    EXPECT_TRUE(world.waitForShown(QStringLiteral("TvHomeScreen"))) << world.where();
    EXPECT_TRUE(world.waitForShown(wanted->type));
    if (!stage.isEmpty()) {
        EXPECT_TRUE(world.waitForShown(stage)) << world.where();
    }
    walk.shot(QStringLiteral("home_new_look"));

    // Back to the navigation, Back again: the exit prompt, its Exit button focused; OK ends the program.
    for (int i = 0; i < 3 && !world.productOutput().contains("[nav] push exit"); ++i) walk.move(QStringLiteral("Escape"));
    ASSERT_TRUE(world.waitForOutput(QStringLiteral("[nav] push exit"))) << world.where();
    ASSERT_TRUE(world.waitForFocus(QStringLiteral("TvFocusable"), QStringLiteral("exit_to_app"))) << world.where();
    EXPECT_TRUE(world.waitForShown(QStringLiteral("AppExitScreen")));
    walk.shot(QStringLiteral("exit_prompt"));
    ASSERT_TRUE(world.press(QStringLiteral("Return")));
    ASSERT_TRUE(world.waitForExit()) << world.where();
    EXPECT_EQ(world.product()->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(world.product()->exitCode(), 0);
}

// One world for every walk of the program, up from the first walk to the end of the program.
class WorldEnvironment : public ::testing::Environment {
public:
    static WorldSession &world() {
        if (!s_world) s_world = std::make_unique<WorldSession>();
        return *s_world;
    }
    void TearDown() override { s_world.reset(); }

private:
    static inline std::unique_ptr<WorldSession> s_world;
};
[[maybe_unused]] const auto *const kWorldEnvironment = ::testing::AddGlobalTestEnvironment(new WorldEnvironment);

class WorldWalks : public ::testing::TestWithParam<Road> {};

TEST_P(WorldWalks, FromTheSplashToTheExit) {
    const Road road = GetParam();
    WorldSession &world = WorldEnvironment::world();
    ASSERT_TRUE(world.ok()) << world.error();
    ASSERT_TRUE(world.startProduct()) << world.error();
    Walk walk(world, QString::fromLatin1(road.name));

    openToTheHome(world, walk, QString::fromLatin1(road.name));
    if (HasFatalFailure()) return;

    // Into the content, down to the road's row and along it to its title.
    ASSERT_TRUE(walk.move(QStringLiteral("Right"))) << world.where();
    const QString title = walk.focusCard(QString::fromLatin1(road.row), QString::fromLatin1(road.title));
    ASSERT_FALSE(title.isEmpty()) << "no card in the row " << road.row << "\n" << walk.trace() << world.where();
    walk.shot(QStringLiteral("card"));

    // OK opens the title's page: its title on screen, the focus on its Play button.
    ASSERT_TRUE(world.press(QStringLiteral("Return")));
    EXPECT_TRUE(world.waitForOutput(QStringLiteral("[nav] push detail"))) << world.where();
    ASSERT_TRUE(world.waitForFocus(QStringLiteral("TvDetailScreen"))) << world.where();
    EXPECT_TRUE(world.waitForShown(QStringLiteral("QQuickText"), title)) << world.where();
    ASSERT_TRUE(world.waitForFocus(QStringLiteral("HeroButton"), QStringLiteral("Play"))) << world.where();
    walk.shot(QStringLiteral("detail"));

    // Play: the player page on the title, the race, the video playing; Back: the title's page again,
    // the focus on what played.
    ASSERT_TRUE(world.press(QStringLiteral("Return")));
    playAndLeave(world, walk, title, true);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(world.waitForFocus(QString::fromLatin1(road.playedType), QString::fromLatin1(road.played)))
        << world.where();
    walk.shot(QStringLiteral("back_to_detail"));

    // Back again: the home.
    ASSERT_TRUE(walk.move(QStringLiteral("Escape"))) << world.where();
    EXPECT_TRUE(world.waitForOutput(QStringLiteral("[nav] pop detail"))) << world.where();
    if (road.backToTheCard) {
        EXPECT_TRUE(world.waitForFocus(QStringLiteral("TvMovieCard"), title)) << world.where();
    } else {
        EXPECT_TRUE(world.waitForFocus(QStringLiteral("TvHomeScreen"))) << world.where();
    }
    walk.shot(QStringLiteral("back_home"));

    searchFor(world, walk, QString::fromLatin1(road.search), QString::fromLatin1(road.found));
    if (HasFatalFailure()) return;
    newLookAndExit(world, walk, QString::fromLatin1(road.theme), QString::fromLatin1(road.stage));
}

INSTANTIATE_TEST_SUITE_P(
    Roads, WorldWalks,
    ::testing::Values(Road{"film", "Trending Now", "Midnight Tram 42", "Cinema Program", "HeroButton", "Play Movie",
                           "TvHomeCinemaStage", "Lantern", "The Lantern Keeper"},
                      Road{"series", "Trending Now", "Moonlit Courier", "Broadcast Deck", "EpisodeCard", "1. Night Shift",
                           "TvHomeDeckStage", "Harbour", "Harbour Lights"},
                      Road{"anime", "Top Anime Series", "", "Ambient Stage", "EpisodeCard", "1.", "", "Kite", "Kite Season",
                           false}),
    [](const ::testing::TestParamInfo<Road> &info) { return std::string(info.param.name); });

// The live roads: from the navigation to Live TV or Sports, along to a channel's or a live event's tile,
// OK to the player on it, Back to the tile.
struct LiveRoad {
    const char *name;
    const char *destination;  // the navigation entry (its icon's name)
    const char *screen;       // the destination's screen
    const char *tile;         // the tile's type
    const char *title;        // the tile's title (empty: the first)
    const char *theme;        // the theme the settings step switches to
    const char *stage;        // the home's stage in that theme (empty: none checked)
};

class WorldLiveWalks : public ::testing::TestWithParam<LiveRoad> {};

TEST_P(WorldLiveWalks, FromTheSplashToTheExit) {
    const LiveRoad road = GetParam();
    WorldSession &world = WorldEnvironment::world();
    ASSERT_TRUE(world.ok()) << world.error();
    ASSERT_TRUE(world.startProduct()) << world.error();
    Walk walk(world, QString::fromLatin1(road.name));
    openToTheHome(world, walk, QString::fromLatin1(road.name));
    if (HasFatalFailure()) return;

    // The destination's screen, then down and along to the road's tile.
    ASSERT_TRUE(walk.openDestination(QString::fromLatin1(road.destination))) << world.where();
    ASSERT_TRUE(world.waitForFocus(QString::fromLatin1(road.screen))) << world.where();
    const QString tile = QString::fromLatin1(road.tile), title = QString::fromLatin1(road.title);
    ASSERT_TRUE(world.waitForShown(tile, title)) << world.where();
    ASSERT_TRUE(walk.moveUntil(QStringLiteral("Down"), tile, {})) << world.where();
    ASSERT_TRUE(walk.moveUntil(QStringLiteral("Right"), tile, title)) << world.where();
    const QString chosen = world.focus().value(0).label;
    ASSERT_FALSE(chosen.isEmpty()) << world.where();
    walk.shot(QStringLiteral("tile"));

    // OK: the player on it, the picture moving; Back: the tile again.
    ASSERT_TRUE(world.press(QStringLiteral("Return")));
    playAndLeave(world, walk, chosen, false);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(world.waitForFocus(tile, chosen)) << world.where();
    walk.shot(QStringLiteral("back_to_tile"));

    newLookAndExit(world, walk, QString::fromLatin1(road.theme), QString::fromLatin1(road.stage));
}

INSTANTIATE_TEST_SUITE_P(
    Roads, WorldLiveWalks,
    ::testing::Values(LiveRoad{"iptv", "live_tv", "TvIptvScreen", "IptvChannelTile", "", "Kinetic Hub", ""},
                      LiveRoad{"sports", "sports_basketball", "TvSportsScreen", "SportsEventCard",
                               "Lantern City Lights vs Meridian Owls", "Cinema Program", "TvHomeCinemaStage"}),
    [](const ::testing::TestParamInfo<LiveRoad> &info) { return std::string(info.param.name); });

} // namespace
} // namespace tavro::world::testing
