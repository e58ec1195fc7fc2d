#pragma once
// Start-up of the application inside the host's window: the container, the run's state in its fixed
// order (stores, compaction, engine, first source list, background sync), then the root view.

#include "entry/app_state.h"

#include <QStringList>

#include <functional>

class QQmlEngine;
class QQuickWindow;

namespace tavro::app {

struct StartOptions {
    // What start-up opens and starts; a real run takes productStartupConfig().
    AppStartupConfig startup = productStartupConfig();
    // Services a test replaces (the frame scheduler stays the window's unless given; without a
    // configuration the run loads its own: the build's defaults, the user's file, the environment).
    AppServices services;
    bool splash = true;
    // Where the application's fonts lie; empty: data/fonts beside the program.
    QString fontsDir;
    // Called once the run's state and root view are up (tests and probe products look in through it).
    std::function<void(AppState &)> onStarted;
};

// Runs the start-up steps that need no window (the container, the fonts, the run's state: stores,
// compaction, engine, first source list), kept in `engine` for startApplication(). False when start-up
// failed (nothing is kept then).
bool prepareApplication(QQmlEngine &engine, QStringList arguments, StartOptions options = {});

// Builds the application container and the run's state (kept for the rest of the run, owned by the
// engine), unless prepareApplication() has done so already, and places the root view in `window`. False
// when start-up fails or the root view cannot be created.
bool startApplication(QQmlEngine &engine, QQuickWindow &window, QStringList arguments,
                      StartOptions options = {});

} // namespace tavro::app
