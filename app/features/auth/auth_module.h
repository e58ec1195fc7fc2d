#pragma once
// Registers the QML types of the account pages (`Tavro.Auth`): the sign-in and AniList link screens, the
// AniList entry dialog, the AniList library and the pieces they share. They build on Tavro.Ui,
// Tavro.Shell, Tavro.Settings and Tavro.Media.

namespace tavro::app {
void registerAuthModule();
} // namespace tavro::app
