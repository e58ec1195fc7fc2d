#pragma once
// The run's state: the local stores, the settings, the engine with its source list, and the counter with
// which the root view asks the shell to focus its navigation. Built once by `startAppState` in the order
// the application starts in, and kept for the whole run.

#include "core/app_container.h"
#include "core/state_holder.h"
#include "core/stores/hive_storage_service.h"
#include "core/stores/settings_notifier.h"
#include "tavro_engine/engine_runtime.h"
#include "tavro_engine/engine_startup.h"

#include <QCoroTask>

#include <functional>
#include <memory>

namespace tavro::app {

class AppState {
public:
    AppState(std::unique_ptr<HiveStorageService> storage, std::unique_ptr<TavroEngineRuntime> engine);
    ~AppState();
    AppState(const AppState &) = delete;
    AppState &operator=(const AppState &) = delete;

    HiveStorageService &storage() { return *m_storage; }
    SettingsNotifier &settings() { return m_settings; }
    TavroEngineRuntime &engine() { return *m_engine; }
    // Every change asks the shell to move focus to its navigation; the root view counts up when the
    // splash has ended.
    StateHolder<int> &shellFocusRequests() { return m_shellFocusRequests; }

private:
    std::unique_ptr<HiveStorageService> m_storage;
    SettingsNotifier m_settings;
    std::unique_ptr<TavroEngineRuntime> m_engine;
    StateHolder<int> m_shellFocusRequests{0};
};

struct AppStartupConfig {
    HiveStorageService::Options storage;
    std::shared_ptr<SecureStore> secureStore;
    EngineStartupSettings engine;
    // Starts the engine; empty: initTavroEngine with `engine`. Yields null when the engine is unavailable.
    std::function<std::shared_ptr<TavroEngineClient>(const Logger &, const EngineStartupSettings &)> startEngine;
};

// The configuration of a real run: the Documents folder, the keyring, the built-in catalogue and the
// built-in edge server, which the environment variable TAVRO_EDGE_BASE_URL replaces (tests that start
// the whole product point it at a loopback address).
AppStartupConfig productStartupConfig();

// Opens and compacts the stores, starts the engine, lists its sources, then leaves the catalogue sync
// running in the background. Each step awaits the one before. Fails only when a plain store cannot be
// opened or compacted (the settings store's failure is absorbed by the storage service).
QCoro::Task<std::unique_ptr<AppState>> startAppState(AppContainer &container, AppStartupConfig config);

} // namespace tavro::app
