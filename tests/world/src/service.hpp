#pragma once
// What every service of the fixture world shares: the request as the fixture server hands it over,
// its query, and the few ways an answer is written.

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavro/test_net/fixture_server.hpp"

namespace tavro::world {

using Json = nlohmann::json;
using test_net::FixtureRequest;
using test_net::FixtureResponse;

std::string percent_decode(std::string_view text, bool plus_is_space = true);
std::string percent_encode(std::string_view text);

// The query of a request target, decoded.
class Query {
 public:
  explicit Query(std::string_view target);
  std::optional<std::string> get(std::string_view name) const;
  std::string value(std::string_view name, std::string_view fallback = {}) const;
  std::optional<long long> integer(std::string_view name) const;

 private:
  std::multimap<std::string, std::string, std::less<>> m_values;
};

// The path's segments without empty ones: "/3/movie/12" gives {"3", "movie", "12"}.
std::vector<std::string> path_segments(std::string_view path);
std::optional<long long> to_integer(std::string_view text);
// The non-empty pieces of a text cut at any of the separator characters.
std::vector<std::string> split(std::string_view text, std::string_view separators);

FixtureResponse json_reply(const Json& body, unsigned status = 200);
FixtureResponse text_reply(std::string body, std::string_view content_type = "text/plain; charset=utf-8",
                           unsigned status = 200);
FixtureResponse bytes_reply(std::shared_ptr<const std::string> body, std::string_view content_type);
FixtureResponse not_found();
// The value of a "Bearer" Authorization header, or nothing.
std::optional<std::string> bearer(const FixtureRequest& request);
// The request body as JSON (discarded when it is not).
Json json_body(const FixtureRequest& request);

std::int64_t now_ms();

// One service of the world, answering for one or more host names.
class Service {
 public:
  virtual ~Service() = default;
  virtual FixtureResponse handle(const FixtureRequest& request) = 0;
};

// A deterministic 32-bit hash of a text (FNV-1a), for colours and picks that stay the same every run.
std::uint32_t stable_hash(std::string_view text);

}  // namespace tavro::world
