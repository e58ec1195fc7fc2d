// The metadata service of the world: the TMDB version-3 REST API over the world's content, behind the
// read-access token, in the answer shapes of the real service (lists of 20 a page, appended parts of a
// detail, seasons, people with their combined credits, genres, search and discover with their filters).
#include "services.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "hosts.hpp"

namespace tavro::world {

namespace {

// Shared by page_of, search and first_page, so that an appended list and its own endpoint agree on
// the number of pages.
constexpr int kPageSize = 20;

// The HTTP status and the service's own code are separate numbers: a missing resource is status
// 404 with code 34 in the body.
FixtureResponse tmdb_error(unsigned status, int code, std::string_view message) {
  return json_reply({{"success", false}, {"status_code", code}, {"status_message", message}}, status);
}

// Turns an empty string into JSON null, so that absent images and dates reach the client as null
// and not as "".
Json nullable(const std::string& text) { return text.empty() ? Json(nullptr) : Json(text); }

// Folds ASCII letters only and leaves other bytes alone, which keeps UTF-8 sequences whole
// whatever the locale. Accented capitals therefore do not match their small forms in a search.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Routes each request by its path segments and builds the answer straight from the content,
// without state of its own. The lists passed between its methods hold pointers into that content,
// so they are valid only while it stays in place.
class Tmdb final : public Service {
 public:
  explicit Tmdb(const Content& content) : m_content(content) {}

  FixtureResponse handle(const FixtureRequest& request) override {
    const auto token = bearer(request);
    // The token is checked before the path, so a request without it gets 401 even for a resource
    // that does not exist.
    if (!token || *token != kTmdbReadToken) {
      return tmdb_error(401, 7, "Invalid API key: You must be granted a valid key.");
    }
    const Query query(request.target);
    const auto s = path_segments(request.path);
    if (s.empty() || s[0] != "3") return missing();
    const std::size_t n = s.size();
    // The fourth segment, the time window, is not looked at: every window gives the same list.
    if (n == 4 && s[1] == "trending") return trending(s[2], query);
    // This has to stand before the title branch: "popular" is not a number, so it would end there
    // as a missing title.
    if (n == 3 && (s[1] == "movie" || s[1] == "tv") && !to_integer(s[2])) return list(s[1] == "tv", s[2], query);
    if (n == 3 && s[1] == "discover") return discover(s[2] == "tv", query);
    if (n == 3 && s[1] == "search") return search(s[2], query);
    if (n == 4 && s[1] == "genre" && s[3] == "list") return genres(s[2] == "tv");
    if (n >= 3 && (s[1] == "movie" || s[1] == "tv")) {
      const auto id = to_integer(s[2]);
      const Title* title = id ? m_content.title(s[1] == "tv", static_cast<int>(*id)) : nullptr;
      // The title is resolved once for the detail and everything under it, so an unknown or
      // non-numeric id gives the same 404 on all of these routes.
      if (!title) return missing();
      if (n == 3) return details(*title, query);
      if (n == 4 && (s[3] == "recommendations" || s[3] == "similar")) {
        return page_of(s[3] == "similar" ? similar(*title) : recommendations(*title), query, true);
      }
      if (n == 4 && s[3] == "videos") return json_reply(videos(*title));
      if (n == 4 && s[3] == "credits") return json_reply(credits(*title));
      if (n == 4 && s[3] == "external_ids") return json_reply(external_ids(*title));
      // Seasons exist only for shows; the same path under a movie falls through to the final 404.
      if (n == 5 && title->tv && s[3] == "season") {
        const auto season = to_integer(s[4]);
        return season ? season_of(*title, static_cast<int>(*season)) : missing();
      }
    }
    if (n == 3 && s[1] == "person") {
      const auto id = to_integer(s[2]);
      const Person* person = id ? m_content.person(static_cast<int>(*id)) : nullptr;
      return person ? person_of(*person, query) : missing();
    }
    return missing();
  }

 private:
  static FixtureResponse missing() { return tmdb_error(404, 34, "The resource you requested could not be found."); }

