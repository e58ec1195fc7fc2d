// AniList of the world: its GraphQL endpoint answering the operations the product sends (browse,
// search, airing schedule, details, id look-up, the viewer's list collection, saving and deleting list
// entries). The operation is recognised by its root field; the answer carries the fields the product
// selects (a superset where that is simpler, as a GraphQL server with a wider selection would).
#include "services.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

#include <fmt/format.h>

namespace tavro::world {

namespace {

// Only ASCII letters change. The bytes of multi-byte UTF-8 characters pass through untouched, so
// Japanese titles come out as they went in.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// AniList answers null, not an empty string, for a title or season it does not have. The content
// stores such gaps as empty strings.
Json nullable(const std::string& text) { return text.empty() ? Json(nullptr) : Json(text); }

// The root field of an operation: the first name inside its outermost selection ("Page", "Media", ...).
std::string root_field(std::string_view query) {
  // For "query ($id: Int) { Media(id: $id) { id } }" the first brace is the one before Media, and
  // the name ends at the parenthesis, which gives "Media". The query's outermost selection must
  // therefore hold the first brace in the text, and an alias would be returned in place of the
  // field's name. Text without a brace gives an empty string, which handle() answers as an unknown
  // operation.
  const auto open = query.find('{');
  if (open == std::string_view::npos) return {};
  std::size_t at = open + 1;
  while (at < query.size() && std::isspace(static_cast<unsigned char>(query[at]))) ++at;
  std::size_t end = at;
  while (end < query.size() && (std::isalnum(static_cast<unsigned char>(query[end])) || query[end] == '_')) ++end;
  return std::string(query.substr(at, end - at));
}

// Catalogue answers are built from the constant content on each request and take no lock. The
// viewer's list is the one thing that changes after construction: it starts as a copy of the
// content's list, and saves and deletions touch that copy only, so a new instance starts from the
// fixture again.
class AniList final : public Service {
 public:
  explicit AniList(const Content& content) : m_content(content) {
    // Seeded entries count as updated one hour before construction, so an entry saved later
    // carries a newer updatedAt than the untouched ones. A seed entry lacking one of these keys
    // makes the constructor throw.
    const std::int64_t now = now_ms() / 1000;
    for (const auto& e : content.anime_list()) {
      m_list[e.at("mediaId").get<int>()] = {e.at("id").get<int>(), e.at("status").get<std::string>(),
                                           e.at("score").get<double>(), e.at("progress").get<int>(),
                                           e.at("repeat").get<int>(), now - 3600};
    }
  }

  // The checks run from the outside in: method, body, root field, then the token for the
  // operations that need one. A failure answers at once with a GraphQL style errors array, and its
  // HTTP status repeats the status inside the error.
  FixtureResponse handle(const FixtureRequest& request) override {
    if (request.method != "POST") return json_reply({{"errors", {{{"message", "Only POST is supported"}, {"status", 405}}}}}, 405);
    const Json body = json_body(request);
    // The order of these tests matters: reading a missing key from a constant Json object is
    // undefined, so contains() has to come before the look-up. The later body.value() call also
    // throws on anything but an object.
    if (!body.is_object() || !body.contains("query") || !body["query"].is_string()) {
      return json_reply({{"data", nullptr}, {"errors", {{{"message", "Must provide query string."}, {"status", 400}}}}}, 400);
    }
    const std::string query = body["query"];
    const Json variables = body.value("variables", Json::object());
    // Both sides are compared as optionals, so an empty one never equals the expected token and
    // needs no separate test.
    const bool authorised = bearer(request) == std::optional<std::string>(Accounts::kAniListToken);
    const std::string root = root_field(query);

    // These four roots belong to the signed-in viewer and share a single token check before they
    // are dispatched. Page and Media below are answered without a token. A new operation on the
    // viewer's data has to be added to this condition as well as to the dispatch inside it.
    if (root == "MediaListCollection" || root == "SaveMediaListEntry" || root == "DeleteMediaListEntry" ||
        root == "Viewer") {
      if (!authorised) {
        return json_reply({{"data", nullptr}, {"errors", {{{"message", "Invalid token"}, {"status", 400}}}}}, 400);
      }
      if (root == "SaveMediaListEntry") return save_entry(variables);
      if (root == "DeleteMediaListEntry") return delete_entry(variables);
      if (root == "MediaListCollection") return collection();
      return json_reply({{"data", {{"Viewer", viewer()}}}});
    }
    // Two operations share the root Page, so the nested field tells them apart. The name is
    // searched for in the whole query text, which means that a browse query must not mention
    // airingSchedules anywhere.
    if (root == "Page") {
      return query.find("airingSchedules") != std::string::npos ? airing(variables) : page(variables);
    }
    // The presence of the id variable makes the choice, even when its value is null. In that case
    // details() answers Not Found and no title search takes place.
    if (root == "Media") return variables.contains("id") ? details(variables) : lookup(variables);
    return json_reply({{"data", nullptr}, {"errors", {{{"message", "Unknown operation"}, {"status", 400}}}}}, 400);
  }

