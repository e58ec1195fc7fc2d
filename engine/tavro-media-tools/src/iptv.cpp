#include "tavro/media/iptv.hpp"

#include <cstring>

#include "scan.hpp"
#include "tavro/base/hex.hpp"
#include "tavro/base/text.hpp"

namespace tavro::media {
namespace {

// The attributes we keep, indexed as in Entry::attrs.
enum Attr : std::size_t { TvgId, ChannelId, TvgName, TvgLogo, TvgChno, GroupTitle, AttrCount };

constexpr std::string_view kAttrNames[AttrCount] = {"tvg-id", "channel-id", "tvg-name",
                                                     "tvg-logo", "tvg-chno", "group-title"};

// The entry being read, between its "#EXTINF:" line and its URL line. Views point into the text.
// A missing attribute or title reads as empty: every use treats the two alike. A header can be
// present and empty, so the headers carry a flag.
struct Entry {
  std::string_view attrs[AttrCount];
  std::string_view title;
  std::string_view referer;
  std::string_view user_agent;
  bool has_referer = false;
  bool has_user_agent = false;
  bool pending = false;

  void clear() noexcept { *this = Entry{}; }
};

bool is_key_byte(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Scans the whole line for key="value" pairs: the prefix and the title part count too. A key is a
// maximal run of [A-Za-z0-9_-]; a value runs from `="` to the next quote and is passed over whole.
// Only a run directly before `="` can be a key, so the scan jumps from one "=" to the next.
void read_attributes(std::string_view line, Entry& entry) {
  const std::size_t n = line.size();
  std::size_t from = 0;  // nothing before this position can start a key
  std::size_t eq = from;
  while (eq < n) {
    const void* hit = std::memchr(line.data() + eq, '=', n - eq);
    if (hit == nullptr) return;
    eq = static_cast<std::size_t>(static_cast<const char*>(hit) - line.data());
    std::size_t key_begin = eq;
    while (key_begin > from && is_key_byte(line[key_begin - 1])) --key_begin;
    if (key_begin == eq || eq + 1 >= n || line[eq + 1] != '"') {
      ++eq;
      continue;
    }
    const std::size_t value_begin = eq + 2;
    const void* quote = value_begin < n ? std::memchr(line.data() + value_begin, '"', n - value_begin) : nullptr;
    if (quote == nullptr) return;  // unclosed value: the attributes read so far stay
    const std::size_t value_end = static_cast<std::size_t>(static_cast<const char*>(quote) - line.data());
    const std::string_view key = line.substr(key_begin, eq - key_begin);
    for (std::size_t a = 0; a < AttrCount; ++a) {
      if (key == kAttrNames[a]) {
        entry.attrs[a] = line.substr(value_begin, value_end - value_begin);
        break;
      }
    }
    from = eq = value_end + 1;
  }
}

void read_title(std::string_view line, Entry& entry) {
  const std::size_t comma = line.rfind(',');
  if (comma == std::string_view::npos || comma + 1 == line.size()) return;
  entry.title = detail::trim(line.substr(comma + 1));  // may be empty: no name then
}

void read_option(std::string_view line, Entry& entry) {
  const std::string_view rest = detail::trim(line.substr(11));
  const std::size_t eq = rest.find('=');
  if (eq == std::string_view::npos || eq == 0) return;
  const std::string key = base::ascii_lowercase(detail::trim(rest.substr(0, eq)));
  const std::string_view value = detail::trim(rest.substr(eq + 1));
  if (key == "http-referrer") {
    entry.referer = value;
    entry.has_referer = true;
  } else if (key == "http-user-agent") {
    entry.user_agent = value;
    entry.has_user_agent = true;
  }
}

std::string_view trimmed_attr(const Entry& entry, Attr a) {
  return detail::trim(entry.attrs[a]);
}

M3uChannel make_channel(const Entry& entry, std::string_view url) {
  M3uChannel ch;
  ch.streamUrl = std::string(url);
  if (!entry.title.empty()) ch.name = std::string(entry.title);
  else ch.name = std::string(trimmed_attr(entry, TvgName));
  if (const auto id = trimmed_attr(entry, TvgId); !id.empty()) ch.id = std::string(id);
  else if (const auto cid = trimmed_attr(entry, ChannelId); !cid.empty()) ch.id = std::string(cid);
  else ch.id = ch.name + "|" + ch.streamUrl;
  if (const auto logo = trimmed_attr(entry, TvgLogo); !logo.empty()) ch.logoUrl = std::string(logo);
  if (const auto chno = trimmed_attr(entry, TvgChno); !chno.empty()) ch.channelNumber = std::string(chno);
  const auto group = trimmed_attr(entry, GroupTitle);
  ch.group = group.empty() ? std::string("Uncategorized") : std::string(group);
  if (entry.has_referer) ch.headers.emplace("Referer", entry.referer);
  if (entry.has_user_agent) ch.headers.emplace("User-Agent", entry.user_agent);
  return ch;
}

// Walks the playlist and calls visit(entry, url) for every channel, in file order.
template <class Visit>
void scan_channels(std::string_view text, Visit&& visit) {
  if (text.starts_with(detail::kBom)) text.remove_prefix(detail::kBom.size());
  Entry entry;
  std::size_t pos = 0;
  const std::size_t n = text.size();
  while (pos < n) {
    const void* hit = std::memchr(text.data() + pos, '\n', n - pos);
    const std::size_t line_end = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data()) : n;
    const std::string_view line = detail::trim(text.substr(pos, line_end - pos));
    pos = line_end + 1;
    if (line.size() < 7 || line.starts_with("#EXTM3U")) continue;
    if (line.starts_with("#EXTINF:")) {
      entry.clear();
      read_attributes(line, entry);
      read_title(line, entry);
      entry.pending = true;
    } else if (line.starts_with("#EXTVLCOPT:")) {
      if (entry.pending) read_option(line, entry);
    } else if (line.front() == '#') {
      continue;
    } else if (entry.pending && (line.starts_with("http://") || line.starts_with("https://"))) {
      visit(entry, line);
      entry.clear();
    }
  }
}

// Writes into a buffer of exactly the size a counting pass measured; with no buffer it only
// counts. The same code measures and writes, so the two passes cannot disagree.
class Sink {
 public:
  explicit Sink(char* out) noexcept : m_out(out) {}
  void put(std::string_view bytes) noexcept {
    if (m_out != nullptr && !bytes.empty()) std::memcpy(m_out + m_size, bytes.data(), bytes.size());
    m_size += bytes.size();
  }
  void put(char c) noexcept {
    if (m_out != nullptr) m_out[m_size] = c;
    ++m_size;
  }
  // A JSON string as write_json writes it: quotes, the short escapes, \u00xx for the other
  // control characters, everything else (valid UTF-8) as it is.
  void string(std::string_view text) noexcept {
    put('"');
    string_body(text);
    put('"');
  }
  void string_body(std::string_view text) noexcept {
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (c >= 0x20 && c != '"' && c != '\\') continue;
      put(text.substr(run, i - run));
      run = i + 1;
      switch (c) {
        case '"': put("\\\""); break;
        case '\\': put("\\\\"); break;
        case '\b': put("\\b"); break;
        case '\f': put("\\f"); break;
        case '\n': put("\\n"); break;
        case '\r': put("\\r"); break;
        case '\t': put("\\t"); break;
        default: {
          const char escape[6] = {'\\', 'u', '0', '0', base::kHexLower[c >> 4], base::kHexLower[c & 0xF]};
          put(std::string_view(escape, 6));
        }
      }
    }
    put(text.substr(run));
  }
  void optional_string(std::string_view text) noexcept {
    if (text.empty()) put("null");
    else string(text);
  }
  std::size_t size() const noexcept { return m_size; }

