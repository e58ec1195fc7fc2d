// IDNA through libidn2. libidn2 applies the UTS #46 mapping (non-transitional) and then the
// IDNA2008 label rules, which are somewhat stricter than the URL Standard's UTS #46 profile:
// symbols and emoji that IDNA2008 disallows, and "--" in the third and fourth positions of a
// non-ASCII label, are rejected. Rejecting more than the standard is the safe direction for a
// parser that guards outbound requests.

#include <idn2.h>

#include <cstdlib>
#include <memory>

#include "url_idna.hpp"

namespace tavro::base::detail {

namespace {

struct FreeDeleter {
  void operator()(char* p) const noexcept { std::free(p); }
};
using CString = std::unique_ptr<char, FreeDeleter>;

bool to_ascii(const std::string& input, CString& result) {
  char* out = nullptr;
  const int rc = idn2_to_ascii_8z(input.c_str(), &out, IDN2_NONTRANSITIONAL);
  result.reset(out);
  return rc == IDN2_OK && out != nullptr;
}

}  // namespace

bool idna_to_ascii(std::string_view utf8_domain, std::string& out) {
  CString result;
  if (!to_ascii(std::string(utf8_domain), result)) return false;
  out.append(result.get());
  return true;
}

bool idna_valid_a_label(std::string_view label) {
  const std::string text(label);
  char* decoded_raw = nullptr;
  const int rc = idn2_to_unicode_8z8z(text.c_str(), &decoded_raw, 0);
  CString decoded(decoded_raw);
  if (rc != IDN2_OK || !decoded || decoded.get()[0] == '\0') return false;
  CString encoded;
  if (!to_ascii(decoded.get(), encoded)) return false;
  return text == encoded.get();
}

}  // namespace tavro::base::detail
