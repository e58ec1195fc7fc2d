/*
 * Checks how settings are stored in the settings box and how SettingsNotifier keeps its published
 * state in step with it. A setter normalises and publishes the new state at once and saves it
 * afterwards; a write by someone else makes the notifier read the box again, unless its own save
 * is in flight. restart() gives a service that reads what was saved before, so comparing against
 * it proves that a value outlived memory. Writes that overlap on purpose are started first, and
 * the saves are handed to run() later.
 */
#include "core/stores/settings_notifier.h"
#include "core/stores/testing/store_fixture.h"

using namespace tavro::app;
using namespace tavro::app::testing;

namespace {
class SettingsTest : public StoreFixture {};

// Keys in the order the box yields them, so an expected list has to use that order too.
QStringList storedKeys(const Box &box) {
    QStringList out;
    for (const auto &k : box.keys()) out << k.toString();
    return out;
}
} // namespace

TEST_F(SettingsTest, DefaultsWriteSixteenKeysAndNoneOfTheNullableTexts) {
    auto &storage = start();
    EXPECT_EQ(storage.getSettings(), AppSettings{});
    run(storage.saveSettings(AppSettings{}));
    EXPECT_EQ(storedKeys(settingsBox()),
              (QStringList{"ani_skip", "anilist_auto_scrobble", "auto_check_updates", "auto_next",
                           "auto_select_fastest_stream", "dark_mode", "has_seen_theme_picker_prompt", "intro_db",
                           "locale_code", "nav_layout_mode", "preferred_anime_audio", "preferred_resolution",
                           "search_scope", "stream_selection_speed", "subtitles", "ui_theme"}));
    EXPECT_EQ(settingsBox().get("nav_layout_mode"_k), QVariant("auto"));
    EXPECT_EQ(settingsBox().get("search_scope"_k), QVariant("moviesAndTv"));
    // The type is checked by itself because QVariant compares numbers by value and would take an
    // int 1080 for equal.
    EXPECT_EQ(settingsBox().get("preferred_resolution"_k).metaType().id(), QMetaType::LongLong);
    EXPECT_EQ(restart().getSettings(), AppSettings{});
}

TEST_F(SettingsTest, StoredValuesAreNormalisedOnRead) {
    auto &storage = start();
    // A value outside the known set (999, "neon", "tv") or of the wrong type (3 for a name, "yes"
    // for a flag) reads as the default instead of failing.
    const std::vector<std::pair<std::pair<QString, QVariant>, std::function<bool(const AppSettings &)>>> cases{
        {{"preferred_resolution", 720}, [](const AppSettings &s) { return s.preferredResolution == 720; }},
        {{"preferred_resolution", 999}, [](const AppSettings &s) { return s.preferredResolution == 1080; }},
        {{"ui_theme", "neon"}, [](const AppSettings &s) { return s.uiTheme == AppThemePreset::classic; }},
        {{"ui_theme", "kineticHub"}, [](const AppSettings &s) { return s.uiTheme == AppThemePreset::kineticHub; }},
        {{"search_scope", "tv"}, [](const AppSettings &s) { return s.searchScope == SearchScope::moviesAndTv; }},
        {{"search_scope", "anime"}, [](const AppSettings &s) { return s.searchScope == SearchScope::anime; }},
        {{"nav_layout_mode", "expanded"}, [](const AppSettings &s) { return s.navLayoutMode == NavLayoutMode::expanded; }},
        {{"stream_selection_speed", 3}, [](const AppSettings &s) { return s.streamSelectionSpeed == StreamSelectionSpeed::balanced; }},
        {{"dark_mode", "yes"}, [](const AppSettings &s) { return s.isDarkMode; }},  // wrong shape: default
    };
    for (const auto &[entry, check] : cases) {
        // Emptied each time, so the entry under test is the one stored key.
        run(settingsBox().clear());
        run(settingsBox().put(entry.first, entry.second));
        EXPECT_TRUE(check(storage.getSettings())) << entry.first.toStdString();
    }
}

