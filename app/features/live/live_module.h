#pragma once
// The `Tavro.Live` QML types: the live TV and sports screens and their view models.

namespace tavro::app {

void registerLiveModule();

} // namespace tavro::app
