#pragma once
// A minimal blocking HTTP/1.1 client over one kept-alive loopback connection, for proxy tests.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <string>

namespace tavro::proxy::testing {

struct Answer {
  int status = 0;                             // 0: no complete head arrived
  std::map<std::string, std::string> headers;  // names lower case
  std::string body;
  bool complete = false;  // the body arrived in full (Content-Length) or the stream ended cleanly
  std::string header(const std::string& name) const {
    const auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

class Connection {
 public:
  explicit Connection(std::uint16_t port) {
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~Connection() { ::close(m_fd); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  bool connected() const { return m_connected; }

  // Sends one request and reads one response with a Content-Length body.
  std::string request(const std::string& method, const std::string& target) {
    return exchange(method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  }

  // Sends raw bytes and reads one response (waiting at most `wait_ms` for each read; generous for sanitizer builds).
  std::string exchange(const std::string& req, int wait_ms = 30000) {
    if (!send_all(req)) return {};
    return read_response(wait_ms);
  }

  bool send_all(const std::string& data) {
    return ::send(m_fd, data.data(), data.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(data.size());
  }

  // Reads one response: a Content-Length body, a chunked body (decoded) or one that ends with
  // the connection. Returns what arrived as raw text (chunked bodies decoded after the head).
  std::string read_response(int wait_ms = 30000) {
    std::string data = std::move(m_pending);
    m_pending.clear();
    for (;;) {
      const auto head_end = data.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        const std::string head = lower(data.substr(0, head_end));
        if (const auto cl = head.find("\r\ncontent-length: "); cl != std::string::npos) {
          const std::size_t length = std::stoul(head.substr(cl + 18));
          if (data.size() >= head_end + 4 + length) {
            m_pending = data.substr(head_end + 4 + length);
            return data.substr(0, head_end + 4 + length);
          }
        } else if (head.find("transfer-encoding: chunked") != std::string::npos) {
          std::string body;
          if (decode_chunked(data.substr(head_end + 4), body)) return data.substr(0, head_end + 4) + body;
        } else if (!head.starts_with("http/1.1 2") || head.find("\r\ncontent-type: video/mp4") == std::string::npos) {
          return data;  // no body framing: the head alone
        }
      }
      pollfd p{m_fd, POLLIN, 0};
      if (::poll(&p, 1, wait_ms) <= 0) return data;
      char buf[65536];
      const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
      if (n <= 0) return data;
      data.append(buf, static_cast<std::size_t>(n));
    }
  }

  Answer get(const std::string& target, const std::string& extra_headers = {}, int wait_ms = 30000) {
    return parse(exchange("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra_headers + "\r\n", wait_ms));
  }

  static Answer parse(const std::string& raw) {
    Answer a;
    const auto head_end = raw.find("\r\n\r\n");
    if (head_end == std::string::npos || raw.size() < 12) return a;
    a.status = std::stoi(raw.substr(9, 3));
    std::size_t at = raw.find("\r\n") + 2;
    while (at < head_end) {
      const auto end = raw.find("\r\n", at);
      const std::string line = raw.substr(at, end - at);
      const auto colon = line.find(':');
      if (colon != std::string::npos) a.headers[lower(line.substr(0, colon))] = line.substr(colon + 2);
      at = end + 2;
    }
    a.body = raw.substr(head_end + 4);
    const std::string length = a.header("content-length");
    a.complete = length.empty() || a.body.size() == std::stoul(length);
    return a;
  }

 private:
  static std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
  }
  static bool decode_chunked(const std::string& data, std::string& body) {
    std::size_t at = 0;
    for (;;) {
      const auto line_end = data.find("\r\n", at);
      if (line_end == std::string::npos) return false;
      const std::size_t size = std::stoul(data.substr(at, line_end - at), nullptr, 16);
      if (size == 0) return data.find("\r\n", line_end + 2) != std::string::npos;
      if (data.size() < line_end + 2 + size + 2) return false;
      body += data.substr(line_end + 2, size);
      at = line_end + 2 + size + 2;
    }
  }

  int m_fd = -1;
  bool m_connected = false;
  std::string m_pending;
};

}  // namespace tavro::proxy::testing
