#include "tavro/recipe/error.hpp"

#include <array>
#include <string_view>

#include <fmt/format.h>

namespace tavro::recipe {

namespace {

// The display texts in the order of RecipeError::Kind: {0} is the text payload (a nested error's
// display text for Http and HostOp), {1} the step kind name, {2} the number, {3} the cap.
constexpr std::array<std::string_view, 9> kTexts{
    "invalid recipe: {0}",
    "unsupported recipe schemaVersion {2}",
    "missing template variable: {0}",
    "invalid input for {1}: {0}",
    "fetch failed with HTTP {2}",
    "fetch blocked by Cloudflare",
    "http error: {0}",
    "host op error: {0}",
    "ForEach count {2} exceeds cap {3}",
};
static_assert(kTexts.size() == static_cast<std::size_t>(RecipeError::Kind::ForEachCap) + 1);

}  // namespace

std::string RecipeError::to_string() const {
  std::string cause;
  if (const auto* http = http_error()) cause = http->to_string();
  if (const auto* host_op = host_op_error()) cause = host_op->to_string();
  return fmt::format(fmt::runtime(kTexts[static_cast<std::size_t>(m_kind)]), cause.empty() ? m_text : cause, m_what,
                     m_number, m_cap);
}

}  // namespace tavro::recipe
