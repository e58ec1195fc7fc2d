// Engine, modules, stores, instantiation and the embedding API.
#include "tavro/base/text.hpp"
#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "internal.hpp"

#ifdef TAVRO_WASM_HAVE_WAT
#include "tavro/wasm/wat.hpp"
#endif

namespace tavro::wasm {

using namespace detail;

// ---- names and types -------------------------------------------------------------------------------------

std::string_view to_string(ValType type) {
  switch (type) {
    case ValType::i32: return "i32";
    case ValType::i64: return "i64";
    case ValType::f32: return "f32";
    case ValType::f64: return "f64";
    case ValType::funcref: return "funcref";
    case ValType::externref: return "externref";
  }
  // Reached only when the value lies outside the enum, for example after a bad cast; the name is
  // then a plain question mark instead of undefined behaviour.
  return "?";
}

std::string_view to_string(ExternKind kind) {
  switch (kind) {
    case ExternKind::func: return "func";
    case ExternKind::table: return "table";
    case ExternKind::memory: return "memory";
    case ExternKind::global: return "global";
  }
  return "?";
}

// Renders parameters and results as two comma-separated lists, such as "(i32, i64) -> (f32)"; a
// function with neither gives "() -> ()". Link and call errors show this text.
std::string FuncType::to_string() const {
  std::string s = "(";
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (i) s += ", ";
    // The namespace qualification is needed: inside a member called to_string, the member hides
    // the free overloads.
    s += tavro::wasm::to_string(params[i]);
  }
  s += ") -> (";
  for (std::size_t i = 0; i < results.size(); ++i) {
    if (i) s += ", ";
    s += tavro::wasm::to_string(results[i]);
  }
  return s + ")";
}

namespace {
// Writes limits as "1..5" with a maximum and "1.." without one, so an open upper end shows as
// nothing after the dots.
std::string limits_string(const Limits& l) {
  return l.max ? fmt::format("{}..{}", l.min, *l.max) : fmt::format("{}..", l.min);
}
}  // namespace

// Gives one line per kind, such as "table funcref 1..", "memory 1..2" or "global mut i32". Only
// the union-like field that belongs to kind is read; the others may hold defaults.
std::string ExternType::to_string() const {
  switch (kind) {
    case ExternKind::func: return "func " + func.to_string();
    case ExternKind::table: return fmt::format("table {} {}", tavro::wasm::to_string(table.element), limits_string(table.limits));
    case ExternKind::memory: return fmt::format("memory {}", limits_string(memory.limits));
    case ExternKind::global:
      return fmt::format("global {}{}", global.mutable_ ? "mut " : "", tavro::wasm::to_string(global.type));
  }
  return "?";
}

namespace detail {
Error signature_mismatch(const FuncType& expected, const FuncType& found) {
  return Error::make(ErrorKind::signature,
                     fmt::format("function type mismatch: expected {}, found {}", expected.to_string(), found.to_string()));
}

MemoryInst::~MemoryInst() {
  // create_memory sets base only once mmap has succeeded, so a failed reservation has nothing to
  // unmap. The whole reservation goes, including pages that were never made accessible.
  if (base) ::munmap(base, reserved);
}

// Makes the first bytes of the reservation readable and writable. It only ever widens: a smaller
// or equal request succeeds without a system call, and a failed mprotect leaves committed as it
// was. The upper bound is the full reservation, guard page included, so a caller has to hold the
// request to the memory's page maximum itself.
bool commit_memory(MemoryInst& mem, std::uint64_t bytes) {
  if (bytes <= mem.committed) return true;
  if (bytes > mem.reserved) return false;
  // Only the part past the already open range changes protection. Both ends must be page
  // multiples, since mprotect needs a page-aligned start.
  if (::mprotect(mem.base + mem.committed, bytes - mem.committed, PROT_READ | PROT_WRITE) != 0) return false;
  mem.committed = bytes;
  return true;
}
}  // namespace detail

// ---- engine and module --------------------------------------------------------------------------------------

Engine::Engine(EngineConfig config) : m_impl(std::make_shared<EngineImpl>()) { m_impl->config = config; }
const EngineConfig& Engine::config() const { return m_impl->config; }

namespace {
}  // namespace

Result<ModulePtr> Module::from_binary(const Engine& engine, std::span<const std::uint8_t> bytes) {
  auto m = compile_binary(engine.impl(), bytes);
  if (!m) return std::unexpected(std::move(m.error()));
  // The compiled module becomes shared and const because instances keep pointers into it instead
  // of copying its code and types.
  return std::make_shared<const Module>(std::move(*m));
}

Result<ModulePtr> Module::compile(const Engine& engine, std::span<const std::uint8_t> bytes) {
  // The four magic bytes decide between binary and text. The explicit length of 4 matters, as the
  // literal starts with a NUL that a string comparison would stop at. Input shorter than four
  // bytes falls through to the text path.
  if (bytes.size() >= 4 && std::memcmp(bytes.data(), "\0asm", 4) == 0) return from_binary(engine, bytes);
  // Tested before the build switch, so bytes that are neither a binary module nor UTF-8 give the
  // same error whether or not the text format is built in.
  if (!base::is_valid_utf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))) return std::unexpected(Error::make(ErrorKind::compile, "input bytes aren't valid utf-8"));
