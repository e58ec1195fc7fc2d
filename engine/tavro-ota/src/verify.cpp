// Verification of envelopes against the pinned keys and validation of manifest content.

#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>

#include <tavro/base/base64.hpp>
#include <tavro/base/text.hpp>
#include <tavro/ota/manifest.hpp>

#include "guard.hpp"
#include "ota_build_config.hpp"

namespace tavro::ota {
namespace {

using K = ManifestErrorKind;

std::unexpected<ManifestError> fail(K kind, std::string text) {
  return std::unexpected(ManifestError::make(kind, std::move(text)));
}

bool is_blank(std::string_view text) { return base::trim_white_space(text).empty(); }

// Compared with the text after a piece's last dot, without the dot and after lower-casing, so
// entries must be lower case and contain no dot.
constexpr std::array<std::string_view, 14> kLeakSuffixes{"io",  "tv",  "gg",  "co",   "me",   "com",  "net",
                                                         "org", "xyz", "app", "dev", "site", "info", "online"};

bool is_piece_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// A piece looks like a domain: at least one dot, no empty label, and a listed suffix.
bool looks_like_domain(std::string_view piece) {
  while (!piece.empty() && piece.front() == '-') piece.remove_prefix(1);
  while (!piece.empty() && piece.back() == '-') piece.remove_suffix(1);
  // Hyphens at the ends are already gone, so "-foo.tv-" is judged as "foo.tv" and matches through
  // "tv", while "1.0.0" ends in "0" and passes. A piece of hyphens alone is empty by now; the
  // missing dot returns before `front()` and `back()` would touch it.
  const auto last_dot = piece.rfind('.');
  if (last_dot == std::string_view::npos) return false;
  if (piece.front() == '.' || piece.back() == '.' || piece.find("..") != std::string_view::npos) return false;
  const std::string_view suffix = piece.substr(last_dot + 1);
  return std::find(kLeakSuffixes.begin(), kLeakSuffixes.end(), suffix) != kLeakSuffixes.end();
}

// Lower-cases for the URL/domain screen. Only the characters that matter to it need exact Unicode
// treatment: the pieces are made of ASCII only, and the only non-ASCII characters whose lower-case
// mapping contains ASCII are U+212A KELVIN SIGN ("k") and U+0130 (an "i" followed by a combining
// dot, which separates pieces). Every other non-ASCII character lower-cases to non-ASCII text and
// therefore acts as a separator; it is written as a single space.
void lower_for_leak_screen(std::string_view text, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out.push_back(base::ascii_lower(static_cast<char>(c)));
      ++i;
      continue;
    }
    char32_t cp = 0;
    std::size_t len = base::decode_utf8(text, i, cp);
    // Bytes that do not decode still advance by one, otherwise the loop would never end.
    if (len == 0) len = 1;
    if (cp == 0x212A) {
      out.push_back('k');
    } else if (cp == 0x0130) {
      out.append("i ");
    } else {
      out.push_back(' ');
    }
    i += len;
  }
}

// Keeps ASCII letters and digits only, lower-cased, so spacing and punctuation cannot split a
// name: "Foo-Bar 2" becomes "foobar2".
void normalize_into(std::string_view text, std::string& out) {
  out.clear();
  for (char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out.push_back(c);
    } else if (c >= 'A' && c <= 'Z') {
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    }
  }
}

// Screens public texts one after another, reusing its buffers; labels are only formatted for a leak.
class LeakScreen {
 public:
  // `label` is a callable so that its text is built only when there is something to report.
  // Successive calls share the two buffers, so one screen must not be used from several threads at
  // once.
  template <typename Label>
  std::expected<void, ManifestError> check(std::string_view text, Label&& label) {
    if (auto message = leak_message(text)) return fail(K::FieldLeak, fmt::format("{}: {}", label(), *message));
    return {};
  }

