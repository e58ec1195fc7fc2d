// WebAssembly 2.0 engine (without SIMD): binary/text compilation with full validation, a pre-decoded
// interpreter with fuel metering, per-store resource limits, host functions through a linker.
//
// Threading: an Engine and a compiled Module are immutable and may be shared between threads. A Store and
// everything that lives in it (instances, memories, tables, globals, functions) is used by one thread at a
// time. A host function may create and run another Store on the same thread.
#pragma once

#include <any>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

namespace tavro::wasm {

static_assert(std::endian::native == std::endian::little, "the engine assumes a little-endian host");

enum class ValType : std::uint8_t {
  i32 = 0x7F,
  i64 = 0x7E,
  f32 = 0x7D,
  f64 = 0x7C,
  funcref = 0x70,
  externref = 0x6F,
};

std::string_view to_string(ValType type);

struct FuncType {
  std::vector<ValType> params;
  std::vector<ValType> results;
  bool operator==(const FuncType&) const = default;
  // "(i32, i64) -> (f32)"
  std::string to_string() const;
};

enum class ExternKind : std::uint8_t { func = 0, table = 1, memory = 2, global = 3 };
std::string_view to_string(ExternKind kind);

struct Limits {
  std::uint64_t min = 0;
  std::optional<std::uint64_t> max;
};

struct TableType {
  ValType element = ValType::funcref;
  Limits limits;
};

struct MemoryType {
  Limits limits;  // in 64 KiB pages
};

struct GlobalType {
  ValType type = ValType::i32;
  bool mutable_ = false;
};

// What a module imports or exports, with its type.
struct ExternType {
  ExternKind kind = ExternKind::func;
  FuncType func;          // kind == func
  TableType table;        // kind == table
  MemoryType memory;      // kind == memory
  GlobalType global;      // kind == global
  std::string to_string() const;
};

struct ImportInfo {
  std::string module;
  std::string name;
  ExternType type;
};

struct ExportInfo {
  std::string name;
  ExternType type;
};

// Why an operation failed. Every error carries a human-readable message.
enum class ErrorKind : std::uint8_t {
  compile,        // malformed or invalid module, unsupported feature
  link,           // an import could not be satisfied, a definition clashed
  instantiate,    // resource limits refused the instance (memory above the limit, too many objects)
  trap,           // guest code trapped
  out_of_fuel,    // the store's fuel ran out
  interrupted,    // the store's deadline passed or its interrupt handle fired (TrapCode says which)
  host,           // a host function returned an error
  signature,      // a typed call or argument list did not match the function type
  usage,          // API misuse (wrong store, missing export, ...)
};

enum class TrapCode : std::uint8_t {
  none,
  unreachable,
  memory_out_of_bounds,
  table_out_of_bounds,
  undefined_element,
  uninitialized_element,
  indirect_call_type_mismatch,
  integer_divide_by_zero,
  integer_overflow,
  invalid_conversion,
  call_stack_exhausted,
  out_of_fuel,
  memory_grow_denied,
  table_grow_denied,
  null_reference,
  host,
  deadline_exceeded,  // the store's deadline passed while guest code ran
  interrupted,        // the store's InterruptHandle was triggered
};

struct Error {
  ErrorKind kind = ErrorKind::usage;
  TrapCode trap = TrapCode::none;
  std::string message;

  bool is_out_of_fuel() const { return kind == ErrorKind::out_of_fuel; }
  bool is_interrupted() const { return kind == ErrorKind::interrupted; }
  const std::string& to_string() const { return message; }

