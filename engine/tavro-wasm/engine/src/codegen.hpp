// Translation of validated function bodies into the register-based code the interpreter runs.
//
// Every operand-stack position is a fixed frame slot ("home", after the locals). The generator keeps a shadow of
// the operand stack whose entries say where each value is now: in its home slot, still in a local (`local.get`
// emits nothing), or an immediate (constants emit nothing). An operation reads its operands where they are and
// writes its result home; `local.set` after an operation renames the result into the local. Pending entries are
// written home before anything could change them (a write to their local) and at every point where paths join.
//
// Fuel: the validator charges one unit per instruction into the current basic block, and basic blocks begin where
// they always have. Instead of an instruction at the top of each block, the edges into a block carry its cost:
// branches (taken and fall-through), calls (the callee's first block) and fall-through into a branch target.
#pragma once

#include <cstdint>
#include <vector>

#include "internal.hpp"
#include "ops.hpp"

namespace tavro::wasm::detail {

class CodeGen {
 public:
  enum class LabelKind : std::uint8_t { block, loop, if_, func };

  explicit CodeGen(std::vector<std::uint32_t>& code) : m_code(code) {}

  // ---- functions, basic blocks and labels ----
  void begin_function(std::uint32_t num_params, std::uint32_t num_locals, std::uint32_t num_results);
  // Patches the fuel words; sets the entry block's cost.
  void end_function(CompiledFunc& cf);
  void charge() { ++m_costs[m_block]; }
  void add_cost(std::uint32_t n) { m_costs[m_block] += n; }
  bool live() const { return m_live; }
  std::uint32_t here() const { return static_cast<std::uint32_t>(m_code.size()); }

  // `height` = operand-stack height below the block's parameters.
  void enter_block(LabelKind kind, std::uint32_t height, std::uint32_t num_params, std::uint32_t num_results);
  // `if`: the condition is the top entry, above the parameters.
  void if_(std::uint32_t height, std::uint32_t num_params, std::uint32_t num_results);
  void else_();
  // `targeted`: some branch names the label (live or not); a new basic block starts there.
  void end_block(bool targeted);
  // Branches and returns. `depth` counts labels from the innermost (0).
  void br(std::uint32_t depth);
  void br_if(std::uint32_t depth);
  void br_table(const std::vector<std::uint32_t>& depths);
  void return_();
  void unreachable();

  // ---- operand stack ----
  void local_get(std::uint32_t index) { if (m_live) m_opd.push_back({Opd::local, index, 0}); }
  void local_set(std::uint32_t index, bool tee);
  void constant(std::uint64_t bits) { if (m_live) m_opd.push_back({Opd::imm, 0, bits}); }
  void drop() { if (m_live) m_opd.pop_back(); }
  void select();

  // Numeric operations by wasm opcode (0x100 + sub-opcode for the 0xFC saturating conversions).
  void numeric(std::uint32_t opcode);
  void load(std::uint32_t opcode, std::uint32_t offset);
  void store(std::uint32_t opcode, std::uint32_t offset);

  void call(std::uint32_t func, std::uint32_t num_params, std::uint32_t num_results);
  // A call of the module's own function `defined` (index among the defined functions): the callee's entry
  // and frame figures go into the code once every function is compiled (link_calls).
  void call_local(std::uint32_t defined, std::uint32_t num_params, std::uint32_t num_results);
  void link_calls(const std::vector<CompiledFunc>& funcs);
  void call_indirect(std::uint32_t type, std::uint32_t table, std::uint32_t num_params, std::uint32_t num_results);

  // An operation taking `num_in` stack operands (in push order) after its immediates and producing `num_out`
  // (0 or 1) result, laid out as: op [dst] imm... in...
  void simple(Op op, std::uint32_t num_in, std::uint32_t num_out, std::initializer_list<std::uint32_t> imms = {});

