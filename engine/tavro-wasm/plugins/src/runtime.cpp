/*
 * Checks, caches and runs WebAssembly plugins. Loading compares the bytes with the expected
 * SHA-256, compiles them, checks their imports and probes a throwaway instance before the module
 * enters a cache keyed by digest, with ids as aliases. A guest call finds the module by id, builds
 * a new instance with its own fuel and deadline, copies the arguments in through the guest's alloc
 * and copies the result out. A module must be loaded before it is called, and loaded again after
 * eviction. The mutex guards the cache and the compile counter and is not held while modules
 * compile or guest code runs.
 */
#include "tavro/wasm/plugin_runtime.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>
#include <variant>

#include "host.hpp"
#include "tavro/base/text.hpp"
#include "tavro/hostops/crypto.hpp"
#include "tavro/base/hex.hpp"
#include "tavro/http/client.hpp"

namespace tavro::wasm {

namespace {

// The display texts in the order of PluginError::Kind: {0} and {1} are the text payloads, {2} and
// {3} the numbers, {4} the guest's code.
constexpr std::array<std::string_view, 13> kErrorTexts{
    "SHA-256 mismatch: expected {0}, got {1}",
    "invalid expected SHA-256: {0}",
    "invalid input: {0}",
    "module compile failed: {0}",
    "import rejected: {0}",
    "ABI version mismatch: expected {2}, got {3}",
    "missing export: {0}",
    "module not loaded: {0}",
    "capability {2} not declared (capabilities={3})",
    "decoder rejected input (guest error {4})",
    "guest error {4}",
    "fuel exhausted",
    "guest trapped: {0}",
};
// The table is indexed by kind, so a new kind needs a text at the same position. This catches a
// wrong count, not a wrong order, and relies on Trapped staying the last kind.
static_assert(kErrorTexts.size() == static_cast<std::size_t>(PluginError::Kind::Trapped) + 1);

}  // namespace

// The text is picked at run time, hence fmt::runtime. m_a is passed twice, as stored for {2} and
// as a signed 32-bit number for {4}, so that a guest code such as -2 prints with its sign.
std::string PluginError::to_string() const {
  return fmt::format(fmt::runtime(kErrorTexts[static_cast<std::size_t>(m_kind)]), m_text, m_text2, m_a, m_b,
                     static_cast<std::int32_t>(m_a));
}

Result<ModulePtr> compile_module(const Engine& engine, ByteView bytes) { return Module::compile(engine, bytes); }

// ---- instances ----------------------------------------------------------------------------------

namespace {

// The store lives on the heap, so its address stays the same when this struct is moved out of
// instantiate_plugin.
struct PluginInstance {
  std::unique_ptr<Store> store;
  std::chrono::milliseconds timeout{0};
  Instance instance;
  Memory memory;
};

// A null budget means that the guest gets no network at all; instantiate_plugin derives
// network_allowed from it.
struct CallLimits {
  std::uint64_t fuel = 0;
  std::shared_ptr<http::RequestBudget> budget;
  std::chrono::milliseconds timeout{0};
};

PluginResult<PluginInstance> instantiate_plugin(const Engine& engine, const std::shared_ptr<http::HttpClient>& client,
                                                const ModulePtr& module, const CallLimits& limits) {
  HostCtx ctx;
  ctx.http_client = client;
  ctx.budget = limits.budget;
  ctx.network_allowed = limits.budget != nullptr;
  ctx.timeout = limits.timeout;
  const auto now = std::chrono::steady_clock::now();
  // The timeout is compared with the time left on the clock before it is added, because now +
  // timeout could overflow. A timeout of milliseconds::max() therefore gives time_point::max(),
  // which stands for no deadline.
  ctx.deadline = limits.timeout >= std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::steady_clock::time_point::max() - now)
                     ? std::chrono::steady_clock::time_point::max()
                     : now + limits.timeout;

  PluginInstance out;
  out.timeout = limits.timeout;
  out.store = std::make_unique<Store>(engine, plugin_store_limits());
  // The same end time for the engine, so guest code that never calls the host is stopped as well.
  if (ctx.deadline != std::chrono::steady_clock::time_point::max()) out.store->set_deadline(ctx.deadline);
  // The context has to be in place before instantiation, because a module's start function can
  // already call host imports.
  out.store->data() = std::move(ctx);
  if (auto fuel = out.store->set_fuel(limits.fuel); !fuel) return std::unexpected(PluginError::trapped(fuel.error().message));

