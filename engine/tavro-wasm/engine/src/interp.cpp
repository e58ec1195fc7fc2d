// The interpreter: a computed-goto loop over the pre-decoded code. Wasm calls push explicit frames (no native
// recursion); the value stack and the frame stack have fixed sizes checked at every call.
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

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
// Returns the new slice; on a trap it holds all remaining fuel again, so the store's total is unchanged.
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
    return split_fuel(s, total, need);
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
template <class F>
inline F round_op(F x, F (*fn)(F)) {
  if (x != x) return x + x;
  return fn(x);
}
inline float f32_of(std::uint64_t v) { return std::bit_cast<float>(static_cast<std::uint32_t>(v)); }
inline double f64_of(std::uint64_t v) { return std::bit_cast<double>(v); }
inline std::uint64_t bits_of(float f) { return std::bit_cast<std::uint32_t>(f); }
inline std::uint64_t bits_of(double d) { return std::bit_cast<std::uint64_t>(d); }
inline std::uint32_t u32_of(std::uint64_t v) { return static_cast<std::uint32_t>(v); }
inline std::int32_t s32_of(std::uint64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }
inline std::int64_t s64_of(std::uint64_t v) { return static_cast<std::int64_t>(v); }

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

Result<void> invoke(StoreImpl& s, FuncInst* entry, const std::uint64_t* args, std::uint64_t* results) {
  static_assert(sizeof(void*) == 8, "references are stored in 64-bit slots");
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

  static const void* const labels[] = {
#define TAVRO_X(name) &&L_##name,
      TAVRO_WASM_ALL_OPS(TAVRO_X)
#undef TAVRO_X
  };
  static_assert(sizeof(labels) / sizeof(labels[0]) == op_count_);

  Frame* const frames = s.frames.get();
  const std::uint32_t max_depth = s.limits.max_call_depth;
  std::uint32_t depth = s.depth;
  std::uint64_t fuel = split_fuel(s, s.fuel, 0);
  TrapCode trap = TrapCode::none;
  Error host_error;

  InstanceImpl* inst = entry->inst;
  const CompiledFunc* cf = entry->code;
#if defined(__x86_64__) && !defined(__clang__)
  // GCC otherwise spills the frame pointer in this large function and reloads it for every local access.
  register std::uint64_t* fp asm("r12") = base;
#else
  std::uint64_t* fp = base;
#endif
  std::uint64_t* sp;
  const std::uint32_t* pc;
  const std::uint32_t* code_base = inst->code;
  std::uint8_t* mem = nullptr;
  std::uint64_t mem_size = 0;
  FuncInst* callee = nullptr;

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
#define DISPATCH() goto* labels[*pc]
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

  if (static_cast<std::size_t>(stack_end - fp) < static_cast<std::size_t>(cf->num_locals) + cf->max_height)
    return std::unexpected(make_trap(TrapCode::call_stack_exhausted));
  std::memset(fp + cf->num_params, 0, (cf->num_locals - cf->num_params) * sizeof(std::uint64_t));
  sp = fp + cf->num_locals;
  frames[depth++] = Frame{nullptr, nullptr, nullptr};
  pc = code_base + cf->code_offset;
  RELOAD_MEMORY();
  DISPATCH();

  // ---- control -------------------------------------------------------------------------------------
L_unreachable:
  TRAP(TrapCode::unreachable);
L_fuel: {
  std::uint32_t n = pc[1];
  if (fuel < n) [[unlikely]] {
    fuel = refuel(s, n, fuel, trap);
    if (trap != TrapCode::none) goto do_trap;
  }
  fuel -= n;
  NEXT(2);
}
L_jump:
  pc = code_base + pc[1];
  DISPATCH();
L_br: {
do_br:
  std::uint32_t arity = pc[3];
  std::uint64_t* dst = fp + pc[2];
  if (arity && dst != sp - arity) std::memmove(dst, sp - arity, arity * sizeof(std::uint64_t));
  sp = dst + arity;
  pc = code_base + pc[1];
  DISPATCH();
}
L_br_if:
  if (u32_of(*--sp) != 0) goto do_br;
  NEXT(4);
L_br_unless:
  if (u32_of(*--sp) == 0) {
    pc = code_base + pc[1];
    DISPATCH();
  }
  NEXT(2);
L_br_table: {
  std::uint32_t count = pc[1];
  std::uint32_t i = u32_of(*--sp);
  if (i > count) i = count;
  pc += 2 + i * 3 - 1;  // pc[1..3] now address the chosen target
  goto do_br;
}
L_ret: {
  std::uint32_t arity = pc[1];
  if (arity) std::memmove(fp, sp - arity, arity * sizeof(std::uint64_t));
  sp = fp + arity;
  Frame& fr = frames[--depth];
  if (!fr.ret_pc) goto done;
  pc = fr.ret_pc;
  fp = fr.fp;
  inst = fr.inst;
  code_base = inst->code;
  RELOAD_MEMORY();
  DISPATCH();
}
L_call:
  callee = inst->funcs[pc[1]];
  pc += 2;
  goto do_call;
L_call_indirect: {
  TableInst* t = inst->tables[pc[2]];
  std::uint32_t i = u32_of(*--sp);
  if (i >= t->elems.size()) TRAP(TrapCode::undefined_element);
  std::uint64_t ref = t->elems[i];
  if (ref == 0) TRAP(TrapCode::uninitialized_element);
  callee = reinterpret_cast<FuncInst*>(ref);
  const FuncType* want = &inst->m->types[pc[1]];
  if (callee->type != want && (callee->hash != inst->m->type_hashes[pc[1]] || !(*callee->type == *want)))
    TRAP(TrapCode::indirect_call_type_mismatch);
  pc += 3;
  goto do_call;
}
do_call: {
  if (depth >= max_depth) TRAP(TrapCode::call_stack_exhausted);
  const FuncType& ct = *callee->type;
  std::uint32_t nparams = static_cast<std::uint32_t>(ct.params.size());
  if (callee->code) {
    const CompiledFunc* ncf = callee->code;
    std::uint64_t* nfp = sp - nparams;
    if (static_cast<std::size_t>(stack_end - nfp) < static_cast<std::size_t>(ncf->num_locals) + ncf->max_height)
      TRAP(TrapCode::call_stack_exhausted);
    frames[depth++] = Frame{pc, fp, inst};
    fp = nfp;
    std::uint32_t extra = ncf->num_locals - ncf->num_params;
    for (std::uint32_t k = 0; k < extra; ++k) sp[k] = 0;
    sp = fp + ncf->num_locals;
    if (callee->inst != inst) {
      inst = callee->inst;
      code_base = inst->code;
      RELOAD_MEMORY();
    }
    pc = code_base + ncf->code_offset;
    DISPATCH();
  }
  // Host function: publish the execution state so a re-entrant call continues above it.
  std::uint32_t nresults = static_cast<std::uint32_t>(ct.results.size());
  std::uint64_t* args = sp - nparams;
  s.fuel = fuel + s.fuel_reserve;
  s.stack_top = args + std::max(nparams, nresults);
  s.depth = depth + 1;
  bool host_ok;
  {
    auto r = call_host(s, callee, inst, args);
    host_ok = r.has_value();
    if (!host_ok) host_error = std::move(r.error());
  }
  if (!host_ok) goto host_fail;
  fuel = split_fuel(s, s.fuel, 0);
  sp = args + nresults;
  RELOAD_MEMORY();
  DISPATCH();
}

  // ---- parametric and variables ----------------------------------------------------------------------
L_drop:
  --sp;
  NEXT(1);
L_select: {
  std::uint32_t c = u32_of(sp[-1]);
  sp -= 2;
  if (!c) sp[-1] = sp[0];
  NEXT(1);
}
L_local_get:
  *sp++ = fp[pc[1]];
  NEXT(2);
L_local_set:
  fp[pc[1]] = *--sp;
  NEXT(2);
L_local_tee:
  fp[pc[1]] = sp[-1];
  NEXT(2);
L_global_get:
  *sp++ = inst->globals[pc[1]]->value;
  NEXT(2);
L_global_set:
  inst->globals[pc[1]]->value = *--sp;
  NEXT(2);
L_table_get: {
  TableInst* t = inst->tables[pc[1]];
  std::uint32_t i = u32_of(sp[-1]);
  if (i >= t->elems.size()) TRAP(TrapCode::table_out_of_bounds);
  sp[-1] = t->elems[i];
  NEXT(2);
}
L_table_set: {
  TableInst* t = inst->tables[pc[1]];
  std::uint32_t i = u32_of(sp[-2]);
  if (i >= t->elems.size()) TRAP(TrapCode::table_out_of_bounds);
  t->elems[i] = sp[-1];
  sp -= 2;
  NEXT(2);
}

  // ---- memory --------------------------------------------------------------------------------------------
#define LOAD(T, expr)                                                    \
  {                                                                      \
    std::uint64_t ea = static_cast<std::uint64_t>(u32_of(sp[-1])) + pc[1]; \
    if (ea + sizeof(T) > mem_size) TRAP(TrapCode::memory_out_of_bounds); \
    T v;                                                                 \
    std::memcpy(&v, mem + ea, sizeof(T));                                \
    sp[-1] = (expr);                                                     \
    NEXT(2);                                                             \
  }
#define STORE(T, expr)                                                   \
  {                                                                      \
    std::uint64_t ea = static_cast<std::uint64_t>(u32_of(sp[-2])) + pc[1]; \
    if (ea + sizeof(T) > mem_size) TRAP(TrapCode::memory_out_of_bounds); \
    std::uint64_t x = sp[-1];                                            \
    T v = static_cast<T>(expr);                                          \
    std::memcpy(mem + ea, &v, sizeof(T));                                \
    sp -= 2;                                                             \
    NEXT(2);                                                             \
  }
L_i32_load: LOAD(std::uint32_t, v)
L_i64_load: LOAD(std::uint64_t, v)
L_f32_load: LOAD(std::uint32_t, v)
L_f64_load: LOAD(std::uint64_t, v)
L_i32_load8_s: LOAD(std::int8_t, static_cast<std::uint32_t>(static_cast<std::int32_t>(v)))
L_i32_load8_u: LOAD(std::uint8_t, v)
L_i32_load16_s: LOAD(std::int16_t, static_cast<std::uint32_t>(static_cast<std::int32_t>(v)))
L_i32_load16_u: LOAD(std::uint16_t, v)
L_i64_load8_s: LOAD(std::int8_t, static_cast<std::uint64_t>(static_cast<std::int64_t>(v)))
L_i64_load8_u: LOAD(std::uint8_t, v)
L_i64_load16_s: LOAD(std::int16_t, static_cast<std::uint64_t>(static_cast<std::int64_t>(v)))
L_i64_load16_u: LOAD(std::uint16_t, v)
L_i64_load32_s: LOAD(std::int32_t, static_cast<std::uint64_t>(static_cast<std::int64_t>(v)))
L_i64_load32_u: LOAD(std::uint32_t, v)
L_i32_store: STORE(std::uint32_t, x)
L_i64_store: STORE(std::uint64_t, x)
L_f32_store: STORE(std::uint32_t, x)
L_f64_store: STORE(std::uint64_t, x)
L_i32_store8: STORE(std::uint8_t, x)
L_i32_store16: STORE(std::uint16_t, x)
L_i64_store8: STORE(std::uint8_t, x)
L_i64_store16: STORE(std::uint16_t, x)
L_i64_store32: STORE(std::uint32_t, x)
#undef LOAD
#undef STORE

L_memory_size:
  *sp++ = inst->mem0->pages;
  NEXT(1);
L_memory_grow: {
  bool denied = false;
  std::int64_t r = memory_grow(*inst->mem0, u32_of(sp[-1]), denied);
  if (r < 0 && denied && s.limits.trap_on_denied_growth) TRAP(TrapCode::memory_grow_denied);
  sp[-1] = static_cast<std::uint32_t>(r);
  RELOAD_MEMORY();
  NEXT(1);
}
L_const32:
  *sp++ = pc[1];
  NEXT(2);
L_const64:
  *sp++ = static_cast<std::uint64_t>(pc[1]) | (static_cast<std::uint64_t>(pc[2]) << 32);
  NEXT(3);

  // ---- numeric ---------------------------------------------------------------------------------------------
#define UN(expr)          \
  {                       \
    std::uint64_t a = sp[-1]; \
    sp[-1] = (expr);      \
    NEXT(1);              \
  }
#define BIN(expr)             \
  {                           \
    std::uint64_t b = sp[-1]; \
    std::uint64_t a = sp[-2]; \
    --sp;                     \
    sp[-1] = (expr);          \
    NEXT(1);                  \
  }
L_i32_eqz: UN(u32_of(a) == 0)
L_i32_eq: BIN(u32_of(a) == u32_of(b))
L_i32_ne: BIN(u32_of(a) != u32_of(b))
L_i32_lt_s: BIN(s32_of(a) < s32_of(b))
L_i32_lt_u: BIN(u32_of(a) < u32_of(b))
L_i32_gt_s: BIN(s32_of(a) > s32_of(b))
L_i32_gt_u: BIN(u32_of(a) > u32_of(b))
L_i32_le_s: BIN(s32_of(a) <= s32_of(b))
L_i32_le_u: BIN(u32_of(a) <= u32_of(b))
L_i32_ge_s: BIN(s32_of(a) >= s32_of(b))
L_i32_ge_u: BIN(u32_of(a) >= u32_of(b))
L_i64_eqz: UN(a == 0)
L_i64_eq: BIN(a == b)
L_i64_ne: BIN(a != b)
L_i64_lt_s: BIN(s64_of(a) < s64_of(b))
L_i64_lt_u: BIN(a < b)
L_i64_gt_s: BIN(s64_of(a) > s64_of(b))
L_i64_gt_u: BIN(a > b)
L_i64_le_s: BIN(s64_of(a) <= s64_of(b))
L_i64_le_u: BIN(a <= b)
L_i64_ge_s: BIN(s64_of(a) >= s64_of(b))
L_i64_ge_u: BIN(a >= b)
L_f32_eq: BIN(f32_of(a) == f32_of(b))
L_f32_ne: BIN(f32_of(a) != f32_of(b))
L_f32_lt: BIN(f32_of(a) < f32_of(b))
L_f32_gt: BIN(f32_of(a) > f32_of(b))
L_f32_le: BIN(f32_of(a) <= f32_of(b))
L_f32_ge: BIN(f32_of(a) >= f32_of(b))
L_f64_eq: BIN(f64_of(a) == f64_of(b))
L_f64_ne: BIN(f64_of(a) != f64_of(b))
L_f64_lt: BIN(f64_of(a) < f64_of(b))
L_f64_gt: BIN(f64_of(a) > f64_of(b))
L_f64_le: BIN(f64_of(a) <= f64_of(b))
L_f64_ge: BIN(f64_of(a) >= f64_of(b))
L_i32_clz: UN(static_cast<std::uint32_t>(std::countl_zero(u32_of(a))))
L_i32_ctz: UN(static_cast<std::uint32_t>(std::countr_zero(u32_of(a))))
L_i32_popcnt: UN(static_cast<std::uint32_t>(std::popcount(u32_of(a))))
L_i32_add: BIN(static_cast<std::uint32_t>(u32_of(a) + u32_of(b)))
L_i32_sub: BIN(static_cast<std::uint32_t>(u32_of(a) - u32_of(b)))
L_i32_mul: BIN(static_cast<std::uint32_t>(u32_of(a) * u32_of(b)))
L_i32_div_s: {
  std::int32_t b = s32_of(sp[-1]), a = s32_of(sp[-2]);
  if (b == 0) TRAP(TrapCode::integer_divide_by_zero);
  if (a == std::numeric_limits<std::int32_t>::min() && b == -1) TRAP(TrapCode::integer_overflow);
  --sp;
  sp[-1] = static_cast<std::uint32_t>(a / b);
  NEXT(1);
}
L_i32_div_u: {
  std::uint32_t b = u32_of(sp[-1]), a = u32_of(sp[-2]);
  if (b == 0) TRAP(TrapCode::integer_divide_by_zero);
  --sp;
  sp[-1] = a / b;
  NEXT(1);
}
L_i32_rem_s: {
  std::int32_t b = s32_of(sp[-1]), a = s32_of(sp[-2]);
  if (b == 0) TRAP(TrapCode::integer_divide_by_zero);
  --sp;
  sp[-1] = b == -1 ? 0u : static_cast<std::uint32_t>(a % b);
  NEXT(1);
}
L_i32_rem_u: {
  std::uint32_t b = u32_of(sp[-1]), a = u32_of(sp[-2]);
  if (b == 0) TRAP(TrapCode::integer_divide_by_zero);
  --sp;
  sp[-1] = a % b;
  NEXT(1);
}
L_i32_and: BIN(u32_of(a) & u32_of(b))
L_i32_or: BIN(u32_of(a) | u32_of(b))
L_i32_xor: BIN(u32_of(a) ^ u32_of(b))
L_i32_shl: BIN(static_cast<std::uint32_t>(u32_of(a) << (b & 31)))
L_i32_shr_s: BIN(static_cast<std::uint32_t>(s32_of(a) >> (b & 31)))
L_i32_shr_u: BIN(u32_of(a) >> (b & 31))
L_i32_rotl: BIN(std::rotl(u32_of(a), static_cast<int>(b & 31)))
L_i32_rotr: BIN(std::rotr(u32_of(a), static_cast<int>(b & 31)))
L_i64_clz: UN(static_cast<std::uint64_t>(std::countl_zero(a)))
L_i64_ctz: UN(static_cast<std::uint64_t>(std::countr_zero(a)))
L_i64_popcnt: UN(static_cast<std::uint64_t>(std::popcount(a)))
L_i64_add: BIN(a + b)
L_i64_sub: BIN(a - b)
L_i64_mul: BIN(a * b)
L_i64_div_s: {
  std::int64_t b = s64_of(sp[-1]), a = s64_of(sp[-2]);
  if (b == 0) TRAP(TrapCode::integer_divide_by_zero);
  if (a == std::numeric_limits<std::int64_t>::min() && b == -1) TRAP(TrapCode::integer_overflow);
  --sp;
  sp[-1] = static_cast<std::uint64_t>(a / b);
  NEXT(1);
}
L_i64_div_u: {
  std::uint64_t b = sp[-1], a = sp[-2];
  if (b == 0) TRAP(TrapCode::integer_divide_by_zero);
  --sp;
  sp[-1] = a / b;
  NEXT(1);
}
L_i64_rem_s: {
  std::int64_t b = s64_of(sp[-1]), a = s64_of(sp[-2]);
  if (b == 0) TRAP(TrapCode::integer_divide_by_zero);
  --sp;
  sp[-1] = b == -1 ? 0u : static_cast<std::uint64_t>(a % b);
  NEXT(1);
}
L_i64_rem_u: {
  std::uint64_t b = sp[-1], a = sp[-2];
  if (b == 0) TRAP(TrapCode::integer_divide_by_zero);
  --sp;
  sp[-1] = a % b;
  NEXT(1);
}
L_i64_and: BIN(a & b)
L_i64_or: BIN(a | b)
L_i64_xor: BIN(a ^ b)
L_i64_shl: BIN(a << (b & 63))
L_i64_shr_s: BIN(static_cast<std::uint64_t>(s64_of(a) >> (b & 63)))
L_i64_shr_u: BIN(a >> (b & 63))
L_i64_rotl: BIN(std::rotl(a, static_cast<int>(b & 63)))
L_i64_rotr: BIN(std::rotr(a, static_cast<int>(b & 63)))
L_f32_abs: UN(u32_of(a) & 0x7FFFFFFFu)
L_f32_neg: UN(u32_of(a) ^ 0x80000000u)
L_f32_ceil: UN(bits_of(round_op<float>(f32_of(a), [](float v) { return std::ceil(v); })))
L_f32_floor: UN(bits_of(round_op<float>(f32_of(a), [](float v) { return std::floor(v); })))
L_f32_trunc: UN(bits_of(round_op<float>(f32_of(a), [](float v) { return std::trunc(v); })))
L_f32_nearest: UN(bits_of(round_op<float>(f32_of(a), [](float v) { return std::nearbyint(v); })))
L_f32_sqrt: UN(bits_of(std::sqrt(f32_of(a))))
L_f32_add: BIN(bits_of(f32_of(a) + f32_of(b)))
L_f32_sub: BIN(bits_of(f32_of(a) - f32_of(b)))
L_f32_mul: BIN(bits_of(f32_of(a) * f32_of(b)))
L_f32_div: BIN(bits_of(f32_of(a) / f32_of(b)))
L_f32_min: BIN(bits_of(wasm_min(f32_of(a), f32_of(b))))
L_f32_max: BIN(bits_of(wasm_max(f32_of(a), f32_of(b))))
L_f32_copysign: BIN((u32_of(a) & 0x7FFFFFFFu) | (u32_of(b) & 0x80000000u))
L_f64_abs: UN(a & 0x7FFFFFFFFFFFFFFFull)
L_f64_neg: UN(a ^ 0x8000000000000000ull)
L_f64_ceil: UN(bits_of(round_op<double>(f64_of(a), [](double v) { return std::ceil(v); })))
L_f64_floor: UN(bits_of(round_op<double>(f64_of(a), [](double v) { return std::floor(v); })))
L_f64_trunc: UN(bits_of(round_op<double>(f64_of(a), [](double v) { return std::trunc(v); })))
L_f64_nearest: UN(bits_of(round_op<double>(f64_of(a), [](double v) { return std::nearbyint(v); })))
L_f64_sqrt: UN(bits_of(std::sqrt(f64_of(a))))
L_f64_add: BIN(bits_of(f64_of(a) + f64_of(b)))
L_f64_sub: BIN(bits_of(f64_of(a) - f64_of(b)))
L_f64_mul: BIN(bits_of(f64_of(a) * f64_of(b)))
L_f64_div: BIN(bits_of(f64_of(a) / f64_of(b)))
L_f64_min: BIN(bits_of(wasm_min(f64_of(a), f64_of(b))))
L_f64_max: BIN(bits_of(wasm_max(f64_of(a), f64_of(b))))
L_f64_copysign: BIN((a & 0x7FFFFFFFFFFFFFFFull) | (b & 0x8000000000000000ull))
L_i32_wrap_i64: UN(u32_of(a))
#define TRAPCONV(I, F, of)                            \
  {                                                   \
    I out;                                            \
    TrapCode tc = trap_convert<I>(of(sp[-1]), out);   \
    if (tc != TrapCode::none) TRAP(tc);               \
    sp[-1] = static_cast<std::uint64_t>(static_cast<std::make_unsigned_t<I>>(out)); \
    NEXT(1);                                          \
  }
L_i32_trunc_f32_s: TRAPCONV(std::int32_t, float, f32_of)
L_i32_trunc_f32_u: TRAPCONV(std::uint32_t, float, f32_of)
L_i32_trunc_f64_s: TRAPCONV(std::int32_t, double, f64_of)
L_i32_trunc_f64_u: TRAPCONV(std::uint32_t, double, f64_of)
L_i64_extend_i32_s: UN(static_cast<std::uint64_t>(static_cast<std::int64_t>(s32_of(a))))
L_i64_extend_i32_u: UN(static_cast<std::uint64_t>(u32_of(a)))
L_i64_trunc_f32_s: TRAPCONV(std::int64_t, float, f32_of)
L_i64_trunc_f32_u: TRAPCONV(std::uint64_t, float, f32_of)
L_i64_trunc_f64_s: TRAPCONV(std::int64_t, double, f64_of)
L_i64_trunc_f64_u: TRAPCONV(std::uint64_t, double, f64_of)
#undef TRAPCONV
L_f32_convert_i32_s: UN(bits_of(static_cast<float>(s32_of(a))))
L_f32_convert_i32_u: UN(bits_of(static_cast<float>(u32_of(a))))
L_f32_convert_i64_s: UN(bits_of(static_cast<float>(s64_of(a))))
L_f32_convert_i64_u: UN(bits_of(static_cast<float>(a)))
L_f32_demote_f64: UN(bits_of(static_cast<float>(f64_of(a))))
L_f64_convert_i32_s: UN(bits_of(static_cast<double>(s32_of(a))))
L_f64_convert_i32_u: UN(bits_of(static_cast<double>(u32_of(a))))
L_f64_convert_i64_s: UN(bits_of(static_cast<double>(s64_of(a))))
L_f64_convert_i64_u: UN(bits_of(static_cast<double>(a)))
L_f64_promote_f32: UN(bits_of(static_cast<double>(f32_of(a))))
L_i32_reinterpret_f32: UN(u32_of(a))
L_i64_reinterpret_f64: NEXT(1);
L_f32_reinterpret_i32: UN(u32_of(a))
L_f64_reinterpret_i64: NEXT(1);
L_i32_extend8_s: UN(static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(a))))
L_i32_extend16_s: UN(static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(a))))
L_i64_extend8_s: UN(static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int8_t>(a))))
L_i64_extend16_s: UN(static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int16_t>(a))))
L_i64_extend32_s: UN(static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(a))))
L_i32_trunc_sat_f32_s: UN(static_cast<std::uint32_t>(sat_convert<std::int32_t>(f32_of(a))))
L_i32_trunc_sat_f32_u: UN(sat_convert<std::uint32_t>(f32_of(a)))
L_i32_trunc_sat_f64_s: UN(static_cast<std::uint32_t>(sat_convert<std::int32_t>(f64_of(a))))
L_i32_trunc_sat_f64_u: UN(sat_convert<std::uint32_t>(f64_of(a)))
L_i64_trunc_sat_f32_s: UN(static_cast<std::uint64_t>(sat_convert<std::int64_t>(f32_of(a))))
L_i64_trunc_sat_f32_u: UN(sat_convert<std::uint64_t>(f32_of(a)))
L_i64_trunc_sat_f64_s: UN(static_cast<std::uint64_t>(sat_convert<std::int64_t>(f64_of(a))))
L_i64_trunc_sat_f64_u: UN(sat_convert<std::uint64_t>(f64_of(a)))
#undef UN
#undef BIN

  // ---- references ------------------------------------------------------------------------------------------
