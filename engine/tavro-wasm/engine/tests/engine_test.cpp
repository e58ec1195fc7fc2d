#include <gtest/gtest.h>

#include "tavro/wasm/engine.hpp"

TEST(WasmEngine, Placeholder) { SUCCEED(); }
