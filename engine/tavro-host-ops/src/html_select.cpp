#include <gumbo.h>

#include <chrono>
#include <csetjmp>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "css_selector.hpp"
#include "tavro/base/text.hpp"
#include "tavro/hostops/text.hpp"

namespace tavro::hostops {

namespace detail {

namespace {

// ---------------------------------------------------------------------------------------------
// Gumbo memory. Every block gumbo allocates is linked into one list, and the whole tree is
// released by walking that list: gumbo_destroy_output recurses once per nesting level and would
// overflow the stack on a hostile page of a few hundred thousand nested elements.
//
// The arena also watches how deep the tree being built gets. gumbo's tree builder walks its stack
// of open elements for most tokens, so its cost is the page's length times its depth, and a page
// can make that depth grow with every few bytes in ways no scan of the markup can foresee
// ("<span><div></span>" keeps both open, "<b><div>x</b>" clones elements). gumbo has no depth
// limit, but every node it creates is a block of sizeof(GumboNode) bytes from here: when the next
// such block is requested, the previous one has been inserted, and its depth is counted along its
// parents. Only pointers to blocks of that size handed out here are followed, so a text buffer of
// the same size read as a node can at worst give a wrong count, never a wild read. Past the limit
// the parse is abandoned with a long jump out of gumbo's C code (the arena owns all its memory);
// the finished tree is measured again afterwards, since moving subtrees can also deepen them.

inline constexpr std::size_t kMaxHtmlNesting = 512;

// The addresses of the node-sized blocks: open addressing over one array, so remembering a block
// costs no allocation of its own (a node-based set doubled the parse's allocations).
class BlockSet {
 public:
  BlockSet() : m_slots(1024, kEmpty) {}
  void insert(const void* p) {
    if ((m_used + 1) * 2 > m_slots.size()) rehash(m_count * 4 > m_slots.size() ? m_slots.size() * 2 : m_slots.size());
    std::size_t i = slot_of(p);
    while (m_slots[i] != kEmpty && m_slots[i] != kErased && m_slots[i] != key(p)) i = (i + 1) & (m_slots.size() - 1);
    if (m_slots[i] == key(p)) return;
    if (m_slots[i] == kEmpty) ++m_used;
    m_slots[i] = key(p);
    ++m_count;
  }
  void erase(const void* p) {
    const std::size_t i = find(p);
    if (i == kNone) return;
    m_slots[i] = kErased;
    --m_count;
  }
  bool contains(const void* p) const { return find(p) != kNone; }

 private:
  static constexpr std::uintptr_t kEmpty = 0, kErased = 1;
  static constexpr std::size_t kNone = SIZE_MAX;
  static std::uintptr_t key(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }
  std::size_t slot_of(const void* p) const {
    return static_cast<std::size_t>((key(p) >> 4) * 0x9E3779B97F4A7C15ull >> 20) & (m_slots.size() - 1);
  }
  std::size_t find(const void* p) const {
    if (key(p) <= kErased) return kNone;
    for (std::size_t i = slot_of(p);; i = (i + 1) & (m_slots.size() - 1)) {
      if (m_slots[i] == key(p)) return i;
      if (m_slots[i] == kEmpty) return kNone;
    }
  }
  void rehash(std::size_t size) {
    std::vector<std::uintptr_t> old(size, kEmpty);
    old.swap(m_slots);
    m_used = m_count = 0;
    for (std::uintptr_t k : old) {
      if (k > kErased) insert(reinterpret_cast<const void*>(k));
    }
  }
  std::vector<std::uintptr_t> m_slots;
  std::size_t m_count = 0;  // addresses held
  std::size_t m_used = 0;   // slots not empty (erased ones included)
};

struct alignas(std::max_align_t) BlockHeader {
  BlockHeader* prev;
  BlockHeader* next;
};

class GumboArena {
 public:
  GumboArena(std::size_t max_depth, std::chrono::steady_clock::time_point deadline)
      : m_max_depth(max_depth), m_deadline(deadline) {
    m_head.prev = m_head.next = &m_head;
  }
  GumboArena(const GumboArena&) = delete;
  GumboArena& operator=(const GumboArena&) = delete;
  ~GumboArena() {
    BlockHeader* block = m_head.next;
    while (block != &m_head) {
      BlockHeader* next = block->next;
      std::free(block);
      block = next;
    }
  }

