#pragma once
// The loopback media proxy: lifecycle, shared state and statistics.

#include <atomic>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tavro/proxy/cancel.hpp"
#include "tavro/proxy/error.hpp"
#include "tavro/proxy/sessions.hpp"
#include "tavro/proxy/wire.hpp"

namespace tavro::http {
class HttpClient;
}
namespace tavro::wasm {
class PluginRuntime;
}

namespace tavro::proxy {

struct ProxyStats {
  std::uint16_t port = 0;
  std::uint64_t active_sessions = 0;
  std::uint64_t warm_entries = 0;
  std::uint64_t segments_decoded = 0;
  std::uint64_t decode_errors = 0;
};

// The proxy's worker-side resources: the decoding permits and the blocking pools (defined where
// the routes use them).
struct ProxyRuntime;

struct ServerState {
  std::shared_ptr<CancelToken> root_token;
  std::uint16_t port = 0;
};

// Shared by the engine (through its proxy handle), by every request being served, and weakly by
// the accept loop.
struct ProxyShared {
  std::shared_ptr<http::HttpClient> http;
  std::shared_ptr<wasm::PluginRuntime> plugins;

  std::mutex sessions_mutex;
  SessionTable sessions;

  std::mutex server_mutex;
  ServerState server;

  std::mutex decoders_mutex;
  std::map<std::string, std::uint32_t> decoders;  // decoder id -> capability bits

  std::shared_ptr<ProxyRuntime> runtime;

  std::atomic<std::uint64_t> segments_decoded{0};
  std::atomic<std::uint64_t> decode_errors{0};
};

// Binds 127.0.0.1 on a port the system assigns and starts the thread "tavro-media-proxy" with its
// two-worker runtime. The port is known on return; connections wait in the backlog until the
// accept loop runs.
std::expected<std::shared_ptr<ProxyShared>, ProxyError> start_proxy(std::shared_ptr<http::HttpClient> http,
                                                                     std::shared_ptr<wasm::PluginRuntime> plugins);

// Marks the proxy stopped (port 0), ends the accept loop and cancels and forgets every session.
// Returns without waiting for the proxy thread. Idempotent.
void stop_proxy(ProxyShared& proxy);

ProxyStats proxy_stats(ProxyShared& proxy);

// "http://127.0.0.1:{port}" (port 0 once stopped).
std::string proxy_base_url(ProxyShared& proxy);

// The capability bits of the decoder registered under the id, or nothing when none is.
std::optional<std::uint32_t> find_decoder(ProxyShared& proxy, std::string_view decoder_id);

// Loads the module into the proxy's plugin runtime under the decoder id (digest checked) and
// records its capabilities, replacing an earlier record of the id. A load failure is Decoder
// with the plugin error's text.
std::expected<void, ProxyError> register_decoder(ProxyShared& proxy, std::string_view decoder_id,
                                                 std::span<const std::uint8_t> module_bytes,
                                                 std::string_view expected_sha256);

}  // namespace tavro::proxy
