// Internal representation shared by the compiler, the runtime and the interpreter.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "tavro/wasm/engine.hpp"

namespace tavro::wasm::detail {

// Limits a module must respect before we spend memory or time on it.
inline constexpr std::uint32_t k_max_types = 1'000'000;
inline constexpr std::uint32_t k_max_functions = 1'000'000;
inline constexpr std::uint32_t k_max_imports = 100'000;
inline constexpr std::uint32_t k_max_exports = 100'000;
inline constexpr std::uint32_t k_max_globals = 1'000'000;
inline constexpr std::uint32_t k_max_tables = 100'000;
inline constexpr std::uint32_t k_max_segments = 100'000;
inline constexpr std::uint32_t k_max_params = 1'000;
inline constexpr std::uint32_t k_max_results = 1'000;
inline constexpr std::uint32_t k_max_locals = 50'000;
inline constexpr std::uint32_t k_max_body_size = 8u * 1024u * 1024u;
inline constexpr std::uint32_t k_max_br_table = 1'000'000;
inline constexpr std::uint64_t k_max_br_table_work = 1u << 24;
inline constexpr std::uint32_t k_max_nesting = 10'000;
inline constexpr std::uint32_t k_max_segment_elems = 10'000'000;
inline constexpr std::uint32_t k_max_function_stack = 1'000'000;  // operand stack height of one function
// Compiled code of a module: at most this many bytes per byte of the module, plus a constant.
inline constexpr std::size_t k_code_bytes_per_input_byte = 16;
inline constexpr std::size_t k_code_bytes_extra = 1u << 20;
inline constexpr std::uint64_t k_page_size = 65536;
inline constexpr std::uint32_t k_max_call_depth = 1'000'000;  // hard cap of StoreLimits::max_call_depth
// Host functions calling back into the same store nest native frames; bound them well below the native stack.
inline constexpr std::uint32_t k_max_reentry = 100;
inline constexpr std::uint32_t k_max_value_stack = 64u * 1024u * 1024u;  // slots (512 MiB), hard cap

// The engine holds only its configuration: nothing grows with the modules it compiles.
struct EngineImpl {
  EngineConfig config;
};

// call_indirect compares types by this hash first (same module: same pointer), then structurally.
inline std::uint64_t type_hash(const FuncType& t) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  auto mix = [&h](std::uint64_t v) {
    h ^= v;
    h *= 0x100000001b3ull;
  };
  mix(t.params.size());
  for (ValType v : t.params) mix(static_cast<std::uint8_t>(v));
  mix(t.results.size());
  for (ValType v : t.results) mix(static_cast<std::uint8_t>(v));
  return h;
}

struct ConstExpr {
  enum class Kind : std::uint8_t { value, ref_null, ref_func, global_get } kind = Kind::value;
  std::uint64_t bits = 0;
  std::uint32_t index = 0;
};

struct CompiledFunc {
  std::uint32_t type_index = 0;
  std::uint32_t code_offset = 0;  // into ModuleImpl::code
  std::uint32_t num_params = 0;
  std::uint32_t num_locals = 0;   // params included
  std::uint32_t num_results = 0;
  std::uint32_t max_height = 0;   // operand stack slots above the locals
  std::uint32_t entry_fuel = 0;   // fuel of the first basic block, charged by the call that enters it
};

struct GlobalDef {
  GlobalType type;
  ConstExpr init;
};

enum class SegMode : std::uint8_t { active, passive, declarative };

struct ElemSeg {
  SegMode mode = SegMode::passive;
  std::uint32_t table = 0;
  ConstExpr offset;
  ValType type = ValType::funcref;
  std::vector<ConstExpr> items;
};

struct DataSeg {
  SegMode mode = SegMode::passive;
  std::uint32_t memory = 0;
  ConstExpr offset;
  std::vector<std::uint8_t> bytes;
};

struct Export {
  std::string name;
  ExternKind kind;
  std::uint32_t index;
};

struct ModuleImpl {
  std::shared_ptr<EngineImpl> engine;
  std::vector<FuncType> types;
  std::vector<std::uint64_t> type_hashes;  // type_hash of each type
  std::vector<ImportInfo> imports;
  std::vector<ExternKind> import_kinds;
  std::uint32_t num_imported_funcs = 0, num_imported_tables = 0, num_imported_memories = 0,
                num_imported_globals = 0;
  std::vector<std::uint32_t> func_types;  // all functions, imported first: type index
  std::vector<TableType> tables;          // all tables
  std::vector<MemoryType> memories;       // all memories
  std::vector<GlobalDef> globals;         // all globals (imported ones have no init)
  std::vector<Export> export_list;
  std::vector<ExportInfo> exports;
  std::optional<std::uint32_t> start;
  std::vector<ElemSeg> elems;
  std::vector<DataSeg> datas;
  std::vector<CompiledFunc> funcs;        // defined functions
  std::vector<std::uint32_t> code;        // pre-decoded code of every defined function
};

