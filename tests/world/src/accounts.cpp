// The account server of the world: device-code and e-mail sign-in, the session, sign-out, the library
// sync (push and pull) and the AniList link. One test account; its server-side library starts with a
// favourite and a watched title, so a first sync visibly brings something home.
#include "services.hpp"

#include <openssl/rand.h>

#include <map>

#include <fmt/format.h>

namespace tavro::world {

namespace {

// Each byte becomes two hex digits, so 16 bytes give 32 characters and 2 bytes give 4. Reading the
// string as unsigned char keeps the values in 0 to 255; a byte of 10 is padded to "0a", which
// keeps the length fixed.
std::string random_hex(std::size_t bytes) {
  std::string raw(bytes, '\0');
  RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(raw.size()));
  std::string out;
  for (unsigned char c : raw) out += fmt::format("{:02x}", c);
  return out;
}

// Reads a time or id leniently: a missing key, a null or a string counts as 0, and a fraction is
// cut off, so 12.9 gives 12. The merges rely on this, because a null deletedAt then loses to a
// real updatedAt in std::max.
std::int64_t number(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return 0;
  return it->is_number_integer() ? it->get<std::int64_t>() : static_cast<std::int64_t>(it->get<double>());
}

}  // namespace

// The token is built before the lock is taken, so the mutex is held just for the insert. It is 46
// characters long, the 14 of the prefix and 32 hex digits; session() cuts its last 8 characters
// off for the session id.
std::string Accounts::issue_session() {
  std::string token = "world-session-" + random_hex(16);
  std::lock_guard lock(mutex);
  session_tokens.insert(token);
  return token;
}

bool Accounts::valid_session(const std::string& token) {
  std::lock_guard lock(mutex);
  return session_tokens.contains(token);
}

// Erasing a token that is not in the set does nothing, so signing out twice does no harm.
void Accounts::revoke_session(const std::string& token) {
  std::lock_guard lock(mutex);
  session_tokens.erase(token);
}

namespace {

// The server side of the library sync: every entry kept with the time the server last changed it, the
// newer of two versions of an entry winning by the entry's own time.
class SyncStore {
 public:
  // The seeds are dated one day back (86,400,000 ms), so a pull with since 0 returns them while
  // one with a since from the last few hours does not. No lock is needed, as nobody else can hold
  // the store during construction.
  SyncStore() {
    const std::int64_t start = now_ms() - 86'400'000;
    // In these braces a list of pairs that each start with a string becomes a JSON object, while
    // {878, 53} becomes an array. The item travels as text: itemJson holds the dumped string, not
    // a nested object.
    const Json film = {{"id", 1003}, {"title", "Signal Over Carrow"}, {"overview", "A radio telescope in a Scottish valley "
                       "receives a reply to a message that was never sent."}, {"poster_path", "/m1003-poster.png"},
                       {"backdrop_path", "/m1003-backdrop.png"}, {"vote_average", 7.2}, {"release_date", "2025-02-14"},
                       {"media_type", "movie"}, {"genre_ids", {878, 53}}, {"genre_names", Json::array()}, {"runtime", 126},
                       {"tagline", "Someone is answering."}, {"romaji_title", nullptr}, {"original_language", "en"},
                       {"added_at", start}, {"updated_at", start}};
    // The key has the same "<mediaType>_<mediaId>" form that push() builds, so a device's own
    // change to this title meets the seed in merge() instead of adding a second entry.
    put(m_favorites, "movie_1003", {{"mediaType", "movie"}, {"mediaId", 1003}, {"itemJson", film.dump()},
                                    {"addedAt", start}, {"updatedAt", start}, {"deletedAt", nullptr}}, start);
    const Json series = {{"id", 2001}, {"title", "Harbour Lights"}, {"overview", "A detective returns to the port town "
                         "she left."}, {"poster_path", "/t2001-poster.png"}, {"backdrop_path", "/t2001-backdrop.png"},
                         {"vote_average", 8.2}, {"release_date", "2022-09-10"}, {"media_type", "tv"},
                         {"genre_ids", {18, 9648}}, {"genre_names", Json::array()}, {"runtime", nullptr},
                         {"tagline", nullptr}, {"romaji_title", nullptr}, {"original_language", "en"},
                         {"watched_at", start}};
    put(m_history, "tv_2001", {{"mediaType", "tv"}, {"mediaId", 2001}, {"itemJson", series.dump()},
                               {"watchedAt", start}, {"deletedAt", nullptr}}, start);
  }

