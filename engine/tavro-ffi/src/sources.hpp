#pragma once
// The two resolution exports at the boundary: their requests read, the source-resolution
// component called, its answer written.

#include "engine.hpp"
#include "frame.hpp"
#include "tavro/sources/source.hpp"

namespace tavro::ffi {

// The installed engine as source resolution reaches it.
sources::SourceContext source_context(const Engine& engine);

// The bodies of tavro_engine_resolve_source and tavro_engine_invoke_resolver after the request has
// been parsed and the engine taken.
Outcome resolve_source(const Engine& engine, const Json& request);
Outcome invoke_resolver(const Engine& engine, const Json& request);

}  // namespace tavro::ffi
