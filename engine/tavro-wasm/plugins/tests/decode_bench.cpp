// Decoding a 4 MiB transport-stream segment with the AES-CBC test decoder (instantiate, copy in,
// call, copy out) against OpenSSL's AES-128-CBC on the same bytes, and the cost of the instance
// alone.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include "tavro/base/hex.hpp"
#include "test_support.hpp"

namespace tavro::wasm {
namespace {

using namespace testing;

constexpr std::size_t kSegmentBytes = 4u << 20;

// Builds the ciphertext and loads both modules once for all benchmarks. The runtime gets no HTTP
// client, since only decoder calls are made.
struct Fixture {
  Bytes key = Bytes(16, 0x11), iv = Bytes(16, 0x22);
  Bytes cipher;
  std::string params;
  std::shared_ptr<PluginRuntime> runtime = PluginRuntime::new_(nullptr);

  Fixture() {
    Bytes plain;
    plain.reserve(kSegmentBytes);
    // Only whole 188-byte packets are added: 22,310 of them make 4,194,280 bytes, 24 short of 4
    // MiB.
    for (std::size_t p = 0; plain.size() + 188 <= kSegmentBytes; ++p) {
      plain.push_back(0x47);
      // The mask keeps these bytes below 0x40, so 0x47 appears only at the start of a packet.
      for (int i = 1; i < 188; ++i) plain.push_back(static_cast<std::uint8_t>((p * 31 + i) & 0x3f));
    }
    // Padding adds up to one 16-byte block. Here 4,194,280 bytes become 4,194,288, and the resize
    // after encryption trims the rest.
    cipher.resize(plain.size() + 16);
    int n = 0, tail = 0;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key.data(), iv.data());
    EVP_EncryptUpdate(ctx, cipher.data(), &n, plain.data(), static_cast<int>(plain.size()));
    EVP_EncryptFinal_ex(ctx, cipher.data() + n, &tail);
    EVP_CIPHER_CTX_free(ctx);
    cipher.resize(static_cast<std::size_t>(n + tail));
    params = fmt::format(R"({{"key":"{}","iv":"{}"}})", base::hex_lower(key), base::hex_lower(iv));
    const Bytes module = test_plugin("aes_decoder");
    if (!runtime->load_module("dec", module, sha_of(module))) std::abort();
    // The constant 0 unpacks to address 0 and length 0, which call_guest accepts as an empty
    // result.
    const std::string empty = plugin_wat({.body = R"((func (export "decode_segment") (param i32 i32 i64 i32 i32) (result i64) i64.const 0))"});
    if (!runtime->load_module("empty", bytes_of(empty), sha_of(empty))) std::abort();
  }
};

// Built on first use. Each benchmark asks for it before its loop, so the setup is not timed.
Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_PluginDecodeSegment(benchmark::State& state) {
  auto& f = fixture();
  CallStats stats;
  for (auto _ : state) {
    auto out = f.runtime->decode_segment("dec", f.cipher, 1, bytes_of(f.params), &stats);
    if (!out) state.SkipWithError(out.error().to_string().c_str());
    benchmark::DoNotOptimize(out);
  }
  // Each call overwrites stats, so the counter shows the last call's fuel, not a sum.
  state.counters["fuel"] = static_cast<double>(stats.fuel_used);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.cipher.size()));
}
BENCHMARK(BM_PluginDecodeSegment)->Unit(benchmark::kMillisecond);

void BM_OpenSslAes128Cbc(benchmark::State& state) {
  auto& f = fixture();
  // The output buffer is allocated once outside the loop, while the cipher context is made anew in
  // each round.
  Bytes out(f.cipher.size());
  for (auto _ : state) {
    int n = 0, tail = 0;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, f.key.data(), f.iv.data());
    EVP_DecryptUpdate(ctx, out.data(), &n, f.cipher.data(), static_cast<int>(f.cipher.size()));
    EVP_DecryptFinal_ex(ctx, out.data() + n, &tail);
    EVP_CIPHER_CTX_free(ctx);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.cipher.size()));
}
BENCHMARK(BM_OpenSslAes128Cbc)->Unit(benchmark::kMillisecond);

// A call of an entry point that does nothing: instance, linker, allocator calls, no copying.
void BM_PluginInstantiationOverhead(benchmark::State& state) {
  auto& f = fixture();
  CallStats stats;
  for (auto _ : state) {
    // Both views are empty, so the guest's alloc is called twice with length 0 and nothing is
    // written.
    auto out = f.runtime->decode_segment("empty", {}, 0, {}, &stats);
    benchmark::DoNotOptimize(out);
  }
  state.counters["fuel"] = static_cast<double>(stats.fuel_used);
}
BENCHMARK(BM_PluginInstantiationOverhead)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tavro::wasm

BENCHMARK_MAIN();
