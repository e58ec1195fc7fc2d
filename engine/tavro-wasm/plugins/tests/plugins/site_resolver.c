/* A resolver plugin that scrapes a fixture site through the host: it fetches the page named by the
 * config's "pageUrl", finds the stream API link (html_select) and the page token (regex_capture),
 * calls the API with the token and returns the stream variants it lists (json_path).
 * Other function names serve the host tests: "fetch" sends the params as one http_fetch request
 * and returns the response; "fetch_many" fetches the config's "pageUrl" params.n times and returns
 * the result codes (also for params.mode "burst"); "provider" runs the provider module given as params on the config. */
#include "guest.h"

EXPORT(capabilities) i32 capabilities(void) { return 8; }

#define OUT_CAP (1u << 20)

/* Fetches a request; the decoded body, or a negative code. */
static i32 fetch_body(const u8* req, u32 req_len, u8** body) {
  u8* resp = alloc(OUT_CAP);
  i32 n = http_fetch(req, req_len, resp, OUT_CAP);
  if (n < 0) return n;
  u8* b64 = alloc(OUT_CAP);
  i32 m = json_path(resp, (u32)n, (const u8*)"bodyB64", 7, b64, OUT_CAP);
  if (m < 0) return -10;
  *body = alloc(m);
  return unquote_base64(b64, m, *body);
}

static i64 scrape(const u8* cfg, u32 cfg_len) {
  u8 page_url[512];
  i32 n = json_path(cfg, cfg_len, (const u8*)"pageUrl", 7, page_url, sizeof page_url);
  if (n < 0) return err_result(-20);
  Buf req = buf_new(1024);
  buf_str(&req, "{\"url\":");
  buf_put(&req, page_url, (u32)n);
  buf_str(&req, "}");
  u8* page;
  i32 page_len = fetch_body(req.data, req.len, &page);
  if (page_len < 0) return err_result(-21);

  static const char kSel[] = "a.stream";
  u8 links[1024];
  i32 links_len = html_select(page, (u32)page_len, (const u8*)kSel, sizeof kSel - 1, (const u8*)"href", 4, links,
                              sizeof links);
  if (links_len < 0) return err_result(-22);
  u8 api_url[512];
  i32 api_len = json_path(links, (u32)links_len, (const u8*)"0", 1, api_url, sizeof api_url);
  if (api_len < 0) return err_result(-23);
  static const char kPattern[] = "data-token=\"([a-z0-9]+)\"";
  u8 token[128];
  i32 token_len = regex_capture(page, (u32)page_len, (const u8*)kPattern, sizeof kPattern - 1, 1, token, sizeof token);
  if (token_len < 0) return err_result(-24);

  Buf api = buf_new(1024);
  buf_str(&api, "{\"url\":");
  buf_put(&api, api_url, (u32)api_len);
  buf_str(&api, ",\"headers\":{\"X-Token\":\"");
  buf_put(&api, token, (u32)token_len);
  buf_str(&api, "\"}}");
  u8* data;
  i32 data_len = fetch_body(api.data, api.len, &data);
  if (data_len < 0) return err_result(-25);

  u8* variants = alloc(OUT_CAP);
  i32 variants_len = json_path(data, (u32)data_len, (const u8*)"data.variants", 13, variants, OUT_CAP);
  if (variants_len < 0) return err_result(-26);
  u8 first[512];
  i32 first_len = json_path(variants, (u32)variants_len, (const u8*)"0.url", 5, first, sizeof first);
  if (first_len < 0) return err_result(-27);
  Buf out = buf_new((u32)variants_len + 1024);
  buf_str(&out, "{\"url\":");
  buf_put(&out, first, (u32)first_len);
  buf_str(&out, ",\"variants\":");
  buf_put(&out, variants, (u32)variants_len);
  buf_str(&out, "}");
  return ok_result(out.data, out.len);
}

static i64 fetch_many(const u8* params, u32 params_len, const u8* cfg, u32 cfg_len) {
  u8 count[16];
  i32 c = json_path(params, params_len, (const u8*)"n", 1, count, sizeof count);
  u32 times = 0;
  for (i32 i = 0; i < c; ++i) times = times * 10 + (u32)(count[i] - '0');
  u8 page_url[512];
  i32 n = json_path(cfg, cfg_len, (const u8*)"pageUrl", 7, page_url, sizeof page_url);
  if (n < 0) return err_result(-20);
  Buf req = buf_new(1024);
  buf_str(&req, "{\"url\":");
  buf_put(&req, page_url, (u32)n);
  buf_str(&req, "}");
  Buf out = buf_new(1024);
  buf_str(&out, "[");
  u8* resp = alloc(OUT_CAP);
  for (u32 i = 0; i < times; ++i) {
    i32 r = http_fetch(req.data, req.len, resp, OUT_CAP);
    if (i) buf_str(&out, ",");
    buf_str(&out, r < 0 ? "-1" : "1");
  }
  buf_str(&out, "]");
  return ok_result(out.data, out.len);
}

EXPORT(invoke_resolver) i64 invoke_resolver(const u8* fn, i32 fn_len, const u8* params, i32 params_len, const u8* cfg,
                                            i32 cfg_len) {
  if (bytes_equal(fn, (u32)fn_len, "fetch")) {
    /* The output capacity comes from the config's decimal "cap" when present. */
    u8 cap_text[16];
    i32 c = json_path(cfg, (u32)cfg_len, (const u8*)"cap", 3, cap_text, sizeof cap_text);
    u32 cap = OUT_CAP;
    if (c > 0) {
      cap = 0;
      for (i32 i = 0; i < c; ++i) cap = cap * 10 + (u32)(cap_text[i] - '0');
    }
    u8* resp = alloc(OUT_CAP);
    i32 n = http_fetch(params, (u32)params_len, resp, cap);
    if (n < 0) return err_result(n);
    return ok_result(resp, (u32)n);
  }
  if (bytes_equal(fn, (u32)fn_len, "fetch_many")) return fetch_many(params, (u32)params_len, cfg, (u32)cfg_len);
  /* The exports always call "invoke_resolver": there the params' "mode" chooses. */
  u8 mode[16];
  i32 mode_len = json_path(params, (u32)params_len, (const u8*)"mode", 4, mode, sizeof mode);
  if (mode_len == 7 && bytes_equal(mode, 7, "\"burst\"")) return fetch_many(params, (u32)params_len, cfg, (u32)cfg_len);
  if (bytes_equal(fn, (u32)fn_len, "provider")) {
    u8* out = alloc(4096);
    static const char kFunc[] = "transform";
    i32 n = eval_provider_wasm(params, (u32)params_len, (const u8*)kFunc, sizeof kFunc - 1, cfg, (u32)cfg_len, out,
                               4096);
    if (n < 0) return err_result(n);
    return ok_result(out, (u32)n);
  }
  return scrape(cfg, (u32)cfg_len);
}
