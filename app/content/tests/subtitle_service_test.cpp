/*
 * Exercises a subtitle service from three sides: finding tracks for a film, series or anime
 * episode, cleaning and parsing caption text, and downloading a track's captions. The networked
 * tests share a fixture whose fake server answers from a route table read at request time, so a
 * test fills in its routes before it calls the service and may swap them between calls. Coroutines
 * are driven to their end on a fake clock, and their result or error is then read from the
 * finished task. The text and language tests call plain functions and need no server.
 */
#include "content/subtitle_service.h"
#include "content/testing/fake_engine_client.h"
#include "content/tests/printers.h"
#include "core/net/testing/drive.h"
#include "core/net/testing/fake_http_server.h"
#include "tavro_engine/tavro_engine_exception.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>

#include <map>

namespace tavro::app {
namespace {

using testing::FakeAction;
using testing::FakeEngineClient;
using testing::FakeHttpServer;
using testing::FakeTime;
using testing::RecordedRequest;
using Service = VidaruSubtitleService;

// Wraps an array or an object as a compact document. A value that is neither would come out as
// "{}", because toObject() then yields an empty object.
QByteArray json(const QJsonValue &value) {
    return value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                           : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

// GoogleTest builds a new fixture per test, so routes, recorded requests and the clock never carry
// over from one test to the next.
class SubtitleServiceTest : public ::testing::Test {
protected:
    SubtitleServiceTest() {
        server.setHandler([this](const RecordedRequest &r) {
            // The key is the full target, query string included. A request with another limit or
            // parameter order therefore misses its route and gets the 404 below.
            const auto found = routes.find(QString::fromUtf8(r.target));
            return found == routes.end() ? FakeAction::json(404, "{}") : found->second;
        });
    }

    // Without an argument the service has no engine, which is enough for look-ups and plain text
    // tracks. Tests of compressed tracks pass a fake one.
    std::unique_ptr<Service> make(std::shared_ptr<TavroEngineClient> engine = {}) {
        // The three services live under different prefixes of one server, so a recorded path alone
        // shows which of them was asked.
        return std::make_unique<Service>(factory, std::move(engine),
                                         SubtitleServiceConfig{server.origin() + "/db", server.origin() + "/arc",
                                                               server.origin() + "/store"});
    }

    // Errors thrown by the coroutine stay in the returned Finished and come out at get(). That
    // lets a test keep the result and put only get() inside EXPECT_THROW.
    template <typename T>
    testing::Finished<T> run(QCoro::Task<T> task) {
        return testing::drive(std::move(task), time, testing::retryingStep());
    }

    // Calls get() at once, so a look-up that threw instead of returning an empty list would fail
    // the test that made it.
    QList<SubtitleTrack> lookup(Service &service, SubtitleLookup request) {
        return run(service.getSubtitles(std::move(request))).get();
    }

    // Targets in the order the server recorded them, query strings included, so a comparison with
    // a list also checks the number of requests.
    QStringList paths() const {
        QStringList out;
        for (const auto &r : server.requests()) out.append(QString::fromUtf8(r.target));
        return out;
    }

    // Handed to both the factory and drive(), so the clients and the test run on one clock.
    FakeTime time;
    QNetworkAccessManager network;
    FakeHttpServer server;
    // Members are initialised in declaration order, so this has to stay below network and time.
    ApiClientFactory factory{network, time};
    // Filled by the tests and read by the server's handler on every request; a new value under the
    // same key takes effect from the next request on.
    std::map<QString, FakeAction> routes;
};

// ---- choosing the look-up ----

TEST_F(SubtitleServiceTest, MediaTypeAndIdsChooseTheRequestOrNone) {
    struct Case {
        SubtitleLookup lookup;
        const char *request;  // nullptr: no request at all
    };
    // The rows without a request lack one needed input: the film or series id, the season, the
    // episode, or both anime ids. The last row has its numbers complete, and there the media type
    // alone rules the request out.
    const Case cases[] = {
        {{.mediaType = "movie", .tmdbId = 27205}, "/db/v1/by-tmdb/movie/27205?limit=40"},
        {{.mediaType = "movie"}, nullptr},
        {{.mediaType = "tv", .tmdbId = 1399, .season = 2, .episode = 5}, "/db/v1/by-tmdb/tv/1399/season/2/episode/5?limit=40"},
        {{.mediaType = "tv", .tmdbId = 1399, .episode = 5}, nullptr},
        {{.mediaType = "tv", .tmdbId = 1399, .season = 2}, nullptr},
        {{.mediaType = "anime", .episode = 1}, nullptr},
        {{.mediaType = "anime", .anilistId = 5}, nullptr},
        {{.mediaType = "asian_drama", .tmdbId = 1, .season = 1, .episode = 1}, nullptr},
    };
    auto service = make();
    for (const Case &c : cases) {
        // Drops the requests of the row before, so that paths() below covers this row only.
        server.clearRequests();
        // No routes are set, so even the rows that do ask get a 404 and an empty list. The path
        // comparison is what tells the rows apart, and its exact match also shows that a 404 is
        // not asked again.
        EXPECT_TRUE(lookup(*service, c.lookup).isEmpty());
        EXPECT_EQ(paths(), c.request ? QStringList{c.request} : QStringList{}) << c.lookup.mediaType.toStdString();
    }
}

// A service whose address is not configured is off: no request, no tracks.
TEST_F(SubtitleServiceTest, UnconfiguredServicesAskNothing) {
    // The look-ups below carry complete ids, the same kind that lead to requests in the test
    // above, so an empty server log can only come from the empty configuration.
    Service off(factory, nullptr, SubtitleServiceConfig::from(AppConfig{}));
    EXPECT_TRUE(lookup(off, {.mediaType = "movie", .tmdbId = 27205}).isEmpty());
    EXPECT_TRUE(lookup(off, {.mediaType = "tv", .tmdbId = 1399, .season = 2, .episode = 5}).isEmpty());
    EXPECT_TRUE(lookup(off, {.mediaType = "anime", .episode = 1, .anilistId = 5}).isEmpty());
    EXPECT_TRUE(server.requests().isEmpty());
}

// ---- subtitle database ----

TEST_F(SubtitleServiceTest, DatabaseItemsBecomeTracksThatKeepTheirPositions) {
    // Six entries at positions 0 to 5, of which 0, 4 and 5 have a usable address. An empty
    // address, a null one and an entry that is no object are passed over without spoiling the
    // rest.
    const QJsonArray items{
        QJsonObject{{"download_url", " https://files.example/a?id=1 "}, {"language", "en"}, {"release_name", " Web.DL "}},
        QJsonObject{{"download_url", ""}, {"language", "fr"}},
        QJsonObject{{"download_url", QJsonValue::Null}},
        "not an object",
        QJsonObject{{"download_url", "https://files.example/b"}, {"language", "pob"}, {"release_name", "  "}},
        QJsonObject{{"download_url", "https://files.example/c"}},
    };
    routes["/db/v1/by-tmdb/movie/7?limit=40"] = FakeAction::json(200, json(QJsonObject{{"subtitles", QJsonObject{{"items", items}}}}));
    auto service = make();
    const auto tracks = lookup(*service, {.mediaType = "movie", .tmdbId = 7});
    ASSERT_EQ(tracks.size(), 3);
    // The number in the id is the position in the reply, not in the result: the second track below
    // is entry 4 and keeps the 4, although only one track comes before it.
    EXPECT_EQ(tracks[0].id, "tsdb_0_English");
    // The address is trimmed, then format=vtt is added with "&" because a query is already there.
    // The second track has no query and gets "?" instead.
    EXPECT_EQ(tracks[0].url, "https://files.example/a?id=1&format=vtt");
    EXPECT_EQ(tracks[0].label, "Web.DL");
    EXPECT_EQ(tracks[0].source, "tsdb");
    EXPECT_EQ(tracks[0].format, "vtt");
    EXPECT_FALSE(tracks[0].isDefault);
    EXPECT_EQ(tracks[0].referer, std::nullopt);
    EXPECT_EQ(tracks[1].id, "tsdb_4_Portuguese (Brazil)");
    EXPECT_EQ(tracks[1].url, "https://files.example/b?format=vtt");
    // A release name of blanks counts as none, and the language name takes its place as the label.
    EXPECT_EQ(tracks[1].label, "Portuguese (Brazil)");
    // The last entry has no language at all, which reads as "Unknown" and does not drop the track.
    EXPECT_EQ(tracks[2].language, "Unknown");

    const RecordedRequest &request = server.requests().first();
    EXPECT_EQ(request.header("Accept"), "application/json");
    EXPECT_EQ(request.header("User-Agent"), Service::kUserAgent);
}

TEST_F(SubtitleServiceTest, DatabaseRepliesOfTheWrongShapeGiveNoTracks) {
    // A valid entry, reused in the rows below so that the status, the transport or the surrounding
    // shape is what makes them fail.
    const QByteArray good = R"({"download_url":"https://f.example/a"})";
    // The first row differs from the null address in the test above: an address of another type
    // discards the whole list, including the good entry before it. A 201 is refused as well, even
    // with a well-formed body.
    const std::pair<const char *, FakeAction> replies[] = {
        {"address of another type", FakeAction::json(200, R"({"subtitles":{"items":[{"download_url":"https://f.example/a"},{"download_url":5}]}})")},
        {"items not a list", FakeAction::json(200, R"({"subtitles":{"items":{"a":1}}})")},
        {"subtitles not an object", FakeAction::json(200, R"({"subtitles":[]})")},
        {"top level a list", FakeAction::json(200, "[" + good + "]")},
        {"not JSON", FakeAction::json(200, "<html>")},
        {"invalid UTF-8", FakeAction::json(200, "{\"subtitles\":\xff\xfe}")},
        {"status 201", FakeAction::json(201, R"({"subtitles":{"items":[)" + good + "]}}")},
        {"status 500", FakeAction::json(500, "{}")},
        {"connection closed", FakeAction::close()},
        {"body cut off", FakeAction::truncated(R"({"subtitles":{"items":[)" + good + "]}}")},
    };
    auto service = make();
    for (const auto &[name, reply] : replies) {
        routes["/db/v1/by-tmdb/movie/7?limit=40"] = reply;
        // Dropped connections and cut-off bodies end as an empty list too; the caller of a look-up
        // sees no exception.
        EXPECT_TRUE(lookup(*service, {.mediaType = "movie", .tmdbId = 7}).isEmpty()) << name;
    }
}

// ---- anime archive ----

QJsonObject attachment(QJsonValue id, QJsonObject info, QJsonValue type = 1, QJsonValue isDefault = QJsonValue::Undefined) {
    QJsonObject a{{"id", id}, {"type", type}, {"info", info}};
    // Undefined stands for "leave the key out", which keeps a missing "default" apart from one
    // that is present and false.
    if (!isDefault.isUndefined()) a.insert("default", isDefault);
    return a;
}

TEST_F(SubtitleServiceTest, ArchiveAttachmentsBecomeTracksWithTheirStorageAddresses) {
    // A null id counts as no answer, so the look-up goes on to the second id, 99. That reply holds
    // a string with blanks, and the trimmed 77 forms the episode address below.
    routes["/arc/v1/animes/anilist/21"] = FakeAction::json(200, R"({"id":null})");
    routes["/arc/v1/animes/mal/99"] = FakeAction::json(200, R"({"id":"  77 "})");
    // Four results come back although the request says limit=3, so the service has to cut the list
    // itself. Ids may be numbers or strings.
    routes["/arc/v1/animes/77/episodes/3?limit=3&offset=0"] = FakeAction::json(
        200, R"({"results":[{"id":10,"name":"Fallback Name.mkv"},{"id":"1000000000"},{"id":12},{"id":13}]})");
    // Attachments 255, 259 and 300 survive from this reply. Track number 2.9 is cut to 2, and a
    // missing one becomes 1. The second file has no filename and takes the name of its episode
    // result, "Fallback Name.mkv".
    routes["/arc/v1/torrents/10"] = FakeAction::json(200, json(QJsonObject{{"files", QJsonArray{
        QJsonObject{{"filename", "C:\\rips\\Show - 01.mkv"}, {"attachments", QJsonArray{
            attachment(255, {{"codec", "ASS"}, {"lang", "eng"}, {"tracknum", 3}}),
            attachment(256, {{"codec", "ASS"}, {"lang", "eng"}, {"tracknum", 3}}),       // same language, label, number
            attachment(257, {{"lang", "eng"}, {"forced", "1"}}),                       // forced
            attachment(258, {{"lang", "eng"}}, 2),                                     // not a subtitle
            attachment("x", {{"lang", "eng"}}),                                        // no whole-number id
            attachment(259, {{"lang", "spa"}, {"tracknum", 2.9}}, 1.0, 1),
        }}},
        QJsonObject{{"attachments", QJsonArray{attachment(300, {{"lang", " "}, {"codec", "srt"}})}}},
    }}}));
    // The leading dot of ".hidden" does not start an extension, so the whole name stays in the
    // storage address.
    routes["/arc/v1/torrents/1000000000"] = FakeAction::json(200, json(QJsonObject{{"files", QJsonArray{
        QJsonObject{{"filename", "dir/.hidden"}, {"attachments", QJsonArray{attachment(4096, {{"lang", "jpn"}}, 1, true)}}},
    }}}));
    routes["/arc/v1/torrents/12"] = FakeAction::json(500, "{}");  // skipped on its own
    // A complete reply that would yield a German track if it were asked for, so its absence shows
    // that the fourth torrent is never requested.
    routes["/arc/v1/torrents/13"] = FakeAction::json(200, json(QJsonObject{{"files", QJsonArray{
        QJsonObject{{"filename", "never.mkv"}, {"attachments", QJsonArray{attachment(1, {{"lang", "ger"}})}}}}}}));

    auto service = make();
    const auto tracks = lookup(*service, {.mediaType = "anime", .episode = 3, .anilistId = 21, .malId = 99});
    QStringList urls;
    QStringList ids;
    QStringList labels;
    for (const auto &t : tracks) {
        // Cuts off the server's origin, so the expected addresses can be written as plain paths.
        urls.append(t.url.mid(server.origin().size()));
        ids.append(t.id);
        labels.append(t.label);
        EXPECT_EQ(t.format, "xz");
        EXPECT_EQ(t.source, "tsukihime");
    }
    // Default tracks first, then English, then by label; the fourth torrent is past the first three.
    EXPECT_EQ(ids, (QStringList{"tsuki_4096_1", "tsuki_259_2", "tsuki_255_3", "tsuki_300_1"}));
    EXPECT_EQ(labels, (QStringList{"Japanese", "Spanish", "English", "Unknown"}));
    // The directory is the attachment id as eight hex digits: 4096 is 00001000, 259 is 00000103,
    // 255 is 000000FF, 300 is 0000012C. Then come the encoded file stem, the track number, the
    // language and the codec. A missing codec gives "ass", and a blank language is left out. The
    // track of torrent 1000000000 lies under tosho/attach, those of torrent 10 under attach.
    EXPECT_EQ(urls, (QStringList{
                        "/store/tosho/attach/00001000/.hidden_track1.jpn.ass.xz",
                        "/store/attach/00000103/Show%20-%2001_track2.spa.ass.xz",
                        "/store/attach/000000FF/Show%20-%2001_track3.eng.ass.xz",
                        "/store/attach/0000012C/Fallback%20Name_track1.srt.xz",
                    }));
    EXPECT_TRUE(tracks[0].isDefault);
    EXPECT_TRUE(tracks[1].isDefault);  // "default": 1
    EXPECT_FALSE(tracks[2].isDefault);
    EXPECT_FALSE(paths().contains("/arc/v1/torrents/13"));
}

TEST_F(SubtitleServiceTest, ArchiveWithoutAnIdOrWithBrokenEpisodesGivesNoTracks) {
    auto service = make();
    // Only one id is given, so after the closed connection there is nothing to fall back on and
    // the episode request is never made.
    routes["/arc/v1/animes/anilist/1"] = FakeAction::close();
    EXPECT_TRUE(lookup(*service, {.mediaType = "anime", .episode = 1, .anilistId = 1}).isEmpty());
    EXPECT_EQ(paths().filter("/episodes/").size(), 0);

    routes["/arc/v1/animes/anilist/2"] = FakeAction::json(200, R"({"id":5})");
    // "results" is an object here, not a list, so no torrent may be requested from it.
    routes["/arc/v1/animes/5/episodes/1?limit=3&offset=0"] = FakeAction::json(200, R"({"results":{"id":1}})");
    EXPECT_TRUE(lookup(*service, {.mediaType = "anime", .episode = 1, .anilistId = 2}).isEmpty());
    EXPECT_EQ(paths().filter("/torrents/").size(), 0);
}

TEST_F(SubtitleServiceTest, ArchiveKeepsAtMostFortyTracks) {
    QJsonArray attachments;
    // Differing track numbers keep these from being dropped as repeats, as attachment 256 was
    // above; the cut to forty then comes from the limit alone.
    for (int i = 0; i < 45; ++i) attachments.append(attachment(i, {{"lang", "eng"}, {"tracknum", i}}));
    routes["/arc/v1/animes/anilist/3"] = FakeAction::json(200, R"({"id":8})");
    routes["/arc/v1/animes/8/episodes/1?limit=3&offset=0"] = FakeAction::json(200, R"({"results":[{"id":1}]})");
    routes["/arc/v1/torrents/1"] = FakeAction::json(200, json(QJsonObject{{"files", QJsonArray{QJsonObject{{"filename", "a.mkv"}, {"attachments", attachments}}}}}));
    auto service = make();
    EXPECT_EQ(lookup(*service, {.mediaType = "anime", .episode = 1, .anilistId = 3}).size(), 40);
}

TEST(SubtitleStorageAddress, PiecesOfTheArchiveAddress) {
    EXPECT_EQ(attachmentDirectory(255), "000000FF");
    // This id is above the range of a signed 32-bit integer and must neither turn negative nor
    // lose digits.
    EXPECT_EQ(attachmentDirectory(0xABCDEF12), "ABCDEF12");
    EXPECT_EQ(encodeUriComponent("Show - 01"), "Show%20-%2001");
    // These marks stay as they are, the same set that JavaScript's encodeURIComponent leaves
    // alone.
    EXPECT_EQ(encodeUriComponent("a-z_A.Z~0!*'()"), "a-z_A.Z~0!*'()");
    // Encoding works on UTF-8 bytes, so "é" becomes the two escapes %C3%A9.
    EXPECT_EQ(encodeUriComponent("é/[#]&+,;=?@"), "%C3%A9%2F%5B%23%5D%26%2B%2C%3B%3D%3F%40");
    // The stem starts after the last slash or backslash and ends before the last dot, unless that
    // dot comes first. "C:\a\b.c.mkv" thus gives "b.c", and a path ending in a slash gives an
    // empty stem.
    const std::pair<const char *, const char *> stems[] = {
        {"Show - 01.mkv", "Show - 01"}, {"C:\\a\\b.c.mkv", "b.c"}, {"dir/.hidden", ".hidden"},
        {"noext", "noext"}, {"dir/", ""},
    };
    for (const auto &[name, stem] : stems) EXPECT_EQ(subtitleFileStem(name), stem) << name;
}

// ---- language names, ordering and labels ----

TEST(SubtitleLanguages, NamesFromTheTableOrCapitalisedWords) {
    // Blanks around a code and its letter case do not matter. Text that is no known code is put
    // into capitalised words with runs of blanks folded to one, and a finished name such as
    // "English" comes back unchanged. The last row shows a leading byte order mark removed and a
    // non-ASCII capital lowered.
    const std::pair<const char *, const char *> cases[] = {
        {"", "Unknown"}, {" \t ", "Unknown"}, {"en", "English"}, {" ENG ", "English"}, {"pob", "Portuguese (Brazil)"},
        {"zho", "Chinese"}, {"baq", "Basque"}, {"und", "Unknown"}, {"klingon tongue", "Klingon Tongue"},
        {"portuguese (brazil)", "Portuguese (Brazil)"}, {"sERBIAN   latin", "Serbian Latin"}, {"(", "("},
        {"English", "English"}, {"\uFEFFengl\u00C9", "Englé"},
    };
    for (const auto &[input, name] : cases) EXPECT_EQ(Service::formatLanguageName(input), name) << input;
}

// The label is the same "x" throughout, so any label seen in the results was set by the grouping.
SubtitleTrack track(const QString &id, const QString &language, bool isDefault = false) {
    return {.id = id, .source = "tsdb", .language = language, .label = "x", .url = "u" + id, .format = "vtt",
            .referer = std::nullopt, .isDefault = isDefault};
}

// Packs id, label and language into one string, for example "a=English/english", so a single
// comparison checks order and content.
QStringList labelsOf(const QList<SubtitleTrack> &tracks) {
    QStringList out;
    for (const auto &t : tracks) out.append(t.id + "=" + t.label + "/" + t.language);
    return out;
}

TEST(SubtitleLanguages, GroupingOrdersEnglishThenChineseThenByNameAndNumbersRepeats) {
    EXPECT_TRUE(Service::groupTracksByLanguage({}).isEmpty());
    // Three spellings of one language share a group. The first track has the bare name and
    // numbering starts at 2 for the next.
    EXPECT_EQ(labelsOf(Service::groupTracksByLanguage({track("a", "en"), track("b", "eng"), track("c", "English")})),
              (QStringList{"a=English/english", "b=English 2/english", "c=English 3/english"}));
    // The default track moves to the front before labels are given out, so c takes the bare name
    // and a and b move on to 2 and 3.
    EXPECT_EQ(labelsOf(Service::groupTracksByLanguage({track("a", "en"), track("b", "eng"), track("c", "English", true)})),
              (QStringList{"c=English/english", "a=English 2/english", "b=English 3/english"}));
    EXPECT_EQ(labelsOf(Service::groupTracksByLanguage(
                  {track("f", "fre"), track("z", "zh"), track("a", "ara"), track("e", "en"), track("g", "deu")})),
              (QStringList{"e=English/english", "z=Chinese/chinese", "a=Arabic/arabic", "f=French/french",
                           "g=German/german"}));

    // Groups follow the order of their display names, with English in front, whatever the input
    // order. Within French the default f2 overtakes f and gets the unnumbered label.
    const auto groups = Service::groupByDisplayLanguage(
        {track("f", "fr"), track("p", "pob"), track("e", "en"), track("f2", "fra", true)});
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].first, "English");
    EXPECT_EQ(groups[1].first, "French");
    EXPECT_EQ(labelsOf(groups[1].second), (QStringList{"f2=French/french", "f=French 2/french"}));
    EXPECT_EQ(groups[2].first, "Portuguese (Brazil)");
}

// ---- advertisement cues ----

TEST(SubtitleAdCues, CuesReachingAnAdPhraseAreRemoved) {
    // Each pair is the text before and after. The whole string is compared, so the rows also fix
    // which blank lines disappear together with a removed cue.
    const std::pair<const char *, const char *> cases[] = {
        // The first cue is the advertisement, in any letter case.
        {"WEBVTT\n\n1\n00:00:01.000 --> 00:00:04.000\nWatch FREE Movies at example\n\n2\n00:00:05.000 --> 00:00:06.000\nHello",
         "WEBVTT\n\n2\n00:00:05.000 --> 00:00:06.000\nHello"},
        // A phrase in the last cue takes that cue alone: a match ends with its own cue.
        {"WEBVTT\n\n1\n00:00:01.000 --> 00:00:02.000\nOne\n\n2\n00:00:03.000 --> 00:00:04.000\nTwo\n\n3\n00:00:05,000 --> 00:00:06,000\nvia 1TUBE",
         "WEBVTT\n\n1\n00:00:01.000 --> 00:00:02.000\nOne\n\n2\n00:00:03.000 --> 00:00:04.000\nTwo"},
        // The engine's own output (no identifiers) with advertisements in the first and the last cue.
        {"WEBVTT\n\n00:00:01.000 --> 00:00:02.000\n1tube\n\n00:00:03.000 --> 00:00:04.000\nReal one\n\n"
         "00:00:05.000 --> 00:00:06.000\nReal two\n\n00:00:07.000 --> 00:00:08.000\nwatch free movies\n",
         "WEBVTT\n\n00:00:03.000 --> 00:00:04.000\nReal one\n\n00:00:05.000 --> 00:00:06.000\nReal two"},
        // Cues without identifiers, as the engine's converter writes them: the cue before stays.
        {"WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nOne\n\n00:00:03.000 --> 00:00:04.000\n1tube\n\n00:00:05.000 --> 00:00:06.000\nThree",
         "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nOne\n\n00:00:05.000 --> 00:00:06.000\nThree"},
        // Identifiers "ad-N", SubRip commas and a cue that ends the text.
        {"WEBVTT\n\nad-7\n00:00:01,000 --> 00:00:02,000 align:start\n1tube.example\n\n00:00:03.000 --> 00:00:04.000\nKeep",
         "WEBVTT\n\n00:00:03.000 --> 00:00:04.000\nKeep"},
        // A cue at the very start of the text, without a header.
        {"1\n00:00:01,000 --> 00:00:02,000\nwatch free movies\n\n2\n00:00:03,000 --> 00:00:04,000\nKeep",
         "2\n00:00:03,000 --> 00:00:04,000\nKeep"},
        // No phrase: unchanged apart from leading white space.
        {" \n\uFEFFWEBVTT\n\n00:00:01.000 --> 00:00:02.000\nTube one", "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nTube one"},
        // A phrase outside any cue (no timing line after the blank) stays.
        {"WEBVTT\n\nNOTE watch free movies\n\n00:00:01.000 --> 00:00:02.000\nKeep",
         "WEBVTT\n\nNOTE watch free movies\n\n00:00:01.000 --> 00:00:02.000\nKeep"},
        // "$" is the end of the text only: the match runs over a final line break.
        {"WEBVTT\n\n1\n00:00:01.000 --> 00:00:02.000\n1tube\n", "WEBVTT"},
        // Blank lines before a cue belong to the cue head's white space.
        {"WEBVTT\n\n\n\n\n00:00:01.000 --> 00:00:02.000\n1tube\n\nKeep", "WEBVTT\n\nKeep"},
    };
    for (const auto &[input, expected] : cases) {
        EXPECT_EQ(Service::stripAdCues(QString::fromUtf8(input)), QString::fromUtf8(expected)) << input;
    }
}

// ---- WebVTT to SubRip, delay labels, parsers ----

TEST(SubtitleText, WebVttToSubRipNumbersCuesAndUsesCommas) {
    // Mixes both kinds of line ending and holds a note, a named cue, an extra blank line and a
    // trailing block without times.
    const QString vtt = "WEBVTT\r\n\r\nNOTE a note\nspanning\n\ncue-1\n00:00:01.500 --> 00:00:02.000 line:0\n <i>Hi</i> \n\n"
                        "\n00:01:00.000 --> 00:01:02.250\nA\n\nB\n";
    // Blocks without a timing line vanish: the header, the note and the lone "B", which a blank
    // line cuts off from its cue. "cue-1" gives way to a running number, while cue settings and
    // markup stay.
    EXPECT_EQ(webVttToSrt(vtt), "1\n00:00:01,500 --> 00:00:02,000 line:0\n<i>Hi</i>\n\n2\n00:01:00,000 --> 00:01:02,250\nA");
}

TEST(SubtitleText, OffsetLabels) {
    // Offsets are in microseconds and shown in tenths of a second. The sign comes from the offset
    // itself and not from the rounded figure: -40'000 gives "-0.0s" and 10'000 gives "+0.0s",
    // while only a true zero has no sign.
    const std::pair<qint64, const char *> cases[] = {
        {1'500'000, "+1.5s"}, {-500'000, "-0.5s"}, {0, "0.0s"}, {2'000'999, "+2.0s"}, {-40'000, "-0.0s"}, {10'000, "+0.0s"}};
    for (const auto &[offset, label] : cases) EXPECT_EQ(formatSubtitleOffset(offset), label) << offset;
}

TEST(SubtitleText, ParsersReadTimesTextAndNumbers) {
    // Covers times without hours, an hour of one digit, an arrow without blanks, and an end time
    // that cannot be read.
    const auto vtt = parseWebVtt("WEBVTT\n\nSTYLE\n::cue {}\n\nid\n01:02.500 --> 1:00:00.000 align:left\n<b>Bold</b> & more\nline 2\n\n"
                                 "00:00:03.000 --> broken\nskipped\r\n\r\n00:00:04.000-->00:00:05.000\r\nlast\r\n");
    // 01:02.500 is 62.5 seconds, or 62'500'000 microseconds. The cue with the broken end time is
    // dropped before numbering, so the next one is 2. Tags are removed, but a bare "&" stays.
    const QList<Caption> expected{{1, 62'500'000, 3'600'000'000, "Bold & more\nline 2"}, {2, 4'000'000, 5'000'000, "last"}};
    EXPECT_EQ(vtt->captions(), expected);
    // Unlike the WebVTT parser, this one leaves markup in the text. The extra blank line between
    // the cues adds no empty caption.
    const auto srt = parseSubRip("1\n00:00:01,000 --> 00:00:02,000\n<i>kept</i>\n\n\n2\n00:00:03,000 --> 00:00:04,000\nb");
    const QList<Caption> expectedSrt{{1, 1'000'000, 2'000'000, "<i>kept</i>"}, {2, 3'000'000, 4'000'000, "b"}};
    EXPECT_EQ(srt->captions(), expectedSrt);
}

TEST(SubtitleText, OffsetFileShiftsEveryReadAndStopsAtZero) {
    const auto inner = parseSubRip("1\n00:00:01,000 --> 00:00:03,000\na\n\n2\n00:00:05,000 --> 00:00:06,000\nb");
    // Two seconds earlier, the cue from 1 to 3 seconds would start at -1, so its start is held at
    // 0 while its end moves to 1. The second cue simply moves from 5 to 3.
    const OffsetCaptionFile earlier(inner, -2'000'000);
    EXPECT_EQ(earlier.captions()[0].startUs, 0);
    EXPECT_EQ(earlier.captions()[0].endUs, 1'000'000);
    EXPECT_EQ(earlier.captions()[1].startUs, 3'000'000);
    EXPECT_EQ(earlier.captions()[1].text, "b");
    EXPECT_EQ(OffsetCaptionFile(inner, 0).captions(), inner->captions());
    EXPECT_EQ(OffsetCaptionFile(inner, 500'000).captions()[0].startUs, 1'500'000);
}

// ---- downloading and decoding ----

TEST_F(SubtitleServiceTest, PlainTracksAreSniffedCachedAndDelayedWithoutParsingAgain) {
    // The first line is neither a header nor a number, so the text is read as WebVTT. Its second
    // cue holds an advertisement phrase, which is why only one caption is expected below.
    routes["/files/headerless.vtt"] = FakeAction::json(200, "intro\n00:00:01.000 --> 00:00:02.000\nhi\n\n2\n00:00:03.000 --> 00:00:04.000\nwatch free movies");
    // Starts with a line break and mixes line endings; neither may cost the cue.
    routes["/files/numbered"] = FakeAction::json(200, "\n1\r\n00:00:01,000 --> 00:00:02,000\nsrt text");
    routes["/files/marked.srt"] = FakeAction::json(200, "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nas vtt");
    auto service = make();
    const auto fetch = [&](SubtitleTrack t, qint64 offset = 0) { return run(service->fetchClosedCaptionFile(t, offset)).get(); };

    SubtitleTrack vtt{.url = server.origin() + "/files/headerless.vtt", .format = "vtt", .referer = "https://site.example/"};
    const auto file = fetch(vtt);
    EXPECT_EQ(file->captions(), (QList<Caption>{{1, 1'000'000, 2'000'000, "hi"}}));
    EXPECT_EQ(server.requests().last().header("Referer"), "https://site.example/");

    // Cached: the same file, no new request; a delay wraps it.
    const int before = server.requests().size();
    EXPECT_EQ(fetch(vtt).get(), file.get());
    const auto delayed = fetch(vtt, -2'000'000);
    EXPECT_EQ(server.requests().size(), before);
    const auto *offsetFile = dynamic_cast<const OffsetCaptionFile *>(delayed.get());
    ASSERT_NE(offsetFile, nullptr);
    // Comparing the pointers shows that the delayed file wraps the cached one and was not parsed
    // anew. Its cue starts at 1 second, so a shift of -2 ends at 0.
    EXPECT_EQ(offsetFile->inner().get(), file.get());
    EXPECT_EQ(delayed->captions()[0].startUs, 0);

    // A digit line first means SubRip; format "srt" always means SubRip (a WEBVTT header then gives nothing).
    EXPECT_EQ(fetch({.url = server.origin() + "/files/numbered", .format = "vtt"})->captions(),
              (QList<Caption>{{1, 1'000'000, 2'000'000, "srt text"}}));
    // The header block has no timing line and adds no caption, so the count is one. The cue is
    // accepted although its times use points and not commas.
    EXPECT_EQ(fetch({.url = server.origin() + "/files/marked.srt", .format = "srt"})->captions().size(), 1);
    EXPECT_EQ(fetch({.url = server.origin() + "/files/marked.srt", .format = "srt"})->captions()[0].text, "as vtt");
}

TEST_F(SubtitleServiceTest, FailedDownloadsPassTheirErrorOnAndAreNotCached) {
    auto service = make();
    SubtitleTrack t{.url = server.origin() + "/files/late.vtt", .format = "vtt"};
    routes["/files/late.vtt"] = FakeAction::json(404, "gone");
    // A failed download throws, in contrast to a failed look-up, which gives an empty list.
    EXPECT_THROW(run(service->fetchClosedCaptionFile(t, 0)).get(), HttpError);
    // Same service, same address: had the failure been kept, the next fetch would throw again.
    routes["/files/late.vtt"] = FakeAction::json(200, "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nnow");
    EXPECT_EQ(run(service->fetchClosedCaptionFile(t, 0)).get()->captions().size(), 1);
    // Addresses come from outside replies: only web addresses are fetched, never local files.
    EXPECT_THROW(run(service->fetchClosedCaptionFile({.url = "file:///etc/hostname", .format = "vtt"}, 0)).get(), HttpError);
}

TEST_F(SubtitleServiceTest, CompressedTracksNeedTheEngine) {
    auto service = make();
    // The download itself succeeds, so the error can only come from the absent engine.
    routes["/store/attach/000000FF/a_track1.ass.xz"] = FakeAction::json(200, "xz");
    SubtitleTrack t{.url = server.origin() + "/store/attach/000000FF/a_track1.ass.xz", .format = "xz"};
    // Written as try and catch because the message is checked too; FAIL() covers the case where
    // nothing is thrown.
    try {
        run(service->fetchClosedCaptionFile(t, 0)).get();
        FAIL() << "no error";
    } catch (const TavroEngineException &error) {
        EXPECT_EQ(error.message(), "tavro_engine unavailable for .xz subtitles");
    }
    // The address alone marks a compressed track too.
    t.format = "vtt";
    EXPECT_THROW(run(service->fetchClosedCaptionFile(t, 0)).get(), TavroEngineException);
}

TEST_F(SubtitleServiceTest, CompressedTracksGoThroughTheEngineConverter) {
    auto engine = std::make_shared<FakeEngineClient>();
    QByteArray converted;
    // Captures by reference, so the bytes handed to the converter can be compared with the served
    // ones afterwards.
    engine->onConvert = [&](const QByteArray &bytes) {
        converted = bytes;
        // Begins with a byte order mark and an advertisement cue. Both have to go before parsing,
        // which is why the one caption left is numbered 1 below.
        return QStringLiteral("\uFEFFWEBVTT\n\n1\n00:00:01.000 --> 00:00:02.000\nvia 1tube\n\n2\n00:00:03.000 --> 00:00:04.500\n<i>kept</i>");
    };
    auto service = make(engine);
    // The length is given because the data holds a zero byte, at which a plain string would end.
    // The literal is split so that the 7 is not read as part of the hex escape.
    const QByteArray binary("\xFD" "7zXZ\x00\x01", 7);
    routes["/store/attach/00000001/a_track1.ass.xz"] = FakeAction::json(200, binary);
    routes["/store/attach/00000001/a_track1.srt.xz"] = FakeAction::json(200, binary);

    const auto ass = run(service->fetchClosedCaptionFile({.url = server.origin() + "/store/attach/00000001/a_track1.ass.xz", .format = "xz"}, 0)).get();
    EXPECT_EQ(converted, binary);
    // The ".ass.xz" result is parsed as WebVTT, so the italic tags are gone; the SubRip case
    // further down keeps them.
    EXPECT_EQ(ass->captions(), (QList<Caption>{{1, 3'000'000, 4'500'000, "kept"}}));
    // ".srt.xz": the converted text goes through SubRip, so markup stays as written.
    const auto srt = run(service->fetchClosedCaptionFile({.url = server.origin() + "/store/attach/00000001/a_track1.SRT.xz", .format = "xz"}, 0));
    EXPECT_THROW(srt.get(), HttpError);  // the address is case-sensitive on the server
    const auto srt2 = run(service->fetchClosedCaptionFile({.url = server.origin() + "/store/attach/00000001/a_track1.srt.xz", .format = "xz"}, 0)).get();
    EXPECT_EQ(srt2->captions(), (QList<Caption>{{1, 3'000'000, 4'500'000, "<i>kept</i>"}}));

    // The service shares this engine object, so the new converter applies from the next conversion
    // on.
    engine->onConvert = [](const QByteArray &) -> QString { throw TavroEngineException("conversion failed"); };
    // An address not fetched before, so no cached captions can answer in place of the failing
    // converter.
    routes["/store/bad.xz"] = FakeAction::json(200, "x");
    EXPECT_THROW(run(service->fetchClosedCaptionFile({.url = server.origin() + "/store/bad.xz", .format = "xz"}, 0)).get(),
                 TavroEngineException);
}

} // namespace
} // namespace tavro::app