  // The short form of a title used in lists, and the base on which details() builds. Movies and
  // shows name the same facts differently, such as title and name, or release_date and
  // first_air_date.
  Json item(const Title& t, bool with_type) const {
    Json j = {{"adult", false},
              {"backdrop_path", nullable(t.backdrop_path())},
              {"genre_ids", t.genres},
              {"id", t.id},
              {"original_language", t.original_language},
              {"overview", t.overview},
              {"popularity", t.popularity},
              {"poster_path", nullable(t.poster_path())},
              {"vote_average", t.vote},
              {"vote_count", t.votes}};
    if (t.tv) {
      j["name"] = t.name;
      j["original_name"] = t.name;
      j["first_air_date"] = t.date;
      j["origin_country"] = t.origin_country;
    } else {
      j["title"] = t.name;
      j["original_title"] = t.name;
      j["release_date"] = t.date;
      j["video"] = false;
    }
    // Set where the list can mix kinds or where the caller asks for it. A list limited to one kind
    // by its path leaves it out.
    if (with_type) j["media_type"] = t.media_type();
    return j;
  }

  // A page of 20 items of the list, as every list endpoint answers.
  FixtureResponse page_of(const std::vector<const Title*>& all, const Query& query, bool with_type) const {
    // A missing page, zero and negative numbers all count as page 1, which keeps the start index
    // below from going negative.
    const long long page = std::max<long long>(1, query.integer("page").value_or(1));
    if (page > 500) return tmdb_error(400, 22, "Invalid page: Pages start at 1 and max at 500. They are expected to be an integer.");
    Json results = Json::array();
    // Page 2 starts at index 20. A page past the end is not an error: it has no results but still
    // reports the true totals.
    for (std::size_t i = static_cast<std::size_t>(page - 1) * kPageSize; i < all.size() && results.size() < kPageSize; ++i) {
      results.push_back(item(*all[i], with_type));
    }
    // Rounds up: 41 titles give (41 + 19) / 20 = 3 pages, and an empty list gives 0.
    const std::size_t pages = (all.size() + kPageSize - 1) / kPageSize;
    return json_reply({{"page", page}, {"results", results}, {"total_pages", pages}, {"total_results", all.size()}});
  }

  std::vector<const Title*> select(bool tv, bool include_filler = true) const {
    std::vector<const Title*> out;
    for (const auto& t : m_content.titles()) {
      // The loop variable has to be a reference, since its address is kept; a copy would leave
      // dangling pointers.
      if (t.tv == tv && (include_filler || !t.filler)) out.push_back(&t);
    }
    return out;
  }

  static void by_popularity(std::vector<const Title*>& list) {
    // The sort is stable, so titles of equal popularity keep their order in the content and do not
    // move between pages from one request to the next.
    std::stable_sort(list.begin(), list.end(), [](const Title* a, const Title* b) { return a->popularity > b->popularity; });
  }

  FixtureResponse trending(const std::string& kind, const Query& query) const {
    std::vector<const Title*> list;
    for (const auto& t : m_content.titles()) {
      if (t.filler) continue;
      // A kind other than "all", "movie" or "tv" matches nothing and gives an empty page, not an
      // error.
      if (kind == "all" || kind == t.media_type()) list.push_back(&t);
    }
    by_popularity(list);
    return page_of(list, query, true);
  }

  FixtureResponse list(bool tv, const std::string& name, const Query& query) const {
    std::vector<const Title*> list = select(tv, false);
    if (name == "popular") {
      by_popularity(list);
    } else if (name == "top_rated") {
      // Titles without votes have no meaningful average and are dropped before the ranking.
      std::erase_if(list, [](const Title* t) { return t->votes == 0; });
      std::stable_sort(list.begin(), list.end(), [](const Title* a, const Title* b) { return a->vote > b->vote; });
    } else if (name == "now_playing" || name == "upcoming" || name == "on_the_air" || name == "airing_today") {
      // These four names share one order, newest first; none of them compares the dates with
      // today.
      std::stable_sort(list.begin(), list.end(), [](const Title* a, const Title* b) { return a->date > b->date; });
    } else {
      return missing();
    }
    return page_of(list, query, false);
  }

