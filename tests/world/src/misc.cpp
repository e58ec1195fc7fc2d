// The smaller services of the world: the two skip-time services, the update site and the video site.
#include "services.hpp"

#include <openssl/sha.h>

#include <fmt/format.h>

namespace tavro::world {

namespace {

// IntroDB keyed by TMDB id (with season and episode for series) and AniSkip keyed by MyAnimeList id
// and episode. Segments lie within the world's 12-second clips.
class SkipTimes final : public Service {
 public:
  explicit SkipTimes(const Content& content) : m_content(content) {}

  // The host is matched by prefix, so a port after the name does not matter. A known host with
  // another path falls through to the shared 404. The two services take their keys from different
  // places: the first reads query parameters, the second reads path segments.
  FixtureResponse handle(const FixtureRequest& request) override {
    const std::string host = request.header("Host").value_or("");
    const Query query(request.target);
    const auto s = path_segments(request.path);
    if (host.starts_with("introdb.") && request.path == "/v2/media") {
      const auto id = query.integer("tmdb_id");
      const auto season = query.integer("season");
      const auto episode = query.integer("episode");
      // Having a season is what makes this a series lookup; an episode number alone still looks
      // for a film. A missing or non-numeric id leaves the pointer null and ends in the 404 below.
      const Title* t = id ? m_content.title(season.has_value(), static_cast<int>(*id)) : nullptr;
      if (!t) return json_reply({{"error", "not found"}}, 404);
      if (!t->tv) {
        // The two segments use different units: the intro runs from 1000 to 4000 milliseconds, the
        // credits from 10 to 12 seconds. The field names tell them apart, so keep each name with
        // its unit.
        return json_reply({{"tmdb_id", t->id}, {"intro", {{"start_ms", 1000}, {"end_ms", 4000}}},
                           {"credits", {{"start", 10}, {"end", 12}}}});
      }
      // Series answer a list over several episodes; the product keeps the one it asked for.
      Json list = Json::array();
      // The list holds the requested episode and the one after it: episode 3 gives entries 3 and
      // 4, and no episode gives 1 and 2. The reader therefore has to match on the episode field.
      const long long first = episode.value_or(1);
      for (long long e = first; e <= first + 1; ++e) {
        // Each entry mixes three notations: plain seconds for the recap, milliseconds for the
        // intro and seconds written as strings for the credits. A reader has to cope with all of
        // them to get every segment.
        list.push_back({{"season", season.value_or(1)},
                        {"episode", e},
                        {"segments", Json::array({{{"type", "recap"}, {"start", 0.5}, {"end", 1.5}},
                                                  {{"type", "intro"}, {"start_ms", 2000}, {"end_ms", 5000}},
                                                  {{"type", "credits"}, {"start", "10.0"}, {"end", "11.9"}}})}});
      }
      return json_reply(list);
    }
    // The path carries both keys, so /v2/skip-times/100/2 asks for MyAnimeList id 100, episode 2.
    // The length check comes first because the later conditions and lines index up to s[3].
    if (host.starts_with("aniskip.") && s.size() == 4 && s[0] == "v2" && s[1] == "skip-times") {
      const auto mal = to_integer(s[2]);
      const auto episode = to_integer(s[3]);
      const Anime* a = mal ? m_content.anime_by_mal(static_cast<int>(*mal)) : nullptr;
      // The tests run left to right, so neither the show nor the episode is dereferenced before it
      // is known to exist. The refusal repeats its status in the body as statusCode, as the
      // success reply does.
      if (!a || !episode || *episode > a->aired_episodes()) {
        return json_reply({{"found", false}, {"results", Json::array()}, {"message", "No skip times found"}, {"statusCode", 404}}, 404);
      }
      // The ending comes before the opening, so results are not in time order and must be picked
      // by skipType. Times are in seconds: 1.0 to 4.0 for the opening and 8.5 to 11.5 for the
      // ending, both inside the 12.0 episode length.
      return json_reply({{"found", true},
                         {"results", Json::array({{{"interval", {{"startTime", 8.5}, {"endTime", 11.5}}},
                                                   {"skipType", "ed"}, {"skipId", "world-ed"}, {"episodeLength", 12.0}},
                                                  {{"interval", {{"startTime", 1.0}, {"endTime", 4.0}}},
                                                   {"skipType", "op"}, {"skipId", "world-op"}, {"episodeLength", 12.0}}})},
                         {"message", "Successfully found skip times"},
                         {"statusCode", 200}});
    }
    return not_found();
  }

