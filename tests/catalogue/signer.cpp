#include "signer.hpp"

#include <memory>
#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <tavro/base/base64.hpp>
#include <tavro/base/json.hpp>

namespace tavro::ota::testkit {
namespace {

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

}  // namespace

TestKey TestKey::generate() {
  TestKey key;
  if (RAND_bytes(key.m_seed.data(), static_cast<int>(key.m_seed.size())) != 1) throw std::runtime_error("RAND_bytes");
  PKey pkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, key.m_seed.data(), key.m_seed.size()),
            &EVP_PKEY_free);
  std::size_t len = key.m_public.size();
  if (!pkey || EVP_PKEY_get_raw_public_key(pkey.get(), key.m_public.data(), &len) != 1 || len != 32) {
    throw std::runtime_error("Ed25519 key generation failed");
  }
  return key;
}

std::string TestKey::sign(std::string_view message) const {
  PKey pkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, m_seed.data(), m_seed.size()), &EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  std::string signature(64, '\0');
  std::size_t len = signature.size();
  if (!pkey || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1 ||
      EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &len,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1 ||
      len != 64) {
    throw std::runtime_error("Ed25519 signing failed");
  }
  return signature;
}

EnvelopeParts sign_parts(const TestKey& key, std::string_view key_id, std::string_view payload) {
  return {1, std::string(key_id), base::base64_encode(key.sign(payload)), base::base64_encode(payload)};
}

std::string envelope_text(const EnvelopeParts& parts) {
  base::Json env = {{"envelopeVersion", parts.envelope_version},
                    {"keyId", parts.key_id},
                    {"signature", parts.signature_b64},
                    {"payloadB64", parts.payload_b64}};
  return base::write_json(env);
}

std::string sign_manifest(const TestKey& key, std::string_view key_id, std::string_view payload) {
  return envelope_text(sign_parts(key, key_id, payload));
}

PinnedKeys TestKeyring::pinned() const {
  return {{"2026-01", main.public_key()}, {"sports-2026-01", sports.public_key()}};
}

}  // namespace tavro::ota::testkit
