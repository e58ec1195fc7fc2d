#pragma once
// The account pages in an offscreen window: the page stack over a base (a plain tile as the shell, or
// the AniList library as a hub tab), the snack bar, and an AccountWorld on the scene's own fake time,
// navigator and texts. Back and Escape that no page takes pop the top route, as the shell does.

#include "features/auth/auth_module.h"
#include "features/auth/testing/account_world.h"
#include "features/common/image/image_loader.h"
#include "features/common/media_module.h"
#include "features/common/testing/fixture_images.h"
#include "features/common/tests/media_scene.h"
#include "features/settings/settings_module.h"
#include "features/shell/shell_module.h"
#include "ui/l10n/localization_state.h"
#include "ui/tests/quick_scene.h"
#include "ui/theme/theme_controller.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlContext>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

namespace tavro::app::testing {

struct Look {
    bool dark = true;
    const char *locale = "en";
    QString suffix() const {
        return QStringLiteral("%1_%2").arg(QLatin1String(dark ? "dark" : "light"), QLatin1String(locale));
    }
};

// The base of the stack: a tile standing in for the shell, or the AniList library as a hub tab.
inline constexpr const char *kTileBase = R"(
    FocusScope {
        objectName: "base"
        property bool tvFocusGroup: true
        focus: true
        anchors.fill: parent
        Rectangle { anchors.fill: parent; color: Theme.background }
        TvFocusable { objectName: "base-tile"; focus: true; width: 100; height: 60 }
    })";
// As the shell holds a hub: arrows that nothing takes move focus within it.
inline constexpr const char *kLibraryBase = R"(
    FocusScope {
        id: slot
        objectName: "library-slot"
        property bool tvFocusGroup: true
        focus: true
        anchors.fill: parent
        Keys.onPressed: (event) => { event.accepted = TvFocus.handleDpadArrow(slot, event.key, event.isAutoRepeat, null) }
        TvAnilistLibraryScreen {
            objectName: "library"
            focus: true
            anchors.fill: parent
            screens: accountScreens
            backAction: () => sceneRoot.backs++
            arrowUpAction: () => sceneRoot.ups++
        }
    })";

// Warnings of the account pages' QML (a binding that fails, a type that does not resolve) while a
// scene lives; the scene's end reports them as failures.
inline QStringList &accountQmlWarnings() {
    static QStringList warnings;
    return warnings;
}
inline void collectAccountQmlWarnings(QtMsgType type, const QMessageLogContext &, const QString &message) {
    // An image whose transfer the loader gave up is the image path's to report, not a fault of the page.
    if (type != QtDebugMsg && type != QtInfoMsg && message.contains(QStringLiteral("qrc:/tavro/auth/")) &&
        !message.contains(QStringLiteral("TvNetworkImage: ")))
        accountQmlWarnings().append(message);
    std::fprintf(stderr, "%s\n", qPrintable(message));
}

struct AccountScene {
    explicit AccountScene(Look look = {}, const char *base = kTileBase, QSize size = {1280, 720}) {
        loader = std::make_unique<ImageLoader>(ImageLoaderOptions{.cacheDirectory = cacheDir.path()});
        accountQmlWarnings().clear();
        m_previousHandler = qInstallMessageHandler(collectAccountQmlWarnings);
        const QString body = QStringLiteral(
                                 "import Tavro.Auth\n"
                                 "FocusScope {\n"
                                 "  id: sceneRoot\n"
                                 "  property int backs: 0\n"
                                 "  property int ups: 0\n"
                                 "  PageStack {\n"
                                 "    id: stack\n"
                                 "    objectName: \"stack\"\n"
                                 "    anchors.fill: parent\n"
                                 "    focus: true\n"
                                 "    backHandler: (key) => {\n"
                                 "      if (key !== Qt.Key_Escape && key !== Qt.Key_Back) return false\n"
                                 "      if (TvFocus.tryHandleBack()) Navigator.maybePop()\n"
                                 "      return true\n"
                                 "    }\n") +
                             QString::fromUtf8(base) +
                             QStringLiteral("\n  }\n}\n");
        scene = std::make_unique<ui::testing::QuickScene>(
            body,
            [this, look](QQmlEngine &engine, ui::UiRuntime &runtime, FakeApp &app) {
                registerShellModule();
                registerSettingsModule();
                registerMediaModule(engine, *loader);
                registerAuthModule();
                runtime.theme().setTheme(ui::AppThemePreset::classic, look.dark ? ui::Brightness::dark : ui::Brightness::light);
                runtime.l10n().setLocaleCode(QString::fromLatin1(look.locale));
                world = std::make_unique<AccountWorld>(app, runtime.l10n());
                engine.rootContext()->setContextProperty(QStringLiteral("accountScreens"), world->screens.get());
            },
            true, size);
        scene->root()->setSize(QSizeF(size));
        scene->root()->forceActiveFocus();
        frame();
    }
    ~AccountScene() {
        // Pages go before the world their view models watch.
        world->app.navigator->closeAll();
        frame();
        world.reset();
        scene.reset();
        loader.reset();  // after the engine that uses it
        QCoreApplication::processEvents();
        qInstallMessageHandler(m_previousHandler);
        for (const QString &warning : accountQmlWarnings()) ADD_FAILURE() << warning.toStdString();
    }

    FakeApp &app() { return scene->app(); }
    void frame() {
        for (int i = 0; i < 3; ++i) {
            scene->app().frames->pumpFrame();
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    bool press(int key) {
        // The shared back gate lets one Back through per 400 ms.
        if (key == Qt::Key_Escape || key == Qt::Key_Back) app().time->advance(500);
        const bool accepted = scene->press(key);
        frame();
        return accepted;
    }
    // Types `text` as a keyboard would, one character at a time.
    void type(const QString &text) {
        for (const QChar c : text) {
            QKeyEvent down(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QGuiApplication::sendEvent(&scene->window(), &down);
            QKeyEvent up(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
            QGuiApplication::sendEvent(&scene->window(), &up);
        }
        frame();
    }
    std::string focusedName() const {
        QQuickItem *item = scene->focused();
        while (item && item->objectName().isEmpty()) item = item->parentItem();
        return item ? item->objectName().toStdString() : std::string();
    }
    QQuickItem *item(const QString &name) const { return scene->item(name); }
    QQuickItem *item(const char *name) const { return scene->item(QString::fromUtf8(name)); }
    int rootInt(const char *property) const { return scene->root()->property(property).toInt(); }
    // The page on top of the stack, once drawn.
    QQuickItem *page(const char *objectName) const { return item(objectName); }

    // An entry whose card shows the fixture poster of its id.
    AniListMediaEntry withPoster(AniListMediaEntry entry) const {
        entry.media.posterPath = images.posterUrl(entry.mediaId);
        return entry;
    }
    // Real events until `done` holds (images load over loopback).
    bool waitFor(const std::function<bool()> &done, int ms = 5000) { return MediaScene::waitFor(done, ms); }

    QTemporaryDir cacheDir;
    FixtureImageServer images;
    std::unique_ptr<ImageLoader> loader;
    std::unique_ptr<ui::testing::QuickScene> scene;
    std::unique_ptr<AccountWorld> world;
    QtMessageHandler m_previousHandler = nullptr;
};

} // namespace tavro::app::testing
