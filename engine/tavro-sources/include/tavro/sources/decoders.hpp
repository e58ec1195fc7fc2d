#pragma once
// Decoder sessions: a stream that needs a decoder plays through a proxy session that runs it.

#include <expected>
#include <memory>
#include <string>
#include <utility>

#include "tavro/sources/source.hpp"

namespace tavro::sources {

// Registers the decoder with the proxy unless it already is, from the source's own manifest.
std::expected<void, std::string> ensure_decoder(const SourceContext& context, const std::string& domain,
                                                const ota::V3Manifest& manifest, const std::string& decoder_id);

// A proxy session that plays the stream through the decoder: (session id, local URL).
std::expected<std::pair<std::string, std::string>, std::string> open_decoder_session(
    const std::shared_ptr<proxy::ProxyShared>& proxy, const std::string& stream_url, const std::string& decoder_id,
    const std::string& params_bytes, const HeaderListMap& headers);

}  // namespace tavro::sources
