// The proxy's decoder registry: decoder ids whose modules the plugin runtime has loaded.
#include "tavro/proxy/proxy.hpp"
#include "tavro/wasm/plugin_runtime.hpp"

namespace tavro::proxy {

std::optional<std::uint32_t> find_decoder(ProxyShared& proxy, std::string_view decoder_id) {
  std::lock_guard lock(proxy.decoders_mutex);
  const auto found = proxy.decoders.find(std::string(decoder_id));
  if (found == proxy.decoders.end()) return std::nullopt;
  return found->second;
}

std::expected<void, ProxyError> register_decoder(ProxyShared& proxy, std::string_view decoder_id,
                                                 std::span<const std::uint8_t> module_bytes,
                                                 std::string_view expected_sha256) {
  if (!proxy.plugins) return std::unexpected(ProxyError::decoder("no plugin runtime"));
  // Loading compiles and probes guest code: never under the registry lock.
  auto info = proxy.plugins->load_module(decoder_id, module_bytes, expected_sha256);
  if (!info) return std::unexpected(ProxyError::decoder(info.error().to_string()));
  std::lock_guard lock(proxy.decoders_mutex);
  proxy.decoders.insert_or_assign(std::string(decoder_id), info->capabilities);
  return {};
}

}  // namespace tavro::proxy
