#pragma once
// The shell's destinations: the hub ids, the navigation density a setting resolves to, the entries the
// navigation offers per density, how a hub maps onto the other density's entries, and the chrome's sizes
// per theme preset. Plain functions: the controller and its tests share them.

#include "core/models/app_settings.h"
#include "ui/l10n/app_localizations.h"

#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace tavro::app {

// Declaration order is the order of the content stack's slots.
enum class AppHubId { search, home, movies, tv, anime, asianDrama, catalog, sports, liveTv, live, myList, history,
                      library, settings };
inline constexpr int kHubCount = 14;
// Navigation slots: the expanded list has 11 entries, the compact one 6.
inline constexpr int kNavSlotCount = 11;

enum class ResolvedNavDensity { compact, expanded };

// "home", "asianDrama" …: the bare member name, used for view names and QML.
QString hubName(AppHubId id);
std::optional<AppHubId> hubFromName(QStringView name);
// "AppHubId.home".
QString hubText(AppHubId id);
QString densityText(ResolvedNavDensity density);

struct NavDestinationSpec {
    AppHubId id;
    QString icon;          // Material icon name when the entry is not selected
    QString selectedIcon;  // … and when it is
    QString label;
    friend bool operator==(const NavDestinationSpec &, const NavDestinationSpec &) = default;
};

// Expanded when the layout says so, or when it is automatic and the preset is the classic one.
ResolvedNavDensity resolveNavDensity(NavLayoutMode mode, AppThemePreset preset);
inline ResolvedNavDensity resolveNavDensity(const AppSettings &settings) {
    return resolveNavDensity(settings.navLayoutMode, settings.uiTheme);
}

QList<NavDestinationSpec> tvDestinationsFor(ResolvedNavDensity density, const ui::AppLocalizations &l10n);
// Position of `id` in the density's list, or -1.
int navPositionOf(AppHubId id, ResolvedNavDensity density);
AppHubId normalizeTvHubId(AppHubId id, ResolvedNavDensity density);

// The chrome's sizes in logical pixels (0 where a design has no such edge).
int tvNavTopBarHeight(AppThemePreset preset);
int tvNavRailCollapsedWidth(AppThemePreset preset);
int tvNavRailExpandedWidth(AppThemePreset preset);
inline bool isRailPreset(AppThemePreset preset) { return tvNavRailCollapsedWidth(preset) > 0; }

} // namespace tavro::app
