/*
 * Translates the settings enumerations to their stored names and back, with one table per
 * enumeration, and limits the preferred resolution to the supported heights. Reading accepts
 * missing or unknown text and falls back to a default, so old or damaged settings still load.
 */
#include "core/models/app_settings.h"

#include <array>
#include <utility>

namespace tavro::app {

namespace {

// N must equal the number of rows: a larger value would add zeroed rows with a null name. Changing
// a text makes values already stored under the old one read as the default.
template <typename E, std::size_t N>
using NameTable = std::array<std::pair<E, const char *>, N>;

constexpr NameTable<SearchScope, 2> searchScopeNames{{{SearchScope::moviesAndTv, "moviesAndTv"}, {SearchScope::anime, "anime"}}};
constexpr NameTable<StreamSelectionSpeed, 3> speedNames{{{StreamSelectionSpeed::fast, "fast"},
                                                          {StreamSelectionSpeed::balanced, "balanced"},
                                                          {StreamSelectionSpeed::thorough, "thorough"}}};
constexpr NameTable<AppThemePreset, 5> themeNames{{{AppThemePreset::classic, "classic"},
                                                    {AppThemePreset::cinemaProgram, "cinemaProgram"},
                                                    {AppThemePreset::broadcastDeck, "broadcastDeck"},
                                                    {AppThemePreset::ambientStage, "ambientStage"},
                                                    {AppThemePreset::kineticHub, "kineticHub"}}};
constexpr NameTable<NavLayoutMode, 3> navNames{{{NavLayoutMode::auto_, "auto"},
                                                 {NavLayoutMode::compact, "compact"},
                                                 {NavLayoutMode::expanded, "expanded"}}};

// A value without a row gives a null string, so a new enumerator needs its row here to be stored.
template <typename E, std::size_t N>
QString nameOf(const NameTable<E, N> &table, E value) {
    for (const auto &[member, name] : table) {
        if (member == value) return QString::fromLatin1(name);
    }
    return {};
}

// Matching is exact and case-sensitive: "Fast" does not match "fast" and gives the fallback.
template <typename E, std::size_t N>
E fromName(const NameTable<E, N> &table, const std::optional<QString> &name, E fallback) {
    if (!name) return fallback;
    for (const auto &[member, text] : table) {
        if (*name == QLatin1String(text)) return member;
    }
    return fallback;
}

} // namespace

QString storageName(SearchScope value) { return nameOf(searchScopeNames, value); }
QString storageName(StreamSelectionSpeed value) { return nameOf(speedNames, value); }
QString storageName(AppThemePreset value) { return nameOf(themeNames, value); }
QString storageName(NavLayoutMode value) { return nameOf(navNames, value); }

SearchScope searchScopeFromStorage(const std::optional<QString> &name) {
    // With two members, one comparison is enough, and a missing name takes the same path as an
    // unknown one.
    return name && *name == QLatin1String("anime") ? SearchScope::anime : SearchScope::moviesAndTv;
}
StreamSelectionSpeed streamSelectionSpeedFromStorage(const std::optional<QString> &name) {
    return fromName(speedNames, name, StreamSelectionSpeed::balanced);
}
AppThemePreset uiThemeFromStorage(const std::optional<QString> &name) {
    return fromName(themeNames, name, AppThemePreset::classic);
}
NavLayoutMode navLayoutModeFromStorage(const std::optional<QString> &name) {
    return fromName(navNames, name, NavLayoutMode::auto_);
}

int normalizePreferredResolution(std::optional<qint64> height) {
    // There is no rounding to the nearest height: 1440 gives 1080, and so does 360. The narrowing
    // to int loses nothing, because only these four values reach it.
    if (height && (*height == 2160 || *height == 1080 || *height == 720 || *height == 480)) return int(*height);
    return 1080;
}

} // namespace tavro::app
