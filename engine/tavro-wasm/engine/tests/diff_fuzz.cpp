// Differential fuzzing: binaryen's `wasm-opt -ttf` turns random bytes into a random valid module and runs
// its exports in binaryen's own interpreter (--fuzz-exec-before); we run the same module and compare the
// transcripts (logged values, results, traps).
//
//   wasm-diff-fuzz WASM_OPT WORKDIR CASES SEED
//
// Float results compare by value (binaryen prints some floats with few digits) and any NaN matches any NaN
// (payloads are implementation choices). Cases where binaryen hits its own host limits are inconclusive.
// Reference types stay off: this binaryen version generates funcref-as-externref subtyping that the final
// standard rejects.
// Exit code 1 when any case disagrees; the disagreeing module is kept in WORKDIR.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tavro/wasm/engine.hpp"

namespace wasm = tavro::wasm;

namespace {

const char* k_features =
    "--mvp-features --enable-bulk-memory --enable-multivalue --enable-sign-ext "
    "--enable-nontrapping-float-to-int --enable-mutable-globals";

std::string run_capture(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

std::vector<std::string> lines_of(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("[", 0) == 0) out.push_back(line);
  return out;
}

std::string show_value(const wasm::Value& v) {
  char buf[64];
  switch (v.type()) {
    case wasm::ValType::i32: return std::to_string(v.as_i32());
    case wasm::ValType::i64: return std::to_string(v.as_i64());
    case wasm::ValType::f32:
      if (std::isnan(v.as_f32())) return "nan";
      std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v.as_f32()));
      return buf;
    case wasm::ValType::f64:
      if (std::isnan(v.as_f64())) return "nan";
      std::snprintf(buf, sizeof buf, "%.17g", v.as_f64());
      return buf;
    case wasm::ValType::funcref:
    case wasm::ValType::externref: return "ref";
  }
  return "?";
}

// Splits "a, b, c" or "(a, b)" or "a b" into tokens.
std::vector<std::string> tokens_of(std::string s) {
  for (char& c : s)
    if (c == '(' || c == ')' || c == ',') c = ' ';
  std::vector<std::string> out;
  std::istringstream in(s);
  std::string t;
  while (in >> t) out.push_back(t);
  return out;
}

bool token_equal(const std::string& theirs, const std::string& ours) {
  if (theirs.find("ref") != std::string::npos || ours == "ref") return theirs.find("ref") != std::string::npos && ours == "ref";
  bool their_nan = theirs.find("nan") != std::string::npos, our_nan = ours == "nan";
  if (their_nan || our_nan) return their_nan && our_nan;
  if (theirs == ours) return true;
  char* end1 = nullptr;
  char* end2 = nullptr;
  double a = std::strtod(theirs.c_str(), &end1), b = std::strtod(ours.c_str(), &end2);
  if (*end1 || *end2) return false;
  if (a == b) return true;
  if (std::isinf(a) || std::isinf(b)) return false;
  return std::fabs(a - b) <= 1e-6 * std::max(std::fabs(a), std::fabs(b));
}

// Normalises one transcript line into (kind, tokens).
struct Line {
  std::string kind;
  std::vector<std::string> values;
};

Line parse_line(const std::string& line) {
  if (line.rfind("[trap", 0) == 0) return {"trap", {}};
  const std::string log = "[LoggingExternalInterface logging";
  if (line.rfind(log, 0) == 0) return {"log", tokens_of(line.substr(log.size(), line.size() - log.size() - 1))};
  const std::string calling = "[fuzz-exec] calling ";
  if (line.rfind(calling, 0) == 0) return {"call " + line.substr(calling.size()), {}};
  const std::string note = "[fuzz-exec] note result: ";
  if (line.rfind(note, 0) == 0) {
    auto arrow = line.find(" => ");
    return {"result " + line.substr(note.size(), arrow - note.size()), tokens_of(line.substr(arrow + 4))};
  }
  return {"other " + line, {}};
}