L_ref_null:
  *sp++ = 0;
  NEXT(1);
L_ref_is_null:
  sp[-1] = sp[-1] == 0 ? 1 : 0;
  NEXT(1);
L_ref_func:
  *sp++ = reinterpret_cast<std::uint64_t>(inst->funcs[pc[1]]);
  NEXT(2);

  // ---- bulk memory and tables --------------------------------------------------------------------------------
#define CHARGE(n)                                    \
  do {                                               \
    if (fuel < (n)) [[unlikely]] {                   \
      fuel = refuel(s, (n), fuel, trap);             \
      if (trap != TrapCode::none) goto do_trap;      \
    }                                                \
    fuel -= (n);                                     \
  } while (0)
L_memory_init: {
  std::uint64_t n = u32_of(sp[-1]), src = u32_of(sp[-2]), dst = u32_of(sp[-3]);
  sp -= 3;
  CHARGE(n);
  const DataSeg& seg = inst->m->datas[pc[1]];
  std::uint64_t seg_len = inst->data_dropped[pc[1]] ? 0 : seg.bytes.size();
  if (src + n > seg_len || dst + n > mem_size) TRAP(TrapCode::memory_out_of_bounds);
  if (n) std::memcpy(mem + dst, seg.bytes.data() + src, n);
  NEXT(2);
}
L_data_drop:
  inst->data_dropped[pc[1]] = 1;
  NEXT(2);
L_memory_copy: {
  std::uint64_t n = u32_of(sp[-1]), src = u32_of(sp[-2]), dst = u32_of(sp[-3]);
  sp -= 3;
  CHARGE(n);
  if (src + n > mem_size || dst + n > mem_size) TRAP(TrapCode::memory_out_of_bounds);
  if (n) std::memmove(mem + dst, mem + src, n);
  NEXT(1);
}
L_memory_fill: {
  std::uint64_t n = u32_of(sp[-1]), dst = u32_of(sp[-3]);
  std::uint8_t val = static_cast<std::uint8_t>(sp[-2]);
  sp -= 3;
  CHARGE(n);
  if (dst + n > mem_size) TRAP(TrapCode::memory_out_of_bounds);
  if (n) std::memset(mem + dst, val, n);
  NEXT(1);
}
L_table_init: {
  std::uint64_t n = u32_of(sp[-1]), src = u32_of(sp[-2]), dst = u32_of(sp[-3]);
  sp -= 3;
  CHARGE(n);
  const std::vector<std::uint64_t>& seg = inst->elems[pc[1]];
  TableInst* t = inst->tables[pc[2]];
  if (src + n > seg.size() || dst + n > t->elems.size()) TRAP(TrapCode::table_out_of_bounds);
  if (n) std::memmove(t->elems.data() + dst, seg.data() + src, n * sizeof(std::uint64_t));
  NEXT(3);
}
L_elem_drop:
  inst->elems[pc[1]].clear();
  inst->elems[pc[1]].shrink_to_fit();
  NEXT(2);