#ifdef TAVRO_WASM_HAVE_WAT
  auto bin = wat_to_wasm(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (!bin) return std::unexpected(Error::make(ErrorKind::compile, std::move(bin.error())));
  return from_binary(engine, *bin);
#else
  return std::unexpected(Error::make(ErrorKind::compile, "text format not available in this build"));
#endif
}

// Only reinterprets the characters as bytes. The length travels along, so a binary module held in
// a string keeps its embedded NULs.
Result<ModulePtr> Module::compile(const Engine& engine, std::string_view bytes) {
  return compile(engine, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

bool Module::text_format_available() {
#ifdef TAVRO_WASM_HAVE_WAT
  return true;
#else
  return false;
#endif
}

const std::vector<ImportInfo>& Module::imports() const { return m_impl->imports; }
const std::vector<ExportInfo>& Module::exports() const { return m_impl->exports; }

// ---- store ----------------------------------------------------------------------------------------------------

Store::Store(const Engine& engine, StoreLimits limits) : m_impl(std::make_unique<StoreImpl>(engine, limits)) {
  // A plain back pointer to this object, good only while the Store stays at this address.
  m_impl->owner = this;
  // A frame needs no value-stack slot (a call without parameters or locals), so the depth has its own cap.
  m_impl->limits.max_call_depth = std::clamp<std::uint32_t>(m_impl->limits.max_call_depth, 1, k_max_call_depth);
  // Capped first and raised second, so the floor of 64 has the last word: a request for 10 slots
  // becomes 64, and a huge one becomes k_max_value_stack.
  m_impl->limits.max_value_stack = std::min<std::uint32_t>(m_impl->limits.max_value_stack, k_max_value_stack);
  if (m_impl->limits.max_value_stack < 64) m_impl->limits.max_value_stack = 64;
}
Store::~Store() = default;

// Replaces the remaining fuel instead of adding to it. Without consume_fuel in the engine's
// configuration the call is refused and the stored amount stays unchanged.
Result<void> Store::set_fuel(std::uint64_t fuel) {
  if (!m_impl->engine.config().consume_fuel)
    return std::unexpected(Error::make(ErrorKind::usage, "fuel is not enabled in this engine"));
  m_impl->fuel = fuel;
  return {};
}
std::uint64_t Store::fuel() const { return m_impl->fuel; }
// An empty optional removes the deadline that was set before.
void Store::set_deadline(std::optional<std::chrono::steady_clock::time_point> deadline) {
  m_impl->deadline = deadline;
}
std::optional<std::chrono::steady_clock::time_point> Store::deadline() const { return m_impl->deadline; }
// Created on first use and then reused, so every caller gets the same handle. Ownership is shared,
// so a handle may outlive the store.
std::shared_ptr<InterruptHandle> Store::interrupt_handle() {
  if (!m_impl->interrupt) m_impl->interrupt = std::make_shared<InterruptHandle>();
  return m_impl->interrupt;
}
const StoreLimits& Store::limits() const { return m_impl->limits; }
const Engine& Store::engine() const { return m_impl->engine; }
std::any& Store::data() { return m_impl->data; }

namespace {

Error instantiate_error(std::string msg) { return Error::make(ErrorKind::instantiate, std::move(msg)); }

// Reserves address space for the largest size the memory may reach, then opens only its minimum.
// The store owns the result and the returned pointer is borrowed. An early return after the
// reservation destroys mem, which unmaps it.
Result<MemoryInst*> create_memory(StoreImpl& s, const MemoryType& t) {
  if (s.memories.size() >= s.limits.max_memories) return std::unexpected(instantiate_error("too many memories in the store"));
  // 65536 pages of 64 KiB are the 4 GiB a 32-bit address can reach, so a higher store limit has no
  // further effect.
  std::uint64_t limit = std::min<std::uint64_t>(s.limits.max_memory_pages, 65536);
  if (t.limits.min > limit)
    return std::unexpected(instantiate_error(fmt::format(
        "memory minimum of {} pages exceeds the limit of {} pages", t.limits.min, limit)));
  // The smaller of declared maximum and limit. With a limit of 100 pages, a declared maximum of 10
  // gives 10, while no maximum or one of 500 gives 100.
  std::uint64_t eff_max = std::min<std::uint64_t>(t.limits.max.value_or(65536), limit);
  auto mem = std::make_unique<MemoryInst>();
  // For eff_max of 2 this reserves three pages. The last one lies past the largest permitted size
  // and is meant to stay inaccessible.
  mem->reserved = static_cast<std::size_t>(eff_max * k_page_size + k_page_size);  // trailing guard page
  // PROT_NONE with MAP_NORESERVE claims addresses without making them usable. As the full maximum
  // is claimed here, the memory can grow in place and base need not move.
  void* p = ::mmap(nullptr, mem->reserved, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return std::unexpected(instantiate_error("cannot reserve linear memory"));
  mem->base = static_cast<std::uint8_t*>(p);
  mem->max_pages = static_cast<std::uint32_t>(eff_max);
  // Kept apart from max_pages: import matching compares what the type declared, while max_pages
  // also reflects the store's limit.
  mem->declared_max = t.limits.max;
  mem->store = &s;
  // Needs base and reserved set above. A minimum of zero pages passes without calling mprotect.
  if (!commit_memory(*mem, t.limits.min * k_page_size))
    return std::unexpected(instantiate_error("cannot commit linear memory"));
  mem->pages = static_cast<std::uint32_t>(t.limits.min);
  mem->size = t.limits.min * k_page_size;
  // The vector holds owning pointers, so when it reallocates only the owners move and the raw
  // pointers already handed out stay valid. Tables, globals and functions are stored the same way.
  s.memories.push_back(std::move(mem));
  return s.memories.back().get();
}

// init is the raw bit pattern for every starting element; 0 is the null reference. All limits are
// checked before the store changes.
Result<TableInst*> create_table(StoreImpl& s, const TableType& t, std::uint64_t init) {
  if (s.tables.size() >= s.limits.max_tables) return std::unexpected(instantiate_error("too many tables in the store"));
  if (t.limits.min > s.limits.max_table_elements)
    return std::unexpected(instantiate_error(fmt::format("table minimum of {} elements exceeds the limit of {} elements",
                                                         t.limits.min, s.limits.max_table_elements)));
  // This limit covers all tables of the store together. With 900 elements counted, a limit of 1000
  // and a minimum of 200, the sum of 1100 is refused even if the table alone would fit.
  if (s.table_elements + t.limits.min > s.limits.max_total_table_elements)
    return std::unexpected(instantiate_error("tables of the store would exceed the limit of " +
                                             std::to_string(s.limits.max_total_table_elements) + " elements"));
  s.table_elements += t.limits.min;
  auto tab = std::make_unique<TableInst>();
  tab->elem = t.element;
  tab->declared_max = t.limits.max;
  // The ceiling is the declared maximum or, without one, the largest 32-bit number, in both cases
  // cut down to the store's per-table limit. declared_max keeps the original for import matching.
  tab->max = static_cast<std::uint32_t>(std::min<std::uint64_t>(t.limits.max.value_or(0xFFFFFFFFull), s.limits.max_table_elements));
  tab->elems.assign(static_cast<std::size_t>(t.limits.min), init);
  tab->store = &s;
  s.tables.push_back(std::move(tab));
  return s.tables.back().get();
}

// Takes raw bits and does not compare them with the type; make_global checks that first, and
// instantiation passes an evaluated initialiser.
GlobalInst* create_global(StoreImpl& s, GlobalType t, std::uint64_t value) {
  auto g = std::make_unique<GlobalInst>();
  g->type = t;
  g->value = value;
  g->store = &s;
  s.globals.push_back(std::move(g));
  return s.globals.back().get();
}

FuncInst* create_host_func(StoreImpl& s, const FuncType& type, std::shared_ptr<HostFuncData> host) {
  auto f = std::make_unique<FuncInst>();
  f->own_type = type;
  // Points into the object itself. This holds because the FuncInst sits on the heap and only its
  // owning pointer moves; copying the object would leave the copy pointing at the old one.
  // own_type must be filled before the hash is taken.
  f->type = &f->own_type;
  f->hash = type_hash(f->own_type);
  f->host = std::move(host);
  f->store = &s;
  s.funcs.push_back(std::move(f));
  return s.funcs.back().get();
}

// Turns a constant initialiser into raw slot bits. It reads the instance's funcs and globals, so
// those lists must already be filled up to the index used; this dictates the creation order in
// instantiate.
std::uint64_t eval_const(const ConstExpr& e, const InstanceImpl& inst) {
  switch (e.kind) {
    case ConstExpr::Kind::value: return e.bits;
    case ConstExpr::Kind::ref_null: return 0;
    // A function reference is the address of its FuncInst. No function has address 0, which is why
    // 0 can stand for null.
    case ConstExpr::Kind::ref_func: return reinterpret_cast<std::uint64_t>(inst.funcs[e.index]);
    case ConstExpr::Kind::global_get: return inst.globals[e.index]->value;
  }
  return 0;
}

// The provider must be at least as large and no less bounded than the import asks. For a wanted
// 1..10, an actual 2..5 fits; 2..20 does not, and neither does 2.. because it has no maximum.
// Without a wanted maximum, only the minimum counts.
bool limits_match(std::uint64_t actual_min, std::optional<std::uint64_t> actual_max, const Limits& want) {
  if (actual_min < want.min) return false;
  if (want.max) {
    if (!actual_max || *actual_max > *want.max) return false;
  }
  return true;
}

// Scans the export list and wraps the object found in a handle. A null instance or an unknown name
// gives an empty result. The indexes count imports first, so an import that is exported again
// leads to the original object.
std::optional<Extern> export_of(InstanceImpl* inst, std::string_view name) {
  if (!inst) return std::nullopt;
  for (const Export& e : inst->m->export_list) {
    if (e.name != name) continue;
    Extern x;
    x.kind = e.kind;
    switch (e.kind) {
      case ExternKind::func: x.func = Func(inst->funcs[e.index]); break;
      case ExternKind::table: x.table = Table(inst->tables[e.index]); break;
      case ExternKind::memory: x.memory = Memory(inst->memories[e.index]); break;
      case ExternKind::global: x.global = Global(inst->globals[e.index]); break;
    }
    return x;
  }
  return std::nullopt;
}

}  // namespace

// ---- linker -------------------------------------------------------------------------------------------------

struct Linker::Impl {
  Engine engine;
  // Holds either ext or host. An ext is an object that already lives in some store; a host
  // callback belongs to no store until instantiate creates a function from it, so it can serve
  // several stores.
  struct Def {
    std::optional<Extern> ext;
    std::shared_ptr<HostFuncData> host;
    FuncType host_type;
  };
  std::map<std::pair<std::string, std::string>, Def, std::less<>> defs;
};

Linker::Linker(const Engine& engine) : m_impl(std::make_unique<Impl>(Impl{engine, {}})) {}
Linker::~Linker() = default;
Linker::Linker(Linker&&) noexcept = default;
Linker& Linker::operator=(Linker&&) noexcept = default;

// Refuses a name that is already taken, unlike define, which replaces it. A failed call leaves the
// earlier definition in place.
Result<void> Linker::define_func(std::string module, std::string name, FuncType type, HostFunc fn) {
  if (!fn) return std::unexpected(Error::make(ErrorKind::usage, "host function without a callback"));
  // module and name are moved from here on, so the code below, error text included, has to read
  // them from key.
  auto key = std::make_pair(std::move(module), std::move(name));
  if (m_impl->defs.contains(key))
    return std::unexpected(Error::make(ErrorKind::link, fmt::format("{}::{} is already defined", key.first, key.second)));
  Impl::Def d;
  d.host = std::make_shared<HostFuncData>(HostFuncData{std::move(fn)});
  d.host_type = std::move(type);
  m_impl->defs.emplace(std::move(key), std::move(d));
  return {};
}

// Replaces an existing entry of the same name, even a host callback. The object's store is not
// compared here; instantiate does that when an import uses the entry.
Result<void> Linker::define(std::string module, std::string name, const Extern& ext) {
  auto key = std::make_pair(std::move(module), std::move(name));
  Impl::Def d;
  d.ext = ext;
  m_impl->defs.insert_or_assign(std::move(key), std::move(d));
  return {};
}

// Publishes each export under the given module name with handles to the same objects, not copies,
// so importers share the instance's memories, tables and globals. Names defined earlier are
// replaced.
Result<void> Linker::define_instance(std::string module, const Instance& instance) {
  if (!instance.impl()) return std::unexpected(Error::make(ErrorKind::usage, "empty instance"));
  for (const Export& e : instance.impl()->m->export_list) {
    auto x = export_of(instance.impl(), e.name);
    if (x) {
      auto r = define(module, e.name, *x);
      if (!r) return r;
    }
  }
  return {};
}

// Works in phases: resolve and type-check imports, check store limits, create objects, run active
// segments, call the start function. Before the creation phase a failure leaves the store
// unchanged; once segments run, effects persist.
Result<Instance> Linker::instantiate(Store& store, const ModulePtr& module) const {
  StoreImpl& s = store.impl();
  const ModuleImpl& m = *module->impl();
  if (m.engine != s.engine.impl())
    return std::unexpected(Error::make(ErrorKind::usage, "module and store belong to different engines"));
  if (s.instances.size() >= s.limits.max_instances)
    return std::unexpected(instantiate_error("too many instances in the store"));

  // Resolve every import before creating anything.
  std::vector<const Impl::Def*> resolved;
  resolved.reserve(m.imports.size());
  for (const ImportInfo& imp : m.imports) {
    auto it = m_impl->defs.find(std::make_pair(imp.module, imp.name));
    if (it == m_impl->defs.end())
      return std::unexpected(Error::make(ErrorKind::link, fmt::format("unknown import: {}::{} has not been defined", imp.module, imp.name)));
    // A reference into a map node, kept in resolved by address. It stays valid because the map is
    // not modified during this call.
    const Impl::Def& d = it->second;
    auto incompatible = [&](std::string found) {
      return std::unexpected(Error::make(ErrorKind::link, fmt::format("incompatible import type for {}::{}: expected {}, found {}",
                                                                       imp.module, imp.name, imp.type.to_string(), found)));
    };
    if (d.host) {
      if (imp.type.kind != ExternKind::func) return incompatible("func " + d.host_type.to_string());
      if (!(d.host_type == imp.type.func)) return incompatible("func " + d.host_type.to_string());
    } else {
      const Extern& x = *d.ext;
      switch (imp.type.kind) {
        case ExternKind::func:
          if (x.kind != ExternKind::func) return incompatible(std::string(to_string(x.kind)));
          // Handles are raw pointers into their store, so an object from another store could
          // disappear while this instance still uses it. The test precedes the type comparison, so
          // the usage error wins when both are wrong.
          if (x.func.inst()->store != &s) return std::unexpected(Error::make(ErrorKind::usage, "import from another store"));
          // Function types must be equal in full; there is no subtyping of parameters or results.
          if (!(*x.func.inst()->type == imp.type.func)) return incompatible("func " + x.func.inst()->type->to_string());
          break;
        case ExternKind::table: {
          if (x.kind != ExternKind::table) return incompatible(std::string(to_string(x.kind)));
          TableInst* t = x.table.inst();
          if (t->store != &s) return std::unexpected(Error::make(ErrorKind::usage, "import from another store"));
          // The current size counts as the minimum, so a table created with 1 element and grown to
          // 5 satisfies an import that asks for 5. The maximum compared is the declared one, not
          // the one cut by store limits.
          if (t->elem != imp.type.table.element || !limits_match(t->elems.size(), t->declared_max, imp.type.table.limits))
            return incompatible(x.table.type().limits.max ? fmt::format("table {}", limits_string(x.table.type().limits))
                                                          : fmt::format("table {}", limits_string(x.table.type().limits)));
          break;
        }
        case ExternKind::memory: {
          if (x.kind != ExternKind::memory) return incompatible(std::string(to_string(x.kind)));
          MemoryInst* mem = x.memory.inst();
          if (mem->store != &s) return std::unexpected(Error::make(ErrorKind::usage, "import from another store"));
          // Uses the current page count: for an import of 2..4, a memory now at 3 pages with a
          // declared maximum of 4 fits, though it may have started at 1.
          if (!limits_match(mem->pages, mem->declared_max, imp.type.memory.limits))
            return incompatible(fmt::format("memory {}", limits_string(x.memory.type().limits)));
          break;
        }
        case ExternKind::global: {
          if (x.kind != ExternKind::global) return incompatible(std::string(to_string(x.kind)));
          GlobalInst* g = x.global.inst();
          if (g->store != &s) return std::unexpected(Error::make(ErrorKind::usage, "import from another store"));
          // Mutability has to match both ways: a mutable global does not satisfy an immutable
          // import either.
          if (g->type.type != imp.type.global.type || g->type.mutable_ != imp.type.global.mutable_)
            return incompatible(ExternType{ExternKind::global, {}, {}, {}, g->type}.to_string());
          break;
        }
      }
    }
    resolved.push_back(&d);
  }

  auto owned = std::make_unique<InstanceImpl>();
  // The raw pointer is taken now because owned is moved into the store further down, while the
  // code after that still needs the instance.
  InstanceImpl* inst = owned.get();
  // This shared reference keeps the module alive. The pointers m and code, and the type and code
  // pointers of each function, all lead into it.
  inst->module = module;
  inst->m = &m;
  inst->store = &s;
  inst->code = m.code.data();
  // Pre-check the store limits for what the module defines, so a refused instance leaves nothing half-made.
  std::size_t own_memories = m.memories.size() - m.num_imported_memories;
  std::size_t own_tables = m.tables.size() - m.num_imported_tables;
  if (s.memories.size() + own_memories > s.limits.max_memories)
    return std::unexpected(instantiate_error("too many memories in the store"));
  if (s.tables.size() + own_tables > s.limits.max_tables) return std::unexpected(instantiate_error("too many tables in the store"));
  for (std::size_t i = m.num_imported_memories; i < m.memories.size(); ++i) {
    std::uint64_t limit = std::min<std::uint64_t>(s.limits.max_memory_pages, 65536);
    if (m.memories[i].limits.min > limit)
      return std::unexpected(instantiate_error(fmt::format("memory minimum of {} pages exceeds the limit of {} pages",
                                                           m.memories[i].limits.min, limit)));
  }
  // Sums the new tables, since each could fit alone while together they pass the store's total:
  // two of 60 elements do not fit into a remaining 100.
  std::uint64_t new_table_elements = 0;
  for (std::size_t i = m.num_imported_tables; i < m.tables.size(); ++i) new_table_elements += m.tables[i].limits.min;
  if (s.table_elements + new_table_elements > s.limits.max_total_table_elements)
    return std::unexpected(instantiate_error("tables of the store would exceed the limit of " +
                                             std::to_string(s.limits.max_total_table_elements) + " elements"));
  for (std::size_t i = m.num_imported_tables; i < m.tables.size(); ++i) {
    if (m.tables[i].limits.min > s.limits.max_table_elements)
      return std::unexpected(instantiate_error(fmt::format("table minimum of {} elements exceeds the limit of {} elements",
                                                           m.tables[i].limits.min, s.limits.max_table_elements)));
  }

  // Imports go in before the module's own definitions, because every index in the module counts
  // them first.
  for (std::size_t i = 0; i < m.imports.size(); ++i) {
    const Impl::Def* d = resolved[i];
    switch (m.imports[i].type.kind) {
      case ExternKind::func:
        // A host callback gets a new FuncInst for each import and each instantiation, so the same
        // definition imported twice yields two different function references. An existing function
        // is shared as it is.
        inst->funcs.push_back(d->host ? create_host_func(s, d->host_type, d->host) : d->ext->func.inst());
        break;
      case ExternKind::table: inst->tables.push_back(d->ext->table.inst()); break;
      case ExternKind::memory: inst->memories.push_back(d->ext->memory.inst()); break;
      case ExternKind::global: inst->globals.push_back(d->ext->global.inst()); break;
    }
  }
  for (std::size_t i = 0; i < m.funcs.size(); ++i) {
    auto f = std::make_unique<FuncInst>();
    const CompiledFunc& cf = m.funcs[i];
    f->type = &m.types[cf.type_index];
    // Copied from the module, which holds one hash per type index, instead of being computed again
    // for each function.
    f->hash = m.type_hashes[cf.type_index];
    f->inst = inst;
    f->code = &cf;
    f->store = &s;
    inst->funcs.push_back(f.get());
    s.funcs.push_back(std::move(f));
  }
  for (std::size_t i = m.num_imported_tables; i < m.tables.size(); ++i) {
    // New tables start with null references; active segments fill them later.
    auto t = create_table(s, m.tables[i], 0);
    if (!t) return std::unexpected(std::move(t.error()));
    inst->tables.push_back(*t);
  }
  for (std::size_t i = m.num_imported_memories; i < m.memories.size(); ++i) {
    auto mem = create_memory(s, m.memories[i]);
    if (!mem) return std::unexpected(std::move(mem.error()));
    inst->memories.push_back(*mem);
  }
  // Shortcut to memory 0, imported or own, and null for a module without memory. It can be set
  // only after both kinds are in the list.
  inst->mem0 = inst->memories.empty() ? nullptr : inst->memories[0];
  // Added one by one, so an initialiser can read the imported globals and the own globals before
  // it. Functions exist by now, which ref_func initialisers need.
  for (std::size_t i = m.num_imported_globals; i < m.globals.size(); ++i)
    inst->globals.push_back(create_global(s, m.globals[i].type, eval_const(m.globals[i].init, *inst)));

  inst->elems.resize(m.elems.size());
  for (std::size_t i = 0; i < m.elems.size(); ++i) {
    const ElemSeg& seg = m.elems[i];
    auto& v = inst->elems[i];
    v.reserve(seg.items.size());
    // Segments of every mode are evaluated here, before any table write or start code, so the
    // items hold the global values from this moment.
    for (const ConstExpr& e : seg.items) v.push_back(eval_const(e, *inst));
  }
  inst->data_dropped.assign(m.datas.size(), 0);
  // The store takes ownership before the segments run. If a later one traps, a shared table may
  // already hold functions whose inst points here, so the instance must survive the error return.
  s.instances.push_back(std::move(owned));

  // Segment initialisation in order; a trap leaves the writes done before it (the instance stays in the store).
  for (std::size_t i = 0; i < m.elems.size(); ++i) {
    const ElemSeg& seg = m.elems[i];
    if (seg.mode == SegMode::active) {
      // The offset is read as unsigned 32-bit, so an i32 of -1 means 4294967295. Held in 64 bits,
      // the sum below cannot wrap.
      std::uint64_t off = static_cast<std::uint32_t>(eval_const(seg.offset, *inst));
      TableInst* t = inst->tables[seg.table];
      auto& v = inst->elems[i];
      // With 10 elements, offset 8 and 3 items give 11 and trap before anything of this segment is
      // copied; offset 10 with no items passes.
      if (off + v.size() > t->elems.size()) return std::unexpected(make_trap(TrapCode::table_out_of_bounds));
      std::copy(v.begin(), v.end(), t->elems.begin() + static_cast<std::ptrdiff_t>(off));
    }
    // Every segment that is not passive counts as dropped after this step, so its items are
    // released. Passive ones stay for later use by the code.
    if (seg.mode != SegMode::passive) {
      inst->elems[i].clear();
      inst->elems[i].shrink_to_fit();
    }
  }
  for (std::size_t i = 0; i < m.datas.size(); ++i) {
    const DataSeg& seg = m.datas[i];
    if (seg.mode != SegMode::active) continue;
    std::uint64_t off = static_cast<std::uint32_t>(eval_const(seg.offset, *inst));
    MemoryInst* mem = inst->memories[seg.memory];
    // The whole segment is checked first, so one that does not fit writes nothing, while earlier
    // segments keep their effect.
    if (off + seg.bytes.size() > mem->size) return std::unexpected(make_trap(TrapCode::memory_out_of_bounds));
    if (!seg.bytes.empty()) std::memcpy(mem->base + off, seg.bytes.data(), seg.bytes.size());
    // Only a flag is set, because the bytes belong to the module, which other instances may share.
    inst->data_dropped[i] = 1;
  }
  if (m.start) {
    // A start function has neither parameters nor results, so no buffers are passed. It runs last,
    // when memory and tables are filled. On a trap the caller gets no Instance, yet the store
    // keeps it.
    auto r = invoke(s, inst->funcs[*m.start], nullptr, nullptr);
    if (!r) return std::unexpected(std::move(r.error()));
  }
  // The handle only borrows the instance, so it must not be used after the store is gone.
  return Instance(inst);
}

// ---- handles ----------------------------------------------------------------------------------------------------

Value Value::funcref(const Func& func) { return Value(ValType::funcref, reinterpret_cast<std::uint64_t>(func.inst())); }

// Null and a value of another type both give an empty result, so a caller who must tell them apart
// has to look at the type. The bits are an address, valid only while the owning store lives.
std::optional<Func> Value::as_funcref(Store&) const {
  if (m_type != ValType::funcref || m_bits == 0) return std::nullopt;
  return Func(reinterpret_cast<FuncInst*>(m_bits));
}

const FuncType& Func::type() const { return *m_func->type; }

// Checks handle, store, argument count and each type before any code runs, then passes raw 64-bit
// slots to invoke. Types must match exactly; an i32 is not widened to i64.
Result<std::vector<Value>> Func::call(Store& store, std::span<const Value> args) const {
  if (!m_func) return std::unexpected(Error::make(ErrorKind::usage, "call of an empty function handle"));
  if (m_func->store != &store.impl())
    return std::unexpected(Error::make(ErrorKind::usage, "function belongs to another store"));
  const FuncType& t = *m_func->type;
  if (args.size() != t.params.size())
    return std::unexpected(Error::make(ErrorKind::signature, fmt::format("expected {} arguments, got {} (function type {})",
                                                                       t.params.size(), args.size(), t.to_string())));
  // Up to 16 slots live on the stack and avoid an allocation for arguments. The buffer is sized by
  // the larger count: 3 parameters and 20 results take the heap vector with 20 slots.
  constexpr std::size_t k_inline = 16;
  std::uint64_t inline_raw[k_inline];
  std::vector<std::uint64_t> heap;
  std::size_t n = std::max(t.params.size(), t.results.size());
  std::uint64_t* raw = inline_raw;
  if (n > k_inline) {
    heap.resize(n);
    raw = heap.data();
  }
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i].type() != t.params[i])
      return std::unexpected(Error::make(ErrorKind::signature, fmt::format("argument {} has type {}, expected {}", i,
                                                                         to_string(args[i].type()), to_string(t.params[i]))));
    // A reference is a bare address, so one from another store would let this store call into
    // objects it does not own. Null has no owner and passes.
    if (t.params[i] == ValType::funcref && args[i].raw() != 0 &&
        reinterpret_cast<FuncInst*>(args[i].raw())->store != &store.impl())
      return std::unexpected(Error::make(ErrorKind::usage, "funcref argument from another store"));
    raw[i] = args[i].raw();
  }
  std::vector<std::uint64_t> results_raw(t.results.size());
  auto r = invoke(store.impl(), m_func, raw, results_raw.data());
  if (!r) return std::unexpected(std::move(r.error()));
  std::vector<Value> out;
  out.reserve(t.results.size());
  for (std::size_t i = 0; i < t.results.size(); ++i) {
    std::uint64_t v = results_raw[i];
    // A 32-bit result fills only the low half of its slot. Clearing the rest turns
    // 0xFFFFFFFF00000005 into 5, so equal results have equal raw bits.
    if (t.results[i] == ValType::i32 || t.results[i] == ValType::f32) v = static_cast<std::uint32_t>(v);
    out.push_back(Value::from_raw(t.results[i], v));
  }
  return out;
}