// Runs the module like binaryen's fuzz-exec: every exported function in order, zero arguments, the hang
// limit reset before each.
std::vector<std::string> run_ours(const std::vector<std::uint8_t>& bytes, std::string& error) {
  std::vector<std::string> out;
  wasm::Engine engine;
  auto module = wasm::Module::compile(engine, bytes);
  if (!module) {
    error = "compile: " + module.error().message;
    return out;
  }
  wasm::Store store(engine);
  wasm::Linker linker(engine);
  auto define_log = [&](const char* name, wasm::ValType t) {
    (void)linker.define_func("fuzzing-support", name, wasm::FuncType{{t}, {}},
                             [&out, t](wasm::Caller&, std::span<const wasm::Value> args, std::span<wasm::Value>) -> wasm::Result<void> {
                               std::string line = "[LoggingExternalInterface logging";
                               if (t == wasm::ValType::i64) {
                                 std::int64_t v = args[0].as_i64();
                                 line += " " + std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(v)));
                                 line += " " + std::to_string(static_cast<std::int32_t>(static_cast<std::uint64_t>(v) >> 32));
                               } else {
                                 line += " " + show_value(args[0]);
                               }
                               out.push_back(line + "]");
                               return {};
                             });
  };
  define_log("log-i32", wasm::ValType::i32);
  define_log("log-i64", wasm::ValType::i64);
  define_log("log-f32", wasm::ValType::f32);
  define_log("log-f64", wasm::ValType::f64);
  auto inst = linker.instantiate(store, *module);
  if (!inst) {
    error = "instantiate: " + inst.error().message;
    return out;
  }
  for (const auto& e : (*module)->exports()) {
    if (e.type.kind != wasm::ExternKind::func) continue;
    out.push_back("[fuzz-exec] calling " + e.name);
    std::vector<wasm::Value> args;
    for (wasm::ValType t : e.type.func.params) args.push_back(wasm::Value::from_raw(t, 0));
    // binaryen resets the generated module's hang limit before every export call.
    if (auto reset = inst->get_func("hangLimitInitializer")) (void)reset->call(store, {});
    auto r = inst->get_func(e.name)->call(store, args);
    if (!r) {
      out.push_back("[trap " + r.error().message + "]");
      continue;
    }
    if (r->empty()) continue;
    std::string line = "[fuzz-exec] note result: " + e.name + " => ";
    if (r->size() == 1) {
      line += show_value((*r)[0]);
    } else {
      line += "(";
      for (std::size_t i = 0; i < r->size(); ++i) line += (i ? ", " : "") + show_value((*r)[i]);
      line += ")";
    }
    out.push_back(line);
  }
  return out;
}

// Returns "" when the transcripts agree, else a description of the first difference.
std::string compare(const std::vector<std::string>& theirs, const std::vector<std::string>& ours, bool& inconclusive) {
  inconclusive = false;
  for (const auto& l : theirs) {
    if (l.find("host limit") != std::string::npos || l.find("stack limit") != std::string::npos) {
      inconclusive = true;
      return "";
    }
  }
  std::size_t n = std::max(theirs.size(), ours.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (i >= theirs.size() || i >= ours.size()) return "transcript lengths differ at line " + std::to_string(i);
    Line a = parse_line(theirs[i]), b = parse_line(ours[i]);
    if (a.kind != b.kind || a.values.size() != b.values.size())
      return "line " + std::to_string(i) + ": binaryen \"" + theirs[i] + "\" vs ours \"" + ours[i] + "\"";
    for (std::size_t k = 0; k < a.values.size(); ++k)
      if (!token_equal(a.values[k], b.values[k]))
        return "line " + std::to_string(i) + ": binaryen \"" + theirs[i] + "\" vs ours \"" + ours[i] + "\"";
  }
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: wasm-diff-fuzz WASM_OPT WORKDIR CASES SEED\n";
    return 2;
  }
  const std::string wasm_opt = argv[1];
  const std::filesystem::path dir = argv[2];
  const int cases = std::atoi(argv[3]);
  std::mt19937_64 rng(std::strtoull(argv[4], nullptr, 10));
  std::filesystem::create_directories(dir);
  int agreed = 0, differed = 0, inconclusive_count = 0;
  for (int c = 0; c < cases; ++c) {
    std::vector<char> input(1024 + rng() % 8192);
    for (char& ch : input) ch = static_cast<char>(rng());
    const auto in_path = dir / "input.bin", wasm_path = dir / "case.wasm";
    std::ofstream(in_path, std::ios::binary).write(input.data(), static_cast<std::streamsize>(input.size()));
    // NaN signs and payloads are nondeterministic in the standard; --denan keeps NaNs out of the values so
    // the transcripts (and memory hashes) can be compared exactly.
    const std::string generate = wasm_opt + " " + in_path.string() + " -ttf " + k_features + " --denan -o " +
                                 wasm_path.string() + " > /dev/null 2>&1";
    std::filesystem::remove(wasm_path);
    (void)run_capture(generate);
    const std::string reference = wasm_opt + " " + wasm_path.string() + " " + k_features +
                                  " --fuzz-exec-before -o /dev/null 2>/dev/null";
    auto theirs = lines_of(run_capture(reference));
    std::ifstream in(wasm_path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) {
      ++inconclusive_count;
      continue;
    }
    std::string error;
    auto ours = run_ours(bytes, error);
    bool inconclusive = false;
    std::string diff = error.empty() ? compare(theirs, ours, inconclusive) : error;
    if (inconclusive) {
      ++inconclusive_count;
    } else if (diff.empty()) {
      ++agreed;
    } else {
      ++differed;
      auto keep = dir / ("failure-" + std::to_string(c) + ".wasm");
      std::filesystem::copy_file(wasm_path, keep, std::filesystem::copy_options::overwrite_existing);
      std::cout << "case " << c << " differs (" << keep.string() << "): " << diff << "\n";
    }
  }
  std::cout << agreed << " agreed, " << differed << " differed, " << inconclusive_count << " inconclusive\n";
  return differed == 0 ? 0 : 1;
}
