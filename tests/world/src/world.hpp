#pragma once
// The fixture world: every outside service the product talks to, served over HTTPS on the world's
// address inside the system tests' network namespace (see tests/net/netns-run.sh), told apart by host
// name. Each request is logged as one JSON line, so a test can prove what the product asked for.

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "content.hpp"
#include "services.hpp"
#include "tavro/test_net/fixture_server.hpp"

namespace tavro::world {

struct WorldOptions {
  std::filesystem::path pki_dir;    // the namespace's test PKI (TAVRO_TEST_PKI_DIR)
  std::filesystem::path data_dir;   // data/*.json
  std::filesystem::path media_dir;  // what make-media.sh made
  CatalogueSources catalogue;
  std::filesystem::path log_file;   // request log (JSON lines); empty: none
  std::string installed_version;    // the product's version, "1.6.1+15"
  bool offer_update = false;        // /version.json offers a newer version
  std::uint16_t port = 443;

  // This build's own files: its data and recipes, the media and plugins it made, the catalogue key
  // its engine pins and the product's version. pki_dir stays empty.
  static WorldOptions build_defaults();
};

class World {
 public:
  explicit World(const WorldOptions& options);
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  std::uint16_t port() const { return m_server->port(); }

 private:
  FixtureResponse dispatch(const FixtureRequest& request);
  void log(const FixtureRequest& request, const FixtureResponse& response);

  Content m_content;
  Accounts m_accounts;
  Media m_media;
  std::vector<std::unique_ptr<Service>> m_services;
  std::map<std::string, Service*, std::less<>> m_by_host;
  std::mutex m_log_mutex;
  std::ofstream m_log;
  std::unique_ptr<test_net::FixtureServer> m_server;
};

// The page of world.test: what runs where, and the test account.
std::string world_page();

}  // namespace tavro::world