std::uint8_t* Memory::data() const { return m_mem->base; }
std::uint64_t Memory::size_bytes() const { return m_mem->size; }
std::uint32_t Memory::pages() const { return m_mem->pages; }
// The minimum reported is the current page count, not the one the memory was created with, in line
// with the import check.
MemoryType Memory::type() const { return MemoryType{Limits{m_mem->pages, m_mem->declared_max}}; }

Result<void> Memory::read(std::uint64_t offset, std::span<std::uint8_t> out) const {
  // Written as a subtraction because offset plus length could wrap around. With size 65536 and
  // offset 65530, 6 bytes remain, so a length of 10 traps. An empty range at exactly the end is
  // accepted.
  if (offset > m_mem->size || out.size() > m_mem->size - offset) return std::unexpected(make_trap(TrapCode::memory_out_of_bounds));
  if (!out.empty()) std::memcpy(out.data(), m_mem->base + offset, out.size());
  return {};
}

// The complete range is checked up front, so a failing write changes no byte.
Result<void> Memory::write(std::uint64_t offset, std::span<const std::uint8_t> in) const {
  if (offset > m_mem->size || in.size() > m_mem->size - offset) return std::unexpected(make_trap(TrapCode::memory_out_of_bounds));
  if (!in.empty()) std::memcpy(m_mem->base + offset, in.data(), in.size());
  return {};
}

