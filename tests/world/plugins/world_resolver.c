/* The world's WebAssembly resolver: one module behind every "wasm" source of the world's catalogues.
 * It sends the call's parameters to the source's API (the config's "api") through the host's fetch,
 * as a JSON POST, and returns the API's answer as its own output, so a source's behaviour lives with
 * the world's site while the engine runs a real plugin: host fetch, JSON path, base64, guest memory. */
#include "guest.h"

EXPORT(capabilities) i32 capabilities(void) { return 8; }

#define OUT_CAP (1u << 20)

EXPORT(invoke_resolver) i64 invoke_resolver(const u8* fn, i32 fn_len, const u8* params, i32 params_len, const u8* cfg,
                                            i32 cfg_len) {
  (void)fn;
  (void)fn_len;
  u8 api[512];
  i32 api_len = json_path(cfg, (u32)cfg_len, (const u8*)"api", 3, api, sizeof api);
  if (api_len < 2 || api[0] != '"') return err_result(-20);

  Buf req = buf_new(1024 + (u32)params_len * 2);
  buf_str(&req, "{\"url\":");
  buf_put(&req, api, (u32)api_len);
  buf_str(&req, ",\"method\":\"POST\",\"headers\":[[\"Content-Type\",\"application/json\"]],\"bodyB64\":\"");
  buf_base64(&req, params, (u32)params_len);
  buf_str(&req, "\"}");

  u8* resp = alloc(OUT_CAP);
  i32 n = http_fetch(req.data, req.len, resp, OUT_CAP);
  if (n < 0) return err_result(-21);
  u8 status[8];
  i32 status_len = json_path(resp, (u32)n, (const u8*)"status", 6, status, sizeof status);
  if (status_len != 3 || status[0] != '2') return err_result(-22);

  u8* b64 = alloc(OUT_CAP);
  i32 m = json_path(resp, (u32)n, (const u8*)"bodyB64", 7, b64, OUT_CAP);
  if (m < 0) return err_result(-23);
  u8* body = alloc(m);
  i32 len = unquote_base64(b64, m, body);
  if (len < 0) return err_result(-24);
  return ok_result(body, (u32)len);
}
