// Operations of the pre-decoded code. The numeric block keeps the binary format's order (0x45..0xC4) and the
// memory block its order (0x28..0x3E) so the compiler maps them by offset.
#pragma once

#include <cstdint>

#define TAVRO_WASM_CONTROL_OPS(X) \
  X(unreachable) X(fuel) X(jump) X(br) X(br_if) X(br_unless) X(br_table) X(ret) X(call) X(call_indirect) \
  X(drop) X(select) X(local_get) X(local_set) X(local_tee) X(global_get) X(global_set) X(table_get) X(table_set)

#define TAVRO_WASM_MEMORY_OPS(X) \
  X(i32_load) X(i64_load) X(f32_load) X(f64_load) X(i32_load8_s) X(i32_load8_u) X(i32_load16_s) \
  X(i32_load16_u) X(i64_load8_s) X(i64_load8_u) X(i64_load16_s) X(i64_load16_u) X(i64_load32_s) \
  X(i64_load32_u) X(i32_store) X(i64_store) X(f32_store) X(f64_store) X(i32_store8) X(i32_store16) \
  X(i64_store8) X(i64_store16) X(i64_store32)

#define TAVRO_WASM_NUMERIC_OPS(X) \
  X(i32_eqz) X(i32_eq) X(i32_ne) X(i32_lt_s) X(i32_lt_u) X(i32_gt_s) X(i32_gt_u) X(i32_le_s) X(i32_le_u) \
  X(i32_ge_s) X(i32_ge_u) \
  X(i64_eqz) X(i64_eq) X(i64_ne) X(i64_lt_s) X(i64_lt_u) X(i64_gt_s) X(i64_gt_u) X(i64_le_s) X(i64_le_u) \
  X(i64_ge_s) X(i64_ge_u) \
  X(f32_eq) X(f32_ne) X(f32_lt) X(f32_gt) X(f32_le) X(f32_ge) \
  X(f64_eq) X(f64_ne) X(f64_lt) X(f64_gt) X(f64_le) X(f64_ge) \
  X(i32_clz) X(i32_ctz) X(i32_popcnt) X(i32_add) X(i32_sub) X(i32_mul) X(i32_div_s) X(i32_div_u) \
  X(i32_rem_s) X(i32_rem_u) X(i32_and) X(i32_or) X(i32_xor) X(i32_shl) X(i32_shr_s) X(i32_shr_u) \
  X(i32_rotl) X(i32_rotr) \
  X(i64_clz) X(i64_ctz) X(i64_popcnt) X(i64_add) X(i64_sub) X(i64_mul) X(i64_div_s) X(i64_div_u) \
  X(i64_rem_s) X(i64_rem_u) X(i64_and) X(i64_or) X(i64_xor) X(i64_shl) X(i64_shr_s) X(i64_shr_u) \
  X(i64_rotl) X(i64_rotr) \
  X(f32_abs) X(f32_neg) X(f32_ceil) X(f32_floor) X(f32_trunc) X(f32_nearest) X(f32_sqrt) X(f32_add) \
  X(f32_sub) X(f32_mul) X(f32_div) X(f32_min) X(f32_max) X(f32_copysign) \
  X(f64_abs) X(f64_neg) X(f64_ceil) X(f64_floor) X(f64_trunc) X(f64_nearest) X(f64_sqrt) X(f64_add) \
  X(f64_sub) X(f64_mul) X(f64_div) X(f64_min) X(f64_max) X(f64_copysign) \
  X(i32_wrap_i64) X(i32_trunc_f32_s) X(i32_trunc_f32_u) X(i32_trunc_f64_s) X(i32_trunc_f64_u) \
  X(i64_extend_i32_s) X(i64_extend_i32_u) X(i64_trunc_f32_s) X(i64_trunc_f32_u) X(i64_trunc_f64_s) \
  X(i64_trunc_f64_u) X(f32_convert_i32_s) X(f32_convert_i32_u) X(f32_convert_i64_s) X(f32_convert_i64_u) \
  X(f32_demote_f64) X(f64_convert_i32_s) X(f64_convert_i32_u) X(f64_convert_i64_s) X(f64_convert_i64_u) \
  X(f64_promote_f32) X(i32_reinterpret_f32) X(i64_reinterpret_f64) X(f32_reinterpret_i32) \
  X(f64_reinterpret_i64) \
  X(i32_extend8_s) X(i32_extend16_s) X(i64_extend8_s) X(i64_extend16_s) X(i64_extend32_s)