Result<std::uint32_t> Memory::grow(std::uint32_t delta) const {
  bool denied = false;
  // The signed 64-bit result leaves room for every 32-bit page count beside a negative failure
  // value. denied picks the message; both failures carry the same trap code.
  std::int64_t r = memory_grow(*m_mem, delta, denied);
  if (r < 0)
    return std::unexpected(denied ? make_trap(TrapCode::memory_grow_denied)
                                  : Error{ErrorKind::trap, TrapCode::memory_grow_denied, "memory cannot grow by that much"});
  return static_cast<std::uint32_t>(r);
}

TableType Table::type() const { return TableType{m_table->elem, Limits{m_table->elems.size(), m_table->declared_max}}; }
std::uint32_t Table::size() const { return static_cast<std::uint32_t>(m_table->elems.size()); }

Result<Value> Table::get(std::uint32_t index) const {
  if (index >= m_table->elems.size()) return std::unexpected(make_trap(TrapCode::table_out_of_bounds));
  return Value::from_raw(m_table->elem, m_table->elems[index]);
}

// Type is checked before index, so a wrong type at a bad index reports the signature error. Null
// is accepted as long as its type is the element type.
Result<void> Table::set(std::uint32_t index, const Value& value) const {
  if (value.type() != m_table->elem) return std::unexpected(Error::make(ErrorKind::signature, "value type does not match the table"));
  if (index >= m_table->elems.size()) return std::unexpected(make_trap(TrapCode::table_out_of_bounds));
  m_table->elems[index] = value.raw();
  return {};
}

