// Binary decoder, validator and compiler to the pre-decoded code, in one pass over each function body.
#include "tavro/base/text.hpp"
#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_set>

#include "codegen.hpp"
#include "internal.hpp"
#include "ops.hpp"

namespace tavro::wasm::detail {
namespace {

// Turns a WebAssembly binary into a ModuleImpl in one forward pass, checking types while code is
// emitted. Reader is a bounds-checked cursor with a sticky error; ModuleBuilder narrows its end to
// the current section or function body. Sections fill tables that later ones check indices
// against, which is why section order is enforced. For bodies, instruction() tracks operand types
// in m_vals and open blocks in m_ctrls and calls CodeGen as it goes. Failures travel up as false
// until run() turns the stored message into an Error.
class Reader {
 public:
  Reader(const std::uint8_t* p, const std::uint8_t* end) : m_p(p), m_end(end) {}
  // A non-empty message is the error flag, so fail() must be given non-empty text.
  bool failed() const { return !m_error.empty(); }
  const std::string& error() const { return m_error; }
  // Keeps the first message and moves the cursor to the end, so that reads of one byte or more
  // fail from then on and loops on at_end() stop. Callers must return before calling set_end()
  // again, as a later limit would reopen the input. The result is false so that a bool method can
  // return it directly.
  bool fail(std::string msg) {
    if (m_error.empty()) m_error = std::move(msg);
    m_p = m_end;
    return false;
  }
  std::size_t remaining() const { return static_cast<std::size_t>(m_end - m_p); }
  bool at_end() const { return m_p >= m_end; }
  const std::uint8_t* pos() const { return m_p; }
  // Moves the limit without touching the cursor. Callers save end(), narrow to a section or body,
  // and restore the old limit once at_end() shows that it was used up. The new end must not lie
  // before the cursor, since remaining() casts the difference to an unsigned type.
  void set_end(const std::uint8_t* e) { m_end = e; }
  const std::uint8_t* end() const { return m_end; }

  // Gives 0 on failure, which is also a valid byte, so callers test failed() before acting on the
  // value.
  std::uint8_t u8() {
    if (m_p >= m_end) {
      fail("unexpected end");
      return 0;
    }
    return *m_p++;
  }
  std::uint32_t u32() { return static_cast<std::uint32_t>(leb_unsigned(32)); }
  std::uint64_t u64() { return leb_unsigned(64); }
  std::int32_t s32() { return static_cast<std::int32_t>(leb_signed(32)); }
  std::int64_t s64() { return leb_signed(64); }
  // 33 signed bits hold a full 32-bit type index as a non-negative number and leave the negative
  // values to the one-byte block types.
  std::int64_t s33() { return leb_signed(33); }
  // memcpy is used because the cursor may stand at an unaligned address. The value is taken in
  // host byte order, so this relies on a little-endian host.
  std::uint32_t fixed32() {
    if (remaining() < 4) {
      fail("unexpected end");
      return 0;
    }
    std::uint32_t v;
    std::memcpy(&v, m_p, 4);
    m_p += 4;
    return v;
  }
  std::uint64_t fixed64() {
    if (remaining() < 8) {
      fail("unexpected end");
      return 0;
    }
    std::uint64_t v;
    std::memcpy(&v, m_p, 8);
    m_p += 8;
    return v;
  }
  // Hands out a pointer into the input, not a copy, so it lives as long as the input buffer. On
  // failure out is not written. A length of 0 succeeds even at the end.
  bool bytes(std::size_t n, const std::uint8_t*& out) {
    if (remaining() < n) return fail("unexpected end");
    out = m_p;
    m_p += n;
    return true;
  }
  // A vector length: each element takes at least `min_size` bytes, so a count beyond what is left is malformed.
  std::uint32_t count(std::uint32_t limit, const char* what, std::size_t min_size = 1) {
    std::uint32_t n = u32();
    if (failed()) return 0;
    // Widened to 64 bits so that the product cannot wrap. With 100 bytes left and min_size 4, a
    // count of 1000 would need 4000 bytes and fails here, before a caller reserves storage for it.
    if (static_cast<std::uint64_t>(n) * min_size > remaining()) {
      fail(n > limit ? fmt::format("too many {}", what) : std::string("unexpected end"));
      return 0;
    }
    // Reached when the input is long enough for n elements but n is over the engine's limit. A
    // count equal to the limit passes.
    if (n > limit) {
      fail(fmt::format("too many {}", what));
      return 0;
    }
    return n;
  }

 private:
  std::uint64_t leb_unsigned(unsigned bits) {
    std::uint64_t result = 0;
    unsigned shift = 0;
    for (;;) {
      if (m_p >= m_end) {
        fail("unexpected end");
        return 0;
      }
      std::uint8_t b = *m_p++;
      // For 32 bits this is the fifth byte: shift is 28, which leaves 4 usable bits. There 0x0F
      // passes, while 0x10 fails because 0x10 >> 4 is 1. For 64 bits it is the tenth byte, with
      // shift 63 and 1 usable bit.
      if (shift + 7 >= bits && shift < bits) {
        // Last byte: no continuation and no bits beyond the width.
        unsigned used = bits - shift;
        if (b & 0x80) {
          fail("integer representation too long");
          return 0;
        }
        if (used < 7 && (b >> used) != 0) {
          fail("integer too large");
          return 0;
        }
      }
      result |= static_cast<std::uint64_t>(b & 0x7F) << shift;
      shift += 7;
      if (!(b & 0x80)) return result;
    }
  }
  std::int64_t leb_signed(unsigned bits) {
    std::uint64_t result = 0;
    unsigned shift = 0;
    std::uint8_t b;
    for (;;) {
      if (m_p >= m_end) {
        fail("unexpected end");
        return 0;
      }
      b = *m_p++;
      if (shift + 7 >= bits) {
        if (b & 0x80) {
          fail("integer representation too long");
          return 0;
        }
        // The unused high bits must all equal the sign bit of the value.
        unsigned used = bits - shift;  // 1..7
        // For 32 bits the fifth byte has used == 4, so the low seven bits shifted right by 3 must
        // give 0 or 0x0F. Thus 0x07 passes as positive and 0x78 as negative, while 0x08 gives 1
        // and fails.
        if (used < 7) {
          std::uint8_t sign_and_above = static_cast<std::uint8_t>(b & 0x7F) >> (used - 1);
          std::uint8_t all = static_cast<std::uint8_t>(0x7F >> (used - 1));
          if (sign_and_above != 0 && sign_and_above != all) {
            fail("integer too large");
            return 0;
          }
        }
      }
      result |= static_cast<std::uint64_t>(b & 0x7F) << shift;
      shift += 7;
      if (!(b & 0x80)) break;
    }
    // Extends the sign from bit 6 of the last byte. The single byte 0x7F leaves result 0x7F and
    // shift 7, and setting the bits from 7 upwards makes it -1. The test on shift covers the tenth
    // byte of a 64-bit value, where shift is 70 and a shift by that much would be undefined.
    if (shift < 64 && (b & 0x40)) result |= ~std::uint64_t{0} << shift;
    return static_cast<std::int64_t>(result);
  }

