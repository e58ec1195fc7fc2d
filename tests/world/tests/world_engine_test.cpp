// The world's catalogues through the released engine library, as the product uses it: the engine
// syncs and verifies the world's signed catalogues, resolves every kind of world source (recipes,
// the WebAssembly resolver, the vault decoder) and the mpv CLI plays what it resolved, through the
// engine's proxy where a decoder is needed. Runs inside the test network namespace.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "reply.hpp"
#include "tavro_ffi.h"
#include "world.hpp"

namespace tavro::world {
namespace {

namespace fs = std::filesystem;

// Sends the request as JSON text and parses the engine's answer with exceptions off. An unparsable
// answer becomes an ordinary failed reply, so a test can check "ok" first in every case and print
// the reply when that check fails.
Json call(char* (*fn)(const char*), const Json& request) {
  const Json reply = Json::parse(take(fn(request.dump().c_str())), nullptr, false);
  return reply.is_discarded() ? Json{{"ok", false}, {"error", "reply is not JSON"}} : reply;
}

// Asks for one playable stream. Without a media type the key is left out of the request altogether
// rather than sent as null.
Json resolve(const std::string& source, const Json& params, const char* media_type = nullptr) {
  Json request = {{"sourceId", source}, {"params", params}};
  if (media_type) request["mediaType"] = media_type;
  return call(tavro_engine_resolve_source, request);
}

// Runs one operation of a resolver, chosen by "mode" in the params. Its answer sits under
// "result", whereas resolve() finds the stream's fields at the top level of the reply.
Json invoke(const std::string& source, const Json& params) {
  return call(tavro_engine_invoke_resolver, {{"sourceId", source}, {"params", params}});
}

// The body of a world address, fetched with the curl CLI (empty on any failure).
std::string fetch(const std::string& url) {
  // The single quotes keep the shell from acting on characters such as & and ? in the address, so
  // the address itself must not contain a quote. The deleter closes the pipe on return and is not
  // run for a null pointer.
  std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(("curl -sSf --max-time 20 '" + url + "'").c_str(), "r"), &pclose);
  std::string out;
  char buffer[4096];
  // Tests the pipe first, so a failed popen gives an empty result. Appending by count keeps zero
  // bytes, which the compressed subtitle attachment fetched below may contain.
  for (std::size_t n; pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) out.append(buffer, n);
  return out;
}

// Plays the first second of a stream with the mpv CLI; true when mpv decoded it to the end of that.
bool plays(const std::string& url, const Json& headers = Json::object()) {
  // mpv takes the headers as one comma-separated list, for example "Referer: a,User-Agent: b", so
  // a comma inside a value would split it in two.
  std::string fields;
  for (const auto& [name, value] : headers.items()) {
    fields += (fields.empty() ? "" : ",") + name + ": " + value.get<std::string>();
  }
  // The null outputs and --untimed let mpv decode without a screen, a sound device or real-time
  // pacing, and it stops after 25 frames. --no-config keeps the user's settings out, and --ytdl=no
  // keeps mpv from passing the address to an outside extractor.
  std::string command = "mpv --no-config --ytdl=no --really-quiet --network-timeout=20 --untimed --vo=null --ao=null "
                        "--frames=25 ";
  if (!fields.empty()) command += "--http-header-fields='" + fields + "' ";
  command += "'" + url + "' >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  // A normal exit with status 0 counts as played. A player that cannot open the stream, or a shell
  // ended by a signal, gives false.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// One world and one engine initialisation serve the whole suite. The tests rely on the catalogue
// sync done during setup and kept in s_sync, so none of them syncs again.
class WorldEngine : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char* pki = std::getenv("TAVRO_TEST_PKI_DIR");
    ASSERT_NE(pki, nullptr) << "run inside the test network namespace";
    // The process id keeps runs that happen at the same time in separate folders. The bundled
    // folder is created empty, so the engine finds no catalogues there and has to get them from
    // the edge.
    s_folder = fs::temp_directory_path() / ("tavro-world-engine-" + std::to_string(::getpid()));
    fs::create_directories(s_folder / "bundled");
    WorldOptions options = WorldOptions::build_defaults();
    options.pki_dir = pki;
    // The world has to be up before the engine starts, because the sync below fetches the
    // catalogues from the world's edge host.
    s_world = std::make_unique<World>(options);
    const Json init = {{"cacheDir", (s_folder / "cache").string()},
                       {"bundledDir", (s_folder / "bundled").string()},
                       {"edgeBaseUrl", "https://edge.world.test"},
                       {"allowLoopback", false}};
    ASSERT_EQ(tavro_engine_init(init.dump().c_str()), 0);
    s_sync = Json::parse(take(tavro_engine_sync_all(0)));
  }
  static void TearDownTestSuite() {
    // The engine goes first, while the world it talks to still answers; the folder with its cache
    // is removed last. The error_code overload keeps a failed removal from throwing out of the
    // teardown.
    tavro_engine_shutdown();
    s_world.reset();
    std::error_code ignored;
    fs::remove_all(s_folder, ignored);
  }

