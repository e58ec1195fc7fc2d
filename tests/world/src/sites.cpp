// The source sites of the world, which the catalogue's recipes scrape and whose APIs the world's
// WebAssembly resolver calls:
//   site.world.test    film and series embed pages (dezo), the MP4 API (poseidon), the vault
//                            API (vevara: AES-128 streams behind the world's decoder)
//   drama.world.test   Asian-drama show pages (rerezo)
//   anime.world.test   the anime site's API: catalogue (artemis_catalog), streams by the site's
//                            own ids (artemis) and by AniList id (hades)
//   sports.world.test  event embed pages (thoth) and the arena API (montu)
// Every title of the world plays, except the film still in post-production; dubbed anime episodes
// exist only for the shows that have a dub.
#include "services.hpp"

#include <fmt/format.h>

#include "tavro/base/base64.hpp"

namespace tavro::world {

namespace {

constexpr const char* kMedia = "https://media.world.test";

// Accepts a JSON integer or a string holding one, so 7 and "7" are equal. Fractions, booleans,
// null and non-numeric strings count as missing.
std::optional<long long> int_param(const Json& params, const char* key) {
  const auto it = params.find(key);
  if (it == params.end()) return std::nullopt;
  if (it->is_number_integer()) return it->get<long long>();
  if (it->is_string()) return to_integer(it->get<std::string>());
  return std::nullopt;
}

// The counterpart for text: an integer is written out as digits, and other types give an empty
// string, just as a missing key does.
std::string text_param(const Json& params, const char* key) {
  const auto it = params.find(key);
  if (it == params.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number_integer()) return std::to_string(it->get<long long>());
  return {};
}

FixtureResponse html(std::string body) { return text_reply(std::move(body), "text/html; charset=utf-8"); }

// Answers for four source sites from one object, choosing the site by host name and then the page
// or API by path segments. Each reply points at an address on the media host instead of carrying
// video itself. The site methods are const and the object holds nothing but a reference to the
// content, so requests do not affect one another.
class Sites final : public Service {
 public:
  explicit Sites(const Content& content) : m_content(content) {}

  FixtureResponse handle(const FixtureRequest& request) override {
    const std::string host = request.header("Host").value_or("");
    // The port is cut off before the exact comparison, so "site.world.test:8443" still matches.
    // Without a colon, find returns npos and the whole host is kept.
    const std::string name = host.substr(0, host.find(':'));
    const auto s = path_segments(request.path);
    if (name == "site.world.test") return film_site(request, s);
    if (name == "drama.world.test") return drama_site(request, s);
    if (name == "anime.world.test") return anime_site(request, s);
    if (name == "sports.world.test") return sports_site(request, s);
    return not_found();
  }

 private:
  // A film or series of the world that has something to play for these parameters.
  const Title* playable(const Json& params) const {
    const auto id = int_param(params, "tmdbId");
    if (!id) return nullptr;
    // The mere presence of a season or episode key selects the series lookup, whatever its value.
    // A film request must therefore leave both keys out.
    const bool episode = params.contains("season") || params.contains("episode");
    const Title* t = m_content.title(episode, static_cast<int>(*id));
    if (!t || t->status == "Post Production" || t->status == "In Production") return nullptr;
    return t;
  }

  // Builds the stream address with the title's identity in its query. Series 5, season 2, episode
  // 3 gives /hls/feature/master.m3u8?tv=5&s=2&e=3 on the media host; a missing season or episode
  // becomes 1, and a film carries only its id.
  static std::string feature_url(const Title& t, const Json& params) {
    std::string url = fmt::format("{}/hls/feature/master.m3u8?{}={}", kMedia, t.tv ? "tv" : "movie", t.id);
    if (t.tv) url += fmt::format("&s={}&e={}", int_param(params, "season").value_or(1), int_param(params, "episode").value_or(1));
    return url;
  }

