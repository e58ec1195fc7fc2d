/*
 * Makes Ed25519 key pairs, from random bytes or from a PEM file, and wraps a payload in a signed
 * JSON envelope. A key is held as its raw seed and public half, and an OpenSSL key object is
 * rebuilt from the seed for each signature. Data flows from sign_manifest through sign_parts to
 * envelope_text, so a caller can stop after sign_parts and alter a field before the text is
 * written.
 */
#include "signer.hpp"

#include <cstdio>
#include <memory>
#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>

#include <tavro/base/base64.hpp>
#include <tavro/base/json.hpp>

namespace tavro::ota::testkit {
namespace {

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

}  // namespace

TestKey TestKey::generate() {
  TestKey key;
  // An Ed25519 private key is 32 random bytes, so the seed is drawn directly and the public half
  // is derived from it below.
  if (RAND_bytes(key.m_seed.data(), static_cast<int>(key.m_seed.size())) != 1) throw std::runtime_error("RAND_bytes");
  PKey pkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, key.m_seed.data(), key.m_seed.size()),
            &EVP_PKEY_free);
  // In: the buffer's capacity. Out: the bytes stored, which is why it is compared with 32
  // afterwards.
  std::size_t len = key.m_public.size();
  if (!pkey || EVP_PKEY_get_raw_public_key(pkey.get(), key.m_public.data(), &len) != 1 || len != 32) {
    throw std::runtime_error("Ed25519 key generation failed");
  }
  return key;
}

TestKey TestKey::from_pem_file(const std::string& path) {
  std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) throw std::runtime_error("cannot open the signing key " + path);
  PKey pkey(PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
  // PEM_read_PrivateKey accepts other key types too, so an RSA or P-256 file gets this far and is
  // turned down here.
  if (!pkey || EVP_PKEY_get_id(pkey.get()) != EVP_PKEY_ED25519) {
    throw std::runtime_error(path + " is not an Ed25519 private key");
  }
  TestKey key;
  std::size_t seed_len = key.m_seed.size();
  std::size_t public_len = key.m_public.size();
  if (EVP_PKEY_get_raw_private_key(pkey.get(), key.m_seed.data(), &seed_len) != 1 || seed_len != 32 ||
      EVP_PKEY_get_raw_public_key(pkey.get(), key.m_public.data(), &public_len) != 1 || public_len != 32) {
    throw std::runtime_error(path + ": cannot read the Ed25519 key");
  }
  return key;
}

std::string TestKey::sign(std::string_view message) const {
  PKey pkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, m_seed.data(), m_seed.size()), &EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  std::string signature(64, '\0');
  std::size_t len = signature.size();
  // The digest is null because Ed25519 hashes internally; the message must therefore go in whole
  // through EVP_DigestSign, not in pieces.
  if (!pkey || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1 ||
      EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &len,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1 ||
      len != 64) {
    throw std::runtime_error("Ed25519 signing failed");
  }
  return signature;
}

EnvelopeParts sign_parts(const TestKey& key, std::string_view key_id, std::string_view payload) {
  // The signature covers the raw payload bytes, not their base64 text, the key id or the version.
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
  // These ids must stay in step with TestKeyring::for_id, which returns main for every id but the
  // sports one.
  return {{"2026-01", main.public_key()}, {"sports-2026-01", sports.public_key()}};
}

}  // namespace tavro::ota::testkit
