#pragma once
// CSS selector lists: parser and the compiled form the HTML matcher walks.
//
// Every complex selector (the top-level ones and those inside :not/:is/:where) sits in one table;
// a complex selector inside a pseudo-class always has a lower index than the one containing it,
// so evaluating the table in index order at an element has every inner result ready when an
// outer compound asks for it.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::hostops::detail {

enum class Combinator : std::uint8_t { None, Descendant, Child, Adjacent, Sibling };

enum class AttrOp : std::uint8_t { Exists, Equals, Includes, DashMatch, Prefix, Suffix, Substring };

enum class Pseudo : std::uint8_t {
  FirstChild, LastChild, OnlyChild, NthChild, NthLastChild,
  FirstOfType, LastOfType, OnlyOfType, NthOfType, NthLastOfType,
  Root, Empty, Not, Is, Has,
};

struct SimpleSelector {
  enum class Kind : std::uint8_t { Type, Id, Class, Attribute, Pseudo };
  Kind kind = Kind::Type;
  AttrOp op = AttrOp::Exists;
  Pseudo pseudo = Pseudo::Root;
  bool ignore_case = false;  // attribute value flag `i`
  std::string name;          // type (lower case), id, class, attribute name (lower case)
  std::string value;         // attribute value
  std::int64_t a = 0, b = 0; // an+b of the nth pseudo-classes
  std::uint32_t list = 0;    // :not / :is argument, index into SelectorProgram::lists
  std::uint64_t has_mask = 0;  // :has argument: the bits of SelectorProgram::has_arguments it accepts
};

struct Compound {
  Combinator combinator = Combinator::None;  // relation to the compound on its left
  std::vector<SimpleSelector> simples;       // empty means `*`
};

struct ComplexSelector {
  std::vector<Compound> compounds;  // left to right
  std::uint32_t first_bit = 0;      // bit of compounds[0] in the per-element match set
};

// One relative selector of :has(): a single compound of position-free simple selectors, matched
// against the children (`> X`) or all descendants (`X`) of the element.
struct HasArgument {
  bool child_only = false;
  Compound compound;
};

struct SelectorProgram {
  std::vector<HasArgument> has_arguments;          // at most 64
  std::vector<ComplexSelector> complexes;
  std::vector<std::vector<std::uint32_t>> lists;  // selector lists, by complex index
  std::uint32_t root_list = 0;
  std::uint32_t bit_count = 0;                    // one bit per compound in the table
  bool needs_type_counts = false;                 // some *-of-type pseudo-class is used
  bool needs_sibling_counts = false;              // some last/only/nth-last pseudo-class is used
};

inline constexpr std::size_t kMaxSelectorCompounds = 1024;
// Every element is tested against every simple selector once: keep that product in check.
inline constexpr std::size_t kMaxSelectorSimples = 4096;
inline constexpr std::size_t kMaxSelectorNesting = 16;

std::expected<SelectorProgram, std::string> parse_selector_list(std::string_view text);

}  // namespace tavro::hostops::detail
