#pragma once
// Ciphers and digests over byte strings (OpenSSL 3 underneath).

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "tavro/hostops/error.hpp"

namespace tavro::hostops {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;
using Digest = std::array<std::uint8_t, 32>;

// Modes of op_aes_decrypt.
inline constexpr std::uint8_t kAes128Cbc = 0;  // 16-byte key, 16-byte IV, PKCS#7 trailer removed
inline constexpr std::uint8_t kAes128Ctr = 1;  // 16-byte key, 16-byte initial counter block (128-bit BE)
inline constexpr std::uint8_t kAes256Cbc = 2;  // 32-byte key, 16-byte IV, PKCS#7 trailer removed
inline constexpr std::uint8_t kAes128Gcm = 3;  // 16-byte key, 12-byte nonce, 16-byte tag after the data

// Decrypts `data`. Key and IV lengths are checked first (InvalidKeyIv, with both lengths in the
// text); every decryption failure (bad length, bad padding, bad tag, empty CBC input) is the one
// DecryptFailed without detail and yields no plaintext. A mode above 3 is a caller bug and also
// reported as InvalidKeyIv.
std::expected<Bytes, HostOpError> op_aes_decrypt(std::uint8_t mode, ByteView key, ByteView iv, ByteView data);

// The same, writing into a caller buffer of at least data.size() bytes (it may alias `data`);
// returns the plaintext length. On failure the buffer's contents are unspecified.
std::expected<std::size_t, HostOpError> op_aes_decrypt_into(std::uint8_t mode, ByteView key, ByteView iv,
                                                            ByteView data, std::span<std::uint8_t> out);

// RFC 8439 ChaCha20 (32-byte key, 12-byte nonce, 32-bit block counter starting at `counter`),
// XORed into `data` in place. The block counter never wraps: data needing more blocks than
// 2^32 - counter is refused with InvalidKeyIv and left unchanged.
std::expected<void, HostOpError> op_chacha20_xor(ByteView key, ByteView nonce, std::uint32_t counter,
                                                 std::span<std::uint8_t> data);

Digest op_hmac_sha256(ByteView key, ByteView message);
Digest op_sha256(ByteView data);

}  // namespace tavro::hostops