  static void* allocate(void* self, std::size_t size) {
    auto* arena = static_cast<GumboArena*>(self);
    if (size == sizeof(GumboNode)) arena->check_last_node();
    auto* block = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size));
    if (!block) std::abort();  // gumbo cannot report allocation failure
    block->next = arena->m_head.next;
    block->prev = &arena->m_head;
    arena->m_head.next->prev = block;
    arena->m_head.next = block;
    if (size == sizeof(GumboNode)) {
      arena->m_nodes.insert(block + 1);
      arena->m_last_node = block + 1;
    }
    return block + 1;
  }

  static void deallocate(void* self, void* ptr) {
    if (!ptr) return;
    auto* arena = static_cast<GumboArena*>(self);
    if (ptr == arena->m_last_node) arena->m_last_node = nullptr;
    arena->m_nodes.erase(ptr);
    BlockHeader* block = static_cast<BlockHeader*>(ptr) - 1;
    block->prev->next = block->next;
    block->next->prev = block->prev;
    std::free(block);
  }

  // Parses with the depth watch; nullptr when the tree grew deeper than the limit or the deadline
  // passed (timed_out() tells which).
  GumboOutput* parse(const GumboOptions& options, std::string_view html) {
    if (setjmp(m_stop) != 0) return nullptr;
    return gumbo_parse_with_options(&options, html.empty() ? "" : html.data(), html.size());
  }

  bool timed_out() const { return m_timed_out; }

 private:
  bool is_node(const GumboNode* node) const { return m_nodes.contains(node); }

  // Whether a node-sized block holds an element. Its type is read as plain bytes: the block may be
  // a text buffer, whose bytes need not be a valid node type.
  static bool is_element_block(const GumboNode* block) {
    std::underlying_type_t<GumboNodeType> raw;
    std::memcpy(&raw, reinterpret_cast<const unsigned char*>(block) + offsetof(GumboNode, type), sizeof raw);
    return raw == GUMBO_NODE_ELEMENT || raw == GUMBO_NODE_TEMPLATE;
  }

  void check_last_node() {
    // The clock is read now and then: the walk of a large page may not outlast the caller's time.
    if ((++m_nodes_seen & 1023) == 0 && std::chrono::steady_clock::now() >= m_deadline) {
      m_timed_out = true;
      std::longjmp(m_stop, 1);
    }
    const auto* node = static_cast<const GumboNode*>(m_last_node);
    if (node == nullptr || !is_element_block(node)) return;
    const GumboNode* parent = node->parent;
    if (parent == nullptr || !is_node(parent)) return;
    // Siblings and children of the node measured last need no walk: pages add most elements
    // there. A full walk every so often bounds what a move of that node could hide.
    std::size_t depth;
    if (parent == m_measured_parent && (m_nodes_seen & 63) != 0) {
      depth = m_measured_depth;
    } else if (parent == m_measured && (m_nodes_seen & 63) != 0) {
      depth = m_measured_depth + 1;
    } else {
      depth = 1;
      for (const GumboNode* up = parent; is_element_block(up);) {
        if (++depth > m_max_depth) break;
        if (up->parent == nullptr || !is_node(up->parent)) break;
        up = up->parent;
      }
    }
    if (depth > m_max_depth) std::longjmp(m_stop, 1);
    m_measured = node;
    m_measured_parent = parent;
    m_measured_depth = depth;
  }

