// Operations of the register-based code. Every operation is one word (its handler's offset) followed by its
// operands: `s` a frame slot (index from the frame pointer: locals first, then one slot per operand-stack
// position), `i` an immediate (one word for i32/f32, two for i64/f64), `r` a branch offset relative to the word
// that holds it, `f` a fuel amount charged when the edge is taken.
//
// The families below list each operation once; the interpreter and the compiler expand them into every operand
// form: binary operations into `_ss` (dst, a, b), `_si` (dst, a, imm) and `_is` (dst, imm, b), plus `_as`, `_ai`,
// `_sa` and `_ia` reading one operand from the accumulator; comparisons also into compare-and-branch forms `brif_*` / `brunless_*`
// (a, b, r, f_taken, f_fallthrough), and the i32 ones into `brif_add_*` / `brunless_add_*` (dst, x, imm_add,
// imm_b, r, f_taken, f_fallthrough) that first compute dst = a = x + imm_add: a loop counter's step and test.
// Operations with an `_a` form read their operand from the accumulator.
// Numeric operations and loads leave their result in the accumulator as well as in their destination slot.
#pragma once

#include <cstdint>

// Binary operations: X(name, wasm opcode, operand type, result type, expression of `a` and `b`).
// Comparisons that can decide a branch come first; the interpreter defines S32/S64/F-helpers used here.
#define TAVRO_WASM_COMPARE_OPS(X) TAVRO_WASM_COMPARE_I32_OPS(X) TAVRO_WASM_COMPARE_I64_OPS(X)
#define TAVRO_WASM_COMPARE_I32_OPS(X)                                                                         \
  X(i32_eq, 0x46, i32, i32, a == b) X(i32_ne, 0x47, i32, i32, a != b)                                         \
  X(i32_lt_s, 0x48, i32, i32, S32(a) < S32(b)) X(i32_lt_u, 0x49, i32, i32, a < b)                             \
  X(i32_gt_s, 0x4A, i32, i32, S32(a) > S32(b)) X(i32_gt_u, 0x4B, i32, i32, a > b)                             \
  X(i32_le_s, 0x4C, i32, i32, S32(a) <= S32(b)) X(i32_le_u, 0x4D, i32, i32, a <= b)                           \
  X(i32_ge_s, 0x4E, i32, i32, S32(a) >= S32(b)) X(i32_ge_u, 0x4F, i32, i32, a >= b)
#define TAVRO_WASM_COMPARE_I64_OPS(X)                                                                         \
  X(i64_eq, 0x51, i64, i32, a == b) X(i64_ne, 0x52, i64, i32, a != b)                                         \
  X(i64_lt_s, 0x53, i64, i32, S64(a) < S64(b)) X(i64_lt_u, 0x54, i64, i32, a < b)                             \
  X(i64_gt_s, 0x55, i64, i32, S64(a) > S64(b)) X(i64_gt_u, 0x56, i64, i32, a > b)                             \
  X(i64_le_s, 0x57, i64, i32, S64(a) <= S64(b)) X(i64_le_u, 0x58, i64, i32, a <= b)                           \
  X(i64_ge_s, 0x59, i64, i32, S64(a) >= S64(b)) X(i64_ge_u, 0x5A, i64, i32, a >= b)

