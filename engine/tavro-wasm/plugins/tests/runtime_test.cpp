// Module loading, the cache, instances and guest calls of the plugin runtime.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <cstring>
#include <thread>

#include "tavro/http/client.hpp"
#include "tavro/hostops/crypto.hpp"
#include "test_support.hpp"

namespace tavro::wasm {
namespace {

using namespace testing;

// GoogleTest builds a new fixture object for each test, so each test starts with its own runtime,
// an empty module cache and a compilation count of zero. The exact counts asserted below depend on
// that.
class Runtime : public ::testing::Test {
 protected:
  // Both overloads compute the expected digest from the same bytes they load, so the digest check
  // passes and a failure comes from the module itself. Tests of the digest rules call load_module
  // directly.
  PluginResult<ModuleInfo> load(std::string_view id, std::string_view text) {
    return runtime->load_module(id, bytes_of(text), sha_of(text));
  }
  PluginResult<ModuleInfo> load(std::string_view id, const Bytes& bytes) {
    return runtime->load_module(id, bytes, sha_of(bytes));
  }
  // Gives "(success)" instead of reading an error that is not there, so an unexpected success
  // shows up as a plain text mismatch in the EXPECT_EQ output.
  static std::string error_text(const auto& result) { return result ? "(success)" : result.error().to_string(); }

