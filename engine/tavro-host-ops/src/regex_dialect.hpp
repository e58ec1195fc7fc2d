#pragma once
// Rewrites the regular-expression dialect our recipes and plugins are written in (Unicode-aware
// \d \s \w, `(?<name>...)` groups, long Unicode category names) into RE2 syntax. Everything RE2
// already reads the same way passes through unchanged; constructs RE2 lacks are left for RE2 to
// reject with its own message.

#include <string>
#include <string_view>

namespace tavro::hostops::detail {

std::string translate_regex_dialect(std::string_view pattern);

}  // namespace tavro::hostops::detail
