#pragma once

namespace tavro::app {

// Registers the QML module `Tavro.Browse` (catalogue, search and library screens, the grouped hubs and
// their view models); after `Tavro.Ui`, `Tavro.Media` and `Tavro.Shell`. Idempotent.
void registerBrowseModule();

} // namespace tavro::app
