// Runs one wast2json script of the WebAssembly core test suite against our engine.
// Prints every failure with its line, and as the last line "N passed, M failed" (", K skipped" when text
// modules were skipped because the text parser is not part of this build). Exit code 1 when any failed.
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tavro/wasm/engine.hpp"

namespace wasm = tavro::wasm;
using nlohmann::json;

namespace {

// A file that cannot be opened gives an empty vector, so the problem surfaces later as a compile
// result for empty input.
std::vector<std::uint8_t> read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Reads unsigned decimal, the notation the scripts use even for negative numbers and float bit
// patterns. Text that does not start with a digit leaves the result at 0.
std::uint64_t parse_u64(const std::string& s) {
  std::uint64_t v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

std::optional<wasm::ValType> parse_type(const std::string& t) {
  if (t == "i32") return wasm::ValType::i32;
  if (t == "i64") return wasm::ValType::i64;
  if (t == "f32") return wasm::ValType::f32;
  if (t == "f64") return wasm::ValType::f64;
  if (t == "funcref") return wasm::ValType::funcref;
  if (t == "externref") return wasm::ValType::externref;
  return std::nullopt;
}

// Builds a call argument from a script entry; nullopt means the type is unknown, which perform
// turns into a usage error.
std::optional<wasm::Value> parse_value(const json& j) {
  auto t = parse_type(j.at("type").get<std::string>());
  if (!t) return std::nullopt;
  std::string v = j.contains("value") ? j["value"].get<std::string>() : std::string();
  switch (*t) {
    // The unsigned step keeps the bit pattern: "4294967295" becomes 0xFFFFFFFF and then -1.
    case wasm::ValType::i32: return wasm::Value::i32(static_cast<std::int32_t>(static_cast<std::uint32_t>(parse_u64(v))));
    case wasm::ValType::i64: return wasm::Value::i64(static_cast<std::int64_t>(parse_u64(v)));
    // Floats travel as their bits, so NaN payloads and signed zeros survive: "1065353216" is
    // 0x3F800000, which is 1.0f.
    case wasm::ValType::f32: return wasm::Value::f32_bits(static_cast<std::uint32_t>(parse_u64(v)));
    case wasm::ValType::f64: return wasm::Value::f64_bits(parse_u64(v));
    case wasm::ValType::externref:
      if (v == "null") return wasm::Value::null_ref(*t);
      return wasm::Value::externref(parse_u64(v));
    case wasm::ValType::funcref:
      // A funcref argument is passed as null whatever its value text says.
      return wasm::Value::null_ref(*t);
  }
  return std::nullopt;
}

// Integers are shown unsigned and floats as bits, the same notation as the script, so a failure
// line can be compared directly with the expected JSON.
std::string show(const wasm::Value& v) {
  switch (v.type()) {
    case wasm::ValType::i32: return "i32:" + std::to_string(static_cast<std::uint32_t>(v.as_i32()));
    case wasm::ValType::i64: return "i64:" + std::to_string(static_cast<std::uint64_t>(v.as_i64()));
    case wasm::ValType::f32: return "f32 bits:" + std::to_string(v.f32_bits());
    case wasm::ValType::f64: return "f64 bits:" + std::to_string(v.f64_bits());
    case wasm::ValType::funcref: return v.is_null() ? "funcref:null" : "funcref";
    case wasm::ValType::externref: return v.is_null() ? "externref:null" : "externref:" + std::to_string(v.externref_value());
  }
  return "?";
}

// Types must agree before values are compared. Floats are compared by bits rather than with ==, so
// 0.0 and -0.0 differ and a NaN can equal itself.
bool matches(const json& expected, const wasm::Value& got) {
  auto t = parse_type(expected.at("type").get<std::string>());
  if (!t || *t != got.type()) return false;
  bool has_value = expected.contains("value");
  std::string v = has_value ? expected["value"].get<std::string>() : std::string();
  switch (*t) {
    case wasm::ValType::i32:
      return static_cast<std::uint32_t>(got.as_i32()) == static_cast<std::uint32_t>(parse_u64(v));
    case wasm::ValType::i64: return static_cast<std::uint64_t>(got.as_i64()) == parse_u64(v);
    case wasm::ValType::f32: {
      std::uint32_t b = got.f32_bits();
      // A canonical NaN has only the top mantissa bit set and may have either sign, so the sign is
      // masked off: 0xFFC00000 passes and 0x7FC00001 does not.
      if (v == "nan:canonical") return (b & 0x7FFFFFFFu) == 0x7FC00000u;
      // An arithmetic NaN needs all exponent bits and the top mantissa bit, with the rest free:
      // 0x7FC00001 passes, while 0x7FA00000 masks to 0x7F800000 and fails.
      if (v == "nan:arithmetic") return (b & 0x7FC00000u) == 0x7FC00000u;
      return b == static_cast<std::uint32_t>(parse_u64(v));
    }
    case wasm::ValType::f64: {
      std::uint64_t b = got.f64_bits();
      if (v == "nan:canonical") return (b & 0x7FFFFFFFFFFFFFFFull) == 0x7FF8000000000000ull;
      if (v == "nan:arithmetic") return (b & 0x7FF8000000000000ull) == 0x7FF8000000000000ull;
      return b == parse_u64(v);
    }
    case wasm::ValType::externref:
      // An expectation without a value accepts any reference except null.
      if (!has_value) return !got.is_null();
      if (v == "null") return got.is_null();
      return !got.is_null() && got.externref_value() == parse_u64(v);
    case wasm::ValType::funcref:
      if (!has_value) return !got.is_null();
      if (v == "null") return got.is_null();
      // A function reference has no number to compare here, so any value text other than "null"
      // only asks for a non-null reference.
      return !got.is_null();
  }
  return false;
}

// The suite's trap texts are the standard's; ours must name the same trap (the suite sometimes appends
// detail, e.g. "uninitialized element 2").
bool trap_text_matches(const std::string& expected, const std::string& got) {
  // Either text may be a prefix of the other, so extra detail is accepted on both sides. An empty
  // text is a prefix of everything and therefore matches any trap.
  return expected.rfind(got, 0) == 0 || got.rfind(expected, 0) == 0;
}

// Holds the state that script commands build up: one store and one linker for the whole script,
// the current instance and the named ones. Commands must run in file order, since later ones call
// into, import from or alter what earlier ones created.
class Runner {
 public:
  // The spectest imports are defined before any command runs, so the first module can already link
  // against them. dir is where the module files named by the script are looked up.
  explicit Runner(std::filesystem::path dir) : m_dir(std::move(dir)), m_store(m_engine), m_linker(m_engine) {
    setup_spectest();
  }

  void run(const json& script) {
    for (const json& cmd : script.at("commands")) command(cmd);
  }

  // Skipped commands count neither way, so they do not change the exit code.
  int finish() {
    if (m_skipped) {
      std::cout << m_passed << " passed, " << m_failed << " failed, " << m_skipped << " skipped\n";
    } else {
      std::cout << m_passed << " passed, " << m_failed << " failed\n";
    }
    return m_failed == 0 ? 0 : 1;
  }

 private:
  void pass() { ++m_passed; }
  void fail(int line, const std::string& why) {
    ++m_failed;
    std::cout << "line " << line << ": FAIL " << why << "\n";
  }

  // Provides the host module "spectest" that the suite's modules import from. Its table and memory
  // live in the shared store, so changes made by one module are visible to later ones that import
  // them.
  void setup_spectest() {
    // One callback serves every print signature, because it ignores its arguments and none of them
    // has results.
    auto noop = [](wasm::Caller&, std::span<const wasm::Value>, std::span<wasm::Value>) -> wasm::Result<void> { return {}; };
    using V = wasm::ValType;
    const std::pair<const char*, std::vector<V>> prints[] = {
        {"print", {}}, {"print_i32", {V::i32}}, {"print_i64", {V::i64}}, {"print_f32", {V::f32}},
        {"print_f64", {V::f64}}, {"print_i32_f32", {V::i32, V::f32}}, {"print_f64_f64", {V::f64, V::f64}}};
    for (const auto& [name, params] : prints) (void)m_linker.define_func("spectest", name, wasm::FuncType{params, {}}, noop);
    auto def_global = [&](const char* name, V t, wasm::Value v) {
      auto g = wasm::make_global(m_store, wasm::GlobalType{t, false}, v);
      wasm::Extern x;
      x.kind = wasm::ExternKind::global;
      x.global = *g;
      (void)m_linker.define("spectest", name, x);
    };
    def_global("global_i32", V::i32, wasm::Value::i32(666));
    def_global("global_i64", V::i64, wasm::Value::i64(666));
    def_global("global_f32", V::f32, wasm::Value::f32(666.6f));
    def_global("global_f64", V::f64, wasm::Value::f64(666.6));
    // The limits 10 and 20 here, and 1 and 2 pages for the memory below, matter to import
    // matching, which compares them with what a module declares.
    auto table = wasm::make_table(m_store, wasm::TableType{V::funcref, {10, 20}}, wasm::Value::null_ref(V::funcref));
    wasm::Extern tx;
    tx.kind = wasm::ExternKind::table;
    tx.table = *table;
    (void)m_linker.define("spectest", "table", tx);
    auto mem = wasm::make_memory(m_store, wasm::MemoryType{{1, 2}});
    wasm::Extern mx;
    mx.kind = wasm::ExternKind::memory;
    mx.memory = *mem;
    (void)m_linker.define("spectest", "memory", mx);
  }

  // Compiles a module file; nullopt with `skipped` set when it is text and no text parser is built in.
  wasm::Result<wasm::ModulePtr> compile(const json& cmd, bool& skipped) {
    // Callers must check skipped before the result: a skip also returns an error, and
    // assert_invalid would otherwise count it as a correct rejection.
    skipped = false;
    auto bytes = read_file(m_dir / cmd.at("filename").get<std::string>());
    bool text = cmd.value("module_type", "binary") == "text";
    if (text && !wasm::Module::text_format_available()) {
      skipped = true;
      return std::unexpected(wasm::Error::make(wasm::ErrorKind::compile, "text format not available"));
    }
    // A binary file must be taken as binary even when it is malformed without the magic.
    if (!text) return wasm::Module::from_binary(m_engine, bytes);
    return wasm::Module::compile(m_engine, bytes);
  }

  // A command that names a module gets that one or nothing, with no fallback to the current
  // instance. Without a name it gets the current instance, which may be empty.
  std::optional<wasm::Instance> find_instance(const json& cmd) {
    if (cmd.contains("module")) {
      auto it = m_named.find(cmd["module"].get<std::string>());
      if (it == m_named.end()) return std::nullopt;
      return it->second;
    }
    return m_current;
  }

  // Runs an action and returns its values. Mistakes in the lookup or arguments come back as usage
  // errors, which keeps them apart from traps: an assert_trap on a missing export fails instead of
  // passing.
  wasm::Result<std::vector<wasm::Value>> perform(const json& action) {
    auto inst = find_instance(action);
    if (!inst) return std::unexpected(wasm::Error::make(wasm::ErrorKind::usage, "no module instance"));
    std::string field = action.at("field").get<std::string>();
    std::string type = action.at("type").get<std::string>();
    // A "get" reads an exported global and yields exactly one value, so assert_return can check it
    // like a call result. Any other type is treated as a function call.
    if (type == "get") {
      auto g = inst->get_global(field);
      if (!g) return std::unexpected(wasm::Error::make(wasm::ErrorKind::usage, "no global export " + field));
      return std::vector<wasm::Value>{g->get()};
    }
    auto f = inst->get_func(field);
    if (!f) return std::unexpected(wasm::Error::make(wasm::ErrorKind::usage, "no function export " + field));
    std::vector<wasm::Value> args;
    for (const json& a : action.at("args")) {
      auto v = parse_value(a);
      if (!v) return std::unexpected(wasm::Error::make(wasm::ErrorKind::usage, "bad argument"));
      args.push_back(*v);
    }
    return f->call(m_store, args);
  }

  // Runs one command and records one pass, fail or skip for it. Each branch returns at its first
  // problem, so a command with several wrong results counts as one failure.
  void command(const json& cmd) {
    const std::string type = cmd.at("type").get<std::string>();
    const int line = cmd.value("line", 0);
    if (type == "module") {
      bool skipped;
      auto m = compile(cmd, skipped);
      if (skipped) {
        ++m_skipped;
        // Without this, later commands that name no module would run against the previous instance
        // and report misleading results. They now fail with "no module instance".
        m_current.reset();
        return;
      }
      if (!m) return fail(line, "module did not compile: " + m.error().message);
      auto inst = m_linker.instantiate(m_store, *m);
      if (!inst) {
        m_current.reset();
        return fail(line, "module did not instantiate: " + inst.error().message);
      }
      m_current = *inst;
      // The instance is reachable by name even after another module becomes current. Reusing a
      // name replaces the earlier entry.
      if (cmd.contains("name")) m_named[cmd["name"].get<std::string>()] = *inst;
      return pass();
    }
    if (type == "register") {
      // The register command holds the module under "name", while find_instance reads "module", so
      // the key is translated. An empty object selects the current instance.
      auto inst = find_instance(cmd.contains("name") ? json{{"module", cmd["name"]}} : json::object());
      if (!inst) return fail(line, "register: no module");
      (void)m_linker.define_instance(cmd.at("as").get<std::string>(), *inst);
      return pass();
    }
    // A bare action only has to succeed; it is run for its effects and its results are dropped.
    if (type == "action") {
      auto r = perform(cmd.at("action"));
      if (!r) return fail(line, "action failed: " + r.error().message);
      return pass();
    }
    if (type == "assert_return") {
      auto r = perform(cmd.at("action"));
      if (!r) return fail(line, "unexpected error: " + r.error().message);
      const json& expected = cmd.at("expected");
      // The sizes must be equal before the loop, which indexes both lists with the same i.
      if (r->size() != expected.size()) return fail(line, "wrong number of results");
      for (std::size_t i = 0; i < r->size(); ++i) {
        if (!matches(expected[i], (*r)[i]))
          return fail(line, "result " + std::to_string(i) + " is " + show((*r)[i]) + ", expected " + expected[i].dump());
      }
      return pass();
    }
    if (type == "assert_trap" || type == "assert_exhaustion") {
      auto r = perform(cmd.at("action"));
      if (r) return fail(line, "expected a trap: " + cmd.value("text", ""));
      // An error alone is not enough: a usage error, such as a missing function, must not pass for
      // the expected trap.
      if (r.error().kind != wasm::ErrorKind::trap) return fail(line, "expected a trap, got: " + r.error().message);
      // Exhaustion is also checked by trap code, so another trap cannot pass on its text alone.
      if (type == "assert_exhaustion" && r.error().trap != wasm::TrapCode::call_stack_exhausted)
        return fail(line, "expected stack exhaustion, got: " + r.error().message);
      if (!trap_text_matches(cmd.value("text", ""), r.error().message))
        return fail(line, "expected trap \"" + cmd.value("text", "") + "\", got \"" + r.error().message + "\"");
      return pass();
    }
    if (type == "assert_invalid" || type == "assert_malformed") {
      bool skipped;
      auto m = compile(cmd, skipped);
      if (skipped) {
        ++m_skipped;
        return;
      }
      // Any compile error counts as the expected rejection. The suite's text is only printed, not
      // compared, and invalid is not told apart from malformed.
      if (m) return fail(line, type + " module compiled: expected \"" + cmd.value("text", "") + "\"");
      return pass();
    }
    if (type == "assert_unlinkable" || type == "assert_uninstantiable") {
      bool skipped;
      auto m = compile(cmd, skipped);
      if (skipped) {
        ++m_skipped;
        return;
      }
      // These modules must be valid; the failure under test has to come from instantiation.
      if (!m) return fail(line, "module did not compile: " + m.error().message);
      auto inst = m_linker.instantiate(m_store, *m);
      if (inst) return fail(line, type + ": module instantiated, expected \"" + cmd.value("text", "") + "\"");
      // The error kind separates the two cases: assert_unlinkable needs an error that is not a
      // trap, assert_uninstantiable needs a trap with matching text.
      bool is_trap = inst.error().kind == wasm::ErrorKind::trap;
      if (type == "assert_uninstantiable" && !is_trap) return fail(line, "expected a trap, got: " + inst.error().message);
      if (type == "assert_uninstantiable" && !trap_text_matches(cmd.value("text", ""), inst.error().message))
        return fail(line, "expected trap \"" + cmd.value("text", "") + "\", got \"" + inst.error().message + "\"");
      if (type == "assert_unlinkable" && is_trap) return fail(line, "expected a link error, got trap: " + inst.error().message);
      return pass();
    }
    // An unknown command counts as a failure, so a script with new command types cannot appear to
    // pass.
    fail(line, "unknown command " + type);
  }

  std::filesystem::path m_dir;
  // The engine is declared before the store and linker because members are initialized in
  // declaration order and both are constructed from it.
  wasm::Engine m_engine;
  wasm::Store m_store;
  wasm::Linker m_linker;
  std::optional<wasm::Instance> m_current;
  std::map<std::string, wasm::Instance> m_named;
  int m_passed = 0, m_failed = 0, m_skipped = 0;
};

}  // namespace

// Exit code 2 means wrong usage; 1 covers failed commands and scripts that cannot be read or
// parsed.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: wasm-spec-runner FILE.json\n";
    return 2;
  }
  std::filesystem::path path(argv[1]);
  std::ifstream in(path);
  if (!in) {
    std::cerr << "cannot open " << path << "\n";
    // The summary is printed even here, so whoever reads the last line of standard output still
    // finds a count with a failure in it.
    std::cout << "0 passed, 1 failed\n";
    return 1;
  }
  json script;
  try {
    script = json::parse(in);
  } catch (const json::exception& e) {
    std::cerr << "bad json: " << e.what() << "\n";
    std::cout << "0 passed, 1 failed\n";
    return 1;
  }
  // Module file names in the script are relative to the script's own directory, not to the working
  // directory.
  Runner runner(path.parent_path());
  runner.run(script);
  return runner.finish();
}
