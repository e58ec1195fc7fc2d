/*
 * Turns typed engine operations into requests, runs them on worker threads and decodes the reply
 * envelopes into records. A handle exists only after init has opened the library, bound it and
 * seen status 0. From then on an operation builds its request, is queued on the quick or the slow
 * pool, and resumes its coroutine with the envelope, from which it takes its result or fails.
 * Worker calls carry the library name and their own arguments, so they do not depend on the
 * handle. closeSession differs: it calls through the handle's bindings on the calling thread and
 * blocks until the engine answers.
 */
#include "tavro_engine/tavro_engine.h"

#include "core/async.h"
#include "tavro_engine/tavro_engine_exception.h"

namespace tavro::app {

using detail::IsolateCaller;
using detail::NativeText;

namespace {

// The engine's workers, one set for the process (the engine itself is process-wide). Never destroyed: a
// call may run on in the engine after the handle that started it is gone (a resolver waiting on a slow
// host), and neither dropping the handle nor leaving the application waits for it.
struct EnginePools {
    QThreadPool quick;
    QThreadPool slow;
    EnginePools() {
        quick.setObjectName(QStringLiteral("tavro-engine-quick"));
        // Four quick calls run at once; a fifth waits in this pool's queue.
        quick.setMaxThreadCount(4);
        slow.setObjectName(QStringLiteral("tavro-engine-slow"));
        // Eight slow calls run at once. A ninth queues here and takes no quick worker.
        slow.setMaxThreadCount(8);
    }
};

// The pools are made on first use, and C++ makes that initialisation safe when two threads arrive
// together. Holding them by plain pointer keeps a static destructor from running at exit:
// QThreadPool's destructor waits for its running threads.
EnginePools &enginePools() {
    static auto *pools = new EnginePools;
    return *pools;
}

} // namespace

namespace {

const QString kSourceListLabel = QStringLiteral("source list");

// Every co_await below awaits a named task: GCC 12 destroys a temporary of the awaited expression
// twice when the awaited task ends with an exception.
//
// The work handed to a worker: named types rather than lambdas, since GCC 12 mishandles closures
// created inside coroutine bodies.
struct JsonCall {
    // All four members are owned values, so the call can start after the caller has returned and
    // after the handle is gone.
    QByteArray library;
    EngineJson request;
    QString symbolKey;
    QString label;
    // The caller is built on the worker for this one call, from the name alone, so no binding is
    // shared between threads.
    EngineJson operator()() const { return IsolateCaller(library).callJsonObject(request, symbolKey, label); }
};
struct SubtitleCall {
    QByteArray library;
    // QByteArray counts its references, so the buffer lives until the worker is done even if the
    // caller drops its own copy.
    QByteArray bytes;
    EngineJson operator()() const { return IsolateCaller(library).convertSubtitle(bytes); }
};
struct M3uCall {
    QByteArray library;
    QString text;
    EngineJson operator()() const { return IsolateCaller(library).parseIptvM3u(text); }
};
struct SyncCall {
    QByteArray library;
    EngineJson operator()() const { return IsolateCaller(library).syncAll(); }
};

// A missing key and a member of another type fail alike: {"ok":true} and {"ok":true,"sources":{}}
// both throw `failure`. An empty array is a valid result and passes.
EngineJson::array_t arrayMember(const EngineJson &envelope, const char *key, const QString &failure) {
    const auto it = envelope.find(key);
    if (it == envelope.end() || !it->is_array()) throw TavroEngineException(failure);
    return it->get<EngineJson::array_t>();
}

// Entries that are not objects are dropped and the order of the rest is kept, so [7, {...}, null]
// gives one record. An object that Record::fromJson refuses throws out of the loop and the whole
// list is lost, not just that entry.
template <typename Record>
QList<Record> objectsOf(const EngineJson::array_t &items) {
    QList<Record> records;
    for (const EngineJson &item : items) {
        if (item.is_object()) records.append(Record::fromJson(item));
    }
    return records;
}

} // namespace

// Private, and called by init alone once the engine has started. The name is kept because each
// worker call opens the library by it again.
TavroEngine::TavroEngine(detail::TavroEngineBindings bindings, QByteArray libraryName)
    : m_bindings(std::move(bindings)), m_libraryName(std::move(libraryName)) {}

// Calls in flight finish on their own: each holds what it uses (the library stays loaded for the process).
TavroEngine::~TavroEngine() = default;

std::shared_ptr<TavroEngine> TavroEngine::init(const QString &bundledDir, const QString &cacheDir,
                                               TavroEngineOptions options) {
    // Declared outside the try block so that only the opening is translated into a load failure,
    // while the bindings stay in scope for the init call.
    detail::TavroEngineBindings bindings;
    try {
        bindings = detail::TavroEngineBindings::open(options.libraryName);
    } catch (const std::exception &error) {
        throw TavroEngineException(QStringLiteral("failed to load libtavro_ffi: ") + QString::fromUtf8(error.what()));
    }
    // The request puts the cache folder first while the parameters put the bundled folder first.
    // Both are QString, so the compiler would not notice a swap here.
    const EngineJson request = {{"cacheDir", toStdString(cacheDir)},
                                {"bundledDir", toStdString(bundledDir)},
                                {"edgeBaseUrl", toStdString(options.edgeBaseUrl)},
                                {"allowLoopback", false}};
    // Has to outlive the init call, which gets only its raw pointer.
    NativeText requestText(QByteArray::fromStdString(request.dump()));
    const std::int32_t status = bindings.init(requestText.get());
    // The status travels as the exception's code, which a load failure above does not have. No
    // handle is made on this path.
    if (status != 0) throw TavroEngineException(QStringLiteral("native engine init failed"), status);
    // std::make_shared cannot reach the private constructor, hence the plain new.
    return std::shared_ptr<TavroEngine>(new TavroEngine(std::move(bindings), options.libraryName));
}

// A key that is not listed goes to the slow pool, so an export added without thought for its
// duration cannot hold up the quick ones.
QThreadPool &TavroEngine::poolFor(const QString &symbolKey) {
    static const QStringList quickKeys = {QStringLiteral("listSources"), QStringLiteral("preparePlaylistRewrite"),
                                          QStringLiteral("prepareMp4Stream"), QStringLiteral("parseIptvM3u")};
    return quickKeys.contains(symbolKey) ? enginePools().quick : enginePools().slow;
}

QCoro::Task<EngineJson> TavroEngine::callJsonObjectInIsolate(EngineJson request, QString symbolKey, QString label) {
    // The pool must be picked before the next statement moves symbolKey away.
    QThreadPool &pool = poolFor(symbolKey);
    return runOnWorker(pool, JsonCall{m_libraryName, std::move(request), std::move(symbolKey), std::move(label)});
}

QCoro::Task<QList<SourceDto>> TavroEngine::listSources(ListSourcesFilter filter) {
    // Made an object explicitly: a default JSON value is null, and a call without filters would
    // then send "null" instead of "{}".
    EngineJson request = EngineJson::object();
    if (filter.kind) request["kind"] = toStdString(*filter.kind);
    if (filter.mediaType) request["mediaType"] = toStdString(*filter.mediaType);
    auto call = callJsonObjectInIsolate(std::move(request), QStringLiteral("listSources"), kSourceListLabel);
    const EngineJson envelope = co_await std::move(call);
    co_return objectsOf<SourceDto>(arrayMember(envelope, "sources", QStringLiteral("invalid source list payload")));
}

QCoro::Task<PreparedStream> TavroEngine::resolveSource(QString sourceId, QString mediaType, EngineJson params) {
    EngineJson request = {
        {"sourceId", toStdString(sourceId)}, {"params", std::move(params)}, {"mediaType", toStdString(mediaType)}};
    auto call = callJsonObjectInIsolate(
        std::move(request), QStringLiteral("resolveSource"), QStringLiteral("prepared stream"));
    const EngineJson envelope = co_await std::move(call);
    // The record is read from the envelope itself, as its fields stand beside "ok" and not under a
    // key of their own.
    co_return PreparedStream::fromJson(envelope);
}

QCoro::Task<EngineJson> TavroEngine::invokeSource(QString sourceId, EngineJson params) {
    EngineJson request = {{"sourceId", toStdString(sourceId)}, {"params", std::move(params)}};
    auto call = callJsonObjectInIsolate(
        std::move(request), QStringLiteral("invokeResolver"), QStringLiteral("invoke result"));
    const EngineJson envelope = co_await std::move(call);
    const auto result = envelope.find("result");
    // Only an absent key is a fault. {"ok":true,"result":null} returns a JSON null, which the
    // caller has to expect.
    if (result == envelope.end()) throw TavroEngineException(QStringLiteral("invalid invoke payload: no result"));
    co_return *result;
}

// Progress has two steps, since the engine call is one blocking piece of work: (0, 3) before it
// and (3, 3) after it for three sources. `request` lives in the coroutine frame, so its callback
// is still there after the await.
QCoro::Task<SelectionOutcome> TavroEngine::selectFastestStream(SelectFastestRequest request) {
    const int total = int(request.sources.size());
    if (request.onProgress) request.onProgress(0, total);
    EngineJson sources = EngineJson::array();
    for (const StreamVariantDto &variant : request.sources) sources.push_back(variant.toJson());
    EngineJson json = {{"sources", std::move(sources)},
                       {"speed", toStdString(wireName(request.speed))},
                       {"expectedMinutes", 0},
                       {"preferredResolution", request.preferredResolution}};
    // Without a budget the key is left out altogether; a budget of 0 is still sent.
    if (request.budgetMs) json["budgetMs"] = *request.budgetMs;
    json["stage1Concurrency"] = request.stage1Concurrency;
    auto call = callJsonObjectInIsolate(
        std::move(json), QStringLiteral("selectFastestStream"), QStringLiteral("selection outcome"));
    const EngineJson envelope = co_await std::move(call);
    // Decoded before completion is reported, so neither a failed call nor a broken reply reaches
    // the final progress step.
    SelectionOutcome outcome = SelectionOutcome::fromJson(envelope);
    if (request.onProgress) request.onProgress(total, total);
    co_return outcome;
}

QCoro::Task<ProxySessionHandle> TavroEngine::preparePlaylistRewrite(QString playlistBody,
                                                                    std::optional<QString> sessionId) {
    EngineJson request = {{"playlistBody", toStdString(playlistBody)}};
    // Given an id, the same export is called with that session named; without one the key is
    // absent.
    if (sessionId) request["sessionId"] = toStdString(*sessionId);
    auto call = callJsonObjectInIsolate(
        std::move(request), QStringLiteral("preparePlaylistRewrite"), QStringLiteral("playlist rewrite"));
    const EngineJson envelope = co_await std::move(call);
    co_return ProxySessionHandle::fromJson(envelope);
}

// The session id goes to the engine as plain text, not wrapped in JSON.
void TavroEngine::closeSession(const QString &sessionId) {
    NativeText id(sessionId);
    const std::int32_t status = m_bindings.closeSession(id.get());
    if (status != 0) throw TavroEngineException(QStringLiteral("failed to close session ") + sessionId, status);
}

QCoro::Task<QString> TavroEngine::convertSubtitle(QByteArray bytes) {
    // The bytes are handed over raw instead of inside a JSON request, so this call names its pool
    // itself and does not pass through poolFor.
    auto call = runOnWorker(enginePools().slow, SubtitleCall{m_libraryName, std::move(bytes)});
    const EngineJson envelope = co_await std::move(call);
    const auto text = envelope.find("text");
    if (text == envelope.end() || !text->is_string()) {
        throw TavroEngineException(QStringLiteral("invalid subtitle payload: no text"));
    }
    co_return toQString(text->get<std::string>());
}

QCoro::Task<QList<IptvChannelDto>> TavroEngine::parseIptvM3u(QString text) {
    auto call = runOnWorker(enginePools().quick, M3uCall{m_libraryName, std::move(text)});
    const EngineJson envelope = co_await std::move(call);
    co_return objectsOf<IptvChannelDto>(
        arrayMember(envelope, "channels", QStringLiteral("invalid IPTV payload: no channels")));
}

QCoro::Task<SyncAllResult> TavroEngine::syncAll() {
    auto call = runOnWorker(enginePools().slow, SyncCall{m_libraryName});
    const EngineJson envelope = co_await std::move(call);
    SyncAllResult result{
        objectsOf<SyncDomainResult>(arrayMember(envelope, "domains", QStringLiteral("invalid sync payload: no domains")))};
    // One domain that succeeded is enough. The result still holds the failed ones, so a caller who
    // cares must look at each.
    if (result.hasSuccess()) co_return result;
    // Must come before the next line, as first() needs a list that is not empty.
    if (result.domains.isEmpty()) throw TavroEngineException(QStringLiteral("no OTA domains configured"));
    // Only the first domain's error is looked at. When it has none the general text is used, even
    // if a later domain names a cause.
    throw TavroEngineException(result.domains.first().error.value_or(QStringLiteral("OTA sync failed")));
}

// The adapter adds nothing: no retry, no logging; callers decide.
QCoro::Task<QList<SourceDto>> TavroEngineClientAdapter::listSources(ListSourcesFilter filter) {
    // Not a coroutine: it passes on the engine's own task, so no second coroutine frame is made.
    return m_engine->listSources(std::move(filter));
}
QCoro::Task<PreparedStream> TavroEngineClientAdapter::resolveSource(QString sourceId, QString mediaType,
                                                                    EngineJson params) {
    return m_engine->resolveSource(std::move(sourceId), std::move(mediaType), std::move(params));
}
QCoro::Task<EngineJson> TavroEngineClientAdapter::invokeSource(QString sourceId, EngineJson params) {
    return m_engine->invokeSource(std::move(sourceId), std::move(params));
}
QCoro::Task<SelectionOutcome> TavroEngineClientAdapter::selectFastestStream(SelectFastestRequest request) {
    return m_engine->selectFastestStream(std::move(request));
}
QCoro::Task<ProxySessionHandle> TavroEngineClientAdapter::preparePlaylistRewrite(QString playlistBody,
                                                                                 std::optional<QString> sessionId) {
    return m_engine->preparePlaylistRewrite(std::move(playlistBody), std::move(sessionId));
}
// A coroutine around a synchronous call: an exception from the engine is stored in the task and
// appears when it is awaited, as with the other operations. QCoro tasks start at once, so the
// close has already run when this returns.
QCoro::Task<> TavroEngineClientAdapter::closeSession(QString sessionId) {
    m_engine->closeSession(sessionId);
    co_return;
}
QCoro::Task<QString> TavroEngineClientAdapter::convertSubtitle(QByteArray bytes) {
    return m_engine->convertSubtitle(std::move(bytes));
}
QCoro::Task<QList<IptvChannelDto>> TavroEngineClientAdapter::parseIptvM3u(QString text) {
    return m_engine->parseIptvM3u(std::move(text));
}
QCoro::Task<SyncAllResult> TavroEngineClientAdapter::syncAll() { return m_engine->syncAll(); }

} // namespace tavro::app
