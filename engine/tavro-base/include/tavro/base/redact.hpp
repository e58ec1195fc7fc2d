#pragma once
// Redaction of texts that leave the engine (error messages, log lines): no URL's userinfo, query
// or fragment and no credential of an Authorization header may survive.

#include <string>
#include <string_view>

namespace tavro::base {

// Replaces every URL (any scheme) with "<url>" and Authorization / Bearer credentials with
// "<redacted>", in one left-to-right pass.
std::string redact_message(std::string_view text);

}  // namespace tavro::base
