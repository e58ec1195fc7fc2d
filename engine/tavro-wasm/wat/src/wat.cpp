// WebAssembly text format → binary encoding.
//
// Two passes over the same text, no syntax tree: the first pass registers every module-level identifier (so a
// function may call one defined further down) and the explicit type definitions; the second pass parses each field
// and writes its encoding straight into the section buffers. The lexer works on the raw bytes and keeps only
// offsets, so tokens never allocate.

#include "tavro/base/hex.hpp"
#include "tavro/base/text.hpp"
#include "tavro/wasm/wat.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>
#include <unordered_map>

namespace tavro::wasm {
namespace {

// Bounds against hostile text. Parenthesis nesting bounds the parser's recursion; the label bound caps flat
// `block ... end` nesting, which needs no parentheses.
constexpr std::size_t kMaxInputBytes = 64u << 20;
constexpr int kMaxParenDepth = 512;  // under 128 KiB of parser stack at the limit (optimised build)
// Counted in push_label for flat and folded blocks alike, since both put a Label on labels_.
constexpr std::size_t kMaxLabelDepth = 10000;

// Kinds are decided from the first character of an atom, so a Number or Keyword may still have a
// malformed spelling. The parse function that uses the token checks the rest. Reserved covers
// atoms with no meaning here, such as a lone $ or one starting with a dot.
enum class Tok : std::uint8_t { Eof, LParen, RParen, Keyword, Id, String, Number, Reserved, Error };

// A half-open byte range [begin, end) into the source text. 32-bit offsets are enough because
// run() rejects input above kMaxInputBytes, which is 2^26 bytes. A default token has kind Eof,
// which take_id uses to mean that no identifier was present.
struct Token {
  Tok kind = Tok::Eof;
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
};

// Marks the characters that may continue an atom. Quotes, parentheses, semicolons, commas,
// brackets and braces are left out, so they end one. Because = and : are in the set, offset=8 and
// nan:0x1 each arrive as one token and are taken apart by the parser.
constexpr std::array<bool, 256> make_idchar_table() {
  std::array<bool, 256> t{};
  for (int c = '0'; c <= '9'; ++c) t[c] = true;
  for (int c = 'a'; c <= 'z'; ++c) t[c] = true;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = true;
  for (char c : std::string_view("!#$%&'*+-./:<=>?@\\^_`|~")) t[static_cast<unsigned char>(c)] = true;
  return t;
}
constexpr std::array<bool, 256> kIdChar = make_idchar_table();

bool is_idchar(unsigned char c) { return kIdChar[c]; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Callers treat a negative result as "not a hex digit", so the value must be tested before it is
// cast to an unsigned type.
int hex_value(char c) { return base::hex_digit_value(c); }



// ---------------------------------------------------------------------------------------------------------------
// Binary writing helpers.

void put_u32(std::vector<std::uint8_t>& out, std::uint64_t v) {
  // Unsigned LEB128: seven bits per byte, lowest first, with the high bit set while more follow.
  // 300 becomes AC 02: the low seven bits are 0x2C, marked as continued, and the remaining 2 ends
  // it. The do loop makes zero produce one 00 byte.
  do {
    std::uint8_t b = v & 0x7F;
    v >>= 7;
    if (v != 0) b |= 0x80;
    out.push_back(b);
  } while (v != 0);
}

// Signed LEB128. The reader extends bit 0x40 of the last byte as the sign, so the loop may stop
// only when that bit agrees with what is left of v. 64 therefore needs two bytes, C0 00, because a
// lone 40 would read back as -64, while -1 fits in the single byte 7F.
void put_s64(std::vector<std::uint8_t>& out, std::int64_t v) {
  for (;;) {
    std::uint8_t b = v & 0x7F;
    v >>= 7;  // arithmetic shift
    bool done = (v == 0 && !(b & 0x40)) || (v == -1 && (b & 0x40));
    if (!done) b |= 0x80;
    out.push_back(b);
    if (done) return;
  }
}

void put_bytes(std::vector<std::uint8_t>& out, std::string_view s) {
  out.insert(out.end(), s.begin(), s.end());
}

// A length-prefixed byte run. assemble() also uses it for the parameter and result lists of a
// type, which have the same layout because each value type is one byte.
void put_name(std::vector<std::uint8_t>& out, std::string_view s) {
  put_u32(out, s.size());
  put_bytes(out, s);
}

// ---------------------------------------------------------------------------------------------------------------
// Value types and function types.

constexpr std::uint8_t kI32 = 0x7F, kI64 = 0x7E, kF32 = 0x7D, kF64 = 0x7C, kFuncRef = 0x70, kExternRef = 0x6F;

// A signature held as raw value type bytes, one per parameter or result. This lets comparison,
// hashing through type_key and output work on the bytes directly, and makes the size of params the
// parameter count.
struct FuncType {
  std::string params;   // value type bytes
  std::string results;  // value type bytes
  bool operator==(const FuncType&) const = default;
};

// Lookup key of a signature; 0x00 is no value type, so it separates parameters from results.
void type_key(const FuncType& t, std::string& k) {
  // With the separator, (param i32) (result i32) gives 7F 00 7F while (param i32 i32) gives 7F 7F
  // 00; without it the two would collide. assign also drops the previous content of the reused
  // buffer.
  k.assign(t.params);
  k.push_back('\0');
  k += t.results;
}

// ---------------------------------------------------------------------------------------------------------------
// Instruction table.

enum class Imm : std::uint8_t {
  None,
  MemArg,
  I32,
  I64,
  F32,
  F64,
  Local,
  Global,
  Func,
  Label,
  BrTable,
  CallIndirect,
  Select,
  RefNull,
  TableOpt,
  TableCopy,
  TableInit,
  Elem,
  Data,
  MemoryInit,
  ZeroByte,
  TwoZeroBytes,
};

// One row of the instruction table. The immediate kind selects the case in parse_plain, so an
// instruction whose operands fit an existing kind needs only a new row. Structured instructions
// (block, loop, if, else, end) are not in the table, because the parser handles them by keyword.
struct OpInfo {
  std::string_view name;
  std::uint32_t code;  // > 0xFF: 0xFC prefix with the low byte as sub-opcode
  Imm imm;
  std::uint8_t align;  // natural alignment (log2) for memory accesses
};

// Packs a sub-opcode beneath the 0xFC prefix: fc(8) is 0xFC08, which emit_op splits into the bytes
// FC 08. The sub-opcode must fit in the low byte.
constexpr std::uint32_t fc(std::uint32_t sub) { return 0xFC00 | sub; }

constexpr OpInfo kOps[] = {
    {"unreachable", 0x00, Imm::None, 0},
    {"nop", 0x01, Imm::None, 0},
    {"br", 0x0C, Imm::Label, 0},
    {"br_if", 0x0D, Imm::Label, 0},
    {"br_table", 0x0E, Imm::BrTable, 0},
    {"return", 0x0F, Imm::None, 0},
    {"call", 0x10, Imm::Func, 0},
    {"call_indirect", 0x11, Imm::CallIndirect, 0},
    {"drop", 0x1A, Imm::None, 0},
    {"select", 0x1B, Imm::Select, 0},
    {"local.get", 0x20, Imm::Local, 0},
    {"local.set", 0x21, Imm::Local, 0},
    {"local.tee", 0x22, Imm::Local, 0},
    {"global.get", 0x23, Imm::Global, 0},
    {"global.set", 0x24, Imm::Global, 0},
    {"table.get", 0x25, Imm::TableOpt, 0},
    {"table.set", 0x26, Imm::TableOpt, 0},
    {"i32.load", 0x28, Imm::MemArg, 2},
    {"i64.load", 0x29, Imm::MemArg, 3},
    {"f32.load", 0x2A, Imm::MemArg, 2},
    {"f64.load", 0x2B, Imm::MemArg, 3},
    {"i32.load8_s", 0x2C, Imm::MemArg, 0},
    {"i32.load8_u", 0x2D, Imm::MemArg, 0},
    {"i32.load16_s", 0x2E, Imm::MemArg, 1},
    {"i32.load16_u", 0x2F, Imm::MemArg, 1},
    {"i64.load8_s", 0x30, Imm::MemArg, 0},
    {"i64.load8_u", 0x31, Imm::MemArg, 0},
    {"i64.load16_s", 0x32, Imm::MemArg, 1},
    {"i64.load16_u", 0x33, Imm::MemArg, 1},
    {"i64.load32_s", 0x34, Imm::MemArg, 2},
    {"i64.load32_u", 0x35, Imm::MemArg, 2},
    {"i32.store", 0x36, Imm::MemArg, 2},
    {"i64.store", 0x37, Imm::MemArg, 3},
    {"f32.store", 0x38, Imm::MemArg, 2},
    {"f64.store", 0x39, Imm::MemArg, 3},
    {"i32.store8", 0x3A, Imm::MemArg, 0},
    {"i32.store16", 0x3B, Imm::MemArg, 1},
    {"i64.store8", 0x3C, Imm::MemArg, 0},
    {"i64.store16", 0x3D, Imm::MemArg, 1},
    {"i64.store32", 0x3E, Imm::MemArg, 2},
    {"memory.size", 0x3F, Imm::ZeroByte, 0},
    {"memory.grow", 0x40, Imm::ZeroByte, 0},
    {"i32.const", 0x41, Imm::I32, 0},
    {"i64.const", 0x42, Imm::I64, 0},
    {"f32.const", 0x43, Imm::F32, 0},
    {"f64.const", 0x44, Imm::F64, 0},
    {"i32.eqz", 0x45, Imm::None, 0},
    {"i32.eq", 0x46, Imm::None, 0},
    {"i32.ne", 0x47, Imm::None, 0},
    {"i32.lt_s", 0x48, Imm::None, 0},
    {"i32.lt_u", 0x49, Imm::None, 0},
    {"i32.gt_s", 0x4A, Imm::None, 0},
    {"i32.gt_u", 0x4B, Imm::None, 0},
    {"i32.le_s", 0x4C, Imm::None, 0},
    {"i32.le_u", 0x4D, Imm::None, 0},
    {"i32.ge_s", 0x4E, Imm::None, 0},
    {"i32.ge_u", 0x4F, Imm::None, 0},
    {"i64.eqz", 0x50, Imm::None, 0},
    {"i64.eq", 0x51, Imm::None, 0},
    {"i64.ne", 0x52, Imm::None, 0},
    {"i64.lt_s", 0x53, Imm::None, 0},
    {"i64.lt_u", 0x54, Imm::None, 0},
    {"i64.gt_s", 0x55, Imm::None, 0},
    {"i64.gt_u", 0x56, Imm::None, 0},
    {"i64.le_s", 0x57, Imm::None, 0},
    {"i64.le_u", 0x58, Imm::None, 0},
    {"i64.ge_s", 0x59, Imm::None, 0},
    {"i64.ge_u", 0x5A, Imm::None, 0},
    {"f32.eq", 0x5B, Imm::None, 0},
    {"f32.ne", 0x5C, Imm::None, 0},
    {"f32.lt", 0x5D, Imm::None, 0},
    {"f32.gt", 0x5E, Imm::None, 0},
    {"f32.le", 0x5F, Imm::None, 0},
    {"f32.ge", 0x60, Imm::None, 0},
    {"f64.eq", 0x61, Imm::None, 0},
    {"f64.ne", 0x62, Imm::None, 0},
    {"f64.lt", 0x63, Imm::None, 0},
    {"f64.gt", 0x64, Imm::None, 0},
    {"f64.le", 0x65, Imm::None, 0},
    {"f64.ge", 0x66, Imm::None, 0},
    {"i32.clz", 0x67, Imm::None, 0},
    {"i32.ctz", 0x68, Imm::None, 0},
    {"i32.popcnt", 0x69, Imm::None, 0},
    {"i32.add", 0x6A, Imm::None, 0},
    {"i32.sub", 0x6B, Imm::None, 0},
    {"i32.mul", 0x6C, Imm::None, 0},
    {"i32.div_s", 0x6D, Imm::None, 0},
    {"i32.div_u", 0x6E, Imm::None, 0},
    {"i32.rem_s", 0x6F, Imm::None, 0},
    {"i32.rem_u", 0x70, Imm::None, 0},
    {"i32.and", 0x71, Imm::None, 0},
    {"i32.or", 0x72, Imm::None, 0},
    {"i32.xor", 0x73, Imm::None, 0},
    {"i32.shl", 0x74, Imm::None, 0},
    {"i32.shr_s", 0x75, Imm::None, 0},
    {"i32.shr_u", 0x76, Imm::None, 0},
    {"i32.rotl", 0x77, Imm::None, 0},
    {"i32.rotr", 0x78, Imm::None, 0},
    {"i64.clz", 0x79, Imm::None, 0},
    {"i64.ctz", 0x7A, Imm::None, 0},
    {"i64.popcnt", 0x7B, Imm::None, 0},
    {"i64.add", 0x7C, Imm::None, 0},
    {"i64.sub", 0x7D, Imm::None, 0},
    {"i64.mul", 0x7E, Imm::None, 0},
    {"i64.div_s", 0x7F, Imm::None, 0},
    {"i64.div_u", 0x80, Imm::None, 0},
    {"i64.rem_s", 0x81, Imm::None, 0},
    {"i64.rem_u", 0x82, Imm::None, 0},
    {"i64.and", 0x83, Imm::None, 0},
    {"i64.or", 0x84, Imm::None, 0},
    {"i64.xor", 0x85, Imm::None, 0},
    {"i64.shl", 0x86, Imm::None, 0},
    {"i64.shr_s", 0x87, Imm::None, 0},
    {"i64.shr_u", 0x88, Imm::None, 0},
    {"i64.rotl", 0x89, Imm::None, 0},
    {"i64.rotr", 0x8A, Imm::None, 0},
    {"f32.abs", 0x8B, Imm::None, 0},
    {"f32.neg", 0x8C, Imm::None, 0},
    {"f32.ceil", 0x8D, Imm::None, 0},
    {"f32.floor", 0x8E, Imm::None, 0},
    {"f32.trunc", 0x8F, Imm::None, 0},
    {"f32.nearest", 0x90, Imm::None, 0},
    {"f32.sqrt", 0x91, Imm::None, 0},
    {"f32.add", 0x92, Imm::None, 0},
    {"f32.sub", 0x93, Imm::None, 0},
    {"f32.mul", 0x94, Imm::None, 0},
    {"f32.div", 0x95, Imm::None, 0},
    {"f32.min", 0x96, Imm::None, 0},
    {"f32.max", 0x97, Imm::None, 0},
    {"f32.copysign", 0x98, Imm::None, 0},
    {"f64.abs", 0x99, Imm::None, 0},
    {"f64.neg", 0x9A, Imm::None, 0},
    {"f64.ceil", 0x9B, Imm::None, 0},
    {"f64.floor", 0x9C, Imm::None, 0},
    {"f64.trunc", 0x9D, Imm::None, 0},
    {"f64.nearest", 0x9E, Imm::None, 0},
    {"f64.sqrt", 0x9F, Imm::None, 0},
    {"f64.add", 0xA0, Imm::None, 0},
    {"f64.sub", 0xA1, Imm::None, 0},
    {"f64.mul", 0xA2, Imm::None, 0},
    {"f64.div", 0xA3, Imm::None, 0},
    {"f64.min", 0xA4, Imm::None, 0},
    {"f64.max", 0xA5, Imm::None, 0},
    {"f64.copysign", 0xA6, Imm::None, 0},
    {"i32.wrap_i64", 0xA7, Imm::None, 0},
    {"i32.trunc_f32_s", 0xA8, Imm::None, 0},
    {"i32.trunc_f32_u", 0xA9, Imm::None, 0},
    {"i32.trunc_f64_s", 0xAA, Imm::None, 0},
    {"i32.trunc_f64_u", 0xAB, Imm::None, 0},
    {"i64.extend_i32_s", 0xAC, Imm::None, 0},
    {"i64.extend_i32_u", 0xAD, Imm::None, 0},
    {"i64.trunc_f32_s", 0xAE, Imm::None, 0},
    {"i64.trunc_f32_u", 0xAF, Imm::None, 0},
    {"i64.trunc_f64_s", 0xB0, Imm::None, 0},
    {"i64.trunc_f64_u", 0xB1, Imm::None, 0},
    {"f32.convert_i32_s", 0xB2, Imm::None, 0},
    {"f32.convert_i32_u", 0xB3, Imm::None, 0},
    {"f32.convert_i64_s", 0xB4, Imm::None, 0},
    {"f32.convert_i64_u", 0xB5, Imm::None, 0},
    {"f32.demote_f64", 0xB6, Imm::None, 0},
    {"f64.convert_i32_s", 0xB7, Imm::None, 0},
    {"f64.convert_i32_u", 0xB8, Imm::None, 0},
    {"f64.convert_i64_s", 0xB9, Imm::None, 0},
    {"f64.convert_i64_u", 0xBA, Imm::None, 0},
    {"f64.promote_f32", 0xBB, Imm::None, 0},
    {"i32.reinterpret_f32", 0xBC, Imm::None, 0},
    {"i64.reinterpret_f64", 0xBD, Imm::None, 0},
    {"f32.reinterpret_i32", 0xBE, Imm::None, 0},
    {"f64.reinterpret_i64", 0xBF, Imm::None, 0},
    {"i32.extend8_s", 0xC0, Imm::None, 0},
    {"i32.extend16_s", 0xC1, Imm::None, 0},
    {"i64.extend8_s", 0xC2, Imm::None, 0},
    {"i64.extend16_s", 0xC3, Imm::None, 0},
    {"i64.extend32_s", 0xC4, Imm::None, 0},
    {"ref.null", 0xD0, Imm::RefNull, 0},
    {"ref.is_null", 0xD1, Imm::None, 0},
    {"ref.func", 0xD2, Imm::Func, 0},
    {"i32.trunc_sat_f32_s", fc(0), Imm::None, 0},
    {"i32.trunc_sat_f32_u", fc(1), Imm::None, 0},
    {"i32.trunc_sat_f64_s", fc(2), Imm::None, 0},
    {"i32.trunc_sat_f64_u", fc(3), Imm::None, 0},
    {"i64.trunc_sat_f32_s", fc(4), Imm::None, 0},
    {"i64.trunc_sat_f32_u", fc(5), Imm::None, 0},
    {"i64.trunc_sat_f64_s", fc(6), Imm::None, 0},
    {"i64.trunc_sat_f64_u", fc(7), Imm::None, 0},
    {"memory.init", fc(8), Imm::MemoryInit, 0},
    {"data.drop", fc(9), Imm::Data, 0},
    {"memory.copy", fc(10), Imm::TwoZeroBytes, 0},
    {"memory.fill", fc(11), Imm::ZeroByte, 0},
    {"table.init", fc(12), Imm::TableInit, 0},
    {"elem.drop", fc(13), Imm::Elem, 0},
    {"table.copy", fc(14), Imm::TableCopy, 0},
    {"table.grow", fc(15), Imm::TableOpt, 0},
    {"table.size", fc(16), Imm::TableOpt, 0},
    {"table.fill", fc(17), Imm::TableOpt, 0},
};

const OpInfo* find_op(std::string_view name) {
  // Built once on first use and never modified afterwards.
  static const std::unordered_map<std::string_view, const OpInfo*> table = [] {
    // The keys view the string literals of kOps and the values point into that array. Both have
    // static lifetime, so the returned pointers stay valid and callers may keep a reference to the
    // row while the lexer moves on.
    std::unordered_map<std::string_view, const OpInfo*> m;
    for (const auto& op : kOps) m.emplace(op.name, &op);
    return m;
  }();
  auto it = table.find(name);
  return it == table.end() ? nullptr : it->second;
}

// Consulted after find_op has failed, so that a vector instruction gets a message saying it is
// unsupported instead of being reported as an unknown operator.
bool is_simd_name(std::string_view n) {
  for (std::string_view p : {"v128.", "i8x16.", "i16x8.", "i32x4.", "i64x2.", "f32x4.", "f64x2.", "v8x16."}) {
    if (n.starts_with(p)) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------------------------
// Index spaces.

enum Space : int { kType, kFunc, kTable, kMemory, kGlobal, kElem, kData, kSpaceCount };
// Indexed by Space and used in error messages, so the order must match the enumerators.
constexpr std::string_view kSpaceNames[kSpaceCount] = {"type", "function", "table", "memory", "global", "elem", "data"};

// One index space of the module. The first pass fills names and advances count past each entry,
// named or not, so an identifier maps to the index its field will have in the binary. The keys are
// views into the source text and include the leading $.
struct IndexSpace {
  std::unordered_map<std::string_view, std::uint32_t> names;
  std::uint32_t count = 0;
};

// An open block on the label stack. in_else records that a flat if has already seen its else, so
// that a second one is rejected. shadowed lets pop_label restore an outer label of the same name
// without searching the stack.
struct Label {
  std::string_view name;  // empty when unnamed
  bool is_if = false;
  bool in_else = false;
  std::uint32_t shadowed = 0;  // 1 + stack position of the outer label of the same name, 0 if none
};

// An export whose index is already resolved. Entries come both from export fields and from inline
// export clauses, and are kept in text order until assemble() writes them.
struct ExportEntry {
  std::string name;
  std::uint8_t kind;
  std::uint32_t index;
};

// Exact conversion of a hexadecimal float (digits already checked, underscores removed: "0x" hex ["." hex]
// ["p" [sign] dec]) to the bits of a float with `mant_bits` stored significand bits, rounding to nearest, ties to
// even. glibc's strtof loses the sticky bit on some subnormal results, so hexadecimal input is converted here.
// Returns false when the value rounds to infinity.
bool hex_float_bits(std::string_view s, int mant_bits, int exp_bits, std::uint64_t& out) {
  // Worked example for a 32-bit float, 0x1.8p1: the digits give mant 0x18 with nbits 5 and exp2
  // -4, and the exponent makes that -3. top is 1, lsb is -22 and shift is -19, so q is 0xC00000.
  // Adding (1 + 127 - 1) << 23 yields 0x40400000, the bits of 3.0.
  std::size_t i = 2;  // after "0x"
  std::uint64_t mant = 0;
  int nbits = 0;        // significant bits held in mant
  bool sticky = false;  // a nonzero digit beyond what mant holds
  std::int64_t exp2 = 0;
  bool in_fraction = false;
  for (; i < s.size() && s[i] != 'p' && s[i] != 'P'; ++i) {
    if (s[i] == '.') {
      in_fraction = true;
      continue;
    }
    auto d = static_cast<std::uint64_t>(hex_value(s[i]));
    // Leading zeros must not use up room in mant: otherwise a long run of them would push the real
    // digits into the sticky part and lose precision.
    if (nbits == 0 && d == 0) {
      if (in_fraction) exp2 -= 4;  // leading zeros only move the binary point
      continue;
    }
    // Taking a digit at 56 bits or fewer leaves mant with at most 60, so the shift cannot overflow
    // 64 bits. That is still more than the 53 bits a double needs, so the digits dropped later can
    // matter only for breaking a tie, which is what sticky is for.
    if (nbits <= 56) {
      mant = (mant << 4) | d;
      // The first nonzero digit counts only its own width: a leading 1 adds one bit and a leading
      // 8 adds four. nbits is therefore exact, and top below really is the position of the highest
      // set bit.
      nbits = nbits == 0 ? std::bit_width(d) : nbits + 4;
      if (in_fraction) exp2 -= 4;
    } else {
      sticky |= d != 0;
      // A dropped integer digit still scales the value by 16, so the exponent grows instead of
      // mant. A dropped fraction digit changes neither.
      if (!in_fraction) exp2 += 4;
    }
  }
  std::int64_t p = 0;
  if (i < s.size()) {
    ++i;
    bool neg = false;
    if (s[i] == '+' || s[i] == '-') neg = s[i++] == '-';
    for (; i < s.size(); ++i) {
      p = p * 10 + (s[i] - '0');
      // Clamping inside the loop keeps p * 10 from overflowing on a very long exponent, while the
      // result stays so large that the value still ends up as zero or out of range.
      if (p > (std::int64_t{1} << 40)) p = std::int64_t{1} << 40;  // far beyond any float range either way
    }
    if (neg) p = -p;
  }
  // Zero has no top bit, so the exponent arithmetic below would be meaningless for it. It also
  // must not fail on a huge exponent: 0x0p99999 is simply zero.
  if (mant == 0) {
    out = 0;
    return true;
  }
  exp2 += p;
  const int precision = mant_bits + 1;
  const std::int64_t bias = (std::int64_t{1} << (exp_bits - 1)) - 1;
  const std::int64_t emin = 1 - bias;
  // The value is mant * 2^exp2 with its top bit at 2^top.
  const std::int64_t top = exp2 + nbits - 1;
  const bool subnormal = top < emin;
  // lsb is the weight of the last bit that can be stored. For normal values it follows the top
  // bit; for subnormals it is pinned to the smallest step of the format, so fewer significant bits
  // survive.
  const std::int64_t lsb = (subnormal ? emin : top) - precision + 1;
  const std::int64_t shift = lsb - exp2;
  std::uint64_t q;
  if (shift <= 0) {
    q = mant << -shift;  // exact: no more than `precision` bits
  } else if (shift > 62) {
    q = 0;  // below a quarter of the smallest step
  } else {
    q = mant >> shift;
    std::uint64_t rem = mant & ((std::uint64_t{1} << shift) - 1);
    std::uint64_t half = std::uint64_t{1} << (shift - 1);
    // Round to nearest: above half goes up, and an exact half goes up only if dropped digits make
    // it more than half or q is odd. If rem is below half, the sticky digits cannot lift it to
    // half, because they weigh less than one unit of mant.
    if (rem > half || (rem == half && (sticky || (q & 1)))) ++q;
  }
  // q carries the implicit bit at 2^(precision-1): adding it on top of (exponent field - 1) yields the encoding,
  // and a rounding carry moves into the exponent by itself. Subnormals encode q directly.
  const std::uint64_t inf_bits = ((std::uint64_t{1} << exp_bits) - 1) << mant_bits;
  // Tested before the encoding is built, since a large top would overflow the exponent field. The
  // later comparison with inf_bits catches values that are still finite here and reach infinity
  // through the rounding carry.
  if (!subnormal && top + bias >= (std::int64_t{1} << exp_bits) - 1) return false;
  std::uint64_t bits = subnormal ? q : (static_cast<std::uint64_t>(top + bias - 1) << mant_bits) + q;
  if (bits >= inf_bits) return false;  // rounded up into infinity
  out = bits;
  return true;
}

// Holds the whole state of one conversion. The index spaces, types and section buffers accumulate
// and are not cleared between passes, so one object serves one run(). Parse functions return false
// on failure with the message already stored, and callers just pass the false upwards.
class Parser {
 public:
  explicit Parser(std::string_view text) : src_(text) {}

  std::expected<std::vector<std::uint8_t>, std::string> run() {
    // Checked before any token is read, because tokens store their offsets in 32 bits.
    if (src_.size() > kMaxInputBytes) return std::unexpected("line 1, column 1: input text too large");
    // The order matters: the second pass resolves names against the spaces the first one filled,
    // and assemble() needs the type list after the second pass has added the implicit signatures.
    if (!first_pass() || !second_pass()) return std::unexpected(error_);
    return assemble();
  }

 private:
  // ---------------------------------------------------------------- errors

  [[gnu::noinline]] bool fail(std::uint32_t offset, std::string_view message) {
    // Only the first error is kept. Later failures are usually consequences of it, and skipping
    // them means the scan for line and column runs at most once. The result is false in either
    // case, so callers can return it directly.
    if (!failed_) {
      failed_ = true;
      std::size_t line = 1, col = 1;
      for (std::size_t i = 0; i < offset && i < src_.size(); ++i) {
        if (src_[i] == '\n') {
          ++line;
          col = 1;
        } else if ((static_cast<unsigned char>(src_[i]) & 0xC0) != 0x80) {
          ++col;
        }
      }
      error_ = "line " + std::to_string(line) + ", column " + std::to_string(col) + ": ";
      error_ += message;
    }
    return false;
  }
  [[gnu::noinline]] bool fail_here(std::string_view message) { return fail(cur_.begin, message); }
  // Adds the offending token to the message, cut to 40 bytes so that a huge atom or string does
  // not end up in the error text.
  [[gnu::noinline]] bool fail_tok(const Token& t, std::string_view prefix) {
    std::string m(prefix);
    if (t.kind == Tok::Eof) {
      m += " (found end of input)";
    } else {
      m += ", found '";
      m += text(t).substr(0, 40);
      m += "'";
    }
    return fail(t.begin, m);
  }

  // ---------------------------------------------------------------- lexer

  std::string_view text(const Token& t) const { return src_.substr(t.begin, t.end - t.begin); }

  // Skips whitespace and comments; false on an unterminated block comment.
  bool skip_space() {
    // Leaves pos_ at the first character that starts a token, or at the end of the text. Block
    // comments nest, so a depth counter is used and the inner closer of (; a (; b ;) c ;) does not
    // end the outer one. Their parentheses do not count towards depth_.
    const std::size_t n = src_.size();
    while (pos_ < n) {
      char c = src_[pos_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        ++pos_;
      } else if (c == ';' && pos_ + 1 < n && src_[pos_ + 1] == ';') {
        while (pos_ < n && src_[pos_] != '\n') ++pos_;
      } else if (c == '(' && pos_ + 1 < n && src_[pos_ + 1] == ';') {
        std::size_t start = pos_;
        int depth = 1;
        pos_ += 2;
        while (depth > 0) {
          // Both comment delimiters are two characters long, so with fewer than two left the
          // comment cannot be closed. The error points at the opening of the outermost comment.
          if (pos_ + 1 >= n) {
            pos_ = n;
            return fail(static_cast<std::uint32_t>(start), "unterminated block comment");
          }
          if (src_[pos_] == '(' && src_[pos_ + 1] == ';') {
            ++depth;
            pos_ += 2;
          } else if (src_[pos_] == ';' && src_[pos_ + 1] == ')') {
            --depth;
            pos_ += 2;
          } else {
            ++pos_;
          }
        }
      } else {
        break;
      }
    }
    return true;
  }

  // The character after an atom must end it: whitespace, a parenthesis, a comment or the end of the text.
  bool atom_ends_cleanly() const {
    // Rejects atoms that run into each other, such as two strings with no space between them or a
    // name followed directly by a quote. An opening parenthesis may follow at once.
    if (pos_ >= src_.size()) return true;
    char c = src_[pos_];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '(' || c == ')') return true;
    return c == ';' && pos_ + 1 < src_.size() && src_[pos_ + 1] == ';';
  }

  [[gnu::noinline]] Token lex() {
    Token t;
    // After the first failure each further call yields an Error token without moving on, so loops
    // that stop on Error end quickly and no later text is interpreted.
    if (failed_ || !skip_space()) {
      t.kind = Tok::Error;
      t.begin = t.end = static_cast<std::uint32_t>(pos_);
      return t;
    }
    t.begin = static_cast<std::uint32_t>(pos_);
    if (pos_ >= src_.size()) {
      t.kind = Tok::Eof;
      t.end = t.begin;
      return t;
    }
    unsigned char c = static_cast<unsigned char>(src_[pos_]);
    if (c == '(') {
      ++pos_;
      // Parentheses are what drives parse_folded's recursion, so refusing the token here stops the
      // parser before it can descend further. skip_rest_fast applies the same limit to the
      // parentheses it scans itself.
      if (++depth_ > kMaxParenDepth) {
        fail(t.begin, "nesting too deep");
        t.kind = Tok::Error;
        return t;
      }
      t.kind = Tok::LParen;
    } else if (c == ')') {
      ++pos_;
      --depth_;
      t.kind = Tok::RParen;
    } else if (c == '"') {
      if (!lex_string()) {
        t.kind = Tok::Error;
        return t;
      }
      t.kind = Tok::String;
    } else if (is_idchar(c)) {
      while (pos_ < src_.size() && is_idchar(static_cast<unsigned char>(src_[pos_]))) ++pos_;
      std::size_t len = pos_ - t.begin;
      if (c == '$') {
        // An identifier needs at least one character after the $.
        t.kind = len > 1 ? Tok::Id : Tok::Reserved;
      } else if (c >= 'a' && c <= 'z') {
        t.kind = Tok::Keyword;
      } else if (is_digit(static_cast<char>(c)) || c == '+' || c == '-') {
        // A sign also leads here, so -inf and +nan are Number tokens while plain inf and nan are
        // Keywords. parse_float_token accepts both kinds for that reason.
        t.kind = Tok::Number;
      } else {
        t.kind = Tok::Reserved;
      }
    } else {
      fail(t.begin, "unexpected character");
      t.kind = Tok::Error;
      return t;
    }
    t.end = static_cast<std::uint32_t>(pos_);
    if (t.kind != Tok::LParen && t.kind != Tok::RParen && !atom_ends_cleanly()) {
      fail(t.begin, "malformed token");
      t.kind = Tok::Error;
    }
    return t;
  }

  // Scans a string literal at pos_, checking escapes and UTF-8; decoding happens when the value is used.
  bool lex_string() {
    // On success pos_ is just past the closing quote. decode_string relies on the checks made here
    // and does no bounds tests of its own, so an escape form accepted in one function must be
    // handled in the other.
    std::size_t start = pos_;
    ++pos_;
    const std::size_t n = src_.size();
    auto bytes = reinterpret_cast<const unsigned char*>(src_.data());
    while (true) {
      if (pos_ >= n) return fail(static_cast<std::uint32_t>(start), "unterminated string");
      unsigned char c = bytes[pos_];
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c < 0x20 || c == 0x7F) return fail(static_cast<std::uint32_t>(pos_), "illegal character in string");
      if (c == '\\') {
        if (pos_ + 1 >= n) return fail(static_cast<std::uint32_t>(start), "unterminated string");
        char e = src_[pos_ + 1];
        if (e == 't' || e == 'n' || e == 'r' || e == '"' || e == '\'' || e == '\\') {
          pos_ += 2;
        } else if (e == 'u') {
          std::size_t p = pos_ + 2;
          if (p >= n || src_[p] != '{') return fail(static_cast<std::uint32_t>(pos_), "malformed unicode escape");
          ++p;
          std::uint32_t cp = 0;
          std::size_t digits = 0;
          bool too_big = false;
          while (p < n && hex_value(src_[p]) >= 0) {
            cp = cp * 16 + static_cast<std::uint32_t>(hex_value(src_[p]));
            if (cp > 0x10FFFF) too_big = true;
            // Pinning cp just above the Unicode range stops the multiplication from wrapping on
            // long digit runs, and too_big remembers the verdict. Scanning goes on so that the
            // closing brace is still looked for.
            if (too_big) cp = 0x110000;
            ++digits;
            ++p;
            // An underscore is stepped over only when a hex digit follows. Otherwise the loop
            // stops on it and the test for the brace fails, so doubled and trailing underscores
            // are rejected.
            if (p < n && src_[p] == '_' && p + 1 < n && hex_value(src_[p + 1]) >= 0) ++p;
          }
          // Surrogate code points D800 to DFFF are refused along with values above 10FFFF, as
          // neither can be encoded in UTF-8.
          if (digits == 0 || p >= n || src_[p] != '}' || too_big || (cp >= 0xD800 && cp < 0xE000)) {
            return fail(static_cast<std::uint32_t>(pos_), "malformed unicode escape");
          }
          pos_ = p + 1;
        } else if (hex_value(e) >= 0 && pos_ + 2 < n && hex_value(src_[pos_ + 2]) >= 0) {
          pos_ += 3;
        } else {
          return fail(static_cast<std::uint32_t>(pos_), "unknown escape sequence in string");
        }
      } else if (c < 0x80) {
        ++pos_;
      } else {
        char32_t decoded;
        std::size_t len = base::decode_utf8(std::string_view(reinterpret_cast<const char*>(bytes), n), pos_, decoded);
        if (len == 0) return fail(static_cast<std::uint32_t>(pos_), "malformed UTF-8 encoding in string");
        pos_ += len;
      }
    }
  }

  // Appends the decoded bytes of a string token (already checked by the lexer).
  void decode_string(const Token& t, std::string& out) const {
    // Cuts off the two quotes. The output is appended to, which is how several adjacent string
    // tokens of a data segment become one byte run.
    std::string_view s = src_.substr(t.begin + 1, t.end - t.begin - 2);
    for (std::size_t i = 0; i < s.size();) {
      char c = s[i];
      if (c != '\\') {
        out.push_back(c);
        ++i;
        continue;
      }
      char e = s[i + 1];
      switch (e) {
        case 't': out.push_back('\t'); i += 2; break;
        case 'n': out.push_back('\n'); i += 2; break;
        case 'r': out.push_back('\r'); i += 2; break;
        case '"': out.push_back('"'); i += 2; break;
        case '\'': out.push_back('\''); i += 2; break;
        case '\\': out.push_back('\\'); i += 2; break;
        case 'u': {
          // Skips the three characters of the backslash, u and opening brace. The loop can run to
          // the closing brace without a length test because the lexer has already found one.
          std::size_t p = i + 3;
          std::uint32_t cp = 0;
          while (s[p] != '}') {
            if (s[p] != '_') cp = cp * 16 + static_cast<std::uint32_t>(hex_value(s[p]));
            ++p;
          }
          i = p + 1;
          base::append_utf8(out, static_cast<char32_t>(cp));
          break;
        }
        default:
          // Two hex digits give one raw byte: \41 becomes 0x41. Such bytes can form invalid UTF-8
          // even though the literal itself is well formed, so parse_name checks names again after
          // decoding.
          out.push_back(static_cast<char>(hex_value(e) * 16 + hex_value(s[i + 2])));
          i += 3;
          break;
      }
    }
  }

  // Rewinds to the start of the text for a pass and fills the two-token window. From here on cur_
  // is the token under inspection, nxt_ the one after it, and pos_ lies past both.
  void reset() {
    pos_ = 0;
    depth_ = 0;
    cur_ = lex();
    nxt_ = lex();
  }
  // Lexes one token ahead of what is consumed, so a lexical error in nxt_ sets failed_ while cur_
  // is still good. Code that finishes a step successfully may therefore still have to look at
  // failed_.
  void advance() {
    cur_ = nxt_;
    nxt_ = lex();
  }
  bool at(Tok k) const { return cur_.kind == k; }
  bool at_keyword(std::string_view kw) const { return cur_.kind == Tok::Keyword && text(cur_) == kw; }
  // `(kw` at the current position.
  bool at_open(std::string_view kw) const {
    // Looks at both tokens without consuming either, which lets callers choose between (param,
    // (result, (then and an ordinary folded instruction before committing.
    return cur_.kind == Tok::LParen && nxt_.kind == Tok::Keyword && text(nxt_) == kw;
  }
  [[gnu::noinline]] bool expect(Tok k, std::string_view what) {
    // An Error token already has its message stored by the lexer, so no new one is built.
    if (cur_.kind != k) return cur_.kind == Tok::Error ? false : fail_tok(cur_, std::string("expected ") + std::string(what));
    advance();
    return true;
  }
  bool expect_lparen() { return expect(Tok::LParen, "'('"); }
  bool expect_rparen() { return expect(Tok::RParen, "')'"); }
  bool expect_keyword(std::string_view kw) {
    if (!at_keyword(kw)) return fail_tok(cur_, "expected '" + std::string(kw) + "'");
    advance();
    return true;
  }
  // Consumes the parenthesis and the keyword, and leaves the matching closing parenthesis to the
  // caller.
  [[gnu::noinline]] bool open(std::string_view kw) {
    if (!at_open(kw)) return fail_tok(cur_, "expected '(" + std::string(kw) + "'");
    advance();
    advance();
    return true;
  }
  // Consumes tokens up to and including the ')' that closes the current list.
  bool skip_rest() {
    // The opening parenthesis of the current list must already have been consumed. depth counts
    // only lists opened since then, so the closing parenthesis met at depth zero is the one
    // wanted.
    int depth = 0;
    while (true) {
      if (cur_.kind == Tok::Eof) return fail_here("unexpected end of input, expected ')'");
      if (cur_.kind == Tok::Error) return false;
      if (cur_.kind == Tok::LParen) ++depth;
      if (cur_.kind == Tok::RParen) {
        if (depth == 0) {
          advance();
          return true;
        }
        --depth;
      }
      advance();
    }
  }

  // Same as skip_rest, but scans raw bytes past the two lexed tokens: the first pass only needs to find where a
  // field ends (minding strings and comments), and the second pass lexes and checks everything it skips.
  bool skip_rest_fast() {
    // cur_ and nxt_ were lexed before the raw scan starts at pos_, so their parentheses are
    // counted first. If the list already closes within them, the raw scan would begin too late,
    // and the token-based version takes over.
    int d = 0;
    for (const Token* t : {&cur_, &nxt_}) {
      if (t->kind == Tok::Error) return false;
      if (t->kind == Tok::Eof) return fail(t->begin, "unexpected end of input, expected ')'");
      if (t->kind == Tok::LParen) ++d;
      if (t->kind == Tok::RParen && d-- == 0) return skip_rest();  // the list ends within the lexed tokens
    }
    const std::size_t n = src_.size();
    int raw = 0;  // net parentheses seen by the raw scan
    while (true) {
      if (pos_ >= n) return fail(static_cast<std::uint32_t>(n), "unexpected end of input, expected ')'");
      char c = src_[pos_];
      if (c == '"') {
        for (++pos_; pos_ < n && src_[pos_] != '"'; ++pos_) {
          // Steps over the escaped character so that \" does not end the string. This can move
          // pos_ past the end of the text, which the min below corrects.
          if (src_[pos_] == '\\') ++pos_;
        }
        pos_ = std::min(pos_ + 1, n);
      } else if (c == ';' && pos_ + 1 < n && src_[pos_ + 1] == ';') {
        while (pos_ < n && src_[pos_] != '\n') ++pos_;
      } else if (c == '(' && pos_ + 1 < n && src_[pos_ + 1] == ';') {
        // Block comments go through skip_space, which handles nesting and reports an unterminated
        // one. It may also skip whitespace and further comments after it, which does no harm here.
        if (!skip_space()) return false;
      } else if (c == '(') {
        ++pos_;
        ++raw;
        if (++d > kMaxParenDepth) return fail(static_cast<std::uint32_t>(pos_ - 1), "nesting too deep");
      } else if (c == ')') {
        ++pos_;
        --raw;
        if (d-- == 0) break;
      } else {
        ++pos_;
      }
    }
    // lex() did not see the parentheses of the raw scan, so depth_ has to be corrected by their
    // net count before lexing resumes. Those in the two lexed tokens were already counted.
    depth_ += raw;
    // The old window lies inside the skipped text, so both tokens are replaced. The final test of
    // failed_ is needed because either of these calls may hit a lexical error.
    cur_ = lex();
    nxt_ = lex();
    return !failed_;
  }

  // ---------------------------------------------------------------- literals

  // Digits with single underscores between them; base 10 or 16. Returns false on bad syntax; *overflow set when
  // the value exceeds 64 bits.
  static bool scan_digits(std::string_view s, bool hex, std::uint64_t& value, bool& overflow) {
    // Accepts 1_000 but not _1, 1__0 or 1_. An underscore needs a digit before it, and the last
    // character must be a digit, which is what the returned prev_digit says.
    if (s.empty()) return false;
    value = 0;
    overflow = false;
    bool prev_digit = false;
    for (char c : s) {
      if (c == '_') {
        if (!prev_digit) return false;
        prev_digit = false;
        continue;
      }
      int d = hex ? hex_value(c) : (is_digit(c) ? c - '0' : -1);
      if (d < 0) return false;
      std::uint64_t base = hex ? 16 : 10;
      // Tests before multiplying whether value * base + d would exceed 64 bits. In base 10 with
      // value 1844674407370955161, a digit 5 gives exactly 2^64 - 1 and passes, while a digit 6
      // sets overflow. The scan continues so that bad syntax further on is still reported as such.
      if (value > (UINT64_MAX - static_cast<std::uint64_t>(d)) / base) overflow = true;
      value = value * base + static_cast<std::uint64_t>(d);
      prev_digit = true;
    }
    return prev_digit;
  }

  // Unsigned magnitude of an integer token; sign reported separately.
  bool parse_magnitude(std::string_view s, bool& negative, bool& has_sign, std::uint64_t& mag, bool& overflow) {
    // has_sign is kept apart from negative because an index may carry no sign at all, not even a
    // plus, while an integer constant may.
    negative = has_sign = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
      has_sign = true;
      negative = s[0] == '-';
      s.remove_prefix(1);
    }
    // The prefix is matched in lower case only; 0X stops at the X and counts as malformed.
    bool hex = s.size() >= 2 && s[0] == '0' && s[1] == 'x';
    if (hex) s.remove_prefix(2);
    return scan_digits(s, hex, mag, overflow);
  }

  // Used for indices, limits, labels, offsets and alignments, with what naming the item in the
  // message. The token is not consumed, so the caller advances. Whether an index actually exists
  // is not checked here.
  bool parse_u32_token(const Token& t, std::uint32_t& out, std::string_view what = "index") {
    if (t.kind != Tok::Number) return fail_tok(t, "expected " + std::string(what));
    bool neg, sign, overflow;
    std::uint64_t v;
    if (!parse_magnitude(text(t), neg, sign, v, overflow) || sign) return fail_tok(t, "malformed " + std::string(what));
    if (overflow || v > UINT32_MAX) return fail(t.begin, std::string(what) + " out of range");
    out = static_cast<std::uint32_t>(v);
    return true;
  }

  // iN literal: up to 2^N-1 unsigned, down to -2^(N-1) negative. An explicit '+' takes the unsigned range, as the
  // reference interpreter and wabt both do.
  bool parse_int_token(const Token& t, int bits, std::uint64_t& out) {
    if (t.kind != Tok::Number) return fail_tok(t, "expected integer constant");
    bool neg, sign, overflow;
    std::uint64_t v;
    if (!parse_magnitude(text(t), neg, sign, v, overflow)) return fail_tok(t, "malformed integer constant");
    // For 32 bits the largest value is 4294967295 and the smallest -2147483648. The 64-bit case is
    // written separately because shifting by 64 would be undefined.
    const std::uint64_t umax = bits == 64 ? UINT64_MAX : (std::uint64_t{1} << bits) - 1;
    const std::uint64_t half = std::uint64_t{1} << (bits - 1);
    bool ok = !overflow && (neg ? v <= half : v <= umax);
    if (!ok) return fail(t.begin, "integer constant out of range");
    // Two's complement negation done in unsigned arithmetic, which is well defined even for the
    // smallest value. For 32 bits the upper half is then cleared, so -1 yields 0xFFFFFFFF.
    out = neg ? (~v + 1) : v;
    if (bits == 32) out &= 0xFFFFFFFFu;
    return true;
  }

  // Float literal to its bit pattern. bits = 32 or 64.
  bool parse_float_token(const Token& t, int bits, std::uint64_t& out) {
    // Works in three stages: the special names are turned into bit patterns directly, the grammar
    // of a number is checked while a copy without underscores is built, and the copy is converted.
    // The token is not consumed.
    if (t.kind != Tok::Number && t.kind != Tok::Keyword) return fail_tok(t, "expected float constant");
    std::string_view s = text(t);
    const int mant_bits = bits == 32 ? 23 : 52;
    const std::uint64_t sign_bit = std::uint64_t{1} << (bits - 1);
    const std::uint64_t exp_mask = bits == 32 ? 0x7F800000u : 0x7FF0000000000000u;
    bool neg = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
      neg = s[0] == '-';
      s.remove_prefix(1);
    }
    const std::uint64_t sign = neg ? sign_bit : 0;
    if (s == "inf") {
      out = sign | exp_mask;
      return true;
    }
    if (s == "nan") {
      // Plain nan sets the top significand bit alone, the canonical quiet NaN: 0x7FC00000 for 32
      // bits.
      out = sign | exp_mask | (std::uint64_t{1} << (mant_bits - 1));
      return true;
    }
    if (s.starts_with("nan:0x")) {
      std::uint64_t payload;
      bool overflow;
      if (!scan_digits(s.substr(6), true, payload, overflow)) return fail_tok(t, "malformed float constant");
      // A zero payload with all exponent bits set would encode infinity, and a payload of 2^23 or
      // more (2^52 for 64 bits) would spill into the exponent.
      if (overflow || payload == 0 || payload >= (std::uint64_t{1} << mant_bits)) {
        return fail(t.begin, "NaN payload out of range");
      }
      out = sign | exp_mask | payload;
      return true;
    }
    // Check the grammar strictly, building an underscore-free copy for strtod.
    bool hex = s.size() >= 2 && s[0] == '0' && s[1] == 'x';
    // A member instead of a local, so that modules with many float constants reuse one allocation.
    auto& buf = float_buf_;
    buf.clear();
    if (neg) buf.push_back('-');
    std::size_t i = 0;
    if (hex) {
      buf += "0x";
      i = 2;
    }
    auto digit_ok = [hex](char c) { return hex ? hex_value(c) >= 0 : is_digit(c); };
    // Reads num (digits with single separating underscores); returns digit count.
    auto read_num = [&](bool is_hex_digits) -> int {
      // Copies digits from position i into buf and stops at the first character that is neither a
      // digit nor an underscore. It returns -1 when an underscore is not placed between two
      // digits, which callers must tell apart from a count of zero.
      int count = 0;
      bool prev_digit = false;
      while (i < s.size()) {
        char c = s[i];
        if (c == '_') {
          if (!prev_digit || i + 1 >= s.size() ||
              !(is_hex_digits ? hex_value(s[i + 1]) >= 0 : is_digit(s[i + 1]))) {
            return -1;
          }
          prev_digit = false;
          ++i;
          continue;
        }
        if (!(is_hex_digits ? hex_value(c) >= 0 : is_digit(c))) break;
        buf.push_back(c);
        prev_digit = true;
        ++count;
        ++i;
      }
      return count;
    };
    int int_digits = read_num(hex);
    // At least one digit must come before the point, so .5 is rejected. After the point digits are
    // optional, so 1. is accepted.
    if (int_digits <= 0) return fail_tok(t, "malformed float constant");
    if (i < s.size() && s[i] == '.') {
      buf.push_back('.');
      ++i;
      if (i < s.size() && digit_ok(s[i])) {
        if (read_num(hex) < 0) return fail_tok(t, "malformed float constant");
      } else if (i < s.size() && s[i] == '_') {
        return fail_tok(t, "malformed float constant");
      }
    }
    if (i < s.size() && (hex ? (s[i] == 'p' || s[i] == 'P') : (s[i] == 'e' || s[i] == 'E'))) {
      buf.push_back(s[i]);
      ++i;
      if (i < s.size() && (s[i] == '+' || s[i] == '-')) buf.push_back(s[i++]);
      // The exponent is read as decimal digits for hexadecimal floats too, and it may not be
      // empty.
      if (read_num(false) <= 0) return fail_tok(t, "malformed float constant");
    } else if (hex) {
      // Appends a neutral exponent when none is written, so 0x1.8 reaches hex_float_bits as
      // 0x1.8p0.
      buf += "p0";
    }
    if (i != s.size()) return fail_tok(t, "malformed float constant");

    if (hex) {
      std::uint64_t magnitude;
      // The sign is stripped because hex_float_bits expects 0x at the very start. It is put back
      // through the sign bit, which also keeps -0x0 negative.
      if (!hex_float_bits(std::string_view(buf).substr(neg ? 1 : 0), mant_bits, bits == 32 ? 8 : 11, magnitude)) {
        return fail(t.begin, "float constant out of range");
      }
      out = sign | magnitude;
      return true;
    }
    // Decimal: strtod/strtof in the "C" locale, which round correctly.
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    // For decimals buf still has its minus sign, so the result carries it and sign is not applied
    // a second time. strtod's own idea of the locale is avoided because a comma locale would stop
    // at the decimal point.
    char* end = nullptr;
    if (bits == 32) {
      float f = strtof_l(buf.c_str(), &end, c_locale);
      // The name inf was handled above, so an infinite result here means the number was too large.
      // Underflow is accepted and gives a subnormal or zero.
      if (std::isinf(f)) return fail(t.begin, "float constant out of range");
      std::uint32_t u;
      std::memcpy(&u, &f, 4);
      out = u;
    } else {
      double d = strtod_l(buf.c_str(), &end, c_locale);
      if (std::isinf(d)) return fail(t.begin, "float constant out of range");
      std::memcpy(&out, &d, 8);
    }
    if (end != buf.c_str() + buf.size()) return fail_tok(t, "malformed float constant");
    return true;
  }

