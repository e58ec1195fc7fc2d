#pragma once
// Domain-name IDNA processing for the URL parser (UTS #46 non-transitional, through libidn2).

#include <string>
#include <string_view>

namespace tavro::base::detail {

// Maps and encodes a non-ASCII domain (valid UTF-8, no NUL) to ASCII and appends it to `out`.
// False when the name is not a valid internationalised domain name.
bool idna_to_ascii(std::string_view utf8_domain, std::string& out);

// True when an "xn--" label (lower case) decodes to a valid label that encodes back to exactly
// the same text: rejects broken punycode, labels that decode to plain ASCII and labels whose
// decoded form is not in its mapped, normalised shape.
bool idna_valid_a_label(std::string_view label);

}  // namespace tavro::base::detail