#define TAVRO_WASM_MISC_OPS(X) \
  X(memory_size) X(memory_grow) X(const32) X(const64) X(ref_null) X(ref_is_null) X(ref_func) \
  X(i32_trunc_sat_f32_s) X(i32_trunc_sat_f32_u) X(i32_trunc_sat_f64_s) X(i32_trunc_sat_f64_u) \
  X(i64_trunc_sat_f32_s) X(i64_trunc_sat_f32_u) X(i64_trunc_sat_f64_s) X(i64_trunc_sat_f64_u) \
  X(memory_init) X(data_drop) X(memory_copy) X(memory_fill) X(table_init) X(elem_drop) X(table_copy) \
  X(table_grow) X(table_size) X(table_fill)

// Fused forms of hot i32 binary operations; operands: l = local, c = constant, s = stack top.
// Four consecutive ops per operation, in the order ll, lc, sc, sl.
#define TAVRO_WASM_FUSED_OPS(X) X(i32_add_ll) X(i32_add_lc) X(i32_add_sc) X(i32_add_sl) X(i32_sub_ll) X(i32_sub_lc) X(i32_sub_sc) X(i32_sub_sl) X(i32_mul_ll) X(i32_mul_lc) X(i32_mul_sc) X(i32_mul_sl) X(i32_and_ll) X(i32_and_lc) X(i32_and_sc) X(i32_and_sl) X(i32_or_ll) X(i32_or_lc) X(i32_or_sc) X(i32_or_sl) X(i32_xor_ll) X(i32_xor_lc) X(i32_xor_sc) X(i32_xor_sl) X(i32_shl_ll) X(i32_shl_lc) X(i32_shl_sc) X(i32_shl_sl) X(i32_shr_s_ll) X(i32_shr_s_lc) X(i32_shr_s_sc) X(i32_shr_s_sl) X(i32_shr_u_ll) X(i32_shr_u_lc) X(i32_shr_u_sc) X(i32_shr_u_sl) X(i32_rotl_ll) X(i32_rotl_lc) X(i32_rotl_sc) X(i32_rotl_sl) X(i32_rotr_ll) X(i32_rotr_lc) X(i32_rotr_sc) X(i32_rotr_sl) X(i32_eq_ll) X(i32_eq_lc) X(i32_eq_sc) X(i32_eq_sl) X(i32_ne_ll) X(i32_ne_lc) X(i32_ne_sc) X(i32_ne_sl) X(i32_lt_s_ll) X(i32_lt_s_lc) X(i32_lt_s_sc) X(i32_lt_s_sl) X(i32_lt_u_ll) X(i32_lt_u_lc) X(i32_lt_u_sc) X(i32_lt_u_sl) X(i32_gt_s_ll) X(i32_gt_s_lc) X(i32_gt_s_sc) X(i32_gt_s_sl) X(i32_gt_u_ll) X(i32_gt_u_lc) X(i32_gt_u_sc) X(i32_gt_u_sl) X(i32_le_s_ll) X(i32_le_s_lc) X(i32_le_s_sc) X(i32_le_s_sl) X(i32_le_u_ll) X(i32_le_u_lc) X(i32_le_u_sc) X(i32_le_u_sl) X(i32_ge_s_ll) X(i32_ge_s_lc) X(i32_ge_s_sc) X(i32_ge_s_sl) X(i32_ge_u_ll) X(i32_ge_u_lc) X(i32_ge_u_sc) X(i32_ge_u_sl)

// Compare-and-branch forms of br_if that need no stack adjustment, and the plain such br_if.
#define TAVRO_WASM_BRANCH_OPS(X) X(br_if_fast) X(brif_i32_eq_ll) X(brif_i32_eq_lc) X(brif_i32_eq_sc) X(brif_i32_eq_sl) X(brif_i32_ne_ll) X(brif_i32_ne_lc) X(brif_i32_ne_sc) X(brif_i32_ne_sl) X(brif_i32_lt_s_ll) X(brif_i32_lt_s_lc) X(brif_i32_lt_s_sc) X(brif_i32_lt_s_sl) X(brif_i32_lt_u_ll) X(brif_i32_lt_u_lc) X(brif_i32_lt_u_sc) X(brif_i32_lt_u_sl) X(brif_i32_gt_s_ll) X(brif_i32_gt_s_lc) X(brif_i32_gt_s_sc) X(brif_i32_gt_s_sl) X(brif_i32_gt_u_ll) X(brif_i32_gt_u_lc) X(brif_i32_gt_u_sc) X(brif_i32_gt_u_sl) X(brif_i32_le_s_ll) X(brif_i32_le_s_lc) X(brif_i32_le_s_sc) X(brif_i32_le_s_sl) X(brif_i32_le_u_ll) X(brif_i32_le_u_lc) X(brif_i32_le_u_sc) X(brif_i32_le_u_sl) X(brif_i32_ge_s_ll) X(brif_i32_ge_s_lc) X(brif_i32_ge_s_sc) X(brif_i32_ge_s_sl) X(brif_i32_ge_u_ll) X(brif_i32_ge_u_lc) X(brif_i32_ge_u_sc) X(brif_i32_ge_u_sl)