  Linker linker(engine);
  define_host_imports(linker);
  auto instance = linker.instantiate(*out.store, module);
  if (!instance) return std::unexpected(execution_error_to_plugin_error(instance.error(), limits.timeout));
  out.instance = *instance;
  auto memory = out.instance.get_memory("memory");
  if (!memory) return std::unexpected(PluginError::missing_export("memory"));
  out.memory = *memory;
  return out;
}

bool export_is_function(const Instance& instance, std::string_view name) {
  return instance.get_func(name).has_value();
}

// Calls an export that takes nothing and returns an i32. An absent export gives missing_export,
// while a wrong signature gives a trap error with the engine's message.
PluginResult<std::int32_t> call_export_i32(PluginInstance& plugin, std::string_view name) {
  auto func = plugin.instance.get_func(name);
  if (!func) return std::unexpected(PluginError::missing_export(std::string(name)));
  auto typed = func->typed<std::int32_t()>();
  if (!typed) {
    return std::unexpected(
        PluginError::trapped(fmt::format("export {} has wrong signature: {}", name, typed.error().message)));
  }
  auto result = typed->call(*plugin.store);
  if (!result) return std::unexpected(execution_error_to_plugin_error(result.error(), plugin.timeout));
  return *result;
}

// Checks one import against the host module; the rejection text, or nothing when it is admitted.
std::optional<std::string> reject_import(const ImportInfo& import) {
  if (import.module != "tavro_host") {
    return fmt::format("{}::{} is not tavro_host (WASI/env imports are forbidden)", import.module, import.name);
  }
  const auto expected = abi_v1_signature(import.name);
  if (!expected) return fmt::format("tavro_host::{} is not an ABI v1 host function", import.name);
  // The kind is tested first, so the function type is compared only for function imports. The
  // message below makes the same distinction.
  if (import.type.kind != ExternKind::func || !(import.type.func == *expected)) {
    const std::string found = import.type.kind == ExternKind::func ? import.type.func.to_string() : import.type.to_string();
    return fmt::format("tavro_host::{} has wrong type {}, expected {}", import.name, found, expected->to_string());
  }
  return std::nullopt;
}

// Asks the guest's alloc for room, writes the data there and returns the guest address. Empty data
// still calls alloc with length 0, but then address 0 is accepted and nothing is written.
PluginResult<std::uint32_t> copy_into_guest(PluginInstance& plugin, const Func::Typed<std::int32_t(std::int32_t)>& alloc,
                                            ByteView data) {
  if (data.size() > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(PluginError::invalid_input("buffer exceeds u32 length"));
  }
  // WebAssembly's i32 carries no sign, so the length keeps its bits: 3,000,000,000 is passed as
  // -1,294,967,296, and a guest that reads it as unsigned gets the same length back.
  auto ptr = alloc.call(*plugin.store, static_cast<std::int32_t>(static_cast<std::uint32_t>(data.size())));
  if (!ptr) return std::unexpected(execution_error_to_plugin_error(ptr.error(), plugin.timeout));
  const auto p = static_cast<std::uint32_t>(*ptr);
  if (p == 0 && !data.empty()) return std::unexpected(PluginError::trapped("guest alloc returned null"));
  // This is an alloc result of -1. It is refused even for empty data.
  if (p == std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(PluginError::trapped("guest alloc returned sentinel pointer"));
  }
  if (!data.empty()) {
    if (auto w = plugin.memory.write(p, data); !w) return std::unexpected(PluginError::trapped(w.error().message));
  }
  return p;
}

ByteView text_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

// The arguments are views, so the caller's buffers must live until call_guest returns. The kind
// selects the entry point's signature and must fit the export name that is passed beside it.
struct PluginRuntime::GuestCall {
  enum class Kind { Decode, Segment, Invoke } kind = Kind::Decode;
  ByteView first;   // input, or fn_name
  ByteView second;  // params
  ByteView third;   // cfg (Invoke)
  std::int64_t sequence = 0;
};

// ---- runtime and cache --------------------------------------------------------------------------

PluginRuntime::PluginRuntime(std::shared_ptr<http::HttpClient> http, PluginRuntimeOptions options)
    : m_engine(EngineConfig{.consume_fuel = true}),
      m_http(std::move(http)),
      m_capacity(std::max<std::size_t>(options.capacity, 1)),
      m_call_timeout(options.call_timeout) {}

std::shared_ptr<PluginRuntime> PluginRuntime::new_(std::shared_ptr<http::HttpClient> http) {
  return new_bounded(std::move(http), kModuleCacheCapacity);
}

std::shared_ptr<PluginRuntime> PluginRuntime::new_bounded(std::shared_ptr<http::HttpClient> http, std::size_t capacity) {
  return new_with(std::move(http), PluginRuntimeOptions{.capacity = capacity});
}

std::shared_ptr<PluginRuntime> PluginRuntime::new_with(std::shared_ptr<http::HttpClient> http,
                                                       PluginRuntimeOptions options) {
  return std::make_shared<PluginRuntime>(std::move(http), options);
}

std::size_t PluginRuntime::cached_modules() const {
  std::lock_guard lock(m_mutex);
  return m_cache.modules.size();
}

// Counts modules that passed all checks and were inserted. Cache hits and rejected modules leave
// it unchanged.
std::uint64_t PluginRuntime::compilations() const {
  std::lock_guard lock(m_mutex);
  return m_compilations;
}

// Finds a module and moves its digest to the recently used end of the list. The caller must hold
// m_mutex. The returned pointer keeps the module alive even if it is evicted afterwards.
std::shared_ptr<const CachedModule> PluginRuntime::ModuleCache::touch(const std::string& digest) {
  const auto found = modules.find(digest);
  if (found == modules.end()) return nullptr;
  if (const auto at = std::find(lru.begin(), lru.end(), digest); at != lru.end()) lru.erase(at);
  lru.push_back(digest);
  return found->second;
}

// Adds or replaces a module, points the id at it and evicts the oldest entries beyond capacity.
// The caller must hold m_mutex.
void PluginRuntime::ModuleCache::insert(std::size_t capacity, const std::string& id,
                                        std::shared_ptr<const CachedModule> module) {
  // Copied first, because the next line moves the module away.
  const std::string digest = module->digest;
  modules[digest] = std::move(module);
  ids[id] = digest;
  // The digest can already be listed when two threads compiled the same bytes at once. Removing it
  // keeps one list entry per module.
  std::erase(lru, digest);
  lru.push_back(digest);
  // With capacity 2 and the list A, B, inserting C makes three modules, so A goes. The new digest
  // sits at the back and the capacity is at least 1, so it does not evict itself.
  while (modules.size() > capacity && !lru.empty()) {
    const std::string victim = lru.front();
    lru.pop_front();
    modules.erase(victim);
    // Several ids can share one digest. An alias left behind would start working again as soon as
    // the same bytes were loaded under another id.
    std::erase_if(ids, [&](const auto& entry) { return entry.second == victim; });
  }
}

PluginResult<ModuleInfo> PluginRuntime::load_module(std::string_view id, ByteView bytes,
                                                    std::string_view expected_sha256) {
  const auto sha = hostops::op_sha256(bytes);
  const std::string digest = base::hex_lower(sha);
  const std::string_view trimmed = base::trim_white_space(expected_sha256);
  const bool well_formed = trimmed.size() == 64 && std::all_of(trimmed.begin(), trimmed.end(), [](char c) {
                             return base::hex_digit_value(c) >= 0;
                           });
  if (!well_formed) {
    return std::unexpected(PluginError::bad_expected_sha(fmt::format("expected 64 hex chars, got {}", expected_sha256)));
  }
  // The computed digest is lower case, so an expected value in upper case has to be folded before
  // the comparison.
  const std::string expected = base::ascii_lowercase(trimmed);
  if (expected != digest) return std::unexpected(PluginError::sha_mismatch(expected, digest));

  const std::string key(id);
  {
    // Identical bytes need no second compile: the id becomes another alias and the answer carries
    // the id asked for. The lock ends with this block, so a slow compile does not hold up other
    // calls.
    std::lock_guard lock(m_mutex);
    if (auto hit = m_cache.touch(digest)) {
      m_cache.ids[key] = digest;
      return ModuleInfo{key, hit->digest, hit->byte_len, hit->abi_version, hit->capabilities};
    }
  }

  auto module = compile_module(m_engine, bytes);
  if (!module) return std::unexpected(PluginError::compile(module.error().message));
  // Imports are checked before the probe, so no guest code has run when a module is rejected here.
  for (const auto& import : (*module)->imports()) {
    if (auto rejected = reject_import(import)) return std::unexpected(PluginError::import_rejected(std::move(*rejected)));
  }

  // The probe runs without a budget, so it reaches no network.
  auto probe = instantiate_plugin(m_engine, m_http, *module, CallLimits{kProbeFuel, nullptr, m_call_timeout});
  if (!probe) return std::unexpected(std::move(probe.error()));
  auto abi = call_export_i32(*probe, "abi_version");
  if (!abi) return std::unexpected(std::move(abi.error()));
  if (static_cast<std::uint32_t>(*abi) != kHostAbiVersion) {
    return std::unexpected(PluginError::abi_mismatch(kHostAbiVersion, static_cast<std::uint32_t>(*abi)));
  }
  auto caps = call_export_i32(*probe, "capabilities");
  if (!caps) return std::unexpected(std::move(caps.error()));
  if (!probe->instance.get_memory("memory")) return std::unexpected(PluginError::missing_export("memory"));
  // Only the presence of these functions is checked here. The signature of alloc is checked on
  // each guest call.
  for (std::string_view name : {"alloc", "dealloc"}) {
    if (!export_is_function(probe->instance, name)) return std::unexpected(PluginError::missing_export(std::string(name)));
  }

  auto cached = std::make_shared<CachedModule>(
      CachedModule{key, digest, bytes.size(), kHostAbiVersion, static_cast<std::uint32_t>(*caps), *module});
  // Built before the insert below, which moves cached away.
  ModuleInfo info{key, digest, bytes.size(), kHostAbiVersion, cached->capabilities};
  {
    std::lock_guard lock(m_mutex);
    ++m_compilations;
    m_cache.insert(m_capacity, key, std::move(cached));
  }
  return info;
}

// ---- guest calls --------------------------------------------------------------------------------

PluginResult<Bytes> PluginRuntime::call_guest(std::string_view id, std::string_view export_name,
                                              std::uint32_t capability, std::uint64_t fuel,
                                              std::shared_ptr<http::RequestBudget> budget, const GuestCall& call,
                                              bool decoder, CallStats* stats) {
  // Holding a shared pointer keeps the module usable after the lock is released, even if another
  // thread evicts it during the call.
  std::shared_ptr<const CachedModule> module;
  {
    std::lock_guard lock(m_mutex);
    if (const auto found = m_cache.ids.find(std::string(id)); found != m_cache.ids.end()) {
      module = m_cache.touch(found->second);
    }
  }
  if (!module) return std::unexpected(PluginError::not_loaded(std::string(id)));

  // A resolver may declare either of two capability bits. With neither, the error names the
  // capability passed in.
  const std::uint32_t mask = export_name == "invoke_resolver" ? (kCapResolver | kCapResolverAlt) : capability;
  if ((module->capabilities & mask) == 0) {
    return std::unexpected(PluginError::capability(capability, module->capabilities));
  }

  // Each call gets its own instance, so guest memory and globals do not carry over from one call
  // to the next.
  auto plugin = instantiate_plugin(m_engine, m_http, module->module, CallLimits{fuel, std::move(budget), m_call_timeout});
  if (!plugin) return std::unexpected(std::move(plugin.error()));
  Store& store = *plugin->store;
  // Fuel used is the allowance minus what remains: 1,000 granted and 400 left gives 600. It runs
  // on success and on failures from the first copy onwards; earlier failures leave stats
  // untouched.
  const auto report = [&] {
    if (stats != nullptr) stats->fuel_used = fuel - store.fuel();
  };

  const auto entry = plugin->instance.get_func(export_name);
  if (!entry) return std::unexpected(PluginError::missing_export(std::string(export_name)));
  const auto alloc_func = plugin->instance.get_func("alloc");
  if (!alloc_func) return std::unexpected(PluginError::missing_export("alloc"));
  const auto alloc = alloc_func->typed<std::int32_t(std::int32_t)>();
  if (!alloc) return std::unexpected(PluginError::missing_export("alloc"));

  std::uint32_t p1 = 0, p2 = 0, p3 = 0;
  for (auto [data, slot] : {std::pair{call.first, &p1}, std::pair{call.second, &p2}}) {
    auto ptr = copy_into_guest(*plugin, *alloc, data);
    // The comma runs report() first, while the store still exists, and then returns the error.
    if (!ptr) return report(), std::unexpected(std::move(ptr.error()));
    *slot = *ptr;
  }
  if (call.kind == GuestCall::Kind::Invoke) {
    auto ptr = copy_into_guest(*plugin, *alloc, call.third);
    if (!ptr) return report(), std::unexpected(std::move(ptr.error()));
    p3 = *ptr;
  }
  const auto i = [](std::uint32_t v) { return static_cast<std::int32_t>(v); };
  // The cast loses nothing, because copy_into_guest has already refused views longer than a u32
  // can hold.
  const auto n = [](ByteView v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v.size())); };
  const auto wrong_signature = [&](const Error& e) {
    return PluginError::trapped(fmt::format("export {} has wrong signature: {}", export_name, e.message));
  };

  // Only a starting value: each case either overwrites it or returns.
  Result<std::int64_t> result = std::unexpected(Error{});
  switch (call.kind) {
    case GuestCall::Kind::Decode: {
      auto f = entry->typed<std::int64_t(std::int32_t, std::int32_t, std::int32_t, std::int32_t)>();
      if (!f) return report(), std::unexpected(wrong_signature(f.error()));
      result = f->call(store, i(p1), n(call.first), i(p2), n(call.second));
      break;
    }
    case GuestCall::Kind::Segment: {
      auto f = entry->typed<std::int64_t(std::int32_t, std::int32_t, std::int64_t, std::int32_t, std::int32_t)>();
      if (!f) return report(), std::unexpected(wrong_signature(f.error()));
      result = f->call(store, i(p1), n(call.first), call.sequence, i(p2), n(call.second));
      break;
    }
    case GuestCall::Kind::Invoke: {
      auto f = entry->typed<std::int64_t(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                         std::int32_t)>();
      if (!f) return report(), std::unexpected(wrong_signature(f.error()));
      result = f->call(store, i(p1), n(call.first), i(p2), n(call.second), i(p3), n(call.third));
      break;
    }
  }
  // Comes before the error check, so that a call that trapped also reports its fuel.
  report();
  if (!result) return std::unexpected(execution_error_to_plugin_error(result.error(), plugin->timeout));

  // The guest packs the output address into the upper 32 bits and the length into the lower 32.
  // 0x0000100000000020 means 32 bytes at address 4096.
  const auto r = static_cast<std::uint64_t>(*result);
  const auto upper = static_cast<std::uint32_t>(r >> 32);
  const auto lower = static_cast<std::uint32_t>(r);
  // An upper half of all ones marks failure, and the lower half is then the signed code. A guest
  // that returns the i64 value -2 thus fails with code -2.
  if (upper == 0xFFFFFFFFu) {
    const auto code = static_cast<std::int32_t>(lower);
    return std::unexpected(decoder ? PluginError::decoder_rejected(code) : PluginError::guest_error(code));
  }
  // The sum is made in 64 bits: address 0xFFFFFFF0 plus length 0x20 would wrap to 0x10 in 32 bits
  // and pass. The size is read after the call, so memory the guest has grown counts.
  if (std::uint64_t{upper} + lower > plugin->memory.size_bytes()) {
    return std::unexpected(PluginError::trapped("guest returned out-of-bounds output range"));
  }
  // The range was checked against the memory's size just above.
  const std::uint8_t* base = plugin->memory.data() + upper;
  // The bytes are copied because the guest memory goes away with the plugin instance on return.
  return Bytes(base, base + lower);
}