  std::shared_ptr<PluginRuntime> runtime = PluginRuntime::new_(http::HttpClient::new_());
};

TEST_F(Runtime, LoadsAndSharesOneCompilationBetweenIds) {
  const std::string text = plugin_wat({});
  auto a = load("a", text);
  ASSERT_TRUE(a) << error_text(a);
  auto b = load("b", text);
  ASSERT_TRUE(b) << error_text(b);
  // The cache is keyed by content and not by id: the second load of the same text finds the
  // compiled module, yet its ModuleInfo still carries the id "b".
  EXPECT_EQ(runtime->compilations(), 1u);
  EXPECT_EQ(runtime->cached_modules(), 1u);
  EXPECT_EQ(b->id, "b");
  EXPECT_EQ(b->digest, a->digest);
  EXPECT_EQ(b->digest, sha_of(text));
  EXPECT_EQ(b->byte_len, text.size());
  EXPECT_EQ(b->abi_version, 1u);
  // 15 is 1 + 2 + 4 + 8, the bits that playlist, key, segment and resolver calls ask for in the
  // tests below.
  EXPECT_EQ(b->capabilities, 15u);
}

TEST_F(Runtime, ExpectedDigestRules) {
  const std::string text = plugin_wat({});
  std::string upper = sha_of(text);
  // The cast to unsigned char matters because std::toupper is undefined for negative char values.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(runtime->load_module("m", bytes_of(text), upper));
  EXPECT_TRUE(runtime->load_module("m", bytes_of(text), " \n" + sha_of(text) + "\t\n"));

  const std::string other = sha_of("other");
  std::string other_upper = other;
  for (char& c : other_upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto mismatch = runtime->load_module("m", bytes_of(text), "  " + other_upper + "\n");
  // The digest was passed in upper case with blanks around it, but the message shows it trimmed
  // and in lower case, so both digests can be compared by eye.
  EXPECT_EQ(error_text(mismatch), fmt::format("SHA-256 mismatch: expected {}, got {}", other, sha_of(text)));

  // Length and alphabet are checked separately but share one message: 63 valid hex characters fail
  // here, and 64 characters that are not hex fail below.
  const std::string short_digest = sha_of(text).substr(0, 63);
  EXPECT_EQ(error_text(runtime->load_module("m", bytes_of(text), short_digest)),
            "invalid expected SHA-256: expected 64 hex chars, got " + short_digest);
  EXPECT_EQ(error_text(runtime->load_module("m", bytes_of(text), std::string(64, 'g'))),
            "invalid expected SHA-256: expected 64 hex chars, got " + std::string(64, 'g'));
}

// One bad module for every way loading can fail, with the exact text.
TEST_F(Runtime, RejectsBadModulesWithExactTexts) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;  // whole text, or prefix when ending in '*'
  };
  Plugin env_import{.imports = R"((import "env" "log" (func (param i32))))"};
  Plugin wasi_import{.imports = R"((import "wasi_snapshot_preview1" "fd_write" (func (param i32 i32 i32 i32) (result i32))))"};
  Plugin unknown_fn{.imports = R"((import "tavro_host" "open_file" (func (param i32) (result i32))))"};
  // One parameter too many: sha256 takes three i32 values. The next plugin keeps the right
  // parameters and changes only the result, so each half of the signature is tested by itself.
  Plugin wrong_type{.imports = R"((import "tavro_host" "sha256" (func (param i32 i32 i32 i32) (result i32))))"};
  Plugin wrong_result{.imports = R"((import "tavro_host" "find_ts_sync" (func (param i32 i32 i32) (result i64))))"};
  // Imports a global under the name of a real host function. The name passes, so the rejection has
  // to come from the check of the import's type.
  Plugin memory_import{.imports = R"((import "tavro_host" "sha256" (global i32)))"};
  Plugin abi2{.abi = "(i32.const 2)"};
  // The version is reported as an unsigned 32-bit number, so -1 appears as 4294967295 in the
  // expected text.
  Plugin abi_minus{.abi = "(i32.const -1)"};
  Plugin no_dealloc{.with_dealloc = false};
  Plugin no_alloc{.with_alloc = false};
  Plugin no_memory{.memory = "(memory 1)"};
  // A WebAssembly page is 64 KiB, so 512 pages are exactly 32 MiB and 513 is the smallest size
  // above the limit.
  Plugin too_big{.memory = "(memory (export \"memory\") 513)"};
  // A start function runs during instantiation, so a load already executes guest code. It
  // therefore needs the fuel limit as well, or this load would never return.
  Plugin loops_forever{.body = "(func $spin (loop $l (br $l))) (start $spin)"};
  Plugin start_traps{.body = "(func $bad unreachable) (start $bad)"};
  // All required exports exist here and only the result type of abi_version is wrong, so no
  // missing export can hide the signature error.
  const std::string abi_i64 =
      R"((module (memory (export "memory") 1) (func (export "alloc") (param i32) (result i32) i32.const 8)
          (func (export "dealloc")) (func (export "abi_version") (result i64) i64.const 1)))";
  // alloc and dealloc are absent too, but the expected error names abi_version, which fixes the
  // order in which missing exports are reported.
  const std::string no_abi = R"((module (memory (export "memory") 1)))";
  // The truncated binary is built with an explicit length of 6 because its text contains NUL
  // bytes. It holds the four magic bytes and two of the four version bytes, so it is recognised as
  // binary but ends inside the header.
  const std::vector<Case> cases{
      {"env import", plugin_wat(env_import),
       "import rejected: env::log is not tavro_host (WASI/env imports are forbidden)"},
      {"wasi import", plugin_wat(wasi_import),
       "import rejected: wasi_snapshot_preview1::fd_write is not tavro_host (WASI/env imports are forbidden)"},
      {"unknown host function", plugin_wat(unknown_fn),
       "import rejected: tavro_host::open_file is not an ABI v1 host function"},
      {"wrong parameter count", plugin_wat(wrong_type),
       "import rejected: tavro_host::sha256 has wrong type (i32, i32, i32, i32) -> (i32), expected (i32, i32, i32) -> (i32)"},
      {"wrong result type", plugin_wat(wrong_result),
       "import rejected: tavro_host::find_ts_sync has wrong type (i32, i32, i32) -> (i64), expected (i32, i32, i32) -> (i32)"},
      {"memory under a host function name", plugin_wat(memory_import), "import rejected: tavro_host::sha256 has wrong type *"},
      {"ABI version 2", plugin_wat(abi2), "ABI version mismatch: expected 1, got 2"},
      {"ABI version -1", plugin_wat(abi_minus), "ABI version mismatch: expected 1, got 4294967295"},
      {"no dealloc", plugin_wat(no_dealloc), "missing export: dealloc"},
      {"no alloc", plugin_wat(no_alloc), "missing export: alloc"},
      {"no exported memory", plugin_wat(no_memory), "missing export: memory"},
      {"no abi_version", no_abi, "missing export: abi_version"},
      {"abi_version of another type", abi_i64, "guest trapped: export abi_version has wrong signature: *"},
      {"memory above 32 MiB", plugin_wat(too_big), "guest trapped: *"},
      {"start function never ends", plugin_wat(loops_forever), "fuel exhausted"},
      {"start function traps", plugin_wat(start_traps), "guest trapped: *"},
      {"truncated binary", std::string("\0asm\x01\0", 6), "module compile failed: *"},
      {"not UTF-8", std::string("\xff\xfe(module)"), "module compile failed: input bytes aren't valid utf-8"},
      {"text that does not parse", "(module (func (export \"x\") (result i32) i64.const 1))", "module compile failed: *"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = error_text(load(c.name, c.text));
    if (c.expected.ends_with('*')) {
      // The star is cut off before the comparison. Only the runtime's own prefix is fixed, since
      // the rest is detail that differs from case to case.
      EXPECT_TRUE(text.starts_with(c.expected.substr(0, c.expected.size() - 1))) << text;
    } else {
      EXPECT_EQ(text, c.expected);
    }
  }
  // A failed load must leave nothing behind, whichever stage rejected it.
  EXPECT_EQ(runtime->cached_modules(), 0u);
}

