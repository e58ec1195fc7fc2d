// Plain subtitle conversion: the first byte picks the hint, the rest is the file.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "tavro/base/text.hpp"
#include "tavro/media/subtitles.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr std::string_view kHints[] = {"", "srt", "ass", "ssa", "vtt", " .SRT", "txt"};
  if (size == 0) return 0;
  const std::string_view hint = kHints[data[0] % std::size(kHints)];
  std::span<const std::uint8_t> body(data + 1, size - 1);
  auto result = tavro::media::subtitle_to_webvtt(body, hint, tavro::media::kSubtitleCap);
  // Plain input under the cap never fails; only a body that opens with the xz magic is unpacked.
  static constexpr std::uint8_t kMagic[6] = {0xFD, 0x37, 0x7A, 0x58, 0x5A, 0x00};
  if (!result) {
    if (body.size() < 6 || std::memcmp(body.data(), kMagic, 6) != 0) __builtin_trap();
    return 0;
  }
  // Input is repaired before reading and every cut falls on an ASCII byte: the output is UTF-8.
  if (!tavro::base::is_valid_utf8(*result)) __builtin_trap();
  // A converted document (not passed through) starts with the header line.
  if ((hint == "srt" || hint == "ass" || hint == "ssa") && !result->starts_with("WEBVTT")) __builtin_trap();
  // The readers on their own never fail either.
  const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
  (void)tavro::media::parse_srt_timestamp(text);
  (void)tavro::media::parse_ass_timestamp(text);
  return 0;
}