Result<std::shared_ptr<ModuleImpl>> compile_binary(const std::shared_ptr<EngineImpl>& engine,
                                                   std::span<const std::uint8_t> bytes);

// ---- runtime objects ----------------------------------------------------------------------------------

struct HostFuncData {
  HostFunc fn;
};

struct FuncInst {
  const FuncType* type = nullptr;
  std::uint64_t hash = 0;  // type_hash(*type)
  InstanceImpl* inst = nullptr;            // owning instance (wasm functions)
  const CompiledFunc* code = nullptr;      // null for host functions
  std::shared_ptr<HostFuncData> host;
  FuncType own_type;                       // storage for host functions
  StoreImpl* store = nullptr;
};

struct MemoryInst {
  std::uint8_t* base = nullptr;
  std::uint64_t size = 0;        // bytes
  std::uint32_t pages = 0;
  std::uint32_t max_pages = 0;   // effective maximum (module max and store limit)
  std::optional<std::uint64_t> declared_max;
  std::size_t reserved = 0;      // bytes mapped (reserved) for this memory
  std::size_t committed = 0;     // bytes readable/writable
  StoreImpl* store = nullptr;
  ~MemoryInst();
};

struct TableInst {
  ValType elem = ValType::funcref;
  std::vector<std::uint64_t> elems;
  std::optional<std::uint64_t> declared_max;
  std::uint32_t max = 0;  // effective maximum
  StoreImpl* store = nullptr;
};

struct GlobalInst {
  GlobalType type;
  std::uint64_t value = 0;
  StoreImpl* store = nullptr;
};

struct InstanceImpl {
  ModulePtr module;
  const ModuleImpl* m = nullptr;
  StoreImpl* store = nullptr;
  std::vector<FuncInst*> funcs;
  std::vector<TableInst*> tables;
  std::vector<MemoryInst*> memories;
  std::vector<GlobalInst*> globals;
  std::vector<std::vector<std::uint64_t>> elems;  // element segments (emptied when dropped)
  std::vector<char> data_dropped;
  MemoryInst* mem0 = nullptr;
  const std::uint32_t* code = nullptr;
};

struct Frame {
  const std::uint32_t* ret_pc;
  std::uint64_t* fp;
  InstanceImpl* inst;
};

struct StoreImpl {
  Engine engine;
  StoreLimits limits;
  std::uint64_t fuel = UINT64_MAX;
  // Interruption: when either is set the interpreter hands out fuel in slices and checks both at each refill.
  std::optional<std::chrono::steady_clock::time_point> deadline;
  std::shared_ptr<InterruptHandle> interrupt;
  // Fuel held back from the running slice (only during a call; published into `fuel` at every exit and
  // host call). Kept here rather than in a local so the interpreter loop carries no extra live value.
  std::uint64_t fuel_reserve = 0;
  std::uint64_t table_elements = 0;  // elements of all tables, against max_total_table_elements
  std::any data;
  std::vector<std::unique_ptr<InstanceImpl>> instances;
  std::vector<std::unique_ptr<FuncInst>> funcs;
  std::vector<std::unique_ptr<MemoryInst>> memories;
  std::vector<std::unique_ptr<TableInst>> tables;
  std::vector<std::unique_ptr<GlobalInst>> globals;
  // Execution state; re-entrant calls (host -> wasm of the same store) continue above the current top.
  std::unique_ptr<std::uint64_t[]> stack;
  std::unique_ptr<Frame[]> frames;
  std::uint64_t* stack_top = nullptr;
  std::uint32_t depth = 0;
  std::uint32_t reentry = 0;  // nested invoke() calls (host -> wasm of this store); each uses native stack
  Store* owner = nullptr;
  StoreImpl(const Engine& e, const StoreLimits& l) : engine(e), limits(l) {}
};

// Runs a function with the arguments in `args` (raw slots); results are written to `results`.
Result<void> invoke(StoreImpl& store, FuncInst* func, const std::uint64_t* args, std::uint64_t* results);

Error make_trap(TrapCode code);
const char* trap_message(TrapCode code);

// Memory and table growth shared by the interpreter and the API; returns the old size or -1.
std::int64_t memory_grow(MemoryInst& mem, std::uint32_t delta, bool& denied_by_store);
std::int64_t table_grow(TableInst& table, std::uint32_t delta, std::uint64_t init, bool& denied_by_store);

bool commit_memory(MemoryInst& mem, std::uint64_t bytes);

inline std::uint64_t default_value_bits(ValType) { return 0; }

}  // namespace tavro::wasm::detail
