#pragma once
// The error side of an export body's outcome: the message the reply carries.

#include <expected>
#include <string>
#include <string_view>

namespace tavro::ffi::detail {

inline std::unexpected<std::string> fail(std::string_view message) { return std::unexpected(std::string(message)); }

}  // namespace tavro::ffi::detail
