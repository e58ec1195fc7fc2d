// Input: mode byte (bit 0: read attribute "href"), selector, a NUL byte, then the HTML.
#include <cstdint>
#include <optional>
#include <string_view>

#include "tavro/hostops/text.hpp"

// Cuts the fuzz bytes into a selector and a page and runs one selection over them, with the output
// bounded at 1 MiB. A refused input also has its error message built, so the formatting code is
// exercised too.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool with_attr = data[0] & 1;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t split = input.find('\0');
  // Without a NUL the whole input is the selector, and it runs against an empty page.
  const std::string_view selector = split == std::string_view::npos ? input : input.substr(0, split);
  const std::string_view html = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
  auto result = tavro::hostops::op_html_select(html, selector,
                                               with_attr ? std::optional<std::string_view>("href") : std::nullopt,
                                               std::size_t{1} << 20);
  if (!result) (void)result.error().to_string();
  return 0;
}
