/*
 * Reads a JSON selection request into the selector's own types, lets the selector race the
 * candidates, and writes the winner back as JSON. select_fastest drives the whole path: the
 * request is read and checked first, then decoders for proxied variants are registered, and only
 * then does the race start, reaching the local proxy through an adapter. Failures travel as
 * message strings in std::expected, so the first one ends the call and becomes the reply's error.
 * Optional fields are read leniently and mostly fall back to defaults, while the source list and
 * each entry's identity and URL are strict.
 */
#include "select.hpp"

#include <cmath>
#include <cstdio>

#include <fmt/format.h>

#include "sources.hpp"
#include "tavro/sources/decoders.hpp"
#include "tavro/ota/catalogue.hpp"
#include "tavro/proxy/sessions.hpp"
#include "tavro/selector/driver.hpp"
#include "fail.hpp"

namespace tavro::ffi {

namespace {

using detail::fail;

// Returns null both for a missing key and for a value that is not an object, so callers need no
// type check of their own. A key holding JSON null still gives a non-null pointer. The pointer
// refers into `object` and is good only while that object lives unchanged.
const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// A JSON number written as a non-negative integer; anything else counts as absent.
std::optional<std::uint64_t> non_negative(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  // The test is on the stored number type, not on the value: -1, 1080.0 and "1080" all count as
  // absent, while 1080 is accepted.
  if (value == nullptr || !value->is_number_unsigned()) return std::nullopt;
  return value->get<std::uint64_t>();
}

// Keeps the lower half of a larger value instead of rejecting it: 4294967297 reads as 1 and
// 4294967296 as 0. Absent stays distinct from zero, so callers can choose their own default.
std::optional<std::uint32_t> low_32_bits(const Json& object, std::string_view key) {
  auto value = non_negative(object, key);
  if (!value) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

// "budgetMs", else "remainingMs": a present but invalid value is skipped with a warning line.
std::optional<selector::Duration> read_budget(const Json& request, std::FILE* warnings) {
  // The order sets the precedence: a valid "budgetMs" wins and "remainingMs" is then not looked
  // at. With {"budgetMs":-1,"remainingMs":500} one warning is printed and the budget is 500 ms.
  // JSON null counts as present and invalid, so it warns too.
  for (std::string_view key : {"budgetMs", "remainingMs"}) {
    const Json* value = member(request, key);
    if (value == nullptr) continue;
    if (value->is_number_unsigned()) return selector::duration_from_ms(value->get<std::uint64_t>());
    if (warnings != nullptr) fmt::print(warnings, "tavro-ffi: ignoring invalid {} (expected non-negative integer ms)\n", key);
  }
  // Reached when neither key held a usable value; the request then carries no budget instead of
  // failing.
  return std::nullopt;
}

// Reads one entry of "sources". A missing identity or URL, bad headers or unserializable proxy
// parameters end it with a message; the other fields are optional and a wrong type there is
// treated as absence.
std::expected<selector::VariantSpec, std::string> read_variant(const Json& entry) {
  selector::VariantSpec variant;
  auto source_id = required_string(entry, "sourceId");
  if (!source_id) return fail(source_id.error());
  auto url = required_string(entry, "url");
  if (!url) return fail(url.error());
  variant.source_id = std::move(*source_id);
  variant.url = std::move(*url);
  // An entry without "headers" passes a null pointer here, so absence is left for the header
  // parser to interpret.
  auto headers = sources::parse_header_list(member(entry, "headers"));
  if (!headers) return fail(headers.error());
  variant.headers.assign(headers->begin(), headers->end());  // name order, as the map keeps them
  // The decoder id alone decides whether a variant is proxied. Without a string here
  // `variant.proxy` stays empty and any "proxyParams" in the entry are ignored.
  if (const Json* decoder = member(entry, "proxyDecoderId"); decoder != nullptr && decoder->is_string()) {
    selector::ProxySpec proxy;
    proxy.decoder_id = decoder->get<std::string>();
    // When parameters are absent, `decoder_params` stays empty and
    // ProxyAccessAdapter::open_session later substitutes an empty JSON object.
    if (const Json* params = member(entry, "proxyParams")) {
      auto bytes = sources::value_to_json_bytes(*params);
      if (!bytes) return fail("proxyParams are not JSON-serializable");
      proxy.decoder_params = std::move(*bytes);
    }
    // Every proxied variant read from a request is opened as an HLS master, whatever its URL looks
    // like.
    proxy.session_kind = selector::SessionKind::HlsMaster;
    variant.proxy = std::move(proxy);
  }
  // Height and bandwidth stay optional so that unknown is not confused with zero, whereas an
  // absent rank becomes 0.
  variant.height = low_32_bits(entry, "height");
  variant.declared_bandwidth_bps = non_negative(entry, "declaredBandwidthBps");
  variant.priority_rank = low_32_bits(entry, "priorityRank").value_or(0);
  return variant;
}

}  // namespace

// Checks run in a fixed order: the source list, the speed, then the entries one by one. One bad
// entry rejects the whole request; it is not dropped from the race.
std::expected<selector::SelectionRequest, std::string> read_selection_request(const Json& request,
                                                                              std::FILE* warnings) {
  const Json* sources = member(request, "sources");
  if (sources == nullptr || !sources->is_array()) return fail("\"sources\" must be an array");
  // An empty list gets its own message, and gets it before the speed is read, so
  // {"sources":[],"speed":"x"} reports the missing variants.
  if (sources->empty()) return fail("no stream variants to select from");

  selector::SpeedMode speed = selector::SpeedMode::Balanced;
  // A "speed" that is not a string is ignored and leaves Balanced in force; a string that names no
  // known mode is an error.
  if (const Json* value = member(request, "speed"); value != nullptr && value->is_string()) {
    const std::string& text = value->get_ref<const std::string&>();
    auto mode = selector::speed_from_wire(text);
    if (!mode) return fail(fmt::format("unknown speed \"{}\"", text));
    speed = *mode;
  }
  // Defaults apply only to absent or unusable values. An explicit "preferredResolution" of 0 is
  // kept as 0 and does not become 1080.
  const std::uint32_t preferred = low_32_bits(request, "preferredResolution").value_or(1080);
  const std::uint32_t minutes = low_32_bits(request, "expectedMinutes").value_or(0);
  // Read before the entries, so a budget warning is printed even when a later entry makes the call
  // fail.
  std::optional<selector::Duration> budget = read_budget(request, warnings);
  const std::optional<std::uint64_t> stage1 = non_negative(request, "stage1Concurrency");

  std::vector<selector::VariantSpec> variants;
  variants.reserve(sources->size());
  for (const Json& entry : *sources) {
    auto variant = read_variant(entry);
    if (!variant) return fail(variant.error());
    variants.push_back(std::move(*variant));
  }
  // The fields below are assigned unconditionally: an absent budget or stage-one concurrency
  // overwrites whatever the constructor function put there with an empty optional.
  selector::SelectionRequest selection = selector::SelectionRequest::new_(std::move(variants));
  selection.speed = speed;
  selection.preferred_height = preferred;
  selection.expected_minutes = minutes;
  selection.budget = budget;
  selection.stage1_concurrency = stage1;
  return selection;
}

// "url" is the address to play: the local proxy URL when there is one, otherwise the variant's
// own. "upstreamUrl" is the variant's own in both cases, so the two are equal for a result with no
// local URL. Absent values are written as null, keeping the set of keys constant. A throughput
// that is infinite or NaN also becomes null, since JSON has no way to write it.
Json selection_reply(const selector::SelectionResult& result) {
  auto optional_text = [](const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); };
  return Json{{"sourceId", result.variant.source_id},
              {"url", result.local_url ? *result.local_url : result.variant.url},
              {"upstreamUrl", result.variant.url},
              {"sessionId", optional_text(result.session_id)},
              {"localUrl", optional_text(result.local_url)},
              {"degraded", result.degraded},
              {"bytesPerSec", std::isfinite(result.bytes_per_sec) ? Json(result.bytes_per_sec) : Json(nullptr)},
              {"height", result.variant.height ? Json(*result.variant.height) : Json(nullptr)}};
}

namespace {

// Lets the selector use the proxy without knowing its types: session specs are translated on the
// way in and proxy errors turned into strings on the way out. The proxy pointer may be null, and
// each operation checks for that before dereferencing it.
class ProxyAccessAdapter final : public selector::ProxyAccess {
 public:
  explicit ProxyAccessAdapter(std::shared_ptr<proxy::ProxyShared> proxy) : m_proxy(std::move(proxy)) {}

