#include "tavro/hostops/media.hpp"

#include <array>

namespace tavro::hostops {

// One forward pass. For each of the 188 byte positions within a packet, `run` counts the sync
// bytes that end at the current position and stand one packet apart without a gap. The first
// position whose run reaches `packets` ends the earliest qualifying chain, whose start is then
// (packets - 1) packets back: any earlier start would have completed its chain earlier. Linear in
// the input whatever the packet count (checking every start afresh was quadratic on data that is
// almost all sync bytes).
std::optional<std::size_t> find_ts_sync(std::span<const std::uint8_t> data, std::uint32_t packets) noexcept {
  if (data.empty()) return std::nullopt;
  if (packets == 0) return 0;
  const std::uint64_t span = std::uint64_t{packets - 1} * kTsPacketSize;  // last sync at i + span
  if (span >= data.size()) return std::nullopt;
  std::array<std::uint32_t, kTsPacketSize> run{};
  std::size_t lane = 0;
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (data[i] == 0x47) {
      if (++run[lane] >= packets) return i - static_cast<std::size_t>(span);
    } else {
      run[lane] = 0;
    }
    if (++lane == kTsPacketSize) lane = 0;
  }
  return std::nullopt;
}

}  // namespace tavro::hostops
