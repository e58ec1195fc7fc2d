// Register allocation (operand-stack renaming), operand-form selection and compare-and-branch folding.
#include "codegen.hpp"

#include <array>
#include <cstring>

namespace tavro::wasm::detail {
namespace {

// Words of an immediate of each value type.
namespace imm_words {
constexpr std::uint8_t i32 = 1, i64 = 2, f32 = 1, f64 = 2;
}

struct NumericInfo {
  std::uint16_t op = 0;     // unary: the op; binary: its `_ss` form
  std::uint8_t arity = 0;   // 0 = not a numeric op
  std::uint8_t words = 0;   // immediate words of an operand
  std::uint16_t brif = 0;   // comparisons: the brif_*_ss op
};

constexpr std::array<NumericInfo, 0x108> k_numeric = [] {
  std::array<NumericInfo, 0x108> t{};
#define TAVRO_CMP(name, opcode, A, R, expr) t[opcode] = {op_##name##_ss, 2, imm_words::A, op_brif_##name##_ss};
#define TAVRO_BIN(name, opcode, A, R, expr) t[opcode] = {op_##name##_ss, 2, imm_words::A, 0};
#define TAVRO_DIV(name, opcode, A, check, expr) t[opcode] = {op_##name##_ss, 2, imm_words::A, 0};
#define TAVRO_UN(name, opcode, A, R, expr) t[opcode] = {op_##name, 1, imm_words::A, 0};
  TAVRO_WASM_COMPARE_OPS(TAVRO_CMP)
  TAVRO_WASM_ARITH_OPS(TAVRO_BIN)
  TAVRO_WASM_DIVIDE_OPS(TAVRO_DIV)
  TAVRO_WASM_UNARY_OPS(TAVRO_UN)
  TAVRO_WASM_TRUNC_OPS(TAVRO_UN)
#undef TAVRO_CMP
#undef TAVRO_BIN
#undef TAVRO_DIV
#undef TAVRO_UN
  return t;
}();

constexpr std::array<std::uint16_t, 0x3F - 0x28> k_memory_ops = [] {
  std::array<std::uint16_t, 0x3F - 0x28> t{};
#define TAVRO_MEM(name, opcode, ...) t[opcode - 0x28] = op_##name;
  TAVRO_WASM_LOAD_OPS(TAVRO_MEM)
  TAVRO_WASM_STORE_OPS(TAVRO_MEM)
#undef TAVRO_MEM
  return t;
}();

// Branch forms: `brunless_` three ops after `brif_`.
constexpr std::uint32_t k_unless = op_brunless_i32_eq_ss - op_brif_i32_eq_ss;
static_assert(k_unless == 7);
// The accumulator forms of loads and stores follow the plain form at these distances.
constexpr std::uint32_t k_load_acc = op_i32_load_a - op_i32_load;
constexpr std::uint32_t k_store_acc = op_i32_store_a - op_i32_store;
static_assert(k_load_acc == 3 && k_store_acc == 1 && op_i32_eqz_a == op_i32_eqz + 1);
static_assert(op_i32_load_sx == op_i32_load + 4 && op_i32_load_xi == op_i32_load + 5 &&
              op_i32_load_ssi == op_i32_load + 6);
constexpr std::uint32_t k_store_sum = op_i32_store_si - op_i32_store;
static_assert(k_store_sum == 2 && op_i32_store_si_a == op_i32_store_si + k_store_acc);
static_assert(op_select_i32_ne_ss == op_select_i32_eq_ss + 7 && op_select_i32_ge_u_ss == op_select_i32_eq_ss + 63);
static_assert(op_brunless_add_i32_eq == op_brif_add_i32_eq + 1 && op_brif_add_i32_ne == op_brif_add_i32_eq + 2 &&
              op_brif_i32_ne_ss - op_brif_i32_eq_ss == 2 * k_unless);

// Copy groups: op_mov + 2 * (copies - 1), plus one for the accumulator form.
static_assert(op_mov_a == op_mov + 1 && op_mov2 == op_mov + 2 && op_mov4_a == op_mov + 7);
constexpr std::uint32_t k_max_move_group = 4;

// Chains: per `_ss` op, its place (1-based) among the outer and among the inner operations of the chains, which
// are laid out outer-major, seven forms each.
struct ChainRoles {
  std::array<std::uint8_t, op_count_> outer{}, inner{};
  std::uint32_t inner_count = 0;
  constexpr std::uint32_t op(std::uint32_t outer_op, std::uint32_t inner_op) const {
    return op_chain_i32_add_i32_add_ss + 7 * ((outer[outer_op] - 1u) * inner_count + inner[inner_op] - 1u);
  }
};
constexpr ChainRoles k_chain_roles = [] {
  ChainRoles r{};
  std::uint8_t n_outer = 0;
#define TAVRO_PAIR(o_, i_)                                                                    \
  if (!r.outer[op_##o_##_ss]) r.outer[op_##o_##_ss] = ++n_outer;                              \
  if (n_outer == 1) r.inner[op_##i_##_ss] = static_cast<std::uint8_t>(++r.inner_count);       \
  if (r.op(op_##o_##_ss, op_##i_##_ss) != op_chain_##o_##_##i_##_ss) throw "chain ops out of order";
  TAVRO_WASM_CHAIN_OPS(TAVRO_PAIR)
#undef TAVRO_PAIR
  return r;
}();

}  // namespace

// ---- functions and basic blocks ----------------------------------------------------------------------------

void CodeGen::begin_function(std::uint32_t num_params, std::uint32_t num_locals, std::uint32_t num_results) {
  m_num_params = num_params;
  m_num_locals = num_locals;
  m_num_results = num_results;
  m_live = true;
  m_opd.clear();
  m_labels.clear();
  m_fuel_words.clear();
  m_costs.assign(2, 0);  // block 0: free edges; block 1: the entry block
  m_block = 1;
  m_block_start = here();
  forget_last();
  forget_acc();
  m_labels.push_back(Label{LabelKind::func, true, 0, 0, num_results});
}

void CodeGen::end_function(CompiledFunc& cf) {
  for (std::uint32_t pos : m_fuel_words) m_code[pos] = m_costs[m_code[pos]];
  cf.entry_fuel = m_costs[1];
}

std::uint32_t CodeGen::new_block() {
  m_costs.push_back(0);
  return static_cast<std::uint32_t>(m_costs.size() - 1);
}

void CodeGen::emit_fuel_word(std::uint32_t block) {
  m_fuel_words.push_back(here());
  emit(block);
}

void CodeGen::begin_basic_block(bool fallthrough_charged_by_edge) {
  // A block with no instructions yet simply continues: its cost is what follows.
  if (m_block != 0 && m_costs[m_block] == 0 && here() == m_block_start) return;
  m_block = new_block();
  if (!fallthrough_charged_by_edge && m_live) {
    emit_op(op_fuel);
    emit_fuel_word(m_block);
  }
  m_block_start = here();
}

// ---- operand stack -------------------------------------------------------------------------------------------

void CodeGen::emit_move(std::uint32_t dst, std::uint32_t src, bool to_acc) {
  // A branch may land at the start of a basic block, never inside it: a group may grow only past that start.
  if (m_move_end == here() && here() > m_block_start && m_move_count < k_max_move_group && (to_acc || !m_move_acc)) {
    forget_last();
    m_code[m_move_pos] = static_cast<std::uint32_t>(m_handlers[op_mov + 2 * m_move_count + (to_acc ? 1 : 0)]);
    ++m_move_count;
  } else {
    m_move_pos = here();
    emit_op(to_acc ? op_mov_a : op_mov);
    m_move_count = 1;
  }
  m_move_acc = to_acc;
  emit(dst);
  emit(src);
  m_move_end = here();
}

void CodeGen::emit_value(const Opd& o, std::uint32_t dst) {
  if (o.kind == Opd::home || o.kind == Opd::local || (o.kind == Opd::sum && o.also != k_none)) {
    emit_move(dst, o.kind == Opd::sum ? o.also : o.slot, false);
  } else if (o.kind == Opd::sum) {
    emit_op(o.slot2 == k_none ? op_add_imm : op_add3);
    emit(dst);
    emit(o.slot);
    if (o.slot2 != k_none) emit(o.slot2);
    emit(static_cast<std::uint32_t>(o.bits));
  } else if (o.bits >> 32 == 0) {
    emit_op(op_const32);
    emit(dst);
    emit(static_cast<std::uint32_t>(o.bits));
  } else {
    emit_op(op_const64);
    emit(dst);
    emit_imm(o.bits, 2);
  }
}

void CodeGen::materialize(std::size_t index) {
  Opd& o = m_opd[index];
  if (o.kind == Opd::home) return;
  const std::uint32_t dst = home(index);
  emit_value(o, dst);
  o = Opd{Opd::home, dst, 0};
}

std::uint32_t CodeGen::slot_of(std::size_t index) {
  Opd& o = m_opd[index];
  if (o.kind == Opd::sum && o.also != k_none) return o.also;
  if (costs_code(o)) materialize(index);
  return o.slot;
}

void CodeGen::realize(std::size_t index) {
  Opd& o = m_opd[index];
  if (o.kind != Opd::sum) return;
  if (o.also != k_none) {
    o = Opd{Opd::local, o.also, 0};
    return;
  }
  const std::uint32_t pos = here();
  const std::uint32_t dst = home(index);
  if (o.slot2 != k_none) {
    emit_value(o, dst);
    o = Opd{Opd::home, dst, 0};
    forget_last();
    m_last.pos = pos;
    return;
  }
  const Opd sum = o;
  emit_op(op_i32_add_si);
  emit(dst);
  emit(sum.slot);
  emit(static_cast<std::uint32_t>(sum.bits));
  o = Opd{Opd::home, dst, 0};
  // As numeric() leaves an add of a constant: renamable, and foldable into a loop test.
  m_last = Last{};
  m_last.pos = pos;
  m_last.op = op_i32_add_ss;
  m_last.form = form_si;
  m_last.nwords = 2;
  m_last.words[0] = sum.slot;
  m_last.words[1] = static_cast<std::uint32_t>(sum.bits);
  m_before_last = Last{};
  set_acc(dst);
}

bool CodeGen::lazy_add(std::uint32_t opcode) {
  const std::size_t n = m_opd.size();
  const Opd a = m_opd[n - 2], b = m_opd[n - 1];
  const std::uint32_t own = home(n - 2);
  // A pending sum may read only locals (flush_local guards them) and its own home (the slot above is free
  // once the operands are popped).
  auto fixed = [&](std::uint32_t slot) { return slot == k_none || slot < m_num_locals || slot == own; };
  // The slot a plain operand can be read from later, or k_none. The operation that just left it in the slot
  // above may write it to the entry's own home instead, unless `keep` is still to be read there.
  auto place = [&](const Opd& x, std::size_t index, bool keep) -> std::uint32_t {
    if (x.kind == Opd::local || (x.kind == Opd::home && x.slot == own)) return x.slot;
    if (x.kind != Opd::home || index != n - 1 || keep || !top_is_last_result()) return k_none;
    if (is_acc(x.slot)) set_acc(own);
    m_code[m_last.pos + 1] = own;
    return own;
  };
  Opd r{Opd::sum, 0, 0};
  if (opcode == 0x6B || a.kind == Opd::imm || b.kind == Opd::imm) {
    // x + k, k + x, x - k
    if (opcode == 0x6B && b.kind != Opd::imm) return false;
    const bool k_second = b.kind == Opd::imm;
    const Opd& x = k_second ? a : b;
    const std::uint32_t k = static_cast<std::uint32_t>(k_second ? b.bits : a.bits);
    if (x.kind == Opd::imm) return false;
    if (x.kind == Opd::sum) {
      if (!fixed(x.slot) || !fixed(x.slot2)) return false;
      r = x;
      r.also = k_none;
    } else {
      r.slot = place(x, k_second ? n - 2 : n - 1, false);
      if (r.slot == k_none) return false;
    }
    r.bits = static_cast<std::uint32_t>(r.bits + (opcode == 0x6B ? 0u - k : k));
  } else {
    // sum + x, x + sum: a second slot for the address forms of loads
    if ((a.kind == Opd::sum) == (b.kind == Opd::sum)) return false;
    const bool sum_first = a.kind == Opd::sum;
    const Opd& sum = sum_first ? a : b;
    if (sum.slot2 != k_none || !fixed(sum.slot)) return false;
    r = sum;
    r.also = k_none;
    r.slot2 = place(sum_first ? b : a, sum_first ? n - 1 : n - 2, sum.slot == own);
    if (r.slot2 == k_none) return false;
  }
  m_opd.resize(n - 2);
  m_opd.push_back(r);
  m_sum_last = m_last;
  m_sum_end = here();
  forget_last();
  return true;
}

void CodeGen::flush(std::size_t from) {
  for (std::size_t i = from; i < m_opd.size(); ++i) materialize(i);
}

void CodeGen::flush_local(std::uint32_t local) {
  for (std::size_t i = 0; i < m_opd.size(); ++i) {
    Opd& o = m_opd[i];
    if (reads_slot(o, local)) {
      materialize(i);
    } else if (o.kind == Opd::sum && o.also == local) {
      o.also = k_none;  // the sum itself still holds
    }
  }
}

bool CodeGen::top_is_last_result() const {
  if (m_last.pos == UINT32_MAX || m_opd.empty()) return false;
  const Opd& top = m_opd.back();
  return top.kind == Opd::home && top.slot == home(m_opd.size() - 1) && m_code[m_last.pos + 1] == top.slot;
}

void CodeGen::push_result(std::uint32_t pos, bool renamable) {
  m_opd.push_back(Opd{Opd::home, top_home(), 0});
  forget_last();
  if (renamable) m_last.pos = pos;
}

void CodeGen::local_set(std::uint32_t index, bool tee) {
  if (!m_live) return;
  const Opd v = m_opd.back();
  if ((v.kind == Opd::local && v.slot == index) || (v.kind == Opd::sum && v.also == index)) {  // x = x
    if (!tee) m_opd.pop_back();
    return;
  }
  // A tee of a sum keeps it pending: a later address use needs no copy of the local's old value.
  Opd keep{Opd::local, index, 0};
  if (v.kind == Opd::sum) {
    if (v.also == k_none && !reads_slot(v, index)) {
      keep = v;
      keep.also = index;
    }
    realize(m_opd.size() - 1);
  }
  if (top_is_last_result()) {
    // The operation that made the value writes the local directly; values still waiting on the local's old
    // value are copied out before it.
    bool waiting = false;
    for (std::size_t i = 0; i + 1 < m_opd.size(); ++i) {
      waiting |= reads_slot(m_opd[i], index);
      if (m_opd[i].kind == Opd::sum && m_opd[i].also == index) m_opd[i].also = k_none;
    }
    const bool acc = is_acc(m_code[m_last.pos + 1]);
    if (waiting) {
      const std::uint32_t pos = m_last.pos;
      std::vector<std::uint32_t>& held = m_held;
      held.assign(m_code.begin() + pos, m_code.end());
      m_code.resize(pos);
      // The copies go between the instruction before and this one; they leave the accumulator alone.
      const std::uint32_t acc_end = m_acc_end;
      flush_local(index);
      if (acc_end == pos) m_acc_end = here();
      m_code.insert(m_code.end(), held.begin(), held.end());
      m_code[here() - held.size() + 1] = index;
    } else {
      m_code[m_last.pos + 1] = index;
    }
    if (acc) set_acc(index);
    // Still the last instruction (now writing the local): a test of it may fold it in.
    const Last renamed = waiting ? Last{} : m_last;
    m_opd.pop_back();
    if (tee) m_opd.push_back(keep);
    m_last = renamed;
    return;
  } else {
    flush_local(index);
    const Opd top = m_opd.back();
    if (top.kind == Opd::imm) {
      emit_op(top.bits >> 32 == 0 ? op_const32 : op_const64);
      emit(index);
      emit_imm(top.bits, top.bits >> 32 == 0 ? 1 : 2);
    } else {
      // A copy into a local is often read right away: it goes through the accumulator too.
      emit_move(index, top.slot, true);
      set_acc(index);
    }
  }
  forget_last();
  m_opd.pop_back();
  if (tee) m_opd.push_back(keep);
}

void CodeGen::select() {
  if (!m_live) return;
  // A condition an i32 comparison just made: the select compares itself.
  if (top_is_last_result() && m_last.brif_op >= op_brif_i32_eq_ss && m_last.brif_op <= op_brif_i32_ge_u_ss &&
      m_opd[m_opd.size() - 3].kind != Opd::imm && m_opd[m_opd.size() - 2].kind != Opd::imm) {
    Last cmp;
    (void)take_compare(cmp);
    const std::size_t n = m_opd.size();
    const std::uint32_t wb = slot_of(n - 1), wa = slot_of(n - 2);
    m_opd.resize(n - 2);
    const std::uint32_t pos = here();
    emit_op(static_cast<Op>(op_select_i32_eq_ss + (cmp.brif_op - op_brif_i32_eq_ss) / (2 * k_unless) * 7 + cmp.form));
    emit(top_home());
    emit(wa);
    emit(wb);
    for (std::uint32_t i = 0; i < cmp.nwords; ++i) emit(cmp.words[i]);
    push_result(pos, true);
    return;
  }
  const std::size_t n = m_opd.size();
  const std::uint32_t cond = slot_of(n - 1);
  const bool acc = is_acc(cond);
  const Opd a = m_opd[n - 3], b = m_opd[n - 2];
  // Two small constants (flags, counts) need not go through slots.
  const bool imm = a.kind == Opd::imm && b.kind == Opd::imm && a.bits >> 32 == 0 && b.bits >> 32 == 0;
  std::uint32_t wa = static_cast<std::uint32_t>(a.bits), wb = static_cast<std::uint32_t>(b.bits);
  if (!imm) {
    wb = slot_of(n - 2);
    wa = slot_of(n - 3);
  }
  m_opd.resize(n - 3);
  const std::uint32_t pos = here();
  // Materializing an operand above put an instruction between the condition and the select.
  const bool cond_acc = acc && (imm || (!costs_code(a) && !costs_code(b)));
  emit_op(imm ? (cond_acc ? op_select_ii_a : op_select_ii) : (cond_acc ? op_select_a : op_select));
  emit(top_home());
  emit(wa);
  emit(wb);
  emit(cond);
  push_result(pos, true);
}

void CodeGen::numeric(std::uint32_t opcode) {
  if (!m_live) return;
  const NumericInfo& info = k_numeric[opcode];
  const std::size_t n = m_opd.size();
  if (info.arity == 1) {
    realize(n - 1);
    const std::uint32_t a = slot_of(n - 1);
    m_opd.pop_back();
    const std::uint32_t pos = here();
    const bool trunc = (opcode >= 0xA8 && opcode <= 0xAB) || (opcode >= 0xAE && opcode <= 0xB1);
    emit_op(static_cast<Op>(info.op + (!trunc && is_acc(a) ? 1 : 0)));
    emit(top_home());
    emit(a);
    push_result(pos, true);
    if (!trunc) set_acc(top_home() - 1);
    if (opcode == 0x45 || opcode == 0x50) {  // eqz: a comparison with zero
      m_last.brif_op = opcode == 0x45 ? op_brif_i32_eq_ss : op_brif_i64_eq_ss;
      m_last.form = form_si;
      m_last.nwords = opcode == 0x45 ? 2 : 3;
      m_last.words[0] = a;
      m_last.words[1] = m_last.words[2] = 0;
    }
    return;
  }
  if ((opcode == 0x6A || opcode == 0x6B) && lazy_add(opcode)) return;
  realize(n - 2);
  realize(n - 1);
  const Last before = m_last;
  const std::uint32_t start = here();
  if (m_opd[n - 2].kind == Opd::imm && m_opd[n - 1].kind == Opd::imm) materialize(n - 2);
  const Opd a = m_opd[n - 2], b = m_opd[n - 1];
  Form form = b.kind == Opd::imm ? form_si : a.kind == Opd::imm ? form_is : form_ss;
  if (form != form_is && is_acc(a.slot)) {
    form = form == form_si ? form_ai : form_as;
  } else if (form != form_si && is_acc(b.slot)) {
    form = form == form_is ? form_ia : form_sa;
  }
  m_opd.resize(n - 2);
  if (chain(info.op, form, form == form_sa ? b : a, form == form_sa ? a : b, n)) return;
  Last last;
  last.pos = here();
  last.op = info.op;
  last.brif_op = info.brif;
  last.form = form;
  auto operand = [&](std::uint32_t w) {
    emit(w);
    last.words[last.nwords++] = w;
  };
  emit_op(static_cast<Op>(info.op + form));
  emit(top_home());
  if (form == form_is || form == form_ia) {
    operand(static_cast<std::uint32_t>(a.bits));
    if (info.words == 2) operand(static_cast<std::uint32_t>(a.bits >> 32));
  } else {
    operand(a.slot);
  }
  if (form == form_si || form == form_ai) {
    operand(static_cast<std::uint32_t>(b.bits));
    if (info.words == 2) operand(static_cast<std::uint32_t>(b.bits >> 32));
  } else {
    operand(b.slot);
  }
  m_opd.push_back(Opd{Opd::home, top_home(), 0});
  m_last = last;
  m_before_last = before.op != 0 && before.pos != UINT32_MAX && start == last.pos ? before : Last{};
  set_acc(m_opd.back().slot);
}

bool CodeGen::chain(std::uint32_t op, Form form, const Opd& result, const Opd& other, std::size_t n) {
  // The result of the instruction just emitted, read once here from its own home and the accumulator.
  if ((form != form_sa && form != form_as) || k_chain_roles.outer[op] == 0 || !is_acc(result.slot)) return false;
  const Last inner = m_last;
  const std::size_t result_index = form == form_sa ? n - 1 : n - 2;
  if (result.kind != Opd::home || result.slot != home(result_index) || inner.pos == UINT32_MAX ||
      k_chain_roles.inner[inner.op] == 0 || inner.nwords != 2 || here() != inner.pos + 2 + inner.nwords ||
      m_code[inner.pos + 1] != result.slot)
    return false;
  // A shifted index added to a base is left to the loads, which take both as their address.
  if (op == op_i32_add_ss && inner.op == op_i32_shl_ss) return false;
  m_code.resize(inner.pos);
  const std::uint32_t pos = here();
  emit_op(static_cast<Op>(k_chain_roles.op(op, inner.op) + inner.form));
  emit(top_home());
  emit(other.slot);
  emit(inner.words[0]);
  emit(inner.words[1]);
  m_opd.push_back(Opd{Opd::home, top_home(), 0});
  m_last = Last{};
  m_last.pos = pos;  // renamable
  m_before_last = Last{};
  set_acc(m_opd.back().slot);
  return true;
}

void CodeGen::load(std::uint32_t opcode, std::uint32_t offset) {
  if (!m_live) return;
  const Op op = static_cast<Op>(k_memory_ops[opcode - 0x28]);
  if (m_opd.back().kind == Opd::sum) {
    const Opd sum = m_opd.back();
    const std::uint32_t imm = static_cast<std::uint32_t>(sum.bits);
    const Last shl = m_sum_end == here() ? m_sum_last : Last{};
    m_opd.pop_back();
    if (sum.slot2 == k_none && shl.pos != UINT32_MAX && shl.op == op_i32_shl_ss &&
        (shl.form == form_si || shl.form == form_ai) && sum.slot == top_home() && m_code[shl.pos + 1] == sum.slot) {
      // (index << k) + constant, the shifted index a temporary only the sum read: one indexed load.
      m_code.resize(shl.pos);
      const std::uint32_t pos = here();
      emit_op(static_cast<Op>(op + 5));
      emit(top_home());
      emit(shl.words[0]);
      emit(shl.words[1] & 31);
      emit(imm);
      emit(offset);
      push_result(pos, true);
      set_acc(top_home() - 1);
      return;
    }
    const std::uint32_t pos = here();
    emit_op(static_cast<Op>(op + (sum.slot2 == k_none ? 2 : 6)));
    emit(top_home());
    emit(sum.slot);
    if (sum.slot2 != k_none) emit(sum.slot2);
    emit(imm);
    emit(offset);
    push_result(pos, true);
    set_acc(top_home() - 1);
    return;
  }
  if (top_is_last_result() && m_last.op == op_i32_add_ss) {
    // The address is a sum just computed: the load adds it up itself (the `_ss` / `_si` forms follow `op`).
    const Last add = m_last;
    const Last shl = m_before_last;
    const bool slots = add.form == form_ss || add.form == form_as || add.form == form_sa;
    const bool with_imm = add.form == form_si || add.form == form_ai;
    const std::uint32_t shifted = shl.pos == UINT32_MAX ? UINT32_MAX : m_code[shl.pos + 1];
    if (shl.op == op_i32_shl_ss && (shl.form == form_si || shl.form == form_ai) && shifted >= m_num_locals &&
        ((slots && shifted == add.words[1]) || (with_imm && shifted == add.words[0]))) {
      // base + (index << k) or (index << k) + constant: the shifted index was a temporary only the sum read.
      m_code.resize(shl.pos);
      m_opd.pop_back();
      const std::uint32_t pos = here();
      emit_op(static_cast<Op>(op + (slots ? 4 : 5)));
      emit(top_home());
      if (slots) emit(add.words[0]);
      emit(shl.words[0]);
      emit(shl.words[1] & 31);
      if (with_imm) emit(add.words[1]);
      emit(offset);
      push_result(pos, true);
      set_acc(top_home() - 1);
      return;
    }
    m_code.resize(add.pos);
    m_opd.pop_back();
    const bool swapped = add.form == form_is || add.form == form_ia;
    const bool imm = swapped || add.form == form_si || add.form == form_ai;
    const std::uint32_t a = swapped ? add.words[1] : add.words[0];
    const std::uint32_t b = swapped ? add.words[0] : add.words[1];
    const std::uint32_t pos = here();
    emit_op(static_cast<Op>(op + (imm ? 2 : 1)));
    emit(top_home());
    emit(a);
    emit(b);
    emit(offset);
    push_result(pos, true);
    set_acc(top_home() - 1);
    return;
  }
  const std::uint32_t addr = slot_of(m_opd.size() - 1);
  m_opd.pop_back();
  const std::uint32_t pos = here();
  emit_op(static_cast<Op>(op + (is_acc(addr) ? k_load_acc : 0)));
  emit(top_home());
  emit(addr);
  emit(offset);
  push_result(pos, true);
  set_acc(top_home() - 1);
}

void CodeGen::store(std::uint32_t opcode, std::uint32_t offset) {
  if (!m_live) return;
  const std::size_t n = m_opd.size();
  const std::uint32_t value = slot_of(n - 1);
  const Opd a = m_opd[n - 2];
  if (a.kind == Opd::sum && a.slot2 == k_none) {
    // An address a + constant: the store adds it up itself.
    m_opd.resize(n - 2);
    emit_op(static_cast<Op>(k_memory_ops[opcode - 0x28] + k_store_sum + (is_acc(value) ? k_store_acc : 0)));
    emit(a.slot);
    emit(static_cast<std::uint32_t>(a.bits));
    emit(value);
    emit(offset);
    return;
  }
  const std::uint32_t addr = slot_of(n - 2);
  m_opd.resize(n - 2);
  emit_op(static_cast<Op>(k_memory_ops[opcode - 0x28] + (is_acc(value) ? k_store_acc : 0)));
  emit(addr);
  emit(value);
  emit(offset);
}

void CodeGen::simple(Op op, std::uint32_t num_in, std::uint32_t num_out, std::initializer_list<std::uint32_t> imms) {
  if (!m_live) return;
  const std::size_t first = m_opd.size() - num_in;
  std::uint32_t in[4] = {};
  for (std::uint32_t i = 0; i < num_in; ++i) in[i] = slot_of(first + i);
  m_opd.resize(first);
  const std::uint32_t pos = here();
  emit_op(op);
  if (num_out) emit(top_home());
  for (std::uint32_t w : imms) emit(w);
  for (std::uint32_t i = 0; i < num_in; ++i) emit(in[i]);
  if (num_out) push_result(pos, true);
}

void CodeGen::call(std::uint32_t func, std::uint32_t num_params, std::uint32_t num_results) {
  if (!m_live) return;
  emit_call(op_call, {func}, num_params, num_results);
}

void CodeGen::call_local(std::uint32_t defined, std::uint32_t num_params, std::uint32_t num_results) {
  if (!m_live) return;
  const std::uint32_t pos = emit_call(op_call_local, {0, 0, 0, 0, 0}, num_params, num_results);
  m_call_fixups.push_back({pos + 1, defined});
}

void CodeGen::link_calls(const std::vector<CompiledFunc>& funcs) {
  for (const CallFixup& f : m_call_fixups) {
    const CompiledFunc& cf = funcs[f.defined];
    std::uint32_t* w = m_code.data() + f.pos;
    w[0] = cf.code_offset - f.pos;
    w[1] = cf.entry_fuel;
    w[2] = cf.num_locals + cf.max_height;
    w[3] = cf.num_params;
    w[4] = cf.num_locals;
  }
  m_call_fixups.clear();
}

void CodeGen::call_indirect(std::uint32_t type, std::uint32_t table, std::uint32_t num_params,
                            std::uint32_t num_results) {
  if (!m_live) return;
  const std::uint32_t index = slot_of(m_opd.size() - 1);
  m_opd.pop_back();
  emit_call(op_call_indirect, {type, table, index}, num_params, num_results);
}

std::uint32_t CodeGen::emit_call(Op op, std::initializer_list<std::uint32_t> operands, std::uint32_t num_params,
                                 std::uint32_t num_results) {
  // The arguments become the callee's first locals: they must sit in their own slots.
  const std::size_t first = m_opd.size() - num_params;
  flush(first);
  m_opd.resize(first);
  const std::uint32_t base = top_home();
  const std::uint32_t pos = here();
  emit_op(op);
  for (std::uint32_t w : operands) emit(w);
  emit(base);
  for (std::uint32_t i = 0; i < num_results; ++i) m_opd.push_back(Opd{Opd::home, top_home(), 0});
  return pos;
}

// ---- control ---------------------------------------------------------------------------------------------------

void CodeGen::link_edge(Label& label, std::uint32_t rel_pos, std::uint32_t fuel_pos) {
  if (label.kind == LabelKind::loop) {
    m_code[rel_pos] = label.pos - rel_pos;
    m_code[fuel_pos] = label.block;
  } else {
    m_code[rel_pos] = label.rel_chain;
    label.rel_chain = rel_pos + 1;
    m_code[fuel_pos] = label.fuel_chain;
    label.fuel_chain = fuel_pos + 1;
  }
}

void CodeGen::patch_forward(Label& label, std::uint32_t target, std::uint32_t block) {
  for (std::uint32_t link = label.rel_chain; link != 0;) {
    const std::uint32_t pos = link - 1;
    link = m_code[pos];
    m_code[pos] = target - pos;
  }
  for (std::uint32_t link = label.fuel_chain; link != 0;) {
    const std::uint32_t pos = link - 1;
    link = m_code[pos];
    m_code[pos] = block;
  }
  label.rel_chain = label.fuel_chain = 0;
}

void CodeGen::jump_to(Label& label) {
  emit_op(op_jump);
  const std::uint32_t rel_pos = here();
  emit(0);
  m_fuel_words.push_back(here());
  emit(0);
  link_edge(label, rel_pos, rel_pos + 1);
}

bool CodeGen::values_in_place(const Label& label) const {
  const std::uint32_t n = label.arity();
  if (label.height + n != m_opd.size()) return false;
  for (std::size_t i = label.height; i < m_opd.size(); ++i)
    if (m_opd[i].kind != Opd::home) return false;
  return true;
}

void CodeGen::move_values(const Label& label) {
  // Ascending order never overwrites a value still to be moved: each source sits at or above its destination.
  const std::uint32_t n = label.arity();
  const std::size_t first = m_opd.size() - n;
  for (std::uint32_t i = 0; i < n; ++i) {
    const Opd& o = m_opd[first + i];
    const std::uint32_t dst = home(label.height + i);
    if (o.kind != Opd::home || o.slot != dst) emit_value(o, dst);
  }
}

void CodeGen::emit_ret(std::uint32_t arity) {
  std::uint32_t src = 0;
  if (arity == 1 && top_is_last_result() && m_last.op == op_i32_add_ss && m_last.form == form_ss) {
    // The sum is made by the return itself. Any branch here lands on the same word, the fused instruction.
    const std::uint32_t a = m_last.words[0], b = m_last.words[1];
    m_code.resize(m_last.pos);
    emit_op(op_ret_i32_add);
    emit(a);
    emit(b);
    return;
  }
  if (arity == 1 && top_is_last_result()) {
    // Nothing of this frame is read after the return: the operation that made the result writes it straight
    // into slot 0, where the caller finds it.
    m_code[m_last.pos + 1] = 0;
  } else if (arity == 1) {
    src = slot_of(m_opd.size() - 1);
  } else if (arity > 1) {
    flush(m_opd.size() - arity);
    src = home(m_opd.size() - arity);
  }
  emit_op(op_ret);
  emit(arity);
  emit(src);
}

bool CodeGen::take_compare(Last& out) {
  if (!top_is_last_result() || m_last.brif_op == 0) return false;
  out = m_last;
  m_code.resize(m_last.pos);
  m_opd.pop_back();
  forget_last();
  return true;
}

CodeGen::Cond CodeGen::pop_condition() {
  Cond c;
  const Last before = m_before_last;
  c.fused = take_compare(c.cmp);
  if (c.fused && c.cmp.form == form_ai && c.cmp.brif_op >= op_brif_i32_eq_ss && c.cmp.brif_op <= op_brif_i32_ge_u_ss &&
      before.op == op_i32_add_ss && (before.form == form_si || before.form == form_ai) &&
      before.pos != UINT32_MAX && m_code[before.pos + 1] == c.cmp.words[0]) {
    c.add = before;
    m_code.resize(before.pos);
  }
  if (!c.fused) {
    c.slot = slot_of(m_opd.size() - 1);
    m_opd.pop_back();
  }
  return c;
}

std::uint32_t CodeGen::emit_cond_branch(const Cond& c, bool sense) {
  if (c.add.pos != UINT32_MAX) {
    constexpr std::uint32_t per_compare = op_brif_add_i32_ne - op_brif_add_i32_eq;
    const std::uint32_t compare = (c.cmp.brif_op - op_brif_i32_eq_ss) / (2 * k_unless);
    emit_op(static_cast<Op>(op_brif_add_i32_eq + per_compare * compare + (sense ? 0 : 1)));
    emit(c.cmp.words[0]);  // dst: the counter
    emit(c.add.words[0]);
    emit(c.add.words[1]);
    emit(c.cmp.words[1]);
  } else if (c.fused) {
    emit_op(static_cast<Op>(c.cmp.brif_op + c.cmp.form + (sense ? 0 : k_unless)));
    for (std::uint32_t i = 0; i < c.cmp.nwords; ++i) emit(c.cmp.words[i]);
  } else {
    emit_op(sense ? op_br_if : op_br_unless);
    emit(c.slot);
  }
  const std::uint32_t rel_pos = here();
  emit(0);
  m_fuel_words.push_back(here());
  emit(0);
  m_fuel_words.push_back(here());
  emit(0);
  return rel_pos;
}

void CodeGen::enter_block(LabelKind kind, std::uint32_t height, std::uint32_t num_params, std::uint32_t num_results) {
  // Paths split and join inside the block: every value below it must be in its own slot.
  if (m_live) flush(0);
  forget_last();
  forget_acc();
  m_labels.push_back(Label{kind, m_live, height, num_params, num_results});
  if (kind == LabelKind::loop) {
    begin_basic_block(false);
    m_labels.back().pos = here();
    m_labels.back().block = m_block;
  }
}

void CodeGen::if_(std::uint32_t height, std::uint32_t num_params, std::uint32_t num_results) {
  std::uint32_t rel_pos = 0;
  if (m_live) {
    const Cond c = pop_condition();
    flush(0);
    rel_pos = emit_cond_branch(c, false);
  }
  forget_last();
  m_labels.push_back(Label{LabelKind::if_, m_live, height, num_params, num_results});
  forget_acc();
  begin_basic_block(true);
  if (rel_pos) {
    m_code[rel_pos + 2] = m_block;  // fall-through: the then branch
    m_labels.back().false_rel = rel_pos + 1;
    m_labels.back().false_fuel = rel_pos + 2;
  }
}


void CodeGen::patch_false_edge(Label& label) {
  if (!label.false_rel) return;
  const std::uint32_t pos = label.false_rel - 1;
  m_code[pos] = here() - pos;
  m_code[label.false_fuel - 1] = m_block;
  label.false_rel = label.false_fuel = 0;
}

void CodeGen::resume_after(const Label& label, std::uint32_t num_values) {
  m_live = label.entry_live;
  if (m_live) {
    m_opd.resize(label.height);
    for (std::uint32_t i = 0; i < num_values; ++i) m_opd.push_back(Opd{Opd::home, top_home(), 0});
  }
  forget_last();
  forget_acc();
}

void CodeGen::else_() {
  Label& label = m_labels.back();
  if (m_live) {
    flush(label.height);
    jump_to(label);
  }
  begin_basic_block(true);
  patch_false_edge(label);
  resume_after(label, label.num_params);
}

void CodeGen::end_block(bool targeted) {
  Label label = m_labels.back();
  m_labels.pop_back();
  if (label.kind == LabelKind::func) {
    if (m_live) emit_ret(label.num_results);
    m_live = false;
    return;
  }
  if (m_live) flush(label.height);
  if (targeted) {
    begin_basic_block(false);
    patch_forward(label, here(), m_block);
    patch_false_edge(label);
  }
  resume_after(label, label.num_results);
}

void CodeGen::br(std::uint32_t depth) {
  if (m_live) {
    Label& label = label_at(depth);
    if (label.kind == LabelKind::func) {
      emit_ret(label.num_results);
    } else {
      if (!values_in_place(label)) move_values(label);
      jump_to(label);
    }
  }
  m_live = false;
  begin_basic_block(false);
}

void CodeGen::br_if(std::uint32_t depth) {
  if (m_live) {
    Label& label = label_at(depth);
    const Cond c = pop_condition();
    std::uint32_t fall_fuel;
    if (label.kind != LabelKind::func && values_in_place(label)) {
      const std::uint32_t rel_pos = emit_cond_branch(c, true);
      link_edge(label, rel_pos, rel_pos + 1);
      fall_fuel = rel_pos + 2;
    } else {
      // Values to move (or a return): skip over the moves when the condition is false.
      if (label.kind == LabelKind::func) flush(m_opd.size() - label.arity());
      const std::uint32_t rel_pos = emit_cond_branch(c, false);
      m_code[rel_pos + 2] = 0;  // into the moves: free
      if (label.kind == LabelKind::func) {
        emit_ret(label.num_results);
      } else {
        move_values(label);
        jump_to(label);
      }
      m_code[rel_pos] = here() - rel_pos;
      fall_fuel = rel_pos + 1;
    }
    forget_last();
    begin_basic_block(true);
    m_code[fall_fuel] = m_block;
    return;
  }
  begin_basic_block(true);
}

void CodeGen::br_table(const std::vector<std::uint32_t>& depths) {
  if (m_live) {
    const std::uint32_t index = slot_of(m_opd.size() - 1);
    m_opd.pop_back();
    const std::uint32_t arity = label_at(depths.back()).arity();
    // Stubs below must not change where values are: put them home on the common path.
    flush(m_opd.size() - arity);
    // One entry per distinct target; the table itself holds small indices into them.
    if (m_target_index.size() < m_labels.size()) m_target_index.resize(m_labels.size(), UINT32_MAX);
    std::vector<std::uint32_t> distinct;
    for (std::uint32_t d : depths) {
      if (m_target_index[d] == UINT32_MAX) {
        m_target_index[d] = static_cast<std::uint32_t>(distinct.size());
        distinct.push_back(d);
      }
    }
    const std::size_t nd = distinct.size();
    const unsigned width = nd <= 256 ? 1 : nd <= 65536 ? 2 : 4;
    // The chosen target's values move (one block move) from the top of the stack to the target's slots.
    const std::uint32_t src = home(m_opd.size() - arity);
    emit_op(width == 1 ? op_br_table8 : width == 2 ? op_br_table16 : op_br_table32);
    emit(index);
    emit(static_cast<std::uint32_t>(depths.size() - 1));
    emit(static_cast<std::uint32_t>(nd));
    emit(arity);
    emit(src);
    const std::uint32_t entries = here();
    for (std::size_t k = 0; k < nd; ++k) {
      emit(0);
      m_fuel_words.push_back(here());
      emit(0);
      emit(src);
    }
    const std::size_t table_pos = m_code.size();
    m_code.resize(table_pos + (depths.size() * width + 3) / 4, 0);
    auto* bytes = reinterpret_cast<std::uint8_t*>(m_code.data() + table_pos);
    for (std::size_t i = 0; i < depths.size(); ++i) {
      const std::uint32_t k = m_target_index[depths[i]];
      std::memcpy(bytes + i * width, &k, width);  // little-endian: the low bytes
    }
    for (std::size_t k = 0; k < nd; ++k) {
      Label& label = label_at(distinct[k]);
      const std::uint32_t rel_pos = entries + 3 * static_cast<std::uint32_t>(k);
      if (label.kind == LabelKind::func) {
        m_code[rel_pos] = here() - rel_pos;  // a return, after the table; the values stay where they are
        emit_ret(label.num_results);
      } else {
        m_code[rel_pos + 2] = home(label.height);
        link_edge(label, rel_pos, rel_pos + 1);
      }
    }
    for (std::uint32_t d : distinct) m_target_index[d] = UINT32_MAX;
  }
  m_live = false;
  begin_basic_block(false);
}

void CodeGen::return_() {
  if (m_live) emit_ret(m_num_results);
  m_live = false;
  begin_basic_block(false);
}

void CodeGen::unreachable() {
  if (m_live) emit_op(op_unreachable);
  m_live = false;
  begin_basic_block(false);
}

}  // namespace tavro::wasm::detail