L_table_copy: {
  std::uint64_t n = u32_of(sp[-1]), src = u32_of(sp[-2]), dst = u32_of(sp[-3]);
  sp -= 3;
  CHARGE(n);
  TableInst* td = inst->tables[pc[1]];
  TableInst* ts = inst->tables[pc[2]];
  if (src + n > ts->elems.size() || dst + n > td->elems.size()) TRAP(TrapCode::table_out_of_bounds);
  if (n) std::memmove(td->elems.data() + dst, ts->elems.data() + src, n * sizeof(std::uint64_t));
  NEXT(3);
}
L_table_grow: {
  std::uint32_t n = u32_of(sp[-1]);
  std::uint64_t init = sp[-2];
  --sp;
  CHARGE(n);
  bool denied = false;
  std::int64_t r = table_grow(*inst->tables[pc[1]], n, init, denied);
  if (r < 0 && denied && s.limits.trap_on_denied_growth) TRAP(TrapCode::table_grow_denied);
  sp[-1] = static_cast<std::uint32_t>(r);
  NEXT(2);
}
L_table_size:
  *sp++ = static_cast<std::uint32_t>(inst->tables[pc[1]]->elems.size());
  NEXT(2);
L_table_fill: {
  std::uint64_t n = u32_of(sp[-1]), dst = u32_of(sp[-3]);
  std::uint64_t val = sp[-2];
  sp -= 3;
  CHARGE(n);
  TableInst* t = inst->tables[pc[1]];
  if (dst + n > t->elems.size()) TRAP(TrapCode::table_out_of_bounds);
  for (std::uint64_t k = 0; k < n; ++k) t->elems[dst + k] = val;
  NEXT(2);
}
#undef CHARGE

  // ---- fused forms ----
L_i32_add_ll: { std::uint64_t a = fp[pc[1]], b = fp[pc[2]]; *sp++ = static_cast<std::uint32_t>(u32_of(a) + u32_of(b)); NEXT(3); }
L_i32_add_lc: { std::uint64_t a = fp[pc[1]], b = pc[2]; *sp++ = static_cast<std::uint32_t>(u32_of(a) + u32_of(b)); NEXT(3); }
L_i32_add_sc: { std::uint64_t a = sp[-1], b = pc[1]; sp[-1] = static_cast<std::uint32_t>(u32_of(a) + u32_of(b)); NEXT(2); }
L_i32_add_sl: { std::uint64_t a = sp[-1], b = fp[pc[1]]; sp[-1] = static_cast<std::uint32_t>(u32_of(a) + u32_of(b)); NEXT(2); }
L_i32_sub_ll: { std::uint64_t a = fp[pc[1]], b = fp[pc[2]]; *sp++ = static_cast<std::uint32_t>(u32_of(a) - u32_of(b)); NEXT(3); }
L_i32_sub_lc: { std::uint64_t a = fp[pc[1]], b = pc[2]; *sp++ = static_cast<std::uint32_t>(u32_of(a) - u32_of(b)); NEXT(3); }
L_i32_sub_sc: { std::uint64_t a = sp[-1], b = pc[1]; sp[-1] = static_cast<std::uint32_t>(u32_of(a) - u32_of(b)); NEXT(2); }
L_i32_sub_sl: { std::uint64_t a = sp[-1], b = fp[pc[1]]; sp[-1] = static_cast<std::uint32_t>(u32_of(a) - u32_of(b)); NEXT(2); }
L_i32_mul_ll: { std::uint64_t a = fp[pc[1]], b = fp[pc[2]]; *sp++ = static_cast<std::uint32_t>(u32_of(a) * u32_of(b)); NEXT(3); }
L_i32_mul_lc: { std::uint64_t a = fp[pc[1]], b = pc[2]; *sp++ = static_cast<std::uint32_t>(u32_of(a) * u32_of(b)); NEXT(3); }
L_i32_mul_sc: { std::uint64_t a = sp[-1], b = pc[1]; sp[-1] = static_cast<std::uint32_t>(u32_of(a) * u32_of(b)); NEXT(2); }
L_i32_mul_sl: { std::uint64_t a = sp[-1], b = fp[pc[1]]; sp[-1] = static_cast<std::uint32_t>(u32_of(a) * u32_of(b)); NEXT(2); }
L_i32_and_ll: { std::uint64_t a = fp[pc[1]], b = fp[pc[2]]; *sp++ = (u32_of(a) & u32_of(b)); NEXT(3); }
L_i32_and_lc: { std::uint64_t a = fp[pc[1]], b = pc[2]; *sp++ = (u32_of(a) & u32_of(b)); NEXT(3); }
L_i32_and_sc: { std::uint64_t a = sp[-1], b = pc[1]; sp[-1] = (u32_of(a) & u32_of(b)); NEXT(2); }
L_i32_and_sl: { std::uint64_t a = sp[-1], b = fp[pc[1]]; sp[-1] = (u32_of(a) & u32_of(b)); NEXT(2); }
L_i32_or_ll: { std::uint64_t a = fp[pc[1]], b = fp[pc[2]]; *sp++ = (u32_of(a) | u32_of(b)); NEXT(3); }
L_i32_or_lc: { std::uint64_t a = fp[pc[1]], b = pc[2]; *sp++ = (u32_of(a) | u32_of(b)); NEXT(3); }
L_i32_or_sc: { std::uint64_t a = sp[-1], b = pc[1]; sp[-1] = (u32_of(a) | u32_of(b)); NEXT(2); }
L_i32_or_sl: { std::uint64_t a = sp[-1], b = fp[pc[1]]; sp[-1] = (u32_of(a) | u32_of(b)); NEXT(2); }
L_i32_xor_ll: { std::uint64_t a = fp[pc[1]], b = fp[pc[2]]; *sp++ = (u32_of(a) ^ u32_of(b)); NEXT(3); }
L_i32_xor_lc: { std::uint64_t a = fp[pc[1]], b = pc[2]; *sp++ = (u32_of(a) ^ u32_of(b)); NEXT(3); }
L_i32_xor_sc: { std::uint64_t a = sp[-1], b = pc[1]; sp[-1] = (u32_of(a) ^ u32_of(b)); NEXT(2); }
L_i32_xor_sl: { std::uint64_t a = sp[-1], b = fp[pc[1]]; sp[-1] = (u32_of(a) ^ u32_of(b)); NEXT(2); }
L_i32_shl_ll: { std::uint64_t a = fp[pc[1]], b = fp[pc[2]]; *sp++ = static_cast<std::uint32_t>(u32_of(a) << (b & 31)); NEXT(3); }
L_i32_shl_lc: { std::uint64_t a = fp[pc[1]], b = pc[2]; *sp++ = static_cast<std::uint32_t>(u32_of(a) << (b & 31)); NEXT(3); }
L_i32_shl_sc: { std::uint64_t a = sp[-1], b = pc[1]; sp[-1] = static_cast<std::uint32_t>(u32_of(a) << (b & 31)); NEXT(2); }
L_i32_shl_sl: { std::uint64_t a = sp[-1], b = fp[pc[1]]; sp[-1] = static_cast<std::uint32_t>(u32_of(a) << (b & 31)); NEXT(2); }
L_i32_shr_s_ll: { std::uint64_t a = fp[pc[1]], b = fp[pc[2]]; *sp++ = static_cast<std::uint32_t>(s32_of(a) >> (b & 31)); NEXT(3); }
L_i32_shr_s_lc: { std::uint64_t a = fp[pc[1]], b = pc[2]; *sp++ = static_cast<std::uint32_t>(s32_of(a) >> (b & 31)); NEXT(3); }
L_i32_shr_s_sc: { std::uint64_t a = sp[-1], b = pc[1]; sp[-1] = static_cast<std::uint32_t>(s32_of(a) >> (b & 31)); NEXT(2); }
L_i32_shr_s_sl: { std::uint64_t a = sp[-1], b = fp[pc[1]]; sp[-1] = static_cast<std::uint32_t>(s32_of(a) >> (b & 31)); NEXT(2); }
L_i32_shr_u_ll: { std::uint64_t a = fp[pc[1]], b = fp[pc[2]]; *sp++ = (u32_of(a) >> (b & 31)); NEXT(3); }
L_i32_shr_u_lc: { std::uint64_t a = fp[pc[1]], b = pc[2]; *sp++ = (u32_of(a) >> (b & 31)); NEXT(3); }
L_i32_shr_u_sc: { std::uint64_t a = sp[-1], b = pc[1]; sp[-1] = (u32_of(a) >> (b & 31)); NEXT(2); }
L_i32_shr_u_sl: { std::uint64_t a = sp[-1], b = fp[pc[1]]; sp[-1] = (u32_of(a) >> (b & 31)); NEXT(2); }
L_i32_rotl_ll: { std::uint64_t a = fp[pc[1]], b = fp[pc[2]]; *sp++ = std::rotl(u32_of(a), static_cast<int>(b & 31)); NEXT(3); }
L_i32_rotl_lc: { std::uint64_t a = fp[pc[1]], b = pc[2]; *sp++ = std::rotl(u32_of(a), static_cast<int>(b & 31)); NEXT(3); }
L_i32_rotl_sc: { std::uint64_t a = sp[-1], b = pc[1]; sp[-1] = std::rotl(u32_of(a), static_cast<int>(b & 31)); NEXT(2); }
L_i32_rotl_sl: { std::uint64_t a = sp[-1], b = fp[pc[1]]; sp[-1] = std::rotl(u32_of(a), static_cast<int>(b & 31)); NEXT(2); }
L_i32_rotr_ll: { std::uint64_t a = fp[pc[1]], b = fp[pc[2]]; *sp++ = std::rotr(u32_of(a), static_cast<int>(b & 31)); NEXT(3); }
L_i32_rotr_lc: { std::uint64_t a = fp[pc[1]], b = pc[2]; *sp++ = std::rotr(u32_of(a), static_cast<int>(b & 31)); NEXT(3); }
L_i32_rotr_sc: { std::uint64_t a = sp[-1], b = pc[1]; sp[-1] = std::rotr(u32_of(a), static_cast<int>(b & 31)); NEXT(2); }
L_i32_rotr_sl: { std::uint64_t a = sp[-1], b = fp[pc[1]]; sp[-1] = std::rotr(u32_of(a), static_cast<int>(b & 31)); NEXT(2); }
L_i32_eq_ll: { std::uint64_t a = fp[pc[1]], b = fp[pc[2]]; *sp++ = static_cast<std::uint64_t>(u32_of(a) == u32_of(b)); NEXT(3); }
L_i32_eq_lc: { std::uint64_t a = fp[pc[1]], b = pc[2]; *sp++ = static_cast<std::uint64_t>(u32_of(a) == u32_of(b)); NEXT(3); }
L_i32_eq_sc: { std::uint64_t a = sp[-1], b = pc[1]; sp[-1] = static_cast<std::uint64_t>(u32_of(a) == u32_of(b)); NEXT(2); }
L_i32_eq_sl: { std::uint64_t a = sp[-1], b = fp[pc[1]]; sp[-1] = static_cast<std::uint64_t>(u32_of(a) == u32_of(b)); NEXT(2); }
L_i32_ne_ll: { std::uint64_t a = fp[pc[1]], b = fp[pc[2]]; *sp++ = static_cast<std::uint64_t>(u32_of(a) != u32_of(b)); NEXT(3); }
L_i32_ne_lc: { std::uint64_t a = fp[pc[1]], b = pc[2]; *sp++ = static_cast<std::uint64_t>(u32_of(a) != u32_of(b)); NEXT(3); }
L_i32_ne_sc: { std::uint64_t a = sp[-1], b = pc[1]; sp[-1] = static_cast<std::uint64_t>(u32_of(a) != u32_of(b)); NEXT(2); }
L_i32_ne_sl: { std::uint64_t a = sp[-1], b = fp[pc[1]]; sp[-1] = static_cast<std::uint64_t>(u32_of(a) != u32_of(b)); NEXT(2); }
L_i32_lt_s_ll: { std::uint64_t a = fp[pc[1]], b = fp[pc[2]]; *sp++ = static_cast<std::uint64_t>(s32_of(a) < s32_of(b)); NEXT(3); }
L_i32_lt_s_lc: { std::uint64_t a = fp[pc[1]], b = pc[2]; *sp++ = static_cast<std::uint64_t>(s32_of(a) < s32_of(b)); NEXT(3); }
L_i32_lt_s_sc: { std::uint64_t a = sp[-1], b = pc[1]; sp[-1] = static_cast<std::uint64_t>(s32_of(a) < s32_of(b)); NEXT(2); }
L_i32_lt_s_sl: { std::uint64_t a = sp[-1], b = fp[pc[1]]; sp[-1] = static_cast<std::uint64_t>(s32_of(a) < s32_of(b)); NEXT(2); }
L_i32_lt_u_ll: { std::uint64_t a = fp[pc[1]], b = fp[pc[2]]; *sp++ = static_cast<std::uint64_t>(u32_of(a) < u32_of(b)); NEXT(3); }
L_i32_lt_u_lc: { std::uint64_t a = fp[pc[1]], b = pc[2]; *sp++ = static_cast<std::uint64_t>(u32_of(a) < u32_of(b)); NEXT(3); }
L_i32_lt_u_sc: { std::uint64_t a = sp[-1], b = pc[1]; sp[-1] = static_cast<std::uint64_t>(u32_of(a) < u32_of(b)); NEXT(2); }
L_i32_lt_u_sl: { std::uint64_t a = sp[-1], b = fp[pc[1]]; sp[-1] = static_cast<std::uint64_t>(u32_of(a) < u32_of(b)); NEXT(2); }
L_i32_gt_s_ll: { std::uint64_t a = fp[pc[1]], b = fp[pc[2]]; *sp++ = static_cast<std::uint64_t>(s32_of(a) > s32_of(b)); NEXT(3); }
L_i32_gt_s_lc: { std::uint64_t a = fp[pc[1]], b = pc[2]; *sp++ = static_cast<std::uint64_t>(s32_of(a) > s32_of(b)); NEXT(3); }
L_i32_gt_s_sc: { std::uint64_t a = sp[-1], b = pc[1]; sp[-1] = static_cast<std::uint64_t>(s32_of(a) > s32_of(b)); NEXT(2); }
L_i32_gt_s_sl: { std::uint64_t a = sp[-1], b = fp[pc[1]]; sp[-1] = static_cast<std::uint64_t>(s32_of(a) > s32_of(b)); NEXT(2); }
L_i32_gt_u_ll: { std::uint64_t a = fp[pc[1]], b = fp[pc[2]]; *sp++ = static_cast<std::uint64_t>(u32_of(a) > u32_of(b)); NEXT(3); }
L_i32_gt_u_lc: { std::uint64_t a = fp[pc[1]], b = pc[2]; *sp++ = static_cast<std::uint64_t>(u32_of(a) > u32_of(b)); NEXT(3); }
L_i32_gt_u_sc: { std::uint64_t a = sp[-1], b = pc[1]; sp[-1] = static_cast<std::uint64_t>(u32_of(a) > u32_of(b)); NEXT(2); }
L_i32_gt_u_sl: { std::uint64_t a = sp[-1], b = fp[pc[1]]; sp[-1] = static_cast<std::uint64_t>(u32_of(a) > u32_of(b)); NEXT(2); }
L_i32_le_s_ll: { std::uint64_t a = fp[pc[1]], b = fp[pc[2]]; *sp++ = static_cast<std::uint64_t>(s32_of(a) <= s32_of(b)); NEXT(3); }
L_i32_le_s_lc: { std::uint64_t a = fp[pc[1]], b = pc[2]; *sp++ = static_cast<std::uint64_t>(s32_of(a) <= s32_of(b)); NEXT(3); }
L_i32_le_s_sc: { std::uint64_t a = sp[-1], b = pc[1]; sp[-1] = static_cast<std::uint64_t>(s32_of(a) <= s32_of(b)); NEXT(2); }
L_i32_le_s_sl: { std::uint64_t a = sp[-1], b = fp[pc[1]]; sp[-1] = static_cast<std::uint64_t>(s32_of(a) <= s32_of(b)); NEXT(2); }
L_i32_le_u_ll: { std::uint64_t a = fp[pc[1]], b = fp[pc[2]]; *sp++ = static_cast<std::uint64_t>(u32_of(a) <= u32_of(b)); NEXT(3); }
L_i32_le_u_lc: { std::uint64_t a = fp[pc[1]], b = pc[2]; *sp++ = static_cast<std::uint64_t>(u32_of(a) <= u32_of(b)); NEXT(3); }
L_i32_le_u_sc: { std::uint64_t a = sp[-1], b = pc[1]; sp[-1] = static_cast<std::uint64_t>(u32_of(a) <= u32_of(b)); NEXT(2); }
L_i32_le_u_sl: { std::uint64_t a = sp[-1], b = fp[pc[1]]; sp[-1] = static_cast<std::uint64_t>(u32_of(a) <= u32_of(b)); NEXT(2); }
L_i32_ge_s_ll: { std::uint64_t a = fp[pc[1]], b = fp[pc[2]]; *sp++ = static_cast<std::uint64_t>(s32_of(a) >= s32_of(b)); NEXT(3); }
L_i32_ge_s_lc: { std::uint64_t a = fp[pc[1]], b = pc[2]; *sp++ = static_cast<std::uint64_t>(s32_of(a) >= s32_of(b)); NEXT(3); }
L_i32_ge_s_sc: { std::uint64_t a = sp[-1], b = pc[1]; sp[-1] = static_cast<std::uint64_t>(s32_of(a) >= s32_of(b)); NEXT(2); }
L_i32_ge_s_sl: { std::uint64_t a = sp[-1], b = fp[pc[1]]; sp[-1] = static_cast<std::uint64_t>(s32_of(a) >= s32_of(b)); NEXT(2); }
L_i32_ge_u_ll: { std::uint64_t a = fp[pc[1]], b = fp[pc[2]]; *sp++ = static_cast<std::uint64_t>(u32_of(a) >= u32_of(b)); NEXT(3); }
L_i32_ge_u_lc: { std::uint64_t a = fp[pc[1]], b = pc[2]; *sp++ = static_cast<std::uint64_t>(u32_of(a) >= u32_of(b)); NEXT(3); }
L_i32_ge_u_sc: { std::uint64_t a = sp[-1], b = pc[1]; sp[-1] = static_cast<std::uint64_t>(u32_of(a) >= u32_of(b)); NEXT(2); }
L_i32_ge_u_sl: { std::uint64_t a = sp[-1], b = fp[pc[1]]; sp[-1] = static_cast<std::uint64_t>(u32_of(a) >= u32_of(b)); NEXT(2); }

  // ---- compare and branch ----