  BlockHeader m_head;
  std::size_t m_max_depth;
  BlockSet m_nodes;  // the blocks of node size
  void* m_last_node = nullptr;
  const GumboNode* m_measured = nullptr;
  const GumboNode* m_measured_parent = nullptr;
  std::size_t m_measured_depth = 0;
  std::size_t m_nodes_seen = 0;
  std::chrono::steady_clock::time_point m_deadline;
  bool m_timed_out = false;
  std::jmp_buf m_stop;
};

// The deepest element of a finished tree (the document itself not counted), iteratively.
std::size_t tree_depth(const GumboNode* document);

// ---------------------------------------------------------------------------------------------
// Element helpers.

bool is_element(const GumboNode* node) {
  return node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE;
}

const GumboVector& children_of(const GumboNode* node) {
  return node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
}

// The element's local name as the parser normalised it (lower case for HTML elements).
std::string_view tag_name(const GumboElement& element) {
  if (element.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(element.tag);
  GumboStringPiece piece = element.original_tag;
  if (piece.data == nullptr || piece.length == 0) return {};
  gumbo_tag_from_original_text(&piece);
  return {piece.data, piece.length};
}

const GumboAttribute* find_attribute(const GumboElement& element, std::string_view name) {
  const GumboVector& attrs = element.attributes;
  for (unsigned i = 0; i < attrs.length; ++i) {
    const auto* attr = static_cast<const GumboAttribute*>(attrs.data[i]);
    if (name == attr->name) return attr;
  }
  return nullptr;
}

// Attribute names in selectors match regardless of ASCII case (the parser stores HTML names in
// lower case, but foreign elements keep forms such as "viewBox").
const GumboAttribute* find_attribute_any_case(const GumboElement& element, std::string_view name) {
  const GumboVector& attrs = element.attributes;
  for (unsigned i = 0; i < attrs.length; ++i) {
    const auto* attr = static_cast<const GumboAttribute*>(attrs.data[i]);
    if (tavro::base::iequals_ascii(name, attr->name)) return attr;
  }
  return nullptr;
}

bool equals(std::string_view a, std::string_view b, bool icase) {
  return icase ? tavro::base::iequals_ascii(a, b) : a == b;
}

bool is_html_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool attribute_matches(const SimpleSelector& s, std::string_view value) {
  const bool icase = s.ignore_case;
  const std::string_view want = s.value;
  switch (s.op) {
    case AttrOp::Exists: return true;
    case AttrOp::Equals: return equals(value, want, icase);
    case AttrOp::Includes: {
      if (want.empty()) return false;
      for (char c : want) {
        if (is_html_space(c)) return false;
      }
      std::size_t i = 0;
      while (i < value.size()) {
        while (i < value.size() && is_html_space(value[i])) ++i;
        const std::size_t start = i;
        while (i < value.size() && !is_html_space(value[i])) ++i;
        if (i > start && equals(value.substr(start, i - start), want, icase)) return true;
      }
      return false;
    }
    case AttrOp::DashMatch:
      return equals(value, want, icase) ||
             (value.size() > want.size() && value[want.size()] == '-' &&
              equals(value.substr(0, want.size()), want, icase));
    case AttrOp::Prefix:
      return !want.empty() && value.size() >= want.size() && equals(value.substr(0, want.size()), want, icase);
    case AttrOp::Suffix:
      return !want.empty() && value.size() >= want.size() &&
             equals(value.substr(value.size() - want.size()), want, icase);
    case AttrOp::Substring: {
      if (want.empty() || value.size() < want.size()) return false;
      if (!icase) return value.find(want) != std::string_view::npos;
      for (std::size_t i = 0; i + want.size() <= value.size(); ++i) {
        if (tavro::base::iequals_ascii(value.substr(i, want.size()), want)) return true;
      }
      return false;
    }
  }
  return false;
}

bool has_class(const GumboElement& element, std::string_view name) {
  const GumboAttribute* attr = find_attribute(element, "class");
  if (!attr) return false;
  const std::string_view value = attr->value;
  std::size_t i = 0;
  while (i < value.size()) {
    while (i < value.size() && is_html_space(value[i])) ++i;
    const std::size_t start = i;
    while (i < value.size() && !is_html_space(value[i])) ++i;
    if (i > start && value.substr(start, i - start) == name) return true;
  }
  return false;
}

bool nth_matches(std::int64_t a, std::int64_t b, std::int64_t index) {
  if (a == 0) return index == b;
  const std::int64_t diff = index - b;
  if ((diff < 0) != (a < 0) && diff != 0) return false;
  return diff % a == 0;
}

bool is_empty_element(const GumboNode* node) {
  const GumboVector& kids = children_of(node);
  for (unsigned i = 0; i < kids.length; ++i) {
    const auto* kid = static_cast<const GumboNode*>(kids.data[i]);
    if (kid->type != GUMBO_NODE_COMMENT) return false;
  }
  return true;
}

// Position of an element among its element siblings (1-based) and the sibling counts.
struct SiblingInfo {
  std::int64_t index = 1, count = 1;            // among all element siblings
  std::int64_t type_index = 1, type_count = 1;  // among siblings of the same type
};

// ---------------------------------------------------------------------------------------------
// The matcher. Walks the tree once in document order, keeping for every open element the set of
// compounds that match there with their left context satisfied ("prefix bits"). An element
// matches a complex selector when its last compound's bit is set. Each element costs one pass
// over the compounds, so hostile selectors and hostile documents stay linear in their product.

class Matcher {
 public:
  // `has_flags`: per element, the :has() arguments it satisfies (see compute_has_flags).
  Matcher(const SelectorProgram& program, const std::unordered_map<const GumboNode*, std::uint64_t>* has_flags)
      : m_program(program), m_words((program.bit_count + 63) / 64), m_has_flags(has_flags) {}

  // A :has() argument's compound: position-free selectors only, so no context is needed.
  bool matches_plain(const Compound& compound, const GumboNode* node) const {
    return compound_matches(compound, node, false, SiblingInfo{}, nullptr);
  }

  std::size_t words() const { return m_words; }

  // Computes the prefix bits of `node` into `out`.
  //   parent_bits / ancestor_bits: of the parent, and the union over all ancestors
  //   prev_bits / prev_union: of the previous element sibling, and the union over all previous ones
  void compute(const GumboNode* node, bool is_root, const SiblingInfo& info, const std::uint64_t* parent_bits,
               const std::uint64_t* ancestor_bits, const std::uint64_t* prev_bits, const std::uint64_t* prev_union,
               std::uint64_t* out) const {
    std::fill(out, out + m_words, 0);
    for (const ComplexSelector& complex : m_program.complexes) {
      for (std::size_t i = 0; i < complex.compounds.size(); ++i) {
        const Compound& compound = complex.compounds[i];
        bool context = true;
        if (i > 0) {
          const std::uint32_t left = complex.first_bit + static_cast<std::uint32_t>(i - 1);
          switch (compound.combinator) {
            case Combinator::Descendant: context = test(ancestor_bits, left); break;
            case Combinator::Child: context = test(parent_bits, left); break;
            case Combinator::Adjacent: context = test(prev_bits, left); break;
            case Combinator::Sibling: context = test(prev_union, left); break;
            case Combinator::None: break;
          }
        }
        if (context && compound_matches(compound, node, is_root, info, out)) {
          set(out, complex.first_bit + static_cast<std::uint32_t>(i));
        }
      }
    }
  }

  bool matches_list(std::uint32_t list, const std::uint64_t* bits) const {
    for (std::uint32_t index : m_program.lists[list]) {
      const ComplexSelector& complex = m_program.complexes[index];
      if (test(bits, complex.first_bit + static_cast<std::uint32_t>(complex.compounds.size() - 1))) return true;
    }
    return false;
  }

 private:
  static bool test(const std::uint64_t* bits, std::uint32_t bit) { return (bits[bit / 64] >> (bit % 64)) & 1u; }
  static void set(std::uint64_t* bits, std::uint32_t bit) { bits[bit / 64] |= std::uint64_t{1} << (bit % 64); }

  bool compound_matches(const Compound& compound, const GumboNode* node, bool is_root, const SiblingInfo& info,
                        const std::uint64_t* own_bits) const {
    const GumboElement& element = node->v.element;
    for (const SimpleSelector& s : compound.simples) {
      switch (s.kind) {
        case SimpleSelector::Kind::Type:
          if (!tavro::base::iequals_ascii(tag_name(element), s.name)) return false;
          break;
        case SimpleSelector::Kind::Id: {
          const GumboAttribute* id = find_attribute(element, "id");
          if (!id || s.name != id->value) return false;
          break;
        }
        case SimpleSelector::Kind::Class:
          if (!has_class(element, s.name)) return false;
          break;
        case SimpleSelector::Kind::Attribute: {
          const GumboAttribute* attr = find_attribute_any_case(element, s.name);
          if (!attr || !attribute_matches(s, attr->value)) return false;
          break;
        }
        case SimpleSelector::Kind::Pseudo:
          if (!pseudo_matches(s, node, is_root, info, own_bits)) return false;
          break;
      }
    }
    return true;
  }

  bool pseudo_matches(const SimpleSelector& s, const GumboNode* node, bool is_root, const SiblingInfo& info,
                      const std::uint64_t* own_bits) const {
    switch (s.pseudo) {
      case Pseudo::NthChild: return nth_matches(s.a, s.b, info.index);
      case Pseudo::NthLastChild: return nth_matches(s.a, s.b, info.count - info.index + 1);
      case Pseudo::OnlyChild: return info.count == 1;
      case Pseudo::NthOfType: return nth_matches(s.a, s.b, info.type_index);
      case Pseudo::NthLastOfType: return nth_matches(s.a, s.b, info.type_count - info.type_index + 1);
      case Pseudo::OnlyOfType: return info.type_count == 1;
      case Pseudo::Root: return is_root;
      case Pseudo::Empty: return is_empty_element(node);
      // Arguments were evaluated at this element already: their complexes come first in the table.
      case Pseudo::Not: return !matches_list(s.list, own_bits);
      case Pseudo::Is: return matches_list(s.list, own_bits);
      case Pseudo::Has: {
        if (!m_has_flags) return false;
        const auto it = m_has_flags->find(node);
        return it != m_has_flags->end() && (it->second & s.has_mask) != 0;
      }
      case Pseudo::FirstChild:
      case Pseudo::LastChild:
      case Pseudo::FirstOfType:
      case Pseudo::LastOfType: break;  // rewritten to the nth forms by the parser
    }
    return false;
  }

  const SelectorProgram& m_program;
  std::size_t m_words;
  const std::unordered_map<const GumboNode*, std::uint64_t>* m_has_flags;
};

// One bottom-up pass: for every element with a satisfied :has() argument, the arguments' bits.
// Iterative post-order, so depth costs no native stack.
std::unordered_map<const GumboNode*, std::uint64_t> compute_has_flags(const GumboNode* document,
                                                                      const SelectorProgram& program,
                                                                      const Matcher& matcher) {
  std::unordered_map<const GumboNode*, std::uint64_t> flags;
  std::uint64_t child_args = 0;
  for (std::size_t i = 0; i < program.has_arguments.size(); ++i) {
    if (program.has_arguments[i].child_only) child_args |= std::uint64_t{1} << i;
  }
  struct Frame {
    const GumboNode* node;
    unsigned next_child = 0;
    std::uint64_t children = 0;     // arguments matched by a child
    std::uint64_t descendants = 0;  // arguments matched by any descendant
  };
  std::vector<Frame> stack;
  stack.push_back(Frame{document});
  while (!stack.empty()) {
    Frame& frame = stack.back();
    const GumboVector& kids = children_of(frame.node);
    if (frame.next_child < kids.length) {
      const auto* child = static_cast<const GumboNode*>(kids.data[frame.next_child++]);
      if (is_element(child)) stack.push_back(Frame{child});
      continue;
    }
    const Frame done = frame;
    stack.pop_back();
    const std::uint64_t satisfied = (done.children & child_args) | (done.descendants & ~child_args);
    if (satisfied != 0) flags.emplace(done.node, satisfied);
    if (stack.empty() || done.node->type == GUMBO_NODE_DOCUMENT) continue;
    std::uint64_t own = 0;
    for (std::size_t i = 0; i < program.has_arguments.size(); ++i) {
      if (matcher.matches_plain(program.has_arguments[i].compound, done.node)) own |= std::uint64_t{1} << i;
    }
    stack.back().children |= own;
    stack.back().descendants |= own | done.descendants;
  }
  return flags;
}

// Sibling positions for all element children of one parent, in child order. Only computed when
// the selector asks for counts; plain :nth-child needs just the running index.
void sibling_infos(const GumboNode* parent, const SelectorProgram& program, std::vector<SiblingInfo>& out) {
  out.clear();
  if (!program.needs_sibling_counts && !program.needs_type_counts) return;
  const GumboVector& kids = children_of(parent);
  std::vector<const GumboElement*> elements;
  for (unsigned i = 0; i < kids.length; ++i) {
    const auto* kid = static_cast<const GumboNode*>(kids.data[i]);
    if (is_element(kid)) elements.push_back(&kid->v.element);
  }
  if (elements.empty()) return;
  out.resize(elements.size());
  const auto count = static_cast<std::int64_t>(elements.size());
  for (std::size_t i = 0; i < elements.size(); ++i) {
    out[i].index = static_cast<std::int64_t>(i) + 1;
    out[i].count = count;
  }
  if (!program.needs_type_counts) return;
  // Group by type: known tags by namespace and enum, unknown ones also by lower-cased name.
  std::unordered_map<std::string, std::vector<std::size_t>> groups;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const GumboElement& e = *elements[i];
    std::string key = std::to_string(static_cast<int>(e.tag_namespace)) + ":" + std::to_string(static_cast<int>(e.tag));
    if (e.tag == GUMBO_TAG_UNKNOWN) key += ":" + tavro::base::ascii_lowercase(tag_name(e));
    groups[key].push_back(i);
  }
  for (const auto& [key, members] : groups) {
    for (std::size_t j = 0; j < members.size(); ++j) {
      out[members[j]].type_index = static_cast<std::int64_t>(j) + 1;
      out[members[j]].type_count = static_cast<std::int64_t>(members.size());
    }
  }
}

std::size_t tree_depth(const GumboNode* document) {
  struct Frame {
    const GumboNode* node;
    unsigned next_child = 0;
  };
  std::vector<Frame> stack{{document}};
  std::size_t deepest = 0;
  while (!stack.empty()) {
    Frame& frame = stack.back();
    const GumboVector& kids = children_of(frame.node);
    if (frame.next_child >= kids.length) {
      stack.pop_back();
      continue;
    }
    const auto* child = static_cast<const GumboNode*>(kids.data[frame.next_child++]);
    if (!is_element(child)) continue;
    stack.push_back(Frame{child});
    deepest = std::max(deepest, stack.size() - 1);
  }
  return deepest;
}

void append_node_text(const GumboNode* node, std::string& text) {
  if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE || node->type == GUMBO_NODE_CDATA) {
    text += node->v.text.text;
  }
}

}  // namespace

}  // namespace detail