GlobalType Global::type() const { return m_global->type; }
Value Global::get() const { return Value::from_raw(m_global->type.type, m_global->value); }
// Mutability is tested first, so an immutable global reports a usage error whatever value is
// given.
Result<void> Global::set(const Value& value) const {
  if (!m_global->type.mutable_) return std::unexpected(Error::make(ErrorKind::usage, "global is immutable"));
  if (value.type() != m_global->type.type) return std::unexpected(Error::make(ErrorKind::signature, "value type does not match the global"));
  m_global->value = value.raw();
  return {};
}

std::optional<Extern> Instance::get_export(std::string_view name) const { return export_of(m_inst, name); }
std::optional<Func> Instance::get_func(std::string_view name) const {
  auto x = get_export(name);
  // An export of another kind is treated like a missing one. The other typed getters do the same.
  if (!x || x->kind != ExternKind::func) return std::nullopt;
  return x->func;
}
std::optional<Memory> Instance::get_memory(std::string_view name) const {
  auto x = get_export(name);
  if (!x || x->kind != ExternKind::memory) return std::nullopt;
  return x->memory;
}
std::optional<Table> Instance::get_table(std::string_view name) const {
  auto x = get_export(name);
  if (!x || x->kind != ExternKind::table) return std::nullopt;
  return x->table;
}
std::optional<Global> Instance::get_global(std::string_view name) const {
  auto x = get_export(name);
  if (!x || x->kind != ExternKind::global) return std::nullopt;
  return x->global;
}
// Returns a reference into the instance; copying the pointer keeps the module alive beyond the
// store.
const ModulePtr& Instance::module() const { return m_inst->module; }

