// The interpreter: a directly threaded loop over the register-based code (each op word is its handler's offset
// from the first handler). Wasm calls push explicit frames (no native recursion); the value stack and the frame
// stack have fixed sizes checked at every call. Fuel is charged on the edges into each basic block.
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#ifdef TAVRO_PROFILE
#include <algorithm>
#include <cstdio>
#include <map>
#endif

#include "internal.hpp"
#include "ops.hpp"

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

#if !defined(__GNUC__)
#error "the interpreter needs GCC/Clang labels-as-values"
#endif

namespace tavro::wasm::detail {

const char* trap_message(TrapCode code) {
  switch (code) {
    case TrapCode::none: return "no trap";
    case TrapCode::unreachable: return "unreachable";
    case TrapCode::memory_out_of_bounds: return "out of bounds memory access";
    case TrapCode::table_out_of_bounds: return "out of bounds table access";
    case TrapCode::undefined_element: return "undefined element";
    case TrapCode::uninitialized_element: return "uninitialized element";
    case TrapCode::indirect_call_type_mismatch: return "indirect call type mismatch";
    case TrapCode::integer_divide_by_zero: return "integer divide by zero";
    case TrapCode::integer_overflow: return "integer overflow";
    case TrapCode::invalid_conversion: return "invalid conversion to integer";
    case TrapCode::call_stack_exhausted: return "call stack exhausted";
    case TrapCode::out_of_fuel: return "all fuel consumed";
    case TrapCode::memory_grow_denied: return "memory growth beyond the store limit";
    case TrapCode::table_grow_denied: return "table growth beyond the store limit";
    case TrapCode::null_reference: return "null reference";
    case TrapCode::host: return "host function failed";
    case TrapCode::deadline_exceeded: return "guest call interrupted: deadline exceeded";
    case TrapCode::interrupted: return "guest call interrupted: interrupt requested";
  }
  return "trap";
}

Error make_trap(TrapCode code) {
  ErrorKind kind = ErrorKind::trap;
  if (code == TrapCode::out_of_fuel) kind = ErrorKind::out_of_fuel;
  if (code == TrapCode::deadline_exceeded || code == TrapCode::interrupted) kind = ErrorKind::interrupted;
  return Error{kind, code, trap_message(code)};
}

namespace {

// Fuel handed to the running code at a time while a deadline or an interrupt handle is set. The hot path only
// compares against the local slice (as it always did); the clock and the flag are read when a slice runs out,
// i.e. about once per 65536 executed instructions.
constexpr std::uint64_t k_fuel_slice = std::uint64_t{1} << 16;

// Splits the store's fuel into the slice the interpreter charges (returned) and the rest held back in
// s.fuel_reserve.
inline std::uint64_t split_fuel(StoreImpl& s, std::uint64_t total, std::uint64_t need) {
  const std::uint64_t slice = std::max(k_fuel_slice, need);
  if ((s.deadline || s.interrupt) && total > slice) {
    s.fuel_reserve = total - slice;
    return slice;
  }
  s.fuel_reserve = 0;
  return total;
}

// Slow path of a fuel charge that does not fit in the current slice: the only place that reads the clock.
// Returns the new slice less `need`; on a trap it holds all remaining fuel again, so the store's total is unchanged.
// The slice travels by value so the hot counter never has its address taken and stays in a register.
[[gnu::noinline, gnu::cold]] std::uint64_t refuel(StoreImpl& s, std::uint64_t need, std::uint64_t fuel,
                                                   TrapCode& trap) {
  const std::uint64_t total = fuel + s.fuel_reserve;
  s.fuel_reserve = 0;
  if (total < need) {
    trap = TrapCode::out_of_fuel;
  } else if (s.interrupt && s.interrupt->requested()) {
    trap = TrapCode::interrupted;
  } else if (s.deadline && std::chrono::steady_clock::now() >= *s.deadline) {
    trap = TrapCode::deadline_exceeded;
  } else {
    return split_fuel(s, total, need) - need;
  }
  return total;
}

template <class F>
inline F wasm_min(F a, F b) {
  if (a != a || b != b) return a + b;  // quiet NaN propagation
  if (a == b) return std::signbit(a) ? a : b;
  return a < b ? a : b;
}
template <class F>
inline F wasm_max(F a, F b) {
  if (a != a || b != b) return a + b;
  if (a == b) return std::signbit(a) ? b : a;
  return a > b ? a : b;
}

// libm's rounding functions may return a signalling NaN unchanged; arithmetic must quiet it.
enum RoundMode { ROUND_CEIL, ROUND_FLOOR, ROUND_TRUNC, ROUND_NEAREST };
template <class F>
inline F round_op(F x, RoundMode mode) {
  if (x != x) return x + x;
  switch (mode) {
    case ROUND_CEIL: return std::ceil(x);
    case ROUND_FLOOR: return std::floor(x);
    case ROUND_TRUNC: return std::trunc(x);
    case ROUND_NEAREST: break;
  }
  return std::nearbyint(x);
}

// Helpers the operation lists in ops.hpp are written with.
inline std::int32_t S32(std::uint32_t v) { return static_cast<std::int32_t>(v); }
inline std::int64_t S64(std::uint64_t v) { return static_cast<std::int64_t>(v); }
template <class U>
inline U ROTL(U a, U b) { return std::rotl(a, static_cast<int>(b & (sizeof(U) * 8 - 1))); }
template <class U>
inline U ROTR(U a, U b) { return std::rotr(a, static_cast<int>(b & (sizeof(U) * 8 - 1))); }
template <class I, class U>
inline TrapCode div_check(U a, U b) {
  if (b == 0) return TrapCode::integer_divide_by_zero;
  if constexpr (std::is_signed_v<I>) {
    if (static_cast<I>(a) == std::numeric_limits<I>::min() && static_cast<I>(b) == -1) return TrapCode::integer_overflow;
  }
  return TrapCode::none;
}
template <class U>
inline TrapCode rem_check(U b) { return b == 0 ? TrapCode::integer_divide_by_zero : TrapCode::none; }

// Value types as the handlers see them: how a slot or an immediate reads as the type, and how a result is
// stored (i32 and f32 zero-extended in their 64-bit slot).
namespace vt {
struct i32 {
  using T = std::uint32_t;
  static constexpr unsigned words = 1;
  static T get(std::uint64_t v) { return static_cast<T>(v); }
  static T imm(const std::uint32_t* p) { return p[0]; }
  static std::uint64_t put(T v) { return v; }
};
struct i64 {
  using T = std::uint64_t;
  static constexpr unsigned words = 2;
  static T get(std::uint64_t v) { return v; }
  static T imm(const std::uint32_t* p) { return p[0] | (static_cast<std::uint64_t>(p[1]) << 32); }
  static std::uint64_t put(T v) { return v; }
};
struct f32 {
  using T = float;
  static constexpr unsigned words = 1;
  static T get(std::uint64_t v) { return std::bit_cast<float>(static_cast<std::uint32_t>(v)); }
  static T imm(const std::uint32_t* p) { return std::bit_cast<float>(p[0]); }
  static std::uint64_t put(T v) { return std::bit_cast<std::uint32_t>(v); }
};
struct f64 {
  using T = double;
  static constexpr unsigned words = 2;
  static T get(std::uint64_t v) { return std::bit_cast<double>(v); }
  static T imm(const std::uint32_t* p) { return std::bit_cast<double>(i64::imm(p)); }
  static std::uint64_t put(T v) { return std::bit_cast<std::uint64_t>(v); }
};
}  // namespace vt

// The binary operations as functions, for the chains (an operation of the result of the one before).
#define TAVRO_DEFINE_OP_FN(name, opcode, A, R, expr) \
  inline vt::R::T fn_##name(vt::A::T a, vt::A::T b) { return static_cast<vt::R::T>(expr); }
TAVRO_WASM_ARITH_OPS(TAVRO_DEFINE_OP_FN)
#undef TAVRO_DEFINE_OP_FN

// Saturating float-to-int conversions. The bounds are powers of two, exact in every float type.
template <class I, class F>
inline I sat_convert(F x) {
  if (x != x) return 0;
  if constexpr (std::is_signed_v<I>) {
    constexpr F lo = static_cast<F>(std::numeric_limits<I>::min());
    if (x < lo) return std::numeric_limits<I>::min();
    if (x >= -lo) return std::numeric_limits<I>::max();
    return static_cast<I>(x);
  } else {
    constexpr F hi = static_cast<F>(std::numeric_limits<I>::max() / 2 + 1) * F(2);
    if (!(x > F(-1))) return 0;
    if (x >= hi) return std::numeric_limits<I>::max();
    if (x < F(0)) return 0;
    return static_cast<I>(x);
  }
}

// Trapping conversions: false on NaN (invalid conversion) or out of range (overflow).
template <class I, class F>
inline TrapCode trap_convert(F x, I& out) {
  if (x != x) return TrapCode::invalid_conversion;
  F t = std::trunc(x);
  if constexpr (std::is_signed_v<I>) {
    constexpr F lo = static_cast<F>(std::numeric_limits<I>::min());  // exact power of two
    if (t < lo || t >= -lo) return TrapCode::integer_overflow;
  } else {
    constexpr F hi = static_cast<F>(std::numeric_limits<I>::max() / 2 + 1) * F(2);  // 2^bits, exact
    if (t <= F(-1) || t >= hi) return TrapCode::integer_overflow;
    if (t < F(0)) t = F(0);
  }
  out = static_cast<I>(t);
  return TrapCode::none;
}

}  // namespace

std::int64_t memory_grow(MemoryInst& mem, std::uint32_t delta, bool& denied_by_store) {
  denied_by_store = false;
  std::uint64_t old = mem.pages;
  std::uint64_t want = old + delta;
  std::uint64_t declared = mem.declared_max.value_or(65536);
  if (want > declared || want > 65536) return -1;
  if (want > mem.max_pages) {
    denied_by_store = true;
    return -1;
  }
  std::uint64_t bytes = want * k_page_size;
  if (bytes > mem.committed) {
    if (bytes > mem.reserved) return -1;
    if (!commit_memory(mem, bytes)) return -1;
  }
  mem.pages = static_cast<std::uint32_t>(want);
  mem.size = bytes;
  return static_cast<std::int64_t>(old);
}

std::int64_t table_grow(TableInst& t, std::uint32_t delta, std::uint64_t init, bool& denied_by_store) {
  denied_by_store = false;
  std::uint64_t old = t.elems.size();
  std::uint64_t want = old + delta;
  std::uint64_t declared = t.declared_max.value_or(0xFFFFFFFFull);
  if (want > declared) return -1;
  if (want > t.max || t.store->table_elements + delta > t.store->limits.max_total_table_elements) {
    denied_by_store = true;
    return -1;
  }
  t.store->table_elements += delta;
  t.elems.resize(static_cast<std::size_t>(want), init);
  return static_cast<std::int64_t>(old);
}

namespace {

Result<void> call_host(StoreImpl& s, FuncInst* f, InstanceImpl* caller_inst, std::uint64_t* args_results) {
  const FuncType& t = *f->type;
  constexpr std::size_t k_inline = 16;
  Value inline_args[k_inline], inline_results[k_inline];
  std::vector<Value> heap_args, heap_results;
  Value* args = inline_args;
  Value* results = inline_results;
  if (t.params.size() > k_inline) {
    heap_args.resize(t.params.size());
    args = heap_args.data();
  }
  if (t.results.size() > k_inline) {
    heap_results.resize(t.results.size());
    results = heap_results.data();
  }
  for (std::size_t i = 0; i < t.params.size(); ++i) args[i] = Value::from_raw(t.params[i], args_results[i]);
  for (std::size_t i = 0; i < t.results.size(); ++i) results[i] = Value::null_ref(t.results[i]);
  Store* owner = s.owner;
  Caller caller(*owner, caller_inst);
  auto r = f->host->fn(caller, std::span<const Value>(args, t.params.size()),
                       std::span<Value>(results, t.results.size()));
  if (!r) return r;
  for (std::size_t i = 0; i < t.results.size(); ++i) {
    if (results[i].type() != t.results[i])
      return std::unexpected(Error{ErrorKind::host, TrapCode::host, "host function returned a value of the wrong type"});
    std::uint64_t raw = results[i].raw();
    if (t.results[i] == ValType::i32 || t.results[i] == ValType::f32) raw = static_cast<std::uint32_t>(raw);
    args_results[i] = raw;
  }
  return {};
}

}  // namespace

namespace {
#ifdef TAVRO_PROFILE
std::map<std::int32_t, std::uint64_t> g_prof;
// Per instruction: the hot code in address order shows the loops as the compiler laid them out.
std::map<const std::uint32_t*, std::uint64_t> g_pc_prof;
struct ProfDump { ~ProfDump(); } g_dump;
#endif

// The interpreter loop. With `store` null it only reports the handler offsets (the compiler writes them into
// the code as the op words, so dispatch is one load and an indirect jump).
Result<void> execute(StoreImpl* store, FuncInst* entry, const std::uint64_t* args, std::uint64_t* results,
                     const std::int32_t** offsets_out) {
  static const std::int32_t offsets[] = {
#define TAVRO_OPNAME(name) \
  static_cast<std::int32_t>(static_cast<const char*>(&&L_##name) - static_cast<const char*>(&&L_unreachable)),
      TAVRO_WASM_ALL_OP_NAMES
#undef TAVRO_OPNAME
  };
  static_assert(sizeof(offsets) / sizeof(offsets[0]) == op_count_);
  if (!store) {
    *offsets_out = offsets;
    return {};
  }
  StoreImpl& s = *store;
  if (!s.stack) {
    // Never read before written (locals are zeroed on entry), so the pages are touched only as used.
    s.stack = std::make_unique_for_overwrite<std::uint64_t[]>(s.limits.max_value_stack + 16);
    s.frames = std::make_unique_for_overwrite<Frame[]>(s.limits.max_call_depth + 2);
    s.stack_top = s.stack.get();
    s.depth = 0;
  }
  const FuncType& ft = *entry->type;
  const std::size_t np = ft.params.size(), nr = ft.results.size();
  std::uint64_t* const stack_end = s.stack.get() + s.limits.max_value_stack;
  std::uint64_t* const base = s.stack_top;
  if (static_cast<std::size_t>(stack_end - base) < std::max(np, nr) + 1 || s.depth >= s.limits.max_call_depth)
    return std::unexpected(make_trap(TrapCode::call_stack_exhausted));
  if (np) std::memcpy(base, args, np * sizeof(std::uint64_t));

  if (s.reentry >= k_max_reentry) return std::unexpected(make_trap(TrapCode::call_stack_exhausted));
#if defined(__x86_64__)
  // Guest float semantics need round-to-nearest and no flush-to-zero, whatever the embedding process set
  // (media libraries sometimes enable FTZ/DAZ); the caller's mode comes back on return.
  struct FloatMode {
    unsigned saved = _mm_getcsr();
    FloatMode() { _mm_setcsr(0x1F80); }
    ~FloatMode() { _mm_setcsr(saved); }
  } float_mode;
#endif
  // Restores the store's execution state in every outcome.
  struct Restore {
    StoreImpl& s;
    std::uint64_t* top;
    std::uint32_t depth;
    ~Restore() {
      s.stack_top = top;
      s.depth = depth;
      --s.reentry;
    }
  } restore{s, base, s.depth};
  ++s.reentry;

  if (!entry->code) {
    s.stack_top = base + std::max(np, nr);
    ++s.depth;
    auto r = call_host(s, entry, nullptr, base);
    if (!r) return r;
    if (nr) std::memcpy(results, base, nr * sizeof(std::uint64_t));
    return {};
  }

  // The frame stack as a pointer to its next free entry: a call pushes and a return pops without an index to
  // keep in step.
  Frame* const frames = s.frames.get();
  Frame* const frames_end = frames + s.limits.max_call_depth;
  TrapCode trap = TrapCode::none;
  Error host_error;

  InstanceImpl* inst = entry->inst;
  const CompiledFunc* cf = entry->code;
#if defined(__x86_64__) && !defined(__clang__)
  // Callee-saved registers only (the cold paths call out). GCC otherwise spills the frame pointer, the code
  // pointer and the memory base in this large function and reloads them for every operand and every access;
  // a spilled fuel counter turns every branch into a read-modify-write of one stack slot, a chain through
  // memory from edge to edge.
  register std::uint64_t* fp asm("r12") = base;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  std::uint64_t fuel = split_fuel(s, s.fuel, 0);  // sanitizer builds keep their frame pointer in rbp
#else
  register std::uint64_t fuel asm("rbp") = split_fuel(s, s.fuel, 0);
#endif
  register const std::uint32_t* pc asm("r13") = nullptr;
  // The frame stack pointer rather than the handler base: a call stores it and the return after it loads it,
  // a chain through memory on every call when spilled, while the handler base is one lea from the code.
  register Frame* fsp asm("r15") = frames + s.depth;
  register std::uint64_t acc asm("rbx") = 0;
  register std::uint8_t* mem asm("r14") = nullptr;
#else
  Frame* fsp = frames + s.depth;
  std::uint64_t fuel = split_fuel(s, s.fuel, 0);
  std::uint64_t acc = 0;
  std::uint64_t* fp = base;
  const std::uint32_t* pc = nullptr;
  std::uint8_t* mem = nullptr;
#endif
  const char* const handlers = static_cast<const char*>(&&L_unreachable);
  // Left to the compiler: pinned as well, it costs the branch handlers a spill of the code pointer.
  std::uint64_t mem_size = 0;
  FuncInst* callee = nullptr;
  std::uint32_t call_base = 0;

#define RELOAD_MEMORY()                   \
  do {                                    \
    if (inst->mem0) {                     \
      mem = inst->mem0->base;             \
      mem_size = inst->mem0->size;        \
    } else {                              \
      mem = nullptr;                      \
      mem_size = 0;                       \
    }                                     \
  } while (0)
#ifdef TAVRO_PROFILE
#define DISPATCH() do { ++g_prof[static_cast<std::int32_t>(*pc)]; ++g_pc_prof[pc + 0]; goto* static_cast<const void*>(handlers + static_cast<std::int32_t>(*pc)); } while (0)
#else
#define DISPATCH() goto* static_cast<const void*>(handlers + static_cast<std::int32_t>(*pc))
#endif
#define NEXT(n)  \
  do {           \
    pc += (n);   \
    DISPATCH();  \
  } while (0)
#define TRAP(code)   \
  do {               \
    trap = (code);   \
    goto do_trap;    \
  } while (0)
// The slow path hands back the new slice already charged, so the amount is dead after the call and the hot
// path stays a compare and a subtraction on the pinned register.
#define CHARGE(n)                                    \
  do {                                               \
    const std::uint64_t need_ = (n);                 \
    if (fuel < need_) [[unlikely]] {                 \
      fuel = refuel(s, need_, fuel, trap);           \
      if (trap != TrapCode::none) goto do_trap;      \
    } else {                                         \
      fuel -= need_;                                 \
    }                                                \
  } while (0)
// A conditional edge whose offset word is pc[k], followed by the fuel of the taken and of the fall-through edge.
#define BRANCH_IF(cond, k)                                   \
  do {                                                       \
    if (cond) {                                              \
      CHARGE(pc[(k) + 1]);                                   \
      pc += static_cast<std::ptrdiff_t>(k) + static_cast<std::int32_t>(pc[k]); \
      DISPATCH();                                            \
    }                                                        \
    CHARGE(pc[(k) + 2]);                                     \
    NEXT((k) + 3);                                           \
  } while (0)
#define SLOT(k) fp[pc[k]]
// Zeroes the declared locals fp[first..end). Usually zero to a few slots: the empty asm keeps GCC from turning
// the loop into a call of memset, which costs a call far longer than the stores.
#define ZERO_LOCALS(first, end)                                   \
  do {                                                            \
    std::uint64_t* z_ = fp + (first);                             \
    std::uint64_t* const zend_ = fp + (end);                      \
    for (; z_ < zend_; ++z_) {                                    \
      *z_ = 0;                                                    \
      asm("" : "+r"(z_));                                         \
    }                                                             \
  } while (0)

  if (static_cast<std::size_t>(stack_end - fp) < static_cast<std::size_t>(cf->num_locals) + cf->max_height)
    return std::unexpected(make_trap(TrapCode::call_stack_exhausted));
  std::memset(fp + cf->num_params, 0, (cf->num_locals - cf->num_params) * sizeof(std::uint64_t));
  *fsp++ = Frame{nullptr, nullptr, nullptr};
  pc = inst->code + cf->code_offset;
  RELOAD_MEMORY();
  CHARGE(cf->entry_fuel);
  DISPATCH();

  // ---- control -------------------------------------------------------------------------------------
L_unreachable:
  TRAP(TrapCode::unreachable);
L_fuel:
  CHARGE(pc[1]);
  NEXT(2);
L_jump:
  CHARGE(pc[2]);
  pc += 1 + static_cast<std::int32_t>(pc[1]);
  DISPATCH();
L_br_if:
  BRANCH_IF(static_cast<std::uint32_t>(SLOT(1)) != 0, 2);
L_br_unless:
  BRANCH_IF(static_cast<std::uint32_t>(SLOT(1)) == 0, 2);
#define BR_TABLE(IndexT)                                                              \
  {                                                                                   \
    const std::uint32_t count = pc[2], distinct = pc[3], arity = pc[4], src = pc[5];  \
    std::uint32_t i = static_cast<std::uint32_t>(SLOT(1));                            \
    if (i > count) i = count;                                                         \
    const std::uint32_t* targets = pc + 6;                                            \
    IndexT k;                                                                         \
    std::memcpy(&k, reinterpret_cast<const std::uint8_t*>(targets + 3 * distinct) + i * sizeof(IndexT), sizeof k); \
    const std::uint32_t* e = targets + 3 * k;                                         \
    if (arity && e[2] != src) std::memmove(fp + e[2], fp + src, arity * sizeof(std::uint64_t)); \
    CHARGE(e[1]);                                                                     \
    pc = e + static_cast<std::int32_t>(e[0]);                                         \
    DISPATCH();                                                                       \
  }
L_br_table8: BR_TABLE(std::uint8_t)
L_br_table16: BR_TABLE(std::uint16_t)
L_br_table32: BR_TABLE(std::uint32_t)
#undef BR_TABLE
L_ret: {
  // Results from slot `src` up go to slot 0 up; with `src` 0 they are there already.
  if (const std::uint32_t arity = pc[1], src = pc[2]; src != 0) {
    if (arity == 1)
      fp[0] = fp[src];
    else
      std::memmove(fp, fp + src, arity * sizeof(std::uint64_t));
  }
  goto pop_frame;
}
L_ret_i32_add:
  fp[0] = static_cast<std::uint32_t>(SLOT(1) + SLOT(2));
pop_frame: {
  const Frame& fr = *--fsp;
  if (!fr.ret_pc) goto done;
  pc = fr.ret_pc;
  fp = fr.fp;
  // Within one instance the memory registers are current: whatever grew the memory reloaded them.
  if (fr.inst != inst) {
    inst = fr.inst;
    RELOAD_MEMORY();
  }
  DISPATCH();
}
L_call:
  callee = inst->funcs[pc[1]];
  call_base = pc[2];
  pc += 3;
  goto do_call;
L_call_local: {
  // Same checks in the same order as do_call, with the callee's figures in the code.
  if (fsp >= frames_end) TRAP(TrapCode::call_stack_exhausted);
  std::uint64_t* const nfp = fp + pc[6];
  if (static_cast<std::size_t>(stack_end - nfp) < pc[3]) TRAP(TrapCode::call_stack_exhausted);
  CHARGE(pc[2]);
  *fsp++ = Frame{pc + 7, fp, inst};
  fp = nfp;
  ZERO_LOCALS(pc[4], pc[5]);
  pc += 1 + static_cast<std::int32_t>(pc[1]);
  DISPATCH();
}
L_call_indirect: {
  TableInst* t = inst->tables[pc[2]];
  std::uint32_t i = static_cast<std::uint32_t>(SLOT(3));
  if (i >= t->elems.size()) TRAP(TrapCode::undefined_element);
  std::uint64_t ref = t->elems[i];
  if (ref == 0) TRAP(TrapCode::uninitialized_element);
  callee = reinterpret_cast<FuncInst*>(ref);
  const FuncType* want = &inst->m->types[pc[1]];
  if (callee->type != want && (callee->hash != inst->m->type_hashes[pc[1]] || !(*callee->type == *want)))
    TRAP(TrapCode::indirect_call_type_mismatch);
  call_base = pc[4];
  pc += 5;
  goto do_call;
}
do_call: {
  if (fsp >= frames_end) TRAP(TrapCode::call_stack_exhausted);
  std::uint64_t* nfp = fp + call_base;
  if (const CompiledFunc* ncf = callee->code) {
    if (static_cast<std::size_t>(stack_end - nfp) < static_cast<std::size_t>(ncf->num_locals) + ncf->max_height)
      TRAP(TrapCode::call_stack_exhausted);
    CHARGE(ncf->entry_fuel);
    *fsp++ = Frame{pc, fp, inst};
    fp = nfp;
    ZERO_LOCALS(ncf->num_params, ncf->num_locals);
    if (callee->inst != inst) {
      inst = callee->inst;
      RELOAD_MEMORY();
    }
    pc = inst->code + ncf->code_offset;
    DISPATCH();
  }
  // Host function: publish the execution state so a re-entrant call continues above it.
  const FuncType& ct = *callee->type;
  const std::uint32_t nparams = static_cast<std::uint32_t>(ct.params.size());
  const std::uint32_t nresults = static_cast<std::uint32_t>(ct.results.size());
  s.fuel = fuel + s.fuel_reserve;
  s.stack_top = nfp + std::max(nparams, nresults);
  s.depth = static_cast<std::uint32_t>(fsp - frames) + 1;
  bool host_ok;
  {
    auto r = call_host(s, callee, inst, nfp);
    host_ok = r.has_value();
    if (!host_ok) host_error = std::move(r.error());
  }
  if (!host_ok) goto host_fail;
  fuel = split_fuel(s, s.fuel, 0);
  RELOAD_MEMORY();
  DISPATCH();
}

  // ---- moves, constants, variables ---------------------------------------------------------------------
// A group of copies, done in order; the `_a` form leaves the last copied value in the accumulator.
#define MOVE_HANDLERS(name, n)                                                              \
  L_##name:                                                                                 \
    for (int k_ = 0; k_ < (n); ++k_) SLOT(1 + 2 * k_) = SLOT(2 + 2 * k_);                   \
    NEXT(1 + 2 * (n));                                                                      \
  L_##name##_a:                                                                             \
    for (int k_ = 0; k_ < (n); ++k_) SLOT(1 + 2 * k_) = SLOT(2 + 2 * k_);                   \
    acc = SLOT(2 * (n) - 1);                                                                \
    NEXT(1 + 2 * (n));
  TAVRO_WASM_MOVE_OPS(MOVE_HANDLERS)
#undef MOVE_HANDLERS
L_add_imm:
  SLOT(1) = static_cast<std::uint32_t>(SLOT(2) + pc[3]);
  NEXT(4);
L_add3:
  SLOT(1) = static_cast<std::uint32_t>(SLOT(2) + SLOT(3) + pc[4]);
  NEXT(5);
L_const32:
  SLOT(1) = pc[2];
  NEXT(3);
L_const64:
  SLOT(1) = vt::i64::imm(pc + 2);
  NEXT(4);
L_select:
  SLOT(1) = static_cast<std::uint32_t>(SLOT(4)) ? SLOT(2) : SLOT(3);
  NEXT(5);
L_select_a:
  SLOT(1) = static_cast<std::uint32_t>(acc) ? SLOT(2) : SLOT(3);
  NEXT(5);
L_select_ii:
  SLOT(1) = static_cast<std::uint32_t>(SLOT(4)) ? pc[2] : pc[3];
  NEXT(5);
L_select_ii_a:
  SLOT(1) = static_cast<std::uint32_t>(acc) ? pc[2] : pc[3];
  NEXT(5);
L_global_get:
  SLOT(1) = inst->globals[pc[2]]->value;
  NEXT(3);
L_global_set:
  inst->globals[pc[1]]->value = SLOT(2);
  NEXT(3);
L_table_get: {
  TableInst* t = inst->tables[pc[2]];
  std::uint32_t i = static_cast<std::uint32_t>(SLOT(3));
  if (i >= t->elems.size()) TRAP(TrapCode::table_out_of_bounds);
  SLOT(1) = t->elems[i];
  NEXT(4);
}
L_table_set: {
  TableInst* t = inst->tables[pc[1]];
  std::uint32_t i = static_cast<std::uint32_t>(SLOT(2));
  if (i >= t->elems.size()) TRAP(TrapCode::table_out_of_bounds);
  t->elems[i] = SLOT(3);
  NEXT(4);
}
L_ref_is_null:
  SLOT(1) = SLOT(2) == 0 ? 1 : 0;
  NEXT(3);
L_ref_func:
  SLOT(1) = reinterpret_cast<std::uint64_t>(inst->funcs[pc[2]]);
  NEXT(3);

  // ---- memory --------------------------------------------------------------------------------------------
L_memory_size:
  SLOT(1) = inst->mem0->pages;
  NEXT(2);
L_memory_grow: {
  bool denied = false;
  std::int64_t r = memory_grow(*inst->mem0, static_cast<std::uint32_t>(SLOT(2)), denied);
  if (r < 0 && denied && s.limits.trap_on_denied_growth) TRAP(TrapCode::memory_grow_denied);
  SLOT(1) = static_cast<std::uint32_t>(r);
  RELOAD_MEMORY();
  NEXT(3);
}
#define LOAD_FORM(label, address, words)                                                    \
  label: {                                                                                  \
    const std::uint64_t ea = static_cast<std::uint64_t>(address) + pc[(words) - 1];         \
    if (ea + sizeof(M) > mem_size) [[unlikely]] TRAP(TrapCode::memory_out_of_bounds);       \
    M v;                                                                                    \
    std::memcpy(&v, mem + ea, sizeof v);                                                    \
    acc = R::put(static_cast<R::T>(v));                                                     \
    SLOT(1) = acc;                                                                          \
    NEXT(words);                                                                            \
  }
#define LOAD_HANDLER(name, opcode, M_, R_)                                                  \
  {                                                                                         \
    using M = M_;                                                                           \
    using R = vt::R_;                                                                       \
    LOAD_FORM(L_##name, static_cast<std::uint32_t>(SLOT(2)), 4)                             \
    LOAD_FORM(L_##name##_ss, static_cast<std::uint32_t>(SLOT(2) + SLOT(3)), 5)              \
    LOAD_FORM(L_##name##_si, static_cast<std::uint32_t>(SLOT(2) + pc[3]), 5)                \
    LOAD_FORM(L_##name##_a, static_cast<std::uint32_t>(acc), 4)                             \
    LOAD_FORM(L_##name##_sx, static_cast<std::uint32_t>(SLOT(2) + (SLOT(3) << pc[4])), 6)  \
    LOAD_FORM(L_##name##_xi, static_cast<std::uint32_t>((SLOT(2) << pc[3]) + pc[4]), 6)    \
    LOAD_FORM(L_##name##_ssi, static_cast<std::uint32_t>(SLOT(2) + SLOT(3) + pc[4]), 6)     \
  }
#define STORE_FORM(label, M, address, value, words)                                         \
  label: {                                                                                  \
    const std::uint64_t ea = static_cast<std::uint64_t>(address) + pc[(words) - 1];         \
    if (ea + sizeof(M) > mem_size) [[unlikely]] TRAP(TrapCode::memory_out_of_bounds);       \
    const M v = static_cast<M>(value);                                                      \
    std::memcpy(mem + ea, &v, sizeof v);                                                    \
    NEXT(words);                                                                            \
  }
#define STORE_HANDLER(name, opcode, M)                                                      \
  STORE_FORM(L_##name, M, static_cast<std::uint32_t>(SLOT(1)), SLOT(2), 4)                  \
  STORE_FORM(L_##name##_a, M, static_cast<std::uint32_t>(SLOT(1)), acc, 4)                  \
  STORE_FORM(L_##name##_si, M, static_cast<std::uint32_t>(SLOT(1) + pc[2]), SLOT(3), 5)     \
  STORE_FORM(L_##name##_si_a, M, static_cast<std::uint32_t>(SLOT(1) + pc[2]), acc, 5)
  TAVRO_WASM_LOAD_OPS(LOAD_HANDLER)
  TAVRO_WASM_STORE_OPS(STORE_HANDLER)
#undef LOAD_FORM
#undef LOAD_HANDLER
#undef STORE_FORM
#undef STORE_HANDLER

  // ---- numeric: every operand form of every operation, from the lists in ops.hpp ---------------------------
// The seven operand forms of a binary operation whose operands start `o` words after the destination:
// FORM(label, expression of a, expression of b, instruction words, ...).
#define OPERAND_FORMS(FORM, name, A, o, ...)                                                                        \
  FORM(L_##name##_ss, vt::A::get(SLOT((o) + 2)), vt::A::get(SLOT((o) + 3)), (o) + 4, __VA_ARGS__)                  \
  FORM(L_##name##_si, vt::A::get(SLOT((o) + 2)), vt::A::imm(pc + (o) + 3), (o) + 3 + vt::A::words, __VA_ARGS__)    \
  FORM(L_##name##_is, vt::A::imm(pc + (o) + 2), vt::A::get(SLOT((o) + 2 + vt::A::words)), (o) + 3 + vt::A::words, \
       __VA_ARGS__)                                                                                                 \
  FORM(L_##name##_as, vt::A::get(acc), vt::A::get(SLOT((o) + 3)), (o) + 4, __VA_ARGS__)                            \
  FORM(L_##name##_ai, vt::A::get(acc), vt::A::imm(pc + (o) + 3), (o) + 3 + vt::A::words, __VA_ARGS__)              \
  FORM(L_##name##_sa, vt::A::get(SLOT((o) + 2)), vt::A::get(acc), (o) + 4, __VA_ARGS__)                            \
  FORM(L_##name##_ia, vt::A::imm(pc + (o) + 2), vt::A::get(acc), (o) + 3 + vt::A::words, __VA_ARGS__)
// One operand form: `a` and `b` read as given, the result kept in the accumulator and the destination.
#define BINARY_FORM(label, a_expr, b_expr, words, A, R, check, expr)                        \
  label: {                                                                                  \
    const vt::A::T a = (a_expr), b = (b_expr);                                              \
    if (const TrapCode tc = (check); tc != TrapCode::none) [[unlikely]] TRAP(tc);           \
    acc = vt::R::put(static_cast<vt::R::T>(expr));                                          \
    SLOT(1) = acc;                                                                          \
    NEXT(words);                                                                            \
  }
#define BINARY_FORMS(name, A, R, check, expr) OPERAND_FORMS(BINARY_FORM, name, A, 0, A, R, check, expr)
// A chain: the inner operation of `a` and `b`, then the outer one of slot 2 and that.
#define CHAIN_FORM(label, a_expr, b_expr, words, outer, inner)                              \
  label: {                                                                                  \
    const std::uint32_t a = (a_expr), b = (b_expr);                                         \
    acc = fn_##outer(static_cast<std::uint32_t>(SLOT(2)), fn_##inner(a, b));                \
    SLOT(1) = acc;                                                                          \
    NEXT(words);                                                                            \
  }
#define SELECT_FORM(label, a_expr, b_expr, words, A, cond)                                  \
  label: {                                                                                  \
    const vt::A::T a = (a_expr), b = (b_expr);                                              \
    SLOT(1) = (cond) ? SLOT(2) : SLOT(3);                                                   \
    NEXT(words);                                                                            \
  }
#define SELECT_HANDLERS(name, opcode, A, R, expr) OPERAND_FORMS(SELECT_FORM, select_##name, A, 2, A, expr)
#define CHAIN_HANDLERS(outer, inner) OPERAND_FORMS(CHAIN_FORM, chain_##outer##_##inner, i32, 1, outer, inner)
#define BINARY_HANDLERS(name, opcode, A, R, expr) BINARY_FORMS(name, A, R, TrapCode::none, expr)
#define DIVIDE_HANDLERS(name, opcode, A, check, expr) BINARY_FORMS(name, A, A, check, expr)
#define UNARY_FORM(label, A, R, expr, a_expr)                                               \
  label: {                                                                                  \
    const vt::A::T a = (a_expr);                                                            \
    acc = vt::R::put(static_cast<vt::R::T>(expr));                                          \
    SLOT(1) = acc;                                                                          \
    NEXT(3);                                                                                \
  }
#define UNARY_HANDLERS(name, opcode, A, R, expr)                                            \
  UNARY_FORM(L_##name, A, R, expr, vt::A::get(SLOT(2)))                                     \
  UNARY_FORM(L_##name##_a, A, R, expr, vt::A::get(acc))
#define TRUNC_HANDLER(name, opcode, A, R, I)                                                \
  L_##name: {                                                                               \
    I out;                                                                                  \
    if (const TrapCode tc = trap_convert<I>(vt::A::get(SLOT(2)), out); tc != TrapCode::none) TRAP(tc); \
    SLOT(1) = vt::R::put(static_cast<vt::R::T>(out));                                       \
    NEXT(3);                                                                                \
  }
// Compare-and-branch: the offset word follows the operands.
#define BRANCH_FORM(label, A, cond, a_expr, b_expr, k)                                      \
  label: {                                                                                  \
    const vt::A::T a = (a_expr), b = (b_expr);                                              \
    BRANCH_IF(cond, k);                                                                     \
  }
#define BRANCH_SENSE(prefix, name, A, cond)                                                                        \
  BRANCH_FORM(L_##prefix##name##_ss, A, cond, vt::A::get(SLOT(1)), vt::A::get(SLOT(2)), 3)                         \
  BRANCH_FORM(L_##prefix##name##_si, A, cond, vt::A::get(SLOT(1)), vt::A::imm(pc + 2), 2 + vt::A::words)           \
  BRANCH_FORM(L_##prefix##name##_is, A, cond, vt::A::imm(pc + 1), vt::A::get(SLOT(1 + vt::A::words)),              \
              2 + vt::A::words)                                                                                    \
  BRANCH_FORM(L_##prefix##name##_as, A, cond, vt::A::get(acc), vt::A::get(SLOT(2)), 3)                             \
  BRANCH_FORM(L_##prefix##name##_ai, A, cond, vt::A::get(acc), vt::A::imm(pc + 2), 2 + vt::A::words)           \
  BRANCH_FORM(L_##prefix##name##_sa, A, cond, vt::A::get(SLOT(1)), vt::A::get(acc), 3)                             \
  BRANCH_FORM(L_##prefix##name##_ia, A, cond, vt::A::imm(pc + 1), vt::A::get(acc), 2 + vt::A::words)
#define BRANCH_HANDLERS(name, opcode, A, R, expr) \
  BRANCH_SENSE(brif_, name, A, expr)              \
  BRANCH_SENSE(brunless_, name, A, !(expr))
#define ADD_BRANCH_FORM(label, cond)                                                        \
  label: {                                                                                  \
    const std::uint32_t a = static_cast<std::uint32_t>(SLOT(2)) + pc[3], b = pc[4];         \
    acc = a;                                                                                \
    SLOT(1) = a;                                                                            \
    BRANCH_IF(cond, 5);                                                                     \
  }
#define ADD_BRANCH_HANDLERS(name, opcode, A, R, expr) \
  ADD_BRANCH_FORM(L_brif_add_##name, expr)            \
  ADD_BRANCH_FORM(L_brunless_add_##name, !(expr))
  TAVRO_WASM_COMPARE_OPS(BINARY_HANDLERS)
  TAVRO_WASM_ARITH_OPS(BINARY_HANDLERS)
  TAVRO_WASM_DIVIDE_OPS(DIVIDE_HANDLERS)
  TAVRO_WASM_UNARY_OPS(UNARY_HANDLERS)
  TAVRO_WASM_TRUNC_OPS(TRUNC_HANDLER)
  TAVRO_WASM_COMPARE_OPS(BRANCH_HANDLERS)
  TAVRO_WASM_COMPARE_I32_OPS(ADD_BRANCH_HANDLERS)
  TAVRO_WASM_CHAIN_OPS(CHAIN_HANDLERS)
  TAVRO_WASM_COMPARE_I32_OPS(SELECT_HANDLERS)
#undef SELECT_FORM
#undef SELECT_HANDLERS
#undef OPERAND_FORMS
#undef CHAIN_FORM
#undef CHAIN_HANDLERS
#undef BINARY_FORM
#undef BINARY_FORMS
#undef BINARY_HANDLERS
#undef DIVIDE_HANDLERS
#undef UNARY_FORM
#undef UNARY_HANDLERS
#undef TRUNC_HANDLER
#undef BRANCH_FORM
#undef BRANCH_SENSE
#undef BRANCH_HANDLERS
#undef ADD_BRANCH_FORM
#undef ADD_BRANCH_HANDLERS

  // ---- bulk memory and tables --------------------------------------------------------------------------------
L_memory_init: {
  const std::uint64_t n = static_cast<std::uint32_t>(SLOT(4)), src = static_cast<std::uint32_t>(SLOT(3)),
                      dst = static_cast<std::uint32_t>(SLOT(2));
  CHARGE(n);
  const DataSeg& seg = inst->m->datas[pc[1]];
  std::uint64_t seg_len = inst->data_dropped[pc[1]] ? 0 : seg.bytes.size();
  if (src + n > seg_len || dst + n > mem_size) TRAP(TrapCode::memory_out_of_bounds);
  if (n) std::memcpy(mem + dst, seg.bytes.data() + src, n);
  NEXT(5);
}
L_data_drop:
  inst->data_dropped[pc[1]] = 1;
  NEXT(2);
L_memory_copy: {
  const std::uint64_t n = static_cast<std::uint32_t>(SLOT(3)), src = static_cast<std::uint32_t>(SLOT(2)),
                      dst = static_cast<std::uint32_t>(SLOT(1));
  CHARGE(n);
  if (src + n > mem_size || dst + n > mem_size) TRAP(TrapCode::memory_out_of_bounds);
  if (n) std::memmove(mem + dst, mem + src, n);
  NEXT(4);
}
L_memory_fill: {
  const std::uint64_t n = static_cast<std::uint32_t>(SLOT(3)), dst = static_cast<std::uint32_t>(SLOT(1));
  const std::uint8_t val = static_cast<std::uint8_t>(SLOT(2));
  CHARGE(n);
  if (dst + n > mem_size) TRAP(TrapCode::memory_out_of_bounds);
  if (n) std::memset(mem + dst, val, n);
  NEXT(4);
}
L_table_init: {
  const std::uint64_t n = static_cast<std::uint32_t>(SLOT(5)), src = static_cast<std::uint32_t>(SLOT(4)),
                      dst = static_cast<std::uint32_t>(SLOT(3));
  CHARGE(n);
  const std::vector<std::uint64_t>& seg = inst->elems[pc[1]];
  TableInst* t = inst->tables[pc[2]];
  if (src + n > seg.size() || dst + n > t->elems.size()) TRAP(TrapCode::table_out_of_bounds);
  if (n) std::memmove(t->elems.data() + dst, seg.data() + src, n * sizeof(std::uint64_t));
  NEXT(6);
}
L_elem_drop:
  inst->elems[pc[1]].clear();
  inst->elems[pc[1]].shrink_to_fit();
  NEXT(2);
L_table_copy: {
  const std::uint64_t n = static_cast<std::uint32_t>(SLOT(5)), src = static_cast<std::uint32_t>(SLOT(4)),
                      dst = static_cast<std::uint32_t>(SLOT(3));
  CHARGE(n);
  TableInst* td = inst->tables[pc[1]];
  TableInst* ts = inst->tables[pc[2]];
  if (src + n > ts->elems.size() || dst + n > td->elems.size()) TRAP(TrapCode::table_out_of_bounds);
  if (n) std::memmove(td->elems.data() + dst, ts->elems.data() + src, n * sizeof(std::uint64_t));
  NEXT(6);
}
L_table_grow: {
  const std::uint32_t n = static_cast<std::uint32_t>(SLOT(4));
  const std::uint64_t init = SLOT(3);
  CHARGE(n);
  bool denied = false;
  std::int64_t r = table_grow(*inst->tables[pc[2]], n, init, denied);
  if (r < 0 && denied && s.limits.trap_on_denied_growth) TRAP(TrapCode::table_grow_denied);
  SLOT(1) = static_cast<std::uint32_t>(r);
  NEXT(5);
}
L_table_size:
  SLOT(1) = static_cast<std::uint32_t>(inst->tables[pc[2]]->elems.size());
  NEXT(3);
L_table_fill: {
  const std::uint64_t n = static_cast<std::uint32_t>(SLOT(4)), dst = static_cast<std::uint32_t>(SLOT(2));
  const std::uint64_t val = SLOT(3);
  CHARGE(n);
  TableInst* t = inst->tables[pc[1]];
  if (dst + n > t->elems.size()) TRAP(TrapCode::table_out_of_bounds);
  for (std::uint64_t k = 0; k < n; ++k) t->elems[dst + k] = val;
  NEXT(5);
}

done:
  s.fuel = fuel + s.fuel_reserve;
  s.fuel_reserve = 0;
  if (nr) std::memcpy(results, base, nr * sizeof(std::uint64_t));
  return {};

do_trap:
  s.fuel = fuel + s.fuel_reserve;
  s.fuel_reserve = 0;
  return std::unexpected(make_trap(trap));

host_fail:
  return std::unexpected(std::move(host_error));
#undef RELOAD_MEMORY
#undef DISPATCH
#undef NEXT
#undef TRAP
#undef CHARGE
#undef BRANCH_IF
#undef SLOT
#undef ZERO_LOCALS
}

}  // namespace

#ifdef TAVRO_PROFILE
ProfDump::~ProfDump() {
  static const char* names[] = {
#define TAVRO_OPNAME(name) #name,
      TAVRO_WASM_ALL_OP_NAMES
#undef TAVRO_OPNAME
  };
  const std::int32_t* off = handler_offsets();
  std::uint64_t total = 0;
  for (auto& [k, v] : g_prof) total += v;
  std::vector<std::pair<std::uint64_t, std::string>> rows;
  for (auto& [k, v] : g_prof)
    for (int i = 0; i < op_count_; ++i)
      if (off[i] == k) rows.push_back({v, names[i]});
  std::sort(rows.rbegin(), rows.rend());
  std::fprintf(stderr, "total %llu\n", static_cast<unsigned long long>(total));
  for (auto& [v, n] : rows) std::fprintf(stderr, "%8.2f%% %s\n", 100.0 * v / total, n.c_str());
  std::uint64_t hottest = 0;
  for (auto& [pc, v] : g_pc_prof) hottest = std::max(hottest, v);
  for (auto& [pc, v] : g_pc_prof) {
    if (v * 50 < hottest) continue;
    const char* name = "?";
    for (int i = 0; i < op_count_; ++i)
      if (off[i] == static_cast<std::int32_t>(*pc)) name = names[i];
    std::fprintf(stderr, "%p %10llu %-20s %d %d %d %d %d\n", static_cast<const void*>(pc),
                 static_cast<unsigned long long>(v), name, static_cast<int>(pc[1]), static_cast<int>(pc[2]),
                 static_cast<int>(pc[3]), static_cast<int>(pc[4]), static_cast<int>(pc[5]));
  }
}
#endif

const std::int32_t* handler_offsets() {
  static const std::int32_t* const table = [] {
    const std::int32_t* t = nullptr;
    (void)execute(nullptr, nullptr, nullptr, nullptr, &t);
    return t;
  }();
  return table;
}

Result<void> invoke(StoreImpl& s, FuncInst* entry, const std::uint64_t* args, std::uint64_t* results) {
  static_assert(sizeof(void*) == 8, "references are stored in 64-bit slots");
  return execute(&s, entry, args, results, nullptr);
}

}  // namespace tavro::wasm::detail
