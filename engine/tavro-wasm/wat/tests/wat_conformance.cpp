// Conformance check of the text parser against one file of the WebAssembly test suite.
//
//   wat_conformance FILE.wast
//
// The script is converted with wast2json. Every binary module that wasm-validate accepts is printed by wasm2wat,
// parsed back by wat_to_wasm, and printed again: both texts must be identical. Every quoted text module must be
// rejected when the script expects it to be malformed, and accepted otherwise (typing errors are the validator's
// business). Each valid module is also printed in folded form with inline imports and exports, and that text must
// encode like wat2wasm's encoding of it. Besides, every module written out in the script's own text (with the folded forms, names and
// abbreviations of the handwritten tests) is parsed directly and must print exactly like wabt's encoding of it.
// Exit status 0 when everything agrees; the last line reports the counts.

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "tavro/wasm/wat.hpp"
#include "wabt_tools.hpp"

namespace fs = std::filesystem;
using namespace tavro::wasm::test;

namespace {

struct ScriptModule {
  std::string text;   // the `(module ...)` form
  bool plain = true;  // false for `(module binary ...)` and `(module quote ...)`
};

// The module forms of a script in order: top-level `(module ...)` and the module operand of assertions. The order
// matches the commands with a "filename" in wast2json's output.
std::vector<ScriptModule> script_modules(const std::string& s) {
  std::vector<ScriptModule> out;
  std::size_t i = 0;
  const std::size_t n = s.size();
  // Skips whitespace and comments.
  auto skip = [&] {
    while (i < n) {
      if (std::isspace(static_cast<unsigned char>(s[i]))) {
        ++i;
      } else if (s.compare(i, 2, ";;") == 0) {
        while (i < n && s[i] != '\n') ++i;
      } else if (s.compare(i, 2, "(;") == 0) {
        int depth = 0;
        do {
          if (s.compare(i, 2, "(;") == 0) {
            ++depth;
            i += 2;
          } else if (s.compare(i, 2, ";)") == 0) {
            --depth;
            i += 2;
          } else {
            ++i;
          }
        } while (depth > 0 && i < n);
      } else {
        return;
      }
    }
  };
  // Skips one token or list starting at i.
  auto skip_form = [&]() {
    int depth = 0;
    do {
      skip();
      if (i >= n) return;
      char c = s[i];
      if (c == '(') {
        ++depth;
        ++i;
      } else if (c == ')') {
        --depth;
        ++i;
      } else if (c == '"') {
        for (++i; i < n && s[i] != '"'; ++i) {
          if (s[i] == '\\') ++i;
        }
        ++i;
      } else {
        while (i < n && !std::isspace(static_cast<unsigned char>(s[i])) && s[i] != '(' && s[i] != ')' && s[i] != '"') ++i;
      }
    } while (depth > 0);
  };
  auto keyword_at = [&](std::size_t p) {
    std::size_t e = p;
    while (e < n && !std::isspace(static_cast<unsigned char>(s[e])) && s[e] != '(' && s[e] != ')') ++e;
    return s.substr(p, e - p);
  };
  auto module_at = [&](std::size_t start) {
    // i is at '(' of a module form.
    std::size_t save = i;
    i = start + 1;
    skip();
    i += 6;  // "module"
    skip();
    if (i < n && s[i] == '$') {
      while (i < n && !std::isspace(static_cast<unsigned char>(s[i])) && s[i] != '(' && s[i] != ')') ++i;
      skip();
    }
    std::string next = keyword_at(i);
    bool plain = next != "binary" && next != "quote";
    i = start;
    skip_form();
    out.push_back({s.substr(start, i - start), plain});
    (void)save;
  };
  while (true) {
    skip();
    if (i >= n) break;
    if (s[i] != '(') {
      skip_form();
      continue;
    }
    std::size_t start = i;
    ++i;
    skip();
    std::string head = keyword_at(i);
    if (head == "module") {
      module_at(start);
      continue;
    }
    i += head.size();
    bool found = false;
    if (head.starts_with("assert_")) {
      skip();
      if (i < n && s[i] == '(') {
        std::size_t child = i;
        ++i;
        skip();
        if (keyword_at(i) == "module") {
          module_at(child);
          found = true;
        }
        i = child;
      }
    }
    i = start;
    skip_form();
    (void)found;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: wat_conformance FILE.wast\n";
    return 2;
  }
  const std::string wast = argv[1];
  TempDir dir;
  if (!dir.ok()) {
    std::cerr << "cannot create a temporary directory\n";
    return 2;
  }
  const std::string stem = fs::path(wast).stem().string();
  const std::string json_path = dir.path() + "/" + stem + ".json";
  if (run_tool({"wast2json", "--enable-all", wast, "-o", json_path}) != 0) {
    std::cerr << "wast2json failed on " << wast << "\n";
    return 2;
  }
  nlohmann::json script = nlohmann::json::parse(read_file(json_path), nullptr, false);
  if (script.is_discarded() || !script.contains("commands")) {
    std::cerr << "unreadable wast2json output\n";
    return 2;
  }

  const std::vector<ScriptModule> modules = script_modules(read_file(wast));
  std::size_t module_index = 0;
  int round_trips = 0, folded_matches = 0, rejected = 0, accepted = 0, skipped = 0, failures = 0, direct = 0;
  for (const auto& cmd : script["commands"]) {
    if (!cmd.contains("filename")) continue;
    const ScriptModule* source = module_index < modules.size() ? &modules[module_index] : nullptr;
    ++module_index;
    const std::string type = cmd.value("type", "");
    const std::string file = dir.path() + "/" + cmd["filename"].get<std::string>();
    const int line = cmd.value("line", 0);
    if (cmd.value("module_type", "binary") == "text") {
      auto result = tavro::wasm::wat_to_wasm(read_file(file));
      if (type == "assert_malformed") {
        if (result) {
          std::cout << stem << ".wast:" << line << ": malformed text module was accepted\n";
          ++failures;
        } else {
          ++rejected;
        }
      } else if (!result) {
        std::cout << stem << ".wast:" << line << ": text module rejected: " << result.error() << "\n";
        ++failures;
      } else {
        ++accepted;
      }
      continue;
    }
    if (source && source->plain) {
      // The script's own text against wabt's encoding of it, valid or not.
      auto ours = tavro::wasm::wat_to_wasm(source->text);
      const std::string ref_path = file + ".ref.wat";
      if (!ours) {
        std::cout << stem << ".wast:" << line << ": module text rejected: " << ours.error() << "\n";
        ++failures;
      } else if (read_file(file) == std::string(ours->begin(), ours->end())) {
        ++direct;  // byte-identical
      } else if (run_tool({"wasm2wat", "--enable-all", "--no-check", "--no-debug-names", file, "-o", ref_path}) == 0) {
        const std::string ours_path = file + ".ours.wasm", ours_text_path = file + ".ours.wat";
        write_file(ours_path, ours->data(), ours->size());
        run_tool({"wasm2wat", "--enable-all", "--no-check", "--no-debug-names", ours_path, "-o", ours_text_path});
        if (read_file(ours_text_path) != read_file(ref_path)) {
          std::cout << stem << ".wast:" << line << ": module text encodes differently from wat2wasm\n--- expected\n"
                    << read_file(ref_path) << "--- actual\n" << read_file(ours_text_path) << "\n";
          ++failures;
        } else {
          ++direct;
        }
      } else if (read_file(file) != std::string(ours->begin(), ours->end())) {
        std::cout << stem << ".wast:" << line << ": module text encodes differently from wat2wasm\n";
        ++failures;
      } else {
        ++direct;
      }
    }
    if (run_tool({"wasm-validate", "--enable-all", file}) != 0) {
      ++skipped;  // malformed or invalid binaries have no text form to compare
      continue;
    }
    const std::string expected_path = file + ".expected.wat";
    if (run_tool({"wasm2wat", "--enable-all", "--no-debug-names", file, "-o", expected_path}) != 0) {
      ++skipped;
      continue;
    }
    const std::string expected = read_file(expected_path);
    auto binary = tavro::wasm::wat_to_wasm(expected);
    if (!binary) {
      std::cout << stem << ".wast:" << line << ": wasm2wat output rejected: " << binary.error() << "\n";
      ++failures;
      continue;
    }
    const std::string actual = wasm2wat_text(dir.path(), "roundtrip", *binary);
    if (actual != expected) {
      std::cout << stem << ".wast:" << line << ": round trip differs\n--- expected\n" << expected
                << "--- actual\n" << actual << "\n";
      ++failures;
      continue;
    }
    ++round_trips;

    // Same module, folded with inline imports and exports: both parsers read the same text.
    const std::string folded_path = file + ".folded.wat", folded_ref = file + ".folded.wasm";
    if (run_tool({"wasm2wat", "--enable-all", "--no-debug-names", "--fold-exprs", "--inline-exports",
                  "--inline-imports", file, "-o", folded_path}) != 0 ||
        run_tool({"wat2wasm", "--enable-all", "--no-check", folded_path, "-o", folded_ref}) != 0) {
      continue;
    }
    auto folded = tavro::wasm::wat_to_wasm(read_file(folded_path));
    if (!folded) {
      std::cout << stem << ".wast:" << line << ": folded text rejected: " << folded.error() << "\n";
      ++failures;
      continue;
    }
    const std::string ref_bytes = read_file(folded_ref);
    if (ref_bytes != std::string(folded->begin(), folded->end())) {
      std::vector<std::uint8_t> ref(ref_bytes.begin(), ref_bytes.end());
      const std::string ref_text = wasm2wat_text(dir.path(), "folded-ref", ref);
      const std::string ours_text = wasm2wat_text(dir.path(), "folded-ours", *folded);
      if (ref_text != ours_text) {
        std::cout << stem << ".wast:" << line << ": folded text encodes differently from wat2wasm\n--- expected\n"
                  << ref_text << "--- actual\n" << ours_text << "\n";
        ++failures;
        continue;
      }
    }
    ++folded_matches;
  }
  if (module_index != modules.size()) {
    std::cout << stem << ": " << modules.size() << " module forms in the script but " << module_index
              << " module commands in wast2json's output\n";
    ++failures;
  }
  std::cout << stem << ": " << direct << " script modules match, " << round_trips << " round trips, " << folded_matches << " folded matches, " << rejected << " malformed texts rejected, " << accepted
            << " texts accepted, " << skipped << " binaries skipped, " << failures << " failures\n";
  return failures == 0 ? 0 : 1;
}