  // ---------------------------------------------------------------- names and indices

  bool bind(Space space, const Token& id, std::uint32_t index) {
    // The map keeps a view of the identifier in the source text, so nothing is copied. Each index
    // space has its own map, so a function and a global may share a name.
    auto [it, inserted] = spaces_[space].names.emplace(text(id), index);
    if (!inserted) return fail(id.begin, "duplicate " + std::string(kSpaceNames[space]) + " " + std::string(text(id)));
    return true;
  }

  // Optional `$id` at the current position; returns the token (kind Eof when absent).
  Token take_id() {
    // Copies the token before advancing, since advance() overwrites cur_.
    Token t;
    if (cur_.kind == Tok::Id) {
      t = cur_;
      advance();
    }
    return t;
  }

  bool at_index() const { return cur_.kind == Tok::Id || cur_.kind == Tok::Number; }

  bool parse_index(Space space, std::uint32_t& out) {
    if (cur_.kind == Tok::Id) {
      // Names can refer to fields further down because the maps are complete before the second
      // pass makes its first lookup. Numeric indices pass through without comparison to the count,
      // leaving that to the validator.
      auto& names = spaces_[space].names;
      auto it = names.find(text(cur_));
      if (it == names.end()) return fail_here("unknown " + std::string(kSpaceNames[space]) + " " + std::string(text(cur_)));
      out = it->second;
      advance();
      return true;
    }
    if (cur_.kind == Tok::Number) {
      if (!parse_u32_token(cur_, out)) return false;
      advance();
      return true;
    }
    return fail_tok(cur_, "expected " + std::string(kSpaceNames[space]) + " index");
  }