#define TAVRO_WASM_ARITH_OPS(X)                                                                               \
  X(f32_eq, 0x5B, f32, i32, a == b) X(f32_ne, 0x5C, f32, i32, a != b) X(f32_lt, 0x5D, f32, i32, a < b)        \
  X(f32_gt, 0x5E, f32, i32, a > b) X(f32_le, 0x5F, f32, i32, a <= b) X(f32_ge, 0x60, f32, i32, a >= b)        \
  X(f64_eq, 0x61, f64, i32, a == b) X(f64_ne, 0x62, f64, i32, a != b) X(f64_lt, 0x63, f64, i32, a < b)        \
  X(f64_gt, 0x64, f64, i32, a > b) X(f64_le, 0x65, f64, i32, a <= b) X(f64_ge, 0x66, f64, i32, a >= b)        \
  X(i32_add, 0x6A, i32, i32, a + b) X(i32_sub, 0x6B, i32, i32, a - b) X(i32_mul, 0x6C, i32, i32, a * b)       \
  X(i32_and, 0x71, i32, i32, a & b) X(i32_or, 0x72, i32, i32, a | b) X(i32_xor, 0x73, i32, i32, a ^ b)        \
  X(i32_shl, 0x74, i32, i32, a << (b & 31)) X(i32_shr_s, 0x75, i32, i32, S32(a) >> (b & 31))                  \
  X(i32_shr_u, 0x76, i32, i32, a >> (b & 31)) X(i32_rotl, 0x77, i32, i32, ROTL(a, b))                         \
  X(i32_rotr, 0x78, i32, i32, ROTR(a, b))                                                                     \
  X(i64_add, 0x7C, i64, i64, a + b) X(i64_sub, 0x7D, i64, i64, a - b) X(i64_mul, 0x7E, i64, i64, a * b)       \
  X(i64_and, 0x83, i64, i64, a & b) X(i64_or, 0x84, i64, i64, a | b) X(i64_xor, 0x85, i64, i64, a ^ b)        \
  X(i64_shl, 0x86, i64, i64, a << (b & 63)) X(i64_shr_s, 0x87, i64, i64, S64(a) >> (b & 63))                  \
  X(i64_shr_u, 0x88, i64, i64, a >> (b & 63)) X(i64_rotl, 0x89, i64, i64, ROTL(a, b))                         \
  X(i64_rotr, 0x8A, i64, i64, ROTR(a, b))                                                                     \
  X(f32_add, 0x92, f32, f32, a + b) X(f32_sub, 0x93, f32, f32, a - b) X(f32_mul, 0x94, f32, f32, a * b)       \
  X(f32_div, 0x95, f32, f32, a / b) X(f32_min, 0x96, f32, f32, wasm_min(a, b))                                \
  X(f32_max, 0x97, f32, f32, wasm_max(a, b)) X(f32_copysign, 0x98, f32, f32, std::copysign(a, b))             \
  X(f64_add, 0xA0, f64, f64, a + b) X(f64_sub, 0xA1, f64, f64, a - b) X(f64_mul, 0xA2, f64, f64, a * b)       \
  X(f64_div, 0xA3, f64, f64, a / b) X(f64_min, 0xA4, f64, f64, wasm_min(a, b))                                \
  X(f64_max, 0xA5, f64, f64, wasm_max(a, b)) X(f64_copysign, 0xA6, f64, f64, std::copysign(a, b))

// Binary operations that can trap: X(name, wasm opcode, type, trap check of `a` and `b`, expression).
#define TAVRO_WASM_DIVIDE_OPS(X)                                                                              \
  X(i32_div_s, 0x6D, i32, div_check<std::int32_t>(a, b), static_cast<std::uint32_t>(S32(a) / S32(b)))         \
  X(i32_div_u, 0x6E, i32, div_check<std::uint32_t>(a, b), a / b)                                              \
  X(i32_rem_s, 0x6F, i32, rem_check(b), static_cast<std::uint32_t>(b == 0xFFFFFFFFu ? 0 : S32(a) % S32(b)))   \
  X(i32_rem_u, 0x70, i32, rem_check(b), a % b)                                                                \
  X(i64_div_s, 0x7F, i64, div_check<std::int64_t>(a, b), static_cast<std::uint64_t>(S64(a) / S64(b)))         \
  X(i64_div_u, 0x80, i64, div_check<std::uint64_t>(a, b), a / b)                                              \
  X(i64_rem_s, 0x81, i64, rem_check(b), static_cast<std::uint64_t>(b == ~0ull ? 0 : S64(a) % S64(b)))         \
  X(i64_rem_u, 0x82, i64, rem_check(b), a % b)

