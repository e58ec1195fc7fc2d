// Hostile module bytes: loading (compile, import check, probe) and the decoder entry points must
// answer with a value, never crash. Resolver calls are left out: their fuel allowance makes a
// looping input run for seconds.
#include <cstddef>
#include <cstdint>
#include <span>

#include "tavro/base/hex.hpp"
#include "tavro/hostops/crypto.hpp"
#include "tavro/wasm/plugin_runtime.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto runtime = tavro::wasm::PluginRuntime::new_bounded(nullptr, 4);
  const std::span<const std::uint8_t> bytes(data, size);
  const std::string digest = tavro::base::hex_lower(tavro::hostops::op_sha256(bytes));
  auto info = runtime->load_module("fuzz", bytes, digest);
  if (!info) return 0;
  static constexpr std::uint8_t kInput[] = {0x47, 1, 2, 3, 4, 5, 6, 7};
  static constexpr std::uint8_t kParams[] = {'{', '}'};
  (void)runtime->decode_playlist("fuzz", kInput, kParams);
  (void)runtime->decode_key("fuzz", kInput, kParams);
  (void)runtime->decode_segment("fuzz", kInput, -1, kParams);
  return 0;
}