TEST_F(Runtime, BinaryAndTextModulesLoad) {
  EXPECT_TRUE(load("resolver", test_plugin("site_resolver")));
  EXPECT_TRUE(load("text", plugin_wat({.caps = 0})));
  // Capabilities 0 load; every entry point then refuses.
  auto refused = runtime->decode_playlist("text", {}, {});
  // This module has no decode_playlist export either, so the refusal shows that the capability is
  // checked before the export is looked up.
  EXPECT_EQ(error_text(refused), "capability 1 not declared (capabilities=0)");
  auto refused_invoke = runtime->invoke_resolver("text", "invoke_resolver", {}, {}, http::RequestBudget::new_(16));
  EXPECT_EQ(error_text(refused_invoke), "capability 8 not declared (capabilities=0)");
}

TEST_F(Runtime, EvictsTheLeastRecentlyUsedOf33Modules) {
  for (std::uint32_t i = 0; i < 33; ++i) {
    // The shifted index makes each text different, so no two ids share a cache entry, while bit 1
    // stays set. For example, i = 2 gives 513, which is 512 + 1.
    ASSERT_TRUE(load(fmt::format("m{}", i), plugin_wat({.caps = 1 + (i << 8)})));
  }
  EXPECT_EQ(runtime->cached_modules(), 32u);
  EXPECT_EQ(error_text(runtime->decode_playlist("m0", {}, {})), "module not loaded: m0");
  // "missing export" is the sign that a module is still cached: the call got past the id lookup
  // and the capability check. The call also marks m1 as recently used, which the next step relies
  // on.
  EXPECT_EQ(error_text(runtime->decode_playlist("m1", {}, {})), "missing export: decode_playlist");

  // m1 was just used, so the next load evicts m2 instead, and reloading m0 brings it back.
  ASSERT_TRUE(load("m33", plugin_wat({.caps = 1 + (33u << 8)})));
  // Without the earlier call m1 would have been the oldest entry and the load of m33 would have
  // removed it instead of m2.
  EXPECT_EQ(error_text(runtime->decode_playlist("m1", {}, {})), "missing export: decode_playlist");
  EXPECT_EQ(error_text(runtime->decode_playlist("m2", {}, {})), "module not loaded: m2");
  ASSERT_TRUE(load("m0", plugin_wat({.caps = 1})));
  EXPECT_EQ(error_text(runtime->decode_playlist("m0", {}, {})), "missing export: decode_playlist");
}

// Loading under an id that is already taken rebinds the id. After the second load decode_key gets
// as far as the export lookup, and the resolver call that the first module allowed is refused.
TEST_F(Runtime, OneIdNamesOneModuleForEveryKindOfCall) {
  ASSERT_TRUE(load("shared", plugin_wat({.caps = 8})));
  EXPECT_EQ(error_text(runtime->decode_key("shared", {}, {})), "capability 2 not declared (capabilities=8)");
  ASSERT_TRUE(load("shared", plugin_wat({.caps = 2})));
  EXPECT_EQ(error_text(runtime->decode_key("shared", {}, {})), "missing export: decode_key");
  EXPECT_EQ(error_text(runtime->invoke_resolver("shared", "invoke_resolver", {}, {}, nullptr)),
            "capability 8 not declared (capabilities=2)");
}

TEST_F(Runtime, CapacityZeroHoldsOneModule) {
  // A capacity of 0 is raised to 1, because a cache that could hold nothing would make each module
  // unusable right after its load.
  auto tiny = PluginRuntime::new_bounded(http::HttpClient::new_(), 0);
  EXPECT_EQ(tiny->module_cache_capacity(), 1u);
  // The two texts must differ: equal content would share one entry and nothing would be evicted.
  const std::string a = plugin_wat({.caps = 1}), b = plugin_wat({.caps = 2});
  ASSERT_TRUE(tiny->load_module("a", bytes_of(a), sha_of(a)));
  ASSERT_TRUE(tiny->load_module("b", bytes_of(b), sha_of(b)));
  EXPECT_EQ(tiny->cached_modules(), 1u);
  EXPECT_EQ(tiny->decode_playlist("a", {}, {}).error().kind(), PluginError::Kind::NotLoaded);
}

