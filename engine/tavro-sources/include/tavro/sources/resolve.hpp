#pragma once
// Resolution of a catalogue source to a playable stream, whatever its runtime.

#include <expected>
#include <optional>
#include <string>

#include "tavro/sources/source.hpp"

namespace tavro::sources {

struct ResolvedStream {
  std::string source_id;
  std::string url;           // what the player opens: the stream, or the proxy session playing it
  std::string upstream_url;  // the stream itself
  HeaderListMap headers;
  std::optional<std::string> session_id;  // the decoder session, when one plays the stream
};

// Runs the source's recipe or WebAssembly resolver and opens the decoder session its output asks for.
std::expected<ResolvedStream, std::string> resolve_source(const SourceContext& context, ResolutionRequest resolution);

}  // namespace tavro::sources
