// xz subtitle input: the prescan and liblzma on hostile containers, under a small cap so the
// output limit is exercised as often as the format checks.
#include <cstddef>
#include <cstdint>
#include <span>

#include "tavro/base/text.hpp"
#include "tavro/media/subtitles.hpp"
#include "tavro/media/xz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> input(data, size);
  auto result = tavro::media::subtitle_to_webvtt(input, "xz", 1 << 20);
  if (result && !tavro::base::is_valid_utf8(*result)) __builtin_trap();
  if (!result) {
    const auto& error = result.error();
    if (error.kind() == tavro::media::SubtitleError::Kind::OutputTooLarge && error.cap() != (1u << 20))
      __builtin_trap();
  }
  auto raw = tavro::media::decompress_xz(input, 4096);
  if (raw && raw->size() > 4096) __builtin_trap();
  return 0;
}
