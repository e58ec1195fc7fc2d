#pragma once
// Title and person pages on screen: the application's page stack over a focusable base (as the shell
// would be), a DetailWorld of fakes, generated artwork over loopback, and a small player page. Keys are
// sent as a remote sends them; Back and Escape go to the stack's back handling.

#include "features/common/image/image_loader.h"
#include "features/common/media_module.h"
#include "features/common/testing/fixture_images.h"
#include "features/detail/testing/detail_world.h"
#include "ui/l10n/localization_state.h"
#include "ui/tests/quick_scene.h"
#include "ui/theme/theme_controller.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace tavro::app::testing {

struct DetailSceneOptions {
    QSize size{1280, 720};
    ui::AppThemePreset preset = ui::AppThemePreset::classic;
    bool dark = true;
    QString locale = QStringLiteral("en");
};

struct DetailScene {
    explicit DetailScene(DetailSceneOptions options = {})
        : loader(std::make_unique<ImageLoader>(ImageLoaderOptions{.cacheDirectory = cacheDir.path()})) {
        QFile player(qmlDir.filePath(QStringLiteral("Player.qml")));
        if (player.open(QIODevice::WriteOnly))
            player.write(R"(import QtQuick
import Tavro.Ui
FocusScope {
    objectName: "player-page"
    property string launch: ""
    Rectangle { anchors.fill: parent; color: "black" }
    TvFocusable { objectName: "player-control"; focus: true; width: 100; height: 40 }
}
)");
        player.close();
        scene = std::make_unique<ui::testing::QuickScene>(
            QStringLiteral(R"(
import Tavro.Media
PageStack {
    id: stack
    anchors.fill: parent
    focus: true
    backHandler: (key) => {
        if (key !== Qt.Key_Escape && key !== Qt.Key_Back) return false
        Navigator.maybePop()
        return true
    }
    FocusScope {
        objectName: "base"
        property bool tvFocusGroup: true
        focus: true
        TvFocusable { objectName: "base-tile"; focus: true; width: 100; height: 60 }
    }
}
)"),
            [this, options](QQmlEngine &engine, ui::UiRuntime &runtime, FakeApp &app) {
                registerMediaModule(engine, *loader);
                runtime.theme().setTheme(options.preset, options.dark ? ui::Brightness::dark : ui::Brightness::light);
                runtime.l10n().setLocaleCode(options.locale);
                world = std::make_unique<DetailWorld>(app, runtime.l10n());
                world->playback->playerPage = QUrl::fromLocalFile(qmlDir.filePath(QStringLiteral("Player.qml")));
            },
            true, options.size);
        if (scene->root()) {
            scene->root()->setSize(QSizeF(options.size));
            scene->root()->forceActiveFocus();
        }
    }
    ~DetailScene() {
        if (scene) {
            app().navigator->closeAll();
            settle(6);
        }
        world.reset();
        scene.reset();
        loader.reset();
    }

    FakeApp &app() { return scene->app(); }
    static QQuickItem *findIn(QQuickItem *item, const QString &name) {
        if (!item) return nullptr;
        if (item->objectName() == name) return item;
        for (QQuickItem *child : item->childItems())
            if (QQuickItem *found = findIn(child, name)) return found;
        return nullptr;
    }
    // An item of the page on top (pages below may hold items of the same name), else of the whole scene.
    QQuickItem *item(const QString &name) const {
        auto &navigator = *scene->app().navigator;
        if (const auto top = navigator.topRoute()) {
            if (auto *page = qobject_cast<QQuickItem *>(navigator.pageItem(*top))) {
                return findIn(page, name);
            }
        }
        return scene->item(name);
    }
    // A key as the remote sends it, then the frames and turns it causes.
    bool press(int key) {
        const bool accepted = scene->press(key);
        frame();
        return accepted;
    }
    // Draws a frame (what waits for one runs) and lets queued work and deletions happen.
    void frame() {
        settle(2);
        app().frames->pumpFrame();
        settle(3);
    }
    void settle(int turns = 5) {
        for (int i = 0; i < turns; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            if (world) app().time->flush();
        }
    }
    // `ms` only bounds a wait that never ends (a failing test); a busy machine never reaches it.
    bool waitFor(const std::function<bool()> &done, int ms = 30000) {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < ms) frame();
        return done();
    }
    std::string focusedName() const {
        QQuickItem *item = scene->focused();
        while (item && item->objectName().isEmpty()) item = item->parentItem();
        return item ? item->objectName().toStdString() : std::string();
    }
    // Opens a title's page as a poster card would, and lets it draw and take its focus.
    void openDetail(const MediaItem &item) {
        world->pages->openDetail(item);
        frame();
        frame();
    }
    int depth() const { return scene->app().navigator->depth(); }
    QString topName() const { return scene->app().navigator->topName(); }
    // Waits until every artwork request has been answered.
    bool waitForImages() {
        return waitFor([this] {
            const ImageLoaderStats st = loader->stats();
            return st.requested == st.answered();
        });
    }

    QTemporaryDir cacheDir;
    QTemporaryDir qmlDir;
    FixtureImageServer images;
    std::unique_ptr<ImageLoader> loader;
    std::unique_ptr<DetailWorld> world;
    std::unique_ptr<ui::testing::QuickScene> scene;
};

} // namespace tavro::app::testing