 private:
  // Held by reference, so the content must outlive the service.
  const Content& m_content;
};

// Two digits are written for each byte, with a leading zero where needed (10 becomes "0a"), so the
// result is 64 lowercase characters long. Without the padding, different digests could give the
// same text and the length would vary.
std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  std::string out;
  for (unsigned char c : digest) out += fmt::format("{:02x}", c);
  return out;
}

// /version.json names the installed version (nothing to do) unless the world offers an update, which
// it then serves as a small package with its real digest.
class UpdateSite final : public Service {
 public:
  // The package is built once and shared as constant bytes. The manifest's digest and size and the
  // served download all come from this one string, so changing its text keeps them in agreement.
  UpdateSite(std::string installed, bool offer) : m_installed(std::move(installed)), m_offer(offer) {
    m_package = std::make_shared<const std::string>(
        "TavroTV world test package. This file is served by the fixture world in place of an installer.\n");
  }

  FixtureResponse handle(const FixtureRequest& request) override {
    if (request.path == "/version.json") {
      // The build number follows a plus sign: "1.6.0+12" splits into version "1.6.0" and build 12.
      // Without a plus, find returns npos, the whole string is the version and the build is 1.
      // Text after the plus must begin with a number, because std::stoi throws otherwise.
      const std::string version = m_installed.substr(0, m_installed.find('+'));
      const auto plus = m_installed.find('+');
      const int build = plus == std::string::npos ? 1 : std::stoi(m_installed.substr(plus + 1));
      // An offer raises the build by one, so an installed build 12 is answered with 13. Without an
      // offer the version and build repeat the installed ones and the changelog is empty.
      Json manifest = {{"version", m_offer ? "1.7.0" : version},
                       {"buildNumber", m_offer ? build + 1 : build},
                       {"changelog", m_offer ? "A release of the test world: new stages, faster starts." : ""},
                       {"publishedAt", "2026-01-20T00:00:00Z"},
                       {"tag", m_offer ? "v1.7.0" : "v" + version}};
      Json platforms = Json::object();
      // Both platforms are listed whether or not there is an offer; the fields above tell the two
      // cases apart. They share the same bytes, so their digest and size are equal and only the
      // file name and address differ.
      for (const char* platform : {"windows", "linux"}) {
        const std::string file = fmt::format("TavroTV-1.7.0-{}-setup.exe", platform);
        platforms[platform] = {{"url", "https://downloads.world.test/packages/" + file},
                               {"sha256", sha256_hex(*m_package)},
                               {"size", m_package->size()},
                               {"filename", file}};
      }
      manifest["platforms"] = platforms;
      FixtureResponse r = json_reply(manifest);
      r.headers.emplace_back("Cache-Control", "no-cache");
      return r;
    }
    // Only the start and end of the path are checked, so both platform names lead to the same
    // package. The reply shares the stored string instead of copying it.
    if (request.path.starts_with("/packages/") && request.path.ends_with("-setup.exe")) {
      return bytes_reply(m_package, "application/octet-stream");
    }
    // The download site's home page (the share dialog's QR code) and its short link.
    if (request.path == "/" || request.path == "/apk") {
      return text_reply("<!doctype html><title>Get TavroTV | World downloads</title><h1>Get TavroTV</h1>"
                        "<a href=\"/packages/TavroTV-1.7.0-linux-setup.exe\">Download</a>",
                        "text/html; charset=utf-8");
    }
    return not_found();
  }

 private:
  std::string m_installed;
  bool m_offer;
  std::shared_ptr<const std::string> m_package;
};

// The video site's trailer pages, and the community pages the settings link to.
class VideoSite final : public Service {
 public:
  // The chat host is checked before the path, so it answers every path with the community page.
  // Other hosts serve only /watch, and a missing or empty v still gives a page, titled with "?".
  FixtureResponse handle(const FixtureRequest& request) override {
    if (request.header("Host").value_or("").starts_with("chat.")) {
      return text_reply("<!doctype html><title>TavroTV community | World chat</title><h1>TavroTV community</h1>",
                        "text/html; charset=utf-8");
    }
    if (request.path != "/watch") return not_found();
    const std::string key = Query(request.target).value("v");
    return text_reply(fmt::format("<!doctype html><title>Trailer {0} | World video</title><h1>Trailer {0}</h1><video></video>",
                                  key.empty() ? "?" : key),
                      "text/html; charset=utf-8");
  }
};

}  // namespace

// The service keeps a reference to the content, so the caller must keep it alive for as long as
// the service is used.
std::unique_ptr<Service> make_skip_times(const Content& content) { return std::make_unique<SkipTimes>(content); }
std::unique_ptr<Service> make_update_site(const std::string& installed_version, bool offer_update) {
  return std::make_unique<UpdateSite>(installed_version, offer_update);
}
std::unique_ptr<Service> make_video_site() { return std::make_unique<VideoSite>(); }

}  // namespace tavro::world
