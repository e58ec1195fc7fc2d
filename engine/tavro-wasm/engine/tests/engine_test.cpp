/*
 * Runs small WebAssembly modules through the engine and checks results, error kinds, trap codes
 * and remaining fuel. A module is put together as bytes by a builder or written as text, compiled,
 * instantiated in a store through a linker, and its exports are called untyped or through a typed
 * wrapper. The fixture gives a test its own engine and linker, so host functions defined in one
 * test don't reach another. Fuel is set on a store before instantiation, because a start function
 * already spends it. Stores hold the state of a run, while engines and compiled modules can be
 * shared between stores and threads.
 */
#include <gtest/gtest.h>

#include <bit>
#include <thread>
#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "../src/internal.hpp"
#include "module_builder.hpp"
#include "tavro/wasm/engine.hpp"

namespace tavro::wasm {
namespace {

using test::Bytes;
using test::code;
using test::ModuleBuilder;
namespace op = test::op;

constexpr ValType I32 = ValType::i32;
constexpr ValType I64 = ValType::i64;

// Compiles a module that the test expects to be valid. It uses EXPECT because gtest's ASSERT
// macros can't be used in a function that returns a value, so after a failure the test goes on
// with a null module. The message reads the error only when there is one.
ModulePtr compile_ok(const Engine& engine, const Bytes& bytes) {
  auto m = Module::compile(engine, bytes);
  EXPECT_TRUE(m.has_value()) << (m ? "" : m.error().message);
  return m ? *m : nullptr;
}

// (func (param $n i32) (result i32): counts $n down to zero in a loop and returns it.
// Cost: 5 per iteration (local.get, i32.const, i32.sub, local.tee, br_if) + 1 for the final local.get.
Bytes countdown_module() {
  // The loop tests its counter after the subtraction, so the body runs at least once. An argument
  // of 0 would wrap to -1 and run 2^32 times; callers pass positive counts. With n = 1 the loop
  // runs once, leaves 0 in the local, falls through and returns 0 for 6 units of fuel.
  ModuleBuilder b;
  auto t = b.type({I32}, {I32});
  auto f = b.func(t, {}, code({op::loop_void, op::local_get(0), op::i32_const(1), op::i32_sub, op::local_tee(0),
                               op::br_if(0), op::end, op::local_get(0)}));
  b.export_func("countdown", f);
  return b.build();
}

class EngineTest : public ::testing::Test {
 protected:
  // Declared before the linker, whose initializer uses it: members are constructed in declaration
  // order and destroyed in reverse.
  Engine engine;
  Linker linker{engine};