 private:
  // An id of 0 marks an entry that has just been created, and save_entry() relies on this to know
  // when to assign one. The score is on the 0 to 10 scale and updated_at is in seconds.
  struct Entry {
    int id = 0;
    std::string status;
    double score = 0;
    int progress = 0, repeat = 0;
    std::int64_t updated_at = 0;
  };

  static std::string cover(const Anime& a, std::string_view size) {
    return fmt::format("https://images.world.test/anilist/cover/{}-{}.png", a.id, size);
  }

  // Seconds from now to the next episode of a releasing show: within the week, the same every run.
  static std::int64_t next_airing(const Anime& a) {
    // The remainder lies between 0 and 159, so the offset is 1 to 160 hours and stays below the
    // 168 hours of a week. A hash of 325 leaves 5, which puts the episode 6 hours ahead. The
    // offset depends on the title alone, while the resulting time moves along with the clock from
    // call to call.
    const std::int64_t now = now_ms() / 1000;
    return now + 3600 * (1 + static_cast<std::int64_t>(stable_hash(a.romaji) % 160));
  }

  Json next_episode(const Anime& a) const {
    // Both conditions are needed: the episode number is dereferenced below, and a show that is not
    // releasing has no airing to announce even if the data gives it a number.
    if (a.status != "RELEASING" || !a.next_episode) return nullptr;
    const std::int64_t at = next_airing(a);
    return {{"episode", *a.next_episode}, {"airingAt", at}, {"timeUntilAiring", at - now_ms() / 1000}};
  }

  // Builds the media object at two depths. Lists, schedules and nested shows take the short form;
  // only details() asks for the full one. Related and recommended shows are always nested with
  // full set to false, because two shows that name each other would otherwise recurse without end.
  Json media(const Anime& a, bool full) const {
    // Unknown values are sent as null. For the year and the duration 0 means unknown, whereas
    // score and episode count are optionals, so a real 0 would survive there. The colour keeps the
    // low 24 bits of the title's hash, padded to six digits: 0xab12 becomes "#00ab12", and a show
    // has the same colour in every run.
    Json j = {{"id", a.id},
              {"idMal", a.id_mal},
              {"type", "ANIME"},
              {"title", {{"romaji", a.romaji}, {"english", nullable(a.english)}, {"native", nullable(a.native)},
                         {"userPreferred", a.romaji}}},
              {"coverImage", {{"extraLarge", cover(a, "xl")}, {"large", cover(a, "l")}, {"medium", cover(a, "m")},
                              {"color", fmt::format("#{:06x}", stable_hash(a.romaji) & 0xffffff)}}},
              // One show has no banner, so the poster stands in for it.
              {"bannerImage", a.id == 5105 ? Json(nullptr)
                                           : Json(fmt::format("https://images.world.test/anilist/banner/{}.png", a.id))},
              {"description", a.description},
              {"genres", a.genres},
              {"seasonYear", a.season_year == 0 ? Json(nullptr) : Json(a.season_year)},
              {"season", nullable(a.season)},
              {"averageScore", a.average_score ? Json(*a.average_score) : Json(nullptr)},
              {"popularity", a.popularity},
              {"trending", a.trending},
              {"status", a.status},
              {"format", a.format},
              {"episodes", a.episodes ? Json(*a.episodes) : Json(nullptr)},
              {"duration", a.duration == 0 ? Json(nullptr) : Json(a.duration)},
              {"isAdult", false},
              {"nextAiringEpisode", next_episode(a)}};
    if (!full) return j;
    Json streaming = Json::array();
    // Episodes are numbered from 1, and the watch link uses the same slug that
    // Content::anime_by_slug() resolves.
    for (int e = 1; e <= a.streaming; ++e) {
      streaming.push_back({{"title", fmt::format("Episode {} - {}", e, a.display_title())},
                           {"thumbnail", fmt::format("https://images.world.test/anilist/thumb/{}-{}.png", a.id, e)},
                           {"url", fmt::format("https://anime.world.test/watch/{}/{}", a.slug(), e)},
                           {"site", "World"}});
    }
    j["streamingEpisodes"] = streaming;
    j["trailer"] = a.trailer.empty() ? Json(nullptr) : Json({{"id", a.trailer}, {"site", "youtube"}});
    Json studios = Json::array();
    for (const auto& s : a.studios) studios.push_back({{"name", s}});
    j["studios"] = {{"nodes", studios}};
    Json relations = Json::array();
    for (const auto& [id, type] : a.relations) {
      // A relation whose id is not in the content is left out, so every edge sent has a node.
      if (const Anime* other = m_content.anime(id)) relations.push_back({{"relationType", type}, {"node", media(*other, false)}});
    }
    j["relations"] = {{"edges", relations}};
    Json characters = Json::array();
    int n = 0;
    for (const auto& [name, voice] : a.characters) {
      // The position, counted from 1, gives both the role and the ids: only the first character is
      // MAIN. For show 5105 the second character gets id 510502 and its voice actor 5105002.
      // Character ids stay distinct between shows as long as none has 100 characters or more.
      ++n;
      characters.push_back(
          {{"role", n == 1 ? "MAIN" : "SUPPORTING"},
           {"node", {{"id", a.id * 100 + n},
                     {"name", {{"full", name}}},
                     {"image", {{"large", fmt::format("https://images.world.test/anilist/character/{}-{}.png", a.id, n)}}}}},
           {"voiceActors", {{{"id", a.id * 1000 + n},
                             {"name", {{"full", voice}}},
                             {"image", {{"large", fmt::format("https://images.world.test/anilist/character/va-{}-{}.png", a.id, n)}}}}}}});
    }
    j["characters"] = {{"edges", characters}};
    Json recommendations = Json::array();
    for (int id : a.recommendations) {
      if (const Anime* other = m_content.anime(id)) recommendations.push_back({{"mediaRecommendation", media(*other, false)}});
    }
    j["recommendations"] = {{"nodes", recommendations}};
    return j;
  }