L_br_if_fast:
  if (u32_of(*--sp) != 0) {
    pc = code_base + pc[1];
    DISPATCH();
  }
  NEXT(2);
L_brif_i32_eq_ll: { std::uint64_t a = fp[pc[1]], b = fp[pc[2]]; if (u32_of(a) == u32_of(b)) { pc = code_base + pc[3]; DISPATCH(); } NEXT(4); }
L_brif_i32_eq_lc: { std::uint64_t a = fp[pc[1]], b = pc[2]; if (u32_of(a) == u32_of(b)) { pc = code_base + pc[3]; DISPATCH(); } NEXT(4); }
L_brif_i32_eq_sc: { std::uint64_t a = *--sp, b = pc[1]; if (u32_of(a) == u32_of(b)) { pc = code_base + pc[2]; DISPATCH(); } NEXT(3); }
L_brif_i32_eq_sl: { std::uint64_t a = *--sp, b = fp[pc[1]]; if (u32_of(a) == u32_of(b)) { pc = code_base + pc[2]; DISPATCH(); } NEXT(3); }
L_brif_i32_ne_ll: { std::uint64_t a = fp[pc[1]], b = fp[pc[2]]; if (u32_of(a) != u32_of(b)) { pc = code_base + pc[3]; DISPATCH(); } NEXT(4); }
L_brif_i32_ne_lc: { std::uint64_t a = fp[pc[1]], b = pc[2]; if (u32_of(a) != u32_of(b)) { pc = code_base + pc[3]; DISPATCH(); } NEXT(4); }
L_brif_i32_ne_sc: { std::uint64_t a = *--sp, b = pc[1]; if (u32_of(a) != u32_of(b)) { pc = code_base + pc[2]; DISPATCH(); } NEXT(3); }
L_brif_i32_ne_sl: { std::uint64_t a = *--sp, b = fp[pc[1]]; if (u32_of(a) != u32_of(b)) { pc = code_base + pc[2]; DISPATCH(); } NEXT(3); }
L_brif_i32_lt_s_ll: { std::uint64_t a = fp[pc[1]], b = fp[pc[2]]; if (s32_of(a) < s32_of(b)) { pc = code_base + pc[3]; DISPATCH(); } NEXT(4); }
L_brif_i32_lt_s_lc: { std::uint64_t a = fp[pc[1]], b = pc[2]; if (s32_of(a) < s32_of(b)) { pc = code_base + pc[3]; DISPATCH(); } NEXT(4); }
L_brif_i32_lt_s_sc: { std::uint64_t a = *--sp, b = pc[1]; if (s32_of(a) < s32_of(b)) { pc = code_base + pc[2]; DISPATCH(); } NEXT(3); }
L_brif_i32_lt_s_sl: { std::uint64_t a = *--sp, b = fp[pc[1]]; if (s32_of(a) < s32_of(b)) { pc = code_base + pc[2]; DISPATCH(); } NEXT(3); }
L_brif_i32_lt_u_ll: { std::uint64_t a = fp[pc[1]], b = fp[pc[2]]; if (u32_of(a) < u32_of(b)) { pc = code_base + pc[3]; DISPATCH(); } NEXT(4); }
L_brif_i32_lt_u_lc: { std::uint64_t a = fp[pc[1]], b = pc[2]; if (u32_of(a) < u32_of(b)) { pc = code_base + pc[3]; DISPATCH(); } NEXT(4); }
L_brif_i32_lt_u_sc: { std::uint64_t a = *--sp, b = pc[1]; if (u32_of(a) < u32_of(b)) { pc = code_base + pc[2]; DISPATCH(); } NEXT(3); }
L_brif_i32_lt_u_sl: { std::uint64_t a = *--sp, b = fp[pc[1]]; if (u32_of(a) < u32_of(b)) { pc = code_base + pc[2]; DISPATCH(); } NEXT(3); }
L_brif_i32_gt_s_ll: { std::uint64_t a = fp[pc[1]], b = fp[pc[2]]; if (s32_of(a) > s32_of(b)) { pc = code_base + pc[3]; DISPATCH(); } NEXT(4); }
L_brif_i32_gt_s_lc: { std::uint64_t a = fp[pc[1]], b = pc[2]; if (s32_of(a) > s32_of(b)) { pc = code_base + pc[3]; DISPATCH(); } NEXT(4); }
L_brif_i32_gt_s_sc: { std::uint64_t a = *--sp, b = pc[1]; if (s32_of(a) > s32_of(b)) { pc = code_base + pc[2]; DISPATCH(); } NEXT(3); }
L_brif_i32_gt_s_sl: { std::uint64_t a = *--sp, b = fp[pc[1]]; if (s32_of(a) > s32_of(b)) { pc = code_base + pc[2]; DISPATCH(); } NEXT(3); }
L_brif_i32_gt_u_ll: { std::uint64_t a = fp[pc[1]], b = fp[pc[2]]; if (u32_of(a) > u32_of(b)) { pc = code_base + pc[3]; DISPATCH(); } NEXT(4); }
L_brif_i32_gt_u_lc: { std::uint64_t a = fp[pc[1]], b = pc[2]; if (u32_of(a) > u32_of(b)) { pc = code_base + pc[3]; DISPATCH(); } NEXT(4); }
L_brif_i32_gt_u_sc: { std::uint64_t a = *--sp, b = pc[1]; if (u32_of(a) > u32_of(b)) { pc = code_base + pc[2]; DISPATCH(); } NEXT(3); }
L_brif_i32_gt_u_sl: { std::uint64_t a = *--sp, b = fp[pc[1]]; if (u32_of(a) > u32_of(b)) { pc = code_base + pc[2]; DISPATCH(); } NEXT(3); }
L_brif_i32_le_s_ll: { std::uint64_t a = fp[pc[1]], b = fp[pc[2]]; if (s32_of(a) <= s32_of(b)) { pc = code_base + pc[3]; DISPATCH(); } NEXT(4); }
L_brif_i32_le_s_lc: { std::uint64_t a = fp[pc[1]], b = pc[2]; if (s32_of(a) <= s32_of(b)) { pc = code_base + pc[3]; DISPATCH(); } NEXT(4); }
L_brif_i32_le_s_sc: { std::uint64_t a = *--sp, b = pc[1]; if (s32_of(a) <= s32_of(b)) { pc = code_base + pc[2]; DISPATCH(); } NEXT(3); }
L_brif_i32_le_s_sl: { std::uint64_t a = *--sp, b = fp[pc[1]]; if (s32_of(a) <= s32_of(b)) { pc = code_base + pc[2]; DISPATCH(); } NEXT(3); }
L_brif_i32_le_u_ll: { std::uint64_t a = fp[pc[1]], b = fp[pc[2]]; if (u32_of(a) <= u32_of(b)) { pc = code_base + pc[3]; DISPATCH(); } NEXT(4); }
L_brif_i32_le_u_lc: { std::uint64_t a = fp[pc[1]], b = pc[2]; if (u32_of(a) <= u32_of(b)) { pc = code_base + pc[3]; DISPATCH(); } NEXT(4); }
L_brif_i32_le_u_sc: { std::uint64_t a = *--sp, b = pc[1]; if (u32_of(a) <= u32_of(b)) { pc = code_base + pc[2]; DISPATCH(); } NEXT(3); }
L_brif_i32_le_u_sl: { std::uint64_t a = *--sp, b = fp[pc[1]]; if (u32_of(a) <= u32_of(b)) { pc = code_base + pc[2]; DISPATCH(); } NEXT(3); }
L_brif_i32_ge_s_ll: { std::uint64_t a = fp[pc[1]], b = fp[pc[2]]; if (s32_of(a) >= s32_of(b)) { pc = code_base + pc[3]; DISPATCH(); } NEXT(4); }
L_brif_i32_ge_s_lc: { std::uint64_t a = fp[pc[1]], b = pc[2]; if (s32_of(a) >= s32_of(b)) { pc = code_base + pc[3]; DISPATCH(); } NEXT(4); }
L_brif_i32_ge_s_sc: { std::uint64_t a = *--sp, b = pc[1]; if (s32_of(a) >= s32_of(b)) { pc = code_base + pc[2]; DISPATCH(); } NEXT(3); }
L_brif_i32_ge_s_sl: { std::uint64_t a = *--sp, b = fp[pc[1]]; if (s32_of(a) >= s32_of(b)) { pc = code_base + pc[2]; DISPATCH(); } NEXT(3); }
L_brif_i32_ge_u_ll: { std::uint64_t a = fp[pc[1]], b = fp[pc[2]]; if (u32_of(a) >= u32_of(b)) { pc = code_base + pc[3]; DISPATCH(); } NEXT(4); }
L_brif_i32_ge_u_lc: { std::uint64_t a = fp[pc[1]], b = pc[2]; if (u32_of(a) >= u32_of(b)) { pc = code_base + pc[3]; DISPATCH(); } NEXT(4); }
L_brif_i32_ge_u_sc: { std::uint64_t a = *--sp, b = pc[1]; if (u32_of(a) >= u32_of(b)) { pc = code_base + pc[2]; DISPATCH(); } NEXT(3); }
L_brif_i32_ge_u_sl: { std::uint64_t a = *--sp, b = fp[pc[1]]; if (u32_of(a) >= u32_of(b)) { pc = code_base + pc[2]; DISPATCH(); } NEXT(3); }

  // ---- fused arithmetic into locals ----
