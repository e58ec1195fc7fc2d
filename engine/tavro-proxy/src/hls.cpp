// HLS playlist rewriting and the HEVC sample-entry fix-up of MP4 streams.

#include "tavro/proxy/hls.hpp"

#include <charconv>
#include <cstring>

#include "tavro/base/text.hpp"
#include "tavro/proxy/wire.hpp"

namespace tavro::proxy {

namespace {

std::string_view strip_trailing_slashes(std::string_view base) {
  while (base.ends_with('/')) base.remove_suffix(1);
  return base;
}

// Joins base, session id, route and encoded URL. The route already carries its query start, such
// as "/key.bin?u=", so the encoded URL must come last and callers may append further parameters
// with "&".
std::string proxied(const RewriteContext& context, std::string_view route, std::string_view absolute_url) {
  std::string out(strip_trailing_slashes(context.base));
  out += "/s/";
  out += context.session_id;
  out += route;
  out += encode_upstream_param(absolute_url);
  return out;
}

// Accepts one leading plus and then digits only, so "+7" gives 7 while "", "+", "-1" and "7a" give
// nothing. A number above the 64-bit range also gives nothing, through the from_chars error.
std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// An empty reference is refused before joining, since by URL rules it would resolve to the
// playlist's own address.
std::optional<base::Url> resolve(const base::Url& base_url, std::string_view reference) {
  if (reference.empty()) return std::nullopt;
  auto url = base::join_url(base_url, reference);
  if (!url) return std::nullopt;
  return std::move(*url);
}

enum class UriTarget { Playlist, Key, Map };

// Rewrites the URI attribute of a tag line (without CR); appends the line to `out`.
void rewrite_uri_attribute(std::string_view line, UriTarget target, const base::Url& base_url,
                           const RewriteContext& context, std::string& out) {
  const auto marker = find_uri_attribute(line);
  if (!marker) return (void)out.append(line);
  // Skips the five characters of URI=" so that value_start is the first character inside the
  // quotes.
  const std::size_t value_start = *marker + 5;
  const auto close = line.find('"', value_start);
  if (close == std::string_view::npos) return (void)out.append(line);
  const auto url = resolve(base_url, base::trim_white_space(line.substr(value_start, close - value_start)));
  // A value that cannot be resolved leaves the whole line as it was, like a missing attribute or
  // closing quote.
  if (!url) return (void)out.append(line);
  out.append(line.substr(0, value_start));
  switch (target) {
    case UriTarget::Playlist: out += proxied(context, "/p.m3u8?u=", url->href()); break;
    case UriTarget::Key:
      out += context.proxy_keys ? proxied(context, "/key.bin?u=", url->href()) : url->href();
      break;
    // A map is not a numbered media segment, so it goes through the segment route with sequence 0
    // and leaves the playlist's count alone.
    case UriTarget::Map: out += context.proxy_segments ? segment_url(context, url->href(), 0) : url->href(); break;
  }
  // Starts at the closing quote, so the attributes after the URI are kept unchanged.
  out.append(line.substr(close));
}

}  // namespace

std::optional<std::size_t> find_uri_attribute(std::string_view line) {
  const auto at = line.find("URI=\"");
  if (at == std::string_view::npos) return std::nullopt;
  return at;
}

std::string segment_url(const RewriteContext& context, std::string_view absolute_url, std::uint64_t sequence) {
  std::string out = proxied(context, "/seg.ts?u=", absolute_url);
  out += "&seq=";
  out += std::to_string(sequence);
  return out;
}

// Walks the text line by line and keeps each line's ending. Two values carry over between lines:
// whether the next URI names a variant playlist, and the sequence number of the next segment.
std::string rewrite_playlist(std::string_view text, const base::Url& base_url, const RewriteContext& context) {
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  std::uint64_t media_sequence = 0;
  bool expect_variant = false;
  std::size_t start = 0;
  for (;;) {
    const auto newline = text.find('\n', start);
    std::string_view piece = text.substr(start, newline == std::string_view::npos ? std::string_view::npos : newline - start);
    const bool cr = piece.ends_with('\r');
    const std::string_view line = cr ? piece.substr(0, piece.size() - 1) : piece;

    if (line.empty()) {
      out.append(line);
    } else if (line.front() == '#') {
      if (line.starts_with("#EXT-X-MEDIA-SEQUENCE:")) {
        // The prefix is 22 characters long. An unreadable number keeps the current count.
        if (auto value = parse_unsigned(base::trim_white_space(line.substr(22)))) media_sequence = *value;
      }
      if (line.starts_with("#EXT-X-STREAM-INF")) {
        expect_variant = true;
      } else if (line.size() >= 5 && line.starts_with("#EXT-")) {
        // Another #EXT- tag ends the wait for a variant URI. Plain comments and #EXTINF, which has
        // no hyphen there, do not.
        expect_variant = false;
      }
      if (line.starts_with("#EXT-X-MEDIA:")) {
        rewrite_uri_attribute(line, UriTarget::Playlist, base_url, context, out);
      } else if (line.starts_with("#EXT-X-KEY:")) {
        rewrite_uri_attribute(line, UriTarget::Key, base_url, context, out);
      } else if (line.starts_with("#EXT-X-MAP:")) {
        rewrite_uri_attribute(line, UriTarget::Map, base_url, context, out);
      } else {
        out.append(line);
      }
    } else {
      const auto url = resolve(base_url, base::trim_white_space(line));
      if (!url) {
        out.append(line);
      } else if (expect_variant) {
        out += proxied(context, "/p.m3u8?u=", url->href());
      } else {
        out += context.proxy_segments ? segment_url(context, url->href(), media_sequence) : url->href();
        // Stops at the maximum instead of wrapping to 0. With a media sequence of 10, the first
        // two segments get seq=10 and seq=11.
        if (media_sequence != UINT64_MAX) ++media_sequence;
      }
      expect_variant = false;
    }
    if (cr) out += '\r';
    // Text that ends in a newline yields one last empty piece, so the output ends in the same
    // newline and gains no extra line.
    if (newline == std::string_view::npos) break;
    out += '\n';
    start = newline + 1;
  }
  return out;
}

// Searches 32-byte windows for a sample entry header and renames its type in place, so the stream
// keeps its length. Bytes that could still begin a match stay in carry for the next call; at the
// end of the stream the caller must send what is left there.
std::string rewrite_hevc_sample_entries(std::string& carry, std::string_view chunk) {
  constexpr std::size_t kWindow = 32;
  if (chunk.empty()) return {};
  carry.append(chunk);
  if (carry.size() < kWindow) return {};
  char* const data = carry.data();
  const std::size_t last_start = carry.size() - kWindow;
  static constexpr char kZeros[16] = {};
  // memchr pre-filter: only an 'h' at offset 4 of a window can start a match.
  std::size_t pos = 4;
  while (pos <= last_start + 4) {
    const void* found = std::memchr(data + pos, 'h', last_start + 4 - pos + 1);
    if (found == nullptr) break;
    const std::size_t h = static_cast<std::size_t>(static_cast<const char*>(found) - data);
    const std::size_t s = h - 4;
    const auto* b = reinterpret_cast<const unsigned char*>(data + s);
    // The size field is four bytes, big-endian. The match requires its upper two to be zero, so
    // the lower two hold the whole size.
    const unsigned size16 = (static_cast<unsigned>(b[2]) << 8) | b[3];
    if (b[0] == 0 && b[1] == 0 && size16 >= 86 && std::memcmp(b + 4, "hev1", 4) == 0 &&
        std::memcmp(b + 8, kZeros, 7) == 0 && b[15] >= 1 && b[15] <= 16 && std::memcmp(b + 16, kZeros, 16) == 0) {
      std::memcpy(data + s + 4, "hvc1", 4);
      // h is at offset 4 of the window, so adding 32 resumes at the window that begins right after
      // this one.
      pos = h + kWindow;
    } else {
      pos = h + 1;
    }
  }
  // The carry itself becomes the bytes to send (the chunk was copied once, into it); its last 31
  // bytes start the next carry.
  const std::size_t ready = carry.size() - (kWindow - 1);
  std::string out = std::move(carry);
  // With 100 bytes in carry, windows starting at 0 to 68 were checked, 69 bytes go out and the 31
  // from offset 69 stay. Assigning also gives the moved-from string a defined value again.
  carry.assign(out, ready, kWindow - 1);
  out.resize(ready);
  return out;
}

}  // namespace tavro::proxy