  bool parse_local_index(std::uint32_t& out) {
    // Locals have a separate map that is rebuilt for each function: parse_type_use adds the named
    // parameters and parse_func_field the named locals.
    if (cur_.kind == Tok::Id) {
      auto it = local_names_.find(text(cur_));
      if (it == local_names_.end()) return fail_here("unknown local " + std::string(text(cur_)));
      out = it->second;
      advance();
      return true;
    }
    if (cur_.kind == Tok::Number) {
      if (!parse_u32_token(cur_, out)) return false;
      advance();
      return true;
    }
    return fail_tok(cur_, "expected local index");
  }

  bool parse_label(std::uint32_t& depth) {
    if (cur_.kind == Tok::Id) {
      std::string_view name = text(cur_);
      auto it = label_names_.find(name);
      if (it == label_names_.end()) return fail_here("unknown label " + std::string(name));
      // The map holds one plus the stack position, so the innermost label of n open ones gives n -
      // n = 0, and the outermost gives n - 1. Those are the relative depths a branch encodes.
      // Numeric labels are already relative and are used as written.
      depth = static_cast<std::uint32_t>(labels_.size() - it->second);
      advance();
      return true;
    }
    if (cur_.kind == Tok::Number) {
      if (!parse_u32_token(cur_, depth, "label")) return false;
      advance();
      return true;
    }
    return fail_tok(cur_, "expected label");
  }

