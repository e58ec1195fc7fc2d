/*
 * Puts a real QML page stack and a FakeStreamSelector behind one object that a test can drive step
 * by step. Construction loads the stack with the modules, theme, locale and backdrop in place,
 * then builds the selector from the scene's own app. After that open() pushes the dialog and keeps
 * both the running task and the holder its outcome will land in. The test then scripts the
 * selector, steps the scene with frame() and reads the state back through the view model, item
 * properties and focus.
 */
#pragma once
// The race dialog in an offscreen window as the player shows it: the page stack with a stand-in player page
// (a fixture backdrop) at its base, the dialog pushed over it through openFastestStreamDialog, a fake
// selector whose progress the test scripts, fake time and frames.

#include "features/common/media_module.h"
#include "features/common/testing/fixture_images.h"
#include "features/common/testing/scene_support.h"
#include "features/player/race/fastest_stream_dialog.h"
#include "features/player/race/testing/fake_stream_selector.h"
#include "features/shell/shell_module.h"
#include "ui/tests/quick_scene.h"
#include "ui/l10n/localization_state.h"
#include "ui/theme/theme_controller.h"

#include "core/net/testing/drive.h"

#include <QQmlContext>
#include <QTemporaryDir>

#include <memory>

namespace tavro::app::testing {

// The size is applied twice, to the offscreen window and to the root item; the other values reach
// the theme, the localization state and the motion setting before a test sees the scene.
struct RaceSceneOptions {
    ui::AppThemePreset preset = ui::AppThemePreset::classic;
    bool dark = true;
    bool reduceMotion = true;
    QSize size{1280, 720};
    QString locale = QStringLiteral("en");
};

// Only identity is filled in: the look-up callbacks stay unset, so such a source suits the fake
// selector and not a race that really asks its sources.
inline PlaybackSource raceSource(const QString &id, const QString &label) {
    PlaybackSource s;
    s.id = id;
    s.label = label;
    return s;
}

// Member order matters: cacheDir comes before loader because the constructor's initializer reads
// its path, and images comes before the constructor body because the setup callback takes a URL
// from it.
struct RaceScene {
    explicit RaceScene(RaceSceneOptions options = {})
        : loader(std::make_unique<ImageLoader>(ImageLoaderOptions{.cacheDirectory = cacheDir.path()})) {
        scene = std::make_unique<ui::testing::QuickScene>(
            QStringLiteral(R"(
import Tavro.Media
PageStack {
    anchors.fill: parent
    focus: true
    backHandler: (key) => {
        if (key !== Qt.Key_Escape && key !== Qt.Key_Back) return false
        Navigator.maybePop()
        return true
    }
    Item {
        objectName: "player"
        focus: true
        anchors.fill: parent
        Rectangle { anchors.fill: parent; color: "black" }
        TvNetworkImage { anchors.fill: parent; url: playerFrame; decodeWidth: 1280 }
    }
})"),
            [this, options](QQmlEngine &engine, ui::UiRuntime &runtime, FakeApp &app) {
                registerShellModule();
                registerMediaModule(engine, *loader);
                registerRaceModule();
                runtime.theme().setTheme(options.preset, options.dark ? ui::Brightness::dark : ui::Brightness::light);
                runtime.l10n().setLocaleCode(options.locale);
                // The stack's TvNetworkImage binds to this name, so it has to match the
                // `playerFrame` in the QML above.
                engine.rootContext()->setContextProperty(QStringLiteral("playerFrame"), images.backdropUrl(7));
                *app.config = app.config->withPlaceholderImageBaseUrl(QStringLiteral("https://placeholder.example"));
            },
            options.reduceMotion, options.size);
        scene->root()->setSize(QSizeF(options.size));
        scene->root()->forceActiveFocus();
        StreamSelectorOptions selectorOptions;
        selectorOptions.sources = {raceSource("rerezo", "Rerezo"), raceSource("dezo", "Dezo"), raceSource("vevara", "Vevara")};
        selectorOptions.preferredHeight = 1080;
        selector = std::make_shared<FakeStreamSelector>(app().container, selectorOptions);
        // A held race stays open until the test finishes or cancels it, so the dialog can be
        // looked at in mid-race.
        selector->holdRace = true;
    }
    // The scene goes first, while the selector, result holder and image loader that its QML and
    // dialog may still use are alive.
    ~RaceScene() { scene.reset(); }

    FakeApp &app() { return scene->app(); }
    void frame() {
        app().frames->pumpFrame();
        QCoreApplication::processEvents();
    }
    // Opens the dialog (the race starts at once) and draws it.
    void open(FastestStreamDialog dialog) {
        // A selector the test put into the dialog wins over the scene's default one.
        if (!dialog.selector) dialog.selector = selector;
        // Each opening gets a fresh holder, so an earlier outcome cannot be taken for the new one.
        result = std::make_shared<Finished<std::optional<StreamSelectionOutcome>>>();
        runner = captureInto(openFastestStreamDialog(app().container, std::move(dialog)), result);
        frame();
        frame();
    }
    FastestStreamDialogModel *model() const { return scene->app().navigator->topViewModel<FastestStreamDialogModel>(); }
    QQuickItem *item(const QString &name) const { return scene->item(name); }
    QString text(const QString &name) const {
        QQuickItem *found = item(name);
        // The marker tells an absent item from one whose text is empty.
        return found ? found->property("text").toString() : QStringLiteral("<missing>");
    }
    // Focus may sit on an unnamed inner item, so this climbs to the nearest named ancestor; the
    // result is empty when there is none.
    std::string focusedName() const {
        QQuickItem *focused = scene->focused();
        while (focused && focused->objectName().isEmpty()) focused = focused->parentItem();
        return focused ? focused->objectName().toStdString() : std::string();
    }

    QTemporaryDir cacheDir;
    FixtureImageServer images;
    std::unique_ptr<ImageLoader> loader;
    std::unique_ptr<ui::testing::QuickScene> scene;
    std::shared_ptr<FakeStreamSelector> selector;
    std::shared_ptr<Finished<std::optional<StreamSelectionOutcome>>> result;
    QCoro::Task<> runner;
};

// A progress as a race reports it: `statuses` in source order.
inline StreamSelectionProgress raceProgress(StreamSelectionStage stage, int completed, int total,
                                            QList<std::pair<QString, SourceProbeStatus>> statuses,
                                            std::optional<QString> active = {}) {
    // The alias table stays empty, so the map carries just the keys given here.
    return {stage, completed, total, SourceStatusMap(std::move(statuses), {}), std::move(active)};
}

} // namespace tavro::app::testing
