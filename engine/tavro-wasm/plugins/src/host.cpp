/*
 * Implements the functions a guest module can import from "tavro_host", plus the guest-memory and
 * error-text helpers they rely on. One table holds each function's name, parameter count and body,
 * and it feeds both the signature lookup and the linker registration. A guest call enters through
 * the wrapper in define_host_imports, which takes the HostCtx from the calling store and checks
 * the deadline before and after running the body. Bodies copy their arguments out of guest memory,
 * run an operation on the copies and write the result back. A result of zero or more is success,
 * -1 a failure and -2 an output larger than the guest's buffer.
 */
#include "host.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <any>
#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "tavro/base/base64.hpp"
#include "tavro/base/json.hpp"
#include "tavro/base/text.hpp"
#include "tavro/hostops/crypto.hpp"
#include "tavro/hostops/media.hpp"
#include "tavro/hostops/text.hpp"
#include "tavro/http/client.hpp"

namespace tavro::wasm {
namespace {

using base::Json;

// The view borrows the bytes, so they must outlive it. The text is not validated here; callers
// that need UTF-8 check it with is_utf8.
std::string_view as_text(const Bytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}
ByteView as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}
bool is_utf8(const Bytes& bytes) { return base::is_valid_utf8(as_text(bytes)); }

// Callers turn an absent memory into a failure, except that zero-length reads and writes succeed
// without looking it up.
std::optional<Memory> guest_memory(Caller& caller) { return caller.memory("memory"); }

// True when the memory holds [offset, offset + length); computed in 64 bits, so it never wraps.
bool memory_holds(Caller& caller, std::uint64_t offset, std::uint64_t length) {
  const auto memory = guest_memory(caller);
  // With one page of 65536 bytes, offset 65530 and length 6 pass, while length 7 does not.
  return memory && memory->size_bytes() >= offset + length;
}

// Writes data back over guest bytes that were read from the same place.
std::int32_t write_in_place(Caller& caller, std::uint32_t ptr, ByteView data) {
  // Zero-length data succeeds whatever the pointer is.
  if (data.empty()) return 0;
  const auto memory = guest_memory(caller);
  if (!memory || !memory->write(ptr, data)) return -1;
  return 0;
}

// The guest gets the byte count and no terminating zero.
std::int32_t write_text(Caller& caller, std::uint32_t out_ptr, std::uint32_t out_cap, std::string_view text) {
  return write_guest_output(caller, out_ptr, out_cap, as_bytes(text));
}

using Args = std::span<const Value>;

// Reads an i32 argument as unsigned, so -1 becomes 4294967295 and offsets above 2 GiB stay usable.
// The index is not checked: it must be below the parameter count in the function's table entry.
std::uint32_t u(Args args, std::size_t i) { return static_cast<std::uint32_t>(args[i].as_i32()); }

std::int32_t host_zlib_inflate(Caller& caller, HostCtx&, Args a) {
  const std::uint32_t out_ptr = u(a, 2), out_cap = u(a, 3);
  // The whole declared buffer must lie in guest memory before any inflating starts, even if the
  // output would turn out shorter. A capacity of 0 skips this check.
  if (out_cap != 0 && !memory_holds(caller, out_ptr, out_cap)) return -1;
  const auto input = read_guest_bytes(caller, u(a, 0), u(a, 1));
  if (!input) return -1;
  // The capacity also bounds the operation itself, so an oversized result is reported as -2
  // without reaching the final write.
  auto out = hostops::op_zlib_inflate(*input, u(a, 4) != 0, out_cap);
  if (!out) return out.error().kind() == hostops::HostOpError::Kind::OutputTooLarge ? -2 : -1;
  return write_guest_output(caller, out_ptr, out_cap, *out);
}

std::int32_t host_find_ts_sync(Caller& caller, HostCtx&, Args a) {
  const auto input = read_guest_bytes(caller, u(a, 0), u(a, 1));
  if (!input) return -1;
  const auto offset = hostops::find_ts_sync(*input, u(a, 2));
  // An offset is below the input length, itself at most 4 GiB - 1; beyond i32 it cannot be told apart from -1.
  if (!offset || *offset > 0x7FFFFFFFu) return -1;
  // Offset 0 is a valid hit, so a guest has to test for a negative result, not for zero.
  return static_cast<std::int32_t>(*offset);
}

std::int32_t host_png_decode(Caller& caller, HostCtx&, Args a) {
  const std::uint32_t layout = u(a, 4);
  // Checked before the narrowing cast below, which would otherwise turn a layout of 256 into 0.
  if (layout > 1) return -1;
  const auto input = read_guest_bytes(caller, u(a, 0), u(a, 1));
  if (!input) return -1;
  auto pixels = hostops::op_png_decode(*input, static_cast<std::uint8_t>(layout), u(a, 3));
  if (!pixels) return pixels.error().kind() == hostops::HostOpError::Kind::OutputTooLarge ? -2 : -1;
  return write_guest_output(caller, u(a, 2), u(a, 3), *pixels);
}

std::int32_t host_aes_decrypt(Caller& caller, HostCtx&, Args a) {
  const std::uint32_t mode = u(a, 0);
  if (mode > 3) return -1;
  const auto key = read_guest_bytes(caller, u(a, 1), u(a, 2));
  // The guest passes no IV length: mode 3 reads 12 bytes and modes 0 to 2 read 16. The key length,
  // in contrast, comes from the guest.
  const auto iv = read_guest_bytes(caller, u(a, 3), mode == 3 ? 12 : 16);
  const auto data = read_guest_bytes(caller, u(a, 4), u(a, 5));
  if (!key || !iv || !data) return -1;
  auto plain = hostops::op_aes_decrypt(static_cast<std::uint8_t>(mode), *key, *iv, *data);
  // Every decryption failure looks the same to the guest. A -2 can only come from the write below,
  // when the plaintext exceeds the capacity.
  if (!plain) return -1;
  return write_guest_output(caller, u(a, 6), u(a, 7), *plain);
}

// Works in place: the data is copied out, transformed and written back over the same range, so
// there is no output pointer and success is 0, not a length. The key is always read as 32 bytes
// and the nonce as 12. If the operation fails, guest memory is left as it was.
std::int32_t host_chacha20_xor(Caller& caller, HostCtx&, Args a) {
  const auto key = read_guest_bytes(caller, u(a, 0), 32);
  const auto nonce = read_guest_bytes(caller, u(a, 1), 12);
  auto data = read_guest_bytes(caller, u(a, 3), u(a, 4));
  if (!key || !nonce || !data) return -1;
  if (!hostops::op_chacha20_xor(*key, *nonce, u(a, 2), *data)) return -1;
  return write_in_place(caller, u(a, 3), *data);
}

// In place like host_chacha20_xor, but here the data arguments come first and the key arguments
// second.
std::int32_t host_xor_repeating(Caller& caller, HostCtx&, Args a) {
  auto data = read_guest_bytes(caller, u(a, 0), u(a, 1));
  const auto key = read_guest_bytes(caller, u(a, 2), u(a, 3));
  if (!data || !key) return -1;
  if (!hostops::op_xor_repeating(*data, *key)) return -1;
  return write_in_place(caller, u(a, 0), *data);
}

// There is no capacity argument, so the guest must reserve 32 bytes at out_ptr. The sum is taken
// in 64 bits, so a pointer near 4 GiB cannot wrap past the check.
std::int32_t write_digest(Caller& caller, std::uint32_t out_ptr, const hostops::Digest& digest) {
  const auto memory = guest_memory(caller);
  if (!memory || memory->size_bytes() < std::uint64_t{out_ptr} + digest.size()) return -1;
  if (!memory->write(out_ptr, digest)) return -1;
  return 32;
}

std::int32_t host_hmac_sha256(Caller& caller, HostCtx&, Args a) {
  const auto key = read_guest_bytes(caller, u(a, 0), u(a, 1));
  const auto message = read_guest_bytes(caller, u(a, 2), u(a, 3));
  if (!key || !message) return -1;
  return write_digest(caller, u(a, 4), hostops::op_hmac_sha256(*key, *message));
}

// A zero length is valid input and gives the digest of the empty message.
std::int32_t host_sha256(Caller& caller, HostCtx&, Args a) {
  const auto input = read_guest_bytes(caller, u(a, 0), u(a, 1));
  if (!input) return -1;
  return write_digest(caller, u(a, 2), hostops::op_sha256(*input));
}

// The request JSON of http_fetch as the guarded client's request; nothing when it is malformed.
std::optional<http::HttpRequest> fetch_request(const Bytes& bytes) {
  if (!is_utf8(bytes)) return std::nullopt;
  auto parsed = base::parse_json(as_text(bytes));
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Json& req = *parsed;
  http::HttpRequest request;
  const auto url = req.find("url");
  // The URL is the only required field; the others have a default or may be absent.
  if (url == req.end() || !url->is_string()) return std::nullopt;
  request.url = url->get<std::string>();
  const auto method = req.find("method");
  if (method != req.end() && method->is_string()) {
    // Full Unicode upper case: "poſt" is "POST"; what is still no token afterwards the client refuses.
    request.method = base::to_uppercase(method->get<std::string>());
  } else {
    // Also used when "method" is present but not a string.
    request.method = "GET";
  }
  if (const auto headers = req.find("headers"); headers != req.end()) {
    if (headers->is_object()) {
      for (const auto& [name, value] : headers->items()) {
        // A header value that is not a string becomes empty here, whereas the array form below
        // refuses the whole request.
        request.headers.emplace_back(name, value.is_string() ? value.get<std::string>() : std::string());
      }
    } else if (headers->is_array()) {
      for (const auto& pair : *headers) {
        if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) return std::nullopt;
        // The array form keeps the guest's order and can repeat a name, which a JSON object cannot
        // do reliably.
        request.headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
      }
    } else {
      return std::nullopt;
    }
  }
  const auto body_b64 = req.find("bodyB64");
  if (body_b64 != req.end() && body_b64->is_string()) {
    const std::string& text = body_b64->get_ref<const std::string&>();
    auto body = base::base64_decode(text, base::kBase64Standard);
    if (!body) {
      // If the first decoding fails, the text is tried once more without its trailing padding, for
      // example "QQ==" as "QQ".
      std::string_view shortened = text;
      while (!shortened.empty() && shortened.back() == '=') shortened.remove_suffix(1);
      body = base::base64_decode(shortened, base::kBase64Standard);
      if (!body) return std::nullopt;
    }
    request.body = std::string(body->begin(), body->end());
  } else if (body_b64 != req.end() && !body_b64->is_null()) {
    // A number, object or other non-null value refuses the request. A null or absent "bodyB64"
    // falls through to the plain "body", which is ignored when both are strings.
    return std::nullopt;
  } else if (const auto body = req.find("body"); body != req.end() && body->is_string()) {
    request.body = body->get<std::string>();
  }
  if (const auto referer = req.find("referer"); referer != req.end() && referer->is_string()) {
    request.referer = referer->get<std::string>();
  }
  // The camel-case spelling wins as soon as it is present: if its value is not a boolean the
  // result is false and the other spelling is not consulted.
  auto forward = req.find("forwardReferer");
  if (forward == req.end()) forward = req.find("forward_referer");
  request.forward_referer = forward != req.end() && forward->is_boolean() && forward->get<bool>();
  return request;
}