  FixtureResponse film_site(const FixtureRequest& request, const std::vector<std::string>& s) const {
    const Query query(request.target);
    if (s.size() == 1 && s[0] == "embed") {
      // The parameters arrive as JSON inside the q value. A missing or malformed q parses to a
      // discarded value, which fails the is_object test and ends in the 404 page instead of an
      // exception.
      const Json params = Json::parse(query.value("q"), nullptr, false);
      const Title* t = params.is_object() ? playable(params) : nullptr;
      if (!t) return text_reply("<!doctype html><title>Not found</title><p>Nothing to play.</p>", "text/html", 404);
      // The stream address is not readable in the page: it sits Base64-encoded in the data-stream
      // attribute, so whoever scrapes the page must decode it first.
      return html(fmt::format("<!doctype html><html><head><title>{} | World embed</title></head><body>"
                              "<div id=\"player\" class=\"player\" data-stream=\"{}\"></div>"
                              "<script src=\"/player.js\"></script></body></html>",
                              t->name, base::base64_encode(feature_url(*t, params))));
    }
    if (s.size() == 2 && s[0] == "api" && s[1] == "poseidon") {
      const Json params = Json::parse(query.value("q"), nullptr, false);
      const Title* t = params.is_object() ? playable(params) : nullptr;
      // This API has files for films only, so a series gets the same 404 as an unknown title.
      if (!t || t->tv) return json_reply({{"error", "no file for this title"}}, 404);
      return json_reply({{"data", {{"mp4", fmt::format("{}/mp4/feature.mp4?movie={}", kMedia, t->id)}, {"size", "240p"}}}});
    }
    // Unlike the two GET-style lookups above, the parameters come from the request body. Another
    // method on this path falls through to the final 404.
    if (s.size() == 2 && s[0] == "api" && s[1] == "vevara" && request.method == "POST") {
      const Json params = json_body(request);
      const Title* t = params.is_object() ? playable(params) : nullptr;
      if (!t) return json_reply({{"error", "no stream for this title"}}, 404);
      std::string url = fmt::format("{}/vault/master.m3u8?{}={}", kMedia, t->media_type(), t->id);
      const Json headers = {{"Referer", "https://site.world.test/"}};
      // The two reply shapes name the decoder differently: a variant list carries a flat
      // proxyDecoderId in each entry, while the single stream nests decoderId under proxy. Both
      // use the same address, headers and decoder name, so change them together.
      if (params.value("mode", "") == "variants") {
        return json_reply(Json::array({{{"url", url},
                                        {"headers", headers},
                                        {"height", 240},
                                        {"declaredBandwidthBps", 380000},
                                        {"proxyDecoderId", "world-vault"}}}));
      }
      return json_reply({{"url", url}, {"headers", headers}, {"proxy", {{"decoderId", "world-vault"}}}});
    }
    if (s.empty()) return html("<!doctype html><title>World embed</title><h1>World embed</h1>");
    return not_found();
  }

  // The path is exactly site and slug, and both must match the same drama, so a slug requested
  // under another site is a 404.
  FixtureResponse drama_site(const FixtureRequest& request, const std::vector<std::string>& s) const {
    if (s.size() != 2) return not_found();
    for (const auto& d : m_content.dramas()) {
      if (d.site != s[0] || d.slug != s[1]) continue;
      const Json params = Json::parse(Query(request.target).value("q"), nullptr, false);
      // The episode is optional: without a usable q or episode field the page plays episode 1.
      const long long episode = params.is_object() ? int_param(params, "episode").value_or(1) : 1;
      // The doubled braces are fmt escapes that print single ones, giving a script with a player
      // object whose file field holds the stream address.
      return html(fmt::format("<!doctype html><title>{}</title><h1>{}</h1><script>var player = {{ file: \"{}/hls/feature/"
                              "master.m3u8?drama={}&e={}\", type: \"hls\" }};</script>",
                              d.title, d.title, kMedia, d.slug, episode));
    }
    return not_found();
  }

  // Looks a show up by the animeId parameter, read as text so that a number and its string form
  // work alike. By AniList id the text must be a whole number; otherwise it is taken as the site's
  // own slug. Null means no such show.
  const Anime* anime_of(const Json& params, bool by_anilist_id) const {
    const std::string id = text_param(params, "animeId");
    if (by_anilist_id) {
      const auto n = to_integer(id);
      return n ? m_content.anime(static_cast<int>(*n)) : nullptr;
    }
    return m_content.anime_by_slug(id);
  }

  FixtureResponse anime_site(const FixtureRequest& request, const std::vector<std::string>& s) const {
    if (s.size() == 2 && s[0] == "api" && request.method == "POST") {
      const Json params = json_body(request);
      // Past this check the parameters are known to be an object, which the later value() calls
      // need because they throw on any other JSON type. Malformed JSON and valid non-objects such
      // as arrays both get the 400.
      if (!params.is_object()) return json_reply({{"error", "expected JSON"}}, 400);
      const std::string mode = params.value("mode", "");
      if (s[1] == "artemis_catalog") return anime_catalogue(params, mode);
      // The two stream APIs share one method and differ only in how they read animeId: hades takes
      // AniList ids and artemis takes slugs.
      if (s[1] == "artemis" || s[1] == "hades") return anime_stream(params, mode, s[1] == "hades");
    }
    if (s.size() == 3 && s[0] == "watch") return html("<!doctype html><title>World anime</title><video></video>");
    if (s.empty()) return html("<!doctype html><title>World anime</title><h1>World anime</h1>");
    return not_found();
  }

