#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::wasm {

// Parses one WebAssembly text module — `(module $name? field*)` or a bare sequence of module fields — and returns
// its binary encoding. Covers WebAssembly 2.0 without SIMD. The text is untrusted: every malformed input yields an
// error message of the form "line L, column C: ...", nesting and input size are bounded, and typing is left to the
// validator that runs on the binary.
std::expected<std::vector<std::uint8_t>, std::string> wat_to_wasm(std::string_view text);

}  // namespace tavro::wasm
