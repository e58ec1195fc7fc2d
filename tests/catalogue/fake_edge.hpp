/*
 * Answers the sync's fetches from a map of canned responses, so tests control what the server says
 * and can count how often it was asked. A test fills the routes, passes fetch() to the code under
 * test and then reads the counters. One mutex guards routes, counters and the down switch, so a
 * test may change them while another thread fetches.
 */
#pragma once
// An in-memory edge server behind the sync's fetch interface: routes by URL, counts requests.

#include <map>
#include <mutex>
#include <string>

#include <tavro/ota/sync.hpp>

#include "fixture.hpp"

namespace tavro::ota::testkit {

class FakeEdge {
 public:
  explicit FakeEdge(std::string origin = "https://edge.test") : m_origin(std::move(origin)) {}

  void route(const std::string& url, std::uint16_t status, std::string body) {
    std::lock_guard lock(m_mutex);
    // A second call for the same URL replaces the response, which lets a test publish a newer
    // manifest in place.
    m_routes[url] = {status, std::move(body)};
  }
  // The domain's envelope and every artifact under the origin.
  void publish(const DomainFixture& fixture, const TestKeyring& keys) {
    // route() takes the lock itself. Holding it here too would deadlock, as std::mutex is not
    // recursive.
    route(manifest_url(fixture.domain), 200, fixture.envelope(keys));
    for (const Artifact& a : fixture.artifacts) route(artifact_url(fixture.domain, a.file), 200, a.bytes);
  }
  std::string manifest_url(std::string_view domain) const { return m_origin + "/" + std::string(domain) + "/manifest.json"; }
  std::string artifact_url(std::string_view domain, std::string_view file) const {
    return m_origin + "/" + std::string(domain) + "/" + std::string(file);
  }
  void set_unreachable(bool down) {
    std::lock_guard lock(m_mutex);
    m_down = down;
  }
  int hits(const std::string& url) const {
    std::lock_guard lock(m_mutex);
    auto it = m_hits.find(url);
    return it == m_hits.end() ? 0 : it->second;
  }
  int total_hits() const {
    std::lock_guard lock(m_mutex);
    int n = 0;
    for (const auto& [url, count] : m_hits) n += count;
    return n;
  }
  // The returned function keeps a pointer to this object, so the FakeEdge must outlive it.
  FetchFn fetch() {
    return [this](const std::string& url) -> std::expected<FetchResponse, std::string> {
      std::lock_guard lock(m_mutex);
      // Counted before anything can fail, so attempts while the server is down and requests for
      // unknown URLs show up in the hits.
      ++m_hits[url];
      if (m_down) return std::unexpected("transport error: Couldn't connect to server (" + url + ")");
      auto it = m_routes.find(url);
      if (it == m_routes.end()) return FetchResponse{404, "not found"};
      return it->second;
    };
  }

 private:
  std::string m_origin;
  mutable std::mutex m_mutex;
  std::map<std::string, FetchResponse> m_routes;
  std::map<std::string, int> m_hits;
  bool m_down = false;
};

}  // namespace tavro::ota::testkit
