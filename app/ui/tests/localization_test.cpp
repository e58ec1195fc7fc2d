/*
 * Checks the text table, the choice of a language from a locale code, the filling of values into
 * texts and a language change in a running QML scene. The table test walks the rows directly, so a
 * new row is covered without touching the test. The lookup and text tests build their own
 * localization objects and need no scene. The last test goes through the runtime's localization
 * state and reads the outcome from bound Text items.
 */
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/localization_state.h"
#include "ui/tests/quick_scene.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace tavro::app::ui {
namespace {

// Passes the length along because a string_view need not end in a null character.
QString q(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// Collects into a set, so a translation may reorder or repeat values: "%1 of %2" and "%2 / %1"
// both give {%1, %2}. A marker has one digit, so "%12" counts as %1 followed by a 2.
QSet<QString> markers(const QString &text) {
    QSet<QString> out;
    auto it = QRegularExpression(QStringLiteral("%[1-9]")).globalMatch(text);
    while (it.hasNext()) out.insert(it.next().captured());
    return out;
}

// Every key has a text in all three languages, and every translation keeps all of the English text's
// values (a dropped %2 would silently show a sentence without its number).
TEST(LocalizationTable, EveryKeyInAllThreeLanguagesWithTheSameValues) {
    QSet<QString> names;
    for (const TextRow &row : kTextRows) {
        // The checks below don't stop the loop, so one run reports each bad row, and the trace
        // says which row it was.
        SCOPED_TRACE(std::string(row.name));
        const QString name = q(row.name);
        EXPECT_FALSE(names.contains(name)) << "duplicate key";
        names.insert(name);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[a-z][A-Za-z0-9]*$")).match(name).hasMatch());
        for (Language language : kSupportedLanguages) {
            const QString text = q(rowText(row, language));
            EXPECT_FALSE(text.trimmed().isEmpty()) << "language " << int(language);
            EXPECT_EQ(markers(text), markers(q(row.en))) << "language " << int(language);
        }
        // The accessor of each row reads that row.
        EXPECT_EQ(AppLocalizations(Language::zh).text(row.key), q(row.zh));
    }
}

TEST(Localization, LocaleChoosesLanguageWithEnglishFallback) {
    struct Case {
        const char *locale;
        const char *localeName;
        bool supported;
    };
    // The language part alone decides, whatever its case, separator, script or region: "VI_vn"
    // gives vi and "zh-Hant-TW" gives zh. It must match as a whole, so "english" is not taken for
    // en.
    const Case cases[] = {
        {"en", "en", true},     {"vi", "vi", true},      {"zh", "zh", true},  {"zh_TW", "zh", true},
        {"zh-Hant-TW", "zh", true}, {"VI_vn", "vi", true}, {"fr", "en", false}, {"", "en", false},
        {"iw", "en", false},    {"in_ID", "en", false},  {"english", "en", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.locale);
        // Asked separately because the resolved name can't reveal a fallback: "en" and "fr" both
        // resolve to "en".
        EXPECT_EQ(isSupportedLocale(QString::fromUtf8(c.locale)), c.supported);
        EXPECT_EQ(resolveAppLocalizations(QString::fromUtf8(c.locale)).localeName(), QString::fromUtf8(c.localeName));
    }
    // Withdrawn ISO 639 codes become their current forms, and the region is dropped on the way.
    EXPECT_EQ(canonicalLanguageCode(QStringLiteral("iw_IL")), QStringLiteral("he"));
    EXPECT_EQ(canonicalLanguageCode(QStringLiteral("in")), QStringLiteral("id"));
    EXPECT_EQ(canonicalLanguageCode(QStringLiteral("ji")), QStringLiteral("yi"));
}

// The strict counterpart of resolveAppLocalizations, which answers English for an unsupported code
// where this lookup throws.
TEST(Localization, LookupOfUnsupportedLocaleFailsWithItsName) {
    EXPECT_EQ(lookupAppLocalizations(QStringLiteral("zh_TW")).language(), Language::zh);
    try {
        (void)lookupAppLocalizations(QStringLiteral("fr_FR"));
        FAIL() << "no error";
    } catch (const UnsupportedLocaleError &e) {
        // Compares only the beginning, so the message may go on after this sentence.
        EXPECT_TRUE(std::string_view(e.what()).starts_with(
            "AppLocalizations.delegate failed to load unsupported locale \"fr_FR\"."))
            << e.what();
    }
}

// In the last check %1 becomes the text "%2" and %2 becomes "x"; replacing in successive passes
// would give "x-x-%3".
TEST(Localization, TextsAndTextsWithValues) {
    EXPECT_EQ(AppLocalizations(Language::en).splashTagline(), QStringLiteral("Cinematic Streaming"));
    EXPECT_EQ(AppLocalizations(Language::vi).splashTagline(), QStringLiteral("Trải nghiệm phát trực tuyến điện ảnh"));
    EXPECT_EQ(AppLocalizations(Language::zh).splashTagline(), QStringLiteral("影院级流媒体体验"));
    EXPECT_EQ(AppLocalizations(Language::en).fastestStreamTrying(3, 12), QStringLiteral("Trying 3 of 12 sources"));
    EXPECT_EQ(AppLocalizations(Language::vi).fastestStreamTrying(3, 12),
              QStringLiteral("Đang thử nguồn 3 trong tổng số 12"));
    EXPECT_EQ(AppLocalizations(Language::zh).fastestStreamTrying(3, 12), QStringLiteral("正在测试第 3 / 12 个来源"));
    EXPECT_EQ(AppLocalizations(Language::en).playerPickerEpisode(7), QStringLiteral("Episode 7"));
    EXPECT_EQ(AppLocalizations(Language::vi).playerPickerEpisode(7), QStringLiteral("Tập 7"));
    EXPECT_EQ(AppLocalizations(Language::zh).playerPickerEpisode(7), QStringLiteral("第 7 集"));
    // One pass: a value that looks like a marker is shown as it is, a marker without a value stays.
    EXPECT_EQ(fillPlaceholders(QStringLiteral("%1-%2-%3"), {QStringLiteral("%2"), QStringLiteral("x")}),
              QStringLiteral("%2-x-%3"));
}

TEST(LocalizationState, SwitchesLiveInBoundViews) {
    testing::QuickScene scene(QStringLiteral(R"(
        Item {
            width: 200; height: 100
            Text { objectName: "tagline"; text: L10n.texts.splashTagline }
            Text { objectName: "count"; text: L10n.localeName + ":" + L10n.format("fastestStreamTrying", [2, 5]) }
        })"));
    auto *tagline = scene.item(QStringLiteral("tagline"));
    auto *count = scene.item(QStringLiteral("count"));
    // Stops here if either item is missing, since both pointers are dereferenced below.
    ASSERT_TRUE(tagline && count);
    EXPECT_EQ(tagline->property("text").toString(), QStringLiteral("Cinematic Streaming"));
    scene.runtime().l10n().setLocaleCode(QStringLiteral("zh"));
    // Read with no event loop turn after the switch, so the bindings must have updated within
    // setLocaleCode itself.
    EXPECT_EQ(tagline->property("text").toString(), QStringLiteral("影院级流媒体体验"));
    EXPECT_EQ(count->property("text").toString(), QStringLiteral("zh:正在测试第 2 / 5 个来源"));
    // A code that arrived from elsewhere and is not supported shows English, without failing.
    scene.runtime().l10n().setLocaleCode(QStringLiteral("de"));
    // The scene was in Chinese before, so this also shows that an unsupported code does not keep
    // the previous language.
    EXPECT_EQ(tagline->property("text").toString(), QStringLiteral("Cinematic Streaming"));
}

} // namespace
} // namespace tavro::app::ui
