#pragma once
// What the end-to-end system tests share: HLS media made at test time with the ffmpeg CLI, the
// obfuscated form of it that only the aes_decoder test plugin turns back into playable HLS, and a
// run of the mpv CLI that reports what it really decoded (frames written, audio samples).

#include <openssl/evp.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "engine.hpp"
#include "fixture.hpp"
#include "tavro/base/json.hpp"
#include "tavro/test_net/fixture_server.hpp"
#include "tavro_ffi.h"
#include "reply.hpp"

namespace tavro::ffi::player {

namespace fs = std::filesystem;
using namespace ota::testkit;
using base::Json;

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// The secrets of the obfuscated site: they reach the decoder only as its session parameters.
struct Secrets {
  std::string xor_key = "\x5a\x17\xc3\x99\x01";
  std::string key = "TavroSegmentKey!";
  std::string iv = "0123456789abcdef";
  // The decoder parameters as the aes_decoder plugin reads them.
  std::string params_json() const {
    return R"({"xorKey":")" + hex(xor_key) + R"(","key":")" + hex(key) + R"(","iv":")" + hex(iv) + R"(","cipher":"aes"})";
  }
};

// Playlists: zlib, then a repeating XOR key (the decoder XORs, then inflates).
inline std::string obfuscate_playlist(std::string_view text, std::string_view xor_key) {
  uLongf size = compressBound(text.size());
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()), text.size(),
                Z_BEST_COMPRESSION) != Z_OK) {
    throw std::runtime_error("compress2 failed");
  }
  out.resize(size);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>(out[i] ^ xor_key[i % xor_key.size()]);
  return out;
}

// Segments: AES-128-CBC with PKCS#7 padding under a key no playlist names.
inline std::string encrypt_segment(std::string_view plain, std::string_view key, std::string_view iv) {
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  std::string out(plain.size() + 16, '\0');
  int n = 0, tail = 0;
  if (!ctx ||
      EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                         reinterpret_cast<const unsigned char*>(iv.data())) != 1 ||
      EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n,
                        reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + n, &tail) != 1) {
    throw std::runtime_error("AES encryption failed");
  }
  out.resize(static_cast<std::size_t>(n + tail));
  return out;
}

// Media made once per test program in a private folder, removed at exit.
struct Media {
  fs::path dir;
  // Three seconds of 25 fps test pattern with a 440 Hz tone, muxed, in three TS segments.
  std::map<std::string, std::string> muxed;
  // The same picture alone plus two audio renditions, 440 Hz ("eng") and 880 Hz ("vie").
  std::map<std::string, std::string> renditions;
  static constexpr int kFrames = 75;

  ~Media() {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
};

inline std::map<std::string, std::string> files_of(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::directory_iterator(dir)) out[entry.path().filename().string()] = read_file(entry.path());
  return out;
}

// Empty folders (and a failed test) when ffmpeg is missing or fails.
inline std::unique_ptr<Media> make_media() {
  auto media = std::make_unique<Media>();
  media->dir = fs::temp_directory_path() / ("tavro-player-" + std::to_string(::getpid()));
  fs::create_directories(media->dir / "muxed");
  fs::create_directories(media->dir / "renditions");
  const std::string common = "ffmpeg -nostdin -hide_banner -loglevel error "
                             "-f lavfi -i testsrc=duration=3:size=160x120:rate=25 -f lavfi -i sine=frequency=440:duration=3 ";
  const std::string muxed = "cd '" + (media->dir / "muxed").string() + "' && " + common +
                            "-c:v libx264 -preset ultrafast -g 25 -c:a aac -shortest -f hls -hls_time 1 "
                            "-hls_list_size 0 -hls_segment_filename 'seg%d.ts' index.m3u8";
  const std::string renditions = "cd '" + (media->dir / "renditions").string() + "' && " + common +
                                 "-f lavfi -i sine=frequency=880:duration=3 -map 0:v -map 1:a -map 2:a "
                                 "-c:v libx264 -preset ultrafast -g 25 -c:a aac -f hls -hls_time 1 -hls_list_size 0 "
                                 "-var_stream_map 'v:0,agroup:aud a:0,agroup:aud,name:eng a:1,agroup:aud,name:vie' "
                                 "-master_pl_name ffmpeg-master.m3u8 -hls_segment_filename '%v_%d.ts' '%v.m3u8'";
  if (std::system(muxed.c_str()) == 0) media->muxed = files_of(media->dir / "muxed");
  if (std::system(renditions.c_str()) == 0) media->renditions = files_of(media->dir / "renditions");
  return media;
}

