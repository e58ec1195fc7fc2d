// The world's stream host. Everything it serves was made by make-media.sh at build time:
//   /hls/<clip>/...       plain HLS (the feature in two renditions, the anime clip)
//   /vault/...            AES-128 HLS whose playlists and key are XOR-ed with the vault mask, so only
//                         the world's decoder plugin makes them playable
//   /mp4/feature.mp4      the feature as one MP4 file, with byte ranges
//   /live/<channel>/...   a live window sliding over the live clip by the wall clock
#include "services.hpp"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include <fmt/format.h>

extern "C" {
#include "world_vault.h"
}

namespace tavro::world {

Media::Media(const std::filesystem::path& dir) : m_dir(dir) {
  if (!std::filesystem::is_directory(dir)) throw std::runtime_error("no media folder at " + dir.string());
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    // generic_string() puts "/" between folders on every platform, so the keys have the form of
    // the request paths.
    m_files[std::filesystem::relative(entry.path(), dir).generic_string()] =
        std::make_shared<const std::string>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
}

// Looks only in the map and never on the disk, so the name must equal a scanned relative path
// exactly; an unknown one gives null.
std::shared_ptr<const std::string> Media::file(std::string_view relative) const {
  const auto it = m_files.find(relative);
  return it == m_files.end() ? nullptr : it->second;
}

namespace {

constexpr std::string_view kPlaylistType = "application/vnd.apple.mpegurl";

std::string_view content_type(std::string_view name) {
  if (name.ends_with(".m3u8")) return kPlaylistType;
  if (name.ends_with(".ts")) return "video/mp2t";
  if (name.ends_with(".mp4")) return "video/mp4";
  return "application/octet-stream";
}

// XOR with the repeated mask is its own inverse, so a second pass restores the input. The bytes
// come by value, which leaves the stored file unmasked.
std::string xor_mask(std::string bytes) {
  static constexpr std::string_view kMask = WORLD_VAULT_MASK;
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(bytes[i] ^ kMask[i % kMask.size()]);
  return bytes;
}

class MediaHost final : public Service {
 public:
  explicit MediaHost(const Media& media) : m_media(media) {
    // The live clip's segment durations, from its own playlist.
    const auto playlist = media.file("live/index.m3u8");
    if (!playlist) throw std::runtime_error("the media folder has no live clip");
    std::size_t at = 0;
    while ((at = playlist->find("#EXTINF:", at)) != std::string::npos) {
      // Steps over the 8 characters of "#EXTINF:", so that at stands on the number and the next
      // search cannot find the same tag again.
      at += 8;
      // Reads up to the comma: "#EXTINF:4.000," gives 4.0. std::stod throws on text that is no
      // number, which ends the construction.
      m_live_durations.push_back(std::stod(playlist->substr(at, playlist->find(',', at) - at)));
    }
    // live() divides by the segment count and the total duration and reads front(), so an empty
    // list must not get past this point.
    if (m_live_durations.empty()) throw std::runtime_error("the live clip has no segments");
  }

  FixtureResponse handle(const FixtureRequest& request) override {
    const auto s = path_segments(request.path);
    if (s.size() >= 2 && s[0] == "hls") return plain(std::string_view(request.path).substr(1));
    if (s.size() == 2 && s[0] == "vault") return vault(s[1]);
    if (s.size() == 2 && s[0] == "mp4") return ranged(request, s[1]);
    if (s.size() == 3 && s[0] == "live") return live(s[1], s[2]);
    return not_found();
  }

 private:
  FixtureResponse plain(std::string_view relative) const {
    const auto file = m_media.file(relative);
    if (!file) return not_found();
    return bytes_reply(file, content_type(relative));
  }

  // Playlists and the key go out masked, and typed as plain bytes because they are no readable
  // playlist any more; the segments go out as they are stored.
  FixtureResponse vault(const std::string& name) const {
    const auto file = m_media.file("vault/" + name);
    if (!file) return not_found();
    if (name.ends_with(".m3u8") || name == "key.bin") {
      return bytes_reply(std::make_shared<const std::string>(xor_mask(*file)), "application/octet-stream");
    }
    return bytes_reply(file, content_type(name));
  }

