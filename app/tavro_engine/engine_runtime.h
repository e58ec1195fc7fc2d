#pragma once
// The engine for the whole run and the current list of its sources. Built by the entry point from what
// start-up gave (the client, or none when the engine did not start); screens and playback read the
// source list through `sources()`, which is replaced as a whole: once before the first screen, and once
// more after the background catalogue sync.

#include "core/logger.h"
#include "core/state_holder.h"
#include "tavro_engine/tavro_engine_client.h"

#include <QCoroTask>
#include <QObject>

#include <memory>

namespace tavro::app {

struct EngineStartupSettings;

class TavroEngineRuntime {
public:
    TavroEngineRuntime(std::shared_ptr<TavroEngineClient> client, Logger log);

    // The one engine client of the run, or null.
    const std::shared_ptr<TavroEngineClient> &client() const { return m_client; }
    StateHolder<QList<SourceDto>> &sources() { return *m_sources; }

    // The list for the first screen: every source, or an empty list after
    // "[main] Engine source discovery failed: <error>". Without a client the list stays empty.
    QCoro::Task<> loadInitialSources();
    // With a client: a catalogue sync and then a fresh listing that replaces the list, in the background;
    // a failure of either logs "[main] Background engine sync failed: <error>" and keeps the list.
    void startBackgroundSync();

private:
    std::shared_ptr<TavroEngineClient> m_client;
    Logger m_log;
    std::shared_ptr<StateHolder<QList<SourceDto>>> m_sources;
};

// The engine's part of the application's start-up, run once by the entry point before the root view is
// shown: start the engine (or note that it did not start), list its sources, then leave the catalogue
// sync running in the background. The runtime lives as long as `owner`.
TavroEngineRuntime &startTavroEngineForRun(QObject &owner, const Logger &log,
                                           const EngineStartupSettings &settings);

} // namespace tavro::app
