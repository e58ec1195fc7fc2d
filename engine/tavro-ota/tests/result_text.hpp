#pragma once
// A result's error as text, or "<ok>" when it holds a value: one string for table cases to compare.

#include <string>

namespace tavro::ota {

std::string error_text(const auto& result) { return result ? std::string("<ok>") : result.error().to_string(); }

}  // namespace tavro::ota
