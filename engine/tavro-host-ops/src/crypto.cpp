/*
 * Decrypts AES data, applies the ChaCha20 keystream and computes SHA-256 and HMAC-SHA-256 through
 * OpenSSL. op_aes_decrypt allocates a buffer and passes it to op_aes_decrypt_into, which checks
 * the lengths against a table indexed by mode and then picks the CBC, CTR or GCM helper. The
 * helpers push the data through update_all using a context made for that call. The state shared
 * between calls is the set of fetched algorithms, filled on first use and only read afterwards.
 */
#include "tavro/hostops/crypto.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <climits>
#include <cstring>
#include <memory>

#include <fmt/format.h>

namespace tavro::hostops {

namespace {

// Frees the context on each return path. unique_ptr does not call it for null, so a failed
// EVP_CIPHER_CTX_new needs only the !ctx test.
struct CtxDeleter {
  void operator()(EVP_CIPHER_CTX* ctx) const noexcept { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CtxDeleter>;

// Explicitly fetched ciphers, resolved once: the implicit fetch behind EVP_aes_128_cbc() would
// otherwise run a provider look-up on every call, which shows on small segments.
struct Ciphers {
  // A fetch yields null when no provider offers the algorithm, and it is not tried again. The
  // cipher helpers therefore test their pointer before use and return an error.
  EVP_CIPHER* aes128_cbc = EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr);
  EVP_CIPHER* aes128_ctr = EVP_CIPHER_fetch(nullptr, "AES-128-CTR", nullptr);
  EVP_CIPHER* aes256_cbc = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
  EVP_CIPHER* aes128_gcm = EVP_CIPHER_fetch(nullptr, "AES-128-GCM", nullptr);
  EVP_CIPHER* chacha20 = EVP_CIPHER_fetch(nullptr, "ChaCha20", nullptr);
  EVP_MD* sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
};

// A function-local static is initialised once, even if several threads make the first call
// together.
const Ciphers& ciphers() {
  static const Ciphers instance;
  return instance;
}

struct ModeInfo {
  std::size_t key_len;
  std::size_t iv_len;
  const char* message;  // key length, IV length
};

// Indexed by the mode constants, so the order must follow kAes128Cbc = 0 to kAes128Gcm = 3. The
// table's length is also the bound that rejects unknown modes.
constexpr ModeInfo kModes[] = {
    {16, 16, "AES-128-CBC needs 16-byte key/IV, got {}/{}"},
    {16, 16, "AES-128-CTR needs 16-byte key/IV, got {}/{}"},
    {32, 16, "AES-256-CBC needs 32-byte key and 16-byte IV, got {}/{}"},
    {16, 12, "AES-128-GCM needs 16-byte key and 12-byte nonce, got {}/{}"},
};

// EVP takes int lengths; feed it in block-aligned slices so inputs above 2 GiB still work.
constexpr std::size_t kSlice = std::size_t{1} << 30;

// Reads and writes at the same offset, so out may be the same buffer as in. For example, 2.5 GiB
// goes through as slices of 1, 1 and 0.5 GiB. A length of 0 succeeds without calling EVP.
bool update_all(EVP_CIPHER_CTX* ctx, const std::uint8_t* in, std::size_t len, std::uint8_t* out) {
  std::size_t done = 0;
  while (done < len) {
    const std::size_t n = std::min(kSlice, len - done);
    int written = 0;
    if (EVP_DecryptUpdate(ctx, out + done, &written, in + done, static_cast<int>(n)) != 1) return false;
    // Input and output share one offset, so each slice must come out in full. CTR and GCM do this
    // for any length, CBC only for whole blocks with padding turned off.
    if (static_cast<std::size_t>(written) != n) return false;
    done += n;
  }
  return true;
}

std::expected<std::size_t, HostOpError> decrypt_cbc(const EVP_CIPHER* cipher, ByteView key, ByteView iv,
                                                    ByteView data, std::span<std::uint8_t> out) {
  // Also protects the trailer check below, which reads the last byte and would index out of range
  // on empty data.
  if (data.empty() || data.size() % 16 != 0) return std::unexpected(HostOpError::decrypt_failed());
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx || !cipher || EVP_DecryptInit_ex2(ctx.get(), cipher, key.data(), iv.data(), nullptr) != 1)
    return std::unexpected(HostOpError::decrypt_failed());
  // With padding on, EVP would hold back the last block and update_all would fail on the short
  // count. With it off, Update delivers all blocks, no Final call is needed, and the trailer is
  // checked here by hand.
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  if (!update_all(ctx.get(), data.data(), data.size(), out.data()))
    return std::unexpected(HostOpError::decrypt_failed());
  // PKCS#7: the last byte n in 1..16, and the last n bytes all equal n.
  const std::uint8_t n = out[data.size() - 1];
  // The upper bound also keeps data.size() - n from wrapping below zero, as the data is at least
  // 16 bytes long.
  if (n == 0 || n > 16) return std::unexpected(HostOpError::decrypt_failed());
  for (std::size_t i = data.size() - n; i < data.size(); ++i) {
    if (out[i] != n) return std::unexpected(HostOpError::decrypt_failed());
  }
  // For 32 bytes ending in five bytes of value 5 this gives 27. A single block of sixteen 16s
  // gives 0, a valid empty plaintext. The padding stays in out past the returned length.
  return data.size() - n;
}

// CTR has neither padding nor a tag, so any length is accepted and a wrong key yields wrong bytes
// of the same length, not an error.
std::expected<std::size_t, HostOpError> decrypt_ctr(ByteView key, ByteView iv, ByteView data,
                                                    std::span<std::uint8_t> out) {
  if (data.empty()) return 0;
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx || !ciphers().aes128_ctr ||
      EVP_DecryptInit_ex2(ctx.get(), ciphers().aes128_ctr, key.data(), iv.data(), nullptr) != 1 ||
      !update_all(ctx.get(), data.data(), data.size(), out.data()))
    return std::unexpected(HostOpError::decrypt_failed());
  return data.size();
}

std::expected<std::size_t, HostOpError> decrypt_gcm(ByteView key, ByteView nonce, ByteView data,
                                                    std::span<std::uint8_t> out) {
  // Exactly 16 bytes is valid input: a tag over an empty text, which returns 0 if the tag
  // verifies.
  if (data.size() < 16) return std::unexpected(HostOpError::decrypt_failed());
  const std::size_t text_len = data.size() - 16;
  std::uint8_t tag[16];
  std::memcpy(tag, data.data() + text_len, 16);  // before any in-place write can touch it
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  // The chain stops at the first failure. No nonce length is set because GCM's default is 12
  // bytes, the length the mode table demands.
  bool ok = ctx && ciphers().aes128_gcm &&
            EVP_DecryptInit_ex2(ctx.get(), ciphers().aes128_gcm, key.data(), nonce.data(), nullptr) == 1 &&
            update_all(ctx.get(), data.data(), text_len, out.data()) &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, tag) == 1;
  if (ok) {
    int final_len = 0;
    // Final compares the tag, so the tag must be set before it. GCM has no bytes left to write at
    // this point.
    ok = EVP_DecryptFinal_ex(ctx.get(), out.data() + text_len, &final_len) == 1 && final_len == 0;
  }
  if (!ok) {
    // Unauthenticated plaintext must not survive in the caller's buffer.
    if (text_len != 0) OPENSSL_cleanse(out.data(), text_len);
    return std::unexpected(HostOpError::decrypt_failed());
  }
  return text_len;
}

}  // namespace

