#pragma once
// Test-build-only seam of the guarded client, for component tests that run fixture servers on
// loopback without a network namespace. It exists only in the tavro_http_testing library (built
// with TAVRO_HTTP_TEST_SEAMS); the released tavro_http has none of it and reads nothing from the
// environment. The seam never weakens screening: resolved addresses are screened as always, and
// the connect map only redirects a connection that already passed the screen.

#ifndef TAVRO_HTTP_TEST_SEAMS
#error "tavro/http/test_seams.hpp is available only when linking tavro_http_testing"
#endif

#include <map>
#include <string>
#include <vector>

#include "tavro/http/client.hpp"

namespace tavro::http {

struct TestSeams {
  // Host names answered from this map instead of the system resolver (lower case, as parsed).
  std::map<std::string, std::vector<IpAddress>> resolver;
  // A PEM file of CA certificates trusted in addition to the system store.
  std::string extra_ca_file;
  // After screening: a connection to the key address goes to the value address instead.
  std::vector<std::pair<SocketAddress, SocketAddress>> connect;
};

}  // namespace tavro::http
