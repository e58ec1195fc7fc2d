// The player's small shared pieces: duration and resolution labels, the default source's label and the
// subtitle preference rule.

#include "features/player/session/player_helpers.h"

#include <gtest/gtest.h>

namespace tavro::app {
namespace {

// Runs the helpers over small tables that pair an input with its expected text or track. They
// depend only on their arguments, so no fixture or fake is needed, and each row stands alone.
TEST(PlayerHelpers, DurationsReadAsMinutesAndSecondsOrHours) {
    // Milliseconds are cut off, not rounded: 59900 gives 00:59 and 3599999 gives 59:59. The hour
    // form starts at exactly 3600000 and leaves the hours unpadded, and a negative duration reads
    // as zero.
    const std::pair<qint64, const char *> cases[] = {
        {0, "00:00"}, {59900, "00:59"}, {75000, "01:15"}, {3599999, "59:59"}, {3600000, "1:00:00"},
        {3725000, "1:02:05"}, {36000000, "10:00:00"}, {-5, "00:00"},
    };
    for (const auto &[ms, text] : cases) EXPECT_EQ(formatDuration(ms), QString::fromLatin1(text)) << ms;
}

TEST(PlayerHelpers, ResolutionLabelsTagTheFourKnownHeights) {
    // A height outside the four, such as 1440, keeps its plain number and gets no tag.
    const std::pair<int, const char *> cases[] = {
        {2160, "2160p (4K)"}, {1080, "1080p (FHD)"}, {720, "720p (HD)"}, {480, "480p (SD)"}, {1440, "1440p"}, {360, "360p"},
    };
    for (const auto &[height, text] : cases) EXPECT_EQ(resolutionLabel(height), QString::fromLatin1(text));
}

TEST(PlayerHelpers, OnlyTheSingleDefaultSourceReadsAsTheLocalisedDefault) {
    // The two sources differ only in their id, so the test shows that the id decides the
    // translation. A source that merely carries the label "Default" keeps it.
    PlaybackSource fallback;
    fallback.id = "default";
    fallback.label = "Default";
    PlaybackSource named = fallback;
    named.id = "dezo";
    EXPECT_EQ(sourceDisplayLabel(ui::AppLocalizations(ui::Language::vi), fallback), "Mặc định");
    EXPECT_EQ(sourceDisplayLabel(ui::AppLocalizations(ui::Language::vi), named), "Default");
}

// Tests compare labels only; the id is filler.
SubtitleTrack track(const char *language, const char *label) {
    SubtitleTrack t;
    t.id = QString::fromLatin1(label);
    t.language = QString::fromUtf8(language);
    t.label = QString::fromUtf8(label);
    return t;
}

TEST(PlayerHelpers, TheSubtitlePreferenceRule) {
    // The Portuguese track is labelled "Spanish (Latin America)" on purpose: a match by language
    // and a match by label then pick different tracks, which makes their order visible.
    const QList<SubtitleTrack> tracks = {track("english", "English"), track("Spanish", "Español"),
                                         track("portuguese", "Spanish (Latin America)"), track("vietnamese", "Tiếng Việt"),
                                         track("chinese", "中文")};
    struct Case {
        std::optional<QString> preference;
        const char *locale;
        std::optional<QString> picked;
    };
    // An empty preference counts as none, so the locale decides. There is no German track for
    // "de", and the choice falls to English.
    const Case cases[] = {
        {"off", "en", std::nullopt},                  // off picks nothing
        {"OFF", "vi", std::nullopt},
        {"spanish", "en", "Español"},                 // by language, ignoring case, before any label
        {"latin", "en", "Spanish (Latin America)"},   // by a label that contains it
        {"klingon", "en", "English"},                 // nothing matched: the locale's language
        {std::nullopt, "vi", "Tiếng Việt"},
        {std::nullopt, "zh", "中文"},
        {QString(), "de", "English"},
    };
    for (const Case &c : cases) {
        AppSettings settings;
        settings.preferredSubtitleLanguage = c.preference;
        settings.localeCode = QString::fromLatin1(c.locale);
        const auto picked = pickSubtitleTrack(tracks, settings);
        EXPECT_EQ(picked ? std::optional<QString>(picked->label) : std::nullopt, c.picked)
            << c.preference.value_or("<none>").toStdString() << " " << c.locale;
    }
    // Neither the default settings nor English matches a lone French track. The rule then picks
    // nothing instead of taking the first track.
    AppSettings settings;
    EXPECT_EQ(pickSubtitleTrack({track("french", "Français")}, settings), std::nullopt);
}

} // namespace
} // namespace tavro::app