  // ---------------------------------------------------------------- types

  bool parse_valtype(std::uint8_t& out) {
    if (cur_.kind == Tok::Keyword) {
      std::string_view k = text(cur_);
      if (k == "i32") out = kI32;
      else if (k == "i64") out = kI64;
      else if (k == "f32") out = kF32;
      else if (k == "f64") out = kF64;
      else if (k == "funcref") out = kFuncRef;
      else if (k == "externref") out = kExternRef;
      else if (k == "v128") return fail_here("SIMD (v128) is not supported");
      else return fail_tok(cur_, "expected value type");
      advance();
      return true;
    }
    // Recognises the (ref ...) form just to give a clearer message than a general type error.
    if (cur_.kind == Tok::LParen && nxt_.kind == Tok::Keyword && text(nxt_) == "ref") {
      return fail(nxt_.begin, "typed function references are not supported");
    }
    return fail_tok(cur_, "expected value type");
  }

  bool parse_reftype(std::uint8_t& out) {
    if (at_keyword("funcref")) out = kFuncRef;
    else if (at_keyword("externref")) out = kExternRef;
    else return fail_tok(cur_, "expected reference type");
    advance();
    return true;
  }

  // ref.null names its type as func or extern, unlike tables and segments, which use funcref and
  // externref. The encoded bytes are the same.
  bool parse_heaptype(std::uint8_t& out) {
    if (at_keyword("func")) out = kFuncRef;
    else if (at_keyword("extern")) out = kExternRef;
    else return fail_tok(cur_, "expected heap type");
    advance();
    return true;
  }