  const std::uint8_t* m_p;
  const std::uint8_t* m_end;
  std::string m_error;
};


bool is_num(std::uint8_t t) { return t == 0x7F || t == 0x7E || t == 0x7D || t == 0x7C; }
bool is_ref(std::uint8_t t) { return t == 0x70 || t == 0x6F; }
// Zero is free for this use because neither is_num() nor is_ref() accepts it.
constexpr std::uint8_t k_unknown = 0;  // bottom type on a polymorphic stack

// Borrows its type arrays, either from a FuncType in the module's type list or from
// k_single_types. The type list is complete before function bodies are compiled, so the pointers
// stay valid while blocks are open.
struct BlockSig {
  const ValType* params = nullptr;
  std::uint32_t num_params = 0;
  const ValType* results = nullptr;
  std::uint32_t num_results = 0;
};

constexpr ValType k_single_types[6] = {ValType::i32, ValType::i64, ValType::f32, ValType::f64, ValType::funcref,
                                       ValType::externref};
// Gives a lasting one-element array holding t, which a BlockSig can point at when the block names
// a plain result type. The cases and the order of k_single_types must change together.
const ValType* single(ValType t) {
  switch (t) {
    case ValType::i32: return &k_single_types[0];
    case ValType::i64: return &k_single_types[1];
    case ValType::f32: return &k_single_types[2];
    case ValType::f64: return &k_single_types[3];
    case ValType::funcref: return &k_single_types[4];
    case ValType::externref: return &k_single_types[5];
  }
  return &k_single_types[0];
}

// An if_ entry is changed to else_ when its else is met, so one that is still if_ at its end had
// no else. The func entry is the outermost one and makes the function body itself a branch target.
enum class CtrlKind : std::uint8_t { block, loop, if_, else_, func };

struct Ctrl {
  CtrlKind kind;
  BlockSig sig;
  std::uint32_t height;       // operand stack height below the block's params
  // Set after an unconditional transfer of control and cleared at an else. While it is set, pop()
  // yields k_unknown at the block's floor where it would otherwise report an underflow.
  bool unreachable = false;
  bool targeted = false;      // named by a branch: a basic block starts at its end
};

struct NumSig {
  std::uint8_t in0, in1, out;  // in1 == 0 for unary
};

// Expects an opcode from 0x45 to 0xC4, the range that instruction() passes in. The comparisons
// form a ladder, so their order matters: 0x6A is above 0x69 and not above 0x78, hence it takes two
// i32 and gives an i32.
NumSig numeric_sig(std::uint8_t op) {
  constexpr std::uint8_t I = 0x7F, L = 0x7E, F = 0x7D, D = 0x7C;
  if (op == 0x45) return {I, 0, I};
  if (op <= 0x4F) return {I, I, I};
  if (op == 0x50) return {L, 0, I};
  if (op <= 0x5A) return {L, L, I};
  if (op <= 0x60) return {F, F, I};
  if (op <= 0x66) return {D, D, I};
  if (op <= 0x69) return {I, 0, I};
  if (op <= 0x78) return {I, I, I};
  if (op <= 0x7B) return {L, 0, L};
  if (op <= 0x8A) return {L, L, L};
  if (op <= 0x91) return {F, 0, F};
  if (op <= 0x98) return {F, F, F};
  if (op <= 0x9F) return {D, 0, D};
  if (op <= 0xA6) return {D, D, D};
  switch (op) {
    case 0xA7: return {L, 0, I};
    case 0xA8: case 0xA9: return {F, 0, I};
    case 0xAA: case 0xAB: return {D, 0, I};
    case 0xAC: case 0xAD: return {I, 0, L};
    case 0xAE: case 0xAF: return {F, 0, L};
    case 0xB0: case 0xB1: return {D, 0, L};
    case 0xB2: case 0xB3: return {I, 0, F};
    case 0xB4: case 0xB5: return {L, 0, F};
    case 0xB6: return {D, 0, F};
    case 0xB7: case 0xB8: return {I, 0, D};
    case 0xB9: case 0xBA: return {L, 0, D};
    case 0xBB: return {F, 0, D};
    case 0xBC: return {F, 0, I};
    case 0xBD: return {D, 0, L};
    case 0xBE: return {I, 0, F};
    case 0xBF: return {L, 0, D};
    case 0xC0: case 0xC1: return {I, 0, I};
    default: return {L, 0, L};  // 0xC2..0xC4
  }
}

// Good for one run: decoding consumes the reader and fills the module that run() hands out.
class ModuleBuilder {
 public:
  ModuleBuilder(const std::shared_ptr<EngineImpl>& engine, std::span<const std::uint8_t> bytes)
      : m_r(bytes.data(), bytes.data() + bytes.size()), m(std::make_shared<ModuleImpl>()) {
    m->engine = engine;
    // Converted from bytes to 32-bit words, the unit in which the size of the code vector is
    // compared. The added constant gives very small modules room that a pure multiple of their
    // size would not.
    m_code_limit = (k_code_bytes_per_input_byte * bytes.size() + k_code_bytes_extra) / sizeof(std::uint32_t);
  }

  // A failed decode can leave the module half filled, so it is not returned; the caller gets the
  // first message recorded.
  Result<std::shared_ptr<ModuleImpl>> run() {
    if (!decode()) return std::unexpected(Error::make(ErrorKind::compile, m_r.error()));
    return m;
  }

 private:
  bool fail(std::string msg) { return m_r.fail(std::move(msg)); }

  bool decode() {
    const std::uint8_t* p;
    // The length has to be tested first, since memcmp reads four bytes.
    if (m_r.remaining() < 4 || std::memcmp(m_r.pos(), "\0asm", 4) != 0) return fail("magic header not detected");
    m_r.bytes(4, p);
    if (m_r.remaining() < 4) return fail("unexpected end");
    if (m_r.fixed32() != 1) return fail("unknown binary version");
    // Position of the last non-custom section in the required order. Those positions start at 1,
    // so 0 lets any section come first.
    int last_order = 0;
    std::optional<std::uint32_t> func_count;
    while (!m_r.at_end()) {
      std::uint8_t id = m_r.u8();
      std::uint32_t size = m_r.u32();
      if (m_r.failed()) return false;
      if (size > m_r.remaining()) return fail("section size mismatch: unexpected end");
      const std::uint8_t* section_end = m_r.pos() + size;
      const std::uint8_t* outer_end = m_r.end();
      // Narrowed so that an item running past its section fails and does not read into the next
      // one.
      m_r.set_end(section_end);
      // Maps a section id to its place in the file. Ids 10, 11 and 12 map to 11, 12 and 10, so the
      // data count (12) has to precede the code (10), which needs it to check memory.init and
      // data.drop.
      static constexpr int order[13] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 10};
      if (id > 12) return fail("malformed section id");
      if (id != 0) {
        // Equality is rejected too, which rules out a repeated section. Custom sections skip this
        // test and may appear anywhere, more than once.
        if (order[id] <= last_order) return fail("unexpected content after last section (junk after last section or sections out of order)");
        last_order = order[id];
      }
      bool ok = true;
      switch (id) {
        case 0: ok = custom_section(); break;
        case 1: ok = type_section(); break;
        case 2: ok = import_section(); break;
        case 3: ok = function_section(func_count); break;
        case 4: ok = table_section(); break;
        case 5: ok = memory_section(); break;
        case 6: ok = global_section(); break;
        case 7: ok = export_section(); break;
        case 8: ok = start_section(); break;
        case 9: ok = element_section(); break;
        case 10: ok = code_section(func_count); break;
        case 11: ok = data_section(); break;
        case 12: ok = datacount_section(); break;
      }
      if (!ok || m_r.failed()) return false;
      // Leftover bytes are an error just as a shortage is, so a section handler must consume its
      // content exactly.
      if (!m_r.at_end()) return fail("section size mismatch");
      m_r.set_end(outer_end);
    }
    // A missing code section is accepted when no functions were declared. The opposite case,
    // bodies without a function section, is caught in code_section() by value_or(0).
    if (func_count && *func_count != 0 && !m_code_seen) return fail("function and code section have inconsistent lengths");
    // Function bodies were checked against the announced count, so a non-zero count with no data
    // section behind it must not pass.
    if (m_data_count && !m_data_seen && *m_data_count != 0)
      return fail("data count and data section have inconsistent lengths");
    return finish();
  }

  // The name is validated and the payload skipped. Consuming it is still necessary to satisfy the
  // exact-size test in decode().
  bool custom_section() {
    std::string name;
    if (!read_name(name)) return false;
    const std::uint8_t* p;
    return m_r.bytes(m_r.remaining(), p);
  }

  // Copies the bytes, so the name does not depend on the input buffer afterwards. The length is
  // passed along, so zero bytes inside a name are kept.
  bool read_name(std::string& out) {
    std::uint32_t n = m_r.u32();
    if (m_r.failed()) return false;
    const std::uint8_t* p;
    if (!m_r.bytes(n, p)) return fail("unexpected end of section or function");
    if (!base::is_valid_utf8(std::string_view(reinterpret_cast<const char*>(p), n))) return fail("malformed UTF-8 encoding");
    out.assign(reinterpret_cast<const char*>(p), n);
    return true;
  }

  bool read_valtype(ValType& t) {
    std::uint8_t b = m_r.u8();
    if (m_r.failed()) return false;
    // ValType uses the binary codes as its values, which is what permits the cast here and the
    // comparison of m_vals entries with raw codes.
    if (is_num(b) || is_ref(b)) {
      t = static_cast<ValType>(b);
      return true;
    }
    if (b == 0x7B) return fail("SIMD (v128) is not supported");
    return fail("malformed value type");
  }

