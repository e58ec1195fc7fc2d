/*
 * Turns a resolution request into a stream description. The record's runtime selects a recipe run
 * or a WebAssembly resolver, and both paths are reduced to the same three values: URL, headers and
 * optional decoder id. When a decoder id is present, the decoder is made ready first and a proxy
 * session is then opened, whose URL takes the place of the direct one. Both runtimes draw on a
 * request budget created afresh for each call, and each failing step ends the call with an error
 * string.
 */
#include "tavro/sources/resolve.hpp"

#include <fmt/format.h>

#include "tavro/http/client.hpp"
#include "tavro/recipe/runner.hpp"
#include "tavro/sources/decoders.hpp"
#include "tavro/sources/invoke.hpp"
#include "fail.hpp"

namespace tavro::sources {

namespace {

using detail::fail;

struct StreamChoice {
  std::string url;
  HeaderListMap headers;
  std::optional<std::string> decoder_id;
};

// Loads the artifact, parses it as a recipe spec, runs it and checks the output, stopping at the
// first failure. The URL is mandatory, while headers and decoder id may be absent.
std::expected<StreamChoice, std::string> run_recipe(const SourceContext& context, const SourceRecord& record,
                                                    const Json& params, http::RequestBudget& budget) {
  auto bytes = ota::load_resolver_artifact(context.dirs, record.domain, record.entry);
  if (!bytes) return fail(error_text(bytes.error()));
  auto spec = recipe::parse_recipe_spec(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!spec) return fail("invalid recipe artifact");
  auto output = context.recipes->run(*spec, params, record.entry.config, budget);
  if (!output) return fail(error_text(output.error()));
  // Output that is not an object leaves the pointer null, so it ends in the same error as a
  // missing, non-string or empty URL.
  const Json* url = output->is_object() && output->contains("url") ? &(*output)["url"] : nullptr;
  if (url == nullptr || !url->is_string() || url->get_ref<const std::string&>().empty()) {
    return fail("recipe output missing \"url\"");
  }
  StreamChoice choice;
  choice.url = url->get<std::string>();
  // The URL check above has already proved that the output is an object. An absent key is passed
  // on as null, which parses to an empty header list.
  const auto h = output->find("headers");
  auto list = parse_header_list(h == output->end() ? nullptr : &*h);
  if (!list) return fail(list.error());
  choice.headers = std::move(*list);
  // Anything but an object holding a string decoderId leaves the id unset, and the stream then
  // stays direct.
  if (const auto proxy = output->find("proxy"); proxy != output->end() && proxy->is_object()) {
    if (const auto id = proxy->find("decoderId"); id != proxy->end() && id->is_string()) {
      choice.decoder_id = id->get<std::string>();
    }
  }
  return choice;
}

}  // namespace

std::expected<ResolvedStream, std::string> resolve_source(const SourceContext& context, ResolutionRequest resolution) {
  const std::string& source_id = resolution.source_id;
  const SourceRecord& record = resolution.record;
  // Both values are serialized before a runtime is chosen, so unserializable input fails before
  // any resolver runs.
  const auto params_bytes = value_to_json_bytes(resolution.params);
  if (!params_bytes) return fail("params are not JSON-serializable");
  const auto config_bytes = value_to_json_bytes(record.entry.config);
  if (!config_bytes) return fail("source config is not JSON-serializable");
  const auto budget = http::RequestBudget::new_(http::kCallRequestBudget);

  StreamChoice choice;
  if (record.entry.runtime == "recipe") {
    auto chosen = run_recipe(context, record, resolution.params, *budget);
    if (!chosen) return fail(chosen.error());
    choice = std::move(*chosen);
  } else if (record.entry.runtime == "wasm") {
    auto resolved = resolve_wasm_source(context, record, source_id, *params_bytes, *config_bytes, budget);
    if (!resolved) return fail(resolved.error());
    choice = {std::move(resolved->stream_url), std::move(resolved->headers), std::move(resolved->decoder_id)};
  } else {
    return fail(fmt::format("unsupported runtime \"{}\"", record.entry.runtime));
  }

  // Both URL fields start out equal. If a session opens, only stream.url is replaced, so the other
  // keeps the resolver's own URL.
  ResolvedStream stream{source_id, choice.url, choice.url, std::move(choice.headers), std::nullopt};
  if (choice.decoder_id) {
    if (auto ready = ensure_decoder(context, record.domain, record.manifest, *choice.decoder_id); !ready) {
      return fail(ready.error());
    }
    auto session = open_decoder_session(context.proxy, choice.url, *choice.decoder_id, *params_bytes, stream.headers);
    if (!session) return fail(session.error());
    stream.session_id = std::move(session->first);
    stream.url = std::move(session->second);
  }
  return stream;
}

}  // namespace tavro::sources
