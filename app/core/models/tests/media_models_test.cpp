/*
 * Checks how media records are built from service JSON and from storage maps, and what is derived
 * from them: labels, image addresses, sorted credits, the main trailer and the release state. Most
 * cases are tables run through one loop, with JSON text first turned into a map by the shared
 * helper. Missing fields mostly take defaults, while a present field of the wrong type throws
 * ModelError. The image address test changes configuration shared by the whole process and puts it
 * back at its end.
 */
#include "core/models/media_models.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>

using namespace tavro::app;

namespace {

// JSON text to the map form the readers take (integers stay integers, "8.0" stays a double).
QVariantMap json(const char *text) {
    QJsonParseError error;
    const auto doc = QJsonDocument::fromJson(QByteArray(text), &error);
    // A failed expectation does not stop the test: broken text is reported here with its content,
    // and the caller goes on with an empty map.
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
    return doc.object().toVariantMap();
}

} // namespace

TEST(MediaItem, ServiceJsonFillsDefaultsAndAlternatives) {
    struct Case {
        const char *json;
        const char *defaultType;
        QString title, mediaType;
        std::optional<QString> releaseDate;
    };
    // The rows fix the precedence: "title" wins over "name", and "Untitled" stands in when both
    // are missing. The record's own "media_type" wins over the caller's default, so the last row
    // is "tv" although "movie" was passed. "release_date" wins over "first_air_date", which is why
    // the "x" there never shows.
    const Case cases[] = {
        {R"({"id":1,"title":"T","name":"N"})", "movie", "T", "movie", std::nullopt},
        {R"({"id":1,"name":"N","first_air_date":"2011-04-17"})", "tv", "N", "tv", "2011-04-17"},
        {R"({"id":1})", "movie", "Untitled", "movie", std::nullopt},
        {R"({"id":1,"media_type":"tv","release_date":"2019-05-01","first_air_date":"x"})", "movie", "Untitled", "tv", "2019-05-01"},
    };
    for (const auto &c : cases) {
        const MediaItem item = MediaItem::fromJson(json(c.json), QString::fromLatin1(c.defaultType));
        EXPECT_EQ(item.title, c.title) << c.json;
        EXPECT_EQ(item.mediaType, c.mediaType) << c.json;
        EXPECT_EQ(item.releaseDate, c.releaseDate) << c.json;
    }
    // The integer vote 8 must be accepted for a floating-point field. Ids come from "genre_ids"
    // and names from the "genres" objects, independently: the genre with id 1 adds its name but
    // not its id.
    const MediaItem full = MediaItem::fromJson(json(
        R"({"id":603,"title":"M","vote_average":8,"genre_ids":[28,12],"genres":[{"id":1,"name":"Action"}],"runtime":136})"));
    EXPECT_EQ(full.voteAverage, 8.0);
    EXPECT_EQ(full.genreIds, (QList<qint64>{28, 12}));
    EXPECT_EQ(full.genreNames, QStringList{QStringLiteral("Action")});
    EXPECT_EQ(full.runtime, 136);
}

TEST(MediaItem, StorageMapRoundTripsAndDefaultsTheMediaType) {
    MediaItem item;
    item.id = 1399;
    item.title = QStringLiteral("Game");
    item.mediaType = QStringLiteral("tv");
    item.posterPath = QStringLiteral("/p.jpg");
    item.voteAverage = 8.4;
    item.genreIds = {18};
    item.genreNames = {QStringLiteral("Drama")};
    item.runtime = 60;
    const QVariantMap map = item.toMap();
    // Unset fields are written too, as nulls, so the map has the same 14 keys for a sparse item as
    // for a full one. The tagline, never set here, shows it.
    EXPECT_EQ(map.size(), 14);
    EXPECT_TRUE(map.contains(QStringLiteral("tagline")));
    EXPECT_TRUE(map.value(QStringLiteral("tagline")).isNull());
    EXPECT_EQ(MediaItem::fromMap(map), item);

    // The same series from a storage map without "media_type" is a movie.
    QVariantMap noType = map;
    // The storage reader has no caller default to fall back on, unlike the service reader, so a
    // series depends on this key being stored.
    noType.remove(QStringLiteral("media_type"));
    EXPECT_EQ(MediaItem::fromMap(noType).mediaType, QStringLiteral("movie"));
}