  static Error make(ErrorKind kind, std::string message) { return Error{kind, TrapCode::none, std::move(message)}; }
  // A trap raised by a host function: it aborts the guest call that reached the host.
  static Error host_trap(std::string message) { return Error{ErrorKind::host, TrapCode::host, std::move(message)}; }
};

template <class T>
using Result = std::expected<T, Error>;

namespace detail {
struct EngineImpl;
struct ModuleImpl;
struct StoreImpl;
struct InstanceImpl;
struct FuncInst;
struct TableInst;
struct MemoryInst;
struct GlobalInst;
}  // namespace detail

struct EngineConfig {
  // Fuel metering: when off, stores run without a budget and set_fuel fails.
  bool consume_fuel = true;
};

class Engine {
 public:
  explicit Engine(EngineConfig config = {});
  const EngineConfig& config() const;
  const std::shared_ptr<detail::EngineImpl>& impl() const { return m_impl; }

 private:
  std::shared_ptr<detail::EngineImpl> m_impl;
};

class Module;
using ModulePtr = std::shared_ptr<const Module>;

// A validated, compiled module. Immutable; share it between threads through ModulePtr.
class Module {
 public:
  // Bytes beginning with "\0asm" are the binary format; anything else must be UTF-8 WebAssembly text.
  static Result<ModulePtr> compile(const Engine& engine, std::span<const std::uint8_t> bytes);
  static Result<ModulePtr> compile(const Engine& engine, std::string_view bytes);
  // Binary format only.
  static Result<ModulePtr> from_binary(const Engine& engine, std::span<const std::uint8_t> bytes);
  // Whether this build includes the text-format parser (otherwise text input fails to compile).
  static bool text_format_available();

  const std::vector<ImportInfo>& imports() const;
  const std::vector<ExportInfo>& exports() const;
  const std::shared_ptr<const detail::ModuleImpl>& impl() const { return m_impl; }

  explicit Module(std::shared_ptr<const detail::ModuleImpl> impl) : m_impl(std::move(impl)) {}

 private:
  std::shared_ptr<const detail::ModuleImpl> m_impl;
};

// Resource limits of one store. The defaults follow the standard's own limits; a sandbox lowers them.
struct StoreLimits {
  std::uint32_t max_memory_pages = 65536;       // per memory; 512 pages = 32 MiB in the plugin sandbox
  std::uint32_t max_table_elements = 1'000'000;  // per table; a safe cap even when a module sets none
  std::uint64_t max_total_table_elements = 10'000'000;  // all tables of the store together (8 bytes each)
  std::uint32_t max_instances = 10'000;
  std::uint32_t max_tables = 10'000;
  std::uint32_t max_memories = 10'000;
  // When true a memory.grow / table.grow the limits deny traps instead of returning -1. Growth beyond a
  // module's own declared maximum always returns -1, as the standard says.
  bool trap_on_denied_growth = false;
  std::uint32_t max_call_depth = 10'000;           // nested wasm calls, host calls included
  std::uint32_t max_value_stack = 512u * 1024u;    // 64-bit slots for locals and operands
};

class Store;
class Func;
class Memory;
class Table;
class Global;
class Instance;

// A value crossing the host boundary. References: funcref holds a function of the store or null, externref
// holds an opaque host number or null.
class Value {
 public:
  Value() = default;
  static Value i32(std::int32_t v) { return Value(ValType::i32, static_cast<std::uint32_t>(v)); }
  static Value i64(std::int64_t v) { return Value(ValType::i64, static_cast<std::uint64_t>(v)); }
  static Value f32(float v) { return Value(ValType::f32, std::bit_cast<std::uint32_t>(v)); }
  static Value f64(double v) { return Value(ValType::f64, std::bit_cast<std::uint64_t>(v)); }
  static Value f32_bits(std::uint32_t bits) { return Value(ValType::f32, bits); }
  static Value f64_bits(std::uint64_t bits) { return Value(ValType::f64, bits); }
  static Value null_ref(ValType type) { return Value(type, 0); }
  // externref values are host numbers; UINT64_MAX is reserved.
  static Value externref(std::uint64_t host_value) { return Value(ValType::externref, host_value + 1); }
  static Value funcref(const Func& func);

