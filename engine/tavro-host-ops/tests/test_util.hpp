#pragma once
// Small helpers shared by the host operation tests.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <utility>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tavro/base/hex.hpp"

namespace hostops_test {

// Hex with optional white space, for vectors typed in from their published form.
inline std::vector<std::uint8_t> hex(std::string_view text) {
  std::string compact;
  for (char c : text) {
    if (c != ' ' && c != '\n' && c != ':') compact += c;
  }
  auto bytes = tavro::base::hex_decode(compact);
  if (!bytes) throw std::invalid_argument("bad hex in test vector");
  return *bytes;
}

inline std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

inline std::string to_hex(std::span<const std::uint8_t> bytes) { return tavro::base::hex_lower(bytes); }

// CPU time of the calling thread: time the machine gives to other programs does not count.
inline std::chrono::nanoseconds thread_cpu_now() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// Best thread CPU time of `small` and `large` over `rounds` alternating runs, in nanoseconds, for
// the tests that compare the cost of one operation on two input sizes.
inline std::pair<double, double> best_cpu_times(const std::function<void()>& small, const std::function<void()>& large,
                                                int rounds = 7) {
  auto run = [](const std::function<void()>& work) {
    const auto start = thread_cpu_now();
    work();
    return thread_cpu_now() - start;
  };
  auto best_small = std::chrono::nanoseconds::max(), best_large = std::chrono::nanoseconds::max();
  for (int i = 0; i < rounds; ++i) {
    best_small = std::min(best_small, run(small));
    best_large = std::min(best_large, run(large));
  }
  return {static_cast<double>(best_small.count()), static_cast<double>(best_large.count())};
}

}  // namespace hostops_test