 private:
  static constexpr std::uint32_t k_none = UINT32_MAX;
  // A `sum` is an i32 value slot (+ slot2) + bits not computed yet: a load or store takes it as its address
  // for free; anything else computes it first. Its slots are locals (written only after flush_local) or the
  // entry's own home. `also` names a local that holds the same value, while it does.
  struct Opd {
    enum Kind : std::uint8_t { home, local, imm, sum } kind;
    std::uint32_t slot;  // home: the frame slot; local: the local's index; sum: the first addend's slot
    std::uint64_t bits;  // imm; sum: the constant addend
    std::uint32_t slot2 = k_none;
    std::uint32_t also = k_none;
  };
  static bool reads_slot(const Opd& o, std::uint32_t slot) {
    return (o.kind == Opd::local && o.slot == slot) || (o.kind == Opd::sum && (o.slot == slot || o.slot2 == slot));
  }
  // Whether putting the entry in a slot takes an instruction.
  static bool costs_code(const Opd& o) { return o.kind == Opd::imm || (o.kind == Opd::sum && o.also == k_none); }
  // Emits `o` into slot `dst` without touching the accumulator.
  void emit_value(const Opd& o, std::uint32_t dst);
  // Turns a pending sum into an ordinary i32.add (which leaves its result in the accumulator, can be renamed
  // and folded into a branch) or, when a local holds it, into that local.
  void realize(std::size_t index);
  // i32.add / i32.sub that stay pending sums; false when the operands do not allow it.
  bool lazy_add(std::uint32_t opcode);
  // An operation of the result of the instruction just emitted (`result`, a temporary) and `other`, fused
  // with it into one chain instruction when the pair has one; `n` the stack size before both operands popped.
  bool chain(std::uint32_t op, Form form, const Opd& result, const Opd& other, std::size_t n);
  struct Label {
    LabelKind kind;
    bool entry_live;
    std::uint32_t height, num_params, num_results;
    std::uint32_t pos = 0, block = 0;         // loop: where branches go and the block they enter
    std::uint32_t rel_chain = 0, fuel_chain = 0;  // forward branches: words to patch (position + 1, linked)
    std::uint32_t false_rel = 0, false_fuel = 0;  // if: the edge to the else branch or the end
    std::uint32_t arity() const { return kind == LabelKind::loop ? num_params : num_results; }
  };
  // The last instruction emitted, while its result is still the top entry: `local.set` can rename its
  // destination, and a comparison can turn into a compare-and-branch.
  struct Last {
    std::uint32_t pos = UINT32_MAX;  // start of the instruction
    std::uint32_t op = 0;            // binary operations: the `_ss` op
    std::uint32_t brif_op = 0;       // comparisons: the brif_*_ss op; 0 = not a comparison
    std::uint32_t form = 0;
    std::uint32_t nwords = 0;        // operand words after the destination
    std::uint32_t words[4] = {};
  };

