// Conformance check of the text parser against one file of the WebAssembly test suite.
//
//   wat_conformance FILE.wast
//
// The script is converted with wast2json. Every binary module that wasm-validate accepts is printed by wasm2wat,
// parsed back by wat_to_wasm, and printed again: both texts must be identical. Every quoted text module must be
// rejected when the script expects it to be malformed, and accepted otherwise (typing errors are the validator's
// business). Exit status 0 when everything agrees; the last line reports the counts.

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "tavro/wasm/wat.hpp"
#include "wabt_tools.hpp"

namespace fs = std::filesystem;
using namespace tavro::wasm::test;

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

  int round_trips = 0, rejected = 0, accepted = 0, skipped = 0, failures = 0;
  for (const auto& cmd : script["commands"]) {
    if (!cmd.contains("filename")) continue;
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
  }
  std::cout << stem << ": " << round_trips << " round trips, " << rejected << " malformed texts rejected, " << accepted
            << " texts accepted, " << skipped << " binaries skipped, " << failures << " failures\n";
  return failures == 0 ? 0 : 1;
}
