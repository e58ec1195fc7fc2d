// How a streamed body ends: everything the pump handed over reaches the client even when the
// writer is slower than the pump, and only an explicit end completes the response.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

#include "routes.hpp"

namespace tavro::proxy {
namespace {

namespace asio = boost::asio;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

struct Outcome {
  bool written = false;          // what the writer reported
  bool parsed = false;           // the client read a complete response
  std::string body;
};

// Everything is queued before the writer starts, as when the pump outruns a slow client.
Outcome stream(const std::vector<std::pair<boost::system::error_code, std::string>>& queued, bool close_after,
               std::optional<std::size_t> content_length) {
  asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  tcp::socket client(io);
  client.connect(acceptor.local_endpoint());
  tcp::socket server = acceptor.accept();

  StreamChannel channel(io, 4);
  for (const auto& [code, bytes] : queued) EXPECT_TRUE(channel.try_send(code, bytes));
  if (close_after) channel.close();

  bhttp::response<bhttp::buffer_body> head;
  head.result(200);
  if (content_length) {
    head.content_length(*content_length);
  } else {
    head.chunked(true);
  }
  Outcome outcome;
  asio::co_spawn(io, [&]() -> asio::awaitable<void> {
    outcome.written = co_await write_streamed(server, head, channel);
    server.close();  // what the server does with a connection whose response did not complete
  }, asio::detached);
  io.run();

  boost::beast::flat_buffer buffer;
  bhttp::response<bhttp::string_body> response;
  boost::system::error_code ec;
  bhttp::read(client, buffer, response, ec);
  outcome.parsed = !ec;
  outcome.body = response.body();
  return outcome;
}

TEST(StreamedBody, EndsOnlyWithTheEndMarkerAndLosesNothingBuffered) {
  const boost::system::error_code none;
  struct Case {
    const char* name;
    std::vector<std::pair<boost::system::error_code, std::string>> queued;
    bool close_after;
    std::optional<std::size_t> content_length;
    bool complete;
  } cases[] = {
      {"sized", {{none, "aaa"}, {none, "bb"}, {none, "c"}, {stream_end(), ""}}, false, 6, true},
      {"chunked", {{none, "aaa"}, {none, "bb"}, {none, "c"}, {stream_end(), ""}}, false, std::nullopt, true},
      {"closed after buffered chunks", {{none, "aaa"}, {none, "bb"}}, true, std::nullopt, false},
      {"closed, sized", {{none, "aaa"}, {none, "bb"}, {none, "c"}}, true, 6, false},
      {"upstream failed", {{none, "aaa"}, {asio::error::connection_aborted, ""}}, false, std::nullopt, false},
      {"end short of the length", {{none, "aaa"}, {stream_end(), ""}}, false, 6, false},
      {"more than the length", {{none, "aaa"}, {none, "bbbb"}, {stream_end(), ""}}, false, 6, false},
  };
  for (const auto& c : cases) {
    const Outcome outcome = stream(c.queued, c.close_after, c.content_length);
    EXPECT_EQ(outcome.written, c.complete) << c.name;
    EXPECT_EQ(outcome.parsed, c.complete) << c.name;
    if (c.complete) {
      EXPECT_EQ(outcome.body, "aaabbc") << c.name;
    }
  }
}

// Relayed bodies give their storage back for the next one, within a fixed bound of idle memory.
TEST(BodyPool, KeepsLargeBuffersWithinItsBoundAndHandsOutTheBestFit) {
  BodyPool pool;
  const auto buffer = [](std::size_t capacity) {
    std::string s;
    s.reserve(capacity);
    return s;
  };
  pool.give_back(buffer(BodyPool::kMinBytes / 2));  // small ones are cheap to allocate afresh
  EXPECT_EQ(pool.kept_bytes(), 0u);
  EXPECT_TRUE(pool.take(std::nullopt).empty());

  constexpr std::size_t kMiB = 1024 * 1024;
  pool.give_back(buffer(4 * kMiB));
  pool.give_back(buffer(16 * kMiB));
  const std::size_t kept = pool.kept_bytes();
  EXPECT_GE(kept, 20 * kMiB);
  pool.give_back(buffer(BodyPool::kKeepBytes));  // would pass the bound: freed
  EXPECT_EQ(pool.kept_bytes(), kept);

  EXPECT_GE(pool.take(3 * kMiB).capacity(), 3 * kMiB);  // the 4 MiB one, not the 16 MiB one
  EXPECT_GE(pool.kept_bytes(), 16 * kMiB);
  EXPECT_LT(pool.kept_bytes(), kept);
  EXPECT_LT(pool.take(17 * kMiB).capacity(), kMiB);  // nothing holds it: a fresh buffer
  EXPECT_GE(pool.take(std::nullopt).capacity(), 16 * kMiB);  // unknown size: the largest
  EXPECT_EQ(pool.kept_bytes(), 0u);
}

}  // namespace
}  // namespace tavro::proxy