// Entry points written for one case each: the result word, the allocator and the signature.
TEST_F(Runtime, GuestCallOutcomes) {
  // The result word packs the output pointer in the upper 32 bits and the length in the lower 32.
  // When the upper half is all ones, the lower half is a signed error code: -4294967289 is
  // 0xFFFFFFFF00000007, so the code is 7, and -1 gives code -1.
  struct Case {
    const char* name;
    Plugin plugin;
    bool resolver;  // call invoke_resolver, else decode_playlist
    std::string input;
    std::string expected;  // error text, prefix with '*', or "=output"
  };
  // Wraps a WAT expression in an export with the playlist signature: pointer and length of the
  // input, then pointer and length of the params. The expression must leave one i64, the result
  // word.
  const auto decode = [](std::string result) {
    return fmt::format(R"((func (export "decode_playlist") (param i32 i32 i32 i32) (result i64) {}))", result);
  };
  const auto invoke = [](std::string result) {
    return fmt::format(R"((func (export "invoke_resolver") (param i32 i32 i32 i32 i32 i32) (result i64) {}))", result);
  };
  // Returns the input's own pointer and length as the result word, so the output is the copy the
  // host wrote into guest memory. This checks the copy in and the copy out together.
  const std::string echo_input = decode("(i64.or (i64.shl (i64.extend_i32_u (local.get 0)) (i64.const 32)) (i64.extend_i32_u (local.get 1)))");
  // The default alloc is switched off because a module may not export one name twice; the
  // replacement is then added to the body. The other alloc variants are built in the same way.
  Plugin null_alloc{.body = echo_input, .with_alloc = false};
  null_alloc.body += R"((func (export "alloc") (param i32) (result i32) i32.const 0))";
  // Run with empty input, this plugin shows that alloc is called even for zero bytes. A null
  // pointer is accepted for an empty input, but the sentinel -1 is an error there too.
  Plugin sentinel_alloc{.body = echo_input, .with_alloc = false};
  sentinel_alloc.body += R"((func (export "alloc") (param i32) (result i32) i32.const -1))";
  // The address is just below 2 GiB, far beyond the 32 MiB memory limit, so copying the input
  // there has to fail.
  Plugin far_alloc{.body = echo_input, .with_alloc = false};
  far_alloc.body += R"((func (export "alloc") (param i32) (result i32) i32.const 0x7ffffff0))";
  // This module loads, since an export called alloc exists. The wrong parameter type is noticed
  // only at the call, where it is reported as a missing export.
  Plugin typed_alloc{.body = echo_input, .with_alloc = false};
  typed_alloc.body += R"((func (export "alloc") (param i64) (result i32) i32.const 64))";
  // The two range cases test the limit from both sides. 8589934591 is pointer 1 with length
  // 4294967295, a sum that would wrap to 0 in 32 bits. 281470681743361 is pointer 65535 with
  // length 1, which ends exactly at 65536, the end of a 64 KiB page, and is accepted. The last
  // case shows that capability 16 alone also admits a resolver call.
  const std::vector<Case> cases{
      {"decoder error -1", {.body = decode("i64.const -1")}, false, "x", "decoder rejected input (guest error -1)"},
      {"resolver error -1", {.body = invoke("i64.const -1")}, true, "x", "guest error -1"},
      {"upper bits set, code 0", {.body = invoke("i64.const -4294967296")}, true, "x", "guest error 0"},
      {"decoder error code", {.body = decode("i64.const -4294967289")}, false, "x", "decoder rejected input (guest error 7)"},
      {"result 0 is empty output", {.body = decode("i64.const 0")}, false, "x", "="},
      {"pointer 1, length 2^32-1", {.body = decode("i64.const 8589934591")}, false, "x",
       "guest trapped: guest returned out-of-bounds output range"},
      {"range ending at the memory's end", {.body = decode("i64.const 281470681743361")}, false, "x", "=*"},
      {"echo", {.body = echo_input}, false, "payload", "=payload"},
      {"alloc returns null", null_alloc, false, "x", "guest trapped: guest alloc returned null"},
      {"alloc returns null for empty inputs", null_alloc, false, "", "="},
      {"alloc returns the sentinel", sentinel_alloc, false, "", "guest trapped: guest alloc returned sentinel pointer"},
      {"alloc returns a pointer outside memory", far_alloc, false, "x", "guest trapped: *"},
      {"alloc of another type", typed_alloc, false, "x", "missing export: alloc"},
      {"entry of another type",
       {.body = R"((func (export "decode_playlist") (param i32 i32 i32 i32) (result i32) i32.const 0))"}, false, "x",
       "guest trapped: export decode_playlist has wrong signature: *"},
      {"entry missing", {}, false, "x", "missing export: decode_playlist"},
      {"entry traps", {.body = decode("unreachable")}, false, "x", "guest trapped: *"},
      {"grows past 32 MiB", {.body = decode("(drop (memory.grow (i32.const 512))) i64.const 0")}, false, "x",
       "guest trapped: *"},
      {"decoder runs out of fuel", {.body = decode("(loop $l (br $l)) i64.const 0")}, false, "x", "fuel exhausted"},
      {"resolver with only capability 16", {.body = invoke("i64.const 0"), .caps = 16}, true, "x", "="},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A separate id per case keeps a case from reaching a module that an earlier one loaded.
    const std::string id = fmt::format("case{}", index++);
    auto loaded = load(id, plugin_wat(c.plugin));
    ASSERT_TRUE(loaded) << error_text(loaded);
    auto result = c.resolver ? runtime->invoke_resolver(id, "invoke_resolver", bytes_of(c.input), {}, nullptr)
                             : runtime->decode_playlist(id, bytes_of(c.input), {});
    if (c.expected.starts_with('=')) {
      ASSERT_TRUE(result) << error_text(result);
      // "=*" accepts any output: the case reads one byte at the end of memory, and only the
      // success matters.
      if (!c.expected.ends_with('*')) {
        EXPECT_EQ(text_of(*result), c.expected.substr(1));
      }
    } else if (c.expected.ends_with('*')) {
      EXPECT_TRUE(error_text(result).starts_with(c.expected.substr(0, c.expected.size() - 1))) << error_text(result);
    } else {
      EXPECT_EQ(error_text(result), c.expected);
    }
  }
}