std::int32_t host_http_fetch(Caller& caller, HostCtx& ctx, Args a) {
  // Without network permission, a budget and a client, the call fails before guest memory is read.
  if (!ctx.network_allowed || !ctx.budget || !ctx.http_client) return -1;
  const auto bytes = read_guest_bytes(caller, u(a, 0), u(a, 1));
  if (!bytes) return -1;
  auto request = fetch_request(*bytes);
  if (!request) return -1;
  request->deadline = ctx.deadline;  // the fetch may not outlast the guest call
  auto response = http::http_execute(*ctx.http_client, *request, ctx.budget.get());
  if (!response) return -1;
  Json headers = Json::array();
  // Headers go out as name and value pairs in an array, so repeated names survive.
  for (const auto& [name, value] : response->headers) headers.push_back(Json::array({name, value}));
  // The body is base64 because response bytes need not be valid UTF-8, which JSON text requires.
  const Json reply{{"bodyB64", base::base64_encode(response->body)},
                   {"cloudBlocked", response->cloud_signal != http::CloudSignal::None},
                   {"cloudSignal", std::string(http::wire_name(response->cloud_signal))},
                   {"finalUrl", response->final_url},
                   {"headers", std::move(headers)},
                   {"status", response->status}};
  // A reply that does not fit gives -2 after the request has already run; a guest that retries
  // with a larger buffer executes the request again.
  return write_text(caller, u(a, 2), u(a, 3), base::write_json(reply));
}