  // Compiles and instantiates in one step with the fixture's linker, so imports have to be defined
  // on it beforehand. Compile errors and instantiation errors come back through the same result,
  // and tests tell them apart by the error kind.
  Result<Instance> instantiate(Store& store, const Bytes& bytes) {
    auto m = Module::compile(engine, bytes);
    if (!m) return std::unexpected(m.error());
    return linker.instantiate(store, *m);
  }
};

TEST_F(EngineTest, FuelIsExactPerInstruction) {
  auto module = compile_ok(engine, countdown_module());
  for (std::int32_t n : {1, 10, 1000}) {
    // For n = 10 this is 51: ten rounds of five instructions and the last local.get.
    const std::uint64_t cost = 5u * static_cast<std::uint64_t>(n) + 1;
    {
      Store store(engine);
      ASSERT_TRUE(store.set_fuel(cost));
      auto inst = linker.instantiate(store, module);
      ASSERT_TRUE(inst);
      auto f = inst->get_func("countdown")->typed<std::int32_t(std::int32_t)>();
      ASSERT_TRUE(f);
      auto r = f->call(store, n);
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(*r, 0);
      // Nothing may be left: a remainder would mean that the engine charged less than one unit for
      // some instruction.
      EXPECT_EQ(store.fuel(), 0u);
    }
    {
      Store store(engine);
      // One unit short. For n = 10 the 50 units pay for the ten rounds but not for the final
      // local.get, so the call has to fail at its very last instruction. This run uses the untyped
      // call, so both ways of calling are held to the same count.
      ASSERT_TRUE(store.set_fuel(cost - 1));
      auto inst = linker.instantiate(store, module);
      auto r = inst->get_func("countdown")->call(store, std::vector<Value>{Value::i32(n)});
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind, ErrorKind::out_of_fuel);
      EXPECT_TRUE(r.error().is_out_of_fuel());
    }
  }
}

// What each construct costs: one unit per instruction, structure free, bulk operations per byte.
TEST_F(EngineTest, FuelCostOfConstructs) {
  struct Case {
    const char* name;
    Bytes body;  // of a () -> () function
    std::uint64_t cost;
  };
  // The expected costs count executed instructions only. A taken br_if skips the two nops, leaving
  // i32.const and br_if, so 2; not taken, the nops add 2. The `if` opcode itself is charged, while
  // block, else and end are not: constant, if and two nops make 4 in the else branch. memory.fill
  // costs three constants, the instruction and 100 bytes, so 104.
  const Case cases[] = {
      {"empty", {}, 0},
      {"nops", {0x01, 0x01, 0x01}, 3},
      {"block with br_if taken", code({op::block_void, op::i32_const(1), op::br_if(0), {0x01, 0x01}, op::end}), 2},
      {"block with br_if not taken", code({op::block_void, op::i32_const(0), op::br_if(0), {0x01, 0x01}, op::end}), 4},
      {"if/else, else branch", code({op::i32_const(0), {0x04, 0x40, 0x01, 0x05, 0x01, 0x01}, op::end}), 4},
      {"if/else, then branch", code({op::i32_const(1), {0x04, 0x40, 0x01, 0x05, 0x01, 0x01}, op::end}), 3},
      {"call of a nop function", code({op::call(1)}), 2},
      {"memory.fill of 100 bytes", code({op::i32_const(0), op::i32_const(7), op::i32_const(100), {0xFC, 0x0B, 0x00}}), 104},
      {"memory.copy of 10 bytes", code({op::i32_const(0), op::i32_const(50), op::i32_const(10), {0xFC, 0x0A, 0x00, 0x00}}), 14},
      {"fused arithmetic still counts each instruction",
       code({op::local_get(0), op::i32_const(5), op::i32_add, op::local_set(0)}), 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModuleBuilder b;
    auto t = b.type({}, {});
    // The single i32 local exists for the fused arithmetic case, which reads and writes local 0.
    // There are no imports, so this function gets index 0 and the nop function defined next gets
    // index 1, the one that the call case names. Swapping the two definitions would make that case
    // call itself.
    auto f = b.func(t, {{1, I32}}, c.body);
    b.func(t, {}, {0x01});
    b.memory(1);
    b.export_func("f", f);
    Store store(engine);
    ASSERT_TRUE(store.set_fuel(1000));
    auto inst = instantiate(store, b.build());
    ASSERT_TRUE(inst) << inst.error().message;
    auto r = inst->get_func("f")->call(store, {});
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(1000 - store.fuel(), c.cost);
  }
}

TEST_F(EngineTest, RunawayLoopStopsOnFuel) {
  ModuleBuilder b;
  auto t = b.type({}, {});
  // Branching to label 0 of a loop jumps back to its head, so this function has no way out and
  // only the fuel limit can end it.
  auto f = b.func(t, {}, code({op::loop_void, op::br(0), op::end}));
  b.export_func("spin", f);
  Store store(engine);
  ASSERT_TRUE(store.set_fuel(1'000'000));
  auto inst = instantiate(store, b.build());
  ASSERT_TRUE(inst);
  auto r = inst->get_func("spin")->call(store, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::out_of_fuel);
  EXPECT_EQ(store.fuel(), 0u);
}

// Guest code for the interruption tests. spin/spin_calls never return; the others are bounded workloads
// that run through many fuel slices: a plain loop, a loop calling the host, and one bulk memory operation.
Bytes interruptible_module() {
  ModuleBuilder b;
  auto t_v = b.type({}, {});
  auto t_ii = b.type({I32}, {I32});
  auto t_iv = b.type({I32}, {});
  // Imported functions come first in WebAssembly's function index space, so the import is
  // registered before any function is defined.
  auto tick = b.import_func("env", "tick", t_v);
  auto nop = b.func(t_v, {}, {0x01});
  b.export_func("spin", b.func(t_v, {}, code({op::loop_void, op::br(0), op::end})));
  b.export_func("spin_calls", b.func(t_v, {}, code({op::loop_void, op::call(nop), op::br(0), op::end})));
  b.export_func("countdown", b.func(t_ii, {}, code({op::loop_void, op::local_get(0), op::i32_const(1), op::i32_sub,
                                                      op::local_tee(0), op::br_if(0), op::end, op::local_get(0)})));
  b.export_func("host_loop", b.func(t_ii, {}, code({op::loop_void, op::call(tick), op::local_get(0), op::i32_const(1),
                                                      op::i32_sub, op::local_tee(0), op::br_if(0), op::end,
                                                      op::local_get(0)})));
  // Fills from address 0 with the byte 7, for as many bytes as the argument says. A single
  // instruction does all the work, so there is no loop branch at which the guest could be stopped
  // or charged in between.
  b.export_func("fill", b.func(t_iv, {}, code({op::i32_const(0), op::i32_const(7), op::local_get(0), {0xFC, 0x0B, 0x00}})));
  // Four pages are 262,144 bytes, enough for the fill of 200,000 bytes used below; three pages,
  // 196,608 bytes, would make it trap.
  b.memory(4);
  return b.build();
}

Result<Instance> instantiate_interruptible(const Engine& engine, Store& store) {
  // A linker of its own, because the engine passed in may not be the fixture's. It is destroyed
  // when this function returns, yet the instance goes on calling tick afterwards, so the instance
  // must not depend on the linker staying alive.
  Linker linker(engine);
  auto defined = linker.define_func("env", "tick", FuncType{{}, {}},
                                    [](Caller&, std::span<const Value>, std::span<Value>) -> Result<void> { return {}; });
  if (!defined) return std::unexpected(defined.error());
  auto m = Module::compile(engine, interruptible_module());
  if (!m) return std::unexpected(m.error());
  return linker.instantiate(store, *m);
}

// Checks that a call was interrupted for the given reason and not for lack of fuel. The message is
// compared whole, so a change of wording in the engine needs a change here. A failed ASSERT leaves
// this helper but not the test that called it.
void expect_trap(const Result<std::vector<Value>>& r, TrapCode code, const char* message) {
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::interrupted);
  EXPECT_TRUE(r.error().is_interrupted());
  EXPECT_FALSE(r.error().is_out_of_fuel());
  EXPECT_EQ(r.error().trap, code);
  EXPECT_EQ(r.error().message, message);
}

// Loops and call chains without host calls stop at the deadline even with unlimited fuel or no metering at all,
// and the store keeps working once the deadline is lifted.
TEST_F(EngineTest, DeadlineStopsAGuestThatNeverReturns) {
  const Engine unmetered(EngineConfig{.consume_fuel = false});
  // The cast gives both list elements the type const Engine*; without it the braced list would mix
  // two pointer types and not compile.
  for (const Engine* e : {static_cast<const Engine*>(&engine), &unmetered}) {
    for (const char* name : {"spin", "spin_calls"}) {
      SCOPED_TRACE(name);
      Store store(*e);
      // Fuel can be set on the metered engine alone; the other one refuses it. The maximum amount
      // keeps the guest from running out of fuel before the deadline passes.
      if (e == &engine) {
        ASSERT_TRUE(store.set_fuel(UINT64_MAX));
      }
      auto inst = instantiate_interruptible(*e, store);
      ASSERT_TRUE(inst) << inst.error().message;
      // Set after instantiation, so that compiling and linking don't use up the 50 milliseconds.
      store.set_deadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(50));
      expect_trap(inst->get_func(name)->call(store, {}), TrapCode::deadline_exceeded,
                  "guest call interrupted: deadline exceeded");
      if (e == &engine) {
        // Fuel burned before the interruption stays charged, even though the call failed.
        EXPECT_LT(store.fuel(), UINT64_MAX);
      }

      store.set_deadline(std::nullopt);
      EXPECT_FALSE(store.deadline());
      // Runs on the same instance that was just interrupted. 100,000 rounds are enough to pass
      // many points where a deadline left behind would stop the call.
      auto r = inst->get_func("countdown")->typed<std::int32_t(std::int32_t)>()->call(store, 100'000);
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(*r, 0);
    }
  }
}

TEST_F(EngineTest, InterruptFromAnotherThreadStopsTheGuest) {
  Store store(engine);
  ASSERT_TRUE(store.set_fuel(UINT64_MAX));
  auto inst = instantiate_interruptible(engine, store);
  ASSERT_TRUE(inst) << inst.error().message;
  auto handle = store.interrupt_handle();
  // Asking again gives the same handle, so a request made through one copy is seen by whoever
  // holds another.
  EXPECT_EQ(store.interrupt_handle(), handle);
  // The handle is captured by value, so the thread keeps its own copy. The sleep lets the guest
  // get into its loop first, but the result doesn't hinge on that: a request made before the call
  // starts is pending and refuses the call with the same error.
  std::thread stopper([handle] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    handle->interrupt();
  });
  auto r = inst->get_func("spin")->call(store, {});
  // Joined before the checks, because destroying a thread that is still joinable ends the process.
  stopper.join();
  expect_trap(r, TrapCode::interrupted, "guest call interrupted: interrupt requested");
  // The request stays until it is reset, so a call started after it is refused as well.
  expect_trap(inst->get_func("spin_calls")->call(store, {}), TrapCode::interrupted,
              "guest call interrupted: interrupt requested");
  handle->reset();
  auto ok = inst->get_func("countdown")->typed<std::int32_t(std::int32_t)>()->call(store, 100'000);
  ASSERT_TRUE(ok) << ok.error().message;
}

// With a deadline set, fuel is handed out in slices; the total charged must be exactly what it is without one,
// including across host calls and bulk operations bigger than a slice, and running out stays out_of_fuel.
TEST_F(EngineTest, DeadlineLeavesFuelAccountingUnchanged) {
  const std::pair<const char*, std::int32_t> cases[] = {{"countdown", 100'000}, {"host_loop", 50'000}, {"fill", 200'000}};
  for (auto [name, arg] : cases) {
    SCOPED_TRACE(name);
    const std::vector<Value> args{Value::i32(arg)};
    // Runs one export in a fresh store and returns the fuel it used, or the error that stopped it.
    // A new store per run means no fuel, deadline or interrupt request carries over from the run
    // before.
    auto consumed = [&](bool interruptible, std::uint64_t fuel) -> Result<std::uint64_t> {
      Store store(engine);
      if (auto f = store.set_fuel(fuel); !f) return std::unexpected(f.error());
      auto inst = instantiate_interruptible(engine, store);
      if (!inst) return std::unexpected(inst.error());
      if (interruptible) {
        // An hour is never reached in this test; the deadline is there to switch on the sliced
        // execution, not to stop anything.
        store.set_deadline(std::chrono::steady_clock::now() + std::chrono::hours(1));
        (void)store.interrupt_handle();
      }
      auto r = inst->get_func(name)->call(store, args);
      if (!r) return std::unexpected(r.error());
      return fuel - store.fuel();
    };
    auto plain = consumed(false, 1'000'000'000);
    ASSERT_TRUE(plain) << plain.error().message;
    // Counting one unit per instruction, countdown costs 5 * 100,000 + 1 = 500,001, host_loop 6 *
    // 50,000 + 1 = 300,001 and fill 200,000 + 4 = 200,004. All exceed 131,072. If a case is made
    // smaller, it has to stay above this or the comparison below loses its point.
    ASSERT_GT(*plain, std::uint64_t{1} << 17);  // spans several slices
    auto sliced = consumed(true, 1'000'000'000);
    ASSERT_TRUE(sliced) << sliced.error().message;
    EXPECT_EQ(*sliced, *plain);
    // The exact amount has to be enough under slicing too, and since all of it is consumed,
    // nothing is left over. An engine that demanded a full slice up front would fail here.
    auto exact = consumed(true, *plain);
    ASSERT_TRUE(exact) << exact.error().message;
    EXPECT_EQ(*exact, *plain);
    // With one unit less the failure has to be out_of_fuel and not an interruption, although the
    // last slice is cut short by the fuel limit while a deadline is set.
    auto short_by_one = consumed(true, *plain - 1);
    ASSERT_FALSE(short_by_one);
    EXPECT_EQ(short_by_one.error().kind, ErrorKind::out_of_fuel);
  }
}

TEST_F(EngineTest, StartFunctionRunsOnTheStoreFuel) {
  ModuleBuilder b;
  auto t = b.type({}, {});
  auto f = b.func(t, {}, code({op::loop_void, op::br(0), op::end}));
  b.start(f);
  Store store(engine);
  // Fuel has to be there before instantiation, because the start function runs inside it. The
  // endless loop then makes instantiation itself fail, with the kind out_of_fuel rather than
  // instantiate.
  ASSERT_TRUE(store.set_fuel(10'000));
  auto inst = instantiate(store, b.build());
  ASSERT_FALSE(inst);
  EXPECT_EQ(inst.error().kind, ErrorKind::out_of_fuel);
}

TEST_F(EngineTest, DeepRecursionTrapsWithoutNativeOverflow) {
  ModuleBuilder b;
  auto t = b.type({I32}, {I32});
  // (func $f (param i32) (result i32) local.get 0 i32.const 1 i32.add call $f)
  auto f = b.func(t, {}, code({op::local_get(0), op::i32_const(1), op::i32_add, op::call(0)}));
  // The function calls itself by index 0, which is its own since nothing is imported. No path
  // returns, so every call needs one more frame until a limit is hit.
  b.export_func("recurse", f);
  // Both limits: the call depth and, with a huge depth allowed, the value stack.
  for (StoreLimits limits : {StoreLimits{}, StoreLimits{.max_call_depth = 1'000'000, .max_value_stack = 100'000}}) {
    // The builder is built anew in each round, so build() must leave it usable. Both limits are
    // expected to report the same trap code, so a caller can't tell from it which one was reached.
    Store store(engine, limits);
    auto inst = instantiate(store, b.build());
    ASSERT_TRUE(inst);
    auto r = inst->get_func("recurse")->call(store, std::vector<Value>{Value::i32(0)});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().trap, TrapCode::call_stack_exhausted) << r.error().message;
    // The store stays usable after the trap.
    auto again = inst->get_func("recurse")->call(store, std::vector<Value>{Value::i32(0)});
    EXPECT_FALSE(again);
  }
}

struct MemoryLimitCase {
  const char* name;
  std::uint32_t initial;
  std::optional<std::uint32_t> declared_max;
  bool trap_on_denied;
  std::int32_t grow_by;
  // When false, instantiation itself must fail and the growth fields of the case are not used.
  bool instantiates;
  std::optional<std::int32_t> grow_result;  // nullopt: the grow traps
};

TEST_F(EngineTest, SandboxMemoryLimit) {
  // Sizes are in pages, against a sandbox limit of 512. A successful grow returns the old size, so
  // 1 + 511 gives 1. One page more, 1 + 512 = 513, traps, or gives -1 when trapping is off. The
  // module's own maximum comes first: 1 + 10 = 11 is past a declared 10 and gives the ordinary -1
  // even with trapping on, while 1 + 600 is within a declared 1000 and so traps on the sandbox
  // limit.
  const MemoryLimitCase cases[] = {
      {"initial above the limit", 513, std::nullopt, true, 0, false, std::nullopt},
      {"initial at the limit", 512, std::nullopt, true, 0, true, 512},
      {"growth to the limit", 1, std::nullopt, true, 511, true, 1},
      {"growth past the limit traps", 1, std::nullopt, true, 512, true, std::nullopt},
      {"growth past the limit, soft", 1, std::nullopt, false, 512, true, -1},
      {"module max below the limit keeps -1", 1, 10, true, 10, true, -1},
      {"module max above the limit", 1, 1000, true, 600, true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModuleBuilder b;
    auto t = b.type({I32}, {I32});
    auto f = b.func(t, {}, code({op::local_get(0), op::memory_grow}));
    b.memory(c.initial, c.declared_max);
    b.export_func("grow", f);
    b.export_memory("memory");
    Store store(engine, StoreLimits{.max_memory_pages = 512, .trap_on_denied_growth = c.trap_on_denied});
    auto inst = instantiate(store, b.build());
    ASSERT_EQ(inst.has_value(), c.instantiates);
    if (!inst) {
      EXPECT_EQ(inst.error().kind, ErrorKind::instantiate);
      // There is no instance to call, so the rest of the loop body is skipped for this case.
      continue;
    }
    auto r = inst->get_func("grow")->call(store, std::vector<Value>{Value::i32(c.grow_by)});
    if (c.grow_result) {
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ((*r)[0].as_i32(), *c.grow_result);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().trap, TrapCode::memory_grow_denied);
    }
    auto mem = inst->get_memory("memory");
    ASSERT_TRUE(mem);
    // 512 pages of 65,536 bytes are 33,554,432 bytes. The size is checked after refused growth as
    // well, so a refusal that still enlarged the memory would show.
    EXPECT_LE(mem->size_bytes(), 512u * 65536u);
  }
}

TEST_F(EngineTest, TableSizesAreCapped) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> tables;
    bool instantiates;
  };
  // The last case has eleven tables that are each exactly at the per-table cap, 11,000,000 entries
  // together, so it can be refused by the total alone. The parentheses matter: they make eleven
  // equal elements, where braces would make a list of two numbers.
  const Case cases[] = {
      {"one table at the per-table cap", {1'000'000}, true},
      {"one table above the per-table cap", {1'000'001}, false},
      {"many tables above the store total", std::vector<std::uint32_t>(11, 1'000'000), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModuleBuilder b;
    for (auto n : c.tables) b.table(n);
    Store store(engine);
    auto inst = instantiate(store, b.build());
    EXPECT_EQ(inst.has_value(), c.instantiates);
    if (!inst) {
      EXPECT_EQ(inst.error().kind, ErrorKind::instantiate);
    }
  }
}

TEST_F(EngineTest, MemoryBaseNeverMovesAndAccessIsChecked) {
  ModuleBuilder b;
  auto tl = b.type({I32}, {I32});
  auto load = b.func(tl, {}, code({op::local_get(0), op::i32_load(4)}));
  b.memory(1);
  b.export_func("load", load);
  b.export_memory("memory");
  Store store(engine);
  auto inst = instantiate(store, b.build());
  ASSERT_TRUE(inst);
  auto mem = *inst->get_memory("memory");
  // Kept to compare after the growth below: host code may hold this pointer across a grow.
  std::uint8_t* base = mem.data();
  const std::uint8_t bytes[4] = {1, 2, 3, 4};
  // Four bytes from 65,532 end exactly at the page's 65,536 and fit; from 65,533 the last one is
  // outside. The third offset tests the check itself: 2^64 - 2 plus 4 wraps to 2 in 64 bits, so a
  // check that just added offset and length would let it through.
  ASSERT_TRUE(mem.write(65532, bytes));
  EXPECT_FALSE(mem.write(65533, bytes));
  EXPECT_FALSE(mem.write(UINT64_MAX - 1, bytes));
  auto f = *inst->get_func("load")->typed<std::int32_t(std::int32_t)>();
  // The load adds its offset of 4, so 65,528 reads the bytes written at 65,532. They are 1, 2, 3,
  // 4 in little-endian order, hence 0x04030201.
  EXPECT_EQ(*f.call(store, 65528), 0x04030201);
  // Offset 4 + address 65529 reaches one byte past the end; a wrapped 32-bit sum must not pass either.
  EXPECT_EQ(f.call(store, 65529).error().trap, TrapCode::memory_out_of_bounds);
  // As an unsigned address -4 is 0xFFFFFFFC. Adding the offset 4 gives 2^32, which would wrap to
  // address 0 in 32 bits.
  EXPECT_EQ(f.call(store, -4).error().trap, TrapCode::memory_out_of_bounds);
  // Growth has to keep both the base address and the contents, so the same load is repeated
  // afterwards.
  ASSERT_TRUE(mem.grow(100));
  EXPECT_EQ(mem.data(), base);
  EXPECT_EQ(*f.call(store, 65528), 0x04030201);
}

// Address arithmetic the compiler folds into loads and stores, values it keeps pending in other slots, and
// copies it groups: each case computes one i32 from the argument 8 (memory holds 1, 2, 3, ... as i32 words
// from address 0) and must give what the plain stack machine gives, wrap-around and traps included.
TEST_F(EngineTest, FoldedAddressesAndPendingValuesKeepTheirMeaning) {
  if (!Module::text_format_available()) GTEST_SKIP() << "no text format";
  struct Case {
    const char* name;
    const char* body;
    std::int32_t expected;  // or the trap below
    TrapCode trap = TrapCode::none;
  };
  // The word at address 4 * i is i + 1, so the sum 8 + 4 = 12 reads 4. The i32.add wraps before
  // the static offset is added: 8 + (-8) = 0, then offset 4 reads 2. A difference of 8 - 12 is
  // 0xFFFFFFFC and traps. The rotation turns locals 1, 2, 3 into 2, 3, 1, read as the digits 231.
  const Case cases[] = {
      {"load of a sum", "local.get 0 i32.const 4 i32.add i32.load", 4},
      {"load of a difference", "local.get 0 i32.const 4 i32.sub i32.load offset=4", 3},
      {"sum wraps at 32 bits", "local.get 0 i32.const -8 i32.add i32.load offset=4", 2},
      {"difference below zero traps", "local.get 0 i32.const 12 i32.sub i32.load", 0, TrapCode::memory_out_of_bounds},
      {"three-term address", "local.get 0 i32.const -4 i32.add local.get 0 i32.add i32.load", 4},
      {"three-term address wraps", "local.get 0 i32.const -16 i32.add local.get 0 i32.add i32.load offset=4", 2},
      {"shifted index plus constant", "local.get 0 i32.const 1 i32.shl i32.const -12 i32.add i32.load", 2},
      {"store to a sum", "local.get 0 i32.const 4 i32.add i32.const 77 i32.store local.get 0 i32.load offset=4",
       77},
      // The tee'd address stays pending while the local gets a new value; the store still uses the old one.
      {"tee of an address, local overwritten",
       "local.get 0 i32.const 4 i32.add local.tee 1 local.get 1 i32.load local.set 1 i32.const 55 i32.store "
       "local.get 1 local.get 0 i32.load offset=4 i32.add",
       4 + 55},
      // A pending sum reads the local's old value even after the local changes.
      {"sum outlives a write to its local", "local.get 0 i32.const 1 i32.add i32.const 100 local.set 0 local.get 0 i32.add",
       9 + 100},
      {"sum as an ordinary operand", "local.get 0 i32.const 5 i32.add i32.const 3 i32.mul", 39},
      {"sum leaves a block", "block (result i32) local.get 0 i32.const 3 i32.add br 0 end i32.const 2 i32.mul", 22},
      {"sum of sums", "local.get 0 i32.const 3 i32.add i32.const -1 i32.sub i32.const 2 i32.add", 14},
      {"sum selected", "local.get 0 i32.const 1 i32.add local.get 0 i32.const 2 i32.add local.get 0 select", 9},
      // Rotating locals: every copy happens in order, several sharing one instruction.
      {"rotation of locals",
       "i32.const 1 local.set 1 i32.const 2 local.set 2 i32.const 3 local.set 3 "
       "local.get 1 local.get 2 local.set 1 local.get 3 local.set 2 local.set 3 "
       "local.get 1 i32.const 100 i32.mul local.get 2 i32.const 10 i32.mul i32.add local.get 3 i32.add",
       231},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The body is wrapped in a function with the argument as local 0 and three zeroed i32 locals,
    // 1 to 3, which the bodies may use. The data segment writes five words; memory after them is
    // zero. The doubled backslashes reach the text parser as its own hex escapes.
    const std::string text = std::string(
                                 "(module (memory 1) (data (i32.const 0) \"\\01\\00\\00\\00\\02\\00\\00\\00\\03\\00\\00\\00"
                                 "\\04\\00\\00\\00\\05\\00\\00\\00\") "
                                 "(func (export \"f\") (param i32) (result i32) (local i32 i32 i32) ") +
                             c.body + "))";
    auto m = Module::compile(engine, std::string_view(text));
    ASSERT_TRUE(m) << m.error().message;
    Store store(engine);
    auto inst = linker.instantiate(store, *m);
    ASSERT_TRUE(inst);
    auto r = inst->get_func("f")->typed<std::int32_t(std::int32_t)>()->call(store, 8);
    if (c.trap != TrapCode::none) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().trap, c.trap);
    } else {
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(*r, c.expected);
    }
  }
}

// An i32 operation of the result of the one just before is one chain instruction: every pair of operations,
// every way the inner one takes its operands (slots, constants, the result of the instruction before it) and
// both operand orders of the outer one must give what the stack machine gives. A result that a local keeps
// (tee) is no temporary and must stay readable.
TEST_F(EngineTest, ChainedOperationsGiveTheStackMachinesResults) {
  if (!Module::text_format_available()) GTEST_SKIP() << "no text format";
  using Fn = std::uint32_t (*)(std::uint32_t, std::uint32_t);
  struct NamedOp {
    const char* name;
    Fn fn;
  };
  // Functions on unsigned values, because C++ arithmetic on them wraps at 32 bits just as the
  // WebAssembly operations do, while signed overflow would be undefined. Of these five, sub is the
  // one whose result depends on operand order, so it is what exposes swapped operands.
  const NamedOp outers[] = {{"add", [](std::uint32_t a, std::uint32_t b) { return a + b; }},
                            {"xor", [](std::uint32_t a, std::uint32_t b) { return a ^ b; }},
                            {"or", [](std::uint32_t a, std::uint32_t b) { return a | b; }},
                            {"and", [](std::uint32_t a, std::uint32_t b) { return a & b; }},
                            {"sub", [](std::uint32_t a, std::uint32_t b) { return a - b; }}};
  // Shift and rotate counts are masked with 31, since WebAssembly takes them modulo 32 and a C++
  // shift by 32 or more is undefined. The count 0x2D is 45 and so acts as 13. shr_s goes through a
  // signed cast to copy the sign bit, which shows because l1 has its top bit set.
  const NamedOp inners[] = {
      {"add", [](std::uint32_t a, std::uint32_t b) { return a + b; }},
      {"sub", [](std::uint32_t a, std::uint32_t b) { return a - b; }},
      {"mul", [](std::uint32_t a, std::uint32_t b) { return a * b; }},
      {"and", [](std::uint32_t a, std::uint32_t b) { return a & b; }},
      {"or", [](std::uint32_t a, std::uint32_t b) { return a | b; }},
      {"xor", [](std::uint32_t a, std::uint32_t b) { return a ^ b; }},
      {"shl", [](std::uint32_t a, std::uint32_t b) { return a << (b & 31); }},
      {"shr_s", [](std::uint32_t a, std::uint32_t b) {
         return static_cast<std::uint32_t>(static_cast<std::int32_t>(a) >> (b & 31));
       }},
      {"shr_u", [](std::uint32_t a, std::uint32_t b) { return a >> (b & 31); }},
      {"rotl", [](std::uint32_t a, std::uint32_t b) { return std::rotl(a, static_cast<int>(b & 31)); }},
      {"rotr", [](std::uint32_t a, std::uint32_t b) { return std::rotr(a, static_cast<int>(b & 31)); }},
  };
  // Locals 1..3 (and the argument, local 0) hold these; a "prev" operand is made by the instruction just before.
  const std::uint32_t l1 = 0x81234567, l2 = 0x2D, l3 = 0xF0F0F00F, k1 = 0xFFFFFFFB, k2 = 0x15;
  // The text of an operand and the value that it leaves on the stack. The two are written
  // separately and have to be changed together.
  struct Operands {
    const char *a, *b;
    std::uint32_t va, vb;
  };
  // Multiplying by 3 makes an operand the result of an instruction rather than a slot or constant.
  // The products wrap in 32 bits on both sides: l1 * 3 is 0x8369D035.
  const Operands forms[] = {
      {"local.get 1", "local.get 2", l1, l2},
      {"local.get 1", "i32.const 21", l1, k2},
      {"i32.const -5", "local.get 2", k1, l2},
      {"local.get 1 i32.const 3 i32.mul", "local.get 2", l1 * 3, l2},
      {"local.get 1 i32.const 3 i32.mul", "i32.const 21", l1 * 3, k2},
      {"local.get 1", "local.get 2 i32.const 3 i32.mul", l1, l2 * 3},
      {"i32.const -5", "local.get 2 i32.const 3 i32.mul", k1, l2 * 3},
  };
  // All combinations go into one module: 5 outer and 11 inner operations, 7 operand forms and 3
  // bodies give 1,155 exported functions, compiled once.
  std::string funcs;
  std::vector<std::uint32_t> expected;
  for (const NamedOp& outer : outers) {
    for (const NamedOp& inner : inners) {
      for (const Operands& f : forms) {
        const std::uint32_t t = inner.fn(f.va, f.vb);
        const std::string in = std::string(f.a) + " " + f.b + " i32." + inner.name;
        const std::string out = std::string(" i32.") + outer.name;
        const std::string bodies[] = {
            "local.get 3 " + in + out,                                    // the result second
            in + " local.get 3" + out,                                    // the result first
            in + " local.tee 0 local.get 3" + out + " local.get 0 i32.xor",  // the result kept in a local
        };
        // In the same order as the bodies above. The third one applies the outer operation and
        // then combines it with the inner result read back from local 0, so a result that was
        // treated as a temporary and lost would change the value.
        const std::uint32_t results[] = {outer.fn(l3, t), outer.fn(t, l3), outer.fn(t, l3) ^ t};
        for (int k = 0; k < 3; ++k) {
          // The export is numbered by the current size of the expected list, so the result must be
          // pushed after the name is made; that keeps f<i> and expected[i] a pair.
          funcs += "(func (export \"f" + std::to_string(expected.size()) + "\") (param i32) (result i32) " +
                   "(local i32 i32 i32) i32.const " + std::to_string(static_cast<std::int32_t>(l1)) +
                   " local.set 1 i32.const " + std::to_string(l2) + " local.set 2 i32.const " +
                   std::to_string(static_cast<std::int32_t>(l3)) + " local.set 3 " + bodies[k] + ")\n";
          expected.push_back(results[k]);
        }
      }
    }
  }
  auto m = Module::compile(engine, std::string_view("(module " + funcs + ")"));
  ASSERT_TRUE(m) << m.error().message;
  Store store(engine);
  auto inst = linker.instantiate(store, *m);
  ASSERT_TRUE(inst);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // The index identifies the combination as ((outer * 11 + inner) * 7 + form) * 3 + body. For
    // example, 100 is 33 * 3 + 1 and 33 is 4 * 7 + 5: outer add, inner or, form 5, body 1, counted
    // from 0.
    SCOPED_TRACE(i);
    auto r = inst->get_func("f" + std::to_string(i))->typed<std::int32_t(std::int32_t)>()->call(store, 8);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(static_cast<std::uint32_t>(*r), expected[i]);
  }
}

// `return x + y` is one instruction that adds and returns: reached by falling through and by a branch, from the
// export and from an internal call whose result is widened to i64, with fuel charged as before.
TEST_F(EngineTest, ReturnOfASumGivesTheStackMachinesResults) {
  if (!Module::text_format_available()) GTEST_SKIP() << "no text format";
  // $fib in the shape a C compiler gives it: one recursive call in a loop, the early exit branching to the sum.
  const char* wat = R"((module
    (func $fib (param i32) (result i32) (local i32)
      local.get 0 i32.const 2 i32.ge_u
      if
        loop
          local.get 0 i32.const 1 i32.sub call $fib local.get 1 i32.add local.set 1
          local.get 0 i32.const 2 i32.sub local.tee 0 i32.const 1 i32.gt_u br_if 0
        end
      end
      local.get 0 local.get 1 i32.add)
    (func $sum (param i32 i32) (result i32) local.get 0 local.get 1 i32.add)
    (func (export "fib") (param i32) (result i32) local.get 0 call $fib)
    (func (export "sum") (param i32 i32) (result i32) local.get 0 local.get 1 i32.add)
    (func (export "wide") (param i32 i32) (result i64) local.get 0 local.get 1 call $sum i64.extend_i32_u)))";
  auto m = Module::compile(engine, std::string_view(wat));
  ASSERT_TRUE(m) << m.error().message;
  {
    Store store(engine);
    auto inst = linker.instantiate(store, *m);
    ASSERT_TRUE(inst);
    auto fib = inst->get_func("fib")->typed<std::int32_t(std::int32_t)>();
    const std::int32_t want[] = {0, 1, 1, 2, 3, 5, 8, 13, 21, 34, 55};
    for (std::int32_t n = 0; n <= 10; ++n) EXPECT_EQ(*fib->call(store, n), want[n]) << n;
    EXPECT_EQ(*fib->call(store, 24), 46368);
    EXPECT_EQ(*inst->get_func("sum")->typed<std::int32_t(std::int32_t, std::int32_t)>()->call(store, -1, 3), 2);
    auto wide = inst->get_func("wide")->typed<std::int64_t(std::int32_t, std::int32_t)>();
    // The sum wraps to 32 bits before it is widened: -1 + 2 has to give 1, not 0x100000001. The
    // next line checks that the widening is unsigned, so 0x80000000 stays positive.
    EXPECT_EQ(*wide->call(store, -1, 2), 1);
    EXPECT_EQ(*wide->call(store, 0x7FFFFFFF, 1), 0x80000000);
  }
  // Fuel: four instructions in "wide", three in $sum; and fib's cost to the unit, whatever it is.
  auto cost_of = [&](const char* name, std::int32_t a, std::int32_t b) -> std::uint64_t {
    Store store(engine);
    EXPECT_TRUE(store.set_fuel(1'000'000));
    auto inst = linker.instantiate(store, *m);
    std::vector<Value> args{Value::i32(a)};
    if (std::string_view(name) != "fib") args.push_back(Value::i32(b));
    EXPECT_TRUE(inst->get_func(name)->call(store, args));
    return 1'000'000 - store.fuel();
  };
  EXPECT_EQ(cost_of("wide", 5, 6), 7u);
  // The cost is measured once and then used as the budget: exactly that much must succeed and
  // leave zero, and one unit less must fail. The test thus needs no fixed number for the
  // recursion.
  const std::uint64_t fib_cost = cost_of("fib", 12, 0);
  for (std::uint64_t fuel : {fib_cost, fib_cost - 1}) {
    Store store(engine);
    ASSERT_TRUE(store.set_fuel(fuel));
    auto inst = linker.instantiate(store, *m);
    auto r = inst->get_func("fib")->call(store, std::vector<Value>{Value::i32(12)});
    if (fuel == fib_cost) {
      EXPECT_TRUE(r);
      EXPECT_EQ(store.fuel(), 0u);
    } else {
      ASSERT_FALSE(r);
      EXPECT_TRUE(r.error().is_out_of_fuel()) << r.error().message;
    }
  }
}

// A select on an i32 comparison just made compares itself: every comparison in every operand form, on equal,
// smaller and larger values and across the sign boundary.
TEST_F(EngineTest, SelectOnAComparisonGivesTheStackMachinesResults) {
  if (!Module::text_format_available()) GTEST_SKIP() << "no text format";
  using S = std::int32_t;
  using U = std::uint32_t;
  struct Compare {
    const char* name;
    bool (*fn)(U, U);
  };
  // WebAssembly has one i32 type and puts the sign into the operation, so the signed comparisons
  // cast both values and the unsigned ones use them as they are.
  const Compare compares[] = {
      {"eq", [](U a, U b) { return a == b; }},           {"ne", [](U a, U b) { return a != b; }},
      {"lt_s", [](U a, U b) { return S(a) < S(b); }},    {"lt_u", [](U a, U b) { return a < b; }},
      {"gt_s", [](U a, U b) { return S(a) > S(b); }},    {"gt_u", [](U a, U b) { return a > b; }},
      {"le_s", [](U a, U b) { return S(a) <= S(b); }},   {"le_u", [](U a, U b) { return a <= b; }},
      {"ge_s", [](U a, U b) { return S(a) >= S(b); }},   {"ge_u", [](U a, U b) { return a >= b; }},
  };
  // Operand forms: slots (the two arguments), the constant 5, and results of the instruction just before.
  struct Operands {
    const char *a, *b;
    bool a_const, b_const;
  };
  // Multiplying by 1 keeps the value but turns the operand into the result of the instruction
  // before. The flags mark operands replaced by the constant 5; the matching argument is then
  // passed but not read.
  const Operands forms[] = {
      {"local.get 0", "local.get 1", false, false},
      {"local.get 0", "i32.const 5", false, true},
      {"i32.const 5", "local.get 1", true, false},
      {"local.get 0 i32.const 1 i32.mul", "local.get 1", false, false},
      {"local.get 0 i32.const 1 i32.mul", "i32.const 5", false, true},
      {"local.get 0", "local.get 1 i32.const 1 i32.mul", false, false},
      {"i32.const 5", "local.get 1 i32.const 1 i32.mul", true, false},
  };
  std::string funcs;
  // Function f<c * 7 + f> compares with operation c in operand form f. It pushes 111 and 222 and
  // then the comparison, and select keeps the first value when the condition is not zero, so 111
  // stands for true.
  for (std::size_t c = 0; c < std::size(compares); ++c)
    for (std::size_t f = 0; f < std::size(forms); ++f)
      funcs += "(func (export \"f" + std::to_string(c * std::size(forms) + f) +
               "\") (param i32 i32) (result i32) (local i32 i32) i32.const 111 local.set 2 i32.const 222 local.set 3 "
               "local.get 2 local.get 3 " + forms[f].a + " " + forms[f].b + " i32." + compares[c].name + " select)\n";
  auto m = Module::compile(engine, std::string_view("(module " + funcs + ")"));
  ASSERT_TRUE(m) << m.error().message;
  Store store(engine);
  auto inst = linker.instantiate(store, *m);
  ASSERT_TRUE(inst);
  // The last three pairs give opposite answers for signed and unsigned comparison. 0xFFFFFFFF
  // against 1 is -1 < 1 for lt_s, so 111, but the larger number for lt_u, so 222.
  const std::pair<U, U> args[] = {{5, 5}, {4, 5}, {6, 5}, {0xFFFFFFFF, 1}, {1, 0xFFFFFFFF}, {0x80000000, 0x7FFFFFFF}};
  for (std::size_t c = 0; c < std::size(compares); ++c) {
    for (std::size_t f = 0; f < std::size(forms); ++f) {
      auto fn = inst->get_func("f" + std::to_string(c * std::size(forms) + f))->typed<S(S, S)>();
      for (auto [x, y] : args) {
        SCOPED_TRACE(std::string(compares[c].name) + " form " + std::to_string(f) + " of " + std::to_string(x) +
                     ", " + std::to_string(y));
        auto r = fn->call(store, S(x), S(y));
        ASSERT_TRUE(r) << r.error().message;
        // The expected value is computed from what the guest really compares, so a constant
        // operand counts as 5 whatever the argument was.
        const U a = forms[f].a_const ? 5 : x, b = forms[f].b_const ? 5 : y;
        EXPECT_EQ(*r, compares[c].fn(a, b) ? 111 : 222);
      }
    }
  }
}

TEST_F(EngineTest, HostFunctionsSeeTheCallerAndCanTrap) {
  ModuleBuilder b;
  auto t_host = b.type({I32, I32}, {I32});
  auto host = b.import_func("env", "sum_bytes", t_host);
  auto t = b.type({I32, I32}, {I32});
  auto f = b.func(t, {}, code({op::local_get(0), op::local_get(1), op::call(host)}));
  b.memory(1);
  b.export_func("run", f);
  b.export_memory("memory");
  ASSERT_TRUE(linker.define_func("env", "sum_bytes", FuncType{{I32, I32}, {I32}},
                                 [](Caller& caller, std::span<const Value> args, std::span<Value> results) -> Result<void> {
                                   // The host function works on the memory of the instance that
                                   // called it. Its failures are returned as errors, which unwinds
                                   // the guest and reaches the outer caller with kind and message
                                   // kept.
                                   auto mem = caller.memory();
                                   if (!mem) return std::unexpected(Error::host_trap("no memory"));
                                   std::vector<std::uint8_t> buf(static_cast<std::uint32_t>(args[1].as_i32()));
                                   // The read is bounds-checked, and this is what the second call
                                   // relies on: 2 bytes from 65,535 reach one byte past the single
                                   // page, so the host answers with its own trap.
                                   auto r = mem->read(static_cast<std::uint32_t>(args[0].as_i32()), buf);
                                   if (!r) return std::unexpected(Error::host_trap("bad range"));
                                   std::int32_t sum = 0;
                                   for (auto v : buf) sum += v;
                                   results[0] = Value::i32(sum);
                                   return {};
                                 }));
  Store store(engine);
  auto inst = instantiate(store, b.build());
  ASSERT_TRUE(inst) << inst.error().message;
  const std::uint8_t data[] = {1, 2, 3, 4};
  ASSERT_TRUE(inst->get_memory("memory")->write(100, data));
  auto run = *inst->get_func("run")->typed<std::int32_t(std::int32_t, std::int32_t)>();
  EXPECT_EQ(*run.call(store, 100, 4), 10);
  auto bad = run.call(store, 65535, 2);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, ErrorKind::host);
  EXPECT_EQ(bad.error().message, "bad range");
}

// A host function that calls back into the calling instance (same store) and, when asked to recurse,
// makes wasm and host frames alternate until the limits stop them.
TEST_F(EngineTest, HostFunctionsReenterTheCallingStore) {
  ModuleBuilder b;
  auto t = b.type({I32}, {I32});
  auto host = b.import_func("env", "callback", t);
  auto doubled = b.func(t, {}, code({op::local_get(0), op::i32_const(2), op::i32_mul}));
  // Returns the callback's result plus 1. For 20 the host calls "double", gets 40, and the result
  // is 41. For -1 the host calls "run" again with -1, which calls the host again, and so on
  // without end.
  auto run = b.func(t, {}, code({op::local_get(0), op::call(host), op::i32_const(1), op::i32_add}));
  b.export_func("double", doubled);
  b.export_func("run", run);
  ASSERT_TRUE(linker.define_func("env", "callback", FuncType{{I32}, {I32}},
                                 [](Caller& caller, std::span<const Value> args, std::span<Value> results) -> Result<void> {
                                   // Negative arguments recurse through "run" forever.
                                   auto target = caller.get_export(args[0].as_i32() < 0 ? "run" : "double");
                                   if (!target || target->kind != ExternKind::func) return std::unexpected(Error::host_trap("no export"));
                                   // The nested call runs in the caller's store, so its frames
                                   // count against the limits of the outer call. That is what ends
                                   // the alternating recursion before the native stack does.
                                   auto r = target->func.call(caller.store(), args);
                                   // The error is passed on unchanged through every host frame;
                                   // wrapping it would lose the trap code that the test checks at
                                   // the outermost call.
                                   if (!r) return std::unexpected(r.error());
                                   results[0] = (*r)[0];
                                   return {};
                                 }));
  Store store(engine);
  auto inst = instantiate(store, b.build());
  ASSERT_TRUE(inst) << inst.error().message;
  auto f = *inst->get_func("run")->typed<std::int32_t(std::int32_t)>();
  EXPECT_EQ(*f.call(store, 20), 41);
  auto deep = f.call(store, -1);
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().trap, TrapCode::call_stack_exhausted) << deep.error().message;
  // The store's execution state was restored: it runs normally afterwards.
  EXPECT_EQ(*f.call(store, 5), 11);
}

