// Strict reading of envelopes, manifests and their entries.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <tavro/ota/manifest.hpp>

namespace tavro::ota {
namespace {

// Feeds hand-written JSON text to read_envelope and read_manifest, then checks either the parsed
// fields or the start of the error text. Small helpers paste a resolver entry into a manifest, so
// a case shows just the part it varies. The digest and path used here are placeholders of the
// right shape, because reading checks form and leaves file contents alone. Accepted inputs cover
// the object form, the positional array form, defaults, ordering and nesting depth; tables of
// refused inputs pin the first error reported.
const std::string kSha(64, 'a');
const std::string kRecipe = "recipes/" + kSha + ".json";

// Both arguments are pasted in as raw JSON, so a case can pass malformed or wrongly typed values.
// The format string names decoders before resolvers, the reverse of the parameter order. In it
// "{{" is a literal brace, while a bare "{}" is a placeholder and not an empty object.
std::string manifest_text(std::string_view resolvers, std::string_view decoders = "{}") {
  return fmt::format(R"({{"schemaVersion":2,"domain":"vod","manifestRevision":7,"publishedAt":"now","keyId":"2026-01",)"
                     R"("decoders":{},"resolvers":{}}})",
                     decoders, resolvers);
}

// The extra text lands directly after the sha256 value, so it must be empty or begin with a comma.
// Passing a field that is already present, such as `,"kind":"video"`, builds a duplicate on
// purpose.
std::string entry(std::string_view extra) {
  return fmt::format(R"({{"kind":"video","runtime":"recipe","version":"1","file":"{}","sha256":"{}"{}}})", kRecipe, kSha,
                     extra);
}

TEST(ReadEnvelope, ObjectPositionalUnknownKeys) {
  auto env = read_envelope(R"({"comment":[1,{"x":2}],"envelopeVersion":1,"keyId":"k","signature":"s","payloadB64":"p"})");
  ASSERT_TRUE(env) << env.error();
  EXPECT_EQ(env->envelope_version, 1u);
  EXPECT_EQ(env->key_id, "k");
  EXPECT_EQ(env->signature, "s");
  EXPECT_EQ(env->payload_b64, "p");

  // Without names the order carries the meaning: version, key id, signature, payload. Exactly four
  // values are accepted; the rejection table covers three and five.
  auto positional = read_envelope(R"([1,"k","s","p"])");
  ASSERT_TRUE(positional) << positional.error();
  EXPECT_EQ(positional->payload_b64, "p");
}

TEST(ReadEnvelope, Rejections) {
  struct Case {
    std::string_view text;
    std::string_view message_start;
  };
  // The version is an unsigned 32-bit number: 4294967296 is 2^32, one past the largest value, and
  // fails as a bad value, while 1.0 fails by type even though it is whole. An empty message start
  // matches every error, so those rows require only that reading fails.
  const Case cases[] = {
      {R"({"envelopeVersion":1,"keyId":"a","keyId":"a","signature":"s","payloadB64":"p"})", "duplicate field `keyId`"},
      {R"({"envelopeVersion":1,"keyId":"a","payloadB64":"p"})", "missing field `signature`"},
      {R"({"envelopeVersion":1.0,"keyId":"a","signature":"s","payloadB64":"p"})", "invalid type: floating point"},
      {R"({"envelopeVersion":-1,"keyId":"a","signature":"s","payloadB64":"p"})", "invalid value: integer `-1`"},
      {R"({"envelopeVersion":4294967296,"keyId":"a","signature":"s","payloadB64":"p"})", "invalid value: integer"},
      {R"({"envelopeVersion":1,"keyId":null,"signature":"s","payloadB64":"p"})", "invalid type: null"},
      {R"([1,"k","s"])", "invalid length 3"},
      {R"([1,"k","s","p","x"])", "invalid length 5"},
      {R"({"envelopeVersion":1,"keyId":"a","signature":"s","payloadB64":"p"} x)", ""},
      {"", ""},
      {"\"text\"", "invalid type"},
  };
  for (const Case& c : cases) {
    auto env = read_envelope(c.text);
    // The assertion has to stop the test here, because the next line reads error(), which exists
    // only on a failed result.
    ASSERT_FALSE(env) << c.text;
    EXPECT_TRUE(env.error().starts_with(c.message_start)) << c.text << " -> " << env.error();
  }
}

TEST(ReadManifest, DefaultsAndEntryFields) {
  // 18446744073709551615 is 2^64 - 1, so the revision has to be read as an integer; a double would
  // round it. The newline after the closing brace is accepted, unlike other trailing text.
  auto m = read_manifest(
      R"({"schemaVersion":2,"domain":"vod","manifestRevision":18446744073709551615,"publishedAt":"p","keyId":"k"})"
      "\n");
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->manifest_revision, 18446744073709551615u);
  EXPECT_TRUE(m->decoders.empty());
  EXPECT_TRUE(m->resolvers.empty());