  // The body must be a JSON object, because value() throws on anything else; sync_push() checks
  // that first. One server time is taken for the whole push and stamped on the entries and
  // settings it changes.
  void push(const Json& body) {
    const std::int64_t now = now_ms();
    std::lock_guard lock(m_mutex);
    for (const auto& e : body.value("favorites", Json::array())) {
      if (!e.is_object()) continue;
      // A deletion counts as a change at its own time: with updatedAt 500 and deletedAt 700 the
      // entry competes as 700. It stays in the map with deletedAt set, so a later pull can carry
      // the deletion to other devices.
      merge(m_favorites, fmt::format("{}_{}", e.value("mediaType", "movie"), number(e, "mediaId")), e,
            std::max(number(e, "updatedAt"), number(e, "deletedAt")), now);
    }
    for (const auto& e : body.value("history", Json::array())) {
      if (!e.is_object()) continue;
      merge(m_history, fmt::format("{}_{}", e.value("mediaType", "movie"), number(e, "mediaId")), e,
            std::max(number(e, "watchedAt"), number(e, "deletedAt")), now);
    }
    for (const auto& e : body.value("playback", Json::array())) {
      // The key is dumped rather than read as a string, so a JSON value of another type works as a
      // map key too. Entries without a key are skipped, since nothing could match them later.
      if (e.is_object() && e.contains("playbackKey")) merge(m_playback, e["playbackKey"].dump(), e, number(e, "updatedAt"), now);
    }
    for (const auto& e : body.value("series", Json::array())) {
      if (e.is_object() && e.contains("seriesKey")) merge(m_series, e["seriesKey"].dump(), e, number(e, "updatedAt"), now);
    }
    if (body.contains("settings") && body["settings"].is_object()) {
      const Json& s = body["settings"];
      // Settings are replaced as a whole, never merged field by field. On equal times the later
      // push wins.
      if (m_settings.is_null() || number(s, "updatedAt") >= number(m_settings, "updatedAt")) {
        m_settings = s;
        m_settings_at = now;
      }
    }
    // The mark only moves forward: a body without it counts as 0 and changes nothing. History
    // entries are not removed here; pull() hands the mark out beside them.
    m_history_cleared_before = std::max(m_history_cleared_before, number(body, "historyClearedBefore"));
    if (body.contains("anilistLink") && body["anilistLink"].is_object()) link(body["anilistLink"]);
  }

  // The account server's own record of an AniList link made or ended on a device.
  void link(Json link) {
    // Takes no lock itself: push() calls it with m_mutex already held, and locking the
    // non-recursive mutex again would deadlock. The link's own updatedAt decides whether it is
    // accepted, while m_link_at records the server's time for pull().
    if (m_link.is_null() || number(link, "updatedAt") >= number(m_link, "updatedAt")) {
      m_link = std::move(link);
      m_link_at = now_ms();
    }
  }
  // The entry point for callers outside the store, which do not hold m_mutex.
  void link_locked(Json value) {
    std::lock_guard lock(m_mutex);
    link(std::move(value));
  }

  // Returns what the server stored after since, going by the server's stamps and not the entries'
  // own times. An edit made offline long ago is therefore still delivered once it has been pushed.
  // The lock covers the whole answer, so no push can land between two of its lists.
  Json pull(std::int64_t since) {
    std::lock_guard lock(m_mutex);
    const auto changed = [&](const Entries& entries) {
      Json out = Json::array();
      for (const auto& [key, entry] : entries) {
        // The comparison is strict: an entry stamped 1000 is sent for since 999 but not for since
        // 1000.
        if (entry.second > since) out.push_back(entry.first);
      }
      return out;
    };
    Json body = {{"serverTime", now_ms()},
                 {"favorites", changed(m_favorites)},
                 {"history", changed(m_history)},
                 {"playback", changed(m_playback)},
                 {"series", changed(m_series)},
                 {"historyClearedBefore", m_history_cleared_before}};
    // Settings and the link are left out when unset or unchanged, whereas the four lists are
    // present even when empty.
    if (!m_settings.is_null() && m_settings_at > since) body["settings"] = m_settings;
    if (!m_link.is_null() && m_link_at > since) body["anilistLink"] = m_link;
    return body;
  }