// Fused arithmetic whose result goes straight into a local (local.set) or into a local and the stack
// (local.tee); two consecutive ops (set, tee) per fused arithmetic op, in the fused ops' order.
#define TAVRO_WASM_FUSED_SET_OPS(X) X(i32_add_ll_set) X(i32_add_ll_tee) X(i32_add_lc_set) X(i32_add_lc_tee) X(i32_add_sc_set) X(i32_add_sc_tee) X(i32_add_sl_set) X(i32_add_sl_tee) X(i32_sub_ll_set) X(i32_sub_ll_tee) X(i32_sub_lc_set) X(i32_sub_lc_tee) X(i32_sub_sc_set) X(i32_sub_sc_tee) X(i32_sub_sl_set) X(i32_sub_sl_tee) X(i32_mul_ll_set) X(i32_mul_ll_tee) X(i32_mul_lc_set) X(i32_mul_lc_tee) X(i32_mul_sc_set) X(i32_mul_sc_tee) X(i32_mul_sl_set) X(i32_mul_sl_tee) X(i32_and_ll_set) X(i32_and_ll_tee) X(i32_and_lc_set) X(i32_and_lc_tee) X(i32_and_sc_set) X(i32_and_sc_tee) X(i32_and_sl_set) X(i32_and_sl_tee) X(i32_or_ll_set) X(i32_or_ll_tee) X(i32_or_lc_set) X(i32_or_lc_tee) X(i32_or_sc_set) X(i32_or_sc_tee) X(i32_or_sl_set) X(i32_or_sl_tee) X(i32_xor_ll_set) X(i32_xor_ll_tee) X(i32_xor_lc_set) X(i32_xor_lc_tee) X(i32_xor_sc_set) X(i32_xor_sc_tee) X(i32_xor_sl_set) X(i32_xor_sl_tee) X(i32_shl_ll_set) X(i32_shl_ll_tee) X(i32_shl_lc_set) X(i32_shl_lc_tee) X(i32_shl_sc_set) X(i32_shl_sc_tee) X(i32_shl_sl_set) X(i32_shl_sl_tee) X(i32_shr_s_ll_set) X(i32_shr_s_ll_tee) X(i32_shr_s_lc_set) X(i32_shr_s_lc_tee) X(i32_shr_s_sc_set) X(i32_shr_s_sc_tee) X(i32_shr_s_sl_set) X(i32_shr_s_sl_tee) X(i32_shr_u_ll_set) X(i32_shr_u_ll_tee) X(i32_shr_u_lc_set) X(i32_shr_u_lc_tee) X(i32_shr_u_sc_set) X(i32_shr_u_sc_tee) X(i32_shr_u_sl_set) X(i32_shr_u_sl_tee) X(i32_rotl_ll_set) X(i32_rotl_ll_tee) X(i32_rotl_lc_set) X(i32_rotl_lc_tee) X(i32_rotl_sc_set) X(i32_rotl_sc_tee) X(i32_rotl_sl_set) X(i32_rotl_sl_tee) X(i32_rotr_ll_set) X(i32_rotr_ll_tee) X(i32_rotr_lc_set) X(i32_rotr_lc_tee) X(i32_rotr_sc_set) X(i32_rotr_sc_tee) X(i32_rotr_sl_set) X(i32_rotr_sl_tee)

// Loads whose address is a local (local.get + load), in the loads' order.
#define TAVRO_WASM_LOCAL_LOAD_OPS(X) X(i32_load_l) X(i64_load_l) X(f32_load_l) X(f64_load_l) X(i32_load8_s_l) X(i32_load8_u_l) X(i32_load16_s_l) X(i32_load16_u_l) X(i64_load8_s_l) X(i64_load8_u_l) X(i64_load16_s_l) X(i64_load16_u_l) X(i64_load32_s_l) X(i64_load32_u_l)