TEST_F(EngineTest, ValuesCrossTheBoundary) {
  Store store(engine);
  // externref passes through wasm unchanged, null included.
  ModuleBuilder b;
  auto t = b.type({ValType::externref}, {ValType::externref});
  b.export_func("id", b.func(t, {}, code({op::local_get(0)})));
  auto inst = instantiate(store, b.build());
  ASSERT_TRUE(inst);
  auto id = *inst->get_func("id");
  // The second value needs 48 bits, so a reference cut down to 32 bits on its way through the
  // guest would not compare equal.
  for (Value v : {Value::externref(0), Value::externref(0xFFFF'FFFF'FFFFull), Value::null_ref(ValType::externref)}) {
    auto r = id.call(store, std::vector<Value>{v});
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)[0], v);
  }

  // Globals check mutability and type.
  auto g = make_global(store, GlobalType{I64, true}, Value::i64(-5));
  ASSERT_TRUE(g);
  EXPECT_EQ(g->get().as_i64(), -5);
  EXPECT_TRUE(g->set(Value::i64(7)));
  EXPECT_FALSE(g->set(Value::i32(7)));
  auto frozen = make_global(store, GlobalType{I32, false}, Value::i32(1));
  EXPECT_FALSE(frozen->set(Value::i32(2)));

  // A funcref stored in a table calls back into the host.
  auto host = make_host_func(store, FuncType{{I32}, {I32}},
                             [](Caller&, std::span<const Value> args, std::span<Value> results) -> Result<void> {
                               results[0] = Value::i32(args[0].as_i32() * 3);
                               return {};
                             });
  // Two entries now, at most four. Index 2 is within the maximum but beyond the current size, so
  // setting it fails: a set never grows the table. An i32 is refused because the element type is
  // funcref.
  auto table = make_table(store, TableType{ValType::funcref, {2, 4}}, Value::null_ref(ValType::funcref));
  ASSERT_TRUE(table);
  EXPECT_TRUE(table->set(1, Value::funcref(host)));
  EXPECT_FALSE(table->set(2, Value::funcref(host)));
  EXPECT_FALSE(table->set(0, Value::i32(1)));
  auto f = table->get(1)->as_funcref(store);
  ASSERT_TRUE(f);
  EXPECT_EQ(*f->typed<std::int32_t(std::int32_t)>()->call(store, 14), 42);
  // Entry 0 is still null, so the refused write of an i32 above changed nothing.
  EXPECT_TRUE(table->get(0)->is_null());
}

