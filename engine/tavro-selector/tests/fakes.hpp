#pragma once
// Test doubles for the probes and the driver: a scripted hop transport (no sockets; every wait is
// an Asio timer, so time-outs and cancellation act on it as on a real connection) and a fake
// local proxy that serves scripted playlists and segments over real loopback HTTP.

#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "tavro/selector/driver.hpp"
#include "tavro/selector/probe.hpp"

namespace tavro::selector::testing {

using std::chrono::milliseconds;

// How one URL answers.
struct Script {
  std::uint16_t status = 200;
  HeaderPairs headers;
  std::string body;
  std::size_t chunk = 16 * 1024;
  milliseconds head_delay{0};
  milliseconds chunk_delay{0};
  bool black_hole = false;  // accepts and never answers
};

struct SentRequest {
  std::string url;
  HeaderPairs headers;
  std::optional<std::string> header(std::string_view name) const;
};

class FakeTransport final : public HopTransport {
 public:
  // Hops take their per-host slots from this client, as the engine's transport does.
  explicit FakeTransport(std::shared_ptr<http::HttpClient> client = http::HttpClient::new_())
      : m_client(std::move(client)) {}

  void script(std::string url, Script script);
  // Host name -> addresses; unknown names fail to resolve.
  void host(std::string name, std::vector<http::IpAddress> addresses);
  std::vector<SentRequest> sent() const;
  std::size_t in_flight() const;
  std::size_t chunks_read() const;

  Task<std::expected<std::vector<http::IpAddress>, std::string>> resolve(std::string host, std::uint16_t port) override;
  Task<std::expected<HopResponse, std::string>> send(HopRequest request) override;

 private:
  friend class FakeBody;
  std::shared_ptr<http::HttpClient> m_client;
  mutable std::mutex m_mutex;
  std::map<std::string, Script> m_scripts;
  std::map<std::string, std::vector<http::IpAddress>> m_hosts;
  std::vector<SentRequest> m_sent;
  std::shared_ptr<std::atomic<std::size_t>> m_in_flight = std::make_shared<std::atomic<std::size_t>>(0);
  std::shared_ptr<std::atomic<std::size_t>> m_chunks = std::make_shared<std::atomic<std::size_t>>(0);
};

// A public address for fake host names (never connected to).
http::IpAddress public_ip(std::uint8_t last = 1);

// The local proxy: sessions in memory, its HTTP side on 127.0.0.1.
class FakeProxy final : public ProxyAccess {
 public:
  struct Route {
    std::uint16_t status = 200;
    std::string body;
    milliseconds delay{0};
  };
  struct Warm {
    std::string session_id, key, body, content_type;
    friend bool operator==(const Warm&, const Warm&) = default;
  };
  struct Served {
    std::string target;
    Clock::time_point begin, end;
  };

  explicit FakeProxy(bool started = true);
  ~FakeProxy() override;

  // Path and query -> response. "{id}" in a key or body stands for the session id of the upstream
  // URL's session, "{base}" for the proxy's base URL.
  void route_for(std::string upstream_url, std::string path_and_query, Route route);
  std::uint16_t port() const { return m_port; }

  std::string base_url() override;
  std::expected<ProbeSession, std::string> open_session(const SessionSpec& spec) override;
  std::expected<void, std::string> store_warm_entry(const std::string& session_id, const std::string& key,
                                                    const std::string& body, const std::string& content_type) override;
  bool remove_session(const std::string& session_id) override;

  std::vector<SessionSpec> opened() const;
  std::vector<std::string> removed() const;
  std::vector<Warm> warm() const;
  std::vector<Served> served() const;
  std::string session_of(const std::string& upstream_url) const;
  std::size_t live_sessions() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
  std::uint16_t m_port = 0;
  bool m_started = true;
};

// The least a run lasts that ignores its caller's budget while a candidate never answers: its
// speed's own first-stage limit. A budgeted run that ends below it kept its budget, whatever the
// machine's speed adds on top; a run that overran the budget or waited for the silent candidate
// cannot end below it.
inline Duration unbudgeted_stage1_time(SpeedMode mode) {
  const SelectionTuning tuning = SelectionTuning::for_speed(mode);
  return std::min(tuning.stage1_probe_timeout, tuning.total_budget - tuning.stage2_reserve);
}

// Time limits far beyond anything a probe here needs, even under a sanitizer on a busy machine, for
// runs whose outcome must not depend on the clock: a minute per probe, two for the run.
inline SelectionTuning unhurried_tuning() {
  SelectionTuning tuning = SelectionTuning::for_speed(SpeedMode::Balanced);
  tuning.total_budget = std::chrono::seconds(120);
  tuning.stage1_probe_timeout = tuning.stage2_probe_timeout = std::chrono::seconds(60);
  return tuning;
}

// Runs a task on a fresh two-thread runtime (each call on a strand, as the driver's workers are)
// and returns its value once the runtime has run dry.
template <typename T>
T run_task(std::function<Task<T>()> make) {
  asio::io_context runtime(2);
  auto done = asio::co_spawn(asio::make_strand(runtime), make(), asio::use_future);
  std::thread second([&] { runtime.run(); });
  runtime.run();
  second.join();
  return done.get();
}

}  // namespace tavro::selector::testing
