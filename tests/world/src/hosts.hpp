#pragma once
// The fixture world's host names: one table from which the world serves, the network namespace maps
// its names (hosts(5) lines), the test PKI certifies them and the product learns its addresses
// (TAVRO_* variables of the run-time configuration).

#include <array>
#include <string_view>

namespace tavro::world {

// Every world host listens on this one address of the namespace's lo; requests are told apart by
// their Host header.
inline constexpr std::string_view kAddress = "2001:2::77";

struct HostEntry {
  std::string_view name;
  std::string_view variable;  // the configuration variable that names it, or empty
  std::string_view value;     // that variable's value
  std::string_view role;      // what stands behind it
};

inline constexpr std::array<HostEntry, 20> kHosts{{
    {"tmdb.world.test", "TAVRO_TMDB_API_BASE_URL", "https://tmdb.world.test/3", "metadata API (TMDB v3)"},
    {"images.world.test", "TAVRO_TMDB_IMAGE_BASE_URL", "https://images.world.test",
     "posters, backdrops, stills, profiles, logos and covers, drawn per id"},
    {"placeholder.world.test", "TAVRO_PLACEHOLDER_IMAGE_BASE_URL", "https://placeholder.world.test",
     "placeholder images for titles without artwork"},
    {"anilist.world.test", "TAVRO_ANILIST_API_URL", "https://anilist.world.test", "AniList GraphQL"},
    {"accounts.world.test", "TAVRO_ACCOUNT_BASE_URL", "https://accounts.world.test",
     "account server: sign-in, session, sync, AniList link"},
    {"edge.world.test", "TAVRO_EDGE_BASE_URL", "https://edge.world.test",
     "edge: signed catalogues, /azn, sports feed, IPTV playlist"},
    {"subtitles.world.test", "TAVRO_SUBTITLE_DATABASE_BASE_URL", "https://subtitles.world.test",
     "subtitle database (by TMDB id)"},
    {"animesubs.world.test", "TAVRO_ANIME_SUBTITLE_ARCHIVE_BASE_URL", "https://animesubs.world.test",
     "anime subtitle archive API"},
    {"animesubs-files.world.test", "TAVRO_ANIME_SUBTITLE_STORAGE_BASE_URL",
     "https://animesubs-files.world.test", "anime subtitle archive files (xz)"},
    {"anime.world.test", "TAVRO_ANIME_DEFAULT_REFERER", "https://anime.world.test/",
     "anime site: the anime sources' API"},
    {"introdb.world.test", "TAVRO_INTRODB_BASE_URL", "https://introdb.world.test", "IntroDB skip times"},
    {"aniskip.world.test", "TAVRO_ANISKIP_BASE_URL", "https://aniskip.world.test", "AniSkip skip times"},
    {"downloads.world.test", "TAVRO_UPDATE_SITE_URL", "https://downloads.world.test",
     "update site: /version.json and the package"},
    {"video.world.test", "TAVRO_VIDEO_SITE_HOST", "video.world.test", "video site (trailer pages)"},
    {"chat.world.test", "TAVRO_COMMUNITY_CHAT_URL", "https://chat.world.test/tavrotv", "community chat and invite pages"},
    {"media.world.test", "", "", "streams: HLS, AES-128 HLS, MP4, live windows"},
    {"site.world.test", "", "", "film and series source site (embed pages, source API)"},
    {"drama.world.test", "", "", "Asian-drama show pages"},
    {"sports.world.test", "", "", "sports embed pages and the sports sources' API"},
    {"world.test", "", "", "the world's own page: what runs where"},
}};

// Values of the configuration that are no host of their own.
struct Setting {
  std::string_view variable, value;
};
inline constexpr std::array<Setting, 2> kSettings{{
    {"TAVRO_COMMUNITY_INVITE_URL", "https://chat.world.test/invite/tavrotv"},
    {"TAVRO_SHARE_SHORT_CODE", "2026001"},
}};

// The metadata service's read-access token of the world (a fixed test value of the real token's form).
inline constexpr std::string_view kTmdbReadToken =
    "eyJhbGciOiJIUzI1NiJ9.eyJhdWQiOiJ0YXZyby13b3JsZCIsInN1YiI6IndvcmxkLXJlYWQtYWNjZXNzIiwic2NvcGVzIjpbImFwaV9yZWFkIl0s"
    "InZlcnNpb24iOjF9.WorldFixtureReadAccessTokenWorldFixtureReadAccessTokenWorldFixtureReadAccessTokenWorldFixtureR"
    "eadAccessTokenW";

}  // namespace tavro::world
