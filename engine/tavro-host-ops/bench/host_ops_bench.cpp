// Host operations against the library calls they wrap, measured in the same run. Compare each
// wrapper with its raw counterpart of the same size (bytes_per_second): the wrappers should add
// only argument checks.

#include <benchmark/benchmark.h>
#include <gumbo.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <fmt/format.h>
#include <random>

#include "tavro/hostops/crypto.hpp"
#include "tavro/hostops/media.hpp"
#include "tavro/hostops/text.hpp"

using namespace tavro::hostops;

namespace {

// 4,194,304 bytes: a multiple of 16, so PKCS#7 padding adds one whole block, and small enough for
// the int lengths that EVP takes.
constexpr std::size_t kSize = std::size_t{4} << 20;

// A fixed seed gives the same bytes on each run, so a wrapper and its raw counterpart work on
// identical input. The cast keeps the low 8 bits of each 32-bit draw.
std::vector<std::uint8_t> random_bytes(std::size_t n, unsigned seed) {
  std::vector<std::uint8_t> out(n);
  std::mt19937 rng(seed);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng());
  return out;
}

// These four are filled during static initialisation, before main. cbc_ciphertext() reads two of
// them, which works because it builds its data only when a benchmark first calls it.
const std::vector<std::uint8_t> kKey16 = random_bytes(16, 1);
const std::vector<std::uint8_t> kKey32 = random_bytes(32, 2);
const std::vector<std::uint8_t> kIv16 = random_bytes(16, 3);
const std::vector<std::uint8_t> kNonce12 = random_bytes(12, 4);

// 4 MiB of plaintext encrypted with AES-128-CBC and a PKCS#7 trailer (4 MiB + 16 bytes).
const std::vector<std::uint8_t>& cbc_ciphertext() {
  // Built on the first call and then shared. The benchmarks fetch it before their timed loop, so
  // the encryption is not measured.
  static const std::vector<std::uint8_t> cipher = [] {
    const auto plain = random_bytes(kSize, 5);
    std::vector<std::uint8_t> out(kSize + 16);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, kKey16.data(), kIv16.data());
    int len = 0, tail = 0;
    EVP_EncryptUpdate(ctx, out.data(), &len, plain.data(), static_cast<int>(plain.size()));
    // Update has already written the 4,194,304 bytes of whole blocks; Final adds the 16 padding
    // bytes, so len + tail is 4,194,320.
    EVP_EncryptFinal_ex(ctx, out.data() + len, &tail);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<std::size_t>(len + tail));
    return out;
  }();
  return cipher;
}

// Includes the allocation of a new plaintext vector in each iteration, so its fair counterpart is
// BM_Aes128Cbc_OpenSslNewBuffer, not the raw run into a reused buffer.
void BM_Aes128Cbc_Wrapper(benchmark::State& state) {
  const auto& cipher = cbc_ciphertext();
  for (auto _ : state) {
    auto plain = op_aes_decrypt(kAes128Cbc, kKey16, kIv16, cipher);
    benchmark::DoNotOptimize(plain->data());
  }
  // Throughput counts ciphertext bytes in all four CBC benchmarks, which keeps their
  // bytes_per_second comparable.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * cipher.size()));
}

void BM_Aes128Cbc_WrapperInto(benchmark::State& state) {
  const auto& cipher = cbc_ciphertext();
  // Allocated once outside the timed loop. It needs the full ciphertext size, not the plaintext
  // size, because op_aes_decrypt_into refuses a smaller buffer.
  std::vector<std::uint8_t> out(cipher.size());
  for (auto _ : state) {
    auto n = op_aes_decrypt_into(kAes128Cbc, kKey16, kIv16, cipher, out);
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * cipher.size()));
}

// Raw EVP into a buffer that already exists: the floor for any wrapper.
void BM_Aes128Cbc_OpenSsl(benchmark::State& state) {
  const auto& cipher = cbc_ciphertext();
  std::vector<std::uint8_t> out(cipher.size());
  for (auto _ : state) {
    // The context is created and freed inside the loop because the wrapper also makes one per
    // call; reusing it here would make the wrapper look slower than it is.
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, kKey16.data(), kIv16.data());
    int len = 0, tail = 0;
    EVP_DecryptUpdate(ctx, out.data(), &len, cipher.data(), static_cast<int>(cipher.size()));
    // Padding is left on, so Update holds back the last block: len is 4,194,304, and Final finds
    // 16 padding bytes and sets tail to 0.
    EVP_DecryptFinal_ex(ctx, out.data() + len, &tail);
    EVP_CIPHER_CTX_free(ctx);
    benchmark::DoNotOptimize(len + tail);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * cipher.size()));
}

// Raw EVP producing a fresh plaintext buffer, as op_aes_decrypt does.
void BM_Aes128Cbc_OpenSslNewBuffer(benchmark::State& state) {
  const auto& cipher = cbc_ciphertext();
  for (auto _ : state) {
    // The vector zero-fills 4 MiB before decryption, a cost that op_aes_decrypt pays too.
    std::vector<std::uint8_t> out(cipher.size());
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, kKey16.data(), kIv16.data());
    int len = 0, tail = 0;
    EVP_DecryptUpdate(ctx, out.data(), &len, cipher.data(), static_cast<int>(cipher.size()));
    EVP_DecryptFinal_ex(ctx, out.data() + len, &tail);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<std::size_t>(len + tail));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * cipher.size()));
}

