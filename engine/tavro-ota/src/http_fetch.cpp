// Sync's fetches through the engine's catalogue-sync HTTP client.

#include <tavro/ota/sync.hpp>

namespace tavro::ota {

FetchFn make_http_fetch(std::shared_ptr<const http::HttpClient> client) {
  return [client = std::move(client)](const std::string& url) -> std::expected<FetchResponse, std::string> {
    http::HttpRequest request;
    request.method = "GET";
    request.url = url;
    // No request budget: a sync may make as many requests as its manifest names; the client's own
    // limits (redirects, per-host concurrency, body cap, time-out) still apply to each.
    auto response = http::http_execute(*client, request, nullptr);
    if (!response) return std::unexpected(response.error().to_string());
    return FetchResponse{response->status, std::move(response->body)};
  };
}

}  // namespace tavro::ota