  FixtureResponse ranged(const FixtureRequest& request, const std::string& name) const {
    const auto file = m_media.file("mp4/" + name);
    if (!file) return not_found();
    const std::size_t size = file->size();
    const auto range = request.header("Range");
    if (!range || !range->starts_with("bytes=")) {
      FixtureResponse r = bytes_reply(file, "video/mp4");
      r.headers.emplace_back("Accept-Ranges", "bytes");
      return r;
    }
    // One range: "bytes=a-b", "bytes=a-" or "bytes=-n".
    const std::string spec = range->substr(6);
    const auto dash = spec.find('-');
    // Both ends are inclusive, hence size - 1. last keeps this value for "a-" and "-n".
    std::size_t first = 0, last = size - 1;
    if (dash == 0) {
      const auto n = to_integer(spec.substr(1));
      if (!n || *n <= 0) return unsatisfiable(size);
      // Counts from the end: "-500" of 2000 bytes starts at 1500. The min turns a suffix longer
      // than the file into the whole file instead of letting the subtraction wrap.
      first = size - std::min<std::size_t>(size, static_cast<std::size_t>(*n));
    } else {
      const auto a = to_integer(spec.substr(0, dash));
      // Without a dash, substr() above returns the whole text, so "5" parses as a number and only
      // the npos test rejects it.
      if (!a || dash == std::string::npos) return unsatisfiable(size);
      first = static_cast<std::size_t>(*a);
      if (dash + 1 < spec.size()) {
        const auto b = to_integer(spec.substr(dash + 1));
        if (!b) return unsatisfiable(size);
        // An end beyond the file is cut to its last byte: "0-99999" of 2000 bytes gives 0 to 1999.
        last = std::min(size - 1, static_cast<std::size_t>(*b));
      }
    }
    // Rejects a start past the end, reversed ends such as "9-5" and any range of an empty file.
    // After this, first <= last < size holds, so at least one byte is sent.
    if (first >= size || first > last) return unsatisfiable(size);
    FixtureResponse r{206,
                      {{"Content-Type", "video/mp4"},
                       {"Accept-Ranges", "bytes"},
                       {"Content-Range", fmt::format("bytes {}-{}/{}", first, last, size)}},
                      file->substr(first, last - first + 1)};
    return r;
  }

  static FixtureResponse unsatisfiable(std::size_t size) {
    return FixtureResponse{416, {{"Content-Range", fmt::format("bytes */{}", size)}}, ""};
  }

  // A live playlist: the window of the last segments that the wall clock has reached, each one a
  // segment of the live clip in turn, with a discontinuity where the clip starts over.
  FixtureResponse live(const std::string& channel, const std::string& name) const {
    const std::size_t count = m_live_durations.size();
    if (name == "index.m3u8") {
      double loop = 0;
      for (double d : m_live_durations) loop += d;
      const double now = static_cast<double>(now_ms()) / 1000.0;
      // Offset every channel a little, so two channels do not show the same picture.
      const double clock = now + (stable_hash(channel) % 97);
      const auto loops = static_cast<long long>(clock / loop);
      double into = clock - static_cast<double>(loops) * loop;
      // Stops at the last segment even if rounding leaves into a little too large, which keeps
      // index within the list.
      std::size_t index = 0;
      while (index + 1 < count && into >= m_live_durations[index]) into -= m_live_durations[index++];
      // Segments are numbered through all loops since the epoch. With three segments of 4 seconds
      // and a clock of 100: 8 loops, 4 seconds into the next, index 1, so the newest is 8 * 3 + 1
      // = 25.
      const long long newest = loops * static_cast<long long>(count) + static_cast<long long>(index);
      const long long oldest = std::max<long long>(0, newest - kLiveWindow + 1);
      std::string out = "#EXTM3U\n#EXT-X-VERSION:3\n";
      // The cast drops the fraction, so adding 0.999 first rounds up: 4.0 stays 4, 4.2 becomes 5.
      out += fmt::format("#EXT-X-TARGETDURATION:{}\n", static_cast<int>(m_live_durations.front() + 0.999));
      out += fmt::format("#EXT-X-MEDIA-SEQUENCE:{}\n", oldest);
      // Counts the restarts of the clip up to the window's first segment: with three segments, 25
      // / 3 = 8.
      out += fmt::format("#EXT-X-DISCONTINUITY-SEQUENCE:{}\n", oldest / static_cast<long long>(count));
      for (long long seq = oldest; seq <= newest; ++seq) {
        const auto clip = static_cast<std::size_t>(seq % static_cast<long long>(count));
        // A window that opens on a restart gets no tag for it, since the sequence above already
        // counts it: 24 / 3 is 8 as well.
        if (clip == 0 && seq != oldest) out += "#EXT-X-DISCONTINUITY\n";
        out += fmt::format("#EXTINF:{:.3f},\nseg-{}.ts\n", m_live_durations[clip], seq);
      }
      FixtureResponse r = text_reply(out, kPlaylistType);
      r.headers.emplace_back("Cache-Control", "no-cache");
      return r;
    }
    if (name.starts_with("seg-") && name.ends_with(".ts")) {
      // Cuts the 4 characters of "seg-" and the 3 of ".ts": "seg-25.ts" has 9 and leaves "25".
      const auto seq = to_integer(std::string_view(name).substr(4, name.size() - 7));
      if (!seq || *seq < 0) return not_found();
      // With three segments, number 25 is served from live/seg1.ts. Numbers outside the present
      // window work too, so a slow player still gets its segment.
      const auto file = m_media.file(fmt::format("live/seg{}.ts", *seq % static_cast<long long>(count)));
      if (file) return bytes_reply(file, "video/mp2t");
    }
    return not_found();
  }

  // Must outlive this service, which reads the files through it on each request.
  const Media& m_media;
  std::vector<double> m_live_durations;
};

}  // namespace

std::unique_ptr<Service> make_media(const Media& media) { return std::make_unique<MediaHost>(media); }

}  // namespace tavro::world
