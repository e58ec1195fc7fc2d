#pragma once
// Test-only manifest signer: Ed25519 keys generated at test time and envelopes built from manifest
// JSON exactly as a publisher would (sign the payload bytes, base64 both).

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <tavro/ota/manifest.hpp>

namespace tavro::ota::testkit {

class TestKey {
 public:
  static TestKey generate();
  // The key of an Ed25519 private key file (PEM), such as the build's catalogue signing key.
  static TestKey from_pem_file(const std::string& path);
  const std::array<std::uint8_t, 32>& public_key() const { return m_public; }
  // The 64-byte signature over the bytes.
  std::string sign(std::string_view message) const;

 private:
  std::array<std::uint8_t, 32> m_public{};
  std::array<std::uint8_t, 32> m_seed{};
};

struct EnvelopeParts {
  std::uint32_t envelope_version = 1;
  std::string key_id;
  std::string signature_b64;
  std::string payload_b64;
};

// Signs `payload` and returns the envelope's parts (for tests that tamper with one of them).
EnvelopeParts sign_parts(const TestKey& key, std::string_view key_id, std::string_view payload);
// The envelope JSON text of the parts.
std::string envelope_text(const EnvelopeParts& parts);
// Manifest JSON text in, envelope JSON text out.
std::string sign_manifest(const TestKey& key, std::string_view key_id, std::string_view payload);

// Two keys under the engine's key ids, and the pinned map a test engine uses for them.
struct TestKeyring {
  TestKey main = TestKey::generate();
  TestKey sports = TestKey::generate();
  PinnedKeys pinned() const;
  const TestKey& for_id(std::string_view key_id) const { return key_id == "sports-2026-01" ? sports : main; }
};

}  // namespace tavro::ota::testkit
