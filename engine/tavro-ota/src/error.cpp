#include <tavro/ota/error.hpp>

#include <array>

#include <fmt/format.h>

namespace tavro::ota {
namespace {

// The display texts in the order of ManifestErrorKind: {0} is the text payload, {1} and {2} the
// incoming and stored revisions, {3} the HTTP status.
constexpr std::array<std::string_view, 16> kTexts{
    "security rejection: {0}",
    "http error: {0}",
    "io error: {0}",
    "invalid JSON: {0}",
    "invalid base64: {0}",
    "invalid manifest envelope: {0}",
    "unknown keyId {0} (not pinned)",
    "invalid signing key: {0}",
    "signing key mismatch: {0}",
    "invalid manifest: {0}",
    "anti-replay rejection: incoming revision {1} < stored {2}",
    "SHA-256 mismatch for {0}",
    "invalid module bytes: {0}",
    "public field leak: {0}",
    "fetch of {0} failed with HTTP {3}",
    "invalid path: {0}",
};
static_assert(kTexts.size() == static_cast<std::size_t>(ManifestErrorKind::Path) + 1);

}  // namespace

std::string ManifestError::to_string() const {
  return fmt::format(fmt::runtime(kTexts[static_cast<std::size_t>(kind)]), text, incoming, stored, status);
}

}  // namespace tavro::ota
