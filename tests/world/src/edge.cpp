// The maker's edge server of the world: the signed catalogues of the "vod" and "sports" domains with
// their recipe and WebAssembly artifacts, the Asian-drama catalogue under /azn, the sports board
// feed and the IPTV playlist. Catalogues are signed at start with the key the product's engine pins.
#include "services.hpp"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include <fmt/format.h>

#include "fixture.hpp"
#include "signer.hpp"
#include "tavro/base/json.hpp"

namespace tavro::world {

namespace {

namespace testkit = ota::testkit;

// Builds the two signed catalogues, the drama list and the playlist once, while the Edge is
// constructed, and then serves them from memory; the sports feed alone is composed again for each
// request. CatalogueBuilder reads an artifact, names it by its SHA-256 and writes that name and
// digest into a JSON manifest. build() signs the manifest, so the decoder() and source() calls
// have to come before it. The finished Domain keeps envelope and artifacts together, and the
// request path picks first the domain, then the file. An artifact that cannot be read throws out
// of the construction, so no Edge exists with a gap in its catalogue.
std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A signed domain: the envelope and every artifact under its file name.
struct Domain {
  std::string envelope;
  // Keys are relative paths with their folder, such as "recipes/<sha>.json", spelled as in the
  // manifest's "file" entries, so the rest of a request path can be looked up directly.
  std::map<std::string, std::shared_ptr<const std::string>, std::less<>> artifacts;
};

// One resolver entry before it becomes JSON. The calls below fill it by position, so a field
// inserted in the middle would shift their values; the two members with defaults stand last so
// that calls can leave them out.
struct SourceSpec {
  const char* id;
  const char* kind;
  const char* runtime;  // "recipe": recipes/<id>.json; "wasm": the world resolver module
  std::vector<std::string> media_types;
  int priority;
  const char* display_name;
  const char* description;
  Json config;
  // Null leaves "requiredDecoder" out of the entry; otherwise it names an id registered with
  // decoder(), as "vevara" does with "world-vault".
  const char* required_decoder = nullptr;
  // A disabled source still has its artifact read, stored and listed, so recipes/hestia.json must
  // exist like the others.
  bool enabled = true;
};

// Gathers one domain and is then spent: build() moves m_domain out, so each catalogue needs a
// builder of its own.
class CatalogueBuilder {
 public:
  // Loads the signing key and lays down the fixed head of the manifest. Both objects at the end
  // exist from the start, so a domain without decoders still carries an empty "decoders".
  CatalogueBuilder(const CatalogueSources& sources, std::string_view domain)
      : m_sources(sources), m_key(testkit::TestKey::from_pem_file(sources.key_file.string())) {
    m_manifest = {{"schemaVersion", 2},
                  {"domain", domain},
                  {"manifestRevision", 100},
                  {"publishedAt", "2026-01-20T00:00:00Z"},
                  {"keyId", sources.key_id},
                  {"decoders", Json::object()},
                  {"resolvers", Json::object()}};
  }

  // The module is stored first, because the manifest entry needs the name and digest that add()
  // derives from its bytes.
  void decoder(const char* id, const char* module) {
    const std::string file = add("decoders", "wasm", read_bytes(m_sources.plugins / module));
    m_manifest["decoders"][id] = {{"version", "1.0.0"}, {"file", file}, {"sha256", digest(file)}};
  }

