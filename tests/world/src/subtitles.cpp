// The subtitle services of the world: the subtitle database keyed by TMDB ids (WebVTT and SubRip
// files, one of them opening with an advertisement cue) and the anime subtitle archive (anime by
// AniList or MyAnimeList id, episodes, torrents with their attachments, and the attachments as
// xz-compressed ASS files). Cue times fall within the world's 12-second clips.
#include "services.hpp"

#include <lzma.h>

#include <fmt/format.h>

namespace tavro::world {

namespace {

// A subtitle file for a title: WebVTT or SubRip text in the language asked for.
std::string subtitle_text(std::string_view title, std::string_view language, bool srt, bool with_ad) {
  // Times must be written as HH:MM:SS.mmm with the dot at index 8, because the SubRip branch below
  // overwrites exactly that character.
  struct Cue {
    const char* start;
    const char* end;
    std::string text;
  };
  // Only the exact codes "vi" and "zh" get their own greeting. Any other language, known or not,
  // falls back to English.
  const std::string greeting = language == "vi" ? "Xin chào từ thế giới thử nghiệm." : language == "zh" ? "来自测试世界的问候。"
                                                                                                 : "Hello from the test world.";
  std::vector<Cue> cues;
  // The advertisement goes first, so it takes number 1 in SubRip, and it ends at 0.9 s, before the
  // title cue starts at 1.0 s.
  if (with_ad) cues.push_back({"00:00:00.200", "00:00:00.900", "Watch free movies at 1tube world"});
  cues.push_back({"00:00:01.000", "00:00:03.500", std::string(title)});
  cues.push_back({"00:00:04.000", "00:00:06.500", greeting});
  // The newline inside the English text makes one cue with two rows. A single newline does not end
  // a cue in either format; only a blank line does.
  cues.push_back({"00:00:07.000", "00:00:09.500", language == "en" ? "This line has\ntwo rows." : "— 2 —"});
  cues.push_back({"00:00:10.000", "00:00:11.800", "[music]"});
  // WebVTT needs its signature and a blank line before the first cue, while SubRip starts directly
  // with cue number 1.
  std::string out = srt ? "" : "WEBVTT\n\n";
  int number = 1;
  for (const auto& c : cues) {
    std::string start = c.start, end = c.end;
    // SubRip separates milliseconds with a comma and numbers its cues, so "00:00:01.000" becomes
    // "00:00:01,000". The edit is made on the string copies because the literals in the cue cannot
    // be changed.
    if (srt) {
      start[8] = ',';
      end[8] = ',';
      out += fmt::format("{}\n", number++);
    }
    out += fmt::format("{} --> {}\n{}\n\n", start, end, c.text);
  }
  return out;
}

// Answers both halves of a subtitle lookup: the listing by TMDB id hands out download addresses
// whose three path segments lead back to the file branch of the same handler. No state is kept
// between the two requests.
class SubtitleDatabase final : public Service {
 public:
  explicit SubtitleDatabase(const Content& content) : m_content(content) {}