  FixtureResponse discover(bool tv, const Query& query) const {
    // Unlike the named lists, discover starts from all titles of the kind, filler included, and
    // each filter below then narrows the list further.
    std::vector<const Title*> list = select(tv);
    // "," joins genres that must all be present, "|" genres of which one must be.
    const std::string genres = query.value("with_genres");
    if (!genres.empty()) {
      // A single "|" switches the whole list to any-of, even if commas are present: "18,35|80"
      // accepts a title with any one of the three.
      const bool any = genres.find('|') != std::string::npos;
      std::vector<int> wanted;
      for (const auto& piece : split(genres, ",|")) {
        if (const auto id = to_integer(piece)) wanted.push_back(static_cast<int>(*id));
      }
      std::erase_if(list, [&](const Title* t) {
        const auto has = [&](int g) { return std::find(t->genres.begin(), t->genres.end(), g) != t->genres.end(); };
        // A title is removed if it has none of the wanted genres in any-of mode, or lacks at least
        // one in all-of mode. With no usable id left, any-of removes every title and all-of
        // removes none.
        return any ? std::none_of(wanted.begin(), wanted.end(), has) : !std::all_of(wanted.begin(), wanted.end(), has);
      });
    }
    // The parameter name depends on the kind, so a movie year given for shows is ignored.
    if (const auto year = query.integer(tv ? "first_air_date_year" : "primary_release_year")) {
      std::erase_if(list, [&](const Title* t) { return t->year() != *year; });
    }
    if (const auto country = query.get("with_origin_country")) {
      std::erase_if(list, [&](const Title* t) {
        return std::find(t->origin_country.begin(), t->origin_country.end(), *country) == t->origin_country.end();
      });
    }
    if (const auto language = query.get("with_original_language")) {
      std::erase_if(list, [&](const Title* t) { return t->original_language != *language; });
    }
    if (const auto minimum = query.integer("vote_count.gte")) {
      std::erase_if(list, [&](const Title* t) { return t->votes < *minimum; });
    }
    const std::string sort = query.value("sort_by", "popularity.desc");
    // Only the suffix ".desc" sorts downwards; "vote_average.asc" and a bare "vote_average" both
    // sort upwards.
    const bool descending = sort.ends_with(".desc");
    const std::string key = sort.substr(0, sort.find('.'));
    // Each branch compares strictly, as the sort requires: equal titles must compare false both
    // ways. An unknown key falls through to popularity.
    std::stable_sort(list.begin(), list.end(), [&](const Title* a, const Title* b) {
      if (key == "vote_average") return descending ? a->vote > b->vote : a->vote < b->vote;
      if (key == "primary_release_date" || key == "first_air_date" || key == "release_date") {
        return descending ? a->date > b->date : a->date < b->date;
      }
      if (key == "title" || key == "name" || key == "original_title" || key == "original_name") {
        return descending ? a->name > b->name : a->name < b->name;
      }
      if (key == "vote_count") return descending ? a->votes > b->votes : a->votes < b->votes;
      return descending ? a->popularity > b->popularity : a->popularity < b->popularity;
    });
    return page_of(list, query, false);
  }

