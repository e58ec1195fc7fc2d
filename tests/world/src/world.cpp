/*
 * Puts a set of host-named services behind one HTTPS server and answers requests by the name in
 * their Host header. The World constructor registers the services, checks them against kHosts,
 * opens the request log and creates the server last, so no request can come before its handler is
 * ready. From the server's wildcard route a request goes to dispatch(), on to the service found in
 * m_by_host, then through log() and back. The handler uses the services, the log and its mutex, so
 * these must outlive the server.
 */
#include "world.hpp"

#include <fmt/format.h>

#include "hosts.hpp"
#include "tavro/test_net/pki.hpp"

namespace tavro::world {

namespace {

class WorldPage final : public Service {
 public:
  FixtureResponse handle(const FixtureRequest& request) override {
    if (request.path != "/") return not_found();
    return text_reply(world_page(), "text/html; charset=utf-8");
  }
};

}  // namespace

// The caller must set pki_dir before building a World from the result, since the constructor loads
// the certificates from it. Fields not set here keep the struct's defaults: no log, no update
// offered, port 443.
WorldOptions WorldOptions::build_defaults() {
  WorldOptions options;
  options.data_dir = TAVRO_WORLD_DATA_DIR;
  options.media_dir = TAVRO_WORLD_MEDIA_DIR;
  options.catalogue.recipes = TAVRO_WORLD_RECIPE_DIR;
  options.catalogue.plugins = TAVRO_WORLD_PLUGIN_DIR;
  options.catalogue.key_file = TAVRO_WORLD_KEY_FILE;
  options.catalogue.key_id = TAVRO_WORLD_KEY_ID;
  options.installed_version = TAVRO_WORLD_PRODUCT_VERSION;
  return options;
}

std::string world_page() {
  std::string rows;
  for (const auto& h : kHosts) {
    rows += fmt::format("<tr><td>{}</td><td>{}</td><td>{}</td></tr>\n", h.name, h.variable, h.role);
  }
  return fmt::format("<!doctype html><title>TavroTV test world</title><h1>TavroTV test world</h1>"
                     "<p>Account: {} / {}; AniList ticket: world-anilist-ticket.</p>"
                     "<table><tr><th>Host</th><th>Variable</th><th>Role</th></tr>\n{}</table>",
                     Accounts::kEmail, Accounts::kPassword, rows);
}

World::World(const WorldOptions& options)
    : m_content(options.data_dir), m_media(options.media_dir) {
  // The map keeps plain pointers, taken before the move; m_services owns the objects, which stay
  // put on the heap when the vector grows. For a host given twice, emplace keeps the first
  // service.
  const auto add = [&](std::unique_ptr<Service> service, std::initializer_list<std::string_view> hosts) {
    for (const auto host : hosts) m_by_host.emplace(std::string(host), service.get());
    m_services.push_back(std::move(service));
  };
  add(make_tmdb(m_content), {"tmdb.world.test"});
  add(make_images(), {"images.world.test", "placeholder.world.test"});
  add(make_anilist(m_content), {"anilist.world.test"});
  add(make_account_server(m_content, m_accounts), {"accounts.world.test"});
  add(make_edge(m_content, options.catalogue), {"edge.world.test"});
  add(make_media(m_media), {"media.world.test"});
  add(make_sites(m_content), {"site.world.test", "drama.world.test", "anime.world.test",
                              "sports.world.test"});
  add(make_subtitle_database(m_content), {"subtitles.world.test"});
  add(make_anime_subtitles(m_content), {"animesubs.world.test", "animesubs-files.world.test"});
  add(make_skip_times(m_content), {"introdb.world.test", "aniskip.world.test"});
  add(make_update_site(options.installed_version, options.offer_update), {"downloads.world.test"});
  add(make_video_site(), {"video.world.test", "chat.world.test"});
  add(std::make_unique<WorldPage>(), {"world.test"});
  // A host listed in kHosts but not registered above stops construction here, rather than showing
  // up later as a 421 reply.
  for (const auto& h : kHosts) {
    if (!m_by_host.contains(h.name)) throw std::logic_error(fmt::format("no service for {}", h.name));
  }

  if (!options.log_file.empty()) {
    m_log.open(options.log_file, std::ios::app);
    if (!m_log) throw std::runtime_error("cannot write the request log " + options.log_file.string());
  }
  const auto pki = test_net::TestPki::load(options.pki_dir);
  m_server = std::make_unique<test_net::FixtureServer>(
      pki.leaf(), std::vector<test_net::ListenAddress>{{std::string(kAddress), options.port}}, 4);
  m_server->route("*", [this](const FixtureRequest& request) { return dispatch(request); });
}

World::~World() { m_server.reset(); }

FixtureResponse World::dispatch(const FixtureRequest& request) {
  const std::string host = request.header("Host").value_or("");
  // Drops the port: "host:8443" becomes "host". Without a colon find() gives npos and the whole
  // name stays; a missing header gives an empty name, which no service has.
  const std::string name = host.substr(0, host.find(':'));
  FixtureResponse response;
  const auto it = m_by_host.find(name);
  if (it == m_by_host.end()) {
    response = text_reply("no such host in the world: " + name + "\n", "text/plain", 421);
  } else {
    // A service that throws becomes a 500 reply with its message, so the request still reaches the
    // log below.
    try {
      response = it->second->handle(request);
    } catch (const std::exception& e) {
      response = text_reply(std::string("world service failed: ") + e.what() + "\n", "text/plain", 500);
    }
  }
  log(request, response);
  return response;
}

void World::log(const FixtureRequest& request, const FixtureResponse& response) {
  if (!m_log.is_open()) return;
  const std::string host = request.header("Host").value_or("");
  Json line = {{"t", now_ms()},
               {"host", host.substr(0, host.find(':'))},
               {"method", request.method},
               {"target", request.target},
               {"status", response.status},
               {"bytes", response.shared_body ? response.shared_body->size() : response.body.size()}};
  // What tells whether the product sent what a service needs; never a credential's value.
  line["auth"] = request.header("Authorization").has_value();
  for (const char* header : {"Referer", "Range", "User-Agent", "If-None-Match"}) {
    if (const auto value = request.header(header)) line[header] = *value;
  }
  std::lock_guard lock(m_log_mutex);
  // Header bytes that are not UTF-8 would make dump() throw by default; replace substitutes them.
  // The indent of -1 keeps the object on one line, and the flush lets a test read it while the
  // world still runs.
  m_log << line.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
  m_log.flush();
}

}  // namespace tavro::world
