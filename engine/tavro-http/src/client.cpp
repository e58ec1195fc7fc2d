#include "tavro/http/client.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "tavro/base/text.hpp"

namespace tavro::http {

// ---------------------------------------------------------------------------------------------
// Limiter and permits

std::uint64_t HostLimiter::in_flight(std::string_view key) const {
  std::lock_guard lock(m_mutex);
  const auto it = m_counts.find(std::string(key));
  return it == m_counts.end() ? 0 : it->second;
}

std::size_t HostLimiter::active_hosts() const {
  std::lock_guard lock(m_mutex);
  return m_counts.size();
}

void HostLimiter::release(const std::string& key) noexcept {
  std::lock_guard lock(m_mutex);
  const auto it = m_counts.find(key);
  if (it == m_counts.end()) return;
  if (it->second <= 1) {
    m_counts.erase(it);
  } else {
    --it->second;
  }
}

std::expected<HostPermit, HttpError> try_acquire(const std::shared_ptr<HostLimiter>& limiter, std::string key) {
  {
    std::lock_guard lock(limiter->m_mutex);
    auto& count = limiter->m_counts[key];
    if (count >= limiter->m_limit) {
      // Leave no zero entry behind (only possible with a limit of 0, which the constructor forbids).
      if (count == 0) limiter->m_counts.erase(key);
      return std::unexpected(HttpError::per_host_limit(std::move(key)));
    }
    ++count;
  }
  return HostPermit(std::move(key), limiter);
}

HostPermit& HostPermit::operator=(HostPermit&& other) noexcept {
  if (this != &other) {
    if (m_limiter) m_limiter->release(m_key);
    m_key = std::move(other.m_key);
    m_limiter = std::move(other.m_limiter);
  }
  return *this;
}

HostPermit::~HostPermit() {
  if (m_limiter) m_limiter->release(m_key);
}

std::string host_key(std::string_view host) {
  // Host texts reaching the limiter come from parsed URLs, which are ASCII after IDNA; non-ASCII
  // bytes are kept as they are.
  std::string key = base::ascii_lowercase(base::trim_white_space(host));
  while (!key.empty() && key.back() == '.') key.pop_back();
  return key;
}

std::expected<HostPermit, HttpError> acquire_host_permit(const HttpClient& client, std::string_view host) {
  return try_acquire(client.host_limiter(), host_key(host));
}

// ---------------------------------------------------------------------------------------------
// Budget

std::expected<void, HttpError> RequestBudget::charge() {
  std::uint64_t current = m_remaining.load(std::memory_order_acquire);
  while (current > 0) {
    if (m_remaining.compare_exchange_weak(current, current - 1, std::memory_order_acq_rel)) return {};
  }
  return std::unexpected(HttpError::budget_exhausted());
}

// ---------------------------------------------------------------------------------------------
// Errors and signals

std::string_view wire_name(CloudSignal signal) noexcept {
  switch (signal) {
    case CloudSignal::None: return "none";
    case CloudSignal::CfMitigated: return "cf-mitigated";
    case CloudSignal::Challenge: return "challenge";
  }
  return "none";
}

std::string_view HttpError::text() const noexcept {
  if (const auto* s = std::get_if<std::string>(&m_payload)) return *s;
  return {};
}

namespace {

// The display texts in the order of HttpErrorKind: {0} is the text payload (a Security failure's
// own display text), {1} the number.
constexpr std::array<std::string_view, 7> kHttpErrorTexts{
    "SSRF/security rejection: {0}",
    "request budget exhausted",
    "too many redirects (max {1})",
    "per-host concurrency limit for {0}",
    "response body exceeds max_response_bytes={1}",
    "network error: {0}",
    "invalid request: {0}",
};
static_assert(kHttpErrorTexts.size() == static_cast<std::size_t>(HttpErrorKind::InvalidRequest) + 1);

}  // namespace

std::string HttpError::to_string() const {
  const std::string_view format = kHttpErrorTexts[static_cast<std::size_t>(m_kind)];
  const auto* number = std::get_if<std::uint64_t>(&m_payload);
  if (const SecurityError* security = security_error()) {
    return fmt::format(fmt::runtime(format), security->to_string(), 0);
  }
  return fmt::format(fmt::runtime(format), text(), number ? *number : 0);
}

std::string to_string(const HttpError& error) { return error.to_string(); }

// ---------------------------------------------------------------------------------------------
// Header rules

namespace {
constexpr std::array<std::string_view, 12> kSensitiveHeaders{
    "cookie",       "cookie2",      "api-key",      "authorization", "x-api-key",      "apikey",
    "x-secret",     "auth-token",   "x-auth-token", "x-api-secret",  "x-access-token", "proxy-authorization",
};
}  // namespace

bool is_sensitive_header(std::string_view name) noexcept {
  return std::any_of(kSensitiveHeaders.begin(), kSensitiveHeaders.end(),
                     [&](std::string_view s) { return base::iequals_ascii(s, name); });
}

void strip_sensitive_headers(HeaderList& headers) {
  std::erase_if(headers, [](const auto& pair) { return is_sensitive_header(pair.first); });
}

// ---------------------------------------------------------------------------------------------
// Challenge detection

namespace {

bool contains_ascii_icase(std::string_view haystack, std::string_view lower_needle) noexcept {
  if (lower_needle.size() > haystack.size()) return false;
  const char first = lower_needle.front();
  const std::size_t last = haystack.size() - lower_needle.size();
  for (std::size_t i = 0; i <= last; ++i) {
    if (base::ascii_lower(haystack[i]) != first) continue;
    std::size_t j = 1;
    while (j < lower_needle.size() && base::ascii_lower(haystack[i + j]) == lower_needle[j]) ++j;
    if (j == lower_needle.size()) return true;
  }
  return false;
}

}  // namespace

CloudSignal detect_challenge_page(const HeaderList& headers, std::string_view body) noexcept {
  for (const auto& [name, value] : headers) {
    if (base::iequals_ascii(name, "cf-mitigated")) return CloudSignal::CfMitigated;
  }
  // The markers are ASCII and contain no letter that a non-ASCII character lower-cases onto
  // (only U+212A KELVIN SIGN maps to an ASCII letter, "k", and U+0130 maps to "i" plus a
  // combining dot, which cannot complete a marker). Invalid UTF-8 becomes U+FFFD, which is not
  // ASCII either. So an ASCII case-insensitive search over the raw bytes gives exactly the same
  // verdict as searching the decoded, Unicode-lower-cased text, without copying the body.
  static constexpr std::string_view kMarkers[] = {"challenge-platform", "/cdn-cgi/challenge", "cf-turnstile",
                                                  "just a moment"};
  for (const auto marker : kMarkers) {
    if (contains_ascii_icase(body, marker)) return CloudSignal::Challenge;
  }
  return CloudSignal::None;
}

}  // namespace tavro::http
