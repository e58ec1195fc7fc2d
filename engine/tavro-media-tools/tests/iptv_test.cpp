/*
 * Tests the M3U playlist parser and its two routes to JSON. One route parses the text into channel
 * records, builds a JSON tree and writes it; the other, m3u_channels_json, writes the reply
 * straight from the text. A table of small playlists fixes the parsed records, and each row also
 * compares the two routes. The remaining tests fix the JSON layout and compare the routes on text
 * with escapes and broken UTF-8.
 */
#include <gtest/gtest.h>

#include "tavro/base/json.hpp"
#include "tavro/base/text.hpp"
#include "tavro/media/iptv.hpp"

using namespace tavro::media;

namespace {

// Defaults stand for an entry that gave only a title and a URL, so a table row spells out just
// what its playlist sets. The group default is the parser's own fallback, which the rows without
// group-title check.
M3uChannel channel(std::string id, std::string name, std::string url, std::string group = "Uncategorized",
                   std::optional<std::string> logo = std::nullopt, std::optional<std::string> number = std::nullopt,
                   std::map<std::string, std::string> headers = {}) {
  return M3uChannel{std::move(id), std::move(name), std::move(url), std::move(group),
                    std::move(logo), std::move(number), std::move(headers)};
}

std::string describe(const std::vector<M3uChannel>& list) {
  return tavro::base::write_json(channel_list_to_json(list));
}

// The export's reply, written straight from the text.
std::string streamed(std::string_view text) {
  // The first call has no buffer and returns the size needed; the second fills a string of exactly
  // that size.
  std::string out(m3u_channels_json(text, nullptr), '\0');
  // Both calls must agree on the length, or the buffer would be too short or keep unused zero
  // bytes at its end.
  EXPECT_EQ(m3u_channels_json(text, out.data()), out.size());
  return out;
}

}  // namespace

TEST(M3u, ParsesEntries) {
  const std::string url = "http://example.com/a.m3u8";
  struct Case {
    const char* name;
    std::string text;
    // Compared as a whole vector, so order and repeats count: two identical entries must give two
    // equal channels.
    std::vector<M3uChannel> expected;
  } cases[] = {
      {"attributes and title",
       "#EXTM3U\n#EXTINF:-1 tvg-id=\"news1\" group-title=\"News\",World News\n" + url + "\n",
       {channel("news1", "World News", url, "News")}},
      {"no header line, CRLF and a byte-order mark",
       "\xEF\xBB\xBF#EXTINF:-1 tvg-id=\"news1\" group-title=\"News\",World News\r\n" + url + "\r\n",
       {channel("news1", "World News", url, "News")}},
      {"all attributes, trimmed; URL line trimmed",
       "#EXTINF:-1 tvg-id=\" id \" tvg-name=\"N\" tvg-logo=\" http://l/x.png \" tvg-chno=\" 7 \" "
       "group-title=\" Sport \",  Title  \n   " + url + "   ",
       {channel("id", "Title", url, "Sport", "http://l/x.png", "7")}},
      {"a title with commas keeps its last part", "#EXTINF:-1,News, Weather\n" + url,
       {channel("Weather|" + url, "Weather", url)}},
      {"the last comma counts inside a quoted value", "#EXTINF:-1 group-title=\"A,B\"\n" + url,
       {channel("B\"|" + url, "B\"", url, "A,B")}},
      {"attributes in the title part count; a trailing comma gives no title",
       "#EXTINF:-1,tvg-name=\"Foo\",\n" + url, {channel("Foo|" + url, "Foo", url)}},
      {"no name at all: the id is | and the URL", "#EXTINF:-1\n" + url, {channel("|" + url, "", url)}},
      {"channel-id when tvg-id is blank; keys are case-sensitive and whole",
       "#EXTINF:-1 tvg-id=\"  \" channel-id=\"c9\" TVG-NAME=\"x\" xtvg-name=\"y\",T\n" + url,
       {channel("c9", "T", url)}},
      {"a later value replaces an earlier one", "#EXTINF:-1 tvg-id=\"a\" tvg-id=\"b\",T\n" + url,
       {channel("b", "T", url)}},
      {"an unclosed quote ends the attribute scan",
       "#EXTINF:-1 tvg-id=\"a\" tvg-logo=\"http://x,Title\n" + url, {channel("a", "Title", url)}},
      {"blank number and empty group", "#EXTINF:-1 tvg-chno=\"   \" group-title=\"\",T\n" + url,
       {channel("T|" + url, "T", url)}},
      {"options after #EXTINF set headers; before it they are ignored",
       "#EXTVLCOPT:http-user-agent=Early\n#EXTINF:-1,T\n#EXTVLCOPT:HTTP-Referrer=https://ref.example/\n"
       "#EXTVLCOPT:  http-user-agent  =\n#EXTVLCOPT:http-origin=x\n#EXTVLCOPT:=v\n#EXTVLCOPT:novalue\n" + url,
       {channel("T|" + url, "T", url, "Uncategorized", std::nullopt, std::nullopt,
                {{"Referer", "https://ref.example/"}, {"User-Agent", ""}})}},
      {"options of a dropped entry do not carry over",
       "#EXTINF:-1,A\n#EXTVLCOPT:http-referrer=r\n#EXTINF:-1,B\n" + url, {channel("B|" + url, "B", url)}},
      {"other schemes and upper-case schemes are skipped, the entry stays pending",
       "#EXTINF:-1,T\nrtmp://x/y\nHTTP://EXAMPLE.COM/\n# comment\nhttps://ok.example/s\n",
       {channel("T|https://ok.example/s", "T", "https://ok.example/s")}},
      {"a URL without #EXTINF and an entry without URL give nothing",
       "#EXTM3U\n" + url + "\n#EXTINF:-1,Lost\n", {}},
      {"identical entries stay two channels", "#EXTINF:-1,T\n" + url + "\n#EXTINF:-1,T\n" + url,
       {channel("T|" + url, "T", url), channel("T|" + url, "T", url)}},
      {"short lines are ignored", "#EXTINF:-1,T\nhttp:/\n\n \n" + url, {channel("T|" + url, "T", url)}},
      {"empty text", "", {}},
  };
  for (const auto& c : cases) {
    const auto got = parse_m3u(c.text);
    EXPECT_EQ(got, c.expected) << c.name << "\n got: " << describe(got) << "\nwant: " << describe(c.expected);
    // Compares with the JSON of the parsed result, not of the expected one, so a parsing mistake
    // does not show up here as a difference between the two routes.
    EXPECT_EQ(streamed(c.text), describe(got)) << c.name;
  }
}