// Each round must run in a new instance. If memory survived from the round before, byte 8 would
// still be 1 and the guest would return 0xFFFFFFFF00000009, error 9. The normal result 68719476744
// is 16 * 2^32 + 8, pointer 16 and length 8.
TEST_F(Runtime, SegmentSequenceArrivesBitForBitAndMemoryIsFresh) {
  // Stores the sequence at 16 and returns those 8 bytes; fails with 9 when memory byte 8 was already set.
  const std::string body = R"((func (export "decode_segment") (param i32 i32 i64 i32 i32) (result i64)
      (if (i32.load8_u (i32.const 8)) (then (return (i64.const -4294967287))))
      (i32.store8 (i32.const 8) (i32.const 1))
      (i64.store (i32.const 16) (local.get 2))
      (i64.const 68719476744)))";
  ASSERT_TRUE(load("seg", plugin_wat({.body = body, .caps = 4})));
  // The values cover both signs and both 32-bit halves, so a truncated or wrongly extended i64
  // would show. -1 is also the word that means an error as a result, but as an argument it is
  // plain data.
  for (std::int64_t sequence : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{INT64_MIN}, std::int64_t{0x0123456789abcdef}}) {
    auto out = runtime->decode_segment("seg", bytes_of("ts"), sequence, {});
    ASSERT_TRUE(out) << error_text(out);
    ASSERT_EQ(out->size(), 8u);
    std::int64_t seen = 0;
    // WebAssembly stores integers in little-endian order, so the plain copy gives the right number
    // on a little-endian test machine.
    std::memcpy(&seen, out->data(), 8);
    EXPECT_EQ(seen, sequence);
  }
  ASSERT_TRUE(load("no-seg", plugin_wat({.caps = 4})));
  EXPECT_EQ(error_text(runtime->decode_segment("no-seg", {}, 0, {})), "missing export: decode_segment");
}

