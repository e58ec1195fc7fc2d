/*
 * Turns C string arguments into checked text and JSON, and outcomes back into C strings the caller
 * owns. Input passes through read_text_argument and parse_request_json before the string lookups;
 * replies leave through envelope_reply or error_envelope, which both end in to_c_string. No state
 * is kept between calls.
 */
#include "frame.hpp"

#include <cstring>

#include "tavro/base/text.hpp"

namespace tavro::ffi {

// The view borrows the caller's buffer, so it must not be kept after the export returns.
std::expected<std::string_view, std::string> read_text_argument(const char* text) {
  if (text == nullptr) return std::unexpected(std::string(kInvalidArgument));
  std::string_view view(text);
  if (!base::is_valid_utf8(view)) return std::unexpected(std::string(kInvalidArgument));
  return view;
}

std::expected<Json, std::string> parse_request_json(const char* request) {
  auto text = read_text_argument(request);
  if (!text) return std::unexpected(text.error());
  auto value = base::parse_json(*text);
  if (!value) return std::unexpected(std::string(kInvalidJsonRequest));
  return std::move(*value);
}

std::string missing_or_empty(std::string_view key) { return "missing or empty \"" + std::string(key) + "\""; }

std::expected<std::string, std::string> required_string(const Json& request, std::string_view key) {
  if (request.is_object()) {
    auto it = request.find(key);
    if (it != request.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
      return it->get<std::string>();
  }
  return std::unexpected(missing_or_empty(key));
}

std::optional<std::string> optional_string(const Json& request, std::string_view key) {
  if (!request.is_object()) return std::nullopt;
  auto it = request.find(key);
  if (it == request.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

char* to_c_string(std::string_view text) {
  // Allocated with new[] because tavro_engine_free_string releases it with delete[].
  char* out = new char[text.size() + 1];
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
  return out;
}

char* error_envelope(std::string_view message) {
  Json reply = Json::object();
  reply["error"] = std::string(message);
  reply["ok"] = false;
  return to_c_string(base::write_json(reply));
}

char* envelope_reply(const Outcome& outcome) {
  if (!outcome) return error_envelope(outcome.error());
  Json reply;
  if (outcome->is_object()) {
    reply = *outcome;
  } else {
    // Only an object can carry the "ok" key, so a result such as [1] becomes
    // {"value":[1],"ok":true}.
    reply = Json::object();
    reply["value"] = *outcome;
  }
  // Set last, so it replaces any "ok" the result itself holds.
  reply["ok"] = true;
  return to_c_string(base::write_json(reply));
}

}  // namespace tavro::ffi