TEST_F(EngineTest, HostResultsMustHaveTheDeclaredTypes) {
  Store store(engine);
  // The host function declares an i32 result but stores an i64. It is called directly, with no
  // guest in between, so the check has to be part of the host call itself.
  auto bad = make_host_func(store, FuncType{{}, {I32}}, [](Caller&, std::span<const Value>, std::span<Value> results) -> Result<void> {
    results[0] = Value::i64(1);
    return {};
  });
  auto r = bad.call(store, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::host);
}

TEST_F(EngineTest, LinkRequiresExactHostFunctionTypes) {
  ModuleBuilder b;
  auto t = b.type({I32, I32}, {I32});
  b.import_func("env", "f", t);
  auto noop = [](Caller&, std::span<const Value>, std::span<Value>) -> Result<void> { return {}; };
  // The name matches the import but there is one parameter too few, so linking must fail on the
  // type. Defining the same name twice is refused rather than replacing the first function.
  ASSERT_TRUE(linker.define_func("env", "f", FuncType{{I32}, {I32}}, noop));
  EXPECT_FALSE(linker.define_func("env", "f", FuncType{{I32}, {I32}}, noop)) << "duplicate definition";
  Store store(engine);
  auto inst = instantiate(store, b.build());
  ASSERT_FALSE(inst);
  EXPECT_EQ(inst.error().kind, ErrorKind::link);
  EXPECT_NE(inst.error().message.find("env::f"), std::string::npos) << inst.error().message;

  Linker empty(engine);
  auto m = compile_ok(engine, b.build());
  // The same module with no definitions at all gives the same error kind as a wrong type. The
  // store is the one whose instantiation just failed, so a failed link has to leave it usable.
  auto missing = empty.instantiate(store, m);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::link);
}

