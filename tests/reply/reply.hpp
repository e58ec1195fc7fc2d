#pragma once
// Takes ownership of an export's reply: copies it and hands the pointer back to the engine exactly once.

#include <string>

#include "tavro_ffi.h"

inline std::string take(char* reply) {
  std::string text = reply ? reply : "<null>";
  tavro_engine_free_string(reply);
  return text;
}
