/*
 * Binds the engine's C exports into a table of function pointers and runs calls through it.
 * IsolateCaller takes the current thread's cached table and opens the library only when that
 * thread has none for the name. A call copies the text or bytes it sends to the native heap,
 * invokes the export and puts the returned text under a release guard. decodeEnvelope then returns
 * the parsed object or throws, and the guard frees the text either way.
 */
#include "tavro_engine/engine_library.h"

#include "tavro_engine/tavro_engine_exception.h"

#include <QStringDecoder>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace tavro::app::detail {

namespace {

QString loaderError(const char *fallback) {
    const char *text = dlerror();
    return QString::fromLocal8Bit(text ? text : fallback);
}

template <typename Fn>
Fn lookUp(void *handle, const char *name) {
    // Drops a message left by an earlier loader call, so that the one read after a failed dlsym
    // belongs to this name.
    dlerror();
    void *symbol = dlsym(handle, name);
    if (!symbol) throw EngineLoadError(loaderError(name).toStdString());
    return reinterpret_cast<Fn>(symbol);
}

struct SymbolRoute {
    const char *key;
    TavroEngineBindings::JsonFn TavroEngineBindings::*member;
};

// Keys are matched as written here and need not equal the member's name: selectFastestStream leads
// to selectFastest. An export that is not listed can't be reached through callJsonObject.
constexpr SymbolRoute kSymbolRoutes[] = {
    {"listSources", &TavroEngineBindings::listSources},
    {"resolveSource", &TavroEngineBindings::resolveSource},
    {"invokeResolver", &TavroEngineBindings::invokeResolver},
    {"selectFastestStream", &TavroEngineBindings::selectFastest},
    {"preparePlaylistRewrite", &TavroEngineBindings::preparePlaylistRewrite},
    {"prepareMp4Stream", &TavroEngineBindings::prepareMp4Stream},
};

// Strict UTF-8 of the whole reply; a malformed sequence is a format error of the reply.
bool isStrictUtf8(QByteArrayView text) {
    // Stateless makes a sequence cut off at the end of the text an error instead of input kept for
    // a next chunk.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() only returns a lazy proxy; converting it to a QString does the work, so hasError()
    // means nothing before this line.
    [[maybe_unused]] const QString decoded = decoder.decode(text);
    return !decoder.hasError();
}

} // namespace

