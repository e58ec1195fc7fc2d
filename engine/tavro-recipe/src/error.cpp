#include "tavro/recipe/error.hpp"

#include <fmt/format.h>

namespace tavro::recipe {

std::string RecipeError::to_string() const {
  switch (m_kind) {
    case Kind::InvalidRecipe: return "invalid recipe: " + m_text;
    case Kind::UnsupportedSchemaVersion: return fmt::format("unsupported recipe schemaVersion {}", m_number);
    case Kind::MissingVariable: return "missing template variable: " + m_text;
    case Kind::InvalidInput: return fmt::format("invalid input for {}: {}", m_what, m_text);
    case Kind::FetchStatus: return fmt::format("fetch failed with HTTP {}", m_number);
    case Kind::FetchBlocked: return "fetch blocked by Cloudflare";
    case Kind::Http: return "http error: " + std::get<http::HttpError>(m_cause).to_string();
    case Kind::HostOp: return "host op error: " + std::get<hostops::HostOpError>(m_cause).message();
    case Kind::ForEachCap: return fmt::format("ForEach count {} exceeds cap {}", m_number, m_cap);
  }
  return "invalid recipe: unknown error";
}

}  // namespace tavro::recipe
