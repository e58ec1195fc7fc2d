#pragma once
// The `Tavro.Home` QML module: the home hub (TvHomeScreen over TvHomeScreenModel), the hero billboard and
// the continue-watching row. QML imports it after Tavro.Ui and Tavro.Media.

namespace tavro::app {

void registerHomeModule();

} // namespace tavro::app
