#pragma once
// The shell with the settings hub in an offscreen window, as the root view holds it (the base of the page
// stack, where dialogs open as overlay routes): a real shell controller and settings services on fake time
// and frames.

#include "features/settings/settings_module.h"
#include "features/settings/tests/settings_fixture.h"
#include "features/shell/shell_module.h"
#include "features/shell/tv_shell_controller.h"
#include "ui/tests/quick_scene.h"
#include "ui/theme/theme_controller.h"

#include <QQmlContext>

namespace tavro::app::testing {

struct SettingsScene {
    explicit SettingsScene(AppSettings initial = {}, QSize size = {1280, 720}) : world(initial) {
        scene = std::make_unique<ui::testing::QuickScene>(
            QStringLiteral("import Tavro.Shell\nPageStack { anchors.fill: parent; focus: true; "
                           "readonly property var modalHost: shellItem.modalHost; "
                           "backHandler: (key) => shellController.handleKey(key)\n"
                           "TvShellScreen { id: shellItem; objectName: \"shell\"; anchors.fill: parent; "
                           "focus: true; controller: shellController; settingsServices: settingsServicesObject } }"),
            [this](QQmlEngine &engine, ui::UiRuntime &runtime, FakeApp &app) {
                registerShellModule();
                registerSettingsModule();
                applyTheme(runtime);
                settingsSubscription = world.notifier->states().listen(
                    [this, &runtime](const AppSettings &, const AppSettings &) { applyTheme(runtime); });
                // The shell lives in the UI engine: its page stack is the engine container's navigator.
                controller = std::make_unique<TvShellController>(app.container, world.notifier->states(),
                                                                 focusRequests, runtime.l10n(), runtime.backGate());
                engine.rootContext()->setContextProperty(QStringLiteral("shellController"), controller.get());
                engine.rootContext()->setContextProperty(QStringLiteral("settingsServicesObject"), world.services.get());
                TvShellController *shell = controller.get();
                world.services->setShellOnTop([shell] { return shell->pagesOnTop() == 0; });
            },
            true, size);
        scene->root()->setSize(QSizeF(size));
        scene->root()->forceActiveFocus();
        frame();
    }
    ~SettingsScene() {
        scene.reset();
        controller.reset();
    }

    void applyTheme(ui::UiRuntime &runtime) {
        const AppSettings &s = world.notifier->state();
        runtime.theme().setTheme(ui::AppThemePreset(int(s.uiTheme)), s.isDarkMode ? ui::Brightness::dark : ui::Brightness::light);
        runtime.l10n().setLocaleCode(s.localeCode);
        world.l10n.setLocaleCode(s.localeCode);
    }
    void frame() {
        for (int i = 0; i < 3; ++i) {
            world.app.frames->pumpFrame();
            scene->app().frames->pumpFrame();
            QCoreApplication::processEvents();
        }
    }
    void openSettings() {
        controller->selectHub(QStringLiteral("settings"));
        frame();
    }
    std::string focusedName() const {
        QQuickItem *item = scene->focused();
        while (item && item->objectName().isEmpty()) item = item->parentItem();
        return item ? item->objectName().toStdString() : std::string();
    }
    bool press(int key) {
        const bool accepted = scene->press(key);
        frame();
        return accepted;
    }
    QQuickItem *item(const QString &name) const { return scene->item(name); }
    QObject *modalHost() const { return scene->root()->property("modalHost").value<QObject *>(); }
    int dialogs() const { return modalHost()->property("depth").toInt(); }

    SettingsWorld world;
    StateHolder<int> focusRequests{0};
    std::unique_ptr<TvShellController> controller;
    std::unique_ptr<ui::testing::QuickScene> scene;
    Subscription settingsSubscription;
};

} // namespace tavro::app::testing
