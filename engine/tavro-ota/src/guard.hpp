#pragma once
// The catalogue's view of the security guard: signature and digest checks whose failures carry the
// guard's display text.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace tavro::ota::detail {

std::expected<void, std::string> guard_verify_ed25519(const std::array<std::uint8_t, 32>& public_key,
                                                      std::span<const std::uint8_t> message,
                                                      std::span<const std::uint8_t> signature);
std::expected<void, std::string> guard_verify_sha256_hex(std::span<const std::uint8_t> data,
                                                         std::string_view expected_hex);

}  // namespace tavro::ota::detail