  // The id is the JSON key of the entry, so a second spec with the same id would replace the
  // first.
  void source(const SourceSpec& s) {
    // The runtime is a C string; a plain == would compare addresses. Whatever is not "wasm" is
    // handled as a recipe.
    const bool wasm = std::string_view(s.runtime) == "wasm";
    // The wasm sources of a domain share one module: equal bytes give the same digest and file
    // name, so the map holds it once, and their config tells them apart. A recipe is read from the
    // file named after its id.
    const std::string file = wasm ? add("modules", "wasm", read_bytes(m_sources.plugins / "world_resolver.wasm"))
                                   : add("recipes", "json", read_bytes(m_sources.recipes / (std::string(s.id) + ".json")));
    Json entry = {{"kind", s.kind},
                  {"runtime", s.runtime},
                  {"version", "1.0.0"},
                  {"displayName", s.display_name},
                  {"description", s.description},
                  {"mediaTypes", s.media_types},
                  {"priority", s.priority},
                  {"enabled", s.enabled},
                  {"file", file},
                  {"sha256", digest(file)},
                  {"config", s.config}};
    if (s.required_decoder) entry["requiredDecoder"] = s.required_decoder;
    m_manifest["resolvers"][s.id] = std::move(entry);
  }

  Domain build() {
    m_domain.envelope = testkit::sign_manifest(m_key, m_sources.key_id, base::write_json(m_manifest));
    return std::move(m_domain);
  }

 private:
  // Names an artifact by its content: bytes with the digest <sha> become "recipes/<sha>.json".
  // Changed bytes therefore get a new address, and equal bytes added again land on the same entry.
  std::string add(const char* folder, const char* extension, std::string bytes) {
    // The digest has to be taken before the bytes are moved into the shared string below.
    const std::string sha = testkit::sha256_hex(bytes);
    const std::string file = fmt::format("{}/{}.{}", folder, sha, extension);
    m_digests[file] = sha;
    m_domain.artifacts[file] = std::make_shared<const std::string>(std::move(bytes));
    return file;
  }
  // Takes a name that add() returned; at() throws for any other.
  std::string digest(const std::string& file) const { return m_digests.at(file); }

