#include "tavro/media/subtitles.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include <fmt/format.h>

#include "scan.hpp"
#include "tavro/base/text.hpp"
#include "tavro/media/xz.hpp"

namespace tavro::media {
namespace {

using detail::trim_start;
using detail::white_space_at;
// Every trim below is over the Unicode White_Space set.
constexpr auto trim_white_space = detail::trim;

constexpr std::uint8_t kXzMagic[6] = {0xFD, 0x37, 0x7A, 0x58, 0x5A, 0x00};

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

std::string_view strip_bom(std::string_view text) noexcept {
  if (text.starts_with(detail::kBom)) text.remove_prefix(detail::kBom.size());
  return text;
}

std::string normalize_hint(std::string_view hint) {
  hint = trim_white_space(hint);
  while (hint.starts_with('.')) hint.remove_prefix(1);
  return base::ascii_lowercase(hint);
}

// Two digits, ":", two, ":", two, ",", three, then spaces/tabs and "-->", anywhere in the text.
// Anchored on the arrows, which are rare outside SRT, walking back over the blanks before each.
bool looks_like_srt(std::string_view text) noexcept {
  std::size_t arrow = 0;
  while ((arrow = text.find("-->", arrow)) != std::string_view::npos) {
    std::size_t p = arrow;
    while (p > 0 && (text[p - 1] == ' ' || text[p - 1] == '\t')) --p;
    if (p >= 12) {
      const char* s = text.data() + p - 12;
      if (is_digit(s[0]) && is_digit(s[1]) && s[2] == ':' && is_digit(s[3]) && is_digit(s[4]) && s[5] == ':' &&
          is_digit(s[6]) && is_digit(s[7]) && s[8] == ',' && is_digit(s[9]) && is_digit(s[10]) && is_digit(s[11]))
        return true;
    }
    arrow += 3;
  }
  return false;
}

// A cue whose text lives in a shared buffer; the readers build these without a per-cue allocation.
struct CueRef {
  std::int64_t start;
  std::int64_t end;
  std::size_t offset;
  std::size_t length;
};

char* put_digits(char* out, std::uint64_t value, int min_width) {
  char tmp[24];
  int len = 0;
  do {
    tmp[len++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (len < min_width) tmp[len++] = '0';
  while (len > 0) *out++ = tmp[--len];
  return out;
}

void append_time(std::string& out, std::int64_t ms) {
  const auto t = static_cast<std::uint64_t>(std::max<std::int64_t>(ms, 0));
  char buf[40];
  char* p = put_digits(buf, t / 3'600'000, 2);
  *p++ = ':';
  p = put_digits(p, (t / 60'000) % 60, 2);
  *p++ = ':';
  p = put_digits(p, (t / 1'000) % 60, 2);
  *p++ = '.';
  p = put_digits(p, t % 1'000, 3);
  out.append(buf, static_cast<std::size_t>(p - buf));
}

// Texts are laid out in reading order, so the offset breaks ties the way a stable sort would.
bool cue_less(const CueRef& a, const CueRef& b) noexcept {
  if (a.start != b.start) return a.start < b.start;
  if (a.end != b.end) return a.end < b.end;
  return a.offset < b.offset;
}

std::string write_cues(std::vector<CueRef>& cues, std::string_view arena) {
  // A cue that ends at or before 0 can never be shown; leaving it out keeps the document valid.
  std::erase_if(cues, [](const CueRef& c) { return c.end <= 0; });
  if (cues.empty()) return "WEBVTT\n";
  if (!std::is_sorted(cues.begin(), cues.end(), cue_less)) std::sort(cues.begin(), cues.end(), cue_less);
  std::size_t size = 8;
  for (const CueRef& c : cues) size += c.length + 40;
  std::string out;
  out.reserve(size);
  out.append("WEBVTT\n\n");
  for (const CueRef& c : cues) {
    append_time(out, c.start);
    out.append(" --> ");
    append_time(out, c.end);
    out.push_back('\n');
    out.append(arena.substr(c.offset, c.length));
    out.append("\n\n");
  }
  // Every cue's text is trimmed and non-empty, so the trailing white space is exactly the final
  // blank line.
  out.resize(trim_white_space(out).size());
  return out;
}

// Checked ((h * 60 + m) * 60 + s) * 1000 + ms.
std::optional<std::int64_t> combine_time(std::int64_t h, std::int64_t m, std::int64_t s, std::int64_t ms) {
  std::int64_t t;
  if (__builtin_mul_overflow(h, 60, &t) || __builtin_add_overflow(t, m, &t) || __builtin_mul_overflow(t, 60, &t) ||
      __builtin_add_overflow(t, s, &t) || __builtin_mul_overflow(t, 1000, &t) || __builtin_add_overflow(t, ms, &t))
    return std::nullopt;
  return t;
}

// Optional sign, then one or more ASCII digits and nothing else, within the signed 64-bit range.
std::optional<std::int64_t> parse_i64(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  std::int64_t v = 0;
  for (char c : s) {
    if (!is_digit(c)) return std::nullopt;
    const int d = c - '0';
    if (__builtin_mul_overflow(v, 10, &v) || __builtin_add_overflow(v, negative ? -d : d, &v)) return std::nullopt;
  }
  return v;
}

struct SrtTiming {
  std::int64_t start;
  std::int64_t end;
};

// The timing of one block's timing line (one that holds "-->").
std::optional<SrtTiming> read_srt_timing(std::string_view line, std::size_t arrow) {
  const auto start = parse_srt_timestamp(trim_white_space(line.substr(0, arrow)));
  if (!start) return std::nullopt;
  std::string_view rest = line.substr(arrow + 3);
  std::size_t pos = 0;
  while (pos < rest.size()) {
    const std::size_t w = white_space_at(rest, pos);
    if (w == 0) break;
    pos += w;
  }
  std::size_t word_end = pos;
  while (word_end < rest.size() && white_space_at(rest, word_end) == 0) ++word_end;
  if (word_end == pos) return std::nullopt;
  const auto end = parse_srt_timestamp(rest.substr(pos, word_end - pos));
  if (!end || *end <= *start) return std::nullopt;
  return SrtTiming{*start, *end};
}

bool is_blank(std::string_view line) noexcept { return trim_white_space(line).empty(); }

// The text is already free of CR (normalised); `lines` of a block are consecutive in it, so a
// block's text is one slice of the buffer.
std::string srt_convert(std::string_view text) {
  std::vector<CueRef> cues;
  const std::size_t n = text.size();
  std::size_t pos = 0;
  // Current block: where its timing line was found, and the end of its last line.
  bool in_block = false;
  bool have_timing = false;
  SrtTiming timing{};
  bool timing_ok = false;
  std::size_t text_begin = 0, block_end = 0;

  auto close_block = [&] {
    if (in_block && have_timing && timing_ok && text_begin < block_end) {
      const std::string_view body = trim_white_space(text.substr(text_begin, block_end - text_begin));
      if (!body.empty())
        cues.push_back(CueRef{timing.start, timing.end, static_cast<std::size_t>(body.data() - text.data()),
                              body.size()});
    }
    in_block = have_timing = timing_ok = false;
  };

  while (pos <= n) {
    const void* hit = pos < n ? std::memchr(text.data() + pos, '\n', n - pos) : nullptr;
    const std::size_t line_end = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data()) : n;
    const std::string_view line = text.substr(pos, line_end - pos);
    if (is_blank(line)) {
      close_block();
    } else {
      in_block = true;
      block_end = line_end;
      if (!have_timing) {
        const std::size_t arrow = line.find("-->");
        if (arrow != std::string_view::npos) {
          have_timing = true;
          text_begin = line_end + 1;  // past this line's LF; may equal n + 1 at the very end
          const auto t = read_srt_timing(line, arrow);
          timing_ok = t.has_value();
          if (t) timing = *t;
        }
      }
    }
    if (!hit) break;
    pos = line_end + 1;
  }
  close_block();
  return write_cues(cues, text);
}

// ASS time pattern at a digit run starting at `i`: digits ":" d{1,2} ":" d{1,2} [:.] d{1,2}.
// Returns the end of the match (or npos when the pattern fails for every start inside the run)
// and, for an accepted match, the time.
struct AssMatch {
  std::size_t end;  // npos: no match starts in this digit run
  std::optional<std::int64_t> time;
};

AssMatch match_ass_time(std::string_view s, std::size_t i) {
  const std::size_t n = s.size();
  std::size_t q = i;
  std::int64_t hours = 0;
  bool hours_overflow = false;
  while (q < n && is_digit(s[q])) {
    if (!hours_overflow &&
        (__builtin_mul_overflow(hours, 10, &hours) || __builtin_add_overflow(hours, s[q] - '0', &hours)))
      hours_overflow = true;
    ++q;
  }
  auto two_digits = [&](std::size_t& p, int& value) {
    if (p >= n || !is_digit(s[p])) return false;
    value = s[p++] - '0';
    if (p < n && is_digit(s[p])) value = value * 10 + (s[p++] - '0');
    return true;
  };
  std::size_t p = q;
  int minutes = 0, seconds = 0, fraction = 0;
  if (p >= n || s[p] != ':') return {std::string_view::npos, std::nullopt};
  ++p;
  if (!two_digits(p, minutes)) return {std::string_view::npos, std::nullopt};
  if (p >= n || s[p] != ':') return {std::string_view::npos, std::nullopt};
  ++p;
  if (!two_digits(p, seconds)) return {std::string_view::npos, std::nullopt};
  if (p >= n || (s[p] != ':' && s[p] != '.')) return {std::string_view::npos, std::nullopt};
  ++p;
  // The fraction counts hundredths whether it has one digit or two: "5" and "05" are both 50 ms.
  if (!two_digits(p, fraction)) return {std::string_view::npos, std::nullopt};
  if (hours_overflow || minutes >= 60 || seconds >= 60) return {p, std::nullopt};
  return {p, combine_time(hours, minutes, seconds, std::int64_t{fraction} * 10)};
}

std::optional<std::int64_t> ass_time(std::string_view s) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    if (!is_digit(s[i])) {
      ++i;
      continue;
    }
    const AssMatch m = match_ass_time(s, i);
    if (m.end == std::string_view::npos) {
      // No start inside this digit run can match: every one of them reaches the same run end.
      while (i < n && is_digit(s[i])) ++i;
      continue;
    }
    if (m.time) return m.time;
    i = m.end;
  }
  return std::nullopt;
}

// Whether `text` holds "{\p" followed by 1 to 9: a vector drawing, never shown as text.
bool has_drawing(std::string_view text) noexcept {
  std::size_t pos = 0;
  while ((pos = text.find("{\\p", pos)) != std::string_view::npos) {
    if (pos + 3 < text.size() && text[pos + 3] >= '1' && text[pos + 3] <= '9') return true;
    pos += 3;
  }
  return false;
}

// \N and \n to LF, \h to a space, then every {...} override block removed; an unclosed "{" stays
// with everything after it. One pass: the escapes never touch a brace, so the blocks are the same
// before and after them, and an escape is always read from the raw text. Appends to `out`.
void clean_ass_text(std::string_view text, std::string& out) {
  const std::size_t mark = out.size();
  out.resize(mark + text.size());
  char* w = out.data() + mark;
  const char* p = text.data();
  const char* const end = p + text.size();
  bool blocks = true;
  while (p < end) {
    const char c = *p;
    if (c == '{' && blocks) {
      const void* close = std::memchr(p + 1, '}', static_cast<std::size_t>(end - p - 1));
      if (close != nullptr) {
        p = static_cast<const char*>(close) + 1;
        continue;
      }
      blocks = false;  // no "}" anywhere after: the rest stays as text
    }
    if (c == '\\' && p + 1 < end) {
      const char d = p[1];
      if (d == 'N' || d == 'n' || d == 'h') {
        *w++ = d == 'h' ? ' ' : '\n';
        p += 2;
        continue;
      }
    }
    *w++ = c;
    ++p;
  }
  out.resize(static_cast<std::size_t>(w - out.data()));
}

struct AssColumns {
  std::size_t start = 1;
  std::size_t end = 2;
  std::size_t text = 9;
};

AssColumns read_format(std::string_view line) {
  AssColumns cols;
  bool have_start = false, have_end = false, have_text = false;
  std::string_view rest = line.substr(line.find(':') + 1);
  std::size_t index = 0;
  while (true) {
    const std::size_t comma = rest.find(',');
    const std::string_view piece = trim_white_space(rest.substr(0, comma));
    if (!have_start && base::iequals_ascii(piece, "start")) {
      cols.start = index;
      have_start = true;
    } else if (!have_end && base::iequals_ascii(piece, "end")) {
      cols.end = index;
      have_end = true;
    } else if (!have_text && base::iequals_ascii(piece, "text")) {
      cols.text = index;
      have_text = true;
    }
    if (comma == std::string_view::npos || (have_start && have_end && have_text)) break;
    rest.remove_prefix(comma + 1);
    ++index;
  }
  return cols;
}

void read_ass_event(std::string_view line, const AssColumns& cols, std::vector<CueRef>& cues, std::string& arena) {
  // Field boundaries up to the text column; the text runs from there to the end of the line.
  const std::size_t last = std::max({cols.start, cols.end, cols.text});
  std::string_view start_field, end_field;
  std::size_t text_offset = 0;
  std::size_t field_begin = 0;
  for (std::size_t index = 0;; ++index) {
    std::size_t comma = field_begin;
    while (comma < line.size() && line[comma] != ',') ++comma;
    const std::size_t field_end = comma;
    if (comma == line.size()) comma = std::string_view::npos;
    const std::string_view field = line.substr(field_begin, field_end - field_begin);
    if (index == cols.start) start_field = field;
    if (index == cols.end) end_field = field;
    if (index == cols.text) text_offset = field_begin;
    if (index == last) break;
    if (comma == std::string_view::npos) return;  // too few fields
    field_begin = comma + 1;
  }
  const auto start = ass_time(trim_white_space(start_field));
  if (!start) return;
  const auto end = ass_time(trim_white_space(end_field));
  if (!end || *end <= *start) return;
  const std::string_view raw = line.substr(text_offset);
  if (trim_white_space(raw).empty() || has_drawing(raw)) return;
  const std::size_t mark = arena.size();
  clean_ass_text(raw, arena);
  const std::string_view cleaned = trim_white_space(std::string_view(arena).substr(mark));
  if (cleaned.empty() || cleaned.front() == ';') {
    arena.resize(mark);
    return;
  }
  const std::size_t offset = static_cast<std::size_t>(cleaned.data() - arena.data());
  const std::size_t length = cleaned.size();
  // Keep only the trimmed text in the arena.
  arena.erase(mark, offset - mark);
  arena.resize(mark + length);
  cues.push_back(CueRef{*start, *end, mark, length});
}

template <typename Fn>
void for_each_line(std::string_view text, Fn&& fn) {
  std::size_t pos = 0;
  const std::size_t n = text.size();
  while (true) {
    const void* hit = pos < n ? std::memchr(text.data() + pos, '\n', n - pos) : nullptr;
    const std::size_t line_end = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data()) : n;
    if (!fn(text.substr(pos, line_end - pos))) return;
    if (!hit) return;
    pos = line_end + 1;
  }
}

std::string ass_convert(std::string_view text) {
  // Find the events section: it opens at the line after a "[events]" line (a later one opens it
  // again) and is closed by the next line that begins with "[". Blank lines and ";" comments
  // neither open nor close it.
  std::size_t section_begin = std::string_view::npos, section_end = text.size();
  for_each_line(text, [&](std::string_view line) {
    const std::string_view t = trim_white_space(line);
    if (t.empty() || t.front() == ';') return true;
    const std::size_t line_offset = static_cast<std::size_t>(line.data() - text.data());
    if (base::iequals_ascii(t, "[events]")) {
      section_begin = line_offset + line.size() + 1;
      return true;
    }
    if (section_begin != std::string_view::npos && t.front() == '[') {
      section_end = line_offset;
      return false;
    }
    return true;
  });
  // No section, or "[events]" as the last line: nothing to read.
  if (section_begin == std::string_view::npos || section_begin > text.size()) return "WEBVTT\n";
  const std::string_view section = text.substr(section_begin, section_end - section_begin);

  // The first Format line decides the columns for every event of the section.
  AssColumns cols;
  for_each_line(section, [&](std::string_view line) {
    const std::string_view t = trim_white_space(line);
    if (!base::starts_with_icase(t, "format:")) return true;
    cols = read_format(t);
    return false;
  });

  std::vector<CueRef> cues;
  std::string arena;
  for_each_line(section, [&](std::string_view line) {
    const std::string_view event = trim_start(line);
    if (base::starts_with_icase(event, "dialogue:")) read_ass_event(event, cols, cues, arena);
    return true;
  });
  return write_cues(cues, arena);
}

std::string convert_text(std::string_view text, std::string_view hint) {
  if (hint == "ass" || hint == "ssa") return ass_to_webvtt(text);
  if (hint == "srt") return srt_to_webvtt(text);
  if (hint == "vtt") return std::string(text);
  if (trim_start(text).starts_with("WEBVTT")) return std::string(text);
  if (looks_like_srt(text)) return srt_to_webvtt(text);
  return ass_to_webvtt(text);
}

}  // namespace

namespace {

// The display texts in the order of SubtitleError::Kind: {0} is the unpacker's message, {1} the cap.
constexpr std::array<std::string_view, 2> kErrorTexts{
    "xz decompression failed: {0}",
    "subtitle output exceeds {1} byte cap",
};
static_assert(kErrorTexts.size() == static_cast<std::size_t>(SubtitleError::Kind::OutputTooLarge) + 1);

}  // namespace

std::string SubtitleError::to_string() const {
  return fmt::format(fmt::runtime(kErrorTexts[static_cast<std::size_t>(m_kind)]), m_message, m_cap);
}

std::string normalize_line_endings(std::string_view text) {
  std::string out(text.size(), '\0');
  char* w = out.data();
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    const void* cr = std::memchr(p, '\r', static_cast<std::size_t>(end - p));
    const char* stop = cr ? static_cast<const char*>(cr) : end;
    std::memcpy(w, p, static_cast<std::size_t>(stop - p));
    w += stop - p;
    if (stop == end) break;
    *w++ = '\n';
    p = stop + 1;
    if (p < end && *p == '\n') ++p;
  }
  out.resize(static_cast<std::size_t>(w - out.data()));
  return out;
}

std::string format_webvtt_time(std::int64_t ms) {
  std::string out;
  append_time(out, ms);
  return out;
}

std::string write_webvtt(std::vector<Cue> cues) {
  std::vector<CueRef> refs;
  refs.reserve(cues.size());
  std::string arena;
  for (const Cue& c : cues) {
    refs.push_back(CueRef{c.start, c.end, arena.size(), c.text.size()});
    arena.append(c.text);
  }
  return write_cues(refs, arena);
}

std::optional<std::int64_t> parse_srt_timestamp(std::string_view text) {
  const std::size_t c1 = text.find(':');
  if (c1 == std::string_view::npos) return std::nullopt;
  const std::size_t c2 = text.find(':', c1 + 1);
  if (c2 == std::string_view::npos) return std::nullopt;
  const std::string_view hours = text.substr(0, c1);
  const std::string_view minutes = text.substr(c1 + 1, c2 - c1 - 1);
  const std::string_view remainder = text.substr(c2 + 1);
  std::size_t sep = remainder.find(',');
  if (sep == std::string_view::npos) sep = remainder.find('.');
  if (sep == std::string_view::npos) return std::nullopt;
  const std::string_view seconds = remainder.substr(0, sep);
  const std::string_view fraction = remainder.substr(sep + 1);
  if (fraction.empty() || fraction.size() > 3) return std::nullopt;
  std::int64_t ms = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    if (i < fraction.size() && !is_digit(fraction[i])) return std::nullopt;
    ms = ms * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
  }
  const auto h = parse_i64(hours), m = parse_i64(minutes), s = parse_i64(seconds);
  if (!h || !m || !s || *m >= 60 || *s >= 60) return std::nullopt;
  return combine_time(*h, *m, *s, ms);
}

std::optional<std::int64_t> parse_ass_timestamp(std::string_view field) {
  return ass_time(trim_white_space(field));
}

std::optional<Cue> srt_block_to_cue(std::span<const std::string_view> lines) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::size_t arrow = lines[i].find("-->");
    if (arrow == std::string_view::npos) continue;
    const auto timing = read_srt_timing(lines[i], arrow);
    if (!timing) return std::nullopt;
    std::string joined;
    for (std::size_t k = i + 1; k < lines.size(); ++k) {
      if (k > i + 1) joined.push_back('\n');
      joined.append(lines[k]);
    }
    const std::string_view body = trim_white_space(joined);
    if (body.empty()) return std::nullopt;
    return Cue{std::string(body), timing->start, timing->end};
  }
  return std::nullopt;
}