TEST_F(EngineTest, TypedCallChecksTheExactSignature) {
  Store store(engine);
  auto inst = instantiate(store, countdown_module());
  ASSERT_TRUE(inst);
  auto f = *inst->get_func("countdown");
  EXPECT_TRUE(f.typed<std::int32_t(std::int32_t)>());
  // A wrong result type, a wrong parameter type, one parameter too many and a missing result. The
  // message has to name the function's real signature, so that the caller can see what to ask for.
  for (auto r : {f.typed<std::int64_t(std::int32_t)>().error(), f.typed<std::int32_t(std::int64_t)>().error(),
                 f.typed<std::int32_t(std::int32_t, std::int32_t)>().error(), f.typed<void(std::int32_t)>().error()}) {
    EXPECT_EQ(r.kind, ErrorKind::signature);
    EXPECT_NE(r.message.find("(i32) -> (i32)"), std::string::npos) << r.message;
  }
  // The untyped call has no signature fixed at compile time, so it checks the values themselves
  // and reports the same error kind.
  auto wrong_args = f.call(store, std::vector<Value>{Value::i64(1)});
  ASSERT_FALSE(wrong_args);
  EXPECT_EQ(wrong_args.error().kind, ErrorKind::signature);
}

TEST_F(EngineTest, NestedStoreInsideHostCall) {
  auto inner_module = compile_ok(engine, countdown_module());
  ModuleBuilder b;
  auto t = b.type({I32}, {I32});
  auto host = b.import_func("env", "nested", t);
  auto f = b.func(t, {}, code({op::local_get(0), op::call(host), op::i32_const(1), op::i32_add}));
  b.export_func("outer", f);
  // A lambda can't capture a member by itself, so the engine gets a local name. It is captured by
  // reference, which holds because the fixture's engine outlives the linker that stores the
  // lambda; the module is captured by value and stays alive with it.
  const Engine& e = engine;
  ASSERT_TRUE(linker.define_func("env", "nested", FuncType{{I32}, {I32}},
                                 [&e, inner_module](Caller&, std::span<const Value> args, std::span<Value> results) -> Result<void> {
                                   Store inner(e, StoreLimits{.max_memory_pages = 512});
                                   if (auto r = inner.set_fuel(1'000'000); !r) return r;
                                   Linker l(e);
                                   auto inst = l.instantiate(inner, inner_module);
                                   if (!inst) return std::unexpected(inst.error());
                                   auto r = inst->get_func("countdown")->call(inner, args);
                                   if (!r) return std::unexpected(r.error());
                                   // Countdown returns 0, and the last term is 1 if the inner
                                   // store has fuel left, which it does: counting from 50 costs
                                   // 251 of its 1,000,000. That makes 101, and the outer function
                                   // adds 1 for 102.
                                   results[0] = Value::i32((*r)[0].as_i32() + 100 + static_cast<std::int32_t>(inner.fuel() > 0));
                                   return {};
                                 }));
  Store store(engine);
  ASSERT_TRUE(store.set_fuel(1000));
  auto inst = instantiate(store, b.build());
  ASSERT_TRUE(inst);
  auto r = inst->get_func("outer")->typed<std::int32_t(std::int32_t)>()->call(store, 50);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(*r, 102);
  // The nested store's fuel is its own: the outer call paid only for its own four instructions.
  EXPECT_EQ(store.fuel(), 1000u - 4u);
}

