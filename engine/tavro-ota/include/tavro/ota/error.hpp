#pragma once
// The error of the catalogue: one kind, its payload, and a fixed display text per kind.

#include <cstdint>
#include <string>
#include <string_view>

namespace tavro::ota {

enum class ManifestErrorKind : std::uint8_t {
  Security,      // "security rejection: {}"  (the guard's display text)
  Http,          // "http error: {}"          (the HTTP client's display text)
  Io,            // "io error: {}"
  Json,          // "invalid JSON: {}"
  Base64,        // "invalid base64: {}"
  Envelope,      // "invalid manifest envelope: {}"
  UnknownKeyId,  // "unknown keyId {} (not pinned)"
  SigningKey,    // "invalid signing key: {}"
  KeyMismatch,   // "signing key mismatch: {}"
  Invalid,       // "invalid manifest: {}"
  AntiReplay,    // "anti-replay rejection: incoming revision {} < stored {}"
  Sha,           // "SHA-256 mismatch for {}"
  Module,        // "invalid module bytes: {}"
  FieldLeak,     // "public field leak: {}"
  FetchStatus,   // "fetch of {} failed with HTTP {}"
  Path,          // "invalid path: {}"  (the last kind: error.cpp's table is indexed by kind)
};

struct ManifestError {
  ManifestErrorKind kind = ManifestErrorKind::Invalid;
  // The payload text: the nested error's display text (Security, Http, Io), the key id, the artifact
  // file, the URL (FetchStatus) or the message. Unused by AntiReplay.
  std::string text;
  std::uint64_t incoming = 0;  // AntiReplay
  std::uint64_t stored = 0;    // AntiReplay
  std::uint16_t status = 0;    // FetchStatus

  static ManifestError make(ManifestErrorKind kind, std::string text) { return {kind, std::move(text)}; }
  static ManifestError anti_replay(std::uint64_t incoming, std::uint64_t stored) {
    return {ManifestErrorKind::AntiReplay, {}, incoming, stored};
  }
  static ManifestError fetch_status(std::uint16_t status, std::string url) {
    return {ManifestErrorKind::FetchStatus, std::move(url), 0, 0, status};
  }

  // The fixed display text with the payload filled in (not yet redacted).
  std::string to_string() const;
  bool operator==(const ManifestError&) const = default;
};

}  // namespace tavro::ota