  static inline fs::path s_folder;
  static inline std::unique_ptr<World> s_world;
  static inline Json s_sync;
};

TEST_F(WorldEngine, SyncsAndListsTheWorldsSignedCatalogues) {
  ASSERT_EQ(s_sync["ok"], true) << s_sync.dump();
  for (const auto& domain : s_sync["domains"]) {
    EXPECT_EQ(domain["ok"], true) << domain.dump();
    EXPECT_EQ(domain["revision"], 100) << domain.dump();
  }
  const Json listed = call(tavro_engine_list_sources, Json::object());
  ASSERT_EQ(listed["ok"], true) << listed.dump();
  std::vector<std::string> ids;
  // Marks a disabled source in its id, so the single comparison below covers the set of sources,
  // their order and their enabled state: a disabled "hestia" is listed as "hestia(off)".
  for (const auto& s : listed["sources"]) ids.push_back(s["id"].get<std::string>() + (s["enabled"] ? "" : "(off)"));
  EXPECT_EQ(ids, (std::vector<std::string>{"artemis", "artemis_catalog", "dezo", "hades", "hestia(off)", "poseidon",
                                           "rerezo", "vevara", "montu", "thoth"}));
}

// The ids asked for come back in the stream address, which proves that the recipe passed them on:
// film 1001 gives movie=1001, and season 2, episode 3 of series 2001 gives tv=2001&s=2&e=3.
TEST_F(WorldEngine, RecipeSourcesResolveFilmsSeriesAndDramas) {
  const Json film = resolve("dezo", {{"tmdbId", 1001}}, "movie");
  ASSERT_EQ(film["ok"], true) << film.dump();
  EXPECT_EQ(film["url"], "https://media.world.test/hls/feature/master.m3u8?movie=1001");
  EXPECT_EQ(film["headers"]["Referer"], "https://site.world.test/");
  EXPECT_TRUE(plays(film["url"], film["headers"]));

  const Json episode = resolve("dezo", {{"tmdbId", 2001}, {"season", 2}, {"episode", 3}}, "tv");
  ASSERT_EQ(episode["ok"], true) << episode.dump();
  EXPECT_EQ(episode["url"], "https://media.world.test/hls/feature/master.m3u8?tv=2001&s=2&e=3");

  // The film in post-production has nothing to play.
  EXPECT_EQ(resolve("dezo", {{"tmdbId", 1009}}, "movie")["ok"], false);

  const Json file = resolve("poseidon", {{"tmdbId", 1003}, {"imdbId", "tt9100103"}}, "movie");
  ASSERT_EQ(file["ok"], true) << file.dump();
  // This source yields a plain file. The engine gets the file's address and headers and returns a
  // local address, which mpv then plays without being given headers of its own.
  const Json mp4 = call(tavro_engine_prepare_mp4_stream, {{"url", file["url"]}, {"headers", file["headers"]}});
  ASSERT_EQ(mp4["ok"], true) << mp4.dump();
  EXPECT_TRUE(plays(mp4["localUrl"]));

  // This source works from the show's page, not from the TMDB id alone. The last part of the
  // page's path and the episode number make up the query: drama=moonlit-courier&e=4.
  const Json drama = resolve("rerezo", {{"tmdbId", 2003}, {"season", 1}, {"episode", 4},
                                        {"show", {{"url", "https://drama.world.test/kissasiantv/moonlit-courier"},
                                                  {"title", "Moonlit Courier (2024)"}}}}, "tv");
  ASSERT_EQ(drama["ok"], true) << drama.dump();
  EXPECT_EQ(drama["url"], "https://media.world.test/hls/feature/master.m3u8?drama=moonlit-courier&e=4");
  EXPECT_EQ(resolve("rerezo", {{"tmdbId", 2003}}, "tv")["ok"], false) << "no show, no drama stream";
}