TEST_F(EngineTest, TwoThreadsShareOneCompiledModule) {
  auto module = compile_ok(engine, countdown_module());
  // Engine and module are shared between the threads, while the store, linker and instance are
  // made inside the worker and belong to one thread.
  auto worker = [&](std::int32_t n, std::int32_t* out) {
    Store store(engine);
    ASSERT_TRUE(store.set_fuel(100'000'000));
    Linker l(engine);
    auto inst = l.instantiate(store, module);
    ASSERT_TRUE(inst);
    auto f = *inst->get_func("countdown")->typed<std::int32_t(std::int32_t)>();
    std::int32_t acc = 0;
    // Countdown returns 0, so each of the 200 calls adds 1. If an assertion ends the worker early,
    // the output keeps its -1 and the comparison after the joins fails.
    for (int i = 0; i < 200; ++i) acc += *f.call(store, n) + 1;
    *out = acc;
  };
  std::int32_t a = -1, c = -1;
  std::thread t1(worker, 1000, &a), t2(worker, 2000, &c);
  t1.join();
  t2.join();
  EXPECT_EQ(a, 200);
  EXPECT_EQ(c, 200);
}

// A case holds a fragment that the error message must contain, not the whole text, so the wording
// around it can change freely.
struct BadModuleCase {
  const char* name;
  Bytes bytes;
  const char* message_part;
};