  FixtureResponse search(const std::string& kind, const Query& query) const {
    const std::string needle = lower(query.value("query"));
    // An empty string is found in every name, so without this early answer a blank query would
    // return the whole content.
    if (needle.empty()) return json_reply({{"page", 1}, {"results", Json::array()}, {"total_pages", 1}, {"total_results", 0}});
    Json results = Json::array();
    std::vector<const Title*> titles;
    for (const auto& t : m_content.titles()) {
      // For the kind "person" no media type matches, so the title list stays empty and only the
      // people below are searched.
      if ((kind == "multi" || kind == t.media_type()) && lower(t.name).find(needle) != std::string::npos) titles.push_back(&t);
    }
    by_popularity(titles);
    // Titles come first, by popularity, and people follow in content order. The media type is
    // needed only where the two are mixed.
    for (const Title* t : titles) results.push_back(item(*t, kind == "multi"));
    if (kind == "multi" || kind == "person") {
      for (const auto& p : m_content.people()) {
        if (lower(p.name).find(needle) == std::string::npos) continue;
        Json known = Json::array();
        for (const Title* t : credits_of(p)) {
          // credits_of() is sorted by popularity, so the first three are the person's best-known
          // titles.
          if (known.size() < 3) known.push_back(item(*t, true));
        }
        results.push_back({{"adult", false},
                           {"id", p.id},
                           {"name", p.name},
                           {"original_name", p.name},
                           {"media_type", "person"},
                           {"popularity", 10.0},
                           {"known_for_department", p.department},
                           {"profile_path", nullable(p.profile_path())},
                           {"known_for", known}});
      }
    }
    Json page = Json::array();
    const long long number = std::max<long long>(1, query.integer("page").value_or(1));
    // Paging happens after both groups are joined, so a page can hold the last titles and the
    // first people. An empty result still reports one page here, while page_of reports 0.
    for (std::size_t i = static_cast<std::size_t>(number - 1) * kPageSize; i < results.size() && page.size() < kPageSize; ++i) {
      page.push_back(results[i]);
    }
    return json_reply({{"page", number},
                       {"results", page},
                       {"total_pages", std::max<std::size_t>(1, (results.size() + kPageSize - 1) / kPageSize)},
                       {"total_results", results.size()}});
  }

  FixtureResponse genres(bool tv) const {
    Json list = Json::array();
    for (const auto& [id, name] : m_content.genres(tv)) list.push_back({{"id", id}, {"name", name}});
    return json_reply({{"genres", list}});
  }

  std::vector<const Title*> related(const Title& t, bool similar) const {
    std::vector<const Title*> out;
    for (const auto& other : m_content.titles()) {
      // The filler test splits the candidates in two: similar keeps only filler titles and
      // recommendations only the others, so the lists never overlap. Comparing ids is enough to
      // exclude the title itself because the kind was compared first.
      if (other.tv != t.tv || other.id == t.id || other.filler == !similar) continue;
      // One shared genre is enough. A title without genres has no related titles.
      if (std::any_of(other.genres.begin(), other.genres.end(),
                      [&](int g) { return std::find(t.genres.begin(), t.genres.end(), g) != t.genres.end(); })) {
        out.push_back(&other);
      }
    }
    by_popularity(out);
    return out;
  }
  std::vector<const Title*> recommendations(const Title& t) const { return related(t, false); }
  std::vector<const Title*> similar(const Title& t) const { return related(t, true); }

  Json videos(const Title& t) const {
    Json results = Json::array();
    for (const auto& v : t.videos) {
      // The id is a hash of the video key, so it depends on nothing else, and the publishing time
      // is the title's own date at a fixed hour.
      results.push_back({{"iso_639_1", "en"},
                         {"iso_3166_1", "US"},
                         {"name", v.name},
                         {"key", v.key},
                         {"site", v.site},
                         {"size", 1080},
                         {"type", v.type},
                         {"official", true},
                         {"published_at", t.date + "T10:00:00.000Z"},
                         {"id", fmt::format("{:x}", stable_hash(v.key))}});
    }
    return {{"id", t.id}, {"results", results}};
  }

  Json credits(const Title& t) const {
    Json cast = Json::array();
    int order = 0;
    for (const auto& c : t.cast) {
      const Person* p = m_content.person(c.person);
      // A cast entry whose person is not in the content is skipped before the counter moves, so
      // the order numbers have no gaps.
      if (!p) continue;
      // Braced lists are evaluated left to right, so popularity reads the counter before the last
      // entry raises it: the first person gets 10.0 and order 0, the second 9.0 and order 1.
      // Moving "order" up would change the popularity.
      cast.push_back({{"adult", false},
                      {"gender", 0},
                      {"id", p->id},
                      {"known_for_department", p->department},
                      {"name", p->name},
                      {"original_name", p->name},
                      {"popularity", 10.0 - order},
                      {"profile_path", nullable(p->profile_path())},
                      {"character", c.character},
                      {"credit_id", fmt::format("c{}-{}", t.id, p->id)},
                      {"order", order++}});
    }
    return {{"id", t.id}, {"cast", cast}, {"crew", Json::array()}};
  }

