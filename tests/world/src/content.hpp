#pragma once
// The world's fixed content: films, series, people and genres of the metadata service, anime of
// AniList, the Asian-drama catalogue. Read once from data/*.json; a run-of-the-mill archive of
// generated films and series fills the catalogue pages behind the hand-written titles.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "service.hpp"

namespace tavro::world {

struct Credit {
  int person = 0;
  std::string character;
};

struct Video {
  std::string key, site, type, name;
};

struct Title {
  int id = 0;
  bool tv = false;
  std::string name, overview, tagline, date, original_language, status, imdb_id;
  std::vector<std::string> origin_country;
  std::vector<int> genres;
  double vote = 0, popularity = 0;
  int votes = 0, runtime = 0;
  std::vector<Credit> cast;
  std::vector<Video> videos;
  std::vector<std::pair<int, int>> seasons;  // (season number, episode count)
  int specials = 0;                          // episodes of season 0
  bool filler = false;                       // generated to fill catalogue pages
  bool has_poster = true, has_backdrop = true;

  std::string media_type() const { return tv ? "tv" : "movie"; }
  int year() const;
  std::string poster_path() const;    // "/m1001-poster.png"; empty without one
  std::string backdrop_path() const;
};

struct Person {
  int id = 0;
  std::string name, department, birthday, place_of_birth, biography;
  bool has_profile = true;
  std::string profile_path() const;
};

struct Anime {
  int id = 0, id_mal = 0;
  std::string romaji, english, native, description, season, status, format, trailer;
  std::vector<std::string> genres, studios;
  int season_year = 0, popularity = 0, trending = 0, duration = 0;
  std::optional<int> average_score, episodes, next_episode;
  int streaming = 0;  // episodes listed under streamingEpisodes
  bool dub = false;
  std::vector<std::pair<int, std::string>> relations;  // (anime id, relation type)
  std::vector<int> recommendations;
  std::vector<std::pair<std::string, std::string>> characters;  // (name, voice actor)

  std::string display_title() const { return english.empty() ? romaji : english; }
  // Episodes that exist now: all of a finished show, those aired of a releasing one.
  int aired_episodes() const;
  std::string slug() const;  // the anime site's id of the show
};

struct Drama {
  std::string slug, site, type, title, country, year, synopsis, description, network;
  std::vector<std::string> genres;
  int episode_count = 0, tmdb_id = 0;
  std::string tmdb_rating;  // as the catalogue writes it (text), or empty
  std::string url() const;  // the show's page on its source site
};

class Content {
 public:
  explicit Content(const std::filesystem::path& data_dir);

  const std::vector<Title>& titles() const { return m_titles; }
  const Title* title(bool tv, int id) const;
  const std::vector<Person>& people() const { return m_people; }
  const Person* person(int id) const;
  const std::vector<std::pair<int, std::string>>& genres(bool tv) const { return tv ? m_tv_genres : m_movie_genres; }
  std::string genre_name(bool tv, int id) const;
  const std::vector<Anime>& anime() const { return m_anime; }
  const Anime* anime(int id) const;
  const Anime* anime_by_mal(int id_mal) const;
  const Anime* anime_by_slug(std::string_view slug) const;
  const std::vector<Drama>& dramas() const { return m_dramas; }
  const Json& viewer() const { return m_viewer; }
  const Json& anime_list() const { return m_anime_list; }

  // The episode name of a series' episode, the same every run.
  static std::string episode_name(const Title& series, int season, int episode);

 private:
  std::vector<Title> m_titles;
  std::vector<Person> m_people;
  std::vector<std::pair<int, std::string>> m_movie_genres, m_tv_genres;
  std::vector<Anime> m_anime;
  std::vector<Drama> m_dramas;
  Json m_viewer, m_anime_list;
};

}  // namespace tavro::world