  ValType type() const { return m_type; }
  std::int32_t as_i32() const { return static_cast<std::int32_t>(static_cast<std::uint32_t>(m_bits)); }
  std::int64_t as_i64() const { return static_cast<std::int64_t>(m_bits); }
  float as_f32() const { return std::bit_cast<float>(static_cast<std::uint32_t>(m_bits)); }
  double as_f64() const { return std::bit_cast<double>(m_bits); }
  std::uint32_t f32_bits() const { return static_cast<std::uint32_t>(m_bits); }
  std::uint64_t f64_bits() const { return m_bits; }
  bool is_null() const { return m_bits == 0; }
  std::uint64_t externref_value() const { return m_bits - 1; }
  std::optional<Func> as_funcref(Store& store) const;

  // Raw 64-bit representation used inside the engine.
  std::uint64_t raw() const { return m_bits; }
  static Value from_raw(ValType type, std::uint64_t raw) { return Value(type, raw); }
  bool operator==(const Value&) const = default;

 private:
  Value(ValType t, std::uint64_t bits) : m_type(t), m_bits(bits) {}
  ValType m_type = ValType::i32;
  std::uint64_t m_bits = 0;
};

// Stops guest code of one store from any thread. The request is sticky: every guest call of the store
// fails with TrapCode::interrupted at its next check point until reset() is called.
class InterruptHandle {
 public:
  void interrupt() noexcept { m_requested.store(true, std::memory_order_relaxed); }
  void reset() noexcept { m_requested.store(false, std::memory_order_relaxed); }
  bool requested() const noexcept { return m_requested.load(std::memory_order_relaxed); }

 private:
  std::atomic<bool> m_requested{false};
};

class Store {
 public:
  explicit Store(const Engine& engine, StoreLimits limits = {});
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Fuel: one unit per executed instruction (block/loop/end/else are free), bulk memory and table
  // operations one unit per byte or element. Running out is a distinct error (ErrorKind::out_of_fuel).
  Result<void> set_fuel(std::uint64_t fuel);
  std::uint64_t fuel() const;

  // Interruption: guest code checks the deadline and the interrupt handle at fuel charge points (every
  // basic block, so loops and calls are covered), but only once per slice of fuel, which keeps the check
  // off the hot path. A call that is stopped fails with ErrorKind::interrupted and TrapCode::deadline_exceeded
  // or TrapCode::interrupted; the fuel it consumed stays consumed. Both work with fuel metering off.
  // std::nullopt removes the deadline.
  void set_deadline(std::optional<std::chrono::steady_clock::time_point> deadline);
  std::optional<std::chrono::steady_clock::time_point> deadline() const;
  // The handle of this store, created on first use. Obtain it on the store's thread before the guest call
  // that another thread may want to stop; InterruptHandle::interrupt() itself may be called from any thread.
  std::shared_ptr<InterruptHandle> interrupt_handle();

  const StoreLimits& limits() const;
  const Engine& engine() const;
  // Embedder data reachable from host functions through Caller::store().
  std::any& data();

  detail::StoreImpl& impl() { return *m_impl; }

 private:
  std::unique_ptr<detail::StoreImpl> m_impl;
};

// Handles to objects owned by a store; valid as long as the store lives.
class Func {
 public:
  Func() = default;
  explicit Func(detail::FuncInst* f) : m_func(f) {}
  const FuncType& type() const;
  // Calls with exact argument types; returns the results.
  Result<std::vector<Value>> call(Store& store, std::span<const Value> args) const;
  detail::FuncInst* inst() const { return m_func; }
  bool operator==(const Func&) const = default;

  template <class Sig>
  class Typed;
  // A call interface with a C++ signature; fails (ErrorKind::signature) unless the wasm type matches exactly.
  // Supported C++ types: std::int32_t, std::int64_t, float, double; result void, one value or std::tuple.
  template <class Sig>
  Result<Typed<Sig>> typed() const;