 private:
  // Runs two tests in order: first URL and domain shapes on the lower-cased text, then listed
  // names on the normalized text. The first hit decides the message, which quotes the original
  // text.
  std::optional<std::string> leak_message(std::string_view text) {
    lower_for_leak_screen(text, m_lower);
    const std::string_view lower = m_lower;
    bool leaks = lower.find("://") != std::string_view::npos || lower.find("www.") != std::string_view::npos;
    // Cuts the text into runs of piece characters and judges each run. In "see foo.tv now" the
    // runs are "see", "foo.tv" and "now", and the second one ends the scan.
    for (std::size_t i = 0; !leaks && i < lower.size();) {
      if (!is_piece_char(lower[i])) {
        ++i;
        continue;
      }
      std::size_t j = i;
      while (j < lower.size() && is_piece_char(lower[j])) ++j;
      leaks = looks_like_domain(lower.substr(i, j - i));
      i = j;
    }
    if (leaks) return fmt::format("{} looks like a URL/domain", text);
    normalize_into(text, m_normalized);
    // A plain substring search, so a name also matches inside a longer word or across a removed
    // space. A listed name can match only if it is itself lower-case letters and digits.
    for (std::string_view name : leak_provider_names()) {
      if (m_normalized.find(name) != std::string::npos) {
        return fmt::format("{} contains real provider name {}", text, name);
      }
    }
    return std::nullopt;
  }

  std::string m_lower;
  std::string m_normalized;
};

}  // namespace

std::span<const std::string_view> leak_provider_names() { return detail::kLeakProviderNames; }

std::string normalize_leak_text(std::string_view text) {
  std::string out;
  normalize_into(text, out);
  return out;
}

// Allows 1 to 32 lower-case letters, digits and hyphens, with no hyphen at either end. Slashes and
// dots are excluded, so a label cannot lead out of the cache folder when used as a path part.
std::expected<void, ManifestError> validate_domain_label(std::string_view label) {
  bool ok = !label.empty() && label.size() <= 32 && label.front() != '-' && label.back() != '-';
  for (char c : label) ok = ok && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-');
  if (!ok) return fail(K::Path, fmt::format("unsafe domain {}", label));
  return {};
}

// Requires the file name to be the digest itself, in one of the allowed folders with that folder's
// extension. A changed artifact therefore needs a new path, and no path outside the listed folders
// gets through.
std::expected<void, ManifestError> check_artifact_path(std::string_view file, std::string_view sha256,
                                                       std::span<const ArtifactLocation> allowed) {
  // The digest's length is settled before the path is examined, since the offsets below count on
  // 64 characters.
  bool hex = sha256.size() == 64;
  for (char c : sha256) hex = hex && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
  if (!hex) return fail(K::Path, fmt::format("sha256 {} is not 64 lowercase hex chars", sha256));
  for (const ArtifactLocation& loc : allowed) {
    // folder "/" digest "." extension, compared as a whole.
    const std::size_t n = loc.folder.size() + 1 + sha256.size() + 1 + loc.extension.size();
    // The size comparison comes first because it keeps the fixed offsets in range. For folder
    // "recipes" and extension "json" the size is 7 + 1 + 64 + 1 + 4 = 77, with the slash at 7, the
    // digest from 8 to 71 and the dot at 72.
    if (file.size() == n && file.starts_with(loc.folder) && file[loc.folder.size()] == '/' &&
        file.substr(loc.folder.size() + 1, 64) == sha256 && file[loc.folder.size() + 65] == '.' &&
        file.ends_with(loc.extension)) {
      return {};
    }
  }
  return fail(K::Path, fmt::format("file {} is not an allowed immutable artifact path for sha {}", file, sha256));
}

// Accepts a JSON object whose schemaVersion is the unsigned integer 1 and whose id is a non-blank
// string. When a resolver id is given, the recipe's id must equal it exactly; without one, that
// comparison is skipped.
std::expected<void, ManifestError> check_recipe_artifact(std::span<const std::uint8_t> bytes,
                                                         std::optional<std::string_view> resolver_id) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  auto doc = base::parse_json(text);
  if (!doc) return fail(K::Module, fmt::format("recipe is not valid JSON: {}", doc.error()));
  if (!doc->is_object()) return fail(K::Module, "recipe must be a JSON object");
  const auto version = doc->find("schemaVersion");
  // The type is tested before `get`, so a schemaVersion given as a string is refused with this
  // message rather than converted.
  if (version == doc->end() || !version->is_number_unsigned() || version->get<std::uint64_t>() != 1) {
    return fail(K::Module, fmt::format("recipe schemaVersion must be {}", 1));
  }
  const auto id = doc->find("id");
  if (id == doc->end() || !id->is_string() || is_blank(id->get_ref<const std::string&>())) {
    return fail(K::Module, "recipe missing non-empty string id");
  }
  const std::string& recipe_id = id->get_ref<const std::string&>();
  if (resolver_id && recipe_id != *resolver_id) {
    return fail(K::Module, fmt::format("recipe id {} != resolver id {}", recipe_id, *resolver_id));
  }
  return {};
}

