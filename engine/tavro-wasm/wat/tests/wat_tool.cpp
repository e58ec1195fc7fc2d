// Command-line front end used by the conformance driver: reads a text module, writes the binary.
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "tavro/wasm/wat.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: tavro-wat2wasm IN.wat OUT.wasm\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto result = tavro::wasm::wat_to_wasm(text);
  if (!result) {
    std::cerr << result.error() << "\n";
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary);
  out.write(reinterpret_cast<const char*>(result->data()), static_cast<std::streamsize>(result->size()));
  return 0;
}
