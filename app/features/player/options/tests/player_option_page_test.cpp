// The option popup on the player page, driven by the remote over fake video controllers and fake time:
// Up opens it on the subtitles, Right moves to the servers, OK on a server switches to it and closes the
// popup; Back closes it without leaving the page (and its release and a quick second Back stay with the
// page); a click on a pill opens that pill's section, Cancel closes. Screenshots of each section over the
// paused page, dark and light, go to the build folder.

#include "core/async.h"
#include "core/stores/settings_notifier.h"
#include "core/stores/testing/store_fixture.h"
#include "features/common/testing/scene_support.h"
#include "features/player/player_route.h"
#include "features/player/video/mpv_video_item.h"
#include "features/player/video/testing/fake_video_player_controller.h"
#include "ui/tests/quick_scene.h"
#include "ui/theme/theme_controller.h"

#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace tavro::app {
namespace {

using ui::testing::QuickScene;

constexpr const char *kScene = R"(
PageStack {
    anchors.fill: parent
    focus: true
    backHandler: (key) => {
        if (key !== Qt.Key_Escape && key !== Qt.Key_Back) return false
        Navigator.maybePop()
        return true
    }
    Item { objectName: "home"; focus: true }
}
)";

class PlayerOptionPage : public testing::StoreFixture {
protected:
    explicit PlayerOptionPage(bool dark = true)
        : scene(QString::fromLatin1(kScene),
                [dark](QQmlEngine &, ui::UiRuntime &runtime, auto &) {
                    registerPlayerVideoTypes();
                    runtime.theme().setTheme(ui::AppThemePreset::classic, dark ? ui::Brightness::dark : ui::Brightness::light);
                },
                true, {1280, 720}) {
        start();
        settings = std::make_unique<SettingsNotifier>(*service);
        scene.root()->setSize({1280, 720});
        players.autoInitialize.emplace();
    }
    static void SetUpTestSuite() {
        testing::prepareScreenshots(QStringLiteral(TAVRO_FONTS_DIR), QStringLiteral(TAVRO_SCREENSHOT_DIR));
    }
    ~PlayerOptionPage() override {
        scene.app().container.navigator().closeAll();
        pump();
    }

