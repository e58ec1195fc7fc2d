#include <tavro/ota/error.hpp>

#include <fmt/format.h>

namespace tavro::ota {

std::string ManifestError::display() const {
  switch (kind) {
    case ManifestErrorKind::Security: return fmt::format("security rejection: {}", text);
    case ManifestErrorKind::Http: return fmt::format("http error: {}", text);
    case ManifestErrorKind::Io: return fmt::format("io error: {}", text);
    case ManifestErrorKind::Json: return fmt::format("invalid JSON: {}", text);
    case ManifestErrorKind::Base64: return fmt::format("invalid base64: {}", text);
    case ManifestErrorKind::Envelope: return fmt::format("invalid manifest envelope: {}", text);
    case ManifestErrorKind::UnknownKeyId: return fmt::format("unknown keyId {} (not pinned)", text);
    case ManifestErrorKind::SigningKey: return fmt::format("invalid signing key: {}", text);
    case ManifestErrorKind::KeyMismatch: return fmt::format("signing key mismatch: {}", text);
    case ManifestErrorKind::Invalid: return fmt::format("invalid manifest: {}", text);
    case ManifestErrorKind::AntiReplay:
      return fmt::format("anti-replay rejection: incoming revision {} < stored {}", incoming, stored);
    case ManifestErrorKind::Sha: return fmt::format("SHA-256 mismatch for {}", text);
    case ManifestErrorKind::Module: return fmt::format("invalid module bytes: {}", text);
    case ManifestErrorKind::FieldLeak: return fmt::format("public field leak: {}", text);
    case ManifestErrorKind::FetchStatus: return fmt::format("fetch of {} failed with HTTP {}", text, status);
    case ManifestErrorKind::Path: return fmt::format("invalid path: {}", text);
  }
  return text;
}

}  // namespace tavro::ota
