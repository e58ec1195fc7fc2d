#include "tavro/selector/playlist.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "tavro/base/text.hpp"

namespace tavro::selector {

namespace {

// Calls f(line) for each trimmed line: split at LF (a CR before it belongs to the break), a last
// line without LF counts, a final LF adds no empty line. f returns false to stop.
template <typename F>
void for_each_line(std::string_view text, F&& f) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    if (!f(base::trim_white_space(text.substr(pos, end - pos)))) return;
    pos = next;
  }
}

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// The height of a RESOLUTION attribute: the digits after the first lower-case "x" that follows
// "RESOLUTION=" anywhere on the tag line. The width is not read.
std::optional<std::uint32_t> resolution_height(std::string_view tag) {
  const std::size_t attr = tag.find("RESOLUTION=");
  if (attr == std::string_view::npos) return std::nullopt;
  const std::size_t x = tag.find('x', attr + 11);
  if (x == std::string_view::npos) return std::nullopt;
  std::uint64_t value = 0;
  std::size_t i = x + 1;
  if (i >= tag.size() || !is_digit(tag[i])) return std::nullopt;
  for (; i < tag.size() && is_digit(tag[i]); ++i) {
    value = value * 10 + static_cast<std::uint64_t>(tag[i] - '0');
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (std::size_t hit; (hit = text.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
    out.append(text, pos, hit - pos);
    out.append(to);
  }
  out.append(text, pos, std::string::npos);
  text = std::move(out);
}

// A decimal float: optional sign, digits with optional fraction and exponent, or inf, infinity,
// nan in any case. Values too large for a double become infinite, too small zero.
std::optional<double> parse_decimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  const double sign = negative ? -1.0 : 1.0;
  if (base::iequals_ascii(text, "inf") || base::iequals_ascii(text, "infinity"))
    return sign * std::numeric_limits<double>::infinity();
  if (base::iequals_ascii(text, "nan")) return std::numeric_limits<double>::quiet_NaN();

  // Shape check first, so from_chars never sees forms we do not accept (hex, "nan(...)").
  std::size_t i = 0, mantissa_digits = 0;
  std::int64_t magnitude = 0;  // decimal position of the first significant digit, roughly
  bool seen_point = false, seen_significant = false;
  for (; i < text.size() && (is_digit(text[i]) || (text[i] == '.' && !seen_point)); ++i) {
    if (text[i] == '.') {
      seen_point = true;
      continue;
    }
    ++mantissa_digits;
    if (text[i] != '0') seen_significant = true;
    if (!seen_point && seen_significant) ++magnitude;
    if (seen_point && !seen_significant) --magnitude;
  }
  if (mantissa_digits == 0) return std::nullopt;
  std::int64_t exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    bool exp_negative = false;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) exp_negative = text[j++] == '-';
    if (j >= text.size() || !is_digit(text[j])) return std::nullopt;
    for (; j < text.size() && is_digit(text[j]); ++j)
      exponent = std::min<std::int64_t>(exponent * 10 + (text[j] - '0'), 1'000'000'000);
    if (exp_negative) exponent = -exponent;
    i = j;
  }
  if (i != text.size()) return std::nullopt;

  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc::result_out_of_range)
    value = (seen_significant && magnitude + exponent > 0) ? std::numeric_limits<double>::infinity() : 0.0;
  else if (ec != std::errc() || end != text.data() + text.size())
    return std::nullopt;
  return sign * value;
}

}  // namespace

std::optional<std::string> pick_rendition(std::string_view master, std::optional<std::uint32_t> variant_height) {
  std::optional<std::string_view> best, best_within;
  std::int64_t best_height = -1, best_within_height = -1;
  std::optional<std::string_view> pending_tag;  // the previous line, when it was a stream tag
  for_each_line(master, [&](std::string_view line) {
    if (pending_tag) {
      const std::string_view tag = *pending_tag;
      pending_tag.reset();
      if (!line.empty() && line.front() != '#') {
        const std::optional<std::uint32_t> height = resolution_height(tag);
        const std::int64_t rank = height ? *height : 0;
        if (rank > best_height) {
          best = line;
          best_height = rank;
        }
        if (variant_height && height && *height <= *variant_height &&
            static_cast<std::int64_t>(*height) > best_within_height) {
          best_within = line;
          best_within_height = *height;
        }
      }
    }
    if (line.starts_with("#EXT-X-STREAM-INF")) pending_tag = line;
    return true;
  });
  if (best_within) return std::string(*best_within);
  if (best) return std::string(*best);
  return std::nullopt;
}

std::optional<std::string> first_uri_line(std::string_view playlist) {
  std::optional<std::string> found;
  for_each_line(playlist, [&](std::string_view line) {
    if (line.empty() || line.front() == '#') return true;
    found = std::string(line);
    return false;
  });
  return found;
}

std::optional<std::string> dash_first_segment(std::string_view manifest) {
  constexpr std::string_view kAttr = "media=\"";
  const std::size_t begin = manifest.find(kAttr);
  if (begin == std::string_view::npos) return std::nullopt;
  const std::size_t value_begin = begin + kAttr.size();
  const std::size_t close = manifest.find('"', value_begin);
  if (close == std::string_view::npos) return std::nullopt;
  std::string value(manifest.substr(value_begin, close - value_begin));
  replace_all(value, "&amp;", "&");
  replace_all(value, "$RepresentationID$", "0");
  replace_all(value, "$Time$", "0");

  // $Number$ and its formatted forms ($Number%05d$) become the first segment number.
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size();) {
    if (value[i] == '$' && std::string_view(value).substr(i + 1).starts_with("Number")) {
      const std::size_t end = value.find('$', i + 1);
      if (end != std::string::npos) {
        out += "00001";
        i = end + 1;
        continue;
      }
    }
    out += value[i++];
  }
  return out;
}

ExtinfTotal extinf_total_seconds(std::string_view playlist) {
  ExtinfTotal total;
  for_each_line(playlist, [&](std::string_view line) {
    if (!line.starts_with("#EXTINF:")) return true;
    std::string_view rest = line.substr(8);
    rest = base::trim_white_space(rest.substr(0, rest.find(',')));
    if (const std::optional<double> seconds = parse_decimal(rest)) {
      total.seconds += *seconds;
      total.found = true;
    }
    return true;
  });
  return total;
}

}  // namespace tavro::selector