std::expected<std::size_t, HostOpError> op_aes_decrypt_into(std::uint8_t mode, ByteView key, ByteView iv,
                                                            ByteView data, std::span<std::uint8_t> out) {
  if (mode >= std::size(kModes)) {
    return std::unexpected(HostOpError::invalid_key_iv(fmt::format("unknown AES mode {}", mode)));
  }
  const ModeInfo& info = kModes[mode];
  // The helpers hand EVP bare pointers without lengths, so a short key or IV that got past this
  // test would be read beyond its end.
  if (key.size() != info.key_len || iv.size() != info.iv_len) {
    return std::unexpected(
        HostOpError::invalid_key_iv(fmt::format(fmt::runtime(info.message), key.size(), iv.size())));
  }
  // CBC writes its padding block into out before removing it from the count, so the buffer must
  // hold the full input size.
  if (out.size() < data.size()) return std::unexpected(HostOpError::decrypt_failed());
  // The range check above leaves only mode 3 for default. A mode added to kModes without its own
  // case would run as GCM.
  switch (mode) {
    case kAes128Cbc: return decrypt_cbc(ciphers().aes128_cbc, key, iv, data, out);
    case kAes128Ctr: return decrypt_ctr(key, iv, data, out);
    case kAes256Cbc: return decrypt_cbc(ciphers().aes256_cbc, key, iv, data, out);
    default: return decrypt_gcm(key, iv, data, out);
  }
}