  // `(param ...)*` `(result ...)*` in that order. Named parameters are allowed only with `allow_names` (block types
  // and call_indirect take none) and bound as locals with `bind_names` (function definitions).
  bool parse_params_results(FuncType& ft, bool allow_names, bool bind_names) {
    while (at_open("param")) {
      advance();
      advance();
      if (cur_.kind == Tok::Id) {
        if (!allow_names) return fail_here("unexpected parameter name");
        Token id = cur_;
        advance();
        std::uint8_t vt;
        if (!parse_valtype(vt)) return false;
        if (bind_names) {
          // The index is the number of parameters seen so far, read before the new type is added,
          // so names and positions stay in step when named and unnamed groups are mixed.
          auto [it, inserted] = local_names_.emplace(text(id), static_cast<std::uint32_t>(ft.params.size()));
          if (!inserted) return fail(id.begin, "duplicate local " + std::string(text(id)));
        }
        ft.params.push_back(static_cast<char>(vt));
      } else {
        // An unnamed group may list several types or none, while a named one takes exactly one. At
        // the end of input or on a bad token parse_valtype fails, so the loop cannot run on.
        while (!at(Tok::RParen)) {
          std::uint8_t vt;
          if (!parse_valtype(vt)) return false;
          ft.params.push_back(static_cast<char>(vt));
        }
      }
      if (!expect_rparen()) return false;
    }
    while (at_open("result")) {
      advance();
      advance();
      while (!at(Tok::RParen)) {
        std::uint8_t vt;
        if (!parse_valtype(vt)) return false;
        ft.results.push_back(static_cast<char>(vt));
      }
      if (!expect_rparen()) return false;
    }
    // Without this check the misplaced group would be left for the caller, which would report it
    // less clearly as an unexpected token.
    if (at_open("param")) return fail(nxt_.begin, "parameter declared after result");
    return true;
  }

  std::uint32_t intern_type(const FuncType& ft) {
    // Returns the index of an equal signature or appends a new type. This runs in the second pass,
    // after all explicit type fields are registered, so implicit types come behind them and
    // explicit indices do not shift. With equal explicit types, the first index is used.
    type_key(ft, key_buf_);
    auto it = type_lookup_.find(key_buf_);
    if (it != type_lookup_.end()) return it->second;
    auto index = static_cast<std::uint32_t>(types_.size());
    types_.push_back(ft);
    type_lookup_.emplace(key_buf_, index);
    return index;
  }

  // typeuse: `(type x)? (param ...)* (result ...)*`. Returns the type index and the number of parameters (the
  // first local indices). The referenced type is compared, never copied: a large type used many times stays cheap.
  bool parse_type_use(std::uint32_t& index, std::uint32_t& param_count, bool allow_names, bool bind_names) {
    // The buffer is shared with parse_block_type, so its content is valid only until the next
    // signature is parsed. Reuse avoids an allocation for each function and block.
    FuncType& sig = sig_buf_;
    sig.params.clear();
    sig.results.clear();
    bool explicit_type = false;
    Token type_tok;
    if (at_open("type")) {
      advance();
      advance();
      type_tok = cur_;
      if (!parse_index(kType, index) || !expect_rparen()) return false;
      explicit_type = true;
    }
    if (!parse_params_results(sig, allow_names, bind_names)) return false;
    if (explicit_type) {
      // types_ also holds signatures interned so far in this pass, so a numeric index can name an
      // implicit type once that type has been added.
      if (index >= types_.size()) {
        // A bare reference to a type that does not exist is left for the validator to reject; with an inline
        // signature there is nothing to check it against, which the text format treats as malformed.
        if (!sig.params.empty() || !sig.results.empty()) return fail(type_tok.begin, "unknown type");
        param_count = 0;
        return true;
      }
      {
        if (sig.params.empty() && sig.results.empty()) {
          // The parameters of the referenced type still occupy the first local indices.
          param_count = static_cast<std::uint32_t>(types_[index].params.size());
          return true;
        }
        if (!(sig == types_[index])) {
          return fail(type_tok.begin, "inline function type does not match the referenced type");
        }
      }
      param_count = static_cast<std::uint32_t>(sig.params.size());
      return true;
    }
    param_count = static_cast<std::uint32_t>(sig.params.size());
    index = intern_type(sig);
    return true;
  }

  // ---------------------------------------------------------------- instructions

  void emit_op(std::uint32_t code) {
    // Table codes above 0xFF come from fc(). 0xFC0A, for memory.copy, is written as FC 0A.
    if (code > 0xFF) {
      body_.push_back(0xFC);
      put_u32(body_, code & 0xFF);
    } else {
      body_.push_back(static_cast<std::uint8_t>(code));
    }
  }

  // Block type after `block`/`loop`/`if` and its label: 0x40, a value type, or a type index (as s33).
  [[gnu::noinline]] bool parse_block_type() {
    if (at_open("type")) {
      // params is required by parse_type_use but has no use for a block, because block parameters
      // live on the operand stack and take no local indices.
      std::uint32_t index, params;
      if (!parse_type_use(index, params, false, false)) return false;
      // A referenced type that the short forms can express is written in the short form, as wat2wasm does.
      if (index < types_.size() && types_[index].params.empty() && types_[index].results.size() <= 1) {
        body_.push_back(types_[index].results.empty() ? 0x40 : static_cast<std::uint8_t>(types_[index].results[0]));
      } else {
        put_s64(body_, index);
      }
      return true;
    }
    FuncType& sig = sig_buf_;
    sig.params.clear();
    sig.results.clear();
    if (!parse_params_results(sig, false, false)) return false;
    if (sig.params.empty() && sig.results.empty()) {
      body_.push_back(0x40);
    } else if (sig.params.empty() && sig.results.size() == 1) {
      body_.push_back(static_cast<std::uint8_t>(sig.results[0]));
    } else {
      // Type indices in this position are signed numbers. Index 64 must become C0 00: the unsigned
      // form 40 would be read as the empty block type.
      put_s64(body_, intern_type(sig));
    }
    return true;
  }

  // Named labels are found through label_names_ (name → 1 + stack position of the innermost one), so branch
  // targets resolve in constant time however deep the nesting.
  [[gnu::noinline]] bool push_label(Token id, bool is_if) {
    if (labels_.size() >= kMaxLabelDepth) return fail_here("blocks nested too deeply");
    Label l{id.kind == Tok::Id ? text(id) : std::string_view{}, is_if, false, 0};
    if (!l.name.empty()) {
      // With two nested blocks named $l, the outer stores 1 with shadowed 0, and the inner stores
      // 2 with shadowed 1. try_emplace returns the existing entry when the name is taken, and its
      // old value is saved before being replaced.
      auto [it, inserted] = label_names_.try_emplace(l.name, 0);
      l.shadowed = it->second;
      it->second = static_cast<std::uint32_t>(labels_.size() + 1);
    }
    labels_.push_back(l);
    return true;
  }

  void pop_label() {
    // Undoes push_label: the name goes back to the enclosing block that also uses it, or is
    // removed if there is none. The label is read through a reference, so pop_back must come last.
    const Label& l = labels_.back();
    if (!l.name.empty()) {
      if (l.shadowed == 0) label_names_.erase(l.name);
      else label_names_[l.name] = l.shadowed;
    }
    labels_.pop_back();
  }

  void clear_labels() {
    labels_.clear();
    label_names_.clear();
    pending_.clear();
  }

  // Optional label after `end`/`else`: must repeat the block's own label.
  [[gnu::noinline]] bool check_end_label(const Label& l) {
    if (cur_.kind != Tok::Id) return true;
    // An unnamed block has an empty name, so writing an identifier after its end is an error as
    // well.
    if (l.name != text(cur_)) return fail_here("mismatching label " + std::string(text(cur_)));
    advance();
    return true;
  }

  bool parse_memarg(const OpInfo& op) {
    std::uint64_t offset = 0;
    std::uint32_t align_log2 = op.align;
    if (cur_.kind == Tok::Keyword && text(cur_).starts_with("offset=")) {
      Token t = cur_;
      // The lexer delivers offset=16 as one keyword. Moving begin past the seven characters of the
      // prefix and changing the kind turns the copy into a number token that parse_u32_token
      // accepts; cur_ itself stays unchanged.
      t.begin += 7;
      t.kind = Tok::Number;
      std::uint32_t v;
      if (text(t).empty() || text(t)[0] == '+' || text(t)[0] == '-') return fail_here("malformed offset");
      if (!parse_u32_token(t, v, "offset")) return false;
      offset = v;
      advance();
    }
    if (cur_.kind == Tok::Keyword && text(cur_).starts_with("align=")) {
      Token t = cur_;
      t.begin += 6;
      t.kind = Tok::Number;
      std::uint32_t v;
      if (text(t).empty() || text(t)[0] == '+' || text(t)[0] == '-') return fail_here("malformed alignment");
      if (!parse_u32_token(t, v, "alignment")) return false;
      // The encoding stores the exponent, so only powers of two can be expressed: align=8 is
      // written as 3. Zero is excluded separately because v & (v - 1) is zero for it too.
      if (v == 0 || (v & (v - 1)) != 0) return fail_here("alignment must be a power of two");
      align_log2 = static_cast<std::uint32_t>(std::countr_zero(v));
      advance();
    }
    // The text gives the offset first, the binary the alignment. i32.load offset=4 thus becomes 28
    // 02 04, with the natural alignment 2 filled in.
    put_u32(body_, align_log2);
    put_u32(body_, offset);
    return true;
  }

  // Opcode and immediates of a plain (non-structured) instruction at cur_ (a keyword).
  // Kept out of line (like the other helpers below) so the recursive folded-instruction frames stay small.
  [[gnu::noinline]] bool parse_plain(const OpInfo& op) {
    // Writes the opcode first and then the immediates in binary order, which for several
    // instructions differs from text order. op refers to the static table, so it outlives the
    // token consumed here.
    advance();
    emit_op(op.code);
    ++instr_count_;
    // The marker is cleared for each instruction and set again below for ref.func, so it describes
    // the latest instruction and not an earlier one.
    last_ref_func_ = -1;
    switch (op.imm) {
      case Imm::None:
        return true;
      case Imm::MemArg:
        return parse_memarg(op);
      case Imm::I32:
      case Imm::I64: {
        std::uint64_t v;
        if (!parse_int_token(cur_, op.imm == Imm::I32 ? 32 : 64, v)) return false;
        advance();
        // Sign-extends from 32 bits first, so that 4294967295 and -1 both encode as the single
        // byte 7F.
        if (op.imm == Imm::I32) put_s64(body_, static_cast<std::int32_t>(static_cast<std::uint32_t>(v)));
        else put_s64(body_, static_cast<std::int64_t>(v));
        return true;
      }
      case Imm::F32:
      case Imm::F64: {
        std::uint64_t bits;
        int width = op.imm == Imm::F32 ? 32 : 64;
        if (!parse_float_token(cur_, width, bits)) return false;
        advance();
        // Float constants are stored as raw little-endian bytes, not as LEB128. Working from the
        // bit pattern keeps NaN payloads intact.
        for (int i = 0; i < width / 8; ++i) body_.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
        return true;
      }
      case Imm::Local: {
        std::uint32_t x;
        if (!parse_local_index(x)) return false;
        put_u32(body_, x);
        return true;
      }
      case Imm::Global: {
        std::uint32_t x;
        if (!parse_index(kGlobal, x)) return false;
        put_u32(body_, x);
        return true;
      }
      case Imm::Func: {
        std::uint32_t x;
        if (!parse_index(kFunc, x)) return false;
        put_u32(body_, x);
        // Opcode 0xD2 is ref.func. Remembering its function lets an element segment use plain
        // function indices; a call shares this case but does not qualify.
        if (op.code == 0xD2) last_ref_func_ = x;
        return true;
      }
      case Imm::Label: {
        std::uint32_t d;
        if (!parse_label(d)) return false;
        put_u32(body_, d);
        return true;
      }
      case Imm::BrTable: {
        // For br_table 0 1 2 the targets 00 01 02 are written first and n is 3. The count of
        // non-default targets, 2, is then inserted at count_pos, giving 02 00 01 02.
        std::size_t count_pos = body_.size();
        std::uint32_t n = 0;
        std::uint32_t d;
        // Targets are written first and the count inserted in front afterwards.
        while (at_index()) {
          if (!parse_label(d)) return false;
          put_u32(body_, d);
          ++n;
        }
        if (n == 0) return fail_tok(cur_, "expected label");
        // The last target is the default; the vector holds the others.
        std::vector<std::uint8_t>& b = body_;
        // Five bytes hold any 32-bit value in groups of seven bits.
        std::uint8_t tmp[5];
        std::size_t len = 0;
        std::uint32_t v = n - 1;
        do {
          std::uint8_t byte = v & 0x7F;
          v >>= 7;
          if (v) byte |= 0x80;
          tmp[len++] = byte;
        } while (v);
        b.insert(b.begin() + static_cast<std::ptrdiff_t>(count_pos), tmp, tmp + len);
        return true;
      }
      case Imm::CallIndirect: {
        std::uint32_t table = 0;
        // In the text the optional table comes before the type, but the binary wants the type
        // index first, so both are parsed before either is written.
        if (at_index() && !parse_index(kTable, table)) return false;
        std::uint32_t type_index, params;
        if (!parse_type_use(type_index, params, false, false)) return false;
        put_u32(body_, type_index);
        put_u32(body_, table);
        return true;
      }
      case Imm::Select: {
        if (!at_open("result")) return true;
        FuncType sig;
        if (!parse_params_results(sig, false, false)) return false;
        if (sig.results.empty()) return true;  // `(result)` alone adds nothing
        // The untyped opcode 1B is the last byte in body_ at this point, so it can be replaced by
        // 1C, the form that carries explicit types. This depends on nothing being written between
        // emit_op and here.
        body_.back() = 0x1C;
        put_u32(body_, sig.results.size());
        put_bytes(body_, sig.results);
        return true;
      }
      case Imm::RefNull: {
        std::uint8_t t;
        if (!parse_heaptype(t)) return false;
        body_.push_back(t);
        return true;
      }
      case Imm::TableOpt: {
        std::uint32_t table = 0;
        if (at_index() && !parse_index(kTable, table)) return false;
        put_u32(body_, table);
        return true;
      }
      case Imm::TableCopy: {
        std::uint32_t dst = 0, src = 0;
        // Either both tables are given or neither is: once a first index is present, parse_index
        // insists on the second.
        if (at_index()) {
          if (!parse_index(kTable, dst) || !parse_index(kTable, src)) return false;
        }
        put_u32(body_, dst);
        put_u32(body_, src);
        return true;
      }
      case Imm::TableInit: {
        std::uint32_t table = 0, elem = 0;
        // One index names the segment; two name the table, then the segment.
        if (at_index() && (nxt_.kind == Tok::Id || nxt_.kind == Tok::Number)) {
          if (!parse_index(kTable, table)) return false;
        }
        if (!parse_index(kElem, elem)) return false;
        put_u32(body_, elem);
        put_u32(body_, table);
        return true;
      }
      case Imm::Elem: {
        std::uint32_t x;
        if (!parse_index(kElem, x)) return false;
        put_u32(body_, x);
        return true;
      }
      case Imm::Data: {
        std::uint32_t x;
        if (!parse_index(kData, x)) return false;
        put_u32(body_, x);
        // Instructions that name a data segment need the data count section, since the code
        // section comes before the data section in the binary. assemble() reads this flag.
        uses_data_count_ = true;
        return true;
      }
      case Imm::MemoryInit: {
        std::uint32_t x;
        if (!parse_index(kData, x)) return false;
        put_u32(body_, x);
        body_.push_back(0x00);
        uses_data_count_ = true;
        return true;
      }
      case Imm::ZeroByte:
        body_.push_back(0x00);
        return true;
      case Imm::TwoZeroBytes:
        body_.push_back(0x00);
        body_.push_back(0x00);
        return true;
    }
    return true;
  }

