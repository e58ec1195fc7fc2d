#pragma once
// Small POSIX file helpers whose failures carry the system's error text.

#include <expected>
#include <filesystem>
#include <string>

#include <tavro/ota/manifest.hpp>

namespace tavro::ota::detail {

// True when the path's metadata can be read (it exists and is reachable), whatever it is.
bool has_metadata(const std::filesystem::path& path) noexcept;
// The whole file; a folder or an unreadable file is an error with the system's text.
std::expected<Bytes, std::string> read_file(const std::filesystem::path& path);

inline std::string_view as_text(const Bytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace tavro::ota::detail