  // Filters the whole catalogue, sorts what is left and cuts out one page. The filters add up, so
  // a show must pass each one that is given. Genre, year, season and format are ignored when
  // absent or of another JSON type, which lets a client send null for a filter that is not in use.
  FixtureResponse page(const Json& v) const {
    std::vector<const Anime*> list;
    const std::string search = lower(v.value("search", ""));
    for (const auto& a : m_content.anime()) {
      // An empty search accepts every show. The native title is compared with the search text as
      // it was sent, while the two Latin titles are compared in lower case.
      if (!search.empty() && lower(a.romaji).find(search) == std::string::npos &&
          lower(a.english).find(search) == std::string::npos && a.native.find(v.value("search", "")) == std::string::npos) {
        continue;
      }
      if (v.contains("genre") && v["genre"].is_string() &&
          std::find(a.genres.begin(), a.genres.end(), v["genre"].get<std::string>()) == a.genres.end()) {
        continue;
      }
      if (v.contains("seasonYear") && v["seasonYear"].is_number() && v["seasonYear"].get<int>() != a.season_year) continue;
      if (v.contains("season") && v["season"].is_string() && v["season"].get<std::string>() != a.season) continue;
      if (v.contains("format") && v["format"].is_string() && v["format"].get<std::string>() != a.format) continue;
      list.push_back(&a);
    }
    std::string sort = "POPULARITY_DESC";
    // Only the first sort key counts, and a key the comparator does not know ends up at its last
    // line, which is popularity again.
    if (v.contains("sort") && v["sort"].is_array() && !v["sort"].empty() && v["sort"][0].is_string()) sort = v["sort"][0];
    // Stability keeps shows with equal keys in content order. Shows without a score count as 0 and
    // so come last under SCORE_DESC.
    std::stable_sort(list.begin(), list.end(), [&](const Anime* a, const Anime* b) {
      if (sort == "TRENDING_DESC") return a->trending > b->trending;
      if (sort == "SCORE_DESC") return a->average_score.value_or(0) > b->average_score.value_or(0);
      if (sort == "START_DATE_DESC") return a->season_year > b->season_year;
      if (sort == "TITLE_ROMAJI") return a->romaji < b->romaji;
      return a->popularity > b->popularity;
    });
    const int per_page = v.value("perPage", search.empty() ? 24 : 24);
    // Page numbers start at 1, and anything lower is raised to it so that the start index below
    // cannot become negative.
    const int number = std::max(1, v.value("page", 1));
    Json media_list = Json::array();
    // Page 2 with 24 per page starts at index 24 and stops after index 47. A page past the end
    // starts beyond the list and yields an empty array, not an error.
    for (std::size_t i = static_cast<std::size_t>((number - 1) * per_page); i < list.size() && media_list.size() < static_cast<std::size_t>(per_page); ++i) {
      media_list.push_back(media(*list[i], false));
    }
    // Division rounded up: 50 shows at 24 per page give 73 / 24 = 3 pages. An empty result still
    // reports one page, so hasNextPage is false on page 1.
    const int last = std::max(1, static_cast<int>((list.size() + per_page - 1) / per_page));
    return json_reply({{"data", {{"Page", {{"pageInfo", {{"hasNextPage", number < last}, {"currentPage", number},
                                                        {"total", list.size()}, {"perPage", per_page}, {"lastPage", last}}},
                                          {"media", media_list}}}}}});
  }

