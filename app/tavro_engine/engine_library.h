#pragma once
// The native side of the engine binding: opening libtavro_ffi.so, the table of its exports, moving
// texts and bytes across the C boundary and turning a reply envelope into a JSON object.
//
// Ownership rules kept by everything here: every text or buffer handed to an export is allocated on the
// native heap by the binding and freed by it once the call returns; every text an export returns is
// released with tavro_engine_free_string exactly once (a null too), also when decoding it failed.

#include "tavro_engine/engine_json.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tavro::app {

// The engine library's file name, found through the module's RUNPATH ($ORIGIN) by the dynamic loader.
inline constexpr char kEngineLibraryName[] = "libtavro_ffi.so";

namespace detail {

// The callable exports of one open library handle. All 14 exports are looked up (a library lacking any
// of them is refused); shutdown and stats are looked up only, the engine ends with the process.
struct TavroEngineBindings {
    using InitFn = std::int32_t (*)(const char *);
    using StatusFn = std::int32_t (*)(const char *);
    using JsonFn = char *(*)(const char *);
    using SyncFn = char *(*)(std::int32_t);
    using ConvertFn = char *(*)(const std::uint8_t *, std::size_t, const char *);
    using FreeFn = void (*)(char *);

    // Opens `libraryName` (a bare name goes through the loader's search order) and binds the exports.
    // Throws EngineLoadError with the loader's message.
    static TavroEngineBindings open(const QByteArray &libraryName);

    std::shared_ptr<void> handle;
    InitFn init = nullptr;
    SyncFn syncAll = nullptr;
    JsonFn listSources = nullptr;
    JsonFn resolveSource = nullptr;
    JsonFn invokeResolver = nullptr;
    JsonFn selectFastest = nullptr;
    JsonFn preparePlaylistRewrite = nullptr;
    JsonFn prepareMp4Stream = nullptr;
    StatusFn closeSession = nullptr;
    JsonFn parseIptvM3u = nullptr;
    ConvertFn convertSubtitle = nullptr;
    FreeFn freeString = nullptr;

    // The export behind a symbol key of callJsonObject; throws EngineArgumentError for any other key.
    JsonFn jsonExport(const QString &symbolKey) const;
};

// A NUL-terminated UTF-8 copy of a text on the native heap, freed when this goes.
class NativeText {
public:
    explicit NativeText(const QByteArray &utf8);
    explicit NativeText(const QString &text) : NativeText(text.toUtf8()) {}
    ~NativeText();
    NativeText(const NativeText &) = delete;
    NativeText &operator=(const NativeText &) = delete;
    const char *get() const { return m_data; }

private:
    char *m_data;
};

// A copy of a byte buffer on the native heap; an empty buffer still gets a valid one-byte allocation.
class NativeBytes {
public:
    explicit NativeBytes(const QByteArray &bytes);
    ~NativeBytes();
    NativeBytes(const NativeBytes &) = delete;
    NativeBytes &operator=(const NativeBytes &) = delete;
    const std::uint8_t *get() const { return m_data; }
    std::size_t size() const { return m_size; }

private:
    std::uint8_t *m_data;
    std::size_t m_size;
};

// Hands a returned text to tavro_engine_free_string when it goes out of scope, whatever happened in
// between (a null included: the export ignores it and the release is still accounted for).
class EngineReply {
public:
    EngineReply(const TavroEngineBindings &bindings, char *text) : m_free(bindings.freeString), m_text(text) {}
    ~EngineReply() { m_free(m_text); }
    EngineReply(const EngineReply &) = delete;
    EngineReply &operator=(const EngineReply &) = delete;
    const char *get() const { return m_text; }

private:
    TavroEngineBindings::FreeFn m_free;
    char *m_text;
};

// The reply envelope as a JSON object, or TavroEngineException naming `label`.
EngineJson decodeEnvelope(const char *reply, const QString &label);

// The four call routines of a worker. Each worker thread opens the library by name and binds it once
// (the loaded module, so every call reaches the one process-wide engine) and keeps that table for its
// later calls; nothing native is shared with the caller.
class IsolateCaller {
public:
    explicit IsolateCaller(const QByteArray &libraryName);
    EngineJson callJsonObject(const EngineJson &request, const QString &symbolKey, const QString &label) const;
    EngineJson convertSubtitle(const QByteArray &bytes) const;
    EngineJson parseIptvM3u(const QString &text) const;
    EngineJson syncAll() const;

private:
    TavroEngineBindings m_bindings;
};

} // namespace detail
} // namespace tavro::app