  // Only a reference, so the sources must outlive the builder; the builders here are locals of
  // functions that receive the sources.
  const CatalogueSources& m_sources;
  testkit::TestKey m_key;
  Json m_manifest;
  Domain m_domain;
  std::map<std::string, std::string> m_digests;
};

Json site_config(const char* site) { return {{"site", site}}; }
Json api_config(const char* api) { return {{"api", api}}; }

// The id given to decoder() and the last field of "vevara" must stay the same string, since that
// field is the source's only link to its decoder.
Domain build_vod(const CatalogueSources& sources) {
  CatalogueBuilder b(sources, "vod");
  b.decoder("world-vault", "world_decoder.wasm");
  b.source({"dezo", "video", "recipe", {"movie", "tv"}, 10, "World embed",
            "Films and series from the world's embed pages", site_config("https://site.world.test")});
  b.source({"vevara", "video", "wasm", {"movie", "tv"}, 20, "World vault",
            "Encrypted streams that only the vault decoder opens", api_config("https://site.world.test/api/vevara"),
            "world-vault"});
  b.source({"poseidon", "video", "recipe", {"movie"}, 30, "World files", "Films as single MP4 files",
            site_config("https://site.world.test")});
  b.source({"rerezo", "video", "recipe", {"movie", "tv"}, 40, "World dramas", "Asian dramas from their show pages",
            Json::object()});
  b.source({"artemis_catalog", "html", "wasm", {"anime"}, 10, "World anime catalogue",
            "Searches and episode lists of the anime site", api_config("https://anime.world.test/api/artemis_catalog")});
  b.source({"artemis", "video", "wasm", {"anime"}, 10, "World anime", "Anime episodes by the site's own ids",
            api_config("https://anime.world.test/api/artemis")});
  b.source({"hades", "video", "wasm", {"anime"}, 20, "World anime by AniList id",
            "Anime episodes addressed by their AniList id", api_config("https://anime.world.test/api/hades")});
  // The nullptr fills required_decoder only so that the next position, enabled, can be set to
  // false.
  b.source({"hestia", "video", "recipe", {"anime"}, 30, "World anime (retired)", "A source switched off by its publisher",
            Json::object(), nullptr, false});
  return b.build();
}

// Registers no decoder. As a Domain of its own it holds its own copy of the resolver module and
// gets its own signature.
Domain build_sports(const CatalogueSources& sources) {
  CatalogueBuilder b(sources, "sports");
  b.source({"montu", "video", "wasm", {"sports"}, 10, "World arena", "Live events of the world's sports site",
            api_config("https://sports.world.test/api/montu")});
  b.source({"thoth", "video", "recipe", {"sports"}, 20, "World stadium", "Live events read from their embed pages",
            Json::object()});
  return b.build();
}

// HTTP wants an entity tag in quotes, so they are part of the value and take part in the
// comparison. 16 hex digits keep 64 bits of the digest.
std::string quoted_etag(std::string_view body) { return fmt::format("\"{}\"", testkit::sha256_hex(body).substr(0, 16)); }

// Computes the tag from the body on each call, so it follows the content without being stored. A
// request that names exactly this tag gets an empty 304 that repeats it; the others get the body.
FixtureResponse with_etag(const FixtureRequest& request, const std::string& body, std::string_view content_type) {
  const std::string etag = quoted_etag(body);
  // A missing header is an empty optional, which never equals one that holds a tag, so it leads to
  // the full reply.
  if (request.header("If-None-Match") == std::optional<std::string>(etag)) return FixtureResponse{304, {{"ETag", etag}}, ""};
  FixtureResponse r = text_reply(body, content_type);
  r.headers.emplace_back("ETag", etag);
  r.headers.emplace_back("Cache-Control", "public, max-age=60");
  return r;
}

// Writes one object per drama. Empty texts become null, so readers must take both a string and
// null under keys such as "description" and "network".
std::string drama_catalogue(const Content& content) {
  Json shows = Json::array();
  for (const auto& d : content.dramas()) {
    // The year of "bamboo-radio" passes through std::stoi, which throws on text that does not
    // begin with a number; without a numeric year there the Edge could not be built.
    Json s = {{"slug", d.slug},
              {"url", d.url()},
              {"type", d.type},
              {"title", d.title},
              {"originalTitle", nullptr},
              {"poster", fmt::format("https://images.world.test/drama/{}-poster.png", d.slug)},
              {"description", d.description.empty() ? Json(nullptr) : Json(d.description)},
              {"synopsis", d.synopsis.empty() ? Json(nullptr) : Json(d.synopsis)},
              {"genres", d.genres},
              // The catalogue writes some years as numbers; readers take any JSON value as text.
              {"year", d.slug == "bamboo-radio" ? Json(std::stoi(d.year)) : Json(d.year)},
              {"country", d.country},
              {"episodeCount", d.episode_count},
              {"duration", d.type == "Movie" ? Json("1 hr. 50 min.") : Json("60 min.")},
              {"director", nullptr},
              {"network", d.network.empty() ? Json(nullptr) : Json(d.network)},
              {"cast", Json::array({"Yuna Seo", "Chen Wei"})},
              {"sources", Json::array({{{"source", d.site}, {"url", d.url()}}})}};
    // Above zero the drama is linked to a TMDB title. Otherwise "tmdbId" is still written, as
    // null, so the key is present either way.
    if (d.tmdb_id > 0) {
      s["tmdbId"] = d.tmdb_id;
      // The flag is true for every type but "Movie". When no title has the id, the keys below stay
      // absent and only "tmdbId" is set.
      if (const Title* t = content.title(d.type != "Movie", d.tmdb_id)) {
        s["tmdbTitle"] = t->name;
        s["tmdbPoster"] = t->poster_path();
        s["tmdbBackdrop"] = t->backdrop_path();
        s["tmdbRating"] = t->vote;
        s["tmdbStatus"] = t->status;
      }
    } else {
      s["tmdbId"] = nullptr;
      // An unlinked show can still have a rating, taken from its own record instead of a title's
      // vote.
      if (!d.tmdb_rating.empty()) s["tmdbRating"] = d.tmdb_rating;
    }
    shows.push_back(std::move(s));
  }
  return shows.dump();
}

// The sports board: events around the present, some live, some to come.
std::string sports_feed() {
  // Times move in five-minute steps, so the feed (and its ETag) stays the same between steps.
  const std::int64_t now = now_ms() / 1000 / 300 * 300;
  struct Event {
    const char* id;
    const char* name;
    const char* category;
    const char* league;
    // Empty for an event without sides; this field alone decides whether both team names are
    // written.
    const char* team1;
    const char* team2;
    std::int64_t offset;  // seconds from now to the start
    int viewers;
  };
  static const Event kEvents[] = {
      {"northport-southbay", "Northport vs Southbay", "Football", "Harbour League", "Northport", "Southbay", -1800, 4210},
      {"lights-owls", "Lantern City Lights vs Meridian Owls", "Basketball", "NBA", "Lantern City Lights", "Meridian Owls",
       -600, 8800},
      {"salt-road-gp", "Grand Prix of the Salt Road", "Racing", "World Motor Series", "", "", 3 * 3600, 0},
      {"night-final", "Night Final: Amane vs Okafor", "Tennis", "World Tour", "M. Amane", "A. Okafor", 26 * 3600, 0},
      {"river-derby", "River Derby", "Football", "Harbour League", "Riverside", "Old Town", 2 * 3600, 0},
  };
  Json events = Json::array();
  for (const auto& e : kEvents) {
    // A start at or before now counts as live: -1800 gives true, 2 * 3600 gives false. Offsets are
    // relative to the moving clock, so an event keeps its state however long the world runs.
    const bool live = e.offset <= 0;
    Json sources = Json::array();
    sources.push_back({{"quality", "1080p"}, {"url", fmt::format("https://sports.world.test/embed/{}/1", e.id)},
                       {"live", live}, {"providerLabel", "World Arena"}});
    sources.push_back({{"quality", "HD 720p"}, {"url", fmt::format("https://sports.world.test/embed/{}/2", e.id)},
                       {"live", live}, {"providerLabel", "World Stadium"}});
    // The event id serves as channel name; the media host answers any name under /live, so an
    // event needs no entry there.
    sources.push_back({{"quality", "SD"}, {"url", fmt::format("https://media.world.test/live/{}/index.m3u8", e.id)},
                       {"live", live}, {"providerLabel", ""}});
    // The same address twice, once not live: the board keeps the live one.
    sources.push_back({{"quality", "1080p"}, {"url", fmt::format("https://sports.world.test/embed/{}/1", e.id)},
                       {"live", false}, {"providerLabel", "World Arena"}});
    // The start is in seconds: with now at 900000, an offset of -1800 gives 898200. The rounding
    // puts now up to 299 seconds behind the real clock. Viewers are null, not 0, before the start.
    Json event = {{"id", e.id},
                  {"name", e.name},
                  {"category", e.category},
                  {"league", e.league},
                  {"matchTimestamp", now + e.offset},
                  {"viewers", live ? Json(e.viewers) : Json(nullptr)},
                  {"sources", sources},
                  {"thumbnailUrl", fmt::format("https://images.world.test/sports/{}-backdrop.png", e.id)},
                  {"source", "world"},
                  {"streamKey", e.id},
                  {"board", "main"},
                  {"boards", Json::array({"main"})}};
    // Looks at the first character, since the table holds empty strings and no null;
    // "salt-road-gp" gets neither key.
    if (*e.team1) {
      event["team1Name"] = e.team1;
      event["team2Name"] = e.team2;
    }
    events.push_back(std::move(event));
  }
  return events.dump();
}

// Writes a header line, then for each channel its #EXTINF line, any player options and the
// address. The address must come last, as the lines before it describe the address that follows.
std::string iptv_playlist() {
  struct Channel {
    const char* id;
    const char* name;
    const char* group;  // empty: none
    bool logo;
    bool options;
  };
  static const Channel kChannels[] = {
      {"world-news", "World News", "News", true, false},       {"harbour-24", "Harbour 24", "News", true, false},
      {"arena-one", "Arena One", "Sports", true, true},         {"arena-two", "Arena Two", "Sports", true, false},
      {"kids-lantern", "Lantern Kids", "Kids", true, false},   {"tune-fm", "Tune FM Live", "Music", false, false},
      {"cinema-classic", "Cinema Classic", "Movies", true, false}, {"open-channel", "Open Channel", "", true, false},
  };
  std::string out = "#EXTM3U x-tvg-url=\"https://edge.world.test/iptv/guide.xml\"\n";
  // Counts in table order, from 1 for "world-news" to 8 for "open-channel"; the legacy entry gets
  // no number.
  int number = 1;
  for (const auto& c : kChannels) {
    // -1 is the customary duration of a stream without an end. There is no line break yet, because
    // the attributes and the title must share one line.
    out += fmt::format("#EXTINF:-1 tvg-id=\"{}\" tvg-name=\"{}\"", c.id, c.name);
    if (c.logo) out += fmt::format(" tvg-logo=\"https://images.world.test/logo/{}.png\"", c.id);
    // An empty group is written as an empty attribute, whereas a missing logo drops its attribute.
    out += fmt::format(" tvg-chno=\"{}\" group-title=\"{}\",{}\n", number++, c.group, c.name);
    if (c.options) {
      out += "#EXTVLCOPT:http-user-agent=WorldTV/1.0\n";
      out += "#EXTVLCOPT:http-referrer=https://world.test/\n";
    }
    out += fmt::format("https://media.world.test/live/{}/index.m3u8\n", c.id);
  }
  // An entry whose address the product cannot play: the parser skips it.
  out += "#EXTINF:-1 tvg-id=\"legacy\" group-title=\"News\",Legacy Feed\nrtmp://media.world.test/legacy\n";
  return out;
}

// Owns everything it serves and keeps no reference to the content or the sources. handle() changes
// no member.
class Edge final : public Service {
 public:
  Edge(const Content& content, const CatalogueSources& sources)
      : m_vod(build_vod(sources)), m_sports(build_sports(sources)), m_azn(drama_catalogue(content)),
        m_playlist(iptv_playlist()) {}

