#pragma once
// A small Qt Quick scene for tests: an engine with the UI module installed on a FakeApp container, one
// QML snippet shown in an offscreen window, and key events sent as a remote would send them.

#include "core/testing/fake_app.h"
#include "ui/ui_runtime.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <functional>
#include <memory>

namespace tavro::app::ui::testing {

class QuickScene {
public:
    // `body` is QML after the imports (QtQuick and Tavro.Ui are imported).
    explicit QuickScene(const QString &body, bool reduceMotion = true);
    // `prepare` runs once the UI module is installed and before the scene is built: it can register more
    // types and set context properties the body uses.
    using Prepare = std::function<void(QQmlEngine &, UiRuntime &, tavro::app::testing::FakeApp &)>;
    QuickScene(const QString &body, const Prepare &prepare, bool reduceMotion = true, QSize size = {});
    ~QuickScene();

    QQuickItem *root() const { return m_root; }
    QQuickItem *item(const QString &objectName) const;
    QQuickWindow &window() { return m_window; }
    UiRuntime &runtime() { return *m_runtime; }
    tavro::app::testing::FakeApp &app() { return m_app; }

    // A key-down (or a held key's repeat) followed by its release; true when the press was accepted.
    bool press(int qtKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool autoRepeat = false);
    bool release(int qtKey);
    // Waits for the window to draw a frame begun after this call. Positioners and views lay out what
    // changed in a frame's polish step, so from then on item geometry (what directional focus measures)
    // matches the model; false if no frame came within the limit.
    bool waitForFrame(int limitMs = 10000);
    QQuickItem *focused() const { return m_window.activeFocusItem(); }

private:
    tavro::app::testing::FakeApp m_app;
    QQmlEngine m_engine;
    UiRuntime *m_runtime = nullptr;
    QQuickWindow m_window;
    QQuickItem *m_root = nullptr;
};

} // namespace tavro::app::ui::testing