TEST(MediaItem, WrongTypesFailTheWholeConversion) {
    // Each row breaks one rule of the storage form. One bad element inside a list, such as "28"
    // among the genre ids, rejects the whole item; it is not skipped.
    const char *bad[] = {
        R"({"id":"603","title":"M"})",           // id as text
        R"({"title":"M"})",                      // id missing
        R"({"id":603})",                         // storage form needs a title
        R"({"id":603,"title":5})",               // title not text
        R"({"id":603,"title":"M","genre_ids":["28"]})",
        R"({"id":603,"title":"M","runtime":"90"})",
        R"({"id":603,"title":"M","vote_average":"8"})",
        R"({"id":603,"title":"M","genre_names":[1]})",
    };
    for (const char *text : bad) EXPECT_THROW(MediaItem::fromMap(json(text)), ModelError) << text;
    // A floating-point id is not an integer (built directly: Qt's JSON reader folds 603.0 into 603).
    EXPECT_THROW(MediaItem::fromMap({{"id", 603.0}, {"title", "M"}}), ModelError);
    // The service reader checks nested genres just as strictly: an entry must be an object, and
    // its name must be text.
    EXPECT_THROW(MediaItem::fromJson(json(R"({"id":1,"genres":[{"name":3}]})")), ModelError);
    EXPECT_THROW(MediaItem::fromJson(json(R"({"id":1,"genres":["Drama"]})")), ModelError);
}

TEST(MediaItem, Labels) {
    struct Case {
        std::optional<QString> releaseDate;
        double vote;
        std::optional<int> runtime;
        const char *year, *rating, *duration;
    };
    // Ratings have one decimal. 7.25 is exact in binary, so it is a true half and goes up to 7.3,
    // while 9.96 carries over to 10.0. A vote of exactly 0 means unrated and gives "N/A", but 0.04
    // is a vote and gives "0.0". For runtimes, 125 is 2 * 60 + 5, hence "2h 5m"; the hours part
    // appears from 60 on, and 0 gives no label, the same as a missing runtime.
    const Case cases[] = {
        {QStringLiteral("2019-05-01"), 7.25, 125, "2019", "7.3", "2h 5m"},
        {QStringLiteral(""), 0, 59, "", "N/A", "59m"},
        {std::nullopt, 8.0, 60, "", "8.0", "1h 0m"},
        {QStringLiteral("1999"), 9.96, 0, "1999", "10.0", ""},
        {std::nullopt, 0.04, std::nullopt, "", "0.0", ""},
        {std::nullopt, 6.35, 45, "", "6.3", "45m"},  // 6.35 is stored just below the half
    };
    for (const auto &c : cases) {
        MediaItem item;
        item.releaseDate = c.releaseDate;
        item.voteAverage = c.vote;
        item.runtime = c.runtime;
        EXPECT_EQ(item.year(), QLatin1String(c.year));
        EXPECT_EQ(item.formattedRating(), QLatin1String(c.rating)) << c.vote;
        EXPECT_EQ(item.formattedDuration(), QLatin1String(c.duration));
    }
}

