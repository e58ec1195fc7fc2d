// Every playlist and manifest reader over arbitrary text: no crash, no overrun, and the answers
// keep the invariants the probes rely on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tavro/selector/playlist.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the variant height (0: none), the rest is the text.
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::optional<std::uint32_t> height =
      data[0] == 0 ? std::nullopt : std::optional<std::uint32_t>(static_cast<std::uint32_t>(data[0]) * 10);

  if (auto uri = tavro::selector::pick_rendition(text, height)) {
    if (uri->empty() || uri->front() == '#') std::abort();
  }
  if (auto uri = tavro::selector::first_uri_line(text)) {
    if (uri->empty() || uri->front() == '#' || text.find(*uri) == std::string_view::npos) std::abort();
  }
  if (auto segment = tavro::selector::dash_first_segment(text)) {
    // Substitutions only shrink a value ("$Number$" is 8 bytes, its replacement 5).
    if (segment->size() > text.size()) std::abort();
  }
  (void)tavro::selector::extinf_total_seconds(text);
  return 0;
}
