#pragma once
// Registers the QML types of the settings hub, the theme prompt and the update dialog (`Tavro.Settings`).

namespace tavro::app {
void registerSettingsModule();
} // namespace tavro::app