TavroEngineBindings TavroEngineBindings::open(const QByteArray &libraryName) {
    dlerror();
    // The engine is process-wide and its proxy threads run code of the library: it must never be
    // unmapped, whoever drops the last handle.
    void *raw = dlopen(libraryName.constData(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!raw) throw EngineLoadError(loaderError("cannot open the engine library").toStdString());
    TavroEngineBindings b;
    // Owning the handle from here on closes it if a lookup below throws; copies of the table share
    // it.
    b.handle = std::shared_ptr<void>(raw, [](void *h) { dlclose(h); });
    // Looked up in the library's documented order; the first missing export is the error.
    b.init = lookUp<InitFn>(raw, "tavro_engine_init");
    lookUp<int32_t (*)()>(raw, "tavro_engine_shutdown");
    b.syncAll = lookUp<SyncFn>(raw, "tavro_engine_sync_all");
    b.listSources = lookUp<JsonFn>(raw, "tavro_engine_list_sources");
    b.resolveSource = lookUp<JsonFn>(raw, "tavro_engine_resolve_source");
    b.invokeResolver = lookUp<JsonFn>(raw, "tavro_engine_invoke_resolver");
    b.selectFastest = lookUp<JsonFn>(raw, "tavro_engine_select_fastest");
    b.preparePlaylistRewrite = lookUp<JsonFn>(raw, "tavro_engine_prepare_playlist_rewrite");
    b.prepareMp4Stream = lookUp<JsonFn>(raw, "tavro_engine_prepare_mp4_stream");
    b.closeSession = lookUp<StatusFn>(raw, "tavro_engine_close_session");
    b.parseIptvM3u = lookUp<JsonFn>(raw, "tavro_engine_parse_iptv_m3u");
    b.convertSubtitle = lookUp<ConvertFn>(raw, "tavro_engine_convert_subtitle");
    lookUp<char *(*)()>(raw, "tavro_engine_stats");
    b.freeString = lookUp<FreeFn>(raw, "tavro_engine_free_string");
    return b;
}

TavroEngineBindings::JsonFn TavroEngineBindings::jsonExport(const QString &symbolKey) const {
    for (const SymbolRoute &route : kSymbolRoutes) {
        if (symbolKey == QLatin1String(route.key)) return this->*route.member;
    }
    throw EngineArgumentError(QStringLiteral("symbolKey"), symbolKey, QStringLiteral("unknown FFI symbol"));
}

// The extra byte holds the terminator. A NUL inside the text is copied too, but a C reader stops
// there: of a, NUL, b it sees just a.
NativeText::NativeText(const QByteArray &utf8) : m_data(static_cast<char *>(std::malloc(size_t(utf8.size()) + 1))) {
    if (!m_data) throw std::bad_alloc();
    std::memcpy(m_data, utf8.constData(), size_t(utf8.size()));
    m_data[utf8.size()] = '\0';
}

NativeText::~NativeText() { std::free(m_data); }

// malloc(0) may return null, which the check below would take for exhausted memory, so an empty
// buffer asks for one byte while m_size stays 0.
NativeBytes::NativeBytes(const QByteArray &bytes)
    : m_data(static_cast<std::uint8_t *>(std::malloc(bytes.isEmpty() ? 1 : size_t(bytes.size())))),
      m_size(size_t(bytes.size())) {
    if (!m_data) throw std::bad_alloc();
    if (m_size > 0) std::memcpy(m_data, bytes.constData(), m_size);
}

NativeBytes::~NativeBytes() { std::free(m_data); }

// Only an object whose ok is the boolean true is returned, whole and with ok still in it; an ok of
// 1 counts as failure. The reply must be NUL-terminated and is not freed here.
EngineJson decodeEnvelope(const char *reply, const QString &label) {
    if (!reply) throw TavroEngineException(QStringLiteral("the native engine returned no ") + label);
    const QByteArrayView text(reply, qsizetype(std::strlen(reply)));
    QString formatError;
    if (!isStrictUtf8(text)) formatError = QStringLiteral("malformed UTF-8 in the reply");
    EngineJson envelope;
    if (formatError.isEmpty()) {
        try {
            envelope = EngineJson::parse(text.begin(), text.end());
        } catch (const EngineJson::parse_error &error) {
            formatError = QString::fromUtf8(error.what());
        }
    }
    if (!formatError.isEmpty()) {
        throw TavroEngineException(QStringLiteral("invalid ") + label + QStringLiteral(" JSON: ") + formatError);
    }
    if (!envelope.is_object()) {
        throw TavroEngineException(QStringLiteral("invalid ") + label + QStringLiteral(" payload from the engine"));
    }
    const auto ok = envelope.find("ok");
    if (ok != envelope.end() && ok->is_boolean() && ok->get<bool>()) return envelope;
    const auto error = envelope.find("error");
    // The engine's own text is thrown unchanged, without the label: {"ok":false,"error":"busy"}
    // gives busy. An error that is not a text falls through to the general message.
    if (error != envelope.end() && error->is_string()) throw TavroEngineException(toQString(error->get<std::string>()));
    throw TavroEngineException(QStringLiteral("native engine call failed (") + label + QStringLiteral(")"));
}

IsolateCaller::IsolateCaller(const QByteArray &libraryName) {
    // Looking the module up by name costs a path search per call; a thread binds it once.
    thread_local QByteArray boundName;
    thread_local TavroEngineBindings bound;
    if (!bound.handle || boundName != libraryName) {
        // If open throws, neither variable has changed, so the old table still matches its name
        // and the next caller on this thread tries again.
        bound = TavroEngineBindings::open(libraryName);
        boundName = libraryName;
    }
    m_bindings = bound;
}

EngineJson IsolateCaller::callJsonObject(const EngineJson &request, const QString &symbolKey,
                                         const QString &label) const {
    NativeText requestText(QByteArray::fromStdString(request.dump()));
    // The release runs in every path: with the reply, or with a null when no export was called.
    char *returned = nullptr;
    // The guard refers to the variable, so it frees whatever the call below stores there. It has
    // to exist before jsonExport, which throws on an unknown key and leaves null to release.
    struct ReleaseOnExit {
        const TavroEngineBindings &bindings;
        char *&text;
        ~ReleaseOnExit() { bindings.freeString(text); }
    } release{m_bindings, returned};
    const TavroEngineBindings::JsonFn call = m_bindings.jsonExport(symbolKey);
    returned = call(requestText.get());
    return decodeEnvelope(returned, label);
}

// Locals are destroyed in reverse, so the reply is released first and the input copies after it,
// once the result has been built.
EngineJson IsolateCaller::convertSubtitle(const QByteArray &bytes) const {
    NativeBytes buffer(bytes);
    NativeText hint(QByteArrayLiteral("xz"));
    EngineReply reply(m_bindings, m_bindings.convertSubtitle(buffer.get(), buffer.size(), hint.get()));
    return decodeEnvelope(reply.get(), QStringLiteral("converted subtitle"));
}

EngineJson IsolateCaller::parseIptvM3u(const QString &text) const {
    NativeText playlist(text);
    EngineReply reply(m_bindings, m_bindings.parseIptvM3u(playlist.get()));
    return decodeEnvelope(reply.get(), QStringLiteral("IPTV channels"));
}

EngineJson IsolateCaller::syncAll() const {
    EngineReply reply(m_bindings, m_bindings.syncAll(0));
    return decodeEnvelope(reply.get(), QStringLiteral("sync result"));
}

} // namespace tavro::app::detail