// The reply carries two addresses: upstreamUrl leads straight to the masked stream and must fail
// in mpv, while url goes through the engine's proxy and must play. The proxy belongs to a session,
// which is closed only after playback.
TEST_F(WorldEngine, TheVaultPlaysOnlyThroughItsDecoder) {
  const Json direct = resolve("vevara", {{"tmdbId", 1001}}, "movie");
  ASSERT_EQ(direct["ok"], true) << direct.dump();
  EXPECT_EQ(direct["upstreamUrl"], "https://media.world.test/vault/master.m3u8?movie=1001");
  ASSERT_TRUE(direct["sessionId"].is_string());
  EXPECT_FALSE(plays(direct["upstreamUrl"])) << "the vault's own bytes are no playlist";
  EXPECT_TRUE(plays(direct["url"])) << "the proxy unmasks playlists and key through the world's decoder";
  EXPECT_EQ(tavro_engine_close_session(direct["sessionId"].get<std::string>().c_str()), 0);

  // Variants describe streams without opening them: they name the decoder but are not played
  // directly. Handing that decoder id to the selection below is what makes the winner come back
  // with a session and a playable address.
  const Json variants = invoke("vevara", {{"mode", "variants"}, {"tmdbId", 2005}, {"season", 1}, {"episode", 2}});
  ASSERT_EQ(variants["ok"], true) << variants.dump();
  ASSERT_EQ(variants["result"].size(), 1u);
  const Json& v = variants["result"][0];
  EXPECT_EQ(v["proxyDecoderId"], "world-vault");
  // The extra pair of braces makes "sources" an array holding one object. With a single candidate
  // the winner is certain, so the point here is the session it gets, not the speed comparison.
  const Json winner = call(tavro_engine_select_fastest,
                           {{"sources", {{{"sourceId", "vevara"}, {"url", v["url"]}, {"headers", v["headers"]},
                                          {"proxyDecoderId", "world-vault"}, {"height", v["height"]}}}},
                            {"speed", "fast"}});
  ASSERT_EQ(winner["ok"], true) << winner.dump();
  EXPECT_TRUE(winner["sessionId"].is_string()) << winner.dump();
  EXPECT_TRUE(plays(winner["url"]));
}

// Follows the path from a title to a stream: the search gives a slug, the slug lists the episodes,
// and slug plus "-ep-3" names the episode to resolve. Episode numbers travel as strings here.
TEST_F(WorldEngine, AnimeSourcesFindEpisodesAndStreams) {
  const Json match = invoke("artemis_catalog", {{"mode", "searchBestMatch"}, {"title", "Starlit Post Office"}});
  ASSERT_EQ(match["ok"], true) << match.dump();
  const std::string slug = match["result"]["id"];
  EXPECT_EQ(slug, "hoshizora-yuubinkyoku-5101");
  const Json episodes = invoke("artemis_catalog", {{"mode", "fetchEpisodes"}, {"animeId", slug}});
  ASSERT_EQ(episodes["ok"], true);
  EXPECT_EQ(episodes["result"].size(), 7u) << "a releasing show lists the episodes aired";

  const Json sub = resolve("artemis", {{"animeId", slug}, {"episodeId", slug + "-ep-3"}, {"episodeNumber", "3"},
                                       {"mode", "sub"}}, "anime");
  ASSERT_EQ(sub["ok"], true) << sub.dump();
  EXPECT_EQ(sub["headers"]["Referer"], "https://anime.world.test/");
  EXPECT_TRUE(plays(sub["url"], sub["headers"]));
  const Json no_dub = resolve("hades", {{"animeId", "5104"}, {"episodeId", "1"}, {"episodeNumber", "1"}, {"mode", "dub"}},
                              "anime");
  EXPECT_EQ(no_dub["ok"], false) << "a show without a dub";
  // The audio choice is called audioMode in this call because "mode" already selects the
  // resolver's operation; resolve() above passes "sub" or "dub" as "mode".
  const Json variants = invoke("hades", {{"mode", "variants"}, {"animeId", "5103"}, {"episodeId", "12"},
                                         {"episodeNumber", "12"}, {"audioMode", "dub"}});
  ASSERT_EQ(variants["ok"], true) << variants.dump();
  EXPECT_EQ(variants["result"][0]["malId"], 41003);
  EXPECT_EQ(resolve("hestia", {{"animeId", "x"}}, "anime")["error"], "source \"hestia\" is disabled");
}

