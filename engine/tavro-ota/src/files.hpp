#pragma once
// Small POSIX file helpers whose failures carry the system's error text.

#include <expected>
#include <filesystem>
#include <string>

#include <tavro/ota/manifest.hpp>

namespace tavro::ota::detail {

// Whether something is at the path. Only "nothing there" (no such entry, or a path component that
// is not a folder) is false; any other failure to read the metadata (permissions, a symlink loop,
// descriptor or memory exhaustion) is an error with the system's text, so a catalogue that cannot
// be read is never mistaken for one that is absent.
std::expected<bool, std::string> path_present(const std::filesystem::path& path);
// The whole file. The file is opened without blocking and must be a regular file: a FIFO or a
// device in a catalogue folder is an error, never a wait for a writer. Folders and unreadable
// files are errors with the system's text.
std::expected<Bytes, std::string> read_file(const std::filesystem::path& path);

inline std::string_view as_text(const Bytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace tavro::ota::detail
