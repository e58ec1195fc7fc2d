#pragma once
// Start-up of the application inside the host's window: the container, then the root view.

#include <QStringList>

class QQmlEngine;
class QQuickWindow;

namespace tavro::app {

// Builds the application container (kept for the rest of the run, owned by the engine) and places the
// root view in `window`. False when the root view cannot be created.
bool startApplication(QQmlEngine &engine, QQuickWindow &window, QStringList arguments);

} // namespace tavro::app