  FixtureResponse handle(const FixtureRequest& request) override {
    const auto s = path_segments(request.path);
    // /v1/by-tmdb/movie/<id> and /v1/by-tmdb/tv/<id>/season/<s>/episode/<e>
    if (s.size() >= 4 && s[0] == "v1" && s[1] == "by-tmdb") {
      const bool tv = s[2] == "tv";
      const auto id = to_integer(s[3]);
      const Title* t = id ? m_content.title(tv, static_cast<int>(*id)) : nullptr;
      // The segment count is tested before s[4] and s[6] are read, which keeps the indexing in
      // range. Season and episode are not compared with the title's real seasons; they are only
      // copied into the addresses.
      if (!t || (tv && (s.size() != 8 || s[4] != "season" || s[6] != "episode")) || (!tv && s.size() != 4)) {
        return json_reply({{"message", "not found"}}, 404);
      }
      // The title key packs everything into one path segment: season 2, episode 5 of show 100
      // gives "tv-100-2-5".
      const std::string base = tv ? fmt::format("https://subtitles.world.test/files/tv-{}-{}-{}", t->id, s[5], s[7])
                                  : fmt::format("https://subtitles.world.test/files/movie-{}", t->id);
      Json items = Json::array();
      // The entries are uneven on purpose of coverage: two- and three-letter language codes, an
      // address with a query string, an empty release name and an empty address. The name en.srt
      // matters, since the file branch recognises the advertisement by it.
      items.push_back({{"download_url", base + "/en.srt?source=world"}, {"language", "en"},
                       {"release_name", "World.Release.1080p.WEB"}, {"hearing_impaired", false}});
      items.push_back({{"download_url", base + "/vi.vtt"}, {"language", "vie"}, {"release_name", ""}});
      items.push_back({{"download_url", ""}, {"language", "fr"}, {"release_name", "Missing file"}});
      items.push_back({{"download_url", base + "/zh.srt"}, {"language", "zh"}, {"release_name", "World Chinese"}});
      items.push_back({{"download_url", base + "/en-sdh.vtt"}, {"language", "eng"}, {"release_name", "World SDH"}});
      return json_reply({{"subtitles", {{"items", items}, {"total", items.size()}}}});
    }
    // /files/<title key>/<language>.<srt|vtt>
    if (s.size() == 3 && s[0] == "files") {
      // The language ends at the first dot or hyphen, so "en-sdh.vtt" and "en.srt" both give "en".
      // A name with neither is taken whole.
      const std::string language = s[2].substr(0, s[2].find_first_of(".-"));
      const Query query(request.target);
      // The database converts to WebVTT when asked; the first English file carries an advertisement.
      const bool vtt = query.value("format") == "vtt" || s[2].ends_with(".vtt");
      // The test looks at the file name and not at the output format, so en.srt keeps its
      // advertisement when it is asked for as WebVTT.
      const bool ad = s[2] == "en.srt";
      // The title key is not looked up but only shown in the first regular cue, so any key gets a
      // file.
      return text_reply(subtitle_text(fmt::format("World subtitles ({})", s[1]), language, !vtt, ad),
                        vtt ? "text/vtt; charset=utf-8" : "application/x-subrip; charset=utf-8");
    }
    return json_reply({{"message", "not found"}}, 404);
  }

 private:
  const Content& m_content;
};

std::string ass_file(const Anime& a, int episode, std::string_view language) {
  // This header is a plain string, so its braces and percent signs would need no escaping. The
  // Format line under [Events] fixes the field order that the Dialogue lines below must follow,
  // with Text last.
  std::string out =
      "[Script Info]\nTitle: World subtitles\nScriptType: v4.00+\nPlayResX: 640\nPlayResY: 360\n\n"
      "[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, "
      "Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, "
      "MarginL, MarginR, MarginV, Encoding\n"
      "Style: Default,Arial,24,&H00FFFFFF,&H000000FF,&H00000000,&H64000000,0,0,0,0,100,100,0,0,1,2,0,2,10,10,10,1\n\n"
      "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
  // Doubled braces are how fmt writes single ones: the text comes out as {\i1}title{\i0}, the ASS
  // tags that switch italics on and off. ASS times carry centiseconds, not milliseconds.
  out += fmt::format("Dialogue: 0,0:00:01.00,0:00:03.50,Default,,0,0,0,,{{\\i1}}{}{{\\i0}}\n", a.display_title());
  // The escaped \N reaches the file as a backslash and an N, which ASS reads as a forced line
  // break.
  out += fmt::format("Dialogue: 0,0:00:04.00,0:00:06.50,Default,,0,0,0,,Episode {}\\N({})\n", episode, language);
  out += "Dialogue: 0,0:00:07.00,0:00:09.50,Default,,0,0,0,,The letters are ready.\n";
  return out;
}

std::string xz(std::string_view text) {
  // The buffer is sized for the worst case, so input that does not compress still fits in a single
  // call.
  std::string out(lzma_stream_buffer_bound(text.size()), '\0');
  std::size_t written = 0;
  // The encoder writes from the offset in "written" and moves it forward, so it has to start at 0.
  // The null argument selects the default allocator. On failure the caller gets an empty string.
  if (lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
                              reinterpret_cast<std::uint8_t*>(out.data()), &written, out.size()) != LZMA_OK) {
    return {};
  }
  // Cuts off the unused rest of the buffer; otherwise zero bytes would follow the xz stream in the
  // reply.
  out.resize(written);
  return out;
}

// Serves the archive's API and its file storage from one handler, told apart by the Host header.
// No id is stored: archive, torrent and attachment ids are computed from show and episode, and
// lookups recompute them until one matches, so the formulas must stay the same for listing and
// lookup.
class AnimeSubtitles final : public Service {
 public:
  explicit AnimeSubtitles(const Content& content) : m_content(content) {}

