#include "tavro/hostops/error.hpp"

#include <array>

#include <fmt/format.h>

namespace tavro::hostops {
namespace {

// The display texts in the order of HostOpError::Kind: {0} is the text payload, {1} the number.
constexpr std::array<std::string_view, 10> kTexts{
    "corrupt input: {0}",
    "output exceeds max_output={1}",
    "invalid key/IV: {0}",
    "decrypt failed",
    "not found: {0}",
    "invalid pattern: {0}",
    "invalid selector: {0}",
    "invalid mode: {1}",
    "empty key",
    "png error: {0}",
};
static_assert(kTexts.size() == static_cast<std::size_t>(HostOpError::Kind::Png) + 1);

}  // namespace

std::string HostOpError::to_string() const {
  return fmt::format(fmt::runtime(kTexts[static_cast<std::size_t>(m_kind)]), m_text, m_number);
}

}  // namespace tavro::hostops
