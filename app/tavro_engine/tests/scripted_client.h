#pragma once
// An engine client whose listings and sync answer from a script, for tests of what runs on the engine.

#include "tavro_engine/tavro_engine_client.h"
#include "tavro_engine/tavro_engine_exception.h"

#include <functional>
#include <optional>
#include <stdexcept>

namespace tavro::app::testing {

// Answers listings in turn from `listings` (an empty optional fails) and syncs with `syncFailure`.
class ScriptedClient final : public TavroEngineClient {
public:
    QList<std::optional<QList<SourceDto>>> listings;
    std::optional<QString> syncFailure;
    int listCalls = 0;
    int syncCalls = 0;
    // Told "list" / "sync" as each call starts, for tests of call order.
    std::function<void(const char *)> trace = [](const char *) {};

    QCoro::Task<QList<SourceDto>> listSources(ListSourcesFilter) override {
        trace("list");
        const auto next = listings.value(listCalls++);
        if (!next) throw TavroEngineException(QStringLiteral("engine not initialized"));
        co_return *next;
    }
    QCoro::Task<SyncAllResult> syncAll() override {
        trace("sync");
        ++syncCalls;
        if (syncFailure) throw TavroEngineException(*syncFailure);
        co_return SyncAllResult{{SyncDomainResult{QStringLiteral("vod"), true}}};
    }
    QCoro::Task<PreparedStream> resolveSource(QString, QString, EngineJson) override { throw std::logic_error("unused"); }
    QCoro::Task<EngineJson> invokeSource(QString, EngineJson) override { throw std::logic_error("unused"); }
    QCoro::Task<SelectionOutcome> selectFastestStream(SelectFastestRequest) override { throw std::logic_error("unused"); }
    QCoro::Task<ProxySessionHandle> preparePlaylistRewrite(QString, std::optional<QString>) override {
        throw std::logic_error("unused");
    }
    QCoro::Task<> closeSession(QString) override { throw std::logic_error("unused"); }
    QCoro::Task<QString> convertSubtitle(QByteArray) override { throw std::logic_error("unused"); }
    QCoro::Task<QList<IptvChannelDto>> parseIptvM3u(QString) override { throw std::logic_error("unused"); }
};

// A listed source of the "vod" domain with only its id set.
inline SourceDto source(const char *id) {
    SourceDto s;
    s.id = QString::fromLatin1(id);
    s.domain = QStringLiteral("vod");
    return s;
}

} // namespace tavro::app::testing
