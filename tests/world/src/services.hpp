#pragma once
// The services of the fixture world, one factory each, and the little state two of them share.

#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "content.hpp"
#include "service.hpp"

namespace tavro::world {

// The world's test account and the AniList link its server hands out. The account server issues and
// revokes tokens; AniList accepts the link's token.
struct Accounts {
  static constexpr const char* kEmail = "viewer@world.test";
  static constexpr const char* kPassword = "world-password";
  static constexpr const char* kUserId = "world-user-1";
  static constexpr const char* kUserName = "World Viewer";
  static constexpr const char* kAniListToken = "world-anilist-access-token";

  std::mutex mutex;
  std::set<std::string> session_tokens;  // guarded by mutex
  std::string issue_session();
  bool valid_session(const std::string& token);
  void revoke_session(const std::string& token);
};

// Media made by make-media.sh, read once: file path under the media folder to its bytes.
class Media {
 public:
  explicit Media(const std::filesystem::path& dir);
  std::shared_ptr<const std::string> file(std::string_view relative) const;
  const std::filesystem::path& dir() const { return m_dir; }

 private:
  std::filesystem::path m_dir;
  std::map<std::string, std::shared_ptr<const std::string>, std::less<>> m_files;
};

// What the signed catalogues are made of.
struct CatalogueSources {
  std::filesystem::path recipes;    // <source id>.json recipe artifacts
  std::filesystem::path plugins;    // world_resolver.wasm, world_decoder.wasm
  std::filesystem::path key_file;   // Ed25519 private key (PEM) the product's engine pins
  std::string key_id;               // the key id it is pinned under
};

std::unique_ptr<Service> make_tmdb(const Content& content);
std::unique_ptr<Service> make_images();
// AniList accepts the token of the account server's link (Accounts::kAniListToken).
std::unique_ptr<Service> make_anilist(const Content& content);
std::unique_ptr<Service> make_account_server(const Content& content, Accounts& accounts);
std::unique_ptr<Service> make_edge(const Content& content, const CatalogueSources& catalogue);
std::unique_ptr<Service> make_media(const Media& media);
// The source sites: film and series embed pages and source API, drama pages, the anime site's API,
// sports embed pages and the sports sources' API (one service, told apart by host).
std::unique_ptr<Service> make_sites(const Content& content);
std::unique_ptr<Service> make_subtitle_database(const Content& content);
std::unique_ptr<Service> make_anime_subtitles(const Content& content);
std::unique_ptr<Service> make_skip_times(const Content& content);
std::unique_ptr<Service> make_update_site(const std::string& installed_version, bool offer_update);
std::unique_ptr<Service> make_video_site();

// The live stream of a channel or event: which clip it loops and the window's shape.
inline constexpr int kLiveWindow = 4;  // segments listed in a live playlist

}  // namespace tavro::world
