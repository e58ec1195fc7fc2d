#pragma once
// The few things a probe reads from HLS playlists and DASH manifests. Not full parsers: pure
// functions of the text, linear in its length, that answer nothing when the text has no answer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavro::selector {

// The URI (as written) of the rendition whose RESOLUTION height is the greatest not above the
// variant's height, else of the highest rendition, else nothing.
std::optional<std::string> pick_rendition(std::string_view master, std::optional<std::uint32_t> variant_height);

// The first line that is neither empty nor a comment, trimmed.
std::optional<std::string> first_uri_line(std::string_view playlist);

// The first media="..." template with the first representation, time 0 and segment number 1.
std::optional<std::string> dash_first_segment(std::string_view manifest);

struct ExtinfTotal {
  bool found = false;
  double seconds = 0;
  friend bool operator==(const ExtinfTotal&, const ExtinfTotal&) = default;
};
ExtinfTotal extinf_total_seconds(std::string_view playlist);

}  // namespace tavro::selector