std::optional<Extern> Caller::get_export(std::string_view name) const { return export_of(m_inst, name); }
std::optional<Memory> Caller::memory(std::string_view name) const {
  auto x = export_of(m_inst, name);
  if (!x || x->kind != ExternKind::memory) return std::nullopt;
  return x->memory;
}

// The new function belongs to this store at once, while one given to define_func is created at
// instantiation. It can be put into a table or offered through Linker::define, but only within
// this store.
Func make_host_func(Store& store, FuncType type, HostFunc fn) {
  return Func(create_host_func(store.impl(), type, std::make_shared<HostFuncData>(HostFuncData{std::move(fn)})));
}

Result<Memory> make_memory(Store& store, MemoryType type) {
  // create_memory relies on the maximum not being below the minimum. With 4..3 it would reserve 3
  // pages plus the guard, and committing 4 would open the guard page.
  if (type.limits.min > 65536 || (type.limits.max && (*type.limits.max > 65536 || *type.limits.max < type.limits.min)))
    return std::unexpected(Error::make(ErrorKind::usage, "invalid memory limits"));
  auto m = create_memory(store.impl(), type);
  if (!m) return std::unexpected(std::move(m.error()));
  return Memory(*m);
}

// Every element starts as init, so the value must have the element type; pass a null reference of
// that type for an empty table. The store's table limits apply as for module tables.
Result<Table> make_table(Store& store, TableType type, Value init) {
  if (init.type() != type.element) return std::unexpected(Error::make(ErrorKind::signature, "initial value type does not match the table"));
  auto t = create_table(store.impl(), type, init.raw());
  if (!t) return std::unexpected(std::move(t.error()));
  return Table(*t);
}

// The type check is the only failure here, as no store limit is applied to globals. An immutable
// global keeps init for good, since Global::set refuses it.
Result<Global> make_global(Store& store, GlobalType type, Value init) {
  if (init.type() != type.type) return std::unexpected(Error::make(ErrorKind::signature, "initial value type does not match the global"));
  return Global(create_global(store.impl(), type, init.raw()));
}

}  // namespace tavro::wasm