// Loads whose address is a local plus a constant (local.get + i32.const + i32.add + load), and local copies
// (local.get + local.set / local.tee).
#define TAVRO_WASM_LOCAL_CONST_LOAD_OPS(X) X(i32_load_lc) X(i64_load_lc) X(f32_load_lc) X(f64_load_lc) X(i32_load8_s_lc) X(i32_load8_u_lc) X(i32_load16_s_lc) X(i32_load16_u_lc) X(i64_load8_s_lc) X(i64_load8_u_lc) X(i64_load16_s_lc) X(i64_load16_u_lc) X(i64_load32_s_lc) X(i64_load32_u_lc) X(local_copy) X(local_copy_tee)

// `if` after a fused comparison: jump to the else branch when the comparison is false.
#define TAVRO_WASM_BRANCH_UNLESS_OPS(X) X(brunless_i32_eq_ll) X(brunless_i32_eq_lc) X(brunless_i32_eq_sc) X(brunless_i32_eq_sl) X(brunless_i32_ne_ll) X(brunless_i32_ne_lc) X(brunless_i32_ne_sc) X(brunless_i32_ne_sl) X(brunless_i32_lt_s_ll) X(brunless_i32_lt_s_lc) X(brunless_i32_lt_s_sc) X(brunless_i32_lt_s_sl) X(brunless_i32_lt_u_ll) X(brunless_i32_lt_u_lc) X(brunless_i32_lt_u_sc) X(brunless_i32_lt_u_sl) X(brunless_i32_gt_s_ll) X(brunless_i32_gt_s_lc) X(brunless_i32_gt_s_sc) X(brunless_i32_gt_s_sl) X(brunless_i32_gt_u_ll) X(brunless_i32_gt_u_lc) X(brunless_i32_gt_u_sc) X(brunless_i32_gt_u_sl) X(brunless_i32_le_s_ll) X(brunless_i32_le_s_lc) X(brunless_i32_le_s_sc) X(brunless_i32_le_s_sl) X(brunless_i32_le_u_ll) X(brunless_i32_le_u_lc) X(brunless_i32_le_u_sc) X(brunless_i32_le_u_sl) X(brunless_i32_ge_s_ll) X(brunless_i32_ge_s_lc) X(brunless_i32_ge_s_sc) X(brunless_i32_ge_s_sl) X(brunless_i32_ge_u_ll) X(brunless_i32_ge_u_lc) X(brunless_i32_ge_u_sc) X(brunless_i32_ge_u_sl)
// Loads whose address is the stack top plus a constant (i32.const + i32.add + load).
#define TAVRO_WASM_STACK_CONST_LOAD_OPS(X) X(i32_load_sc) X(i64_load_sc) X(f32_load_sc) X(f64_load_sc) X(i32_load8_s_sc) X(i32_load8_u_sc) X(i32_load16_s_sc) X(i32_load16_u_sc) X(i64_load8_s_sc) X(i64_load8_u_sc) X(i64_load16_s_sc) X(i64_load16_u_sc) X(i64_load32_s_sc) X(i64_load32_u_sc)

// Stack-operand forms: arithmetic into a local (set, tee), comparisons deciding br_if / if.
#define TAVRO_WASM_STACK_FORM_OPS(X) X(i32_add_ss_set) X(i32_add_ss_tee) X(i32_sub_ss_set) X(i32_sub_ss_tee) X(i32_mul_ss_set) X(i32_mul_ss_tee) X(i32_and_ss_set) X(i32_and_ss_tee) X(i32_or_ss_set) X(i32_or_ss_tee) X(i32_xor_ss_set) X(i32_xor_ss_tee) X(i32_shl_ss_set) X(i32_shl_ss_tee) X(i32_shr_s_ss_set) X(i32_shr_s_ss_tee) X(i32_shr_u_ss_set) X(i32_shr_u_ss_tee) X(i32_rotl_ss_set) X(i32_rotl_ss_tee) X(i32_rotr_ss_set) X(i32_rotr_ss_tee) X(brif_i32_eq_ss) X(brunless_i32_eq_ss) X(brif_i32_ne_ss) X(brunless_i32_ne_ss) X(brif_i32_lt_s_ss) X(brunless_i32_lt_s_ss) X(brif_i32_lt_u_ss) X(brunless_i32_lt_u_ss) X(brif_i32_gt_s_ss) X(brunless_i32_gt_s_ss) X(brif_i32_gt_u_ss) X(brunless_i32_gt_u_ss) X(brif_i32_le_s_ss) X(brunless_i32_le_s_ss) X(brif_i32_le_u_ss) X(brunless_i32_le_u_ss) X(brif_i32_ge_s_ss) X(brunless_i32_ge_s_ss) X(brif_i32_ge_u_ss) X(brunless_i32_ge_u_ss)