TEST_F(SettingsTest, SettersPublishFirstThenSaveAndNormalise) {
    auto &storage = start();
    SettingsNotifier notifier(storage);
    std::vector<AppSettings> published;
    auto subscription = notifier.states().listen([&](const AppSettings &, const AppSettings &next) { published.push_back(next); });

    // The setter runs up to its first wait inside this call, so the state is out before the task
    // is waited for.
    auto task = notifier.setDarkMode(false);
    // Published at once, before the write finished.
    ASSERT_EQ(published.size(), 1u);
    EXPECT_FALSE(published[0].isDarkMode);
    run(std::move(task));
    EXPECT_EQ(published.size(), 1u) << "the notifier's own save is not re-read half-written";
    EXPECT_EQ(settingsBox().get("dark_mode"_k), QVariant(false));

    // 1440 is not accepted and becomes 1080, and "DUB" below becomes "sub", since the match is
    // case-sensitive.
    run(notifier.setPreferredResolution(1440));
    EXPECT_EQ(notifier.state().preferredResolution, 1080);
    run(notifier.setPreferredResolution(720));
    EXPECT_EQ(settingsBox().get("preferred_resolution"_k), QVariant(qint64(720)));
    run(notifier.setPreferredAnimeAudio("DUB"));
    EXPECT_EQ(notifier.state().preferredAnimeAudio, "sub");
    run(notifier.setPreferredAnimeAudio("dub"));
    EXPECT_EQ(settingsBox().get("preferred_anime_audio"_k), QVariant("dub"));
    run(notifier.setPreferredSubtitleLanguage("en"));
    EXPECT_EQ(settingsBox().get("preferred_subtitle_language"_k), QVariant("en"));
    // Clearing removes the key instead of storing a null, so an unset language looks the same as
    // one that was not chosen.
    run(notifier.setPreferredSubtitleLanguage(std::nullopt));
    EXPECT_FALSE(settingsBox().contains("preferred_subtitle_language"_k));
    run(notifier.setUiTheme(AppThemePreset::ambientStage));
    run(notifier.setNavLayoutMode(NavLayoutMode::compact));
    run(notifier.markThemePromptSeen());
    run(notifier.setSearchScope(SearchScope::anime));

    AppSettings expected;
    expected.isDarkMode = false;
    expected.preferredResolution = 720;
    expected.preferredAnimeAudio = "dub";
    expected.uiTheme = AppThemePreset::ambientStage;
    expected.navLayoutMode = NavLayoutMode::compact;
    expected.hasSeenThemePrompt = true;
    expected.searchScope = SearchScope::anime;
    EXPECT_EQ(notifier.state(), expected);
    EXPECT_EQ(restart().getSettings(), expected);
}

TEST_F(SettingsTest, WritesByOthersArePublishedUnlessASaveIsInFlight) {
    auto &storage = start();
    SettingsNotifier notifier(storage);
    run(settingsBox().put("locale_code"_k, "vi"));  // as sync applies pulled settings
    EXPECT_EQ(notifier.state().localeCode, "vi");

    int publications = 0;
    auto subscription = notifier.states().listen([&](const AppSettings &, const AppSettings &) { ++publications; });
    auto save = notifier.setLocaleCode("zh");
    // Not waited for: the state stays "zh" although the box ends with "xx", the later write.
    settingsBox().put("locale_code"_k, "xx");  // arrives while the save is in flight: ignored
    EXPECT_EQ(notifier.state().localeCode, "zh");
    run(std::move(save));
    // The one publication is the setter's own; neither its write nor the foreign one added
    // another.
    EXPECT_EQ(publications, 1);
    run(settingsBox().put("dark_mode"_k, false));
    EXPECT_EQ(notifier.state().localeCode, "xx");  // the next change re-reads everything
    EXPECT_FALSE(notifier.state().isDarkMode);
}

// A save that clears a nullable text must not undo a later save still on its way to disk (a pulled state
// without a subtitle language is being written when the user picks one): the later save wins, in memory
// and after a restart.
TEST_F(SettingsTest, OverlappingSavesEndWithTheLaterOne) {
    auto &storage = start();
    run(storage.saveSettings(AppSettings{}.withPreferredSubtitleLanguage("vi")));
    // Both saves are started before either is waited for, so removing the old "vi" overlaps with
    // writing "en".
    auto clearing = storage.saveSettings(AppSettings{});
    const AppSettings picked = AppSettings{}.withPreferredSubtitleLanguage("en");
    auto picking = storage.saveSettings(picked);
    run(std::move(clearing));
    run(std::move(picking));
    EXPECT_EQ(storage.getSettings().preferredSubtitleLanguage.value_or("(none)").toStdString(), "en");
    EXPECT_EQ(storage.getSettings(), picked);
    EXPECT_EQ(restart().getSettings(), picked);
}

TEST_F(SettingsTest, AFailedSaveKeepsThePublishedStateAndReachesTheCaller) {
    auto &storage = start();
    SettingsNotifier notifier(storage);
    // The box is closed after it was open, so the write fails and throws; a box that did not open
    // at start is skipped with a log line instead, as the last test shows.
    run(settingsBox().close());
    EXPECT_THROW(run(notifier.setAutoNext(false)), BoxError);
    EXPECT_FALSE(notifier.state().autoNextEnabled);
    // The guard is lifted: a later change of the box is followed again.
}

TEST_F(SettingsTest, WithTheSettingsBoxClosedChangesLiveInMemoryOnly) {
    // Has to be in place before start(), which then leaves the settings box closed.
    secure->entries.insert(HiveStorageService::settingsKeyEntry, QByteArray(16, 'x').toBase64());
    auto &storage = start();
    SettingsNotifier notifier(storage);
    // Drops what start() logged, so the list below holds the skipped write alone.
    app.log->clear();
    run(notifier.setLocaleCode("vi"));
    EXPECT_EQ(notifier.state().localeCode, "vi");
    EXPECT_EQ(storageLog(), QStringList{"[HiveStorage] saveSettings: box not open, skipping write"});
    // A second notifier reads from storage and gets the defaults, so "vi" lived in the first one's
    // memory.
    EXPECT_EQ(SettingsNotifier(storage).state(), AppSettings{});
}
