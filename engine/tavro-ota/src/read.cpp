// Strict readers of the envelope and the manifest with its two entry maps.

#include <array>

#include <fmt/format.h>

#include <tavro/ota/manifest.hpp>

namespace tavro::ota {
namespace {

using base::JsonReader;
using Token = JsonReader::Token;

// Passed as the upper limit for the two version fields, so the later narrowing casts to 32 bits
// cannot lose a digit.
constexpr std::uint64_t kU32Max = 0xFFFF'FFFFu;

// Writes `out` only on success. On failure it returns false and leaves the error text in the
// reader, where the two public readers pick it up through `r.error()`; the other helpers here
// follow the same convention.
bool read_string_into(JsonReader& r, std::string& out) {
  auto s = r.read_string();
  if (!s) return false;
  out = std::move(*s);
  return true;
}

// Appends to `out` without clearing it, so a failure halfway leaves the elements read so far. The
// callers stop on false and drop the whole entry.
bool read_string_array(JsonReader& r, std::vector<std::string>& out) {
  if (r.peek() != Token::Array) {
    r.fail_type("a sequence");
    return false;
  }
  if (!r.begin_array()) return false;
  while (r.next_element()) {
    auto s = r.read_string();
    if (!s) return false;
    out.push_back(std::move(*s));
  }
  // The loop ends both at the closing bracket and on a malformed element, so the reader's state
  // has to tell the two apart.
  return r.ok();
}

// null or absent mean the same for these two fields.
bool read_optional_string(JsonReader& r, std::optional<std::string>& out) {
  if (r.peek() == Token::Null) {
    r.read_null();
    out.reset();
    return r.ok();
  }
  auto s = r.read_string();
  if (!s) return false;
  out = std::move(*s);
  return true;
}

// The type is tested first so that a string or null reports "i32" as the expected type. After that
// the number's kind decides: 2147483647 and -2147483648 are the outermost values accepted,
// 2147483648 is refused as out of range, and any number of the Float kind is refused whatever its
// value.
bool read_i32(JsonReader& r, std::int32_t& out) {
  if (r.peek() != Token::Number) {
    r.fail_type("i32");
    return false;
  }
  auto num = r.read_number();
  if (!num) return false;
  switch (num->kind) {
    case base::JsonNumber::Kind::Unsigned:
      if (num->u <= 2147483647u) {
        out = static_cast<std::int32_t>(num->u);
        return true;
      }
      r.fail(fmt::format("invalid value: integer `{}`, expected i32", num->u));
      return false;
    case base::JsonNumber::Kind::Negative:
      if (num->i >= -2147483648LL) {
        out = static_cast<std::int32_t>(num->i);
        return true;
      }
      r.fail(fmt::format("invalid value: integer `{}`, expected i32", num->i));
      return false;
    case base::JsonNumber::Kind::Float:
      r.fail(fmt::format("invalid type: floating point `{}`, expected i32", num->f));
      return false;
  }
  return false;
}

bool read_bool_into(JsonReader& r, bool& out) {
  auto b = r.read_bool();
  if (!b) return false;
  out = *b;
  return true;
}

// The position of a name is the index that `read_module_entry` switches on and the bit tested in
// `kModuleRequired`, so names, cases and mask must change together.
constexpr std::array<std::string_view, 3> kModuleFields{"version", "file", "sha256"};
constexpr std::uint64_t kModuleRequired = 0b111;

bool read_module_entry(JsonReader& r, ModuleEntry& entry) {
  auto present = base::read_record(
      r, kModuleFields, kModuleFields.size(),
      [&](std::size_t i) {
        switch (i) {
          case 0: return read_string_into(r, entry.version);
          case 1: return read_string_into(r, entry.file);
          default: return read_string_into(r, entry.sha256);
        }
      },
      "struct ModuleEntry");
  // `present` is empty when reading already failed and must not be dereferenced then; the short
  // circuit sees to that. Otherwise its bits say which fields were seen.
  return present && base::require_fields(r, kModuleFields, *present, kModuleRequired);
}

// The index in this list is the case number in `read_resolver_entry` and the bit number in
// `kResolverRequired`. Inserting a name in the middle shifts both; "file", for example, is index
// 13, case 13 and bit 13.
constexpr std::array<std::string_view, 16> kResolverFields{
    "kind",     "runtime", "version",              "minEngine",       "displayName",     "description",
    "platforms", "mediaTypes", "priority",          "enabled",         "requiresCatalogMatch",
    "catalogResolver", "requiredDecoder", "file", "sha256", "config"};
// kind, runtime, version, file, sha256 — checked in this order after the closing brace.
constexpr std::uint64_t kResolverRequired = (1u << 0) | (1u << 1) | (1u << 2) | (1u << 13) | (1u << 14);

// Fields outside the required mask may be missing, in which case the entry keeps whatever default
// `ResolverEntry` gives them. Meaning is not judged here: blank strings, paths and decoder
// references are left to `validate_manifest`.
bool read_resolver_entry(JsonReader& r, ResolverEntry& e) {
  auto present = base::read_record(
      r, kResolverFields, 15,
      [&](std::size_t i) -> bool {
        switch (i) {
          case 0: return read_string_into(r, e.kind);
          case 1: return read_string_into(r, e.runtime);
          case 2: return read_string_into(r, e.version);
          case 3: return read_string_into(r, e.min_engine);
          case 4: return read_string_into(r, e.display_name);
          case 5: return read_string_into(r, e.description);
          case 6: return read_string_array(r, e.platforms);
          case 7: return read_string_array(r, e.media_types);
          case 8: return read_i32(r, e.priority);
          case 9: return read_bool_into(r, e.enabled);
          case 10: return read_bool_into(r, e.requires_catalog_match);
          case 11: return read_optional_string(r, e.catalog_resolver);
          case 12: return read_optional_string(r, e.required_decoder);
          case 13: return read_string_into(r, e.file);
          case 14: return read_string_into(r, e.sha256);
          // Index 15, "config", takes a JSON value of whatever shape and keeps it as parsed.
          default: {
            auto v = r.read_value();
            if (!v) return false;
            e.config = std::move(*v);
            return true;
          }
        }
      },
      "struct ResolverEntry");
  return present && base::require_fields(r, kResolverFields, *present, kResolverRequired);
}

// An id → entry map. A later entry under the same id replaces the earlier one; null or any other
// type than an object is refused.
template <typename Entry, typename ReadEntry>
bool read_entry_map(JsonReader& r, std::map<std::string, Entry, std::less<>>& out, ReadEntry read_entry) {
  if (r.peek() != Token::Object) {
    r.fail_type("a map");
    return false;
  }
  if (!r.begin_object()) return false;
  std::string id;
  while (r.next_member(id)) {
    Entry entry;
    if (!read_entry(r, entry)) return false;
    // Moving the key out leaves `id` in an unspecified state, hence the `clear()` before
    // `next_member` fills it again.
    out.insert_or_assign(std::move(id), std::move(entry));
    id.clear();
  }
  return r.ok();
}

// Both field lists are tied by position to the switch in their reader and to the mask given to
// `require_fields`.
constexpr std::array<std::string_view, 4> kEnvelopeFields{"envelopeVersion", "keyId", "signature", "payloadB64"};
constexpr std::array<std::string_view, 7> kManifestFields{"schemaVersion", "domain",   "manifestRevision", "publishedAt",
                                                          "keyId",         "decoders", "resolvers"};

}  // namespace

// Checks form only: all four fields must be there with the right types. The version number, key
// id, base64 and signature are examined later by `verify_envelope`.
std::expected<V3ManifestEnvelope, std::string> read_envelope(std::string_view bytes) {
  JsonReader r(bytes);
  V3ManifestEnvelope env;
  auto present = base::read_record(
      r, kEnvelopeFields, kEnvelopeFields.size(),
      [&](std::size_t i) -> bool {
        switch (i) {
          case 0: {
            auto v = r.read_unsigned(kU32Max, "u32");
            if (!v) return false;
            env.envelope_version = static_cast<std::uint32_t>(*v);
            return true;
          }
          case 1: return read_string_into(r, env.key_id);
          case 2: return read_string_into(r, env.signature);
          default: return read_string_into(r, env.payload_b64);
        }
      },
      "struct V3ManifestEnvelope");
  // The steps run left to right and stop at the first failure, so `r.error()` describes the
  // earliest problem. `finish()` comes last, once the whole record has been consumed.
  if (!present || !base::require_fields(r, kEnvelopeFields, *present, 0b1111) || !r.finish()) {
    return std::unexpected(r.error());
  }
  return env;
}

// Reads the payload of an envelope; `verify_envelope` calls it only after the signature check,
// then passes the result to `validate_manifest`.
std::expected<V3Manifest, std::string> read_manifest(std::string_view bytes) {
  JsonReader r(bytes);
  V3Manifest m;
  auto present = base::read_record(
      r, kManifestFields, 5,
      [&](std::size_t i) -> bool {
        switch (i) {
          case 0: {
            auto v = r.read_unsigned(kU32Max, "u32");
            if (!v) return false;
            m.schema_version = static_cast<std::uint32_t>(*v);
            return true;
          }
          case 1: return read_string_into(r, m.domain);
          case 2: {
            // All bits set is the largest 64-bit value, so a revision may use the full unsigned
            // range.
            auto v = r.read_unsigned(~std::uint64_t{0}, "u64");
            if (!v) return false;
            m.manifest_revision = *v;
            return true;
          }
          case 3: return read_string_into(r, m.published_at);
          case 4: return read_string_into(r, m.key_id);
          case 5: return read_entry_map(r, m.decoders, read_module_entry);
          default: return read_entry_map(r, m.resolvers, read_resolver_entry);
        }
      },
      "struct V3Manifest");
  // The mask covers bits 0 to 4 only. "decoders" and "resolvers" are bits 5 and 6, so a manifest
  // without them is accepted and its maps stay empty.
  if (!present || !base::require_fields(r, kManifestFields, *present, 0b11111) || !r.finish()) {
    return std::unexpected(r.error());
  }
  return m;
}

}  // namespace tavro::ota
