#pragma once
// The user's settings record and the enumerations it stores by member name.
//
// Stored names come from the tables in app_settings.cpp, never from the C++ identifiers (`auto_` is
// stored as "auto"). A stored name that matches no member reads as the enumeration's default.

#include "core/record.h"

#include <QString>

#include <optional>

namespace tavro::app {

enum class SearchScope { moviesAndTv, anime };
enum class StreamSelectionSpeed { fast, balanced, thorough };
enum class AppThemePreset { classic, cinemaProgram, broadcastDeck, ambientStage, kineticHub };
enum class NavLayoutMode { auto_, compact, expanded };

QString storageName(SearchScope value);
QString storageName(StreamSelectionSpeed value);
QString storageName(AppThemePreset value);
QString storageName(NavLayoutMode value);

// "anime" gives anime; anything else, or nothing, moviesAndTv.
SearchScope searchScopeFromStorage(const std::optional<QString> &name);
StreamSelectionSpeed streamSelectionSpeedFromStorage(const std::optional<QString> &name);
AppThemePreset uiThemeFromStorage(const std::optional<QString> &name);
NavLayoutMode navLayoutModeFromStorage(const std::optional<QString> &name);

// 2160, 1080, 720 and 480 are kept; anything else, or nothing, gives 1080.
int normalizePreferredResolution(std::optional<qint64> height);

struct AppSettings {
    bool aniSkipEnabled = true;
    bool introDbEnabled = true;
    bool autoNextEnabled = true;
    bool subtitlesEnabled = true;
    bool isDarkMode = true;
    QString localeCode = QStringLiteral("en");
    std::optional<QString> preferredSubtitleLanguage;
    std::optional<QString> preferredVidaruServer;
    bool autoCheckUpdates = true;
    std::optional<QString> skippedUpdateVersion;
    int preferredResolution = 1080;
    bool autoSelectFastestStream = true;
    QString preferredAnimeAudio = QStringLiteral("sub");
    SearchScope searchScope = SearchScope::moviesAndTv;
    StreamSelectionSpeed streamSelectionSpeed = StreamSelectionSpeed::balanced;
    AppThemePreset uiTheme = AppThemePreset::classic;
    NavLayoutMode navLayoutMode = NavLayoutMode::auto_;
    bool hasSeenThemePrompt = false;
    bool anilistAutoScrobble = true;

    // The nullable texts are cleared with their `with…` copy and std::nullopt.
    TAVRO_WITH(aniSkipEnabled, withAniSkipEnabled)
    TAVRO_WITH(introDbEnabled, withIntroDbEnabled)
    TAVRO_WITH(autoNextEnabled, withAutoNextEnabled)
    TAVRO_WITH(subtitlesEnabled, withSubtitlesEnabled)
    TAVRO_WITH(isDarkMode, withIsDarkMode)
    TAVRO_WITH(localeCode, withLocaleCode)
    TAVRO_WITH(preferredSubtitleLanguage, withPreferredSubtitleLanguage)
    TAVRO_WITH(preferredVidaruServer, withPreferredVidaruServer)
    TAVRO_WITH(autoCheckUpdates, withAutoCheckUpdates)
    TAVRO_WITH(skippedUpdateVersion, withSkippedUpdateVersion)
    TAVRO_WITH(preferredResolution, withPreferredResolution)
    TAVRO_WITH(autoSelectFastestStream, withAutoSelectFastestStream)
    TAVRO_WITH(preferredAnimeAudio, withPreferredAnimeAudio)
    TAVRO_WITH(searchScope, withSearchScope)
    TAVRO_WITH(streamSelectionSpeed, withStreamSelectionSpeed)
    TAVRO_WITH(uiTheme, withUiTheme)
    TAVRO_WITH(navLayoutMode, withNavLayoutMode)
    TAVRO_WITH(hasSeenThemePrompt, withHasSeenThemePrompt)
    TAVRO_WITH(anilistAutoScrobble, withAnilistAutoScrobble)
    bool operator==(const AppSettings &) const = default;
};

// Per-series resume record kept in the playback box.
struct SeriesProgress {
    int seasonNumber = 1;
    int episodeNumber = 1;
    int episodeIndex = 0;  // position of the episode in the title's episode list, from 0
    qint64 positionMs = 0;
    qint64 durationMs = 0;
    TAVRO_WITH(positionMs, withPositionMs)
    bool operator==(const SeriesProgress &) const = default;
};

} // namespace tavro::app