// The null budget keeps the decoder off the network, and the true flag turns guest codes into
// decoder_rejected errors. The other decode methods do the same.
PluginResult<Bytes> PluginRuntime::decode_playlist(std::string_view id, ByteView input, ByteView params,
                                                   CallStats* stats) {
  return call_guest(id, "decode_playlist", kCapPlaylist, kDecoderFuel, nullptr,
                    GuestCall{GuestCall::Kind::Decode, input, params, {}, 0}, true, stats);
}

PluginResult<Bytes> PluginRuntime::decode_key(std::string_view id, ByteView input, ByteView params, CallStats* stats) {
  return call_guest(id, "decode_key", kCapKey, kDecoderFuel, nullptr,
                    GuestCall{GuestCall::Kind::Decode, input, params, {}, 0}, true, stats);
}

PluginResult<Bytes> PluginRuntime::decode_segment(std::string_view id, ByteView input, std::int64_t sequence,
                                                  ByteView params, CallStats* stats) {
  return call_guest(id, "decode_segment", kCapSegment, kDecoderFuel, nullptr,
                    GuestCall{GuestCall::Kind::Segment, input, params, {}, sequence}, true, stats);
}

PluginResult<Bytes> PluginRuntime::invoke_resolver(std::string_view id, std::string_view fn_name, ByteView params,
                                                   ByteView cfg, std::shared_ptr<http::RequestBudget> budget,
                                                   CallStats* stats) {
  // A resolver call always carries a budget: without one the guest would gain no network, which is
  // the decoders' rule, so an absent budget is an empty one.
  if (!budget) budget = http::RequestBudget::new_(0);
  // The false flag reports guest codes as guest_error. text_bytes only borrows fn_name, which
  // stays valid for the whole call.
  return call_guest(id, "invoke_resolver", kCapResolver, kResolverFuel, std::move(budget),
                    GuestCall{GuestCall::Kind::Invoke, text_bytes(fn_name), params, cfg, 0}, false, stats);
}

}  // namespace tavro::wasm