std::expected<Bytes, HostOpError> op_aes_decrypt(std::uint8_t mode, ByteView key, ByteView iv, ByteView data) {
  Bytes out(data.size());
  auto n = op_aes_decrypt_into(mode, key, iv, data, out);
  if (!n) return std::unexpected(std::move(n.error()));
  // Only ever shrinks, because the helpers return at most data.size().
  out.resize(*n);
  return out;
}

std::expected<void, HostOpError> op_chacha20_xor(ByteView key, ByteView nonce, std::uint32_t counter,
                                                 std::span<std::uint8_t> data) {
  if (key.size() != 32 || nonce.size() != 12) {
    return std::unexpected(HostOpError::invalid_key_iv(
        fmt::format("ChaCha20 needs 32-byte key and 12-byte nonce, got {}/{}", key.size(), nonce.size())));
  }
  // OpenSSL carries a counter overflow into the nonce, which would silently produce a keystream
  // from another nonce; refuse instead.
  const std::uint64_t blocks = (static_cast<std::uint64_t>(data.size()) + 63) / 64;
  const std::uint64_t room = std::uint64_t{0xFFFFFFFFu} - counter;
  // The block count is rounded up, so 65 bytes need 2 blocks. The test comes before the first
  // write, which leaves refused data unchanged.
  if (blocks > room) {
    return std::unexpected(HostOpError::invalid_key_iv(fmt::format(
        "ChaCha20 block counter {} leaves room for {} blocks, data needs {}", counter, room, blocks)));
  }
  if (data.empty()) return {};
  // OpenSSL's 16-byte IV: the 32-bit block counter little-endian, then the 96-bit nonce.
  std::uint8_t iv[16];
  // A counter of 0x01020304 is stored as 04 03 02 01.
  iv[0] = static_cast<std::uint8_t>(counter);
  iv[1] = static_cast<std::uint8_t>(counter >> 8);
  iv[2] = static_cast<std::uint8_t>(counter >> 16);
  iv[3] = static_cast<std::uint8_t>(counter >> 24);
  std::memcpy(iv + 4, nonce.data(), 12);
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx || !ciphers().chacha20 ||
      EVP_EncryptInit_ex2(ctx.get(), ciphers().chacha20, key.data(), iv, nullptr) != 1) {
    return std::unexpected(HostOpError::invalid_key_iv("ChaCha20 unavailable"));
  }
  std::size_t done = 0;
  // The context carries the keystream position from slice to slice. A full slice is 2^24 blocks of
  // 64 bytes, so slices join on a block boundary.
  while (done < data.size()) {
    const std::size_t n = std::min(kSlice, data.size() - done);
    int written = 0;
    if (EVP_EncryptUpdate(ctx.get(), data.data() + done, &written, data.data() + done, static_cast<int>(n)) != 1) {
      // Cannot happen with valid lengths; the caller gets the error, never a half-done buffer
      // reported as success.
      return std::unexpected(HostOpError::invalid_key_iv("ChaCha20 failed"));
    }
    done += n;
  }
  return {};
}

Digest op_hmac_sha256(ByteView key, ByteView message) {
  // HMAC hashes keys longer than the 64-byte block anyway; doing it here keeps the length in
  // range of OpenSSL's int parameter.
  Digest hashed_key;
  // A 64-byte key is used as it is, while a 65-byte key becomes its 32-byte digest. key then
  // points into hashed_key, which must therefore live until the HMAC call.
  if (key.size() > 64) {
    hashed_key = op_sha256(key);
    key = hashed_key;
  }
  Digest out{};
  unsigned int len = 0;
  static const std::uint8_t kEmpty = 0;
  // A null key pointer makes some OpenSSL 3.0 releases fail even for length 0.
  const void* key_ptr = key.empty() ? &kEmpty : key.data();
  const unsigned char* msg_ptr = message.empty() ? &kEmpty : message.data();
  HMAC(ciphers().sha256, key_ptr, static_cast<int>(key.size()), msg_ptr, message.size(), out.data(), &len);
  return out;
}

Digest op_sha256(ByteView data) {
  Digest out{};
  unsigned int len = 0;
  // len receives the digest length, which the fixed 32-byte Digest already implies, so it is not
  // used.
  EVP_Digest(data.data(), data.size(), out.data(), &len, ciphers().sha256, nullptr);
  return out;
}

}  // namespace tavro::hostops
