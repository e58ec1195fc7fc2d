#pragma once
// WebAssembly resolvers: the generic invoke call, the WebAssembly branch of source resolution and
// the reading of a resolver's output.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tavro/sources/source.hpp"

namespace tavro::http {
class RequestBudget;
}

namespace tavro::sources {

// Runs the source's resolver on its parameters and config; its output read as JSON.
std::expected<Json, std::string> invoke_resolver(const SourceContext& context, const ResolutionRequest& resolution);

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
std::expected<WasmResolution, std::string> resolve_wasm_source(const SourceContext& context,
                                                               const SourceRecord& record,
                                                               const std::string& source_id,
                                                               const std::string& params_bytes,
                                                               const std::string& config_bytes,
                                                               std::shared_ptr<http::RequestBudget> budget);

}  // namespace tavro::sources