// Unary operations (dst, a), also `_a`: X(name, wasm opcode, operand type, result type, expression of `a`). The 0xFC-prefixed
// saturating conversions use 0x100 + their sub-opcode.
#define TAVRO_WASM_UNARY_OPS(X)                                                                               \
  X(i32_eqz, 0x45, i32, i32, a == 0) X(i64_eqz, 0x50, i64, i32, a == 0)                                       \
  X(i32_clz, 0x67, i32, i32, std::countl_zero(a)) X(i32_ctz, 0x68, i32, i32, std::countr_zero(a))             \
  X(i32_popcnt, 0x69, i32, i32, std::popcount(a))                                                             \
  X(i64_clz, 0x79, i64, i64, std::countl_zero(a)) X(i64_ctz, 0x7A, i64, i64, std::countr_zero(a))             \
  X(i64_popcnt, 0x7B, i64, i64, std::popcount(a))                                                             \
  X(f32_abs, 0x8B, f32, f32, std::fabs(a)) X(f32_neg, 0x8C, f32, f32, -a)                                     \
  X(f32_ceil, 0x8D, f32, f32, round_op(a, ROUND_CEIL)) X(f32_floor, 0x8E, f32, f32, round_op(a, ROUND_FLOOR)) \
  X(f32_trunc, 0x8F, f32, f32, round_op(a, ROUND_TRUNC))                                                      \
  X(f32_nearest, 0x90, f32, f32, round_op(a, ROUND_NEAREST)) X(f32_sqrt, 0x91, f32, f32, std::sqrt(a))        \
  X(f64_abs, 0x99, f64, f64, std::fabs(a)) X(f64_neg, 0x9A, f64, f64, -a)                                     \
  X(f64_ceil, 0x9B, f64, f64, round_op(a, ROUND_CEIL)) X(f64_floor, 0x9C, f64, f64, round_op(a, ROUND_FLOOR)) \
  X(f64_trunc, 0x9D, f64, f64, round_op(a, ROUND_TRUNC))                                                      \
  X(f64_nearest, 0x9E, f64, f64, round_op(a, ROUND_NEAREST)) X(f64_sqrt, 0x9F, f64, f64, std::sqrt(a))        \
  X(i32_wrap_i64, 0xA7, i64, i32, a)                                                                          \
  X(i64_extend_i32_s, 0xAC, i32, i64, S32(a)) X(i64_extend_i32_u, 0xAD, i32, i64, a)                          \
  X(f32_convert_i32_s, 0xB2, i32, f32, S32(a)) X(f32_convert_i32_u, 0xB3, i32, f32, a)                        \
  X(f32_convert_i64_s, 0xB4, i64, f32, S64(a)) X(f32_convert_i64_u, 0xB5, i64, f32, a)                        \
  X(f32_demote_f64, 0xB6, f64, f32, a)                                                                        \
  X(f64_convert_i32_s, 0xB7, i32, f64, S32(a)) X(f64_convert_i32_u, 0xB8, i32, f64, a)                        \
  X(f64_convert_i64_s, 0xB9, i64, f64, S64(a)) X(f64_convert_i64_u, 0xBA, i64, f64, a)                        \
  X(f64_promote_f32, 0xBB, f32, f64, a)                                                                       \
  X(i32_reinterpret_f32, 0xBC, i32, i32, a) X(i64_reinterpret_f64, 0xBD, i64, i64, a)                         \
  X(f32_reinterpret_i32, 0xBE, i32, i32, a) X(f64_reinterpret_i64, 0xBF, i64, i64, a)                         \
  X(i32_extend8_s, 0xC0, i32, i32, static_cast<std::int8_t>(a))                                               \
  X(i32_extend16_s, 0xC1, i32, i32, static_cast<std::int16_t>(a))                                             \
  X(i64_extend8_s, 0xC2, i64, i64, static_cast<std::int8_t>(a))                                               \
  X(i64_extend16_s, 0xC3, i64, i64, static_cast<std::int16_t>(a))                                             \
  X(i64_extend32_s, 0xC4, i64, i64, static_cast<std::int32_t>(a))                                             \
  X(i32_trunc_sat_f32_s, 0x100, f32, i32, sat_convert<std::int32_t>(a))                                       \
  X(i32_trunc_sat_f32_u, 0x101, f32, i32, sat_convert<std::uint32_t>(a))                                      \
  X(i32_trunc_sat_f64_s, 0x102, f64, i32, sat_convert<std::int32_t>(a))                                       \
  X(i32_trunc_sat_f64_u, 0x103, f64, i32, sat_convert<std::uint32_t>(a))                                      \
  X(i64_trunc_sat_f32_s, 0x104, f32, i64, sat_convert<std::int64_t>(a))                                       \
  X(i64_trunc_sat_f32_u, 0x105, f32, i64, sat_convert<std::uint64_t>(a))                                      \
  X(i64_trunc_sat_f64_s, 0x106, f64, i64, sat_convert<std::int64_t>(a))                                       \
  X(i64_trunc_sat_f64_u, 0x107, f64, i64, sat_convert<std::uint64_t>(a))