TEST_F(Runtime, TheWallClockLimitStopsAGuestAtItsNextHostCall) {
  // With a limit of 0 ms the time is already used up when the guest makes its sha256 call. The
  // guest does almost nothing else, so the error must come from the check around host calls.
  auto strict = PluginRuntime::new_with(http::HttpClient::new_(), {.call_timeout = std::chrono::milliseconds(0)});
  const std::string text = plugin_wat(
      {.imports = R"((import "tavro_host" "sha256" (func $sha (param i32 i32 i32) (result i32))))",
       .body = R"((func (export "invoke_resolver") (param i32 i32 i32 i32 i32 i32) (result i64)
                    (drop (call $sha (i32.const 0) (i32.const 0) (i32.const 64))) (i64.const 0)))"});
  ASSERT_TRUE(strict->load_module("r", bytes_of(text), sha_of(text)));
  EXPECT_EQ(strict->invoke_resolver("r", "invoke_resolver", {}, {}, nullptr).error().to_string(),
            "guest trapped: guest call exceeded its time limit of 0 ms");
  // The default limit is generous enough for the same call.
  ASSERT_TRUE(load("r", text));
  EXPECT_TRUE(runtime->invoke_resolver("r", "invoke_resolver", {}, {}, nullptr));
}

// A guest that spins without ever calling the host is stopped by the engine at the same limit, with the same text.
TEST_F(Runtime, TheWallClockLimitStopsAGuestThatNeverCallsTheHost) {
  // The limit is short enough to strike before the fuel runs out; otherwise the text would be
  // "fuel exhausted", as for the looping playlist decoder above. A resolver and a segment decoder
  // are both tried.
  auto strict = PluginRuntime::new_with(http::HttpClient::new_(), {.call_timeout = std::chrono::milliseconds(50)});
  const std::string resolver = plugin_wat(
      {.body = R"((func (export "invoke_resolver") (param i32 i32 i32 i32 i32 i32) (result i64)
                    (loop $spin (br $spin)) (i64.const 0)))"});
  const std::string decoder = plugin_wat(
      {.body = R"((func (export "decode_segment") (param i32 i32 i64 i32 i32) (result i64)
                    (loop $spin (br $spin)) (i64.const 0)))",
       .caps = 4});
  ASSERT_TRUE(strict->load_module("spin-resolver", bytes_of(resolver), sha_of(resolver)));
  ASSERT_TRUE(strict->load_module("spin-decoder", bytes_of(decoder), sha_of(decoder)));
  const std::string expected = "guest trapped: guest call exceeded its time limit of 50 ms";
  EXPECT_EQ(error_text(strict->invoke_resolver("spin-resolver", "invoke_resolver", {}, {}, nullptr)), expected);
  EXPECT_EQ(error_text(strict->decode_segment("spin-decoder", bytes_of("ts"), 0, {})), expected);
}