// The extension alone picks the check, whatever folder the file is in, and other extensions are
// refused. It does not look at the digest; `sync_domain` verifies that separately beforehand.
std::expected<void, ManifestError> check_artifact_bytes(std::string_view file, std::span<const std::uint8_t> bytes,
                                                        std::optional<std::string_view> resolver_id) {
  if (file.ends_with(".wasm")) {
    static constexpr std::array<std::uint8_t, 8> kHeader{0x00, 0x61, 0x73, 0x6D, 0x01, 0x00, 0x00, 0x00};
    // The size test guards `std::equal`, which would otherwise read past the end of a short input.
    if (bytes.size() < kHeader.size() || !std::equal(kHeader.begin(), kHeader.end(), bytes.begin())) {
      return fail(K::Module, "missing \\0asm magic/version header");
    }
    return {};
  }
  if (file.ends_with(".json")) return check_recipe_artifact(bytes, resolver_id);
  return fail(K::Module, fmt::format("unexpected artifact extension in {}", file));
}

// Screens the texts meant for display: decoder and resolver ids, display names and descriptions.
// It stops at the first leak, going through decoders before resolvers and each map in id order.
std::expected<void, ManifestError> check_public_fields(const V3Manifest& m) {
  LeakScreen screen;
  for (const auto& [id, entry] : m.decoders) {
    (void)entry;
    if (auto r = screen.check(id, [&] { return fmt::format("decoder id {}", id); }); !r) return r;
  }
  for (const auto& [id, entry] : m.resolvers) {
    if (auto r = screen.check(id, [&] { return fmt::format("resolver id {}", id); }); !r) return r;
    if (auto r = screen.check(entry.display_name, [&] { return fmt::format("resolver {} displayName", id); }); !r) {
      return r;
    }
    if (auto r = screen.check(entry.description, [&] { return fmt::format("resolver {} description", id); }); !r) {
      return r;
    }
  }
  return {};
}

// The first broken rule is the one reported, in the order written here. Label and path errors from
// the helpers are turned into Invalid errors, so callers see one kind for bad content, apart from
// leaks, which keep FieldLeak.
std::expected<void, ManifestError> validate_manifest(const V3Manifest& m) {
  if (m.schema_version != 2) return fail(K::Invalid, fmt::format("schemaVersion {} != 2", m.schema_version));
  if (!validate_domain_label(m.domain)) return fail(K::Invalid, fmt::format("bad domain {}", m.domain));
  if (is_blank(m.key_id)) return fail(K::Invalid, "empty keyId");
  if (is_blank(m.published_at)) return fail(K::Invalid, "empty publishedAt");
  // Decoders may live in one location only, while resolvers below may be either modules or
  // recipes.
  static constexpr std::array<ArtifactLocation, 1> kDecoderOnly{kDecoderLocation};
  for (const auto& [id, d] : m.decoders) {
    if (is_blank(id)) return fail(K::Invalid, "empty decoder id");
    if (is_blank(d.version)) return fail(K::Invalid, fmt::format("decoder {}: empty version", id));
    if (auto p = check_artifact_path(d.file, d.sha256, kDecoderOnly); !p) {
      return fail(K::Invalid, fmt::format("decoder {}: {}", id, p.error().to_string()));
    }
  }
  static constexpr std::array<ArtifactLocation, 2> kResolverLocations{kModuleLocation, kRecipeLocation};
  for (const auto& [id, r] : m.resolvers) {
    if (is_blank(id)) return fail(K::Invalid, "empty resolver id");
    // Kind and runtime only have to be non-blank; their values are not compared with a list, nor
    // is the runtime matched to the file's extension.
    if (is_blank(r.kind) || is_blank(r.runtime)) {
      return fail(K::Invalid, fmt::format("resolver {}: empty kind/runtime", id));
    }
    if (is_blank(r.version)) return fail(K::Invalid, fmt::format("resolver {}: empty version", id));
    if (auto p = check_artifact_path(r.file, r.sha256, kResolverLocations); !p) {
      return fail(K::Invalid, fmt::format("resolver {}: {}", id, p.error().to_string()));
    }
    // A missing requiredDecoder is fine, but one that is present must name a decoder of this
    // manifest. An empty string always fails, because blank decoder ids were refused in the loop
    // above.
    if (r.required_decoder && !m.decoders.contains(*r.required_decoder)) {
      return fail(K::Invalid, fmt::format("resolver {}: requiredDecoder {} not in decoders", id, *r.required_decoder));
    }
  }
  return check_public_fields(m);
}

