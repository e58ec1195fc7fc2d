#pragma once
// The error of the local media proxy.

#include <cstdint>
#include <string>

namespace tavro::proxy {

// The error of every proxy operation; each kind has a fixed HTTP status and message.
class ProxyError {
 public:
  enum class Kind {
    NotStarted,
    InvalidConfig,
    UnknownSession,
    UnknownDecoder,
    BlockedUpstream,
    Upstream,
    TooManyRedirects,
    Cancelled,
    Bind,
    Spawn,
    BodyTooLarge,
    Decoder,  // the last kind: the tables of error.cpp are indexed by kind
  };

  static ProxyError not_started() { return ProxyError(Kind::NotStarted); }
  static ProxyError invalid_config(std::string detail) { return ProxyError(Kind::InvalidConfig, std::move(detail)); }
  static ProxyError unknown_session() { return ProxyError(Kind::UnknownSession); }
  static ProxyError unknown_decoder() { return ProxyError(Kind::UnknownDecoder); }
  static ProxyError blocked_upstream() { return ProxyError(Kind::BlockedUpstream); }
  static ProxyError upstream(std::string detail) { return ProxyError(Kind::Upstream, std::move(detail)); }
  static ProxyError too_many_redirects() { return ProxyError(Kind::TooManyRedirects); }
  static ProxyError cancelled() { return ProxyError(Kind::Cancelled); }
  static ProxyError bind(std::string detail) { return ProxyError(Kind::Bind, std::move(detail)); }
  static ProxyError spawn(std::string detail) { return ProxyError(Kind::Spawn, std::move(detail)); }
  static ProxyError body_too_large(std::uint64_t limit) { return ProxyError(Kind::BodyTooLarge, std::to_string(limit)); }
  static ProxyError decoder(std::string plugin_error_text) { return ProxyError(Kind::Decoder, std::move(plugin_error_text)); }

  Kind kind() const noexcept { return m_kind; }
  const std::string& detail() const noexcept { return m_detail; }
  unsigned status() const noexcept;
  // The display text, e.g. "upstream request failed: HTTP 404".
  std::string to_string() const;

 private:
  explicit ProxyError(Kind kind, std::string detail = {}) : m_kind(kind), m_detail(std::move(detail)) {}
  Kind m_kind;
  std::string m_detail;
};

}  // namespace tavro::proxy
