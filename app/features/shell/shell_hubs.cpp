/*
 * Maps hub ids to names, navigation entries, positions and chrome sizes through constant tables
 * and switches, with no state of its own. A setting is first resolved to a density; that density
 * then picks the compact or the expanded table for both the entries and the position lookup, so
 * the two agree on order. An id from one density has to pass through normalizeTvHubId before it is
 * looked up in the other, or the lookup may give -1.
 */
#include "features/shell/shell_hubs.h"

namespace tavro::app {

namespace {

// Indexed by the enum's value, so the order must match AppHubId exactly; a swapped pair would
// compile and misname both hubs in each direction.
constexpr std::array<const char *, kHubCount> kHubNames = {
    "search", "home", "movies", "tv", "anime", "asianDrama", "catalog", "sports", "liveTv", "live", "myList",
    "history", "library", "settings"};

// The label is a pointer to a member function, not text, so the tables can be constant while the
// language is chosen later.
struct EntryRow {
    AppHubId id;
    const char *icon;
    const char *selectedIcon;
    QString (ui::AppLocalizations::*label)() const;
};

// The icon font ships the filled Material set only; the outlined look of unselected compact entries is
// drawn by the chrome with a dimmer colour instead.
const std::array<EntryRow, 6> kCompact = {{
    {AppHubId::home, "home", "home", &ui::AppLocalizations::navHome},
    {AppHubId::catalog, "explore", "explore", &ui::AppLocalizations::navCatalog},
    {AppHubId::live, "live_tv", "live_tv", &ui::AppLocalizations::navLive},
    {AppHubId::library, "bookmarks", "bookmarks", &ui::AppLocalizations::navLibrary},
    {AppHubId::search, "search", "search", &ui::AppLocalizations::navSearch},
    {AppHubId::settings, "settings", "settings", &ui::AppLocalizations::navSettings},
}};

// Row order is the navigation order and differs from the enum's: myList is slot 8 here but has
// enum value 10. The grouped hubs catalog, live and library have no row.
const std::array<EntryRow, 11> kExpanded = {{
    {AppHubId::search, "search", "search", &ui::AppLocalizations::navSearch},
    {AppHubId::home, "home", "home", &ui::AppLocalizations::navHome},
    {AppHubId::movies, "movie", "movie", &ui::AppLocalizations::navMovies},
    {AppHubId::tv, "tv", "tv", &ui::AppLocalizations::navTvShows},
    {AppHubId::anime, "animation", "animation", &ui::AppLocalizations::navAnime},
    {AppHubId::asianDrama, "theater_comedy", "theater_comedy", &ui::AppLocalizations::navAsianDrama},
    {AppHubId::sports, "sports_basketball", "sports_basketball", &ui::AppLocalizations::navSports},
    {AppHubId::liveTv, "live_tv", "live_tv", &ui::AppLocalizations::navLiveTv},
    {AppHubId::myList, "bookmark", "bookmark", &ui::AppLocalizations::navMyList},
    {AppHubId::history, "history", "history", &ui::AppLocalizations::navHistory},
    {AppHubId::settings, "settings", "settings", &ui::AppLocalizations::navSettings},
}};

// Labels are read from `l10n` during the call, so a list built earlier keeps its old language
// until it is built again.
template <std::size_t N>
QList<NavDestinationSpec> specsOf(const std::array<EntryRow, N> &rows, const ui::AppLocalizations &l10n) {
    QList<NavDestinationSpec> list;
    list.reserve(int(N));
    for (const EntryRow &row : rows)
        list.append({row.id, QLatin1String(row.icon), QLatin1String(row.selectedIcon), (l10n.*row.label)()});
    return list;
}

struct Sizes {
    int topBar, railCollapsed, railExpanded;
};

// Each preset has either a top bar or a rail, with zeros for the other; isRailPreset relies on a
// collapsed width of 0 meaning no rail.
Sizes sizesOf(AppThemePreset preset) {
    switch (preset) {
    case AppThemePreset::classic: return {0, 72, 240};
    case AppThemePreset::cinemaProgram: return {56, 0, 0};
    case AppThemePreset::broadcastDeck: return {52, 0, 0};
    case AppThemePreset::ambientStage: return {64, 0, 0};
    case AppThemePreset::kineticHub: return {0, 64, 216};
    }
    return {0, 72, 240};
}

} // namespace

QString hubName(AppHubId id) { return QLatin1String(kHubNames[std::size_t(id)]); }

// Exact, case-sensitive match: "tv" gives AppHubId::tv, while "TV" or an empty name gives nullopt.
std::optional<AppHubId> hubFromName(QStringView name) {
    for (std::size_t i = 0; i < kHubNames.size(); ++i)
        if (name == QLatin1String(kHubNames[i])) return AppHubId(i);
    return std::nullopt;
}

QString hubText(AppHubId id) { return QStringLiteral("AppHubId.") + hubName(id); }

QString densityText(ResolvedNavDensity density) {
    return density == ResolvedNavDensity::compact ? QStringLiteral("ResolvedNavDensity.compact")
                                                  : QStringLiteral("ResolvedNavDensity.expanded");
}

ResolvedNavDensity resolveNavDensity(NavLayoutMode mode, AppThemePreset preset) {
    if (mode == NavLayoutMode::expanded) return ResolvedNavDensity::expanded;
    if (mode == NavLayoutMode::auto_ && preset == AppThemePreset::classic) return ResolvedNavDensity::expanded;
    return ResolvedNavDensity::compact;
}

QList<NavDestinationSpec> tvDestinationsFor(ResolvedNavDensity density, const ui::AppLocalizations &l10n) {
    return density == ResolvedNavDensity::compact ? specsOf(kCompact, l10n) : specsOf(kExpanded, l10n);
}

// The id is not normalized here: anime is 4 in the expanded list but -1 in the compact one, where
// its group catalog is 1.
int navPositionOf(AppHubId id, ResolvedNavDensity density) {
    const auto find = [id](const auto &rows) {
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].id == id) return int(i);
        return -1;
    };
    return density == ResolvedNavDensity::compact ? find(kCompact) : find(kExpanded);
}

// The result has an entry in the given density's table. Going to compact and back loses the
// member: anime becomes catalog, which then becomes movies.
AppHubId normalizeTvHubId(AppHubId id, ResolvedNavDensity density) {
    using H = AppHubId;
    if (density == ResolvedNavDensity::compact) {
        switch (id) {
        case H::movies: case H::tv: case H::anime: case H::asianDrama: case H::catalog: return H::catalog;
        case H::sports: case H::liveTv: case H::live: return H::live;
        case H::myList: case H::history: case H::library: return H::library;
        default: return id;
        }
    }
    // Each group opens on one fixed member; the remaining ids already have an expanded entry.
    switch (id) {
    case H::catalog: return H::movies;
    case H::live: return H::sports;
    case H::library: return H::myList;
    default: return id;
    }
}

int tvNavTopBarHeight(AppThemePreset preset) { return sizesOf(preset).topBar; }
int tvNavRailCollapsedWidth(AppThemePreset preset) { return sizesOf(preset).railCollapsed; }
int tvNavRailExpandedWidth(AppThemePreset preset) { return sizesOf(preset).railExpanded; }

} // namespace tavro::app
