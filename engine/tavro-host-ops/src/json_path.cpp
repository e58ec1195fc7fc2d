/*
 * Walks a dotted path through a parsed JSON document and returns the value it ends on. The text is
 * parsed once, then each non-empty segment moves a pointer one level down, by key in an object or
 * by index in an array. A missing key, a bad index or a scalar with segments still to go ends in
 * not_found carrying the trimmed path.
 */
#include <limits>

#include "tavro/base/text.hpp"
#include "tavro/hostops/text.hpp"

namespace tavro::hostops {

namespace {

// An array index: optional "+", then one or more decimal digits, no larger than size_t.
std::optional<std::size_t> parse_index(std::string_view segment) {
  if (!segment.empty() && segment.front() == '+') segment.remove_prefix(1);
  if (segment.empty()) return std::nullopt;
  std::size_t value = 0;
  for (char c : segment) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::size_t digit = static_cast<std::size_t>(c - '0');
    // Tests before multiplying, since the product would wrap silently. With a 64-bit size_t,
    // 1844674407370955161 may still take a 5 but not a 6.
    if (value > (std::numeric_limits<std::size_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

std::expected<tavro::base::Json, HostOpError> op_json_path(std::string_view json, std::string_view path) {
  auto document = tavro::base::parse_json(json);
  if (!document) return std::unexpected(HostOpError::corrupt_input(std::move(document.error())));

  const std::string_view trimmed = tavro::base::trim_white_space(path);
  if (trimmed.empty() || trimmed == ".") return std::move(*document);

  tavro::base::Json* node = &*document;
  std::size_t start = 0;
  while (start <= trimmed.size()) {
    std::size_t dot = trimmed.find('.', start);
    if (dot == std::string_view::npos) dot = trimmed.size();
    const std::string_view segment = trimmed.substr(start, dot - start);
    start = dot + 1;
    // Empty segments are skipped, so ".a..b." addresses the same value as "a.b" and an empty key
    // cannot be reached.
    if (segment.empty()) continue;
    if (node->is_object()) {
      auto it = node->find(segment);
      if (it == node->end()) return std::unexpected(HostOpError::not_found(std::string(trimmed)));
      node = &*it;
    } else if (node->is_array()) {
      const auto index = parse_index(segment);
      if (!index || *index >= node->size()) return std::unexpected(HostOpError::not_found(std::string(trimmed)));
      node = &(*node)[*index];
    } else {
      return std::unexpected(HostOpError::not_found(std::string(trimmed)));
    }
  }
  // Move the addressed value out; the rest of the document is dropped without a copy.
  return std::move(*node);
}

}  // namespace tavro::hostops