  // Lists the episodes airing between two times in Unix seconds. If end is missing it is 0, every
  // slot lies past it, and the answer is an empty schedule.
  FixtureResponse airing(const Json& v) const {
    const std::int64_t start = v.value("start", std::int64_t{0});
    const std::int64_t end = v.value("end", std::int64_t{0});
    Json slots = Json::array();
    for (const auto& a : m_content.anime()) {
      if (a.status != "RELEASING" || !a.next_episode) continue;
      // Weekly episodes from the next one on.
      for (int k = 0; k < 3; ++k) {
        // Each releasing show gets three slots a week apart with rising numbers: if the next
        // episode is 8, these are 8, 9 and 10. The window test that follows is strict on both
        // sides, so an episode exactly at start or end is left out.
        const std::int64_t at = next_airing(a) + k * 7 * 86400;
        if (at <= start || at >= end) continue;
        slots.push_back({{"id", a.id * 100 + *a.next_episode + k},
                         {"episode", *a.next_episode + k},
                         {"airingAt", at},
                         {"timeUntilAiring", at - now_ms() / 1000},
                         {"media", media(a, false)}});
      }
    }
    // The loop collects slots show by show, so they have to be put in time order across shows.
    // Everything fits in one answer, hence no next page.
    std::sort(slots.begin(), slots.end(), [](const Json& x, const Json& y) { return x["airingAt"] < y["airingAt"]; });
    return json_reply({{"data", {{"Page", {{"pageInfo", {{"hasNextPage", false}}}, {"airingSchedules", slots}}}}}});
  }

  FixtureResponse details(const Json& v) const {
    // The caller has already checked that id exists, which this look-up on a constant object
    // needs. An id that is not an integer takes the same Not Found path as an unknown one.
    const Anime* a = v["id"].is_number_integer() ? m_content.anime(v["id"].get<int>()) : nullptr;
    if (!a) return json_reply({{"data", {{"Media", nullptr}}}, {"errors", {{{"message", "Not Found."}, {"status", 404}}}}}, 404);
    return json_reply({{"data", {{"Media", media(*a, true)}}}});
  }

  // Resolves a title to its two ids and returns nothing else. The first show in content order
  // whose romaji or English title contains the text wins, so the order of the data decides between
  // shows with similar names. An empty search matches none and gives Not Found.
  FixtureResponse lookup(const Json& v) const {
    const std::string search = lower(v.value("search", ""));
    for (const auto& a : m_content.anime()) {
      if (!search.empty() && (lower(a.romaji) == search || lower(a.english) == search ||
                              lower(a.romaji).find(search) != std::string::npos ||
                              lower(a.english).find(search) != std::string::npos)) {
        return json_reply({{"data", {{"Media", {{"id", a.id}, {"idMal", a.id_mal}}}}}});
      }
    }
    return json_reply({{"data", {{"Media", nullptr}}}, {"errors", {{{"message", "Not Found."}, {"status", 404}}}}}, 404);
  }

  // The score format goes along with the viewer because the scale on which the client sends its
  // scores depends on it.
  Json viewer() const {
    const Json& v = m_content.viewer();
    return {{"id", v.at("id")}, {"name", v.at("name")}, {"avatar", {{"large", v.at("avatarUrl")}}},
            {"mediaListOptions", {{"scoreFormat", v.at("scoreFormat")}}}};
  }

