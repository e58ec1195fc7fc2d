// Parses arbitrary bytes as a URL, alone and against a base; every parse result must serialise
// to an href that parses back to itself, and the accessors must stay inside the href.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tavro/base/url.hpp"

namespace {

void check(const tavro::base::Url& url) {
  auto again = tavro::base::parse_url(url.href());
  if (!again || again->href() != url.href()) std::abort();
  const std::size_t total = url.scheme().size() + url.username().size() + url.password().size() +
                            url.host().size() + url.pathname().size() + url.search().size() + url.hash().size();
  if (total > url.href().size()) std::abort();
  if (url.without_fragment().size() > url.href().size()) std::abort();
  (void)url.origin();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (auto url = tavro::base::parse_url(input)) check(*url);
  static const auto base = tavro::base::parse_url("https://user:pw@example.com:8443/a/b/c?q#f");
  static const auto file_base = tavro::base::parse_url("file:///C:/dir/file");
  static const auto opaque_base = tavro::base::parse_url("sc:opaque?q");
  for (const auto* b : {&*base, &*file_base, &*opaque_base}) {
    if (auto url = tavro::base::parse_url(input, b)) check(*url);
  }
  (void)tavro::base::parse_host(input, true);
  (void)tavro::base::parse_host(input, false);
  return 0;
}