 private:
  using Entries = std::map<std::string, std::pair<Json, std::int64_t>>;
  // Overwrites without comparing times, which suits the constructor's empty maps; pushed entries
  // go through merge().
  static void put(Entries& entries, const std::string& key, Json entry, std::int64_t at) { entries[key] = {std::move(entry), at}; }
  // Two clocks are at work: entry_time comes from the device and decides which version wins, while
  // now comes from the server and becomes the stamp pull() filters by. If the stored version has
  // time 100, an incoming 90 is dropped and an incoming 100 replaces it.
  static void merge(Entries& entries, const std::string& key, const Json& entry, std::int64_t entry_time, std::int64_t now) {
    const auto it = entries.find(key);
    if (it != entries.end()) {
      const Json& old = it->second.first;
      // Favourites carry updatedAt and history carries watchedAt, so the latest of the three
      // fields serves every map; absent ones count as 0.
      const std::int64_t old_time = std::max({number(old, "updatedAt"), number(old, "deletedAt"), number(old, "watchedAt")});
      if (entry_time < old_time) return;
    }
    entries[key] = {entry, now};
  }

  // Guards all the fields below.
  std::mutex m_mutex;
  Entries m_favorites, m_history, m_playback, m_series;
  Json m_settings, m_link;
  std::int64_t m_settings_at = 0, m_link_at = 0, m_history_cleared_before = 0;
};

// Routes each request to one handler and keeps the pending device codes. Sessions live in the
// shared Accounts object and library data in SyncStore, each behind its own mutex.
class AccountServer final : public Service {
 public:
  AccountServer(const Content& content, Accounts& accounts) : m_content(content), m_accounts(accounts) {}

  // Each route tests method and exact path together and no two overlap, so their order does not
  // matter. A known path with the wrong method ends in not_found().
  FixtureResponse handle(const FixtureRequest& request) override {
    const std::string& p = request.path;
    const bool post = request.method == "POST";
    if (post && p == "/api/auth/device/code") return device_code(request);
    if (post && p == "/api/auth/device/token") return device_token(request);
    if (post && p == "/api/auth/sign-in/email") return sign_in(request);
    if (request.method == "GET" && p == "/api/auth/get-session") return session(request);
    if (post && p == "/api/auth/sign-out") return sign_out(request);
    if (post && p == "/api/sync/push") return sync_push(request);
    if (request.method == "GET" && p == "/api/sync/pull") return sync_pull(request);
    if (post && p == "/api/anilist/device/start") return link_start();
    if (post && p == "/api/anilist/device/poll") return link_poll(request);
    if (post && p == "/api/anilist/auth/exchange") return link_exchange(request);
    if (p == "/api/anilist/link" && (post || request.method == "DELETE")) return remote_link(request, post);
    if (request.method == "GET" && (p == "/activate" || p == "/anilist/activate")) return activate(request);
    return not_found();
  }

 private:
  Json user() const {
    return {{"id", Accounts::kUserId},
            {"name", Accounts::kUserName},
            {"email", Accounts::kEmail},
            {"image", "https://images.world.test/account/avatar-1.png"},
            {"emailVerified", true},
            {"createdAt", "2025-01-01T00:00:00.000Z"},
            {"updatedAt", "2025-01-01T00:00:00.000Z"}};
  }

  // Only builds the answer and stores nothing; the link reaches the sync store through
  // remote_link() or a push. The LL matters: 365 days are 31,536,000,000 ms, too many for a 32-bit
  // int.
  Json link_answer() const {
    return {{"accessToken", Accounts::kAniListToken},
            {"expiresAt", now_ms() + 365LL * 86'400'000},
            {"viewer", m_content.viewer()}};
  }