// A route serving a fixed set of files under a path prefix ("/x/" for "/x/*").
inline test_net::Handler serve_files(std::string prefix, std::map<std::string, std::string> files) {
  return [prefix = std::move(prefix), files = std::move(files)](const test_net::FixtureRequest& r) {
    const auto it = files.find(r.path.substr(prefix.size()));
    if (it == files.end()) return test_net::FixtureResponse{.status = 404, .body = "no such file"};
    return test_net::FixtureResponse{.status = 200, .body = it->second};
  };
}

// The muxed stream under a master playlist, as the obfuscated site serves it.
inline std::map<std::string, std::string> obfuscated_site(const Media& media, const Secrets& secrets) {
  std::map<std::string, std::string> out;
  out["master.m3u8"] = obfuscate_playlist(
      "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=300000,RESOLUTION=160x120,CODECS=\"avc1.f4000b,mp4a.40.2\"\n"
      "index.m3u8\n",
      secrets.xor_key);
  for (const auto& [name, bytes] : media.muxed) {
    if (name.ends_with(".m3u8")) out[name] = obfuscate_playlist(bytes, secrets.xor_key);
    if (name.ends_with(".ts")) out[name] = encrypt_segment(bytes, secrets.key, secrets.iv);
  }
  return out;
}

// What one mpv run decoded: every video frame written as an image, every audio sample as raw
// 16-bit mono PCM at 44.1 kHz.
struct Playback {
  int status = -1;
  int frames = 0;
  std::vector<std::int16_t> samples;

  // The tone's frequency from its zero crossings (with hysteresis, so coding noise around
  // silence does not count), over the whole decoded audio.
  double tone_hz() const {
    if (samples.empty()) return 0;
    int sign = 0, crossings = 0;
    for (std::int16_t s : samples) {
      const int now = s > 1000 ? 1 : s < -1000 ? -1 : 0;
      if (now != 0 && sign != 0 && now != sign) ++crossings;
      if (now != 0) sign = now;
    }
    return crossings / 2.0 / (static_cast<double>(samples.size()) / 44100.0);
  }
};

inline Playback play(const std::string& url) {
  static int runs = 0;
  const fs::path out = fs::temp_directory_path() /
                       ("tavro-mpv-" + std::to_string(::getpid()) + "-" + std::to_string(++runs));
  fs::create_directories(out / "frames");
  // --untimed with --vo=image writes every frame as fast as it decodes, so the count is exact.
  const std::string command =
      "mpv --no-config --ytdl=no --really-quiet --network-timeout=20 --untimed --framedrop=no "
      "--vo=image --vo-image-format=png --vo-image-outdir='" + (out / "frames").string() + "' "
      "--ao=pcm --ao-pcm-waveheader=no --ao-pcm-file='" + (out / "audio.raw").string() + "' "
      "--audio-format=s16 --audio-channels=mono --audio-samplerate=44100 '" + url + "'";
  Playback result;
  const int raw = std::system(command.c_str());
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  for ([[maybe_unused]] const auto& frame : fs::directory_iterator(out / "frames")) ++result.frames;
  const std::string pcm = read_file(out / "audio.raw");
  result.samples.resize(pcm.size() / 2);
  if (!result.samples.empty()) std::memcpy(result.samples.data(), pcm.data(), result.samples.size() * 2);
  std::error_code ignored;
  fs::remove_all(out, ignored);
  return result;
}

inline std::string plugin_bytes(std::string_view name) {
  return read_file(std::string(TAVRO_TEST_PLUGIN_DIR) + "/" + std::string(name) + ".wasm");
}

inline ota::testkit::Artifact artifact(std::string_view folder, std::string bytes) {
  Artifact a{.file = "", .sha256 = sha256_hex(bytes), .bytes = std::move(bytes)};
  a.file = std::string(folder) + "/" + a.sha256 + ".wasm";
  return a;
}

