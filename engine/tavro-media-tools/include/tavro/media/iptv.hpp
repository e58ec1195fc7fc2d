#pragma once
// Extended M3U (IPTV) channel lists.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tavro/base/json.hpp"

namespace tavro::media {

// One channel of a playlist.
struct M3uChannel {
  std::string id;         // never empty
  std::string name;       // may be empty
  std::string streamUrl;  // begins with "http://" or "https://"
  std::string group;      // "Uncategorized" when the playlist names none
  std::optional<std::string> logoUrl;        // absent or non-empty
  std::optional<std::string> channelNumber;  // absent or non-empty; text, never a number
  std::map<std::string, std::string> headers;  // only "Referer" and "User-Agent"

  friend bool operator==(const M3uChannel&, const M3uChannel&) = default;
};

// The largest playlist the engine reads: far above real IPTV lists (a few MiB), low enough that a
// hostile one cannot take the process's memory with its reply.
inline constexpr std::size_t kM3uCap = 64u << 20;

// Reads the channels of an extended M3U playlist (UTF-8 text) in file order. Never fails: lines
// it cannot use are ignored, and text without channels gives an empty list.
std::vector<M3uChannel> parse_m3u(std::string_view text);

// One channel as its JSON object: keys channelNumber, group, headers, id, logoUrl, name, streamUrl;
// an absent logo or number is null, no headers is {}.
base::Json channels_to_json(const M3uChannel& channel);

// The whole list as the JSON array the playlist export replies under "channels".
base::Json channel_list_to_json(std::span<const M3uChannel> channels);

// The same array, byte for byte what write_json(channel_list_to_json(parse_m3u(text))) gives,
// written straight from the text without building channels or a DOM: with `out` null it returns
// the size; called again with a buffer of at least that size it fills it. Two passes over the text
// and no memory beyond the output's, so a playlist of millions of tiny channels costs its reply.
std::size_t m3u_channels_json(std::string_view text, char* out);

}  // namespace tavro::media
