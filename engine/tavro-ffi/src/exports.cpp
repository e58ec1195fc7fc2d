// The 14 C exports. Each one is a thin frame: parse its arguments, take the engine, call the
// component that does the work, and write the reply.

#include "tavro_ffi.h"

#include <cstring>

#include <fmt/format.h>

#include "engine.hpp"
#include "frame.hpp"
#include "sources.hpp"
#include "select.hpp"
#include "tavro/http/client.hpp"
#include "tavro/media/iptv.hpp"
#include "tavro/media/subtitles.hpp"
#include "tavro/ota/catalogue.hpp"
#include "tavro/ota/sync.hpp"
#include "fail.hpp"

namespace tavro::ffi {
namespace {

using detail::fail;

// The frame of every export with a JSON request: the request is parsed before the engine is taken,
// so a malformed request reports its own message even without an engine.
template <typename Operation>
char* request_export(const char* request, const Operation& operation) noexcept {
  // Capturing the operation by reference is sound because envelope_export runs the body before it
  // returns, so the caller's lambda outlives its use.
  return envelope_export([request, &operation]() -> Outcome {
    auto parsed = parse_request_json(request);
    if (!parsed) return fail(parsed.error());
    // This local shared reference keeps the engine object alive until the operation returns, even
    // if another thread shuts down or installs a replacement meanwhile. The proxy of such an
    // engine may already be stopped by then.
    auto engine = take_engine();
    if (!engine) return fail(kEngineNotInitialized);
    return operation(*engine, *parsed);
  });
}

Json proxy_stats_json(const ProxyHandle& handle) {
  const proxy::ProxyStats s = proxy::proxy_stats(*handle.shared);
  return Json{{"activeSessions", s.active_sessions},
              {"decodeErrors", s.decode_errors},
              {"port", s.port},
              {"segmentsDecoded", s.segments_decoded},
              {"warmEntries", s.warm_entries}};
}

}  // namespace
}  // namespace tavro::ffi

using namespace tavro::ffi;
namespace ota = tavro::ota;
namespace media = tavro::media;
namespace sources = tavro::sources;