// The resolver first tells by address whether an embed page is one of its own, then resolves it.
// The event id becomes the folder of the live playlist: northport-southbay gives
// live/northport-southbay/index.m3u8. The second source is checked by its address alone and is not
// played.
TEST_F(WorldEngine, SportsSourcesResolveLiveEvents) {
  const std::string page = "https://sports.world.test/embed/northport-southbay/1";
  EXPECT_EQ(invoke("montu", {{"mode", "canResolve"}, {"embedUrl", page}})["result"]["canResolve"], true);
  EXPECT_EQ(invoke("montu", {{"mode", "canResolve"}, {"embedUrl", "https://elsewhere.test/x"}})["result"]["canResolve"], false);
  const Json arena = resolve("montu", {{"eventId", "northport-southbay"}, {"eventName", "Northport vs Southbay"},
                                       {"embedUrl", page}, {"quality", "1080p"}}, "sports");
  ASSERT_EQ(arena["ok"], true) << arena.dump();
  EXPECT_EQ(arena["url"], "https://media.world.test/live/northport-southbay/index.m3u8");
  EXPECT_TRUE(plays(arena["url"], arena["headers"])) << "the live window plays";
  const Json stadium = resolve("thoth", {{"eventId", "lights-owls"}, {"embedUrl", "https://sports.world.test/embed/lights-owls/2"}},
                               "sports");
  ASSERT_EQ(stadium["ok"], true) << stadium.dump();
  EXPECT_EQ(stadium["url"], "https://media.world.test/live/lights-owls/index.m3u8");
}

TEST_F(WorldEngine, TheEnginesParsersReadTheWorldsPlaylistAndSubtitles) {
  // What the content services hand the engine: the edge's IPTV playlist and an anime subtitle
  // attachment (xz-compressed ASS) of the archive.
  const std::string playlist = fetch("https://edge.world.test/iptv/playlist.m3u8");
  const Json channels = Json::parse(take(tavro_engine_parse_iptv_m3u(playlist.c_str())));
  ASSERT_EQ(channels["ok"], true) << channels.dump();
  // Fatal on a wrong count, because the next line reads the third channel by index.
  ASSERT_EQ(channels["channels"].size(), 8u) << "the rtmp entry is skipped";
  EXPECT_EQ(channels["channels"][2]["headers"]["User-Agent"], "WorldTV/1.0");

  const std::string packed = fetch("https://animesubs-files.world.test/attach/00018AA7/x_track3.eng.ass.xz");
  ASSERT_FALSE(packed.empty());
  // The bytes go in with their length, since compressed data cannot end at the first zero. The
  // format named is that of the subtitle inside, "ass"; the engine unpacks the xz layer itself and
  // returns the text as WebVTT.
  const Json vtt = Json::parse(take(tavro_engine_convert_subtitle(reinterpret_cast<const std::uint8_t*>(packed.data()),
                                                                  packed.size(), "ass")));
  ASSERT_EQ(vtt["ok"], true) << vtt.dump();
  EXPECT_NE(vtt["text"].get<std::string>().find("Starlit Post Office"), std::string::npos) << vtt["text"];
}

}  // namespace
}  // namespace tavro::world