// An absent logo or number is written as null, while absent headers give an empty object. The
// second channel lists User-Agent before Referer, yet Referer comes out first because the map
// sorts its keys.
TEST(M3u, JsonHasSortedKeysAndNulls) {
  const std::vector<M3uChannel> list = {
      channel("news1", "World News", "http://e/n", "News"),
      channel("c", "C", "https://e/c", "G", "http://l/c.png", "7", {{"User-Agent", "ua"}, {"Referer", "r"}}),
  };
  EXPECT_EQ(tavro::base::write_json(channel_list_to_json(list)),
            R"([{"channelNumber":null,"group":"News","headers":{},"id":"news1","logoUrl":null,"name":"World News",)"
            R"("streamUrl":"http://e/n"},{"channelNumber":"7","group":"G","headers":{"Referer":"r","User-Agent":"ua"},)"
            R"("id":"c","logoUrl":"http://l/c.png","name":"C","streamUrl":"https://e/c"}])");
  // An empty list must still be an array, not null or empty text.
  EXPECT_EQ(tavro::base::write_json(channel_list_to_json({})), "[]");
}

// The reply written without channel records must be the very bytes of the JSON tree's writer,
// escapes and the "name|url" id included.
TEST(M3u, StreamedJsonIsByteForByteTheTreeWriters) {
  for (const std::string& text : std::vector<std::string>{
           "#EXTINF:-1 tvg-name=\"a\\b\",\"q\" \x01\x1f\x7f \t\xC3\xA9\nhttp://h/\"x\\\n",
           "#EXTINF:-1 group-title=\"G\" tvg-chno=\"9\" tvg-logo=\"http://l\",T\n"
           "#EXTVLCOPT:http-user-agent=U\"A\n#EXTVLCOPT:http-referrer=\nhttps://h/1\n"
           "#EXTINF:-1 channel-id=\"c\",\nhttps://h/2\n#EXTINF:-1,\nhttps://h/3\n",
           "#EXTINF:-1,bad \xFF byte\nhttp://h/\xC3\n",
           "",
       }) {
    // Only the tree route gets repaired text; streamed() gets the raw bytes. Equality therefore
    // also shows that m3u_channels_json replaces broken UTF-8 in the same way, as with the lone
    // \xFF in the third playlist.
    const std::string valid = tavro::base::to_valid_utf8(text);
    EXPECT_EQ(streamed(text), tavro::base::write_json(channel_list_to_json(parse_m3u(valid)))) << text;
  }
}
