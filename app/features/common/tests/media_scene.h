/*
 * Building the struct creates the image loader first and then the scene, whose setup callback
 * registers the media module, picks the theme and exposes the model. Tests then fill `titles`,
 * send keys and look items up by object name. Teardown runs the other way round, scene before
 * loader.
 */
#pragma once
// A Qt Quick scene with `Tavro.Media` installed over a fresh image loader (its own disk cache folder),
// a fixture image server and one title model the body can use as `titles`.

#include "features/common/image/image_loader.h"
#include "features/common/media_item_model.h"
#include "features/common/media_module.h"
#include "features/common/testing/fixture_images.h"
#include "features/common/testing/scene_support.h"
#include "ui/tests/quick_scene.h"
#include "ui/theme/theme_controller.h"

#include <QElapsedTimer>
#include <QQmlContext>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace tavro::app::testing {

struct MediaScene {
    // `body` is QML without the media import, which is put in front of it here. The callback hands
    // the engine references to the loader and to `titles`, so both have to outlive the scene.
    explicit MediaScene(const QString &body, QSize size = {1280, 720},
                        ui::AppThemePreset preset = ui::AppThemePreset::classic, bool dark = true)
        : loader(std::make_unique<ImageLoader>(ImageLoaderOptions{.cacheDirectory = cacheDir.path()})) {
        scene = std::make_unique<ui::testing::QuickScene>(
            QStringLiteral("import Tavro.Media\n") + body,
            [&](QQmlEngine &engine, ui::UiRuntime &runtime, FakeApp &) {
                registerMediaModule(engine, *loader);
                runtime.theme().setTheme(preset, dark ? ui::Brightness::dark : ui::Brightness::light);
                engine.rootContext()->setContextProperty(QStringLiteral("titles"), &titles);
            },
            true, size);
        // The root is null when the body gave no item, so that case is passed over and left for
        // the test to notice.
        if (scene->root()) scene->root()->setSize(QSizeF(size));
    }
    ~MediaScene() {
        scene.reset();  // the engine goes before the loader it uses
        loader.reset();
    }

    QQuickItem *item(const QString &name) const { return scene->item(name); }
    // Runs the pending events before returning, so a test can check focus and properties right
    // after a key.
    bool press(int key) {
        const bool accepted = scene->press(key);
        QCoreApplication::processEvents();
        return accepted;
    }
    // Focus may sit on an unnamed inner item, so this climbs to the nearest ancestor with an
    // object name. It gives "" when nothing has focus or no ancestor is named.
    std::string focusedName() const {
        QQuickItem *item = scene->focused();
        while (item && item->objectName().isEmpty()) item = item->parentItem();
        return item ? item->objectName().toStdString() : std::string();
    }
    static bool waitFor(const std::function<bool()> &done, int ms = 5000) { return waitUntil(done, ms); }

    // Must stay declared before `loader`: members are initialised in declaration order, and the
    // loader's options read this folder's path.
    QTemporaryDir cacheDir;
    FixtureImageServer images;
    std::unique_ptr<ImageLoader> loader;
    MediaItemListModel titles;
    std::unique_ptr<ui::testing::QuickScene> scene;
};

} // namespace tavro::app::testing