  std::string base_url() override { return m_proxy ? proxy::proxy_base_url(*m_proxy) : "http://127.0.0.1:0"; }

  std::expected<selector::ProbeSession, std::string> open_session(const selector::SessionSpec& spec) override {
    if (!m_proxy) return std::unexpected(proxy::ProxyError::not_started().to_string());
    proxy::SessionSpec session(kind_of(spec.kind), spec.upstream_url);
    session.headers = spec.headers;
    // An empty parameter string is not valid JSON, so it is replaced by an empty object before the
    // session is opened.
    session.params = spec.decoder_params.empty() ? "{}" : spec.decoder_params;
    session.decoder_id = spec.decoder_id;
    auto opened = proxy::open_session(*m_proxy, std::move(session));
    if (!opened) return std::unexpected(opened.error().to_string());
    return selector::ProbeSession{std::move(opened->id), std::move(opened->local_url)};
  }

  std::expected<void, std::string> store_warm_entry(const std::string& session_id, const std::string& key,
                                                    const std::string& body, const std::string& content_type) override {
    if (!m_proxy) return std::unexpected(proxy::ProxyError::not_started().to_string());
    auto stored = proxy::store_warm_entry(*m_proxy, session_id, key, body, content_type);
    if (!stored) return std::unexpected(stored.error().to_string());
    return {};
  }