  auto minimal = read_manifest(manifest_text(fmt::format(R"({{"x":{}}})", entry(""))));
  ASSERT_TRUE(minimal) << minimal.error();
  const ResolverEntry& e = minimal->resolvers.at("x");
  EXPECT_EQ(e.min_engine, "");
  EXPECT_EQ(e.display_name, "");
  EXPECT_TRUE(e.platforms.empty());
  EXPECT_TRUE(e.media_types.empty());
  EXPECT_EQ(e.priority, 0);
  EXPECT_TRUE(e.enabled);
  EXPECT_FALSE(e.requires_catalog_match);
  EXPECT_FALSE(e.catalog_resolver);
  EXPECT_FALSE(e.required_decoder);
  EXPECT_EQ(e.config, base::Json::object());

  // Null is treated per field: for catalogResolver it means no value, while for config it is kept
  // as a JSON null and does not turn into the default empty object. Repeated platforms are
  // preserved in order, and an unknown member may even appear twice, since only known fields are
  // checked for duplicates.
  auto full = read_manifest(manifest_text(fmt::format(
      R"({{"x":{}}})",
      entry(R"(,"minEngine":"0.1","displayName":"D","description":"E","platforms":["win","win"],)"
            R"("mediaTypes":["tv","movie"],"priority":-7,"enabled":false,"requiresCatalogMatch":true,)"
            R"("catalogResolver":null,"requiredDecoder":"dec","config":null,"unknown":{"deep":[[[]]]},"unknown":1)"))));
  ASSERT_TRUE(full) << full.error();
  const ResolverEntry& f = full->resolvers.at("x");
  EXPECT_EQ(f.platforms, (std::vector<std::string>{"win", "win"}));
  EXPECT_EQ(f.media_types, (std::vector<std::string>{"tv", "movie"}));
  EXPECT_EQ(f.priority, -7);
  EXPECT_FALSE(f.enabled);
  EXPECT_TRUE(f.requires_catalog_match);
  EXPECT_FALSE(f.catalog_resolver);
  EXPECT_EQ(f.required_decoder, "dec");
  EXPECT_TRUE(f.config.is_null());
}

TEST(ReadManifest, PositionalFormsReadLikeObjects) {
  const std::string object_entry =
      entry(R"(,"minEngine":"m","displayName":"D","description":"E","platforms":[],"mediaTypes":["tv"],)"
            R"("priority":3,"enabled":true,"requiresCatalogMatch":false,"catalogResolver":"c","requiredDecoder":null,)"
            R"("config":{"a":5})");
  // The positional order differs from the text built by entry(): file and sha256 come 14th and
  // 15th, after requiredDecoder, and config is last. Moving a value here would shift every later
  // one into the wrong field.
  const std::string array_entry = fmt::format(
      R"(["video","recipe","1","m","D","E",[],["tv"],3,true,false,"c",null,"{}","{}",{{"a":5}}])", kRecipe, kSha);
  auto a = read_manifest(manifest_text(fmt::format(R"({{"x":{}}})", object_entry)));
  auto b = read_manifest(manifest_text(fmt::format(R"({{"x":{}}})", array_entry)));
  ASSERT_TRUE(a) << a.error();
  ASSERT_TRUE(b) << b.error();
  EXPECT_EQ(a->resolvers, b->resolvers);

  // 15 values: config takes its default.
  auto fifteen = read_manifest(manifest_text(fmt::format(
      R"({{"x":["video","recipe","1","","","",[],[],0,true,false,null,null,"{}","{}"]}})", kRecipe, kSha)));
  ASSERT_TRUE(fifteen) << fifteen.error();
  EXPECT_EQ(fifteen->resolvers.at("x").config, base::Json::object());

  // Manifest of 5 values and a decoder of 3.
  auto positional = read_manifest(R"([2,"vod",1,"p","k"])");
  ASSERT_TRUE(positional) << positional.error();
  // Decoders are the optional sixth value and resolvers the seventh, so a positional manifest has
  // five to seven values. A positional decoder is version, file, sha256.
  auto with_decoder =
      read_manifest(fmt::format(R"([2,"vod",1,"p","k",{{"d":["1","decoders/{}.wasm","{}"]}}])", kSha, kSha));
  ASSERT_TRUE(with_decoder) << with_decoder.error();
  EXPECT_EQ(with_decoder->decoders.at("d").version, "1");
}

TEST(ReadManifest, Rejections) {
  // The text is an owning string here, since many rows are built at run time and a view of such a
  // temporary would dangle once the table is initialised.
  struct Case {
    std::string text;
    std::string_view message_start;
  };
  const std::string base = R"("schemaVersion":2,"domain":"vod","manifestRevision":7,"keyId":"k")";
  // Several rows sit just outside a limit. Priority is a signed 32-bit number, so 2147483648 and
  // -2147483649 are each one step too far. A positional entry of 14 values is one short, as only
  // config may be left out. A revision written as 1e3 is refused by type although its value is
  // whole.
  const Case cases[] = {
      {"{" + base + "}", "missing field `publishedAt`"},
      {"{" + base + R"(,"publishedAt":"p","decoders":null})", "invalid type: null"},
      {"{" + base + R"(,"publishedAt":"p","resolvers":[]})", "invalid type"},
      {R"({"schemaVersion":2,"domain":"vod","manifestRevision":-1,"publishedAt":"p","keyId":"k"})", "invalid value"},
      {R"({"schemaVersion":2,"domain":"vod","manifestRevision":1.5,"publishedAt":"p","keyId":"k"})", "invalid type"},
      {R"({"schemaVersion":2,"domain":"vod","manifestRevision":1e3,"publishedAt":"p","keyId":"k"})", "invalid type"},
      {R"([2,"vod",1,"p"])", "invalid length 4"},
      {R"([2,"vod",1,"p","k",{},{},1])", "invalid length 8"},
      {manifest_text(R"({"x":null})"), "invalid type: null"},
      {manifest_text(fmt::format(R"({{"x":{}}})", entry(R"(,"kind":"video")"))), "duplicate field `kind`"},
      {manifest_text(R"({"x":{"runtime":"r","version":"1","sha256":"s"}})"), "missing field `kind`"},
      {manifest_text(R"({"x":{"kind":"k","runtime":"r","version":"1","sha256":"s"}})"), "missing field `file`"},
      {manifest_text(R"({"x":{"kind":"k","runtime":"r","version":"1","file":"f"}})"), "missing field `sha256`"},
      {manifest_text("{}", R"({"d":{"file":"f","sha256":"s"}})"), "missing field `version`"},
      {manifest_text("{}", R"({"d":["1","f"]})"), "invalid length 2"},
      {manifest_text(fmt::format(R"({{"x":{}}})", entry(R"(,"priority":1.0)"))), "invalid type: floating point"},
      {manifest_text(fmt::format(R"({{"x":{}}})", entry(R"(,"priority":2147483648)"))), "invalid value: integer"},
      {manifest_text(fmt::format(R"({{"x":{}}})", entry(R"(,"priority":-2147483649)"))), "invalid value: integer"},
      {manifest_text(fmt::format(R"({{"x":{}}})", entry(R"(,"priority":"1")"))), "invalid type: string"},
      {manifest_text(fmt::format(R"({{"x":{}}})", entry(R"(,"enabled":null)"))), "invalid type: null"},
      {manifest_text(fmt::format(R"({{"x":{}}})", entry(R"(,"displayName":null)"))), "invalid type: null"},
      {manifest_text(fmt::format(R"({{"x":{}}})", entry(R"(,"mediaTypes":null)"))), "invalid type: null"},
      {manifest_text(fmt::format(R"({{"x":{}}})", entry(R"(,"mediaTypes":["tv",1])"))), "invalid type"},
      {manifest_text(fmt::format(R"({{"x":{}}})", entry(R"(,"enabled":1)"))), "invalid type"},
      {manifest_text(R"({"x":["video","recipe","1","","","",[],[],0,true,false,null,null,"f"]})"), "invalid length 14"},
      {manifest_text("{}") + " x", ""},
  };
  for (const Case& c : cases) {
    auto m = read_manifest(c.text);
    ASSERT_FALSE(m) << c.text;
    EXPECT_TRUE(m.error().starts_with(c.message_start)) << c.text << " -> " << m.error();
  }
}

TEST(ReadManifest, IdsOrderedByteWiseAndLaterDuplicateWins) {
  // Ids are map keys, not fields, so a repeated "a" is no error and the last one replaces the
  // first. Byte order puts "B" (0x42) before "a" (0x61), and "a" before its extension "ab".
  auto m = read_manifest(manifest_text(fmt::format(R"({{"ab":{},"a":{},"B":{},"a":{}}})", entry(""), entry(""), entry(""),
                                              entry(R"(,"displayName":"second")"))));
  ASSERT_TRUE(m) << m.error();
  std::vector<std::string> ids;
  for (const auto& [id, e] : m->resolvers) ids.push_back(id);
  EXPECT_EQ(ids, (std::vector<std::string>{"B", "a", "ab"}));
  EXPECT_EQ(m->resolvers.at("a").display_name, "second");
}

TEST(ReadManifest, NestingLimitAndUnknownDepth) {
  // Builds one chain of nested arrays with the innermost empty, so nest(2) is "[[]]". The
  // outermost array is the config value itself and already counts as level 4.
  auto nest = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  // config at level 4 (root, resolvers, entry, config): 123 more levels reach 127 exactly.
  auto at_limit = read_manifest(manifest_text(fmt::format(R"({{"x":{}}})", entry(",\"config\":" + nest(124)))));
  EXPECT_TRUE(at_limit) << at_limit.error();
  // One more array puts the innermost at 4 + 124 = 128, just past the limit of 127.
  auto over = read_manifest(manifest_text(fmt::format(R"({{"x":{}}})", entry(",\"config\":" + nest(125)))));
  EXPECT_FALSE(over);
  // Unknown members are skipped without counting their depth.
  auto unknown = read_manifest(manifest_text(fmt::format(R"({{"x":{}}})", entry(",\"zz\":" + nest(200000)))));
  // At 200000 levels this is far beyond the limit for known values, so skipping must not use call
  // stack for each level or the test would crash.
  EXPECT_TRUE(unknown) << unknown.error();
}

}  // namespace
}  // namespace tavro::ota