  // Explains why a keyword is not an instruction here. then, else and end get their own message
  // because they are real keywords in the wrong place.
  [[gnu::noinline]] bool unknown_operator(const Token& t) {
    std::string_view name = text(t);
    if (name == "then" || name == "else" || name == "end") return fail(t.begin, "unexpected '" + std::string(name) + "'");
    if (is_simd_name(name)) return fail(t.begin, "SIMD instructions are not supported: " + std::string(name));
    return fail(t.begin, "unknown operator " + std::string(name.substr(0, 60)));
  }

  // A sequence of instructions up to (not including) the closing ')' of the enclosing list, or up to the end of
  // the input for a global expression context. Flat blocks opened here must be closed here.
  bool parse_instrs() {
    // Labels below base belong to enclosing folded blocks. An end or else may not touch them,
    // because those blocks are closed by their parenthesis and not by a keyword.
    const std::size_t base = labels_.size();
    while (true) {
      if (cur_.kind == Tok::Error) return false;
      if (cur_.kind == Tok::RParen || cur_.kind == Tok::Eof) break;
      if (cur_.kind == Tok::LParen) {
        if (!parse_folded()) return false;
        continue;
      }
      if (cur_.kind != Tok::Keyword) return fail_tok(cur_, "expected instruction");
      // A view into the source text, not into the token, so it stays valid after advance().
      std::string_view k = text(cur_);
      if (k == "block" || k == "loop" || k == "if") {
        advance();
        ++instr_count_;
        last_ref_func_ = -1;
        Token id = take_id();
        body_.push_back(k == "block" ? 0x02 : k == "loop" ? 0x03 : 0x04);
        // The label is pushed after the block type is written. From here until the matching end,
        // branches inside count this block as depth 0.
        if (!parse_block_type() || !push_label(id, k == "if")) return false;
        continue;
      }
      if (k == "else") {
        // An else needs an innermost block that was opened in this sequence, is an if, and has no
        // else yet.
        if (labels_.size() <= base || !labels_.back().is_if || labels_.back().in_else) {
          return fail_here("unexpected 'else'");
        }
        advance();
        if (!check_end_label(labels_.back())) return false;
        labels_.back().in_else = true;
        body_.push_back(0x05);
        continue;
      }
      if (k == "end") {
        if (labels_.size() <= base) return fail_here("unexpected 'end'");
        advance();
        if (!check_end_label(labels_.back())) return false;
        pop_label();
        body_.push_back(0x0B);
        continue;
      }
      const OpInfo* op = find_op(k);
      if (!op) return unknown_operator(cur_);
      if (!parse_plain(*op)) return false;
    }
    // Leaving the sequence with flat blocks still open would attach the missing end to the wrong
    // list, so it is reported at the token that closed the sequence.
    if (labels_.size() > base) return fail_tok(cur_, "expected 'end'");
    return true;
  }

  // Moves body_[from, end) onto the pending stack; returns its position there.
  std::size_t defer(std::size_t from) {
    // pending_ works as a stack shared by all nested folded instructions. Operands may push and
    // pop above the returned position but must leave what lies below it alone, which the paired
    // undefer calls ensure.
    std::size_t at = pending_.size();
    pending_.insert(pending_.end(), body_.begin() + static_cast<std::ptrdiff_t>(from), body_.end());
    body_.resize(from);
    return at;
  }
  // Appends the pending bytes from `at` to the code and drops them from the stack.
  void undefer(std::size_t at) {
    body_.insert(body_.end(), pending_.begin() + static_cast<std::ptrdiff_t>(at), pending_.end());
    pending_.resize(at);
  }

  // A folded instruction starting at '('.
  bool parse_folded() {
    advance();  // '('
    if (cur_.kind != Tok::Keyword) {
      if (cur_.kind == Tok::Error) return false;
      return fail_tok(cur_, "expected instruction");
    }
    std::string_view k = text(cur_);
    if (k == "block" || k == "loop") {
      advance();
      ++instr_count_;
      last_ref_func_ = -1;
      Token id = take_id();
      body_.push_back(k == "block" ? 0x02 : 0x03);
      // The body may mix flat and folded instructions. Its final end byte comes from the closing
      // parenthesis, so none is written in the text.
      if (!parse_block_type() || !push_label(id, false) || !parse_instrs()) return false;
      pop_label();
      body_.push_back(0x0B);
      return expect_rparen();
    }
    if (k == "if") {
      advance();
      ++instr_count_;
      last_ref_func_ = -1;
      Token id = take_id();
      // The block type precedes the condition in the text but follows it in the code: it waits on the pending
      // stack while the condition is encoded.
      std::size_t header = body_.size();
      body_.push_back(0x04);
      if (!parse_block_type()) return false;
      std::size_t pending_start = defer(header);
      // Emits the condition while the block's label is not yet pushed, so a branch inside the
      // condition counts depths from the enclosing block. The condition may consist of several
      // folded instructions or be absent.
      while (cur_.kind == Tok::LParen && !at_open("then")) {
        if (!parse_folded()) return false;
      }
      // Puts the if opcode and block type behind the condition. (if (result i32) (local.get 0)
      // (then (i32.const 1)) (else (i32.const 2))) thus becomes 20 00, 04 7F, 41 01, 05, 41 02,
      // 0B.
      undefer(pending_start);
      if (!push_label(id, true)) return false;
      if (!open("then") || !parse_instrs() || !expect_rparen()) return false;
      if (at_open("else")) {
        advance();
        advance();
        body_.push_back(0x05);
        if (!parse_instrs() || !expect_rparen()) return false;
      }
      pop_label();
      body_.push_back(0x0B);
      return expect_rparen();
    }
    const OpInfo* op = find_op(k);
    if (!op) return unknown_operator(cur_);
    // Marks where this operator's bytes begin. For (i32.add (i32.const 1) (i32.const 2)) the byte
    // 6A is written first, set aside while the operands add 41 01 41 02, and then put back behind
    // them.
    std::size_t start = body_.size();
    if (!parse_plain(*op)) return false;
    std::int64_t ref_func = last_ref_func_;
    std::size_t count_before_children = instr_count_;
    if (cur_.kind == Tok::LParen) {
      // Operands come first in the code: the operator waits on the pending stack meanwhile.
      std::size_t pending_start = defer(start);
      while (cur_.kind == Tok::LParen) {
        if (!parse_folded()) return false;
      }
      undefer(pending_start);
    }
    // Operands run through parse_plain too and overwrite the marker. It is restored only when no
    // operand was parsed, so a bare ref.func still counts as one and anything larger does not.
    if (instr_count_ == count_before_children) last_ref_func_ = ref_func;
    else last_ref_func_ = -1;
    return expect_rparen();
  }

  // A constant expression (global initialiser, offset, element item) encoded with its final `end`.
  bool parse_expr(std::vector<std::uint8_t>& out) {
    // Expressions share body_ and the label state with function bodies, so both are cleared first.
    // Clearing the local names makes a named local unknown here. The result is appended to out,
    // not assigned.
    body_.clear();
    clear_labels();
    local_names_.clear();
    instr_count_ = 0;
    last_ref_func_ = -1;
    if (!parse_instrs()) return false;
    body_.push_back(0x0B);
    out.insert(out.end(), body_.begin(), body_.end());
    return true;
  }

  // ---------------------------------------------------------------- module fields: first pass

  enum class FieldKind { Type, Func, Table, Memory, Global, Import, Export, Start, Elem, Data };

  bool field_kind(std::string_view k, FieldKind& kind) {
    // Leaves kind untouched for an unknown keyword, so the result must be checked unless the
    // keyword is already known to be valid.
    if (k == "type") kind = FieldKind::Type;
    else if (k == "func") kind = FieldKind::Func;
    else if (k == "table") kind = FieldKind::Table;
    else if (k == "memory") kind = FieldKind::Memory;
    else if (k == "global") kind = FieldKind::Global;
    else if (k == "import") kind = FieldKind::Import;
    else if (k == "export") kind = FieldKind::Export;
    else if (k == "start") kind = FieldKind::Start;
    else if (k == "elem") kind = FieldKind::Elem;
    else if (k == "data") kind = FieldKind::Data;
    else return false;
    return true;
  }

  // Positions the lexer at the first field; handles the optional `(module $id? ...)` wrapper.
  bool begin_fields() {
    // Both passes start here, so they see the same tokens in the same order. The module's own name
    // is consumed and dropped.
    reset();
    wrapped_ = false;
    if (at_open("module")) {
      advance();
      advance();
      wrapped_ = true;
      if (cur_.kind == Tok::Id) advance();
    }
    return !failed_;
  }

  bool end_fields() {
    if (wrapped_) {
      if (!expect_rparen()) return false;
    }
    if (cur_.kind != Tok::Eof) {
      if (cur_.kind == Tok::Error) return false;
      return fail_tok(cur_, "unexpected text after the module");
    }
    return true;
  }

  // Inside (module ...) the fields end at its closing parenthesis; a bare sequence ends with the
  // text. A stray closing parenthesis in a bare sequence is therefore not an end and is reported
  // as an unexpected token.
  bool at_field_end() const { return wrapped_ ? cur_.kind == Tok::RParen : cur_.kind == Tok::Eof; }

  // Imports must precede every function, table, memory and global definition: index spaces list imports first.
  bool note_import(std::uint32_t at) {
    // Indices are handed out in text order, while the binary numbers imports before definitions.
    // The two agree only if no import follows a definition, in any of the four spaces.
    if (defined_any_) return fail(at, std::string("import after ") + std::string(kSpaceNames[first_defined_]));
    return true;
  }
  void note_definition(Space space) {
    // Only the first definition is remembered, because the message names its kind.
    if (!defined_any_) first_defined_ = space;
    defined_any_ = true;
  }

  // Skips `(export "name")*`.
  bool skip_inline_exports() {
    while (at_open("export")) {
      advance();
      advance();
      if (!skip_rest_fast()) return false;
    }
    return true;
  }