// Host work counts against the limit as well: a guest that hands a long page to html_select once
// and returns is stopped by the limit while the page is parsed, not allowed to finish.
TEST_F(Runtime, TheWallClockLimitCoversWorkInsideTheHost) {
  auto strict = PluginRuntime::new_with(http::HttpClient::new_(), {.call_timeout = std::chrono::milliseconds(50)});
  // The 500 tags take 2500 bytes from address 8192, so "<p></p>" starts at 10692, the address the
  // guest copies from. Its 7 bytes are doubled 20 times to 7340032, and the page ends at 7350724,
  // inside the 7929856 bytes that the 121 added pages provide alone.
  std::string divs;
  for (int i = 0; i < 500; ++i) divs += "<div>";
  // 500 open elements, then "<p></p>" doubled to 7 MiB: every <p> makes the parser look through
  // all 500 open elements, about a second of parsing for a selector that matches nothing.
  const std::string text = plugin_wat(
      {.imports = R"((import "tavro_host" "html_select" (func $html_select (param i32 i32 i32 i32 i32 i32 i32 i32) (result i32))))",
       .body = fmt::format(R"((data (i32.const 4096) "q") (data (i32.const 8192) "{}<p></p>")
          (func (export "invoke_resolver") (param i32 i32 i32 i32 i32 i32) (result i64) (local $len i32)
            (drop (memory.grow (i32.const 121)))
            (local.set $len (i32.const 7))
            (block $done (loop $double
              (br_if $done (i32.ge_u (local.get $len) (i32.const 7340032)))
              (memory.copy (i32.add (i32.const 10692) (local.get $len)) (i32.const 10692) (local.get $len))
              (local.set $len (i32.shl (local.get $len) (i32.const 1)))
              (br $double)))
            (drop (call $html_select (i32.const 8192) (i32.add (i32.const 2500) (local.get $len)) (i32.const 4096)
                                     (i32.const 1) (i32.const 0) (i32.const 0) (i32.const 0) (i32.const 0)))
            (i64.const 0)))", divs)});
  ASSERT_TRUE(strict->load_module("page", bytes_of(text), sha_of(text)));
  EXPECT_EQ(error_text(strict->invoke_resolver("page", "invoke_resolver", {}, {}, nullptr)),
            "guest trapped: guest call exceeded its time limit of 50 ms");
}

// ---- the compiled decoder plugin -----------------------------------------------------------------

Bytes aes_cbc_encrypt(const Bytes& key, const Bytes& iv, const Bytes& plain) {
  // CBC padding adds 1 to 16 bytes, so 16 spare bytes are enough. A plain text of 16 bytes gains a
  // whole block and becomes 32.
  Bytes out(plain.size() + 16);
  int n = 0, tail = 0;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key.data(), iv.data());
  EVP_EncryptUpdate(ctx, out.data(), &n, plain.data(), static_cast<int>(plain.size()));
  // The last padded block goes directly behind the n bytes already written, and the buffer is then
  // cut to the sum of both lengths.
  EVP_EncryptFinal_ex(ctx, out.data() + n, &tail);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(static_cast<std::size_t>(n + tail));
  return out;
}

// Repeatable test bytes that wrap at 256: seed 1 gives 1, 8, 15 and so on. Different seeds keep
// key, IV and content key distinct, so mixing them up would be noticed.
Bytes pattern(std::size_t n, std::uint8_t seed) {
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(seed + i * 7);
  return out;
}

// TS packets: sync byte then payload that never holds 0x47 at a packet boundary.
Bytes ts_packets(std::size_t count) {
  Bytes out;
  for (std::size_t p = 0; p < count; ++p) {
    out.push_back(0x47);
    // The remainder is at most 0x3f, so no payload byte equals the sync byte 0x47 and a search for
    // it can stop only at a real packet start.
    for (int i = 1; i < 188; ++i) out.push_back(static_cast<std::uint8_t>((p + i) % 0x40));
  }
  return out;
}

std::string hex(const Bytes& b) { return base::hex_lower(b); }

class Decoder : public Runtime {
 protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests below can rely on
  // "dec" being loaded.
  void SetUp() override { ASSERT_TRUE(load("dec", test_plugin("aes_decoder"))); }
  Bytes key = pattern(16, 1), iv = pattern(16, 2);
};

TEST_F(Decoder, PlaylistKeyAndSegment) {
  const std::string playlist = "#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXTINF:6,\nseg0.ts\n#EXT-X-ENDLIST\n";
  // compressBound gives the worst case. compress then stores the real size in packed_len, and the
  // buffer must be cut to it before the XOR, or unused bytes would be sent as well.
  Bytes packed(compressBound(playlist.size()));
  uLongf packed_len = packed.size();
  ASSERT_EQ(compress(packed.data(), &packed_len, bytes_of(playlist).data(), playlist.size()), Z_OK);
  packed.resize(packed_len);
  const Bytes xor_key{0x5a, 0xa5, 0x3c};
  for (std::size_t i = 0; i < packed.size(); ++i) packed[i] ^= xor_key[i % 3];
  // The doubled braces are fmt's way to write a literal brace. One params object serves all three
  // calls: xorKey for the playlist, kek and kekIv for the key, key and iv for the segment.
  const std::string params = fmt::format(R"({{"xorKey":"{}","kek":"{}","kekIv":"{}","key":"{}","iv":"{}"}})",
                                         hex(xor_key), hex(key), hex(iv), hex(key), hex(iv));
  auto decoded = runtime->decode_playlist("dec", packed, bytes_of(params));
  ASSERT_TRUE(decoded) << error_text(decoded);
  EXPECT_EQ(text_of(*decoded), playlist);

  const Bytes content_key = pattern(16, 9);
  auto unwrapped = runtime->decode_key("dec", aes_cbc_encrypt(key, iv, content_key), bytes_of(params));
  ASSERT_TRUE(unwrapped) << error_text(unwrapped);
  EXPECT_EQ(*unwrapped, content_key);
  // These 32 bytes are whole AES blocks but were never encrypted with this key. The fixed pattern
  // matters, since arbitrary data can by chance decrypt to valid padding. The same bytes with
  // empty params give -3 instead, so the two failures stay distinguishable.
  EXPECT_EQ(error_text(runtime->decode_key("dec", pattern(32, 3), bytes_of(params))),
            "decoder rejected input (guest error -1)");
  EXPECT_EQ(error_text(runtime->decode_key("dec", pattern(32, 3), bytes_of("{}"))),
            "decoder rejected input (guest error -3)");

  // A segment with a few bytes of junk before the first packet comes back re-synchronised.
  const Bytes packets = ts_packets(20);
  // None of the three junk bytes is 0x47, so the first sync byte in the segment is the start of
  // the first packet.
  Bytes segment{0x00, 0x13, 0x99};
  segment.insert(segment.end(), packets.begin(), packets.end());
  // The segment was encrypted with the IV from the params, so the sequence number 7 must not
  // influence the AES result.
  auto clear = runtime->decode_segment("dec", aes_cbc_encrypt(key, iv, segment), 7, bytes_of(params));
  ASSERT_TRUE(clear) << error_text(clear);
  EXPECT_EQ(*clear, packets);

  // ChaCha20 with the sequence number in the nonce.
  const Bytes chacha_key = pattern(32, 4);
  Bytes nonce(12, 0);
  const std::int64_t sequence = 0x0102030405060708;
  // The first four nonce bytes stay zero and the sequence follows in big-endian order: nonce[4] is
  // 0x01 and nonce[11] is 0x08. The unsigned cast keeps the shift free of sign bits.
  for (int i = 0; i < 8; ++i) nonce[4 + i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(sequence) >> (56 - 8 * i));
  // The cipher works in place, so it gets a copy. The copy still has the junk in front, which
  // means the decoder must re-synchronise on this path as well.
  Bytes sealed = segment;
  ASSERT_TRUE(hostops::op_chacha20_xor(chacha_key, nonce, 0, sealed));
  const std::string chacha = fmt::format(R"({{"cipher":"chacha","key":"{}"}})", hex(chacha_key));
  auto opened = runtime->decode_segment("dec", sealed, sequence, bytes_of(chacha));
  ASSERT_TRUE(opened) << error_text(opened);
  EXPECT_EQ(*opened, packets);
  // ChaCha20 has no integrity check of its own: a sequence that is off by one gives another key
  // stream and so only noise, which the decoder has to reject itself.
  EXPECT_EQ(error_text(runtime->decode_segment("dec", sealed, sequence + 1, bytes_of(chacha))),
            "decoder rejected input (guest error -6)");
}

TEST_F(Decoder, EightThreadsDecodeSegmentsWithOneModule) {
  const std::string params = fmt::format(R"({{"key":"{}","iv":"{}"}})", hex(key), hex(iv));
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int t = 0; t < 8; ++t) {
    // t is captured by value because the loop changes it while threads run. The rest is captured
    // by reference, which holds because all threads are joined before those locals go away.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 6; ++round) {
        // Sizes run from 10 to 22 packets, so calls running side by side mostly differ in length
        // and an output that reached the wrong caller would fail the comparison.
        const Bytes packets = ts_packets(10 + t + round);
        auto out = runtime->decode_segment("dec", aes_cbc_encrypt(key, iv, packets), round, bytes_of(params));
        if (out && *out == packets) ++good;
      }
    });
  }
  for (auto& t : threads) t.join();
  // 8 threads times 6 rounds. Threads only count successes, and the check happens after the join,
  // when the total is final.
  EXPECT_EQ(good.load(), 48);
  EXPECT_EQ(runtime->compilations(), 1u);
}

