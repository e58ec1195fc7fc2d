#pragma once
// An engine client for race tests: stream selection answers what the test scripts, after a delay in fake
// time or when the test releases it; a ledger records every proxy session handed out and closed, so a
// test can check that none leaks and none is closed twice.
//
//   ScriptedRaceEngine engine(*app.time);
//   engine.onSelect = [](const SelectFastestRequest &r) { return answer(r.sources[0]); };
//   QString s = engine.openSession();              // give it to a variant the race will gather
//   ... race ...
//   EXPECT_EQ(engine.openSessions(), QStringList{winnerSession});
//   EXPECT_TRUE(engine.ledgerFaults().isEmpty());

#include "core/scheduling.h"
#include "tavro_engine/tavro_engine_client.h"
#include "tavro_engine/tavro_engine_exception.h"

#include <QHash>
#include <QList>
#include <QStringList>

#include <coroutine>
#include <functional>
#include <vector>

namespace tavro::app::testing {

class ScriptedRaceEngine final : public TavroEngineClient {
public:
    explicit ScriptedRaceEngine(Timers &timers) : m_timers(timers) {}

    // The selection's answer; unset or throwing: the selection fails like an engine error.
    std::function<SelectionOutcome(const SelectFastestRequest &)> onSelect;
    // The selection answers after this much fake time (0: at once), or, with `holdSelect`, when released.
    int selectDelayMs = 0;
    bool holdSelect = false;
    // Every selection request, in order.
    QList<SelectFastestRequest> selections;

    // A new session id the engine "opened" (e.g. for a variant a source gives).
    QString openSession() {
        const QString id = QStringLiteral("session-%1").arg(++m_nextSession);
        m_opened.append(id);
        return id;
    }
    // Sessions opened and not closed, in opening order.
    QStringList openSessions() const {
        QStringList open;
        for (const QString &id : m_opened) {
            if (m_closes.value(id) == 0) open.append(id);
        }
        return open;
    }
    // Ids closed more than once, or closed without having been opened.
    QStringList ledgerFaults() const {
        QStringList faults;
        for (auto it = m_closes.cbegin(); it != m_closes.cend(); ++it) {
            if (it.value() > 1) faults.append(it.key() + QStringLiteral(" closed %1 times").arg(it.value()));
            if (!m_opened.contains(it.key())) faults.append(it.key() + QStringLiteral(" closed, never opened"));
        }
        return faults;
    }
    int closeCount() const {
        int n = 0;
        for (int c : m_closes) n += c;
        return n;
    }
    // Closing this id fails (the race logs it and goes on).
    QString failingClose;

    int heldSelections() const { return int(m_held.size()); }
    void releaseSelections() {
        holdSelect = false;
        auto waiting = std::exchange(m_held, {});
        for (auto handle : waiting) handle.resume();
    }

    QCoro::Task<SelectionOutcome> selectFastestStream(SelectFastestRequest request) override {
        selections.append(request);
        if (request.onProgress) request.onProgress(0, int(request.sources.size()));
        if (holdSelect) {
            Held gate{&m_held};
            co_await gate;
        } else if (selectDelayMs > 0) {
            co_await sleepFor(m_timers, selectDelayMs);
        }
        if (!onSelect) throw TavroEngineException(QStringLiteral("selection failed"));
        SelectionOutcome outcome = onSelect(request);
        if (request.onProgress) request.onProgress(int(request.sources.size()), int(request.sources.size()));
        co_return outcome;
    }
    QCoro::Task<> closeSession(QString sessionId) override {
        m_closes[sessionId] += 1;
        if (sessionId == failingClose) throw TavroEngineException(QStringLiteral("failed to close session ") + sessionId, 7);
        co_return;
    }

    // Nothing else is part of a race.
    QCoro::Task<QList<SourceDto>> listSources(ListSourcesFilter) override { throw unused(); }
    QCoro::Task<PreparedStream> resolveSource(QString, QString, EngineJson) override { throw unused(); }
    QCoro::Task<EngineJson> invokeSource(QString, EngineJson) override { throw unused(); }
    QCoro::Task<ProxySessionHandle> preparePlaylistRewrite(QString, std::optional<QString>) override { throw unused(); }
    QCoro::Task<QString> convertSubtitle(QByteArray) override { throw unused(); }
    QCoro::Task<QList<IptvChannelDto>> parseIptvM3u(QString) override { throw unused(); }
    QCoro::Task<SyncAllResult> syncAll() override { throw unused(); }

private:
    static TavroEngineException unused() { return TavroEngineException(QStringLiteral("not part of a race")); }
    struct Held {
        std::vector<std::coroutine_handle<>> *queue;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiting) { queue->push_back(waiting); }
        void await_resume() const noexcept {}
    };
    Timers &m_timers;
    std::vector<std::coroutine_handle<>> m_held;
    QStringList m_opened;
    QHash<QString, int> m_closes;
    int m_nextSession = 0;
};

} // namespace tavro::app::testing