 private:
  char* m_out;
  std::size_t m_size = 0;
};

// One channel's object, keys in byte order, exactly as channels_to_json would write it.
void write_channel(Sink& sink, const Entry& entry, std::string_view url) {
  const std::string_view name = entry.title.empty() ? trimmed_attr(entry, TvgName) : entry.title;
  std::string_view id = trimmed_attr(entry, TvgId);
  if (id.empty()) id = trimmed_attr(entry, ChannelId);
  const std::string_view group = trimmed_attr(entry, GroupTitle);
  sink.put("{\"channelNumber\":");
  sink.optional_string(trimmed_attr(entry, TvgChno));
  sink.put(",\"group\":");
  sink.string(group.empty() ? std::string_view("Uncategorized") : group);
  sink.put(",\"headers\":{");
  if (entry.has_referer) {
    sink.put("\"Referer\":");
    sink.string(entry.referer);
  }
  if (entry.has_user_agent) {
    if (entry.has_referer) sink.put(',');
    sink.put("\"User-Agent\":");
    sink.string(entry.user_agent);
  }
  sink.put("},\"id\":");
  if (!id.empty()) {
    sink.string(id);
  } else {  // name + "|" + url as one string: escaping works character by character
    sink.put('"');
    sink.string_body(name);
    sink.put('|');
    sink.string_body(url);
    sink.put('"');
  }
  sink.put(",\"logoUrl\":");
  sink.optional_string(trimmed_attr(entry, TvgLogo));
  sink.put(",\"name\":");
  sink.string(name);
  sink.put(",\"streamUrl\":");
  sink.string(url);
  sink.put('}');
}

std::size_t write_channels(std::string_view text, char* out) {
  Sink sink(out);
  sink.put('[');
  bool first = true;
  scan_channels(text, [&](const Entry& entry, std::string_view url) {
    if (!first) sink.put(',');
    first = false;
    write_channel(sink, entry, url);
  });
  sink.put(']');
  return sink.size();
}

}  // namespace

std::vector<M3uChannel> parse_m3u(std::string_view text) {
  std::vector<M3uChannel> channels;
  scan_channels(text, [&](const Entry& entry, std::string_view url) { channels.push_back(make_channel(entry, url)); });
  return channels;
}

std::size_t m3u_channels_json(std::string_view text, char* out) {
  if (!base::is_valid_utf8(text)) {
    const std::string valid = base::to_valid_utf8(text);
    return write_channels(valid, out);
  }
  return write_channels(text, out);
}

base::Json channels_to_json(const M3uChannel& channel) {
  base::Json headers = base::Json::object();
  for (const auto& [name, value] : channel.headers) headers[name] = value;
  base::Json object = base::Json::object();
  object["id"] = channel.id;
  object["name"] = channel.name;
  object["streamUrl"] = channel.streamUrl;
  object["logoUrl"] = channel.logoUrl ? base::Json(*channel.logoUrl) : base::Json(nullptr);
  object["group"] = channel.group;
  object["channelNumber"] = channel.channelNumber ? base::Json(*channel.channelNumber) : base::Json(nullptr);
  object["headers"] = std::move(headers);
  return object;
}

base::Json channel_list_to_json(std::span<const M3uChannel> channels) {
  base::Json array = base::Json::array();
  for (const M3uChannel& channel : channels) array.push_back(channels_to_json(channel));
  return array;
}

}  // namespace tavro::media
