#pragma once
// The data of one plugin store and the host import module "tavro_host".

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "tavro/wasm/engine.hpp"
#include "tavro/wasm/plugin_runtime.hpp"

namespace tavro::wasm {

struct HostCtx {
  std::shared_ptr<http::HttpClient> http_client;
  std::shared_ptr<http::RequestBudget> budget;  // resolver calls only
  std::uint32_t provider_depth = 0;
  bool network_allowed = false;
  // Wall-clock end of the guest call, checked whenever the guest enters the host.
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
  std::chrono::milliseconds timeout{0};
};

// Memory limit 32 MiB per memory, denied growth traps; instance, table and memory counts 10,000.
StoreLimits plugin_store_limits();

// The failure text of a guest call that ran past its wall-clock limit, whether the limit was noticed at a
// host call or by the engine inside guest code.
std::string time_limit_message(std::chrono::milliseconds timeout);

// `timeout`: the wall-clock limit of the store's guest call, when it has one (the engine's deadline trap is
// then reported with time_limit_message).
PluginError execution_error_to_plugin_error(const Error& error,
                                            std::optional<std::chrono::milliseconds> timeout = std::nullopt);

// A host-owned copy of guest bytes; nothing when the range lies outside the memory.
std::optional<Bytes> read_guest_bytes(Caller& caller, std::uint32_t offset, std::uint32_t length);
// -2 when data is longer than out_cap, 0 for empty data, -1 when the memory cannot take it, else the length.
std::int32_t write_guest_output(Caller& caller, std::uint32_t out_ptr, std::uint32_t out_cap, ByteView data);

// Registers the 13 ABI v1 functions under "tavro_host".
void define_host_imports(Linker& linker);

}  // namespace tavro::wasm
