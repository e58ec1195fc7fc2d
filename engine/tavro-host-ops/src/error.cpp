#include "tavro/hostops/error.hpp"

#include <fmt/format.h>

namespace tavro::hostops {

std::string HostOpError::message() const {
  switch (m_kind) {
    case Kind::CorruptInput: return fmt::format("corrupt input: {}", m_text);
    case Kind::OutputTooLarge: return fmt::format("output exceeds max_output={}", m_number);
    case Kind::InvalidKeyIv: return fmt::format("invalid key/IV: {}", m_text);
    case Kind::DecryptFailed: return "decrypt failed";
    case Kind::NotFound: return fmt::format("not found: {}", m_text);
    case Kind::InvalidPattern: return fmt::format("invalid pattern: {}", m_text);
    case Kind::InvalidSelector: return fmt::format("invalid selector: {}", m_text);
    case Kind::InvalidMode: return fmt::format("invalid mode: {}", m_number);
    case Kind::EmptyKey: return "empty key";
    case Kind::Png: return fmt::format("png error: {}", m_text);
  }
  return "unknown host operation error";
}

}  // namespace tavro::hostops