// Conversions that trap (dst, a): X(name, wasm opcode, operand type, result type, integer type).
#define TAVRO_WASM_TRUNC_OPS(X)                                                                               \
  X(i32_trunc_f32_s, 0xA8, f32, i32, std::int32_t) X(i32_trunc_f32_u, 0xA9, f32, i32, std::uint32_t)          \
  X(i32_trunc_f64_s, 0xAA, f64, i32, std::int32_t) X(i32_trunc_f64_u, 0xAB, f64, i32, std::uint32_t)          \
  X(i64_trunc_f32_s, 0xAE, f32, i64, std::int64_t) X(i64_trunc_f32_u, 0xAF, f32, i64, std::uint64_t)          \
  X(i64_trunc_f64_s, 0xB0, f64, i64, std::int64_t) X(i64_trunc_f64_u, 0xB1, f64, i64, std::uint64_t)

// Loads: X(name, wasm opcode, memory type, result type), each in seven address forms: `name` (dst, addr, offset),
// `name_ss` (dst, a, b, offset) and `name_si` (dst, a, imm, offset) for an address that is a 32-bit sum,
// `name_a` laid out as `name` with the address from the accumulator, and `name_sx` (dst, a, b, shift, offset)
// for an indexed address a + (b << shift), `name_xi` (dst, b, shift, imm, offset) for (b << shift) + imm and
// `name_ssi` (dst, a, b, imm, offset) for a + b + imm.
#define TAVRO_WASM_LOAD_OPS(X)                                                                                \
  X(i32_load, 0x28, std::uint32_t, i32) X(i64_load, 0x29, std::uint64_t, i64)                                 \
  X(f32_load, 0x2A, std::uint32_t, i32) X(f64_load, 0x2B, std::uint64_t, i64)                                 \
  X(i32_load8_s, 0x2C, std::int8_t, i32) X(i32_load8_u, 0x2D, std::uint8_t, i32)                              \
  X(i32_load16_s, 0x2E, std::int16_t, i32) X(i32_load16_u, 0x2F, std::uint16_t, i32)                          \
  X(i64_load8_s, 0x30, std::int8_t, i64) X(i64_load8_u, 0x31, std::uint8_t, i64)                              \
  X(i64_load16_s, 0x32, std::int16_t, i64) X(i64_load16_u, 0x33, std::uint16_t, i64)                          \
  X(i64_load32_s, 0x34, std::int32_t, i64) X(i64_load32_u, 0x35, std::uint32_t, i64)

// Stores (addr, value, offset) and `_si` (a, imm, value, offset) for an address a + imm, each also `_a` with the
// value from the accumulator (the value word unused): X(name, wasm opcode, memory type).
#define TAVRO_WASM_STORE_OPS(X)                                                                               \
  X(i32_store, 0x36, std::uint32_t) X(i64_store, 0x37, std::uint64_t) X(f32_store, 0x38, std::uint32_t)       \
  X(f64_store, 0x39, std::uint64_t) X(i32_store8, 0x3A, std::uint8_t) X(i32_store16, 0x3B, std::uint16_t)     \
  X(i64_store8, 0x3C, std::uint8_t) X(i64_store16, 0x3D, std::uint16_t) X(i64_store32, 0x3E, std::uint32_t)