std::int32_t host_json_path(Caller& caller, HostCtx&, Args a) {
  const auto json = read_guest_bytes(caller, u(a, 0), u(a, 1));
  const auto path = read_guest_bytes(caller, u(a, 2), u(a, 3));
  if (!json || !path || !is_utf8(*path)) return -1;
  auto value = hostops::op_json_path(as_text(*json), as_text(*path));
  if (!value) return -1;
  // The value is written as JSON, so a string arrives in quotes: ab takes 4 bytes.
  return write_text(caller, u(a, 4), u(a, 5), base::write_json(*value));
}

std::int32_t host_regex_capture(Caller& caller, HostCtx&, Args a) {
  const auto subject = read_guest_bytes(caller, u(a, 0), u(a, 1));
  const auto pattern = read_guest_bytes(caller, u(a, 2), u(a, 3));
  if (!subject || !pattern || !is_utf8(*subject) || !is_utf8(*pattern)) return -1;
  auto captured = hostops::op_regex_capture(as_text(*subject), as_text(*pattern), u(a, 4));
  if (!captured) return -1;
  // Unlike json_path, the captured text is written raw, without JSON quoting.
  return write_text(caller, u(a, 5), u(a, 6), *captured);
}

std::int32_t host_html_select(Caller& caller, HostCtx& ctx, Args a) {
  const auto html = read_guest_bytes(caller, u(a, 0), u(a, 1));
  const auto selector = read_guest_bytes(caller, u(a, 2), u(a, 3));
  const std::uint32_t attr_len = u(a, 5);
  std::optional<Bytes> attr;
  // A length of 0 means no attribute was asked for, and its pointer is ignored. The length is
  // tested again below to tell that case from a failed read.
  if (attr_len != 0) attr = read_guest_bytes(caller, u(a, 4), attr_len);
  if (!html || !selector || (attr_len != 0 && !attr)) return -1;
  if (!is_utf8(*html) || !is_utf8(*selector) || (attr && !is_utf8(*attr))) return -1;
  std::optional<std::string_view> attr_name;
  if (attr) attr_name = as_text(*attr);
  // The operation stops as soon as its output cannot fit the guest's buffer (its count is a lower
  // bound of the JSON written below), so a page whose texts repeat cannot make it work for nothing.
  auto found = hostops::op_html_select(as_text(*html), as_text(*selector), attr_name, u(a, 7), ctx.deadline);
  if (!found) return found.error().kind() == hostops::HostOpError::Kind::OutputTooLarge ? -2 : -1;
  Json list = Json::array();
  for (auto& text : *found) list.push_back(std::move(text));
  return write_text(caller, u(a, 6), u(a, 7), base::write_json(list));
}