L_i32_add_ll_set: { std::uint64_t a = fp[pc[1]], b = fp[pc[2]]; fp[pc[3]] = static_cast<std::uint32_t>(u32_of(a) + u32_of(b)); NEXT(4); }
L_i32_add_ll_tee: { std::uint64_t a = fp[pc[1]], b = fp[pc[2]]; std::uint64_t v = static_cast<std::uint32_t>(u32_of(a) + u32_of(b)); fp[pc[3]] = v; *sp++ = v; NEXT(4); }
L_i32_add_lc_set: { std::uint64_t a = fp[pc[1]], b = pc[2]; fp[pc[3]] = static_cast<std::uint32_t>(u32_of(a) + u32_of(b)); NEXT(4); }
L_i32_add_lc_tee: { std::uint64_t a = fp[pc[1]], b = pc[2]; std::uint64_t v = static_cast<std::uint32_t>(u32_of(a) + u32_of(b)); fp[pc[3]] = v; *sp++ = v; NEXT(4); }
L_i32_add_sc_set: { std::uint64_t a = *--sp, b = pc[1]; fp[pc[2]] = static_cast<std::uint32_t>(u32_of(a) + u32_of(b)); NEXT(3); }
L_i32_add_sc_tee: { std::uint64_t a = sp[-1], b = pc[1]; std::uint64_t v = static_cast<std::uint32_t>(u32_of(a) + u32_of(b)); fp[pc[2]] = v; sp[-1] = v; NEXT(3); }
L_i32_add_sl_set: { std::uint64_t a = *--sp, b = fp[pc[1]]; fp[pc[2]] = static_cast<std::uint32_t>(u32_of(a) + u32_of(b)); NEXT(3); }
L_i32_add_sl_tee: { std::uint64_t a = sp[-1], b = fp[pc[1]]; std::uint64_t v = static_cast<std::uint32_t>(u32_of(a) + u32_of(b)); fp[pc[2]] = v; sp[-1] = v; NEXT(3); }
L_i32_sub_ll_set: { std::uint64_t a = fp[pc[1]], b = fp[pc[2]]; fp[pc[3]] = static_cast<std::uint32_t>(u32_of(a) - u32_of(b)); NEXT(4); }
L_i32_sub_ll_tee: { std::uint64_t a = fp[pc[1]], b = fp[pc[2]]; std::uint64_t v = static_cast<std::uint32_t>(u32_of(a) - u32_of(b)); fp[pc[3]] = v; *sp++ = v; NEXT(4); }
L_i32_sub_lc_set: { std::uint64_t a = fp[pc[1]], b = pc[2]; fp[pc[3]] = static_cast<std::uint32_t>(u32_of(a) - u32_of(b)); NEXT(4); }
L_i32_sub_lc_tee: { std::uint64_t a = fp[pc[1]], b = pc[2]; std::uint64_t v = static_cast<std::uint32_t>(u32_of(a) - u32_of(b)); fp[pc[3]] = v; *sp++ = v; NEXT(4); }
L_i32_sub_sc_set: { std::uint64_t a = *--sp, b = pc[1]; fp[pc[2]] = static_cast<std::uint32_t>(u32_of(a) - u32_of(b)); NEXT(3); }
L_i32_sub_sc_tee: { std::uint64_t a = sp[-1], b = pc[1]; std::uint64_t v = static_cast<std::uint32_t>(u32_of(a) - u32_of(b)); fp[pc[2]] = v; sp[-1] = v; NEXT(3); }
L_i32_sub_sl_set: { std::uint64_t a = *--sp, b = fp[pc[1]]; fp[pc[2]] = static_cast<std::uint32_t>(u32_of(a) - u32_of(b)); NEXT(3); }
L_i32_sub_sl_tee: { std::uint64_t a = sp[-1], b = fp[pc[1]]; std::uint64_t v = static_cast<std::uint32_t>(u32_of(a) - u32_of(b)); fp[pc[2]] = v; sp[-1] = v; NEXT(3); }
L_i32_mul_ll_set: { std::uint64_t a = fp[pc[1]], b = fp[pc[2]]; fp[pc[3]] = static_cast<std::uint32_t>(u32_of(a) * u32_of(b)); NEXT(4); }
L_i32_mul_ll_tee: { std::uint64_t a = fp[pc[1]], b = fp[pc[2]]; std::uint64_t v = static_cast<std::uint32_t>(u32_of(a) * u32_of(b)); fp[pc[3]] = v; *sp++ = v; NEXT(4); }
L_i32_mul_lc_set: { std::uint64_t a = fp[pc[1]], b = pc[2]; fp[pc[3]] = static_cast<std::uint32_t>(u32_of(a) * u32_of(b)); NEXT(4); }
L_i32_mul_lc_tee: { std::uint64_t a = fp[pc[1]], b = pc[2]; std::uint64_t v = static_cast<std::uint32_t>(u32_of(a) * u32_of(b)); fp[pc[3]] = v; *sp++ = v; NEXT(4); }
L_i32_mul_sc_set: { std::uint64_t a = *--sp, b = pc[1]; fp[pc[2]] = static_cast<std::uint32_t>(u32_of(a) * u32_of(b)); NEXT(3); }
L_i32_mul_sc_tee: { std::uint64_t a = sp[-1], b = pc[1]; std::uint64_t v = static_cast<std::uint32_t>(u32_of(a) * u32_of(b)); fp[pc[2]] = v; sp[-1] = v; NEXT(3); }
L_i32_mul_sl_set: { std::uint64_t a = *--sp, b = fp[pc[1]]; fp[pc[2]] = static_cast<std::uint32_t>(u32_of(a) * u32_of(b)); NEXT(3); }
L_i32_mul_sl_tee: { std::uint64_t a = sp[-1], b = fp[pc[1]]; std::uint64_t v = static_cast<std::uint32_t>(u32_of(a) * u32_of(b)); fp[pc[2]] = v; sp[-1] = v; NEXT(3); }
L_i32_and_ll_set: { std::uint64_t a = fp[pc[1]], b = fp[pc[2]]; fp[pc[3]] = (u32_of(a) & u32_of(b)); NEXT(4); }
L_i32_and_ll_tee: { std::uint64_t a = fp[pc[1]], b = fp[pc[2]]; std::uint64_t v = (u32_of(a) & u32_of(b)); fp[pc[3]] = v; *sp++ = v; NEXT(4); }
L_i32_and_lc_set: { std::uint64_t a = fp[pc[1]], b = pc[2]; fp[pc[3]] = (u32_of(a) & u32_of(b)); NEXT(4); }
L_i32_and_lc_tee: { std::uint64_t a = fp[pc[1]], b = pc[2]; std::uint64_t v = (u32_of(a) & u32_of(b)); fp[pc[3]] = v; *sp++ = v; NEXT(4); }
L_i32_and_sc_set: { std::uint64_t a = *--sp, b = pc[1]; fp[pc[2]] = (u32_of(a) & u32_of(b)); NEXT(3); }
L_i32_and_sc_tee: { std::uint64_t a = sp[-1], b = pc[1]; std::uint64_t v = (u32_of(a) & u32_of(b)); fp[pc[2]] = v; sp[-1] = v; NEXT(3); }
L_i32_and_sl_set: { std::uint64_t a = *--sp, b = fp[pc[1]]; fp[pc[2]] = (u32_of(a) & u32_of(b)); NEXT(3); }
L_i32_and_sl_tee: { std::uint64_t a = sp[-1], b = fp[pc[1]]; std::uint64_t v = (u32_of(a) & u32_of(b)); fp[pc[2]] = v; sp[-1] = v; NEXT(3); }
L_i32_or_ll_set: { std::uint64_t a = fp[pc[1]], b = fp[pc[2]]; fp[pc[3]] = (u32_of(a) | u32_of(b)); NEXT(4); }
L_i32_or_ll_tee: { std::uint64_t a = fp[pc[1]], b = fp[pc[2]]; std::uint64_t v = (u32_of(a) | u32_of(b)); fp[pc[3]] = v; *sp++ = v; NEXT(4); }
L_i32_or_lc_set: { std::uint64_t a = fp[pc[1]], b = pc[2]; fp[pc[3]] = (u32_of(a) | u32_of(b)); NEXT(4); }
L_i32_or_lc_tee: { std::uint64_t a = fp[pc[1]], b = pc[2]; std::uint64_t v = (u32_of(a) | u32_of(b)); fp[pc[3]] = v; *sp++ = v; NEXT(4); }
L_i32_or_sc_set: { std::uint64_t a = *--sp, b = pc[1]; fp[pc[2]] = (u32_of(a) | u32_of(b)); NEXT(3); }
L_i32_or_sc_tee: { std::uint64_t a = sp[-1], b = pc[1]; std::uint64_t v = (u32_of(a) | u32_of(b)); fp[pc[2]] = v; sp[-1] = v; NEXT(3); }
L_i32_or_sl_set: { std::uint64_t a = *--sp, b = fp[pc[1]]; fp[pc[2]] = (u32_of(a) | u32_of(b)); NEXT(3); }
L_i32_or_sl_tee: { std::uint64_t a = sp[-1], b = fp[pc[1]]; std::uint64_t v = (u32_of(a) | u32_of(b)); fp[pc[2]] = v; sp[-1] = v; NEXT(3); }
L_i32_xor_ll_set: { std::uint64_t a = fp[pc[1]], b = fp[pc[2]]; fp[pc[3]] = (u32_of(a) ^ u32_of(b)); NEXT(4); }
L_i32_xor_ll_tee: { std::uint64_t a = fp[pc[1]], b = fp[pc[2]]; std::uint64_t v = (u32_of(a) ^ u32_of(b)); fp[pc[3]] = v; *sp++ = v; NEXT(4); }
L_i32_xor_lc_set: { std::uint64_t a = fp[pc[1]], b = pc[2]; fp[pc[3]] = (u32_of(a) ^ u32_of(b)); NEXT(4); }
L_i32_xor_lc_tee: { std::uint64_t a = fp[pc[1]], b = pc[2]; std::uint64_t v = (u32_of(a) ^ u32_of(b)); fp[pc[3]] = v; *sp++ = v; NEXT(4); }
L_i32_xor_sc_set: { std::uint64_t a = *--sp, b = pc[1]; fp[pc[2]] = (u32_of(a) ^ u32_of(b)); NEXT(3); }
L_i32_xor_sc_tee: { std::uint64_t a = sp[-1], b = pc[1]; std::uint64_t v = (u32_of(a) ^ u32_of(b)); fp[pc[2]] = v; sp[-1] = v; NEXT(3); }
L_i32_xor_sl_set: { std::uint64_t a = *--sp, b = fp[pc[1]]; fp[pc[2]] = (u32_of(a) ^ u32_of(b)); NEXT(3); }
L_i32_xor_sl_tee: { std::uint64_t a = sp[-1], b = fp[pc[1]]; std::uint64_t v = (u32_of(a) ^ u32_of(b)); fp[pc[2]] = v; sp[-1] = v; NEXT(3); }
L_i32_shl_ll_set: { std::uint64_t a = fp[pc[1]], b = fp[pc[2]]; fp[pc[3]] = static_cast<std::uint32_t>(u32_of(a) << (b & 31)); NEXT(4); }
L_i32_shl_ll_tee: { std::uint64_t a = fp[pc[1]], b = fp[pc[2]]; std::uint64_t v = static_cast<std::uint32_t>(u32_of(a) << (b & 31)); fp[pc[3]] = v; *sp++ = v; NEXT(4); }
L_i32_shl_lc_set: { std::uint64_t a = fp[pc[1]], b = pc[2]; fp[pc[3]] = static_cast<std::uint32_t>(u32_of(a) << (b & 31)); NEXT(4); }
L_i32_shl_lc_tee: { std::uint64_t a = fp[pc[1]], b = pc[2]; std::uint64_t v = static_cast<std::uint32_t>(u32_of(a) << (b & 31)); fp[pc[3]] = v; *sp++ = v; NEXT(4); }
L_i32_shl_sc_set: { std::uint64_t a = *--sp, b = pc[1]; fp[pc[2]] = static_cast<std::uint32_t>(u32_of(a) << (b & 31)); NEXT(3); }
L_i32_shl_sc_tee: { std::uint64_t a = sp[-1], b = pc[1]; std::uint64_t v = static_cast<std::uint32_t>(u32_of(a) << (b & 31)); fp[pc[2]] = v; sp[-1] = v; NEXT(3); }
L_i32_shl_sl_set: { std::uint64_t a = *--sp, b = fp[pc[1]]; fp[pc[2]] = static_cast<std::uint32_t>(u32_of(a) << (b & 31)); NEXT(3); }
L_i32_shl_sl_tee: { std::uint64_t a = sp[-1], b = fp[pc[1]]; std::uint64_t v = static_cast<std::uint32_t>(u32_of(a) << (b & 31)); fp[pc[2]] = v; sp[-1] = v; NEXT(3); }
L_i32_shr_s_ll_set: { std::uint64_t a = fp[pc[1]], b = fp[pc[2]]; fp[pc[3]] = static_cast<std::uint32_t>(s32_of(a) >> (b & 31)); NEXT(4); }
L_i32_shr_s_ll_tee: { std::uint64_t a = fp[pc[1]], b = fp[pc[2]]; std::uint64_t v = static_cast<std::uint32_t>(s32_of(a) >> (b & 31)); fp[pc[3]] = v; *sp++ = v; NEXT(4); }
L_i32_shr_s_lc_set: { std::uint64_t a = fp[pc[1]], b = pc[2]; fp[pc[3]] = static_cast<std::uint32_t>(s32_of(a) >> (b & 31)); NEXT(4); }
L_i32_shr_s_lc_tee: { std::uint64_t a = fp[pc[1]], b = pc[2]; std::uint64_t v = static_cast<std::uint32_t>(s32_of(a) >> (b & 31)); fp[pc[3]] = v; *sp++ = v; NEXT(4); }
L_i32_shr_s_sc_set: { std::uint64_t a = *--sp, b = pc[1]; fp[pc[2]] = static_cast<std::uint32_t>(s32_of(a) >> (b & 31)); NEXT(3); }
L_i32_shr_s_sc_tee: { std::uint64_t a = sp[-1], b = pc[1]; std::uint64_t v = static_cast<std::uint32_t>(s32_of(a) >> (b & 31)); fp[pc[2]] = v; sp[-1] = v; NEXT(3); }
L_i32_shr_s_sl_set: { std::uint64_t a = *--sp, b = fp[pc[1]]; fp[pc[2]] = static_cast<std::uint32_t>(s32_of(a) >> (b & 31)); NEXT(3); }
L_i32_shr_s_sl_tee: { std::uint64_t a = sp[-1], b = fp[pc[1]]; std::uint64_t v = static_cast<std::uint32_t>(s32_of(a) >> (b & 31)); fp[pc[2]] = v; sp[-1] = v; NEXT(3); }
L_i32_shr_u_ll_set: { std::uint64_t a = fp[pc[1]], b = fp[pc[2]]; fp[pc[3]] = (u32_of(a) >> (b & 31)); NEXT(4); }
L_i32_shr_u_ll_tee: { std::uint64_t a = fp[pc[1]], b = fp[pc[2]]; std::uint64_t v = (u32_of(a) >> (b & 31)); fp[pc[3]] = v; *sp++ = v; NEXT(4); }
L_i32_shr_u_lc_set: { std::uint64_t a = fp[pc[1]], b = pc[2]; fp[pc[3]] = (u32_of(a) >> (b & 31)); NEXT(4); }
L_i32_shr_u_lc_tee: { std::uint64_t a = fp[pc[1]], b = pc[2]; std::uint64_t v = (u32_of(a) >> (b & 31)); fp[pc[3]] = v; *sp++ = v; NEXT(4); }
L_i32_shr_u_sc_set: { std::uint64_t a = *--sp, b = pc[1]; fp[pc[2]] = (u32_of(a) >> (b & 31)); NEXT(3); }
L_i32_shr_u_sc_tee: { std::uint64_t a = sp[-1], b = pc[1]; std::uint64_t v = (u32_of(a) >> (b & 31)); fp[pc[2]] = v; sp[-1] = v; NEXT(3); }
L_i32_shr_u_sl_set: { std::uint64_t a = *--sp, b = fp[pc[1]]; fp[pc[2]] = (u32_of(a) >> (b & 31)); NEXT(3); }
L_i32_shr_u_sl_tee: { std::uint64_t a = sp[-1], b = fp[pc[1]]; std::uint64_t v = (u32_of(a) >> (b & 31)); fp[pc[2]] = v; sp[-1] = v; NEXT(3); }
L_i32_rotl_ll_set: { std::uint64_t a = fp[pc[1]], b = fp[pc[2]]; fp[pc[3]] = std::rotl(u32_of(a), static_cast<int>(b & 31)); NEXT(4); }
L_i32_rotl_ll_tee: { std::uint64_t a = fp[pc[1]], b = fp[pc[2]]; std::uint64_t v = std::rotl(u32_of(a), static_cast<int>(b & 31)); fp[pc[3]] = v; *sp++ = v; NEXT(4); }
L_i32_rotl_lc_set: { std::uint64_t a = fp[pc[1]], b = pc[2]; fp[pc[3]] = std::rotl(u32_of(a), static_cast<int>(b & 31)); NEXT(4); }
L_i32_rotl_lc_tee: { std::uint64_t a = fp[pc[1]], b = pc[2]; std::uint64_t v = std::rotl(u32_of(a), static_cast<int>(b & 31)); fp[pc[3]] = v; *sp++ = v; NEXT(4); }
L_i32_rotl_sc_set: { std::uint64_t a = *--sp, b = pc[1]; fp[pc[2]] = std::rotl(u32_of(a), static_cast<int>(b & 31)); NEXT(3); }
L_i32_rotl_sc_tee: { std::uint64_t a = sp[-1], b = pc[1]; std::uint64_t v = std::rotl(u32_of(a), static_cast<int>(b & 31)); fp[pc[2]] = v; sp[-1] = v; NEXT(3); }
L_i32_rotl_sl_set: { std::uint64_t a = *--sp, b = fp[pc[1]]; fp[pc[2]] = std::rotl(u32_of(a), static_cast<int>(b & 31)); NEXT(3); }
L_i32_rotl_sl_tee: { std::uint64_t a = sp[-1], b = fp[pc[1]]; std::uint64_t v = std::rotl(u32_of(a), static_cast<int>(b & 31)); fp[pc[2]] = v; sp[-1] = v; NEXT(3); }
L_i32_rotr_ll_set: { std::uint64_t a = fp[pc[1]], b = fp[pc[2]]; fp[pc[3]] = std::rotr(u32_of(a), static_cast<int>(b & 31)); NEXT(4); }
L_i32_rotr_ll_tee: { std::uint64_t a = fp[pc[1]], b = fp[pc[2]]; std::uint64_t v = std::rotr(u32_of(a), static_cast<int>(b & 31)); fp[pc[3]] = v; *sp++ = v; NEXT(4); }
L_i32_rotr_lc_set: { std::uint64_t a = fp[pc[1]], b = pc[2]; fp[pc[3]] = std::rotr(u32_of(a), static_cast<int>(b & 31)); NEXT(4); }
L_i32_rotr_lc_tee: { std::uint64_t a = fp[pc[1]], b = pc[2]; std::uint64_t v = std::rotr(u32_of(a), static_cast<int>(b & 31)); fp[pc[3]] = v; *sp++ = v; NEXT(4); }
L_i32_rotr_sc_set: { std::uint64_t a = *--sp, b = pc[1]; fp[pc[2]] = std::rotr(u32_of(a), static_cast<int>(b & 31)); NEXT(3); }
L_i32_rotr_sc_tee: { std::uint64_t a = sp[-1], b = pc[1]; std::uint64_t v = std::rotr(u32_of(a), static_cast<int>(b & 31)); fp[pc[2]] = v; sp[-1] = v; NEXT(3); }
L_i32_rotr_sl_set: { std::uint64_t a = *--sp, b = fp[pc[1]]; fp[pc[2]] = std::rotr(u32_of(a), static_cast<int>(b & 31)); NEXT(3); }
L_i32_rotr_sl_tee: { std::uint64_t a = sp[-1], b = fp[pc[1]]; std::uint64_t v = std::rotr(u32_of(a), static_cast<int>(b & 31)); fp[pc[2]] = v; sp[-1] = v; NEXT(3); }

  // ---- loads from a local address ----
