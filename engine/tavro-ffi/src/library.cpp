// The shared library's only translation unit of its own; the exports come from tavro_ffi_core.
#include "tavro_ffi.h"

// Referencing every export keeps the linker from dropping them out of the static archive.
extern "C" {
__attribute__((used)) static const void* const tavro_ffi_export_table[] = {
    reinterpret_cast<const void*>(&tavro_engine_init),
    reinterpret_cast<const void*>(&tavro_engine_shutdown),
    reinterpret_cast<const void*>(&tavro_engine_stats),
    reinterpret_cast<const void*>(&tavro_engine_list_sources),
    reinterpret_cast<const void*>(&tavro_engine_resolve_source),
    reinterpret_cast<const void*>(&tavro_engine_invoke_resolver),
    reinterpret_cast<const void*>(&tavro_engine_select_fastest),
    reinterpret_cast<const void*>(&tavro_engine_prepare_playlist_rewrite),
    reinterpret_cast<const void*>(&tavro_engine_prepare_mp4_stream),
    reinterpret_cast<const void*>(&tavro_engine_close_session),
    reinterpret_cast<const void*>(&tavro_engine_convert_subtitle),
    reinterpret_cast<const void*>(&tavro_engine_parse_iptv_m3u),
    reinterpret_cast<const void*>(&tavro_engine_sync_all),
    reinterpret_cast<const void*>(&tavro_engine_free_string),
};
}
