// Extended M3U playlists; the export hands over valid UTF-8 only, so other input is skipped.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tavro/base/json.hpp"
#include "tavro/base/text.hpp"
#include "tavro/media/iptv.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!tavro::base::is_valid_utf8(text)) return 0;
  const auto channels = tavro::media::parse_m3u(text);
  for (const auto& c : channels) {
    if (c.id.empty() || c.group.empty()) __builtin_trap();
    if (!c.streamUrl.starts_with("http://") && !c.streamUrl.starts_with("https://")) __builtin_trap();
    if ((c.logoUrl && c.logoUrl->empty()) || (c.channelNumber && c.channelNumber->empty())) __builtin_trap();
  }
  const std::string json = tavro::base::write_json(tavro::media::channel_list_to_json(channels));
  if (!tavro::base::is_valid_utf8(json)) __builtin_trap();
  // The export writes its reply without the tree; it must give the very same bytes.
  std::string streamed(tavro::media::m3u_channels_json(text, nullptr), '\0');
  tavro::media::m3u_channels_json(text, streamed.data());
  if (streamed != json) __builtin_trap();
  return 0;
}
