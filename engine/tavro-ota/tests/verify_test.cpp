// Envelope verification, manifest validation, the leak check and the artifact rules.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <tavro/base/base64.hpp>
#include <tavro/ota/manifest.hpp>

#include "fixture.hpp"
#include "result_text.hpp"

namespace tavro::ota {
namespace {

using testkit::EnvelopeParts;

// Builds the envelope directly from its parts and skips the JSON reading of an envelope, so a test
// can hand over any version, key id or broken base64. The values are matched by position: they
// must stay in the order in which V3ManifestEnvelope declares its fields.
V3ManifestEnvelope parsed(const EnvelopeParts& parts) {
  return {parts.envelope_version, parts.key_id, parts.signature_b64, parts.payload_b64};
}

// GoogleTest constructs a new fixture for each test, so a test may edit vod.manifest in place
// without affecting the next one.
class VerifyEnvelope : public ::testing::Test {
 protected:
  testkit::TestKeyring keys;
  // Initialised from keys, and members are initialised in declaration order, so this must stay
  // below keys.
  PinnedKeys pinned = keys.pinned();
  testkit::DomainFixture vod = testkit::vod_fixture();

  // Signs whatever text it is given, valid JSON or not, and writes key_id into the envelope only.
  // The payload's own keyId is left alone, so a caller that wants success must make the two agree.
  EnvelopeParts signed_payload(std::string_view payload, std::string_view key_id = "2026-01") {
    return testkit::sign_parts(keys.for_id(key_id), key_id, payload);
  }
  // Reduces the outcome to one string, "<ok>" on success and the error text otherwise, so that
  // every test can compare plain text.
  std::string verify(const EnvelopeParts& parts) { return error_text(verify_envelope(parsed(parts), pinned)); }
};

TEST_F(VerifyEnvelope, AcceptsSignedManifestWithEitherKey) {
  auto m = verify_envelope(parsed(signed_payload(vod.payload())), pinned);
  ASSERT_TRUE(m) << m.error().to_string();
  EXPECT_EQ(m->domain, "vod");
  EXPECT_EQ(m->resolvers.size(), 3u);

  // Keys are not tied to domains: a sports manifest under the main key verifies.
  testkit::DomainFixture sports = testkit::sports_fixture();
  // The payload's keyId must equal the envelope's, and signed_payload names 2026-01 by default.
  // The edit has to come before payload() is signed.
  sports.manifest["keyId"] = "2026-01";
  EXPECT_EQ(verify(signed_payload(sports.payload())), "<ok>");

  // White space around the base64 texts is trimmed.
  EnvelopeParts spaced = signed_payload(vod.payload());
  // The padding is added after signing. This works because the signature covers the decoded
  // payload, not its base64 text. Only the ends are trimmed: a space inside the signature is
  // refused in EnvelopeAndSignatureFailures.
  spaced.signature_b64 = " \n" + spaced.signature_b64 + "\t";
  spaced.payload_b64 = "  " + spaced.payload_b64 + "\r\n";
  EXPECT_EQ(verify(spaced), "<ok>");
}

TEST_F(VerifyEnvelope, ChecksRunInOrder) {
  // Version before key id, key id before the signature's base64, signature before parsing.
  EnvelopeParts parts = signed_payload(vod.payload());
  // Three faults are planted at once and then repaired one by one. Each message therefore shows
  // which check runs first among the faults that remain.
  parts.envelope_version = 2;
  parts.key_id = "nope";
  parts.signature_b64 = "!!";
  EXPECT_EQ(verify(parts), "invalid manifest envelope: envelopeVersion 2 != 1");
  parts.envelope_version = 1;
  EXPECT_EQ(verify(parts), "unknown keyId nope (not pinned)");
  parts.key_id = "2026-01";
  EXPECT_TRUE(verify(parts).starts_with("invalid manifest envelope: signature base64: ")) << verify(parts);

  // A payload that is not even JSON but signed wrongly fails at the signature, never at parsing.
  EnvelopeParts garbage = signed_payload("not json");
  // The signature was made for "not json" and now accompanies different text. If parsing came
  // first, the result would be a "payload JSON" error instead of the security rejection.
  garbage.payload_b64 = base::base64_encode(std::string_view("also not json"));
  EXPECT_EQ(verify(garbage), "security rejection: Ed25519 signature verification failed");
}

TEST_F(VerifyEnvelope, EnvelopeAndSignatureFailures) {
  const EnvelopeParts good = signed_payload(vod.payload());
  // One edit applied to a valid envelope, with the exact error expected. An empty expected text
  // means that only the start of the message is compared.
  struct Case {
    std::function<void(EnvelopeParts&)> edit;
    std::string expected;
  };
  // A 64-byte signature encodes to 88 characters: 21 groups of three bytes give 84, and the last
  // byte gives two more plus "==". Cutting at 86 thus removes exactly the padding. The lambdas
  // capture this string by reference, so it must outlive the table.
  const std::string sig = good.signature_b64;
  const Case cases[] = {
      {[](EnvelopeParts& p) { p.envelope_version = 0; }, "invalid manifest envelope: envelopeVersion 0 != 1"},
      {[](EnvelopeParts& p) { p.key_id = "2026-01 "; }, "unknown keyId 2026-01  (not pinned)"},
      {[](EnvelopeParts& p) { p.signature_b64 = base::base64_encode(std::string(63, 'x')); },
       "invalid manifest envelope: signature must be 64 bytes, got 63"},
      {[](EnvelopeParts& p) { p.signature_b64 = base::base64_encode(std::string(65, 'x')); },
       "invalid manifest envelope: signature must be 64 bytes, got 65"},
      // 86 characters without the "==" padding, and white space inside.
      {[&](EnvelopeParts& p) { p.signature_b64 = sig.substr(0, 86); },
       "invalid manifest envelope: signature base64: Invalid padding"},
      {[&](EnvelopeParts& p) { p.signature_b64 = sig.substr(0, 40) + " " + sig.substr(40); },
       "invalid manifest envelope: signature base64: Invalid symbol 32, offset 40."},
      {[](EnvelopeParts& p) { p.payload_b64 = "%%%%"; }, "invalid base64: payloadB64: Invalid symbol 37, offset 0."},
      {[](EnvelopeParts& p) { p.payload_b64.pop_back(); }, ""},
      {[&](EnvelopeParts& p) {
         // Decoding, flipping one bit and encoding again keeps the base64 valid and the length at
         // 64. The earlier checks pass, and only the Ed25519 verification can refuse the result.
         auto bytes = *base::base64_decode(p.signature_b64, base::kBase64Standard);
         bytes[10] ^= 1;
         p.signature_b64 = base::base64_encode(bytes);
       },
       "security rejection: Ed25519 signature verification failed"},
      {[&](EnvelopeParts& p) { p.key_id = "sports-2026-01"; },  // right bytes, wrong key
       "security rejection: Ed25519 signature verification failed"},
  };
  for (const Case& c : cases) {
    // Each case starts from a new copy of the valid envelope, so edits do not add up and the
    // reported error belongs to this case alone.
    EnvelopeParts parts = good;
    c.edit(parts);
    const std::string got = verify(parts);
    // Used by the case that drops the last payload character. Whether that is a padding sign or a
    // data symbol depends on the payload's length, so the decoder's own wording is left open.
    if (c.expected.empty()) {
      EXPECT_TRUE(got.starts_with("invalid base64: payloadB64: ")) << got;
    } else {
      EXPECT_EQ(got, c.expected);
    }
  }
}

TEST_F(VerifyEnvelope, TamperedPayloadByteFailsSignature) {
  const std::string payload = vod.payload();
  EnvelopeParts parts = signed_payload(payload);
  // First, middle and last byte, to show that the signature covers the payload from end to end.
  // The last position relies on the payload not being empty.
  for (std::size_t at : {std::size_t{0}, payload.size() / 2, payload.size() - 1}) {
    std::string tampered = payload;
    // The replacement must differ from the original byte: a space becomes a tab and anything else
    // becomes a space. Writing a space unconditionally could leave the payload unchanged, and it
    // would then verify.
    tampered[at] = tampered[at] == ' ' ? '\t' : ' ';
    // Only the payload is replaced; parts still carries the signature of the original text.
    parts.payload_b64 = base::base64_encode(tampered);
    EXPECT_EQ(verify(parts), "security rejection: Ed25519 signature verification failed") << at;
  }
}

TEST_F(VerifyEnvelope, PayloadFailuresAfterSignature) {
  // Every payload in this test is signed correctly as it stands, so the errors come from the steps
  // after the signature check.
  EXPECT_TRUE(verify(signed_payload("{\"schemaVersion\":")).starts_with("invalid manifest: payload JSON: "));
  EXPECT_TRUE(verify(signed_payload(vod.payload() + "x")).starts_with("invalid manifest: payload JSON: "));
  // White space after the JSON value is accepted, while the "x" above counts as trailing text and
  // fails.
  EXPECT_EQ(verify(signed_payload(vod.payload() + "\n")), "<ok>");

  base::Json dup = vod.manifest;
  std::string text = base::write_json(dup);
  // A JSON object in memory cannot hold the same key twice, so the duplicate is inserted into the
  // text. Position 1 is just after the opening brace, which puts the extra domain ahead of the one
  // already written.
  text.insert(1, R"("domain":"vod",)");
  EXPECT_TRUE(verify(signed_payload(text)).starts_with("invalid manifest: payload JSON: duplicate field `domain`"))
      << verify(signed_payload(text));

  // The envelope still names 2026-01 and is signed with that key, so the signature holds and only
  // the comparison of the two key ids fails.
  vod.manifest["keyId"] = "sports-2026-01";
  EXPECT_EQ(verify(signed_payload(vod.payload())),
            "invalid manifest: payload keyId sports-2026-01 != envelope keyId 2026-01");
}

// validate_manifest and check_public_fields, through verify_envelope so the whole path is used.
class ValidateManifest : public VerifyEnvelope {
 protected:
  // Signs with the key the manifest itself names, falling back to 2026-01 when it has none.
  // Otherwise a key mismatch could hide the rule under test.
  std::string check(const base::Json& manifest) {
    return verify(signed_payload(base::write_json(manifest), manifest.value("keyId", "2026-01")));
  }
};

TEST_F(ValidateManifest, RulesInOrder) {
  // A well-formed digest, so the decoder case passes the hex check and fails on the directory
  // alone: modules/ is accepted in ArtifactPath, where all locations are allowed, but not for a
  // decoder.
  const std::string sha(64, 'b');
  struct Case {
    std::function<void(base::Json&)> edit;
    std::string expected;
  };
  // The first two cases break two rules each to fix the order: schemaVersion is reported before a
  // bad domain, and a bad domain before a blank publishedAt. Blank means white space of any tested
  // kind, including the ideographic space U+3000.
  const Case cases[] = {
      {[](base::Json& m) { m["schemaVersion"] = 3; m["domain"] = "VOD"; }, "invalid manifest: schemaVersion 3 != 2"},
      {[](base::Json& m) { m["domain"] = "VOD"; m["publishedAt"] = " "; }, "invalid manifest: bad domain VOD"},
      {[](base::Json& m) { m["domain"] = "a.b"; }, "invalid manifest: bad domain a.b"},
      {[](base::Json& m) { m["domain"] = ""; }, "invalid manifest: bad domain "},
      {[](base::Json& m) { m["publishedAt"] = " \u3000"; }, "invalid manifest: empty publishedAt"},
      {[](base::Json& m) { m["decoders"][" "] = m["decoders"]["hls-aes"]; }, "invalid manifest: empty decoder id"},
      {[](base::Json& m) { m["decoders"]["hls-aes"]["version"] = ""; },
       "invalid manifest: decoder hls-aes: empty version"},
      {[&](base::Json& m) { m["decoders"]["hls-aes"]["file"] = "modules/" + sha + ".wasm"; m["decoders"]["hls-aes"]["sha256"] = sha; },
       fmt::format("invalid manifest: decoder hls-aes: invalid path: file modules/{0}.wasm is not an allowed immutable "
                   "artifact path for sha {0}", sha)},
      {[](base::Json& m) { m["resolvers"][""] = m["resolvers"]["alpha"]; }, "invalid manifest: empty resolver id"},
      {[](base::Json& m) { m["resolvers"]["alpha"]["runtime"] = "\t"; },
       "invalid manifest: resolver alpha: empty kind/runtime"},
      {[](base::Json& m) { m["resolvers"]["alpha"]["kind"] = ""; },
       "invalid manifest: resolver alpha: empty kind/runtime"},
      {[](base::Json& m) { m["resolvers"]["alpha"]["version"] = " "; },
       "invalid manifest: resolver alpha: empty version"},
      {[&](base::Json& m) {
         // File name and digest agree with each other here, so the upper-case letters are the only
         // fault, and the digest's form is reported rather than the path.
         m["resolvers"]["alpha"]["file"] = "recipes/" + std::string(64, 'B') + ".json";
         m["resolvers"]["alpha"]["sha256"] = std::string(64, 'B');
       },
       fmt::format("invalid manifest: resolver alpha: invalid path: sha256 {} is not 64 lowercase hex chars",
                   std::string(64, 'B'))},
      {[](base::Json& m) { m["resolvers"]["alpha"]["requiredDecoder"] = "missing"; },
       "invalid manifest: resolver alpha: requiredDecoder missing not in decoders"},
      {[](base::Json& m) { m["resolvers"]["alpha"]["displayName"] = "Watch on example.tv"; },
       "public field leak: resolver alpha displayName: Watch on example.tv looks like a URL/domain"},
  };
  for (const Case& c : cases) {
    base::Json m = vod.manifest;
    c.edit(m);
    EXPECT_EQ(check(m), c.expected);
  }
  // A blank keyId in the payload: the envelope must name the same (blank) key, which is not pinned,
  // so validate_manifest is checked directly.
  auto read = read_manifest(vod.payload());
  // Stops the test before read is dereferenced below.
  ASSERT_TRUE(read);
  read->key_id = " ";
  EXPECT_EQ(error_text(validate_manifest(*read)), "invalid manifest: empty keyId");
}

TEST_F(ValidateManifest, FieldsOutsideTheRulesAreNotExamined) {
  base::Json m = vod.manifest;
  m["resolvers"]["alpha"]["runtime"] = "WASM";  // not compared with any list
  m["resolvers"]["alpha"]["minEngine"] = "";
  // The lowest 32-bit signed value: it is read without a range error, and no rule judges it.
  m["resolvers"]["alpha"]["priority"] = -2147483648;
  // The decoder table is emptied next, and a requiredDecoder left in place would then fail as "not
  // in decoders".
  m["resolvers"]["alpha"].erase("requiredDecoder");
  m["decoders"] = base::Json::object();
  m["resolvers"].erase("Beta");
  EXPECT_EQ(check(m), "<ok>");
}

TEST(LeakCheck, Texts) {
  struct Case {
    std::string_view text;
    bool leaks;
  };
  // Two independent checks are exercised. A text leaks if a piece of it looks like a URL or
  // domain, which needs a non-empty label on both sides of the dot, so ".io", "example." and
  // "example..io" pass. It also leaks if a provider name appears after normalisation, which is how
  // spaced or hyphenated spellings are caught without any dot.
  const Case cases[] = {
      {"Watch on example.tv", true},
      {"Version 2.0", false},
      {"example..io", false},
      {".io", false},
      {"example.", false},
      {"a.b.online", true},
      {"-stream-.xyz-", true},   // the piece trims to "stream-.xyz": a domain
      {"visit WWW.Anything", true},
      {"HTTPS://x", true},
      {"stream.COM!", true},
      {"stream_site.info", true},  // "_" cuts: "site.info" remains
      {"café.tv", false},          // "é" cuts the piece to ".tv"
      {"\u212A.tv", true},         // KELVIN SIGN lower-cases to "k"
      {"\u0130o.tv", true},        // "i" + combining dot, then the piece "o.tv"
      {"N e t-F L I X", true},
      {"net\u00e9flix", true},     // non-ASCII letters are dropped before the search
      {"Documentaries", false},
      {"Stream via channel 5", false},
  };
  for (const Case& c : cases) {
    // Only the display name is filled in, and the id "x" is harmless, so the verdict can come from
    // the text under test alone.
    V3Manifest m;
    m.schema_version = 2;
    m.resolvers["x"].display_name = std::string(c.text);
    auto r = check_public_fields(m);
    // The result is true when no leak was found, hence the negation.
    EXPECT_EQ(!r, c.leaks) << c.text;
  }
}

TEST(LeakCheck, LabelsAndMessagesInCheckOrder) {
  V3Manifest m;
  m.decoders["dec"] = {};
  // b-res is added first, yet a-res is reported first below, so the order of insertion does not
  // decide which leak is named. Within a-res, displayName comes before description.
  m.resolvers["b-res"].description = "on twitch";
  m.resolvers["a-res"].display_name = "Prime Video";
  m.resolvers["a-res"].description = "x.io";
  EXPECT_EQ(error_text(check_public_fields(m)),
            "public field leak: resolver a-res displayName: Prime Video contains real provider name primevideo");
  m.resolvers["a-res"].display_name = "Fine";
  EXPECT_EQ(error_text(check_public_fields(m)),
            "public field leak: resolver a-res description: x.io looks like a URL/domain");
  // The description of a-res still leaks at this point, so this message shows that decoder ids are
  // examined before resolver texts.
  m.decoders["you-tube"] = {};
  EXPECT_EQ(error_text(check_public_fields(m)),
            "public field leak: decoder id you-tube: you-tube contains real provider name youtube");
  // The earlier leaks are removed so that the resolver id added below is the only one left to
  // report.
  m.decoders.clear();
  m.resolvers["a-res"].description = "";
  m.resolvers["b-res"].description = "";
  m.resolvers["mixdrop.co"] = {};
  EXPECT_EQ(error_text(check_public_fields(m)),
            "public field leak: resolver id mixdrop.co: mixdrop.co looks like a URL/domain");
}

TEST(LeakCheck, NormalizeAndProviderList) {
  EXPECT_EQ(normalize_leak_text("Ab- 2"), "ab2");
  // Accented letters are dropped, not reduced to their base letter: only "t" and "z" remain.
  EXPECT_EQ(normalize_leak_text("\u00c9t\u00e9 Z"), "tz");
  ASSERT_EQ(leak_provider_names().size(), 10u);
  for (std::string_view name : leak_provider_names()) {
    EXPECT_GE(name.size(), 6u);
    EXPECT_LE(name.size(), 10u);
    // The names are searched for in normalised text, so an entry with a capital, space or hyphen
    // could never match. Each one must already be its own normalised form.
    EXPECT_EQ(normalize_leak_text(name), name);
  }
}

TEST(DomainLabel, Rules) {
  // The last label has 32 characters, 26 letters and 6 digits, and is the longest one accepted.
  for (std::string_view ok : std::initializer_list<std::string_view>{"vod", "sports", "a", "a-1", std::string_view("abcdefghijklmnopqrstuvwxyz012345")}) {
    EXPECT_TRUE(validate_domain_label(ok)) << ok;
  }
  // The last label has 33 characters, one over the limit. A hyphen is allowed inside a label but
  // not at either end. The label also names the domain's directory in the cache, so separators and
  // ".." must not pass.
  for (std::string_view bad : std::initializer_list<std::string_view>{"", "Vod", "v.d", "a/b", "-a", "a-", "..", std::string_view("abcdefghijklmnopqrstuvwxyz0123456")}) {
    EXPECT_EQ(error_text(validate_domain_label(bad)), fmt::format("invalid path: unsafe domain {}", bad));
  }
}

TEST(ArtifactPath, Rules) {
  const std::string sha(64, 'c');
  const std::string other(64, 'd');
  struct Case {
    std::string file;
    std::string sha256;
    std::string expected;
  };
  // A format string held in a variable cannot be checked at compile time, so each use below wraps
  // it in fmt::runtime.
  const std::string not_allowed = "invalid path: file {} is not an allowed immutable artifact path for sha {}";
  // The path must match as a whole: known directory, the digest itself, and the extension
  // belonging to that directory. A "./" prefix, a backslash or a trailing slash is refused, not
  // normalised. In the last two cases both path and digest are bad, and the digest is the one
  // reported.
  const Case cases[] = {
      {"decoders/" + sha + ".wasm", sha, "<ok>"},
      {"modules/" + sha + ".wasm", sha, "<ok>"},
      {"recipes/" + sha + ".json", sha, "<ok>"},
      {"recipes/" + sha + ".wasm", sha, fmt::format(fmt::runtime(not_allowed), "recipes/" + sha + ".wasm", sha)},
      {"./modules/" + sha + ".wasm", sha, fmt::format(fmt::runtime(not_allowed), "./modules/" + sha + ".wasm", sha)},
      {"modules\\" + sha + ".wasm", sha, fmt::format(fmt::runtime(not_allowed), "modules\\" + sha + ".wasm", sha)},
      {"modules/" + other + ".wasm", sha, fmt::format(fmt::runtime(not_allowed), "modules/" + other + ".wasm", sha)},
      {"plugins/" + sha + ".wasm", sha, fmt::format(fmt::runtime(not_allowed), "plugins/" + sha + ".wasm", sha)},
      {"modules/" + sha + ".wasm/", sha, fmt::format(fmt::runtime(not_allowed), "modules/" + sha + ".wasm/", sha)},
      {"modules/../" + sha, sha, fmt::format(fmt::runtime(not_allowed), "modules/../" + sha, sha)},
      {"modules/x.wasm", sha.substr(1), fmt::format("invalid path: sha256 {} is not 64 lowercase hex chars", sha.substr(1))},
      {"modules/x.wasm", std::string(64, 'g'),
       fmt::format("invalid path: sha256 {} is not 64 lowercase hex chars", std::string(64, 'g'))},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_text(check_artifact_path(c.file, c.sha256, kAllArtifactLocations)), c.expected) << c.file;
  }
}

TEST(ArtifactBytes, WasmHeaderRecipeHeadAndExtension) {
  // Copies by the view's length, so zero bytes within the text are kept.
  auto bytes = [](std::string_view s) {
    return std::vector<std::uint8_t>(s.begin(), s.end());
  };
  // The explicit length is required: without it the string would end at the leading zero byte and
  // be empty.
  const std::string header("\0asm\1\0\0\0", 8);
  EXPECT_EQ(error_text(check_artifact_bytes("m.wasm", bytes(header.substr(0, 7)), std::nullopt)),
            "invalid module bytes: missing \\0asm magic/version header");
  // Nine bytes with the right magic but version 2, so the length is sufficient and the version
  // bytes cause the refusal.
  EXPECT_EQ(error_text(check_artifact_bytes("m.wasm", bytes(std::string("\0asm\2\0\0\0x", 9)), std::nullopt)),
            "invalid module bytes: missing \\0asm magic/version header");
  // One stray byte after the header is accepted: this check looks at the first eight bytes and
  // does not parse the module.
  EXPECT_EQ(error_text(check_artifact_bytes("m.wasm", bytes(header + "x"), std::nullopt)), "<ok>");
  EXPECT_EQ(error_text(check_artifact_bytes("m.txt", bytes(header), std::nullopt)),
            "invalid module bytes: unexpected artifact extension in m.txt");

  // Without a resolver_id the recipe's id only has to be a non-blank string; with one it must also
  // be equal to it.
  struct Case {
    std::string_view json;
    std::optional<std::string_view> resolver_id;
    std::string expected;
  };
  // The id is compared exactly as written: " abc " is not blank and passes alone, but differs from
  // "abc" because it is not trimmed. The version must be the integer 1, so 1.0 is refused as well
  // as 2 or a missing field.
  const Case cases[] = {
      {R"({"schemaVersion":1,"id":" abc "})", std::nullopt, "<ok>"},
      {R"({"schemaVersion":1,"id":" abc "})", "abc", "invalid module bytes: recipe id  abc  != resolver id abc"},
      {R"({"schemaVersion":1,"id":"abc"})"
       "\n",
       "abc", "<ok>"},
      {R"({"schemaVersion":1.0,"id":"abc"})", std::nullopt, "invalid module bytes: recipe schemaVersion must be 1"},
      {R"({"schemaVersion":2,"id":"abc"})", std::nullopt, "invalid module bytes: recipe schemaVersion must be 1"},
      {R"({"id":"abc"})", std::nullopt, "invalid module bytes: recipe schemaVersion must be 1"},
      {R"({"schemaVersion":1,"id":" "})", std::nullopt, "invalid module bytes: recipe missing non-empty string id"},
      {R"({"schemaVersion":1,"id":5})", std::nullopt, "invalid module bytes: recipe missing non-empty string id"},
      {R"([1])", std::nullopt, "invalid module bytes: recipe must be a JSON object"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_text(check_artifact_bytes("r.json", bytes(c.json), c.resolver_id)), c.expected) << c.json;
  }
  // The object before the stray "x" also lacks schemaVersion, so the message shows that the whole
  // text must parse before any field is examined.
  EXPECT_TRUE(error_text(check_artifact_bytes("r.json", bytes("{} x"), std::nullopt))
                  .starts_with("invalid module bytes: recipe is not valid JSON: "));
}

// The publisher's keys are pinned as configured in every build, so catalogues from the edge verify;
// a development build's own key is pinned beside them, never in their place.
TEST(PinnedKeys, ThePublishersKeysAreAlwaysPinned) {
  // The expected keys are given as base64 text, so the 32 raw bytes are encoded for the
  // comparison.
  const auto text = [](const std::array<std::uint8_t, 32>& key) {
    return base::base64_encode(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()),
                               base::Base64Alphabet::Standard, true);
  };
  const PinnedKeys keys = pinned_manifest_keys();
  // Checked with ASSERT because at() below throws for a missing id.
  ASSERT_TRUE(keys.contains("2026-01"));
  ASSERT_TRUE(keys.contains("sports-2026-01"));
  EXPECT_EQ(text(keys.at("2026-01")), TAVRO_TEST_PUBLISHER_KEY);
  EXPECT_EQ(text(keys.at("sports-2026-01")), TAVRO_TEST_PUBLISHER_SPORTS_KEY);
  const std::string_view development_id = TAVRO_TEST_DEVELOPMENT_KEY_ID;
  if (development_id.empty()) {
    EXPECT_EQ(keys.size(), 2u);
  } else {
    // The exact size, together with the two publisher checks above, shows that the development key
    // is added and replaces neither of them.
    ASSERT_EQ(keys.size(), 3u);
    ASSERT_TRUE(keys.contains(development_id));
    EXPECT_EQ(text(keys.at(std::string(development_id))), TAVRO_TEST_DEVELOPMENT_KEY);
    EXPECT_TRUE(development_id.starts_with("dev-"));
  }
}

TEST(ManifestErrorText, EveryKind) {
  using K = ManifestErrorKind;
  EXPECT_EQ(ManifestError::make(K::Http, "h").to_string(), "http error: h");
  EXPECT_EQ(ManifestError::make(K::Json, "j").to_string(), "invalid JSON: j");
  EXPECT_EQ(ManifestError::make(K::SigningKey, "s").to_string(), "invalid signing key: s");
  EXPECT_EQ(ManifestError::make(K::KeyMismatch, "m").to_string(), "signing key mismatch: m");
  // The incoming revision comes first and the stored one second; swapping them would still compile
  // and reverse the message.
  EXPECT_EQ(ManifestError::anti_replay(3, 9).to_string(), "anti-replay rejection: incoming revision 3 < stored 9");
  EXPECT_EQ(ManifestError::make(K::Sha, "f").to_string(), "SHA-256 mismatch for f");
  // The error text carries the full URL, so hiding it is left to whoever passes the text on.
  EXPECT_EQ(ManifestError::fetch_status(304, "https://e/x").to_string(), "fetch of https://e/x failed with HTTP 304");
}

}  // namespace
}  // namespace tavro::ota