  bool read_reftype(ValType& t) {
    std::uint8_t b = m_r.u8();
    if (m_r.failed()) return false;
    if (!is_ref(b)) return fail("malformed reference type");
    t = static_cast<ValType>(b);
    return true;
  }

  bool read_limits(Limits& l, std::uint64_t max_allowed, const char* what) {
    std::uint8_t flags = m_r.u8();
    if (m_r.failed()) return false;
    // Only 0 and 1 are accepted, where 1 means that a maximum follows. The message separates the
    // values 2 to 7 from larger ones.
    if (flags > 1)
      return fail(flags <= 7 ? "shared or 64-bit limits are not supported (a later proposal)" : "integer too large");
    l.min = m_r.u32();
    if (flags & 1) l.max = m_r.u32();
    if (m_r.failed()) return false;
    // Memories pass 65536 pages, which spans the whole 4 GiB of a 32-bit address space. Tables
    // pass 0xFFFFFFFF, which a 32-bit value cannot exceed, so for them this test has no effect.
    if (l.min > max_allowed || (l.max && *l.max > max_allowed))
      return fail(fmt::format("{} size must be at most {}", what, max_allowed));
    if (l.max && *l.max < l.min) return fail("size minimum must not be greater than maximum");
    return true;
  }

  bool type_section() {
    std::uint32_t n = m_r.count(k_max_types, "types");
    // The size is bounded by the remaining input, as count() rejects more. If count() failed, n is
    // 0, the loop is skipped and the final return reports the failure.
    m->types.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
      std::uint8_t form = m_r.u8();
      if (m_r.failed()) return false;
      if (form != 0x60) return fail("malformed function type");
      FuncType t;
      std::uint32_t np = m_r.count(k_max_params, "parameters");
      for (std::uint32_t k = 0; k < np; ++k) {
        ValType v;
        if (!read_valtype(v)) return false;
        t.params.push_back(v);
      }
      std::uint32_t nr = m_r.count(k_max_results, "results");
      for (std::uint32_t k = 0; k < nr; ++k) {
        ValType v;
        if (!read_valtype(v)) return false;
        t.results.push_back(v);
      }
      // Also catches a failed parameter or result count, which reads as 0 and would otherwise
      // record a type with entries missing.
      if (m_r.failed()) return false;
      // The hashes run parallel to types, with the same index for both. This line must come before
      // t is moved away.
      m->type_hashes.push_back(type_hash(t));
      m->types.push_back(std::move(t));
    }
    return !m_r.failed();
  }

  bool import_section() {
    // Four bytes is the least an import can take: two name lengths, the kind and one byte of
    // description.
    std::uint32_t n = m_r.count(k_max_imports, "imports", 4);
    for (std::uint32_t i = 0; i < n; ++i) {
      ImportInfo imp;
      if (!read_name(imp.module) || !read_name(imp.name)) return false;
      std::uint8_t kind = m_r.u8();
      if (m_r.failed()) return false;
      switch (kind) {
        case 0: {
          std::uint32_t ti = m_r.u32();
          if (m_r.failed()) return false;
          if (ti >= m->types.size()) return fail("unknown type");
          if (m->func_types.size() >= k_max_functions) return fail("too many functions");
          imp.type.kind = ExternKind::func;
          imp.type.func = m->types[ti];
          // Imported functions take the lowest indices, ahead of those from the function section.
          // That is what lets num_imported_funcs separate the two groups later.
          m->func_types.push_back(ti);
          ++m->num_imported_funcs;
          break;
        }
        case 1: {
          TableType t;
          if (!read_reftype(t.element) || !read_limits(t.limits, 0xFFFFFFFFu, "table")) return false;
          if (m->tables.size() >= k_max_tables) return fail("too many tables");
          imp.type.kind = ExternKind::table;
          imp.type.table = t;
          m->tables.push_back(t);
          ++m->num_imported_tables;
          break;
        }
        case 2: {
          MemoryType t;
          if (!read_limits(t.limits, 65536, "memory")) return false;
          imp.type.kind = ExternKind::memory;
          imp.type.memory = t;
          m->memories.push_back(t);
          ++m->num_imported_memories;
          break;
        }
        case 3: {
          GlobalDef g;
          if (!read_global_type(g.type)) return false;
          if (m->globals.size() >= k_max_globals) return fail("too many globals");
          imp.type.kind = ExternKind::global;
          imp.type.global = g.type;
          // The entry keeps its default init, as the binary holds no initializer for an imported
          // global.
          m->globals.push_back(g);
          ++m->num_imported_globals;
          break;
        }
        default: return fail("malformed import kind");
      }
      m->import_kinds.push_back(imp.type.kind);
      m->imports.push_back(std::move(imp));
    }
    // memory_section() repeats this test on the total, so one imported and one defined memory are
    // rejected as well.
    if (m->memories.size() > 1) return fail("multiple memories");
    return !m_r.failed();
  }

  bool read_global_type(GlobalType& g) {
    if (!read_valtype(g.type)) return false;
    std::uint8_t mut = m_r.u8();
    if (m_r.failed()) return false;
    if (mut > 1) return fail("malformed mutability");
    g.mutable_ = mut == 1;
    return true;
  }

  bool function_section(std::optional<std::uint32_t>& func_count) {
    std::uint32_t n = m_r.count(k_max_functions, "functions");
    // count() has limited n by itself; this limits it together with the imported functions.
    if (m->func_types.size() + n > k_max_functions) return fail("too many functions");
    for (std::uint32_t i = 0; i < n; ++i) {
      std::uint32_t ti = m_r.u32();
      if (m_r.failed()) return false;
      if (ti >= m->types.size()) return fail("unknown type");
      m->func_types.push_back(ti);
    }
    // Stays empty when there is no function section, which decode() and code_section() treat as
    // zero functions.
    func_count = n;
    return !m_r.failed();
  }

  bool table_section() {
    // Three bytes is the least a table can take: the element type, the limits flag and the
    // minimum.
    std::uint32_t n = m_r.count(k_max_tables, "tables", 3);
    if (m->tables.size() + n > k_max_tables) return fail("too many tables");
    for (std::uint32_t i = 0; i < n; ++i) {
      TableType t;
      if (!read_reftype(t.element) || !read_limits(t.limits, 0xFFFFFFFFu, "table")) return false;
      m->tables.push_back(t);
    }
    return !m_r.failed();
  }

  bool memory_section() {
    std::uint32_t n = m_r.count(k_max_tables, "memories", 2);
    for (std::uint32_t i = 0; i < n; ++i) {
      MemoryType t;
      if (!read_limits(t.limits, 65536, "memory")) return false;
      m->memories.push_back(t);
    }
    if (m->memories.size() > 1) return fail("multiple memories");
    return !m_r.failed();
  }

  // A constant expression of the given type; `globals_visible` = globals usable by global.get.
  bool const_expr(ConstExpr& e, ValType expected, std::uint32_t globals_visible) {
    std::uint8_t op = m_r.u8();
    if (m_r.failed()) return false;
    ValType got;
    switch (op) {
      // Going through uint32_t keeps the upper half clear: an i32 of -1 is stored as 0xFFFFFFFF
      // and not as 64 set bits. The float cases store raw bit patterns, so NaN payloads survive.
      case 0x41: e.kind = ConstExpr::Kind::value; e.bits = static_cast<std::uint32_t>(m_r.s32()); got = ValType::i32; break;
      case 0x42: e.kind = ConstExpr::Kind::value; e.bits = static_cast<std::uint64_t>(m_r.s64()); got = ValType::i64; break;
      case 0x43: e.kind = ConstExpr::Kind::value; e.bits = m_r.fixed32(); got = ValType::f32; break;
      case 0x44: e.kind = ConstExpr::Kind::value; e.bits = m_r.fixed64(); got = ValType::f64; break;
      case 0xD0: {
        e.kind = ConstExpr::Kind::ref_null;
        if (!read_reftype(got)) return false;
        break;
      }
      case 0xD2: {
        e.kind = ConstExpr::Kind::ref_func;
        e.index = m_r.u32();
        if (m_r.failed()) return false;
        if (e.index >= m->func_types.size()) return fail("unknown function");
        // Naming a function in a constant expression declares it, which later permits ref.func on
        // it inside a body. Exports and element segments add to the same set.
        m_declared_refs.insert(e.index);
        got = ValType::funcref;
        break;
      }
      case 0x23: {
        e.kind = ConstExpr::Kind::global_get;
        e.index = m_r.u32();
        if (m_r.failed()) return false;
        // Confined to imported globals: with 2 of them, index 2 fails even when globals_visible is
        // 5.
        if (e.index >= globals_visible || e.index >= m->num_imported_globals) return fail("unknown global");
        if (m->globals[e.index].type.mutable_) return fail("constant expression required");
        got = m->globals[e.index].type.type;
        break;
      }
      default:
        if (op == 0x0B) return fail("type mismatch: empty constant expression");
        return fail("constant expression required");
    }
    if (m_r.failed()) return false;
    std::uint8_t end = m_r.u8();
    if (m_r.failed()) return false;
    if (end != 0x0B) {
      // An opcode that could itself begin a constant expression means that a second value follows.
      // The distinction affects the message alone.
      if (end == 0x41 || end == 0x42 || end == 0x43 || end == 0x44 || end == 0x23 || end == 0xD0 || end == 0xD2)
        return fail("type mismatch: constant expression with more than one value");
      return fail("constant expression required");
    }
    if (got != expected) return fail("type mismatch in constant expression");
    return true;
  }

