// The engine's probe transport: the asynchronous HTTPS hop client of tavro-http.

#include "tavro/http/hop_client.hpp"
#include "tavro/selector/probe.hpp"

namespace tavro::selector {

namespace {

// The hop client's texts: a network failure is its bare detail (the probe wraps it again), any
// other failure (per-host limit, a header that is not valid HTTP) its display text.
std::string error_text(const http::HttpError& error) {
  if (error.kind() == http::HttpErrorKind::Network) return std::string(error.text());
  return error.to_string();
}

class StreamBody final : public HopBody {
 public:
  explicit StreamBody(std::unique_ptr<http::HopStream> stream) : m_stream(std::move(stream)) {}
  Task<std::expected<std::optional<std::string>, std::string>> next_chunk() override {
    auto piece = co_await m_stream->read_some();
    if (!piece) co_return std::unexpected(error_text(piece.error()));
    if (piece->empty()) co_return std::nullopt;  // the body has ended
    co_return std::move(*piece);
  }

 private:
  std::unique_ptr<http::HopStream> m_stream;  // owns the connection and the host slot
};

class HopClientTransport final : public HopTransport {
 public:
  explicit HopClientTransport(std::shared_ptr<http::HttpClient> client) : m_client(std::move(client)) {}

  Task<std::expected<std::vector<http::IpAddress>, std::string>> resolve(std::string host, std::uint16_t) override {
    // Off the runtime's two workers, side by side with every other probe's look-up; a probe dropped
    // at its time limit abandons its look-up at once.
    return http::async_lookup(*m_client, std::move(host));
  }

  Task<std::expected<HopResponse, std::string>> send(HopRequest request) override {
    http::ScreenedUrl target{std::move(request.url), std::move(request.addresses)};
    http::HopRequest hop;
    hop.headers = std::move(request.headers);
    auto opened = co_await http::open_hop(*m_client, target, std::move(hop));
    if (!opened) co_return std::unexpected(error_text(opened.error()));
    HopResponse response;
    response.status = (*opened)->head().status;
    response.headers = (*opened)->head().headers;
    response.body = std::make_unique<StreamBody>(std::move(*opened));
    co_return response;
  }

 private:
  std::shared_ptr<http::HttpClient> m_client;
};

}  // namespace

std::shared_ptr<HopTransport> make_hop_transport(std::shared_ptr<http::HttpClient> client) {
  return std::make_shared<HopClientTransport>(std::move(client));
}

}  // namespace tavro::selector
