/*
 * Checks the AniList value types without a network: status names and labels, which fields of a
 * list entry count for equality, and how a score is converted to the user's scale. The expected
 * values are written out by hand, so they do not follow a mistake in the code under test.
 */
#include "core/anilist/anilist_models.h"

#include <gtest/gtest.h>

namespace tavro::app {
namespace {

TEST(AniListListStatus, NamesAndLabelsCellByCell) {
    struct Row {
        AniListListStatus status;
        const char *name, *en, *vi, *zh;
    };
    // Row order matters: row i is compared with kAniListListStatuses[i], so moving a row fails
    // even when its texts are right.
    const Row rows[] = {
        {AniListListStatus::current, "CURRENT", "Watching", "Đang xem", "在看"},
        {AniListListStatus::planning, "PLANNING", "Planning", "Kế hoạch", "计划观看"},
        {AniListListStatus::completed, "COMPLETED", "Completed", "Hoàn thành", "已看完"},
        {AniListListStatus::paused, "PAUSED", "Paused", "Tạm dừng", "搁置"},
        {AniListListStatus::dropped, "DROPPED", "Dropped", "Đã bỏ", "弃番"},
        {AniListListStatus::repeating, "REPEATING", "Repeating", "Xem lại", "重温"},
    };
    ASSERT_EQ(std::size(rows), kAniListListStatuses.size());
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row &row = rows[i];
        EXPECT_EQ(kAniListListStatuses[i], row.status);  // the dialog's order
        EXPECT_EQ(anilistStatusName(row.status), row.name);
        EXPECT_EQ(anilistStatusFromGraphql(row.name), row.status);
        EXPECT_EQ(anilistStatusFromGraphql(QString(row.name).toLower()), row.status);
        EXPECT_EQ(anilistStatusLabel(row.status, "en"), QString::fromUtf8(row.en));
        EXPECT_EQ(anilistStatusLabel(row.status, "vi"), QString::fromUtf8(row.vi));
        EXPECT_EQ(anilistStatusLabel(row.status, "zh"), QString::fromUtf8(row.zh));
        EXPECT_EQ(anilistStatusLabel(row.status, "fr"), QString::fromUtf8(row.en));
    }
    // Look-up ignores case but not spaces, so the trailing blank makes CURRENT unknown. WATCHING
    // is a label, not a name.
    for (const char *other : {"", "WATCHING", "CURRENT ", "null"}) EXPECT_EQ(anilistStatusFromGraphql(other), std::nullopt);
}

TEST(AniListMediaEntry, EqualityLeavesOutTheCardAndCounts) {
    AniListMediaEntry a;
    a.id = 1;
    a.mediaId = 21;
    a.status = AniListListStatus::current;
    a.score = 7.5;
    a.progress = 3;
    a.repeat = 0;
    a.updatedAt = 100;
    a.media.title = "One";
    // b differs in title, episode total and next airing episode, yet must compare equal and hash
    // alike under one seed, as hashed containers require.
    AniListMediaEntry b = a.withMedia(a.media.withTitle("Other")).withTotalEpisodes(12).withNextAiringEpisode(4);
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a, 7), qHash(b, 7));
    EXPECT_FALSE(a.sameInEveryField(b));

    // One change per field that counts, each made to a copy of a, so a field dropped from the
    // comparison shows up by itself.
    const std::function<AniListMediaEntry(AniListMediaEntry)> changes[] = {
        [](AniListMediaEntry e) { e.id = 2; return e; },
        [](AniListMediaEntry e) { e.mediaId = 22; return e; },
        [](AniListMediaEntry e) { return e.withStatus(std::nullopt); },
        [](AniListMediaEntry e) { return e.withScore(7.0); },
        [](AniListMediaEntry e) { return e.withProgress(4); },
        [](AniListMediaEntry e) { e.repeat = 1; return e; },
        [](AniListMediaEntry e) { return e.withUpdatedAt(101); },
    };
    for (const auto &change : changes) EXPECT_NE(change(a), a);

    // A copy replaces what it is given (none clears) and keeps the rest.
    const AniListMediaEntry cleared = a.withScore(std::nullopt).withProgress(std::nullopt);
    EXPECT_EQ(cleared.score, std::nullopt);
    EXPECT_EQ(cleared.progress, std::nullopt);
    EXPECT_EQ(cleared.status, a.status);
    EXPECT_EQ(cleared.updatedAt, 100);
    EXPECT_EQ(cleared.media.title, "One");
}

TEST(AniListScore, ScaledToTheUsersFormat) {
    struct Case {
        const char *format;
        double score, sent;
    };
    // Scores come in on a scale of 0 to 10. For POINT_5, 7.5 becomes 3.75 and is sent as 4; for
    // POINT_3 it becomes 2.25 and is sent as 2. A 1 in POINT_3 would be 0.3 but is lifted to 1, so
    // a small rating does not turn into 0. Out-of-range input is clamped: -3 gives 0 and 12 gives
    // 100.
    const Case cases[] = {
        {"POINT_100", 7.5, 75}, {"POINT_10", 7.5, 8},  {"POINT_5", 7.5, 4},          {"POINT_3", 7.5, 2},
        {"POINT_10_DECIMAL", 7.5, 7.5}, {"point_100", 7.5, 75}, {"POINT_10", 0.2, 1}, {"POINT_100", 0, 0},
        {"POINT_5", -3, 0}, {"POINT_100", 12, 100}, {"POINT_3", 1, 1}, {"POINT_3", 10, 3},
        {"POINT_10_DECIMAL", 7.25, 7.3}, {"POINT_10_DECIMAL", 0.04, 0}, {"POINT_10", 6.5, 7}, {nullptr, 8.36, 8.4},
    };
    for (const auto &c : cases) {
        const std::optional<QString> format = c.format ? std::optional<QString>(c.format) : std::nullopt;
        EXPECT_DOUBLE_EQ(scaleScoreForAnilistFormat(format, c.score), c.sent) << (c.format ? c.format : "none") << " " << c.score;
    }
}

} // namespace
} // namespace tavro::app
