#pragma once
// One anime on the linked user's AniList list: its list status and the list entry. The GraphQL client
// builds entries from AniList's answers, the list state keeps and changes them, and the screens read them.

#include "core/models/media_models.h"
#include "core/record.h"

#include <QHashFunctions>
#include <QString>

#include <array>
#include <optional>

namespace tavro::app {

// In the order the entry dialog offers them.
enum class AniListListStatus { current, planning, completed, paused, dropped, repeating };

inline constexpr std::array kAniListListStatuses{
    AniListListStatus::current, AniListListStatus::planning, AniListListStatus::completed,
    AniListListStatus::paused,  AniListListStatus::dropped,  AniListListStatus::repeating};

// AniList's name of the status on the wire ("CURRENT", "PLANNING", …).
QString anilistStatusName(AniListListStatus status);
// The status of an AniList name, compared after upper-casing; nothing for any other text.
std::optional<AniListListStatus> anilistStatusFromGraphql(const QString &name);
// The display text in the language of `languageCode` ("en", "vi", "zh"; English for any other).
QString anilistStatusLabel(AniListListStatus status, const QString &languageCode);

struct AniListMediaEntry {
    qint64 id = 0;       // AniList's list-entry id; 0 for an entry that exists only here
    qint64 mediaId = 0;  // the anime's AniList id, the key of the list
    std::optional<AniListListStatus> status;
    std::optional<double> score;  // 0 to 10, one decimal
    std::optional<int> progress;  // episodes watched
    std::optional<int> repeat;    // rewatch count
    qint64 updatedAt = 0;         // seconds since the epoch; 0 when AniList gave none
    std::optional<int> totalEpisodes;
    std::optional<int> nextAiringEpisode;
    MediaItem media;  // media type "anilist"

    TAVRO_WITH(status, withStatus)
    TAVRO_WITH(score, withScore)
    TAVRO_WITH(progress, withProgress)
    TAVRO_WITH(updatedAt, withUpdatedAt)
    // Only list-side copies change these: the list state keeps the episode counts and the card it knew.
    TAVRO_WITH(totalEpisodes, withTotalEpisodes)
    TAVRO_WITH(nextAiringEpisode, withNextAiringEpisode)
    TAVRO_WITH(media, withMedia)

    // The anime's card and episode counts take no part: two answers about one entry that differ only
    // in the card are the same entry.
    friend bool operator==(const AniListMediaEntry &a, const AniListMediaEntry &b) {
        return a.id == b.id && a.mediaId == b.mediaId && a.status == b.status && a.score == b.score &&
               a.progress == b.progress && a.repeat == b.repeat && a.updatedAt == b.updatedAt;
    }
    // Every field, for state holders that must publish a new card too.
    bool sameInEveryField(const AniListMediaEntry &other) const {
        return *this == other && totalEpisodes == other.totalEpisodes &&
               nextAiringEpisode == other.nextAiringEpisode && media == other.media;
    }
};

// Combines the seven fields that take part in equality.
size_t qHash(const AniListMediaEntry &entry, size_t seed = 0) noexcept;

// The score AniList stores for a 0-10 score under the user's score format (POINT_100, POINT_10,
// POINT_5, POINT_3; any other format keeps one decimal). Halves round away from zero.
double scaleScoreForAnilistFormat(const std::optional<QString> &format, double score);

} // namespace tavro::app