L_i32_load_l: {
  std::uint64_t ea = static_cast<std::uint64_t>(u32_of(fp[pc[1]])) + pc[2];
  if (ea + sizeof(std::uint32_t) > mem_size) TRAP(TrapCode::memory_out_of_bounds);
  std::uint32_t v;
  std::memcpy(&v, mem + ea, sizeof(v));
  *sp++ = v;
  NEXT(3);
}
L_i64_load_l: {
  std::uint64_t ea = static_cast<std::uint64_t>(u32_of(fp[pc[1]])) + pc[2];
  if (ea + sizeof(std::uint64_t) > mem_size) TRAP(TrapCode::memory_out_of_bounds);
  std::uint64_t v;
  std::memcpy(&v, mem + ea, sizeof(v));
  *sp++ = v;
  NEXT(3);
}
L_f32_load_l: {
  std::uint64_t ea = static_cast<std::uint64_t>(u32_of(fp[pc[1]])) + pc[2];
  if (ea + sizeof(std::uint32_t) > mem_size) TRAP(TrapCode::memory_out_of_bounds);
  std::uint32_t v;
  std::memcpy(&v, mem + ea, sizeof(v));
  *sp++ = v;
  NEXT(3);
}
L_f64_load_l: {
  std::uint64_t ea = static_cast<std::uint64_t>(u32_of(fp[pc[1]])) + pc[2];
  if (ea + sizeof(std::uint64_t) > mem_size) TRAP(TrapCode::memory_out_of_bounds);
  std::uint64_t v;
  std::memcpy(&v, mem + ea, sizeof(v));
  *sp++ = v;
  NEXT(3);
}
L_i32_load8_s_l: {
  std::uint64_t ea = static_cast<std::uint64_t>(u32_of(fp[pc[1]])) + pc[2];
  if (ea + sizeof(std::int8_t) > mem_size) TRAP(TrapCode::memory_out_of_bounds);
  std::int8_t v;
  std::memcpy(&v, mem + ea, sizeof(v));
  *sp++ = static_cast<std::uint32_t>(static_cast<std::int32_t>(v));
  NEXT(3);
}
L_i32_load8_u_l: {
  std::uint64_t ea = static_cast<std::uint64_t>(u32_of(fp[pc[1]])) + pc[2];
  if (ea + sizeof(std::uint8_t) > mem_size) TRAP(TrapCode::memory_out_of_bounds);
  std::uint8_t v;
  std::memcpy(&v, mem + ea, sizeof(v));
  *sp++ = v;
  NEXT(3);
}
L_i32_load16_s_l: {
  std::uint64_t ea = static_cast<std::uint64_t>(u32_of(fp[pc[1]])) + pc[2];
  if (ea + sizeof(std::int16_t) > mem_size) TRAP(TrapCode::memory_out_of_bounds);
  std::int16_t v;
  std::memcpy(&v, mem + ea, sizeof(v));
  *sp++ = static_cast<std::uint32_t>(static_cast<std::int32_t>(v));
  NEXT(3);
}
L_i32_load16_u_l: {
  std::uint64_t ea = static_cast<std::uint64_t>(u32_of(fp[pc[1]])) + pc[2];
  if (ea + sizeof(std::uint16_t) > mem_size) TRAP(TrapCode::memory_out_of_bounds);
  std::uint16_t v;
  std::memcpy(&v, mem + ea, sizeof(v));
  *sp++ = v;
  NEXT(3);
}
L_i64_load8_s_l: {
  std::uint64_t ea = static_cast<std::uint64_t>(u32_of(fp[pc[1]])) + pc[2];
  if (ea + sizeof(std::int8_t) > mem_size) TRAP(TrapCode::memory_out_of_bounds);
  std::int8_t v;
  std::memcpy(&v, mem + ea, sizeof(v));
  *sp++ = static_cast<std::uint64_t>(static_cast<std::int64_t>(v));
  NEXT(3);
}
L_i64_load8_u_l: {
  std::uint64_t ea = static_cast<std::uint64_t>(u32_of(fp[pc[1]])) + pc[2];
  if (ea + sizeof(std::uint8_t) > mem_size) TRAP(TrapCode::memory_out_of_bounds);
  std::uint8_t v;
  std::memcpy(&v, mem + ea, sizeof(v));
  *sp++ = v;
  NEXT(3);
}
L_i64_load16_s_l: {
  std::uint64_t ea = static_cast<std::uint64_t>(u32_of(fp[pc[1]])) + pc[2];
  if (ea + sizeof(std::int16_t) > mem_size) TRAP(TrapCode::memory_out_of_bounds);
  std::int16_t v;
  std::memcpy(&v, mem + ea, sizeof(v));
  *sp++ = static_cast<std::uint64_t>(static_cast<std::int64_t>(v));
  NEXT(3);
}
L_i64_load16_u_l: {
  std::uint64_t ea = static_cast<std::uint64_t>(u32_of(fp[pc[1]])) + pc[2];
  if (ea + sizeof(std::uint16_t) > mem_size) TRAP(TrapCode::memory_out_of_bounds);
  std::uint16_t v;
  std::memcpy(&v, mem + ea, sizeof(v));
  *sp++ = v;
  NEXT(3);
}
L_i64_load32_s_l: {
  std::uint64_t ea = static_cast<std::uint64_t>(u32_of(fp[pc[1]])) + pc[2];
  if (ea + sizeof(std::int32_t) > mem_size) TRAP(TrapCode::memory_out_of_bounds);
  std::int32_t v;
  std::memcpy(&v, mem + ea, sizeof(v));
  *sp++ = static_cast<std::uint64_t>(static_cast<std::int64_t>(v));
  NEXT(3);
}
L_i64_load32_u_l: {
  std::uint64_t ea = static_cast<std::uint64_t>(u32_of(fp[pc[1]])) + pc[2];
  if (ea + sizeof(std::uint32_t) > mem_size) TRAP(TrapCode::memory_out_of_bounds);
  std::uint32_t v;
  std::memcpy(&v, mem + ea, sizeof(v));
  *sp++ = v;
  NEXT(3);
}

  // ---- loads from local + constant, local copies ----
L_i32_load_lc: {
  std::uint64_t ea = static_cast<std::uint64_t>(static_cast<std::uint32_t>(u32_of(fp[pc[1]]) + pc[2])) + pc[3];
  if (ea + sizeof(std::uint32_t) > mem_size) TRAP(TrapCode::memory_out_of_bounds);
  std::uint32_t v;
  std::memcpy(&v, mem + ea, sizeof(v));
  *sp++ = v;
  NEXT(4);
}
L_i64_load_lc: {
  std::uint64_t ea = static_cast<std::uint64_t>(static_cast<std::uint32_t>(u32_of(fp[pc[1]]) + pc[2])) + pc[3];
  if (ea + sizeof(std::uint64_t) > mem_size) TRAP(TrapCode::memory_out_of_bounds);
  std::uint64_t v;
  std::memcpy(&v, mem + ea, sizeof(v));
  *sp++ = v;
  NEXT(4);
}
L_f32_load_lc: {
  std::uint64_t ea = static_cast<std::uint64_t>(static_cast<std::uint32_t>(u32_of(fp[pc[1]]) + pc[2])) + pc[3];
  if (ea + sizeof(std::uint32_t) > mem_size) TRAP(TrapCode::memory_out_of_bounds);
  std::uint32_t v;
  std::memcpy(&v, mem + ea, sizeof(v));
  *sp++ = v;
  NEXT(4);
}
L_f64_load_lc: {
  std::uint64_t ea = static_cast<std::uint64_t>(static_cast<std::uint32_t>(u32_of(fp[pc[1]]) + pc[2])) + pc[3];
  if (ea + sizeof(std::uint64_t) > mem_size) TRAP(TrapCode::memory_out_of_bounds);
  std::uint64_t v;
  std::memcpy(&v, mem + ea, sizeof(v));
  *sp++ = v;
  NEXT(4);
}
L_i32_load8_s_lc: {
  std::uint64_t ea = static_cast<std::uint64_t>(static_cast<std::uint32_t>(u32_of(fp[pc[1]]) + pc[2])) + pc[3];
  if (ea + sizeof(std::int8_t) > mem_size) TRAP(TrapCode::memory_out_of_bounds);
  std::int8_t v;
  std::memcpy(&v, mem + ea, sizeof(v));
  *sp++ = static_cast<std::uint32_t>(static_cast<std::int32_t>(v));
  NEXT(4);
}
L_i32_load8_u_lc: {
  std::uint64_t ea = static_cast<std::uint64_t>(static_cast<std::uint32_t>(u32_of(fp[pc[1]]) + pc[2])) + pc[3];
  if (ea + sizeof(std::uint8_t) > mem_size) TRAP(TrapCode::memory_out_of_bounds);
  std::uint8_t v;
  std::memcpy(&v, mem + ea, sizeof(v));
  *sp++ = v;
  NEXT(4);
}
L_i32_load16_s_lc: {
  std::uint64_t ea = static_cast<std::uint64_t>(static_cast<std::uint32_t>(u32_of(fp[pc[1]]) + pc[2])) + pc[3];
  if (ea + sizeof(std::int16_t) > mem_size) TRAP(TrapCode::memory_out_of_bounds);
  std::int16_t v;
  std::memcpy(&v, mem + ea, sizeof(v));
  *sp++ = static_cast<std::uint32_t>(static_cast<std::int32_t>(v));
  NEXT(4);
}
L_i32_load16_u_lc: {
  std::uint64_t ea = static_cast<std::uint64_t>(static_cast<std::uint32_t>(u32_of(fp[pc[1]]) + pc[2])) + pc[3];
  if (ea + sizeof(std::uint16_t) > mem_size) TRAP(TrapCode::memory_out_of_bounds);
  std::uint16_t v;
  std::memcpy(&v, mem + ea, sizeof(v));
  *sp++ = v;
  NEXT(4);
}
L_i64_load8_s_lc: {
  std::uint64_t ea = static_cast<std::uint64_t>(static_cast<std::uint32_t>(u32_of(fp[pc[1]]) + pc[2])) + pc[3];
  if (ea + sizeof(std::int8_t) > mem_size) TRAP(TrapCode::memory_out_of_bounds);
  std::int8_t v;
  std::memcpy(&v, mem + ea, sizeof(v));
  *sp++ = static_cast<std::uint64_t>(static_cast<std::int64_t>(v));
  NEXT(4);
}
L_i64_load8_u_lc: {
  std::uint64_t ea = static_cast<std::uint64_t>(static_cast<std::uint32_t>(u32_of(fp[pc[1]]) + pc[2])) + pc[3];
  if (ea + sizeof(std::uint8_t) > mem_size) TRAP(TrapCode::memory_out_of_bounds);
  std::uint8_t v;
  std::memcpy(&v, mem + ea, sizeof(v));
  *sp++ = v;
  NEXT(4);
}
L_i64_load16_s_lc: {
  std::uint64_t ea = static_cast<std::uint64_t>(static_cast<std::uint32_t>(u32_of(fp[pc[1]]) + pc[2])) + pc[3];
  if (ea + sizeof(std::int16_t) > mem_size) TRAP(TrapCode::memory_out_of_bounds);
  std::int16_t v;
  std::memcpy(&v, mem + ea, sizeof(v));
  *sp++ = static_cast<std::uint64_t>(static_cast<std::int64_t>(v));
  NEXT(4);
}
L_i64_load16_u_lc: {
  std::uint64_t ea = static_cast<std::uint64_t>(static_cast<std::uint32_t>(u32_of(fp[pc[1]]) + pc[2])) + pc[3];
  if (ea + sizeof(std::uint16_t) > mem_size) TRAP(TrapCode::memory_out_of_bounds);
  std::uint16_t v;
  std::memcpy(&v, mem + ea, sizeof(v));
  *sp++ = v;
  NEXT(4);
}
L_i64_load32_s_lc: {
  std::uint64_t ea = static_cast<std::uint64_t>(static_cast<std::uint32_t>(u32_of(fp[pc[1]]) + pc[2])) + pc[3];
  if (ea + sizeof(std::int32_t) > mem_size) TRAP(TrapCode::memory_out_of_bounds);
  std::int32_t v;
  std::memcpy(&v, mem + ea, sizeof(v));
  *sp++ = static_cast<std::uint64_t>(static_cast<std::int64_t>(v));
  NEXT(4);
}
L_i64_load32_u_lc: {
  std::uint64_t ea = static_cast<std::uint64_t>(static_cast<std::uint32_t>(u32_of(fp[pc[1]]) + pc[2])) + pc[3];
  if (ea + sizeof(std::uint32_t) > mem_size) TRAP(TrapCode::memory_out_of_bounds);
  std::uint32_t v;
  std::memcpy(&v, mem + ea, sizeof(v));
  *sp++ = v;
  NEXT(4);
}
L_local_copy:
  fp[pc[2]] = fp[pc[1]];
  NEXT(3);