// Goes from cheap checks to the signature, then to parsing and content. A manifest is returned
// only after all of them pass, but its domain is not compared with the requested one;
// `sync_domain` does that.
std::expected<V3Manifest, ManifestError> verify_envelope(const V3ManifestEnvelope& env, const PinnedKeys& keys) {
  if (env.envelope_version != 1) {
    return fail(K::Envelope, fmt::format("envelopeVersion {} != 1", env.envelope_version));
  }
  const auto key = keys.find(env.key_id);
  // An unpinned key id ends the check here, before anything is decoded.
  if (key == keys.end()) return fail(K::UnknownKeyId, env.key_id);
  auto signature = base::base64_decode(base::trim_white_space(env.signature), base::kBase64Standard);
  if (!signature) return fail(K::Envelope, fmt::format("signature base64: {}", signature.error()));
  // An Ed25519 signature is exactly 64 bytes, so other lengths are reported as an envelope problem
  // rather than a failed signature.
  if (signature->size() != 64) {
    return fail(K::Envelope, fmt::format("signature must be 64 bytes, got {}", signature->size()));
  }
  auto payload = base::base64_decode(base::trim_white_space(env.payload_b64), base::kBase64Standard);
  if (!payload) return fail(K::Base64, fmt::format("payloadB64: {}", payload.error()));
  // The payload is not parsed before its signature holds: unsigned bytes never reach the reader.
  if (auto ok = detail::guard_verify_ed25519(key->second, *payload, *signature); !ok) {
    return fail(K::Security, ok.error());
  }
  auto manifest =
      read_manifest(std::string_view(reinterpret_cast<const char*>(payload->data()), payload->size()));
  if (!manifest) return fail(K::Invalid, fmt::format("payload JSON: {}", manifest.error()));
  // The envelope's key id lies outside the signed bytes. Comparing it with the id inside the
  // payload ties the key that was used to the one the signed manifest names.
  if (manifest->key_id != env.key_id) {
    return fail(K::Invalid, fmt::format("payload keyId {} != envelope keyId {}", manifest->key_id, env.key_id));
  }
  if (auto v = validate_manifest(*manifest); !v) return std::unexpected(std::move(v.error()));
  return std::move(*manifest);
}

// The key texts are built into the program, so a bad one is a programming error and throws instead
// of returning an error value. If an id occurred twice, `emplace` would keep the first key.
PinnedKeys pinned_manifest_keys() {
  PinnedKeys keys;
  for (const auto& [id, text] : detail::kPinnedKeyTexts) {
    auto bytes = base::base64_decode(text, base::kBase64Standard);
    if (!bytes) throw std::logic_error("contract section 1 pinned keys are valid base64");
    // The size must be settled before the copy below, which writes into a fixed array of 32 bytes.
    if (bytes->size() != 32) throw std::logic_error("pinned keys are 32 raw bytes");
    std::array<std::uint8_t, 32> key{};
    std::copy(bytes->begin(), bytes->end(), key.begin());
    keys.emplace(std::string(id), key);
  }
  return keys;
}

}  // namespace tavro::ota
