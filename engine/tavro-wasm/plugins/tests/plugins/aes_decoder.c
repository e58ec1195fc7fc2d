/* A decoder plugin: playlists (XOR + zlib), keys (AES-128-CBC unwrap) and segments (AES-128-CBC or
 * ChaCha20, then re-synchronised to the first run of transport-stream packets). Parameters are JSON:
 *   {"xorKey": hex, "kek": hex, "kekIv": hex, "key": hex, "iv": hex, "cipher": "aes"|"chacha"}   */
#include "guest.h"

EXPORT(capabilities) i32 capabilities(void) { return 1 | 2 | 4; }

EXPORT(decode_playlist) i64 decode_playlist(u8* in, i32 in_len, const u8* params, i32 params_len) {
  u8 key[64];
  i32 key_len = json_hex(params, (u32)params_len, "xorKey", key, sizeof key);
  if (key_len <= 0) return err_result(-3);
  if (xor_repeating(in, (u32)in_len, key, (u32)key_len) != 0) return err_result(-4);
  u32 cap = (u32)in_len * 16u + 1024u;
  u8* out = alloc((i32)cap);
  i32 n = zlib_inflate(in, (u32)in_len, out, cap, 0);
  if (n < 0) return err_result(n);
  return ok_result(out, (u32)n);
}

EXPORT(decode_key) i64 decode_key(const u8* in, i32 in_len, const u8* params, i32 params_len) {
  u8 kek[16], iv[16];
  if (json_hex(params, (u32)params_len, "kek", kek, 16) != 16) return err_result(-3);
  if (json_hex(params, (u32)params_len, "kekIv", iv, 16) != 16) return err_result(-3);
  u8* out = alloc(in_len);
  i32 n = aes_decrypt(0, kek, 16, iv, in, (u32)in_len, out, (u32)in_len);
  if (n != 16) return err_result(n < 0 ? n : -5);
  return ok_result(out, 16);
}

EXPORT(decode_segment) i64 decode_segment(u8* in, i32 in_len, i64 sequence, const u8* params, i32 params_len) {
  u8 key[32], iv[16];
  u8 cipher[16];
  i32 cipher_len = json_path(params, (u32)params_len, (const u8*)"cipher", 6, cipher, sizeof cipher);
  u8* plain = in;
  i32 n = in_len;
  if (cipher_len == 8 && bytes_equal(cipher, 8, "\"chacha\"")) {
    u8 nonce[12] = {0};
    if (json_hex(params, (u32)params_len, "key", key, 32) != 32) return err_result(-3);
    /* The nonce carries the segment's sequence number, big-endian in its last 8 bytes. */
    for (int i = 0; i < 8; ++i) nonce[4 + i] = (u8)((u64)sequence >> (56 - 8 * i));
    if (chacha20_xor(key, nonce, 0, in, (u32)in_len) != 0) return err_result(-4);
  } else {
    if (json_hex(params, (u32)params_len, "key", key, 16) != 16) return err_result(-3);
    if (json_hex(params, (u32)params_len, "iv", iv, 16) != 16) return err_result(-3);
    /* Decrypt in place: the plaintext is never longer than the ciphertext. */
    n = aes_decrypt(0, key, 16, iv, in, (u32)in_len, in, (u32)in_len);
    if (n < 0) return err_result(n);
  }
  i32 sync = find_ts_sync(plain, (u32)n, 3);
  if (sync < 0) return err_result(-6);
  return ok_result(plain + sync, (u32)(n - sync));
}
