// url-wpt-runner FILE.json
//
// Runs URL parsing cases written in the web-platform-tests urltestdata.json format: a JSON array
// whose strings are comments and whose objects give "input", "base" (string or null) and either
// "failure": true or the expected component values. A case whose base does not parse expects
// failure. Prints every failing case and, as the last line, "N passed, M failed".
//
// The format's strings are JavaScript strings and may escape a lone surrogate on purpose; a URL
// parser sees such a string as a USVString, where the lone surrogate is U+FFFD. The file is read
// that way, so one such case does not stop the others.

#include <fmt/format.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "tavro/base/json.hpp"
#include "tavro/base/url.hpp"

namespace {

using tavro::base::Json;
using tavro::base::Url;

std::string show(std::string_view s) { return Json(std::string(s)).dump(); }

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The UTF-16 code unit of a "\uXXXX" escape at text[i], or -1.
long unit_at(std::string_view text, std::size_t i) {
  if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
  for (std::size_t k = i + 2; k < i + 6; ++k) {
    if (!is_hex(text[k])) return -1;
  }
  return std::stol(std::string(text.substr(i + 2, 4)), nullptr, 16);
}

// Rewrites every escaped surrogate that is not half of a pair to "\uFFFD".
std::string replace_lone_surrogate_escapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out += text[i++];
      continue;
    }
    const long unit = unit_at(text, i);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const long next = unit_at(text, i + 6);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        out.append(text.substr(i, 12));
        i += 12;
        continue;
      }
    }
    if (unit >= 0xD800 && unit <= 0xDFFF) {
      out += "\\uFFFD";
      i += 6;
      continue;
    }
    out.append(text.substr(i, 2));  // any other escape, "\\" included, as it is
    i += 2;
  }
  return out;
}

// Compares one case; returns the mismatches as text (empty when the case passes).
std::string run_case(const Json& c) {
  const std::string input = c.at("input").get<std::string>();
  const bool expect_failure = c.value("failure", false);
  std::optional<Url> base;
  if (c.contains("base") && c.at("base").is_string()) {
    auto b = tavro::base::parse_url(c.at("base").get<std::string>());
    if (!b) {
      return expect_failure ? std::string{}
                            : fmt::format("  base {} failed to parse: {}\n", show(c.at("base").get<std::string>()),
                                          tavro::base::to_string(b.error()));
    }
    base = std::move(*b);
  }
  auto url = tavro::base::parse_url(input, base ? &*base : nullptr);
  if (expect_failure) {
    return url ? fmt::format("  expected failure, got href {}\n", show(url->href())) : std::string{};
  }
  if (!url) return fmt::format("  unexpected failure: {}\n", tavro::base::to_string(url.error()));

  std::string port = url->port() ? std::to_string(*url->port()) : std::string{};
  const std::pair<const char*, std::string> actual[] = {
      {"href", url->href()},
      {"origin", url->origin()},
      {"protocol", std::string(url->protocol())},
      {"username", std::string(url->username())},
      {"password", std::string(url->password())},
      {"host", std::string(url->host())},
      {"hostname", std::string(url->hostname())},
      {"port", port},
      {"pathname", std::string(url->pathname())},
      {"search", std::string(url->search())},
      {"hash", std::string(url->hash())},
  };
  std::string problems;
  for (const auto& [key, value] : actual) {
    if (!c.contains(key) || !c.at(key).is_string()) continue;
    const std::string expected = c.at(key).get<std::string>();
    if (expected != value) problems += fmt::format("  {}: expected {}, got {}\n", key, show(expected), show(value));
  }
  // Serialisation must be idempotent: the href parses back to itself.
  if (auto again = tavro::base::parse_url(url->href()); !again || again->href() != url->href()) {
    problems += fmt::format("  href does not re-parse to itself: {}\n",
                            again ? show(again->href()) : std::string(tavro::base::to_string(again.error())));
  }
  return problems;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: url-wpt-runner FILE.json\n");
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "url-wpt-runner: cannot open %s\n", argv[1]);
    return 2;
  }
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  auto doc = tavro::base::parse_json(replace_lone_surrogate_escapes(text));
  if (!doc || !doc->is_array()) {
    std::fprintf(stderr, "url-wpt-runner: %s is not a JSON array: %s\n", argv[1],
                 doc ? "not an array" : doc.error().c_str());
    return 2;
  }
  std::size_t passed = 0, failed = 0;
  for (const Json& c : *doc) {
    if (!c.is_object()) continue;
    if (!c.contains("input") || !c.at("input").is_string()) {
      std::fprintf(stderr, "url-wpt-runner: case without a string \"input\": %s\n", c.dump().c_str());
      ++failed;
      continue;
    }
    const std::string problems = run_case(c);
    if (problems.empty()) {
      ++passed;
    } else {
      ++failed;
      std::string base = c.contains("base") && c.at("base").is_string() ? c.at("base").get<std::string>() : "null";
      std::fputs(fmt::format("FAIL input {} base {}\n{}", show(c.at("input").get<std::string>()),
                             base == "null" ? base : show(base), problems)
                     .c_str(),
                 stdout);
    }
  }
  std::printf("%zu passed, %zu failed\n", passed, failed);
  return failed > 0 ? 1 : 0;
}