// Fixture sites in the namespace and an engine over a signed catalogue whose WebAssembly source
// "site-decoded" needs the WebAssembly decoder "aes" of the same catalogue.
class PlayerSystem : public testing::Test {
 protected:
  static void SetUpTestSuite() { s_media = make_media(); }
  static void TearDownTestSuite() { s_media.reset(); }

  void SetUp() override {
    ASSERT_FALSE(s_media->muxed.empty()) << "ffmpeg (scripts/install-deps.sh) could not make the test stream";
    ASSERT_FALSE(s_media->renditions.empty()) << "ffmpeg could not make the audio renditions";
    const char* dir = std::getenv("TAVRO_TEST_PKI_DIR");
    ASSERT_NE(dir, nullptr) << "system tests must run through netns-run.sh";
    m_pki = test_net::TestPki::load(dir);
    m_site = std::make_unique<test_net::FixtureServer>(
        m_pki.leaf(), std::vector<test_net::ListenAddress>{{"2001:2::a", 443}}, 4);
    // The site a resolver scrapes: a page with a token and the stream API it points to.
    m_site->route("/watch", test_net::respond(200, R"(<html><body data-token="t0k">
        <a class="stream" href="https://a.tavro.test/streams?id=7">play</a></body></html>)"));
    m_site->route("/streams", test_net::respond(200, R"({"data":{"variants":[)"
                                                     R"({"url":"https://a.tavro.test/x/master.m3u8","height":120}]}})"));
    m_site->route("/x/*", serve_files("/x/", obfuscated_site(*s_media, m_secrets)));
    m_site->route("/hls/*", serve_files("/hls/", s_media->renditions));

    // A signed catalogue whose WebAssembly source needs the WebAssembly decoder of the same catalogue.
    const Artifact resolver = artifact("modules", plugin_bytes("site_resolver"));
    const Artifact decoder = artifact("decoders", plugin_bytes("aes_decoder"));
    ASSERT_GT(resolver.bytes.size(), 8u);
    ASSERT_GT(decoder.bytes.size(), 8u);
    DomainFixture vod = make_domain("vod", 3);
    vod.artifacts.push_back(resolver);
    vod.manifest["resolvers"]["site-decoded"] = {
        {"kind", "video"},       {"runtime", "wasm"},         {"version", "1.0.0"},
        {"displayName", "Site"}, {"description", "A plugin"}, {"mediaTypes", {"movie"}},
        {"priority", 1},         {"file", resolver.file},     {"sha256", resolver.sha256},
        {"config", {{"pageUrl", "https://a.tavro.test/watch"}}}, {"requiredDecoder", "aes"}};
    vod.artifacts.push_back(decoder);
    vod.manifest["decoders"]["aes"] = {{"version", "1.0.0"}, {"file", decoder.file}, {"sha256", decoder.sha256}};
    write_domain(m_dir / "bundled", vod, m_keys);
    write_domain(m_dir / "bundled", make_domain("sports", 3), m_keys);
    std::filesystem::create_directories(m_dir / "cache");
    const Json init{{"cacheDir", (m_dir / "cache").string()}, {"bundledDir", (m_dir / "bundled").string()}};
    ASSERT_EQ(tavro::ffi::engine_init_with_keys(tavro::base::write_json(init).c_str(), [this] { return m_keys.pinned(); }),
              0);
  }
  void TearDown() override { tavro_engine_shutdown(); }

  static Json call(char* (*fn)(const char*), const Json& request) {
    return tavro::base::parse_json(take(fn(tavro::base::write_json(request).c_str()))).value();
  }
  static Json proxy_stats() { return tavro::base::parse_json(take(tavro_engine_stats())).value()["proxy"]; }

  std::size_t requests_for(std::string_view prefix) const {
    std::size_t n = 0;
    for (const auto& r : m_site->requests()) n += r.path.starts_with(prefix) ? 1 : 0;
    return n;
  }

  static inline std::unique_ptr<Media> s_media;
  Secrets m_secrets;
  test_net::TestPki m_pki;
  std::unique_ptr<test_net::FixtureServer> m_site;
  TempDir m_dir;
  TestKeyring m_keys;
};

}  // namespace tavro::ffi::player
