// Pure proxy work against references measured in the same run:
//   - rewriting a 10,000-line media playlist against splitting it into lines and copying them
//     (the least any rewrite must do);
//   - the hev1 sample-entry scan against a plain memchr pass over the same bytes.
// Report the ratios (items or bytes per second) of each pair.

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "tavro/base/url.hpp"
#include "tavro/proxy/hls.hpp"

namespace {

std::string media_playlist(int segments) {
  std::string text = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:4\n#EXT-X-MEDIA-SEQUENCE:1000\n"
                     "#EXT-X-KEY:METHOD=AES-128,URI=\"https://keys.example/k/1\"\n";
  for (int i = 0; i < segments; ++i) {
    text += "#EXTINF:4.000,\n";
    text += "seg/" + std::to_string(i) + ".ts?token=abcdef0123456789\n";
  }
  text += "#EXT-X-ENDLIST\n";
  return text;
}

// 10,000 lines: 5,000 segments with their EXTINF tags.
const std::string& playlist() {
  static const std::string text = media_playlist(5000);
  return text;
}

void BM_RewritePlaylist(benchmark::State& state) {
  const auto base = tavro::base::parse_url("https://cdn.example/live/v1/index.m3u8").value();
  const tavro::proxy::RewriteContext context{"http://127.0.0.1:41234", "0123456789abcdef", true, true};
  for (auto _ : state) benchmark::DoNotOptimize(tavro::proxy::rewrite_playlist(playlist(), base, context));
  state.SetItemsProcessed(state.iterations() * 10'000);
}

void BM_SplitAndCopyLines(benchmark::State& state) {
  for (auto _ : state) {
    std::string out;
    out.reserve(playlist().size());
    std::size_t start = 0;
    while (start < playlist().size()) {
      const auto end = playlist().find('\n', start);
      out.append(playlist(), start, end - start);
      out += '\n';
      start = end + 1;
    }
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * 10'000);
}

// 8 MiB of media-like bytes (no sample entry) with a few 'h' bytes, as in real streams.
const std::string& media_bytes() {
  static const std::string bytes = [] {
    std::string b(8 << 20, '\0');
    std::uint32_t x = 12345;
    for (auto& c : b) {
      x = x * 1103515245u + 12345u;
      c = static_cast<char>((x >> 16) & 0xff);
    }
    return b;
  }();
  return bytes;
}

void BM_HevcScan(benchmark::State& state) {
  for (auto _ : state) {
    std::string carry;
    std::size_t out = 0;
    for (std::size_t at = 0; at < media_bytes().size(); at += 64 * 1024) {
      out += tavro::proxy::rewrite_hevc_sample_entries(carry, std::string_view(media_bytes()).substr(at, 64 * 1024)).size();
    }
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * media_bytes().size()));
}

void BM_MemchrPass(benchmark::State& state) {
  for (auto _ : state) {
    std::size_t found = 0;
    const char* p = media_bytes().data();
    const char* end = p + media_bytes().size();
    while (p < end) {
      const void* h = std::memchr(p, 'h', static_cast<std::size_t>(end - p));
      if (h == nullptr) break;
      ++found;
      p = static_cast<const char*>(h) + 1;
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * media_bytes().size()));
}

BENCHMARK(BM_RewritePlaylist);
BENCHMARK(BM_SplitAndCopyLines);
BENCHMARK(BM_HevcScan);
BENCHMARK(BM_MemchrPass);

}  // namespace

BENCHMARK_MAIN();