std::string srt_to_webvtt(std::string_view text) {
  return srt_convert(normalize_line_endings(strip_bom(text)));
}

std::string ass_to_webvtt(std::string_view text) {
  return ass_convert(normalize_line_endings(strip_bom(text)));
}

std::expected<std::string, SubtitleError> subtitle_to_webvtt(std::span<const std::uint8_t> data,
                                                             std::string_view format_hint, std::size_t cap,
                                                             const XzDecoder& decoder) {
  const std::string hint = normalize_hint(format_hint);
  cap = std::min(cap, kSubtitleCap);
  const bool is_xz = hint == "xz" || (data.size() >= 6 && std::memcmp(data.data(), kXzMagic, 6) == 0);
  std::string unpacked;
  std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
  if (is_xz) {
    auto result = decompress_xz(data, cap, decoder);
    if (!result) return std::unexpected(std::move(result.error()));
    unpacked = std::move(*result);
    bytes = unpacked;
  } else if (data.size() > cap) {
    return std::unexpected(SubtitleError::output_too_large(cap));
  }
  std::string repaired;
  if (!base::is_valid_utf8(bytes)) {
    repaired = base::to_valid_utf8(bytes);
    bytes = repaired;
  }
  return convert_text(strip_bom(bytes), hint);
}

std::expected<std::string, SubtitleError> subtitle_to_webvtt(std::span<const std::uint8_t> data,
                                                             std::string_view format_hint, std::size_t cap) {
  return subtitle_to_webvtt(data, format_hint, cap, LzmaXzDecoder{});
}

std::expected<std::string, SubtitleError> subtitle_to_webvtt(std::string_view data, std::string_view format_hint,
                                                             std::size_t cap) {
  return subtitle_to_webvtt(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()), format_hint,
      cap);
}

}  // namespace tavro::media
