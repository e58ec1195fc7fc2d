/*
 * Opens an mpv library at run time and hands out a table of its functions. loadMpvApi() looks the
 * name up in a process-wide map, and only for a new name opens the library, binds each function
 * and compares the API version. The table enters the map after all of that has succeeded, so a
 * failed attempt is not remembered and a later call tries again. One mutex covers the whole
 * sequence.
 */
#include "features/player/video/mpv_library.h"

#include <QMutex>
#include <QMutexLocker>

#include <dlfcn.h>

#include <map>
#include <memory>

namespace tavro::app {

namespace {

struct Loaded {
    QMutex mutex;
    // Bound tables by library name; never freed: mpv's threads and callbacks may run until the process ends.
    std::map<QString, std::unique_ptr<MpvApi>> tables;
};

// A function-local static is built on first use, and the language makes that safe when several
// threads arrive together.
Loaded &loaded() {
    static Loaded state;
    return state;
}

// dlerror() clears the message as it returns it, so it is read once per failure and may be null.
QString loaderError() {
    const char *text = dlerror();
    return text ? QString::fromLocal8Bit(text) : QStringLiteral("unknown error");
}

template <typename Fn>
bool bind(void *library, const char *name, Fn &slot, QString &error) {
    // Drops any older message, so that the text read after a failed lookup belongs to this symbol.
    dlerror();
    void *symbol = dlsym(library, name);
    if (!symbol) {
        error = loaderError();
        return false;
    }
    slot = reinterpret_cast<Fn>(symbol);
    return true;
}

} // namespace

std::expected<const MpvApi *, QString> loadMpvApi(const QString &libraryName) {
    Loaded &state = loaded();
    // Held while the library opens: a second caller for the same name waits, then finds the
    // finished table.
    QMutexLocker lock(&state.mutex);
    if (auto found = state.tables.find(libraryName); found != state.tables.end()) return found->second.get();

    const QByteArray file = libraryName.toLocal8Bit();
    // RTLD_NOW makes unresolved functions fail here rather than in the middle of playback;
    // RTLD_LOCAL keeps the library's symbols from resolving those of libraries loaded later.
    void *library = dlopen(file.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!library) return std::unexpected(loaderError());

    auto api = std::make_unique<MpvApi>();
    QString error;
    // The chain stops at the first missing function, and `error` then holds the message for that
    // one.
    bool bound =
        bind(library, "mpv_client_api_version", api->client_api_version, error) &&
        bind(library, "mpv_error_string", api->error_string, error) &&
        bind(library, "mpv_create", api->create, error) && bind(library, "mpv_initialize", api->initialize, error) &&
        bind(library, "mpv_terminate_destroy", api->terminate_destroy, error) &&
        bind(library, "mpv_set_option", api->set_option, error) &&
        bind(library, "mpv_set_option_string", api->set_option_string, error) &&
        bind(library, "mpv_command_async", api->command_async, error) &&
        bind(library, "mpv_set_property_async", api->set_property_async, error) &&
        bind(library, "mpv_set_property_string", api->set_property_string, error) &&
        bind(library, "mpv_get_property", api->get_property, error) &&
        bind(library, "mpv_observe_property", api->observe_property, error) &&
        bind(library, "mpv_request_log_messages", api->request_log_messages, error) &&
        bind(library, "mpv_wait_event", api->wait_event, error) &&
        bind(library, "mpv_set_wakeup_callback", api->set_wakeup_callback, error) &&
        bind(library, "mpv_render_context_create", api->render_context_create, error) &&
        bind(library, "mpv_render_context_set_update_callback", api->render_context_set_update_callback, error) &&
        bind(library, "mpv_render_context_update", api->render_context_update, error) &&
        bind(library, "mpv_render_context_render", api->render_context_render, error) &&
        bind(library, "mpv_render_context_free", api->render_context_free, error);
    if (bound) {
        // The structures the player hands over (nodes, events, render parameters) are those of the
        // headers it was built with: a library of another major version may lay them out differently.
        const unsigned long version = api->client_api_version();
        // The major version is in the bits above the lower 16: 0x00020003 is 2.3. Only the major
        // parts must match; the minor may differ.
        if ((version >> 16) != (MPV_CLIENT_API_VERSION >> 16)) {
            error = QStringLiteral("%1 has client API %2.%3; the player needs %4.x")
                        .arg(libraryName)
                        .arg(version >> 16)
                        .arg(version & 0xffff)
                        .arg(MPV_CLIENT_API_VERSION >> 16);
            bound = false;
        }
    }
    if (!bound) {
        dlclose(library);
        return std::unexpected(error);
    }
    // Taken before the move empties `api`. The map owns the table through a pointer, so this
    // address stays valid as more names are added.
    const MpvApi *table = api.get();
    state.tables.emplace(libraryName, std::move(api));
    return table;
}

} // namespace tavro::app