std::int32_t host_eval_provider_wasm(Caller& caller, HostCtx& ctx, Args a) {
  // The depth is nonzero while a provider runs on this context, so a nested evaluation is refused.
  if (!ctx.network_allowed || ctx.provider_depth != 0) return -1;
  const auto module_bytes = read_guest_bytes(caller, u(a, 0), u(a, 1));
  const auto func = read_guest_bytes(caller, u(a, 2), u(a, 3));
  const auto input = read_guest_bytes(caller, u(a, 4), u(a, 5));
  if (!module_bytes || !func || !input || !is_utf8(*func)) return -1;
  ++ctx.provider_depth;
  auto output =
      eval_provider(caller.store().engine(), *module_bytes, as_text(*func), *input, u(a, 7), ctx.deadline);
  --ctx.provider_depth;
  if (!output) {
    const auto& e = output.error();
    // A provider's own guest error -2 is passed on, so the caller still learns that the output did
    // not fit; other failures, including exhausted fuel and traps, collapse to -1.
    return e.kind() == PluginError::Kind::GuestError && e.guest_code() == -2 ? -2 : -1;
  }
  return write_guest_output(caller, u(a, 6), u(a, 7), *output);
}

using HostBody = std::int32_t (*)(Caller&, HostCtx&, Args);

// The parameter count must cover the highest index the body reads, since the argument accessor
// does no bounds check: host_aes_decrypt reads index 7, so its entry says 8.
struct HostFunction {
  std::string_view name;
  std::uint32_t params;
  HostBody body;
};

// Registration order of the import module.
constexpr std::array<HostFunction, 13> kHostFunctions{{
    {"zlib_inflate", 5, host_zlib_inflate},
    {"find_ts_sync", 3, host_find_ts_sync},
    {"png_decode", 5, host_png_decode},
    {"aes_decrypt", 8, host_aes_decrypt},
    {"chacha20_xor", 5, host_chacha20_xor},
    {"xor_repeating", 4, host_xor_repeating},
    {"hmac_sha256", 5, host_hmac_sha256},
    {"sha256", 3, host_sha256},
    {"http_fetch", 4, host_http_fetch},
    {"json_path", 6, host_json_path},
    {"regex_capture", 7, host_regex_capture},
    {"html_select", 8, host_html_select},
    {"eval_provider_wasm", 8, host_eval_provider_wasm},
}};