// The run's configuration gives both bases; an unconfigured one gives no address.
TEST(TmdbConfig, ImageUrls) {
    const AppConfig builtIn = AppConfig::builtIn();
    EXPECT_EQ(TmdbConfig::imageHost(), builtIn.tmdbImageBaseUrl);
    // The configuration is static, so other tests in this process see the example hosts until the
    // saved one is put back below.
    TmdbConfig::use(AppConfig{}.withTmdbImageBaseUrl("https://img.example").withPlaceholderImageBaseUrl("https://ph.example"));
    const QString host = "https://img.example";
    const QString ph = "https://ph.example";
    const QString absolute = QStringLiteral("https://cdn.example/a.jpg");
    struct Case {
        std::function<QString(const std::optional<QString> &)> url;
        QString relative, absoluteResult, empty;
    };
    // Each kind of image has its own size segment and its own placeholder size and text. A path is
    // joined to the image host, while an address that is already absolute is returned as it is,
    // except for profiles.
    const Case cases[] = {
        {TmdbConfig::posterUrl, host + "/t/p/w500/a.jpg", absolute, ph + "/500x750/141414/808080?text=No+Poster"},
        {TmdbConfig::backdropUrl, host + "/t/p/original/a.jpg", absolute, ph + "/1280x720/141414/808080?text=No+Backdrop"},
        {TmdbConfig::stillUrl, host + "/t/p/w500/a.jpg", absolute, ph + "/500x280/1E1E1E/808080?text=No+Preview"},
        // Profiles are always prefixed with the image host.
        {TmdbConfig::profileUrl, host + "/t/p/w500/a.jpg", host + "/t/p/w500" + absolute, ph + "/300x450/1E1E1E/808080?text=No+Photo"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.url(QStringLiteral("/a.jpg")), c.relative);
        EXPECT_EQ(c.url(absolute), c.absoluteResult);
        // An empty path counts as no path, so it gets the placeholder instead of an address that
        // ends at the size segment.
        EXPECT_EQ(c.url(QString()), c.empty);
        EXPECT_EQ(c.url(std::nullopt), c.empty);
    }
    EXPECT_EQ(TmdbConfig::posterUrl(QStringLiteral("http://x/y.png")), QStringLiteral("http://x/y.png"));

    // With no bases, neither a relative path nor a placeholder can be built, and both give an
    // empty string. An absolute address needs no base and still works.
    TmdbConfig::use(AppConfig{});
    EXPECT_EQ(TmdbConfig::posterUrl(QStringLiteral("/a.jpg")), QString());
    EXPECT_EQ(TmdbConfig::posterUrl(std::nullopt), QString());
    EXPECT_EQ(TmdbConfig::posterUrl(absolute), absolute);
    TmdbConfig::use(builtIn);
}

TEST(MediaParts, ServiceRecordsDefaultsAndTypeChecks) {
    // Only the id is required of an episode. Numbers default to 1 because counting starts there,
    // and an unknown runtime gives an empty label, not "0m".
    const TvEpisode e = TvEpisode::fromJson(json(R"({"id":7,"air_date":"2020-01-01"})"));
    EXPECT_EQ(e.episodeNumber, 1);
    EXPECT_EQ(e.seasonNumber, 1);
    EXPECT_EQ(e.name, QStringLiteral("Episode"));
    EXPECT_EQ(e.formattedRuntime(), QString());
    EXPECT_EQ(TvEpisode::fromJson(json(R"({"id":7,"runtime":42})")).formattedRuntime(), QStringLiteral("42m"));
    EXPECT_THROW(TvEpisode::fromJson(json(R"({"id":7,"air_date":5})")), ModelError);
    EXPECT_THROW(TvEpisode::fromJson(json(R"({"episode_number":1})")), ModelError);

    // An explicit null is read like a missing key, so it does not trip the type check that a
    // number or text of the wrong kind would.
    const TvSeasonInfo s = TvSeasonInfo::fromJson(json(R"({"id":3,"poster_path":null})"));
    EXPECT_EQ(s.seasonNumber, 1);
    EXPECT_EQ(s.name, QStringLiteral("Season"));
    EXPECT_EQ(s.episodeCount, 0);
    EXPECT_THROW(TvSeasonInfo::fromJson(json(R"({"id":"3"})")), ModelError);
    EXPECT_THROW(TvSeasonInfo::fromJson(json(R"({"overview":1})")), ModelError);

    // A video is the one record here that may lack an id, yet an id that is present must still be
    // text: the number 5 throws.
    const VideoItem v = VideoItem::fromJson(json(R"({"official":true})"));
    EXPECT_EQ(v.site, QStringLiteral("YouTube"));
    EXPECT_EQ(v.type, QStringLiteral("Trailer"));
    EXPECT_TRUE(v.isYouTube());
    EXPECT_THROW(VideoItem::fromJson(json(R"({"official":"yes"})")), ModelError);
    EXPECT_THROW(VideoItem::fromJson(json(R"({"id":5})")), ModelError);

    const CastItem c = CastItem::fromJson(json(R"({"id":9})"));
    EXPECT_EQ(c.name, QStringLiteral("Unknown"));
    EXPECT_EQ(c.character, QString());
    EXPECT_THROW(CastItem::fromJson(json(R"({"name":"x"})")), ModelError);
}

