/*
 * Turns list statuses and scores into the forms that AniList and the screens use. One constant
 * table has a row per status with its wire name and its label in three languages. Naming, parsing
 * and labelling all read that table, so a status added to the enum needs a row here as well. Score
 * scaling stands apart and depends only on the format name and the score.
 */
#include "core/anilist/anilist_models.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace tavro::app {

namespace {

struct StatusRow {
    AniListListStatus status;
    std::string_view graphql;
    std::string_view en, vi, zh;
};

// UTF-8 texts; the labels are the entry dialog's chips and the library's tabs.
constexpr StatusRow kStatusRows[] = {
    {AniListListStatus::current, "CURRENT", "Watching", "Đang xem", "在看"},
    {AniListListStatus::planning, "PLANNING", "Planning", "Kế hoạch", "计划观看"},
    {AniListListStatus::completed, "COMPLETED", "Completed", "Hoàn thành", "已看完"},
    {AniListListStatus::paused, "PAUSED", "Paused", "Tạm dừng", "搁置"},
    {AniListListStatus::dropped, "DROPPED", "Dropped", "Đã bỏ", "弃番"},
    {AniListListStatus::repeating, "REPEATING", "Repeating", "Xem lại", "重温"},
};

const StatusRow &rowOf(AniListListStatus status) {
    for (const auto &row : kStatusRows)
        if (row.status == status) return row;
    // Reached only for a status that has no row, which then reads as CURRENT.
    return kStatusRows[0];
}

QString utf8(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

double roundHalfAway(double value) { return std::round(value); }

} // namespace

QString anilistStatusName(AniListListStatus status) { return utf8(rowOf(status).graphql); }

std::optional<AniListListStatus> anilistStatusFromGraphql(const QString &name) {
    const QString upper = name.toUpper();
    for (const auto &row : kStatusRows)
        if (upper == utf8(row.graphql)) return row.status;
    return std::nullopt;
}

QString anilistStatusLabel(AniListListStatus status, const QString &languageCode) {
    const StatusRow &row = rowOf(status);
    if (languageCode == QLatin1String("vi")) return utf8(row.vi);
    if (languageCode == QLatin1String("zh")) return utf8(row.zh);
    return utf8(row.en);
}

size_t qHash(const AniListMediaEntry &entry, size_t seed) noexcept {
    QtPrivate::QHashCombine combine;
    seed = combine(seed, entry.id);
    seed = combine(seed, entry.mediaId);
    // An absent value hashes as -1. A real -1 would collide with it, which costs one comparison,
    // as equality still tells them apart.
    seed = combine(seed, entry.status ? int(*entry.status) : -1);
    seed = combine(seed, entry.score ? *entry.score : -1.0);
    seed = combine(seed, entry.progress ? *entry.progress : -1);
    seed = combine(seed, entry.repeat ? *entry.repeat : -1);
    seed = combine(seed, entry.updatedAt);
    return seed;
}

double scaleScoreForAnilistFormat(const std::optional<QString> &format, double score) {
    // Only a score of zero or less becomes 0 in the four named formats: their clamps lift any
    // positive score to at least 1, so 0.4 under POINT_10 rounds to 0 but is sent as 1.
    if (!(score > 0)) return 0;  // also NaN
    score = std::min(score, 10.0);
    const QString name = format ? format->toUpper() : QString();
    if (name == QLatin1String("POINT_100")) return std::clamp(roundHalfAway(score * 10), 1.0, 100.0);
    if (name == QLatin1String("POINT_10")) return std::clamp(roundHalfAway(score), 1.0, 10.0);
    if (name == QLatin1String("POINT_5")) return std::clamp(roundHalfAway(score / 2), 1.0, 5.0);
    // A 5 gives 1.5 and so 2; an 8.5 gives 2.55 and so 3.
    if (name == QLatin1String("POINT_3")) return std::clamp(roundHalfAway(score * 3 / 10), 1.0, 3.0);
    return roundHalfAway(score * 10) / 10;
}

} // namespace tavro::app