  // The caller must hold m_mutex, since the entry is a reference into the list. The score is
  // rounded to one decimal: a stored 8.66 becomes 86.6, then 87, and is sent as 8.7. If the
  // content has no such show, media is null and the entry is still sent.
  Json entry_json(int media_id, const Entry& e) const {
    const Anime* a = m_content.anime(media_id);
    return {{"id", e.id},
            {"mediaId", media_id},
            {"status", e.status},
            {"score", std::round(e.score * 10) / 10},
            {"progress", e.progress},
            {"repeat", e.repeat},
            {"updatedAt", e.updated_at},
            {"media", a ? media(*a, false) : Json(nullptr)}};
  }

  FixtureResponse collection() {
    // The two arrays run in parallel, and the loop's bound of 6 is their length, so a new status
    // has to be added in all three places. An entry whose status is not among them appears in no
    // list.
    static const char* const kOrder[] = {"CURRENT", "REPEATING", "PLANNING", "COMPLETED", "PAUSED", "DROPPED"};
    static const char* const kNames[] = {"Watching", "Rewatching", "Planning", "Completed", "Paused", "Dropped"};
    std::lock_guard lock(m_mutex);
    Json lists = Json::array();
    for (int i = 0; i < 6; ++i) {
      Json entries = Json::array();
      // The map is ordered by media id, and so are the entries within each list. A status without
      // entries produces no list at all.
      for (const auto& [media_id, e] : m_list) {
        if (e.status == kOrder[i]) entries.push_back(entry_json(media_id, e));
      }
      if (!entries.empty()) lists.push_back({{"name", kNames[i]}, {"status", kOrder[i]}, {"entries", entries}});
    }
    return json_reply({{"data", {{"MediaListCollection", {{"user", {{"id", m_content.viewer().at("id")},
                                                                    {"mediaListOptions", {{"scoreFormat", m_content.viewer().at("scoreFormat")}}}}},
                                                           {"lists", lists}}}}}});
  }

  // Creates or updates the entry of one show. Only the fields present in the variables change, so
  // a client can send progress alone and keep status and score.
  FixtureResponse save_entry(const Json& v) {
    // This check comes before the map is touched, because the subscript below would otherwise
    // create an entry for a show that does not exist.
    if (!v.contains("mediaId") || !v["mediaId"].is_number_integer() || !m_content.anime(v["mediaId"].get<int>())) {
      return json_reply({{"data", {{"SaveMediaListEntry", nullptr}}},
                         {"errors", {{{"message", "validation", }, {"status", 400}}}}}, 400);
    }
    const int media_id = v["mediaId"];
    std::lock_guard lock(m_mutex);
    // The subscript adds a blank entry when the show is not in the list yet. Its id of 0 then
    // triggers the assignment: media 5105 becomes entry 885205, and it gets the same id again if
    // it is deleted and saved anew.
    Entry& e = m_list[media_id];
    if (e.id == 0) e.id = 880100 + media_id;
    if (v.contains("status") && v["status"].is_string()) e.status = v["status"];
    // Applies to a new entry saved without a status. An existing entry already has one and keeps
    // it.
    if (e.status.empty()) e.status = "CURRENT";
    if (v.contains("progress") && v["progress"].is_number()) e.progress = v["progress"].get<int>();
    // Scores arrive in the viewer's format (POINT_100) and are kept on the 0 to 10 scale.
    if (v.contains("score") && v["score"].is_number()) e.score = v["score"].get<double>() / 10.0;
    e.updated_at = now_ms() / 1000;
    return json_reply({{"data", {{"SaveMediaListEntry", entry_json(media_id, e)}}}});
  }

  // Deletes by the entry's own id, not by the media id that keys the map, which is why all entries
  // are scanned. An unknown or missing id is no error: the answer has status 200 with deleted set
  // to false.
  FixtureResponse delete_entry(const Json& v) {
    std::lock_guard lock(m_mutex);
    bool deleted = false;
    if (v.contains("id") && v["id"].is_number_integer()) {
      deleted = std::erase_if(m_list, [&](const auto& item) { return item.second.id == v["id"].get<int>(); }) > 0;
    }
    return json_reply({{"data", {{"DeleteMediaListEntry", {{"deleted", deleted}}}}}});
  }

  // Held by reference, so the content must outlive the service.
  const Content& m_content;
  std::mutex m_mutex;
  std::map<int, Entry> m_list;  // by media id; guarded by m_mutex
};

}  // namespace

// The class is local to this source file, which makes this function the way for other code to
// obtain the service.
std::unique_ptr<Service> make_anilist(const Content& content) { return std::make_unique<AniList>(content); }

}  // namespace tavro::world