  // Without a proxy there is no session to remove, so the short circuit answers false and no error
  // is raised.
  bool remove_session(const std::string& session_id) override {
    return m_proxy && proxy::remove_session(*m_proxy, session_id);
  }

 private:
  // The two enums are matched by name, not cast, so neither side depends on the other's numeric
  // values. Leaving out a default lets the compiler warn when a selector kind is added without a
  // case here.
  static proxy::SessionKind kind_of(selector::SessionKind kind) {
    switch (kind) {
      case selector::SessionKind::HlsMaster: return proxy::SessionKind::HlsMaster;
      case selector::SessionKind::Mp4: return proxy::SessionKind::Mp4;
      case selector::SessionKind::StaticPlaylist: return proxy::SessionKind::StaticPlaylist;
    }
    // Needed for a value outside the enumerators, which would otherwise run off the end of the
    // function.
    return proxy::SessionKind::HlsMaster;
  }

  // Shared ownership keeps the proxy state alive for as long as the selector holds this adapter,
  // even if the engine is replaced meanwhile.
  std::shared_ptr<proxy::ProxyShared> m_proxy;
};

// Registers every proxied variant's decoder from the catalogue before the race; a decoder that
// cannot be registered is left for the race to meet, never reported here.
void register_decoders(const Engine& engine, const std::vector<selector::VariantSpec>& variants) {
  const sources::SourceContext context = source_context(engine);
  for (const selector::VariantSpec& variant : variants) {
    // Direct variants, and proxied ones without a decoder id, need no registration.
    if (!variant.proxy || !variant.proxy->decoder_id) continue;
    // Each domain is tried for each variant, with no stop after a success, and the manifest is
    // loaded anew every time: three proxied variants across two domains mean six loads.
    for (std::string_view domain : ota::kCatalogueDomains) {
      auto manifest = ota::load_domain_manifest(engine.dirs(), engine.pinned_keys, domain);
      // An unreadable manifest in one domain must not keep the decoder from being found in
      // another.
      if (!manifest) continue;
      (void)sources::ensure_decoder(context, std::string(domain), *manifest, *variant.proxy->decoder_id);
    }
  }
}

}  // namespace

std::shared_ptr<selector::ProxyAccess> selection_proxy_access(const ProxyHandle& proxy) {
  return std::make_shared<ProxyAccessAdapter>(proxy.shared);
}

// The engine is const here: a call works on the one it was given, and the race gets its HTTP and
// proxy parts from there.
Outcome select_fastest(const Engine& engine, const Json& request) {
  auto selection = read_selection_request(request, stderr);
  if (!selection) return fail(selection.error());
  // Has to come before the race, both because the decoders should be in place when sessions open
  // and because the selection is moved away on the next statement.
  register_decoders(engine, selection->variants);
  auto outcome = selector::run_selection(std::move(*selection), engine.parts.http, selection_proxy_access(engine.proxy),
                                         selector::make_hop_transport(engine.parts.http));
  // There are two layers of failure. The outer one means the race could not be started; the inner
  // one means it ran and found no answer, and its message passes through redaction before it
  // reaches the caller.
  if (!outcome) return fail("failed to start selection runtime");
  if (!*outcome) return fail(redact_message(selector::to_string(outcome->error())));
  return selection_reply(**outcome);
}

}  // namespace tavro::ffi
