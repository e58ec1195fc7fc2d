/*
 * Connects the two resolution exports to the source-resolution component. Both calls read the same
 * request shape through one helper, which also begins the resolution, and then differ only in what
 * they run: one returns a stream with its URLs, headers and session, the other the resolver's raw
 * result. Any error string is passed up unchanged.
 */
#include "sources.hpp"

#include "tavro/sources/invoke.hpp"
#include "tavro/sources/resolve.hpp"

namespace tavro::ffi {
namespace {

// "sourceId", "mediaType" and "params" (an object when present).
std::expected<sources::ResolutionRequest, std::string> read_resolution_request(const Engine& engine,
                                                                              const Json& request) {
  // Checked before "params", so a request wrong in both places reports the source id.
  auto source_id = required_string(request, "sourceId");
  if (!source_id) return std::unexpected(source_id.error());
  const std::optional<std::string> media_type = optional_string(request, "mediaType");
  Json params = Json::object();
  if (request.is_object()) {
    if (const auto it = request.find("params"); it != request.end()) {
      // Absent parameters become an empty object, but an explicit null is refused, because null is
      // not an object.
      if (!it->is_object()) return std::unexpected(std::string("\"params\" must be an object"));
      params = *it;
    }
  }
  return sources::begin_resolution(source_context(engine), std::move(*source_id), media_type, std::move(params));
}

}  // namespace

// The context borrows raw pointers to the engine's keys, plugins and recipes, so it must not
// outlive the engine; only the proxy state is passed as a shared handle.
sources::SourceContext source_context(const Engine& engine) {
  return {engine.dirs(), &engine.pinned_keys, engine.parts.plugins.get(), engine.parts.recipes.get(),
          engine.proxy.shared};
}

Outcome resolve_source(const Engine& engine, const Json& request) {
  auto resolution = read_resolution_request(engine, request);
  if (!resolution) return std::unexpected(resolution.error());
  // The context is built again from the same engine, and the resolution is given up to the call.
  auto stream = sources::resolve_source(source_context(engine), std::move(*resolution));
  if (!stream) return std::unexpected(stream.error());
  return Json{{"sourceId", stream->source_id},
              {"url", stream->url},
              {"upstreamUrl", stream->upstream_url},
              {"headers", sources::headers_json(stream->headers)},
              {"sessionId", stream->session_id ? Json(*stream->session_id) : Json(nullptr)}};
}

Outcome invoke_resolver(const Engine& engine, const Json& request) {
  auto resolution = read_resolution_request(engine, request);
  if (!resolution) return std::unexpected(resolution.error());
  auto result = sources::invoke_resolver(source_context(engine), *resolution);
  if (!result) return std::unexpected(result.error());
  return Json{{"result", std::move(*result)}};
}

}  // namespace tavro::ffi