void BM_ChaCha20_Wrapper(benchmark::State& state) {
  auto data = random_bytes(kSize, 6);
  for (auto _ : state) {
    // XORs in place with the same key, nonce and counter each time, so the buffer alternates
    // between the original bytes and their encrypted form. The work per iteration does not depend
    // on which one it holds.
    auto ok = op_chacha20_xor(kKey32, kNonce12, 1, data);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

void BM_ChaCha20_OpenSsl(benchmark::State& state) {
  auto data = random_bytes(kSize, 6);
  // The first four bytes are the block counter in little-endian order, here 1 to match the counter
  // passed to the wrapper. The nonce fills the other 12.
  std::uint8_t iv[16] = {1, 0, 0, 0};
  std::memcpy(iv + 4, kNonce12.data(), 12);
  for (auto _ : state) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_chacha20(), nullptr, kKey32.data(), iv);
    int len = 0;
    EVP_EncryptUpdate(ctx, data.data(), &len, data.data(), static_cast<int>(data.size()));
    EVP_CIPHER_CTX_free(ctx);
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

// Text-like data (a playlist-ish repetition with noise) deflated to zlib format.
struct Packed {
  std::vector<std::uint8_t> plain, packed;
};
const Packed& packed_text() {
  static const Packed p = [] {
    Packed out;
    std::mt19937 rng(8);
    // The growing size in each segment name and the random number keep the lines from being
    // identical, so the data is compressible but not trivially so.
    std::string text;
    while (text.size() < kSize) text += fmt::format("#EXTINF:4.000,\nsegment-{}-{}.ts\n", text.size(), rng() % 1000);
    // The last line appended may overshoot, so the text is cut to exactly kSize.
    text.resize(kSize);
    out.plain.assign(text.begin(), text.end());
    // compressBound gives the worst-case size for the buffer. compress2 reads size as the capacity
    // and overwrites it with the packed length, to which the vector is then cut.
    uLongf size = compressBound(static_cast<uLong>(out.plain.size()));
    out.packed.resize(size);
    compress2(out.packed.data(), &size, out.plain.data(), static_cast<uLong>(out.plain.size()), 6);
    out.packed.resize(size);
    return out;
  }();
  return p;
}

void BM_Inflate_Wrapper(benchmark::State& state) {
  const auto& p = packed_text();
  for (auto _ : state) {
    // The limit equals the plain size exactly, which still passes because only output beyond
    // max_output is an error.
    auto out = op_zlib_inflate(p.packed, false, p.plain.size());
    benchmark::DoNotOptimize(out->data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p.plain.size()));
}

// Raw zlib into a buffer of the known output size: the floor (the wrapper cannot know the size).
void BM_Inflate_Zlib(benchmark::State& state) {
  const auto& p = packed_text();
  std::vector<std::uint8_t> out(p.plain.size());
  for (auto _ : state) {
    // Must be set again in each iteration: uncompress takes it as the buffer's capacity and
    // overwrites it with the length produced.
    uLongf size = static_cast<uLongf>(out.size());
    uncompress(out.data(), &size, p.packed.data(), static_cast<uLong>(p.packed.size()));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p.plain.size()));
}

// A generated 1 MiB listing page: rows of episode links, as scraping recipes see them.
const std::string& page() {
  static const std::string html = [] {
    std::string out = "<!DOCTYPE html><html><head><title>Episodes</title></head><body><main>";
    std::mt19937 rng(9);
    int i = 0;
    // Stops after the first row that reaches 1,048,576 bytes, so the page ends slightly above 1
    // MiB once the closing tags are added.
    while (out.size() < (std::size_t{1} << 20)) {
      out += fmt::format(
          "<div class=\"row item-{}\" data-id=\"{}\"><ul><li><a class=\"ep\" href=\"/watch/{}.m3u8\">Episode "
          "{}</a></li><li><span class=\"meta\">{} min</span></li></ul></div>\n",
          i % 7, i, rng(), i, rng() % 60);
      ++i;
    }
    out += "</main></body></html>";
    return out;
  }();
  return html;
}

void BM_HtmlSelect_Attr(benchmark::State& state) {
  const auto& html = page();
  for (auto _ : state) {
    // Matches one link per row, since the link sits in the first li and its address ends in .m3u8.
    // This makes it the case with many small results.
    auto out = op_html_select(html, "div.row > ul li:first-child a[href$='.m3u8']", "href");
    benchmark::DoNotOptimize(out->data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
}

void BM_HtmlSelect_Text(benchmark::State& state) {
  const auto& html = page();
  for (auto _ : state) {
    // The first selector takes the span of rows whose number modulo 7 is 1 or 3. The second takes
    // each hundredth row; nth-child counts from 1, so these are rows 99, 199 and so on.
    auto out = op_html_select(html, "div:is(.item-1, .item-3) span.meta, main > div:nth-child(100n)", std::nullopt);
    benchmark::DoNotOptimize(out->data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
}

// Parsing alone with gumbo's defaults, for scale: the selector walk should add little.
void BM_HtmlSelect_GumboParseOnly(benchmark::State& state) {
  const auto& html = page();
  for (auto _ : state) {
    GumboOutput* out = gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size());
    benchmark::DoNotOptimize(out);
    // Freeing the tree is part of the timed work, and it must use the same options, whose
    // allocator made the tree.
    gumbo_destroy_output(&kGumboDefaultOptions, out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
}

}  // namespace

// The unit affects only how times are shown, not bytes_per_second. Registration does not build the
// shared inputs, so a filtered run prepares only what its benchmarks use.
BENCHMARK(BM_Aes128Cbc_Wrapper)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Aes128Cbc_WrapperInto)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Aes128Cbc_OpenSsl)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Aes128Cbc_OpenSslNewBuffer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChaCha20_Wrapper)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChaCha20_OpenSsl)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Inflate_Wrapper)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Inflate_Zlib)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HtmlSelect_Attr)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HtmlSelect_Text)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HtmlSelect_GumboParseOnly)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