// Puts the bytes into a function without parameters or results. The body isn't checked here, so it
// may be invalid, and a value left on the stack, as in the type mismatch case, is an error.
Bytes with_body(const Bytes& body, std::vector<std::pair<std::uint32_t, ValType>> locals = {}) {
  ModuleBuilder b;
  auto t = b.type({}, {});
  b.func(t, std::move(locals), body);
  return b.build();
}

TEST_F(EngineTest, RejectsBadModulesWithClearErrors) {
  // 20,000 blocks are opened and never closed, so the nesting limit has to be noticed while they
  // are being opened, before the missing ends are.
  Bytes deep;
  for (int i = 0; i < 20'000; ++i) deep.insert(deep.end(), {0x02, 0x40});
  // A constant selector and a br_table that announces 10,000,000 targets, with none of them
  // following. The count has to be held against the size of the body before it is used.
  Bytes wide_br_table{0x41, 0x00, 0x0E};
  test::put_u32(wide_br_table, 10'000'000);
  const BadModuleCase cases[] = {
      {"truncated", Bytes{0x00, 0x61, 0x73, 0x6D, 0x01, 0x00}, "unexpected end"},
      {"bad version", Bytes{0x00, 0x61, 0x73, 0x6D, 0x02, 0x00, 0x00, 0x00}, "version"},
      {"not utf-8 text", Bytes{0xFF, 0xFE, 0x00}, "input bytes aren't valid utf-8"},
      {"simd", with_body({0xFD, 0x0C}), "SIMD"},
      {"later proposal (GC)", with_body({0xFB, 0x00}), "later proposal"},
      {"later proposal (tail call)", with_body({0x12, 0x00}), "later proposal"},
      {"later proposal (threads)", with_body({0xFE, 0x00}), "later proposal"},
      {"illegal opcode", with_body({0xFF}), "illegal opcode"},
      {"too many locals", with_body({}, {{100'000, I32}}), "too many locals"},
      {"nesting too deep", with_body(deep), "nesting"},
      {"br_table count beyond the body", with_body(wide_br_table), "br_table"},
      {"type mismatch", with_body({0x41, 0x00}), "type mismatch"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = Module::compile(engine, c.bytes);
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().kind, ErrorKind::compile);
    EXPECT_NE(m.error().message.find(c.message_part), std::string::npos) << m.error().message;
  }
}

// A provider made of br_tables: compiled code stays a small multiple of the module (it was 12 bytes per
// target byte, 600 MB for a 24 MB module), and the tables still pick the right target and carry values.
TEST_F(EngineTest, CompiledCodeOfBrTablesIsBoundedByTheModule) {
  // (func (param i32) (result i32)): four nested blocks with an i32 result; the selector picks the block the
  // value leaves through, each block adds its own constant on the way out.
  auto table_module = [](std::uint32_t targets, std::uint32_t tables) {
    ModuleBuilder b;
    auto t = b.type({I32}, {I32});
    Bytes body;
    for (int i = 0; i < 4; ++i) body.insert(body.end(), {0x02, 0x7F});  // block (result i32)
    for (std::uint32_t n = 0; n < tables; ++n) {
      Bytes one = code({op::i32_const(100), op::local_get(0), {0x0E}});
      test::put_u32(one, targets);
      // One entry more than the count, because the default target follows the listed ones. Both
      // target counts used below divide by 4, so the default is depth 0.
      for (std::uint32_t i = 0; i <= targets; ++i) one.push_back(static_cast<std::uint8_t>(i % 4));
      body.insert(body.end(), one.begin(), one.end());
      body.push_back(0x1A);  // drop (unreachable code)
    }
    for (int i = 0; i < 4; ++i) {
      // From the innermost block outwards these add 1, 2, 4 and 8. Selector 1 leaves through the
      // second block, skips 1 and 2 and gives 100 + 4 + 8 = 112.
      Bytes add = code({op::i32_const(1 << i), op::i32_add, op::end});
      body.insert(body.end(), add.begin(), add.end());
    }
    auto f = b.func(t, {}, body);
    b.export_func("pick", f);
    return b.build();
  };
  for (auto [targets, tables] : {std::pair{4u, 1u}, {100'000u, 20u}}) {
    SCOPED_TRACE(targets);
    const Bytes bytes = table_module(targets, tables);
    auto module = compile_ok(engine, bytes);
    ASSERT_TRUE(module);
    // Reads the module's internal code, which is why the internal header is included. The code is
    // counted in 32-bit words, so the size here has to follow if its element type changes.
    const std::size_t code_bytes = module->impl()->code.size() * sizeof(std::uint32_t);
    // The larger module has about 2,000,000 targets of one byte, so its code may take about 4 MB;
    // at 12 bytes per target it would take 24 MB. The constant 4096 makes room for the fixed
    // parts, which outweigh the targets in the small module.
    EXPECT_LE(code_bytes, 2 * bytes.size() + 4096) << "module " << bytes.size() << " bytes";
    Store store(engine);
    auto inst = linker.instantiate(store, module);
    ASSERT_TRUE(inst);
    auto pick = *inst->get_func("pick")->typed<std::int32_t(std::int32_t)>();
    // Leaving block k (depth k) skips its own addition and those inside it; out of range takes the default (0).
    for (auto [sel, want] : {std::pair{0, 114}, {1, 112}, {2, 108}, {3, 100}, {4, 114}, {-1, 114}}) {
      auto r = pick.call(store, sel);
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(*r, want) << "selector " << sel;
    }
  }
}

TEST_F(EngineTest, TextInputGoesThroughTheTextParser) {
  auto m = Module::compile(engine, std::string_view("(module (func (export \"f\") (result i32) i32.const 7))"));
  // Both kinds of build are covered: with the parser the text has to run, and without it
  // compilation has to fail with a message that says why.
  if (Module::text_format_available()) {
    ASSERT_TRUE(m) << m.error().message;
    Store store(engine);
    auto inst = linker.instantiate(store, *m);
    ASSERT_TRUE(inst);
    EXPECT_EQ(*inst->get_func("f")->typed<std::int32_t()>()->call(store), 7);
  } else {
    ASSERT_FALSE(m);
    EXPECT_NE(m.error().message.find("text format not available"), std::string::npos);
  }
}

#if defined(__x86_64__)
// A process that enabled flush-to-zero must not change guest arithmetic on subnormals.
TEST_F(EngineTest, FloatModeOfTheHostDoesNotLeakIn) {
  ModuleBuilder b;
  auto t = b.type({ValType::f32, ValType::f32}, {ValType::f32});
  b.export_func("mul", b.func(t, {}, code({op::local_get(0), op::local_get(1), {0x94}})));
  Store store(engine);
  auto inst = instantiate(store, b.build());
  ASSERT_TRUE(inst);
  auto mul = *inst->get_func("mul")->typed<float(float, float)>();
  const unsigned saved = _mm_getcsr();
  // Set after instantiation and just before the call, so the guest starts from a host mode in
  // which 1e-40 would be flushed to 0.
  _mm_setcsr(saved | 0x8040);  // FTZ | DAZ
  auto r = mul.call(store, 1e-30f, 1e-10f);  // 1e-40 is subnormal
  const unsigned during = _mm_getcsr();
  // Restored before any assertion, so that a failing one can't leave the changed mode to later
  // tests, and so that the expected product below is not computed under it.
  _mm_setcsr(saved);
  ASSERT_TRUE(r);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(*r), std::bit_cast<std::uint32_t>(1e-30f * 1e-10f));
  EXPECT_NE(*r, 0.0f);
  EXPECT_EQ(during, saved | 0x8040) << "the host's mode is restored after the call";
}
#endif

TEST_F(EngineTest, FuelNeedsAMeteringEngine) {
  Engine unmetered(EngineConfig{.consume_fuel = false});
  Store store(unmetered);
  // Without metering a fuel amount would have no effect, so setting one is an error instead of
  // being silently ignored.
  EXPECT_FALSE(store.set_fuel(10));
}

TEST_F(EngineTest, ModuleReportsImportsAndExports) {
  ModuleBuilder b;
  auto t = b.type({I32, I64}, {I32});
  b.import_func("tavro_host", "sha256", t);
  auto f = b.func(t, {}, code({op::local_get(0)}));
  // The import takes function index 0, so the exported function has index 1. The export list must
  // hold this one function, without the import.
  b.export_func("alloc", f);
  auto m = compile_ok(engine, b.build());
  ASSERT_EQ(m->imports().size(), 1u);
  EXPECT_EQ(m->imports()[0].module, "tavro_host");
  EXPECT_EQ(m->imports()[0].name, "sha256");
  EXPECT_EQ(m->imports()[0].type.func.to_string(), "(i32, i64) -> (i32)");
  ASSERT_EQ(m->exports().size(), 1u);
  EXPECT_EQ(m->exports()[0].type.kind, ExternKind::func);
}

}  // namespace
}  // namespace tavro::wasm
