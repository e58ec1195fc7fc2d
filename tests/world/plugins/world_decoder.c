/* The world's decoder plugin: the vault streams' playlists and AES key arrive XOR-ed with a mask that
 * only this module knows (world_vault.h); it gives them back in the clear. Segments pass through it
 * still encrypted (so they, too, reach the player through the proxy, and the fastest-stream race can
 * measure them there); the player decrypts them with the key the proxy handed out. */
#include "guest.h"
#include "world_vault.h"

EXPORT(capabilities) i32 capabilities(void) { return 1 | 2 | 4; }

/* A copy of the input with the mask taken off, or 0. */
static u8* unmask(const u8* in, i32 in_len) {
  static const char kMask[] = WORLD_VAULT_MASK;
  u8* out = alloc(in_len);
  if (in_len > 0 && out == 0) return 0;
  memcpy(out, in, (unsigned long)in_len);
  if (in_len > 0 && xor_repeating(out, (u32)in_len, (const u8*)kMask, sizeof kMask - 1) != 0) return 0;
  return out;
}

EXPORT(decode_playlist) i64 decode_playlist(const u8* in, i32 in_len, const u8* params, i32 params_len) {
  (void)params;
  (void)params_len;
  u8* out = unmask(in, in_len);
  /* Anything but a playlist after unmasking is not a vault stream. */
  if (out == 0 || in_len < 7 || !bytes_equal(out, 7, "#EXTM3U")) return err_result(-3);
  return ok_result(out, (u32)in_len);
}

EXPORT(decode_key) i64 decode_key(const u8* in, i32 in_len, const u8* params, i32 params_len) {
  (void)params;
  (void)params_len;
  u8* out = in_len == 16 ? unmask(in, in_len) : 0;
  if (out == 0) return err_result(-3);
  return ok_result(out, 16);
}

EXPORT(decode_segment) i64 decode_segment(u8* in, i32 in_len, i64 sequence, const u8* params, i32 params_len) {
  (void)sequence;
  (void)params;
  (void)params_len;
  /* An AES-128 segment is whole 16-byte blocks. */
  if (in_len <= 0 || in_len % 16 != 0) return err_result(-5);
  return ok_result(in, (u32)in_len);
}
