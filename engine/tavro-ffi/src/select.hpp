#pragma once
// tavro_engine_select_fastest: reading the request into a selection request, and writing the
// outcome back as the reply.

#include <expected>
#include <string>

#include "engine.hpp"
#include "frame.hpp"
#include "tavro/selector/probe.hpp"
#include "tavro/selector/records.hpp"

namespace tavro::ffi {

// The selection request the JSON asks for, or the message that ends the call. Writes the
// engine's warning line for an invalid "budgetMs" / "remainingMs" to `warnings` (stderr in the
// export).
std::expected<selector::SelectionRequest, std::string> read_selection_request(const Json& request,
                                                                              std::FILE* warnings);

Json selection_reply(const selector::SelectionResult& result);

// The running proxy as selection reaches it: sessions, warm entries, removal.
std::shared_ptr<selector::ProxyAccess> selection_proxy_access(const ProxyHandle& proxy);

// The export's body after the request has been parsed and the engine taken.
Outcome select_fastest(const Engine& engine, const Json& request);

}  // namespace tavro::ffi
