/*
 * Checks how stored settings text becomes an enum value and back, and how a preferred resolution
 * is narrowed to a supported one. Input that matches nothing, or is missing, ends in a default
 * value instead of an error.
 */
#include "core/models/app_settings.h"

#include <gtest/gtest.h>

using namespace tavro::app;

TEST(SettingsEnums, StoredNamesRoundTripAndUnknownNamesFallBack) {
    // A preset whose stored name is not read back as itself would fall to the default, so the loop
    // compares each value after a full trip through text.
    for (auto v : {AppThemePreset::classic, AppThemePreset::cinemaProgram, AppThemePreset::broadcastDeck,
                   AppThemePreset::ambientStage, AppThemePreset::kineticHub}) {
        EXPECT_EQ(uiThemeFromStorage(storageName(v)), v);
    }
    for (auto v : {NavLayoutMode::auto_, NavLayoutMode::compact, NavLayoutMode::expanded}) {
        EXPECT_EQ(navLayoutModeFromStorage(storageName(v)), v);
    }
    for (auto v : {StreamSelectionSpeed::fast, StreamSelectionSpeed::balanced, StreamSelectionSpeed::thorough}) {
        EXPECT_EQ(streamSelectionSpeedFromStorage(storageName(v)), v);
    }
    EXPECT_EQ(storageName(NavLayoutMode::auto_), QStringLiteral("auto"));
    EXPECT_EQ(storageName(SearchScope::moviesAndTv), QStringLiteral("moviesAndTv"));

    EXPECT_EQ(uiThemeFromStorage(QStringLiteral("neon")), AppThemePreset::classic);
    EXPECT_EQ(uiThemeFromStorage(QStringLiteral("Classic")), AppThemePreset::classic);
    EXPECT_EQ(navLayoutModeFromStorage(std::nullopt), NavLayoutMode::auto_);
    EXPECT_EQ(streamSelectionSpeedFromStorage(QStringLiteral("")), StreamSelectionSpeed::balanced);
    EXPECT_EQ(searchScopeFromStorage(QStringLiteral("anime")), SearchScope::anime);
    EXPECT_EQ(searchScopeFromStorage(QStringLiteral("moviesAndTv")), SearchScope::moviesAndTv);
    // Only exact stored names count: "tv" is part of "moviesAndTv" but is unknown by itself and
    // takes the default.
    EXPECT_EQ(searchScopeFromStorage(QStringLiteral("tv")), SearchScope::moviesAndTv);
    EXPECT_EQ(searchScopeFromStorage(std::nullopt), SearchScope::moviesAndTv);
}

TEST(SettingsEnums, PreferredResolution) {
    // Four heights pass unchanged and the rest become 1080. This is no rounding to the nearest: 0
    // and -720 give 1080, not 480.
    const std::pair<std::optional<qint64>, int> cases[] = {
        {2160, 2160}, {1080, 1080}, {720, 720}, {480, 480}, {1440, 1080}, {999, 1080}, {0, 1080}, {-720, 1080}, {std::nullopt, 1080},
    };
    for (const auto &[in, out] : cases) EXPECT_EQ(normalizePreferredResolution(in), out);
}