extern "C" {

// Returns 0 once the engine is installed, -1 when the request is not readable JSON, -2 when a
// directory is missing or empty or the proxy does not start, and -3 on an exception.
int32_t tavro_engine_init(const char* request) {
  return status_export([&] { return engine_init(request); });
}

// Also returns 0 when no engine is installed, so a repeated call succeeds.
int32_t tavro_engine_shutdown(void) {
  return status_export([] { return engine_shutdown(); });
}

char* tavro_engine_stats(void) {
  return envelope_export([]() -> Outcome {
    auto engine = take_engine();
    if (!engine) return fail(kEngineNotInitialized);
    Json domains = Json::object();
    // A domain whose manifest does not load is reported as null instead of failing the whole
    // reply, so the other domains and the proxy counters still reach the caller.
    for (std::string_view domain : ota::kCatalogueDomains) {
      auto manifest = ota::load_domain_manifest(engine->dirs(), engine->pinned_keys, domain);
      domains[std::string(domain)] =
          manifest ? Json{{"resolvers", manifest->resolvers.size()}, {"revision", manifest->manifest_revision}}
                   : Json(nullptr);
    }
    return Json{{"initialized", true}, {"domains", domains}, {"proxy", proxy_stats_json(engine->proxy)}};
  });
}

char* tavro_engine_list_sources(const char* request) {
  return envelope_export([&]() -> Outcome {
    Json parsed = Json::object();
    // A null request is allowed here and filters like an empty object, which is why this export
    // does not use request_export. Text that is given must still parse.
    if (request != nullptr) {
      auto r = parse_request_json(request);
      if (!r) return fail(r.error());
      parsed = std::move(*r);
    }
    auto engine = take_engine();
    if (!engine) return fail(kEngineNotInitialized);
    auto listed = ota::list_sources(engine->dirs(), engine->pinned_keys, ota::source_filter_from_request(parsed));
    if (!listed) return fail(sources::error_text(listed.error()));
    return Json{{"sources", std::move(*listed)}};
  });
}

char* tavro_engine_resolve_source(const char* request) {
  return request_export(request, [](const Engine& engine, const Json& request_json) -> Outcome {
    return resolve_source(engine, request_json);
  });
}

char* tavro_engine_invoke_resolver(const char* request) {
  return request_export(request, [](const Engine& engine, const Json& request_json) -> Outcome {
    return invoke_resolver(engine, request_json);
  });
}

char* tavro_engine_select_fastest(const char* request) {
  return request_export(request, [](const Engine& engine, const Json& request_json) -> Outcome {
    return select_fastest(engine, request_json);
  });
}

char* tavro_engine_prepare_playlist_rewrite(const char* request) {
  return request_export(request, [](const Engine& engine, const Json& request_json) -> Outcome {
    auto body = required_string(request_json, "playlistBody");
    if (!body) return fail(body.error());
    auto& shared = *engine.proxy.shared;
    constexpr std::string_view kPlaylistType = "application/vnd.apple.mpegurl";
    // An absent, non-string or empty "sessionId" skips this branch and opens a new session below.
    // A given id has its playlist set in place, and a failure there is reported rather than
    // falling back to a new session.
    if (auto id = optional_string(request_json, "sessionId"); id && !id->empty()) {
      auto stored = tavro::proxy::set_static_playlist(shared, *id, "rewritten.m3u8", *body, kPlaylistType);
      if (!stored) return fail(sources::error_text(stored.error()));
      // The URL is put together here and must match the file name stored above: for the id "abc"
      // it is the proxy's base URL followed by /s/abc/rewritten.m3u8.
      return Json{{"sessionId", *id}, {"localUrl", tavro::proxy::proxy_base_url(shared) + "/s/" + *id + "/rewritten.m3u8"}};
    }
    tavro::proxy::SessionSpec spec(tavro::proxy::SessionKind::StaticPlaylist, "http://127.0.0.1/rewritten.m3u8");
    // Moving the body out is fine at this point, since the branch that also reads it has returned
    // on each of its paths.
    spec.static_body = std::move(*body);
    spec.static_content_type = std::string(kPlaylistType);
    auto opened = tavro::proxy::open_session(shared, std::move(spec));
    if (!opened) return fail(sources::error_text(opened.error()));
    return Json{{"sessionId", opened->id}, {"localUrl", opened->local_url}};
  });
}

char* tavro_engine_prepare_mp4_stream(const char* request) {
  return request_export(request, [](const Engine& engine, const Json& request_json) -> Outcome {
    auto url = required_string(request_json, "url");
    if (!url) return fail(url.error());
    const Json* headers_value = nullptr;
    if (request_json.is_object()) {
      auto it = request_json.find("isApple");
      // An absent "isApple" passes, but a present one of another type, null included, ends the
      // request with an error before a session is opened.
      if (it != request_json.end() && !it->is_boolean()) return fail("\"isApple\" must be a boolean");
      // The pointer refers into the request's own JSON, which outlives this body. It stays null
      // when "headers" is absent, so parse_header_list has to accept null.
      if (auto h = request_json.find("headers"); h != request_json.end()) headers_value = &*h;
    }
    auto headers = sources::parse_header_list(headers_value);
    if (!headers) return fail(headers.error());
    tavro::proxy::SessionSpec spec(tavro::proxy::SessionKind::Mp4, std::move(*url));
    spec.headers.assign(headers->begin(), headers->end());
    auto opened = tavro::proxy::open_session(*engine.proxy.shared, std::move(spec));
    if (!opened) return fail(sources::error_text(opened.error()));
    return Json{{"sessionId", opened->id}, {"localUrl", opened->local_url}};
  });
}

// Returns 0 when the session was removed, -1 for a null, ill-formed, empty or unknown id, -2
// without an engine and -3 on an exception.
int32_t tavro_engine_close_session(const char* session_id) {
  return status_export([&]() -> int32_t {
    auto id = read_text_argument(session_id);
    if (!id) return -1;
    // The engine is looked up before the id is judged: without one every id, the empty one included, is -2.
    auto engine = take_engine();
    if (!engine) return -2;
    if (id->empty()) return -1;
    return tavro::proxy::remove_session(*engine->proxy.shared, *id) ? 0 : -1;
  });
}

char* tavro_engine_convert_subtitle(const uint8_t* data, size_t length, const char* hint) {
  return envelope_export([&]() -> Outcome {
    // The hint may be empty but not null, as read_text_argument rejects a null pointer.
    auto hint_text = read_text_argument(hint);
    if (!hint_text) return fail(hint_text.error());
    // Null data is accepted only with length 0 and then stands for an empty input; a null pointer
    // with a length would otherwise be read below.
    if (data == nullptr && length > 0) return fail(kInvalidArgument);
    auto engine = take_engine();
    if (!engine) return fail(kEngineNotInitialized);
    const std::span<const std::uint8_t> bytes(data == nullptr ? nullptr : data, data == nullptr ? 0 : length);
    auto text = media::subtitle_to_webvtt(bytes, *hint_text, media::kSubtitleCap);
    if (!text) return fail(redact_message(text.error().to_string()));
    return Json{{"text", std::move(*text)}};
  });
}

char* tavro_engine_parse_iptv_m3u(const char* playlist) {
  return raw_envelope_export([&]() -> std::expected<char*, std::string> {
    auto text = read_text_argument(playlist);
    if (!text) return std::unexpected(text.error());
    // Parsing needs nothing from the engine; it is taken only so that this export reports a
    // missing engine as the others do.
    auto engine = take_engine();
    if (!engine) return std::unexpected(std::string(kEngineNotInitialized));
    // Checked before the sizing pass, so an oversized playlist costs no parsing. A text of exactly
    // kM3uCap bytes is still accepted.
    if (text->size() > media::kM3uCap) {
      return std::unexpected(fmt::format("playlist exceeds {} byte cap", media::kM3uCap));
    }
    // The reply is written once into a buffer of its exact size: a playlist of millions of tiny
    // channels would otherwise cost many times its size in channel records and a JSON tree.
    static constexpr std::string_view kHead = R"({"channels":)", kTail = R"(,"ok":true})";
    // With a null buffer the call only measures; the second call writes. Both passes must see the
    // same text and yield the same length, or the write would not fit the buffer.
    const std::size_t size = media::m3u_channels_json(*text, nullptr);
    // The head is 12 bytes and the tail 11, so channels of 2 bytes need 12 + 2 + 11 + 1 = 26
    // bytes, with the terminator at index 25.
    char* reply = new char[kHead.size() + size + kTail.size() + 1];
    std::memcpy(reply, kHead.data(), kHead.size());
    media::m3u_channels_json(*text, reply + kHead.size());
    std::memcpy(reply + kHead.size() + size, kTail.data(), kTail.size());
    reply[kHead.size() + size + kTail.size()] = '\0';
    return reply;
  });
}

char* tavro_engine_sync_all(int32_t force) {
  return envelope_export([&]() -> Outcome {
    auto engine = take_engine();
    if (!engine) return fail(kEngineNotInitialized);
    // The context borrows the keys and the coordinator as raw pointers, so it must not outlive the
    // engine reference above. The coordinator belongs to the engine, which lets concurrent calls
    // on one engine share it.
    ota::SyncContext context{engine->dirs(), &engine->pinned_keys, ota::make_http_fetch(engine->edge_http), engine->sync.get()};
    return Json{{"domains", ota::sync_all(context, engine->edge_base_url, force != 0,
                                          [](std::string_view text) { return redact_message(text); })}};
  });
}

// Pairs with the new[] in to_c_string and in the playlist export, so replies must not be allocated
// any other way. Null is ignored; a pointer may be passed only once.
void tavro_engine_free_string(char* value) {
  try {
    delete[] value;
  } catch (...) {
  }
}

}  // extern "C"
