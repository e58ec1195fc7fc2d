// Name look-ups over c-ares: one channel per look-up, every channel driven by the resolver's thread.
//
// A channel per look-up costs a read of the system's resolver configuration, which is what makes a
// look-up independent of every other one: it is dropped as a whole when its caller gives up (c-ares
// can only cancel all queries of a channel), and it always sees the configuration of the moment.

#include "tavro/http/resolver.hpp"

#include <ares.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <set>
#include <system_error>

namespace tavro::http {

namespace {

using Clock = std::chrono::steady_clock;

struct LookupState {
  std::uint64_t id = 0;
  Clock::time_point deadline;
  NameResolver::Done done;
  ares_channel channel = nullptr;
  std::vector<std::pair<ares_socket_t, short>> sockets;  // what c-ares wants watched, and for what
  bool finished = false;                                 // the query's answer (or failure) is in
  NameResolver::Result result;
};

void initialise_library() {
  // Only needed on some platforms, but cheap and required before the first channel anywhere.
  static const int status = ares_library_init(ARES_LIB_INIT_ALL);
  (void)status;
}

void on_socket_state(void* data, ares_socket_t fd, int readable, int writable) {
  auto& sockets = static_cast<LookupState*>(data)->sockets;
  const auto found = std::find_if(sockets.begin(), sockets.end(), [fd](const auto& s) { return s.first == fd; });
  const short events = static_cast<short>((readable ? POLLIN : 0) | (writable ? POLLOUT : 0));
  if (events == 0) {
    if (found != sockets.end()) sockets.erase(found);
  } else if (found != sockets.end()) {
    found->second = events;
  } else {
    sockets.emplace_back(fd, events);
  }
}

void on_addrinfo(void* arg, int status, int /*timeouts*/, ares_addrinfo* info) {
  auto* lookup = static_cast<LookupState*>(arg);
  // A channel torn down by a cancel or the deadline reports ARES_EDESTRUCTION: the outcome is
  // already decided then.
  if (status != ARES_EDESTRUCTION && !lookup->finished) {
    lookup->finished = true;
    if (status != ARES_SUCCESS) {
      lookup->result = std::unexpected(std::string(ares_strerror(status)));
    } else {
      std::vector<IpAddress> addresses;
      for (const ares_addrinfo_node* node = info != nullptr ? info->nodes : nullptr; node != nullptr;
           node = node->ai_next) {
        IpAddress ip;
        if (node->ai_family == AF_INET) {
          Ipv4Address a;
          std::memcpy(a.data(), &reinterpret_cast<const sockaddr_in*>(node->ai_addr)->sin_addr, 4);
          ip = a;
        } else if (node->ai_family == AF_INET6) {
          Ipv6Address a;
          std::memcpy(a.data(), &reinterpret_cast<const sockaddr_in6*>(node->ai_addr)->sin6_addr, 16);
          ip = a;
        } else {
          continue;
        }
        if (std::find(addresses.begin(), addresses.end(), ip) == addresses.end()) addresses.push_back(ip);
      }
      lookup->result = std::move(addresses);
    }
  }
  if (info != nullptr) ares_freeaddrinfo(info);
}

// Starts the query; a failure to set up is the look-up's result.
void begin(LookupState& lookup, const std::string& host) {
  ares_options options{};
  options.sock_state_cb = &on_socket_state;
  options.sock_state_cb_data = &lookup;
  const int status = ares_init_options(&lookup.channel, &options, ARES_OPT_SOCK_STATE_CB);
  if (status != ARES_SUCCESS) {
    lookup.channel = nullptr;
    lookup.finished = true;
    lookup.result = std::unexpected(std::string(ares_strerror(status)));
    return;
  }
  ares_addrinfo_hints hints{};
  hints.ai_family = AF_UNSPEC;
  // May answer at once (the hosts file, a bad name): the callback then runs inside this call.
  ares_getaddrinfo(lookup.channel, host.c_str(), nullptr, &hints, &on_addrinfo, &lookup);
}

void tear_down(LookupState& lookup) {
  if (lookup.channel != nullptr) ares_destroy(lookup.channel);  // closes its sockets
  lookup.channel = nullptr;
}

// Milliseconds until `when`, rounded up so a poll never wakes just before it.
int millis_until(Clock::time_point when, Clock::time_point now) {
  if (when <= now) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(when - now).count();
  return static_cast<int>(std::min<std::int64_t>(ms, 60'000));
}

}  // namespace

NameResolver::NameResolver() = default;

NameResolver::~NameResolver() {
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  if (m_thread.joinable()) {
    wake();
    m_thread.join();
  }
  if (m_wake_fd >= 0) ::close(m_wake_fd);
}

void NameResolver::wake() {
  const std::uint64_t one = 1;
  // A full counter already means a pending wake-up.
  (void)!::write(m_wake_fd, &one, sizeof one);
}

std::expected<std::uint64_t, std::string> NameResolver::start(std::string host, Clock::time_point deadline, Done done) {
  std::uint64_t id = 0;
  {
    std::lock_guard lock(m_mutex);
    if (m_stopping) return std::unexpected(std::string("resolver stopped"));
    if (!m_thread.joinable()) {
      initialise_library();
      if (m_wake_fd < 0) m_wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
      if (m_wake_fd < 0) return std::unexpected("cannot start the name resolver: " + std::string(std::strerror(errno)));
      try {
        m_thread = std::thread([this] { run(); });
      } catch (const std::system_error& e) {
        return std::unexpected("cannot start the name resolver: " + std::string(e.what()));
      }
    }
    id = m_next_id++;
    m_starts.push_back({id, std::move(host), deadline, std::move(done)});
    ++m_running;
  }
  wake();
  return id;
}

void NameResolver::cancel(std::uint64_t id) {
  {
    std::lock_guard lock(m_mutex);
    if (m_stopping || !m_thread.joinable()) return;
    m_cancels.push_back(id);
  }
  wake();
}

std::size_t NameResolver::running() const {
  std::lock_guard lock(m_mutex);
  return m_running;
}

void NameResolver::run() {
  // Named for itself: a thread inherits the name of the one that started it (a proxy worker, say).
  pthread_setname_np(pthread_self(), "tavro-resolver");
  std::map<std::uint64_t, std::unique_ptr<LookupState>> active;
  std::vector<pollfd> polled;
  std::vector<LookupState*> owners;  // the look-up of each polled socket (index 0: the wake-up)
  for (;;) {
    // The wake-ups are taken before the queues: a start or cancel queued after the queues were
    // taken then leaves its wake-up for the poll below. Taken the other way round, such a wake-up
    // was drained with the look-up still queued, and the look-up waited for ever.
    std::uint64_t drained = 0;
    while (::read(m_wake_fd, &drained, sizeof drained) > 0) {
    }
    std::vector<Request> starts;
    std::vector<std::uint64_t> cancels;
    bool stopping = false;
    {
      std::lock_guard lock(m_mutex);
      starts.swap(m_starts);
      cancels.swap(m_cancels);
      stopping = m_stopping;
    }
    if (stopping) break;

    std::size_t ended = 0;
    const std::set<std::uint64_t> cancelled(cancels.begin(), cancels.end());
    for (Request& request : starts) {
      if (cancelled.contains(request.id)) {
        ++ended;  // given up before it began
        continue;
      }
      auto lookup = std::make_unique<LookupState>();
      lookup->id = request.id;
      lookup->deadline = request.deadline;
      lookup->done = std::move(request.done);
      LookupState& state = *lookup;
      active.emplace(request.id, std::move(lookup));
      begin(state, request.host);
    }
    for (std::uint64_t id : cancels) {
      const auto found = active.find(id);
      if (found == active.end()) continue;
      tear_down(*found->second);
      active.erase(found);
      ++ended;
    }

    // Answers in, deadlines passed: tell the callers (outside every lock) and drop the channels.
    const Clock::time_point now = Clock::now();
    std::vector<std::pair<Done, Result>> deliveries;
    for (auto it = active.begin(); it != active.end();) {
      LookupState& lookup = *it->second;
      if (!lookup.finished && now >= lookup.deadline) {
        lookup.finished = true;
        lookup.result = std::unexpected(std::string("timed out"));
      }
      if (!lookup.finished) {
        ++it;
        continue;
      }
      tear_down(lookup);
      deliveries.emplace_back(std::move(lookup.done), std::move(lookup.result));
      it = active.erase(it);
      ++ended;
    }
    if (ended > 0) {
      std::lock_guard lock(m_mutex);
      m_running -= ended;
    }
    for (auto& [done, result] : deliveries) {
      try {
        if (done) done(std::move(result));
      } catch (...) {
        // A caller's hand-over failing loses only its own answer.
      }
    }

    // Wait for a socket, the next time-out of a query or deadline, or a wake-up.
    polled.assign(1, pollfd{m_wake_fd, POLLIN, 0});
    owners.assign(1, nullptr);
    int timeout = -1;
    for (auto& [id, lookup] : active) {
      for (const auto& [fd, events] : lookup->sockets) {
        polled.push_back(pollfd{fd, events, 0});
        owners.push_back(lookup.get());
      }
      int wait = millis_until(lookup->deadline, now);
      timeval next{};
      if (ares_timeout(lookup->channel, nullptr, &next) != nullptr) {
        const std::int64_t ms = static_cast<std::int64_t>(next.tv_sec) * 1000 + (next.tv_usec + 999) / 1000;
        wait = std::min<int>(wait, static_cast<int>(std::min<std::int64_t>(ms, 60'000)));
      }
      timeout = timeout < 0 ? wait : std::min(timeout, wait);
    }
    const int ready = ::poll(polled.data(), polled.size(), timeout);
    if (ready < 0 && errno != EINTR) continue;

    // Socket events first, then every channel's own time-outs (a retry to the next server).
    for (std::size_t i = 1; i < polled.size(); ++i) {
      const short revents = polled[i].revents;
      if (revents == 0) continue;
      LookupState& lookup = *owners[i];
      if (lookup.finished) continue;
      const ares_socket_t fd = polled[i].fd;
      const bool readable = (revents & (POLLIN | POLLERR | POLLHUP)) != 0;
      const bool writable = (revents & POLLOUT) != 0;
      ares_process_fd(lookup.channel, readable ? fd : ARES_SOCKET_BAD, writable ? fd : ARES_SOCKET_BAD);
    }
    for (auto& [id, lookup] : active) {
      if (!lookup->finished) ares_process_fd(lookup->channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
    }
  }
  for (auto& [id, lookup] : active) tear_down(*lookup);
}

NameResolver::Result resolve_name(NameResolver& resolver, std::string host, std::chrono::milliseconds limit) {
  struct Wait {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<NameResolver::Result> result;
  };
  auto wait = std::make_shared<Wait>();
  const Clock::time_point deadline = Clock::now() + limit;
  auto id = resolver.start(std::move(host), deadline, [wait](NameResolver::Result result) {
    std::lock_guard lock(wait->mutex);
    wait->result = std::move(result);
    wait->ready.notify_all();
  });
  if (!id) return std::unexpected(std::move(id.error()));
  std::unique_lock lock(wait->mutex);
  // The resolver answers by the deadline itself; the grace only covers its thread's own delay.
  if (!wait->ready.wait_until(lock, deadline + std::chrono::seconds(1), [&] { return wait->result.has_value(); })) {
    lock.unlock();
    resolver.cancel(*id);
    return std::unexpected(std::string("timed out"));
  }
  return std::move(*wait->result);
}

}  // namespace tavro::http
