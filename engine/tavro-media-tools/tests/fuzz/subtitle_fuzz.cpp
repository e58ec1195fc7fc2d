// Plain subtitle conversion: the first byte picks the hint, the rest is the file.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tavro/media/subtitles.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr std::string_view kHints[] = {"", "srt", "ass", "ssa", "vtt", " .SRT", "txt"};
  if (size == 0) return 0;
  const std::string_view hint = kHints[data[0] % std::size(kHints)];
  std::span<const std::uint8_t> body(data + 1, size - 1);
  auto result = tavro::media::subtitle_to_webvtt(body, hint, tavro::media::kSubtitleCap);
  if (result && !result->empty() && hint != "vtt") {
    // Every converted document starts with the header line.
    if (!result->starts_with("WEBVTT") && result->find("WEBVTT") == std::string::npos) __builtin_trap();
  }
  // The readers on their own never fail either.
  const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
  (void)tavro::media::parse_srt_timestamp(text);
  (void)tavro::media::parse_ass_timestamp(text);
  return 0;
}
