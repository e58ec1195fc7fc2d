// URL screening. Kept apart from the other guard checks because it is the only one that needs the
// URL parser.
#include <fmt/format.h>

#include <algorithm>

#include "tavro/base/text.hpp"
#include "tavro/http/security.hpp"

namespace tavro::http {

namespace {

// The cloud instance-metadata host name. It also ends in ".internal", so the suffix rule would catch
// it; it is listed on its own so that the rule stays explicit if the suffixes ever change.
constexpr std::string_view kCloudMetadataHost = "metadata.google.internal";
constexpr std::string_view kBlockedSuffixes[] = {".localhost", ".local", ".internal"};

}  // namespace

std::expected<base::Url, SecurityError> check_url(std::string_view url) {
  auto parsed = base::parse_url(url);
  if (!parsed) return std::unexpected(SecurityError::invalid_url(std::string(base::to_string(parsed.error()))));
  const base::Url& u = *parsed;

  if (u.scheme() != "https") {
    return std::unexpected(
        SecurityError::insecure_scheme(fmt::format("scheme {} in {}; only https is allowed", u.scheme(), url)));
  }
  if (!u.username().empty() || !u.password().empty()) {
    return std::unexpected(SecurityError::blocked_host(fmt::format("credentials in URL {}", url)));
  }
  switch (u.host_kind()) {
    case base::HostKind::None:
      return std::unexpected(SecurityError::invalid_url(fmt::format("missing host in {}", url)));
    case base::HostKind::Ipv4:
      if (auto ok = check_ipv4(u.ipv4()); !ok) return std::unexpected(ok.error());
      return std::move(*parsed);
    case base::HostKind::Ipv6:
      if (auto ok = check_ip(u.ipv6()); !ok) return std::unexpected(ok.error());
      return std::move(*parsed);
    default: break;
  }

  // A domain: the parser has already lower-cased it and mapped it to ASCII, so ASCII lower-casing
  // here equals the Unicode mapping.
  std::string name = base::ascii_lowercase(u.hostname());
  while (!name.empty() && name.back() == '.') name.pop_back();
  const bool blocked = name.empty() || name == "localhost" || name == kCloudMetadataHost ||
                       std::any_of(std::begin(kBlockedSuffixes), std::end(kBlockedSuffixes),
                                   [&](std::string_view suffix) { return name.ends_with(suffix); });
  if (blocked) return std::unexpected(SecurityError::blocked_host(name));
  if (const auto literal = parse_ip(name)) {
    if (auto ok = check_ip(*literal); !ok) return std::unexpected(ok.error());
  }
  return std::move(*parsed);
}

}  // namespace tavro::http