// A count of 3 gives a function taking three i32 values and returning one.
FuncType i32_signature(std::uint32_t params) {
  return FuncType{std::vector<ValType>(params, ValType::i32), {ValType::i32}};
}

}  // namespace

// Reads the same table as define_host_imports, so the type reported for a name is the type it is
// linked with. Names must match exactly.
std::optional<FuncType> abi_v1_signature(std::string_view name) {
  for (const auto& f : kHostFunctions) {
    if (f.name == name) return i32_signature(f.params);
  }
  return std::nullopt;
}

StoreLimits plugin_store_limits() {
  StoreLimits limits;
  // 33,554,432 bytes divided by the 65,536-byte WebAssembly page gives 512 pages.
  limits.max_memory_pages = kPluginMemoryBytes / 65536;
  limits.max_instances = 10'000;
  limits.max_tables = 10'000;
  limits.max_memories = 10'000;
  limits.trap_on_denied_growth = true;
  return limits;
}

// Shared by the host wrapper and the error conversion, so a timeout reads the same whether it is
// noticed in host code or in guest code.
std::string time_limit_message(std::chrono::milliseconds timeout) {
  return fmt::format("guest call exceeded its time limit of {} ms", timeout.count());
}

// Fuel exhaustion is tested first and keeps its own kind; everything else becomes a trap. Without
// a timeout value, a passed deadline keeps the interpreter's own message.
PluginError execution_error_to_plugin_error(const Error& error, std::optional<std::chrono::milliseconds> timeout) {
  if (error.is_out_of_fuel()) return PluginError::fuel_exhausted();
  if (error.trap == TrapCode::deadline_exceeded && timeout) return PluginError::trapped(time_limit_message(*timeout));
  return PluginError::trapped(error.message);
}

// Returns a copy, so later changes to guest memory do not affect it. A zero length gives empty
// bytes for any offset; nothing is returned only when the range or the memory is missing.
std::optional<Bytes> read_guest_bytes(Caller& caller, std::uint32_t offset, std::uint32_t length) {
  if (length == 0) return Bytes{};
  const auto memory = guest_memory(caller);
  // Widening first matters: offset 4294967295 plus length 2 would wrap to 1 in 32 bits and pass.
  if (!memory || memory->size_bytes() < std::uint64_t{offset} + length) return std::nullopt;
  // Bounds are checked above; copying straight from the memory avoids zero-filling the buffer first.
  const std::uint8_t* base = memory->data() + offset;
  return Bytes(base, base + length);
}

std::int32_t write_guest_output(Caller& caller, std::uint32_t out_ptr, std::uint32_t out_cap, ByteView data) {
  // Size is tested before the pointer, so an output that is too large gives -2 even if the pointer
  // is bad. Nothing is written in part.
  if (data.size() > out_cap) return -2;
  if (data.empty()) return 0;
  const auto memory = guest_memory(caller);
  if (!memory || memory->size_bytes() < std::uint64_t{out_ptr} + data.size()) return -1;
  if (!memory->write(out_ptr, data)) return -1;
  return static_cast<std::int32_t>(data.size());
}

void define_host_imports(Linker& linker) {
  for (const auto& f : kHostFunctions) {
    HostFunc fn = [body = f.body](Caller& caller, std::span<const Value> args, std::span<Value> results) -> Result<void> {
      // The pointer form of any_cast gives null, not an exception, when the store holds another
      // type; the guest then sees an ordinary -1.
      auto* ctx = std::any_cast<HostCtx>(&caller.store().data());
      if (ctx == nullptr) {
        results[0] = Value::i32(-1);
        return {};
      }
      // Fuel meters only guest instructions; the wall-clock limit also covers time spent in the host.
      if (std::chrono::steady_clock::now() >= ctx->deadline) {
        // A trap ends the guest call, whereas a -1 could be ignored by the guest, which would
        // carry on past its limit.
        return std::unexpected(Error::host_trap(time_limit_message(ctx->timeout)));
      }
      results[0] = Value::i32(body(caller, *ctx, args));
      // Host work counts against the same limit: an operation that used up the rest of the time
      // (or stopped early because of it) ends the call here, not at some later host call.
      if (std::chrono::steady_clock::now() >= ctx->deadline) {
        return std::unexpected(Error::host_trap(time_limit_message(ctx->timeout)));
      }
      return {};
    };
    // The table is fixed and the names distinct, so registration cannot fail.
    (void)linker.define_func("tavro_host", std::string(f.name), i32_signature(f.params), std::move(fn));
  }
}

}  // namespace tavro::wasm
