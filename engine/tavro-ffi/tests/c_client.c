/* Calls every export through the C interface, compiled as C. */
#include <stdio.h>
#include <string.h>

#include "tavro_ffi.h"

static int failures = 0;

/* Takes ownership of `reply` and releases it on both paths, so callers can pass an export's return
   value straight in. Matching a fragment avoids depending on the rest of the reply. */
static void expect_reply(const char* what, char* reply, const char* fragment) {
  /* The null test must come first, since strstr may not be given a null string. */
  if (reply == NULL || strstr(reply, fragment) == NULL) {
    fprintf(stderr, "%s: expected \"%s\" in %s\n", what, fragment, reply ? reply : "(null)");
    ++failures;
  }
  tavro_engine_free_string(reply);
}

int main(int argc, char** argv) {
  const char* work = argc > 1 ? argv[1] : "/tmp";
  char request[4096];
  snprintf(request, sizeof request, "{\"cacheDir\":\"%s/cache\",\"bundledDir\":\"%s/bundled\"}", work, work);
  /* The array includes the string's terminating zero, which is why the length passed below is one
     less than its size. */
  const unsigned char bytes[] = "1\n00:00:01,000 --> 00:00:02,000\nhi\n";

  /* Ends at once, since the checks below need an installed engine. */
  if (tavro_engine_init(request) != 0) {
    fprintf(stderr, "init failed\n");
    return 1;
  }
  expect_reply("stats", tavro_engine_stats(), "\"initialized\":true");
  expect_reply("list_sources", tavro_engine_list_sources(NULL), "\"ok\":");
  /* The quotes around the name arrive escaped inside a JSON string, so the fragment has to contain
     the backslashes as well. */
  expect_reply("resolve_source", tavro_engine_resolve_source("{}"), "missing or empty \\\"sourceId\\\"");
  expect_reply("invoke_resolver", tavro_engine_invoke_resolver("{}"), "missing or empty \\\"sourceId\\\"");
  expect_reply("select_fastest", tavro_engine_select_fastest("{\"sources\":[]}"), "no stream variants to select from");
  expect_reply("prepare_playlist_rewrite", tavro_engine_prepare_playlist_rewrite("{}"), "playlistBody");
  expect_reply("prepare_mp4_stream", tavro_engine_prepare_mp4_stream("{}"), "missing or empty \\\"url\\\"");
  expect_reply("convert_subtitle", tavro_engine_convert_subtitle(bytes, sizeof bytes - 1, "srt"), "\"ok\":");
  expect_reply("parse_iptv_m3u", tavro_engine_parse_iptv_m3u("#EXTM3U\n"), "\"ok\":");
  expect_reply("sync_all", tavro_engine_sync_all(0), "\"ok\":");
  if (tavro_engine_close_session("0000000000000000") != -1) {
    fprintf(stderr, "close_session: expected -1 for an unknown session\n");
    ++failures;
  }
  tavro_engine_free_string(NULL);
  /* The second call checks that shutting down with no engine installed also succeeds. */
  if (tavro_engine_shutdown() != 0 || tavro_engine_shutdown() != 0) {
    fprintf(stderr, "shutdown failed\n");
    ++failures;
  }
  expect_reply("stats after shutdown", tavro_engine_stats(), "engine not initialized");
  /* The whole program counts as one test: three failed checks still print "0 passed, 1 failed". */
  printf("%d passed, %d failed\n", failures == 0 ? 1 : 0, failures == 0 ? 0 : 1);
  return failures == 0 ? 0 : 1;
}