L_local_copy_tee:
  *sp++ = fp[pc[2]] = fp[pc[1]];
  NEXT(3);

  // ---- if after a comparison; loads from stack + constant ----
L_brunless_i32_eq_ll: { std::uint64_t a = fp[pc[1]], b = fp[pc[2]]; if (!(u32_of(a) == u32_of(b))) { pc = code_base + pc[3]; DISPATCH(); } NEXT(4); }
L_brunless_i32_eq_lc: { std::uint64_t a = fp[pc[1]], b = pc[2]; if (!(u32_of(a) == u32_of(b))) { pc = code_base + pc[3]; DISPATCH(); } NEXT(4); }
L_brunless_i32_eq_sc: { std::uint64_t a = *--sp, b = pc[1]; if (!(u32_of(a) == u32_of(b))) { pc = code_base + pc[2]; DISPATCH(); } NEXT(3); }
L_brunless_i32_eq_sl: { std::uint64_t a = *--sp, b = fp[pc[1]]; if (!(u32_of(a) == u32_of(b))) { pc = code_base + pc[2]; DISPATCH(); } NEXT(3); }
L_brunless_i32_ne_ll: { std::uint64_t a = fp[pc[1]], b = fp[pc[2]]; if (!(u32_of(a) != u32_of(b))) { pc = code_base + pc[3]; DISPATCH(); } NEXT(4); }
L_brunless_i32_ne_lc: { std::uint64_t a = fp[pc[1]], b = pc[2]; if (!(u32_of(a) != u32_of(b))) { pc = code_base + pc[3]; DISPATCH(); } NEXT(4); }
L_brunless_i32_ne_sc: { std::uint64_t a = *--sp, b = pc[1]; if (!(u32_of(a) != u32_of(b))) { pc = code_base + pc[2]; DISPATCH(); } NEXT(3); }
L_brunless_i32_ne_sl: { std::uint64_t a = *--sp, b = fp[pc[1]]; if (!(u32_of(a) != u32_of(b))) { pc = code_base + pc[2]; DISPATCH(); } NEXT(3); }
L_brunless_i32_lt_s_ll: { std::uint64_t a = fp[pc[1]], b = fp[pc[2]]; if (!(s32_of(a) < s32_of(b))) { pc = code_base + pc[3]; DISPATCH(); } NEXT(4); }
L_brunless_i32_lt_s_lc: { std::uint64_t a = fp[pc[1]], b = pc[2]; if (!(s32_of(a) < s32_of(b))) { pc = code_base + pc[3]; DISPATCH(); } NEXT(4); }
L_brunless_i32_lt_s_sc: { std::uint64_t a = *--sp, b = pc[1]; if (!(s32_of(a) < s32_of(b))) { pc = code_base + pc[2]; DISPATCH(); } NEXT(3); }
L_brunless_i32_lt_s_sl: { std::uint64_t a = *--sp, b = fp[pc[1]]; if (!(s32_of(a) < s32_of(b))) { pc = code_base + pc[2]; DISPATCH(); } NEXT(3); }
L_brunless_i32_lt_u_ll: { std::uint64_t a = fp[pc[1]], b = fp[pc[2]]; if (!(u32_of(a) < u32_of(b))) { pc = code_base + pc[3]; DISPATCH(); } NEXT(4); }
L_brunless_i32_lt_u_lc: { std::uint64_t a = fp[pc[1]], b = pc[2]; if (!(u32_of(a) < u32_of(b))) { pc = code_base + pc[3]; DISPATCH(); } NEXT(4); }
L_brunless_i32_lt_u_sc: { std::uint64_t a = *--sp, b = pc[1]; if (!(u32_of(a) < u32_of(b))) { pc = code_base + pc[2]; DISPATCH(); } NEXT(3); }
L_brunless_i32_lt_u_sl: { std::uint64_t a = *--sp, b = fp[pc[1]]; if (!(u32_of(a) < u32_of(b))) { pc = code_base + pc[2]; DISPATCH(); } NEXT(3); }
L_brunless_i32_gt_s_ll: { std::uint64_t a = fp[pc[1]], b = fp[pc[2]]; if (!(s32_of(a) > s32_of(b))) { pc = code_base + pc[3]; DISPATCH(); } NEXT(4); }
L_brunless_i32_gt_s_lc: { std::uint64_t a = fp[pc[1]], b = pc[2]; if (!(s32_of(a) > s32_of(b))) { pc = code_base + pc[3]; DISPATCH(); } NEXT(4); }
L_brunless_i32_gt_s_sc: { std::uint64_t a = *--sp, b = pc[1]; if (!(s32_of(a) > s32_of(b))) { pc = code_base + pc[2]; DISPATCH(); } NEXT(3); }
L_brunless_i32_gt_s_sl: { std::uint64_t a = *--sp, b = fp[pc[1]]; if (!(s32_of(a) > s32_of(b))) { pc = code_base + pc[2]; DISPATCH(); } NEXT(3); }
L_brunless_i32_gt_u_ll: { std::uint64_t a = fp[pc[1]], b = fp[pc[2]]; if (!(u32_of(a) > u32_of(b))) { pc = code_base + pc[3]; DISPATCH(); } NEXT(4); }
L_brunless_i32_gt_u_lc: { std::uint64_t a = fp[pc[1]], b = pc[2]; if (!(u32_of(a) > u32_of(b))) { pc = code_base + pc[3]; DISPATCH(); } NEXT(4); }
L_brunless_i32_gt_u_sc: { std::uint64_t a = *--sp, b = pc[1]; if (!(u32_of(a) > u32_of(b))) { pc = code_base + pc[2]; DISPATCH(); } NEXT(3); }
L_brunless_i32_gt_u_sl: { std::uint64_t a = *--sp, b = fp[pc[1]]; if (!(u32_of(a) > u32_of(b))) { pc = code_base + pc[2]; DISPATCH(); } NEXT(3); }
L_brunless_i32_le_s_ll: { std::uint64_t a = fp[pc[1]], b = fp[pc[2]]; if (!(s32_of(a) <= s32_of(b))) { pc = code_base + pc[3]; DISPATCH(); } NEXT(4); }
L_brunless_i32_le_s_lc: { std::uint64_t a = fp[pc[1]], b = pc[2]; if (!(s32_of(a) <= s32_of(b))) { pc = code_base + pc[3]; DISPATCH(); } NEXT(4); }
L_brunless_i32_le_s_sc: { std::uint64_t a = *--sp, b = pc[1]; if (!(s32_of(a) <= s32_of(b))) { pc = code_base + pc[2]; DISPATCH(); } NEXT(3); }
L_brunless_i32_le_s_sl: { std::uint64_t a = *--sp, b = fp[pc[1]]; if (!(s32_of(a) <= s32_of(b))) { pc = code_base + pc[2]; DISPATCH(); } NEXT(3); }
L_brunless_i32_le_u_ll: { std::uint64_t a = fp[pc[1]], b = fp[pc[2]]; if (!(u32_of(a) <= u32_of(b))) { pc = code_base + pc[3]; DISPATCH(); } NEXT(4); }
L_brunless_i32_le_u_lc: { std::uint64_t a = fp[pc[1]], b = pc[2]; if (!(u32_of(a) <= u32_of(b))) { pc = code_base + pc[3]; DISPATCH(); } NEXT(4); }
L_brunless_i32_le_u_sc: { std::uint64_t a = *--sp, b = pc[1]; if (!(u32_of(a) <= u32_of(b))) { pc = code_base + pc[2]; DISPATCH(); } NEXT(3); }
L_brunless_i32_le_u_sl: { std::uint64_t a = *--sp, b = fp[pc[1]]; if (!(u32_of(a) <= u32_of(b))) { pc = code_base + pc[2]; DISPATCH(); } NEXT(3); }
L_brunless_i32_ge_s_ll: { std::uint64_t a = fp[pc[1]], b = fp[pc[2]]; if (!(s32_of(a) >= s32_of(b))) { pc = code_base + pc[3]; DISPATCH(); } NEXT(4); }
L_brunless_i32_ge_s_lc: { std::uint64_t a = fp[pc[1]], b = pc[2]; if (!(s32_of(a) >= s32_of(b))) { pc = code_base + pc[3]; DISPATCH(); } NEXT(4); }
L_brunless_i32_ge_s_sc: { std::uint64_t a = *--sp, b = pc[1]; if (!(s32_of(a) >= s32_of(b))) { pc = code_base + pc[2]; DISPATCH(); } NEXT(3); }
L_brunless_i32_ge_s_sl: { std::uint64_t a = *--sp, b = fp[pc[1]]; if (!(s32_of(a) >= s32_of(b))) { pc = code_base + pc[2]; DISPATCH(); } NEXT(3); }
L_brunless_i32_ge_u_ll: { std::uint64_t a = fp[pc[1]], b = fp[pc[2]]; if (!(u32_of(a) >= u32_of(b))) { pc = code_base + pc[3]; DISPATCH(); } NEXT(4); }
L_brunless_i32_ge_u_lc: { std::uint64_t a = fp[pc[1]], b = pc[2]; if (!(u32_of(a) >= u32_of(b))) { pc = code_base + pc[3]; DISPATCH(); } NEXT(4); }
L_brunless_i32_ge_u_sc: { std::uint64_t a = *--sp, b = pc[1]; if (!(u32_of(a) >= u32_of(b))) { pc = code_base + pc[2]; DISPATCH(); } NEXT(3); }
L_brunless_i32_ge_u_sl: { std::uint64_t a = *--sp, b = fp[pc[1]]; if (!(u32_of(a) >= u32_of(b))) { pc = code_base + pc[2]; DISPATCH(); } NEXT(3); }
L_i32_load_sc: {
  std::uint64_t ea = static_cast<std::uint64_t>(static_cast<std::uint32_t>(u32_of(sp[-1]) + pc[1])) + pc[2];
  if (ea + sizeof(std::uint32_t) > mem_size) TRAP(TrapCode::memory_out_of_bounds);
  std::uint32_t v;
  std::memcpy(&v, mem + ea, sizeof(v));
  sp[-1] = v;
  NEXT(3);
}
L_i64_load_sc: {
  std::uint64_t ea = static_cast<std::uint64_t>(static_cast<std::uint32_t>(u32_of(sp[-1]) + pc[1])) + pc[2];
  if (ea + sizeof(std::uint64_t) > mem_size) TRAP(TrapCode::memory_out_of_bounds);
  std::uint64_t v;
  std::memcpy(&v, mem + ea, sizeof(v));
  sp[-1] = v;
  NEXT(3);
}
L_f32_load_sc: {
  std::uint64_t ea = static_cast<std::uint64_t>(static_cast<std::uint32_t>(u32_of(sp[-1]) + pc[1])) + pc[2];
  if (ea + sizeof(std::uint32_t) > mem_size) TRAP(TrapCode::memory_out_of_bounds);
  std::uint32_t v;
  std::memcpy(&v, mem + ea, sizeof(v));
  sp[-1] = v;
  NEXT(3);
}
L_f64_load_sc: {
  std::uint64_t ea = static_cast<std::uint64_t>(static_cast<std::uint32_t>(u32_of(sp[-1]) + pc[1])) + pc[2];
  if (ea + sizeof(std::uint64_t) > mem_size) TRAP(TrapCode::memory_out_of_bounds);
  std::uint64_t v;
  std::memcpy(&v, mem + ea, sizeof(v));
  sp[-1] = v;
  NEXT(3);
}
L_i32_load8_s_sc: {
  std::uint64_t ea = static_cast<std::uint64_t>(static_cast<std::uint32_t>(u32_of(sp[-1]) + pc[1])) + pc[2];
  if (ea + sizeof(std::int8_t) > mem_size) TRAP(TrapCode::memory_out_of_bounds);
  std::int8_t v;
  std::memcpy(&v, mem + ea, sizeof(v));
  sp[-1] = static_cast<std::uint32_t>(static_cast<std::int32_t>(v));
  NEXT(3);
}
L_i32_load8_u_sc: {
  std::uint64_t ea = static_cast<std::uint64_t>(static_cast<std::uint32_t>(u32_of(sp[-1]) + pc[1])) + pc[2];
  if (ea + sizeof(std::uint8_t) > mem_size) TRAP(TrapCode::memory_out_of_bounds);
  std::uint8_t v;
  std::memcpy(&v, mem + ea, sizeof(v));
  sp[-1] = v;
  NEXT(3);
}
L_i32_load16_s_sc: {
  std::uint64_t ea = static_cast<std::uint64_t>(static_cast<std::uint32_t>(u32_of(sp[-1]) + pc[1])) + pc[2];
  if (ea + sizeof(std::int16_t) > mem_size) TRAP(TrapCode::memory_out_of_bounds);
  std::int16_t v;
  std::memcpy(&v, mem + ea, sizeof(v));
  sp[-1] = static_cast<std::uint32_t>(static_cast<std::int32_t>(v));
  NEXT(3);
}
L_i32_load16_u_sc: {
  std::uint64_t ea = static_cast<std::uint64_t>(static_cast<std::uint32_t>(u32_of(sp[-1]) + pc[1])) + pc[2];
  if (ea + sizeof(std::uint16_t) > mem_size) TRAP(TrapCode::memory_out_of_bounds);
  std::uint16_t v;
  std::memcpy(&v, mem + ea, sizeof(v));
  sp[-1] = v;
  NEXT(3);
}
L_i64_load8_s_sc: {
  std::uint64_t ea = static_cast<std::uint64_t>(static_cast<std::uint32_t>(u32_of(sp[-1]) + pc[1])) + pc[2];
  if (ea + sizeof(std::int8_t) > mem_size) TRAP(TrapCode::memory_out_of_bounds);
  std::int8_t v;
  std::memcpy(&v, mem + ea, sizeof(v));
  sp[-1] = static_cast<std::uint64_t>(static_cast<std::int64_t>(v));
  NEXT(3);
}
L_i64_load8_u_sc: {
  std::uint64_t ea = static_cast<std::uint64_t>(static_cast<std::uint32_t>(u32_of(sp[-1]) + pc[1])) + pc[2];
  if (ea + sizeof(std::uint8_t) > mem_size) TRAP(TrapCode::memory_out_of_bounds);
  std::uint8_t v;
  std::memcpy(&v, mem + ea, sizeof(v));
  sp[-1] = v;
  NEXT(3);
}
L_i64_load16_s_sc: {
  std::uint64_t ea = static_cast<std::uint64_t>(static_cast<std::uint32_t>(u32_of(sp[-1]) + pc[1])) + pc[2];
  if (ea + sizeof(std::int16_t) > mem_size) TRAP(TrapCode::memory_out_of_bounds);
  std::int16_t v;
  std::memcpy(&v, mem + ea, sizeof(v));
  sp[-1] = static_cast<std::uint64_t>(static_cast<std::int64_t>(v));
  NEXT(3);
}
L_i64_load16_u_sc: {
  std::uint64_t ea = static_cast<std::uint64_t>(static_cast<std::uint32_t>(u32_of(sp[-1]) + pc[1])) + pc[2];
  if (ea + sizeof(std::uint16_t) > mem_size) TRAP(TrapCode::memory_out_of_bounds);
  std::uint16_t v;
  std::memcpy(&v, mem + ea, sizeof(v));
  sp[-1] = v;
  NEXT(3);
}
L_i64_load32_s_sc: {
  std::uint64_t ea = static_cast<std::uint64_t>(static_cast<std::uint32_t>(u32_of(sp[-1]) + pc[1])) + pc[2];
  if (ea + sizeof(std::int32_t) > mem_size) TRAP(TrapCode::memory_out_of_bounds);
  std::int32_t v;
  std::memcpy(&v, mem + ea, sizeof(v));
  sp[-1] = static_cast<std::uint64_t>(static_cast<std::int64_t>(v));
  NEXT(3);
}
L_i64_load32_u_sc: {
  std::uint64_t ea = static_cast<std::uint64_t>(static_cast<std::uint32_t>(u32_of(sp[-1]) + pc[1])) + pc[2];
  if (ea + sizeof(std::uint32_t) > mem_size) TRAP(TrapCode::memory_out_of_bounds);
  std::uint32_t v;
  std::memcpy(&v, mem + ea, sizeof(v));
  sp[-1] = v;
  NEXT(3);
}

  // ---- stack-operand forms ----