  bool global_section() {
    std::uint32_t n = m_r.count(k_max_globals, "globals", 3);
    if (m->globals.size() + n > k_max_globals) return fail("too many globals");
    for (std::uint32_t i = 0; i < n; ++i) {
      GlobalDef g;
      if (!read_global_type(g.type)) return false;
      // The size is taken before g is appended, so an initializer cannot name its own global or a
      // later one.
      if (!const_expr(g.init, g.type.type, static_cast<std::uint32_t>(m->globals.size()))) return false;
      m->globals.push_back(g);
    }
    return !m_r.failed();
  }

  bool export_section() {
    std::uint32_t n = m_r.count(k_max_exports, "exports", 3);
    std::unordered_set<std::string> names;
    for (std::uint32_t i = 0; i < n; ++i) {
      Export e;
      if (!read_name(e.name)) return false;
      std::uint8_t kind = m_r.u8();
      e.index = m_r.u32();
      if (m_r.failed()) return false;
      // An export is recorded twice: e holds the kind and index, info holds the name with the full
      // type.
      ExportInfo info;
      info.name = e.name;
      switch (kind) {
        case 0:
          if (e.index >= m->func_types.size()) return fail("unknown function");
          m_declared_refs.insert(e.index);
          info.type.kind = ExternKind::func;
          info.type.func = m->types[m->func_types[e.index]];
          break;
        case 1:
          if (e.index >= m->tables.size()) return fail("unknown table");
          info.type.kind = ExternKind::table;
          info.type.table = m->tables[e.index];
          break;
        case 2:
          if (e.index >= m->memories.size()) return fail("unknown memory");
          info.type.kind = ExternKind::memory;
          info.type.memory = m->memories[e.index];
          break;
        case 3:
          if (e.index >= m->globals.size()) return fail("unknown global");
          info.type.kind = ExternKind::global;
          info.type.global = m->globals[e.index].type;
          break;
        default: return fail("malformed export kind");
      }
      e.kind = info.type.kind;
      // The set makes the duplicate test constant time on average, where scanning the list would
      // grow with it. The name must be inserted before e is moved away.
      if (!names.insert(e.name).second) return fail("duplicate export name");
      m->export_list.push_back(std::move(e));
      m->exports.push_back(std::move(info));
    }
    return !m_r.failed();
  }

  bool start_section() {
    std::uint32_t idx = m_r.u32();
    if (m_r.failed()) return false;
    // An imported function is accepted as well, since func_types covers both groups.
    if (idx >= m->func_types.size()) return fail("unknown function");
    const FuncType& t = m->types[m->func_types[idx]];
    if (!t.params.empty() || !t.results.empty()) return fail("start function must have type [] -> []");
    m->start = idx;
    return true;
  }

  bool element_section() {
    std::uint32_t n = m_r.count(k_max_segments, "element segments");
    std::uint32_t nglobals = static_cast<std::uint32_t>(m->globals.size());
    for (std::uint32_t i = 0; i < n; ++i) {
      ElemSeg seg;
      std::uint32_t flags = m_r.u32();
      if (m_r.failed()) return false;
      if (flags > 7) return fail("malformed elements segment kind");
      // The low three bits act together. Flags 2 is an active segment with its own table index, 3
      // is declarative, and 5 is passive with items given as expressions. Bit 1 thus means a table
      // index for active segments and the mode for the others.
      bool passive_or_decl = flags & 1;
      bool explicit_table = flags & 2;
      bool exprs = flags & 4;
      if (!passive_or_decl) {
        seg.mode = SegMode::active;
        if (explicit_table) seg.table = m_r.u32();
        if (m_r.failed()) return false;
        if (seg.table >= m->tables.size()) return fail("unknown table");
        if (!const_expr(seg.offset, ValType::i32, nglobals)) return false;
      } else {
        seg.mode = explicit_table ? SegMode::declarative : SegMode::passive;
      }
      // Flags 0 and 4 carry no type byte, so seg.type keeps its default there. Otherwise bit 2
      // decides between a reference type and an element kind, for which 0 is the one accepted
      // value.
      if (passive_or_decl || explicit_table) {
        if (exprs) {
          if (!read_reftype(seg.type)) return false;
        } else {
          std::uint8_t kind = m_r.u8();
          if (m_r.failed()) return false;
          if (kind != 0) return fail("malformed element kind");
          seg.type = ValType::funcref;
        }
      }
      std::uint32_t count = m_r.count(k_max_segment_elems, "elements");
      seg.items.reserve(count);
      for (std::uint32_t k = 0; k < count; ++k) {
        ConstExpr e;
        if (exprs) {
          if (!const_expr(e, seg.type, nglobals)) return false;
        } else {
          // Bare function indices are stored as ref_func expressions, so both encodings end up in
          // one representation.
          e.kind = ConstExpr::Kind::ref_func;
          e.index = m_r.u32();
          if (m_r.failed()) return false;
          if (e.index >= m->func_types.size()) return fail("unknown function");
          m_declared_refs.insert(e.index);
        }
        seg.items.push_back(e);
      }
      // A passive segment has no table yet, so its type is compared when a table.init names both.
      if (seg.mode == SegMode::active && m->tables[seg.table].element != seg.type)
        return fail("type mismatch in element segment");
      m->elems.push_back(std::move(seg));
    }
    return !m_r.failed();
  }

  bool datacount_section() {
    // Announces the number of data segments ahead of the code, because the data section itself
    // follows the code.
    m_data_count = m_r.u32();
    if (m_r.failed()) return false;
    if (*m_data_count > k_max_segments) return fail("too many data segments");
    return true;
  }

  bool data_section() {
    m_data_seen = true;
    std::uint32_t n = m_r.count(k_max_segments, "data segments");
    // Makes good the bounds checks already done in function bodies, which used the announced
    // count.
    if (m_data_count && *m_data_count != n) return fail("data count and data section have inconsistent lengths");
    for (std::uint32_t i = 0; i < n; ++i) {
      DataSeg seg;
      std::uint32_t flags = m_r.u32();
      if (m_r.failed()) return false;
      if (flags > 2) return fail("malformed data segment kind");
      // Flags 0 is active with no memory index in the binary, 1 is passive, and 2 is active with
      // an index.
      if (flags == 1) {
        seg.mode = SegMode::passive;
      } else {
        seg.mode = SegMode::active;
        if (flags == 2) seg.memory = m_r.u32();
        if (m_r.failed()) return false;
        if (seg.memory >= m->memories.size()) return fail("unknown memory " + std::to_string(seg.memory));
        if (!const_expr(seg.offset, ValType::i32, static_cast<std::uint32_t>(m->globals.size()))) return false;
      }
      std::uint32_t len = m_r.u32();
      const std::uint8_t* p;
      if (m_r.failed() || !m_r.bytes(len, p)) return fail("unexpected end of section or function");
      // Copied, so the segment does not refer to the input buffer.
      seg.bytes.assign(p, p + len);
      m->datas.push_back(std::move(seg));
    }
    return !m_r.failed();
  }