  // Supplies the slugs that the slug-based stream lookup expects: a search turns a title into a
  // slug, and the episode list takes that slug as animeId. An unknown mode is a 400.
  FixtureResponse anime_catalogue(const Json& params, const std::string& mode) const {
    if (mode == "searchBestMatch") {
      std::string title = params.value("title", "");
      for (char& c : title) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      for (const auto& a : m_content.anime()) {
        std::string romaji = a.romaji, english = a.english;
        for (char& c : romaji) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (char& c : english) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Despite the mode's name, a match must equal the romaji or English title in full,
        // ignoring ASCII case. The first matching show wins, and an empty title never matches.
        if (!title.empty() && (title == romaji || title == english)) {
          return json_reply({{"id", a.slug()}, {"title", a.display_title()}, {"score", 1.0}});
        }
      }
      // No match is still a 200 with a null id, so callers must test the id and not the status.
      return json_reply({{"id", nullptr}});
    }
    if (mode == "fetchEpisodes") {
      const Anime* a = anime_of(params, false);
      // An unknown show gives an empty list with status 200, where the stream API below answers
      // 404.
      if (!a) return json_reply(Json::array());
      Json episodes = Json::array();
      // Lists aired episodes only, numbered from 1, which is the same range the stream method
      // accepts. A show with slug "x" and two aired episodes gives "x-ep-1" and "x-ep-2".
      for (int e = 1; e <= a->aired_episodes(); ++e) {
        episodes.push_back({{"id", fmt::format("{}-ep-{}", a->slug(), e)}, {"number", e},
                            {"title", fmt::format("Episode {}", e)}, {"isFiller", false}});
      }
      return json_reply(episodes);
    }
    return json_reply({{"error", "unknown mode"}}, 400);
  }

  FixtureResponse anime_stream(const Json& params, const std::string& mode, bool by_anilist_id) const {
    const Anime* a = anime_of(params, by_anilist_id);
    const auto episode = int_param(params, "episodeNumber");
    // The null tests come first so that the range test can dereference both. With five aired
    // episodes, 1 to 5 pass and 0 and 6 are refused.
    if (!a || !episode || *episode < 1 || *episode > a->aired_episodes()) {
      return json_reply({{"error", "episode not found"}}, 404);
    }
    // The mode field has two uses. "variants" asks for the list form and takes the audio from
    // audioMode; any other non-empty mode is itself the audio choice, so mode "dub" means dubbed.
    // The default is "sub" in both cases.
    const std::string audio = mode == "variants" ? params.value("audioMode", "sub") : mode.empty() ? "sub" : mode;
    if (audio == "dub" && !a->dub) return json_reply({{"error", "no dub for this show"}}, 404);
    // The address uses the show's own id even when the request named it by slug, so both APIs lead
    // to the same stream.
    const std::string url = fmt::format("{}/hls/anime/master.m3u8?anime={}&ep={}&audio={}", kMedia, a->id, *episode, audio);
    const Json headers = {{"Referer", "https://anime.world.test/"}};
    // The list form adds height, bandwidth and the MyAnimeList id; the plain form has only the
    // address and headers.
    if (mode == "variants") {
      return json_reply(Json::array({{{"url", url}, {"headers", headers}, {"height", 360},
                                      {"declaredBandwidthBps", 600000}, {"malId", a->id_mal}}}));
    }
    return json_reply({{"url", url}, {"headers", headers}});
  }

  FixtureResponse sports_site(const FixtureRequest& request, const std::vector<std::string>& s) const {
    // The middle segment names the event and goes into the stream address. A third segment must be
    // there, but its content is not used.
    if (s.size() == 3 && s[0] == "embed") {
      const std::string stream = fmt::format("{}/live/{}/index.m3u8", kMedia, s[1]);
      return html(fmt::format("<!doctype html><title>{} | World arena</title><video controls autoplay>"
                              "<source src=\"{}\" type=\"application/x-mpegURL\"></video>",
                              s[1], stream));
    }
    if (s.size() == 2 && s[0] == "api" && s[1] == "montu" && request.method == "POST") {
      const Json params = json_body(request);
      const std::string embed = params.is_object() ? params.value("embedUrl", "") : "";
      const std::string prefix = "https://sports.world.test/embed/";
      const bool ours = embed.starts_with(prefix);
      if (params.value("mode", "") == "canResolve") return json_reply({{"canResolve", ours}});
      // A canResolve request has already been answered with true or false, so a foreign page is an
      // error only when a stream is asked for.
      if (!ours) return json_reply({{"error", "not an arena page"}}, 404);
      // Takes the text between the 32-character prefix and the next slash: in ".../embed/ev1/2"
      // the slash is at 35, so three characters give "ev1". Without a further slash the count is
      // far too large, and substr stops at the end of the string. The result matches the stream
      // address in the embed page.
      const std::string event = embed.substr(prefix.size(), embed.find('/', prefix.size()) - prefix.size());
      return json_reply({{"url", fmt::format("{}/live/{}/index.m3u8", kMedia, event)},
                         {"headers", {{"Referer", "https://sports.world.test/"}}}});
    }
    return not_found();
  }

  const Content& m_content;
};

}  // namespace

// The content is kept by reference and must outlive the returned service.
std::unique_ptr<Service> make_sites(const Content& content) { return std::make_unique<Sites>(content); }

}  // namespace tavro::world