 private:
  detail::FuncInst* m_func = nullptr;
};

class Memory {
 public:
  Memory() = default;
  explicit Memory(detail::MemoryInst* m) : m_mem(m) {}
  std::uint8_t* data() const;
  std::uint64_t size_bytes() const;
  std::uint32_t pages() const;
  MemoryType type() const;
  // Copies out of / into the memory; a range outside the memory fails with a trap error.
  Result<void> read(std::uint64_t offset, std::span<std::uint8_t> out) const;
  Result<void> write(std::uint64_t offset, std::span<const std::uint8_t> in) const;
  // Returns the previous size in pages, or an error when the limits refuse.
  Result<std::uint32_t> grow(std::uint32_t delta_pages) const;
  detail::MemoryInst* inst() const { return m_mem; }

 private:
  detail::MemoryInst* m_mem = nullptr;
};

class Table {
 public:
  Table() = default;
  explicit Table(detail::TableInst* t) : m_table(t) {}
  TableType type() const;
  std::uint32_t size() const;
  Result<Value> get(std::uint32_t index) const;
  Result<void> set(std::uint32_t index, const Value& value) const;
  detail::TableInst* inst() const { return m_table; }

 private:
  detail::TableInst* m_table = nullptr;
};

class Global {
 public:
  Global() = default;
  explicit Global(detail::GlobalInst* g) : m_global(g) {}
  GlobalType type() const;
  Value get() const;
  Result<void> set(const Value& value) const;
  detail::GlobalInst* inst() const { return m_global; }

 private:
  detail::GlobalInst* m_global = nullptr;
};

struct Extern {
  ExternKind kind = ExternKind::func;
  Func func;
  Table table;
  Memory memory;
  Global global;
};

class Instance {
 public:
  Instance() = default;
  explicit Instance(detail::InstanceImpl* i) : m_inst(i) {}
  std::optional<Extern> get_export(std::string_view name) const;
  std::optional<Func> get_func(std::string_view name) const;
  std::optional<Memory> get_memory(std::string_view name) const;
  std::optional<Table> get_table(std::string_view name) const;
  std::optional<Global> get_global(std::string_view name) const;
  const ModulePtr& module() const;
  detail::InstanceImpl* impl() const { return m_inst; }

 private:
  detail::InstanceImpl* m_inst = nullptr;
};

// What a host function sees of its caller: the store and the calling instance's exports.
class Caller {
 public:
  Caller(Store& store, detail::InstanceImpl* inst) : m_store(store), m_inst(inst) {}
  Store& store() { return m_store; }
  std::optional<Extern> get_export(std::string_view name) const;
  std::optional<Memory> memory(std::string_view name = "memory") const;

 private:
  Store& m_store;
  detail::InstanceImpl* m_inst;
};

// A host function gets its arguments (types already checked) and fills its results with values of the
// declared types. An error aborts the guest call and is returned to the embedder unchanged.
using HostFunc = std::function<Result<void>(Caller& caller, std::span<const Value> args, std::span<Value> results)>;

// Creates a host function owned by the store (for tables, globals of funcref type, direct calls).
Func make_host_func(Store& store, FuncType type, HostFunc fn);
Result<Memory> make_memory(Store& store, MemoryType type);
Result<Table> make_table(Store& store, TableType type, Value init);
Result<Global> make_global(Store& store, GlobalType type, Value init);

// Resolves imports by module and field name. Host functions are store-independent; externs taken from a
// store (memories, exports of another instance) may only be used with that store.
class Linker {
 public:
  explicit Linker(const Engine& engine);
  ~Linker();
  Linker(Linker&&) noexcept;
  Linker& operator=(Linker&&) noexcept;