  bool code_section(std::optional<std::uint32_t>& func_count) {
    m_code_seen = true;
    std::uint32_t n = m_r.count(k_max_functions, "functions");
    if (m_r.failed()) return false;
    if (n != func_count.value_or(0)) return fail("function and code section have inconsistent lengths");
    m->funcs.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
      std::uint32_t size = m_r.u32();
      if (m_r.failed()) return false;
      if (size > m_r.remaining()) return fail("unexpected end of section or function");
      if (size > k_max_body_size) return fail("function body too large");
      const std::uint8_t* body_end = m_r.pos() + size;
      const std::uint8_t* outer = m_r.end();
      // The body size is enforced both ways: reads beyond it fail, and bytes left after the final
      // end are rejected by the at_end() test below.
      m_r.set_end(body_end);
      // Function indices count the imports first, so with 3 imports the first body defines
      // function 3.
      if (!function_body(m->num_imported_funcs + i)) return false;
      if (!m_r.at_end()) return fail("section size mismatch");
      m_r.set_end(outer);
    }
    // Runs after the loop because a body may call a function whose own body comes later. Only now
    // does funcs describe them all.
    m_gen.link_calls(m->funcs);
    return !m_r.failed();
  }

  bool finish() {
    return true;
  }

  // ---- function bodies ---------------------------------------------------------------------------------

  void charge() { m_gen.charge(); }

  // Operand stack of types.
  void push(std::uint8_t t) {
    m_vals.push_back(t);
    // The peak within the current function, which function_body() limits and stores.
    if (m_vals.size() > m_max_height) m_max_height = static_cast<std::uint32_t>(m_vals.size());
  }
  void push(ValType t) { push(static_cast<std::uint8_t>(t)); }
  bool pop(std::uint8_t& out) {
    Ctrl& c = m_ctrls.back();
    // A block cannot reach below its own floor, even when the enclosing block has operands there.
    // In unreachable code the missing operand is supplied as k_unknown and the stack stays as it
    // is.
    if (m_vals.size() == c.height) {
      if (c.unreachable) {
        out = k_unknown;
        return true;
      }
      return fail("type mismatch: operand stack underflow");
    }
    out = m_vals.back();
    m_vals.pop_back();
    return true;
  }
  bool pop_expect(std::uint8_t expect) {
    std::uint8_t t;
    if (!pop(t)) return false;
    // k_unknown on either side matches everything, so code after a branch is checked as far as its
    // types are known.
    if (t != expect && t != k_unknown && expect != k_unknown) return fail("type mismatch");
    return true;
  }
  bool pop_expect(ValType t) { return pop_expect(static_cast<std::uint8_t>(t)); }
  bool pop_types(const ValType* ts, std::uint32_t n) {
    // Goes from last to first, as the last type is on top of the stack. The loop tests i before
    // decrementing it, so n == 0 does nothing.
    for (std::uint32_t i = n; i-- > 0;)
      if (!pop_expect(ts[i])) return false;
    return true;
  }
  void push_types(const ValType* ts, std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; ++i) push(ts[i]);
  }

  bool push_ctrl(CtrlKind kind, BlockSig sig) {
    if (m_ctrls.size() >= k_max_nesting) return fail("nesting too deep");
    // The caller has already popped the block's parameters, so height lies below them and they are
    // pushed back as the block's own operands. With two values on the stack and one parameter,
    // height is 1 and the size returns to 2.
    Ctrl c{kind, sig, static_cast<std::uint32_t>(m_vals.size())};
    m_ctrls.push_back(c);
    push_types(sig.params, sig.num_params);
    return true;
  }

  void set_unreachable() {
    Ctrl& c = m_ctrls.back();
    // pop() does not go below height, so this can only drop values and never adds any.
    m_vals.resize(c.height);
    c.unreachable = true;
  }

  bool read_block_type(BlockSig& sig) {
    if (m_r.remaining() == 0) return fail("unexpected end");
    // Looks at the byte without consuming it, because it may begin a type index of several bytes.
    std::uint8_t b = *m_r.pos();
    if (b == 0x40) {
      m_r.u8();
      sig = {};
      return true;
    }
    if (is_num(b) || is_ref(b)) {
      m_r.u8();
      sig = {nullptr, 0, single(static_cast<ValType>(b)), 1};
      return true;
    }
    if (b == 0x7B) return fail("SIMD (v128) is not supported");
    // The one-byte codes handled above are negative as signed LEB128 (0x40 is -64, 0x7F is -1), so
    // they cannot collide with an index.
    std::int64_t idx = m_r.s33();
    if (m_r.failed()) return false;
    if (idx < 0) return fail("malformed block type");
    if (static_cast<std::uint64_t>(idx) >= m->types.size()) return fail("unknown type");
    const FuncType& t = m->types[static_cast<std::size_t>(idx)];
    sig = {t.params.data(), static_cast<std::uint32_t>(t.params.size()), t.results.data(),
           static_cast<std::uint32_t>(t.results.size())};
    return true;
  }

  // Label types of the branch target at depth `d`.
  const ValType* label_types(const Ctrl& c, std::uint32_t& n) {
    // A branch to a loop goes back to its start and must supply the parameters. For other blocks
    // it goes to the end and supplies the results.
    if (c.kind == CtrlKind::loop) {
      n = c.sig.num_params;
      return c.sig.params;
    }
    n = c.sig.num_results;
    return c.sig.results;
  }

  bool check_mem(std::uint32_t mem) {
    if (mem >= m->memories.size()) return fail("unknown memory " + std::to_string(mem));
    return true;
  }

  bool memarg(std::uint32_t natural_log2, std::uint32_t& offset) {
    // The alignment is an exponent, so 3 means 8 bytes. natural_log2 gives the access size in the
    // same form: a 4-byte access has 2 and allows 0, 1 or 2.
    std::uint32_t align = m_r.u32();
    offset = m_r.u32();
    if (m_r.failed()) return false;
    if (align >= 32) return fail("malformed memop flags");
    if (align > natural_log2) return fail("alignment must not be larger than natural");
    return check_mem(0);
  }

  bool function_body(std::uint32_t func_index) {
    const std::uint32_t type_index = m->func_types[func_index];
    const FuncType& ft = m->types[type_index];
    CompiledFunc cf;
    cf.type_index = type_index;
    // Taken before begin_function() and add_cost(), so that anything they emit falls inside the
    // function.
    cf.code_offset = m_gen.here();
    cf.num_params = static_cast<std::uint32_t>(ft.params.size());
    cf.num_results = static_cast<std::uint32_t>(ft.results.size());
    // Parameters are the first locals and the declared groups follow, so one index space serves
    // local.get, local.set and local.tee.
    m_locals.assign(ft.params.begin(), ft.params.end());
    std::uint32_t groups = m_r.count(k_max_locals, "locals", 2);
    if (m_r.failed()) return false;
    std::uint64_t total = m_locals.size();
    for (std::uint32_t g = 0; g < groups; ++g) {
      std::uint32_t n = m_r.u32();
      if (m_r.failed()) return false;
      // The sum is 64 bits wide, so a group size near 2^32 cannot wrap it. The limit must be
      // tested before the insert below, as a few bytes of input can ask for billions of locals.
      total += n;
      if (total > k_max_locals) return fail("too many locals");
      ValType t;
      if (!read_valtype(t)) return false;
      m_locals.insert(m_locals.end(), n, t);
    }
    m_num_locals = static_cast<std::uint32_t>(m_locals.size());
    cf.num_locals = m_num_locals;
    m_vals.clear();
    m_ctrls.clear();
    m_max_height = 0;
    // The function acts as a block without parameters, since its arguments live in the locals and
    // not on the operand stack. Its results are what a return, or a branch to the outermost label,
    // has to supply.
    BlockSig fsig{nullptr, 0, ft.results.data(), cf.num_results};
    push_ctrl(CtrlKind::func, fsig);
    m_gen.begin_function(cf.num_params, m_num_locals, cf.num_results);
    // Zeroing the declared locals is work done on every call: one unit per 16 locals.
    m_gen.add_cost((m_num_locals - cf.num_params) / 16);
    if (!body_ops()) return false;
    m_gen.end_function(cf);
    // Tested after the body, as the peak can rise until the last instruction.
    if (m_max_height > k_max_function_stack) return fail("function operand stack too large");
    cf.max_height = m_max_height + 1;
    m->funcs.push_back(cf);
    return true;
  }

  std::string code_limit_message() const {
    return fmt::format("module too large to compile: its code would exceed {} bytes",
                  m_code_limit * sizeof(std::uint32_t));
  }

  bool body_ops() {
    // The end that closes the function's own entry empties m_ctrls and stops the loop. Bytes after
    // it are left for code_section() to reject.
    while (!m_ctrls.empty()) {
      if (m_r.at_end()) return fail("unexpected end of section or function");
      std::uint8_t op = m_r.u8();
      if (m_r.failed()) return false;
      if (!instruction(op)) return false;
      // Tested after each instruction, so the overshoot is limited to what one instruction emits.
      // Code of earlier functions counts too, as the limit is for the whole module.
      if (m->code.size() > m_code_limit) return fail(code_limit_message());
    }
    return true;
  }

  bool end_block() {
    // A copy, because the entry is removed below while its fields are still needed.
    Ctrl c = m_ctrls.back();
    if (!pop_types(c.sig.results, c.sig.num_results)) return false;
    if (m_vals.size() != c.height) return fail("type mismatch: values remaining on stack at end of block");
    m_ctrls.pop_back();
    if (c.kind == CtrlKind::if_ && c.sig.num_params != c.sig.num_results) {
      // An if without else behaves as if the else passed its params through; types must agree.
      return fail("type mismatch: if without else must have matching param and result types");
    }
    if (c.kind == CtrlKind::if_) {
      for (std::uint32_t i = 0; i < c.sig.num_params; ++i)
        if (c.sig.params[i] != c.sig.results[i]) return fail("type mismatch in if without else");
    }
    // An if (with or without else) always has an edge to its end.
    m_gen.end_block(c.targeted || c.kind == CtrlKind::if_ || c.kind == CtrlKind::else_);
    // Pushed after the entry is gone, so they become operands of the enclosing block. They come
    // from the signature and not from the stack, so their types are known even when the end was
    // unreachable.
    push_types(c.sig.results, c.sig.num_results);
    return true;
  }

  // Marks the label at depth `d` as the target of a branch (reached or not, like the basic blocks it shapes).
  Ctrl& target(std::uint32_t d) {
    // Depth 0 is the innermost block. Callers must have compared d with m_ctrls.size(), or the
    // subtraction would wrap.
    Ctrl& c = m_ctrls[m_ctrls.size() - 1 - d];
    c.targeted = true;
    return c;
  }

  // Reads the immediates, checks and updates the type stack, and passes the operation to CodeGen.
  // An accepted instruction calls charge() once, except block, loop, else and end, which have no
  // call here.
  bool instruction(std::uint8_t op) {
    switch (op) {
      case 0x00:  // unreachable
        charge();
        m_gen.unreachable();
        set_unreachable();
        return true;
      case 0x01:  // nop
        charge();
        return true;
      case 0x02:
      case 0x03: {  // block, loop
        BlockSig sig;
        if (!read_block_type(sig)) return false;
        if (!pop_types(sig.params, sig.num_params)) return false;
        if (!push_ctrl(op == 0x02 ? CtrlKind::block : CtrlKind::loop, sig)) return false;
        m_gen.enter_block(op == 0x02 ? CodeGen::LabelKind::block : CodeGen::LabelKind::loop, m_ctrls.back().height,
                          sig.num_params, sig.num_results);
        return true;
      }
      case 0x04: {  // if
        BlockSig sig;
        if (!read_block_type(sig)) return false;
        // The condition lies above the block's parameters, so it has to be popped first.
        if (!pop_expect(ValType::i32)) return false;
        if (!pop_types(sig.params, sig.num_params)) return false;
        charge();
        if (!push_ctrl(CtrlKind::if_, sig)) return false;
        m_gen.if_(m_ctrls.back().height, sig.num_params, sig.num_results);
        return true;
      }
      case 0x05: {  // else
        Ctrl& c = m_ctrls.back();
        if (c.kind != CtrlKind::if_) return fail("else without matching if");
        if (!pop_types(c.sig.results, c.sig.num_results)) return false;
        if (m_vals.size() != c.height) return fail("type mismatch: values remaining on stack at end of block");
        m_gen.else_();
        // From now on a second else fails the kind test above, and end_block() no longer requires
        // the parameters to match the results.
        c.kind = CtrlKind::else_;
        // The else branch starts reachable, however the first branch ended, with the parameters on
        // the stack again.
        c.unreachable = false;
        m_vals.resize(c.height);
        push_types(c.sig.params, c.sig.num_params);
        return true;
      }
      case 0x0B:  // end
        return end_block();
      case 0x0C: {  // br
        std::uint32_t d = m_r.u32();
        if (m_r.failed()) return false;
        if (d >= m_ctrls.size()) return fail("unknown label");
        Ctrl& c = target(d);
        std::uint32_t n;
        const ValType* ts = label_types(c, n);
        if (!pop_types(ts, n)) return false;
        charge();
        m_gen.br(d);
        set_unreachable();
        return true;
      }
      case 0x0D: {  // br_if
        std::uint32_t d = m_r.u32();
        if (m_r.failed()) return false;
        if (d >= m_ctrls.size()) return fail("unknown label");
        if (!pop_expect(ValType::i32)) return false;
        Ctrl& c = target(d);
        std::uint32_t n;
        const ValType* ts = label_types(c, n);
        if (!pop_types(ts, n)) return false;
        // An untaken br_if leaves its operands in place. Pushing the label types also replaces
        // k_unknown entries by known types.
        push_types(ts, n);
        charge();
        m_gen.br_if(d);
        return true;
      }
      case 0x0E: {  // br_table
        std::uint32_t count = m_r.count(k_max_br_table, "br_table targets");
        if (m_r.failed()) return false;
        std::vector<std::uint32_t>& depths = m_depths;
        // The extra slot holds the default target, which comes last in the binary.
        depths.resize(count + 1);
        for (std::uint32_t i = 0; i <= count; ++i) {
          depths[i] = m_r.u32();
          if (m_r.failed()) return false;
          if (depths[i] >= m_ctrls.size()) return fail("unknown label");
        }
        if (!pop_expect(ValType::i32)) return false;
        Ctrl& def = m_ctrls[m_ctrls.size() - 1 - depths[count]];
        std::uint32_t arity;
        // The default target sets the arity that the others must match. Using arity + 1 in the
        // product below keeps targets without operands from counting as free: 9 targets plus the
        // default at arity 2 give 10 * 3 = 30.
        label_types(def, arity);
        // Type-checking costs targets x arity; bound it so a small body cannot take minutes to validate.
        if (static_cast<std::uint64_t>(count + 1) * (arity + 1) > k_max_br_table_work)
          return fail("br_table too large");
        for (std::uint32_t i = 0; i <= count; ++i) {
          Ctrl& c = target(depths[i]);
          std::uint32_t n;
          const ValType* ts = label_types(c, n);
          if (n != arity) return fail("type mismatch: br_table targets have inconsistent arity");
          // Check each target's types against the stack without consuming it.
          std::vector<std::uint8_t> saved;
          // Popped from the top and put back in reverse, which restores the order. The saved
          // values are the types found, k_unknown included, so checking one target does not narrow
          // what the next one sees.
          for (std::uint32_t k = n; k-- > 0;) {
            std::uint8_t t;
            if (!pop(t)) return false;
            if (t != k_unknown && t != static_cast<std::uint8_t>(ts[k])) return fail("type mismatch");
            saved.push_back(t);
          }
          for (std::size_t k = saved.size(); k-- > 0;) m_vals.push_back(saved[k]);
        }
        charge();
        m_gen.br_table(depths);
        set_unreachable();
        return true;
      }
      case 0x0F: {  // return
        // The first entry stands for the function. Further operands below the results are allowed,
        // and set_unreachable() drops them.
        Ctrl& f = m_ctrls.front();
        if (!pop_types(f.sig.results, f.sig.num_results)) return false;
        charge();
        m_gen.return_();
        set_unreachable();
        return true;
      }
      case 0x10: {  // call
        std::uint32_t idx = m_r.u32();
        if (m_r.failed()) return false;
        if (idx >= m->func_types.size()) return fail("unknown function");
        const FuncType& t = m->types[m->func_types[idx]];
        if (!pop_types(t.params.data(), static_cast<std::uint32_t>(t.params.size()))) return false;
        push_types(t.results.data(), static_cast<std::uint32_t>(t.results.size()));
        charge();
        const auto np = static_cast<std::uint32_t>(t.params.size()), nr = static_cast<std::uint32_t>(t.results.size());
        // Functions of this module are passed by their position among the bodies: with 3 imports,
        // index 5 becomes 2.
        if (idx >= m->num_imported_funcs) {
          m_gen.call_local(idx - m->num_imported_funcs, np, nr);
        } else {
          m_gen.call(idx, np, nr);
        }
        return true;
      }
      case 0x11: {  // call_indirect
        std::uint32_t ti = m_r.u32();
        std::uint32_t table = m_r.u32();
        if (m_r.failed()) return false;
        if (table >= m->tables.size()) return fail("unknown table");
        if (ti >= m->types.size()) return fail("unknown type");
        if (m->tables[table].element != ValType::funcref) return fail("type mismatch: call_indirect on externref table");
        // The table slot number lies above the call arguments, so it is popped first.
        if (!pop_expect(ValType::i32)) return false;
        const FuncType& t = m->types[ti];
        if (!pop_types(t.params.data(), static_cast<std::uint32_t>(t.params.size()))) return false;
        push_types(t.results.data(), static_cast<std::uint32_t>(t.results.size()));
        charge();
        m_gen.call_indirect(ti, table, static_cast<std::uint32_t>(t.params.size()),
                            static_cast<std::uint32_t>(t.results.size()));
        return true;
      }
      case 0x1A: {  // drop
        std::uint8_t t;
        if (!pop(t)) return false;
        charge();
        m_gen.drop();
        return true;
      }
      case 0x1B:
      case 0x1C: {  // select, typed select
        // Stays k_unknown for the untyped form, which infers its type from the operands and takes
        // numbers only. References need the typed form.
        std::uint8_t want = k_unknown;
        if (op == 0x1C) {
          std::uint32_t n = m_r.u32();
          if (m_r.failed()) return false;
          if (n != 1) return fail("invalid result arity");
          ValType t;
          if (!read_valtype(t)) return false;
          want = static_cast<std::uint8_t>(t);
        }
        if (!pop_expect(ValType::i32)) return false;
        std::uint8_t t1, t2;
        if (!pop(t1) || !pop(t2)) return false;
        if (op == 0x1B) {
          if ((t1 != k_unknown && !is_num(t1)) || (t2 != k_unknown && !is_num(t2)))
            return fail("type mismatch: select without type needs numeric operands");
          if (t1 != t2 && t1 != k_unknown && t2 != k_unknown) return fail("type mismatch");
          // If one operand is unknown the other one decides. With both unknown the result stays
          // k_unknown.
          push(t1 == k_unknown ? t2 : t1);
        } else {
          if ((t1 != want && t1 != k_unknown) || (t2 != want && t2 != k_unknown)) return fail("type mismatch");
          push(want);
        }
        charge();
        m_gen.select();
        return true;
      }
      case 0x20:
      case 0x21:
      case 0x22: {  // local.get / set / tee
        std::uint32_t idx = m_r.u32();
        if (m_r.failed()) return false;
        if (idx >= m_locals.size()) return fail("unknown local");
        ValType t = m_locals[idx];
        if (op == 0x20) {
          push(t);
          m_gen.local_get(idx);
        } else {
          // A tee pops and pushes again, which checks the value against the local and replaces
          // k_unknown by the local's type.
          if (!pop_expect(t)) return false;
          if (op == 0x22) push(t);
          m_gen.local_set(idx, op == 0x22);
        }
        charge();
        return true;
      }
      case 0x23:
      case 0x24: {  // global.get / set
        std::uint32_t idx = m_r.u32();
        if (m_r.failed()) return false;
        if (idx >= m->globals.size()) return fail("unknown global");
        const GlobalType& g = m->globals[idx].type;
        if (op == 0x23) {
          push(g.type);
          m_gen.simple(op_global_get, 0, 1, {idx});
        } else {
          if (!g.mutable_) return fail("global is immutable");
          if (!pop_expect(g.type)) return false;
          m_gen.simple(op_global_set, 1, 0, {idx});
        }
        charge();
        return true;
      }
      case 0x25:
      case 0x26: {  // table.get / set
        std::uint32_t idx = m_r.u32();
        if (m_r.failed()) return false;
        if (idx >= m->tables.size()) return fail("unknown table");
        ValType et = m->tables[idx].element;
        if (op == 0x25) {
          if (!pop_expect(ValType::i32)) return false;
          push(et);
          m_gen.simple(op_table_get, 1, 1, {idx});
        } else {
          // The new value is on top and the slot number below it.
          if (!pop_expect(et) || !pop_expect(ValType::i32)) return false;
          m_gen.simple(op_table_set, 2, 0, {idx});
        }
        charge();
        return true;
      }
      case 0x3F:
      case 0x40: {  // memory.size / grow
        std::uint8_t zero = m_r.u8();
        if (m_r.failed()) return false;
        if (zero != 0) return fail("zero byte expected");
        if (!check_mem(0)) return false;
        if (op == 0x40 && !pop_expect(ValType::i32)) return false;
        push(ValType::i32);
        if (op == 0x3F) {
          m_gen.simple(op_memory_size, 0, 1);
        } else {
          m_gen.simple(op_memory_grow, 1, 1);
        }
        charge();
        return true;
      }
      case 0x41:
        push(ValType::i32);
        // If the immediate is cut short, the read gives 0 and a constant is still emitted. The
        // failed() test below then ends the compile and run() returns no module. The other
        // constant cases work alike.
        m_gen.constant(static_cast<std::uint32_t>(m_r.s32()));
        charge();
        return !m_r.failed();
      case 0x42:
        push(ValType::i64);
        m_gen.constant(static_cast<std::uint64_t>(m_r.s64()));
        charge();
        return !m_r.failed();
      case 0x43:
        push(ValType::f32);
        m_gen.constant(m_r.fixed32());
        charge();
        return !m_r.failed();
      case 0x44:
        push(ValType::f64);
        m_gen.constant(m_r.fixed64());
        charge();
        return !m_r.failed();
      case 0xD0: {  // ref.null
        ValType t;
        if (!read_reftype(t)) return false;
        push(t);
        // A null reference is the value 0 for both reference types, so a plain constant serves.
        m_gen.constant(0);
        charge();
        return true;
      }
      case 0xD1: {  // ref.is_null
        std::uint8_t t;
        if (!pop(t)) return false;
        if (t != k_unknown && !is_ref(t)) return fail("type mismatch: ref.is_null needs a reference");
        push(ValType::i32);
        m_gen.simple(op_ref_is_null, 1, 1);
        charge();
        return true;
      }
      case 0xD2: {  // ref.func
        std::uint32_t idx = m_r.u32();
        if (m_r.failed()) return false;
        if (idx >= m->func_types.size()) return fail("unknown function " + std::to_string(idx));
        // The sections that can declare a function have been decoded by now. Using one in a body
        // does not declare it.
        if (!m_declared_refs.contains(idx)) return fail("undeclared function reference");
        push(ValType::funcref);
        m_gen.simple(op_ref_func, 0, 1, {idx});
        charge();
        return true;
      }
      case 0xFC:
        return misc_instruction();
      case 0xFD:
        return fail("SIMD instructions are not supported");
      default:
        break;
    }
    if (op >= 0x28 && op <= 0x3E) {
      // Both tables are indexed by op - 0x28. Opcode 0x29 uses slot 1: exponent 3 allows alignment
      // up to 8 bytes, and type 0x7E is i64.
      static constexpr std::uint8_t natural[] = {2, 3, 2, 3, 0, 0, 1, 1, 0, 0, 1, 1, 2, 2, 2, 3, 2, 3, 0, 1, 0, 1, 2};
      static constexpr std::uint8_t vt[] = {0x7F, 0x7E, 0x7D, 0x7C, 0x7F, 0x7F, 0x7F, 0x7F, 0x7E, 0x7E, 0x7E, 0x7E,
                                            0x7E, 0x7E, 0x7F, 0x7E, 0x7D, 0x7C, 0x7F, 0x7F, 0x7E, 0x7E, 0x7E};
      std::uint32_t offset;
      if (!memarg(natural[op - 0x28], offset)) return false;
      // Opcodes up to 0x35 are loads and the rest are stores. A store has its value on top and the
      // address below.
      if (op <= 0x35) {
        if (!pop_expect(ValType::i32)) return false;
        push(vt[op - 0x28]);
        m_gen.load(op, offset);
      } else {
        if (!pop_expect(vt[op - 0x28]) || !pop_expect(ValType::i32)) return false;
        m_gen.store(op, offset);
      }
      charge();
      return true;
    }
    if (op >= 0x45 && op <= 0xC4) {
      NumSig s = numeric_sig(op);
      // in1 is the right operand and lies on top; 0 marks a unary operator and skips the pop.
      if (s.in1 && !pop_expect(s.in1)) return false;
      if (!pop_expect(s.in0)) return false;
      push(s.out);
      m_gen.numeric(op);
      charge();
      return true;
    }
    // Opcodes that later proposals (exceptions, tail calls, typed function references, GC, threads, ...)
    // assign: say so rather than calling them illegal.
    switch (op) {
      case 0x06: case 0x07: case 0x08: case 0x09: case 0x0A: case 0x12: case 0x13: case 0x14: case 0x15:
      case 0x18: case 0x19: case 0x1F: case 0xD3: case 0xD4: case 0xD5: case 0xD6: case 0xFB: case 0xFE:
        return fail(fmt::format("unsupported instruction 0x{:02x} (a later proposal)", op));
      default: break;
    }
    if (op >= 0xC5 && op <= 0xCF) return fail(fmt::format("unsupported instruction 0x{:02x} (a later proposal)", op));
    return fail(fmt::format("illegal opcode 0x{:02x}", op));
  }

  bool need_data_count() {
    // A missing section differs from a count of 0: with 0 the instruction gets past this test and
    // fails on its segment index.
    if (!m_data_count) return fail("data count section required");
    return true;
  }

  bool misc_instruction() {
    std::uint32_t sub = m_r.u32();
    if (m_r.failed()) return false;
    // Charged once for the cases below, ahead of their checks. If one is rejected the compile
    // ends, so the early charge does not matter.
    charge();
    if (sub <= 7) {
      // Operand and result types for the sub-opcodes 0 to 7. Sub-opcode 4, for example, takes 0x7D
      // (f32) and gives 0x7E (i64).
      static constexpr std::uint8_t in[] = {0x7D, 0x7D, 0x7C, 0x7C, 0x7D, 0x7D, 0x7C, 0x7C};
      static constexpr std::uint8_t out[] = {0x7F, 0x7F, 0x7F, 0x7F, 0x7E, 0x7E, 0x7E, 0x7E};
      if (!pop_expect(in[sub])) return false;
      push(out[sub]);
      // The offset of 0x100 keeps these apart from the one-byte opcodes that go through the same
      // method.
      m_gen.numeric(0x100 + sub);
      return true;
    }
    switch (sub) {
      case 8: {  // memory.init
        std::uint32_t seg = m_r.u32();
        std::uint8_t zero = m_r.u8();
        if (m_r.failed()) return false;
        if (zero != 0) return fail("zero byte expected");
        if (!check_mem(0) || !need_data_count()) return false;
        // Compared with the announced count, because the data segments themselves have not been
        // decoded yet.
        if (seg >= *m_data_count) return fail("unknown data segment " + std::to_string(seg));
        // The three operands are all i32, so the order of the pops makes no difference to the
        // check.
        if (!pop_expect(ValType::i32) || !pop_expect(ValType::i32) || !pop_expect(ValType::i32)) return false;
        m_gen.simple(op_memory_init, 3, 0, {seg});
        return true;
      }
      case 9: {  // data.drop
        std::uint32_t seg = m_r.u32();
        if (m_r.failed()) return false;
        if (!need_data_count()) return false;
        if (seg >= *m_data_count) return fail("unknown data segment " + std::to_string(seg));
        m_gen.simple(op_data_drop, 0, 0, {seg});
        return true;
      }
      case 10: {  // memory.copy
        std::uint8_t a = m_r.u8(), b = m_r.u8();
        if (m_r.failed()) return false;
        if (a != 0 || b != 0) return fail("zero byte expected");
        if (!check_mem(0)) return false;
        if (!pop_expect(ValType::i32) || !pop_expect(ValType::i32) || !pop_expect(ValType::i32)) return false;
        m_gen.simple(op_memory_copy, 3, 0);
        return true;
      }
      case 11: {  // memory.fill
        std::uint8_t a = m_r.u8();
        if (m_r.failed()) return false;
        if (a != 0) return fail("zero byte expected");
        if (!check_mem(0)) return false;
        if (!pop_expect(ValType::i32) || !pop_expect(ValType::i32) || !pop_expect(ValType::i32)) return false;
        m_gen.simple(op_memory_fill, 3, 0);
        return true;
      }
      case 12: {  // table.init
        std::uint32_t seg = m_r.u32();
        std::uint32_t table = m_r.u32();
        if (m_r.failed()) return false;
        if (table >= m->tables.size()) return fail("unknown table " + std::to_string(table));
        // Element segments precede the code, so here the list itself can be consulted and no
        // announced count is needed.
        if (seg >= m->elems.size()) return fail("unknown elem segment " + std::to_string(seg));
        if (m->elems[seg].type != m->tables[table].element) return fail("type mismatch");
        if (!pop_expect(ValType::i32) || !pop_expect(ValType::i32) || !pop_expect(ValType::i32)) return false;
        m_gen.simple(op_table_init, 3, 0, {seg, table});
        return true;
      }
      case 13: {  // elem.drop
        std::uint32_t seg = m_r.u32();
        if (m_r.failed()) return false;
        if (seg >= m->elems.size()) return fail("unknown elem segment " + std::to_string(seg));
        m_gen.simple(op_elem_drop, 0, 0, {seg});
        return true;
      }
      case 14: {  // table.copy
        std::uint32_t dst = m_r.u32();
        std::uint32_t src = m_r.u32();
        if (m_r.failed()) return false;
        if (dst >= m->tables.size() || src >= m->tables.size()) return fail("unknown table");
        // Without this test a copy could place references of one type in a table of the other.
        if (m->tables[dst].element != m->tables[src].element) return fail("type mismatch");
        if (!pop_expect(ValType::i32) || !pop_expect(ValType::i32) || !pop_expect(ValType::i32)) return false;
        m_gen.simple(op_table_copy, 3, 0, {dst, src});
        return true;
      }
      case 15:
      case 16:
      case 17: {  // table.grow / size / fill
        std::uint32_t table = m_r.u32();
        if (m_r.failed()) return false;
        if (table >= m->tables.size()) return fail("unknown table " + std::to_string(table));
        ValType et = m->tables[table].element;
        if (sub == 15) {
          // The number of new slots is on top, with their initial value below it.
          if (!pop_expect(ValType::i32) || !pop_expect(et)) return false;
          push(ValType::i32);
          m_gen.simple(op_table_grow, 2, 1, {table});
        } else if (sub == 16) {
          push(ValType::i32);
          m_gen.simple(op_table_size, 0, 1, {table});
        } else {
          // From the top: the count, the value and the first slot.
          if (!pop_expect(ValType::i32) || !pop_expect(et) || !pop_expect(ValType::i32)) return false;
          m_gen.simple(op_table_fill, 3, 0, {table});
        }
        return true;
      }
      default:
        return fail(fmt::format("unsupported instruction 0xfc {} (a later proposal or illegal)", sub));
    }
  }
  Reader m_r;
  std::shared_ptr<ModuleImpl> m;
  std::optional<std::uint32_t> m_data_count;
  bool m_data_seen = false;
  bool m_code_seen = false;
  std::unordered_set<std::uint32_t> m_declared_refs;
  // Function body state.
  std::vector<ValType> m_locals;
  std::uint32_t m_num_locals = 0;
  // Raw type codes and not ValType, so that k_unknown fits in.
  std::vector<std::uint8_t> m_vals;
  // The innermost open block is last and the function's own entry is first.
  std::vector<Ctrl> m_ctrls;
  std::uint32_t m_max_height = 0;
  // A member so that its storage is reused from one br_table to the next.
  std::vector<std::uint32_t> m_depths;  // br_table targets (scratch)
  // The initializer uses m, which works because m is declared above and members are initialized in
  // declaration order. It is bound to the code vector whose size body_ops() measures.
  CodeGen m_gen{m->code};
  // Compiled code is bounded relative to the module so a hostile module cannot make compilation take many
  // times its own size in memory.
  std::size_t m_code_limit = 0;
};

}  // namespace

// Each call uses a fresh builder, so compilations share no decoding state. The input has to stay
// valid during the call only, as names and segment bytes are copied into the module.
Result<std::shared_ptr<ModuleImpl>> compile_binary(const std::shared_ptr<EngineImpl>& engine,
                                                   std::span<const std::uint8_t> bytes) {
  ModuleBuilder b(engine, bytes);
  return b.run();
}

}  // namespace tavro::wasm::detail
