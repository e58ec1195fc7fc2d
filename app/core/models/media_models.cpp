/*
 * Converts maps into the title, episode, season, video, cast and person records, and derives the
 * short texts and choices shown for them. Each conversion wraps its map in a FieldReader, so a
 * wrong type in a field it reads throws ModelError, while most missing fields take a default.
 * MediaItem has two readers, one for service JSON and one for the storage map that toMap() writes;
 * they share readCommon(). PersonDetails builds its credits through MediaItem::fromJson() and
 * drops those that fail to convert there.
 */
#include "core/models/media_models.h"

#include <algorithm>
#include <set>

namespace tavro::app {

namespace {
// These names serve both reading and writing. Changing one orphans that field in maps already
// stored: an optional field would read as missing, and an id or title would make fromMap() throw.
const QString kId = QStringLiteral("id");
const QString kTitle = QStringLiteral("title");
const QString kOverview = QStringLiteral("overview");
const QString kPosterPath = QStringLiteral("poster_path");
const QString kBackdropPath = QStringLiteral("backdrop_path");
const QString kVoteAverage = QStringLiteral("vote_average");
const QString kReleaseDate = QStringLiteral("release_date");
const QString kMediaType = QStringLiteral("media_type");
const QString kGenreIds = QStringLiteral("genre_ids");
const QString kGenreNames = QStringLiteral("genre_names");
const QString kRuntime = QStringLiteral("runtime");
const QString kTagline = QStringLiteral("tagline");
const QString kRomajiTitle = QStringLiteral("romaji_title");
const QString kOriginalLanguage = QStringLiteral("original_language");

// An absent value becomes an invalid QVariant, which isMissing() recognises when the map is read
// back.
QVariant optional(const std::optional<QString> &v) { return v ? QVariant(*v) : QVariant(); }

// The fields both forms read the same way.
void readCommon(const FieldReader &r, MediaItem &item) {
    // The id is the one field here without a default. Title, media type, release date and genre
    // names are left to the two callers, which read them differently.
    item.id = r.requireInt(kId);
    item.overview = r.stringOr(kOverview, QString());
    item.posterPath = r.optString(kPosterPath);
    item.backdropPath = r.optString(kBackdropPath);
    item.voteAverage = r.doubleOr(kVoteAverage, 0);
    item.genreIds = r.intList(kGenreIds);
    item.runtime = r.optInt32(kRuntime);
    item.tagline = r.optString(kTagline);
    item.romajiTitle = r.optString(kRomajiTitle);
    item.originalLanguage = r.optString(kOriginalLanguage);
}
} // namespace

MediaItem MediaItem::fromJson(const QVariantMap &json, const QString &defaultType) {
    FieldReader r(json, "MediaItem");
    MediaItem item;
    readCommon(r, item);
    // Falls back to "name" only when the title is absent or null; a title of the wrong type throws
    // rather than being passed over. The release date follows the same pattern with
    // "first_air_date".
    item.title = r.has(kTitle) ? r.requireString(kTitle) : r.stringOr(QStringLiteral("name"), QStringLiteral("Untitled"));
    item.mediaType = r.stringOr(kMediaType, defaultType);
    item.releaseDate = r.has(kReleaseDate) ? r.optString(kReleaseDate) : r.optString(QStringLiteral("first_air_date"));
    for (const QVariant &genre : r.list(QStringLiteral("genres"))) {
        // Unlike a bad credit of a person, a bad genre is not skipped: it fails the whole item.
        if (genre.metaType().id() != QMetaType::QVariantMap) r.fail(QStringLiteral("genres"), "a list of objects");
        // FieldReader keeps a reference to its map, and toMap() returns a temporary. Reading
        // within the same expression is therefore required; a reader stored in a variable here
        // would outlive its map.
        item.genreNames.append(FieldReader(genre.toMap(), "genre").requireString(QStringLiteral("name")));
    }
    return item;
}

MediaItem MediaItem::fromMap(const QVariantMap &map) {
    FieldReader r(map, "MediaItem");
    MediaItem item;
    readCommon(r, item);
    // The storage form has no "name" fallback, so a map without a title throws.
    item.title = r.requireString(kTitle);
    item.mediaType = r.stringOr(kMediaType, QStringLiteral("movie"));
    item.releaseDate = r.optString(kReleaseDate);
    item.genreNames = r.stringList(kGenreNames);
    return item;
}

QVariantMap MediaItem::toMap() const {
    // Genre ids, the item id and the runtime all go out as qint64, giving the map one integer
    // type. The reader narrows the runtime again with a range check.
    QVariantList ids;
    for (qint64 genre : genreIds) ids.append(genre);
    QVariantList names;
    for (const QString &name : genreNames) names.append(name);
    return {
        {kId, id},
        {kTitle, title},
        {kOverview, overview},
        {kPosterPath, optional(posterPath)},
        {kBackdropPath, optional(backdropPath)},
        {kVoteAverage, double(voteAverage)},
        {kReleaseDate, optional(releaseDate)},
        {kMediaType, mediaType},
        {kGenreIds, ids},
        {kGenreNames, names},
        {kRuntime, runtime ? QVariant(qint64(*runtime)) : QVariant()},
        {kTagline, optional(tagline)},
        {kRomajiTitle, optional(romajiTitle)},
        {kOriginalLanguage, optional(originalLanguage)},
    };
}

QString MediaItem::year() const {
    if (!releaseDate || releaseDate->isEmpty()) return {};
    // "2019-05-01" gives "2019"; a text without a dash is returned whole.
    return releaseDate->section(QLatin1Char('-'), 0, 0);
}

QString MediaItem::formattedRating() const {
    // Zero doubles as "no rating", since that is the default for a missing vote average.
    return voteAverage > 0 ? toFixed(voteAverage, 1) : QStringLiteral("N/A");
}

QString MediaItem::formattedDuration() const {
    // Missing and zero both mean unknown and give an empty text. Otherwise 125 gives "2h 5m", 120
    // gives "2h 0m" and 45 gives "45m".
    if (!runtime || *runtime == 0) return {};
    const int hours = *runtime / 60;
    const int minutes = *runtime % 60;
    if (hours == 0) return QString::number(minutes) + QLatin1Char('m');
    return QStringLiteral("%1h %2m").arg(hours).arg(minutes);
}

TvEpisode TvEpisode::fromJson(const QVariantMap &json) {
    FieldReader r(json, "TvEpisode");
    // The air date is not stored, but one that is not text still fails the episode.
    r.expectStringOrMissing(QStringLiteral("air_date"));
    TvEpisode e;
    e.id = r.requireInt(kId);
    e.episodeNumber = r.int32Or(QStringLiteral("episode_number"), 1);
    e.seasonNumber = r.int32Or(QStringLiteral("season_number"), 1);
    e.name = r.stringOr(QStringLiteral("name"), QStringLiteral("Episode"));
    e.overview = r.stringOr(kOverview, QString());
    e.stillPath = r.optString(QStringLiteral("still_path"));
    e.voteAverage = r.doubleOr(kVoteAverage, 0);
    e.runtime = r.optInt32(kRuntime);
    return e;
}

QString TvEpisode::formattedRuntime() const {
    if (!runtime || *runtime == 0) return {};
    return QString::number(*runtime) + QLatin1Char('m');
}

TvSeasonInfo TvSeasonInfo::fromJson(const QVariantMap &json) {
    FieldReader r(json, "TvSeasonInfo");
    // These three fields are checked and then discarded; the record has no place for them.
    r.expectIntOrMissing(kId);
    r.expectStringOrMissing(kPosterPath);
    r.expectStringOrMissing(kOverview);
    TvSeasonInfo s;
    s.seasonNumber = r.int32Or(QStringLiteral("season_number"), 1);
    s.name = r.stringOr(QStringLiteral("name"), QStringLiteral("Season"));
    s.episodeCount = r.int32Or(QStringLiteral("episode_count"), 0);
    return s;
}

VideoItem VideoItem::fromJson(const QVariantMap &json) {
    FieldReader r(json, "VideoItem");
    // A video's id is text, unlike the integer ids of the other records, and is checked but not
    // kept.
    r.expectStringOrMissing(kId);
    r.expectStringOrMissing(QStringLiteral("name"));
    r.expectBoolOrMissing(QStringLiteral("official"));
    VideoItem v;
    v.key = r.stringOr(QStringLiteral("key"), QString());
    // A video that names no site counts as YouTube in isYouTube(), and one without a type counts
    // as a trailer.
    v.site = r.stringOr(QStringLiteral("site"), QStringLiteral("YouTube"));
    v.type = r.stringOr(QStringLiteral("type"), QStringLiteral("Trailer"));
    return v;
}

CastItem CastItem::fromJson(const QVariantMap &json) {
    FieldReader r(json, "CastItem");
    CastItem c;
    c.id = r.requireInt(kId);
    c.name = r.stringOr(QStringLiteral("name"), QStringLiteral("Unknown"));
    c.character = r.stringOr(QStringLiteral("character"), QString());
    c.profilePath = r.optString(QStringLiteral("profile_path"));
    return c;
}

PersonDetails PersonDetails::fromJson(const QVariantMap &json) {
    FieldReader r(json, "PersonDetails");
    // Called for its check alone: a person without an integer id is refused, though the id is not
    // stored.
    r.requireInt(kId);
    PersonDetails p;
    p.name = r.stringOr(QStringLiteral("name"), QStringLiteral("Unknown"));
    p.biography = r.stringOr(QStringLiteral("biography"), QString());
    p.birthday = r.optString(QStringLiteral("birthday"));
    p.placeOfBirth = r.optString(QStringLiteral("place_of_birth"));
    p.knownForDepartment = r.optString(QStringLiteral("known_for_department"));
    p.profilePath = r.optString(QStringLiteral("profile_path"));

    // Popularity is held beside the raw map because MediaItem has no such field, and the sorting
    // happens before conversion.
    struct Entry {
        QVariantMap json;
        double popularity;
    };
    std::vector<Entry> entries;
    const QVariant combined = json.value(QStringLiteral("combined_credits"));
    if (combined.metaType().id() == QMetaType::QVariantMap) {
        // Named so that it outlives the reader below, which only refers to it.
        const QVariantMap credits = combined.toMap();
        FieldReader c(credits, "combined_credits");
        for (const char *part : {"cast", "crew"}) {
            for (const QVariant &element : c.list(QString::fromLatin1(part))) {
                if (element.metaType().id() != QMetaType::QVariantMap) continue;
                const QVariantMap entry = element.toMap();
                // This runs outside the try block further down, so a popularity that is not a
                // number fails the whole person, not just the credit.
                entries.push_back({entry, FieldReader(entry, "credit").doubleOr(QStringLiteral("popularity"), 0)});
            }
        }
    } else if (!isMissing(combined)) {
        r.fail(QStringLiteral("combined_credits"), "an object");
    }
    // A stable sort keeps the reading order among equals, so with equal popularity a cast entry
    // stays ahead of a crew entry.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.popularity > b.popularity; });
    // Since the entries are already sorted, the first one with an id is its most popular: for id 7
    // with popularity 9 as cast and 4 as crew, the cast entry wins. An id is recorded before the
    // artwork and conversion checks, so a less popular entry does not step in when the first is
    // dropped there.
    std::set<qint64> seen;
    for (const Entry &entry : entries) {
        const QVariant id = entry.json.value(kId);
        if (isMissing(id)) continue;
        // An id that is not an integer cannot be converted below; it still takes no place of another.
        if (isIntegerValue(id) && !seen.insert(id.toLongLong()).second) continue;
        if (isMissing(entry.json.value(kPosterPath)) && isMissing(entry.json.value(kBackdropPath))) continue;
        try {
            const QVariant type = entry.json.value(kMediaType);
            const QString defaultType = type.metaType().id() == QMetaType::QString ? type.toString() : QStringLiteral("movie");
            p.credits.append(MediaItem::fromJson(entry.json, defaultType));
        } catch (const ModelError &) {
            // an entry that does not convert is left out of the credits
        }
    }
    return p;
}

// Each media type has its own status words, matched exactly and with case. A missing status
// becomes an empty text, which matches none of them, and an unknown media type counts as not
// released.
bool MediaDetails::isReleased() const {
    const QString s = status.value_or(QString());
    static const QStringList tv{QStringLiteral("Returning Series"), QStringLiteral("Ended"), QStringLiteral("Pilot"),
                                QStringLiteral("Canceled")};
    static const QStringList anilist{QStringLiteral("FINISHED"), QStringLiteral("RELEASING"), QStringLiteral("HIATUS")};
    if (item.mediaType == QLatin1String("movie")) return s == QLatin1String("Released");
    if (item.mediaType == QLatin1String("tv")) return tv.contains(s);
    if (item.mediaType == QLatin1String("anilist")) return anilist.contains(s);
    return false;
}

// Tries three choices in order: the first YouTube trailer, the first YouTube video of another
// type, then the first video at all. A list of a Vimeo trailer followed by a YouTube clip
// therefore gives the clip.
std::optional<VideoItem> MediaDetails::primaryTrailer() const {
    if (videos.isEmpty()) return std::nullopt;
    for (const auto &v : videos) {
        if (v.isYouTube() && v.isTrailer()) return v;
    }
    for (const auto &v : videos) {
        if (v.isYouTube()) return v;
    }
    return videos.first();
}

} // namespace tavro::app
