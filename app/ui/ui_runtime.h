#pragma once
// The shared UI pieces of one QML engine: the active theme and localisation, the back-event gate and the
// directional focus navigator and the page stack's navigator, reachable from QML as singletons and from C++ items through their engine.
// `registerUiModule` installs them on an engine; QML then imports `Tavro.Ui`.

#include "core/app_container.h"
#include "ui/focus/back_event_gate.h"

#include <QObject>

class QQmlEngine;

namespace tavro::app::ui {

class ThemeController;
class LocalizationState;
class FocusNavigator;

class UiRuntime final : public QObject {
    Q_OBJECT
public:
    UiRuntime(AppContainer &container, QQmlEngine &engine);
    ~UiRuntime() override;

    AppContainer &container() const { return m_container; }
    ThemeController &theme() const { return *m_theme; }
    LocalizationState &l10n() const { return *m_l10n; }
    FocusNavigator &focus() const { return *m_focus; }
    BackEventGate &backGate() { return m_backGate; }
    // The container's page stack, the QML singleton `Navigator`.
    Navigator &navigator() const { return m_container.navigator(); }

    // The runtime of the engine that created `qmlObject`, or null outside a UI engine.
    static UiRuntime *of(const QObject *qmlObject);
    static UiRuntime *ofEngine(const QQmlEngine *engine);

private:
    AppContainer &m_container;
    ThemeController *m_theme;
    LocalizationState *m_l10n;
    FocusNavigator *m_focus;
    BackEventGate m_backGate;
};

// Registers the `Tavro.Ui` types (once per process) and creates the engine's runtime, owned by the engine.
UiRuntime &registerUiModule(QQmlEngine &engine, AppContainer &container);

} // namespace tavro::app::ui
