/*
 * Puts the popup's overlay into a small QML page and lets a test drive it by key or click. A key
 * goes from the window to the page item's Keys handlers, then through OptionHarness::key, which
 * turns it into a logical key and phase for the popup's model. The model calls the scripted host,
 * whose changes come back through its callback and reach the overlay. The press and click helpers
 * pump a frame before they return, so the queries that follow see the outcome.
 */
#pragma once
// The option popup in an offscreen window as the player shows it: a stand-in player page (a paused frame
// of fixture artwork) that holds the keyboard focus and hands every key to the popup while it is open,
// and the popup over it, driven by a scripted player (FakeOptionHost).

#include "core/input/key_map.h"
#include "features/common/media_module.h"
#include "features/common/testing/fixture_images.h"
#include "features/common/testing/scene_support.h"
#include "features/player/options/player_option_popup_model.h"
#include "features/player/options/tests/fake_option_host.h"
#include "ui/l10n/localization_state.h"
#include "ui/tests/quick_scene.h"
#include "ui/theme/theme_controller.h"

#include <QQmlContext>
#include <QTest>
#include <QTemporaryDir>

#include <memory>

namespace tavro::app::testing {

// The player page's part in this scene: its keys go to the popup while it is open.
class OptionHarness : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject *popup READ popup CONSTANT)
public:
    explicit OptionHarness(TvPlayerOptionPopupModel *popup) : m_popup(popup) {}
    QObject *popup() const { return m_popup; }
    // The result becomes the event's `accepted`. A key for which the mapper yields no stroke is
    // swallowed, and otherwise the model decides: it returns false while the popup is closed, and
    // the event travels on.
    Q_INVOKABLE bool key(int qtKey, int modifiers, bool press, bool autoRepeat) {
        const auto stroke = m_keys.map(qtKey, Qt::KeyboardModifiers(modifiers), press, autoRepeat);
        if (!stroke) return true;
        return m_popup->handleKey(stroke->key, stroke->phase);
    }

private:
    TvPlayerOptionPopupModel *m_popup;
    KeyMapper m_keys;
};

struct OptionSceneOptions {
    bool dark = true;
    QString locale = QStringLiteral("en");
    QSize size{1280, 720};
};

// Keep the member order: the loader is built from `cacheDir` in the initializer list, so the
// directory has to be declared above it.
struct OptionScene {
    explicit OptionScene(PlayerOptionInputs in, OptionSceneOptions options = {})
        : loader(std::make_unique<ImageLoader>(ImageLoaderOptions{.cacheDirectory = cacheDir.path()})) {
        auto fake = std::make_unique<FakeOptionHost>();
        // The model takes ownership of the host below, so this plain pointer is good for as long
        // as `popup` lives.
        host = fake.get();
        host->in = std::move(in);
        // The host's texts and the QML runtime's locale are set separately, here and in the setup
        // function. Both have to follow `options.locale`, or the rows and the rest of the card
        // would speak different languages.
        if (options.locale != QLatin1String("en"))
            host->in.texts = ui::resolveAppLocalizations(options.locale);
        popup = std::make_unique<TvPlayerOptionPopupModel>(std::move(fake));
        harness = std::make_unique<OptionHarness>(popup.get());
        // The hooks only count. `focus` stays empty because the page item holds the keyboard focus
        // throughout.
        popup->setHooks({.resetControlsTimer = [this] { ++resets; }, .focus = {}, .suppressPop = [this] { ++suppressions; }});
        scene = std::make_unique<ui::testing::QuickScene>(
            QStringLiteral(R"(
import Tavro.Media
import Tavro.Player
Item {
    objectName: "player"
    anchors.fill: parent
    focus: true
    Keys.onPressed: (event) => { event.accepted = harness.key(event.key, event.modifiers, true, event.isAutoRepeat) }
    Keys.onReleased: (event) => { event.accepted = harness.key(event.key, event.modifiers, false, event.isAutoRepeat) }
    Rectangle { anchors.fill: parent; color: "black" }
    TvNetworkImage { anchors.fill: parent; url: playerFrame; decodeWidth: 1280 }
    TvPlayerOptionOverlay {
        anchors.fill: parent
        popup: harness.popup
        visible: harness.popup.popupOpen
    }
})"),
            [this, options](QQmlEngine &engine, ui::UiRuntime &runtime, FakeApp &) {
                // The QML above imports these modules and reads `playerFrame` and `harness` by
                // name, so types and context properties are registered in this setup function.
                registerMediaModule(engine, *loader);
                registerPlayerOptionTypes();
                runtime.theme().setTheme(ui::AppThemePreset::classic, options.dark ? ui::Brightness::dark : ui::Brightness::light);
                runtime.l10n().setLocaleCode(options.locale);
                engine.rootContext()->setContextProperty(QStringLiteral("playerFrame"), images.backdropUrl(7));
                engine.rootContext()->setContextProperty(QStringLiteral("harness"), harness.get());
            },
            true, options.size);
        scene->root()->setSize(QSizeF(options.size));
        // Key events go to the item with active focus, and the Keys handlers sit on the root.
        scene->root()->forceActiveFocus();
    }
    // The QML tree goes first, while the harness, the popup's model and the image loader it points
    // to still exist.
    ~OptionScene() { scene.reset(); }

    void frame() {
        scene->app().frames->pumpFrame();
        QCoreApplication::processEvents();
    }
    QQuickItem *item(const QString &name) const { return scene->item(name); }
    bool shown(const QString &name) const {
        QQuickItem *found = item(name);
        return found && found->isVisible();
    }
    // A missing item gives a text of its own rather than an empty one, so a failed comparison
    // shows whether the item or its text was wrong.
    QString text(const QString &name) const {
        QQuickItem *found = item(name);
        return found ? found->property("text").toString() : QStringLiteral("<missing>");
    }
    // The text of a row's label.
    QString rowLabel(int index) const {
        QQuickItem *row = item(QStringLiteral("tv_player_option_%1").arg(index));
        if (!row) return QStringLiteral("<missing>");
        // The loop returns on its first pass, so the first child named "label" counts. A row
        // without one falls through to the marker below.
        for (QQuickItem *found : row->findChildren<QQuickItem *>(QStringLiteral("label")))
            return found->property("text").toString();
        return QStringLiteral("<no label>");
    }
    // A click in the middle of `name`.
    void click(const QString &name) {
        QQuickItem *target = item(name);
        // Without the item no click is sent and nothing is reported; the test notices by its next
        // expectation.
        if (!target) return;
        const QPointF at = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(&scene->window(), Qt::LeftButton, Qt::NoModifier, at.toPoint());
        frame();
    }
    void clickAt(QPoint at) {
        QTest::mouseClick(&scene->window(), Qt::LeftButton, Qt::NoModifier, at);
        frame();
    }
    bool press(int qtKey) {
        // The answer is taken from the key press itself, before the frame runs, so it tells
        // whether the page accepted the key even when that key closed the popup.
        const bool accepted = scene->press(qtKey);
        frame();
        return accepted;
    }

    QTemporaryDir cacheDir;
    FixtureImageServer images;
    std::unique_ptr<ImageLoader> loader;
    FakeOptionHost *host = nullptr;
    std::unique_ptr<TvPlayerOptionPopupModel> popup;
    std::unique_ptr<OptionHarness> harness;
    std::unique_ptr<ui::testing::QuickScene> scene;
    int resets = 0;
    int suppressions = 0;
};

} // namespace tavro::app::testing
