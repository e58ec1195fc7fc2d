/*
 * Starts the engine for a run and keeps its source list current. startTavroEngineForRun builds the
 * client, waits for the first listing and then leaves a sync and a second listing running. Both
 * coroutines share the list's holder through a shared_ptr, and without a client both steps do
 * nothing.
 */
#include "tavro_engine/engine_runtime.h"

#include "tavro_engine/engine_startup.h"

#include <QCoroTask>

namespace tavro::app {

namespace {

QString describe(const std::exception &error) { return QString::fromUtf8(error.what()); }

// Owns what it touches, so the run may end while it waits on the engine.
QCoro::Task<> syncThenRelist(std::shared_ptr<TavroEngineClient> client,
                             std::shared_ptr<StateHolder<QList<SourceDto>>> sources, Logger log) {
    try {
        auto syncing = client->syncAll();  // awaited by name (GCC 12 and throwing awaits)
        co_await std::move(syncing);
        auto listing = client->listSources();
        QList<SourceDto> fresh = co_await std::move(listing);
        sources->set(std::move(fresh));
    } catch (const std::exception &error) {
        log.debug(QStringLiteral("[main] Background engine sync failed: ") + describe(error));
    }
}

} // namespace

TavroEngineRuntime::TavroEngineRuntime(std::shared_ptr<TavroEngineClient> client, Logger log)
    : m_client(std::move(client)), m_log(std::move(log)),
      m_sources(std::make_shared<StateHolder<QList<SourceDto>>>()) {}

QCoro::Task<> TavroEngineRuntime::loadInitialSources() {
    if (!m_client) co_return;
    auto client = m_client;
    auto sources = m_sources;
    QList<SourceDto> first;
    try {
        auto listing = client->listSources();
        first = co_await std::move(listing);
    } catch (const std::exception &error) {
        // This uses a member after a suspension, so the runtime must outlive the task.
        m_log.debug(QStringLiteral("[main] Engine source discovery failed: ") + describe(error));
    }
    // Outside the try, so a failed listing still publishes, with the empty list.
    sources->set(std::move(first));
}

void TavroEngineRuntime::startBackgroundSync() {
    if (!m_client) return;
    // Dropping a QCoro task does not cancel its coroutine, which runs on with its own copies of
    // the arguments.
    [[maybe_unused]] auto detached = syncThenRelist(m_client, m_sources, m_log);
}

namespace {

// Ties the plain runtime class to Qt's parent ownership: deleting the owner deletes this holder
// and the runtime in it.
class RuntimeHolder final : public QObject {
public:
    RuntimeHolder(QObject &owner, std::shared_ptr<TavroEngineClient> client, Logger log)
        : QObject(&owner), runtime(std::move(client), std::move(log)) {}
    TavroEngineRuntime runtime;
};

} // namespace

TavroEngineRuntime &startTavroEngineForRun(QObject &owner, const Logger &log, const EngineStartupSettings &settings) {
    auto *holder = new RuntimeHolder(owner, initTavroEngine(log, settings), log);
    // The first list is there before the first screen; loadInitialSources never throws.
    QCoro::waitFor(holder->runtime.loadInitialSources());
    // Begins after the first listing has ended, so that older list cannot overwrite the fresh one.
    holder->runtime.startBackgroundSync();
    return holder->runtime;
}

} // namespace tavro::app
