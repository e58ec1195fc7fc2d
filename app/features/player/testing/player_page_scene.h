#pragma once
// The player page on screen for view tests: a page stack in a window of its own over a placeholder home,
// the application's real stores and settings on fake time, and fake video controllers. A test pushes the
// player route as a launcher does, pumps frames, due fake timers and events, and reads the page's items
// by object name.
//
//   class MyPageTest : public testing::PlayerPageScene {
//   protected:
//       MyPageTest() : PlayerPageScene(testing::playerPagePrepare(true)) { players.autoInitialize.emplace(); }
//   };
//   open(screen);                 // the route pushed, its session bound to services()
//   press(Qt::Key_Up);            // a key, then a pump
//   model()->popupOpen(); textOf("player-title"); visible("player-error"); closed;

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

#include <functional>
#include <memory>

namespace tavro::app::testing {

// A page stack over a placeholder home. With `backPops` Back (Escape, the remote's Back) pops through the
// navigator, as the shell's back policy does.
inline QString playerPageStack(bool backPops = true) {
    const QString back = backPops ? QStringLiteral(R"(
    backHandler: (key) => {
        if (key !== Qt.Key_Escape && key !== Qt.Key_Back) return false
        Navigator.maybePop()
        return true
    })")
                                  : QString();
    return QStringLiteral("PageStack {\n    anchors.fill: parent\n    focus: true") + back +
           QStringLiteral("\n    Item { objectName: \"home\"; focus: true }\n}\n");
}

// The player's QML types, and the classic theme dark or light.
inline ui::testing::QuickScene::Prepare playerPagePrepare(bool dark) {
    return [dark](QQmlEngine &, ui::UiRuntime &runtime, auto &) {
        registerPlayerVideoTypes();
        runtime.theme().setTheme(ui::AppThemePreset::classic, dark ? ui::Brightness::dark : ui::Brightness::light);
    };
}

class PlayerPageScene : public StoreFixture {
protected:
    explicit PlayerPageScene(ui::testing::QuickScene::Prepare prepare, QSize size = {1280, 720},
                             const QString &stack = playerPageStack())
        : scene(stack, std::move(prepare), true, size) {
        start();
        settings = std::make_unique<SettingsNotifier>(*service);
        scene.root()->setSize(size);
    }
    ~PlayerPageScene() override {
        scene.app().container.navigator().closeAll();
        pump();
    }

    // What a page's session gets here: the scene's container, the stores and settings, the fake players.
    PlayerSessionServices services() {
        PlayerSessionServices s;
        s.container = &scene.app().container;
        s.storage = service.get();
        s.settings = settings.get();
        s.createController = [this](const VideoOpenRequest &request) { return players.make(request); };
        return s;
    }
    // Pushes the player route on `screen` as a launcher does; `closed` is set once the route's wait ends.
    void open(TvVideoPlayerScreen screen) {
        PageRoute route = playerRouteFor(std::move(screen));
        bindPlayerRoute(route, services());
        fireAndForget(pushPage(std::move(route)), scene.app().container.log(), QStringLiteral("test push"));
        pump();
    }
    QCoro::Task<> pushPage(PageRoute route) {
        co_await scene.app().container.navigator().push(std::move(route));
        closed = true;
    }

    // A frame, the fake timers now due, the events and the deferred deletes, ten times over.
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
    // Pumps until `done` holds (the stores' writes finish on their own thread, in real time).
    bool waitFor(const std::function<bool()> &done) {
        return waitUntil([&] {
            pump();
            return done();
        });
    }

    // The player page's model, null while no player page is on the stack.
    TvVideoPlayerScreenModel *model() {
        QQuickItem *page = scene.item(QStringLiteral("player"));
        return page ? page->property("viewModel").value<TvVideoPlayerScreenModel *>() : nullptr;
    }
    QString textOf(const QString &name) {
        QQuickItem *item = scene.item(name);
        return item ? item->property("text").toString() : QStringLiteral("<missing>");
    }
    // The item is there and visible (its own flag and its parents').
    bool visible(const QString &name) {
        QQuickItem *item = scene.item(name);
        return item && item->isVisible();
    }
    // A left click at the item's centre, then a pump.
    void click(const QString &name) {
        QQuickItem *target = scene.item(name);
        ASSERT_NE(target, nullptr) << name.toStdString();
        const QPointF at = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(&scene.window(), Qt::LeftButton, Qt::NoModifier, at.toPoint());
        pump();
    }

    // A series of `episodes` in its first season, the third one "The Long Night", started on the third.
    static TvVideoPlayerScreen lighthouseKeepers(QList<PlaybackSource> sources, int episodes) {
        TvVideoPlayerScreen screen;
        screen.title = QStringLiteral("The Lighthouse Keepers");
        screen.mediaType = QStringLiteral("tv");
        screen.sources = std::move(sources);
        QList<TvEpisode> list;
        for (int i = 1; i <= episodes; ++i) {
            TvEpisode e;
            e.seasonNumber = 1;
            e.episodeNumber = i;
            e.name = i == 3 ? QStringLiteral("The Long Night") : QStringLiteral("Episode %1").arg(i);
            list.append(e);
        }
        screen.episodes = list;
        screen.initialEpisodeIndex = 2;
        return screen;
    }

    ui::testing::QuickScene scene;
    std::unique_ptr<SettingsNotifier> settings;
    FakeVideoPlayers players;
    bool closed = false;
};

} // namespace tavro::app::testing