  bool first_pass() {
    if (!begin_fields()) return false;
    while (!at_field_end()) {
      if (cur_.kind == Tok::Error) return false;
      // Establishes for the second pass that each field starts with a parenthesis and a keyword.
      if (cur_.kind != Tok::LParen || nxt_.kind != Tok::Keyword) return fail_tok(cur_, "expected module field");
      advance();
      FieldKind kind;
      if (!field_kind(text(cur_), kind)) return fail_tok(cur_, "unknown module field");
      Token field = cur_;
      advance();
      switch (kind) {
        case FieldKind::Type: {
          Token id = take_id();
          auto index = static_cast<std::uint32_t>(types_.size());
          if (id.kind == Tok::Id && !bind(kType, id, index)) return false;
          if (!open("func")) return false;
          FuncType ft;
          // Parameter names are allowed in a type definition but not bound, since they name no
          // locals. The two closing parentheses end the func and the type.
          if (!parse_params_results(ft, true, false) || !expect_rparen() || !expect_rparen()) return false;
          types_.push_back(ft);
          type_key(ft, key_buf_);
          type_lookup_.emplace(key_buf_, index);  // keeps the first (smallest) index of a signature
          break;
        }
        case FieldKind::Func:
        case FieldKind::Table:
        case FieldKind::Memory:
        case FieldKind::Global: {
          Space space = kind == FieldKind::Func ? kFunc : kind == FieldKind::Table ? kTable
                        : kind == FieldKind::Memory ? kMemory : kGlobal;
          Token id = take_id();
          // Binds before counting, so the name gets the index of this field. The second pass
          // advances its own running indices in the same order and has to arrive at the same
          // numbers.
          if (id.kind == Tok::Id && !bind(space, id, spaces_[space].count)) return false;
          ++spaces_[space].count;
          if (!skip_inline_exports()) return false;
          if (at_open("import")) {
            // The inline form is an import as well, so it has to obey the same order and does not
            // count as a definition.
            if (!note_import(nxt_.begin)) return false;
          } else {
            note_definition(space);
            // Inline segments take the next element / data index.
            if (kind == FieldKind::Table && (at_keyword("funcref") || at_keyword("externref"))) ++spaces_[kElem].count;
            // These segments have no name but still take up an index. Without counting them, names
            // bound to later segments would point one too low, because the second pass writes
            // inline segments in this same place.
            if (kind == FieldKind::Memory && at_open("data")) ++spaces_[kData].count;
          }
          if (!skip_rest_fast()) return false;
          break;
        }
        case FieldKind::Import: {
          for (int i = 0; i < 2; ++i) {
            if (cur_.kind != Tok::String) return fail_tok(cur_, "expected import name string");
            advance();
          }
          if (cur_.kind != Tok::LParen || nxt_.kind != Tok::Keyword) return fail_tok(cur_, "expected import description");
          std::string_view k = text(nxt_);
          Space space;
          if (k == "func") space = kFunc;
          else if (k == "table") space = kTable;
          else if (k == "memory") space = kMemory;
          else if (k == "global") space = kGlobal;
          else return fail_tok(nxt_, "unknown import kind");
          // Checked with the offset of the field keyword. Name and index are then registered as
          // for a definition, since imports share the index space of their kind.
          if (!note_import(field.begin)) return false;
          advance();
          advance();
          Token id = take_id();
          if (id.kind == Tok::Id && !bind(space, id, spaces_[space].count)) return false;
          ++spaces_[space].count;
          // The first call ends the inner description, the second closes the import field around
          // it.
          if (!skip_rest_fast() || !expect_rparen()) return false;
          break;
        }
        case FieldKind::Elem:
        case FieldKind::Data: {
          Space space = kind == FieldKind::Elem ? kElem : kData;
          Token id = take_id();
          if (id.kind == Tok::Id && !bind(space, id, spaces_[space].count)) return false;
          ++spaces_[space].count;
          if (!skip_rest_fast()) return false;
          break;
        }
        case FieldKind::Export:
        case FieldKind::Start:
          if (!skip_rest_fast()) return false;
          break;
      }
    }
    return end_fields();
  }

  // ---------------------------------------------------------------- module fields: second pass

  bool parse_inline_exports(std::uint8_t kind, std::uint32_t index) {
    while (at_open("export")) {
      advance();
      advance();
      if (cur_.kind != Tok::String) return fail_tok(cur_, "expected export name string");
      // kind is the export kind byte: 0 function, 1 table, 2 memory, 3 global. The same numbers
      // mark import descriptions.
      ExportEntry e{{}, kind, index};
      if (!parse_name(e.name)) return false;
      if (!expect_rparen()) return false;
      exports_.push_back(std::move(e));
    }
    return true;
  }

  // A string that must be a valid UTF-8 name.
  bool parse_name(std::string& out) {
    if (cur_.kind != Tok::String) return fail_tok(cur_, "expected name string");
    out.clear();
    decode_string(cur_, out);
    // Needed after decoding because byte escapes can produce invalid sequences. The token is
    // consumed only afterwards, so the error points at the string.
    if (!base::is_valid_utf8(out)) return fail_here("malformed UTF-8 encoding in name");
    advance();
    return true;
  }

  // `(import "module" "field")` inline form; writes both names into the import section.
  bool parse_inline_import() {
    // Writes the first part of an import entry. The caller must follow at once with the kind byte
    // and the type, as all of them go to the same buffer.
    advance();
    advance();
    std::string m, f;
    if (!parse_name(m) || !parse_name(f) || !expect_rparen()) return false;
    put_name(imports_, m);
    put_name(imports_, f);
    ++import_count_;
    return true;
  }

  bool parse_limits(std::vector<std::uint8_t>& out) {
    std::uint32_t min, max = 0;
    if (!parse_u32_token(cur_, min, "limit")) return false;
    advance();
    bool has_max = false;
    if (cur_.kind == Tok::Number) {
      if (!parse_u32_token(cur_, max, "limit")) return false;
      advance();
      has_max = true;
    }
    if (at_keyword("shared")) return fail_here("shared memories are not supported");
    // The flag byte tells the reader whether a maximum follows, so limits of 1 and 2 become 01 01
    // 02, and a lone 1 becomes 00 01. Whether the minimum exceeds the maximum is left to the
    // validator.
    out.push_back(has_max ? 0x01 : 0x00);
    put_u32(out, min);
    if (has_max) put_u32(out, max);
    return true;
  }

  bool parse_table_type(std::vector<std::uint8_t>& out) {
    // The text puts the limits before the element type, the binary after it, so the limits wait in
    // a temporary buffer.
    std::vector<std::uint8_t> limits;
    if (!parse_limits(limits)) return false;
    std::uint8_t rt;
    if (!parse_reftype(rt)) return false;
    out.push_back(rt);
    out.insert(out.end(), limits.begin(), limits.end());
    return true;
  }

  bool parse_global_type(std::vector<std::uint8_t>& out) {
    std::uint8_t vt;
    if (at_open("mut")) {
      advance();
      advance();
      if (!parse_valtype(vt) || !expect_rparen()) return false;
      // The type byte comes first in the binary and the mutability flag second, although mut is
      // written first in the text.
      out.push_back(vt);
      out.push_back(0x01);
      return true;
    }
    if (!parse_valtype(vt)) return false;
    out.push_back(vt);
    out.push_back(0x00);
    return true;
  }

  bool parse_func_field() {
    take_id();  // bound by the first pass
    // Advances for imported functions too, because both share one index space, while func_count_
    // below counts only functions with a body.
    std::uint32_t index = func_index_++;
    if (!parse_inline_exports(0x00, index)) return false;
    // Has to happen before the type use is parsed, as that is where named parameters are entered.
    local_names_.clear();
    std::uint32_t type_index, param_count;
    if (at_open("import")) {
      if (!parse_inline_import()) return false;
      if (!parse_type_use(type_index, param_count, true, false)) return false;
      imports_.push_back(0x00);
      put_u32(imports_, type_index);
      return expect_rparen();
    }
    if (!parse_type_use(type_index, param_count, true, true)) return false;
    put_u32(funcs_, type_index);
    ++func_count_;
    // Locals: consecutive locals of one type share an entry.
    std::uint32_t local_count = param_count;
    local_types_.clear();
    while (at_open("local")) {
      advance();
      advance();
      if (cur_.kind == Tok::Id) {
        Token lid = cur_;
        advance();
        std::uint8_t vt;
        if (!parse_valtype(vt)) return false;
        auto [it, inserted] = local_names_.emplace(text(lid), local_count);
        if (!inserted) return fail(lid.begin, "duplicate local " + std::string(text(lid)));
        local_types_.push_back(vt);
        ++local_count;
      } else {
        while (!at(Tok::RParen)) {
          std::uint8_t vt;
          if (!parse_valtype(vt)) return false;
          local_types_.push_back(vt);
          if (++local_count == 0) return fail_here("too many locals");
        }
      }
      if (!expect_rparen()) return false;
    }
    body_.clear();
    clear_labels();
    // The groups are counted first because their number precedes them. Locals i32 i32 i64 form two
    // groups and are written as 02, 02 7F, 01 7E.
    std::uint32_t groups = 0;
    for (std::size_t i = 0; i < local_types_.size();) {
      std::size_t j = i;
      while (j < local_types_.size() && local_types_[j] == local_types_[i]) ++j;
      ++groups;
      i = j;
    }
    put_u32(body_, groups);
    for (std::size_t i = 0; i < local_types_.size();) {
      std::size_t j = i;
      while (j < local_types_.size() && local_types_[j] == local_types_[i]) ++j;
      put_u32(body_, j - i);
      body_.push_back(local_types_[i]);
      i = j;
    }
    if (!parse_instrs()) return false;
    body_.push_back(0x0B);
    // A code entry starts with its byte length, which is known only once the body, including the
    // local groups and the final end, is complete. That is why it is built in body_ and then
    // copied.
    put_u32(code_, body_.size());
    code_.insert(code_.end(), body_.begin(), body_.end());
    return expect_rparen();
  }

  // Element list items: `(item instr*)` or one folded instruction. Fills the encoded expressions and, when every
  // item is a single ref.func, the function indices for the compact encoding.
  struct ElemItems {
    // Both encodings are collected side by side, since it is not known until the last item whether
    // the compact one applies. funcs is complete only while all_ref_func holds; exprs and count
    // are complete in either case.
    std::vector<std::uint8_t> exprs;
    std::vector<std::uint32_t> funcs;
    std::uint32_t count = 0;
    bool all_ref_func = true;
  };

  bool parse_elem_expr(ElemItems& items) {
    std::vector<std::uint8_t> expr;
    if (at_open("item")) {
      advance();
      advance();
      if (!parse_expr(expr) || !expect_rparen()) return false;
    } else {
      if (cur_.kind != Tok::LParen) return fail_tok(cur_, "expected element expression");
      body_.clear();
      clear_labels();
      instr_count_ = 0;
      last_ref_func_ = -1;
      if (!parse_folded()) return false;
      body_.push_back(0x0B);
      expr.assign(body_.begin(), body_.end());
    }
    // Exactly one instruction, and that one a ref.func, can be replaced by its function index.
    // Anything else forces the expression form for the whole segment.
    if (instr_count_ == 1 && last_ref_func_ >= 0) {
      items.funcs.push_back(static_cast<std::uint32_t>(last_ref_func_));
    } else {
      items.all_ref_func = false;
    }
    items.exprs.insert(items.exprs.end(), expr.begin(), expr.end());
    ++items.count;
    return true;
  }

  bool parse_func_indices(ElemItems& items) {
    while (at_index()) {
      std::uint32_t f;
      if (!parse_index(kFunc, f)) return false;
      items.funcs.push_back(f);
      // Spells the index out as the expression ref.func f, end as well, so that both lists of
      // ElemItems stay complete.
      items.exprs.push_back(0xD2);
      put_u32(items.exprs, f);
      items.exprs.push_back(0x0B);
      ++items.count;
    }
    return true;
  }

  // Element list after the mode: `func x*`, `reftype expr*`, or (legacy active form) bare function indices.
  bool parse_elem_list(ElemItems& items, std::uint8_t& reftype, bool allow_bare) {
    if (at_keyword("func")) {
      // The func keyword is followed by indices, a reference type by expressions. Bare indices are
      // allowed only where the caller has already parsed an offset.
      advance();
      reftype = kFuncRef;
      return parse_func_indices(items);
    }
    if (at_keyword("funcref") || at_keyword("externref")) {
      if (!parse_reftype(reftype)) return false;
      while (cur_.kind == Tok::LParen) {
        if (!parse_elem_expr(items)) return false;
      }
      return true;
    }
    if (!allow_bare) return fail_tok(cur_, "expected element list");
    reftype = kFuncRef;
    return parse_func_indices(items);
  }

  enum class SegMode { Active, Passive, Declared };

  void write_elem(SegMode mode, std::uint32_t table, const std::vector<std::uint8_t>& offset, std::uint8_t reftype,
                  ElemItems& items) {
    // The compact form stores function indices and so needs a funcref segment in which each item
    // is a ref.func. An empty funcref list qualifies too.
    bool use_exprs = !(reftype == kFuncRef && items.all_ref_func);
    std::uint32_t flags = 0;
    if (mode == SegMode::Active && table != 0) flags |= 2;
    if (mode == SegMode::Passive) flags |= 1;
    if (mode == SegMode::Declared) flags |= 3;
    if (use_exprs) flags |= 4;
    put_u32(elems_, flags);
    // Only active segments have a table and an offset. A passive segment holding just function 0
    // in compact form is written as 01 00 01 00: flags, element kind, count, index.
    if (mode == SegMode::Active) {
      if (flags & 2) put_u32(elems_, table);
      elems_.insert(elems_.end(), offset.begin(), offset.end());
    }
    if (flags & 3) elems_.push_back(use_exprs ? reftype : 0x00);
    put_u32(elems_, items.count);
    if (use_exprs) {
      elems_.insert(elems_.end(), items.exprs.begin(), items.exprs.end());
    } else {
      for (auto f : items.funcs) put_u32(elems_, f);
    }
    ++elem_count_;
  }

  // `(offset instr*)` or a single folded instruction.
  bool parse_offset(std::vector<std::uint8_t>& out) {
    // The two forms differ in size: (offset ...) may hold a sequence of instructions, the short
    // form exactly one folded instruction. Both end with the 0B byte added here or in parse_expr.
    if (at_open("offset")) {
      advance();
      advance();
      return parse_expr(out) && expect_rparen();
    }
    if (cur_.kind != Tok::LParen) return fail_tok(cur_, "expected offset expression");
    body_.clear();
    clear_labels();
    instr_count_ = 0;
    if (!parse_folded()) return false;
    body_.push_back(0x0B);
    out.assign(body_.begin(), body_.end());
    return true;
  }

  bool parse_table_field() {
    take_id();
    std::uint32_t index = table_index_++;
    if (!parse_inline_exports(0x01, index)) return false;
    if (at_open("import")) {
      if (!parse_inline_import()) return false;
      imports_.push_back(0x01);
      if (!parse_table_type(imports_)) return false;
      return expect_rparen();
    }
    if (at_keyword("funcref") || at_keyword("externref")) {
      std::uint8_t rt;
      if (!parse_reftype(rt) || !open("elem")) return false;
      ElemItems items;
      if (cur_.kind == Tok::LParen) {
        while (cur_.kind == Tok::LParen) {
          if (!parse_elem_expr(items)) return false;
        }
      } else if (!parse_func_indices(items)) {
        return false;
      }
      if (!expect_rparen()) return false;
      tables_.push_back(rt);
      tables_.push_back(0x01);
      // An inline element list fixes the table size: minimum and maximum are both the number of
      // items.
      put_u32(tables_, items.count);
      put_u32(tables_, items.count);
      ++table_count_;
      // The bytes encode i32.const 0 followed by end, so the items fill the table from its start.
      std::vector<std::uint8_t> offset = {0x41, 0x00, 0x0B};
      write_elem(SegMode::Active, index, offset, rt, items);
      return expect_rparen();
    }
    if (!parse_table_type(tables_)) return false;
    ++table_count_;
    return expect_rparen();
  }

