/*
 * Lets services use the engine without knowing its concrete type. An abstract class declares the
 * operations, two small structs carry the longer argument sets, and the adapter implements the
 * class over a shared engine handle. Callers await the returned tasks and meet failures there as
 * exceptions. A session id comes from an earlier reply, so closeSession follows the operation that
 * gave it.
 */
#pragma once
// The application's interface to the engine: nine asynchronous operations with typed arguments and
// results. Services hold it as an optional std::shared_ptr: when the engine did not start there is no
// client and each caller takes its own path without it.

#include "tavro_engine/engine_records.h"

#include <QByteArray>
#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace tavro::app {

// A declaration is enough for a shared pointer member, and the engine's own header includes this
// one.
class TavroEngine;

// An unset field is left out of the request, so a default filter sends "{}".
struct ListSourcesFilter {
    std::optional<QString> kind;
    std::optional<QString> mediaType;
};

struct SelectFastestRequest {
    QList<StreamVariantDto> sources;
    TavroSelectionSpeed speed = TavroSelectionSpeed::balanced;
    qint64 preferredResolution = 1080;
    qint64 stage1Concurrency = 0;
    // Unset sends no budget at all, which differs from a budget of 0.
    std::optional<qint64> budgetMs;
    // May be empty. Otherwise it gets (0, total) before the call and (total, total) only after
    // success.
    std::function<void(int done, int total)> onProgress;
};

class TavroEngineClient {
public:
    virtual ~TavroEngineClient() = default;
    virtual QCoro::Task<QList<SourceDto>> listSources(ListSourcesFilter filter = {}) = 0;
    virtual QCoro::Task<PreparedStream> resolveSource(QString sourceId, QString mediaType, EngineJson params) = 0;
    virtual QCoro::Task<EngineJson> invokeSource(QString sourceId, EngineJson params) = 0;
    virtual QCoro::Task<SelectionOutcome> selectFastestStream(SelectFastestRequest request) = 0;
    virtual QCoro::Task<ProxySessionHandle> preparePlaylistRewrite(QString playlistBody,
                                                                   std::optional<QString> sessionId = {}) = 0;
    virtual QCoro::Task<> closeSession(QString sessionId) = 0;
    virtual QCoro::Task<QString> convertSubtitle(QByteArray bytes) = 0;
    virtual QCoro::Task<QList<IptvChannelDto>> parseIptvM3u(QString text) = 0;
    virtual QCoro::Task<SyncAllResult> syncAll() = 0;
};

// The one implementation: forwards every operation unchanged to a TavroEngine.
class TavroEngineClientAdapter final : public TavroEngineClient {
public:
    // `engine` must not be null: the operations dereference it unchecked.
    explicit TavroEngineClientAdapter(std::shared_ptr<TavroEngine> engine) : m_engine(std::move(engine)) {}
    const std::shared_ptr<TavroEngine> &engine() const { return m_engine; }

    // Default arguments follow the static type of the object, so they are repeated for calls made
    // on the adapter itself.
    QCoro::Task<QList<SourceDto>> listSources(ListSourcesFilter filter = {}) override;
    QCoro::Task<PreparedStream> resolveSource(QString sourceId, QString mediaType, EngineJson params) override;
    QCoro::Task<EngineJson> invokeSource(QString sourceId, EngineJson params) override;
    QCoro::Task<SelectionOutcome> selectFastestStream(SelectFastestRequest request) override;
    QCoro::Task<ProxySessionHandle> preparePlaylistRewrite(QString playlistBody,
                                                           std::optional<QString> sessionId = {}) override;
    QCoro::Task<> closeSession(QString sessionId) override;
    QCoro::Task<QString> convertSubtitle(QByteArray bytes) override;
    QCoro::Task<QList<IptvChannelDto>> parseIptvM3u(QString text) override;
    QCoro::Task<SyncAllResult> syncAll() override;

private:
    std::shared_ptr<TavroEngine> m_engine;
};

} // namespace tavro::app
