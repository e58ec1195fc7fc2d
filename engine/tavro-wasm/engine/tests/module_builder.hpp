// A tiny builder of binary WebAssembly modules for tests, so they do not depend on the text parser.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tavro/wasm/engine.hpp"

namespace tavro::wasm::test {

using Bytes = std::vector<std::uint8_t>;

// Writes v as unsigned LEB128: seven bits per byte, low bits first, with the high bit set while
// more bytes follow. 300 becomes 0xAC 0x02. The do-while runs at least once, so 0 still gives one
// 0x00 byte.
inline void put_u32(Bytes& out, std::uint64_t v) {
  do {
    std::uint8_t b = v & 0x7F;
    v >>= 7;
    if (v) b |= 0x80;
    out.push_back(b);
  } while (v);
}

// Signed LEB128 needs a different stop test: the shift keeps the sign, and writing ends only when
// the rest is pure sign extension and bit 6 of the last byte agrees with it. -1 is the single byte
// 0x7F, but 64 needs 0xC0 0x00, because 0x40 alone would read back as -64.
inline void put_s64(Bytes& out, std::int64_t v) {
  for (;;) {
    std::uint8_t b = v & 0x7F;
    v >>= 7;
    bool done = (v == 0 && !(b & 0x40)) || (v == -1 && (b & 0x40));
    if (!done) b |= 0x80;
    out.push_back(b);
    if (done) break;
  }
}

inline void put_name(Bytes& out, const std::string& s) {
  put_u32(out, s.size());
  out.insert(out.end(), s.begin(), s.end());
}

// Instruction helpers (opcodes of the binary format).
namespace op {
inline Bytes i32_const(std::int32_t v) {
  Bytes b{0x41};
  put_s64(b, v);
  return b;
}
inline Bytes i64_const(std::int64_t v) {
  Bytes b{0x42};
  put_s64(b, v);
  return b;
}
inline Bytes with_index(std::uint8_t opcode, std::uint32_t index) {
  Bytes b{opcode};
  put_u32(b, index);
  return b;
}
inline Bytes local_get(std::uint32_t i) { return with_index(0x20, i); }
inline Bytes local_set(std::uint32_t i) { return with_index(0x21, i); }
inline Bytes local_tee(std::uint32_t i) { return with_index(0x22, i); }
inline Bytes call(std::uint32_t f) { return with_index(0x10, f); }
// d counts enclosing blocks outwards, with 0 the innermost. Branching to a loop goes back to its
// start, while branching to a block leaves it.
inline Bytes br(std::uint32_t d) { return with_index(0x0C, d); }
inline Bytes br_if(std::uint32_t d) { return with_index(0x0D, d); }
// The 0x02 is the alignment as a power of two, so 4 bytes. The offset takes a single byte here,
// which LEB128 allows for 0 to 127.
inline Bytes i32_load(std::uint32_t offset) { return {0x28, 0x02, static_cast<std::uint8_t>(offset)}; }
inline Bytes i32_store(std::uint32_t offset) { return {0x36, 0x02, static_cast<std::uint8_t>(offset)}; }
// 0x40 is the empty block type, so the block leaves no value. Each opened loop or block needs its
// own op::end.
inline const Bytes loop_void{0x03, 0x40};
inline const Bytes block_void{0x02, 0x40};
inline const Bytes end{0x0B};
inline const Bytes i32_add{0x6A};
inline const Bytes i32_sub{0x6B};
inline const Bytes i32_mul{0x6C};
inline const Bytes i32_eqz{0x45};
inline const Bytes drop{0x1A};
inline const Bytes memory_grow{0x40, 0x00};
inline const Bytes memory_size{0x3F, 0x00};
}  // namespace op

// Joins instructions in order and adds no end byte, since ModuleBuilder::func appends the one that
// closes the function.
inline Bytes code(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

class ModuleBuilder {
 public:
  // Each call adds an entry, even for an equal signature, and returns its index for func or
  // import_func. Value types are cast straight to bytes, so the enum values must be the format's
  // type codes.
  std::uint32_t type(std::vector<ValType> params, std::vector<ValType> results) {
    m_types.push_back(0x60);
    put_u32(m_types, params.size());
    for (ValType t : params) m_types.push_back(static_cast<std::uint8_t>(t));
    put_u32(m_types, results.size());
    for (ValType t : results) m_types.push_back(static_cast<std::uint8_t>(t));
    return m_num_types++;
  }
  // Imported functions come first in the function index space, so make every import before the
  // first func call; a later import would shift the indexes func has already returned.
  std::uint32_t import_func(const std::string& module, const std::string& name, std::uint32_t type_index) {
    put_name(m_imports, module);
    put_name(m_imports, name);
    m_imports.push_back(0x00);
    put_u32(m_imports, type_index);
    ++m_num_imports;
    return m_num_imported_funcs++;
  }
  // Returns the function index. `locals`: (count, type) groups.
  std::uint32_t func(std::uint32_t type_index, std::vector<std::pair<std::uint32_t, ValType>> locals, const Bytes& body) {
    put_u32(m_funcs, type_index);
    Bytes f;
    put_u32(f, locals.size());
    for (auto [n, t] : locals) {
      put_u32(f, n);
      f.push_back(static_cast<std::uint8_t>(t));
    }
    f.insert(f.end(), body.begin(), body.end());
    f.push_back(0x0B);
    // The body is built apart in f because its byte size, including locals and the end byte, must
    // precede it.
    put_u32(m_code, f.size());
    m_code.insert(m_code.end(), f.begin(), f.end());
    return m_num_imported_funcs + m_num_funcs++;
  }
  void memory(std::uint32_t min, std::optional<std::uint32_t> max = std::nullopt) {
    // A second call replaces the memory instead of adding one. The count is part of the content,
    // so build writes it with raw_section.
    m_memory.clear();
    put_u32(m_memory, 1);
    m_memory.push_back(max ? 1 : 0);
    put_u32(m_memory, min);
    if (max) put_u32(m_memory, *max);
  }
  void table(std::uint32_t min, std::optional<std::uint32_t> max = std::nullopt) {
    m_tables.push_back(0x70);
    m_tables.push_back(max ? 1 : 0);
    put_u32(m_tables, min);
    if (max) put_u32(m_tables, *max);
    ++m_num_tables;
  }
  void export_func(const std::string& name, std::uint32_t index) { add_export(name, 0, index); }
  void export_memory(const std::string& name, std::uint32_t index = 0) { add_export(name, 2, index); }
  void start(std::uint32_t index) {
    m_start.clear();
    put_u32(m_start, index);
  }

  Bytes build() const {
    // The magic and version 1 come first, then sections in ascending id order, as the format
    // requires. Nothing is modified, so build can be called again after more additions.
    Bytes out{0x00, 0x61, 0x73, 0x6D, 0x01, 0x00, 0x00, 0x00};
    section(out, 1, m_num_types, m_types);
    section(out, 2, m_num_imports, m_imports);
    section(out, 3, m_num_funcs, m_funcs);
    section(out, 4, m_num_tables, m_tables);
    if (!m_memory.empty()) raw_section(out, 5, m_memory);
    section(out, 7, m_num_exports, m_exports);
    // Index 0 is still encoded as one byte, so an empty m_start can only mean that no start
    // function was set.
    if (!m_start.empty()) raw_section(out, 8, m_start);
    section(out, 10, m_num_funcs, m_code);
    return out;
  }

 private:
  void add_export(const std::string& name, std::uint8_t kind, std::uint32_t index) {
    put_name(m_exports, name);
    m_exports.push_back(kind);
    put_u32(m_exports, index);
    ++m_num_exports;
  }
  static void raw_section(Bytes& out, std::uint8_t id, const Bytes& content) {
    out.push_back(id);
    put_u32(out, content.size());
    out.insert(out.end(), content.begin(), content.end());
  }
  // The entry count goes in front only now, because its encoded length varies with its value. A
  // section without entries is left out entirely.
  static void section(Bytes& out, std::uint8_t id, std::uint32_t count, const Bytes& content) {
    if (count == 0) return;
    Bytes body;
    put_u32(body, count);
    body.insert(body.end(), content.begin(), content.end());
    raw_section(out, id, body);
  }

  Bytes m_types, m_imports, m_funcs, m_tables, m_memory, m_exports, m_start, m_code;
  std::uint32_t m_num_tables = 0;
  std::uint32_t m_num_types = 0, m_num_imports = 0, m_num_imported_funcs = 0, m_num_funcs = 0, m_num_exports = 0;
};

}  // namespace tavro::wasm::test