L_i32_add_ss_set: { std::uint64_t b = sp[-1], a = sp[-2]; sp -= 2; fp[pc[1]] = static_cast<std::uint32_t>(u32_of(a) + u32_of(b)); NEXT(2); }
L_i32_add_ss_tee: { std::uint64_t b = sp[-1], a = sp[-2]; --sp; std::uint64_t v = static_cast<std::uint32_t>(u32_of(a) + u32_of(b)); fp[pc[1]] = v; sp[-1] = v; NEXT(2); }
L_i32_sub_ss_set: { std::uint64_t b = sp[-1], a = sp[-2]; sp -= 2; fp[pc[1]] = static_cast<std::uint32_t>(u32_of(a) - u32_of(b)); NEXT(2); }
L_i32_sub_ss_tee: { std::uint64_t b = sp[-1], a = sp[-2]; --sp; std::uint64_t v = static_cast<std::uint32_t>(u32_of(a) - u32_of(b)); fp[pc[1]] = v; sp[-1] = v; NEXT(2); }
L_i32_mul_ss_set: { std::uint64_t b = sp[-1], a = sp[-2]; sp -= 2; fp[pc[1]] = static_cast<std::uint32_t>(u32_of(a) * u32_of(b)); NEXT(2); }
L_i32_mul_ss_tee: { std::uint64_t b = sp[-1], a = sp[-2]; --sp; std::uint64_t v = static_cast<std::uint32_t>(u32_of(a) * u32_of(b)); fp[pc[1]] = v; sp[-1] = v; NEXT(2); }
L_i32_and_ss_set: { std::uint64_t b = sp[-1], a = sp[-2]; sp -= 2; fp[pc[1]] = (u32_of(a) & u32_of(b)); NEXT(2); }
L_i32_and_ss_tee: { std::uint64_t b = sp[-1], a = sp[-2]; --sp; std::uint64_t v = (u32_of(a) & u32_of(b)); fp[pc[1]] = v; sp[-1] = v; NEXT(2); }
L_i32_or_ss_set: { std::uint64_t b = sp[-1], a = sp[-2]; sp -= 2; fp[pc[1]] = (u32_of(a) | u32_of(b)); NEXT(2); }
L_i32_or_ss_tee: { std::uint64_t b = sp[-1], a = sp[-2]; --sp; std::uint64_t v = (u32_of(a) | u32_of(b)); fp[pc[1]] = v; sp[-1] = v; NEXT(2); }
L_i32_xor_ss_set: { std::uint64_t b = sp[-1], a = sp[-2]; sp -= 2; fp[pc[1]] = (u32_of(a) ^ u32_of(b)); NEXT(2); }
L_i32_xor_ss_tee: { std::uint64_t b = sp[-1], a = sp[-2]; --sp; std::uint64_t v = (u32_of(a) ^ u32_of(b)); fp[pc[1]] = v; sp[-1] = v; NEXT(2); }
L_i32_shl_ss_set: { std::uint64_t b = sp[-1], a = sp[-2]; sp -= 2; fp[pc[1]] = static_cast<std::uint32_t>(u32_of(a) << (b & 31)); NEXT(2); }
L_i32_shl_ss_tee: { std::uint64_t b = sp[-1], a = sp[-2]; --sp; std::uint64_t v = static_cast<std::uint32_t>(u32_of(a) << (b & 31)); fp[pc[1]] = v; sp[-1] = v; NEXT(2); }
L_i32_shr_s_ss_set: { std::uint64_t b = sp[-1], a = sp[-2]; sp -= 2; fp[pc[1]] = static_cast<std::uint32_t>(s32_of(a) >> (b & 31)); NEXT(2); }
L_i32_shr_s_ss_tee: { std::uint64_t b = sp[-1], a = sp[-2]; --sp; std::uint64_t v = static_cast<std::uint32_t>(s32_of(a) >> (b & 31)); fp[pc[1]] = v; sp[-1] = v; NEXT(2); }
L_i32_shr_u_ss_set: { std::uint64_t b = sp[-1], a = sp[-2]; sp -= 2; fp[pc[1]] = (u32_of(a) >> (b & 31)); NEXT(2); }
L_i32_shr_u_ss_tee: { std::uint64_t b = sp[-1], a = sp[-2]; --sp; std::uint64_t v = (u32_of(a) >> (b & 31)); fp[pc[1]] = v; sp[-1] = v; NEXT(2); }
L_i32_rotl_ss_set: { std::uint64_t b = sp[-1], a = sp[-2]; sp -= 2; fp[pc[1]] = std::rotl(u32_of(a), static_cast<int>(b & 31)); NEXT(2); }
L_i32_rotl_ss_tee: { std::uint64_t b = sp[-1], a = sp[-2]; --sp; std::uint64_t v = std::rotl(u32_of(a), static_cast<int>(b & 31)); fp[pc[1]] = v; sp[-1] = v; NEXT(2); }
L_i32_rotr_ss_set: { std::uint64_t b = sp[-1], a = sp[-2]; sp -= 2; fp[pc[1]] = std::rotr(u32_of(a), static_cast<int>(b & 31)); NEXT(2); }
L_i32_rotr_ss_tee: { std::uint64_t b = sp[-1], a = sp[-2]; --sp; std::uint64_t v = std::rotr(u32_of(a), static_cast<int>(b & 31)); fp[pc[1]] = v; sp[-1] = v; NEXT(2); }
L_brif_i32_eq_ss: { std::uint64_t b = sp[-1], a = sp[-2]; sp -= 2; if (u32_of(a) == u32_of(b)) { pc = code_base + pc[1]; DISPATCH(); } NEXT(2); }
L_brunless_i32_eq_ss: { std::uint64_t b = sp[-1], a = sp[-2]; sp -= 2; if (!(u32_of(a) == u32_of(b))) { pc = code_base + pc[1]; DISPATCH(); } NEXT(2); }
L_brif_i32_ne_ss: { std::uint64_t b = sp[-1], a = sp[-2]; sp -= 2; if (u32_of(a) != u32_of(b)) { pc = code_base + pc[1]; DISPATCH(); } NEXT(2); }
L_brunless_i32_ne_ss: { std::uint64_t b = sp[-1], a = sp[-2]; sp -= 2; if (!(u32_of(a) != u32_of(b))) { pc = code_base + pc[1]; DISPATCH(); } NEXT(2); }
L_brif_i32_lt_s_ss: { std::uint64_t b = sp[-1], a = sp[-2]; sp -= 2; if (s32_of(a) < s32_of(b)) { pc = code_base + pc[1]; DISPATCH(); } NEXT(2); }
L_brunless_i32_lt_s_ss: { std::uint64_t b = sp[-1], a = sp[-2]; sp -= 2; if (!(s32_of(a) < s32_of(b))) { pc = code_base + pc[1]; DISPATCH(); } NEXT(2); }
L_brif_i32_lt_u_ss: { std::uint64_t b = sp[-1], a = sp[-2]; sp -= 2; if (u32_of(a) < u32_of(b)) { pc = code_base + pc[1]; DISPATCH(); } NEXT(2); }
L_brunless_i32_lt_u_ss: { std::uint64_t b = sp[-1], a = sp[-2]; sp -= 2; if (!(u32_of(a) < u32_of(b))) { pc = code_base + pc[1]; DISPATCH(); } NEXT(2); }
L_brif_i32_gt_s_ss: { std::uint64_t b = sp[-1], a = sp[-2]; sp -= 2; if (s32_of(a) > s32_of(b)) { pc = code_base + pc[1]; DISPATCH(); } NEXT(2); }
L_brunless_i32_gt_s_ss: { std::uint64_t b = sp[-1], a = sp[-2]; sp -= 2; if (!(s32_of(a) > s32_of(b))) { pc = code_base + pc[1]; DISPATCH(); } NEXT(2); }
L_brif_i32_gt_u_ss: { std::uint64_t b = sp[-1], a = sp[-2]; sp -= 2; if (u32_of(a) > u32_of(b)) { pc = code_base + pc[1]; DISPATCH(); } NEXT(2); }
L_brunless_i32_gt_u_ss: { std::uint64_t b = sp[-1], a = sp[-2]; sp -= 2; if (!(u32_of(a) > u32_of(b))) { pc = code_base + pc[1]; DISPATCH(); } NEXT(2); }
L_brif_i32_le_s_ss: { std::uint64_t b = sp[-1], a = sp[-2]; sp -= 2; if (s32_of(a) <= s32_of(b)) { pc = code_base + pc[1]; DISPATCH(); } NEXT(2); }
L_brunless_i32_le_s_ss: { std::uint64_t b = sp[-1], a = sp[-2]; sp -= 2; if (!(s32_of(a) <= s32_of(b))) { pc = code_base + pc[1]; DISPATCH(); } NEXT(2); }
L_brif_i32_le_u_ss: { std::uint64_t b = sp[-1], a = sp[-2]; sp -= 2; if (u32_of(a) <= u32_of(b)) { pc = code_base + pc[1]; DISPATCH(); } NEXT(2); }
L_brunless_i32_le_u_ss: { std::uint64_t b = sp[-1], a = sp[-2]; sp -= 2; if (!(u32_of(a) <= u32_of(b))) { pc = code_base + pc[1]; DISPATCH(); } NEXT(2); }
L_brif_i32_ge_s_ss: { std::uint64_t b = sp[-1], a = sp[-2]; sp -= 2; if (s32_of(a) >= s32_of(b)) { pc = code_base + pc[1]; DISPATCH(); } NEXT(2); }
L_brunless_i32_ge_s_ss: { std::uint64_t b = sp[-1], a = sp[-2]; sp -= 2; if (!(s32_of(a) >= s32_of(b))) { pc = code_base + pc[1]; DISPATCH(); } NEXT(2); }
L_brif_i32_ge_u_ss: { std::uint64_t b = sp[-1], a = sp[-2]; sp -= 2; if (u32_of(a) >= u32_of(b)) { pc = code_base + pc[1]; DISPATCH(); } NEXT(2); }
L_brunless_i32_ge_u_ss: { std::uint64_t b = sp[-1], a = sp[-2]; sp -= 2; if (!(u32_of(a) >= u32_of(b))) { pc = code_base + pc[1]; DISPATCH(); } NEXT(2); }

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
}

}  // namespace tavro::wasm::detail
