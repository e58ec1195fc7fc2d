#pragma once
// The engine handle: typed engine operations over the library's exports. The library is opened on the
// UI thread once by init() and stays loaded for the life of the process; init and closeSession run
// there (both are short). Every other call runs on a worker of the engine's own pools, which opens the
// library again by the same name (the loaded module), binds it afresh, and hands back the decoded reply.
//
// The workers belong to the process, not to the handle: dropping the handle never waits for a call in
// flight, which finishes on its own. Two pools: quick calls (listings, playlist registration, M3U parsing) never queue behind the calls
// that can take seconds (resolving, resolver invocation, stream selection, catalogue sync, subtitle
// conversion).

#include "tavro_engine/engine_library.h"
#include "tavro_engine/tavro_engine_client.h"

#include <QThreadPool>

#include <memory>

namespace tavro::app {

struct TavroEngineOptions {
    // The library to open; tests point this at a stub.
    QByteArray libraryName = kEngineLibraryName;
    // Base address of the maker's edge server; blank leaves the engine's built-in default.
    QString edgeBaseUrl;
};

class TavroEngine {
public:
    // Opens the library, binds it and initialises the engine with the two folders. Throws
    // TavroEngineException ("failed to load libtavro_ffi: …", or "native engine init failed" with the
    // status as code).
    static std::shared_ptr<TavroEngine> init(const QString &bundledDir, const QString &cacheDir,
                                             TavroEngineOptions options = {});
    ~TavroEngine();
    TavroEngine(const TavroEngine &) = delete;
    TavroEngine &operator=(const TavroEngine &) = delete;

    QCoro::Task<QList<SourceDto>> listSources(ListSourcesFilter filter = {});
    QCoro::Task<PreparedStream> resolveSource(QString sourceId, QString mediaType, EngineJson params);
    QCoro::Task<EngineJson> invokeSource(QString sourceId, EngineJson params);
    QCoro::Task<SelectionOutcome> selectFastestStream(SelectFastestRequest request);
    QCoro::Task<ProxySessionHandle> preparePlaylistRewrite(QString playlistBody, std::optional<QString> sessionId = {});
    // Runs on the calling thread; a non-zero status throws TavroEngineException with it as code.
    void closeSession(const QString &sessionId);
    QCoro::Task<QString> convertSubtitle(QByteArray bytes);
    QCoro::Task<QList<IptvChannelDto>> parseIptvM3u(QString text);
    QCoro::Task<SyncAllResult> syncAll();

    // One JSON call on a worker: the decoded reply envelope. `symbolKey` names the export.
    QCoro::Task<EngineJson> callJsonObjectInIsolate(EngineJson request, QString symbolKey, QString label);

private:
    TavroEngine(detail::TavroEngineBindings bindings, QByteArray libraryName);
    QThreadPool &poolFor(const QString &symbolKey);

    detail::TavroEngineBindings m_bindings;
    QByteArray m_libraryName;
};

} // namespace tavro::app
