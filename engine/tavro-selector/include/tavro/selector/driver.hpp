#pragma once
// The selection driver: races the candidates in two timed stages and returns the one to play.

#include <expected>
#include <memory>

#include "tavro/selector/probe.hpp"
#include "tavro/selector/records.hpp"

namespace tavro::selector {

// Runs on the caller's runtime (it spawns its workers on strands of the current executor). Every
// worker, probe, permit and probe session except the winner's has ended when it returns.
Task<std::expected<SelectionResult, SelectError>> select_fastest_variant(SelectionRequest request,
                                                                         std::shared_ptr<http::HttpClient> http,
                                                                         std::shared_ptr<ProxyAccess> proxy,
                                                                         std::shared_ptr<HopTransport> transport);

// Builds the run's own runtime (two worker threads), blocks on select_fastest_variant and takes
// the runtime down again. nullopt when the runtime could not be started.
std::optional<std::expected<SelectionResult, SelectError>> run_selection(SelectionRequest request,
                                                                         std::shared_ptr<http::HttpClient> http,
                                                                         std::shared_ptr<ProxyAccess> proxy,
                                                                         std::shared_ptr<HopTransport> transport);

}  // namespace tavro::selector