  bool parse_data_strings(std::string& out) {
    // Joins any number of string literals, including none, into one byte run. The bytes are not
    // checked as UTF-8, because segment contents are arbitrary data.
    while (cur_.kind == Tok::String) {
      decode_string(cur_, out);
      advance();
    }
    return true;
  }

  void write_data(bool active, std::uint32_t memory, const std::vector<std::uint8_t>& offset, const std::string& bytes) {
    // The leading flag is 1 for passive, 2 for active with an explicit memory index, and 0 for
    // active in memory 0. A passive segment has no offset, so its length follows directly.
    if (!active) {
      datas_.push_back(0x01);
    } else if (memory != 0) {
      datas_.push_back(0x02);
      put_u32(datas_, memory);
    } else {
      datas_.push_back(0x00);
    }
    if (active) datas_.insert(datas_.end(), offset.begin(), offset.end());
    put_u32(datas_, bytes.size());
    put_bytes(datas_, bytes);
    ++data_count_;
  }

  bool parse_memory_field() {
    take_id();
    std::uint32_t index = memory_index_++;
    if (!parse_inline_exports(0x02, index)) return false;
    if (at_open("import")) {
      if (!parse_inline_import()) return false;
      imports_.push_back(0x02);
      if (!parse_limits(imports_)) return false;
      return expect_rparen();
    }
    if (at_open("data")) {
      advance();
      advance();
      std::string bytes;
      if (!parse_data_strings(bytes) || !expect_rparen()) return false;
      // Rounds up to whole 64 KiB pages: 0 bytes need 0 pages, 1 byte and 65536 bytes need 1, and
      // 65537 bytes need 2. The memory gets this as both minimum and maximum.
      std::uint64_t pages = (bytes.size() + 65535) / 65536;
      memories_.push_back(0x01);
      put_u32(memories_, pages);
      put_u32(memories_, pages);
      ++memory_count_;
      std::vector<std::uint8_t> offset = {0x41, 0x00, 0x0B};
      write_data(true, index, offset, bytes);
      return expect_rparen();
    }
    if (!parse_limits(memories_)) return false;
    ++memory_count_;
    return expect_rparen();
  }

  bool parse_global_field() {
    take_id();
    std::uint32_t index = global_index_++;
    if (!parse_inline_exports(0x03, index)) return false;
    if (at_open("import")) {
      if (!parse_inline_import()) return false;
      imports_.push_back(0x03);
      if (!parse_global_type(imports_)) return false;
      return expect_rparen();
    }
    // The type goes straight into the section buffer and the initialiser behind it, which together
    // form one entry. As in the other fields, the running index covers imports while global_count_
    // covers definitions only.
    if (!parse_global_type(globals_)) return false;
    std::vector<std::uint8_t> init;
    if (!parse_expr(init)) return false;
    globals_.insert(globals_.end(), init.begin(), init.end());
    ++global_count_;
    return expect_rparen();
  }

  bool parse_import_field() {
    std::string m, f;
    if (!parse_name(m) || !parse_name(f)) return false;
    put_name(imports_, m);
    put_name(imports_, f);
    ++import_count_;
    // Read before the two advances consume it. The first pass has already checked that it is one
    // of the four import kinds, so the final else can stand for global.
    std::string_view k = text(nxt_);
    advance();
    advance();
    take_id();
    if (k == "func") {
      ++func_index_;
      // Parameter names are accepted on an imported function but not bound, as it has no body that
      // could use them.
      local_names_.clear();
      std::uint32_t type_index, params;
      if (!parse_type_use(type_index, params, true, false)) return false;
      imports_.push_back(0x00);
      put_u32(imports_, type_index);
    } else if (k == "table") {
      ++table_index_;
      imports_.push_back(0x01);
      if (!parse_table_type(imports_)) return false;
    } else if (k == "memory") {
      ++memory_index_;
      imports_.push_back(0x02);
      if (!parse_limits(imports_)) return false;
    } else {
      ++global_index_;
      imports_.push_back(0x03);
      if (!parse_global_type(imports_)) return false;
    }
    // Closes the description and then the import field.
    return expect_rparen() && expect_rparen();
  }

  bool parse_export_field() {
    ExportEntry e;
    if (!parse_name(e.name)) return false;
    if (cur_.kind != Tok::LParen || nxt_.kind != Tok::Keyword) return fail_tok(cur_, "expected export description");
    std::string_view k = text(nxt_);
    Space space;
    if (k == "func") {
      space = kFunc;
      e.kind = 0;
    } else if (k == "table") {
      space = kTable;
      e.kind = 1;
    } else if (k == "memory") {
      space = kMemory;
      e.kind = 2;
    } else if (k == "global") {
      space = kGlobal;
      e.kind = 3;
    } else {
      return fail_tok(nxt_, "unknown export kind");
    }
    advance();
    advance();
    // The index is resolved at once. This works even for an export placed ahead of the thing it
    // names, because the first pass has seen the whole module.
    if (!parse_index(space, e.index) || !expect_rparen() || !expect_rparen()) return false;
    exports_.push_back(std::move(e));
    return true;
  }

  bool parse_start_field(const Token& field) {
    // The start function has a single slot in the binary, so a second field is an error and does
    // not replace the first.
    if (has_start_) return fail(field.begin, "multiple start sections");
    has_start_ = true;
    if (!parse_index(kFunc, start_)) return false;
    return expect_rparen();
  }

  bool parse_elem_field() {
    // An identifier directly after elem is taken as the segment's own name, which the first pass
    // has bound. A table given by bare name is therefore recognised only behind it.
    take_id();
    ElemItems items;
    std::uint8_t reftype = kFuncRef;
    if (at_keyword("declare")) {
      advance();
      if (!parse_elem_list(items, reftype, false)) return false;
      write_elem(SegMode::Declared, 0, {}, reftype, items);
      return expect_rparen();
    }
    std::uint32_t table = 0;
    bool active = false;
    if (at_open("table")) {
      advance();
      advance();
      if (!parse_index(kTable, table) || !expect_rparen()) return false;
      active = true;
    } else if (at_index()) {
      if (!parse_index(kTable, table)) return false;  // older form: bare table index
      active = true;
    }
    // Neither a passive nor a declared list starts with a parenthesis at this point, since both
    // begin with func or a reference type. A parenthesis can therefore only open an offset.
    if (!active && cur_.kind == Tok::LParen) active = true;  // an offset expression follows
    if (!active) {
      if (!parse_elem_list(items, reftype, false)) return false;
      write_elem(SegMode::Passive, 0, {}, reftype, items);
      return expect_rparen();
    }
    std::vector<std::uint8_t> offset;
    if (!parse_offset(offset)) return false;
    if (!parse_elem_list(items, reftype, true)) return false;
    write_elem(SegMode::Active, table, offset, reftype, items);
    return expect_rparen();
  }

  bool parse_data_field() {
    take_id();
    std::uint32_t memory = 0;
    bool active = false;
    if (at_open("memory")) {
      advance();
      advance();
      if (!parse_index(kMemory, memory) || !expect_rparen()) return false;
      active = true;
    } else if (at_index()) {
      if (!parse_index(kMemory, memory)) return false;  // older form: bare memory index
      active = true;
    }
    // The contents of a segment are strings, so a parenthesis here must open an offset expression.
    // Without one, and with no memory named, the segment is passive.
    if (cur_.kind == Tok::LParen) active = true;
    std::vector<std::uint8_t> offset;
    if (active && !parse_offset(offset)) return false;
    std::string bytes;
    if (!parse_data_strings(bytes)) return false;
    write_data(active, memory, offset, bytes);
    return expect_rparen();
  }

  bool second_pass() {
    if (!begin_fields()) return false;
    while (!at_field_end()) {
      advance();  // '(' (checked by the first pass)
      FieldKind kind;
      // The result can be ignored because the first pass has already accepted this keyword in this
      // position.
      field_kind(text(cur_), kind);
      Token field = cur_;
      advance();
      bool ok = true;
      switch (kind) {
        case FieldKind::Type:
          // Types were recorded in the first pass, so the field is only stepped over.
          ok = skip_rest();
          break;
        case FieldKind::Func:
          ok = parse_func_field();
          break;
        case FieldKind::Table:
          ok = parse_table_field();
          break;
        case FieldKind::Memory:
          ok = parse_memory_field();
          break;
        case FieldKind::Global:
          ok = parse_global_field();
          break;
        case FieldKind::Import:
          ok = parse_import_field();
          break;
        case FieldKind::Export:
          ok = parse_export_field();
          break;
        case FieldKind::Start:
          ok = parse_start_field(field);
          break;
        case FieldKind::Elem:
          ok = parse_elem_field();
          break;
        case FieldKind::Data:
          ok = parse_data_field();
          break;
      }
      // failed_ is tested as well because a field can succeed while the lookahead token after it
      // is malformed. Continuing would interpret an Error token as the start of a field.
      if (!ok || failed_) return false;
    }
    return end_fields();
  }

  // ---------------------------------------------------------------- output

  static void section(std::vector<std::uint8_t>& out, std::uint8_t id, std::uint32_t count,
                      const std::vector<std::uint8_t>& content) {
    // The size of a section covers the entry count too, so the count is encoded first to learn its
    // length. One type without parameters or results gives 01 04 01 60 00 00.
    std::vector<std::uint8_t> head;
    put_u32(head, count);
    out.push_back(id);
    put_u32(out, head.size() + content.size());
    out.insert(out.end(), head.begin(), head.end());
    out.insert(out.end(), content.begin(), content.end());
  }

  std::vector<std::uint8_t> assemble() {
    // The fixed header: the magic bytes 00 61 73 6D and version 1 in little-endian form. Sections
    // follow in the order the format demands, and empty ones are left out.
    std::vector<std::uint8_t> out = {0x00, 0x61, 0x73, 0x6D, 0x01, 0x00, 0x00, 0x00};
    // Types come first in the output but are complete only now, because function signatures, block
    // types and indirect calls add to them during the second pass.
    if (!types_.empty()) {
      std::vector<std::uint8_t> c;
      for (const auto& t : types_) {
        c.push_back(0x60);
        put_name(c, t.params);
        put_name(c, t.results);
      }
      section(out, 1, static_cast<std::uint32_t>(types_.size()), c);
    }
    if (import_count_) section(out, 2, import_count_, imports_);
    if (func_count_) section(out, 3, func_count_, funcs_);
    if (table_count_) section(out, 4, table_count_, tables_);
    if (memory_count_) section(out, 5, memory_count_, memories_);
    if (global_count_) section(out, 6, global_count_, globals_);
    if (!exports_.empty()) {
      std::vector<std::uint8_t> c;
      for (const auto& e : exports_) {
        put_name(c, e.name);
        c.push_back(e.kind);
        put_u32(c, e.index);
      }
      section(out, 7, static_cast<std::uint32_t>(exports_.size()), c);
    }
    if (has_start_) {
      // The start section holds a bare function index with no entry count, so section() does not
      // fit. The same goes for the data count section below.
      out.push_back(8);
      std::vector<std::uint8_t> c;
      put_u32(c, start_);
      put_u32(out, c.size());
      out.insert(out.end(), c.begin(), c.end());
    }
    if (elem_count_) section(out, 9, elem_count_, elems_);
    // Section 12 stands between the element and code sections despite its number, so that a reader
    // knows how many data segments exist before it meets the instructions that use them. It is
    // written only when such an instruction occurs.
    if (uses_data_count_ && data_count_ > 0) {
      std::vector<std::uint8_t> c;
      put_u32(c, data_count_);
      out.push_back(12);
      put_u32(out, c.size());
      out.insert(out.end(), c.begin(), c.end());
    }
    // The function section and the code section share one counter, since parse_func_field adds one
    // entry to each. The format requires their counts to be equal.
    if (func_count_) section(out, 10, func_count_, code_);
    if (data_count_) section(out, 11, data_count_, datas_);
    return out;
  }

  // ---------------------------------------------------------------- state

  std::string_view src_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  // The two-token window described by reset() and advance().
  Token cur_, nxt_;
  bool failed_ = false;
  std::string error_;
  bool wrapped_ = false;
  std::string float_buf_;

  IndexSpace spaces_[kSpaceCount];
  bool defined_any_ = false;
  Space first_defined_ = kFunc;

  // types_ is the list in index order, and type_lookup_ maps a signature key to its first index.
  // Both must be extended together, as first_pass and intern_type do.
  std::vector<FuncType> types_;
  FuncType sig_buf_;
  std::string key_buf_;
  std::unordered_map<std::string, std::uint32_t> type_lookup_;

  // Per-function state.
  std::unordered_map<std::string_view, std::uint32_t> local_names_;
  std::vector<std::uint8_t> local_types_;
  // labels_ is the stack of open blocks and label_names_ the index into it by name. push_label and
  // pop_label keep the two consistent.
  std::vector<Label> labels_;
  std::unordered_map<std::string_view, std::uint32_t> label_names_;
  std::vector<std::uint8_t> pending_;  // encoded folded operators waiting for their operands
  std::vector<std::uint8_t> body_;
  // instr_count_ and last_ref_func_ together tell parse_elem_expr whether an item is a single
  // ref.func. parse_plain and the block handling update them.
  std::size_t instr_count_ = 0;
  std::int64_t last_ref_func_ = -1;

  // Running indices of the second pass.
  std::uint32_t func_index_ = 0, table_index_ = 0, memory_index_ = 0, global_index_ = 0;

  // Section contents without their headers and entry counts; each buffer grows entry by entry and
  // has its counter below, with code_ sharing func_count_.
  std::vector<std::uint8_t> imports_, funcs_, tables_, memories_, globals_, elems_, code_, datas_;
  std::uint32_t import_count_ = 0, func_count_ = 0, table_count_ = 0, memory_count_ = 0, global_count_ = 0,
                elem_count_ = 0, data_count_ = 0;
  std::vector<ExportEntry> exports_;
  bool has_start_ = false;
  std::uint32_t start_ = 0;
  bool uses_data_count_ = false;
};

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> wat_to_wasm(std::string_view text) {
  // The parser keeps views into text, so the text must stay alive for the duration of this call.
  // The returned bytes and the error string are owned copies and do not depend on it.
  Parser parser(text);
  return parser.run();
}

}  // namespace tavro::wasm
