#include "tavro/proxy/error.hpp"

#include <array>
#include <string_view>

#include <fmt/format.h>

namespace tavro::proxy {
namespace {

// One row per kind, in the order of ProxyError::Kind: the HTTP status a client is answered with
// and the display text ("{}" takes the detail).
struct ErrorRow {
  unsigned status;
  std::string_view text;
};

constexpr std::array<ErrorRow, 12> kRows{{
    {503, "proxy is not started"},
    {400, "invalid configuration: {}"},
    {404, "unknown session"},
    {502, "unknown decoder"},
    {403, "blocked upstream URL"},
    {502, "upstream request failed: {}"},
    {502, "too many redirects"},
    {499, "request cancelled"},
    {503, "bind failed: {}"},
    {503, "failed to spawn proxy runtime: {}"},
    {502, "response body exceeds max_response_bytes={}"},
    {502, "decoder failed: {}"},
}};
static_assert(kRows.size() == static_cast<std::size_t>(ProxyError::Kind::Decoder) + 1);

}  // namespace

unsigned ProxyError::status() const noexcept { return kRows[static_cast<std::size_t>(m_kind)].status; }

std::string ProxyError::to_string() const {
  return fmt::format(fmt::runtime(kRows[static_cast<std::size_t>(m_kind)].text), m_detail);
}

}  // namespace tavro::proxy
