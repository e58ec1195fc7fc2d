#pragma once
// libmpv, opened on the player's first use rather than linked: the library and the codecs, filters and
// outputs it pulls in (well over a hundred shared objects) cost start-up time and memory in every run,
// also in runs that never play anything. The player reaches mpv only through the table below.
//
// Include this only where mpv is called (the controller and the video item); the rest of the application
// sees mpv's handles as opaque pointers.

#include <mpv/client.h>
#include <mpv/render_gl.h>

#include <QString>

#include <expected>

namespace tavro::app {

// The mpv functions the player calls, bound from one opened library.
struct MpvApi {
    decltype(&mpv_client_api_version) client_api_version = nullptr;
    decltype(&mpv_error_string) error_string = nullptr;
    decltype(&mpv_create) create = nullptr;
    decltype(&mpv_initialize) initialize = nullptr;
    decltype(&mpv_terminate_destroy) terminate_destroy = nullptr;
    decltype(&mpv_set_option) set_option = nullptr;
    decltype(&mpv_set_option_string) set_option_string = nullptr;
    decltype(&mpv_command_async) command_async = nullptr;
    decltype(&mpv_set_property_async) set_property_async = nullptr;
    decltype(&mpv_set_property_string) set_property_string = nullptr;
    decltype(&mpv_get_property) get_property = nullptr;
    decltype(&mpv_observe_property) observe_property = nullptr;
    decltype(&mpv_request_log_messages) request_log_messages = nullptr;
    decltype(&mpv_wait_event) wait_event = nullptr;
    decltype(&mpv_set_wakeup_callback) set_wakeup_callback = nullptr;
    decltype(&mpv_render_context_create) render_context_create = nullptr;
    decltype(&mpv_render_context_set_update_callback) render_context_set_update_callback = nullptr;
    decltype(&mpv_render_context_update) render_context_update = nullptr;
    decltype(&mpv_render_context_render) render_context_render = nullptr;
    decltype(&mpv_render_context_free) render_context_free = nullptr;
};

// Opens `libraryName` (a bare file name goes through the loader's search path) and binds the table, once
// per name and process; the library then stays loaded. Thread-safe. On failure: the loader's own text
// (what could not be opened, which function is missing, or that the client API is of another major
// version), and nothing stays loaded.
std::expected<const MpvApi *, QString> loadMpvApi(const QString &libraryName);

} // namespace tavro::app
