#pragma once
// The one error type of the recipe interpreter. Its display texts reach the user (redacted by the
// C boundary), so they are fixed and tested.

#include <cstdint>
#include <string>
#include <variant>

#include "tavro/hostops/error.hpp"
#include "tavro/http/client.hpp"

namespace tavro::recipe {

class RecipeError {
 public:
  // Variant order is part of the contract; do not reorder.
  enum class Kind : std::uint8_t {
    InvalidRecipe,             // "invalid recipe: {message}"
    UnsupportedSchemaVersion,  // "unsupported recipe schemaVersion {version}"
    MissingVariable,           // "missing template variable: {expression}"
    InvalidInput,              // "invalid input for {what}: {message}"
    FetchStatus,               // "fetch failed with HTTP {status}"
    FetchBlocked,              // "fetch blocked by Cloudflare"
    Http,                      // "http error: {http error}"
    HostOp,                    // "host op error: {host op error}"
    ForEachCap,                // "ForEach count {count} exceeds cap {cap}"  (last: error.cpp's table)
  };

  static RecipeError invalid_recipe(std::string message) { return {Kind::InvalidRecipe, std::move(message)}; }
  static RecipeError unsupported_schema_version(std::uint8_t version) {
    RecipeError e{Kind::UnsupportedSchemaVersion, {}};
    e.m_number = version;
    return e;
  }
  static RecipeError missing_variable(std::string expression) {
    return {Kind::MissingVariable, std::move(expression)};
  }
  static RecipeError invalid_input(std::string what, std::string message) {
    RecipeError e{Kind::InvalidInput, std::move(message)};
    e.m_what = std::move(what);
    return e;
  }
  static RecipeError fetch_status(std::uint16_t status) {
    RecipeError e{Kind::FetchStatus, {}};
    e.m_number = status;
    return e;
  }
  static RecipeError fetch_blocked() { return {Kind::FetchBlocked, {}}; }
  static RecipeError http(http::HttpError error) {
    RecipeError e{Kind::Http, {}};
    e.m_cause = std::move(error);
    return e;
  }
  static RecipeError host_op(hostops::HostOpError error) {
    RecipeError e{Kind::HostOp, {}};
    e.m_cause = std::move(error);
    return e;
  }
  static RecipeError for_each_cap(std::uint64_t count, std::uint64_t cap) {
    RecipeError e{Kind::ForEachCap, {}};
    e.m_number = count;
    e.m_cap = cap;
    return e;
  }

  Kind kind() const noexcept { return m_kind; }
  // InvalidRecipe's message, MissingVariable's expression, InvalidInput's message.
  const std::string& text() const noexcept { return m_text; }
  // InvalidInput's step kind name.
  const std::string& what() const noexcept { return m_what; }
  // The version, the HTTP status or the ForEach item count.
  std::uint64_t number() const noexcept { return m_number; }
  const http::HttpError* http_error() const noexcept { return std::get_if<http::HttpError>(&m_cause); }
  const hostops::HostOpError* host_op_error() const noexcept { return std::get_if<hostops::HostOpError>(&m_cause); }

  // The display text.
  std::string to_string() const;

  friend bool operator==(const RecipeError&, const RecipeError&) = default;

 private:
  RecipeError(Kind kind, std::string text) : m_kind(kind), m_text(std::move(text)) {}

  Kind m_kind;
  std::string m_text;
  std::string m_what;
  std::uint64_t m_number = 0;
  std::uint64_t m_cap = 0;
  std::variant<std::monostate, http::HttpError, hostops::HostOpError> m_cause;
};

}  // namespace tavro::recipe
