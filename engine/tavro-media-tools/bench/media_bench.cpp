// Subtitle conversion and playlist parsing speed, each against a reference measured in the same
// run: ffmpeg converting the same file (when ffmpeg is installed) and a plain line count of the
// same playlist as the floor. Ratios are reported as counters.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "tavro/media/iptv.hpp"
#include "tavro/media/subtitles.hpp"

// Generates subtitle and playlist text in memory, then times the library on it and sets the result
// beside a reference from the same process run. The two conversion benchmarks share one routine
// that loops over the converter, then spawns ffmpeg on the same text and reports the time ratio.
// The playlist benchmark compares the parser with a bare newline count. Inputs are built once, on
// first use, and are fetched before the clocks start, so generating them isn't measured.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Splits milliseconds by integer division, so 2700 gives 00:00:02,700.
std::string time_srt(std::int64_t ms) {
  return fmt::format("{:02}:{:02}:{:02},{:03}", ms / 3'600'000, ms / 60'000 % 60, ms / 1000 % 60, ms % 1000);
}
// ASS times carry centiseconds, so the last digit of the milliseconds is cut off: 2700 gives
// 0:00:02.70. The generated times are multiples of 100 ms, so nothing is lost.
std::string time_ass(std::int64_t ms) {
  return fmt::format("{}:{:02}:{:02}.{:02}", ms / 3'600'000, ms / 60'000 % 60, ms / 1000 % 60, ms % 1000 / 10);
}

// Just under the 16 MiB cap, so the whole file is converted.
constexpr std::size_t kTarget = tavro::media::kSubtitleCap - 512;

const std::string& srt_file() {
  static const std::string text = [] {
    std::string s;
    s.reserve(kTarget + 512);
    for (std::int64_t i = 1;; ++i) {
      // Cues start 1500 ms apart and last 1200 ms, so they never overlap: cue 1 runs from 1500 to
      // 2700 and cue 2 starts at 3000.
      std::string cue = fmt::format("{}\r\n{} --> {}\r\nLine {} of the dialogue, with <i>some</i> text\r\nand a second line\r\n\r\n",
                                    i, time_srt(i * 1500), time_srt(i * 1500 + 1200), i);
      // Checked before appending, so the text ends on a whole cue and never exceeds kTarget.
      if (s.size() + cue.size() > kTarget) break;
      s += cue;
    }
    return s;
  }();
  return text;
}

const std::string& ass_file() {
  static const std::string text = [] {
    std::string s =
        "[Script Info]\nScriptType: v4.00+\n\n[V4+ Styles]\nFormat: Name, Fontname, Fontsize\nStyle: Default,Arial,20\n\n"
        "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
    s.reserve(kTarget + 512);
    for (std::int64_t i = 1;; ++i) {
      // Doubled braces are fmt escapes for literal ones, so the line carries {\i1} and {\i0}
      // override tags, and \N as the line break inside the event.
      std::string line = fmt::format("Dialogue: 0,{},{},Default,,0,0,0,,{{\\i1}}Line {}{{\\i0}} of the dialogue, with text\\Nand a second line\n",
                                     time_ass(i * 1500), time_ass(i * 1500 + 1200), i);
      if (s.size() + line.size() > kTarget) break;
      s += line;
    }
    return s;
  }();
  return text;
}

const std::string& playlist() {
  static const std::string text = [] {
    std::string s = "#EXTM3U\n";
    for (int i = 0; i < 50'000; ++i) {
      s += fmt::format(
          "#EXTINF:-1 tvg-id=\"ch{0}.example\" tvg-name=\"Channel {0}\" tvg-logo=\"https://img.example/{0}.png\" "
          "tvg-chno=\"{0}\" group-title=\"Group {1}\",Channel {0} HD\n",
          i, i % 40);
      // One channel in ten, 5,000 of the 50,000, also carries referrer and user agent options,
      // placed between its #EXTINF line and its URL.
      if (i % 10 == 0) s += "#EXTVLCOPT:http-referrer=https://ref.example/\n#EXTVLCOPT:http-user-agent=Player/1.0\n";
      s += fmt::format("https://stream.example/live/{}/index.m3u8\n", i);
    }
    return s;
  }();
  return text;
}

std::optional<std::string> find_ffmpeg() {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  std::string_view rest(path);
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    // Without a colon the count is npos, so substr takes the whole remainder as the last
    // directory.
    const fs::path candidate = fs::path(std::string(rest.substr(0, colon))) / "ffmpeg";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

// Seconds one `ffmpeg -i in out.vtt` of the file takes, or nothing when ffmpeg is absent or fails.
std::optional<double> ffmpeg_seconds(const std::string& contents, const char* extension) {
  // The PATH search runs once per process; later calls reuse its result, even when nothing was
  // found.
  static const std::optional<std::string> ffmpeg = find_ffmpeg();
  if (!ffmpeg) return std::nullopt;
  const fs::path dir = fs::temp_directory_path() / fmt::format("tavro-media-bench-{}", ::getpid());
  fs::create_directories(dir);
  const fs::path in = dir / fmt::format("in.{}", extension), out = dir / "out.vtt";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before ffmpeg opens it.
  std::ofstream(in, std::ios::binary).write(contents.data(), static_cast<std::streamsize>(contents.size()));
  std::string in_s = in.string(), out_s = out.string();
  // The array only borrows pointers, so in_s and out_s must stay alive and unmodified until the
  // spawn.
  const char* argv[] = {ffmpeg->c_str(), "-nostdin", "-v", "error", "-y", "-i", in_s.c_str(), out_s.c_str(), nullptr};
  const auto t0 = Clock::now();
  pid_t pid;
  int status = -1;
  // waitpid runs only if the spawn succeeded, since pid is not set otherwise. The measured time
  // covers process startup and file reading and writing as well as the conversion.
  const bool ran = posix_spawn(&pid, ffmpeg->c_str(), nullptr, nullptr, const_cast<char* const*>(argv), environ) == 0 &&
                   waitpid(pid, &status, 0) == pid;
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  // Removed before the result is checked, so a failed run leaves no directory behind either.
  fs::remove_all(dir);
  if (!ran || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return seconds;
}

void convert_against_ffmpeg(benchmark::State& state, const std::string& file, const char* extension) {
  std::size_t out_size = 0;
  const auto t0 = Clock::now();
  for (auto _ : state) {
    auto result = tavro::media::subtitle_to_webvtt(file, "", tavro::media::kSubtitleCap);
    if (!result) {
      state.SkipWithError(result.error().to_string().c_str());
      return;
    }
    out_size = result->size();
    benchmark::DoNotOptimize(result);
  }
  // Mean wall time per iteration in seconds, taken with its own clock so that it can be divided
  // into the ffmpeg time.
  const double ours = std::chrono::duration<double>(Clock::now() - t0).count() / double(state.iterations());
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(file.size()));
  state.counters["output_MiB"] = double(out_size) / (1 << 20);
  if (const auto reference = ffmpeg_seconds(file, extension)) {
    state.counters["ffmpeg_s"] = *reference;
    // Above 1 means the library was faster: 0.5 s for ffmpeg against 0.1 s here gives 5.
    state.counters["ffmpeg_over_ours"] = *reference / ours;
  } else {
    // Static, so the message is printed once although both formats and repeated runs come through
    // here; the label is still set each time.
    static bool told = false;
    if (!told) std::fprintf(stderr, "ffmpeg not installed (or it failed): the ffmpeg reference is skipped\n");
    told = true;
    state.SetLabel("ffmpeg reference skipped: ffmpeg not installed or failed");
  }
}

void BM_ConvertSrt16MiB(benchmark::State& state) { convert_against_ffmpeg(state, srt_file(), "srt"); }
void BM_ConvertAss16MiB(benchmark::State& state) { convert_against_ffmpeg(state, ass_file(), "ass"); }

// Counts newline characters, so a last line without one is not included: "a\nb" gives 1.
std::size_t count_lines(std::string_view text) {
  std::size_t lines = 0;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const void* hit = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    if (hit == nullptr) break;
    ++lines;
    p = static_cast<const char*>(hit) + 1;
  }
  return lines;
}

void BM_ParseM3u50kChannels(benchmark::State& state) {
  const std::string& text = playlist();
  std::size_t channels = 0;
  const auto t0 = Clock::now();
  for (auto _ : state) {
    auto list = tavro::media::parse_m3u(text);
    channels = list.size();
    benchmark::DoNotOptimize(list);
  }
  const double ours = std::chrono::duration<double>(Clock::now() - t0).count() / double(state.iterations());
  // The floor: finding every line of the same text and nothing more.
  constexpr int kFloorRuns = 50;
  const auto f0 = Clock::now();
  // Averaged over a fixed number of runs outside the benchmark loop, so the floor does not enter
  // the reported time. DoNotOptimize keeps the unused counts from being dropped.
  for (int i = 0; i < kFloorRuns; ++i) benchmark::DoNotOptimize(count_lines(text));
  const double floor = std::chrono::duration<double>(Clock::now() - f0).count() / kFloorRuns;
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
  state.counters["channels"] = double(channels);
  state.counters["ours_over_line_count"] = ours / floor;
}

BENCHMARK(BM_ConvertSrt16MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertAss16MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseM3u50kChannels)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