  Json external_ids(const Title& t) const {
    return {{"id", t.id}, {"imdb_id", t.imdb_id.empty() ? Json(nullptr) : Json(t.imdb_id)}};
  }

  // The same shape as page_of for page 1, but as plain JSON, so that details() can nest it in its
  // answer.
  Json first_page(const std::vector<const Title*>& list) const {
    Json results = Json::array();
    for (std::size_t i = 0; i < list.size() && i < kPageSize; ++i) results.push_back(item(*list[i], true));
    return {{"page", 1},
            {"results", results},
            {"total_pages", (list.size() + kPageSize - 1) / kPageSize},
            {"total_results", list.size()}};
  }

  FixtureResponse details(const Title& t, const Query& query) const {
    Json j = item(t, false);
    Json genre_list = Json::array();
    for (int g : t.genres) genre_list.push_back({{"id", g}, {"name", m_content.genre_name(t.tv, g)}});
    j["genres"] = genre_list;
    // The detail carries genres as objects with names, which replace the bare ids that item() put
    // in.
    j.erase("genre_ids");
    j["tagline"] = t.tagline;
    j["status"] = t.status;
    j["homepage"] = "";
    j["spoken_languages"] = Json::array({{{"iso_639_1", t.original_language}, {"name", t.original_language}}});
    if (t.tv) {
      Json seasons = Json::array();
      int episodes = 0;
      // Season 3 of show 100 from 2020 gets the date 2022-04-01 and the id 10003: one year per
      // season after the first, and a month taken from the number. season_of() repeats these
      // formulas, so both must change together.
      const auto add = [&](int number, int count) {
        seasons.push_back({{"air_date", fmt::format("{}-{:02}-01", t.year() + std::max(0, number - 1), 1 + number % 12)},
                           {"episode_count", count},
                           {"id", t.id * 100 + number},
                           {"name", number == 0 ? std::string("Specials") : fmt::format("Season {}", number)},
                           {"overview", ""},
                           {"poster_path", nullable(t.poster_path())},
                           {"season_number", number},
                           {"vote_average", t.vote}});
      };
      // Specials are listed as season 0, ahead of the others, but count neither as a season nor in
      // the number of episodes.
      if (t.specials > 0) add(0, t.specials);
      for (const auto& [number, count] : t.seasons) {
        add(number, count);
        episodes += count;
      }
      j["seasons"] = seasons;
      j["number_of_seasons"] = t.seasons.size();
      j["number_of_episodes"] = episodes;
      j["episode_run_time"] = Json::array({t.runtime});
      j["in_production"] = t.status == "Returning Series";
      j["last_air_date"] = t.date;
    } else {
      // A runtime of 0 stands for unknown and is sent as null.
      j["runtime"] = t.runtime == 0 ? Json(nullptr) : Json(t.runtime);
      j["imdb_id"] = t.imdb_id.empty() ? Json(nullptr) : Json(t.imdb_id);
      j["budget"] = 0;
      j["revenue"] = 0;
    }
    // Each appended part has the content of its own endpoint, but the lists are limited to their
    // first page. Unknown names are ignored.
    for (const auto& part : split(query.value("append_to_response"), ",")) {
      if (part == "videos") j["videos"] = videos(t);
      if (part == "credits") j["credits"] = credits(t);
      if (part == "recommendations") j["recommendations"] = first_page(recommendations(t));
      if (part == "similar") j["similar"] = first_page(similar(t));
      if (part == "external_ids") j["external_ids"] = external_ids(t);
    }
    return json_reply(j);
  }

