#pragma once
// Subtitle conversion to WebVTT: SubRip (SRT), ASS/SSA and WebVTT, each plain or xz-compressed.
//
// Everything here is pure: no state, no I/O, safe to call from any number of threads at once.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::media {

// The largest subtitle the engine handles: plain input above it is refused unread, xz input that
// would unpack to more is refused (by its declared sizes before any decoding).
inline constexpr std::size_t kSubtitleCap = 16'777'216;

// One timed caption. `start` and `end` are milliseconds from the start of the media.
struct Cue {
  std::string text;
  std::int64_t start = 0;
  std::int64_t end = 0;

  friend bool operator==(const Cue&, const Cue&) = default;
};

// The only failure of a conversion.
class SubtitleError {
 public:
  enum class Kind { Decompress, OutputTooLarge };  // OutputTooLarge last: subtitles.cpp's table follows this order

  static SubtitleError decompress(std::string message) {
    return SubtitleError(Kind::Decompress, std::move(message), 0);
  }
  static SubtitleError output_too_large(std::size_t cap) { return SubtitleError(Kind::OutputTooLarge, {}, cap); }

  Kind kind() const noexcept { return m_kind; }
  // The unpacker's message (Decompress only).
  const std::string& message() const noexcept { return m_message; }
  // The cap that was exceeded (OutputTooLarge only).
  std::size_t cap() const noexcept { return m_cap; }

  // "xz decompression failed: {message}" or "subtitle output exceeds {cap} byte cap".
  std::string to_string() const;

  friend bool operator==(const SubtitleError&, const SubtitleError&) = default;

 private:
  SubtitleError(Kind kind, std::string message, std::size_t cap)
      : m_kind(kind), m_message(std::move(message)), m_cap(cap) {}

  Kind m_kind;
  std::string m_message;
  std::size_t m_cap;
};

class XzDecoder;

// Converts one subtitle file to WebVTT.
//  - hint: trimmed, leading dots dropped, ASCII case ignored. "xz" (or data that starts with the xz
//    magic) unpacks first; "ass"/"ssa", "srt" and "vtt" name the format; anything else detects it.
//  - cap: taken as at most kSubtitleCap. Plain input above it, or xz input that unpacks to more,
//    fails with OutputTooLarge. The converted text itself is not limited.
// Invalid UTF-8 is replaced (U+FFFD per maximal ill-formed subpart), never rejected.
std::expected<std::string, SubtitleError> subtitle_to_webvtt(std::span<const std::uint8_t> data,
                                                             std::string_view format_hint, std::size_t cap);
std::expected<std::string, SubtitleError> subtitle_to_webvtt(std::string_view data, std::string_view format_hint,
                                                             std::size_t cap);
// The same with the xz decoder supplied by the caller (tests count its calls).
std::expected<std::string, SubtitleError> subtitle_to_webvtt(std::span<const std::uint8_t> data,
                                                             std::string_view format_hint, std::size_t cap,
                                                             const XzDecoder& decoder);

// The two readers. They take decoded UTF-8 text and never fail: unusable lines are skipped.
std::string ass_to_webvtt(std::string_view text);
std::string srt_to_webvtt(std::string_view text);

// "0:01:02.50" style (searched for anywhere in the field) and "01:02:03,500" style times, in ms.
std::optional<std::int64_t> parse_ass_timestamp(std::string_view field);
std::optional<std::int64_t> parse_srt_timestamp(std::string_view text);

// One SRT block (its non-blank lines) to a cue; nothing when the block has no usable timing or text.
std::optional<Cue> srt_block_to_cue(std::span<const std::string_view> lines);

// CR LF and lone CR become LF.
std::string normalize_line_endings(std::string_view text);

// "WEBVTT" and the cues sorted (stably) by start, then end. Cues that end at or before time 0 are
// left out and a negative start is written as 0, so every time line is valid WebVTT.
std::string write_webvtt(std::vector<Cue> cues);

// Formats a time as HH:MM:SS.mmm (hours not wrapped, at least two digits).
std::string format_webvtt_time(std::int64_t ms);

}  // namespace tavro::media
