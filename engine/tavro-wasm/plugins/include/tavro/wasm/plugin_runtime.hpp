#pragma once
// The WebAssembly plugin runtime: one per engine, shared by the exports and the media proxy.
//
// Modules are verified against the digest the signed catalogue published, compiled once and kept in
// a small content-addressed cache. Every guest call runs in a fresh instance under fuel, memory and
// wall-clock limits; the only imports a module may have are the host functions of "tavro_host".

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tavro/wasm/engine.hpp"

namespace tavro::http {
class HttpClient;
class RequestBudget;
}  // namespace tavro::http

namespace tavro::wasm {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// The error of every plugin operation.
class PluginError {
 public:
  enum class Kind : std::uint8_t {
    ShaMismatch,      // "SHA-256 mismatch: expected {}, got {}"
    BadExpectedSha,   // "invalid expected SHA-256: {}"
    InvalidInput,     // "invalid input: {}"
    Compile,          // "module compile failed: {}"
    ImportRejected,   // "import rejected: {}"
    AbiMismatch,      // "ABI version mismatch: expected {}, got {}"
    MissingExport,    // "missing export: {}"
    NotLoaded,        // "module not loaded: {}"
    Capability,       // "capability {} not declared (capabilities={})"
    DecoderRejected,  // "decoder rejected input (guest error {})"
    GuestError,       // "guest error {}"
    FuelExhausted,    // "fuel exhausted"
    Trapped,          // "guest trapped: {}"  (the last kind: runtime.cpp's table is indexed by kind)
  };

  static PluginError sha_mismatch(std::string expected, std::string got) {
    return {Kind::ShaMismatch, std::move(expected), std::move(got), 0, 0};
  }
  static PluginError bad_expected_sha(std::string text) { return {Kind::BadExpectedSha, std::move(text), {}, 0, 0}; }
  static PluginError invalid_input(std::string text) { return {Kind::InvalidInput, std::move(text), {}, 0, 0}; }
  static PluginError compile(std::string text) { return {Kind::Compile, std::move(text), {}, 0, 0}; }
  static PluginError import_rejected(std::string text) { return {Kind::ImportRejected, std::move(text), {}, 0, 0}; }
  static PluginError abi_mismatch(std::uint32_t expected, std::uint32_t got) {
    return {Kind::AbiMismatch, {}, {}, expected, got};
  }
  static PluginError missing_export(std::string name) { return {Kind::MissingExport, std::move(name), {}, 0, 0}; }
  static PluginError not_loaded(std::string id) { return {Kind::NotLoaded, std::move(id), {}, 0, 0}; }
  static PluginError capability(std::uint32_t needed, std::uint32_t declared) {
    return {Kind::Capability, {}, {}, needed, declared};
  }
  static PluginError decoder_rejected(std::int32_t code) {
    return {Kind::DecoderRejected, {}, {}, static_cast<std::uint32_t>(code), 0};
  }
  static PluginError guest_error(std::int32_t code) {
    return {Kind::GuestError, {}, {}, static_cast<std::uint32_t>(code), 0};
  }
  static PluginError fuel_exhausted() { return {Kind::FuelExhausted, {}, {}, 0, 0}; }
  static PluginError trapped(std::string text) { return {Kind::Trapped, std::move(text), {}, 0, 0}; }

  Kind kind() const noexcept { return m_kind; }
  // The text payload (expected digest for ShaMismatch, export name, module id, message).
  const std::string& text() const noexcept { return m_text; }
  // The guest's code of DecoderRejected and GuestError.
  std::int32_t guest_code() const noexcept { return static_cast<std::int32_t>(m_a); }
  // The display text, e.g. "missing export: invoke_resolver".
  std::string to_string() const;

  friend bool operator==(const PluginError&, const PluginError&) = default;