#define TAVRO_WASM_ALL_OPS(X) \
  TAVRO_WASM_CONTROL_OPS(X) TAVRO_WASM_MEMORY_OPS(X) TAVRO_WASM_NUMERIC_OPS(X) TAVRO_WASM_MISC_OPS(X) \
  TAVRO_WASM_FUSED_OPS(X) TAVRO_WASM_BRANCH_OPS(X) TAVRO_WASM_FUSED_SET_OPS(X) \
  TAVRO_WASM_LOCAL_LOAD_OPS(X) TAVRO_WASM_LOCAL_CONST_LOAD_OPS(X) TAVRO_WASM_BRANCH_UNLESS_OPS(X) \
  TAVRO_WASM_STACK_CONST_LOAD_OPS(X) TAVRO_WASM_STACK_FORM_OPS(X)

namespace tavro::wasm::detail {

enum Op : std::uint32_t {
#define TAVRO_X(name) op_##name,
  TAVRO_WASM_ALL_OPS(TAVRO_X)
#undef TAVRO_X
  op_count_
};

// Base operations that have fused forms, in the order of TAVRO_WASM_FUSED_OPS.
inline constexpr Op k_fusable_ops[] = {op_i32_add, op_i32_sub, op_i32_mul, op_i32_and, op_i32_or, op_i32_xor, op_i32_shl, op_i32_shr_s, op_i32_shr_u, op_i32_rotl, op_i32_rotr, op_i32_eq, op_i32_ne, op_i32_lt_s, op_i32_lt_u, op_i32_gt_s, op_i32_gt_u, op_i32_le_s, op_i32_le_u, op_i32_ge_s, op_i32_ge_u};

static_assert(op_i64_store32 - op_i32_load == 0x3E - 0x28);
static_assert(op_i64_extend32_s - op_i32_eqz == 0xC4 - 0x45);

}  // namespace tavro::wasm::detail

namespace tavro::wasm::detail {
static_assert(op_i32_ge_u_sl - op_i32_eq_ll == op_brif_i32_ge_u_sl - op_brif_i32_eq_ll,
              "fused comparisons and compare-and-branch ops must line up");
static_assert(op_i32_ge_u_sl + 1 == op_i32_eq_ll + 40, "the comparisons are the last ten fused operations");
}  // namespace tavro::wasm::detail

namespace tavro::wasm::detail {
static_assert(op_i32_rotr_sl_tee - op_i32_add_ll_set + 1 == 2 * (op_i32_rotr_sl - op_i32_add_ll + 1),
              "every fused arithmetic op has a set and a tee form");
}  // namespace tavro::wasm::detail

namespace tavro::wasm::detail {
static_assert(op_i64_load32_u_l - op_i32_load_l == op_i64_load32_u - op_i32_load, "local loads line up");
}  // namespace tavro::wasm::detail

namespace tavro::wasm::detail {
static_assert(op_i64_load32_u_lc - op_i32_load_lc == op_i64_load32_u - op_i32_load, "local+const loads line up");
}  // namespace tavro::wasm::detail

namespace tavro::wasm::detail {
static_assert(op_brunless_i32_ge_u_sl - op_brunless_i32_eq_ll == op_i32_ge_u_sl - op_i32_eq_ll,
              "fused comparisons and compare-and-branch-unless ops must line up");
static_assert(op_i64_load32_u_sc - op_i32_load_sc == op_i64_load32_u - op_i32_load, "stack+const loads line up");
}  // namespace tavro::wasm::detail

namespace tavro::wasm::detail {
// The ss set forms skip the four divisions, which sit between mul and and in the wasm order.
static_assert(op_i32_rotr_ss_set - op_i32_add_ss_set == 2 * 10, "ss set forms line up");
static_assert(op_brif_i32_ge_u_ss - op_brif_i32_eq_ss == 2 * (op_i32_ge_u - op_i32_eq), "ss branch forms line up");
static_assert(op_i32_rotr - op_i32_add == 14 && op_i32_and - op_i32_mul == 5 && op_i32_ge_u - op_i32_eq == 9,
              "wasm operation order");
}  // namespace tavro::wasm::detail