  Result<void> define_func(std::string module, std::string name, FuncType type, HostFunc fn);
  Result<void> define(std::string module, std::string name, const Extern& ext);
  // Defines every export of the instance under the module name.
  Result<void> define_instance(std::string module, const Instance& instance);
  // Instantiates: resolves imports (exact types), creates memories/tables/globals under the store limits,
  // initialises element and data segments in order, runs the start function.
  Result<Instance> instantiate(Store& store, const ModulePtr& module) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

// ---- typed calls ------------------------------------------------------------------------------------

namespace detail {
template <class T>
struct WasmTypeOf;
template <>
struct WasmTypeOf<std::int32_t> {
  static constexpr ValType value = ValType::i32;
  static Value to(std::int32_t v) { return Value::i32(v); }
  static std::int32_t from(const Value& v) { return v.as_i32(); }
};
template <>
struct WasmTypeOf<std::int64_t> {
  static constexpr ValType value = ValType::i64;
  static Value to(std::int64_t v) { return Value::i64(v); }
  static std::int64_t from(const Value& v) { return v.as_i64(); }
};
template <>
struct WasmTypeOf<float> {
  static constexpr ValType value = ValType::f32;
  static Value to(float v) { return Value::f32(v); }
  static float from(const Value& v) { return v.as_f32(); }
};
template <>
struct WasmTypeOf<double> {
  static constexpr ValType value = ValType::f64;
  static Value to(double v) { return Value::f64(v); }
  static double from(const Value& v) { return v.as_f64(); }
};
template <class R>
struct ResultTypes {
  static std::vector<ValType> get() { return {WasmTypeOf<R>::value}; }
  static R from(const std::vector<Value>& v) { return WasmTypeOf<R>::from(v[0]); }
};
template <>
struct ResultTypes<void> {
  static std::vector<ValType> get() { return {}; }
  static void from(const std::vector<Value>&) {}
};
template <class... T>
struct ResultTypes<std::tuple<T...>> {
  static std::vector<ValType> get() { return {WasmTypeOf<T>::value...}; }
  static std::tuple<T...> from(const std::vector<Value>& v) {
    return from_impl(v, std::index_sequence_for<T...>{});
  }
  template <std::size_t... I>
  static std::tuple<T...> from_impl(const std::vector<Value>& v, std::index_sequence<I...>) {
    return std::tuple<T...>{WasmTypeOf<T>::from(v[I])...};
  }
};
Error signature_mismatch(const FuncType& expected, const FuncType& found);
}  // namespace detail

template <class R, class... A>
class Func::Typed<R(A...)> {
 public:
  explicit Typed(Func f) : m_func(f) {}
  Result<R> call(Store& store, A... args) const {
    const Value argv[sizeof...(A) + 1] = {detail::WasmTypeOf<A>::to(args)..., Value()};
    auto r = m_func.call(store, std::span<const Value>(argv, sizeof...(A)));
    if (!r) return std::unexpected(std::move(r.error()));
    if constexpr (std::is_void_v<R>) {
      return {};
    } else {
      return detail::ResultTypes<R>::from(*r);
    }
  }
  Func func() const { return m_func; }

 private:
  Func m_func;
};

}  // namespace tavro::wasm

namespace tavro::wasm {
namespace detail {
template <class R, class... A>
Result<Func::Typed<R(A...)>> make_typed(const Func& f) {
  FuncType want{{WasmTypeOf<A>::value...}, ResultTypes<R>::get()};
  if (!(f.type() == want)) return std::unexpected(signature_mismatch(want, f.type()));
  return Func::Typed<R(A...)>(f);
}
template <class Sig>
struct TypedMaker;
template <class R, class... A>
struct TypedMaker<R(A...)> {
  static Result<Func::Typed<R(A...)>> make(const Func& f) { return make_typed<R, A...>(f); }
};
}  // namespace detail

template <class Sig>
Result<Func::Typed<Sig>> Func::typed() const {
  return detail::TypedMaker<Sig>::make(*this);
}
}  // namespace tavro::wasm