  FixtureResponse handle(const FixtureRequest& request) override {
    const auto s = path_segments(request.path);
    // A miss in here falls through instead of ending in a 404, because
    // /sports/playable-streams.json also begins with "sports" and is matched further down.
    if (s.size() >= 2 && (s[0] == "vod" || s[0] == "sports")) {
      const Domain& domain = s[0] == "vod" ? m_vod : m_sports;
      if (s.size() == 2 && s[1] == "manifest.json") return text_reply(domain.envelope, "application/json");
      // Cuts the domain and the slashes around it: for "/vod/recipes/x.json" that is 3 + 2 = 5
      // characters, which leaves "recipes/x.json", the form of the artifact keys.
      const std::string file = request.path.substr(s[0].size() + 2);
      const auto it = domain.artifacts.find(file);
      if (it != domain.artifacts.end()) {
        return bytes_reply(it->second, file.ends_with(".wasm") ? "application/wasm" : "application/json");
      }
    }
    if (request.path == "/azn/catalog.json") return with_etag(request, m_azn, "application/json");
    // The board is made afresh, so its live events stay live whenever it is asked.
    if (request.path == "/sports/playable-streams.json") return with_etag(request, sports_feed(), "application/json");
    if (request.path == "/iptv/playlist.m3u8") return text_reply(m_playlist, "application/x-mpegurl");
    return not_found();
  }

 private:
  Domain m_vod, m_sports;
  std::string m_azn, m_playlist;
};

}  // namespace

std::unique_ptr<Service> make_edge(const Content& content, const CatalogueSources& catalogue) {
  return std::make_unique<Edge>(content, catalogue);
}

}  // namespace tavro::world
