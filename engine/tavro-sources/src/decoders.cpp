/*
 * Makes a decoder available in the local proxy and opens the session that plays a stream through
 * it. open_decoder_session hands the decoder id on without checking it here, so ensure_decoder
 * belongs before it. Both need a running proxy and turn component errors into message text.
 */
#include "tavro/sources/decoders.hpp"

#include <fmt/format.h>

#include "tavro/ota/catalogue.hpp"
#include "tavro/proxy/proxy.hpp"
#include "tavro/proxy/sessions.hpp"
#include "fail.hpp"

namespace tavro::sources {
namespace {

using detail::fail;

}  // namespace

std::expected<void, std::string> ensure_decoder(const SourceContext& context, const std::string& domain,
                                                const ota::V3Manifest& manifest, const std::string& decoder_id) {
  if (!context.proxy) return fail(error_text(proxy::ProxyError::not_started()));
  // The manifest is consulted only for an id the proxy does not hold yet; a registered one
  // succeeds even if this manifest has no entry for it.
  if (proxy::find_decoder(*context.proxy, decoder_id)) return {};
  const auto entry = manifest.decoders.find(decoder_id);
  if (entry == manifest.decoders.end()) return fail(fmt::format("unknown decoder \"{}\"", decoder_id));
  auto bytes = ota::load_decoder_artifact(context.dirs, domain, entry->second);
  if (!bytes) return fail(error_text(bytes.error()));
  auto registered = proxy::register_decoder(*context.proxy, decoder_id, *bytes, entry->second.sha256);
  if (!registered) return fail(error_text(registered.error()));
  return {};
}

std::expected<std::pair<std::string, std::string>, std::string> open_decoder_session(
    const std::shared_ptr<proxy::ProxyShared>& proxy, const std::string& stream_url, const std::string& decoder_id,
    const std::string& params_bytes, const HeaderListMap& headers) {
  if (!proxy) return fail(error_text(proxy::ProxyError::not_started()));
  // The session kind is fixed to HlsMaster; stream_url is not inspected to choose it.
  proxy::SessionSpec spec(proxy::SessionKind::HlsMaster, stream_url);
  spec.headers.assign(headers.begin(), headers.end());  // the map keeps them ordered by name
  spec.params = params_bytes;
  spec.decoder_id = decoder_id;
  auto opened = proxy::open_session(*proxy, std::move(spec));
  if (!opened) return fail(error_text(opened.error()));
  return std::pair{std::move(opened->id), std::move(opened->local_url)};
}

}  // namespace tavro::sources