  void emit(std::uint32_t w) { m_code.push_back(w); }
  void emit_op(Op op) {
    forget_last();
    m_code.push_back(static_cast<std::uint32_t>(m_handlers[op]));
  }
  void emit_imm(std::uint64_t bits, unsigned words) {
    emit(static_cast<std::uint32_t>(bits));
    if (words == 2) emit(static_cast<std::uint32_t>(bits >> 32));
  }
  // A copy between slots. Copies in a row within one basic block share one instruction (up to four); a copy
  // that leaves the accumulator alone never joins a group that sets it, so an accumulator value made before
  // the group survives.
  void emit_move(std::uint32_t dst, std::uint32_t src, bool to_acc);
  std::uint32_t home(std::size_t index) const { return m_num_locals + static_cast<std::uint32_t>(index); }
  std::uint32_t top_home() const { return home(m_opd.size()); }
  // Frame slot of entry `index`, writing an immediate home first.
  std::uint32_t slot_of(std::size_t index);
  void materialize(std::size_t index);
  void flush(std::size_t from);
  void flush_local(std::uint32_t local);
  void push_result(std::uint32_t pos, bool renamable);
  void forget_last() { m_last = Last{}; }
  bool top_is_last_result() const;
  // Removes the comparison that produced the top entry and returns it, or false.
  bool take_compare(Last& out);
  // Fuel words hold a basic-block id until end_function.
  void emit_fuel_word(std::uint32_t block);
  void begin_basic_block(bool fallthrough_charged_by_edge);
  std::uint32_t new_block();
  void patch_forward(Label& label, std::uint32_t target, std::uint32_t block);
  // The if's edge for a false condition lands here, in the current basic block.
  void patch_false_edge(Label& label);
  // After a label's else or end: reachable as the block's entry was, with its values in their slots.
  void resume_after(const Label& label, std::uint32_t num_values);
  // Moves the top `arity` values into the label's slots; false when they are there already.
  bool values_in_place(const Label& label) const;
  void move_values(const Label& label);
  void emit_ret(std::uint32_t arity);
  // Returns the position of the call's op word.
  std::uint32_t emit_call(Op op, std::initializer_list<std::uint32_t> operands, std::uint32_t num_params,
                          std::uint32_t num_results);
  Label& label_at(std::uint32_t depth) { return m_labels[m_labels.size() - 1 - depth]; }
  // Pops the condition (a comparison just emitted is folded in) and emits a conditional branch taken when the
  // condition is `sense`; returns the position of its offset word, followed by the taken and fall-through fuel.
  struct Cond {
    bool fused = false;
    Last cmp;
    std::uint32_t slot = 0;
    Last add;  // an i32 add of an immediate whose result the comparison tests against an immediate
  };
  Cond pop_condition();
  std::uint32_t emit_cond_branch(const Cond& c, bool sense);
  void link_edge(Label& label, std::uint32_t rel_pos, std::uint32_t fuel_pos);
  void jump_to(Label& label);

  // The accumulator holds the result of the instruction ending at `m_acc_end` (numeric operations and loads),
  // which also wrote it to `m_acc_slot`. An operand read right after may come from it.
  bool is_acc(std::uint32_t slot) const { return m_acc_end == here() && slot == m_acc_slot; }
  void set_acc(std::uint32_t slot) {
    m_acc_end = here();
    m_acc_slot = slot;
  }
  void forget_acc() { m_acc_end = UINT32_MAX; }

  std::vector<std::uint32_t>& m_code;
  // The copy group ending at `m_move_end` (the code size right after it), if any.
  std::uint32_t m_move_pos = 0, m_move_end = UINT32_MAX, m_move_count = 0;
  bool m_move_acc = false;
  std::uint32_t m_acc_end = UINT32_MAX, m_acc_slot = 0;
  const std::int32_t* m_handlers = handler_offsets();
  std::uint32_t m_num_locals = 0, m_num_params = 0, m_num_results = 0;
  bool m_live = true;
  std::vector<Opd> m_opd;
  std::vector<Label> m_labels;
  Last m_last;
  Last m_before_last;  // the binary operation right before m_last, when m_last is one too
  Last m_sum_last;                        // m_last when the top sum was made, while the code ends at m_sum_end
  std::uint32_t m_sum_end = UINT32_MAX;
  std::vector<std::uint32_t> m_costs;       // per basic block of the function; block 0 is free
  std::vector<std::uint32_t> m_fuel_words;  // positions of the fuel words of the function
  std::uint32_t m_block = 0, m_block_start = 0;
  std::vector<std::uint32_t> m_target_index;  // br_table: distinct-target index per depth (scratch)
  std::vector<std::uint32_t> m_held;          // an instruction set aside while copies go before it (scratch)
  struct CallFixup {
    std::uint32_t pos, defined;  // the call_local's first operand word; the callee
  };
  std::vector<CallFixup> m_call_fixups;
};

}  // namespace tavro::wasm::detail
