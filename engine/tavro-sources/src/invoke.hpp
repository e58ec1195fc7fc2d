#pragma once
// WebAssembly resolvers at the C boundary: the invoke export's body, the WebAssembly branch of
// source resolution, and the decoders a resolved stream needs.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine.hpp"
#include "frame.hpp"
#include "resolve.hpp"
#include "tavro/wasm/plugin_runtime.hpp"

namespace tavro::http {
class RequestBudget;
}

namespace tavro::ffi {

std::string plugin_error_to_ffi(const wasm::PluginError& error);
std::string proxy_error_to_ffi(const proxy::ProxyError& error);

// The body of tavro_engine_invoke_resolver after the request has been parsed and the engine taken.
Outcome invoke_resolver(const Engine& engine, const Json& request);

// The guest's output read with the request reader's rules, or "resolver returned invalid JSON".
std::expected<Json, std::string> parse_resolver_output(std::string_view bytes);
// The first of "url", "streamUrl", "src" that is a non-empty string.
std::expected<std::string, std::string> resolver_stream_url(const Json& output);
// A non-empty output "proxy" "decoderId", else the fallback.
std::optional<std::string> resolver_proxy_decoder_id(std::string_view output_bytes,
                                                     const std::optional<std::string>& fallback);

struct WasmResolution {
  std::string stream_url;
  HeaderListMap headers;
  std::optional<std::string> decoder_id;
};

// Loads the source's module and runs its resolver with the serialised params and config.
std::expected<WasmResolution, std::string> resolve_wasm_source(const Engine& engine, const SourceRecord& record,
                                                               const std::string& source_id,
                                                               const std::string& params_bytes,
                                                               const std::string& config_bytes,
                                                               std::shared_ptr<http::RequestBudget> budget);

// Registers the decoder with the proxy unless it already is, from the source's own manifest.
std::expected<void, std::string> ensure_decoder(const Engine& engine, const std::string& domain,
                                                const ota::V3Manifest& manifest, const std::string& decoder_id);

// A proxy session that plays the stream through the decoder: (session id, local URL).
std::expected<std::pair<std::string, std::string>, std::string> open_decoder_session(
    const ProxyHandle& proxy, const std::string& stream_url, const std::string& decoder_id,
    const std::string& params_bytes, const HeaderListMap& headers);

}  // namespace tavro::ffi
