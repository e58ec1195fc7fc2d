#pragma once
// A throw-away public-key infrastructure for network tests: one CA and the server certificates the
// fixture servers present. Generated at test time; nothing is checked in.

#include <filesystem>
#include <string>
#include <vector>

namespace tavro::test_net {

struct CertifiedKey {
  std::string cert_pem;  // leaf certificate
  std::string key_pem;   // its private key (PKCS#8)
};

struct PkiNames {
  std::vector<std::string> dns;  // names of the valid leaf (and of the expired one)
  std::vector<std::string> ips;  // IP address SANs of the valid leaf
  std::string wrong_name = "elsewhere.invalid";  // the only name of the wrong-name certificate
};

class TestPki {
 public:
  // Generates the CA and three leaves and writes them under `dir`:
  //   ca.pem, leaf.pem/leaf.key (valid for every name), expired.pem/expired.key (same names,
  //   validity over), wrong-name.pem/wrong-name.key (valid, but only for `wrong_name`).
  static TestPki generate(const std::filesystem::path& dir, const PkiNames& names);
  // Loads what generate() wrote.
  static TestPki load(const std::filesystem::path& dir);

  const std::filesystem::path& ca_file() const noexcept { return m_ca_file; }
  const std::string& ca_pem() const noexcept { return m_ca_pem; }
  const CertifiedKey& leaf() const noexcept { return m_leaf; }
  const CertifiedKey& expired() const noexcept { return m_expired; }
  const CertifiedKey& wrong_name() const noexcept { return m_wrong_name; }

 private:
  std::filesystem::path m_ca_file;
  std::string m_ca_pem;
  CertifiedKey m_leaf, m_expired, m_wrong_name;
};

}  // namespace tavro::test_net
