#pragma once
// Shared helpers of the plugin runtime tests: small modules in text format around a bump
// allocator, digests, and the compiled C test plugins.

#include <fmt/format.h>

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "tavro/base/hex.hpp"
#include "tavro/hostops/crypto.hpp"
#include "tavro/wasm/plugin_runtime.hpp"

namespace tavro::wasm::testing {

inline ByteView bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}
inline std::string text_of(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }
inline std::string sha_of(std::string_view bytes) { return base::hex_lower(hostops::op_sha256(bytes_of(bytes))); }
inline std::string sha_of(const Bytes& bytes) { return base::hex_lower(hostops::op_sha256(bytes)); }

struct Plugin {
  std::string imports;           // import fields
  std::string body;              // extra fields (entry points, data, start)
  std::uint32_t caps = 15;       // capabilities
  std::string abi = "(i32.const 1)";
  bool with_alloc = true;
  bool with_dealloc = true;
  std::string memory = "(memory (export \"memory\") 1)";
};

// A plugin module in text format: memory, a growing bump allocator from 1024, dealloc,
// abi_version and capabilities, plus the given imports and fields.
inline std::string plugin_wat(const Plugin& p) {
  std::string alloc = R"((global $top (mut i32) (i32.const 1024))
  (func $alloc (export "alloc") (param $n i32) (result i32) (local $p i32) (local $end i32)
    (local.set $p (global.get $top))
    (local.set $end (i32.add (local.get $p) (local.get $n)))
    (if (i32.gt_u (local.get $end) (i32.mul (memory.size) (i32.const 65536)))
      (then (drop (memory.grow (i32.add (i32.shr_u (i32.sub (local.get $end) (i32.mul (memory.size) (i32.const 65536))) (i32.const 16)) (i32.const 1))))))
    (global.set $top (local.get $end))
    (local.get $p)))";
  return fmt::format(R"((module
  {}
  {}
  {}
  {}
  (func (export "abi_version") (result i32) {})
  (func (export "capabilities") (result i32) (i32.const {}))
  {}))",
                     p.imports, p.memory, p.with_alloc ? alloc : "",
                     p.with_dealloc ? "(func (export \"dealloc\") (param i32 i32))" : "", p.abi, p.caps, p.body);
}

inline Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
inline Bytes test_plugin(std::string_view name) {
  return read_file(fmt::format("{}/{}.wasm", TAVRO_TEST_PLUGIN_DIR, name));
}

}  // namespace tavro::wasm::testing
