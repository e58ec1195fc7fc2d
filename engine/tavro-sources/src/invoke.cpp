/*
 * Runs a source's WebAssembly resolver and reads what it returns. Both entry points load the
 * module under the source id, invoke it with params and config as JSON bytes, and parse the output
 * strictly. invoke_resolver serialises those inputs itself and returns the parsed JSON whole,
 * while resolve_wasm_source takes them ready-made and extracts the stream URL, headers and decoder
 * id. The first step to fail ends the call with its message.
 */
#include "tavro/sources/invoke.hpp"

#include <fmt/format.h>

#include "tavro/base/text.hpp"
#include "tavro/http/client.hpp"
#include "tavro/ota/catalogue.hpp"
#include "tavro/wasm/plugin_runtime.hpp"
#include "fail.hpp"

namespace tavro::sources {
namespace {

using detail::fail;

// The view borrows the text's storage, so the string behind it has to outlive the use of the view.
wasm::ByteView bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Loads the source's resolver module into the runtime under the source id.
std::expected<void, std::string> load_resolver_module(const SourceContext& context, const SourceRecord& record,
                                                      const std::string& source_id) {
  auto bytes = ota::load_resolver_artifact(context.dirs, record.domain, record.entry);
  if (!bytes) return fail(error_text(bytes.error()));
  // The source id used here is the name run_resolver later invokes, so loading has to come first
  // and with the same id.
  auto loaded = context.plugins->load_module(source_id, *bytes, record.entry.sha256);
  if (!loaded) return fail(error_text(loaded.error()));
  return {};
}

std::expected<std::string, std::string> run_resolver(const SourceContext& context, const std::string& source_id,
                                                     const std::string& params_bytes, const std::string& config_bytes,
                                                     std::shared_ptr<http::RequestBudget> budget) {
  auto output = context.plugins->invoke_resolver(source_id, "invoke_resolver", bytes_of(params_bytes),
                                                      bytes_of(config_bytes), std::move(budget));
  if (!output) return fail(error_text(output.error()));
  // Built from the iterator range, so a NUL byte in the output is kept and parse_resolver_output
  // can reject it.
  return std::string(output->begin(), output->end());
}

}  // namespace

std::expected<Json, std::string> parse_resolver_output(std::string_view bytes) {
  // The same rules as a request: well-formed UTF-8 and one strict JSON value. JSON never holds a
  // raw NUL, and a request (a C string) cannot, so output with one is invalid as it stands.
  if (bytes.find('\0') != std::string_view::npos || !base::is_valid_utf8(bytes)) {
    return fail("resolver returned invalid JSON");
  }
  auto parsed = base::parse_json(bytes);
  if (!parsed) return fail("resolver returned invalid JSON");
  return std::move(*parsed);
}

std::expected<std::string, std::string> resolver_stream_url(const Json& output) {
  if (output.is_object()) {
    // The order of this list decides, not the order in the output: {"src":"a","streamUrl":"b"}
    // gives "b". An empty or non-string value is passed over, so {"url":"","src":"a"} gives "a".
    for (const char* key : {"url", "streamUrl", "src"}) {
      const auto it = output.find(key);
      if (it != output.end() && it->is_string() && !it->get_ref<const std::string&>().empty()) {
        return it->get<std::string>();
      }
    }
  }
  return fail("resolver output missing stream url");
}

// Has no error result: output that does not parse, is not an object or lacks a usable id gives the
// fallback, which may itself be empty.
std::optional<std::string> resolver_proxy_decoder_id(std::string_view output_bytes,
                                                     const std::optional<std::string>& fallback) {
  if (auto output = parse_resolver_output(output_bytes); output && output->is_object()) {
    if (const auto proxy = output->find("proxy"); proxy != output->end() && proxy->is_object()) {
      const auto id = proxy->find("decoderId");
      // The type test has to come before get_ref, which requires the value to be a string.
      if (id != proxy->end() && id->is_string() && !id->get_ref<const std::string&>().empty()) {
        return id->get<std::string>();
      }
    }
  }
  return fallback;
}

std::expected<WasmResolution, std::string> resolve_wasm_source(const SourceContext& context,
                                                               const SourceRecord& record,
                                                               const std::string& source_id,
                                                               const std::string& params_bytes,
                                                               const std::string& config_bytes,
                                                               std::shared_ptr<http::RequestBudget> budget) {
  if (auto loaded = load_resolver_module(context, record, source_id); !loaded) return fail(loaded.error());
  auto output_bytes = run_resolver(context, source_id, params_bytes, config_bytes, std::move(budget));
  if (!output_bytes) return fail(output_bytes.error());
  auto output = parse_resolver_output(*output_bytes);
  if (!output) return fail(output.error());
  auto url = resolver_stream_url(*output);
  if (!url) return fail(url.error());
  // Stays null when the output has no headers, which parse_header_list reads as an empty list.
  // Otherwise it points into output, which must stay alive and unchanged until the list is parsed.
  const Json* headers = nullptr;
  if (output->is_object()) {
    if (const auto it = output->find("headers"); it != output->end()) headers = &*it;
  }
  auto list = parse_header_list(headers);
  // Headers that break the limits or have the wrong shape fail the whole resolution, even though a
  // stream URL was found.
  if (!list) return fail(list.error());
  // The resolver's own decoder choice overrides the catalogue entry's required_decoder. Only the
  // id is returned; no decoder is registered and no session opened here.
  return WasmResolution{std::move(*url), std::move(*list),
                        resolver_proxy_decoder_id(*output_bytes, record.entry.required_decoder)};
}

std::expected<Json, std::string> invoke_resolver(const SourceContext& context, const ResolutionRequest& resolution) {
  const std::string& source_id = resolution.source_id;
  const Json& params = resolution.params;
  const SourceRecord& record = resolution.record;
  // Tested before anything is loaded, so an entry of another runtime never reaches the plugin
  // runtime. resolve_wasm_source makes no such test and relies on its caller for it.
  if (record.entry.runtime != "wasm") {
    return fail(fmt::format("generic invoke not supported for runtime \"{}\" (source \"{}\")", record.entry.runtime,
                            source_id));
  }
  if (auto loaded = load_resolver_module(context, record, source_id); !loaded) return fail(loaded.error());
  const auto params_bytes = value_to_json_bytes(params);
  if (!params_bytes) return fail("params are not JSON-serializable");
  const auto config_bytes = value_to_json_bytes(record.entry.config);
  if (!config_bytes) return fail("source config is not JSON-serializable");

  // Each call gets a request budget of its own, whereas resolve_wasm_source spends the one its
  // caller passes in.
  auto output = run_resolver(context, source_id, *params_bytes, *config_bytes,
                             http::RequestBudget::new_(http::kCallRequestBudget));
  if (!output) return fail(output.error());
  // No stream URL is required here: an output such as {"items":[]} is a valid result, though
  // resolve_wasm_source would refuse it.
  return parse_resolver_output(*output);
}

}  // namespace tavro::sources
