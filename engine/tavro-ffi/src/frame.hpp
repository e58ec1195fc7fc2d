#pragma once
// What every export shares: request parsing, the reply envelope, redaction and the panic barrier.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "tavro/base/json.hpp"
#include "tavro/base/redact.hpp"

namespace tavro::ffi {

using base::Json;

inline constexpr std::string_view kInvalidArgument = "invalid argument";
inline constexpr std::string_view kInvalidJsonRequest = "invalid JSON request";
inline constexpr std::string_view kEngineNotInitialized = "engine not initialized";
inline constexpr std::string_view kInternalPanic = "internal panic";

// The outcome of an export body: a result value or an error message.
using Outcome = std::expected<Json, std::string>;

// Null pointer or ill-formed UTF-8: "invalid argument"; text that is not one JSON value:
// "invalid JSON request".
std::expected<Json, std::string> parse_request_json(const char* request);

// A C string argument that must be non-null UTF-8.
std::expected<std::string_view, std::string> read_text_argument(const char* text);

// "missing or empty \"{key}\"" unless the request is an object holding a non-empty string there.
std::expected<std::string, std::string> required_string(const Json& request, std::string_view key);
// The string under `key` when it is one; any other type counts as absent.
std::optional<std::string> optional_string(const Json& request, std::string_view key);
std::string missing_or_empty(std::string_view key);

char* envelope_reply(const Outcome& outcome);
char* error_envelope(std::string_view message);

// Every message that leaves through an envelope is redacted (tavro/base/redact.hpp).
using base::redact_message;

// Copies a reply into a newly allocated C string that tavro_engine_free_string releases.
char* to_c_string(std::string_view text);

// Runs an envelope export's body; any exception becomes "internal panic".
template <typename Body>
char* envelope_export(Body&& body) noexcept {
  try {
    return envelope_reply(body());
  } catch (...) {
    try {
      return error_envelope(kInternalPanic);
    } catch (...) {
      return nullptr;
    }
  }
}

// For a body that writes its own reply (allocated with new[], as to_c_string does) because the
// reply is too large to build as a JSON tree first; an error message becomes an error envelope.
template <typename Body>
char* raw_envelope_export(Body&& body) noexcept {
  try {
    auto reply = body();
    return reply ? *reply : error_envelope(reply.error());
  } catch (...) {
    try {
      return error_envelope(kInternalPanic);
    } catch (...) {
      return nullptr;
    }
  }
}

// Runs a status export's body; any exception becomes -3.
template <typename Body>
std::int32_t status_export(Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return -3;
  }
}

}  // namespace tavro::ffi