 private:
  PluginError(Kind kind, std::string text, std::string text2, std::uint32_t a, std::uint32_t b)
      : m_kind(kind), m_text(std::move(text)), m_text2(std::move(text2)), m_a(a), m_b(b) {}
  Kind m_kind;
  std::string m_text;
  std::string m_text2;
  std::uint32_t m_a;
  std::uint32_t m_b;
};

template <class T>
using PluginResult = std::expected<T, PluginError>;

// Capability bits a module declares through its `capabilities` export.
inline constexpr std::uint32_t kCapPlaylist = 1;
inline constexpr std::uint32_t kCapKey = 2;
inline constexpr std::uint32_t kCapSegment = 4;
inline constexpr std::uint32_t kCapResolver = 8;
inline constexpr std::uint32_t kCapResolverAlt = 16;

inline constexpr std::uint32_t kHostAbiVersion = 1;
inline constexpr std::uint64_t kProbeFuel = 50'000'000;
inline constexpr std::uint64_t kDecoderFuel = 50'000'000;
inline constexpr std::uint64_t kResolverFuel = 5'000'000'000;
inline constexpr std::uint64_t kProviderFuel = 50'000'000;
inline constexpr std::uint32_t kPluginMemoryBytes = 33'554'432;

// Wall-clock limit of one guest call; fuel does not meter the work done inside host operations.
#ifndef TAVRO_PLUGIN_CALL_TIMEOUT_MS
#define TAVRO_PLUGIN_CALL_TIMEOUT_MS 60000
#endif
inline constexpr std::chrono::milliseconds kDefaultCallTimeout{TAVRO_PLUGIN_CALL_TIMEOUT_MS};

struct ModuleInfo {
  std::string id;
  std::string digest;
  std::size_t byte_len = 0;
  std::uint32_t abi_version = 0;
  std::uint32_t capabilities = 0;
};

struct CachedModule {
  std::string id;
  std::string digest;
  std::size_t byte_len = 0;
  std::uint32_t abi_version = 0;
  std::uint32_t capabilities = 0;
  ModulePtr module;
};

// What one guest call consumed, for measurements.
struct CallStats {
  std::uint64_t fuel_used = 0;
};

// The type every ABI v1 host function has: N i32 parameters, one i32 result; nothing for other names.
std::optional<FuncType> abi_v1_signature(std::string_view name);

// Compiles binary modules ("\0asm") or WebAssembly text; the interpreter's failure message otherwise.
Result<ModulePtr> compile_module(const Engine& engine, ByteView bytes);

// Runs one function of an import-free provider module in a secondary sandbox, stopped at the
// deadline of the guest call that asked for it.
PluginResult<Bytes> eval_provider(
    const Engine& engine, ByteView module_bytes, std::string_view func_name, ByteView input,
    std::uint64_t requested_cap,
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());

struct PluginRuntimeOptions {
  std::size_t capacity = 32;
  std::chrono::milliseconds call_timeout = kDefaultCallTimeout;
};

class PluginRuntime {
 public:
  static constexpr std::size_t kModuleCacheCapacity = 32;

  // A runtime that fetches through `http`, with an empty module cache of 32. Cannot fail.
  static std::shared_ptr<PluginRuntime> new_(std::shared_ptr<http::HttpClient> http);
  // A capacity of 0 becomes 1.
  static std::shared_ptr<PluginRuntime> new_bounded(std::shared_ptr<http::HttpClient> http, std::size_t capacity);
  static std::shared_ptr<PluginRuntime> new_with(std::shared_ptr<http::HttpClient> http,
                                                 PluginRuntimeOptions options);

  PluginRuntime(std::shared_ptr<http::HttpClient> http, PluginRuntimeOptions options);

  const std::shared_ptr<http::HttpClient>& http() const noexcept { return m_http; }
  const Engine& wasm_engine() const noexcept { return m_engine; }
  std::size_t module_cache_capacity() const noexcept { return m_capacity; }
  std::size_t cached_modules() const;
  // Compilations done so far (cache misses that compiled successfully).
  std::uint64_t compilations() const;

  // Verifies, compiles (or reuses the cached compilation), checks imports and ABI, and registers
  // the module under `id`. Any thread.
  PluginResult<ModuleInfo> load_module(std::string_view id, ByteView bytes, std::string_view expected_sha256);

  PluginResult<Bytes> decode_playlist(std::string_view id, ByteView input, ByteView params,
                                      CallStats* stats = nullptr);
  PluginResult<Bytes> decode_key(std::string_view id, ByteView input, ByteView params, CallStats* stats = nullptr);
  PluginResult<Bytes> decode_segment(std::string_view id, ByteView input, std::int64_t sequence, ByteView params,
                                     CallStats* stats = nullptr);
  // Every request the guest makes draws on `budget`, shared with the caller.
  PluginResult<Bytes> invoke_resolver(std::string_view id, std::string_view fn_name, ByteView params, ByteView cfg,
                                      std::shared_ptr<http::RequestBudget> budget, CallStats* stats = nullptr);

  struct GuestCall;

 private:
  struct ModuleCache {
    std::deque<std::string> lru;
    std::unordered_map<std::string, std::shared_ptr<const CachedModule>> modules;
    std::unordered_map<std::string, std::string> ids;

    std::shared_ptr<const CachedModule> touch(const std::string& digest);
    void insert(std::size_t capacity, const std::string& id, std::shared_ptr<const CachedModule> module);
  };

  PluginResult<Bytes> call_guest(std::string_view id, std::string_view export_name, std::uint32_t capability,
                                 std::uint64_t fuel, std::shared_ptr<http::RequestBudget> budget,
                                 const GuestCall& kind, bool decoder, CallStats* stats);

  Engine m_engine;
  std::shared_ptr<http::HttpClient> m_http;
  std::size_t m_capacity;
  std::chrono::milliseconds m_call_timeout;
  mutable std::mutex m_mutex;
  ModuleCache m_cache;
  std::uint64_t m_compilations = 0;
};

}  // namespace tavro::wasm
