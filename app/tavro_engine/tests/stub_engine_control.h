/*
 * Loads the stub library at run time and wraps its C control functions in typed calls. The
 * constructor resolves each control function by name and then resets the stub, so a test starts
 * from cleared slots and counters. Script replies, statuses or holds before the code under test
 * calls an export, then read back what was recorded. The state lives in the library, not in this
 * object: code that opens the same file in this process shares it.
 */
#pragma once
// Drives the stand-in engine library (stub_engine.c) from a test: scripts replies and statuses, reads
// the requests the exports got and the count of released texts.

#include <dlfcn.h>

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace tavro::app::testing {

class StubEngine {
public:
    // RTLD_NODELETE keeps the library mapped after dlclose, so its static slots and counters
    // outlive this object; the reset at the end is what separates one test from the next. A failed
    // load or an unresolved name throws.
    explicit StubEngine(const char *path = TAVRO_STUB_ENGINE)
        : m_path(path), m_handle(dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) {
        if (!m_handle) throw std::runtime_error(dlerror());
        bind(m_reset, "stub_reset");
        bind(m_setReply, "stub_set_reply");
        bind(m_setStatus, "stub_set_status");
        bind(m_lastRequest, "stub_last_request");
        bind(m_counters, "stub_counters");
        bind(m_convertArguments, "stub_convert_arguments");
        bind(m_hold, "stub_hold");
        bind(m_waitForHeld, "stub_wait_for_held");
        m_reset();
    }
    ~StubEngine() { dlclose(m_handle); }

    QByteArray path() const { return m_path; }
    // A null `reply` makes the export answer a null pointer, which is not counted as handed out.
    void reply(const char *exportName, const char *reply) { m_setReply(exportName, reply); }
    void status(const char *exportName, std::int32_t value) { m_setStatus(exportName, value); }
    void hold(const char *exportName, bool held) { m_hold(exportName, held ? 1 : 0); }
    // Blocks with no timeout until `count` callers are inside the export at once, so those calls
    // must run on other threads, with hold() set beforehand.
    void waitForHeld(const char *exportName, int count) { m_waitForHeld(exportName, count); }
    // The last request text the export got ("<null>" for a null pointer) and how often it was called.
    std::string request(const char *exportName, int *calls = nullptr) {
        // Same size as the stub's request buffer, so the copy cuts nothing further; the return
        // drops the padding after the terminator.
        std::string buffer(1 << 16, '\0');
        const int n = m_lastRequest(exportName, buffer.data(), buffer.size());
        if (calls) *calls = n;
        return std::string(buffer.c_str());
    }
    int calls(const char *exportName) {
        int n = 0;
        request(exportName, &n);
        return n;
    }
    struct Counters {
        int frees = 0;
        int nullFrees = 0;
        int handedOut = 0;
        int outstanding = 0;
    };
    Counters counters() {
        Counters c;
        m_counters(&c.frees, &c.nullFrees, &c.handedOut, &c.outstanding);
        return c;
    }
    // Byte count and null-data flag of the latest convert_subtitle call; {0, false] after a reset.
    std::pair<std::size_t, bool> convertArguments() {
        std::size_t length = 0;
        int wasNull = 0;
        m_convertArguments(&length, &wasNull);
        return {length, wasNull != 0};
    }

private:
    template <typename Fn>
    void bind(Fn &fn, const char *name) {
        fn = reinterpret_cast<Fn>(dlsym(m_handle, name));
        if (!fn) throw std::runtime_error(name);
    }

    QByteArray m_path;
    void *m_handle;
    void (*m_reset)() = nullptr;
    void (*m_setReply)(const char *, const char *) = nullptr;
    void (*m_setStatus)(const char *, std::int32_t) = nullptr;
    int (*m_lastRequest)(const char *, char *, std::size_t) = nullptr;
    void (*m_counters)(int *, int *, int *, int *) = nullptr;
    void (*m_convertArguments)(std::size_t *, int *) = nullptr;
    void (*m_hold)(const char *, int) = nullptr;
    int (*m_waitForHeld)(const char *, int) = nullptr;
};

} // namespace tavro::app::testing
