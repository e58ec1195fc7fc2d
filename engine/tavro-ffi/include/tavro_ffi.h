/* The engine library's C interface. Every string returned by an export is owned by the caller
 * and released with tavro_engine_free_string, on success and on failure alike. */
#ifndef TAVRO_FFI_H
#define TAVRO_FFI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define TAVRO_FFI_EXPORT __attribute__((visibility("default")))
#else
#define TAVRO_FFI_EXPORT
#endif

TAVRO_FFI_EXPORT int32_t tavro_engine_init(const char* request);
TAVRO_FFI_EXPORT int32_t tavro_engine_shutdown(void);
TAVRO_FFI_EXPORT char* tavro_engine_stats(void);
TAVRO_FFI_EXPORT char* tavro_engine_list_sources(const char* request);
TAVRO_FFI_EXPORT char* tavro_engine_resolve_source(const char* request);
TAVRO_FFI_EXPORT char* tavro_engine_invoke_resolver(const char* request);
TAVRO_FFI_EXPORT char* tavro_engine_select_fastest(const char* request);
TAVRO_FFI_EXPORT char* tavro_engine_prepare_playlist_rewrite(const char* request);
TAVRO_FFI_EXPORT char* tavro_engine_prepare_mp4_stream(const char* request);
TAVRO_FFI_EXPORT int32_t tavro_engine_close_session(const char* session_id);
TAVRO_FFI_EXPORT char* tavro_engine_convert_subtitle(const uint8_t* data, size_t length, const char* hint);
TAVRO_FFI_EXPORT char* tavro_engine_parse_iptv_m3u(const char* playlist);
TAVRO_FFI_EXPORT char* tavro_engine_sync_all(int32_t force);
TAVRO_FFI_EXPORT void tavro_engine_free_string(char* value);

#ifdef __cplusplus
}
#endif

#endif /* TAVRO_FFI_H */
