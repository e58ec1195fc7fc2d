#pragma once
// Text operations shared by the plugin import module and the recipe interpreter: dotted JSON path,
// regex capture, HTML select with CSS selectors, repeating-key XOR. Plain values in, plain values
// out; neither caller's conventions leak in here.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tavro/base/json.hpp"
#include "tavro/hostops/error.hpp"

namespace tavro::hostops {

// Parses `json` as one complete JSON document (tavro::base::parse_json; failure: CorruptInput
// with the reader's description) and walks the dotted path: the path is trimmed of Unicode
// White_Space, "" and "." give the whole document, empty segments are skipped, an object segment
// names a member exactly, an array segment is an optional "+" and decimal digits. Any failed step
// is NotFound with the whole trimmed path. The value reached is moved out whole.
std::expected<tavro::base::Json, HostOpError> op_json_path(std::string_view json, std::string_view path);

// Compiles `pattern` (RE2 with a dialect adapter: `(?<name>...)`, Unicode \d \s \w) and returns
// group `group` of the leftmost-first match (0 = whole match). No match: NotFound(pattern); a
// group the pattern lacks or that took no part: NotFound("group {group} in {pattern}").
std::expected<std::string, HostOpError> op_regex_capture(std::string_view text, std::string_view pattern,
                                                         std::size_t group);

// Default output bound of op_html_select (see below).
inline constexpr std::size_t kHtmlSelectDefaultMaxOutput = std::size_t{64} << 20;

// Parses `selector` as a CSS selector list (InvalidSelector with the parser's message) and the
// document with the HTML5 rules (never fails), then collects, for each matching element in
// document order, the value of attribute `attr` (elements without it are skipped) or, without
// attr, the element's text (all descendant text joined, trimmed of White_Space).
//
// Output is bounded: once the compact JSON array of the values would be longer than
// `max_output` bytes (counted as brackets, quotes and separators plus the unescaped value bytes,
// a lower bound of the serialised size) the walk stops with OutputTooLarge(max_output),
// so a page of deeply nested elements cannot make the output grow quadratically.
//
// Documents whose tree nests deeper than 512 elements fail with CorruptInput("HTML nesting deeper
// than 512 elements"): the depth is watched on the tree the HTML5 builder actually builds and the
// parse is stopped as soon as it passes the limit, since the builder's cost is the page's length
// times its depth. Browsers stop nesting at that depth as well.
//
// Supported selectors: lists; type, universal, #id, .class; [a], [a=v], [a~=v], [a|=v], [a^=v],
// [a$=v], [a*=v] with the `i`/`s` flags; descendant, >, +, ~; :first-/last-/only-child,
// :nth-child/:nth-last-child(an+b), the *-of-type forms, :root, :empty, :not(), :is(), :where(),
// and :has() with position-free relative selectors (optional leading ">", one compound of type,
// id, class, attribute and :empty). Anything else is InvalidSelector.
//
// With a deadline, a parse still running when it passes stops with CorruptInput("time limit
// reached"); callers with a time limit report their own error then.
std::expected<std::vector<std::string>, HostOpError> op_html_select(
    std::string_view html, std::string_view selector, std::optional<std::string_view> attr,
    std::size_t max_output = kHtmlSelectDefaultMaxOutput,
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());

// data[i] ^= key[i % key.size()] in place; an empty key is EmptyKey and leaves data unchanged.
std::expected<void, HostOpError> op_xor_repeating(std::span<std::uint8_t> data, std::span<const std::uint8_t> key);

}  // namespace tavro::hostops