    PlaybackSource source(const QString &id, const QString &label) {
        PlaybackSource s;
        s.id = id;
        s.label = label;
        s.resolve = [](int) -> QCoro::Task<PlaybackResolveResult> {
            co_return PlaybackResolveResult{QStringLiteral("https://media.example/film.mp4"), {}, {},
                                            QStringLiteral("https://media.example/film.en.vtt"), {}};
        };
        return s;
    }
    TvVideoPlayerScreen series() {
        TvVideoPlayerScreen screen;
        screen.title = QStringLiteral("The Lighthouse Keepers");
        screen.mediaType = QStringLiteral("tv");
        screen.sources = QList<PlaybackSource>{source("vevara", "Vevara"), source("dezo", "Dezo"), source("razidere", "Razidere")};
        QList<TvEpisode> episodes;
        for (int i = 1; i <= 10; ++i) {
            TvEpisode e;
            e.seasonNumber = 1;
            e.episodeNumber = i;
            e.name = i == 3 ? QStringLiteral("The Long Night") : QStringLiteral("Episode %1").arg(i);
            episodes.append(e);
        }
        screen.episodes = episodes;
        screen.initialEpisodeIndex = 2;
        return screen;
    }
    void open(TvVideoPlayerScreen screen) {
        PageRoute route = playerRouteFor(std::move(screen));
        PlayerSessionServices s;
        s.container = &scene.app().container;
        s.storage = service.get();
        s.settings = settings.get();
        s.createController = [this](const VideoOpenRequest &request) { return players.make(request); };
        bindPlayerRoute(route, s);
        fireAndForget(pushPage(std::move(route)), scene.app().container.log(), QStringLiteral("test push"));
        pump();
    }
    QCoro::Task<> pushPage(PageRoute route) {
        co_await scene.app().container.navigator().push(std::move(route));
        closed = true;
    }
    void pump() {
        for (int i = 0; i < 10; ++i) {
            scene.app().frames->pumpFrame();
            scene.app().time->flush();
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    void press(int key) {
        scene.press(key);
        pump();
    }
    TvVideoPlayerScreenModel *model() {
        QQuickItem *page = scene.item("player");
        return page ? page->property("viewModel").value<TvVideoPlayerScreenModel *>() : nullptr;
    }
    TvPlayerOptionPopupModel *popup() { return model() ? model()->optionPopup() : nullptr; }
    bool shown(const char *name) {
        QQuickItem *item = scene.item(QString::fromLatin1(name));
        return item && item->isVisible();
    }
    QString textOf(const char *name) {
        QQuickItem *item = scene.item(QString::fromLatin1(name));
        return item ? item->property("text").toString() : QStringLiteral("<missing>");
    }
    void click(const QString &name) {
        QQuickItem *target = scene.item(name);
        ASSERT_NE(target, nullptr) << name.toStdString();
        const QPointF at = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(&scene.window(), Qt::LeftButton, Qt::NoModifier, at.toPoint());
        pump();
    }

    // Each section over the paused page, to `player_popup_<section>_<theme>.png`.
    void shootEverySection(const QString &theme) {
        for (const PlayerHudSection section : kPlayerHudSections) {
            model()->openOptions(playerHudSectionName(section));
            pump();
            ASSERT_TRUE(testing::saveScreenshot(scene.window(), QStringLiteral(TAVRO_SCREENSHOT_DIR),
                                                QStringLiteral("player_popup_%1_%2").arg(playerHudSectionName(section), theme)));
            popup()->close();
            pump();
        }
    }

    QuickScene scene;
    std::unique_ptr<SettingsNotifier> settings;
    testing::FakeVideoPlayers players;
    bool closed = false;
};

TEST_F(PlayerOptionPage, UpOpensThePopupAndItsKeysSwitchTheServer) {
    open(series());
    ASSERT_NE(model(), nullptr);
    ASSERT_TRUE(model()->playing());
    EXPECT_FALSE(shown("tv_player_option_overlay_card"));

    press(Qt::Key_Up);
    EXPECT_FALSE(model()->playing());
    EXPECT_TRUE(model()->popupOpen());
    EXPECT_TRUE(shown("tv_player_option_overlay_card"));
    EXPECT_EQ(textOf("tv_player_option_title"), "Subtitles");
    // The stream's own English track plays, so the highlight starts on the delay row, which takes Right.
    EXPECT_EQ(popup()->focusedOptionIndex(), 1);
    press(Qt::Key_Right);
    EXPECT_EQ(popup()->options().at(1).badge, "+0.5s");
    press(Qt::Key_Up);
    press(Qt::Key_Right);
    EXPECT_EQ(textOf("tv_player_option_title"), "Select Source");
    EXPECT_EQ(textOf("tv_player_option_count"), "4 available");
    EXPECT_EQ(popup()->focusedOptionIndex(), 1);
    press(Qt::Key_Down);
    press(Qt::Key_Return);
    EXPECT_FALSE(shown("tv_player_option_overlay_card"));
    EXPECT_EQ(model()->currentServer(), 1);
    EXPECT_EQ(model()->toast(), "Switched to Dezo");
    EXPECT_EQ(scene.focused(), scene.item("player"));
}

TEST_F(PlayerOptionPage, BackClosesThePopupAndOnlyALaterBackLeaves) {
    open(series());
    press(Qt::Key_Down);  // paused, on the servers
    ASSERT_TRUE(model()->popupOpen());
    EXPECT_EQ(popup()->section(), PlayerHudSection::server);
    press(Qt::Key_Escape);
    EXPECT_FALSE(model()->popupOpen());
    press(Qt::Key_Escape);  // within the suppression: the page stays
    EXPECT_FALSE(closed);
    EXPECT_NE(scene.item("player"), nullptr);
    scene.app().time->advance(400);
    press(Qt::Key_Escape);
    EXPECT_TRUE(closed);
}

TEST_F(PlayerOptionPage, APillOpensItsSectionAndCancelCloses) {
    open(series());
    press(Qt::Key_Return);  // paused: the pill bar shows
    click("tv_player_hud_pill_episodes");
    ASSERT_TRUE(model()->popupOpen());
    EXPECT_EQ(textOf("tv_player_option_title"), "Episodes (10)");
    EXPECT_EQ(popup()->focusedOptionIndex(), 2);
    click("tv_player_option_cancel");
    EXPECT_FALSE(model()->popupOpen());
    model()->openOptions("resolution");
    pump();
    EXPECT_EQ(textOf("tv_player_option_title"), "Quality");
}

// ------------------------------------------------------------------------------------------ screenshots

class PlayerOptionPageLight : public PlayerOptionPage {
protected:
    PlayerOptionPageLight() : PlayerOptionPage(false) {}
};

TEST_F(PlayerOptionPage, ScreenshotsDark) {
    open(series());
    press(Qt::Key_Return);
    shootEverySection("dark");
}

TEST_F(PlayerOptionPageLight, ScreenshotsLight) {
    open(series());
    press(Qt::Key_Return);
    shootEverySection("light");
}

} // namespace
} // namespace tavro::app
