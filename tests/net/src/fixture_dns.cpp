/*
 * Listens on port 53 over UDP and TCP, counts the name in each query it can read and sends nothing
 * back. The constructor opens both sockets and an eventfd, then starts one thread that polls them
 * together with the accepted TCP connections. That thread alone touches the connection list until
 * it is joined; the counts are shared with the query methods under the mutex. The destructor
 * signals the eventfd, joins the thread and only then closes the descriptors.
 */
#include "tavro/test_net/fixture_dns.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tavro::test_net {

namespace {

// The question name of a DNS message (after the 12-byte header), or empty when it is malformed.
std::string question_name(const unsigned char* data, std::size_t size) {
  // Labels are length-prefixed and end with a zero byte: 1 'a' 4 'T' 'e' 's' 't' 0 becomes
  // "a.test". The root name, a lone zero byte, also yields an empty string.
  std::string name;
  std::size_t at = 12;
  while (at < size) {
    const std::size_t length = data[at++];
    if (length == 0) return name;
    // A label holds at most 63 bytes; larger values, including compression pointers (192 and up),
    // count as malformed, as does a label running past the message.
    if (length > 63 || at + length > size) return {};
    if (!name.empty()) name += '.';
    for (std::size_t i = 0; i < length; ++i) name += static_cast<char>(std::tolower(data[at + i]));
    at += length;
  }
  return {};
}

int bound_socket(int type) {
  const int fd = ::socket(AF_INET6, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) throw std::runtime_error(std::string("fixture DNS socket: ") + std::strerror(errno));
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_port = htons(53);
  ::inet_pton(AF_INET6, std::string(FixtureDns::kAddress).c_str(), &address.sin6_addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      (type == SOCK_STREAM && ::listen(fd, 16) != 0)) {
    // The error text is taken before close(), which may overwrite errno.
    const std::string reason = std::strerror(errno);
    ::close(fd);
    throw std::runtime_error("fixture DNS cannot listen on [" + std::string(FixtureDns::kAddress) + "]:53: " + reason);
  }
  return fd;
}

}  // namespace

struct FixtureDns::Impl {
  int udp = -1;
  int tcp = -1;
  int stop = -1;
  std::vector<int> accepted;  // TCP connections, held open and never answered
  mutable std::mutex mutex;
  std::map<std::string, std::size_t, std::less<>> counts;
  std::thread thread;

  void count(const unsigned char* data, std::size_t size) {
    const std::string name = question_name(data, size);
    std::lock_guard lock(mutex);
    // Malformed messages are counted under the empty name, so they still show up in
    // total_queries().
    ++counts[name];
  }

  void run() {
    unsigned char buffer[4096];
    for (;;) {
      // The poll set is rebuilt each round, so connections accepted or dropped in the last round
      // are reflected. Slots 0 to 2 are fixed and connections start at 3.
      std::vector<pollfd> all{{stop, POLLIN, 0}, {udp, POLLIN, 0}, {tcp, POLLIN, 0}};
      for (int c : accepted) all.push_back({c, POLLIN, 0});
      if (::poll(all.data(), all.size(), -1) < 0 && errno != EINTR) return;
      if (all[0].revents != 0) return;
      if (all[1].revents != 0) {
        const ssize_t n = ::recv(udp, buffer, sizeof buffer, 0);
        if (n > 12) count(buffer, static_cast<std::size_t>(n));
      }
      if (all[2].revents != 0) {
        const int c = ::accept4(tcp, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (c >= 0) accepted.push_back(c);
      }
      for (std::size_t i = 3; i < all.size(); ++i) {
        if (all[i].revents == 0) continue;
        // A TCP query: a two-byte length, then the message.
        const ssize_t n = ::recv(all[i].fd, buffer, sizeof buffer, 0);
        // The two-byte prefix plus the 12-byte header make 14, so only a longer read can hold a
        // question. Each read is taken as one query starting at its first byte.
        if (n > 14) count(buffer + 2, static_cast<std::size_t>(n - 2));
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
          ::close(all[i].fd);
          // Erasing here does not disturb the loop, which walks the separate poll set.
          std::erase(accepted, all[i].fd);
        }
      }
    }
  }
};

FixtureDns::FixtureDns() : m_impl(std::make_unique<Impl>()) {
  Impl& impl = *m_impl;
  impl.udp = bound_socket(SOCK_DGRAM);
  impl.tcp = bound_socket(SOCK_STREAM);
  impl.stop = ::eventfd(0, EFD_CLOEXEC);
  impl.thread = std::thread([&impl] { impl.run(); });
}

FixtureDns::~FixtureDns() {
  const std::uint64_t one = 1;
  (void)!::write(m_impl->stop, &one, sizeof one);
  // Joining first means the thread can no longer use a descriptor closed below, and the list can
  // be read without the lock.
  m_impl->thread.join();
  for (int fd : m_impl->accepted) ::close(fd);
  for (int fd : {m_impl->udp, m_impl->tcp, m_impl->stop}) ::close(fd);
}

std::size_t FixtureDns::queries(std::string_view name) const {
  std::lock_guard lock(m_impl->mutex);
  const auto it = m_impl->counts.find(name);
  return it == m_impl->counts.end() ? 0 : it->second;
}

std::size_t FixtureDns::total_queries() const {
  std::lock_guard lock(m_impl->mutex);
  std::size_t total = 0;
  for (const auto& [name, n] : m_impl->counts) total += n;
  return total;
}

}  // namespace tavro::test_net
