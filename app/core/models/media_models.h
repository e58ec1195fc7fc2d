#pragma once
// The records that carry titles through the application: the card of one title (MediaItem), the detail
// record and its parts, episodes and seasons, people. They are read from the metadata service's JSON
// (as a QVariantMap, see field_reader.h) and MediaItem also from the storage map the library boxes keep.

#include "core/models/field_reader.h"
#include "core/record.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace tavro::app {

struct MediaItem {
    qint64 id = 0;
    QString title;
    QString overview;
    std::optional<QString> posterPath;
    std::optional<QString> backdropPath;
    double voteAverage = 0;
    std::optional<QString> releaseDate;
    QString mediaType = QStringLiteral("movie");
    QList<qint64> genreIds;
    QStringList genreNames;
    std::optional<int> runtime;  // minutes
    std::optional<QString> tagline;
    std::optional<QString> romajiTitle;
    std::optional<QString> originalLanguage;

    TAVRO_WITH(title, withTitle)
    TAVRO_WITH(mediaType, withMediaType)
    TAVRO_WITH(posterPath, withPosterPath)
    TAVRO_WITH(backdropPath, withBackdropPath)
    TAVRO_WITH(releaseDate, withReleaseDate)
    TAVRO_WITH(runtime, withRuntime)
    TAVRO_WITH(voteAverage, withVoteAverage)
    bool operator==(const MediaItem &) const = default;

    // From the metadata service's JSON; `defaultType` when the entry names no media type.
    static MediaItem fromJson(const QVariantMap &json, const QString &defaultType = QStringLiteral("movie"));
    // From the 14-key storage map; throws ModelError when "id" is not an integer or "title" not a text.
    static MediaItem fromMap(const QVariantMap &map);
    QVariantMap toMap() const;

    // The key of the title in the favourites and the history: media type, "_", decimal id.
    QString libraryKey() const { return mediaType + QLatin1Char('_') + QString::number(id); }
    QString posterUrl() const { return TmdbConfig::posterUrl(posterPath); }
    QString backdropUrl() const { return TmdbConfig::backdropUrl(backdropPath); }
    QString year() const;
    QString formattedRating() const;
    QString formattedDuration() const;
};

struct TvEpisode {
    qint64 id = 0;
    int episodeNumber = 1;
    int seasonNumber = 1;
    QString name = QStringLiteral("Episode");
    QString overview;
    std::optional<QString> stillPath;
    double voteAverage = 0;
    std::optional<int> runtime;
    bool operator==(const TvEpisode &) const = default;

    static TvEpisode fromJson(const QVariantMap &json);
    QString stillUrl() const { return TmdbConfig::stillUrl(stillPath); }
    QString formattedRuntime() const;
};

struct TvSeasonInfo {
    int seasonNumber = 1;
    QString name = QStringLiteral("Season");
    int episodeCount = 0;
    bool operator==(const TvSeasonInfo &) const = default;
    static TvSeasonInfo fromJson(const QVariantMap &json);
};

struct VideoItem {
    QString key;
    QString site = QStringLiteral("YouTube");
    QString type = QStringLiteral("Trailer");
    bool operator==(const VideoItem &) const = default;
    static VideoItem fromJson(const QVariantMap &json);
    bool isYouTube() const { return site.toLower() == QLatin1String("youtube"); }
    bool isTrailer() const { return type.toLower() == QLatin1String("trailer"); }
};

struct CastItem {
    qint64 id = 0;
    QString name = QStringLiteral("Unknown");
    QString character;
    std::optional<QString> profilePath;
    bool operator==(const CastItem &) const = default;
    static CastItem fromJson(const QVariantMap &json);
    QString profileUrl() const { return TmdbConfig::profileUrl(profilePath); }
};

struct PersonDetails {
    QString name = QStringLiteral("Unknown");
    QString biography;
    std::optional<QString> birthday;
    std::optional<QString> placeOfBirth;
    std::optional<QString> knownForDepartment;
    std::optional<QString> profilePath;
    QList<MediaItem> credits;
    bool operator==(const PersonDetails &) const = default;
    // Credits: cast then crew, most popular first, each id once, only entries with artwork.
    static PersonDetails fromJson(const QVariantMap &json);
    QString profileUrl() const { return TmdbConfig::profileUrl(profilePath); }
};

struct AnimeCharacter {
    QString name = QStringLiteral("Unknown");
    std::optional<QString> imageUrl;
    std::optional<QString> voiceActorName;
    bool operator==(const AnimeCharacter &) const = default;
};

struct AnimeRelation {
    QString relationType = QStringLiteral("RELATED");
    MediaItem item;
    bool operator==(const AnimeRelation &) const = default;
};

struct AnimeNextAiring {
    int episode = 0;
    qint64 airingAt = 0;  // seconds since the Unix epoch
    bool operator==(const AnimeNextAiring &) const = default;
};

struct MediaDetails {
    MediaItem item;
    QList<VideoItem> videos;
    QList<CastItem> cast;
    QList<MediaItem> recommendations;
    QList<TvSeasonInfo> seasons;
    int numberOfSeasons = 0;
    std::optional<QString> romaji;
    std::optional<int> episodes;
    std::optional<QString> format;
    std::optional<QString> status;
    std::optional<qint64> idMal;
    std::optional<QString> imdbId;
    QList<TvEpisode> episodeList;
    QList<AnimeCharacter> characters;
    QList<AnimeRelation> relations;
    QStringList studios;
    std::optional<AnimeNextAiring> nextAiring;
    std::optional<QString> season;
    std::optional<int> seasonYear;
    bool operator==(const MediaDetails &) const = default;

    bool isReleased() const;
    std::optional<VideoItem> primaryTrailer() const;
};

} // namespace tavro::app
