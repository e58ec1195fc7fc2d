/*
 * Runs one function of a nested WebAssembly module in a fresh store without host functions and
 * returns the bytes it produced. The input goes in through the guest's own alloc, a second alloc
 * provides the output buffer, and the function returns the output length or a negative code.
 * Nothing is kept between calls: the module is compiled, instantiated and dropped each time.
 * Compile, link and guest failures come back as PluginError values.
 */
#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "host.hpp"
#include "tavro/wasm/plugin_runtime.hpp"

namespace tavro::wasm {

PluginResult<Bytes> eval_provider(const Engine& engine, ByteView module_bytes, std::string_view func_name,
                                  ByteView input, std::uint64_t requested_cap,
                                  std::chrono::steady_clock::time_point deadline) {
  auto module = compile_module(engine, module_bytes);
  if (!module) return std::unexpected(PluginError::compile(module.error().message));
  if (const auto& imports = (*module)->imports(); !imports.empty()) {
    return std::unexpected(PluginError::import_rejected(fmt::format(
        "provider module imports {}::{}; the secondary sandbox allows no imports", imports[0].module, imports[0].name)));
  }
  // The minimum is taken in 64 bits before narrowing. A request of 2^32 + 5 is cut to
  // kPluginMemoryBytes, where a plain cast would have turned it into 5.
  const auto cap = static_cast<std::uint32_t>(std::min<std::uint64_t>(requested_cap, kPluginMemoryBytes));

  Store store(engine, plugin_store_limits());
  // The nested module runs inside its caller's guest call and within that call's time.
  if (deadline != std::chrono::steady_clock::time_point::max()) store.set_deadline(deadline);
  if (auto fuel = store.set_fuel(kProviderFuel); !fuel) return std::unexpected(PluginError::trapped(fuel.error().message));
  const Linker linker(engine);
  auto instance = linker.instantiate(store, *module);
  if (!instance) return std::unexpected(execution_error_to_plugin_error(instance.error()));
  const auto memory = instance->get_memory("memory");
  if (!memory) return std::unexpected(PluginError::missing_export("memory"));
  const auto alloc_func = instance->get_func("alloc");
  if (!alloc_func) return std::unexpected(PluginError::missing_export("alloc"));
  // typed() checks the signature, and a mismatch is reported just like an absent export.
  const auto alloc = alloc_func->typed<std::int32_t(std::int32_t)>();
  if (!alloc) return std::unexpected(PluginError::missing_export("alloc"));
  const auto func = instance->get_func(func_name);
  if (!func) return std::unexpected(PluginError::missing_export(std::string(func_name)));
  const auto typed = func->typed<std::int32_t(std::int32_t, std::int32_t, std::int32_t, std::int32_t)>();
  if (!typed) return std::unexpected(PluginError::missing_export(std::string(func_name)));

  if (input.size() > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(PluginError::invalid_input("provider input exceeds u32"));
  }
  const auto in_len = static_cast<std::uint32_t>(input.size());
  auto in_ptr = alloc->call(store, static_cast<std::int32_t>(in_len));
  if (!in_ptr) return std::unexpected(execution_error_to_plugin_error(in_ptr.error()));
  // Address 0 is accepted only for an empty input, because nothing is written there in that case.
  if (*in_ptr == 0 && in_len != 0) return std::unexpected(PluginError::trapped("provider alloc returned null"));
  if (in_len != 0) {
    if (auto w = memory->write(static_cast<std::uint32_t>(*in_ptr), input); !w) {
      return std::unexpected(PluginError::trapped(w.error().message));
    }
  }
  auto out_ptr = alloc->call(store, static_cast<std::int32_t>(cap));
  if (!out_ptr) return std::unexpected(execution_error_to_plugin_error(out_ptr.error()));
  if (*out_ptr == 0 && requested_cap != 0) return std::unexpected(PluginError::trapped("provider alloc returned null"));

  auto n = typed->call(store, *in_ptr, static_cast<std::int32_t>(in_len), *out_ptr, static_cast<std::int32_t>(cap));
  if (!n) return std::unexpected(execution_error_to_plugin_error(n.error()));
  if (*n < 0) return std::unexpected(PluginError::guest_error(*n));
  // The length is the guest's claim, so it is held against cap before the host buffer is sized.
  // With cap 16, a return of 20 becomes guest error -2, the code write_guest_output also uses for
  // a buffer that is too small.
  if (static_cast<std::uint32_t>(*n) > cap) return std::unexpected(PluginError::guest_error(-2));
  Bytes out(static_cast<std::uint32_t>(*n));
  if (!out.empty()) {
    if (auto r = memory->read(static_cast<std::uint32_t>(*out_ptr), out); !r) {
      return std::unexpected(PluginError::trapped(r.error().message));
    }
  }
  return out;
}

}  // namespace tavro::wasm
