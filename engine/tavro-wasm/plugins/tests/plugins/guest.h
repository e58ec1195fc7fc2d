/* Freestanding support for the test plugins: the tavro_host imports, a bump allocator over the
 * linear memory, and the few string helpers the plugins need. No libc. */
#ifndef TAVRO_TEST_GUEST_H
#define TAVRO_TEST_GUEST_H

typedef unsigned char u8;
typedef unsigned int u32;
typedef int i32;
typedef long long i64;
typedef unsigned long long u64;

#define IMPORT(name) __attribute__((import_module("tavro_host"), import_name(#name)))
#define EXPORT(name) __attribute__((export_name(#name)))

IMPORT(zlib_inflate) i32 zlib_inflate(const u8* in, u32 in_len, u8* out, u32 out_cap, u32 raw);
IMPORT(find_ts_sync) i32 find_ts_sync(const u8* src, u32 len, u32 packets);
IMPORT(aes_decrypt) i32 aes_decrypt(u32 mode, const u8* key, u32 key_len, const u8* iv, const u8* in, u32 in_len,
                                    u8* out, u32 out_cap);
IMPORT(chacha20_xor) i32 chacha20_xor(const u8* key, const u8* nonce, u32 counter, u8* data, u32 len);
IMPORT(xor_repeating) i32 xor_repeating(u8* data, u32 len, const u8* key, u32 key_len);
IMPORT(sha256) i32 sha256(const u8* src, u32 len, u8* out);
IMPORT(http_fetch) i32 http_fetch(const u8* req, u32 req_len, u8* out, u32 out_cap);
IMPORT(json_path) i32 json_path(const u8* json, u32 json_len, const u8* path, u32 path_len, u8* out, u32 out_cap);
IMPORT(regex_capture) i32 regex_capture(const u8* subject, u32 subject_len, const u8* pattern, u32 pattern_len,
                                        u32 group, u8* out, u32 out_cap);
IMPORT(html_select) i32 html_select(const u8* html, u32 html_len, const u8* sel, u32 sel_len, const u8* attr,
                                    u32 attr_len, u8* out, u32 out_cap);
IMPORT(eval_provider_wasm) i32 eval_provider_wasm(const u8* module, u32 module_len, const u8* func, u32 func_len,
                                                  const u8* in, u32 in_len, u8* out, u32 out_cap);

extern u8 __heap_base;
static u32 heap_top;

void* memcpy(void* dst, const void* src, unsigned long n) {
  u8* d = (u8*)dst;
  const u8* s = (const u8*)src;
  while (n--) *d++ = *s++;
  return dst;
}
void* memset(void* dst, int c, unsigned long n) {
  u8* d = (u8*)dst;
  while (n--) *d++ = (u8)c;
  return dst;
}

EXPORT(alloc) u8* alloc(i32 len) {
  if (heap_top == 0) heap_top = (u32)&__heap_base;
  u32 start = (heap_top + 15u) & ~15u;
  u32 end = start + (u32)len;
  u32 have = (u32)__builtin_wasm_memory_size(0) * 65536u;
  if (end > have) {
    if (__builtin_wasm_memory_grow(0, (end - have + 65535u) / 65536u) < 0) return 0;
  }
  heap_top = end;
  return (u8*)start;
}
EXPORT(dealloc) void dealloc(u8* ptr, i32 len) { (void)ptr; (void)len; }
EXPORT(abi_version) i32 abi_version(void) { return 1; }

static u32 str_len(const char* s) {
  u32 n = 0;
  while (s[n]) ++n;
  return n;
}
static int bytes_equal(const u8* a, u32 a_len, const char* b) {
  u32 n = str_len(b);
  if (a_len != n) return 0;
  for (u32 i = 0; i < n; ++i) if (a[i] != (u8)b[i]) return 0;
  return 1;
}

/* A growing output buffer. */
typedef struct {
  u8* data;
  u32 len;
  u32 cap;
} Buf;
static Buf buf_new(u32 cap) {
  Buf b = {alloc((i32)cap), 0, cap};
  return b;
}
static void buf_put(Buf* b, const u8* data, u32 len) {
  if (b->len + len > b->cap) {
    u32 cap = (b->len + len) * 2;
    u8* grown = alloc((i32)cap);
    memcpy(grown, b->data, b->len);
    b->data = grown;
    b->cap = cap;
  }
  memcpy(b->data + b->len, data, len);
  b->len += len;
}
static void buf_str(Buf* b, const char* s) { buf_put(b, (const u8*)s, str_len(s)); }

static i64 ok_result(const u8* ptr, u32 len) { return (i64)(((u64)(u32)ptr << 32) | len); }
static i64 err_result(i32 code) { return (i64)(0xFFFFFFFF00000000ull | (u32)code); }

static int hex_val(u8 c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
/* Looks up a string member of a JSON document and decodes it as hex; -1 on any failure. */
static i32 json_hex(const u8* json, u32 json_len, const char* path, u8* out, u32 out_cap) {
  u8 tmp[160];
  i32 n = json_path(json, json_len, (const u8*)path, str_len(path), tmp, sizeof tmp);
  if (n < 2 || tmp[0] != '"' || tmp[n - 1] != '"' || (n - 2) % 2 != 0 || (u32)(n - 2) / 2 > out_cap) return -1;
  for (i32 i = 0; i < (n - 2) / 2; ++i) {
    int hi = hex_val(tmp[1 + 2 * i]), lo = hex_val(tmp[2 + 2 * i]);
    if (hi < 0 || lo < 0) return -1;
    out[i] = (u8)(hi * 16 + lo);
  }
  return (n - 2) / 2;
}

static const u8 kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
static int b64_val(u8 c) {
  for (int i = 0; i < 64; ++i) if (kB64[i] == c) return i;
  return -1;
}
/* Decodes the quoted base64 text json_path returned; the length, or -1. */
static i32 unquote_base64(const u8* quoted, i32 n, u8* out) {
  if (n < 2 || quoted[0] != '"' || quoted[n - 1] != '"') return -1;
  u32 acc = 0, bits = 0;
  i32 len = 0;
  for (i32 i = 1; i < n - 1 && quoted[i] != '='; ++i) {
    int v = b64_val(quoted[i]);
    if (v < 0) return -1;
    acc = (acc << 6) | (u32)v;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out[len++] = (u8)(acc >> bits);
    }
  }
  return len;
}
/* Appends the standard base64 form (with padding) of the bytes. */
static void buf_base64(Buf* b, const u8* data, u32 len) {
  for (u32 i = 0; i < len; i += 3) {
    u32 n = (u32)data[i] << 16;
    if (i + 1 < len) n |= (u32)data[i + 1] << 8;
    if (i + 2 < len) n |= data[i + 2];
    u8 quad[4] = {kB64[(n >> 18) & 63], kB64[(n >> 12) & 63], i + 1 < len ? kB64[(n >> 6) & 63] : (u8)'=',
                  i + 2 < len ? kB64[n & 63] : (u8)'='};
    buf_put(b, quad, 4);
  }
}

#endif