  // Device codes are approved on their second poll, as if someone confirmed on a phone meanwhile; the
  // verification page approves at once.
  struct Grant {
    // The code a person types in, matched by activate(); polling uses the longer device code,
    // which is the key of the grant maps.
    std::string user_code;
    int polls = 0;
    bool approved = false;
  };

  FixtureResponse device_code(const FixtureRequest& request) {
    const Json body = json_body(request);
    if (body.value("client_id", "") != "zevozurezuz-tv") return json_reply({{"error", "invalid_client"}}, 400);
    const std::string device = random_hex(16);
    const std::string user_code = fmt::format("WRLD-{}", random_hex(2));
    {
      std::lock_guard lock(m_mutex);
      // Sets just the user code; polls and approved keep their defaults of 0 and false.
      m_grants[device] = {user_code};
    }
    return json_reply({{"device_code", device},
                       {"user_code", user_code},
                       {"verification_uri", "https://accounts.world.test/activate"},
                       {"verification_uri_complete", "https://accounts.world.test/activate?user_code=" + user_code},
                       {"expires_in", 900},
                       {"interval", 3}});
  }

  FixtureResponse device_token(const FixtureRequest& request) {
    const Json body = json_body(request);
    std::lock_guard lock(m_mutex);
    const auto it = m_grants.find(body.value("device_code", ""));
    if (it == m_grants.end()) return json_reply({{"error", "expired_token"}}, 400);
    // The first poll raises polls to 1 and is told to wait; the second makes it 2 and falls
    // through. An approved grant skips the count, so even its first poll succeeds.
    if (!it->second.approved && ++it->second.polls < 2) return json_reply({{"error", "authorization_pending"}}, 400);
    // Erasing the grant makes the device code single-use: another poll with it gets expired_token.
    // Accounts::mutex is then taken while m_mutex is held, so code holding the former must not
    // wait for the latter.
    m_grants.erase(it);
    return json_reply({{"access_token", m_accounts.issue_session()}, {"token_type", "Bearer"}, {"expires_in", 2'592'000}});
  }

  FixtureResponse activate(const FixtureRequest& request) {
    const Query query(request.target);
    const std::string code = query.value("user_code");
    bool found = false;
    {
      std::lock_guard lock(m_mutex);
      // Both kinds of code are confirmed here. Their prefixes, WRLD- and ANI-, keep a sign-in code
      // from ever equalling a link code.
      for (auto& [device, grant] : m_grants) {
        if (grant.user_code == code) grant.approved = found = true;
      }
      for (auto& [device, grant] : m_link_grants) {
        if (grant.user_code == code) grant.approved = found = true;
      }
    }
    return text_reply(fmt::format("<!doctype html><title>World sign-in</title><h1>{}</h1>",
                                  found ? "Device approved" : "Enter the code shown on your TV"),
                      "text/html; charset=utf-8");
  }

  FixtureResponse sign_in(const FixtureRequest& request) {
    const Json body = json_body(request);
    if (body.value("email", "") != Accounts::kEmail || body.value("password", "") != Accounts::kPassword) {
      return json_reply({{"code", "INVALID_EMAIL_OR_PASSWORD"}, {"message", "Invalid email or password"}}, 401);
    }
    return json_reply({{"redirect", false}, {"token", m_accounts.issue_session()}, {"user", user()}});
  }

  // Gives the token back, not just a yes, because session() repeats it in its answer. A missing
  // token and an unknown one look the same to callers.
  std::optional<std::string> signed_in(const FixtureRequest& request) {
    const auto token = bearer(request);
    if (!token || !m_accounts.valid_session(*token)) return std::nullopt;
    return token;
  }

  FixtureResponse session(const FixtureRequest& request) {
    const auto token = signed_in(request);
    if (!token) return json_reply({{"message", "Unauthorized"}}, 401);
    return json_reply({{"session", {{"id", "session-" + token->substr(token->size() - 8)},
                                    {"token", *token},
                                    {"userId", Accounts::kUserId},
                                    {"expiresAt", "2099-01-01T00:00:00.000Z"}}},
                       {"user", user()}});
  }

