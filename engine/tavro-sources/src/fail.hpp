#pragma once
// The error side of the resolvers' results: the message the caller reports.

#include <expected>
#include <string>
#include <utility>

namespace tavro::sources::detail {

inline std::unexpected<std::string> fail(std::string message) { return std::unexpected(std::move(message)); }

}  // namespace tavro::sources::detail