// Chains: an i32 operation one of whose operands is the result of the i32 operation right before it, when
// nothing else reads that result (a temporary), as one instruction: X(outer, inner). The outer operations are
// commutative; each chain comes in the seven operand forms of the inner operation, laid out as that operation's
// instruction with the outer operation's other operand (a slot) before the inner operands: (dst, s, a, b).
#define TAVRO_WASM_CHAIN_INNER_OPS(X, outer)                                                                  \
  X(outer, i32_add) X(outer, i32_sub) X(outer, i32_mul) X(outer, i32_and) X(outer, i32_or) X(outer, i32_xor)  \
  X(outer, i32_shl) X(outer, i32_shr_s) X(outer, i32_shr_u) X(outer, i32_rotl) X(outer, i32_rotr)
#define TAVRO_WASM_CHAIN_OPS(X)                                                                               \
  TAVRO_WASM_CHAIN_INNER_OPS(X, i32_add) TAVRO_WASM_CHAIN_INNER_OPS(X, i32_xor)                               \
  TAVRO_WASM_CHAIN_INNER_OPS(X, i32_or) TAVRO_WASM_CHAIN_INNER_OPS(X, i32_and)

// A select whose condition is an i32 comparison just made: `select_*` in the seven operand forms of the
// comparison, laid out as (dst, a, b, comparison operands...).

// Operations with hand-written handlers. Operands:
//   fuel f | jump r f | br_if / br_unless s r f_taken f_fall | br_table{8,16,32} s count ndistinct arity src (r f dst)... idx...
//   ret arity src (src 0: the results are in place) | ret_i32_add a b: returns the 32-bit sum of two slots (the
//   `return x + y` that ends many functions, one dispatch instead of two) | call func base | call_indirect type table s_index base | unreachable
//   call_local r f need first_zero num_locals base: a function of the same module: its entry (`r`), the fuel of
//   its first block, the frame slots it needs and its declared locals to zero (`first_zero` up to `num_locals`)
//   add_imm dst a i | add3 dst a b i: 32-bit sums written to a slot only (the accumulator is left alone)
//   mov dst src (mov_a: also into the accumulator) | mov2..mov4 (dst src)... in order (the _a forms leave the
//   last value in the accumulator) | const32 dst i | const64 dst i i
//   select dst a b cond (select_ii: a and b 32-bit immediates; the _a forms take cond from the accumulator)
//   global_get dst idx | global_set idx src | table_get dst table s_index | table_set table s_index s_value
//   memory_size dst | memory_grow dst s | ref_is_null dst s | ref_func dst func
//   memory_init seg d s n | data_drop seg | memory_copy d s n | memory_fill d v n | table_init seg table d s n
//   elem_drop seg | table_copy dst_table src_table d s n | table_grow dst table init n | table_size dst table
//   table_fill table d v n
#define TAVRO_WASM_PLAIN_OPS(X)                                                                               \
  X(unreachable) X(fuel) X(jump) X(br_if) X(br_unless) X(br_table8) X(br_table16) X(br_table32) X(ret)        \
  X(ret_i32_add) X(call) X(call_local) X(call_indirect) X(add_imm) X(add3) X(const32) X(const64) X(select) X(select_a) X(select_ii)                         \
  X(select_ii_a) X(global_get) X(global_set) X(table_get) X(table_set) X(memory_size) X(memory_grow)          \
  X(ref_is_null) X(ref_func) X(memory_init) X(data_drop) X(memory_copy) X(memory_fill) X(table_init)          \
  X(elem_drop) X(table_copy) X(table_grow) X(table_size) X(table_fill)

// Copies between slots, grouped: a run of copies in one basic block is one instruction. X(name, copies).
#define TAVRO_WASM_MOVE_OPS(X) X(mov, 1) X(mov2, 2) X(mov3, 3) X(mov4, 4)
#define TAVRO_WASM_NAME_MOVE(name, ...) TAVRO_OPNAME(name) TAVRO_OPNAME(name##_a)

