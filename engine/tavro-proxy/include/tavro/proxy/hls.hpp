#pragma once
// HLS playlist rewriting and the MP4 sample-entry fix-up: pure text and byte transformations.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tavro/base/url.hpp"

namespace tavro::proxy {

struct RewriteContext {
  std::string base;        // "http://127.0.0.1:{port}"; trailing '/' ignored
  std::string session_id;
  bool proxy_keys = false;      // #EXT-X-KEY URIs go through key.bin
  bool proxy_segments = false;  // media segments and #EXT-X-MAP URIs go through seg.ts
};

// Rewrites every child playlist (always), key and segment (as the context says) to a proxy URL of
// the session, relative URIs resolved against `base_url`. Keeps the line structure, CR LF
// included; copies what it cannot parse or resolve. Never fails.
std::string rewrite_playlist(std::string_view text, const base::Url& base_url, const RewriteContext& context);

// "{base}/s/{id}/seg.ts?u={encoded}&seq={sequence}".
std::string segment_url(const RewriteContext& context, std::string_view absolute_url, std::uint64_t sequence);

// Position of `URI="` in the line, if any (case-sensitive).
std::optional<std::size_t> find_uri_attribute(std::string_view line);

// Rewrites HEVC sample entries "hev1" to "hvc1" in a stream passed chunk by chunk. `carry` holds
// the last 31 bytes not yet returned (a box head can span chunks); flush it unchanged at the end.
std::string rewrite_hevc_sample_entries(std::string& carry, std::string_view chunk);

}  // namespace tavro::proxy
