#include "tavro/hostops/media.hpp"

namespace tavro::hostops {

std::optional<std::size_t> find_ts_sync(std::span<const std::uint8_t> data, std::uint32_t packets) noexcept {
  if (data.empty()) return std::nullopt;
  if (packets == 0) return 0;
  const std::uint64_t span = std::uint64_t{packets - 1} * kTsPacketSize;  // last sync at i + span
  if (span >= data.size()) return std::nullopt;
  const std::size_t last_start = data.size() - 1 - static_cast<std::size_t>(span);
  for (std::size_t i = 0; i <= last_start; ++i) {
    if (data[i] != 0x47) continue;
    std::size_t pos = i + kTsPacketSize;
    std::uint32_t found = 1;
    while (found < packets && data[pos] == 0x47) {
      ++found;
      pos += kTsPacketSize;
    }
    if (found == packets) return i;
  }
  return std::nullopt;
}

}  // namespace tavro::hostops
