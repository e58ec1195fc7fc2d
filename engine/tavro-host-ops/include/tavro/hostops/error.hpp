#pragma once
// The one error type of every host operation. Plugins only ever see a result code (the import
// module drops the text); the recipe interpreter shows to_string() to the user, so the texts are
// fixed and tested.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace tavro::hostops {

class HostOpError {
 public:
  // Declaration order is part of the contract (the import module and the recipe interpreter
  // switch over it); do not reorder.
  enum class Kind : std::uint8_t {
    CorruptInput,    // "corrupt input: {text}"
    OutputTooLarge,  // "output exceeds max_output={number}"
    InvalidKeyIv,    // "invalid key/IV: {text}"
    DecryptFailed,   // "decrypt failed"
    NotFound,        // "not found: {text}"
    InvalidPattern,  // "invalid pattern: {text}"
    InvalidSelector, // "invalid selector: {text}"
    InvalidMode,     // "invalid mode: {number}"
    EmptyKey,        // "empty key"
    Png,             // "png error: {text}"  (the last kind: error.cpp's table is indexed by kind)
  };

  static HostOpError corrupt_input(std::string text) { return {Kind::CorruptInput, std::move(text), 0}; }
  static HostOpError output_too_large(std::uint64_t limit) { return {Kind::OutputTooLarge, {}, limit}; }
  static HostOpError invalid_key_iv(std::string text) { return {Kind::InvalidKeyIv, std::move(text), 0}; }
  static HostOpError decrypt_failed() { return {Kind::DecryptFailed, {}, 0}; }
  static HostOpError not_found(std::string text) { return {Kind::NotFound, std::move(text), 0}; }
  static HostOpError invalid_pattern(std::string text) { return {Kind::InvalidPattern, std::move(text), 0}; }
  static HostOpError invalid_selector(std::string text) { return {Kind::InvalidSelector, std::move(text), 0}; }
  static HostOpError invalid_mode(std::uint8_t mode) { return {Kind::InvalidMode, {}, mode}; }
  static HostOpError empty_key() { return {Kind::EmptyKey, {}, 0}; }
  static HostOpError png(std::string text) { return {Kind::Png, std::move(text), 0}; }

  Kind kind() const noexcept { return m_kind; }
  // The text payload (CorruptInput, InvalidKeyIv, NotFound, InvalidPattern, InvalidSelector, Png).
  const std::string& text() const noexcept { return m_text; }
  // The number payload: the limit of OutputTooLarge, the mode of InvalidMode.
  std::uint64_t number() const noexcept { return m_number; }

  // The display text, e.g. "invalid key/IV: AES-128-CBC needs 16-byte key/IV, got 15/16".
  std::string to_string() const;

  friend bool operator==(const HostOpError&, const HostOpError&) = default;

 private:
  HostOpError(Kind kind, std::string text, std::uint64_t number)
      : m_kind(kind), m_text(std::move(text)), m_number(number) {}

  Kind m_kind;
  std::string m_text;
  std::uint64_t m_number;
};

}  // namespace tavro::hostops