// Every operation name, in one order shared by the opcode enum and the interpreter's handler table. A user
// defines TAVRO_OPNAME(name) and expands TAVRO_WASM_ALL_OP_NAMES.
#define TAVRO_WASM_NAME_1(name, ...) TAVRO_OPNAME(name)
#define TAVRO_WASM_NAME_UNARY(name, ...) TAVRO_OPNAME(name) TAVRO_OPNAME(name##_a)
#define TAVRO_WASM_FORMS(prefix, name)                                                                        \
  TAVRO_OPNAME(prefix##name##_ss) TAVRO_OPNAME(prefix##name##_si) TAVRO_OPNAME(prefix##name##_is)             \
  TAVRO_OPNAME(prefix##name##_as) TAVRO_OPNAME(prefix##name##_ai) TAVRO_OPNAME(prefix##name##_sa)             \
  TAVRO_OPNAME(prefix##name##_ia)
#define TAVRO_WASM_NAME_3(name, ...) TAVRO_WASM_FORMS(, name)
#define TAVRO_WASM_NAME_BR(name, ...) TAVRO_WASM_FORMS(brif_, name) TAVRO_WASM_FORMS(brunless_, name)
#define TAVRO_WASM_NAME_ADD_BR(name, ...) TAVRO_OPNAME(brif_add_##name) TAVRO_OPNAME(brunless_add_##name)
#define TAVRO_WASM_NAME_SELECT(name, ...) TAVRO_WASM_FORMS(select_, name)
#define TAVRO_WASM_NAME_CHAIN(outer, inner) TAVRO_WASM_FORMS(chain_, outer##_##inner)
#define TAVRO_WASM_NAME_LOAD(name, ...)                                                                       \
  TAVRO_OPNAME(name) TAVRO_OPNAME(name##_ss) TAVRO_OPNAME(name##_si) TAVRO_OPNAME(name##_a) TAVRO_OPNAME(name##_sx) \
  TAVRO_OPNAME(name##_xi) TAVRO_OPNAME(name##_ssi)
#define TAVRO_WASM_NAME_STORE(name, ...) \
  TAVRO_OPNAME(name) TAVRO_OPNAME(name##_a) TAVRO_OPNAME(name##_si) TAVRO_OPNAME(name##_si_a)
#define TAVRO_WASM_ALL_OP_NAMES                                                                               \
  TAVRO_WASM_PLAIN_OPS(TAVRO_OPNAME) TAVRO_WASM_MOVE_OPS(TAVRO_WASM_NAME_MOVE)                              \
  TAVRO_WASM_COMPARE_OPS(TAVRO_WASM_NAME_3)                                                                   \
  TAVRO_WASM_ARITH_OPS(TAVRO_WASM_NAME_3) TAVRO_WASM_DIVIDE_OPS(TAVRO_WASM_NAME_3)                            \
  TAVRO_WASM_UNARY_OPS(TAVRO_WASM_NAME_UNARY) TAVRO_WASM_TRUNC_OPS(TAVRO_WASM_NAME_1)                         \
  TAVRO_WASM_LOAD_OPS(TAVRO_WASM_NAME_LOAD) TAVRO_WASM_STORE_OPS(TAVRO_WASM_NAME_STORE)                      \
  TAVRO_WASM_COMPARE_OPS(TAVRO_WASM_NAME_BR) TAVRO_WASM_COMPARE_I32_OPS(TAVRO_WASM_NAME_ADD_BR)             \
  TAVRO_WASM_CHAIN_OPS(TAVRO_WASM_NAME_CHAIN) TAVRO_WASM_COMPARE_I32_OPS(TAVRO_WASM_NAME_SELECT)

namespace tavro::wasm::detail {

enum Op : std::uint32_t {
#define TAVRO_OPNAME(name) op_##name,
  TAVRO_WASM_ALL_OP_NAMES
#undef TAVRO_OPNAME
  op_count_
};

// Operand forms of a binary operation, added to its `_ss` op; the branch forms of a comparison likewise, with
// the `brunless_` forms seven after the `brif_` ones. `as` and `ai` are laid out as `ss` and `si` but take `a`
// from the accumulator (the result of the operation just before, still in a machine register); `sa` and `ia`
// are laid out as `ss` and `is` and take `b` from it.
enum Form : std::uint32_t { form_ss = 0, form_si = 1, form_is = 2, form_as = 3, form_ai = 4, form_sa = 5, form_ia = 6 };

// Handler offsets of every op, indexed by Op: the words the compiler writes (direct threading).
const std::int32_t* handler_offsets();

}  // namespace tavro::wasm::detail