  FixtureResponse season_of(const Title& t, int number) const {
    // Season 0 takes its length from the specials. A count that is still 0 after the loop means
    // the season does not exist, which gives a 404.
    int count = number == 0 ? t.specials : 0;
    for (const auto& [n, c] : t.seasons) {
      if (n == number) count = c;
    }
    if (count == 0) return missing();
    Json episodes = Json::array();
    for (int e = 1; e <= count; ++e) {
      // The episode number is the day of the month: season 2, episode 5 of show 100 from 2020 airs
      // on 2021-03-05 and has the id 1000205. The vote drops by 0.1 per episode, so a show rated
      // 8.0 gives episode 3 a 7.7.
      Json episode = {{"air_date", fmt::format("{}-{:02}-{:02}", t.year() + std::max(0, number - 1), 1 + number % 12, e)},
                      {"episode_number", e},
                      {"episode_type", e == count ? "finale" : "standard"},
                      {"id", t.id * 10000 + number * 100 + e},
                      {"name", Content::episode_name(t, number, e)},
                      {"overview", fmt::format("{}, season {}, episode {}.", t.name, number, e)},
                      {"production_code", ""},
                      {"runtime", t.runtime},
                      {"season_number", number},
                      {"show_id", t.id},
                      // Every fourth episode has no still, as unaired episodes of the real service.
                      {"still_path", e % 4 == 0 ? Json(nullptr) : Json(fmt::format("/t{}-s{}e{}-still.png", t.id, number, e))},
                      {"vote_average", std::round(t.vote * 10 - e) / 10},
                      {"vote_count", 10 + e},
                      {"crew", Json::array()},
                      {"guest_stars", Json::array()}};
      episodes.push_back(std::move(episode));
    }
    // Adding the season number to the hash of the name gives each season of a show its own "_id".
    return json_reply({{"_id", fmt::format("{:x}", stable_hash(t.name) + static_cast<unsigned>(number))},
                       {"air_date", fmt::format("{}-{:02}-01", t.year() + std::max(0, number - 1), 1 + number % 12)},
                       {"episodes", episodes},
                       {"name", number == 0 ? std::string("Specials") : fmt::format("Season {}", number)},
                       {"overview", ""},
                       {"id", t.id * 100 + number},
                       {"poster_path", nullable(t.poster_path())},
                       {"season_number", number},
                       {"vote_average", t.vote}});
  }

  std::vector<const Title*> credits_of(const Person& p) const {
    std::vector<const Title*> out;
    for (const auto& t : m_content.titles()) {
      // Asking whether any credit matches adds a title once, even if the person has several roles
      // in it.
      if (std::any_of(t.cast.begin(), t.cast.end(), [&](const Credit& c) { return c.person == p.id; })) out.push_back(&t);
    }
    by_popularity(out);
    return out;
  }

  FixtureResponse person_of(const Person& p, const Query& query) const {
    Json j = {{"adult", false},
              {"also_known_as", Json::array()},
              {"biography", p.biography},
              {"birthday", nullable(p.birthday)},
              {"deathday", nullptr},
              {"gender", 0},
              {"homepage", nullptr},
              {"id", p.id},
              {"imdb_id", fmt::format("nm{:07}", p.id)},
              {"known_for_department", p.department},
              {"name", p.name},
              {"place_of_birth", nullable(p.place_of_birth)},
              {"popularity", 10.0},
              {"profile_path", nullable(p.profile_path())}};
    // The name is searched for as a substring, so its place among other appended parts does not
    // matter. Without it the answer has no credits at all.
    if (query.value("append_to_response").find("combined_credits") != std::string::npos) {
      Json cast = Json::array();
      Json crew = Json::array();
      for (const Title* t : credits_of(p)) {
        Json entry = item(*t, true);
        for (const auto& c : t->cast) {
          // If a person has several roles in one title, the last one in the cast list is shown.
          if (c.person == p.id) entry["character"] = c.character;
        }
        // Built like the credit id in credits(), so the same credit can be matched from the title
        // and from the person.
        entry["credit_id"] = fmt::format("c{}-{}", t->id, p.id);
        // The person's department decides for all their titles: actors go to cast, everyone else
        // to crew with a job, which is "Director" for Directing and "Writer" for any other
        // department.
        if (p.department == "Acting") {
          cast.push_back(std::move(entry));
        } else {
          entry["department"] = p.department;
          entry["job"] = p.department == "Directing" ? "Director" : "Writer";
          crew.push_back(std::move(entry));
        }
      }
      j["combined_credits"] = {{"cast", cast}, {"crew", crew}};
    }
    return json_reply(j);
  }

  const Content& m_content;
};

}  // namespace

std::unique_ptr<Service> make_tmdb(const Content& content) { return std::make_unique<Tmdb>(content); }

}  // namespace tavro::world
