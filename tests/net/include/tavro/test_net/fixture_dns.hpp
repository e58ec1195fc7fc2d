#pragma once
// A name server for system tests that never answers: every query reaches it and is left unanswered,
// as with a DNS server that has gone silent. netns-run.sh points the namespace's resolver
// configuration at kAddress; without a FixtureDns listening there a query is refused at once, so
// only the tests that create one see look-ups hang. Names in the namespace's /etc/hosts never
// reach it.

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace tavro::test_net {

class FixtureDns {
 public:
  static constexpr std::string_view kAddress = "2001:2::53";

  FixtureDns();  // listens on [kAddress]:53 (UDP and TCP); throws std::runtime_error when it cannot
  ~FixtureDns();
  FixtureDns(const FixtureDns&) = delete;
  FixtureDns& operator=(const FixtureDns&) = delete;

  // Queries received for a name (lower case, no trailing dot), every record type counted.
  std::size_t queries(std::string_view name) const;
  std::size_t total_queries() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace tavro::test_net
