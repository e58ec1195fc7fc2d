// The catalogue's checks go through the engine's security guard; its display text is the payload
// of ManifestError::Security.

#include "guard.hpp"

#include <tavro/http/security.hpp>

namespace tavro::ota::detail {

std::expected<void, std::string> guard_verify_ed25519(const std::array<std::uint8_t, 32>& public_key,
                                                      std::span<const std::uint8_t> message,
                                                      std::span<const std::uint8_t> signature) {
  // The length is checked first because the fixed 64-byte span below requires that many bytes
  // behind its pointer. A 63-byte signature returns the bad-signature text without reaching the
  // verifier.
  if (signature.size() != 64) return std::unexpected(http::SecurityError::bad_signature().to_string());
  auto ok = http::verify_ed25519(std::span<const std::uint8_t, 32>(public_key), message,
                                 std::span<const std::uint8_t, 64>(signature.data(), 64));
  if (!ok) return std::unexpected(ok.error().to_string());
  return {};
}

// Success is an empty expected, so callers test it like a bool. load_artifact does just that and
// reports its own `Sha` error, leaving this text unused there.
std::expected<void, std::string> guard_verify_sha256_hex(std::span<const std::uint8_t> data,
                                                         std::string_view expected_hex) {
  auto ok = http::verify_sha256_hex(data, expected_hex);
  if (!ok) return std::unexpected(ok.error().to_string());
  return {};
}

}  // namespace tavro::ota::detail
