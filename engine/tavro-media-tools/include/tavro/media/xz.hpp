#pragma once
// xz-compressed subtitle input.
//
// decompress_xz unpacks in two stages: prescan_xz walks the container (stream header, block
// headers, LZMA2 chunk headers) without decoding anything, refuses every form we do not handle and
// sums the sizes the chunks declare, so input that would unpack past the cap costs no decoding at
// all. Only then does the xz decoder (liblzma) run, writing into a CappedWriter that refuses any
// write past the cap, for streams whose real output differs from what they declare.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "tavro/media/subtitles.hpp"

namespace tavro::media {

// The decoder's output: refuses (whole) any write that would take it past the cap.
class CappedWriter {
 public:
  explicit CappedWriter(std::size_t cap) noexcept : m_cap(cap) {}

  // Appends all of `bytes`, or nothing and fails with "xz output exceeds cap".
  std::expected<void, std::string> write_all(std::span<const std::uint8_t> bytes);

  const std::string& buffer() const& noexcept { return m_buffer; }
  std::string take_buffer() noexcept { return std::move(m_buffer); }
  std::size_t cap() const noexcept { return m_cap; }
  bool exceeded() const noexcept { return m_exceeded; }

 private:
  std::string m_buffer;
  std::size_t m_cap;
  bool m_exceeded = false;
};

// The platform xz decoder: decodes the one complete stream at the start of `input` into `out`,
// producing at most `limit` bytes. Its failure messages are its own; a failure to stay within
// `limit` contains "exceeded output limit".
class XzDecoder {
 public:
  virtual ~XzDecoder() = default;
  virtual std::expected<void, std::string> decode(std::span<const std::uint8_t> input, CappedWriter& out,
                                                  std::size_t limit) const = 0;
};

// liblzma's stream decoder. Verifies the header and block checks, the index and the footer; its
// memory use is bounded (a dictionary larger than any standard preset uses is refused).
class LzmaXzDecoder final : public XzDecoder {
 public:
  std::expected<void, std::string> decode(std::span<const std::uint8_t> input, CappedWriter& out,
                                          std::size_t limit) const override;
};

// Walks the container; nothing on success, Decompress with the reason, or OutputTooLarge when
// the declared chunk sizes add up to more than `cap`.
std::expected<void, SubtitleError> prescan_xz(std::span<const std::uint8_t> data, std::size_t cap);

// Prescan, then decode with liblzma (or the given decoder) under `cap`.
std::expected<std::string, SubtitleError> decompress_xz(std::span<const std::uint8_t> data, std::size_t cap);
std::expected<std::string, SubtitleError> decompress_xz(std::span<const std::uint8_t> data, std::size_t cap,
                                                        const XzDecoder& decoder);

// Reads one xz multi-byte integer at `pos` (advanced past it): 1 to 9 bytes, 7 bits each, least
// significant first.
std::expected<std::uint64_t, std::string> read_xz_varint(std::span<const std::uint8_t> data, std::size_t& pos);

}  // namespace tavro::media
