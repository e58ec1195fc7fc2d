#pragma once
// Name look-ups that run side by side and can be abandoned at any moment.
//
// The system resolver (getaddrinfo) can be neither interrupted nor waited for with a limit, and
// Asio runs it one look-up at a time per io_context: one host whose DNS never answers held every
// other look-up, and every probe or proxy request behind it, until the system resolver gave up.
// A NameResolver instead runs every look-up as a c-ares query of its own, all of them driven by one
// thread of the resolver, so look-ups never wait for each other, each ends by its deadline, and a
// cancelled look-up is torn down at once (its sockets closed, its caller told nothing more).
//
// Look-ups read the system's configuration afresh each time (/etc/hosts first as the host table
// says, then the name servers of /etc/resolv.conf), so a changed network is seen at the next one.
// The thread starts with the first look-up; a resolver that cannot start one answers with an error.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tavro/http/security.hpp"

namespace tavro::http {

class NameResolver {
 public:
  // The addresses in the order the resolver ranks them, each once; or the reason of the failure
  // ("timed out" when the deadline passed first).
  using Result = std::expected<std::vector<IpAddress>, std::string>;
  using Done = std::function<void(Result)>;

  NameResolver();
  ~NameResolver();  // ends every look-up still running without telling their callers
  NameResolver(const NameResolver&) = delete;
  NameResolver& operator=(const NameResolver&) = delete;

  // Starts a look-up of the addresses of `host` (a name, not an address literal). `done` runs once,
  // on the resolver's thread, by `deadline` at the latest, unless the look-up is cancelled first.
  // Returns the look-up's id, or the reason the resolver cannot run one.
  std::expected<std::uint64_t, std::string> start(std::string host, std::chrono::steady_clock::time_point deadline,
                                                  Done done);
  // Ends a look-up soon: its queries are dropped and its sockets closed on the resolver's thread.
  // Its `done` is not called any more, unless the thread was already calling it.
  void cancel(std::uint64_t id);

  // Look-ups the resolver's thread is still running (abandoned ones end promptly).
  std::size_t running() const;

 private:
  struct Request {
    std::uint64_t id;
    std::string host;
    std::chrono::steady_clock::time_point deadline;
    Done done;
  };
  void run();
  void wake();

  mutable std::mutex m_mutex;
  std::vector<Request> m_starts;       // waiting for the thread, in order
  std::vector<std::uint64_t> m_cancels;
  std::uint64_t m_next_id = 1;
  std::size_t m_running = 0;           // started and not yet ended
  bool m_stopping = false;
  int m_wake_fd = -1;                  // eventfd that wakes the thread
  std::thread m_thread;
};

// The blocking form: the addresses of `host`, waiting at most `limit` (then "timed out").
NameResolver::Result resolve_name(NameResolver& resolver, std::string host, std::chrono::milliseconds limit);

}  // namespace tavro::http
