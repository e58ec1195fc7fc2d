/*
 * Feeds WebAssembly text to wat_to_wasm and checks what comes back: decoded constants, exact
 * section bytes, error text, or agreement with external wabt tools. Literal tests go through
 * const_bits, which wraps one literal in a tiny module and decodes its bits from the binary. The
 * fixed-message tests look for a fragment of the error, mostly through expect_error. The two
 * cross-check tests share the kCrossCases table, one comparing encodings with wat2wasm and the
 * other running wasm-validate on our output, so a new entry has to satisfy both. Those two skip
 * themselves when the tools they need are not found.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tavro/wasm/wat.hpp"
#include "wabt_tools.hpp"

namespace tavro::wasm {
namespace {

using test::TempDir;

// Bits of the constant in `(func (result T) (T.const LITERAL))`: the immediate sits just before the body's `end`.
std::expected<std::uint64_t, std::string> const_bits(std::string_view type, std::string_view literal) {
  // The literal is pasted in unchanged, so malformed spellings reach the parser as written. For
  // "i32" and "-1" the text is (module (func (result i32) (i32.const -1))).
  std::string text = "(module (func (result " + std::string(type) + ") (" + std::string(type) + ".const " +
                     std::string(literal) + ")))";
  auto bin = wat_to_wasm(text);
  // A parse failure is passed on instead of asserted here, because the rejection test relies on
  // seeing an empty result while the value test prints the message.
  if (!bin) return std::unexpected(bin.error());
  const auto& b = *bin;
  // The wrapper module has one function and nothing that is encoded after the code section, so the
  // last byte of the module is also the last byte of the body. Adding a data segment to the text
  // above would break this.
  std::size_t end = b.size() - 1;  // the function's final 0x0B
  if (type == "f32" || type == "f64") {
    std::size_t width = type == "f32" ? 4 : 8;
    std::uint64_t v = 0;
    // Float constants are stored little-endian in a fixed width, directly before the end byte. For
    // f32 1 the bytes 00 00 80 3F give 0x3F800000. Each byte is widened to 64 bits before the
    // shift, since an f64 needs shifts up to 56.
    for (std::size_t i = 0; i < width; ++i) v |= std::uint64_t{b[end - width + i]} << (8 * i);
    return v;
  }
  // Signed LEB128 immediate after the const opcode.
  std::size_t op = end;
  while (op > 0 && b[op - 1] != (type == "i32" ? 0x41 : 0x42)) --op;
  // The backward scan leaves op one past the const opcode, at the first immediate byte. Seven
  // payload bits are taken from each byte, lowest group first, until a byte without the 0x80 flag.
  // The bound of 70 allows ten bytes, the most a 64-bit value needs, and keeps the largest shift
  // at 63.
  std::uint64_t v = 0;
  unsigned shift = 0;
  std::uint8_t byte;
  std::size_t i = op;
  do {
    byte = b[i++];
    v |= std::uint64_t{byte & 0x7Fu} << shift;
    shift += 7;
  } while ((byte & 0x80) && shift < 70);
  // Bit 0x40 of the last byte is the sign, and it must be copied into the bits above. For -1 the
  // single byte 0x7F gives v = 0x7F and shift = 7, and the fill makes it all ones. After a
  // ten-byte immediate shift is 70, so the value is already full and shifting by that much would
  // be undefined.
  if (shift < 64 && (byte & 0x40)) v |= ~std::uint64_t{0} << shift;
  // Sign extension also fills the upper half for i32, so it is cut off to match the 32-bit
  // patterns in the tables: -1 and 4294967295 both end up as 0xFFFFFFFF.
  if (type == "i32") v &= 0xFFFFFFFFu;
  return v;
}

// One accepted literal and its expected bit pattern. For i32 and f32 the pattern sits in the low
// 32 bits with zeros above, which is the form const_bits returns. Comparing bits rather than
// floating-point values keeps -0.0 apart from 0 and lets NaN payloads be checked.
struct LiteralCase {
  const char* type;
  const char* literal;
  std::uint64_t bits;
};

TEST(WatLiterals, ValuesAreExact) {
  // The rounding cases sit at or right beside a midpoint. An f32 has 23 fraction bits, so
  // 0x1.000001p0 is 1 + 2^-24, halfway between 0x3F800000 and 0x3F800001, and the even one wins.
  // 0x1.000003p0 is halfway between 0x3F800001 and 0x3F800002, so there the even choice is upward.
  // The long variants add a tiny tail past the midpoint, which a parser that drops low digits, or
  // rounds to double first, would lose.
  const LiteralCase cases[] = {
      {"i32", "0", 0},
      {"i32", "-1", 0xFFFFFFFF},
      {"i32", "4294967295", 0xFFFFFFFF},
      {"i32", "-2147483648", 0x80000000},
      {"i32", "+2147483647", 0x7FFFFFFF},
      {"i32", "+0x8000_0000", 0x80000000},  // '+' takes the unsigned range, like the reference interpreter
      {"i32", "-0", 0},
      {"i32", "0xffff_ffff", 0xFFFFFFFF},
      {"i32", "-0x8000_0000", 0x80000000},
      {"i32", "1_000_000", 1000000},
      {"i64", "18446744073709551615", 0xFFFFFFFFFFFFFFFF},
      {"i64", "-9223372036854775808", 0x8000000000000000},
      {"i64", "0x7fff_ffff_ffff_ffff", 0x7FFFFFFFFFFFFFFF},
      {"i64", "-0x1", 0xFFFFFFFFFFFFFFFF},
      {"f32", "0", 0},
      {"f32", "-0.0", 0x80000000},
      {"f32", "1", 0x3F800000},
      {"f32", "0.1", 0x3DCCCCCD},
      {"f32", "1e10", 0x501502F9},
      {"f32", "0x1p-149", 0x00000001},
      {"f32", "0x1.fffffep127", 0x7F7FFFFF},
      {"f32", "0x1.fffffefffffffffp127", 0x7F7FFFFF},       // just below the rounding point stays finite
      {"f32", "340282356779733661637539395458142568447", 0x7F7FFFFF},
      {"f32", "0x1.000001p0", 0x3F800000},                   // tie rounds to even
      {"f32", "0x1.000003p0", 0x3F800002},                   // tie rounds to even (up)
      {"f32", "0x1.0000010000000000001p0", 0x3F800001},      // just above a tie rounds up
      {"f32", "1.000000059604644775390625", 0x3F800000},     // decimal tie, even
      {"f32", "1.000000059604644775390626", 0x3F800001},
      {"f32", "1e-50", 0},                                   // underflow to zero is not an error
      {"f32", "0x1.000001p-150", 0x00000001},                // just above half the least subnormal
      {"f32", "0x1p-150", 0},                                // exactly half: ties to even (zero)
      {"f32", "0x1.fffffep-127", 0x00800000},                // subnormal tie rounding up into the normals
      {"f32", "0x0.000_0000_0000_0000_0001p0", 0x19800000},  // leading fraction zeros: 2^-76
      {"f32", "0x1_0000_0000_0000_0000_0001p0", 0x67800000},  // digits past 60 bits only as sticky: 2^80
      {"f64", "0x1.00000000000008p0", 0x3FF0000000000000},
      {"f64", "0x1.00000000000018p0", 0x3FF0000000000002},
      {"f64", "0x1.000000000000080000000000000000000001p0", 0x3FF0000000000001},
      {"f64", "0x0.8p-1073", 1},
      {"f64", "0x1p+1023", 0x7FE0000000000000},
      {"f32", "inf", 0x7F800000},
      {"f32", "-inf", 0xFF800000},
      {"f32", "nan", 0x7FC00000},
      {"f32", "-nan", 0xFFC00000},
      {"f32", "nan:0x1", 0x7F800001},
      {"f32", "+nan:0x7f_ffff", 0x7FFFFFFF},
      {"f32", "1_0.2_5e+0_1", 0x42CD0000},                   // 102.5
      {"f32", "0x1_0.8p1_0", 0x46840000},                    // 16.5 * 1024
      {"f32", "1.", 0x3F800000},
      {"f32", "0x1.p1", 0x40000000},
      {"f64", "0.1", 0x3FB999999999999A},
      {"f64", "0x1.fffffffffffffp1023", 0x7FEFFFFFFFFFFFFF},
      {"f64", "0x1p-1074", 1},
      {"f64", "0x1p-1075", 0},                               // tie between 0 and the least subnormal: even (0)
      {"f64", "0x1.0000000000000000001p-1075", 1},
      {"f64", "4.9406564584124654e-324", 1},
      {"f64", "nan:0xf_ffff_ffff_ffff", 0x7FFFFFFFFFFFFFFF},
      {"f64", "-nan", 0xFFF8000000000000},
      {"f64", "1e308", 0x7FE1CCF385EBC8A0},
  };
  for (const auto& c : cases) {
    auto bits = const_bits(c.type, c.literal);
    // This has to stop the test on failure, because the next line dereferences the result. The
    // comparison after it is an EXPECT, so a wrong value does not hide later cases.
    ASSERT_TRUE(bits.has_value()) << c.type << ".const " << c.literal << ": " << bits.error();
    EXPECT_EQ(*bits, c.bits) << c.type << ".const " << c.literal;
  }
}

TEST(WatLiterals, MalformedOrOutOfRangeLiteralsAreRejected) {
  // Many entries are one step beyond an accepted value: 4294967296 is 2^32, and -2147483649 is one
  // below the signed minimum. 0x1.ffffffp127 is exactly halfway between the largest finite f32 and
  // 2^128; the tie goes up and overflows, so it is an error and not infinity. nan:0x0 has no
  // payload bit, which would encode infinity, and nan:0x80_0000 needs 24 bits where an f32 has 23.
  // Underscores must have a digit on both sides.
  const std::pair<const char*, const char*> cases[] = {
      {"i32", "4294967296"},  {"i32", "-2147483649"},  {"i32", "+4294967296"}, {"i32", "0x1_0000_0000"},
      {"i32", "1__0"},        {"i32", "_1"},           {"i32", "1_"},          {"i32", "0x"},
      {"i32", "0x_1"},        {"i32", "1x"},           {"i32", "1.0"},         {"i32", "- 1"},
      {"i64", "18446744073709551616"}, {"i64", "-9223372036854775809"}, {"i64", "99999999999999999999999"},
      {"f32", "0x1p128"},     {"f32", "1e39"},         {"f32", "0x1.ffffffp127"},
      {"f32", "nan:0x0"},     {"f32", "nan:0x80_0000"}, {"f32", "nan:1"},       {"f32", ".5"},
      {"f32", "1e"},          {"f32", "1e+"},          {"f32", "0x1p"},        {"f32", "1._0"},
      {"f32", "1.0_e1"},      {"f32", "0x1.0_p1"},     {"f32", "infinity"},    {"f32", "nan:canonical"},
      {"f64", "1e309"},       {"f64", "0x1p1024"},     {"f64", "nan:0x10_0000_0000_0000"},
      {"f64", "0x1.fffffffffffff8p1023"},
  };
  for (const auto& [type, literal] : cases) {
    auto bits = const_bits(type, literal);
    // Only the rejection is checked, not its reason, so an entry would also pass if the
    // surrounding wrapper text stopped parsing. The accepted literals in the test above guard
    // against that, as they use the same wrapper.
    EXPECT_FALSE(bits.has_value()) << type << ".const " << literal << " was accepted";
  }
}

// Parses and checks that the result is an error containing `needle`.
void expect_error(std::string_view text, std::string_view needle) {
  auto r = wat_to_wasm(text);
  // In a helper, ASSERT leaves only the helper, so callers that loop over a table carry on with
  // the next case. It must come before the read of error(), which is not allowed on a result that
  // holds a value.
  ASSERT_FALSE(r.has_value()) << "accepted: " << text;
  EXPECT_NE(r.error().find(needle), std::string::npos) << "text: " << text << "\nerror: " << r.error();
}

TEST(WatErrors, MalformedModulesAreRejectedWithAReason) {
  // Needles are fragments, so the wording around them may change freely. Several entries mark the
  // far side of a limit that other tests accept: offset=4294967296 fails while the memargs case
  // uses 4294967295, and the byte \ff is refused in an export name while memory_inline_data puts
  // it in a data string. A param after a local reports an unknown operator because the
  // declarations have ended by then and the parser reads it as an instruction.
  const std::pair<const char*, const char*> cases[] = {
      {"(module (func (i32.fancy)))", "unknown operator"},
      {"(module (func v128.const i32x4 0 0 0 0 drop))", "SIMD"},
      {"(module (func (param v128)))", "SIMD"},
      {"(func) (import \"m\" \"f\" (func))", "import after function"},
      {"(global i32 (i32.const 0)) (import \"m\" \"t\" (table 1 funcref))", "import after global"},
      {"(memory 1) (func (import \"m\" \"f\"))", "import after memory"},
      {"(func block $a end $b)", "mismatching label"},
      {"(func block end $a)", "mismatching label"},
      {"(func if $a else $b end)", "mismatching label"},
      {"(func $f) (func $f)", "duplicate function"},
      {"(type $t (func)) (type $t (func))", "duplicate type"},
      {"(func (param $x i32) (local $x i32))", "duplicate local"},
      {"(func (call $nowhere))", "unknown function"},
      {"(func (br $nowhere))", "unknown label"},
      {"(func (local.get $nope))", "unknown local"},
      {"(func (global.get $nope))", "unknown global"},
      {"(type $t (func (param i32))) (func (type $t) (param i64))", "does not match"},
      {"(type $t (func)) (func (type $t) (result i32) (i32.const 0))", "does not match"},
      {"(func (type 3) (param i32))", "unknown type"},
      {"(func (call_indirect (type 1) (result i32) (i32.const 0)))", "unknown type"},
      {"(func (result i32) (param i32))", "parameter declared after result"},
      {"(func (local i32) (param i32))", "unknown operator"},
      {"(func (block (param $x i32)))", "parameter name"},
      {"(func (call_indirect (param $x i32) (i32.const 0)))", "parameter name"},
      {"(memory 1) (func (drop (i32.load align=3 (i32.const 0))))", "power of two"},
      {"(memory 1) (func (drop (i32.load align=0 (i32.const 0))))", "power of two"},
      {"(memory 1) (func (drop (i32.load offset=4294967296 (i32.const 0))))", "out of range"},
      {"(memory 1) (func (drop (i32.load offset=-1 (i32.const 0))))", "offset"},
      {"(func (start 0)) (start 0) (start 0)", ""},
      {"(func) (start 0) (start 0)", "multiple start"},
      {"(func (export \"\\ff\"))", "UTF-8"},
      {"(func (export \"\xc0\x80\"))", "UTF-8"},
      {"(data \"\\u{D800}\")", "unicode escape"},
      {"(data \"\\u{110000}\")", "unicode escape"},
      {"(data \"\\q\")", "escape"},
      {"(data \"abc)", "unterminated string"},
      {"(data \"a\tb\")", "illegal character"},
      {"(func (; never closed", "unterminated block comment"},
      {"(func (nop)", "expected ')'"},
      {"(func))", "expected module field"},
      {"(module (func) (func)) (func)", "unexpected text"},
      {"(frob)", "unknown module field"},
      {"(func i32.const 1\"x\")", "malformed token"},
      {"(func $)", ""},
      {"(func (if (i32.const 1) (nop)))", "expected '(then'"},
      {"(func (block end))", "unexpected 'end'"},
      {"(func else)", "unexpected 'else'"},
      {"(func block)", "expected 'end'"},
      {"(func (ref.null any))", "heap type"},
      {"(table 1 anyfunc)", "reference type"},
      {"(memory 1 2 shared)", "shared"},
      {"(func (br_table))", "expected label"},
      {"(func (local (ref func)))", "typed function references"},
      {"\x01", "unexpected character"},
  };
  for (const auto& [text, needle] : cases) expect_error(text, needle);
}

TEST(WatErrors, MessagesCarryLineAndColumn) {
  auto r = wat_to_wasm("(module\n  (func\n    i32.const 1\n    i32.frob))");
  ASSERT_FALSE(r.has_value());
  // Lines and columns both count from 1, and the position is the start of the offending token:
  // four spaces precede i32.frob on the fourth line, hence column 5. The whole message is
  // compared, which fixes the prefix format too.
  EXPECT_EQ(r.error(), "line 4, column 5: unknown operator i32.frob");

  // Columns count characters, not bytes.
  r = wat_to_wasm("(module (; \xc3\xa9\xc3\xa9 ;) (bogus))");
  ASSERT_FALSE(r.has_value());
  // Column 19 is the keyword bogus, not its parenthesis at 18. The two accented letters take two
  // bytes each, so counting bytes would give 21. Using rfind with position 0 tests for a prefix
  // and leaves the rest of the message open.
  EXPECT_EQ(r.error().rfind("line 1, column 19:", 0), 0u) << r.error();
}

TEST(WatLimits, DeepParenthesesFailCleanly) {
  // The parentheses balance, so depth is the only thing wrong with the text. It must come back as
  // an ordinary error instead of exhausting the stack.
  std::string text = "(module (func ";
  for (int i = 0; i < 10000; ++i) text += "(block ";
  for (int i = 0; i < 10000; ++i) text += ")";
  text += "))";
  expect_error(text, "nesting too deep");

  // Here the depth comes from folded operands instead of blocks: every i32.add holds the next one
  // as its second operand. The same limit has to cover this path as well.
  text = "(func (result i32) ";
  for (int i = 0; i < 100000; ++i) text += "(i32.add (i32.const 1) ";
  text += "(i32.const 0)";
  for (int i = 0; i < 100000; ++i) text += ")";
  text += ")";
  expect_error(text, "nesting too deep");
}

TEST(WatLimits, DeepFlatBlocksFailCleanly) {
  // Flat blocks open labels without adding parentheses, so the parenthesis limit never sees them.
  // They need a limit of their own, and its different message shows which one was hit.
  std::string text = "(func ";
  for (int i = 0; i < 20000; ++i) text += "block ";
  for (int i = 0; i < 20000; ++i) text += "end ";
  text += ")";
  expect_error(text, "nested too deeply");

  // Well inside both limits: accepted.
  text = "(func ";
  // Folded blocks add to both the parenthesis depth and the block depth, so one text exercises
  // both limits from the accepted side.
  for (int i = 0; i < 500; ++i) text += "(block ";
  for (int i = 0; i < 500; ++i) text += ")";
  text += ")";
  EXPECT_TRUE(wat_to_wasm(text).has_value());
}

TEST(WatLimits, OversizedInputIsRejected) {
  // Leading blanks are legal, so size is the only reason to refuse this text. It is 67108872 bytes
  // long: 64 MiB of spaces plus the eight characters of (module).
  std::string text(64u << 20, ' ');
  text += "(module)";
  expect_error(text, "too large");
}

TEST(WatOutput, TypeUsesInsertTypesAfterExplicitOnesInOrderOfUse) {
  // Explicit types keep their indices; implicit ones follow in order of first use, including block types.
  auto r = wat_to_wasm(
      "(func (param i64))"
      "(type $a (func (param i32)))"
      "(func (param i32))"
      "(func (block (param i32) (result i32 i32) (unreachable)))"
      "(func (param i64))");
  ASSERT_TRUE(r.has_value()) << r.error();
  // $a takes index 0 although a function comes before it in the text. The first function then
  // creates type 1, the third creates type 2 for its empty signature and type 3 for its block. The
  // second and fourth functions reuse 0 and 1. The size byte 0x12 is 18: one count byte plus
  // entries of 4, 4, 3 and 6 bytes.
  const std::vector<std::uint8_t> type_section = {
      0x01, 0x12, 0x04,                    // id, size, four types
      0x60, 0x01, 0x7F, 0x00,              // $a: [i32] -> []
      0x60, 0x01, 0x7E, 0x00,              // [i64] -> []
      0x60, 0x00, 0x00,                    // [] -> [] of the third function, before its block type
      0x60, 0x01, 0x7F, 0x02, 0x7F, 0x7F,  // [i32] -> [i32 i32]
  };
  // Guards the iterator range below, which starts after the 8-byte module header and would run
  // past the end of a shorter module.
  ASSERT_GE(r->size(), 8 + type_section.size());
  EXPECT_EQ(std::vector<std::uint8_t>(r->begin() + 8, r->begin() + 8 + type_section.size()), type_section);
  // Section id 3, five bytes of content, four functions, then their type indices 1, 0, 2, 1 in
  // text order. Searching for the sequence avoids computing where the section starts.
  const std::vector<std::uint8_t> function_section = {0x03, 0x05, 0x04, 0x01, 0x00, 0x02, 0x01};
  EXPECT_NE(std::search(r->begin(), r->end(), function_section.begin(), function_section.end()), r->end());
}

TEST(WatOutput, BareReferenceToAMissingTypeIsLeftToTheValidator) {
  // Without an inline signature there is nothing to check; the validator reports the unknown type.
  auto r = wat_to_wasm("(func (type 7)) (func (call_indirect (type 9) (i32.const 0)))");
  ASSERT_TRUE(r.has_value()) << r.error();
  // The first function keeps the literal index 7 even though no such type exists. The second has
  // no signature, so it gets the implicit empty type, which is the only entry in the type section
  // and therefore index 0.
  const std::vector<std::uint8_t> function_section = {0x03, 0x03, 0x02, 0x07, 0x00};
  EXPECT_NE(std::search(r->begin(), r->end(), function_section.begin(), function_section.end()), r->end());
  // The folded operand is emitted first (i32.const 0), then call_indirect with type 9 and the
  // default table 0.
  const std::vector<std::uint8_t> call = {0x41, 0x00, 0x11, 0x09, 0x00};
  EXPECT_NE(std::search(r->begin(), r->end(), call.begin(), call.end()), r->end());
}

// Forms of the text format that wat2wasm 1.0.32 rejects or misreads, checked against their known encodings.
TEST(WatOutput, FormsWat2wasmLacks) {
  struct Case {
    const char* text;
    std::vector<std::uint8_t> tail;  // expected last bytes of the module
  };
  const Case cases[] = {
      // Table instructions default to table 0.
      {"(table 1 externref) (func (result i32) (table.grow (ref.null extern) (i32.const 1)))",
       {0xD0, 0x6F, 0x41, 0x01, 0xFC, 0x0F, 0x00, 0x0B}},
      {"(table 1 funcref) (func (result i32) table.size)", {0xFC, 0x10, 0x00, 0x0B}},
      // Underscores inside \u{...} escapes.
      {"(memory 1) (data (i32.const 0) \"\\u{1_0}\")", {0x01, 0x10}},
      // A type use without a type section entry yet: the implicit type is created in a constant expression too.
      {"(table 1 funcref) (global i32 (call_indirect 0 (i32.const 0)))", {0x41, 0x00, 0x11, 0x00, 0x00, 0x0B}},
      // Subnormal tie that rounds up into the smallest normal (wat2wasm truncates it).
      {"(global f32 (f32.const 0x1.fffffep-127))", {0x43, 0x00, 0x00, 0x80, 0x00, 0x0B}},
  };
  for (const auto& c : cases) {
    auto r = wat_to_wasm(c.text);
    ASSERT_TRUE(r.has_value()) << c.text << ": " << r.error();
    // Keeps the subtraction from end() inside the buffer if the module comes out shorter than the
    // expected tail.
    ASSERT_GE(r->size(), c.tail.size());
    EXPECT_EQ(std::vector<std::uint8_t>(r->end() - static_cast<std::ptrdiff_t>(c.tail.size()), r->end()), c.tail)
        << c.text;
  }
}

TEST(WatOutput, EmptyModulesAreJustTheHeader) {
  // The magic bytes followed by version 1 in little-endian order. Whole-module equality means that
  // empty sections must be left out rather than written with a count of zero.
  const std::vector<std::uint8_t> header = {0x00, 0x61, 0x73, 0x6D, 0x01, 0x00, 0x00, 0x00};
  for (const char* text : {"", "(module)", "(module $m)", " ;; nothing\n (; (func) ;) (module)"}) {
    auto r = wat_to_wasm(text);
    ASSERT_TRUE(r.has_value()) << text << ": " << r.error();
    EXPECT_EQ(*r, header) << text;
  }
}

// Handwritten modules using the abbreviations wasm2wat never prints, compared with wat2wasm.
struct CrossCase {
  // Also serves as the stem of the temporary file names, so it should be unique and contain only
  // characters that are valid in a file name.
  const char* name;
  const char* text;
};

// Indices in the texts are deliberate. In named_params_locals the parameters take 0 to 3, so $x is
// 4, the unnamed i64 locals are 5 and 6, and $y is 7; local.set 5 thus stores an i64. In
// data_forms, data.drop 2 names the same segment as $p. Inline contents also set sizes: three
// entries in table_inline_elem give a table of exactly 3, and the 15 bytes in memory_inline_data
// give a memory of one page.
const CrossCase kCrossCases[] = {
    {"inline_exports",
     "(module (func $f (export \"a\") (export \"b\") (result i32) (i32.const 1))"
     " (table (export \"t\") 1 funcref) (memory (export \"m\") 1)"
     " (global (export \"g\") (mut f32) (f32.const 1.5)) (export \"f2\" (func $f)))"},
    {"inline_imports",
     "(module (func $i (export \"re\") (import \"m\" \"f\") (param i32) (result i64))"
     " (table $t (import \"m\" \"t\") 1 2 externref) (memory (import \"m\" \"mem\") 1)"
     " (global $g (import \"m\" \"g\") (mut i64)) (import \"m\" \"h\" (func $h (param $x f64)))"
     " (func (call $h (f64.const 0)) (drop (call $i (i32.const 0))) (global.set $g (i64.const 1))))"},
    {"bare_fields", "(type (func)) (func (type 0)) (memory 0) (export \"x\" (memory 0))"},
    {"memory_inline_data", "(module (memory $m (export \"mem\") (data \"hello\" \"\\00\\ff\\t\\n\\\\\\\"\\'\" \"\\u{263a}\")))"},
    {"table_inline_elem",
     "(module (func $a) (func $b) (table $t funcref (elem $a $b $a))"
     " (table $u externref (elem (ref.null extern) (item ref.null extern))))"},
    {"type_use_insertion",
     "(module (func (param i64)) (type $a (func (param i32))) (func (param i32))"
     " (func (param f32) (result f64) (f64.const 0))"
     " (func (i32.const 0) (block (param i32) (result i32 i32) (unreachable)) (drop) (drop)"
     "  (call_indirect (param f32) (result f64) (f32.const 0) (i32.const 0)) (drop))"
     " (table 1 funcref))"},
    {"named_params_locals",
     "(module (func (param $a i32) (param i64 f32) (param $d f64) (result i32) (local $x i32) (local i64 i64) (local $y f32)"
     " (local.set $x (local.get $a)) (local.set 5 (local.get 1)) (local.set $y (local.get 2)) (drop (local.get $d))"
     " (local.tee $x (local.get $x))))"},
    {"named_labels",
     "(module (func (param i32) (result i32)"
     " block $outer (result i32) loop $inner"
     "  local.get 0 br_if $inner  i32.const 1 br $outer"
     " end $inner i32.const 2 end $outer drop"
     " (block $b (br_table $b 0 $b (local.get 0)))"
     " (if $i (result i32) (local.get 0) (then (br $i (i32.const 3))) (else (i32.const 4))) drop"
     " local.get 0 if $j (result i32) i32.const 5 else $j i32.const 6 end $j))"},
    {"shadowed_labels",
     "(module (func block $l block $l br $l end br $l end (block $l (loop $l (br_if $l (i32.const 0))))))"},
    {"folded_forms",
     "(module (memory 1) (func (result i32)"
     " (i32.store offset=8 align=2 (i32.const 0) (i32.add (i32.const 1) (i32.mul (i32.const 2) (i32.const 3))))"
     " (if (i32.eqz (i32.const 0)) (then (nop)))"
     " (if (result i32) (i32.const 1) (then (i32.const 1)) (else (i32.const 2)))"
     " (select (i32.const 7) (i32.const 8))"
     " (select (result i32) (i32.const 7) (i32.const 8) (i32.const 1)) drop))"},
    {"multi_value_blocks",
     "(module (type $t (func (param i32) (result i32 i32)))"
     " (func (result i32 i32) (i32.const 1) (block (type $t) (i32.const 2)))"
     " (func (result i32) (i32.const 1) (block (param i32) (result i32)) (loop (param i32) (result i32))"
     "  (if (param i32) (result i32) (i32.const 0) (then) (else))))"},
    {"memargs",
     "(module (memory 1) (func (drop (i64.load (i32.const 0))) (drop (i64.load offset=0x10 (i32.const 0)))"
     " (drop (i64.load align=4 (i32.const 0))) (drop (i32.load8_u offset=1_000 align=1 (i32.const 0)))"
     " (f64.store offset=4294967295 align=8 (i32.const 0) (f64.const 0))))"},
    {"elem_forms",
     "(module (table $t 10 funcref) (table $u 10 externref) (func $f) (func $g)"
     " (elem (i32.const 0) $f $g) (elem (offset (i32.const 2)) func $g)"
     " (elem (table $t) (i32.const 3) func $f) (elem (table $u) (i32.const 0) externref (ref.null extern))"
     " (elem $p func $f $g) (elem funcref (ref.func $f) (item ref.null func) (item (ref.func $g)))"
     " (elem declare func $f) (elem $e2 externref (ref.null extern))"
     " (elem (table 0) (offset (i32.const 5)) funcref (ref.null func))"
     " (func (elem.drop $p) (table.init $t $p (i32.const 0) (i32.const 0) (i32.const 0))"
     "  (table.init $u $e2 (i32.const 0) (i32.const 0) (i32.const 0)) (table.copy $t $t (i32.const 0) (i32.const 0) (i32.const 0))))"},
    {"data_forms",
     "(module (import \"m\" \"o\" (global $o i32)) (memory $m 1) (data (i32.const 0) \"a\" \"bc\") (data (memory $m) (offset (i32.const 8)) \"x\")"
     " (data $p \"passive\\01\") (data (memory 0) (i32.const 1))"
     " (data (global.get $o) \"g\")"
     " (func (memory.init $p (i32.const 0) (i32.const 0) (i32.const 1)) (data.drop 2)"
     "  (memory.copy (i32.const 0) (i32.const 1) (i32.const 1)) (memory.fill (i32.const 0) (i32.const 0) (i32.const 0))))"},
    {"reference_types",
     "(module (table $a 1 funcref) (table $b 2 externref) (func $f (param $r externref) (result i32)"
     " (table.set $b (i32.const 0) (local.get $r)) (drop (table.get $a (i32.const 0)))"
     " (drop (table.grow $b (ref.null extern) (i32.const 1))) (table.fill $b (i32.const 0) (ref.null extern) (i32.const 1))"
     " (drop (table.size $a)) (drop (ref.func $f)) (ref.is_null (local.get $r)))"
     " (elem declare func $f))"},
    {"call_indirect_forms",
     "(module (type $v (func)) (table $t1 1 funcref) (table $t2 1 funcref)"
     " (func (call_indirect (type $v) (i32.const 0)) (call_indirect $t2 (type $v) (i32.const 0))"
     "  (call_indirect 1 (type $v) (param) (i32.const 0)) i32.const 0 call_indirect $t1 (type $v)))"},
    {"start_and_globals",
     "(module (global $i (import \"m\" \"i\") i32) (global $a i32 (i32.const -1)) (global $b (mut i64) (i64.const 0x7fff_ffff_ffff_ffff))"
     " (global $c f32 (f32.const -0x1.8p-3)) (global $d f64 (f64.const 1e-300)) (global $e funcref (ref.null func))"
     " (global (mut externref) (ref.null extern)) (global i32 (global.get $i))"
     " (func $s) (start $s))"},
    {"numeric_ops",
     "(module (func (param f32 f64 i64)"
     " (drop (i32.trunc_sat_f32_s (local.get 0))) (drop (i64.trunc_sat_f64_u (local.get 1)))"
     " (drop (i64.extend32_s (local.get 2))) (drop (f32.demote_f64 (local.get 1)))"
     " (drop (f64.reinterpret_i64 (local.get 2))) (drop (i32.wrap_i64 (i64.rotr (local.get 2) (i64.const 3))))"
     " (drop (f32.copysign (local.get 0) (f32.const -nan:0x200000)))"
     " (drop (f64.const -inf)) (drop (f64.const 0x1.921fb54442d18p+1)) (drop (f32.const 3.14159265358979))"
     " (drop (f32.const 0.000000000000000000000000000000000000011754942)) (drop (f64.const 2.2250738585072011e-308))))"},
    {"comments_and_spacing",
     "(module;;c\n(;a(;nested;)b;)(func(;x;)$f(result i32);;line\n(i32.const;;\n1)\t)\r\n(export \"f\"(func $f)))"},
    {"strings_in_names", "(module (func (export \"\\u{1F600}\\u{0}x\\41\") (export \"\xe2\x82\xac\")))"},
    {"short_block_types",
     "(module (type $v (func)) (type $r (func (result i32)))"
     " (func block (type $v) end (block (type $r) (i32.const 1)) drop"
     "  (select (result) (i32.const 1) (i32.const 2) (i32.const 0)) drop))"},
    {"flat_typed_select_and_br_table",
     "(module (func (param i32) (result i32) block block block local.get 0 br_table 0 1 2 end end end"
     " i32.const 1 i32.const 2 local.get 0 select (result i32) i64.const 0 drop))"},
};

TEST(WatCrossCheck, AbbreviationsEncodeLikeWat2wasm) {
  // Both tools are needed: wat2wasm makes the reference, and wasm2wat settles cases where the
  // bytes differ. Without them the test is reported as skipped, not passed.
  if (!test::tool_available("wat2wasm") || !test::tool_available("wasm2wat")) GTEST_SKIP() << "wabt not installed";
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  for (const auto& c : kCrossCases) {
    SCOPED_TRACE(c.name);
    auto ours = wat_to_wasm(c.text);
    ASSERT_TRUE(ours.has_value()) << ours.error();
    std::string in = dir.path() + "/" + c.name + ".wat", out = dir.path() + "/" + c.name + ".ref.wasm";
    test::write_file(in, c.text, std::strlen(c.text));
    // A failure here means the reference tool refused the case, not that our encoding is wrong.
    // Forms it cannot handle belong in the FormsWat2wasmLacks table instead.
    ASSERT_EQ(test::run_tool({"wat2wasm", "--enable-all", "--no-check", in, "-o", out}), 0) << "wat2wasm rejects";
    std::string ref = test::read_file(out);
    std::vector<std::uint8_t> ref_bytes(ref.begin(), ref.end());
    // Identical bytes need no further check, which also saves two runs of wasm2wat for the case.
    if (*ours == ref_bytes) continue;
    // Encodings may legitimately differ (LEB128 padding, segment flag choices): then the printed modules must agree.
    std::string ours_text = test::wasm2wat_text(dir.path(), std::string(c.name) + ".ours", *ours);
    std::string ref_text = test::wasm2wat_text(dir.path(), std::string(c.name) + ".ref", ref_bytes);
    // Two empty texts would compare equal, so without this check a failed print on both sides
    // could pass as agreement.
    ASSERT_FALSE(ref_text.empty());
    EXPECT_EQ(ours_text, ref_text);
  }
}

TEST(WatCrossCheck, ValidModulesFromTheHandwrittenTableAreValid) {
  // The cross-check above uses --no-check; these cases are meant to be valid modules too, so a typo in a case
  // cannot hide an encoding that only wabt's lenient mode tolerates.
  if (!test::tool_available("wasm-validate")) GTEST_SKIP() << "wabt not installed";
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  for (const auto& c : kCrossCases) {
    SCOPED_TRACE(c.name);
    auto ours = wat_to_wasm(c.text);
    ASSERT_TRUE(ours.has_value()) << ours.error();
    std::string path = dir.path() + "/" + c.name + ".wasm";
    // The length is passed explicitly because a binary module contains zero bytes, the very first
    // one included.
    test::write_file(path, ours->data(), ours->size());
    // An EXPECT lets the remaining cases run after one is found invalid, and SCOPED_TRACE puts the
    // case name in the failure. A parse error above ends the test instead, since there would be no
    // bytes to write.
    EXPECT_EQ(test::run_tool({"wasm-validate", "--enable-all", path}), 0);
  }
}

}  // namespace
}  // namespace tavro::wasm
