/*
 * Loads three JSON files into vectors when a Content is constructed, then answers look-ups over
 * them by linear search. The constructor fills films and series first, then anime, then dramas,
 * and any missing file or required key ends it with an exception, so a finished object is
 * complete. Optional keys fall back to empty or zero values through small helper readers. Look-ups
 * return pointers into the vectors, or null when nothing matches; the public methods do not modify
 * the vectors, so those pointers hold as long as the object stays in place. Slugs, image paths and
 * episode names are computed on each call from the stored fields.
 */
#include "content.hpp"

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include <fmt/format.h>

namespace tavro::world {

namespace {

// Malformed JSON fails as loudly as a file that cannot be opened: the parser throws its own
// exception, and neither is caught here.
Json read_json(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return Json::parse(in);
}

// A missing key, a null and a value of another type all read as an empty string, which the rest of
// the code takes to mean "not known".
std::string text(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Keeps "not known" apart from 0. A number with a fraction also counts as not known.
std::optional<int> optional_int(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<int>();
}

// Films and series share one struct but use different keys for name, date and runtime, and the tv
// flag selects them. Only id and name are required and throw when missing. Cast, videos and
// seasons are stored as small arrays read by position, so a cast item is [person id, character]
// and a season is [number, episode count].
Title read_title(const Json& j, bool tv) {
  Title t;
  t.id = j.at("id");
  t.tv = tv;
  t.name = j.at(tv ? "name" : "title");
  t.overview = text(j, "overview");
  t.tagline = text(j, "tagline");
  t.date = text(j, tv ? "first_air_date" : "release_date");
  t.original_language = text(j, "original_language");
  t.status = text(j, "status");
  t.imdb_id = text(j, "imdb_id");
  t.origin_country = j.value("origin_country", std::vector<std::string>{});
  t.genres = j.value("genres", std::vector<int>{});
  t.vote = j.value("vote_average", 0.0);
  t.votes = j.value("vote_count", 0);
  t.popularity = j.value("popularity", 0.0);
  t.runtime = j.value(tv ? "episode_runtime" : "runtime", 0);
  for (const auto& c : j.value("cast", Json::array())) t.cast.push_back({c.at(0).get<int>(), c.at(1).get<std::string>()});
  for (const auto& v : j.value("videos", Json::array())) {
    t.videos.push_back({v.at(0).get<std::string>(), v.at(1).get<std::string>(), v.at(2).get<std::string>(),
                        v.at(3).get<std::string>()});
  }
  for (const auto& s : j.value("seasons", Json::array())) t.seasons.emplace_back(s.at(0).get<int>(), s.at(1).get<int>());
  t.specials = j.value("specials", 0);
  // Two titles lack one of their images, so the screens' fall-backs show up in the world too.
  t.has_backdrop = t.id != 1009;
  t.has_poster = t.id != 1012;
  return t;
}

// Films and series that fill the catalogue's later pages: plain, varied and stable.
void add_filler(std::vector<Title>& titles) {
  // Everything below is computed from the loop counter, so each run produces the same titles.
  // Films take ids 1101 to 1148 and series 2101 to 2116. Titles in the data files must stay out of
  // these ranges, because a look-up returns the first match and would hide the generated one.
  static const char* const kFilmWords[] = {"Archive", "Harbour", "Northern", "Paper", "Silent", "Copper",
                                           "Evening", "Lantern", "River", "Glass", "Winter", "Amber"};
  static const char* const kFilmNouns[] = {"Reel", "Crossing", "Letters", "Garden", "Station", "Summer",
                                           "Engine", "Choir", "Passage", "Orchard", "Signal", "Ferry"};
  static const int kMovieGenres[] = {28, 12, 35, 80, 18, 10751, 14, 36, 27, 10402, 9648, 10749, 878, 53, 37};
  static const char* const kLanguages[] = {"en", "fr", "ko", "ja", "es", "de", "zh", "it"};
  static const char* const kCountries[] = {"US", "FR", "KR", "JP", "ES", "DE", "CN", "IT"};
  for (int n = 0; n < 48; ++n) {
    Title t;
    t.id = 1101 + n;
    t.filler = true;
    // Since 5 and 12 have no common factor, the nouns also go through all twelve before repeating.
    // The second film is "Harbour Summer No. 2". Word pairs come back every twelve films, and the
    // number keeps the names distinct.
    t.name = fmt::format("{} {} No. {}", kFilmWords[n % 12], kFilmNouns[(n * 5) % 12], n + 1);
    t.overview = fmt::format("An archive film of the world's catalogue, number {}.", n + 1);
    // Years run from 1998 to 2025, and days stop at 28 so that the date exists in every month. The
    // second film gets 2005-02-04.
    t.date = fmt::format("{}-{:02}-{:02}", 1998 + (n * 7) % 28, 1 + n % 12, 1 + (n * 3) % 28);
    t.genres = {kMovieGenres[n % 15], kMovieGenres[(n * 4 + 3) % 15]};
    // The two indexes coincide for every fifth film: n = 4 gives 4 and (16 + 3) % 15 = 4. The
    // duplicate is dropped so that a film does not list a genre twice.
    if (t.genres[0] == t.genres[1]) t.genres.pop_back();
    // The remainder is 0 to 44, so votes lie between 5.0 and 9.4; n = 1 gives 37 and therefore
    // 8.7.
    t.vote = 5.0 + (n * 37 % 45) / 10.0;
    t.votes = 60 + (n * 53) % 900;
    t.popularity = 3.0 + (n * 29 % 90) / 10.0;
    t.runtime = 80 + (n * 11) % 70;
    t.original_language = kLanguages[n % 8];
    t.origin_country = {kCountries[n % 8]};
    t.status = "Released";
    // The leads rotate through persons 3001 to 3010, who have to be present in the people data for
    // the credit to resolve.
    t.cast = {{3001 + n % 10, "Lead"}};
    titles.push_back(std::move(t));
  }
  static const int kTvGenres[] = {10759, 35, 80, 18, 10751, 10762, 9648, 10765, 99};
  for (int n = 0; n < 16; ++n) {
    Title t;
    t.id = 2101 + n;
    t.tv = true;
    t.filler = true;
    t.name = fmt::format("Night Shift Stories {}", n + 1);
    t.overview = fmt::format("Episodes from the world's archive, series {}.", n + 1);
    t.date = fmt::format("{}-{:02}-01", 2005 + n, 1 + n % 12);
    t.genres = {kTvGenres[n % 9]};
    t.vote = 6.0 + (n * 13 % 30) / 10.0;
    t.votes = 40 + n * 17;
    t.popularity = 2.0 + n % 7;
    t.runtime = 30;
    t.original_language = kLanguages[n % 8];
    t.origin_country = {kCountries[n % 8]};
    t.status = "Ended";
    // One season, numbered 1, with 4 to 8 episodes.
    t.seasons = {{1, 4 + n % 5}};
    titles.push_back(std::move(t));
  }
}

}  // namespace

// Returns 0 when the date is empty or too short. A longer date must begin with digits, or the
// conversion throws.
int Title::year() const { return date.size() >= 4 ? std::stoi(date.substr(0, 4)) : 0; }

// The letter in front keeps a film and a series with the same id from sharing an image.
std::string Title::poster_path() const {
  return has_poster ? fmt::format("/{}{}-poster.png", tv ? 't' : 'm', id) : std::string();
}

std::string Title::backdrop_path() const {
  return has_backdrop ? fmt::format("/{}{}-backdrop.png", tv ? 't' : 'm', id) : std::string();
}

std::string Person::profile_path() const { return has_profile ? fmt::format("/p{}-profile.png", id) : std::string(); }

// A releasing show whose next episode is 8 has 7 out. Without a next number it falls through to
// the total, like a finished show. When the total is unknown too, a film counts as one episode and
// anything else as none.
int Anime::aired_episodes() const {
  if (status == "RELEASING" && next_episode) return *next_episode - 1;
  if (status == "NOT_YET_RELEASED") return 0;
  return episodes.value_or(format == "MOVIE" ? 1 : 0);
}

// Each run of other characters becomes a single dash, with none at the start or the end: "Re:Zero
// 2!" with id 12 gives "re-zero-2-12". Bytes of non-ASCII letters count as other characters too.
// The id at the end keeps shows apart whose titles reduce to the same text.
std::string Anime::slug() const {
  std::string out;
  for (char c : romaji) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out += c;
    } else if (c >= 'A' && c <= 'Z') {
      out += static_cast<char>(c - 'A' + 'a');
    } else if (!out.empty() && out.back() != '-') {
      out += '-';
    }
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  return fmt::format("{}-{}", out, id);
}

std::string Drama::url() const { return fmt::format("https://drama.world.test/{}/{}", site, slug); }

Content::Content(const std::filesystem::path& data_dir) {
  const Json tmdb = read_json(data_dir / "tmdb.json");
  for (const auto& g : tmdb.at("genres").at("movie")) m_movie_genres.emplace_back(g.at(0).get<int>(), g.at(1).get<std::string>());
  for (const auto& g : tmdb.at("genres").at("tv")) m_tv_genres.emplace_back(g.at(0).get<int>(), g.at(1).get<std::string>());
  for (const auto& p : tmdb.at("people")) {
    Person person;
    person.id = p.at("id");
    person.name = p.at("name");
    person.department = text(p, "department");
    person.birthday = text(p, "birthday");
    person.place_of_birth = text(p, "place_of_birth");
    person.biography = text(p, "biography");
    // This person has no picture, so profile_path() returns an empty string for them.
    person.has_profile = person.id != 3010;
    m_people.push_back(std::move(person));
  }
  for (const auto& m : tmdb.at("movies")) m_titles.push_back(read_title(m, false));
  for (const auto& s : tmdb.at("series")) m_titles.push_back(read_title(s, true));
  // Appended after the titles from the data file, so those come first in titles() and win any
  // look-up.
  add_filler(m_titles);

  const Json anime = read_json(data_dir / "anime.json");
  for (const auto& a : anime.at("anime")) {
    Anime x;
    x.id = a.at("id");
    x.id_mal = a.at("idMal");
    x.romaji = text(a, "romaji");
    x.english = text(a, "english");
    x.native = text(a, "native");
    x.description = text(a, "description");
    x.genres = a.value("genres", std::vector<std::string>{});
    x.season = text(a, "season");
    x.season_year = a.value("seasonYear", 0);
    // Kept optional so that a show without a score is reported as such and not as scoring 0. The
    // same goes for the episode count and the next episode below.
    x.average_score = optional_int(a, "averageScore");
    x.popularity = a.value("popularity", 0);
    x.trending = a.value("trending", 0);
    x.status = text(a, "status");
    x.format = text(a, "format");
    x.episodes = optional_int(a, "episodes");
    x.next_episode = optional_int(a, "nextEpisode");
    x.duration = a.value("duration", 0);
    x.studios = a.value("studios", std::vector<std::string>{});
    x.trailer = text(a, "trailer");
    x.dub = a.value("dub", false);
    x.streaming = a.value("streaming", 0);
    for (const auto& r : a.value("relations", Json::array())) x.relations.emplace_back(r.at(0).get<int>(), r.at(1).get<std::string>());
    x.recommendations = a.value("recommendations", std::vector<int>{});
    for (const auto& c : a.value("characters", Json::array())) {
      x.characters.emplace_back(c.at(0).get<std::string>(), c.at(1).get<std::string>());
    }
    m_anime.push_back(std::move(x));
  }
  // Viewer and list stay as raw JSON, and whoever reads them picks out the fields. Both keys are
  // required.
  m_viewer = anime.at("viewer");
  m_anime_list = anime.at("list");

  const Json dramas = read_json(data_dir / "dramas.json");
  for (const auto& d : dramas.at("shows")) {
    Drama x;
    // Slug and site are required because url() builds the page address from them; the other fields
    // may be missing.
    x.slug = d.at("slug");
    x.site = d.at("site");
    x.type = text(d, "type");
    x.title = text(d, "title");
    x.country = text(d, "country");
    x.year = text(d, "year");
    x.synopsis = text(d, "synopsis");
    x.description = text(d, "description");
    x.network = text(d, "network");
    x.genres = d.value("genres", std::vector<std::string>{});
    x.episode_count = d.value("episodeCount", 0);
    x.tmdb_id = d.value("tmdbId", 0);
    x.tmdb_rating = text(d, "tmdbRating");
    m_dramas.push_back(std::move(x));
  }
}

namespace {

// The pointer refers to an element of the vector passed in, so that vector must outlive the result
// and must not grow meanwhile. With duplicates the earliest element wins.
template <typename T, typename Match>
const T* first_of(const std::vector<T>& list, Match match) {
  const auto it = std::find_if(list.begin(), list.end(), match);
  return it == list.end() ? nullptr : &*it;
}

}  // namespace

// The kind is part of the key, because a film and a series may carry the same id.
const Title* Content::title(bool tv, int id) const {
  return first_of(m_titles, [&](const Title& t) { return t.tv == tv && t.id == id; });
}

const Person* Content::person(int id) const {
  return first_of(m_people, [&](const Person& p) { return p.id == id; });
}

// Genre ids are looked up in the list of the given kind only. An unknown id gives an empty name.
std::string Content::genre_name(bool tv, int id) const {
  const auto* genre = first_of(genres(tv), [&](const auto& g) { return g.first == id; });
  return genre ? genre->second : std::string();
}

const Anime* Content::anime(int id) const {
  return first_of(m_anime, [&](const Anime& a) { return a.id == id; });
}

const Anime* Content::anime_by_mal(int id_mal) const {
  return first_of(m_anime, [&](const Anime& a) { return a.id_mal == id_mal; });
}

// The slug is rebuilt for each show until one matches. The whole text has to agree, including the
// id at its end.
const Anime* Content::anime_by_slug(std::string_view slug) const {
  return first_of(m_anime, [&](const Anime& a) { return a.slug() == slug; });
}

// Season 0 holds the specials, which are simply numbered.
std::string Content::episode_name(const Title& series, int season, int episode) {
  static const char* const kWords[] = {"Arrival", "The Ledger", "Low Tide", "Signals", "The Lantern", "Crossings",
                                       "Night Shift", "Old Maps", "The Visitor", "Fog", "Return", "The Harbour",
                                       "Embers", "Letters", "Bells", "Departure"};
  if (season == 0) return fmt::format("Special {}", episode);
  // The series' name sets a starting point, and each episode moves one word on, so names repeat
  // only after 16 episodes of a season. If the hash leaves 3 when divided by 16, episode 2 of
  // season 1 takes index 3 + 7 + 2 = 12, "Embers". The next season starts 7 words further along.
  return kWords[(stable_hash(series.name) + static_cast<unsigned>(season * 7 + episode)) % 16];
}

}  // namespace tavro::world
