#pragma once
// The shell screen in an offscreen window, as the root view holds it (the base of the page stack), driven
// by a real controller on fake time and frames.

#include "features/shell/shell_module.h"
#include "features/shell/tv_shell_controller.h"
#include "ui/tests/quick_scene.h"
#include "ui/theme/theme_controller.h"

#include <QQmlContext>

#include <memory>

namespace tavro::app::testing {

struct ShellScene {
    explicit ShellScene(AppSettings initial = {}, bool reduceMotion = true, QSize size = {1280, 720}) : settings(initial) {
        scene = std::make_unique<ui::testing::QuickScene>(
            QStringLiteral("import Tavro.Shell\nPageStack { anchors.fill: parent; focus: true; "
                           "backHandler: (key) => shellController.handleKey(key)\n"
                           "TvShellScreen { objectName: \"shell\"; anchors.fill: parent; "
                           "focus: true; controller: shellController } }"),
            [this](QQmlEngine &engine, ui::UiRuntime &runtime, FakeApp &app) {
                registerShellModule();
                runtime.theme().setTheme(ui::AppThemePreset(int(settings.value().uiTheme)),
                                         settings.value().isDarkMode ? ui::Brightness::dark : ui::Brightness::light);
                controller = std::make_unique<TvShellController>(app.container, settings, focusRequests, runtime.l10n(),
                                                                 runtime.backGate());
                engine.rootContext()->setContextProperty(QStringLiteral("shellController"), controller.get());
            },
            reduceMotion, size);
        scene->root()->setSize(QSizeF(size));
        scene->root()->forceActiveFocus();
    }
    ~ShellScene() { scene.reset(); }

    FakeApp &app() { return scene->app(); }
    void frame() {
        app().frames->pumpFrame();
        QCoreApplication::processEvents();
    }
    // Focus the navigation as the end of the splash does.
    void focusNavigation() {
        focusRequests.set(focusRequests.value() + 1);
        frame();
    }
    std::string focusedName() const {
        QQuickItem *item = scene->focused();
        // A focusable's inner items never take focus; report the nearest named ancestor.
        while (item && item->objectName().isEmpty()) item = item->parentItem();
        return item ? item->objectName().toStdString() : std::string();
    }
    bool press(int key) {
        const bool accepted = scene->press(key);
        QCoreApplication::processEvents();
        return accepted;
    }
    QQuickItem *item(const QString &name) const { return scene->item(name); }

    StateHolder<AppSettings> settings;
    StateHolder<int> focusRequests{0};
    std::unique_ptr<TvShellController> controller;
    std::unique_ptr<ui::testing::QuickScene> scene;
};

} // namespace tavro::app::testing