std::expected<std::vector<std::string>, HostOpError> op_html_select(std::string_view html, std::string_view selector,
                                                                    std::optional<std::string_view> attr,
                                                                    std::size_t max_output,
                                                                    std::chrono::steady_clock::time_point deadline) {
  using namespace detail;
  auto program = parse_selector_list(selector);
  if (!program) return std::unexpected(HostOpError::invalid_selector(std::move(program.error())));

  GumboArena arena(kMaxHtmlNesting, deadline);
  GumboOptions options = kGumboDefaultOptions;
  options.allocator = &GumboArena::allocate;
  options.deallocator = &GumboArena::deallocate;
  options.userdata = &arena;
  options.max_errors = 0;  // parse errors are of no interest; do not collect them
  // No gumbo_destroy_output: the arena releases everything without recursion.
  GumboOutput* output = arena.parse(options, html);
  if (arena.timed_out()) return std::unexpected(HostOpError::corrupt_input("time limit reached"));
  // Browsers stop nesting at this depth too; pages do not rely on more.
  if (output == nullptr || tree_depth(output->document) > kMaxHtmlNesting) {
    return std::unexpected(HostOpError::corrupt_input(
        fmt::format("HTML nesting deeper than {} elements", kMaxHtmlNesting)));
  }

  std::unordered_map<const GumboNode*, std::uint64_t> has_flags;
  const Matcher matcher(*program, &has_flags);
  if (!program->has_arguments.empty()) has_flags = compute_has_flags(output->document, *program, matcher);
  const std::size_t words = matcher.words();

  // Output accounting: the compact JSON array without escapes, "[" "]" plus quotes and a comma per
  // value, minus the comma the first value does not have.
  std::size_t output_size = 1;
  auto charge = [&](std::size_t bytes) {
    if (bytes > max_output || output_size > max_output - bytes) return false;
    output_size += bytes;
    return true;
  };

  std::vector<std::string> results;
  // All document text in document order: the text of an element is the slice written while it
  // was open, so no element's text is ever gathered by walking its subtree again.
  std::string all_text;

  struct Frame {
    const GumboNode* node;
    unsigned next_child = 0;
    std::size_t next_element = 0;  // index into infos of the next element child
    std::size_t text_start = 0;
    std::size_t result_slot = SIZE_MAX;  // pending element text to fill when the frame closes
    std::vector<SiblingInfo> infos;
    bool has_prev = false;
  };
  // Per depth: own bits, ancestor union (own included), previous sibling bits, previous siblings union.
  std::vector<std::uint64_t> bits;
  std::vector<Frame> stack;
  auto bits_at = [&](std::size_t depth, std::size_t slot) { return bits.data() + (depth * 4 + slot) * words; };

  const std::size_t kSlots = 4;
  bits.assign(kSlots * words, 0);
  stack.push_back(Frame{output->document});
  sibling_infos(output->document, *program, stack.back().infos);

  while (!stack.empty()) {
    Frame& frame = stack.back();
    const GumboVector& kids = children_of(frame.node);
    if (frame.next_child >= kids.length) {
      if (frame.result_slot != SIZE_MAX) {
        const std::string_view text =
            tavro::base::trim_white_space(std::string_view(all_text).substr(frame.text_start));
        if (!charge(text.size())) return std::unexpected(HostOpError::output_too_large(max_output));
        results[frame.result_slot].assign(text);
      }
      stack.pop_back();
      bits.resize(stack.size() * kSlots * words);
      continue;
    }
    const auto* child = static_cast<const GumboNode*>(kids.data[frame.next_child++]);
    if (!is_element(child)) {
      if (!attr) append_node_text(child, all_text);
      continue;
    }
    const std::size_t depth = stack.size() - 1;  // of the parent
    SiblingInfo info;
    if (frame.infos.empty()) {
      info.index = static_cast<std::int64_t>(frame.next_element) + 1;
    } else {
      info = frame.infos[frame.next_element];
    }
    ++frame.next_element;
    bits.resize((depth + 2) * kSlots * words, 0);
    std::uint64_t* own = bits_at(depth + 1, 0);
    matcher.compute(child, frame.node->type == GUMBO_NODE_DOCUMENT, info, bits_at(depth, 0), bits_at(depth, 1),
                    bits_at(depth, 2), bits_at(depth, 3), own);
    // Ancestor union for the child's children: the parent's union plus the child's own bits.
    std::uint64_t* ancestors = bits_at(depth + 1, 1);
    const std::uint64_t* parent_union = bits_at(depth, 1);
    for (std::size_t w = 0; w < words; ++w) ancestors[w] = parent_union[w] | own[w];
    // This child becomes the previous sibling of the next one.
    std::uint64_t* prev = bits_at(depth, 2);
    std::uint64_t* prev_union = bits_at(depth, 3);
    for (std::size_t w = 0; w < words; ++w) {
      prev[w] = own[w];
      prev_union[w] |= own[w];
    }

    Frame next{child};
    next.text_start = all_text.size();
    if (matcher.matches_list(program->root_list, own)) {
      if (attr) {
        if (const GumboAttribute* found = find_attribute(child->v.element, *attr)) {
          const std::string_view value = found->value;
          if (!charge(value.size() + 3)) return std::unexpected(HostOpError::output_too_large(max_output));
          results.emplace_back(value);
        }
      } else {
        if (!charge(3)) return std::unexpected(HostOpError::output_too_large(max_output));
        next.result_slot = results.size();
        results.emplace_back();
      }
    }
    sibling_infos(child, *program, next.infos);
    stack.push_back(std::move(next));
    // Pointers into `bits` and the reference `frame` are stale from here on.
  }
  return results;
}

}  // namespace tavro::hostops
