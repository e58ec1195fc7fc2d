// The AniList labels of the detail screen in three languages, and the airing countdown.

#include "features/detail/detail_labels.h"

#include <gtest/gtest.h>

namespace tavro::app {
namespace {

using ui::AppLocalizations;
using ui::Language;

// Shared by all the tests below and never changed. Each table row is checked against all three.
const AppLocalizations en(Language::en), vi(Language::vi), zh(Language::zh);

TEST(DetailLabels, Format) {
    struct Row { const char *format, *en, *vi, *zh; };
    // Known formats are matched whatever their case: "MOVIE" and "movie" give the same label.
    // Unknown ones such as "TV_SHORT" come back exactly as written, so the screen shows the raw
    // value and not an empty label.
    const Row rows[] = {{"TV", "TV", "TV", "TV"},          {"MOVIE", "Movie", "Phim lẻ", "剧场版"},
                        {"movie", "Movie", "Phim lẻ", "剧场版"}, {"OVA", "OVA", "OVA", "OVA"},
                        {"ONA", "ONA", "ONA", "ONA"},       {"Special", "Special", "Đặc biệt", "特别篇"},
                        {"TV_SHORT", "TV_SHORT", "TV_SHORT", "TV_SHORT"}, {"music", "music", "music", "music"}};
    for (const Row &r : rows) {
        EXPECT_EQ(animeFormatLabel(en, r.format), QString::fromUtf8(r.en)) << r.format;
        EXPECT_EQ(animeFormatLabel(vi, r.format), QString::fromUtf8(r.vi)) << r.format;
        EXPECT_EQ(animeFormatLabel(zh, r.format), QString::fromUtf8(r.zh)) << r.format;
    }
}

TEST(DetailLabels, Season) {
    struct Row { const char *season, *en, *vi, *zh; };
    // The same rules as for formats: "spring" and "Fall" are recognised in any case, and "MONSOON"
    // comes back unchanged in each language.
    const Row rows[] = {{"WINTER", "Winter", "Mùa đông", "冬季"}, {"spring", "Spring", "Mùa xuân", "春季"},
                        {"SUMMER", "Summer", "Mùa hè", "夏季"},   {"Fall", "Fall", "Mùa thu", "秋季"},
                        {"MONSOON", "MONSOON", "MONSOON", "MONSOON"}};
    for (const Row &r : rows) {
        EXPECT_EQ(animeSeasonLabel(en, r.season), QString::fromUtf8(r.en));
        EXPECT_EQ(animeSeasonLabel(vi, r.season), QString::fromUtf8(r.vi));
        EXPECT_EQ(animeSeasonLabel(zh, r.season), QString::fromUtf8(r.zh));
    }
}

TEST(DetailLabels, Relation) {
    struct Row { const char *type, *en, *vi, *zh; };
    // Two source values may share one label, as ALTERNATIVE and ALTERNATIVE_VERSION do. Unlike
    // formats and seasons, an unknown relation is not shown raw but gets a translated general
    // word.
    const Row rows[] = {
        {"PREQUEL", "Prequel", "Tiền truyện", "前传"},          {"SEQUEL", "Sequel", "Hậu truyện", "续篇"},
        {"SIDE_STORY", "Side Story", "Câu chuyện phụ", "外传"}, {"SUMMARY", "Summary", "Tóm tắt", "总集篇"},
        {"PARENT", "Parent", "Bản gốc", "本体"},                {"SPIN_OFF", "Spin-off", "Ngoại truyện", "衍生作品"},
        {"ADAPTATION", "Adaptation", "Chuyển thể", "原作"},     {"ALTERNATIVE", "Alternative", "Phiên bản khác", "其他版本"},
        {"ALTERNATIVE_VERSION", "Alternative", "Phiên bản khác", "其他版本"},
        {"CHARACTER", "Character", "Nhân vật", "角色篇"},       {"CONTAINS", "Contains", "Bao gồm", "包含"},
        {"MAIN_STORY", "Main Story", "Cốt truyện chính", "主线故事"},
        // Compared as AniList writes them: another case, or an unknown type, is "Related".
        {"sequel", "Related", "Liên quan", "相关"},             {"OTHER", "Related", "Liên quan", "相关"},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(animeRelationLabel(en, r.type), QString::fromUtf8(r.en)) << r.type;
        EXPECT_EQ(animeRelationLabel(vi, r.type), QString::fromUtf8(r.vi)) << r.type;
        EXPECT_EQ(animeRelationLabel(zh, r.type), QString::fromUtf8(r.zh)) << r.type;
    }
}

TEST(DetailLabels, AiringCountdown) {
    // The current time is passed in, so a fixed value makes the results independent of the real
    // clock.
    const qint64 now = 1'700'000'000;
    struct Row { qint64 inSeconds; const char *text; };
    // At most the two largest units are shown and the rest is cut off, not rounded: 2 days, 5
    // hours and 59 minutes give "2d 5h", and 59 seconds give "0m". A zero second unit stays, as in
    // "1h 0m". Airing right now is still "0m", while one second in the past gives an empty text.
    const Row rows[] = {{90 * 60, "1h 30m"}, {26 * 3600, "1d 2h"}, {59, "0m"}, {0, "0m"},
                        {2 * 86400 + 5 * 3600 + 59 * 60, "2d 5h"}, {3600, "1h 0m"}, {61, "1m"}, {-1, ""}};
    for (const Row &r : rows) EXPECT_EQ(animeAiringCountdown(now + r.inSeconds, now), QString::fromUtf8(r.text)) << r.inSeconds;
}

} // namespace
} // namespace tavro::app