  FixtureResponse handle(const FixtureRequest& request) override {
    const std::string host = request.header("Host").value_or("");
    const auto s = path_segments(request.path);
    // The host is checked before the path, so requests to the storage host never reach the API
    // routes. A request without a Host header is treated as an API request.
    if (host.starts_with("animesubs-files.")) return storage(s);
    if (s.size() == 4 && s[0] == "v1" && s[1] == "animes" && (s[2] == "anilist" || s[2] == "mal")) {
      const auto id = to_integer(s[3]);
      const Anime* a = !id ? nullptr : s[2] == "anilist" ? m_content.anime(static_cast<int>(*id))
                                                           : m_content.anime_by_mal(static_cast<int>(*id));
      // One show is known to the archive only by its MyAnimeList id.
      if (!a || (a->id == 5104 && s[2] == "anilist")) return json_reply({{"detail", "Not found."}}, 404);
      return json_reply({{"id", archive_id(*a)}, {"title", a->romaji}, {"anilist_id", a->id}, {"mal_id", a->id_mal}});
    }
    if (s.size() == 5 && s[0] == "v1" && s[1] == "animes" && s[3] == "episodes") {
      const Anime* a = by_archive_id(s[2]);
      const auto episode = to_integer(s[4]);
      // An unknown show, a malformed number or an episode outside 1 to the aired count gives an
      // empty result list, unlike the other routes, which answer 404.
      if (!a || !episode || *episode < 1 || *episode > a->aired_episodes()) return json_reply({{"count", 0}, {"results", Json::array()}});
      return json_reply({{"count", 1},
                         {"results", Json::array({{{"id", torrent_id(*a, static_cast<int>(*episode))},
                                                   {"name", release_name(*a, static_cast<int>(*episode))}}})}});
    }
    if (s.size() == 3 && s[0] == "v1" && s[1] == "torrents") {
      const auto tid = to_integer(s[2]);
      for (const auto& a : m_content.anime()) {
        // Testing tid in the loop condition means a non-numeric id runs no episode at all and ends
        // in the 404 below. The upper bound matches the one in the episodes route, so each torrent
        // listed there can be found here.
        for (int e = 1; tid && e <= a.aired_episodes(); ++e) {
          if (torrent_id(a, e) == *tid) return json_reply(torrent(a, e));
        }
      }
      return json_reply({{"detail", "Not found."}}, 404);
    }
    return json_reply({{"detail", "Not found."}}, 404);
  }