  FixtureResponse sign_out(const FixtureRequest& request) {
    // No valid session is required, so signing out with a revoked token, or with none, still
    // reports success.
    if (const auto token = bearer(request)) m_accounts.revoke_session(*token);
    return json_reply({{"success", true}});
  }

  FixtureResponse sync_push(const FixtureRequest& request) {
    if (!signed_in(request)) return json_reply({{"message", "Unauthorized"}}, 401);
    const Json body = json_body(request);
    if (!body.is_object()) return json_reply({{"message", "Expected a JSON object"}}, 400);
    m_sync.push(body);
    return json_reply({{"ok", true}, {"serverTime", now_ms()}});
  }

  FixtureResponse sync_pull(const FixtureRequest& request) {
    if (!signed_in(request)) return json_reply({{"message", "Unauthorized"}}, 401);
    // A missing since is refused rather than read as 0, so a full pull has to be asked for
    // explicitly.
    const auto since = Query(request.target).integer("since");
    if (!since) return json_reply({{"message", "since must be a number"}}, 400);
    return json_reply(m_sync.pull(*since));
  }

  FixtureResponse link_start() {
    const std::string device = random_hex(16);
    const std::string user_code = fmt::format("ANI-{}", random_hex(2));
    {
      std::lock_guard lock(m_mutex);
      // Link codes have their own map, so a device code from the sign-in flow cannot be redeemed
      // for an AniList link.
      m_link_grants[device] = {user_code};
    }
    return json_reply({{"deviceCode", device},
                       {"userCode", user_code},
                       {"verificationUri", "https://accounts.world.test/anilist/activate"},
                       {"verificationUriComplete", "https://accounts.world.test/anilist/activate?user_code=" + user_code},
                       {"interval", 3},
                       {"expiresIn", 900}});
  }

  FixtureResponse link_poll(const FixtureRequest& request) {
    const Json body = json_body(request);
    std::lock_guard lock(m_mutex);
    const auto it = m_link_grants.find(body.value("deviceCode", ""));
    if (it == m_link_grants.end()) return json_reply({{"error", "expired_token"}}, 410);
    // Counts polls as device_token() does, but reports the states differently: 202 while pending
    // and 410 for an unknown or used code.
    if (!it->second.approved && ++it->second.polls < 2) return json_reply({{"status", "pending"}}, 202);
    m_link_grants.erase(it);
    return json_reply(link_answer());
  }

  FixtureResponse link_exchange(const FixtureRequest& request) {
    if (json_body(request).value("ticket", "") != "world-anilist-ticket") return json_reply({{"error", "invalid_ticket"}}, 400);
    return json_reply(link_answer());
  }

  FixtureResponse remote_link(const FixtureRequest& request, bool save) {
    if (!signed_in(request)) return json_reply({{"message", "Unauthorized"}}, 401);
    if (save) {
      Json body = json_body(request);
      if (!body.is_object() || !body.contains("accessToken")) return json_reply({{"message", "accessToken missing"}}, 400);
      // Clears any unlinkedAt the device sent, so a saved link does not also read as ended.
      body["unlinkedAt"] = nullptr;
      m_sync.link_locked(std::move(body));
    } else {
      const std::int64_t now = now_ms();
      // Unlinking stores a record with null fields instead of emptying m_link. pull() omits a null
      // link, so without this record the other devices would never learn that it ended.
      m_sync.link_locked({{"accessToken", nullptr}, {"expiresAt", nullptr}, {"viewer", nullptr}, {"updatedAt", now},
                          {"unlinkedAt", now}});
    }
    return json_reply({{"ok", true}});
  }

  const Content& m_content;
  Accounts& m_accounts;
  // Guards the two grant maps; m_sync does its own locking.
  std::mutex m_mutex;
  std::map<std::string, Grant> m_grants, m_link_grants;
  SyncStore m_sync;
};

}  // namespace

// The service keeps references to both arguments, so content and accounts must outlive it.
std::unique_ptr<Service> make_account_server(const Content& content, Accounts& accounts) {
  return std::make_unique<AccountServer>(content, accounts);
}

}  // namespace tavro::world