TEST(PersonDetails, CreditsAreSortedUniqueAndIllustrated) {
    // Malformed credits are skipped one by one instead of failing the person: the bare text, the
    // entry without an id and the one whose id is text. By popularity the rest run 11 (50), 10
    // (30), 12 (20), 11 (5), 10 (1), then 13, whose missing popularity puts it last. A poster or a
    // backdrop is enough to count as artwork.
    const PersonDetails p = PersonDetails::fromJson(json(R"({
        "id": 1, "name": "Ann",
        "combined_credits": {
          "cast": [
            {"id": 10, "title": "Low", "popularity": 1, "poster_path": "/a"},
            {"id": 11, "title": "NoArt", "popularity": 50},
            "not an object",
            {"title": "NoId", "popularity": 99, "poster_path": "/x"},
            {"id": 12, "name": "Show", "media_type": "tv", "popularity": 20, "backdrop_path": "/b"}
          ],
          "crew": [
            {"id": 10, "title": "High", "popularity": 30, "poster_path": "/c"},
            {"id": 11, "title": "NoArtLater", "popularity": 5, "poster_path": "/d"},
            {"id": 13, "title": "Unrated", "poster_path": "/e"},
            {"id": "14", "title": "BadId", "popularity": 2, "poster_path": "/f"}
          ]
        }})"));
    QStringList titles;
    for (const auto &item : p.credits) titles << item.title + "/" + item.mediaType;
    // 10 at the place of its more popular entry; 11 is first seen without artwork and so never listed.
    EXPECT_EQ(titles, (QStringList{"High/movie", "Show/tv", "Unrated/movie"}));
    EXPECT_EQ(p.biography, QString());
    // The leniency stops at the credits: the person's own id is still required.
    EXPECT_THROW(PersonDetails::fromJson(json(R"({"name":"x"})")), ModelError);
}

TEST(MediaDetails, PrimaryTrailerAndReleaseState) {
    MediaDetails d;
    EXPECT_FALSE(d.primaryTrailer());
    // The site outweighs the type: a YouTube teaser is chosen over a Vimeo trailer listed before
    // it.
    d.videos = {{QStringLiteral("v"), QStringLiteral("Vimeo"), QStringLiteral("Trailer")},
                {QStringLiteral("y"), QStringLiteral("YouTube"), QStringLiteral("Teaser")}};
    EXPECT_EQ(d.primaryTrailer()->key, QStringLiteral("y"));
    // A YouTube trailer beats the earlier YouTube teaser, and the lower-case spelling shows that
    // site and type are matched without regard to case.
    d.videos.append({QStringLiteral("t"), QStringLiteral("youtube"), QStringLiteral("trailer")});
    EXPECT_EQ(d.primaryTrailer()->key, QStringLiteral("t"));
    // With nothing from YouTube and no trailer, the video there is still returned, so an empty
    // result means an empty list.
    d.videos = {{QStringLiteral("v"), QStringLiteral("Vimeo"), QStringLiteral("Clip")}};
    EXPECT_EQ(d.primaryTrailer()->key, QStringLiteral("v"));

    struct Case {
        const char *type;
        std::optional<QString> status;
        bool released;
    };
    // Which status counts as released depends on the media type. "Ended" is no movie status, a
    // canceled series has still been shown, and a paused "anilist" title has already started. A
    // type without statuses of its own, such as "asian_drama", is not released even when the text
    // says "Released", and neither is a title without a status.
    const Case cases[] = {
        {"movie", QStringLiteral("Released"), true},   {"movie", QStringLiteral("Ended"), false},
        {"tv", QStringLiteral("Returning Series"), true}, {"tv", QStringLiteral("Canceled"), true},
        {"tv", QStringLiteral("In Production"), false}, {"anilist", QStringLiteral("HIATUS"), true},
        {"anilist", QStringLiteral("NOT_YET_RELEASED"), false}, {"asian_drama", QStringLiteral("Released"), false},
        {"movie", std::nullopt, false},
    };
    for (const auto &c : cases) {
        d.item.mediaType = QLatin1String(c.type);
        d.status = c.status;
        EXPECT_EQ(d.isReleased(), c.released) << c.type;
    }
}