 private:
  // Show 5104 becomes archive id 6104. Shows need different last three digits, because the reverse
  // lookup returns the first match.
  static int archive_id(const Anime& a) { return 6000 + a.id % 1000; }
  const Anime* by_archive_id(const std::string& text) const {
    const auto id = to_integer(text);
    for (const auto& a : m_content.anime()) {
      if (id && archive_id(a) == *id) return &a;
    }
    return nullptr;
  }
  // One show's torrents come from the second tracker, whose ids start at 1,000,000,000.
  static long long torrent_id(const Anime& a, int episode) {
    // Show 5103, episode 2 gives 1,000,510,302, and show 5104, episode 2 gives 510,402. Two digits
    // are reserved for the episode: number 101 of show 5104 would equal episode 1 of show 5105.
    return (a.id == 5103 ? 1'000'000'000LL : 0) + static_cast<long long>(a.id) * 100 + episode;
  }
  static std::string release_name(const Anime& a, int episode) {
    return fmt::format("[World] {} - {:02}.mkv", a.romaji, episode);
  }
  // Show 5104, episode 2, attachment 3 gives 104,023, which the storage path spells as 00019657.
  // Episodes must stay below 100 to keep clear of the next show's range.
  static long long attachment_id(const Anime& a, int episode, int n) { return (a.id % 1000) * 1000 + episode * 10 + n; }

  Json torrent(const Anime& a, int episode) const {
    Json attachments = Json::array();
    // The three subtitle entries write the same facts in different forms: "default" as number or
    // boolean, "tracknum" as number or string, the codec in upper or lower case. The third is a
    // forced track.
    attachments.push_back({{"id", attachment_id(a, episode, 1)}, {"type", 1}, {"default", 1},
                           {"info", {{"codec", "ASS"}, {"lang", "eng"}, {"tracknum", 3}, {"forced", 0}}}});
    attachments.push_back({{"id", attachment_id(a, episode, 2)}, {"type", 1}, {"default", false},
                           {"info", {{"codec", "ass"}, {"lang", "vie"}, {"tracknum", "4"}, {"forced", 0}}}});
    attachments.push_back({{"id", attachment_id(a, episode, 3)}, {"type", 1}, {"default", 0},
                           {"info", {{"codec", "ass"}, {"lang", "eng"}, {"tracknum", 5}, {"forced", 1}}}});
    // A font, not a subtitle. Storage only tries attachments 1 to 3, so this id has no file behind
    // it.
    attachments.push_back({{"id", attachment_id(a, episode, 4)}, {"type", 2}, {"info", {{"codec", "ttf"}}}});
    return {{"id", torrent_id(a, episode)},
            {"name", release_name(a, episode)},
            {"files", Json::array({{{"filename", release_name(a, episode)}, {"size", 1024}, {"attachments", attachments}}})}};
  }

  // /attach/<8 hex digits>/<name>.xz and /tosho/attach/...: the attachment as an xz-compressed file.
  FixtureResponse storage(const std::vector<std::string>& s) const {
    // An optional leading "tosho" shifts the remaining segments by one. An empty path leaves the
    // offset at 0 and then fails the size test, before any segment is read.
    const std::size_t at = !s.empty() && s[0] == "tosho" ? 1 : 0;
    if (s.size() != at + 3 || s[at] != "attach" || !s.back().ends_with(".xz")) return not_found();
    for (const auto& a : m_content.anime()) {
      for (int e = 1; e <= a.aired_episodes(); ++e) {
        for (int n = 1; n <= 3; ++n) {
          // The comparison is on text, so the path must use eight upper-case hex digits with
          // leading zeros. The file name after it only has to end in .xz.
          if (fmt::format("{:08X}", attachment_id(a, e, n)) != s[at + 1]) continue;
          // Attachment 2 is the Vietnamese one, in step with the "lang" values in torrent(). The
          // file is built and compressed anew for each request.
          const std::string packed = xz(ass_file(a, e, n == 2 ? "vie" : "eng"));
          return bytes_reply(std::make_shared<const std::string>(packed), "application/x-xz");
        }
      }
    }
    return not_found();
  }

  const Content& m_content;
};

}  // namespace

// The classes are local to this source, so these two functions are the only way to create them.
// Each service keeps a reference to the content, which must outlive it.
std::unique_ptr<Service> make_subtitle_database(const Content& content) { return std::make_unique<SubtitleDatabase>(content); }
std::unique_ptr<Service> make_anime_subtitles(const Content& content) { return std::make_unique<AnimeSubtitles>(content); }

}  // namespace tavro::world
