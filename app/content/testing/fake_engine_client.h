#pragma once
// The engine client of the content-service tests: the test scripts the answer of each operation it expects
// and every call is recorded. Operations the test did not script fail like an engine error would, so a
// call the service should not make shows up as that failure and in `calls`.

#include "tavro_engine/tavro_engine_client.h"
#include "tavro_engine/tavro_engine_exception.h"

#include <QStringList>

#include <coroutine>
#include <functional>
#include <vector>

namespace tavro::app::testing {

class FakeEngineClient final : public TavroEngineClient {
private:
    static TavroEngineException unscripted() { return TavroEngineException(QStringLiteral("not scripted")); }
    template <typename F, typename... A>
    static auto call(const F &f, const A &...args) {
        if (!f) throw unscripted();
        return f(args...);
    }

public:
    std::function<QList<SourceDto>(const ListSourcesFilter &)> onListSources;
    std::function<PreparedStream(const QString &sourceId, const EngineJson &params)> onResolve;
    std::function<EngineJson(const QString &sourceId, const EngineJson &params)> onInvoke;
    std::function<QString(const QByteArray &)> onConvert;
    std::function<QList<IptvChannelDto>(const QString &)> onParseM3u;

    // "resolve <source> <media type> <params>", "invoke <source> <params>", "convert <n bytes>", "m3u",
    // "list <kind>".
    QStringList calls;

    // Listings wait, as a busy engine's do, until releaseListings().
    bool holdListings = false;
    int heldListings() const { return int(m_heldListings.size()); }
    void releaseListings() {
        holdListings = false;
        auto waiting = std::move(m_heldListings);
        m_heldListings.clear();
        for (auto handle : waiting) handle.resume();
    }

    // Invocations wait likewise until releaseInvokes(): callers that overlap in time.
    bool holdInvokes = false;
    int heldInvokes() const { return int(m_heldInvokes.size()); }
    void releaseInvokes() {
        holdInvokes = false;
        auto waiting = std::move(m_heldInvokes);
        m_heldInvokes.clear();
        for (auto handle : waiting) handle.resume();
    }

    QCoro::Task<QList<SourceDto>> listSources(ListSourcesFilter filter = {}) override {
        calls.append(QStringLiteral("list ") + filter.kind.value_or(QString()));
        Hold gate{&m_heldListings, holdListings};
        co_await gate;
        co_return call(onListSources, filter);
    }
    QCoro::Task<PreparedStream> resolveSource(QString sourceId, QString mediaType, EngineJson params) override {
        calls.append(QStringLiteral("resolve ") + sourceId + u' ' + mediaType + u' ' + toQString(params.dump()));
        co_return call(onResolve, sourceId, params);
    }
    QCoro::Task<EngineJson> invokeSource(QString sourceId, EngineJson params) override {
        calls.append(QStringLiteral("invoke ") + sourceId + u' ' + toQString(params.dump()));
        Hold gate{&m_heldInvokes, holdInvokes};
        co_await gate;
        co_return call(onInvoke, sourceId, params);
    }
    QCoro::Task<SelectionOutcome> selectFastestStream(SelectFastestRequest) override { throw unscripted(); }
    QCoro::Task<ProxySessionHandle> preparePlaylistRewrite(QString, std::optional<QString>) override { throw unscripted(); }
    // Closing always succeeds and is recorded as "close <id>".
    QCoro::Task<> closeSession(QString sessionId) override {
        calls.append(QStringLiteral("close ") + sessionId);
        co_return;
    }
    QCoro::Task<QString> convertSubtitle(QByteArray bytes) override {
        calls.append(QStringLiteral("convert %1").arg(bytes.size()));
        co_return call(onConvert, bytes);
    }
    QCoro::Task<QList<IptvChannelDto>> parseIptvM3u(QString text) override {
        calls.append(QStringLiteral("m3u"));
        co_return call(onParseM3u, text);
    }
    QCoro::Task<SyncAllResult> syncAll() override { throw unscripted(); }

private:
    struct Hold {
        std::vector<std::coroutine_handle<>> *queue;
        bool held;
        bool await_ready() const noexcept { return !held; }
        void await_suspend(std::coroutine_handle<> waiting) { queue->push_back(waiting); }
        void await_resume() const noexcept {}
    };
    std::vector<std::coroutine_handle<>> m_heldListings;
    std::vector<std::coroutine_handle<>> m_heldInvokes;
};

inline SourceDto source(const QString &id, const QString &kind, qint64 priority = 0, bool enabled = true) {
    SourceDto s;
    s.id = id;
    s.kind = kind;
    s.displayName = id.toUpper();
    s.mediaTypes = {QStringLiteral("anime")};
    s.priority = priority;
    s.enabled = enabled;
    return s;
}

} // namespace tavro::app::testing
