/*
 * Creates a self-signed test CA and three server certificates signed by it, and stores them as PEM
 * files that can be loaded again. generate() builds the name list, makes the CA, then runs each
 * leaf through make_cert() and the PEM helpers before writing everything out. The CA's private key
 * exists only inside generate(), so load() can bring back the certificates but cannot issue more.
 * Each failed step goes through require() and throws.
 */
#include "tavro/test_net/pki.hpp"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace tavro::test_net {

namespace {

// These deleters let unique_ptr own OpenSSL objects, so a require() that throws midway still frees
// them.
struct KeyDeleter {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertDeleter {
  void operator()(X509* x) const { X509_free(x); }
};
struct BioDeleter {
  void operator()(BIO* b) const { BIO_free(b); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Cert = std::unique_ptr<X509, CertDeleter>;

void require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test PKI: ") + what);
}

Key new_key() {
  Key key(EVP_EC_gen("P-256"));
  require(key != nullptr, "key generation");
  return key;
}

void add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The extension text is resolved against these two certificates: "hash" reads the subject's
  // public key and "keyid" the issuer's key identifier.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  require(ext != nullptr, "extension");
  require(X509_add_ext(cert, ext, -1) == 1, "add extension");
  // X509_add_ext stores a copy, so this one is still ours to free.
  X509_EXTENSION_free(ext);
}

// Filled by position in generate(), so reordering the fields means changing those calls too.
struct CertSpec {
  std::string common_name;
  std::string san;            // empty for the CA
  long not_before_seconds;    // relative to now
  long not_after_seconds;
  long serial;
  bool is_ca;
};

// Builds and signs one certificate. A null issuer makes it self-signed, in which case issuer_key
// must be the private half of subject_key.
Cert make_cert(const CertSpec& spec, EVP_PKEY* subject_key, X509* issuer, EVP_PKEY* issuer_key) {
  Cert cert(X509_new());
  require(cert != nullptr, "X509_new");
  X509* x = cert.get();
  // X.509 versions are stored counting from zero, so 2 means version 3, which extensions require.
  require(X509_set_version(x, 2) == 1, "version");
  require(ASN1_INTEGER_set(X509_get_serialNumber(x), spec.serial) == 1, "serial");
  require(X509_gmtime_adj(X509_getm_notBefore(x), spec.not_before_seconds) != nullptr, "notBefore");
  require(X509_gmtime_adj(X509_getm_notAfter(x), spec.not_after_seconds) != nullptr, "notAfter");
  require(X509_set_pubkey(x, subject_key) == 1, "pubkey");
  // Points inside the certificate, so adding entries edits it in place and nothing is freed here.
  X509_NAME* name = X509_get_subject_name(x);
  require(X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                                     reinterpret_cast<const unsigned char*>("tavro test"), -1, -1, 0) == 1,
          "O");
  require(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                     reinterpret_cast<const unsigned char*>(spec.common_name.c_str()), -1, -1, 0) == 1,
          "CN");
  X509* issuer_cert = issuer != nullptr ? issuer : x;
  require(X509_set_issuer_name(x, X509_get_subject_name(issuer_cert)) == 1, "issuer");
  // This must follow X509_set_pubkey, whose key it hashes, and precede the authority identifier:
  // for the self-signed CA the issuer is this same certificate, so its identifier has to be there
  // already.
  add_extension(x, issuer_cert, NID_subject_key_identifier, "hash");
  add_extension(x, issuer_cert, NID_authority_key_identifier, "keyid:always");
  // Only the CA may sign certificates; a leaf is limited to signatures and TLS server use, and
  // carries its names in the SAN.
  if (spec.is_ca) {
    add_extension(x, issuer_cert, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(x, issuer_cert, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add_extension(x, issuer_cert, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(x, issuer_cert, NID_key_usage, "critical,digitalSignature");
    add_extension(x, issuer_cert, NID_ext_key_usage, "serverAuth");
    add_extension(x, issuer_cert, NID_subject_alt_name, spec.san);
  }
  // Signing comes last because the signature covers all the fields above. X509_sign returns the
  // signature's size, hence the test for more than 0.
  require(X509_sign(x, issuer_key, EVP_sha256()) > 0, "sign");
  return cert;
}

std::string cert_pem(X509* cert) {
  std::unique_ptr<BIO, BioDeleter> bio(BIO_new(BIO_s_mem()));
  require(PEM_write_bio_X509(bio.get(), cert) == 1, "write cert");
  char* data = nullptr;
  const long len = BIO_get_mem_data(bio.get(), &data);
  // The data belongs to the BIO, so it is copied out before the BIO is freed on return.
  return std::string(data, static_cast<std::size_t>(len));
}

std::string key_pem(EVP_PKEY* key) {
  std::unique_ptr<BIO, BioDeleter> bio(BIO_new(BIO_s_mem()));
  // The null cipher leaves the key unencrypted, so no passphrase is needed to load it.
  require(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "write key");
  char* data = nullptr;
  const long len = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(len));
}

void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  require(out.good(), "write file");
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  require(in.good(), "read file");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

constexpr long kDay = 24 * 60 * 60;

}  // namespace

TestPki TestPki::generate(const std::filesystem::path& dir, const PkiNames& names) {
  std::filesystem::create_directories(dir);
  std::string san;
  // The first entry has no leading comma: names a and b give "DNS:a,DNS:b". IP entries are
  // appended the same way, and start the list if there are no DNS names.
  for (const auto& dns : names.dns) san += (san.empty() ? "DNS:" : ",DNS:") + dns;
  std::string san_with_ips = san;
  for (const auto& ip : names.ips) san_with_ips += (san_with_ips.empty() ? "IP:" : ",IP:") + ip;
  // Also guarantees that names.ips.front() below has an element when there are no DNS names.
  require(!san_with_ips.empty(), "no names");

  const Key ca_key = new_key();
  // Valid from a day ago for 30 days from now, so it is usable at once even if a peer's clock runs
  // slightly behind.
  const Cert ca = make_cert({"tavro test CA", "", -kDay, 30 * kDay, 1, true}, ca_key.get(), nullptr, ca_key.get());

  // Each leaf gets its own key, and both halves leave as PEM text, so no OpenSSL object outlives
  // the call.
  const auto leaf = [&](const CertSpec& spec) {
    const Key key = new_key();
    const Cert cert = make_cert(spec, key.get(), ca.get(), ca_key.get());
    return CertifiedKey{cert_pem(cert.get()), key_pem(key.get())};
  };
  const std::string first_name = names.dns.empty() ? names.ips.front() : names.dns.front();
  TestPki pki;
  pki.m_ca_pem = cert_pem(ca.get());
  // Serials 1 to 4 stay distinct because all four certificates share one issuer.
  pki.m_leaf = leaf({first_name, san_with_ips, -kDay, 30 * kDay, 2, false});
  // The validity ran from three days ago to two days ago; apart from serial and key, the rest
  // matches the valid leaf, so expiry is what a test sees.
  pki.m_expired = leaf({first_name, san_with_ips, -3 * kDay, -2 * kDay, 3, false});
  pki.m_wrong_name = leaf({names.wrong_name, "DNS:" + names.wrong_name, -kDay, 30 * kDay, 4, false});
  pki.m_ca_file = dir / "ca.pem";

  // Existing files are truncated, so generating again in the same directory replaces the earlier
  // set. The file names must match those in load().
  write_file(pki.m_ca_file, pki.m_ca_pem);
  write_file(dir / "leaf.pem", pki.m_leaf.cert_pem);
  write_file(dir / "leaf.key", pki.m_leaf.key_pem);
  write_file(dir / "expired.pem", pki.m_expired.cert_pem);
  write_file(dir / "expired.key", pki.m_expired.key_pem);
  write_file(dir / "wrong-name.pem", pki.m_wrong_name.cert_pem);
  write_file(dir / "wrong-name.key", pki.m_wrong_name.key_pem);
  return pki;
}

TestPki TestPki::load(const std::filesystem::path& dir) {
  TestPki pki;
  pki.m_ca_file = dir / "ca.pem";
  // A missing file makes read_file() throw, so a partly written directory is not loaded.
  pki.m_ca_pem = read_file(pki.m_ca_file);
  pki.m_leaf = {read_file(dir / "leaf.pem"), read_file(dir / "leaf.key")};
  pki.m_expired = {read_file(dir / "expired.pem"), read_file(dir / "expired.key")};
  pki.m_wrong_name = {read_file(dir / "wrong-name.pem"), read_file(dir / "wrong-name.key")};
  return pki;
}

}  // namespace tavro::test_net
