#pragma once
// Pieces of the guarded client shared by its blocking (libcurl) and asynchronous (Asio) forms.

#include <chrono>
#include <expected>
#include <string_view>

#include "tavro/http/client.hpp"

namespace tavro::http {
struct TestSeams;
}

namespace tavro::http::detail {

// Request header rules, checked before anything is sent.
bool is_token(std::string_view text) noexcept;
// A field value may hold visible bytes, obs-text and tab; CR, LF, NUL and other controls would
// let a value start a new header line or end the head.
bool is_valid_header_value(std::string_view value) noexcept;
// Printable ASCII and tab: the response header values that are kept as received.
bool is_visible_ascii(std::string_view value) noexcept;

// check_url, then the host's addresses (resolved by the client's resolver within `time_limit`, or
// taken from the test seam), every one screened.
std::expected<ScreenedUrl, HttpError> screen(const HttpClient& client, const base::Url& url,
                                             std::chrono::milliseconds time_limit);
// A look-up's addresses, each screened, as the addresses of `url` (its port or 443); Security for
// the first refused one, Network for a failed or empty look-up.
std::expected<ScreenedUrl, HttpError> screen_resolved(base::Url url, const std::string& host,
                                                      NameResolver::Result resolved);
// The client's test seam; always null in the released library.
const TestSeams* seams_of(const HttpClient& client);

}  // namespace tavro::http::detail
