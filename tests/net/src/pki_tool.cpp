// tavro_test_pki DIR DNS_NAMES IP_ADDRESSES
// Writes a fresh test PKI (see pki.hpp) into DIR; names and addresses are comma-separated lists.
#include <iostream>
#include <sstream>

#include "tavro/test_net/pki.hpp"

namespace {
std::vector<std::string> split(const std::string& list) {
  std::vector<std::string> out;
  std::stringstream in(list);
  for (std::string item; std::getline(in, item, ',');) {
    if (!item.empty()) out.push_back(item);
  }
  return out;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: tavro_test_pki DIR DNS_NAMES IP_ADDRESSES\n";
    return 2;
  }
  try {
    tavro::test_net::PkiNames names;
    names.dns = split(argv[2]);
    names.ips = split(argv[3]);
    tavro::test_net::TestPki::generate(argv[1], names);
  } catch (const std::exception& e) {
    std::cerr << "tavro_test_pki: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