TEST_F(Decoder, ConcurrentLoadsAndCallsWhileTheCacheEvicts) {
  // A separate runtime with room for two modules, while the threads use "dec" and four other ids,
  // so "dec" can be evicted between any two calls.
  auto small = PluginRuntime::new_bounded(http::HttpClient::new_(), 2);
  const Bytes decoder = test_plugin("aes_decoder");
  ASSERT_TRUE(small->load_module("dec", decoder, sha_of(decoder)));
  const std::string params = fmt::format(R"({{"key":"{}","iv":"{}"}})", hex(key), hex(iv));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 5; ++round) {
        // The capability number is different for each thread and round, from 1000 to 1034, so each
        // of these loads brings new content and puts pressure on the cache.
        const std::string other = plugin_wat({.caps = static_cast<std::uint32_t>(1000 + t * 10 + round)});
        (void)small->load_module(fmt::format("o{}", t), bytes_of(other), sha_of(other));
        auto out = small->decode_segment("dec", aes_cbc_encrypt(key, iv, ts_packets(4)), 0, bytes_of(params));
        // Either decoded, or evicted meanwhile: never anything else.
        if (!out) {
          // Eviction is the one accepted failure. Loading "dec" again lets later rounds decode
          // once more instead of failing until the end.
          EXPECT_EQ(out.error().kind(), PluginError::Kind::NotLoaded);
          (void)small->load_module("dec", decoder, sha_of(decoder));
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_LE(small->cached_modules(), 2u);
}

}  // namespace
}  // namespace tavro::wasm
